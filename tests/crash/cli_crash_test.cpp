// A conversion in velmora-cli that crashes ends with a report, exit code 255, no encoder left
// running and no partial output.
#include <fstream>
#include <signal.h>

#include <gtest/gtest.h>

#include "crash_test_util.h"

namespace {

namespace fs = std::filesystem;

// Processes (other than zombies) whose command line mentions `text`.
std::vector<pid_t> ProcessesMentioning(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::string cmdline = ReadBytes(e.path() / "cmdline");
    std::string stat = ReadBytes(e.path() / "stat");
    size_t paren = stat.rfind(')');
    bool zombie = paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'Z';
    if (!zombie && cmdline.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

bool WaitFor(const std::function<bool()>& condition, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(CliCrashTest, CrashDuringConversionLeavesReportAndNoPartialOutputOrEncoder) {
  const std::string bin = VELMORA_BIN_DIR;
  if (!fs::exists(bin + "/Plugin.dat")) GTEST_SKIP() << "needs the encoder adapter Plugin.dat";
  TempDir dir;
  std::vector<std::string> env = PrivateEnvironment(dir.path().string());
  // Long enough that the encoder is still at work when the crash comes.
  std::string input = dir / "long input.mp4";
  // clang-format off
  const std::vector<std::string> make = {
      "/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30",
      "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "60", "-c:v", "mpeg4",
      "-q:v", "10", "-c:a", "aac", input};
  // clang-format on
  RunResult made = RunProgram(make, env);
  ASSERT_EQ(made.exitCode(), 0) << made.out;
  fs::create_directories(dir / "out");

  std::vector<std::string> argv{bin + "/velmora-cli", "-f", "MPEG-2", "-o", dir / "out", input};
  std::vector<char*> args, envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string consolePath = dir / "console.txt";
  pid_t cli = fork();
  if (cli == 0) {
    int fd = open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The encoder (Plugin.dat and the ffmpeg under it) is at work once it names the input.
  bool encoding = WaitFor([&] { return ProcessesMentioning(input).size() >= 2; }, 30);
  if (!encoding) {
    kill(cli, SIGKILL);
    waitpid(cli, nullptr, 0);
    FAIL() << "the encoder never started:\n" << ReadBytes(consolePath);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(cli, SIGSEGV);
  int status = 0;
  waitpid(cli, &status, 0);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
  std::string report = ReadUtf16File(dir / "data/Velmora/ERRORLOG.TXT");
  EXPECT_EQ(report.rfind("velmora-cli caused an Access Violation (0x0000000b) \n", 0), 0u)
      << report.substr(0, 300);
  EXPECT_TRUE(report.ends_with("] =====\n"));
  EXPECT_TRUE(WaitFor([&] { return ProcessesMentioning(input).empty(); }, 5))
      << "an encoder outlived the crash";
  for (pid_t left : ProcessesMentioning(input)) kill(left, SIGKILL);
  std::vector<std::string> outputs;
  for (const fs::directory_entry& e : fs::directory_iterator(dir / "out")) {
    outputs.push_back(e.path().string());
  }
  EXPECT_TRUE(outputs.empty()) << "partial output left: " << outputs.front();
  // The reporter beside the program was started with the report and the log.
  EXPECT_TRUE(WaitFor(
      [&] {
        return ReadBytes(consolePath)
                   .find("error report files: " + (dir / "data/Velmora/ERRORLOG.TXT")) !=
               std::string::npos;
      },
      5))
      << ReadBytes(consolePath);
}

}  // namespace
