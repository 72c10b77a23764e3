// The web browsers' disk caches of this user: where they are, which entries hold a video and
// where in the entry it starts, and deleting entries without ever leaving those folders.
// Plain file work without the media libraries. Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where per-user caches live: ${XDG_CACHE_HOME:-~/.cache}, and the cache folders of browsers
// installed as snap or flatpak packages (~/snap/*/common/.cache, ~/.var/app/*/cache).
std::vector<std::string> CacheRoots();

// The browser cache folders below the roots, at most four folders deep, without following links:
// every Firefox-family profile's "cache2/entries" and every Chromium-family "Cache_Data".
std::vector<std::string> FindBrowserCacheFolders(const std::vector<std::string>& roots);
inline std::vector<std::string> FindBrowserCacheFolders() {
  return FindBrowserCacheFolders(CacheRoots());
}

enum class VideoKind { kFlv, kMp4, kMatroska, kMpegProgram, kMpegTransport, kMpegVideo };

// What the first bytes of a file say it is; nothing unless a video container (377 bytes are
// enough for every kind).
std::optional<VideoKind> RecogniseVideo(std::string_view head);

// The video inside one cache entry.
struct CachedVideo {
  int64_t offset = 0;  // where the video starts: after the entry's header, if it has one
  int64_t length = 0;  // the video's bytes
  VideoKind kind = VideoKind::kFlv;
  std::string url;     // the address it came from, when the entry names it
};

// Reads the entry's layout and the first bytes of its content: a Chromium simple-cache entry
// (header, address, content, end records), a Firefox entry (content, then its metadata, whose
// offset the last 4 bytes give), else a plain file of content. Nothing when the content does not
// begin as a video or the file cannot be read.
std::optional<CachedVideo> ReadCachedVideo(const std::string& path);

// A short name for a video from its address: the last part of the path, percent-decoded, else
// the host; `fallback` when there is no address.
std::string VideoNameFromUrl(const std::string& url, const std::string& fallback);

// True when `path` names a regular file (not a link) that lies inside one of `folders`, once
// links in the folders' and the file's parent's paths are resolved. Only folders named as the
// browsers name their caches ("cache2/entries", "Cache_Data") count.
bool IsInsideCacheFolders(const std::string& path, const std::vector<std::string>& folders);

// Copies the video of a cache entry (`length` bytes from `offset`; 0: to the end) into a new file
// `destination`, which must not exist yet, so that programs that read whole files can convert it.
// False, with a log line and nothing left behind, when it cannot; the entry is only read.
bool CopyCachedVideo(const std::string& path, int64_t offset, int64_t length,
                     const std::string& destination);

// Deletes the file when IsInsideCacheFolders; false when it refused or the deletion failed.
bool DeleteCachedFile(const std::string& path, const std::vector<std::string>& folders);
