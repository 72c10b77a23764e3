// A cancel flag that a poll() can wait on: while it is set, its descriptor (an eventfd) is
// readable, so every wait that includes it wakes at once when it is set, without polling the
// flag in slices.
//
// Any thread may set, clear and read it; setting it is async-signal-safe (a signal handler may
// call store(true) or assign true). Waiters only poll the descriptor and never read from it.
#pragma once

#include <atomic>

#include "platform/unique_fd.h"

class CancelToken {
 public:
  CancelToken() noexcept;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  bool load(std::memory_order order = std::memory_order_seq_cst) const noexcept {
    return set_.load(order);
  }
  void store(bool set, std::memory_order order = std::memory_order_seq_cst) noexcept;
  CancelToken& operator=(bool set) noexcept {
    store(set);
    return *this;
  }

  // Readable (POLLIN) while the token is set; -1 when the system gave no eventfd, in which case
  // waiters must look at load() now and then.
  int fd() const noexcept { return fd_.get(); }

  enum class Wait { kReady, kCancelled, kTimedOut };
  // Waits up to `ms` milliseconds (-1: without limit) until `fd` is readable or the token is
  // set; a readable `fd` wins over a set token. kReady also stands for a hang-up or an error on
  // `fd` (the read that follows reports it). `fd` may be -1 to wait for the token alone.
  Wait WaitReadable(int fd, int ms) const noexcept;

 private:
  void Signal() const noexcept;
  void Drain() const noexcept;
  // Leaves the descriptor readable exactly when the flag is set.
  void Settle() const noexcept;

  std::atomic<bool> set_{false};
  UniqueFd fd_;
};
