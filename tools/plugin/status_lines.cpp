#include "tools/plugin/status_lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A progress line is a key and a number; one this long is not one and is not kept.
constexpr size_t kMaxLine = 4096;

// Values far outside what an encoder reports must not stretch the status line past its buffer.
double Bounded(double value, double limit) {
  return std::isfinite(value) ? std::clamp(value, -limit, limit) : 0.0;
}

// "N/A", empty or malformed values leave the default.
template <typename T>
T Parse(std::string_view text, T fallback) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? value : fallback;
}

}  // namespace

std::string FormatStatusLine(const ProgressBlock& b) {
  double seconds = b.outTimeUs > 0 ? b.outTimeUs / 1e6 : 0.0;
  double kbits = seconds > 0 ? b.totalSize * 8.0 / seconds / 1000.0 : 0.0;
  char line[200];
  std::snprintf(line, sizeof line,
                "frame=%5lld fps=%3.0f q=%2.1f size=%8.0fkB time=%0.2f "
                "bitrate=%6.1fkbits/s%c",
                b.frame, Bounded(b.fps, 1e6), Bounded(b.q, 1e4), b.totalSize / 1024.0, seconds,
                Bounded(kbits, 1e12), b.end ? '\n' : '\r');
  return line;
}

std::string StatusLineRewriter::Feed(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    size_t nl = bytes.find('\n');
    std::string_view piece = bytes.substr(0, nl);
    // A line that grew too long is dropped up to its end, so an encoder that writes without
    // line ends cannot make the adapter hold all of it.
    if (!skipping_) partial_.append(piece);
    if (partial_.size() > kMaxLine) {
      partial_.clear();
      skipping_ = true;
    }
    if (nl == std::string_view::npos) break;
    if (!skipping_) TakeLine(partial_, out);
    partial_.clear();
    skipping_ = false;
    bytes.remove_prefix(nl + 1);
  }
  return out;
}

void StatusLineRewriter::TakeLine(std::string_view line, std::string& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
  if (key == "frame") {
    block_.frame = Parse<long long>(value, block_.frame);
  } else if (key == "fps") {
    block_.fps = Parse<double>(value, 0.0);
  } else if (key.starts_with("stream_") && key.ends_with("_q") && block_.q == 0) {
    block_.q = Parse<double>(value, 0.0);
  } else if (key == "total_size") {
    block_.totalSize = Parse<long long>(value, block_.totalSize);
  } else if (key == "out_time_us") {
    block_.outTimeUs = Parse<long long>(value, block_.outTimeUs);
  } else if (key == "progress") {
    block_.end = value == "end";
    out += FormatStatusLine(block_);
    block_.q = 0;
  }
}
