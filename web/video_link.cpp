/*
 * Resolves a supported video page link into a title and a download address. GetVideoSite picks the
 * service from the URL alone. ResolveVideoLink holds one process-wide mutex while it checks a map
 * cache, fetches the page, runs the service's parser and stores the result. A fetch or a parse
 * that throws leaves nothing in the cache, so the next call tries again. The title and address
 * getters each go through the same cached resolution.
 */
#include "web/video_link.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/cancel_request.h"
#include "web/http_download.h"
#include "web/link_text.h"
#include "web/url.h"
#include "web/video_sites.h"

namespace {

constexpr const char* kYouTubeHost = "youtube.com";
constexpr const char* kMetacafeHost = "metacafe.com";
constexpr const char* kRedTubeHost = "redtube.com";
constexpr size_t kPageChunk = 65535;
// A video page is a few hundred KiB; anything this large is not one and is not held in memory.
constexpr size_t kMaxPageBytes = 32u << 20;

// The process-wide cache of resolved links and the lock held over a whole resolution.
std::mutex& ResolverLock() {
  static std::mutex lock;
  return lock;
}
// Keyed by the link exactly as given, so two spellings of one address are resolved separately.
std::map<std::string, ResolvedVideo>& ResolvedLinks() {  // guarded by ResolverLock()
  static std::map<std::string, ResolvedVideo> cache;
  return cache;
}

std::string FetchPage(const std::string& link) {
  HttpDownload reader(link);
  std::string page;
  std::vector<char> chunk(kPageChunk);
  // Reads until Read returns zero; the cancel check runs once per chunk, so a cancel takes effect
  // within one chunk.
  while (size_t n = reader.Read(chunk.data(), chunk.size())) {
    CheckCancel();
    // Checked before appending, so the page never grows past the cap.
    if (page.size() + n > kMaxPageBytes) {
      throw std::runtime_error("The video page is too large (more than 32 MiB).");
    }
    page.append(chunk.data(), n);
  }
  return page;
}

std::string FindDownloadUrl(const std::string& link, const std::string& page) {
  switch (GetVideoSite(link)) {
    case VideoSite::YouTube:
      return FindYouTubeDownloadUrl(page);
    case VideoSite::Metacafe:
      return FindMetacafeDownloadUrl(page);
    case VideoSite::RedTube:
      // RedTube needs only the link, not the page, although the page has still been fetched for
      // its title.
      return MakeRedTubeDownloadUrl(link);
    case VideoSite::None:
      break;
  }
  throw std::runtime_error("Unsupported video site.");
}

}  // namespace

VideoSite GetVideoSite(const std::string& link) {
  UrlParts parts;
  // The object holds at least "/" after a successful split, so the size tests below require a path
  // longer than the site's root.
  SplitUrl(link, parts);  // an unparsable link leaves both parts empty
  const std::string& host = parts.host;
  const std::string& object = parts.object;
  if (host.find(kYouTubeHost) != std::string::npos &&
      object.find("watch?v=") != std::string::npos) {
    return VideoSite::YouTube;
  }
  if (host.find(kMetacafeHost) != std::string::npos && object.size() > 2) {
    return VideoSite::Metacafe;
  }
  if (host.find(kRedTubeHost) != std::string::npos && object.size() > 2) return VideoSite::RedTube;
  return VideoSite::None;
}

bool IsVideoLink(const std::string& text) {
  return text.find('/') != std::string::npos && GetVideoSite(text) != VideoSite::None;
}

ResolvedVideo ResolveVideoLink(const std::string& link) {
  // The lock spans the network fetch, so a second link waits for the first one's resolution even
  // when the links differ.
  std::lock_guard guard(ResolverLock());
  auto cached = ResolvedLinks().find(link);
  if (cached != ResolvedLinks().end()) return cached->second;
  std::string page = DecodePageText(FetchPage(link));
  ResolvedVideo video;
  video.downloadUrl = FindDownloadUrl(link, page);
  video.title = MakeUsableFileName(MakeVideoTitle(page));
  // Reached only when both parsers returned, so a throwing resolution is never cached.
  ResolvedLinks().emplace(link, video);
  return video;
}

std::string GetVideoTitle(const std::string& link) { return ResolveVideoLink(link).title; }

std::string GetVideoDownloadUrl(const std::string& link) {
  return ResolveVideoLink(link).downloadUrl;
}
