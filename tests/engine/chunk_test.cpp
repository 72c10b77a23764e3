/*
 * Table test of ParseEncoderChunk, which turns a piece of encoder output and the clip duration
 * into an optional percentage and a flag saying whether to log the piece. The percentage is the
 * first "time=" value in seconds over the duration: 12.50 of 50 gives 25, 3.70 of 10 gives 37, and
 * 4.10 of 50 gives 8.2, reported as 8. It is not capped: 51.00 of 50 gives 102. A duration of zero
 * or below, a clock-style time, N/A, negative, infinite or non-numeric values, or a first "time="
 * that is not a number give no percentage.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/external_converter.h"

namespace {

TEST(EncoderChunk, ProgressAndLogFilterOfRealStatusLines) {
  struct Case {
    std::string chunk;
    double duration;
    std::optional<int> percent;
    bool log;
  } cases[] = {
      {"frame=  100 fps= 25 q=2.0 size=     100kB time=12.50 bitrate=  65.5kbits/s    \r", 50, 25,
       false},
      {"frame=  100 fps= 25 q=2.0 size=     100kB time=12.50 bitrate=  65.5kbits/s    \n", 50, 25,
       true},
      {"frame=   40 q=3.0 time=4.00\rframe=   41 q=3.0 time=4.10\r", 50, 8, false},
      {"frame=   10 time=4.00\r", 0, std::nullopt, false},
      {"frame=   10 time=4.00\r", -1, std::nullopt, false},
      {"size=      10kB time=3.70 bitrate= 22.1kbits/s\r", 10, 37, true},
      {"frame=  250 time=51.00\n", 50, 102, true},  // a duration cut to whole seconds
      {"time= 12.5 ", 50, 25, true},
      {"time=+12.5", 50, 25, true},
      {"time=N/A bitrate=N/A\r", 50, std::nullopt, true},
      {"time=-5.00\r", 50, std::nullopt, true},
      {"time=00:00:12.50\r", 50, std::nullopt, true},  // only the seconds form counts
      {"time=inf\r", 50, std::nullopt, true},
      {"time=nan\r", 50, std::nullopt, true},
      {"time=1e300\r", 1, std::nullopt, true},
      {"xtime=abc time=40\r", 50, std::nullopt, true},  // the first "time=" decides
      {"[mp3 @ 0x55d0] warning, clipping 3 times\r", 50, std::nullopt, false},
      {"[mp3 @ 0x55d0] warning, clipping 3 times\n", 50, std::nullopt, true},
      {"Input #0, flv, from 'clip.flv':\n  Duration: 00:00:50.00\n", 50, std::nullopt, true},
      {"", 50, std::nullopt, true},
  };
  for (const Case& c : cases) {
    // Each chunk is parsed separately, with nothing carried over between cases.
    EncoderChunk parsed = ParseEncoderChunk(c.chunk, c.duration);
    EXPECT_EQ(parsed.percent, c.percent) << c.chunk;
    EXPECT_EQ(parsed.log, c.log) << c.chunk;
  }
}

}  // namespace
