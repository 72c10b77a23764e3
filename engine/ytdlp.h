// yt-dlp, the reader of today's video pages: which video a link shows, and its download.
//
// yt-dlp runs as every child program does (engine/redirector.h): an argument vector without a
// shell, its own process group, no configuration files and no cookies, "--" before the link.
// A cancel request ends its whole group within a moment (user_cancel_error). Each call runs its
// own child; calls may come from any thread.
#pragma once

#include <functional>
#include <string>

#include "web/ytdlp_text.h"

struct YtDlpOptions {
  // A yt-dlp that writes nothing for this long is stopped: a broken transfer.
  int idleLimitMs = 60000;
};

// The video of the page at `link`, from `yt-dlp --dump-single-json --no-playlist`.
// Throws std::runtime_error with a message that names the link and says what to do (yt-dlp is
// not installed, the page has no video, or yt-dlp's own error), http_transport_error when yt-dlp
// stays silent, user_cancel_error on a cancel request.
YtDlpVideo ReadYtDlpVideo(const std::string& link, const YtDlpOptions& options = {});

// Downloads the video of `link` into `path`, an existing file of ours that the video replaces.
// yt-dlp works in a private folder beside it ("<path>.yt-dlp"), which is removed whichever way
// the call ends, with its partial and fragment files. Each progress line's percentage goes to
// `onPercent`. A silent yt-dlp is stopped and started again (yt-dlp resumes its partial file)
// while each start brought progress. Throws as ReadYtDlpVideo; `path` is left as it was on
// failure.
void DownloadWithYtDlp(const std::string& link, const std::string& path,
                       const std::function<void(int)>& onPercent, const YtDlpOptions& options = {});

// What the user is told for a link that needs yt-dlp when yt-dlp is not installed.
std::string YtDlpMissingMessage(const std::string& link);
// What the user is told for a page without a video.
std::string NoVideoMessage(const std::string& link);
