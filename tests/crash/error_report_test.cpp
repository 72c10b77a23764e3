#include "diag/error_report.h"

#include <gtest/gtest.h>

#include "crash_test_util.h"
#include "diag/log.h"
#include "support/files.h"
#include "support/signals.h"

namespace {

using namespace std::chrono_literals;

class SendErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteReporterStandIn(reporter_, argsFile_);
    // ASSERT stops the test if the log cannot be opened, since every test reads the log file.
    ASSERT_TRUE(OpenLog(logPath_.c_str()));
    EnableLogTimestamps(false);
    SetApplicationName("Velmora 1.0.0");
  }
  void TearDown() override {
    CloseLog();
    SetErrorReporter("");
  }

  TempDir dir_;
  std::string reporter_ = dir_ / "ErrorReport";
  std::string argsFile_ = dir_ / "args.txt";
  std::string logPath_ = dir_ / "Velmora_log.txt";
};

TEST_F(SendErrorReportTest, HandsTheLogToTheReporterAndLeavesTheLogClosed) {
  SetErrorReporter(reporter_);
  LogMessage("before the report");
  // The reporter receives the application name, "/s" and the log path, and the log is closed once
  // it has been handed over.
  SendErrorReport();
  ASSERT_TRUE(WaitForFile(argsFile_, 5s));
  EXPECT_EQ(ReadLines(argsFile_), (std::vector<std::string>{"Velmora 1.0.0", "/s", logPath_}));
  EXPECT_FALSE(IsLogOpen());
  LogMessage("after the report");
  std::string log = ReadUtf16File(logPath_);
  // The memory block comes straight after the last message logged before the report.
  EXPECT_NE(log.find("before the report\r\n--- Memory info ---\r\n\tMemory Load: "),
            std::string::npos);
  EXPECT_EQ(log.find("after the report"), std::string::npos);
}

TEST_F(SendErrorReportTest, ReporterThatCannotStartKeepsTheLogGoing) {
  // A reporter that cannot start leaves the log open. The memory block and the system error text
  // are still written, and logging continues afterwards.
  SetErrorReporter(dir_ / "no-such-reporter");
  SendErrorReport();
  EXPECT_TRUE(IsLogOpen());
  LogMessage("still logging");
  std::string log = ReadUtf16File(logPath_);
  EXPECT_NE(log.find("--- Memory info ---"), std::string::npos);
  EXPECT_NE(log.find("No such file or directory"), std::string::npos) << log;
  EXPECT_NE(log.find("still logging\r\n"), std::string::npos);
}

TEST_F(SendErrorReportTest, TheReporterStartsWithDefaultSignalsWhateverThisProgramIgnores) {
  // velmora-cli ignores SIGPIPE; a thread may block signals while it reports.
  std::string state = dir_ / "signals.txt";
  WriteBytes(reporter_, "#!/bin/sh\ngrep -E '^Sig(Ign|Blk)' /proc/self/status > '" + state +
                            ".part'\nmv '" + state + ".part' '" + state + "'\n");
  std::filesystem::permissions(reporter_, std::filesystem::perms::owner_all);
  SetErrorReporter(reporter_);
  {
    DisturbedSignals disturbed;
    SendErrorReport();
  }
  ASSERT_TRUE(WaitForFile(state, 5s));
  // All-zero masks mean the reporter starts with nothing blocked and nothing ignored, even though
  // the call was made while DisturbedSignals was alive.
  EXPECT_EQ(ReadBytes(state), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(SendErrorReportTest, NothingHappensWithoutReporterOrOpenLog) {
  // With no reporter set the call does nothing, and the log stays open.
  SetErrorReporter("");
  SendErrorReport();
  EXPECT_TRUE(IsLogOpen());
  SetErrorReporter(reporter_);
  CloseLog();
  SendErrorReport();
  // With the log closed, no reporter run appears within 700 ms and no memory block is written.
  EXPECT_FALSE(WaitForFile(argsFile_, 700ms));
  EXPECT_EQ(ReadUtf16File(logPath_).find("Memory info"), std::string::npos);
}

}  // namespace
