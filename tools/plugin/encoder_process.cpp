#include "tools/plugin/encoder_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/subprocess.h"
#include "platform/unique_fd.h"
#include "tools/plugin/status_lines.h"

namespace {

volatile sig_atomic_t childPid = 0;
constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP};

void Forward(int sig) {
  pid_t pid = childPid;
  if (pid > 0) kill(pid, sig);
}

// The reader may be gone: the encoder keeps running and the text is dropped.
void Emit(std::string_view text) { WriteFully(1, text.data(), text.size()); }

// Copies both pipes to stdout until the child closes them.
void Pump(UniqueFd progress, UniqueFd log, const EncoderWatch& watch) {
  StatusLineRewriter rewriter;
  UniqueFd* owners[2] = {&progress, &log};
  pollfd fds[2] = {{progress.get(), POLLIN, 0}, {log.get(), POLLIN, 0}};
  char buffer[16384];
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      pollfd& p = fds[i];
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        owners[i]->reset();
        p.fd = -1;
        --open;
      } else if (i == 0) {
        Emit(rewriter.Feed(std::string_view(buffer, static_cast<size_t>(n))));
      } else {
        Emit(std::string_view(buffer, static_cast<size_t>(n)));
        if (watch.errorText) watch.errorText(std::string_view(buffer, static_cast<size_t>(n)));
      }
    }
  }
}

int EndOf(pid_t pid, const EncoderWatch& watch) {
  ChildExit exit;
  if (!WaitForChild(pid, exit)) return 127;
  childPid = 0;
  if (!exit.killed) return exit.value;
  int sig = exit.value;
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
  int progress[2], log[2];
  if (pipe2(progress, O_CLOEXEC) != 0 || pipe2(log, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "Plugin.dat: cannot create a pipe: %s\n", strerror(errno));
    return 127;
  }
  UniqueFd progressRead(progress[0]), progressWrite(progress[1]);
  UniqueFd logRead(log[0]), logWrite(log[1]);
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

  // The encoder stays in the adapter's process group, so stopping the adapter's group stops it.
  SpawnOptions options;
  options.argv = args;
  options.stdinFd = kNullFd;
  options.stdoutFd = progressWrite.get();
  options.stderrFd = logWrite.get();
  options.dieWithParent = true;
  ChildProcess child;
  int err = StartChild(options, child);
  if (err == 0) childPid = child.pid;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (err != 0) {
    std::fprintf(stderr, "Plugin.dat: cannot start %s: %s\n", args[0].c_str(), strerror(err));
    return 127;
  }
  progressWrite.reset();
  logWrite.reset();
  Pump(std::move(progressRead), std::move(logRead), watch);
  return EndOf(child.pid, watch);
}
