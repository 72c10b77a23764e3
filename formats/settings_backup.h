// Keeping a settings file that the reader rejected, for the desktop program: its next save would
// otherwise replace what may still be the user's. velmora-cli never writes or renames the
// settings file, so it never calls this.
#pragma once

#include <string>

// Moves the file at `path` to "<path>.bad", or to "<path>.bad-2", "<path>.bad-3" ... when earlier
// backups exist: an earlier backup is never replaced. Returns the new name, or empty when the
// file could not be moved (the cause is logged).
std::string KeepRejectedSettingsAside(const std::string& path);
