// The elapsed and remaining time of the running task, as the status display shows them. Pure
// functions, shared by the main window and velmora-cli.
#pragma once

#include <cstdint>
#include <string>

// The remaining-time figure to show, from the whole seconds elapsed, the progress (0..100; more
// counts as 100) and the figure shown before (0 at the start of a task). A minutes figure that
// would grow by exactly one is held; a seconds figure may fall at any time but grows only by 5 or
// more. Unchanged while no estimate is possible yet (no progress, or less than 5 s elapsed).
int64_t NextRemainingEstimate(int64_t elapsedSeconds, int percent, int64_t previousEstimate);

// True when the progress and elapsed time allow an estimate.
bool CanEstimateRemaining(int64_t elapsedSeconds, int percent);

// "Time elapsed: MM:SS" (at least two digits of minutes).
std::string FormatElapsed(int64_t elapsedSeconds);

// "Time remaining: N min" from one minute on, else "Time remaining: N sec".
std::string FormatRemaining(int64_t estimate);

// The status label's text during a task: base, then the elapsed line, then the remaining line
// when an estimate is possible, each line ended by "\n". Updates `estimate`.
std::string TimeStatusText(const std::string& base, int64_t elapsedSeconds, int percent,
                           int64_t& estimate);
