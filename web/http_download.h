// The one HTTP client of the program: a single GET transfer read in pieces of the caller's size.
//
// An HttpDownload is used by one thread from construction to destruction; objects share nothing.
// Waiting for the network also watches the process-wide cancel request (user_cancel_error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A failure of the transport (name resolution, refused connection, time-out, a body cut short,
// a broken seek): the download task resumes after it when bytes arrived. code() is the libcurl
// error number; what() the system's text.
class http_transport_error : public std::runtime_error {
 public:
  http_transport_error(int code, const std::string& text)
      : std::runtime_error(text), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// Opens a GET request for an absolute http:// or https:// URL (other schemes are asked for as
// plain HTTP on the URL's port), follows redirects and checks that the final answer is 200.
// Request failures throw std::runtime_error with a fixed text ("Could not parse URL",
// "URL was denied by server"); transport failures throw http_transport_error.
// Proxies come from http_proxy, https_proxy and no_proxy; a proxy asking for credentials makes
// the user be asked through AskUserProxyCredentials. VELMORA_CONNECT_TO (a comma-separated list
// of HOST:PORT:CONNECT-HOST:CONNECT-PORT) sends connections for a host elsewhere.
class HttpDownload {
 public:
  // With `from`, the body is asked for from that byte on (a range request) as by Seek.
  // `headers` are request header lines ("Name: value") sent beside ours; one of them takes the
  // place of our own line of that name (User-Agent, Accept). Lines without a name or holding a
  // control character are left out.
  explicit HttpDownload(const std::string& url, uint64_t from = 0,
                        const std::vector<std::string>& headers = {});
  ~HttpDownload();
  HttpDownload(const HttpDownload&) = delete;
  HttpDownload& operator=(const HttpDownload&) = delete;

  // Copies up to `capacity` bytes of the body that have arrived (waiting for the first ones)
  // and returns their number; 0 when the body is complete. Throws http_transport_error when
  // the transfer broke, after every byte received before the break has been handed out.
  size_t Read(void* buffer, size_t capacity);

  // Continues the body at byte `offset` with a range request. Only directly after construction.
  void Seek(uint64_t offset);

  // received × 100 / contentLength rounded half up; 0 when the length is unknown. Not clamped.
  int GetPercent() const;
  // Bytes handed out by Read, counted from the start of the body (Seek sets it).
  uint64_t GetReceived() const { return received_; }
  // The length of the whole body from the first answer; 0 when unknown.
  uint64_t GetContentLength() const { return contentLength_; }

 private:
  struct Transfer;
  long Open(uint64_t from);
  size_t ReceiveInto(char* buffer, size_t capacity);

  std::unique_ptr<Transfer> transfer_;
  uint64_t contentLength_ = 0;
  uint64_t received_ = 0;
  int readsLogged_ = 0;
};
