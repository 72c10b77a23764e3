// The network tests' HTTP server (test_server.py) on a free port of 127.0.0.1, started by a
// test and stopped when it ends, and small helpers around it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "../foundation/test_util.h"

extern char** environ;

class TestWebServer {
 public:
  // Serves the files of `dir`; with `proxyAuth` ("user:password") it also acts as a proxy that
  // asks for those credentials.
  explicit TestWebServer(const std::string& dir, const std::string& proxyAuth = "") : dir_(dir) {
    std::vector<std::string> args = {"python3", VELMORA_SOURCE_DIR "/tests/web/test_server.py",
                                     "--dir", dir};
    if (!proxyAuth.empty()) args.insert(args.end(), {"--proxy-auth", proxyAuth});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start the test server");
    FILE* in = fdopen(out[0], "r");
    if (!in || std::fscanf(in, "PORT %d", &port_) != 1) {
      Stop();
      throw std::runtime_error("the test server did not start");
    }
    std::fclose(in);
  }
  ~TestWebServer() { Stop(); }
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
  // Lines of requests.log: "GET target | Range | User-Agent | Accept | Proxy-Authorization".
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
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};
