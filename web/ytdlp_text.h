// What yt-dlp answers, read as text: the video its JSON describes, its progress lines and its
// errors; and the arguments that send it where VELMORA_CONNECT_TO sends our own requests.
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct YtDlpVideo {
  std::string title;      // as yt-dlp gives it
  std::string extractor;  // which of its readers took the page ("generic", "html5", ...)
  // The address of the video when it is one plain file that a GET over http or https fetches
  // whole; empty when only yt-dlp can fetch it (a stream of pieces, formats to be merged,
  // another protocol, a file to be fetched in ranges).
  std::string directUrl;
  // With directUrl: the "User-Agent: ..." and "Referer: ..." lines yt-dlp would send for it
  // (the ones it gives; none holds a control character).
  std::vector<std::string> directHeaders;
};

enum class YtDlpAnswer {
  Video,       // `video` is filled in
  NoVideo,     // a list without entries
  Unreadable,  // no JSON object in the output
};

// Reads the output of `yt-dlp --dump-single-json` (other lines, such as warnings, may stand
// around the JSON line). A list's first entry stands for it.
YtDlpAnswer ParseYtDlpInfo(std::string_view output, YtDlpVideo& video);

// The file name a video gets: its title cleaned as the built-in titles are. yt-dlp numbers
// the videos of a plain page ("Title (1)"); only the first is taken, so the number goes.
std::string MakeYtDlpTitle(const YtDlpVideo& video);

// The percentage of a "[download]  45.3% of ..." progress line (rounded down); nothing for
// other lines.
std::optional<int> ParseYtDlpProgress(std::string_view line);

// The text of the last "ERROR: " line of the output, without that prefix; empty when none.
std::string LastYtDlpError(std::string_view output);

// True when yt-dlp's error says that the page holds no video it can read.
bool IsNoVideoError(std::string_view error);

// The proxy ("http://HOST:PORT") that brings an http:// link to the server that `connectTo`
// (VELMORA_CONNECT_TO: "HOST:PORT:CONNECT-HOST:CONNECT-PORT[,...]") names for the link's host
// and port; empty when no entry applies.
std::string YtDlpProxyFor(const std::string& link, std::string_view connectTo);
