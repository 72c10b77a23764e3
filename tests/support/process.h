// The one way the tests run a program: an argument vector (never a shell), the output captured,
// and the end told apart as "could not start", "exited with a status", "ended by a signal" or
// "killed at the time limit".
//
// The output goes into memory files rather than pipes: a grandchild that keeps the descriptor
// (a detached reporter, an encoder that outlives its parent) never keeps the test waiting, and a
// child never blocks on a full pipe that nobody reads.
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

enum class OutputMode {
  kSeparate,  // standard output and standard error apart
  kMerged,    // both in one stream, in the order written
  kTerminal,  // a pseudo-terminal as standard input, output and error, in a session of its own
};

struct Command {
  Command() = default;
  Command(std::initializer_list<std::string> words) : argv(words) {}
  Command(std::vector<std::string> words) : argv(std::move(words)) {}

  // argv[0] is a path, or a name looked up in the PATH of the environment the program gets.
  std::vector<std::string> argv;
  // "NAME=value" entries; none: this process's environment.
  std::optional<std::vector<std::string>> environment;
  std::string workingDirectory;  // empty: this process's
  OutputMode output = OutputMode::kSeparate;
  std::optional<uid_t> user;  // run as this user and the group of the same number (needs root)
};

struct ProcessResult {
  bool started = false;
  std::string startError;  // why it could not be started
  int code = -1;           // the exit status, or minus the signal that ended it
  bool timedOut = false;   // the runner killed it at the time limit
  std::string out;         // standard output (everything, unless kSeparate)
  std::string err;         // standard error with kSeparate
};

inline constexpr std::chrono::milliseconds kProcessTimeLimit{std::chrono::minutes(5)};

// One started program. Not thread-safe: one thread waits for it. A program still running when
// the object goes is killed and reaped.
class Process {
 public:
  explicit Process(const Command& command);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& startError() const { return startError_; }
  pid_t pid() const { return pid_; }

  // What it has written so far (standard output, or everything unless kSeparate).
  std::string Output();
  // Waits until the output holds `text`: false when the program ends without writing it or
  // `limit` passes first.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit);
  // Sends `signal` to the program while it has not been reaped.
  void Signal(int signal);
  // Waits for the end; at `limit` kills the program and says so.
  ProcessResult Wait(std::chrono::milliseconds limit = kProcessTimeLimit);

 private:
  bool Reap(std::chrono::milliseconds limit);
  void PumpTerminal(int timeoutMs);

  pid_t pid_ = -1;
  std::string startError_;
  int out_ = -1, err_ = -1, terminal_ = -1;
  std::string terminalText_;
  std::optional<int> status_;
  bool timedOut_ = false;
};

// Processes other than zombies whose command line holds `text` (a path, an argument), found in
// /proc: for checking that nothing a test started outlives what should end it.
std::vector<pid_t> ProcessesMentioning(const std::string& text);

// Starts `command` and waits for its end.
ProcessResult RunProcess(const Command& command,
                         std::chrono::milliseconds limit = kProcessTimeLimit);
