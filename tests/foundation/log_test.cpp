/*
 * Exercises the log file: a UTF-16 file with a byte-order mark and a start header, CRLF line ends,
 * an optional timestamp prefix, per-thread tags, whole lines under concurrent writers, a length
 * cap, system error text, error prompts, and the FFmpeg callback that folds repeats and caps its
 * entries. LogTest opens a fresh log in a temporary directory for each test and resets the
 * settings that other tests change. FfmpegLogTest also clears the callback's counters and puts
 * back the library's default callback on teardown, so later library output no longer reaches the
 * closed log.
 */
#include "diag/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "support/files.h"
#include "support/recording.h"

namespace {

class LogTest : public ::testing::Test {
 protected:
  // Timestamps are switched off because TimestampPrefix turns them on, and the reporter is cleared
  // because ReportErrorOffersReportOnlyWithReporter sets one; without this the expected text would
  // depend on test order.
  void SetUp() override {
    ASSERT_TRUE(OpenLog(path_.c_str()));
    EnableLogTimestamps(false);
    SetErrorReporter("");
  }
  void TearDown() override { CloseLog(); }
  std::string Text() const { return ReadUtf16File(path_); }

  TempDir dir_;
  std::string path_ = dir_ / "Velmora_log.txt";
};

// Every embedded \n becomes \r\n, and a message that already ends in \n still gets its own line
// end, so it leaves an empty line behind.
TEST_F(LogTest, FileIsUtf16WithHeaderAndCrLfLines) {
  LogMessage("plain %d", 42);
  LogMessage("ends with a line feed\n");
  LogMessage("caf\xC3\xA9 %s", "two\nlines");
  std::string bytes = ReadBytes(path_);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::string text = Text();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      text, m, std::regex(R"(^ --------- Log Started - \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d ----------\r\n)")));
  EXPECT_EQ(m.suffix().str(),
            "plain 42\r\nends with a line feed\r\n\r\ncaf\xC3\xA9 two\r\nlines\r\n");
}

// The argument is in microseconds: 3723004005 splits into 1 h, 2 min, 3 s, 4 ms and 5 µs. Hours do
// not wrap at 24, so 360000000000 µs shows as 100.
TEST_F(LogTest, TimestampPrefix) {
  EXPECT_EQ(FormatLogTimestamp(0), "00:00:00.000'000 - ");
  EXPECT_EQ(FormatLogTimestamp(3723004005ULL), "01:02:03.004'005 - ");
  EXPECT_EQ(FormatLogTimestamp(360000000000ULL + 59999999ULL), "100:00:59.999'999 - ");
  EnableLogTimestamps(true);
  LogMessage("stamped");
  EXPECT_TRUE(std::regex_search(Text(), std::regex(R"(\r\n00:00:\d\d\.\d{3}'\d{3} - stamped\r\n$)")));
}

// Two threads write 500 lines each, so 1000 lines must follow the header, and every one must be a
// single letter repeated 300 times.
TEST_F(LogTest, LinesOfTwoThreadsNeverInterleave) {
  auto writer = [](char c) {
    std::string payload(300, c);
    for (int i = 0; i < 500; ++i) LogMessage("%s", payload.c_str());
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  std::string text = Text();
  size_t lines = 0;
  std::regex whole("^(a{300}|b{300})$");
  size_t start = text.find("\r\n") + 2;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    ASSERT_TRUE(std::regex_match(text.substr(start, end - start), whole));
    ++lines;
  }
  EXPECT_EQ(lines, 1000u);
}

// Tags belong to the thread that set them and nest, with the inner tag replacing the outer until
// its scope ends; the main thread's line carries no tag.
TEST_F(LogTest, TaggedLinesNameTheirTaskOnTheirThreadOnly) {
  std::thread tagged([] {
    const ScopedLogTag tag("task 2");
    LogMessage("converting");
    {
      const ScopedLogTag inner("link");
      LogMessage("reading");
    }
    LogMessage("done");
  });
  tagged.join();
  LogMessage("all done");
  const std::string text = Text();
  EXPECT_EQ(text.substr(text.find("\r\n") + 2),
            "[task 2] converting\r\n[link] reading\r\n[task 2] done\r\nall done\r\n");
}

// OpenLog reports failure with false, and logging afterwards must do nothing.
TEST(LogOpen, UncreatableFileTurnsLoggingOff) {
  EXPECT_FALSE(OpenLog("/nonexistent-folder/x/Velmora_log.txt"));
  LogMessage("goes nowhere");  // must not crash
}

// The line is cut to 10239 characters, plus its CRLF.
TEST_F(LogTest, OverlongLineIsCut) {
  std::string huge(20000, 'x');
  LogMessage("%s", huge.c_str());
  std::string text = Text();
  size_t start = text.find("\r\n") + 2;
  EXPECT_EQ(text.size() - start, 10239u + 2u);
}

// 123456 is 0x1e240, and 57920 is 123456 minus 65536.
TEST(SystemErrorTextTest, KnownAndUnknownCodes) {
  EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(SystemErrorText(123456), "Unknown error: 0001e240 (57920)");
}

// With no reporter the prompt offers only OK and shows the text unchanged. With a reporter it asks
// Yes/No with an added question, and with no prompter at all it returns kNo. Every prompt is also
// logged with a "MessageBox: " prefix.
TEST_F(LogTest, ReportErrorOffersReportOnlyWithReporter) {
  RecordingPrompter prompter;
  SetPrompter(&prompter);
  ReportError("Failed to open file %s", "/x.flv");
  ASSERT_EQ(prompter.Questions().size(), 1u);
  EXPECT_EQ(prompter.Questions().back().text, "Failed to open file /x.flv");
  EXPECT_EQ(prompter.Questions().back().buttons, PromptButtons::kOk);

  SetErrorReporter("ErrorReport");
  prompter.answers = {PromptAnswer::kNo};
  EXPECT_EQ(ReportError("Broken"), PromptAnswer::kNo);
  EXPECT_EQ(prompter.Questions().back().text, "Broken\nDo you want to send an error report?");
  EXPECT_EQ(prompter.Questions().back().buttons, PromptButtons::kYesNo);
  SetPrompter(nullptr);
  EXPECT_EQ(ReportError("Nobody asked"), PromptAnswer::kNo);  // the safe answer

  std::string text = Text();
  EXPECT_NE(text.find("MessageBox: Failed to open file /x.flv\r\n"), std::string::npos);
  EXPECT_NE(text.find("MessageBox: Broken\r\n"), std::string::npos);
}

class FfmpegLogTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    ResetFfmpegLogState();
    InstallFfmpegLogCallback();
    av_log_set_level(AV_LOG_INFO);
  }
  void TearDown() override {
    av_log_set_callback(av_log_default_callback);
    LogTest::TearDown();
  }
  std::string Body() {
    std::string text = Text();
    return text.substr(text.find("\r\n") + 2);
  }
};

// Three identical lines log once plus a note for the 2 repeats, and partial writes are not joined
// into one line. The DEBUG message falls below the INFO level set in SetUp and is dropped. A
// context adds its class name and a 16-digit address.
TEST_F(FfmpegLogTest, RepeatsAreFoldedAndContextNamed) {
  for (int i = 0; i < 3; ++i) av_log(nullptr, AV_LOG_ERROR, "same line\n");
  av_log(nullptr, AV_LOG_ERROR, "partial ");
  av_log(nullptr, AV_LOG_ERROR, "rest\n");
  av_log(nullptr, AV_LOG_DEBUG, "too detailed\n");
  AVFormatContext* ctx = avformat_alloc_context();
  av_log(ctx, AV_LOG_WARNING, "from a context\n");
  std::string body = Body();
  avformat_free_context(ctx);
  EXPECT_TRUE(std::regex_match(body, std::regex(
      "\\[from dll\\] same line\r\n"
      "\\[from dll\\]    Last message repeated 2 times\r\n"
      "\\[from dll\\] partial \r\n"
      "\\[from dll\\] rest\r\n"
      "\\[from dll\\] \\[[A-Za-z]+ @ [0-9A-F]{16}\\]from a context\r\n")))
      << body;
}

// Entries 0 to 99 are kept, and later ones are dropped, with one TRUNCATED notice as the last
// thing in the file.
TEST_F(FfmpegLogTest, AtMostHundredEntriesThenOneTruncationNotice) {
  for (int i = 0; i < 150; ++i) av_log(nullptr, AV_LOG_ERROR, "line %d\n", i);
  std::string body = Body();
  EXPECT_NE(body.find("[from dll] line 99\r\n"), std::string::npos);
  EXPECT_EQ(body.find("[from dll] line 100\r\n"), std::string::npos);
  size_t notice = body.find("[from dll]    TRUNCATED\r\n");
  ASSERT_NE(notice, std::string::npos);
  EXPECT_EQ(body.find("TRUNCATED", notice + 20), std::string::npos);
  EXPECT_EQ(body.size(), notice + std::string("[from dll]    TRUNCATED\r\n").size());
}

}  // namespace
