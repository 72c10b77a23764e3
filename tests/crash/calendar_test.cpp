// The report's dates, computed without the C library inside the handler, against gmtime_r.
#include "diag/crash/calendar.h"

#include <fcntl.h>
#include <memory>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "diag/crash_text.h"
#include "support/files.h"

namespace {

TEST(CrashCalendar, AgreesWithTheCLibraryFrom1900To2100) {
  // Steps of a little over 97 days land on every month, leap days and both sides of 1970.
  for (int64_t t = -2208988800; t < 4102444800; t += 97 * 86400 + 3607) {
    time_t value = static_cast<time_t>(t);
    tm expected{};
    ASSERT_NE(gmtime_r(&value, &expected), nullptr);
    crash::CivilTime got = crash::ToCivil(t);
    ASSERT_EQ(got.year, expected.tm_year + 1900) << t;
    ASSERT_EQ(got.month, expected.tm_mon + 1) << t;
    ASSERT_EQ(got.day, expected.tm_mday) << t;
    ASSERT_EQ(got.hour, expected.tm_hour) << t;
    ASSERT_EQ(got.minute, expected.tm_min) << t;
    ASSERT_EQ(got.second, expected.tm_sec) << t;
  }
}

TEST(CrashCalendar, WritesMonthDayYearAndAnEvenSecond) {
  struct Case {
    int64_t utc;
    long offset;
    const char* expected;
  } cases[] = {
      {951782399, 0, "2/28/2000 23:59:58"},      // the odd second is cut
      {951782400, 0, "2/29/2000 00:00:00"},      // a leap day
      {951782400, -3600, "2/28/2000 23:00:00"},  // west of UTC
      {0, 0, "1/1/1970 00:00:00"},
      {-1, 0, "12/31/1969 23:59:58"},
      {1735689599, 7200, "1/1/2025 01:59:58"},  // east of UTC, into the new year
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir / "date.txt";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto out = std::make_unique<CrashTextWriter>();
    out->Reset(fd);
    out->Unit(0xFEFF);
    crash::WriteDateTime(*out, c.utc, c.offset);
    out->Flush();
    close(fd);
    EXPECT_EQ(ReadUtf16File(path), c.expected) << c.utc << " " << c.offset;
  }
}

}  // namespace
