// Starting children: the three outcomes, the clean state every child starts in, the detached
// start, the executable look-up, and the descriptor that wakes when a child ends.
#include "platform/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

#include "support/environment.h"
#include "support/files.h"
#include "support/signals.h"

namespace {

void WriteScript(const std::string& path, const std::string& body) {
  WriteBytes(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
}

// Runs `argv` with its standard output in a pipe; returns the output, sets `code` to the start
// error and `exit` to how it ended.
std::string RunChild(const std::vector<std::string>& argv, int& code, ChildExit& exit,
                     const std::string& folder = {}) {
  int out[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  UniqueFd read(out[0]), write(out[1]);
  SpawnOptions options;
  options.argv = argv;
  options.workingDirectory = folder;
  options.stdinFd = kNullFd;
  options.stdoutFd = write.get();
  ChildProcess child;
  code = StartChild(options, child);
  write.reset();
  if (code != 0) return {};
  std::string text = ReadAll(read.get(), "the child's output");
  EXPECT_TRUE(WaitForChild(child.pid, exit));
  return text;
}

TEST(Subprocess, CouldNotStartExitedAndKilledStayApart) {
  TempDir dir;
  WriteBytes(dir / "plain", "#!/bin/sh\nexit 0\n");
  struct Case {
    const char* why;
    std::vector<std::string> argv;
    std::string folder;
    int error;  // the start error; 0 when it started
    bool killed;
    int value;
  } cases[] = {
      {"exit status", {"/bin/sh", "-c", "exit 3"}, "", 0, false, 3},
      {"a bare name found in PATH", {"true"}, "", 0, false, 0},
      {"killed by a signal", {"/bin/sh", "-c", "kill -TERM $$"}, "", 0, true, SIGTERM},
      {"missing program", {dir / "missing"}, "", ENOENT},
      {"bare name nowhere in PATH", {"velmora-no-such-program"}, "", ENOENT},
      {"not executable", {dir / "plain"}, "", EACCES},
      {"a folder", {dir.path().string()}, "", EACCES},
      {"missing working folder", {"/bin/true"}, dir / "no such folder", ENOENT},
  };
  for (const Case& c : cases) {
    int code = -1;
    ChildExit exit;
    RunChild(c.argv, code, exit, c.folder);
    EXPECT_EQ(code, c.error) << c.why;
    if (c.error != 0) continue;
    EXPECT_EQ(exit.killed, c.killed) << c.why;
    EXPECT_EQ(exit.value, c.value) << c.why;
  }
}

// What programs started while this process ignores SIGPIPE, blocks SIGTERM and holds a
// descriptor without close-on-exec find in their own /proc entries.
class SignalState : public ::testing::Test {
 protected:
  void SetUp() override { stray_ = open("/dev/null", O_RDONLY); }
  void TearDown() override { close(stray_); }

  // Starts `argv` with its output into a new file and returns that output once `last` is in it.
  template <typename Start>
  std::string Report(Start start, std::vector<std::string> argv, const std::string& last) {
    std::string path = dir_ / ("report" + std::to_string(++reports_));
    UniqueFd out = OpenFile(path, O_WRONLY | O_CREAT | O_EXCL, path, 0600);
    SpawnOptions options;
    options.argv = std::move(argv);
    options.stdoutFd = out.get();
    EXPECT_EQ(start(options), 0);
    std::string text;
    WaitUntil(
        [&] {
          text = ReadBytes(path);
          return text.find(last) != std::string::npos;
        },
        std::chrono::seconds(5));
    return text;
  }

  // The status lines of the program itself, and the descriptors of a shell (no command
  // substitution or redirection, which would show descriptors of their own).
  template <typename Start>
  void ExpectCleanStart(Start start) {
    std::string status =
        Report(start, {"grep", "-E", "^(SigBlk|SigIgn|PPid)", "/proc/self/status"}, "SigIgn");
    EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
    EXPECT_NE(status.find("SigIgn:\t0000000000000000\n"), std::string::npos) << status;
    EXPECT_EQ(Report(start, {"/bin/sh", "-c", "ls /proc/$$/fd; echo end"}, "end"),
              "0\n1\n2\nend\n");
    std::istringstream(status.substr(status.find("PPid:") + 5)) >> parent_;
  }

  DisturbedSignals disturbed_;
  TempDir dir_;
  int reports_ = 0;
  pid_t parent_ = 0;
  int stray_ = -1;
};

TEST_F(SignalState, AChildStartsWithDefaultSignalsAndOnlyItsStandardDescriptors) {
  ExpectCleanStart([](const SpawnOptions& options) {
    ChildProcess child;
    int code = StartChild(options, child);
    ChildExit exit;
    if (code == 0) WaitForChild(child.pid, exit);
    return code;
  });
  EXPECT_EQ(parent_, getpid());
}

TEST_F(SignalState, ADetachedProgramStartsCleanAndIsNobodysChild) {
  ExpectCleanStart([](const SpawnOptions& options) { return StartDetached(options); });
  EXPECT_NE(parent_, getpid());
  SpawnOptions missing;
  missing.argv = {dir_ / "no-such-reporter"};
  EXPECT_EQ(StartDetached(missing), ENOENT);
}

TEST(Subprocess, FindExecutableLooksInPathOnly) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  WriteScript(dir / "b/tool", "exit 0");
  WriteBytes(dir / "a/tool", "not executable");
  WriteScript(dir / "b/only-here", "exit 0");
  std::filesystem::create_directories(dir / "a/folder");
  WriteScript(dir / "local", "exit 0");
  ScopedEnv path("PATH", dir / "a" + ":" + dir / "b");
  struct Case {
    std::string name, found;
    const char* why;
  } cases[] = {
      {"tool", dir / "b/tool", "a file that is not executable is passed over"},
      {"only-here", dir / "b/only-here", "the second folder"},
      {"folder", "", "a folder is not a program"},
      {"local", "", "the current folder is not searched unless PATH names it"},
      {"missing", "", "nowhere"},
      {"./local", "./local", "a name with a slash is itself"},
      {"", "", "no name"},
  };
  for (const Case& c : cases) EXPECT_EQ(FindExecutable(c.name), c.found) << c.why;
}

TEST(Subprocess, TheEndDescriptorWakesAPollWhenTheChildEnds) {
  SpawnOptions options;
  options.argv = {"/bin/sh", "-c", "sleep 0.2"};
  ChildProcess child;
  ASSERT_EQ(StartChild(options, child), 0);
  if (!child.ended) GTEST_SKIP() << "no pidfd on this system";
  pollfd p{child.ended.get(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "readable while the child runs";
  EXPECT_EQ(poll(&p, 1, 10000), 1);
  ChildExit exit;
  ASSERT_TRUE(WaitForChild(child.pid, exit));
  EXPECT_FALSE(exit.killed);
  EXPECT_EQ(exit.value, 0);
}

}  // namespace
