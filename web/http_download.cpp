#include "web/http_download.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

#include <curl/curl.h>

#include "diag/log.h"
#include "diag/prompt.h"
#include "platform/cancel_request.h"
#include "web/url.h"

namespace {

constexpr const char* kAcceptHeader =
    "Accept: audio/x-aiff, audio/basic, audio/midi, audio/mpeg, audio/wav, image/jpeg, "
    "image/gif, image/jpg, image/png, image/mng, image/bmp, text/plain, text/html, text/htm";
constexpr const char* kUserAgentHeader = "User-Agent: DudEvoDoru/1.0";
constexpr long kConnectTimeoutMs = 15000;
constexpr int kConnectRetries = 2;
constexpr auto kConnectBackoff = std::chrono::milliseconds(1000);
// A transfer that delivers nothing for this long is broken (and may be resumed).
constexpr long kStallSeconds = 60;
// Body bytes kept while the reader is behind; the transfer pauses above this.
constexpr size_t kMaxPending = 1 << 20;
// The longest wait for the network in one go; libcurl wakes sooner for its own timers and the
// cancel request wakes it at once.
constexpr int kWaitMs = 1000;
// The same without a cancel descriptor to wake on: the request is looked at this often.
constexpr int kFallbackWaitMs = 100;
constexpr int kLoggedReads = 10;

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SlistHandle = std::unique_ptr<curl_slist, SlistDeleter>;

void InitCurlOnce() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ok;
}

void Append(SlistHandle& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) throw std::bad_alloc();
  list.release();
  list.reset(grown);
}

// VELMORA_CONNECT_TO, split at commas, in libcurl's CURLOPT_CONNECT_TO form.
SlistHandle ConnectToList() {
  SlistHandle list;
  const char* value = std::getenv("VELMORA_CONNECT_TO");
  std::string rest = value ? value : "";
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string entry = rest.substr(0, comma);
    if (!entry.empty()) Append(list, entry);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
  }
  return list;
}

// The address actually requested: https stays, every other scheme is asked for as plain HTTP on
// the URL's port. Raw spaces and other bytes that cannot stand in a request line are escaped.
std::string RequestUrl(const UrlParts& parts) {
  std::string url = parts.scheme == "https" ? "https://" : "http://";
  url += parts.host + ":" + std::to_string(parts.port);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : parts.object) {
    if (c <= 0x20 || c >= 0x7f) {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    } else {
      url += static_cast<char>(c);
    }
  }
  return url;
}

bool StartsWithNoCase(const char* line, size_t size, const char* prefix) {
  size_t n = std::strlen(prefix);
  return size >= n && strncasecmp(line, prefix, n) == 0;
}

// The name of a header line ("User-Agent" of "User-Agent: x"); empty when it has none or the line
// holds a control character (it could end the line early and add one of its own).
std::string_view HeaderName(std::string_view line) {
  for (char c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  return line.substr(0, colon);
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The proxy a request for `scheme` goes through, without any credentials written in it.
std::string ProxyName(const std::string& scheme) {
  const char* names[] = {scheme == "https" ? "https_proxy" : "http_proxy",
                         scheme == "https" ? "HTTPS_PROXY" : "all_proxy", "all_proxy", "ALL_PROXY"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string proxy = value;
    size_t at = proxy.rfind('@');
    size_t start = proxy.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    if (at != std::string::npos && at > start) proxy.erase(start, at + 1 - start);
    return proxy;
  }
  return {};
}

}  // namespace

// The libcurl side of one HttpDownload: the handles, the state of the current request and the
// body bytes that have arrived but were not read yet. Touched only by the owning thread.
struct HttpDownload::Transfer {
  SlistHandle headers;    // in use by `easy` until it is cleaned up, so destroyed after it
  SlistHandle connectTo;
  std::unique_ptr<CURLM, MultiDeleter> multi;
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::string scheme;
  char errorText[CURL_ERROR_SIZE] = {};
  bool attached = false;

  // State of the current request.
  std::string body;
  size_t bodyPos = 0;
  // While Read waits with nothing kept, arriving bytes go straight into its buffer.
  char* direct = nullptr;
  size_t directCapacity = 0;
  size_t directLength = 0;
  uint64_t skip = 0;  // leading body bytes to drop (a server that ignored the range)
  bool paused = false;
  bool headersReady = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  long blockStatus = 0;
  bool blockHasLocation = false;
  uint64_t rangeTotal = 0;  // the whole body's length from Content-Range, 0 when unknown
  std::string proxyRealm;

  ~Transfer() { Detach(); }

  size_t Pending() const { return body.size() - bodyPos; }
  bool HasData() const { return Pending() > 0 || directLength > 0; }

  void Detach() {
    if (attached) curl_multi_remove_handle(multi.get(), easy.get());
    attached = false;
  }

  void Start(uint64_t from) {
    Detach();
    body.clear();
    bodyPos = 0;
    skip = 0;
    paused = headersReady = done = false;
    result = CURLE_OK;
    blockStatus = 0;
    rangeTotal = 0;
    errorText[0] = '\0';
    std::string range = from ? std::to_string(from) + "-" : "";
    curl_easy_setopt(easy.get(), CURLOPT_RANGE, from ? range.c_str() : nullptr);
    CURLMcode mc = curl_multi_add_handle(multi.get(), easy.get());
    if (mc != CURLM_OK) throw http_transport_error(mc, curl_multi_strerror(mc));
    attached = true;
  }

  // Lets the transfer run once; when nothing new arrived, waits a little for the network.
  void Pump() {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) throw http_transport_error(mc, curl_multi_strerror(mc));
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
      if (msg->msg == CURLMSG_DONE) {
        done = true;
        result = msg->data.result;
      }
    }
    if (!HasData() && !done) {
      curl_waitfd cancel{cancelRequested.fd(), CURL_WAIT_POLLIN, 0};
      bool watched = cancel.fd >= 0;
      curl_multi_poll(multi.get(), watched ? &cancel : nullptr, watched ? 1 : 0,
                      watched ? kWaitMs : kFallbackWaitMs, nullptr);
      CheckCancel();
    }
  }

  void Resume() {
    paused = false;
    curl_easy_pause(easy.get(), CURLPAUSE_CONT);
  }

  void WaitForHeaders() {
    while (!headersReady && !done) Pump();
  }

  // Waits for the answer to a request that was started; retries a refused connection.
  void StartAndWait(uint64_t from) {
    for (int attempt = 0;; ++attempt) {
      Start(from);
      WaitForHeaders();
      bool refused = done && !headersReady && result == CURLE_COULDNT_CONNECT;
      if (!refused || attempt == kConnectRetries) return;
      cancelRequested.WaitReadable(-1, static_cast<int>(kConnectBackoff.count()));
      CheckCancel();
    }
  }

  // The status of the final answer, 0 when none came.
  long Status() {
    long code = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_HTTP_CONNECTCODE, &code);
    if (code != 0 && code != 200) return code;  // the proxy refused the tunnel
    if (!headersReady && !(done && result == CURLE_OK)) return 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  http_transport_error TransportError() const {
    return http_transport_error(result, errorText[0] ? errorText : curl_easy_strerror(result));
  }

  size_t OnBody(const char* data, size_t size) {
    headersReady = true;
    if (Pending() >= kMaxPending) {
      paused = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes and hands them over again
    }
    size_t dropped = static_cast<size_t>(std::min<uint64_t>(skip, size));
    skip -= dropped;
    const char* rest = data + dropped;
    size_t left = size - dropped;
    if (direct && Pending() == 0) {
      size_t n = std::min(left, directCapacity - directLength);
      std::memcpy(direct + directLength, rest, n);
      directLength += n;
      rest += n;
      left -= n;
    }
    if (bodyPos == body.size()) {
      body.clear();
      bodyPos = 0;
    }
    body.append(rest, left);
    return size;
  }

  void OnHeaderLine(const char* line, size_t size) {
    if (StartsWithNoCase(line, size, "HTTP/")) {
      const char* space = static_cast<const char*>(std::memchr(line, ' ', size));
      blockStatus = space ? std::strtol(space + 1, nullptr, 10) : 0;
      blockHasLocation = false;
      rangeTotal = 0;
    } else if (StartsWithNoCase(line, size, "Content-Range:")) {
      const char* slash = static_cast<const char*>(std::memchr(line, '/', size));
      rangeTotal = slash ? std::strtoull(slash + 1, nullptr, 10) : 0;
    } else if (StartsWithNoCase(line, size, "Location:")) {
      blockHasLocation = true;
    } else if (StartsWithNoCase(line, size, "Proxy-Authenticate:")) {
      std::string value(line, size);
      size_t realm = value.find("realm=\"");
      if (realm != std::string::npos) {
        realm += 7;
        proxyRealm = value.substr(realm, value.find('"', realm) - realm);
      }
    } else if (size <= 2 && (size == 0 || line[0] == '\r' || line[0] == '\n')) {
      // End of a header block. An answer that libcurl goes on from (a redirect, an interim
      // answer, an authentication round) is not the final one; 401 and 407 are known final
      // only when their body arrives or the transfer ends.
      bool redirect = blockStatus / 100 == 3 && blockHasLocation;
      bool authentication = blockStatus == 401 || blockStatus == 407;
      if (blockStatus >= 200 && !redirect && !authentication) headersReady = true;
    }
  }

  static size_t WriteCallback(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->OnBody(data, size * count);
  }
  static size_t HeaderCallback(char* data, size_t size, size_t count, void* self) {
    static_cast<Transfer*>(self)->OnHeaderLine(data, size * count);
    return size * count;
  }

  void Configure(const std::string& url, const std::vector<std::string>& extra) {
    CURL* e = easy.get();
    for (const char* ours : {kAcceptHeader, kUserAgentHeader}) {
      bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& line) {
        return SameName(HeaderName(line), HeaderName(ours));
      });
      if (!replaced) Append(headers, ours);
    }
    for (const std::string& line : extra) {
      if (!HeaderName(line).empty()) Append(headers, line);
    }
    connectTo = ConnectToList();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo.get());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 64L * 1024);  // one piece fills one 64 KiB read
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WriteCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  }

  // Asks the user for the proxy's credentials; false when declined.
  bool AskProxyCredentials() {
    LogMessage("authenticating proxy");
    ProxyCredentials credentials;
    if (!AskUserProxyCredentials(ProxyName(scheme), proxyRealm, credentials)) return false;
    long methods = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_PROXYAUTH_AVAIL, &methods);
    curl_easy_setopt(easy.get(), CURLOPT_PROXYAUTH, methods ? methods : CURLAUTH_ANY);
    curl_easy_setopt(easy.get(), CURLOPT_PROXYUSERNAME, credentials.user.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_PROXYPASSWORD, credentials.password.c_str());
    std::fill(credentials.password.begin(), credentials.password.end(), '\0');
    return true;
  }
};

HttpDownload::HttpDownload(const std::string& url, uint64_t from,
                           const std::vector<std::string>& headers) {
  LogMessage("download url= \"%s\"", url.c_str());
  UrlParts parts;
  if (!SplitUrl(url, parts) || parts.object.empty()) {
    throw std::runtime_error("Could not parse URL");
  }
  InitCurlOnce();
  transfer_ = std::make_unique<Transfer>();
  Transfer& t = *transfer_;
  t.multi.reset(curl_multi_init());
  t.easy.reset(curl_easy_init());
  if (!t.multi || !t.easy) throw std::runtime_error("HTTP connection failed");
  t.scheme = parts.scheme;
  t.Configure(RequestUrl(parts), headers);
  long status = Open(from);
  curl_off_t length = -1;
  curl_easy_getinfo(t.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (from == 0 || status == 200) {
    contentLength_ = length > 0 ? static_cast<uint64_t>(length) : 0;
  } else {
    contentLength_ = t.rangeTotal ? t.rangeTotal : length > 0 ? from + length : 0;
  }
  LogMessage("download url size= %llu bytes", static_cast<unsigned long long>(contentLength_));
  received_ = from;
}

HttpDownload::~HttpDownload() = default;

// Sends the request (again with the user's proxy credentials while the proxy asks for them),
// checks the final answer and returns its status.
long HttpDownload::Open(uint64_t from) {
  Transfer& t = *transfer_;
  long status = 0;
  for (;;) {
    t.StartAndWait(from);
    status = t.Status();
    if (status != 407 || !t.AskProxyCredentials()) break;
  }
  if (status == 0) throw t.TransportError();
  uint64_t length = contentLength_ ? contentLength_ : t.rangeTotal;
  bool ranged = from != 0 && status == 206;
  bool unranged = from != 0 && status == 200;  // the server sends the whole body instead
  bool pastEnd = from != 0 && status == 416 && length != 0 && from >= length;
  if (status != 200 && !ranged && !pastEnd) throw std::runtime_error("URL was denied by server");
  if (unranged) {  // some of the body may have come with the headers already
    size_t early = static_cast<size_t>(std::min<uint64_t>(from, t.Pending()));
    t.bodyPos += early;
    t.skip = from - early;
  }
  if (pastEnd) {
    t.Detach();
    t.body.clear();
    t.bodyPos = 0;
    t.done = true;
    t.result = CURLE_OK;
  }
  return status;
}

void HttpDownload::Seek(uint64_t offset) {
  if (offset != 0) Open(offset);
  received_ = offset;
}

size_t HttpDownload::Read(void* buffer, size_t capacity) {
  Transfer& t = *transfer_;
  size_t n = 0;
  if (t.Pending() == 0 && !t.done && capacity > 0) {
    n = ReceiveInto(static_cast<char*>(buffer), capacity);
  }
  if (n == 0) {
    n = std::min(capacity, t.Pending());
    if (n == 0 && t.result != CURLE_OK) throw t.TransportError();
    if (n != 0) std::memcpy(buffer, t.body.data() + t.bodyPos, n);
    t.bodyPos += n;
  }
  received_ += n;
  if (readsLogged_ < kLoggedReads) {
    LogMessage("%zu [%zu] bytes were downloaded", n, capacity);
    ++readsLogged_;
  }
  return n;
}

// Runs the transfer until bytes arrive (the first of them land in `buffer`) or it ends.
size_t HttpDownload::ReceiveInto(char* buffer, size_t capacity) {
  Transfer& t = *transfer_;
  t.direct = buffer;
  t.directCapacity = capacity;
  t.directLength = 0;
  struct Reset {
    Transfer& t;
    ~Reset() { t.direct = nullptr; }
  } reset{t};
  while (!t.HasData() && !t.done) {
    if (t.paused) {
      t.Resume();
    } else {
      t.Pump();
    }
  }
  return t.directLength;
}

int HttpDownload::GetPercent() const {
  if (contentLength_ == 0) return 0;
  unsigned __int128 scaled = static_cast<unsigned __int128>(received_) * 100 + contentLength_ / 2;
  return static_cast<int>(std::min<unsigned __int128>(scaled / contentLength_, INT32_MAX));
}
