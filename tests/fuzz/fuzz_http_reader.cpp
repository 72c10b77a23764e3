// The HTTP reader's handling of answers: a loopback server answers every request with the
// fuzzer's bytes (status line, headers, lengths, ranges, redirects, a body of any shape) and
// closes; the reader hands out the body or throws one of its two errors, never faults, never
// hands out more than was sent, and never waits for more once the server has gone.
//
// The first input byte chooses the offset the body is asked from (a range request) and the size
// of the reads; the rest is the answer. Every address, even a redirect to another host, is sent to
// the loopback server, so nothing leaves the machine.
#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fuzz_support.h"
#include "web/http_download.h"

namespace {

// Answers each connection with `answer` once the request has come (or after a short wait), then
// closes its side and drops whatever else arrives.
class AnswerServer {
 public:
  AnswerServer() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(listen_ >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FUZZ_CHECK(bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    socklen_t length = sizeof address;
    FUZZ_CHECK(getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    port_ = ntohs(address.sin_port);
    FUZZ_CHECK(listen(listen_, 64) == 0);
    std::thread([this] { Serve(); }).detach();  // lives as long as the process
  }

  int port() const { return port_; }

  void SetAnswer(std::string answer) {
    std::lock_guard guard(lock_);
    answer_ = std::move(answer);
  }

 private:
  void Serve() {
    for (;;) {
      int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string answer;
      {
        std::lock_guard guard(lock_);
        answer = answer_;
      }
      std::thread([fd, answer = std::move(answer)] { Answer(fd, answer); }).detach();
    }
  }

  static void Answer(int fd, const std::string& answer) {
    ReadRequest(fd);
    const char* p = answer.data();
    size_t left = answer.size();
    while (left > 0) {
      ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    ReadRequest(fd);  // until the client closes, so that the answer is not cut by a reset
    close(fd);
  }

  // Reads until the end of the request's headers, the client's close, or 200 ms of silence.
  static void ReadRequest(int fd) {
    std::string got;
    char buffer[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) return;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      got.append(buffer, static_cast<size_t>(n));
    }
  }

  int listen_ = -1;
  int port_ = 0;
  std::mutex lock_;
  std::string answer_;
};

AnswerServer& Server() {
  static AnswerServer* server = [] {
    auto* s = new AnswerServer;  // never destroyed: its thread runs to the end of the process
    std::string everywhere = "::127.0.0.1:" + std::to_string(s->port());
    setenv("VELMORA_CONNECT_TO", everywhere.c_str(), 1);
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
    setenv("no_proxy", "*", 1);
    return s;
  }();
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  AnswerServer& server = Server();
  uint64_t from = data[0] & 0x80 ? data[0] & 0x3F : 0;
  size_t capacity = data[0] & 0x40 ? 7 : 65536;
  server.SetAnswer(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/video.flv";
  try {
    HttpDownload reader(url, from);
    FUZZ_CHECK(reader.GetReceived() == from);
    std::vector<char> buffer(capacity);
    uint64_t total = 0;
    while (size_t n = reader.Read(buffer.data(), buffer.size())) {
      FUZZ_CHECK(n <= capacity);
      total += n;
      // Redirects are answered with the same bytes, so no body is longer than one answer.
      FUZZ_CHECK(total <= size);
      FUZZ_CHECK(reader.GetReceived() == from + total);
      FUZZ_CHECK(reader.GetPercent() >= 0);
    }
  } catch (const http_transport_error&) {
  } catch (const std::runtime_error&) {
  }
  return 0;
}
