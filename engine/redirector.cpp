#include "engine/redirector.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "diag/crash_handler.h"
#include "diag/log.h"
#include "platform/cancel_request.h"
#include "platform/subprocess.h"

namespace {

constexpr int kTerminateWaitMs = 5000;
// How often the end of the child is looked for where the system cannot wake us for it.
constexpr int kPollSliceMs = 100;

using Clock = std::chrono::steady_clock;

int MsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// A pipe whose ends are close-on-exec and above the standard descriptors, so that setting up
// the child's 0, 1 and 2 can never overwrite one of them.
int MakePipe(UniqueFd& read, UniqueFd& write) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  read.reset(fds[0]);
  write.reset(fds[1]);
  for (UniqueFd* end : {&read, &write}) {
    if (end->get() > 2) continue;
    int moved = fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return errno;
    end->reset(moved);
  }
  return 0;
}

}  // namespace

CRedirector::~CRedirector() { CRedirector::Close(); }

bool CRedirector::Open(const EncoderCommand& command) {
  if (process_ >= 0 || stdoutRead_ || stdinWrite_) Close();
  auto fail = [&](int code) {
    LogMessage("Redirect console error: %s\n", SystemErrorText(code).c_str());
    Close();
    errno = code;
    return false;
  };
  if (command.argv.empty()) return fail(EINVAL);
  UniqueFd outRead, outWrite, inRead, inWrite;
  if (int err = MakePipe(outRead, outWrite); err != 0) return fail(err);
  if (int err = MakePipe(inRead, inWrite); err != 0) return fail(err);

  LogMessage("[redirector] createprocess %s", command.text.c_str());
  SpawnOptions options;
  options.argv = command.argv;
  options.workingDirectory = command.workingDirectory;
  options.stdinFd = inRead.get();
  options.stdoutFd = outWrite.get();
  options.stderrFd = outWrite.get();
  options.newSession = true;  // its own session and process group, no controlling terminal
  options.dieWithParent = true;
  ChildProcess child;
  if (int err = StartChild(options, child); err != 0) {
    errno = err;
    LogLastError();
    return fail(err);
  }
  stdoutRead_ = std::move(outRead);
  stdinWrite_ = std::move(inWrite);
  endFd_ = std::move(child.ended);
  process_ = child.pid;
  ended_ = false;
  exitCode_ = kStillActive;
  SetCrashChildProcessGroup(process_);
  return true;
}

bool CRedirector::ChildEnded() {
  if (process_ < 0 || ended_) return true;
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so its id (and its group's) cannot be reused before Close.
  if (waitid(P_PID, process_, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == EINTR) return false;
    ended_ = true;  // reaped elsewhere (SIGCHLD ignored): nothing left to wait for
    exitCode_ = kNoProcess;
    return true;
  }
  if (info.si_pid == 0) return false;
  ended_ = true;
  exitCode_ = info.si_code == CLD_EXITED ? info.si_status : -info.si_status;
  // Whatever the child left running in its group would hold the pipe open: end it now, while the
  // unreaped child still reserves the group's id.
  KillProcessTree(process_, process_);
  return true;
}

bool CRedirector::IsRunning() { return process_ >= 0 && !ChildEnded(); }

int32_t CRedirector::GetExitCode() {
  if (process_ < 0) return kNoProcess;
  return ChildEnded() ? exitCode_ : kStillActive;
}

bool CRedirector::ReadOutput(int timeoutMs) {
  if (!stdoutRead_) return false;
  char buffer[kChunkSize + 1];
  const int cancelFd = cancelRequested.fd();
  const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool drainStarted = false;
  Clock::time_point drainEnd;
  for (;;) {
    bool ended = ChildEnded();
    if (ended && !drainStarted) {
      drainStarted = true;
      drainEnd = Clock::now() + std::chrono::milliseconds(kDrainIdleMs);
    }
    // While the child runs, the wait also wakes for a cancel and for the child's end.
    pollfd fds[3] = {{stdoutRead_.get(), POLLIN, 0},
                     {ended ? -1 : cancelFd, POLLIN, 0},
                     {ended ? -1 : endFd_.get(), POLLIN, 0}};
    int timeout = ended ? MsUntil(drainEnd) : (endFd_ && cancelFd >= 0 ? -1 : kPollSliceMs);
    if (!ended && timeoutMs >= 0 && (timeout < 0 || timeout > MsUntil(giveUp))) {
      timeout = MsUntil(giveUp);
    }
    int ready = poll(fds, 3, timeout);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && fds[0].revents != 0) {
      ssize_t n = read(stdoutRead_.get(), buffer, kChunkSize);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer[n] = '\0';
      OnOutput(buffer, static_cast<size_t>(n));
      return true;
    }
    if (!ended && cancelRequested.load(std::memory_order_relaxed)) return true;
    if (!ended && timeoutMs >= 0 && MsUntil(giveUp) == 0) return true;
    if (ended && MsUntil(drainEnd) == 0) return false;
  }
}

int32_t CRedirector::ReadUntilExit() {
  while (IsRunning()) {
    CheckCancel();
    // The output can end a moment before the process does; wait for that without spinning.
    if (!ReadOutput()) WaitForEnd(kPollSliceMs, true);
  }
  while (ReadOutput()) {
  }
  return GetExitCode();
}

void CRedirector::OnOutput(const char* chunk, size_t size) {
  if (loggedCount_ >= kLogLimit) {
    if (!truncated_) {
      LogMessage("[redirector] output truncated");
      truncated_ = true;
    }
    lastUnlogged_.assign(chunk, size);
    return;
  }
  LogMessage("[redirector] %s", chunk);
  loggedCount_ += static_cast<int32_t>(size);
}

void CRedirector::WaitForEnd(int ms, bool cancellable) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  if (!endFd_) {
    while (!ChildEnded() && MsUntil(deadline) > 0 &&
           !(cancellable && cancelRequested.load(std::memory_order_relaxed))) {
      SleepMs(5);
    }
    return;
  }
  while (!ChildEnded()) {
    pollfd fds[2] = {{endFd_.get(), POLLIN, 0},
                     {cancellable ? cancelRequested.fd() : -1, POLLIN, 0}};
    int left = MsUntil(deadline);
    if (left == 0 || (cancellable && cancelRequested.load(std::memory_order_relaxed))) return;
    if (poll(fds, 2, left) < 0 && errno != EINTR) return;
  }
}

void CRedirector::StopChild() noexcept {
  if (process_ < 0 || ChildEnded()) return;
  LogMessage("forcing process to terminate");
  KillProcessTree(process_, process_);
  WaitForEnd(kTerminateWaitMs, false);
  if (!ChildEnded()) LogMessage("process failed to terminate");
}

void CRedirector::Reap() noexcept {
  if (process_ < 0) return;
  pid_t pid = process_;
  if (ChildEnded()) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  } else {
    // It did not die in time: let a thread collect it whenever it does, so no zombie stays.
    try {
      std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    } catch (...) {
    }
  }
  SetCrashChildProcessGroup(0);
  endFd_.reset();
  process_ = -1;
  ended_ = false;
  exitCode_ = kStillActive;
}

void CRedirector::CloseDescriptors() noexcept {
  stdinWrite_.reset();
  stdoutRead_.reset();
}

void CRedirector::Close() {
  StopChild();
  if (!lastUnlogged_.empty()) LogMessage("[LAST TRUNCATED] %s", lastUnlogged_.c_str());
  Reap();
  CloseDescriptors();
  loggedCount_ = 0;
  truncated_ = false;
}
