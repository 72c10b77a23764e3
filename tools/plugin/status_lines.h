// Rewrites ffmpeg's "-progress" key=value blocks into the legacy status lines that the converter
// reads: "frame=  N fps=  F q=Q size=   SkB time=SECONDS bitrate=  B kbits/s", ended by a
// carriage return while the encoder runs and by a line feed for the final report.
#pragma once

#include <string>
#include <string_view>

// One progress block, as far as the status line needs it.
struct ProgressBlock {
  long long frame = 0;
  double fps = 0;
  double q = 0;
  long long totalSize = 0;  // bytes
  long long outTimeUs = 0;  // microseconds; 0 while unknown
  bool end = false;         // "progress=end"
};

std::string FormatStatusLine(const ProgressBlock& block);

// Fed with the bytes of ffmpeg's progress stream in any pieces; returns the status lines that
// the pieces completed. Not thread-safe; one per run.
class StatusLineRewriter {
 public:
  std::string Feed(std::string_view bytes);
  // Bytes held back until their line ends (never more than a few KiB).
  size_t Pending() const { return partial_.size(); }

 private:
  void TakeLine(std::string_view line, std::string& out);

  std::string partial_;
  bool skipping_ = false;  // the current line is too long and is dropped up to its end
  ProgressBlock block_;
};
