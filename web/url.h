// Splitting an absolute URL into the parts the HTTP reader and the site test work with.
// Pure functions; thread-safe.
#pragma once

#include <string>

struct UrlParts {
  std::string scheme;  // lower case, e.g. "http"
  std::string host;    // as written in the URL
  int port = 0;        // the explicit port, else the default port of the scheme
  std::string object;  // path ("/" when absent) with its query string, without the fragment
};

// Splits `url` (which must carry a scheme and a host). False when it cannot be parsed; `out` is
// then left with empty parts.
bool SplitUrl(const std::string& url, UrlParts& out);

// True when `text` is an http:// or https:// address with a host (any site, no network access).
bool IsWebLink(const std::string& text);
