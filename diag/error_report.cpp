#include "diag/error_report.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "diag/log.h"
#include "diag/system_info.h"
#include "platform/paths.h"

extern char** environ;

namespace {

std::string FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  std::string beside = JoinPath(ProgramDirectory(), program);
  if (access(beside.c_str(), X_OK) == 0) return beside;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = JoinPath(dir.empty() ? "." : dir, program);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return beside;
}

}  // namespace

bool StartDetachedProgram(const std::string& program, const std::vector<std::string>& args,
                          int* error) {
  std::string path = FindProgram(program);
  std::vector<char*> argv;
  argv.push_back(path.data());
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec closes it.
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) {
    *error = errno;
    return false;
  }
  pid_t child = fork();
  if (child < 0) {
    *error = errno;
    close(status[0]);
    close(status[1]);
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here: the parent may have other threads.
    close(status[0]);
    setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) {
      execve(argv[0], argv.data(), environ);
      int code = errno;
      ssize_t ignored = write(status[1], &code, sizeof code);
      (void)ignored;
      _exit(127);
    }
    if (grandchild < 0) {
      int code = errno;
      ssize_t ignored = write(status[1], &code, sizeof code);
      (void)ignored;
    }
    _exit(0);
  }
  close(status[1]);
  int code = 0;
  ssize_t n;
  do {
    n = read(status[0], &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  close(status[0]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof code)) {
    *error = code;
    return false;
  }
  return true;
}

void SendErrorReport() {
  std::string reporter = ErrorReporter();
  if (reporter.empty() || !IsLogOpen()) return;
  LogMemoryInfo();
  std::string logPath = LogPath();
  CloseLog();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string name = ApplicationName();
  if (name.empty()) name = "Velmora";
  int error = 0;
  if (StartDetachedProgram(reporter, {name, "/s", logPath}, &error)) return;
  // The reporter cannot run: keep logging so that the rest of the run is not lost.
  ReopenLogForAppend();
  LogMessage("error report: cannot start %s: %s", reporter.c_str(), SystemErrorText(error).c_str());
}
