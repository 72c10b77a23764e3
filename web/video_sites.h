// The per-service parsers of the link resolver: where the video file of a page lies and what the
// page calls the video. Pure functions (apart from their log lines); thread-safe.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The page or the link is not in the form the service's parser reads: a newer page, or a link
// of another kind. Links with such pages can still be read another way.
class video_page_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rank of a YouTube stream format number (itag); higher is better, -1 is never taken.
int YouTubeFormatRank(int itag);

// One decoded stream map item matched as "^url=(.*&id=[^&]*).*&itag=([0-9]+)$" (ECMAScript,
// greedy): the address (group 1) and the format number (group 2). Nothing when it does not match.
struct YouTubeStream {
  std::string url;
  int itag = 0;
};
std::optional<YouTubeStream> MatchYouTubeStreamItem(std::string_view item);

// The address of the best-ranked stream of a YouTube watch page.
// Throws video_page_error "Failed to find video download url." when there is none.
std::string FindYouTubeDownloadUrl(std::string_view page);

// The address of the video of a Metacafe page, built from its flash variables without checks.
std::string FindMetacafeDownloadUrl(std::string_view page);

// The address of a RedTube video, computed from the video number at the end of the link.
// Throws video_page_error when the link does not end in a number of one to seven digits.
std::string MakeRedTubeDownloadUrl(std::string_view link);

// The 36 characters of the RedTube address code and the folder under which the videos lie.
extern const char kRedTubeAlphabet[37];
extern const char kRedTubeBaseUrl[];

// The clean title of a video page: the title element (or the name marked inside it), decoded
// and made safe for a file name. Empty when the page has no title element.
std::string MakeVideoTitle(std::string_view page);
