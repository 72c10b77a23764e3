// velmora-cli with several inputs at once: the lines of each input, the lines that wait while a
// question is open, and the error-report question asked once per run.
#include "cli/batch_console.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "capture.h"
#include "cli/run_prompter.h"
#include "cli/terminal_prompter.h"
#include "diag/log.h"
#include "platform/cancel_request.h"

namespace {

using namespace std::chrono_literals;

class ClockedConsole : public BatchConsole {
 public:
  using BatchConsole::BatchConsole;
  Clock::time_point now{};
  Clock::time_point Now() const override { return now; }
};

// Answers typed in advance on a pipe that stands for the terminal.
class Typed {
 public:
  explicit Typed(const std::string& text) {
    EXPECT_EQ(pipe(fds_), 0);
    EXPECT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  ~Typed() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fd() const { return fds_[0]; }
  void More(const std::string& text) {
    EXPECT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(BatchConsole, EachInputsLinesBeginWithItsName) {
  Capture out;
  ClockedConsole console(out.file());
  Receiver& a = console.AddLane("a");
  Receiver& b = console.AddLane("b\nc");  // control characters never reach the terminal
  a.TaskStarted();
  a.SetStatusText("Converting \"a\"");
  b.TaskStarted();
  b.SetStatusText("Converting \"b?c\"");
  console.now += 6s;
  for (int p : {10, 30, 55}) a.SetProgress(p);
  b.SetProgress(80);
  console.now += 6s;
  a.SetProgress(100);
  a.TaskStopped();
  b.TaskStopped();
  EXPECT_EQ(out.Text(),
            "a: Converting \"a\"  0%  Time elapsed: 00:00\n"
            "b?c: Converting \"b?c\"  0%  Time elapsed: 00:00\n"
            "a: Converting \"a\"  30%  Time elapsed: 00:06  Time remaining: 14 sec\n"
            "a: Converting \"a\"  55%  Time elapsed: 00:06  Time remaining: 4 sec\n"
            "b?c: Converting \"b?c\"  80%  Time elapsed: 00:06  Time remaining: 1 sec\n"
            "a: Converting \"a\"  100%  Time elapsed: 00:12\n"
            "a: Converting \"a\"  done  Time elapsed: 00:12\n"
            "b?c: Converting \"b?c\"  done  Time elapsed: 00:12\n");
}

TEST(BatchConsole, ALinkHalfTheBarForTheDownloadAndLinesWaitWhileHeld) {
  Capture out;
  ClockedConsole console(out.file());
  Receiver& link = console.AddLane("Title");
  link.TaskStarted();
  link.SetProgressStage(1);
  link.SetStatusText("Downloading \"Title\"");
  link.SetProgress(100);
  console.Hold();
  console.Hold();  // two questions waiting one behind the other
  link.SetProgressStage(2);
  link.SetStatusText("Converting \"Title\"");
  console.Release();
  EXPECT_EQ(out.Text(),
            "Title: Downloading \"Title\"  0%  Time elapsed: 00:00\n"
            "Title: Downloading \"Title\"  50%  Time elapsed: 00:00\n");
  console.Release();
  link.SetProgress(50);
  EXPECT_EQ(out.Text(),
            "Title: Downloading \"Title\"  0%  Time elapsed: 00:00\n"
            "Title: Downloading \"Title\"  50%  Time elapsed: 00:00\n"
            "Title: Converting \"Title\"  50%  Time elapsed: 00:00\n"
            "Title: Converting \"Title\"  75%  Time elapsed: 00:00\n");
}

// One answer typed for many errors from several threads: the question is asked once, every
// error is still shown, and every error gets the first answer.
TEST(RunPrompter, TheErrorReportQuestionIsAskedOncePerRun) {
  Typed typed("n\n");
  Capture err;
  TerminalPrompter terminal(typed.fd(), err.file(), true);
  RunPrompter prompter(terminal);
  std::vector<PromptAnswer> answers(4, PromptAnswer::kYes);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      answers[i] = prompter.AskSendErrorReport("Failed to convert clip" + std::to_string(i));
    });
  }
  for (std::thread& t : threads) t.join();
  for (PromptAnswer a : answers) EXPECT_EQ(a, PromptAnswer::kNo);
  std::string text = err.Text();
  size_t asked = 0;
  for (size_t at = text.find(kErrorReportQuestion); at != std::string::npos;
       at = text.find(kErrorReportQuestion, at + 1)) {
    ++asked;
  }
  EXPECT_EQ(asked, 1u) << text;
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(text.find("Error: Failed to convert clip" + std::to_string(i) + "\n"),
              std::string::npos)
        << text;
  }
  // Other questions are still asked each time.
  typed.More("r\nc\n");
  EXPECT_EQ(prompter.Ask("Low disk", PromptButtons::kRetryCancel, PromptIcon::kWarning),
            PromptAnswer::kRetry);
  EXPECT_EQ(prompter.Ask("Low disk", PromptButtons::kRetryCancel, PromptIcon::kWarning),
            PromptAnswer::kCancel);
}

// The error box of the run log goes through the same question.
TEST(RunPrompter, ReportErrorAsksThroughIt) {
  Typed typed("n\n");
  Capture err;
  TerminalPrompter terminal(typed.fd(), err.file(), true);
  RunPrompter prompter(terminal);
  SetPrompter(&prompter);
  SetErrorReporter("ErrorReport");
  EXPECT_EQ(ReportError("First"), PromptAnswer::kNo);
  EXPECT_EQ(ReportError("Second"), PromptAnswer::kNo);
  SetErrorReporter("");
  SetPrompter(nullptr);
  EXPECT_EQ(err.Text(),
            "Error: First\nDo you want to send an error report?\n[y]es / [n]o? Error: Second\n");
}

// While a question waits for its answer, the lines of the inputs still converting wait too, and
// follow once it is answered.
TEST(RunPrompter, LinesWaitWhileAQuestionIsOpen) {
  Typed typed("");
  Capture out, err;
  BatchConsole console(out.file());
  Receiver& lane = console.AddLane("other");
  TerminalPrompter terminal(typed.fd(), err.file(), true);
  RunPrompter prompter(
      terminal, [&] { console.Hold(); }, [&] { console.Release(); });
  PromptAnswer answer = PromptAnswer::kOk;
  std::thread asking([&] {
    answer = prompter.Ask("There is only 5 MB", PromptButtons::kRetryCancel, PromptIcon::kWarning);
  });
  for (int i = 0; i < 200 && err.Text().find("[r]etry") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  lane.TaskStarted();
  lane.SetStatusText("Converting \"other\"");
  EXPECT_EQ(out.Text(), "");
  typed.More("c\n");
  asking.join();
  EXPECT_EQ(answer, PromptAnswer::kCancel);
  EXPECT_EQ(out.Text().rfind("other: Converting \"other\"  0%", 0), 0u) << out.Text();
}

}  // namespace
