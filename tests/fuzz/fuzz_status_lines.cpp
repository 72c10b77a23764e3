// The encoder's status lines, both ways: the adapter's rewriting of ffmpeg's progress blocks
// (fed in pieces of any size) always gives whole legacy status lines, and the converter's reading
// of any chunk of encoder output gives a percentage that is never negative.
#include <string_view>

#include "engine/external_converter.h"
#include "fuzz_support.h"
#include "tools/plugin/status_lines.h"

namespace {

void CheckStatusLines(std::string_view lines) {
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find_first_of("\r\n", start);
    FUZZ_CHECK(end != std::string_view::npos);  // every line is ended
    std::string_view line = lines.substr(start, end - start);
    FUZZ_CHECK(line.rfind("frame=", 0) == 0);
    FUZZ_CHECK(line.find(" time=") != std::string_view::npos);
    FUZZ_CHECK(line.find_first_of(std::string_view("\0", 1)) == std::string_view::npos);
    EncoderChunk chunk = ParseEncoderChunk(lines.substr(start, end + 1 - start), 10.0);
    FUZZ_CHECK(!chunk.percent || *chunk.percent >= 0);
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the piece size, the second the duration the converter reads against.
  size_t piece = data[0] % 64 + 1;
  double duration = data[1] == 0 ? 0.0 : data[1] / 8.0;
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  StatusLineRewriter rewriter;
  for (size_t at = 0; at < text.size(); at += piece) {
    CheckStatusLines(rewriter.Feed(text.substr(at, piece)));
  }
  EncoderChunk chunk = ParseEncoderChunk(text, duration);
  FUZZ_CHECK(!chunk.percent || *chunk.percent >= 0);
  return 0;
}
