// The exception report ERRORLOG.TXT: what happened and where, the machine, the registers, the
// code and the stack at the fault, and the modules loaded. Written as UTF-16LE with
// async-signal-safe calls only, by the one thread that handles the crash.
#pragma once

#include <signal.h>
#include <ucontext.h>

#include "diag/crash/facts.h"

namespace crash {

// Creates the data folder as far as it is missing and writes the report for signal `sig` at
// `facts.reportPath`. `hookWhileWriting`, when set, runs after the first lines are written (the
// tests make the handler crash there). False, with a line on standard error, when the report
// cannot be created.
bool WriteReport(int sig, const siginfo_t* info, const ucontext_t* context, const CrashFacts& facts,
                 void (*hookWhileWriting)());

}  // namespace crash
