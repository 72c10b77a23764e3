// velmora-cli's progress lines and terminal questions.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "capture.h"
#include "cli/console_receiver.h"
#include "cli/terminal_prompter.h"
#include "platform/cancel_request.h"
#include "support/files.h"

namespace {

using namespace std::chrono_literals;

// A receiver whose clock the test moves; `reads` counts the looks at the clock.
class ClockedReceiver : public ConsoleReceiver {
 public:
  using ConsoleReceiver::ConsoleReceiver;
  Clock::time_point now{};
  mutable std::atomic<int> reads{0};
  Clock::time_point Now() const override {
    ++reads;
    return now;
  }
};

TEST(ConsoleReceiver, PlainLinesForEachQuarterAndTheEnd) {
  Capture out, err;
  ClockedReceiver r(out.file(), err.file(), false);
  r.TaskStarted();
  r.SetStatusText("Converting \"clip\"");
  for (int p : {10, 30, 40, 60}) r.SetProgress(p);
  r.now += 7s;
  r.SetProgress(100);
  r.TaskStopped();
  EXPECT_EQ(out.Text(),
            "Converting \"clip\"  0%  Time elapsed: 00:00\n"
            "Converting \"clip\"  30%  Time elapsed: 00:00\n"
            "Converting \"clip\"  60%  Time elapsed: 00:00\n"
            "Converting \"clip\"  100%  Time elapsed: 00:07\n"
            "Converting \"clip\"  done  Time elapsed: 00:07\n");
}

TEST(ConsoleReceiver, TerminalLineIsRedrawnInPlaceWithTheRemainingTime) {
  Capture out, err;
  ClockedReceiver r(out.file(), err.file(), true, 80);
  r.TaskStarted();
  r.SetProgressStage(2);  // converting after a download: the second half of the bar
  r.SetStatusText("Converting \"a\nb\"");
  r.SetProgress(0);
  r.now += 10s;
  r.SetProgress(50);  // 75 % of the whole task
  // The job comes back only after a tick: the tick looks at the clock under the receiver's lock,
  // so the hand-back waits for its redraw. The limit only keeps a broken tick from hanging.
  const int before = r.reads;
  std::thread worker([&] {
    WaitUntil([&] { return r.reads != before; }, 10s);
    r.AllTasksDone(std::make_unique<ConversionJob>());
  });
  EXPECT_NE(r.WaitForJob(20ms), nullptr);
  worker.join();
  std::string text = out.Text();
  EXPECT_EQ(text.substr(0, text.find("\x1b[K") + 3),
            "\rConverting \"a?b\"  0%  Time elapsed: 00:00\x1b[K");
  // A tick refreshes the estimate: 25 % left after 10 s at 75 % is 3 s.
  EXPECT_NE(text.find("\rConverting \"a?b\"  75%  Time elapsed: 00:10  Time remaining: 3 sec"
                      "\x1b[K"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line per task";
}

TEST(ConsoleReceiver, LongNamesAreCutToTheTerminalWidth) {
  Capture out, err;
  ClockedReceiver r(out.file(), err.file(), true, 40);
  r.TaskStarted();
  r.SetStatusText("Converting \"" + std::string(30, 'x') + "é" + std::string(30, 'y') + "\"");
  std::string line = out.Text().substr(1);  // after the carriage return
  line = line.substr(0, line.find("\x1b[K"));
  EXPECT_EQ(line, "Converting \"xx  0%  Time elapsed: 00:00");
  EXPECT_LE(line.size(), 39u);
}

TEST(ConsoleReceiver, ABrokenLineIsNotDrawnAgainUntilTheNextTask) {
  Capture out, err;
  ClockedReceiver r(out.file(), err.file(), true);
  r.TaskStarted();
  r.SetStatusText("Converting \"a\"");
  r.BreakLine();  // an error message follows
  r.SetProgress(40);
  EXPECT_EQ(out.Text(), "\rConverting \"a\"  0%  Time elapsed: 00:00\x1b[K\n");
  r.TaskStarted();
  r.SetStatusText("Converting \"b\"");
  r.SwfConversionFailed("Failed to convert b");
  EXPECT_EQ(err.Text().rfind("Failed to convert b\n\nThis is an SWF file.", 0), 0u);
  EXPECT_EQ(out.Text().substr(out.Text().size() - 1), "\n");
}

// Answers typed into a pipe.
struct PromptCase {
  const char* why;
  PromptButtons buttons;
  bool interactive;
  const char* typed;
  PromptAnswer answer;
  const char* shown;  // expected somewhere on the error stream
};

const PromptCase kPromptCases[] = {
    {"yes after a wrong answer", PromptButtons::kYesNo, true, "maybe\n Y\n", PromptAnswer::kYes,
     "[y]es / [n]o? [y]es / [n]o? "},
    {"no", PromptButtons::kYesNo, true, "n\n", PromptAnswer::kNo, "Q\n"},
    {"retry", PromptButtons::kRetryCancel, true, "retry\n", PromptAnswer::kRetry,
     "[r]etry / [c]ancel? "},
    {"cancel", PromptButtons::kRetryCancel, true, "C\n", PromptAnswer::kCancel, "Warning: Q"},
    {"end of input is the safe answer", PromptButtons::kRetryCancel, true, "", PromptAnswer::kCancel,
     "(Cancel)"},
    {"OK is shown, not waited for", PromptButtons::kOk, true, "", PromptAnswer::kOk, "Q\n"},
    {"no terminal: safe answer", PromptButtons::kYesNo, false, "y\n", PromptAnswer::kNo,
     "(no terminal to answer on: No)"},
};

TEST(TerminalPrompter, AnswersFromTheTerminal) {
  for (const PromptCase& c : kPromptCases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.typed, strlen(c.typed)), static_cast<ssize_t>(strlen(c.typed)));
    close(fds[1]);
    Capture err;
    int breaks = 0;
    TerminalPrompter p(fds[0], err.file(), c.interactive, [&] { ++breaks; });
    PromptIcon icon = c.buttons == PromptButtons::kRetryCancel ? PromptIcon::kWarning
                                                               : PromptIcon::kNone;
    EXPECT_EQ(p.Ask("Q", c.buttons, icon), c.answer) << c.why;
    EXPECT_NE(err.Text().find(c.shown), std::string::npos) << c.why << ": " << err.Text();
    EXPECT_EQ(breaks, 1) << c.why;
    close(fds[0]);
  }
}

// A pseudo-terminal: what the prompter reads from `terminal`, a person types into `keyboard`,
// and the terminal's echo comes back on `keyboard` too.
struct PseudoTerminal {
  int keyboard = -1;
  int terminal = -1;
  PseudoTerminal() {
    keyboard = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keyboard < 0 || grantpt(keyboard) != 0 || unlockpt(keyboard) != 0) return;
    terminal = open(ptsname(keyboard), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PseudoTerminal() {
    if (terminal >= 0) close(terminal);
    if (keyboard >= 0) close(keyboard);
  }
  bool Echoing() const {
    termios t{};
    return tcgetattr(terminal, &t) == 0 && (t.c_lflag & ECHO) != 0;
  }
  void Type(const std::string& text) const {
    ASSERT_EQ(write(keyboard, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Everything shown on the screen so far.
  std::string Screen() const {
    std::string shown;
    char buffer[256];
    pollfd p{keyboard, POLLIN, 0};
    while (poll(&p, 1, 0) == 1) {
      ssize_t n = read(keyboard, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<size_t>(n));
    }
    return shown;
  }
};

TEST(TerminalPrompter, ProxyCredentialsAndTheCancelThatEndsAQuestion) {
  PseudoTerminal tty;
  ASSERT_GE(tty.terminal, 0) << "no pseudo-terminal";
  Capture err;
  TerminalPrompter p(tty.terminal, err.file(), true);
  ProxyCredentials got;
  bool answered = false;
  std::thread asker([&] { answered = p.AskProxyCredentials("proxy:3128", "office", got); });
  tty.Type("alice\n");
  // The password is typed once echo is off, as a person types it after its prompt.
  EXPECT_TRUE(WaitUntil([&] { return !tty.Echoing(); }, 10s)) << "echo stays on";
  tty.Type("s3cret\n");
  asker.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(got.user, "alice");
  EXPECT_EQ(got.password, "s3cret");
  EXPECT_EQ(err.Text().find("s3cret"), std::string::npos);
  std::string screen = tty.Screen();
  EXPECT_NE(screen.find("alice"), std::string::npos) << "the user name is echoed: " << screen;
  EXPECT_EQ(screen.find("s3cret"), std::string::npos) << "the password is not: " << screen;
  EXPECT_TRUE(tty.Echoing()) << "echo is back on afterwards";

  // Nobody answers; Ctrl+C (the cancel request) ends the wait with the safe answer.
  std::thread cancel([] {
    std::this_thread::sleep_for(100ms);
    cancelRequested = true;
  });
  EXPECT_EQ(p.Ask("Retry?", PromptButtons::kRetryCancel, PromptIcon::kWarning),
            PromptAnswer::kCancel);
  cancel.join();
  cancelRequested = false;

  TerminalPrompter batch(-1, err.file(), false);
  EXPECT_FALSE(batch.AskProxyCredentials("proxy:3128", "", got));
}

}  // namespace
