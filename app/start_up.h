// What the desktop program does before and after its window: the command line, the feedback page
// of the uninstall switch, and the timing line that brackets the whole run in the log.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The parsed command line: plain arguments are inputs (files or links), in order; mode 1 asks for
// the uninstall-feedback page instead of the window.
struct AddFilesFromCommandLine {
  std::vector<std::string> files;
  int mode = 0;
};

// A switch starts with '-'. The exact switch "whyuninstall" sets mode 1; other switches are
// ignored. A leading '/' begins an absolute path, so "/whyuninstall" counts as the switch only when
// no such file exists (`exists` tells; the file system when empty).
AddFilesFromCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                         const std::function<bool(const std::string&)>& exists = {});

// The maker's page that asks why the program was uninstalled.
inline constexpr const char* kUninstallFeedbackPage = "https://www.kestrane.com/whyuninstall.htm";

// Opens a web page with the desktop's default program; a failure is not reported.
void OpenWebPage(const std::string& url);

// Logs its text at once and "End <text> - <elapsed>" when it goes.
class ScopedTimingLog {
 public:
  explicit ScopedTimingLog(std::string text);
  ~ScopedTimingLog();
  ScopedTimingLog(const ScopedTimingLog&) = delete;
  ScopedTimingLog& operator=(const ScopedTimingLog&) = delete;

 private:
  std::string text_;
  std::chrono::steady_clock::time_point start_;
};
