/*
 * Each lane is a Receiver for one task, created by AddLane and owned by the console's deque, so
 * the returned reference stays valid as long as the console does. A lane's callbacks take the
 * console's one lock, update that lane's state and call Show, which builds a whole line and hands
 * it to Print. Print either queues the line while a hold is open or writes and flushes it at once.
 * Release writes the queued lines in their order once the last hold ends.
 */
#include "cli/batch_console.h"

#include <algorithm>

#include "cli/console_receiver.h"
#include "engine/time_display.h"

// One task's reports, turned into whole lines that begin with the input's name.
class BatchConsole::Lane : public Receiver {
 public:
  Lane(BatchConsole& console, const std::string& name) : console_(console), name_(name) {}

  void SetProgress(int percent) override {
    std::lock_guard guard(console_.lock_);
    // Equal bars return early, so repeated reports within one whole-task percent print nothing.
    int bar = WholeTaskPercent(stage_, percent);
    if (bar == bar_) return;
    bar_ = bar;
    Show(false);
  }
  void SetStatusText(const std::string& text) override {
    std::lock_guard guard(console_.lock_);
    status_ = text;
    open_ = true;
    // Resetting to -1 lets the next Show print even if the bar is still in the same quarter, so
    // each new status text gets a line.
    lastStep_ = -1;
    Show(false);
  }
  void TaskStarted() override {
    std::lock_guard guard(console_.lock_);
    stage_ = 0;
    bar_ = 0;
    estimate_ = 0;
    // Taken from the console's Now so that a test clock also drives the lane.
    start_ = console_.Now();
  }
  void TaskStopped() override {
    std::lock_guard guard(console_.lock_);
    // The "done" line is printed only if the task gave a status text; a task that never did stays
    // silent.
    if (open_) Show(true);
    open_ = false;
  }
  void SetProgressStage(int stage) override {
    std::lock_guard guard(console_.lock_);
    stage_ = stage;
  }
  // A task reports nothing of these; the batch's own receiver gets them.
  void AllTasksDone(std::unique_ptr<ConversionJob>) override {}
  void WatchedVideosFound(std::unique_ptr<WatchedVideoList>) override {}
  void SwfConversionFailed(const std::string&) override {}

 private:
  // Expects the console's lock held. Prints at the start, at each new quarter and at the end.
  void Show(bool done) {
    // For example, bars 0-24 give step 0, 25-49 give 1, and 100 gives 4. A bar moving from 48 to
    // 52 crosses from 1 to 2 and prints.
    int step = bar_ / 25;
    if (!done && step <= lastStep_) return;
    lastStep_ = step;
    int64_t elapsed = std::max<int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(console_.Now() - start_).count(), 0);
    // The estimate is updated only when a line is actually printed.
    estimate_ = NextRemainingEstimate(elapsed, bar_, estimate_);
    std::string line = OneLine(name_) + ": " + OneLine(status_);
    line += done ? "  done" : "  " + std::to_string(bar_) + "%";
    line += "  " + FormatElapsed(elapsed);
    if (!done && CanEstimateRemaining(elapsed, bar_) && estimate_ > 0) {
      line += "  " + FormatRemaining(estimate_);
    }
    console_.Print(line);
  }

  BatchConsole& console_;
  const std::string name_;
  std::string status_;
  int stage_ = 0;
  int bar_ = 0;
  int lastStep_ = -1;
  bool open_ = false;  // the task has said what it does and has not stopped
  Clock::time_point start_{};
  int64_t estimate_ = 0;
};

BatchConsole::BatchConsole(std::FILE* out) : out_(out) {}

BatchConsole::~BatchConsole() = default;

Receiver& BatchConsole::AddLane(const std::string& name) {
  std::lock_guard guard(lock_);
  lanes_.push_back(std::make_unique<Lane>(*this, name));
  return *lanes_.back();
}

void BatchConsole::Hold() {
  std::lock_guard guard(lock_);
  ++holds_;
}

void BatchConsole::Release() {
  std::lock_guard guard(lock_);
  // With two holds, the first Release drops the count to 1 and returns. The second drops it to 0
  // and prints. A Release with no hold prints at once.
  if (holds_ > 0 && --holds_ > 0) return;
  // The waiting lines are moved out first, because holds_ is now 0 and Print writes them straight
  // to out_ rather than queueing them again.
  std::vector<std::string> lines = std::move(waiting_);
  waiting_.clear();
  for (const std::string& line : lines) Print(line);
}

void BatchConsole::Print(const std::string& line) {
  if (holds_ > 0) {
    waiting_.push_back(line);
    return;
  }
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}
