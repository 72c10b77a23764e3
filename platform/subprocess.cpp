#include "platform/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace {

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
constexpr unsigned kCloseRangeCloexec = 1U << 2;  // CLOSE_RANGE_CLOEXEC

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Gives the child its three standard descriptors: `wanted[i]` becomes descriptor i.
int SetStandardDescriptors(const int (&given)[3]) noexcept {
  int fds[3];
  for (int i = 0; i < 3; ++i) {
    fds[i] = given[i];
    if (fds[i] == kNullFd) fds[i] = open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
    if (fds[i] == -1 && given[i] == kNullFd) return errno;
  }
  // A source on 0, 1 or 2 that another dup2 would overwrite is moved out of the way first.
  for (int i = 0; i < 3; ++i) {
    if (fds[i] < 0 || fds[i] > 2 || fds[i] == i) continue;
    fds[i] = fcntl(fds[i], F_DUPFD, 3);
    if (fds[i] < 0) return errno;
  }
  for (int i = 0; i < 3; ++i) {
    if (fds[i] < 0) continue;
    // dup2 onto itself would keep a close-on-exec flag.
    int result = fds[i] == i ? fcntl(i, F_SETFD, 0) : dup2(fds[i], i);
    if (result < 0) return errno;
  }
  return 0;
}

// Every descriptor above 2 is closed at exec; the report pipe stays usable until then.
void CloseOthersAtExec(int keep) noexcept {
  if (syscall(SYS_close_range, 3U, ~0U, kCloseRangeCloexec) == 0) return;
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep) close(fd);
  }
}

void ResetSignals() noexcept {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// One start in the making: the program looked up, the argument vector, the report pipe and the
// child's set-up, all made before fork. It stays where it was made (the set-up points into it).
class Launch {
 public:
  // 0, or the errno that stops the start before any fork.
  int Prepare(const SpawnOptions& options) {
    if (options.argv.empty()) return EINVAL;
    program_ = FindExecutable(options.argv[0]);
    if (program_.empty()) return ENOENT;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    reportRead_.reset(report[0]);
    reportWrite_.reset(report[1]);
    for (const std::string& arg : options.argv) args_.push_back(const_cast<char*>(arg.c_str()));
    args_.push_back(nullptr);
    setup.program = program_.c_str();
    setup.argv = args_.data();
    if (!options.workingDirectory.empty()) {
      setup.workingDirectory = options.workingDirectory.c_str();
    }
    setup.stdinFd = options.stdinFd;
    setup.stdoutFd = options.stdoutFd;
    setup.stderrFd = options.stderrFd;
    setup.newSession = options.newSession;
    setup.dieWithParent = options.dieWithParent;
    setup.parent = getpid();
    setup.reportFd = report[1];
    return 0;
  }

  // After the fork: the errno the child sent back, 0 once it has started the program (the
  // pipe closed at exec without a word).
  int Outcome() {
    reportWrite_.reset();
    int err = 0;
    ssize_t n;
    do {
      n = read(reportRead_.get(), &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof err) ? err : 0;
  }

  ChildSetup setup;

 private:
  std::string program_;
  std::vector<char*> args_;
  UniqueFd reportRead_, reportWrite_;
};

void Reap(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Forks with every signal blocked in the parent meanwhile, so that no handler of this program
// runs in the child before the child has set the dispositions back.
template <typename Child>
pid_t ForkBlocked(Child child) noexcept {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t pid = _Fork();
  if (pid == 0) child();
  int saved = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return pid;
}

}  // namespace

std::string FindExecutable(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : kDefaultPath;
  for (size_t start = 0;;) {
    size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

void ExecChild(const ChildSetup& s) noexcept {
  if (s.newSession) setsid();
  if (s.dieWithParent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != s.parent) _exit(127);  // the parent ended before the line above
  }
  ResetSignals();
  int err = SetStandardDescriptors({s.stdinFd, s.stdoutFd, s.stderrFd});
  if (err == 0) {
    CloseOthersAtExec(s.reportFd);
    if (s.workingDirectory && chdir(s.workingDirectory) != 0) err = errno;
  }
  if (err == 0) {
    execve(s.program, s.argv, environ);
    err = errno;
  }
  if (s.reportFd >= 0) WriteFully(s.reportFd, &err, sizeof err);
  _exit(127);
}

pid_t ForkChild(const ChildSetup& setup) noexcept {
  return ForkBlocked([&setup] { ExecChild(setup); });
}

void KillProcessTree(pid_t pid, pid_t group) noexcept {
  if (group == pid && group > 1 && group != getpgrp()) kill(-group, SIGKILL);
  if (pid > 0) kill(pid, SIGKILL);
}

int StartChild(const SpawnOptions& options, ChildProcess& child) {
  Launch launch;
  if (int err = launch.Prepare(options)) return err;
  pid_t pid = ForkChild(launch.setup);
  if (pid < 0) return errno;
  if (int err = launch.Outcome()) {
    Reap(pid);
    return err;
  }
  child.pid = pid;
  child.ended.reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  return 0;
}

int StartDetached(const SpawnOptions& options) {
  Launch launch;
  if (int err = launch.Prepare(options)) return err;
  ChildSetup& setup = launch.setup;
  setup.newSession = false;
  setup.dieWithParent = false;
  // The go-between starts the program and ends at once, so the program is nobody's child here.
  pid_t between = ForkBlocked([&setup] {
    setsid();
    if (ForkChild(setup) < 0) WriteFully(setup.reportFd, &errno, sizeof errno);
    _exit(0);
  });
  if (between < 0) return errno;
  int err = launch.Outcome();
  Reap(between);
  return err;
}

bool WaitForChild(pid_t pid, ChildExit& exit) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  exit.killed = WIFSIGNALED(status);
  exit.value = exit.killed ? WTERMSIG(status) : WEXITSTATUS(status);
  return true;
}
