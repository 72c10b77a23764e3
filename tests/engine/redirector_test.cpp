/*
 * Exercises CRedirector, which starts an EncoderCommand as a child process, hands its merged
 * stdout and stderr to OnOutput in chunks of at most kChunkSize, logs that output up to a limit
 * and reports the exit code. The calls run in order: Open, then ReadOutput or ReadUntilExit, then
 * Close, after which the same object can be opened again and GetExitCode reads kNoProcess.
 * Recorder captures what the child wrote, and Command and Shell build commands. Gone and Unreaped
 * inspect /proc and waitid to prove that Close and the destructor kill the child's process group
 * and reap the child.
 */
#include "engine/redirector.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

#include "engine_test_util.h"

namespace {

// Keeps everything the child wrote, besides what the base logs.
class Recorder : public CRedirector {
 public:
  // Calls the base OnOutput directly, skipping the override, so only the log sees the text;
  // output, chunks and largest stay unchanged.
  void Feed(const std::string& chunk) { CRedirector::OnOutput(chunk.c_str(), chunk.size()); }
  std::string output;
  int chunks = 0;
  size_t largest = 0;

 protected:
  // Records the chunk, then forwards it so the base class still logs it.
  void OnOutput(const char* chunk, size_t size) override {
    output.append(chunk, size);
    ++chunks;
    largest = std::max(largest, size);
    CRedirector::OnOutput(chunk, size);
  }
};

// text joins argv with single spaces and no quoting; it only appears in log lines and messages,
// while argv itself goes to the child.
EncoderCommand Command(std::vector<std::string> argv, std::string folder = {}) {
  EncoderCommand command;
  for (const std::string& arg : argv) command.text += (command.text.empty() ? "" : " ") + arg;
  command.argv = std::move(argv);
  command.workingDirectory = std::move(folder);
  return command;
}

EncoderCommand Shell(const std::string& script, std::string folder = {}) {
  return Command({"/bin/sh", "-c", script}, std::move(folder));
}

// A process that has ended and been reaped, or that only waits for its new parent to reap it.
bool Gone(pid_t pid) {
  // A missing /proc entry means the process has been reaped. Otherwise the state follows the last
  // ')', because the command name may itself contain ')'. In "123 (sh) Z 1", close+2 points at the
  // Z.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  size_t close = line.rfind(')');
  return close != std::string::npos && line.compare(close + 2, 1, "Z") == 0;
}

bool GoneWithinASecond(pid_t pid) {
  // 100 tries, 10 ms apart, make about one second.
  for (int i = 0; i < 100; ++i) {
    if (Gone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// True when `pid` is our child and has not been reaped yet (it would be a zombie after Close).
bool Unreaped(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the child waitable, so this check never reaps it. The call succeeds while pid
  // is still our child, whether or not it has exited, and fails once it has been reaped or was
  // never ours.
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

using RedirectorTest = EngineTest;

TEST_F(RedirectorTest, StderrAndStdoutArriveMergedInBoundedChunks) {
  Recorder r;
  ASSERT_TRUE(r.Open(Shell("printf out; printf err >&2; head -c 200000 /dev/zero | tr '\\0' x")));
  EXPECT_EQ(r.ReadUntilExit(), 0);
  EXPECT_EQ(r.output.substr(0, 6), "outerr");
  // "out" and "err" make 6 bytes, followed by the 200000 x's.
  EXPECT_EQ(r.output.size(), 200006u);
  EXPECT_LE(r.largest, CRedirector::kChunkSize);
  EXPECT_GE(r.chunks, 4);
  r.Close();
  // 200000 bytes are far beyond the log limit: one notice, and the last chunk at Close.
  EXPECT_EQ(CountInLog("[redirector] output truncated"), 1u);
  EXPECT_TRUE(Logged("[LAST TRUNCATED] xxx"));
}

TEST_F(RedirectorTest, ExitCodesOfOneObjectOpenedAgain) {
  struct Case {
    const char* script;
    // A child killed by a signal reports the signal number negated.
    int32_t code;
  } cases[] = {{"exit 0", 0},
               {"exit 3", 3},
               {"echo bye; exit 255", 255},
               {"kill -KILL $$", -SIGKILL},
               {"kill -SEGV $$", -SIGSEGV}};
  Recorder r;
  // kNoProcess before any Open, and again after each Close.
  EXPECT_EQ(r.GetExitCode(), CRedirector::kNoProcess);
  for (const Case& c : cases) {
    ASSERT_TRUE(r.Open(Shell(c.script))) << c.script;
    EXPECT_EQ(r.ReadUntilExit(), c.code) << c.script;
    EXPECT_FALSE(r.IsRunning());
    r.Close();
    EXPECT_EQ(r.GetExitCode(), CRedirector::kNoProcess) << c.script;
  }
}

TEST_F(RedirectorTest, SilentChildLogsNothing) {
  Recorder r;
  ASSERT_TRUE(r.Open(Command({"true"})));
  // False means the output ended with nothing read.
  EXPECT_FALSE(r.ReadOutput());
  EXPECT_TRUE(r.NothingLogged());
  EXPECT_EQ(r.chunks, 0);
  // The output ends a moment before the process does: the exit code is still its own.
  EXPECT_EQ(r.ReadUntilExit(), 0);
  r.Close();
  // A child that ended by itself is not forced.
  EXPECT_FALSE(Logged("forcing process to terminate"));
  EXPECT_FALSE(Logged("process failed to terminate"));
  EXPECT_TRUE(Logged("[redirector] createprocess true"));
}

TEST_F(RedirectorTest, LogLimitKeepsWholeChunksThenOnlyTheLast) {
  Recorder r;
  // Ten chunks of 1000 bytes, 'a' through 'j'. The first five are logged whole, 'f' onward are
  // dropped with one truncation notice, and the last chunk is held back until Close.
  for (char c = 'a'; c <= 'j'; ++c) r.Feed(std::string(1000, c));
  EXPECT_FALSE(r.NothingLogged());
  std::string log = Log();
  for (char c = 'a'; c <= 'e'; ++c) {
    // Each logged chunk gets the "[redirector] " prefix and ends in CRLF.
    EXPECT_NE(log.find("[redirector] " + std::string(1000, c) + "\r\n"), std::string::npos) << c;
  }
  EXPECT_EQ(log.find("[redirector] fff"), std::string::npos);
  EXPECT_EQ(CountInLog("[redirector] output truncated"), 1u);
  EXPECT_FALSE(Logged("[LAST TRUNCATED]"));
  r.Close();
  EXPECT_TRUE(Logged("[LAST TRUNCATED] " + std::string(1000, 'j') + "\r\n"));
  EXPECT_FALSE(Logged("[LAST TRUNCATED] iii"));
  // Close starts the count afresh.
  EXPECT_TRUE(r.NothingLogged());
  r.Feed("again");
  EXPECT_TRUE(Logged("[redirector] again"));
}

TEST_F(RedirectorTest, CloseKillsTheWholeGroupAndReaps) {
  Recorder r;
  ASSERT_TRUE(r.Open(Shell("sleep 100 & echo $$ $!; sleep 100")));
  while (r.output.find('\n') == std::string::npos) ASSERT_TRUE(r.ReadOutput());
  pid_t child = 0, grandchild = 0;
  // $$ is the shell's pid and $! is the background sleep's pid.
  std::istringstream(r.output) >> child >> grandchild;
  ASSERT_GT(child, 0);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(r.IsRunning());
  EXPECT_EQ(r.GetExitCode(), CRedirector::kStillActive);
  r.Close();
  // After Close the shell has been reaped, and the background sleep in its group dies within a
  // second.
  EXPECT_FALSE(Unreaped(child));
  EXPECT_TRUE(Gone(child));
  EXPECT_TRUE(GoneWithinASecond(grandchild));
  EXPECT_EQ(CountInLog("forcing process to terminate"), 1u);
  EXPECT_FALSE(Logged("process failed to terminate"));
}

TEST_F(RedirectorTest, HelperLeftBehindDoesNotBlockTheDrain) {
  Recorder r;
  // The shell exits at once while its background sleep keeps running; ReadUntilExit must still
  // return the shell's exit code.
  ASSERT_TRUE(r.Open(Shell("sleep 100 & echo $!")));
  EXPECT_EQ(r.ReadUntilExit(), 0);
  pid_t helper = std::stoi(r.output);
  EXPECT_TRUE(GoneWithinASecond(helper));
}

TEST_F(RedirectorTest, DestructionStopsARunningChild) {
  pid_t child = 0;
  {
    Recorder r;
    // exec keeps the echoed pid, so the pid read back is the sleep's own.
    ASSERT_TRUE(r.Open(Shell("echo $$; exec sleep 100")));
    ASSERT_TRUE(r.ReadOutput());
    child = std::stoi(r.output);
  }
  // Leaving the scope runs the destructor, which must end and reap the child.
  EXPECT_FALSE(Unreaped(child));
  EXPECT_TRUE(Gone(child));
}

TEST_F(RedirectorTest, StartFailuresAreReportedByOpen) {
  // A script with a shebang but no execute bit, expected to fail with EACCES.
  std::string plain = dir_ / "not-executable";
  WriteBytes(plain, "#!/bin/sh\nexit 0\n");
  struct Case {
    EncoderCommand command;
    int error;
  } cases[] = {
      {Command({dir_ / "missing program"}), ENOENT},
      {Command({"velmora-no-such-program"}), ENOENT},
      {Command({plain}), EACCES},
      {Command({"/bin/sh", "-c", "exit 0"}, dir_ / "no such folder"), ENOENT},
      {Command({dir_.path().string()}), EACCES},
  };
  for (const Case& c : cases) {
    Recorder r;
    // Cleared so the check below proves that Open itself set errno.
    errno = 0;
    EXPECT_FALSE(r.Open(c.command)) << c.command.text;
    EXPECT_EQ(errno, c.error) << c.command.text;
    EXPECT_EQ(r.GetExitCode(), CRedirector::kNoProcess);
    EXPECT_FALSE(r.IsRunning());
    EXPECT_FALSE(r.ReadOutput());
    std::string reason = SystemErrorText(c.error);
    // The expected log holds the command text, then the same system error text after both "Last
    // Error:" and "Redirect console error:", then a blank line.
    EXPECT_TRUE(Logged("[redirector] createprocess " + c.command.text + "\r\nLast Error: " +
                       reason + "\r\nRedirect console error: " + reason + "\r\n\r\n"))
        << Log();
  }
}

TEST_F(RedirectorTest, ChildGetsOnlyItsOwnDetachedStandardHandles) {
  // A descriptor that this process opened without close-on-exec must not reach the child either.
  int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  Recorder r;
  // The script lists the shell's descriptors, shows where its stdin points, and from /proc stat
  // compares pid with group and session ($1, $5, $6) and prints the terminal field ($7).
  ASSERT_TRUE(r.Open(
      Shell("ls /proc/$$/fd; echo end; readlink /proc/$$/fd/0; "
            "awk '{ print ($1 == $5 && $1 == $6) ? \"leader\" : \"member\", $7 }' /proc/$$/stat")));
  EXPECT_EQ(r.ReadUntilExit(), 0);
  close(stray);
  std::istringstream lines(r.output);
  std::string fds, line, input, group;
  while (std::getline(lines, line) && line != "end") fds += line + " ";
  std::getline(lines, input);
  std::getline(lines, group);
  // Only 0, 1 and 2, so the stray descriptor was not inherited.
  EXPECT_EQ(fds, "0 1 2 ");
  EXPECT_EQ(input.rfind("pipe:", 0), 0u) << input;
  EXPECT_EQ(group, "leader 0");  // its own session and group, no terminal
}

TEST_F(RedirectorTest, ArgumentsAndFolderReachTheChildUnchanged) {
  std::vector<std::string> odd = {"two words", "\"quoted\"", "line\nbreak", "-dash", "Zo\xC3\xAB",
                                  "$HOME",     "*",          "back\\slash", ""};
  // "sh" becomes $0, so "$@" holds exactly the odd arguments, unexpanded and unsplit.
  std::vector<std::string> argv = {"/bin/sh", "-c", "pwd; printf '%s|' \"$@\"", "sh"};
  argv.insert(argv.end(), odd.begin(), odd.end());
  std::filesystem::path ours = std::filesystem::current_path();
  Recorder r;
  ASSERT_TRUE(r.Open(Command(argv, dir_.path().string())));
  EXPECT_EQ(r.ReadUntilExit(), 0);
  // pwd's answer is compared with the folder's canonical path.
  std::string expected = std::filesystem::canonical(dir_.path()).string() + "\n";
  for (const std::string& arg : odd) expected += arg + "|";
  EXPECT_EQ(r.output, expected);
  // The working folder is applied only in the child; this process's own folder is unchanged.
  EXPECT_EQ(std::filesystem::current_path(), ours);
}

TEST_F(RedirectorTest, CancelEndsTheWaitForASilentChild) {
  Recorder r;
  ASSERT_TRUE(r.Open(Shell("echo $$; sleep 100; echo never")));
  ASSERT_TRUE(r.ReadOutput());
  pid_t child = std::stoi(r.output);
  // Sets the flag after 200 ms, while ReadUntilExit is waiting on a child that prints nothing.
  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancelRequested = true;
  });
  // The wait notices cancelRequested and throws user_cancel_error instead of returning an exit
  // code.
  EXPECT_THROW(r.ReadUntilExit(), user_cancel_error);
  canceller.join();
  r.Close();
  EXPECT_TRUE(Gone(child));
  EXPECT_EQ(r.output.find("never"), std::string::npos);
}

TEST_F(RedirectorTest, ATimeOutEndsTheWaitForASilentChildWhichRunsOn) {
  Recorder r;
  ASSERT_TRUE(r.Open(Shell("echo $$; sleep 100")));
  ASSERT_TRUE(r.ReadOutput());
  pid_t child = std::stoi(r.output);
  auto start = std::chrono::steady_clock::now();
  // A 300 ms time-out makes ReadOutput return true, since the output has not ended.
  EXPECT_TRUE(r.ReadOutput(300)) << "a time-out is not the end of the output";
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.25);
  EXPECT_LT(waited, 5.0);
  // The time-out leaves the child running; Close then stops it.
  EXPECT_TRUE(r.IsRunning());
  r.Close();
  EXPECT_TRUE(Gone(child));
}

}  // namespace
