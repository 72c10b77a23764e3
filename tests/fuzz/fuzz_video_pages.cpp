// The video-page parsers: any page (and any link) gives a download address or the parser's
// message, never a fault; the title made from any page is a usable file name: not empty, not
// "." or "..", without '/' or control characters, valid UTF-8 of at most 240 bytes.
#include <stdexcept>
#include <string_view>

#include "engine/link_input.h"
#include "fuzz_support.h"
#include "platform/text.h"
#include "web/link_text.h"
#include "web/url.h"
#include "web/video_link.h"
#include "web/video_sites.h"

namespace {

bool ValidUtf8(const std::string& text) { return Utf16ToUtf8(Utf8ToUtf16(text)) == text; }

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

void CheckTitle(const std::string& page) {
  std::string safe = MakeVideoTitle(page);
  FUZZ_CHECK(safe.find('/') == std::string::npos);
  FUZZ_CHECK(!HasControlCharacter(safe));
  std::string title = MakeUsableFileName(safe);
  FUZZ_CHECK(!title.empty() && title != "." && title != "..");
  FUZZ_CHECK(title.find('/') == std::string::npos);
  FUZZ_CHECK(!HasControlCharacter(title));
  FUZZ_CHECK(title.size() <= 240);
  FUZZ_CHECK(ValidUtf8(title));
}

void CheckDownloadUrls(const std::string& page, const std::string& raw) {
  try {
    std::string url = FindYouTubeDownloadUrl(page);
    FUZZ_CHECK(page.find("url_encoded_fmt_stream_map") != std::string::npos);
    (void)url;
  } catch (const std::runtime_error&) {
  }
  (void)FindMetacafeDownloadUrl(page);
  try {
    std::string url = MakeRedTubeDownloadUrl(raw);
    FUZZ_CHECK(url.rfind(kRedTubeBaseUrl, 0) == 0);
    UrlParts parts;
    FUZZ_CHECK(SplitUrl(url, parts) && parts.host == "dl.redtube.com");
  } catch (const std::runtime_error&) {
  }
}

void CheckLinkText(const std::string& raw) {
  std::string unescaped = UnescapeUrl(raw);
  FUZZ_CHECK(unescaped.size() <= raw.size());
  FUZZ_CHECK(unescaped.find('\0') == std::string::npos);
  std::string safe = MakeFileNameSafe(raw);
  FUZZ_CHECK(safe.find_first_of("/\\:*?<>|\"") == std::string::npos);
  FUZZ_CHECK(!HasControlCharacter(safe));
  if (std::optional<YouTubeStream> stream = MatchYouTubeStreamItem(raw)) {
    FUZZ_CHECK(raw.find(stream->url) == 4);
    FUZZ_CHECK(stream->url.find("&id=") != std::string::npos);
    FUZZ_CHECK(stream->itag >= 0);
  }
  UrlParts parts;
  if (SplitUrl(raw, parts)) FUZZ_CHECK(!parts.host.empty() && parts.port >= 0);
  // A local name (never a link: that would fetch its page) has no folder part left.
  if (!IsLinkInput(raw)) FUZZ_CHECK(GetInputDisplayName(raw).find('/') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLogToNowhere();
  std::string raw(reinterpret_cast<const char*>(data), size);
  std::string page = DecodePageText(raw);
  FUZZ_CHECK(page.find('\0') == std::string::npos && ValidUtf8(page));
  CheckTitle(page);
  CheckDownloadUrls(page, raw);
  CheckLinkText(raw);
  return 0;
}
