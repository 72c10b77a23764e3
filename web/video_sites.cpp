/*
 * Per-service parsers that find a video's download address and title in page text or the link. For
 * YouTube, a stream map is pulled from the page and split at commas. Each item is percent-decoded
 * and matched for an address and a format number, and the best-ranked format wins. Metacafe's
 * address is assembled from its flash variables. RedTube's is computed from the link's video
 * number with a digit checksum and a character alphabet. Failures throw video_page_error.
 */
#include "web/video_sites.h"

#include <charconv>
#include <climits>
#include <stdexcept>
#include <vector>

#include "diag/log.h"
#include "web/link_text.h"

const char kRedTubeAlphabet[37] = "Q7M2ZK9RX4BTH0WJ6NY1PDL3FC8GS5VEUIAO";
const char kRedTubeBaseUrl[] = "http://dl.redtube.com/videos/";

namespace {

constexpr size_t kMapLogLimit = 10240;

// Empty text counts as not digits, so a missing number fails the callers' checks.
bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Keeps empty pieces: "a,,b" gives "a", "", "b", and empty text gives one empty item.
std::vector<std::string_view> SplitAtCommas(std::string_view text) {
  std::vector<std::string_view> items;
  for (;;) {
    size_t comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

// Tries the query-string form, which ends at '&', and then the JSON form, which ends at the
// closing quote.
std::string FindStreamMap(std::string_view page) {
  std::string map = ExtractBetween(page, "url_encoded_fmt_stream_map=", "&");
  if (map.empty()) map = ExtractBetween(page, "\"url_encoded_fmt_stream_map\": \"", "\"");
  if (map.empty()) throw video_page_error("Failed to find video download url.");
  // Long maps are logged by size only, to keep the log line bounded.
  if (map.size() >= kMapLogLimit) {
    LogMessage("url_encoded_fmt_stream_map size too large, size= %d", static_cast<int>(map.size()));
  } else {
    LogMessage("url_encoded_fmt_stream_map: %s", map.c_str());
  }
  return map;
}

}  // namespace

// Formats that are not listed rank 1, so any stream is still chosen when no listed one appears;
// only -1 is excluded.
int YouTubeFormatRank(int itag) {
  switch (itag) {
    case 38: return 14;
    case 37: return 13;
    case 22: return 12;
    case 45: return 11;
    case 35: return 10;
    case 44: return 9;
    case 34: return 8;
    case 18: return 6;
    case 6: return 5;
    case 5: return 4;
    case 17: return 3;
    case 13: return 2;
    case 43: return -1;
    default: return 1;
  }
}

// The pattern is matched without a backtracking engine (whose recursion grows with the length
// of the item). Its answer: the format number follows the last "&itag=" (digits cannot hold
// another one); the address runs from "url=" to the end of the value of the latest "&id=" that
// lets the rest match, where a '.' matches no line break.
std::optional<YouTubeStream> MatchYouTubeStreamItem(std::string_view item) {
  // For example, "url=a&id=1&x=2&itag=22" gives the address "a&id=1" and format 22.
  constexpr std::string_view kUrl = "url=", kId = "&id=", kItag = "&itag=";
  if (item.substr(0, kUrl.size()) != kUrl) return std::nullopt;
  size_t itagPos = item.rfind(kItag);
  // There must be room for "url=" and "&id=" before "&itag=".
  if (itagPos == std::string_view::npos || itagPos < kUrl.size() + kId.size()) return std::nullopt;
  std::string_view digits = item.substr(itagPos + kItag.size());
  if (!IsDigits(digits)) return std::nullopt;
  // The stretches before "&id=" and between the value and "&itag=" cannot hold a line break.
  size_t firstBreak = item.find_first_of("\r\n", kUrl.size());
  size_t lastBreak = item.substr(0, itagPos).find_last_of("\r\n");
  // Searches backward from the latest "&id=" that ends before "&itag=", which mirrors the greedy
  // first group preferring the latest match.
  for (size_t idPos = item.rfind(kId, itagPos - kId.size());
       idPos != std::string_view::npos && idPos >= kUrl.size();
       idPos = item.rfind(kId, idPos - 1)) {
    // A line break after "url=" but before this "&id=" would lie inside the first ".*".
    if (firstBreak != std::string_view::npos && idPos > firstBreak) continue;
    size_t valueEnd = item.find('&', idPos + kId.size());  // never beyond itagPos
    // A break at or after the value's end would lie inside the second ".*"; breaks inside the id
    // value itself are allowed, as [^&]* accepts them.
    if (lastBreak != std::string_view::npos && valueEnd <= lastBreak) continue;
    YouTubeStream stream;
    stream.url = std::string(item.substr(kUrl.size(), valueEnd - kUrl.size()));
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), stream.itag);
    // Gets rank 1 like any unknown format, instead of being dropped.
    if (ec != std::errc()) stream.itag = INT_MAX;  // too long for any known format
    return stream;
  }
  return std::nullopt;
}

std::string FindYouTubeDownloadUrl(std::string_view page) {
  LogMessage("youtube url");
  std::string map = FindStreamMap(page);
  // A map that starts percent-encoded is decoded whole first, so the commas between items become
  // visible; then each item is decoded again.
  if (map.rfind("url%3D", 0) == 0) map = UnescapeUrl(map);
  int bestRank = 0;
  std::string best;
  for (std::string_view item : SplitAtCommas(map)) {
    std::optional<YouTubeStream> stream = MatchYouTubeStreamItem(UnescapeUrl(item));
    if (!stream) continue;
    int rank = YouTubeFormatRank(stream->itag);
    // A strict comparison keeps the first stream of an equal rank.
    if (rank > bestRank) {
      bestRank = rank;
      best = std::move(stream->url);
    }
  }
  // bestRank stays 0 when no item matched or only rank -1 formats appeared.
  if (bestRank == 0) throw video_page_error("Failed to find video download url.");
  return best;
}

std::string FindMetacafeDownloadUrl(std::string_view page) {
  LogMessage("metacafe url");
  // Backslashes are removed from the address because the JSON in the flash variables escapes its
  // slashes; missing pieces yield empty strings without an error.
  std::string vars = UnescapeUrl(ExtractBetween(page, "<param id=\"flashVars\"", "/>"));
  std::string media = ExtractBetween(vars, "\"mediaURL\":\"", "\"");
  std::erase(media, '\\');
  std::string key = ExtractBetween(vars, "\"key\":\"", "\"");
  return media + "?__xhw__=" + key;
}

std::string MakeRedTubeDownloadUrl(std::string_view link) {
  LogMessage("redtube url");
  size_t slash = link.rfind('/');
  std::string_view id = slash == std::string_view::npos ? link : link.substr(slash + 1);
  // For example, a link ending in "/12345" gives the id "12345".
  if (!IsDigits(id) || id.size() > 7) {
    throw video_page_error("The RedTube link does not end in a video number of one to seven "
                           "digits.");
  }
  // The folder is the id without its last three digits, left-padded to seven: "12345" gives
  // "0000012", and ids of three digits or fewer give "0000000".
  std::string folder(id.substr(0, id.size() > 3 ? id.size() - 3 : 0));
  std::string padded = std::string(7 - id.size(), '0') + std::string(id);
  folder.insert(0, 7 - folder.size(), '0');
  int p[7];
  int sum = 0;
  for (int i = 0; i < 7; ++i) {
    p[i] = padded[i] - '0';
    // Weighted digit sum of the padded id: "0012345" gives 3+8+15+24+35 = 85.
    sum += p[i] * (i + 1);
  }
  int d = 0;
  // The sum's decimal digits are added: 85 gives d = 13, written as "13" in dd.
  for (int s = sum; s > 0; s /= 10) d += s % 10;
  const char dd[2] = {static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
  const char* a = kRedTubeAlphabet;
  // Each alphabet index adds d and a fixed offset to one padded digit; for "0012345", the first
  // index is 2+13+3 = 18.
  const char code[] = {a[p[3] + d + 3], dd[1], a[p[0] + d + 2], a[p[2] + d + 1], a[p[5] + d + 6],
                       a[p[1] + d + 5], dd[0], a[p[4] + d + 7], a[p[6] + d + 4], '\0'};
  return std::string(kRedTubeBaseUrl) + folder + "/" + code + ".flv?start=0";
}

// The title is decoded before it is made safe. The directional-mark entities are still literal
// text afterwards, so they are erased by string search.
std::string MakeVideoTitle(std::string_view page) {
  std::string title = ExtractBetween(page, "<title>", "</title>");
  // When the title has a marked inner name, only that name is kept.
  std::string inner = ExtractBetween(title, "&#x202a;", "&#x202c;");
  if (!inner.empty()) title = std::move(inner);
  title = MakeFileNameSafe(UnescapeUrl(title));
  for (std::string_view marker : {"&#x202a;", "&#x202c;&lrm;"}) {
    size_t at = title.find(marker);
    if (at != std::string::npos) title.erase(at, marker.size());
  }
  return title;
}
