// The crash handler: on a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) it stops the
// encoder, removes the unfinished output, writes the exception report ERRORLOG.TXT into the data
// folder, starts the error reporter beside the executable with the report and the run log, and
// ends the process with exit code 255.
//
// The handler runs on an alternate signal stack, so a stack overflow is reported as well, and it
// uses async-signal-safe calls only: every path and fact it needs is computed at install time.
// It is armed once: a crash while the report is being written ends the process without a second
// report. With a debugger attached the report is written but the reporter is not started.
//
// The handler is installed once and left alone afterwards: code that later installs its own
// handler for these signals replaces ours, and that is its owner's choice; we do not fight it.
#pragma once

#include <string>
#include <sys/types.h>

// Installs the handler for the whole process. Call it first thing in main, before any thread is
// started. `applicationName` is handed to the reporter. Later calls do nothing. Not thread-safe.
void InstallCrashHandler(const char* applicationName = "Velmora");

// Gives the calling thread an alternate signal stack of its own, so that a stack overflow on it
// is reported too (the thread that installed the handler has one already). The stack is freed
// when the thread ends. Threads that never call it still get a report for other crashes.
void EnableCrashStackForThisThread();

// The run log handed to the reporter (by default the default log path); OpenLog sets it.
// Thread-safe.
void SetCrashReportLogPath(const std::string& path);

// The process group of the running encoder, killed with SIGKILL by the handler; 0 forgets it.
// The redirector sets it while its child runs.
// Groups 0 and 1 and the program's own group are never killed. Thread-safe, async-signal-safe.
void SetCrashChildProcessGroup(pid_t group);

// Full path of the report file (empty before InstallCrashHandler).
std::string CrashReportPath();

namespace crash_testing {
// Called by the handler after the report's first lines are written: lets the tests make the
// handler itself crash. Not for the program's own use.
void SetHookWhileWriting(void (*hook)());
}  // namespace crash_testing
