// The network tests' HTTP server (test_server.py) on a free port of 127.0.0.1, started by a
// test and stopped when it ends, and small helpers around it.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

class TestWebServer {
 public:
  // Serves the files of `dir`; with `proxyAuth` ("user:password") it also acts as a proxy that
  // asks for those credentials.
  explicit TestWebServer(const std::string& dir, const std::string& proxyAuth = "") : dir_(dir) {
    Command command{"python3", VELMORA_SOURCE_DIR "/tests/web/test_server.py", "--dir", dir};
    if (!proxyAuth.empty()) command.argv.insert(command.argv.end(), {"--proxy-auth", proxyAuth});
    server_ = std::make_unique<Process>(command);
    if (!server_->started()) throw std::runtime_error(server_->startError());
    if (!server_->WaitForOutput("\n", std::chrono::seconds(30)) ||
        std::sscanf(server_->Output().c_str(), "PORT %d", &port_) != 1) {
      throw std::runtime_error("the test server did not start: " + server_->Output());
    }
  }
  // Asks the server to stop and waits for it.
  ~TestWebServer() {
    server_->Signal(SIGTERM);
    server_->Wait();
  }
  TestWebServer(const TestWebServer&) = delete;
  TestWebServer& operator=(const TestWebServer&) = delete;

  int port() const { return port_; }
  // http://127.0.0.1:<port><target>
  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
  }
  // The VELMORA_CONNECT_TO entry that sends `host`:80 to this server.
  std::string ConnectTo(const std::string& host) const {
    return host + ":80:127.0.0.1:" + std::to_string(port_);
  }
  // Serves `file` (in the folder) for the request target `target`, with optional faults.
  void AddRoute(const std::string& target, const std::string& file,
                const std::string& faults = "") {
    std::string line = target + "\t" + file + (faults.empty() ? "" : "\t" + faults) + "\n";
    WriteBytes(dir_ + "/routes.tsv", ReadBytes(dir_ + "/routes.tsv") + line);
  }
  // Lines of requests.log: "GET target | Range | User-Agent | Accept | Proxy-Authorization |
  // Referer | Name,Name,..." (the last field: the names of all header lines, in order).
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::string text = ReadBytes(dir_ + "/requests.log");
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

 private:
  std::string dir_;
  std::unique_ptr<Process> server_;
  int port_ = 0;
};
