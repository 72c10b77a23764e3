// A test with its own folders (a private home: HOME, the XDG folders and TMPDIR), no proxy from
// the machine, a fresh run log and a test server over a files folder. The environment comes back
// as it was after the test.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "diag/log.h"
#include "platform/cancel_request.h"
#include "support/environment.h"
#include "support/files.h"
#include "web_server.h"

class WebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.Apply();
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY", "VELMORA_CONNECT_TO"}) {
      env_.Set(name, std::nullopt);
    }
    std::filesystem::create_directory(files());
    OpenLog(logPath().c_str());
    cancelRequested = false;
  }
  void TearDown() override {
    CloseLog();
    cancelRequested = false;
  }

  std::string files() const { return root_ / "files"; }
  std::string logPath() const { return root_ / "run_log.txt"; }
  std::string Log() const { return ReadUtf16File(logPath()); }
  TestWebServer& server() {
    if (!server_) server_ = std::make_unique<TestWebServer>(files());
    return *server_;
  }
  // Writes `bytes` as files/<name>.
  void Serve(const std::string& name, const std::string& bytes) {
    WriteBytes(files() + "/" + name, bytes);
  }

  PrivateHome root_;
  ScopedEnv env_;  // changes of the test's own, put back after it
  std::unique_ptr<TestWebServer> server_;
};

// `size` bytes that differ from place to place, so that a misplaced piece shows.
inline std::string PatternBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// How often `needle` occurs in `text`.
inline int CountOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}
