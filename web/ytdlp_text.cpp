/*
 * Reads yt-dlp's text output and builds what the downloader needs from it. ParseYtDlpInfo takes
 * the first JSON object line, or a playlist's first entry. From it, it fills a YtDlpVideo whose
 * direct address is set only for a plain single-GET file, with the User-Agent and Referer headers
 * attached. The other functions parse progress lines, pick the last error, classify no-video
 * errors and clean a title into a file name. YtDlpProxyFor maps an http link through a
 * comma-separated connect-to list to a proxy address.
 */
#include "web/ytdlp_text.h"

#include <strings.h>
#include <vector>

#include "web/json_text.h"
#include "web/link_text.h"
#include "web/url.h"

namespace {

// The lines of `text`, without their line ends ("\r" counts as one).
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      // Empty lines are skipped, so "\r\n" does not yield a blank line between two lines.
      if (i > start) lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

// Keeps empty fields: "a::b" split at ':' gives "a", "", "b".
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// The address of `entry`'s video when yt-dlp would fetch it as one plain file, with one GET over
// http or https; empty otherwise. A format that yt-dlp fetches in ranges (a site that slows down
// whole-file requests) stays with yt-dlp too, and so does an encrypted one (yt-dlp refuses it
// with its own clear message).
std::string DirectUrlOf(const JsonValue& entry) {
  // Each check below sends the entry back to yt-dlp; all of them must pass for an address to be
  // returned.
  std::string protocol = entry.StringOf("protocol");
  if (protocol != "http" && protocol != "https") return {};
  const JsonValue* requested = entry.Find("requested_formats");
  // More than one requested format means several files that yt-dlp merges.
  if (requested && requested->kind == JsonValue::Kind::Array && requested->items.size() > 1) {
    return {};
  }
  if (entry.Find("fragments")) return {};
  const JsonValue* options = entry.Find("downloader_options");
  if (options && options->Find("http_chunk_size")) return {};
  const JsonValue* drm = entry.Find("has_drm");
  // has_drm is trusted only when it is a real boolean true.
  if (drm && drm->kind == JsonValue::Kind::Bool && drm->text == "true") return {};
  std::string url = entry.StringOf("url");
  // A URL that is not an http or https link with a host still gives an empty string.
  return IsWebLink(url) ? url : std::string();
}

// The User-Agent and Referer lines of `entry`'s "http_headers": a site may refuse the video to
// another browser than the one that read its page.
std::vector<std::string> DirectHeadersOf(const JsonValue& entry) {
  // Longer header values are left out rather than cut.
  constexpr size_t kMaxValue = 4096;
  std::vector<std::string> lines;
  const JsonValue* headers = entry.Find("http_headers");
  if (!headers || headers->kind != JsonValue::Kind::Object) return lines;
  // Header names are matched without regard to case, and the lines come out in this order,
  // User-Agent first.
  for (std::string_view name : {"User-Agent", "Referer"}) {
    for (const JsonMember& member : headers->members) {
      const std::string& value = member.second.text;
      if (member.first.size() != name.size() ||
          strncasecmp(member.first.data(), name.data(), name.size()) != 0) {
        continue;
      }
      if (member.second.kind == JsonValue::Kind::String && !value.empty() &&
          value.size() <= kMaxValue && !HasControlCharacter(value)) {
        lines.push_back(std::string(name) + ": " + value);
      }
      // Only the first member with this name is considered; when its value is rejected, later
      // duplicates are not tried.
      break;
    }
  }
  return lines;
}

}  // namespace

YtDlpAnswer ParseYtDlpInfo(std::string_view output, YtDlpVideo& video) {
  for (std::string_view line : Lines(output)) {
    // Lines are never empty, so front() always has a character; lines of plain text are passed
    // over.
    if (line.front() != '{') continue;
    std::optional<JsonValue> info = ParseJson(line);
    if (!info || info->kind != JsonValue::Kind::Object) continue;
    const JsonValue* entry = &*info;
    // A list stands for its first entry, and an empty list or a first entry that is not an object
    // gives NoVideo.
    if (info->StringOf("_type") == "playlist") {
      const JsonValue* entries = info->Find("entries");
      if (!entries || entries->kind != JsonValue::Kind::Array || entries->items.empty() ||
          entries->items.front().kind != JsonValue::Kind::Object) {
        return YtDlpAnswer::NoVideo;
      }
      entry = &entries->items.front();
    }
    video.title = entry->StringOf("title");
    // A playlist entry without its own title takes the list's title.
    if (video.title.empty()) video.title = info->StringOf("title");
    video.extractor = entry->StringOf("extractor");
    video.directUrl = DirectUrlOf(*entry);
    // Cleared first, so a reused video keeps no headers from an earlier answer.
    video.directHeaders.clear();
    if (!video.directUrl.empty()) video.directHeaders = DirectHeadersOf(*entry);
    return YtDlpAnswer::Video;
  }
  return YtDlpAnswer::Unreadable;
}

std::string MakeYtDlpTitle(const YtDlpVideo& video) {
  std::string_view title = video.title;
  constexpr std::string_view kFirstNumber = " (1)";
  // The length test keeps a title of exactly " (1)" from being stripped to nothing.
  if (video.extractor == "html5" && title.size() > kFirstNumber.size() &&
      title.substr(title.size() - kFirstNumber.size()) == kFirstNumber) {
    title.remove_suffix(kFirstNumber.size());
  }
  return MakeUsableFileName(MakeFileNameSafe(title));
}

std::optional<int> ParseYtDlpProgress(std::string_view line) {
  constexpr std::string_view kPrefix = "[download]";
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  size_t at = kPrefix.size();
  while (at < line.size() && line[at] == ' ') ++at;
  int whole = 0;
  size_t digits = 0;
  // At most four digits are read: "[download] 100%" gives 100, but "12345%" fails because the
  // fifth digit stands where '%' must be.
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 4; ++at, ++digits) {
    whole = whole * 10 + (line[at] - '0');
  }
  if (digits == 0) return std::nullopt;
  // The fraction is skipped, which rounds down: "45.3%" gives 45.
  if (at < line.size() && line[at] == '.') {
    ++at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  }
  if (at >= line.size() || line[at] != '%') return std::nullopt;
  return whole;
}

std::string LastYtDlpError(std::string_view output) {
  constexpr std::string_view kPrefix = "ERROR: ";
  std::string error;
  for (std::string_view line : Lines(output)) {
    // Each later error line replaces the earlier one.
    if (line.substr(0, kPrefix.size()) == kPrefix) error = line.substr(kPrefix.size());
  }
  return error;
}

bool IsNoVideoError(std::string_view error) {
  // Plain substring tests that are case-sensitive, hence both spellings of "no video".
  for (std::string_view sign : {"Unsupported URL", "No video formats found",
                                "Unsupported video type", "no video", "No video"}) {
    if (error.find(sign) != std::string_view::npos) return true;
  }
  return false;
}

std::string YtDlpProxyFor(const std::string& link, std::string_view connectTo) {
  UrlParts parts;
  if (!SplitUrl(link, parts) || parts.scheme != "http") return {};
  for (std::string_view entry : Split(connectTo, ',')) {
    std::vector<std::string_view> fields = Split(entry, ':');
    if (fields.size() != 4 || fields[2].empty() || fields[3].empty()) continue;
    // An empty host or port field matches any value; the host is compared without regard to case.
    bool hostMatches = fields[0].empty() ||
                       (fields[0].size() == parts.host.size() &&
                        strncasecmp(fields[0].data(), parts.host.data(), parts.host.size()) == 0);
    // The port is compared as decimal text with the parsed port, which is 80 for an http link that
    // names none.
    bool portMatches = fields[1].empty() || fields[1] == std::to_string(parts.port);
    if (hostMatches && portMatches) {
      return "http://" + std::string(fields[2]) + ":" + std::string(fields[3]);
    }
  }
  return {};
}
