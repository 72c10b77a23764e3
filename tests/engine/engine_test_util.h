// Shared pieces of the engine tests: a private home with the log in the test's own folder, and
// small scripts standing in for helper programs.
#pragma once

#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "diag/log.h"
#include "platform/cancel_request.h"
#include "support/environment.h"
#include "support/files.h"

// A private home for the test (HOME, the XDG folders and TMPDIR, put back afterwards), a
// folder of its own, and a fresh log there. The cancel request is cleared around each test.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.Apply();
    ASSERT_TRUE(OpenLog(logPath_.c_str()));
    EnableLogTimestamps(false);
    cancelRequested = false;
  }
  void TearDown() override {
    cancelRequested = false;
    CloseLog();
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

  PrivateHome home_;
  TempDir dir_;
  std::string logPath_ = dir_ / "Velmora_log.txt";
};
