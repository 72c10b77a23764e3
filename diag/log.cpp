/*
 * Keeps one process-wide log state behind a mutex. OpenLog truncates or creates the file, writes a
 * UTF-16LE byte-order mark and a dated header, records the start time for time stamps and hands
 * the path to the crash handler; ReopenLogForAppend reopens the same path without a header.
 * LogMessageV copies the settings under the lock, formats and converts outside it, then takes the
 * lock again only to write, so a CloseLog in between drops the line. ReportError logs its text and
 * asks the user, and may start an error report, which closes the log.
 */
#include "diag/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "diag/crash_handler.h"
#include "diag/error_report.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace {

// LogMessageV cuts to kLineUnits - 1 and then appends the newline, so a written line is at most
// 10240 units.
constexpr size_t kLineUnits = 10240;    // longest line in UTF-16 units, prefix included
// ReportError keeps at most 1039 units of text.
constexpr size_t kReportUnits = 1040;  // longest error box text

// Process-wide log state. `lock` guards every field.
struct LogState {
  std::mutex lock;
  UniqueFd fd;
  std::string path;
  bool timestamps = false;
  std::chrono::steady_clock::time_point start;
  std::string errorReporter;
  std::string applicationName;
};

LogState& State() {
  static LogState* state = new LogState;  // never destroyed: logging works during exit
  return *state;
}

// Write errors are ignored: the log never stops the program.
void WriteAll(const UniqueFd& fd, const std::string& bytes) {
  WriteFully(fd.get(), bytes.data(), bytes.size());
}

std::string Timestamp(std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::steady_clock::now() - start;
  return FormatLogTimestamp(
      std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  // vsnprintf consumes the list it is given, so the first pass uses a copy and leaves `args`
  // intact for the second pass.
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  // A 700-byte message gives n = 700: 701 bytes leave room for the terminating NUL, and the resize
  // drops it again.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Cuts UTF-16 text to at most `units` code units without splitting a surrogate pair.
void CutUnits(std::u16string& text, size_t units) {
  if (text.size() <= units) return;
  text.resize(units);
  // A high surrogate at the end is half of a pair whose second unit was cut off, so it goes too;
  // the result can then be one unit shorter than `units`.
  if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
}

bool OpenFile(const std::string& path, bool append) {
  // O_TRUNC starts a fresh log, O_APPEND continues one; O_CLOEXEC keeps the descriptor out of
  // programs started with exec, such as the error reporter.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  UniqueFd fd(open(path.c_str(), flags, 0644));
  // The file is opened before the lock is taken; only the swap of descriptor and path is
  // serialised.
  if (!fd) return false;
  LogState& s = State();
  std::lock_guard guard(s.lock);
  s.fd = std::move(fd);
  s.path = path;
  return true;
}

}  // namespace

// For 3,723,004,005 us: 1 hour leaves 123,004,005, 2 minutes leave 3,004,005, giving
// "01:02:03.004'005 - ". %02d is a minimum width, so 100 hours or more print wider.
std::string FormatLogTimestamp(uint64_t us) {
  uint64_t hours = us / 3600000000ULL;
  us %= 3600000000ULL;
  uint64_t minutes = us / 60000000ULL;
  us %= 60000000ULL;
  char buf[64];
  snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d'%03d - ", static_cast<int>(hours),
           static_cast<int>(minutes), static_cast<int>(us / 1000000),
           static_cast<int>(us % 1000000 / 1000), static_cast<int>(us % 1000));
  return buf;
}

std::string DefaultLogPath() { return JoinPath(AppDataDirectory(), "Velmora_log.txt"); }

bool OpenLog(const char* path) {
  std::string file = path ? std::string(path) : std::string();
  if (file.empty()) {
    char exe[4096];
    // readlink does not NUL-terminate, so its length is used; if it fails, a fixed relative name
    // is used.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    file = (n > 0 ? std::string(exe, n) : std::string("velmora")) + "_log.txt";
  }
  if (!OpenFile(file, false)) return false;
  // A crash report goes out with the log that is open.
  SetCrashReportLogPath(file);

  LogState& s = State();
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char when[64];
  strftime(when, sizeof when, "%d.%m.%Y %H:%M:%S", &local);
  std::string header = std::string(" --------- Log Started - ") + when + " ----------\n";
  std::lock_guard guard(s.lock);
  // The clock starts only once the file is open, so the first time stamp is close to zero.
  s.start = std::chrono::steady_clock::now();
  WriteAll(s.fd, "\xFF\xFE" + Utf16LeBytes(Utf8ToUtf16(header), true));
  return true;
}

// The path is kept so that ReopenLogForAppend can reuse it.
void CloseLog() {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  s.fd.reset();
}

bool ReopenLogForAppend() {
  std::string path = LogPath();
  return !path.empty() && OpenFile(path, true);
}

bool IsLogOpen() {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  return static_cast<bool>(s.fd);
}

std::string LogPath() {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  return s.path;
}

void EnableLogTimestamps(bool on) {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  s.timestamps = on;
}

void SetErrorReporter(const std::string& command) {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  s.errorReporter = command;
}

std::string ErrorReporter() {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  return s.errorReporter;
}

void SetApplicationName(const std::string& name) {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  s.applicationName = name;
}

std::string ApplicationName() {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  return s.applicationName;
}

namespace {
// Each thread has its own tag, so lines of tasks running side by side never pick up each other's
// tag.
thread_local std::string threadLogTag;
}  // namespace

// The enclosing tag is saved and given back by the destructor, so nested scopes must end in
// reverse order to restore the right tag.
ScopedLogTag::ScopedLogTag(std::string tag) : outer_(std::move(threadLogTag)) {
  threadLogTag = "[" + tag + "] ";
}

ScopedLogTag::~ScopedLogTag() { threadLogTag = std::move(outer_); }

void LogMessageV(const char* format, va_list args) {
  LogState& s = State();
  bool timestamps;
  std::chrono::steady_clock::time_point start;
  {
    std::lock_guard guard(s.lock);
    if (!s.fd) return;
    timestamps = s.timestamps;
    start = s.start;
  }
  // Formatting happens outside the lock; only the write is serialised.
  std::u16string line =
      Utf8ToUtf16((timestamps ? Timestamp(start) : "") + threadLogTag + FormatV(format, args));
  // One unit is kept free for the newline.
  CutUnits(line, kLineUnits - 1);
  line += u'\n';
  std::string bytes = Utf16LeBytes(line, true);
  std::lock_guard guard(s.lock);
  // Checked again because the log may have been closed while the line was being formatted; the
  // line is then dropped.
  if (s.fd) WriteAll(s.fd, bytes);
}

void LogMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogMessageV(format, args);
  va_end(args);
}

PromptAnswer ReportError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The text goes through UTF-16 so that the limit counts UTF-16 units and the cut never splits a
  // pair.
  std::u16string wide = Utf8ToUtf16(FormatV(format, args));
  va_end(args);
  CutUnits(wide, kReportUnits - 1);
  std::string text = Utf16ToUtf8(wide);
  LogMessage("MessageBox: %s", text.c_str());
  if (ErrorReporter().empty()) {
    return AskUser(text, PromptButtons::kOk, PromptIcon::kNone);
  }
  PromptAnswer answer = AskUserSendErrorReport(text);
  // SendErrorReport closes the log; it reopens it only when the reporter cannot be started.
  if (answer == PromptAnswer::kYes) SendErrorReport();
  return answer;
}

std::string SystemErrorText(int code) {
  char buf[256];
  // GNU strerror_r returns the text, possibly not in buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  if (text && *text && std::strncmp(text, "Unknown error", 13) != 0) return text;
  // Used when the text is empty or starts with "Unknown error": code 70000 gives "Unknown error:
  // 00011170 (4464)".
  snprintf(buf, sizeof buf, "Unknown error: %08x (%d)", static_cast<unsigned>(code),
           code & 0xFFFF);
  return buf;
}

void LogLastError() {
  // errno is copied first, since formatting and writing the line can change it.
  int code = errno;
  LogMessage("Last Error: %s", SystemErrorText(code).c_str());
}
