#include "tools/plugin/status_lines.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace {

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
  std::snprintf(line, sizeof line, "frame=%5lld fps=%3.0f q=%2.1f size=%8.0fkB time=%0.2f "
                "bitrate=%6.1fkbits/s%c",
                b.frame, b.fps, b.q, b.totalSize / 1024.0, seconds, kbits, b.end ? '\n' : '\r');
  return line;
}

std::string StatusLineRewriter::Feed(std::string_view bytes) {
  std::string out;
  partial_.append(bytes);
  size_t start = 0;
  for (size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
    TakeLine(std::string_view(partial_).substr(start, nl - start), out);
  }
  partial_.erase(0, start);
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
