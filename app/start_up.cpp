/*
 * Parses the program's arguments into inputs and the uninstall-feedback mode, opens web pages
 * through the desktop, and brackets a span of work in the log with a start line and an end line
 * that carries the elapsed time.
 */
#include "app/start_up.h"

#include <sys/stat.h>

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "diag/log.h"

namespace {

constexpr const char* kUninstallSwitch = "whyuninstall";
constexpr size_t kTimingTextLimit = 1040;

bool PathExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

AddFilesFromCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                         const std::function<bool(const std::string&)>& exists) {
  AddFilesFromCommandLine parsed;
  for (const std::string& arg : args) {
    if (!arg.empty() && arg[0] == '-') {
      // The text after the dash must equal the switch exactly, case included. So "-whyuninstallx"
      // and "-WhyUninstall" are dropped like any other switch.
      if (arg.compare(1, std::string::npos, kUninstallSwitch) == 0) parsed.mode = 1;
      continue;  // other switches are ignored
    }
    // "/whyuninstall" could also be a real file at the root, so stat decides unless a test passes
    // `exists`. Any other argument, including an empty one, is kept as an input.
    if (!arg.empty() && arg[0] == '/' && arg.compare(1, std::string::npos, kUninstallSwitch) == 0 &&
        !(exists ? exists(arg) : PathExists(arg))) {
      parsed.mode = 1;
      continue;
    }
    parsed.files.push_back(arg);
  }
  return parsed;
}

void OpenWebPage(const std::string& url) {
  LogMessage("[shellexec] %s", url.c_str());
  // The fallback opener is tried only when xdg-open cannot be launched.
  if (QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(url)})) return;
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

ScopedTimingLog::ScopedTimingLog(std::string text)
    : text_(std::move(text)), start_(std::chrono::steady_clock::now()) {
  // The limit counts bytes of the string, not characters.
  if (text_.size() > kTimingTextLimit) text_.resize(kTimingTextLimit);
  LogMessage("%s", text_.c_str());
}

ScopedTimingLog::~ScopedTimingLog() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start_)
                           .count();
  std::string stamp = FormatLogTimestamp(static_cast<uint64_t>(elapsed));
  // When the formatted time ends in " - ", that separator is cut so the end line does not finish
  // on a dash.
  if (stamp.size() >= 3 && stamp.compare(stamp.size() - 3, 3, " - ") == 0) stamp.resize(stamp.size() - 3);
  LogMessage("End %s - %s", text_.c_str(), stamp.c_str());
}
