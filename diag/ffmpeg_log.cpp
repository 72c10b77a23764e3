// Routes the media libraries' messages into the run log: whole lines are prefixed with the
// sender, repeats are folded into one notice and a run logs at most 100 entries.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "diag/log.h"

namespace {

constexpr int kMaxEntries = 100;

// Guarded by `lock`, which is always taken before the log's own lock.
struct FfmpegLogState {
  std::mutex lock;
  char line[1024] = {};
  char previous[1024] = {};
  bool atLineStart = true;
  int repeatCount = 0;
  int loggedCount = 0;
};

FfmpegLogState& State() {
  static FfmpegLogState* state = new FfmpegLogState;
  return *state;
}

// Counts one entry: logs it below the limit, the one truncation notice at the limit, and
// nothing after it.
template <typename Write>
void LogCounted(FfmpegLogState& s, Write write) {
  if (s.loggedCount < kMaxEntries) {
    write();
  } else if (s.loggedCount == kMaxEntries) {
    LogMessage("[from dll]    TRUNCATED");
  }
  if (s.loggedCount <= kMaxEntries) ++s.loggedCount;
}

}  // namespace

void FfmpegLogCallback(void* context, int level, const char* format, va_list args) {
  FfmpegLogState& s = State();
  std::lock_guard guard(s.lock);
  if (level > av_log_get_level()) return;

  size_t used = 0;
  s.line[0] = '\0';
  if (s.atLineStart && context) {
    AVClass* avc = *static_cast<AVClass**>(context);
    const char* name = (avc && avc->item_name) ? avc->item_name(context) : "?";
    int n = snprintf(s.line, sizeof s.line, "[%s @ %0*" PRIXPTR "]", name,
                     static_cast<int>(sizeof(void*) * 2), reinterpret_cast<uintptr_t>(context));
    used = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof s.line - 1);
  }
  vsnprintf(s.line + used, sizeof s.line - used, format, args);
  size_t length = strlen(s.line);
  bool complete = length > 0 && s.line[length - 1] == '\n';
  s.atLineStart = complete;

  if (complete && strcmp(s.line, s.previous) == 0) {
    ++s.repeatCount;
    return;
  }
  if (s.repeatCount > 0) {
    int repeats = s.repeatCount;
    LogCounted(s, [&] { LogMessage("[from dll]    Last message repeated %d times", repeats); });
    s.repeatCount = 0;
  }
  // The line is widened byte by byte: the media libraries speak ASCII.
  std::string text;
  text.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(s.line[i]);
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {  // Latin-1 byte as UTF-8
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  LogCounted(s, [&] { LogMessage("[from dll] %s", text.c_str()); });
  memcpy(s.previous, s.line, sizeof s.line);
}

void InstallFfmpegLogCallback() { av_log_set_callback(FfmpegLogCallback); }

void ResetFfmpegLogState() {
  FfmpegLogState& s = State();
  std::lock_guard guard(s.lock);
  s.line[0] = s.previous[0] = '\0';
  s.atLineStart = true;
  s.repeatCount = 0;
  s.loggedCount = 0;
}
