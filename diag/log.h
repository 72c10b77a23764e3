// The run log: one UTF-16LE text file per run with a header and time-stamped lines, the error box
// and the route of the media libraries' messages into the log.
// Every function here is thread-safe.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "diag/prompt.h"

#define VELMORA_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Opens (replacing) the log. With nullptr, the executable's path followed by "_log.txt".
// False when the file cannot be created; logging is then off. The log opened last is the one a
// crash report is handed over with.
bool OpenLog(const char* path);

// The default log file: <data folder>/Velmora/Velmora_log.txt.
std::string DefaultLogPath();

// Closes the log (lines are dropped until it is reopened).
void CloseLog();

// Reopens the log of the last OpenLog for appending, without a new header. False on failure.
bool ReopenLogForAppend();

// True while the log file is open.
bool IsLogOpen();

// Path given to the last OpenLog (empty before).
std::string LogPath();

void EnableLogTimestamps(bool on);
void SetErrorReporter(const std::string& command);
std::string ErrorReporter();
void SetApplicationName(const std::string& name);
std::string ApplicationName();

// While it lives, every line the calling thread writes carries "[tag] " after its time stamp, so
// that the lines of tasks running side by side can be told apart. Nests: the inner tag counts.
class ScopedLogTag {
 public:
  explicit ScopedLogTag(std::string tag);
  ~ScopedLogTag();
  ScopedLogTag(const ScopedLogTag&) = delete;
  ScopedLogTag& operator=(const ScopedLogTag&) = delete;

 private:
  std::string outer_;
};

// Writes one line (printf-style, UTF-8). Does nothing while no log is open.
void LogMessage(const char* format, ...) VELMORA_PRINTF(1, 2);
void LogMessageV(const char* format, va_list args);

// Logs "MessageBox: <text>" and shows the text to the user; with an error reporter set, offers
// to send a report (Yes starts it). Returns the user's answer.
PromptAnswer ReportError(const char* format, ...) VELMORA_PRINTF(1, 2);

// The system's text for an errno value.
std::string SystemErrorText(int code);

// Logs "Last Error: <text>" for the calling thread's errno.
void LogLastError();

// The line prefix for a time since the log was opened: "HH:MM:SS.mmm'uuu - ".
std::string FormatLogTimestamp(uint64_t microseconds);

// The callback installed with av_log_set_callback.
void FfmpegLogCallback(void* context, int level, const char* format, va_list args);

// Installs FfmpegLogCallback into the media libraries.
void InstallFfmpegLogCallback();

// For tests: forgets the media-library message state (repeat and count limits).
void ResetFfmpegLogState();
