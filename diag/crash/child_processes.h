// The processes around a crash: the encoder and whatever it started are stopped before the
// unfinished output is removed, and the error reporter is started once the report is written.
// Async-signal-safe.
#pragma once

#include <sys/types.h>

#include "diag/crash/facts.h"

namespace crash {

// Sleeps `milliseconds`.
void Pause(long milliseconds);

// Kills our children, the groups they lead and `registeredGroup` (the encoder's, when it is
// not 0, 1 or our own), waits two seconds at most until they are gone, and then removes the
// unfinished output, so that none of them writes or creates it again.
void StopChildAndRemoveOutput(pid_t registeredGroup);

// Starts the reporter beside the executable with the application's name, the report and
// `logPath`, with a clean signal state and none of the crashed program's descriptors. Nothing
// when the reporter is not there.
void StartReporter(const CrashFacts& facts, const char* logPath);

}  // namespace crash
