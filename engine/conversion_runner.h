// The conversion run: a batch of tasks worked through in order on a worker thread (or several
// side by side), every failure mapped to its report, and the batch handed back through
// Receiver::AllTasksDone.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/conversion_task.h"
#include "engine/receiver.h"

// One run's batch: the tasks in input order and where the run reports (not owned).
class ConversionJob {
 public:
  std::vector<ConversionTask> tasks;
  Receiver* receiver = nullptr;
  // Set by the run when it ended on a cancel (the request, or a task cancelled by the user).
  bool cancelled = false;
  // How many tasks run at once; 1 (or less) runs them one after another.
  int width = 1;
};

// Runs the tasks in order on the calling thread. A failed task never stops the run: a cancel
// ends it silently, a failure on a Flash movie goes to SwfConversionFailed, any other error to
// ReportError. AllTasksDone with the job is always the last call, on every path.
//
// With a width above 1 the calling thread and width - 1 more each take the next task in list
// order, so that many run at once; links are still downloaded one at a time. A cancel starts no
// further task, and the running ones end at their next check of the cancel request. Reports of
// different tasks then come from different threads, each task's through its own receiver; the
// questions (error boxes, low disk space) come one at a time as the Prompter serialises them.
void RunConversionJob(std::unique_ptr<ConversionJob> job);

// Owns the worker thread of a run, so that the worker never outlives the objects it uses.
// All calls come from the thread that starts runs. Never call StartConversionJob, Join or the
// destructor while handling AllTasksDone: the worker is waiting for that handler to return.
class ConversionRunner {
 public:
  ConversionRunner() = default;
  ~ConversionRunner() { Join(); }
  ConversionRunner(const ConversionRunner&) = delete;
  ConversionRunner& operator=(const ConversionRunner&) = delete;

  // Starts a worker on a deep copy of `job` (the caller's job stays independent of the run).
  // A finished earlier worker is joined first. Throws std::system_error when no thread starts.
  void StartConversionJob(const ConversionJob& job);
  // Waits until the worker has returned; at once without one.
  void Join();
  // True from StartConversionJob until the worker has handed the job back and returned.
  bool IsRunning() const { return running_.load(); }

 private:
  std::thread worker_;
  std::atomic<bool> running_{false};
};
