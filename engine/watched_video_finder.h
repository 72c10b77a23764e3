// Finds the videos the user's web browsers played recently: the video entries of their disk
// caches, the most recently written first, each with its size, duration and a 64 x 48 thumbnail,
// and hands the list to a Receiver as WatchedVideosFound. The caches are only ever read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/receiver.h"

struct WatchedVideoSearch {
  // The cache folders to look in; unset: the user's browser caches, found by the search itself.
  std::optional<std::vector<std::string>> cacheFolders;
  size_t maxVideos = 50;
  int64_t minBytes = 100 * 1024;  // smaller entries are pictures or pieces, not videos
  int thumbWidth = 64;
  int thumbHeight = 48;
};

// Searches on the calling thread. Stops early, keeping what it found, when a cancel is requested
// (CheckCancel between entries). Never throws for a cache it cannot read: that cache is skipped.
std::unique_ptr<WatchedVideoList> FindWatchedVideos(const WatchedVideoSearch& search);

// Searches on a worker thread of its own, which is not kept or joined (like a conversion run),
// and hands the list to receiver.WatchedVideosFound, which returns once the receiver has handled
// it. The receiver must stay alive until then; the caller's thread never waits.
void StartWatchedVideoSearch(Receiver& receiver, WatchedVideoSearch search = {});

// True when the cached file holds more than the video (an entry's header before it, or the
// browser's own records after it), so that whole-file readers need a copy of the video alone.
bool NeedsCopyOut(const WatchedVideo& video);

// The file to convert for a picked video: the cached file itself when it holds the video alone;
// else (a video behind an entry's header, or followed by the browser's own records) a copy of
// the video alone in `folder`, named after the video, under a name no other file there has.
// Empty, with a log line and nothing left behind, when the copy cannot be made. The cache is
// only read.
std::string TakeWatchedVideo(const WatchedVideo& video, const std::string& folder);
