/*
 * Asks questions on the terminal: each question takes lock_, runs beforeText_, prints its text to
 * err_ and reads answer lines from inFd_. Without an interactive input, or when input ends or a
 * cancel is requested, SafeAnswer's answer is returned. ReadLine waits through cancelRequested, so
 * a cancel also wakes a read that is blocked.
 */
#include "cli/terminal_prompter.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>

#include "platform/cancel_request.h"

namespace {

const char* IconPrefix(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::kError:
      return "Error: ";
    case PromptIcon::kWarning:
      return "Warning: ";
    default:
      return "";
  }
}

const char* AnswerName(PromptAnswer answer) {
  switch (answer) {
    case PromptAnswer::kOk:
      return "OK";
    case PromptAnswer::kCancel:
      return "Cancel";
    case PromptAnswer::kYes:
      return "Yes";
    case PromptAnswer::kNo:
      return "No";
    case PromptAnswer::kRetry:
      return "Retry";
  }
  return "";
}

// The answer a typed line stands for; false when it stands for none of the buttons.
bool ParseAnswer(const std::string& line, PromptButtons buttons, PromptAnswer& answer) {
  // Only the first non-blank character counts, in either case: "  Yes please" gives kYes. A line
  // such as "x" returns false and the question is asked again. OK-only questions never get here.
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[first])));
  if (buttons == PromptButtons::kYesNo && (c == 'y' || c == 'n')) {
    answer = c == 'y' ? PromptAnswer::kYes : PromptAnswer::kNo;
    return true;
  }
  if (buttons == PromptButtons::kRetryCancel && (c == 'r' || c == 'c')) {
    answer = c == 'r' ? PromptAnswer::kRetry : PromptAnswer::kCancel;
    return true;
  }
  return false;
}

// Turns terminal echo off for its lifetime (nothing happens when `fd` is not a terminal).
class EchoOff {
 public:
  // When fd is not a terminal, tcgetattr fails, active_ stays false and the destructor restores
  // nothing. TCSAFLUSH also discards input typed before the change.
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

TerminalPrompter::TerminalPrompter(int inFd, std::FILE* err, bool interactive,
                                   std::function<void()> beforeText)
    : inFd_(inFd), err_(err), interactive_(interactive), beforeText_(std::move(beforeText)) {}

PromptAnswer TerminalPrompter::Ask(const std::string& text, PromptButtons buttons,
                                   PromptIcon icon) {
  std::lock_guard guard(lock_);
  // Runs under lock_ so that the progress line is ended right before each text is printed.
  if (beforeText_) beforeText_();
  std::fprintf(err_, "%s%s\n", IconPrefix(icon), text.c_str());
  // An OK-only question is just a message, so no input is read.
  if (buttons == PromptButtons::kOk) {
    std::fflush(err_);
    return PromptAnswer::kOk;
  }
  const PromptAnswer safe = SafeAnswer(buttons);
  if (!interactive_) {
    std::fprintf(err_, "(no terminal to answer on: %s)\n", AnswerName(safe));
    std::fflush(err_);
    return safe;
  }
  const char* choices = buttons == PromptButtons::kYesNo ? "[y]es / [n]o" : "[r]etry / [c]ancel";
  // Repeats the choices until a line stands for one of the two buttons.
  for (;;) {
    std::fprintf(err_, "%s? ", choices);
    std::fflush(err_);
    std::string line;
    if (!ReadLine(line, true)) {
      std::fprintf(err_, "\n(%s)\n", AnswerName(safe));
      std::fflush(err_);
      return safe;
    }
    PromptAnswer answer;
    if (ParseAnswer(line, buttons, answer)) return answer;
  }
}

bool TerminalPrompter::AskProxyCredentials(const std::string& proxy, const std::string& realm,
                                           ProxyCredentials& out) {
  std::lock_guard guard(lock_);
  if (beforeText_) beforeText_();
  std::fprintf(err_, "The proxy %s asks for a user name and password%s%s.\n", proxy.c_str(),
               realm.empty() ? "" : " for ", realm.c_str());
  if (!interactive_) {
    std::fputs("(no terminal to answer on: declined)\n", err_);
    std::fflush(err_);
    return false;
  }
  std::fputs("User name (empty to decline): ", err_);
  std::fflush(err_);
  std::string user;
  // End of input, a cancel or an empty user name declines, and `out` is left untouched.
  if (!ReadLine(user, true) || user.empty()) return false;
  std::fputs("Password: ", err_);
  std::fflush(err_);
  std::string password;
  bool ok = ReadLine(password, false);
  // The Enter typed after the password was not echoed, so the line end is printed here.
  std::fputs("\n", err_);
  std::fflush(err_);
  if (!ok) return false;
  out.user = user;
  out.password = password;
  return true;
}

bool TerminalPrompter::ReadLine(std::string& line, bool echo) {
  // The EchoOff exists only for a hidden read, and the terminal settings come back on every return
  // path.
  std::unique_ptr<EchoOff> quiet;
  if (!echo) quiet = std::make_unique<EchoOff>(inFd_);
  line.clear();
  for (;;) {
    // Checked on every pass, so a cancel made before the call or during the wait ends the read.
    if (cancelRequested.load()) return false;
    // Wakes for a typed key and for a cancel alike.
    if (cancelRequested.WaitReadable(inFd_, -1) != CancelToken::Wait::kReady) continue;
    char c;
    ssize_t n = read(inFd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // n == 0 is the end of input: the line is not completed and false is returned.
    if (n <= 0) return false;
    if (c == '\n') return true;
    // Dropping '\r' makes a line ended by "\r\n" read the same as one ended by "\n".
    if (c != '\r') line += c;
  }
}
