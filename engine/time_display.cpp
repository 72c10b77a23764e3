#include "engine/time_display.h"

#include <cstdio>

bool CanEstimateRemaining(int64_t elapsedSeconds, int percent) {
  return percent > 0 && elapsedSeconds >= 5;
}

int64_t NextRemainingEstimate(int64_t elapsedSeconds, int percent, int64_t previousEstimate) {
  if (!CanEstimateRemaining(elapsedSeconds, percent)) return previousEstimate;
  // The encoder's last status line may report a little beyond the end (whole-second durations).
  if (percent > 100) percent = 100;
  const int64_t r = (100 - percent) * elapsedSeconds / percent;
  const int64_t s = previousEstimate;
  if (r > 60 && s > 0 && r / 60 == s / 60 + 1) return s;
  if (r < 60 && 0 < s && s < r && r < s + 5) return s;
  return r;
}

std::string FormatElapsed(int64_t elapsedSeconds) {
  char text[64];
  std::snprintf(text, sizeof text, "Time elapsed: %02lld:%02lld",
                static_cast<long long>(elapsedSeconds / 60),
                static_cast<long long>(elapsedSeconds % 60));
  return text;
}

std::string FormatRemaining(int64_t estimate) {
  // The unit follows the figure shown, so a held figure under a minute never reads "0 min"
  // and a full minute never reads "0 sec".
  if (estimate >= 60) return "Time remaining: " + std::to_string(estimate / 60) + " min";
  return "Time remaining: " + std::to_string(estimate) + " sec";
}

std::string TimeStatusText(const std::string& base, int64_t elapsedSeconds, int percent,
                           int64_t& estimate) {
  if (elapsedSeconds < 0) elapsedSeconds = 0;  // the clock was set back
  std::string text = base + "\n" + FormatElapsed(elapsedSeconds) + "\n";
  if (CanEstimateRemaining(elapsedSeconds, percent)) {
    estimate = NextRemainingEstimate(elapsedSeconds, percent, estimate);
    text += FormatRemaining(estimate) + "\n";
  }
  return text;
}
