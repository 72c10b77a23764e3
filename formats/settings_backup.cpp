/*
 * Moves a rejected settings file to the first free name from "<path>.bad" through
 * "<path>.bad-1000".
 */
#include "formats/settings_backup.h"

#include <cerrno>

#include "diag/log.h"
#include "platform/unique_names.h"

namespace {

constexpr int kMostBackups = 1000;

}  // namespace

std::string KeepRejectedSettingsAside(const std::string& path) {
  for (int n = 1; n <= kMostBackups; ++n) {
    std::string aside = path + ".bad" + (n == 1 ? std::string() : "-" + std::to_string(n));
    if (RenameNoReplace(path, aside)) {
      LogMessage("settings: %s is malformed, kept as %s", path.c_str(), aside.c_str());
      return aside;
    }
    // Only a taken name moves the search on to the next one; any other failure ends it.
    if (errno != EEXIST) break;
  }
  LogMessage("settings: cannot keep %s aside: %s", path.c_str(), SystemErrorText(errno).c_str());
  return {};
}
