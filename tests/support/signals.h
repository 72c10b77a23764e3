// For tests of what a child inherits: while a DisturbedSignals lives, this process ignores
// SIGPIPE (as velmora-cli does) and the calling thread blocks SIGTERM (as a thread may while it
// reports); both are put back when it goes.
#pragma once

#include <signal.h>

class DisturbedSignals {
 public:
  DisturbedSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe_);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &oldMask_);
  }
  ~DisturbedSignals() {
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    sigaction(SIGPIPE, &oldPipe_, nullptr);
  }
  DisturbedSignals(const DisturbedSignals&) = delete;
  DisturbedSignals& operator=(const DisturbedSignals&) = delete;

 private:
  struct sigaction oldPipe_ {};
  sigset_t oldMask_{};
};
