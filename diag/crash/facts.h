// What the crash handler knows before any crash: paths and facts gathered at install time into
// fixed buffers, so that the handler itself never allocates.
#pragma once

#include <cstddef>
#include <limits.h>

namespace crash {

constexpr size_t kNameMax = 256;

struct CrashFacts {
  char appName[kNameMax];
  char dataDir[PATH_MAX];
  char reportPath[PATH_MAX];
  char reporterPath[PATH_MAX];
  char exePath[PATH_MAX];
  char exeBase[kNameMax];
  char userName[kNameMax];
  char osName[kNameMax];
  char osVersion[kNameMax];
  long utcOffset;  // seconds east of UTC when the handler was installed
  int processors;
};

}  // namespace crash
