// velmora-cli's progress when several inputs convert at once: one lane (a Receiver) per task,
// whose lines are whole and begin with the input's name, so that lines of different inputs can
// follow one another in any order. A lane prints when its task starts converting, at each
// quarter and when it is done. The batch's own receiver (AllTasksDone, the Flash notice) stays
// the ConsoleReceiver.
//
// Thread safety: every call may come from any thread; one lock guards the lanes and the output.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/receiver.h"

class BatchConsole {
 public:
  using Clock = std::chrono::steady_clock;

  explicit BatchConsole(std::FILE* out);
  virtual ~BatchConsole();
  BatchConsole(const BatchConsole&) = delete;
  BatchConsole& operator=(const BatchConsole&) = delete;

  // A receiver for the task of the input called `name`; it lives as long as the console.
  Receiver& AddLane(const std::string& name);

  // While held (a question is open on the terminal), lines wait; the last release prints them.
  // Holds nest.
  void Hold();
  void Release();

 protected:
  // The time now; tests replace it.
  virtual Clock::time_point Now() const { return Clock::now(); }

 private:
  class Lane;
  // Each of these expects the lock held.
  void Print(const std::string& line);

  std::mutex lock_;
  std::FILE* out_;
  int holds_ = 0;
  std::vector<std::string> waiting_;
  std::deque<std::unique_ptr<Lane>> lanes_;
};
