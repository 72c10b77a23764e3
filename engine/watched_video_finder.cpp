/*
 * Finds recently played videos in browser cache folders and turns a chosen one into a file.
 * FindWatchedVideos takes the folders' large enough regular files newest first, reads each as a
 * cache entry, and describes each video found, up to search.maxVideos; a cancel ends the search
 * with what was found. StartWatchedVideoSearch runs it on a detached thread and hands the list to
 * the receiver.
 */
#include "engine/watched_video_finder.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <thread>

#include "diag/log.h"
#include "engine/browser_cache.h"
#include "media/frame_loader.h"
#include "platform/cancel_request.h"
#include "platform/unique_names.h"
#include "web/link_text.h"

namespace fs = std::filesystem;

namespace {

struct Candidate {
  std::string path;
  int64_t modified;  // nanoseconds since the epoch
};

// Every regular file of the folders big enough to hold a video, the newest first.
std::vector<Candidate> Candidates(const std::vector<std::string>& folders, int64_t minBytes) {
  std::vector<Candidate> found;
  for (const std::string& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      struct stat st {};
      // lstat keeps symbolic links out: a link is never a regular file here.
      if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // Smaller files could not pass the later length check, so they are not even opened.
      if (st.st_size < minBytes) continue;
      // Seconds and nanoseconds are combined, so files written within one second still sort: 5 s
      // and 200 ns give 5000000200.
      found.push_back({it->path().string(),
                       static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
  return found;
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

// The record of one cached video: its place in the file, and from the media libraries its
// duration and the thumbnail, a frame from the middle.
WatchedVideo Describe(const std::string& path, const CachedVideo& video,
                      const WatchedVideoSearch& search) {
  WatchedVideo record;
  record.path = path;
  record.videoOffset = ClampToInt32(video.offset);
  // A length beyond 32 bits is left open: the video then runs to the end of the file.
  record.videoLength = video.length > std::numeric_limits<int32_t>::max() ? 0
                                                                            : ClampToInt32(video.length);
  record.size = static_cast<uint32_t>(
      std::min<int64_t>(video.length, std::numeric_limits<uint32_t>::max()));
  record.displayName = VideoNameFromUrl(video.url, fs::path(path).filename().string());
  FrameLoader loader(path, record.videoOffset, record.videoLength, search.thumbWidth,
                     search.thumbHeight);
  if (loader.IsOk()) {
    record.duration = ClampToInt32(loader.GetDurationSeconds());
    loader.SeekToFraction(1, 2);
    if (loader.ReadNextFrame()) {
      StillPicture still = CaptureFrame(loader);
      // An empty capture leaves the thumbnail null; the record is kept without a picture.
      if (!still.IsEmpty()) record.thumbnail = std::make_shared<StillPicture>(std::move(still));
    }
  }
  return record;
}

}  // namespace

std::unique_ptr<WatchedVideoList> FindWatchedVideos(const WatchedVideoSearch& search) {
  auto list = std::make_unique<WatchedVideoList>();
  // A given folder list replaces the browser lookup and is also what the list names as the folders
  // to delete in.
  list->cacheFolders = search.cacheFolders ? *search.cacheFolders : FindBrowserCacheFolders();
  LogMessage("watched videos: searching %zu browser cache folder(s)", list->cacheFolders.size());
  try {
    for (const Candidate& candidate : Candidates(list->cacheFolders, search.minBytes)) {
      // Checked before each file, so maxVideos counts videos kept, not files read; 0 finds none.
      if (list->videos.size() >= search.maxVideos) break;
      CheckCancel();
      const std::optional<CachedVideo> video = ReadCachedVideo(candidate.path);
      if (!video || video->length < search.minBytes) continue;
      list->videos.push_back(Describe(candidate.path, *video, search));
    }
  } catch (const user_cancel_error&) {
    LogMessage("watched videos: search canceled");
  }
  LogMessage("watched videos: %zu found", list->videos.size());
  return list;
}

void StartWatchedVideoSearch(Receiver& receiver, WatchedVideoSearch search) {
  // The receiver is held by reference and must outlive the thread.
  std::thread([&receiver, search = std::move(search)] {
    std::unique_ptr<WatchedVideoList> list;
    try {
      list = FindWatchedVideos(search);
    } catch (const std::exception& e) {  // out of memory: an empty list still ends the search
      LogMessage("watched videos: %s", e.what());
      list = std::make_unique<WatchedVideoList>();
    }
    // Reached after a cancel or a caught failure too, so the receiver hears once per search.
    receiver.WatchedVideosFound(std::move(list));
  }).detach();
}

bool NeedsCopyOut(const WatchedVideo& video) {
  // Offset 0 needs no copy when the video runs to the file's end: length 0, or equal to the file
  // size.
  if (video.videoOffset != 0) return true;
  if (video.videoLength == 0) return false;
  std::error_code error;
  const auto bytes = fs::file_size(video.path, error);
  // A size that cannot be read counts as a mismatch.
  return error || static_cast<uintmax_t>(video.videoLength) != bytes;
}

std::string TakeWatchedVideo(const WatchedVideo& video, const std::string& folder) {
  if (!NeedsCopyOut(video)) return video.path;
  std::string name = MakeUsableFileName(MakeFileNameSafe(video.displayName));
  // Without an extension in the display name, the cache file's own extension is added.
  if (fs::path(name).extension().empty()) {
    name += fs::path(video.path).extension().string();
  }
  const std::string copy = MakeUniqueOutputName((fs::path(folder) / name).string());
  // An empty result means the copy failed.
  if (!CopyCachedVideo(video.path, video.videoOffset, video.videoLength, copy)) return {};
  LogMessage("watched video %s copied to %s", video.path.c_str(), copy.c_str());
  return copy;
}
