#include "web/url.h"

#include <cctype>
#include <cstdlib>
#include <memory>

#include <curl/curl.h>

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// One part of a parsed URL; empty when absent.
std::string GetPart(CURLU* u, CURLUPart what, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, what, &text, flags) != CURLUE_OK || !text) return {};
  std::string result(text);
  curl_free(text);
  return result;
}

}  // namespace

bool SplitUrl(const std::string& url, UrlParts& out) {
  out = UrlParts{};
  UrlHandle u(curl_url());
  if (!u) return false;
  // Any scheme is split the same way; the path is taken as written (no dot-segment removal).
  unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS;
  if (url.find('\0') != std::string::npos ||
      curl_url_set(u.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK) {
    return false;
  }
  UrlParts parts;
  parts.scheme = GetPart(u.get(), CURLUPART_SCHEME);
  parts.host = GetPart(u.get(), CURLUPART_HOST);
  std::string port = GetPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  parts.port = port.empty() ? 0 : std::atoi(port.c_str());
  std::string query = GetPart(u.get(), CURLUPART_QUERY);
  parts.object = GetPart(u.get(), CURLUPART_PATH);
  if (!query.empty()) parts.object += "?" + query;
  if (parts.host.empty()) return false;
  out = std::move(parts);
  return true;
}

bool IsWebLink(const std::string& text) {
  UrlParts parts;
  if (!SplitUrl(text, parts) || (parts.scheme != "http" && parts.scheme != "https")) return false;
  // The parser also takes "http:host" and the like; a link is written with "://".
  std::string prefix = text.substr(0, parts.scheme.size() + 3);
  for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return prefix == parts.scheme + "://";
}
