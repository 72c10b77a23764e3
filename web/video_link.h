// Links to video pages of the three supported services: whether an input is such a link, and
// its resolution into a clean title and the address of the video file.
//
// Thread-safe. Resolutions are serialised by one process-wide lock and remembered for the rest
// of the process (a failed one is not), so a link's page is fetched at most once.
#pragma once

#include <string>

enum class VideoSite { None = 0, YouTube = 1, Metacafe = 2, RedTube = 3 };

struct ResolvedVideo {
  std::string title;        // usable as a file name (never empty, ".", ".." or holding '/')
  std::string downloadUrl;  // absolute address of the video file
};

// Which service a link points at, from its host name and object alone (no network access).
VideoSite GetVideoSite(const std::string& link);

// True when `text` holds a '/' and names a supported service.
bool IsVideoLink(const std::string& text);

// Fetches and parses the link's page the first time; later calls return the same record.
// Throws std::runtime_error with the reader's or the parser's message ("Unsupported video
// site.", "Failed to find video download url.", ...; a page the parser cannot read gives
// video_page_error), http_transport_error, or user_cancel_error when a cancel is requested
// during the fetch.
ResolvedVideo ResolveVideoLink(const std::string& link);
std::string GetVideoTitle(const std::string& link);
std::string GetVideoDownloadUrl(const std::string& link);
