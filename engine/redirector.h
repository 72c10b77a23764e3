// Runs a console program as a hidden child: its standard output and standard error arrive merged
// on one pipe that is read chunk by chunk and handed to OnOutput; the child can be stopped by
// force.
//
// One object runs one child at a time and may be opened again after Close. Every call must come
// from the one thread that opened it (the child is tied to that thread: it is killed when the
// thread ends). The child runs in a process group of its own, without a terminal; Close and the
// destructor kill that whole group, so helpers the child started do not outlive it either. While
// a child is open, the crash handler knows its group and kills it too if this program crashes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/command_line.h"
#include "platform/unique_fd.h"

class CRedirector {
 public:
  // GetExitCode without a process.
  static constexpr int32_t kNoProcess = -9999;
  // GetExitCode while the child still runs.
  static constexpr int32_t kStillActive = 259;
  // Chunks are logged whole while fewer bytes than this have been logged since the last Close.
  static constexpr int32_t kLogLimit = 4096;
  // The largest chunk one ReadOutput hands over.
  static constexpr size_t kChunkSize = 65535;

  CRedirector() = default;
  virtual ~CRedirector();
  CRedirector(const CRedirector&) = delete;
  CRedirector& operator=(const CRedirector&) = delete;

  // Starts command.argv (argv[0] is the program: a path, or a name looked up in PATH) in
  // command.workingDirectory when that is not empty, without a shell; command.text is only logged.
  // False on any failure (pipes, a missing or non-executable program, a bad working folder), with
  // the cause logged and errno kept as the failure left it. A running child is closed first.
  bool Open(const EncoderCommand& command);

  // One blocking read of up to kChunkSize bytes, handed to OnOutput. False at the end of the
  // output (the child and everything it started have closed the pipe) or on an error. While the
  // child runs the wait also ends, returning true without output, as soon as a cancel is
  // requested, and when `timeoutMs` (unless negative) has passed without output. Once the child
  // has ended (noticed at once), at most kDrainIdleMs of silence is waited for: a helper left
  // behind that holds the pipe open must not block the caller for ever.
  bool ReadOutput(int timeoutMs = -1);

  // True while the child has not ended.
  bool IsRunning();

  // kNoProcess without a process, kStillActive while it runs, the exit status once it has
  // ended, or -signal when a signal ended it (a crash or a kill). The output can end a moment
  // before the process does, so read it after ReadUntilExit, which waits for the end.
  int32_t GetExitCode();

  // True when no output has been logged since the last Close.
  bool NothingLogged() const { return loggedCount_ == 0; }

  // The usual way to run a child after a successful Open: reads while it runs (CheckCancel before
  // each read, so user_cancel_error may leave here), drains what is left, and returns the exit
  // code once the process has ended.
  int32_t ReadUntilExit();

  // Kills the child's process group if it still runs (waiting up to 5000 ms), logs the last
  // chunk that was kept out of the log, reaps the child and closes the pipes. The count of logged
  // bytes starts afresh.
  virtual void Close();

 protected:
  // Gets every chunk (NUL-terminated, `size` bytes). The base copies it into the log up to
  // kLogLimit bytes per run and keeps the latest chunk beyond that for Close.
  virtual void OnOutput(const char* chunk, size_t size);

  // Kills the child's process group if the child still runs, logging "forcing process to
  // terminate", and waits up to 5000 ms for it. Handles stay open.
  void StopChild() noexcept;

  static constexpr int kDrainIdleMs = 2000;

 private:
  bool ChildEnded();
  // Waits up to `ms` for the child to end; with `cancellable`, a cancel request ends it sooner.
  void WaitForEnd(int ms, bool cancellable);
  void CloseDescriptors() noexcept;
  void Reap() noexcept;

  UniqueFd stdinWrite_;
  UniqueFd stdoutRead_;
  UniqueFd endFd_;  // readable once the child has ended; empty where the system has none
  pid_t process_ = -1;
  bool ended_ = false;  // the child has ended; it stays unreaped until Close
  int32_t exitCode_ = kStillActive;
  int32_t loggedCount_ = 0;
  bool truncated_ = false;
  std::string lastUnlogged_;
};
