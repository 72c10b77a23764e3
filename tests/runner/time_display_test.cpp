// The elapsed and remaining time shown while a task runs.
#include "engine/time_display.h"

#include <gtest/gtest.h>

namespace {

struct TimeCase {
  const char* why;
  int64_t elapsed;
  int percent;
  int64_t before;  // the remaining figure shown before
  int64_t after;
  const char* text;  // the whole status text under the base "B"
};

const TimeCase kCases[] = {
    {"too early for an estimate", 4, 50, 0, 0, "B\nTime elapsed: 00:04\n"},
    {"no progress yet", 30, 0, 0, 0, "B\nTime elapsed: 00:30\n"},
    {"first estimate", 10, 50, 0, 10, "B\nTime elapsed: 00:10\nTime remaining: 10 sec\n"},
    {"seconds fall at once", 30, 50, 40, 30, "B\nTime elapsed: 00:30\nTime remaining: 30 sec\n"},
    {"seconds growing by 3 are held", 23, 50, 20, 20,
     "B\nTime elapsed: 00:23\nTime remaining: 20 sec\n"},
    {"seconds growing by 5 are taken", 25, 50, 20, 25,
     "B\nTime elapsed: 00:25\nTime remaining: 25 sec\n"},
    {"minutes growing by one are held", 185, 50, 130, 130,
     "B\nTime elapsed: 03:05\nTime remaining: 2 min\n"},
    {"minutes growing by two are taken", 250, 50, 130, 250,
     "B\nTime elapsed: 04:10\nTime remaining: 4 min\n"},
    {"minutes fall at once", 130, 50, 250, 130, "B\nTime elapsed: 02:10\nTime remaining: 2 min\n"},
    {"first estimate in minutes", 100, 25, 0, 300,
     "B\nTime elapsed: 01:40\nTime remaining: 5 min\n"},
    {"r = (100 - p) * e / p truncates", 7, 3, 0, 226,
     "B\nTime elapsed: 00:07\nTime remaining: 3 min\n"},
    // A full minute left reads as a minute, not as "0 sec".
    {"exactly one minute", 60, 50, 0, 60, "B\nTime elapsed: 01:00\nTime remaining: 1 min\n"},
    // A held figure under a minute keeps its seconds instead of reading "0 min".
    {"held seconds while the estimate passes a minute", 65, 50, 50, 50,
     "B\nTime elapsed: 01:05\nTime remaining: 50 sec\n"},
    {"progress past 100 counts as 100", 10, 104, 7, 0,
     "B\nTime elapsed: 00:10\nTime remaining: 0 sec\n"},
    {"done", 42, 100, 3, 0, "B\nTime elapsed: 00:42\nTime remaining: 0 sec\n"},
    {"minutes keep growing past two digits", 6000, 0, 0, 0, "B\nTime elapsed: 100:00\n"},
    {"a clock set back shows no negative time", -3, 10, 0, 0, "B\nTime elapsed: 00:00\n"},
};

TEST(TimeDisplay, StatusTextAndHeldEstimates) {
  for (const TimeCase& c : kCases) {
    int64_t estimate = c.before;
    EXPECT_EQ(TimeStatusText("B", c.elapsed, c.percent, estimate), c.text) << c.why;
    EXPECT_EQ(estimate, c.after) << c.why;
  }
}

TEST(TimeDisplay, ASeriesOfTicksHoldsAMinuteFigureThatWouldGrowByOne) {
  // At 50 % the raw estimate equals the elapsed time. "2 min" is shown; 3 minutes are held back
  // (the figure stays in minute 2) until the estimate reaches minute 4.
  int64_t estimate = 130;
  const int64_t elapsed[] = {185, 170, 200, 240};
  const int64_t shown[] = {130, 170, 170, 240};
  for (int i = 0; i < 4; ++i) {
    estimate = NextRemainingEstimate(elapsed[i], 50, estimate);
    EXPECT_EQ(estimate, shown[i]) << "tick " << i;
  }
}

}  // namespace
