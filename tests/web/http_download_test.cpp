// HttpDownload against a real HTTP server on 127.0.0.1 with faults on demand.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "diag/prompt.h"
#include "support/recording.h"
#include "web/http_download.h"
#include "web_fixture.h"

namespace {

// The fixture serves a 300000-byte pattern and a 1000-byte prefix of the same pattern.
class HttpDownloadTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    body_ = PatternBytes(300000);
    Serve("clip.bin", body_);
    Serve("small.bin", body_.substr(0, 1000));
  }
  std::string body_;
};

// Read returns 0 at the end of the body, and each call's bytes are appended. The chunk size sets
// the number of reads: 1000-byte chunks over 300000 bytes make 300 reads plus the final zero.
std::string ReadAll(HttpDownload& d, size_t chunk = 65536) {
  std::string out;
  std::vector<char> buffer(chunk);
  while (size_t n = d.Read(buffer.data(), buffer.size())) out.append(buffer.data(), n);
  return out;
}

// The message of the std::runtime_error that `open` throws ("" when it throws none).
template <typename F>
std::string MessageOf(F open) {
  // Only std::runtime_error and the types derived from it are caught; anything else leaves the
  // lambda and fails the test.
  try {
    open();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// A port on 127.0.0.1 where nobody listens.
int ClosedPort() {
  // Binding to port 0 lets the system pick a free port, and getsockname reads it back. Once the
  // socket is closed, nobody listens there, so a connection is refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(HttpDownloadTest, ReadsTheWholeBodyAndLogsTheFirstTenReads) {
  std::string url = server().Url("/files/clip.bin");
  // The constructor sends the request and reads the answer's headers, so the length is known
  // before any Read and the percentage starts at 0.
  HttpDownload d(url);
  EXPECT_EQ(d.GetContentLength(), body_.size());
  EXPECT_EQ(d.GetPercent(), 0);
  EXPECT_TRUE(ReadAll(d, 1000) == body_);
  EXPECT_EQ(d.GetReceived(), body_.size());
  EXPECT_EQ(d.GetPercent(), 100);
  std::string log = Log();
  EXPECT_NE(log.find("download url= \"" + url + "\""), std::string::npos) << log;
  EXPECT_NE(log.find("download url size= 300000 bytes"), std::string::npos) << log;
  // Only the first ten reads are logged, each with its size in brackets; with 1000-byte reads that
  // is ten lines out of 300.
  EXPECT_EQ(CountOf(log, "bytes were downloaded"), 10) << log;
  EXPECT_NE(log.find(" [1000] bytes were downloaded"), std::string::npos) << log;
  std::vector<std::string> requests = server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The default User-Agent and Accept values show up as fields of the single logged request.
  EXPECT_NE(requests[0].find("| DudEvoDoru/1.0 | audio/x-aiff, audio/basic,"), std::string::npos)
      << requests[0];
  EXPECT_NE(requests[0].find("text/html, text/htm |"), std::string::npos) << requests[0];
}

TEST_F(HttpDownloadTest, CallersHeadersTakeThePlaceOfOursOfTheSameName) {
  // Header names are matched without regard to case, so "user-agent" replaces the default one. A
  // value holding CR LF, an empty name and a line without a colon are all dropped.
  HttpDownload d(server().Url("/files/small.bin"), 0,
                 {"user-agent: Mozilla/5.0 (X11; Linux) Chrome/93.0", "Referer: http://x.org/p.html",
                  "X-Bad: a\r\nX-Evil: 1", ": no name", "no colon"});
  EXPECT_TRUE(ReadAll(d) == body_.substr(0, 1000));
  std::vector<std::string> requests = server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find(" |  | Mozilla/5.0 (X11; Linux) Chrome/93.0 | audio/x-aiff, "),
            std::string::npos)
      << requests[0];
  EXPECT_NE(requests[0].find(" |  | http://x.org/p.html | "), std::string::npos) << requests[0];
  // The last field lists the names of the headers sent; it is lowercased so that only the names
  // and their order are compared.
  std::string names = requests[0].substr(requests[0].rfind(" | ") + 3);
  for (char& c : names) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(names, "host,accept,user-agent,referer")
      << "one User-Agent; lines without a name or holding a line end are left out";
}

TEST_F(HttpDownloadTest, AnswersOtherThan200AreDenied) {
  // Any final status other than 200 gives the same message, whether it is 204, or 404 reached
  // directly, through a missing file or at the end of a redirect chain.
  for (const char* target : {"/status/404", "/status/500", "/files/missing.bin",
                             "/redirect/2?to=/status/404", "/files/clip.bin?status=204"}) {
    EXPECT_EQ(MessageOf([&] { HttpDownload d(server().Url(target)); }),
              "URL was denied by server")
        << target;
  }
}

TEST_F(HttpDownloadTest, RedirectChainIsFollowed) {
  HttpDownload d(server().Url("/redirect/4?to=/files/clip.bin"));
  EXPECT_EQ(d.GetContentLength(), body_.size());
  EXPECT_TRUE(ReadAll(d) == body_);
}

TEST_F(HttpDownloadTest, UnparsableUrlsFailBeforeAnyRequest) {
  server();
  // Each of these lacks a scheme or a host, so parsing fails with one message before any
  // connection is made.
  for (const char* url : {"clip.flv", "", "http://", "/home/u/clip.flv", "www.example.org/x"}) {
    EXPECT_EQ(MessageOf([&] { HttpDownload d(url); }), "Could not parse URL") << url;
  }
  EXPECT_TRUE(server().Requests().empty());
}

TEST_F(HttpDownloadTest, BodyWithoutLengthHasNoPercentage) {
  // "nolength=1" makes the server leave out Content-Length, so the length is 0 and the percentage
  // stays 0 on every read, with nothing to divide by.
  HttpDownload d(server().Url("/files/clip.bin?nolength=1"));
  EXPECT_EQ(d.GetContentLength(), 0u);
  std::string got;
  std::vector<char> buffer(65536);
  while (size_t n = d.Read(buffer.data(), buffer.size())) {
    got.append(buffer.data(), n);
    EXPECT_EQ(d.GetPercent(), 0);
  }
  EXPECT_TRUE(got == body_);
  EXPECT_NE(Log().find("download url size= 0 bytes"), std::string::npos);
}

TEST_F(HttpDownloadTest, SeekContinuesAtTheOffset) {
  // The percentage is offset*100/1000, rounded half up: 5 gives 0.5, which becomes 1; 4 gives 0;
  // 995 gives 99.5, which becomes 100; 994 gives 99.
  struct Case {
    uint64_t offset;
    int percent;  // before any read, of a 1000-byte body
    const char* faults;
  } cases[] = {
      {500, 50, ""},  {5, 1, ""},  {4, 0, ""},          {995, 100, ""},
      {994, 99, ""},  {0, 0, ""},  {1000, 100, ""},     // the end itself: nothing left
      {700, 70, "?norange=1"},                          // a server that ignores the range
  };
  // Seek after opening, or a transfer opened at the offset (one request, same answers).
  for (bool opened : {false, true}) {
    for (const Case& c : cases) {
      std::string url = server().Url(std::string("/files/small.bin") + c.faults);
      std::unique_ptr<HttpDownload> d;
      if (opened) {
        // Given to the constructor, the offset goes into the first request, so no second request
        // is needed.
        d = std::make_unique<HttpDownload>(url, c.offset);
      } else {
        d = std::make_unique<HttpDownload>(url);
        d->Seek(c.offset);
      }
      EXPECT_EQ(d->GetContentLength(), 1000u) << c.offset << c.faults;
      // The received count starts at the offset, so the percentage is measured against the whole
      // body.
      EXPECT_EQ(d->GetReceived(), c.offset);
      EXPECT_EQ(d->GetPercent(), c.percent) << c.offset;
      // With "?norange=1" the server sends the body from byte 0, yet the reads must still start at
      // the offset, so the client itself drops the leading bytes.
      EXPECT_TRUE(ReadAll(*d) == body_.substr(0, 1000).substr(c.offset)) << c.offset << c.faults;
      EXPECT_EQ(d->GetPercent(), 100);
    }
  }
  std::vector<std::string> requests = server().Requests();
  // The last request belongs to the 700 "?norange=1" case opened at the offset; it must still have
  // asked for "bytes=700-".
  EXPECT_NE(requests.back().find("| bytes=700- |"), std::string::npos) << requests.back();
}

TEST_F(HttpDownloadTest, BodyCutShortIsATransportErrorAfterTheBytesThatCame) {
  std::string target = "/files/clip.bin?breaks=1&after=100000";
  uint64_t received = 0;
  std::string got;
  try {
    HttpDownload d(server().Url(target));
    std::vector<char> buffer(65536);
    while (size_t n = d.Read(buffer.data(), buffer.size())) {
      got.append(buffer.data(), n);
      // The count is updated only after a read succeeds, so it keeps the bytes that arrived before
      // the throw.
      received = d.GetReceived();
    }
    ADD_FAILURE() << "the cut was not noticed";
  } catch (const http_transport_error& e) {
    EXPECT_EQ(e.code(), CURLE_PARTIAL_FILE);
    EXPECT_NE(std::string(e.what()), "");
  }
  EXPECT_EQ(received, 100000u);
  EXPECT_TRUE(got == body_.substr(0, 100000));
  HttpDownload again(server().Url(target));  // the second request is whole
  again.Seek(received);
  // 100000 of 300000 bytes is 33.3 percent, which gives 33.
  EXPECT_EQ(again.GetPercent(), 33);
  EXPECT_TRUE(got + ReadAll(again) == body_);
}

TEST_F(HttpDownloadTest, BodyCutBeforeItsFirstByte) {
  HttpDownload d(server().Url("/files/clip.bin?breaks=1&after=0"));
  char buffer[100];
  // Read throws even though no byte has arrived, and the received count stays 0.
  EXPECT_THROW(d.Read(buffer, sizeof buffer), http_transport_error);
  EXPECT_EQ(d.GetReceived(), 0u);
}

TEST_F(HttpDownloadTest, RefusedConnectionIsATransportError) {
  try {
    HttpDownload d("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/clip.bin");
    ADD_FAILURE() << "no error";
  } catch (const http_transport_error& e) {
    EXPECT_EQ(e.code(), CURLE_COULDNT_CONNECT);
    // Searching for "onnect" matches the word whether or not it is capitalized.
    EXPECT_NE(std::string(e.what()).find("onnect"), std::string::npos) << e.what();
  }
}

TEST_F(HttpDownloadTest, HttpsIsSpokenOverTls) {
  // The test server speaks plain HTTP only, so a TLS handshake with it must fail.
  EXPECT_THROW(HttpDownload d("https://127.0.0.1:" + std::to_string(server().port()) +
                              "/files/clip.bin"),
               http_transport_error);
  // The server may log nothing or some unparsable handshake bytes, but never a GET for the file.
  EXPECT_TRUE(server().Requests().empty() ||
              server().Requests()[0].find("GET /files") == std::string::npos);
}

TEST_F(HttpDownloadTest, OtherSchemesAreAskedForAsHttpOnTheirPort) {
  // The ftp scheme is requested as HTTP on the port given in the URL.
  HttpDownload d("ftp://127.0.0.1:" + std::to_string(server().port()) + "/files/small.bin");
  EXPECT_EQ(ReadAll(d), body_.substr(0, 1000));
}

TEST_F(HttpDownloadTest, ConnectToSendsAHostToTheTestServer) {
  env_.Set("VELMORA_CONNECT_TO",
           "other.example:80:127.0.0.1:1," + server().ConnectTo("www.youtube.com"));
  HttpDownload d("http://www.youtube.com/files/small.bin");
  EXPECT_EQ(ReadAll(d), body_.substr(0, 1000));
}

TEST_F(HttpDownloadTest, CancelStopsAWaitingRead) {
  // "slow=300" keeps the body coming slowly, so after the first chunk is read the cancel flag
  // stops the remaining reads with user_cancel_error.
  HttpDownload d(server().Url("/files/clip.bin?slow=300"));
  std::vector<char> buffer(65536);
  ASSERT_GT(d.Read(buffer.data(), buffer.size()), 0u);
  cancelRequested = true;
  EXPECT_THROW(
      {
        while (d.Read(buffer.data(), buffer.size()) != 0) {
        }
      },
      user_cancel_error);
  EXPECT_LT(d.GetReceived(), body_.size());
}

class ProxyTest : public HttpDownloadTest {
 protected:
  void SetUp() override {
    HttpDownloadTest::SetUp();
    // A second test server acts as the proxy and requires "alice:s3cret"; http_proxy points the
    // download at it.
    proxy_ = std::make_unique<TestWebServer>(files(), "alice:s3cret");
    env_.Set("http_proxy", "http://127.0.0.1:" + std::to_string(proxy_->port()));
  }
  std::unique_ptr<TestWebServer> proxy_;
  const std::string url_ = "http://www.example.org/files/small.bin";
};

// Each 407 answer leads to one question for the prompter. No answer (nullopt) gives up, and wrong
// credentials bring another 407 and another question.
TEST_F(ProxyTest, CredentialsAreAskedForOncePer407) {
  struct Case {
    std::vector<std::optional<ProxyCredentials>> answers;
    size_t asked;
    bool succeeds;
  } cases[] = {
      {{std::nullopt}, 1, false},
      {{ProxyCredentials{"alice", "s3cret"}}, 1, true},
      {{ProxyCredentials{"alice", "wrong"}, ProxyCredentials{"alice", "s3cret"}}, 2, true},
      {{ProxyCredentials{"bob", "x"}, std::nullopt}, 2, false},
  };
  for (const Case& c : cases) {
    RecordingPrompter prompter;
    // The prompter hands out the answers in order, one per question.
    prompter.proxyAnswers.assign(c.answers.begin(), c.answers.end());
    prompter.Install();
    std::string message = MessageOf([&] {
      HttpDownload d(url_);
      EXPECT_EQ(ReadAll(d), body_.substr(0, 1000));
    });
    EXPECT_EQ(message, c.succeeds ? "" : "URL was denied by server");
    std::vector<RecordingPrompter::ProxyQuestion> asked = prompter.ProxyQuestions();
    EXPECT_EQ(asked.size(), c.asked);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().realm, "velmora-test");
    EXPECT_EQ(asked.back().proxy, "http://127.0.0.1:" + std::to_string(proxy_->port()));
  }
  // Without a prompter (no terminal, no window) the question is declined.
  EXPECT_EQ(MessageOf([&] { HttpDownload d(url_); }), "URL was denied by server");
  std::string log = Log();
  // One "authenticating proxy" line per question: 1 + 1 + 2 + 2 from the cases plus 1 without a
  // prompter makes 7.
  EXPECT_EQ(CountOf(log, "authenticating proxy"), 7);
  // Neither the password nor the encoded credentials may ever reach the log.
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(log.find("YWxpY2U6czNjcmV0"), std::string::npos);  // base64 of alice:s3cret
}

}  // namespace
