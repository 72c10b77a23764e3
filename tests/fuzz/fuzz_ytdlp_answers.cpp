// What yt-dlp answers, read as text: any output (JSON of any shape and depth, progress and error
// lines) is read without a fault, and the title a video gets is a usable file name.
#include <string_view>

#include "fuzz_support.h"
#include "web/json_text.h"
#include "web/url.h"
#include "web/ytdlp_text.h"

namespace {

int Depth(const JsonValue& value) {
  int deepest = 0;
  for (const JsonValue& item : value.items) deepest = std::max(deepest, Depth(item));
  for (const auto& member : value.members) deepest = std::max(deepest, Depth(member.second));
  return deepest + 1;
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::optional<JsonValue> value = ParseJson(text)) FUZZ_CHECK(Depth(*value) <= 64);

  YtDlpVideo video;
  YtDlpAnswer answer = ParseYtDlpInfo(text, video);
  if (answer == YtDlpAnswer::Video) {
    std::string title = MakeYtDlpTitle(video);
    FUZZ_CHECK(!title.empty() && title != "." && title != "..");
    FUZZ_CHECK(title.find('/') == std::string::npos && !HasControlCharacter(title));
    FUZZ_CHECK(title.size() <= 240);
    // A plain file to fetch ourselves is a web address, and what we send with it stays one
    // header line each.
    FUZZ_CHECK(video.directUrl.empty() || IsWebLink(video.directUrl));
    FUZZ_CHECK(video.directUrl.empty() || video.directHeaders.size() <= 2);
    for (const std::string& line : video.directHeaders) {
      FUZZ_CHECK(line.find(':') != std::string::npos && !HasControlCharacter(line));
    }
  }
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (std::optional<int> percent = ParseYtDlpProgress(line)) FUZZ_CHECK(*percent >= 0);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string error = LastYtDlpError(text);
  FUZZ_CHECK(error.find('\n') == std::string::npos);
  (void)IsNoVideoError(error);
  // The first line as a link, the rest as VELMORA_CONNECT_TO.
  size_t split = text.find('\n');
  std::string link(text.substr(0, split));
  std::string_view connectTo = split == std::string_view::npos ? "" : text.substr(split + 1);
  std::string proxy = YtDlpProxyFor(link, connectTo);
  if (!proxy.empty()) FUZZ_CHECK(proxy.rfind("http://", 0) == 0);
  return 0;
}
