// Links given as inputs, and which way each is read: the built-in resolver of its service first,
// yt-dlp for links of any other site and for service pages the built-in resolver cannot read.
//
// Thread-safe. Resolutions are serialised by one process-wide lock and remembered for the rest
// of the process (a failed one is not).
#pragma once

#include <string>
#include <vector>

enum class LinkReader { BuiltIn, YtDlp };

struct LinkInput {
  LinkReader reader = LinkReader::BuiltIn;
  std::string title;  // usable as a file name
  // A yt-dlp link whose video is one plain file: its address, which our own reader fetches,
  // and the header lines to send with it (YtDlpVideo). Empty when yt-dlp must fetch the video.
  std::string directUrl;
  std::vector<std::string> directHeaders;
};

// True for a link of one of the built-in services, or any http:// or https:// address with a
// host. No network access.
bool IsLinkInput(const std::string& text);

// Reads the link's page the first time (the run log says which way); later calls return the
// same answer. Throws the built-in resolver's errors, those of ReadYtDlpVideo, or
// user_cancel_error.
LinkInput ResolveLinkInput(const std::string& link);

// What an input is known by, in the input list, the status texts and as the output's base name:
// a link's title (resolving it; throws what ResolveLinkInput throws), else the last component of
// the path, trailing slashes ignored, without its extension (a leading dot does not start one:
// ".hidden" stays).
std::string GetInputDisplayName(const std::string& input);

// The base name of an input's output: GetInputDisplayName, or "video" when a link's title cannot
// be read now (logged; the task meets the same error again when it runs and reports it there).
std::string GetOutputBaseName(const std::string& input);
