// velmora-cli's Receiver: one progress line per task with the percentage and the elapsed and
// remaining time, redrawn in place on a terminal, plain lines otherwise.
//
// Thread safety: the Receiver operations come from the worker, WaitForJob and Tick from the main
// thread, BreakLine from any thread; one lock guards the state and the drawing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "engine/conversion_runner.h"
#include "engine/receiver.h"

class ConsoleReceiver : public Receiver {
 public:
  using Clock = std::chrono::steady_clock;

  // `out` gets the progress lines, `err` the SWF notice. `terminal`: redraw one line in place,
  // at most `columns` characters wide.
  ConsoleReceiver(std::FILE* out, std::FILE* err, bool terminal, int columns = 80);
  virtual ~ConsoleReceiver() = default;

  void SetProgress(int percent) override;
  void SetStatusText(const std::string& text) override;
  void TaskStarted() override;
  void TaskStopped() override;
  void SetProgressStage(int stage) override;
  // Keeps the job for WaitForJob.
  void AllTasksDone(std::unique_ptr<ConversionJob> job) override;
  // Nothing on the command line looks for watched videos; the list is dropped.
  void WatchedVideosFound(std::unique_ptr<WatchedVideoList> list) override;
  void SwfConversionFailed(const std::string& message) override;

  // Main thread: refreshes the time figures every `tick` until the job comes back; returns it.
  std::unique_ptr<ConversionJob> WaitForJob(std::chrono::milliseconds tick);
  // Ends the progress line on screen so that a message can follow on lines of its own; the line
  // of the task that was running is not drawn again.
  void BreakLine();

 protected:
  // The time now; tests replace it.
  virtual Clock::time_point Now() const { return Clock::now(); }

 private:
  // Each of these expects the lock held.
  std::string LineText(bool done);
  void Draw(bool done);
  void EndLine();

  std::mutex lock_;
  std::condition_variable jobReturned_;
  std::unique_ptr<ConversionJob> job_;
  std::FILE* out_;
  std::FILE* err_;
  const bool terminal_;
  const int columns_;
  std::string status_;
  int stage_ = 0;
  int bar_ = 0;  // the whole task's percentage, as a progress bar would show it
  bool running_ = false;  // a task has started and not stopped
  bool lineOpen_ = false;  // a partial line is on the terminal
  bool lineClosed_ = true;  // the current task's line is not drawn again
  int lastPlainStep_ = -1;  // last quarter printed as a plain line
  Clock::time_point start_{};
  int64_t estimate_ = 0;
};

// The text shown for a name or message on one line: control characters become '?'.
std::string OneLine(const std::string& text);

// The whole task's percentage for a stage's (Receiver::SetProgressStage), 0..100.
int WholeTaskPercent(int stage, int percent);
