#include "tools/plugin/encoder_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tools/plugin/status_lines.h"

namespace {

volatile sig_atomic_t childPid = 0;
constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP};

void Forward(int sig) {
  pid_t pid = childPid;
  if (pid > 0) kill(pid, sig);
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader is gone: keep the encoder running, drop the text
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void WriteAll(int fd, const std::string& text) { WriteAll(fd, text.data(), text.size()); }

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(char* const* argv, pid_t parent, int progressFd, int logFd,
                            const sigset_t& mask) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);  // the adapter died before prctl took effect
  for (int sig : kForwarded) signal(sig, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull >= 0) dup2(devNull, 0);  // the copy on 0 stays open across exec
  dup2(progressFd, 1);
  dup2(logFd, 2);
  execvp(argv[0], argv);
  const char* reason = strerror(errno);
  const char* parts[] = {"Plugin.dat: cannot start ", argv[0], ": ", reason, "\n"};
  for (const char* p : parts) WriteAll(2, p, strlen(p));
  _exit(127);
}

// Copies both pipes to stdout until the child closes them.
void Pump(int progressFd, int logFd, const EncoderWatch& watch) {
  StatusLineRewriter rewriter;
  pollfd fds[2] = {{progressFd, POLLIN, 0}, {logFd, POLLIN, 0}};
  char buffer[16384];
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        --open;
      } else if (p.fd == progressFd) {
        WriteAll(1, rewriter.Feed(std::string_view(buffer, static_cast<size_t>(n))));
      } else {
        WriteAll(1, buffer, static_cast<size_t>(n));
        if (watch.errorText) watch.errorText(std::string_view(buffer, static_cast<size_t>(n)));
      }
    }
  }
}

int WaitForChild(pid_t pid, const EncoderWatch& watch) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  childPid = 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  int sig = WTERMSIG(status);
  if (watch.beforeDying) watch.beforeDying();
  // Die the same way, without a core file of the adapter itself.
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  return 128 + sig;  // a signal that does not end a process by default
}

}  // namespace

int RunEncoder(const std::vector<std::string>& args, const EncoderWatch& watch) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int progress[2], log[2];
  if (pipe2(progress, O_CLOEXEC) != 0 || pipe2(log, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "Plugin.dat: cannot create a pipe: %s\n", strerror(errno));
    return 127;
  }
  signal(SIGPIPE, SIG_IGN);
  struct sigaction forward {};
  forward.sa_handler = Forward;
  sigemptyset(&forward.sa_mask);
  forward.sa_flags = SA_RESTART;
  // Held back until the child's id is known, so that a request that comes early still reaches it.
  sigset_t forwarded, previous;
  sigemptyset(&forwarded);
  for (int sig : kForwarded) {
    sigaction(sig, &forward, nullptr);
    sigaddset(&forwarded, sig);
  }
  sigprocmask(SIG_BLOCK, &forwarded, &previous);

  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) ExecChild(argv.data(), parent, progress[1], log[1], previous);
  if (pid > 0) childPid = pid;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) {
    std::fprintf(stderr, "Plugin.dat: cannot start %s: %s\n", argv[0], strerror(errno));
    return 127;
  }
  close(progress[1]);
  close(log[1]);
  Pump(progress[0], log[0], watch);
  return WaitForChild(pid, watch);
}
