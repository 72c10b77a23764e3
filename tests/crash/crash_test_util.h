// A stand-in for the error reporter, for the crash tests.
#pragma once

#include <filesystem>
#include <string>

#include "support/files.h"

// Writes its arguments, one a line, into `argsFile`, once it has all of them (so that a reader
// never sees half of them).
inline void WriteReporterStandIn(const std::string& path, const std::string& argsFile) {
  WriteBytes(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile + ".part'\nmv '" + argsFile +
                       ".part' '" + argsFile + "'\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}
