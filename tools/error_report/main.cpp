// ErrorReport: shows the user the crash report and the run log that the program wrote, and lets
// them keep the files as one archive. It never sends anything anywhere.
//   ErrorReport APPLICATION REPORT LOG      after a crash
//   ErrorReport APPLICATION /s LOG          on the user's request
//   ErrorReport --save-to PATH ...          writes the archive into PATH (a folder or a file)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QApplication>

#include "tools/error_report/report_dialog.h"
#include "tools/error_report/report_files.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// A word the shell takes as it is.
std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string JoinFiles(const ReportRequest& r, bool quoted = false) {
  std::string out;
  for (const std::string& f : r.files)
    out += (out.empty() ? "" : " ") + (quoted ? ShellQuoted(f) : f);
  return out;
}

std::string OwnPath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("ErrorReport") : exe.string();
}

// The first line of the crash report: what happened.
std::string Summary(const ReportRequest& r) {
  if (r.onRequest) return {};
  QString text = ReadReportText(r.files.front(), 4096);
  return text.section(QLatin1Char('\n'), 0, 1).simplified().toStdString();
}

void TellOnTerminal(const ReportRequest& r) {
  std::string what = r.onRequest ? "the run log" : "an error report";
  std::fprintf(stderr, "%s wrote %s:\n", r.applicationName.c_str(), what.c_str());
  if (std::string summary = Summary(r); !summary.empty())
    std::fprintf(stderr, "  %s\n", summary.c_str());
  for (const std::string& f : r.files) std::fprintf(stderr, "  %s\n", f.c_str());
  std::fprintf(stderr,
               "To keep them in one archive in your home folder, run:\n"
               "  %s --save-to ~ %s%s %s\n"
               "Nothing has been sent anywhere.\n",
               ShellQuoted(OwnPath()).c_str(), ShellQuoted(r.applicationName).c_str(),
               r.onRequest ? " /s" : "", JoinFiles(r, true).c_str());
}

int ShowDialog(int argc, char** argv, const ReportRequest& request) {
  QApplication app(argc, argv);
  ErrorReportDialog dialog(request);
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  app.exec();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ReportRequest request;
  std::string error;
  if (!ParseReportArguments(std::vector<std::string>(argv + 1, argv + argc), &request, &error)) {
    std::fprintf(stderr, "ErrorReport: %s\n", error.c_str());
    return 2;
  }
  if (!request.saveTo.empty()) {
    std::string archive = SaveReportArchive(request, request.saveTo, &error);
    if (archive.empty()) {
      std::fprintf(stderr, "ErrorReport: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", archive.c_str());
    return 0;
  }
  if (HasDisplay()) {
    // The window runs in a child: a display that cannot be reached makes Qt abort, and then the
    // user still gets the message on the terminal.
    pid_t child = fork();
    if (child == 0) _exit(ShowDialog(argc, argv, request));
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  }
  if (isatty(STDERR_FILENO) || isatty(STDOUT_FILENO) || isatty(STDIN_FILENO)) {
    TellOnTerminal(request);
    return 0;
  }
  std::fprintf(stderr, "%s: error report files: %s\n", request.applicationName.c_str(),
               JoinFiles(request).c_str());
  return 0;
}
