// A conversion in velmora-cli that crashes ends with a report, exit code 255, no encoder left
// running and no partial output.
#include <fstream>
#include <signal.h>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/media.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(CliCrashTest, CrashDuringConversionLeavesReportAndNoPartialOutputOrEncoder) {
  const std::string bin = VELMORA_BIN_DIR;
  if (!fs::exists(bin + "/Plugin.dat")) GTEST_SKIP() << "needs the encoder adapter Plugin.dat";
  PrivateHome home;
  // Long enough that the encoder is still at work when the crash comes.
  std::string input = home / "long input.mp4";
  ASSERT_TRUE(MakeMedia(input, {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-f", "lavfi",
                                "-i", "sine=frequency=440:sample_rate=44100", "-t", "60", "-c:v",
                                "mpeg4", "-q:v", "10", "-c:a", "aac"}));
  fs::create_directories(home / "out");

  // Standard output and error are the console; the reporter the crash starts writes there too.
  Command command{bin + "/velmora-cli", "-f", "MPEG-2", "-o", home / "out", input};
  command.environment = home.Environment();
  command.output = OutputMode::kMerged;
  Process cli(command);
  ASSERT_TRUE(cli.started()) << cli.startError();
  // The encoder (Plugin.dat and the ffmpeg under it) is at work once it names the input.
  bool encoding = WaitUntil([&] { return ProcessesMentioning(input).size() >= 2; }, 30s);
  if (!encoding) FAIL() << "the encoder never started:\n" << cli.Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  cli.Signal(SIGSEGV);
  ProcessResult crashed = cli.Wait();

  EXPECT_EQ(crashed.code, 255);
  std::string report = ReadUtf16File(home.ReportPath());
  EXPECT_EQ(report.rfind("velmora-cli caused an Access Violation (0x0000000b) \n", 0), 0u)
      << report.substr(0, 300);
  EXPECT_TRUE(report.ends_with("] =====\n"));
  EXPECT_TRUE(WaitUntil([&] { return ProcessesMentioning(input).empty(); }, 5s))
      << "an encoder outlived the crash";
  for (pid_t left : ProcessesMentioning(input)) kill(left, SIGKILL);
  std::vector<std::string> outputs;
  for (const fs::directory_entry& e : fs::directory_iterator(home / "out")) {
    outputs.push_back(e.path().string());
  }
  EXPECT_TRUE(outputs.empty()) << "partial output left: " << outputs.front();
  // The reporter beside the program was started with the report and the log.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return cli.Output().find("error report files: " + home.ReportPath()) != std::string::npos;
      },
      5s))
      << cli.Output();
}

}  // namespace
