#include "engine/link_input.h"

#include <exception>
#include <map>
#include <mutex>

#include "diag/log.h"
#include "engine/ytdlp.h"
#include "web/url.h"
#include "web/video_link.h"
#include "web/video_sites.h"

namespace {

std::mutex& LinkLock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, LinkInput>& ResolvedInputs() {  // guarded by LinkLock()
  static std::map<std::string, LinkInput> cache;
  return cache;
}

// The built-in resolution of a service link, or the reason why its page cannot be read that way
// (a page of today's service, not in the form the resolver knows). Other failures (the page
// cannot be fetched, a cancel) pass.
bool ResolveBuiltIn(const std::string& link, LinkInput& out, std::string& reason) {
  try {
    ResolvedVideo video = ResolveVideoLink(link);
    if (!IsWebLink(video.downloadUrl)) {
      reason = "no video address on the page";
      return false;
    }
    out = {LinkReader::BuiltIn, video.title, {}, {}};
    return true;
  } catch (const video_page_error& e) {
    reason = e.what();
    return false;
  }
}

}  // namespace

bool IsLinkInput(const std::string& text) { return IsVideoLink(text) || IsWebLink(text); }

LinkInput ResolveLinkInput(const std::string& link) {
  std::lock_guard guard(LinkLock());
  auto cached = ResolvedInputs().find(link);
  if (cached != ResolvedInputs().end()) return cached->second;
  LinkInput input;
  std::string reason;
  if (IsVideoLink(link) && ResolveBuiltIn(link, input, reason)) {
    LogMessage("link %s: read by the built-in resolver", link.c_str());
  } else {
    if (IsVideoLink(link)) {
      LogMessage("link %s: the built-in resolver cannot read the page (%s); trying yt-dlp",
                 link.c_str(), reason.c_str());
    }
    YtDlpVideo video = ReadYtDlpVideo(link);
    input = {LinkReader::YtDlp, MakeYtDlpTitle(video), video.directUrl, video.directHeaders};
    LogMessage("link %s: read by yt-dlp (%s)", link.c_str(), video.extractor.c_str());
  }
  ResolvedInputs().emplace(link, input);
  return input;
}

std::string GetInputDisplayName(const std::string& input) {
  if (IsLinkInput(input)) return ResolveLinkInput(input).title;
  // A folder given as "clips/" is known as "clips", like "clips" itself.
  size_t end = input.find_last_not_of('/');
  if (end == std::string::npos) return {};
  size_t slash = input.rfind('/', end);
  size_t begin = slash == std::string::npos ? 0 : slash + 1;
  std::string name = input.substr(begin, end + 1 - begin);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  return name;
}

std::string GetOutputBaseName(const std::string& input) {
  try {
    return GetInputDisplayName(input);
  } catch (const std::exception& e) {
    LogMessage("no title for %s: %s", input.c_str(), e.what());
    return "video";
  }
}
