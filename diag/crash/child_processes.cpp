#include "diag/crash/child_processes.h"

#include <time.h>
#include <unistd.h>

#include "diag/crash/proc_scan.h"
#include "diag/guarded_output.h"
#include "platform/subprocess.h"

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
    KillProcessTree(pid, st.group);
    return true;
  });
  for (int i = 0; i < g_groupCount; ++i) KillProcessTree(g_groups[i], g_groups[i]);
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
  // A clean signal state and none of the crashed program's descriptors.
  ChildSetup setup;
  setup.program = facts.reporterPath;
  setup.argv = argv;
  ForkChild(setup);
}

}  // namespace crash
