// The output file a conversion is writing at this moment, remembered so that a crash handler can
// remove it: a crash must not leave a half-written file that looks finished.
#pragma once

#include <string>

// Remembers `path` as the unfinished output (replacing any earlier one), with `partial`, the
// hidden file the encoder writes into, when there is one. Thread-safe.
void GuardOutputFile(const std::string& path, const std::string& partial = {});

// Forgets the unfinished output (the conversion succeeded or cleaned up). Thread-safe.
void UnguardOutputFile();

// Removes the remembered unfinished output and its hidden file, if any. Async-signal-safe.
void RemoveGuardedOutputFile();
