// Shared pieces of the engine tests: a private environment with its own log, small scripts
// standing in for helper programs, and media made with the system's ffmpeg.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../foundation/test_util.h"
#include "diag/log.h"
#include "platform/cancel_request.h"

// A temporary home for the test: HOME, XDG folders and TMPDIR point into it, and the log is
// written there. The variables and the cancel request are restored afterwards.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      setenv(name, dir_.path().c_str(), 1);
    }
    ASSERT_TRUE(OpenLog(logPath_.c_str()));
    EnableLogTimestamps(false);
    cancelRequested = false;
  }
  void TearDown() override {
    cancelRequested = false;
    CloseLog();
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  // Starts the log afresh (for the next case of a table).
  void ResetLog() { ASSERT_TRUE(OpenLog(logPath_.c_str())); }
  std::string Log() const { return ReadUtf16File(logPath_); }
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  size_t CountInLog(const std::string& text) const {
    std::string log = Log();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  // Writes an executable /bin/sh script.
  static void WriteScript(const std::string& path, const std::string& body) {
    WriteBytes(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
  }

  static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                               "TMPDIR"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  TempDir dir_;
  std::string logPath_ = dir_ / "Velmora_log.txt";
};

inline bool FileExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Runs the system's ffmpeg quietly with `args`; true when it made the file.
inline bool MakeMedia(const std::string& args, const std::string& output) {
  std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + output +
                        "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && FileExists(output);
}
