/*
 * Turns seconds since the epoch into a Gregorian date and time using integer arithmetic alone. It
 * then prints that date for the crash report without calling the C library's time functions.
 */
#include "diag/crash/calendar.h"

#include "diag/crash_text.h"

namespace crash {

CivilTime ToCivil(int64_t seconds) {
  // Floors the division for times before the epoch: -1 gives days -1 and rest 86399, which is
  // 23:59:59 on the day before.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  // Counts days from March 1 of year 0, so each leap day falls at the end of a year and each
  // 400-year era holds 146097 days.
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0),
          month,
          static_cast<int>(doy - (153 * mp + 2) / 5 + 1),
          static_cast<int>(rest / 3600),
          static_cast<int>(rest % 3600 / 60),
          static_cast<int>(rest % 60)};
}

void WriteDateTime(CrashTextWriter& out, int64_t utcSeconds, long utcOffset) {
  CivilTime t = ToCivil(utcSeconds + utcOffset);
  out.Dec(t.month);
  out.Unit(u'/');
  out.Dec(t.day);
  out.Unit(u'/');
  out.Dec(t.year);
  out.Unit(u' ');
  out.Dec(t.hour, 2);
  out.Unit(u':');
  out.Dec(t.minute, 2);
  out.Unit(u':');
  out.Dec(t.second & ~1, 2);
}

}  // namespace crash
