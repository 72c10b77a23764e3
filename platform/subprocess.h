// Starting child programs, the one way this program does it. The program is looked up before
// fork; between fork and exec the child makes async-signal-safe calls only: it sets every signal
// disposition back to the default and empties its signal mask (nothing ignored or blocked here,
// SIGPIPE for one, leaks into it), gets its three standard descriptors and no other, and reports
// a failed set-up or exec through a close-on-exec pipe. So "could not start", "exited with a
// status" and "killed by a signal" stay three different outcomes.
//
// StartChild and StartDetached may be called from any thread. ExecChild, ForkChild and
// KillProcessTree are async-signal-safe: a signal handler may use them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/unique_fd.h"

// The file to execute for `name`: `name` itself when it holds a slash, else the first executable
// regular file of that name in PATH (a default path when PATH is unset); empty when there is
// none. The current folder is searched only where PATH names it.
std::string FindExecutable(const std::string& name);

// What a child gets for a standard descriptor instead of one of the parent's descriptors.
inline constexpr int kInheritFd = -1;  // the parent's own 0, 1 or 2
inline constexpr int kNullFd = -2;     // /dev/null

// The child's set-up, made ready before fork (the child may not allocate).
struct ChildSetup {
  const char* program = nullptr;           // the file to execute
  char* const* argv = nullptr;             // NULL-terminated
  const char* workingDirectory = nullptr;  // nullptr: the parent's
  int stdinFd = kInheritFd;
  int stdoutFd = kInheritFd;
  int stderrFd = kInheritFd;
  bool newSession = false;     // a session and process group of its own, no controlling terminal
  bool dieWithParent = false;  // killed when the thread that started it ends
  pid_t parent = 0;            // the parent's pid (for dieWithParent)
  int reportFd = -1;           // close-on-exec pipe that gets the errno of a failed start
};

// The child's side after fork: sets up and execs; on failure writes the errno to reportFd and
// ends with status 127. Async-signal-safe.
[[noreturn]] void ExecChild(const ChildSetup& setup) noexcept;

// Forks without running the fork handlers and runs ExecChild in the child; the parent gets the
// child's pid, or -1 with errno. Waits for nothing. Async-signal-safe.
pid_t ForkChild(const ChildSetup& setup) noexcept;

// SIGKILL to `pid`, and to the process group `group` when the child leads it (group == pid);
// groups 0 and 1 and the caller's own group are never signalled. Async-signal-safe.
void KillProcessTree(pid_t pid, pid_t group) noexcept;

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0]: a path, or a name looked up in PATH
  std::string workingDirectory;   // empty: the parent's
  int stdinFd = kInheritFd;
  int stdoutFd = kInheritFd;
  int stderrFd = kInheritFd;
  bool newSession = false;
  bool dieWithParent = false;
};

// A started child. `ended` (a pidfd) turns readable once the child has ended, so a poll() can
// wait for the end together with its output; it is empty where the system has no pidfd. The
// owner kills and reaps; this only holds the id and the descriptor.
struct ChildProcess {
  pid_t pid = -1;
  UniqueFd ended;
};

// Starts the child and waits until it has started the program. 0 on success, else the errno of
// what failed, in the parent (pipe, fork) or in the child (its set-up or exec: the program could
// not be started, and the child has been reaped).
int StartChild(const SpawnOptions& options, ChildProcess& child);

// Starts the program detached: in a session of its own, not a child of this process (nothing to
// reap) and not waited for. 0 once it has started the program, else the errno of what failed.
int StartDetached(const SpawnOptions& options);

// How a child ended: with an exit status, or killed by a signal.
struct ChildExit {
  bool killed = false;
  int value = 0;  // the status, or the signal
};

// Waits for the child and reaps it (EINTR retried). False when there is no such child.
bool WaitForChild(pid_t pid, ChildExit& exit);
