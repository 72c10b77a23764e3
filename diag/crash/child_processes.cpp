#include "diag/crash/child_processes.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "diag/crash/proc_scan.h"
#include "diag/guarded_output.h"

extern char** environ;

namespace crash {

namespace {

constexpr int kMaxGroups = 64;
pid_t g_groups[kMaxGroups];
int g_groupCount = 0;

bool InStoppedGroup(pid_t group) {
  for (int i = 0; i < g_groupCount; ++i) {
    if (g_groups[i] == group) return true;
  }
  return false;
}

// Kills the encoder and everything it started, and waits (two seconds at most) until they are
// gone, so that none of them writes or creates the output after it is removed.
void StopChildren(pid_t registered) {
  pid_t self = getpid();
  pid_t own = getpgrp();
  g_groupCount = 0;
  if (registered > 1 && registered != own) g_groups[g_groupCount++] = registered;
  ForEachProcess([&](pid_t pid, const ProcessStat& st) {
    if (st.parent != self) return true;
    // A child that leads a group of its own was started as one job with whatever it started.
    if (st.group == pid && pid != own && g_groupCount < kMaxGroups) g_groups[g_groupCount++] = pid;
    kill(pid, SIGKILL);
    return true;
  });
  for (int i = 0; i < g_groupCount; ++i) kill(-g_groups[i], SIGKILL);
  for (int waited = 0; waited < 200; ++waited) {
    bool alive = false;
    ForEachProcess([&](pid_t, const ProcessStat& st) {
      bool dead = st.state == 'Z' || st.state == 'X';
      alive = !dead && (st.parent == self || InStoppedGroup(st.group));
      return !alive;
    });
    if (!alive) return;
    Pause(10);
  }
}

}  // namespace

void Pause(long milliseconds) {
  timespec t{0, milliseconds * 1000 * 1000};
  nanosleep(&t, nullptr);
}

void StopChildAndRemoveOutput(pid_t registeredGroup) {
  StopChildren(registeredGroup);
  RemoveGuardedOutputFile();
}

void StartReporter(const CrashFacts& facts, const char* logPath) {
  if (access(facts.reporterPath, X_OK) != 0) return;
  char* argv[] = {const_cast<char*>(facts.reporterPath), const_cast<char*>(facts.appName),
                  const_cast<char*>(facts.reportPath), const_cast<char*>(logPath), nullptr};
  pid_t pid = _Fork();
  if (pid != 0) return;
  // The child: a clean signal state and none of the crashed program's descriptors.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
  }
  execve(argv[0], argv, environ);
  _exit(127);
}

}  // namespace crash
