#include "engine/redirector.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "diag/log.h"
#include "platform/cancel_request.h"

namespace {

constexpr int kTerminateWaitMs = 5000;
constexpr int kPollSliceMs = 100;

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void CloseFd(int& fd) noexcept {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A pipe whose ends are close-on-exec and above the standard descriptors, so that setting up
// the child's 0, 1 and 2 can never overwrite one of them.
bool MakePipe(int (&fds)[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  for (int& fd : fds) {
    if (fd > 2) continue;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    close(fd);
    fd = moved;
    if (moved < 0) {
      errno = saved;
      return false;
    }
  }
  return true;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file to execute for argv[0]: itself when it holds a slash, else the first match in PATH.
// Resolved before fork because the child may only make async-signal-safe calls.
std::string ResolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    if (end == std::string::npos) return name;
    start = end + 1;
  }
}

struct ChildSetup {
  const char* program;
  char* const* argv;
  const char* workingDirectory;  // nullptr: stay where the parent is
  int stdinRead, stdoutWrite, errorWrite;
  pid_t parent;
};

// Closes every descriptor above the standard three except `keep`, so the child gets only its
// 0, 1 and 2 even if other code in this process opened files without close-on-exec.
void CloseOthers(int keep) {
  close_range(3, keep - 1, 0);
  close_range(keep + 1, ~0U, 0);
}

// Runs in the forked child: async-signal-safe calls only. Never returns.
[[noreturn]] void StartChild(const ChildSetup& s) {
  setsid();  // its own session and process group, no controlling terminal
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != s.parent) _exit(127);  // the parent ended before the line above
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Signals this program ignores (SIGPIPE, for one) would stay ignored across exec.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int err = 0;
  if (dup2(s.stdinRead, 0) < 0 || dup2(s.stdoutWrite, 1) < 0 || dup2(s.stdoutWrite, 2) < 0) {
    err = errno;
  }
  if (err == 0) {
    CloseOthers(s.errorWrite);
    if (s.workingDirectory && chdir(s.workingDirectory) != 0) err = errno;
  }
  if (err == 0) {
    execv(s.program, s.argv);
    err = errno;
  }
  ssize_t ignored = write(s.errorWrite, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

// Waits for the child's report on the close-on-exec pipe: 0 when exec succeeded, else its errno.
int ReadStartError(int fd) {
  int err = 0;
  ssize_t n;
  do {
    n = read(fd, &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

}  // namespace

CRedirector::~CRedirector() { CRedirector::Close(); }

bool CRedirector::Open(const EncoderCommand& command) {
  if (process_ >= 0 || stdoutRead_ >= 0 || stdinWrite_ >= 0) Close();
  int out[2] = {-1, -1}, in[2] = {-1, -1}, status[2] = {-1, -1};
  auto fail = [&](int code) {
    LogMessage("Redirect console error: %s\n", SystemErrorText(code).c_str());
    for (int* fd : {&out[0], &out[1], &in[0], &in[1], &status[0], &status[1]}) CloseFd(*fd);
    Close();
    errno = code;
    return false;
  };
  if (command.argv.empty()) return fail(EINVAL);
  if (!MakePipe(out) || !MakePipe(in) || !MakePipe(status)) return fail(errno);

  LogMessage("[redirector] createprocess %s", command.text.c_str());
  std::string program = ResolveProgram(command.argv[0]);
  std::vector<char*> argv;
  for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ChildSetup setup{program.c_str(),
                   argv.data(),
                   command.workingDirectory.empty() ? nullptr : command.workingDirectory.c_str(),
                   in[0],
                   out[1],
                   status[1],
                   getpid()};
  pid_t pid = fork();
  if (pid == 0) StartChild(setup);
  if (pid < 0) {
    int code = errno;
    LogLastError();
    return fail(code);
  }
  CloseFd(status[1]);
  int startError = ReadStartError(status[0]);
  if (startError != 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = startError;
    LogLastError();
    return fail(startError);
  }
  CloseFd(status[0]);
  CloseFd(out[1]);
  CloseFd(in[0]);
  stdoutRead_ = out[0];
  stdinWrite_ = in[1];
  process_ = pid;
  ended_ = false;
  exitCode_ = kStillActive;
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
  kill(-process_, SIGKILL);
  return true;
}

bool CRedirector::IsRunning() { return process_ >= 0 && !ChildEnded(); }

int32_t CRedirector::GetExitCode() {
  if (process_ < 0) return kNoProcess;
  return ChildEnded() ? exitCode_ : kStillActive;
}

bool CRedirector::ReadOutput(int timeoutMs) {
  if (stdoutRead_ < 0) return false;
  char buffer[kChunkSize + 1];
  int idleMs = 0;    // silence since the child ended
  int waitedMs = 0;  // silence while it runs
  for (;;) {
    bool ended = ChildEnded();
    pollfd p{stdoutRead_, POLLIN, 0};
    int ready = poll(&p, 1, kPollSliceMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) {
      if (!ended && cancelRequested.load(std::memory_order_relaxed)) return true;
      if (ended && (idleMs += kPollSliceMs) >= kDrainIdleMs) return false;
      if (!ended && timeoutMs >= 0 && (waitedMs += kPollSliceMs) >= timeoutMs) return true;
      continue;
    }
    ssize_t n = read(stdoutRead_, buffer, kChunkSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer[n] = '\0';
    OnOutput(buffer, static_cast<size_t>(n));
    return true;
  }
}

int32_t CRedirector::ReadUntilExit() {
  while (IsRunning()) {
    CheckCancel();
    // The output can end a moment before the process does; wait for it without spinning.
    if (!ReadOutput()) WaitForEnd(kPollSliceMs);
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

void CRedirector::WaitForEnd(int ms) {
  for (int waited = 0; waited < ms && !ChildEnded(); waited += 5) SleepMs(5);
}

void CRedirector::StopChild() noexcept {
  if (process_ < 0 || ChildEnded()) return;
  LogMessage("forcing process to terminate");
  kill(-process_, SIGKILL);
  kill(process_, SIGKILL);
  WaitForEnd(kTerminateWaitMs);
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
  process_ = -1;
  ended_ = false;
  exitCode_ = kStillActive;
}

void CRedirector::CloseDescriptors() noexcept {
  CloseFd(stdinWrite_);
  CloseFd(stdoutRead_);
}

void CRedirector::Close() {
  StopChild();
  if (!lastUnlogged_.empty()) LogMessage("[LAST TRUNCATED] %s", lastUnlogged_.c_str());
  Reap();
  CloseDescriptors();
  loggedCount_ = 0;
  truncated_ = false;
}
