#include "platform/cancel_token.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

// Without an eventfd the flag is looked at this often.
constexpr int kFallbackSliceMs = 100;

int64_t NowMs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

CancelToken::CancelToken() noexcept : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CancelToken::Signal() const noexcept {
  if (!fd_) return;
  uint64_t one = 1;
  ssize_t n = write(fd_.get(), &one, sizeof one);
  (void)n;  // only fails when the counter is full, and then it is readable anyway
}

void CancelToken::Drain() const noexcept {
  if (!fd_) return;
  uint64_t count;
  ssize_t n = read(fd_.get(), &count, sizeof count);
  (void)n;  // EAGAIN: it was not readable
}

void CancelToken::store(bool set, std::memory_order order) noexcept {
  if (set) {
    set_.store(true, order);
    Signal();
    return;
  }
  set_.store(false, order);
  Settle();
}

void CancelToken::Settle() const noexcept {
  Drain();
  // A store(true) that ran alongside may have lost its wake-up to Drain: give it back.
  if (set_.load()) Signal();
}

CancelToken::Wait CancelToken::WaitReadable(int fd, int ms) const noexcept {
  const int64_t deadline = ms < 0 ? -1 : NowMs() + ms;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {fd_.get(), POLLIN, 0}};
    int left = deadline < 0 ? -1 : static_cast<int>(std::max<int64_t>(deadline - NowMs(), 0));
    int slice = left;
    if (!fd_ && (slice < 0 || slice > kFallbackSliceMs)) slice = kFallbackSliceMs;
    int ready = poll(fds, 2, slice);
    if (ready < 0 && errno != EINTR) return Wait::kReady;
    if (ready > 0 && fds[0].revents != 0) return Wait::kReady;
    if (load()) return Wait::kCancelled;
    // Readable although clear: a store(true) signalled after a store(false) had drained.
    if (ready > 0 && fds[1].revents != 0) Settle();
    if (left == 0) return Wait::kTimedOut;
  }
}
