/*
 * Starts a program with fork and execve, captures its output in memfd files or a pseudo-terminal,
 * and reports any failure before exec through a close-on-exec pipe. The constructor prepares
 * everything before forking, so the child makes only system calls. pid_ is set only after exec has
 * succeeded, and that is what started() tests. Reap polls waitpid, sleeping on a pidfd when one is
 * available, and drains the terminal while it waits. Wait kills the program at the limit and
 * collects the status and output. Once status_ is set the child has been reaped, and Signal and
 * the destructor check it so they never signal a reused pid.
 */
#include "support/process.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"

// Passed to the child when Command carries no environment of its own.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// What the child was doing when it failed; sent back with errno through a close-on-exec pipe.
enum Step : int { kTerminalStep = 1, kFolderStep, kUserStep, kExecStep };

// Written in a single write and read as exactly sizeof bytes. Parent and child run the same
// binary, so they share this layout.
struct ChildFailure {
  int step;
  int error;
};

// kExecStep and any unknown step fall to the default message. value_or(0) is reached only for
// kUserStep, which the child reports only when a user was set.
std::string WhatFailed(int step, const Command& command, const std::string& program,
                       const std::string& terminal) {
  switch (step) {
    case kTerminalStep:
      return "cannot open the terminal " + terminal;
    case kFolderStep:
      return "cannot enter the working folder " + command.workingDirectory;
    case kUserStep:
      return "cannot become user " + std::to_string(command.user.value_or(0));
    default:
      return "cannot run " + program;
  }
}

[[noreturn]] void FailInChild(int report, int step) {
  // errno is captured before write can change it. _exit skips the atexit handlers and the stdio
  // buffers copied from the parent, and the child ends with status 127.
  ChildFailure failure{step, errno};
  ssize_t ignored = write(report, &failure, sizeof failure);
  (void)ignored;
  _exit(127);
}

// The program a name stands for: a path as it is, else the first executable file of that name
// in the PATH the program will get.
std::string LookUp(const std::string& name, const std::vector<std::string>* environment) {
  // A name containing a slash is used as it is. Otherwise, with a given environment the last PATH=
  // entry wins, because the loop does not stop at the first. With no PATH at all, only "./name" is
  // tried.
  if (name.find('/') != std::string::npos) return name;
  std::string path;
  if (environment) {
    for (const std::string& entry : *environment) {
      if (entry.rfind("PATH=", 0) == 0) path = entry.substr(5);
    }
  } else if (const char* own = getenv("PATH")) {
    path = own;
  }
  size_t start = 0;
  for (;;) {
    size_t end = path.find(':', start);
    // For a PATH of "/usr/bin::/bin", the folders tried are "/usr/bin", "." (for the empty entry)
    // and "/bin". When end is npos, substr takes the rest of the string.
    std::string folder = path.substr(start, end == std::string::npos ? end : end - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

std::string ReadWhole(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    // The child's dup2 shares the file offset, which ends up at the end of the output. pread at an
    // explicit offset therefore rereads the memfd from its start on every call.
    ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// Must run before any other call changes errno.
std::string ErrorText(const std::string& what) { return what + ": " + strerror(errno); }

}  // namespace

Process::Process(const Command& command) {
  // With no program, pid_ stays -1, so started() is false and Wait reports startError_.
  if (command.argv.empty()) {
    startError_ = "no program given";
    return;
  }
  const std::vector<std::string>* environment =
      command.environment ? &*command.environment : nullptr;
  // Looked up in the parent, against the PATH the child will get.
  const std::string program = LookUp(command.argv[0], environment);
  if (program.empty()) {
    startError_ = command.argv[0] + ": not found in PATH";
    return;
  }
  // The pointers point into `command`'s strings, which outlive the exec. Building the arrays
  // before fork keeps memory allocation out of the child.
  std::vector<char*> argv, envp;
  for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (environment) {
    for (const std::string& e : *environment) envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);
  char** childEnvironment = environment ? envp.data() : environ;

  const bool onTerminal = command.output == OutputMode::kTerminal;
  std::string terminalName;
  int input = -1;
  if (onTerminal) {
    char name[128];
    // O_NOCTTY keeps the test process from taking the terminal, and O_CLOEXEC keeps the master out
    // of the child.
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0 ||
        ptsname_r(terminal_, name, sizeof name) != 0) {
      startError_ = ErrorText("no pseudo-terminal");
      return;
    }
    terminalName = name;
  } else {
    // A memory file never fills and has no reader to block on. The descriptors that dup2 makes as
    // 1 and 2 lose close-on-exec, so only those reach the program.
    out_ = memfd_create("output", MFD_CLOEXEC);
    // With kMerged, err_ stays -1 and standard error is sent to out_ below.
    if (command.output == OutputMode::kSeparate) err_ = memfd_create("errors", MFD_CLOEXEC);
    // Standard input reads from /dev/null, so a program that reads its input gets end-of-file at
    // once.
    input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out_ < 0 || (command.output == OutputMode::kSeparate && err_ < 0) || input < 0) {
      startError_ = ErrorText("cannot prepare the output files");
      // out_ and err_ are not closed here; the destructor closes them.
      if (input >= 0) close(input);
      return;
    }
  }
  int report[2];
  // When exec succeeds, close-on-exec shuts the write end, so the parent's read returns 0. A
  // failure before exec writes a ChildFailure instead.
  if (pipe2(report, O_CLOEXEC) != 0) {
    startError_ = ErrorText("pipe");
    if (input >= 0) close(input);
    return;
  }

  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec: the tests have threads.
    sigset_t none;
    // Both the signal mask and ignored dispositions survive exec, so both are reset. sigaction
    // fails for SIGKILL and SIGSTOP, and that failure is ignored.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction fresh {};
    fresh.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) sigaction(s, &fresh, nullptr);
    if (onTerminal) {
      // setsid leaves the child without a controlling terminal. Opening the slave without O_NOCTTY
      // then makes it the controlling terminal.
      setsid();
      int fd = open(terminalName.c_str(), O_RDWR);  // becomes the controlling terminal
      if (fd < 0) FailInChild(report[1], kTerminalStep);
      // The slave becomes descriptors 0, 1 and 2. The original descriptor is closed only if it is
      // not one of them.
      for (int s = 0; s < 3; ++s) dup2(fd, s);
      if (fd > 2) close(fd);
    } else {
      dup2(input, 0);
      dup2(out_, 1);
      dup2(err_ >= 0 ? err_ : out_, 2);
    }
    if (!command.workingDirectory.empty() && chdir(command.workingDirectory.c_str()) != 0) {
      FailInChild(report[1], kFolderStep);
    }
    // setgroups and setgid must come before setuid, because once the user id is dropped they would
    // fail. The group number is the same as the user number.
    if (command.user &&
        (setgroups(0, nullptr) != 0 || setgid(*command.user) != 0 || setuid(*command.user) != 0)) {
      FailInChild(report[1], kUserStep);
    }
    execve(program.c_str(), argv.data(), childEnvironment);
    FailInChild(report[1], kExecStep);
  }
  // Without closing its own write end, the parent's read would never see end-of-file.
  close(report[1]);
  if (input >= 0) close(input);
  if (pid < 0) {
    startError_ = ErrorText("fork");
    close(report[0]);
    return;
  }
  ChildFailure failure{};
  ssize_t n;
  while ((n = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  // A complete report means the child failed and exited with 127. It is reaped here so no zombie
  // is left, and pid_ stays -1.
  if (n == sizeof failure) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    startError_ =
        WhatFailed(failure.step, command, program, terminalName) + ": " + strerror(failure.error);
    return;
  }
  pid_ = pid;
}

Process::~Process() {
  // Only a child that has not been reaped is killed; SIGKILL cannot be caught, so the long Reap
  // returns.
  if (started() && !status_) {
    kill(pid_, SIGKILL);
    Reap(std::chrono::hours(1));
  }
  for (int fd : {out_, err_, terminal_}) {
    if (fd >= 0) close(fd);
  }
}

void Process::PumpTerminal(int timeoutMs) {
  while (terminal_ >= 0) {
    pollfd p{terminal_, POLLIN, 0};
    // The first poll may wait up to timeoutMs; after that, timeoutMs is 0, so the loop drains what
    // is already there and returns without waiting again.
    if (poll(&p, 1, timeoutMs) <= 0) return;
    char buffer[4096];
    ssize_t n = read(terminal_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // EIO: every holder of the terminal has closed it
      close(terminal_);
      terminal_ = -1;
      return;
    }
    terminalText_.append(buffer, static_cast<size_t>(n));
    timeoutMs = 0;
  }
}

bool Process::Reap(std::chrono::milliseconds limit) {
  if (!started()) return false;
  // A descriptor that becomes readable when the child ends; without one, look every 10 ms.
  int ended = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  const auto until = Clock::now() + limit;
  while (!status_) {
    int status = 0;
    pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      status_ = status;
      break;
    }
    // Any error other than EINTR, such as ECHILD, ends the loop with status_ still empty, so Reap
    // returns false.
    if (got < 0 && errno != EINTR) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    // With a pidfd the wait can be up to 1000 ms, because the end of the child wakes poll. The
    // terminal descriptor also wakes poll, so output keeps draining while the program runs.
    int wait = static_cast<int>(std::min<int64_t>(left.count(), ended >= 0 ? 1000 : 10));
    pollfd fds[2] = {{ended, POLLIN, 0}, {terminal_, POLLIN, 0}};
    poll(fds, 2, wait);  // negative descriptors are skipped
    PumpTerminal(0);
  }
  if (ended >= 0) close(ended);
  return status_.has_value();
}

std::string Process::Output() {
  // A memory file is read in full again each time; terminal text builds up in terminalText_
  // instead.
  if (out_ >= 0) return ReadWhole(out_);
  PumpTerminal(0);
  return terminalText_;
}

bool Process::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    // The output is checked before the program's end, so text written just before exit is still
    // found. The 10 ms Reap also serves as the pause between checks.
    if (Output().find(text) != std::string::npos) return true;
    if (!started() || status_ || Clock::now() > until) return false;
    Reap(std::chrono::milliseconds(10));
  }
}

void Process::Signal(int signal) {
  if (started() && !status_) kill(pid_, signal);
}

ProcessResult Process::Wait(std::chrono::milliseconds limit) {
  ProcessResult result;
  result.started = started();
  result.startError = startError_;
  if (!started()) return result;
  // A kill at the limit ends with code minus SIGKILL, and timedOut is set.
  if (!Reap(limit)) {
    kill(pid_, SIGKILL);
    timedOut_ = true;
    Reap(std::chrono::hours(1));
  }
  // Drains terminal output that arrived after the last Reap.
  PumpTerminal(0);
  result.timedOut = timedOut_;
  if (status_) {
    result.code = WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -WTERMSIG(*status_);
  }
  result.out = Output();
  if (err_ >= 0) result.err = ReadWhole(err_);
  return result;
}

ProcessResult RunProcess(const Command& command, std::chrono::milliseconds limit) {
  // The temporary Process is destroyed after Wait; by then the child has been reaped, so the
  // destructor only closes descriptors.
  return Process(command).Wait(limit);
}

std::vector<pid_t> ProcessesMentioning(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code ec;
  // With error_code, a /proc that cannot be read gives an empty list instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadBytes(entry.path() / "stat");
    // The state comes after the last ')', because the command name in parentheses may itself
    // contain ')' or spaces. A process that vanishes mid-scan reads as empty text and is skipped.
    size_t paren = stat.rfind(')');
    bool zombie = paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'Z';
    // cmdline holds the arguments separated by NUL bytes, so `text` can match within one argument
    // or across argument boundaries.
    if (!zombie && ReadBytes(entry.path() / "cmdline").find(text) != std::string::npos) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}
