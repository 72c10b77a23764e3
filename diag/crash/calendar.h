// Dates for the crash report, computed without the C library's time zone code (which is not
// async-signal-safe): the offset from UTC is taken once, when the handler is installed.
#pragma once

#include <cstdint>

class CrashTextWriter;

namespace crash {

struct CivilTime {
  int64_t year;
  int month, day, hour, minute, second;
};

// Seconds since the epoch (already shifted to local time) to a calendar date.
CivilTime ToCivil(int64_t seconds);

// Writes "month/day/year hh:mm:ss" for `utcSeconds` shifted by `utcOffset`, the seconds cut to an
// even number. Async-signal-safe.
void WriteDateTime(CrashTextWriter& out, int64_t utcSeconds, long utcOffset);

}  // namespace crash
