#include "diag/error_report.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "diag/log.h"
#include "diag/system_info.h"
#include "platform/paths.h"
#include "platform/subprocess.h"

namespace {

// A bare name is looked for beside the executable first, then in PATH.
std::string FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  std::string beside = JoinPath(ProgramDirectory(), program);
  if (access(beside.c_str(), X_OK) == 0) return beside;
  std::string found = FindExecutable(program);
  return found.empty() ? beside : found;
}

}  // namespace

bool StartDetachedProgram(const std::string& program, const std::vector<std::string>& args,
                          int* error) {
  SpawnOptions options;
  options.argv.push_back(FindProgram(program));
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  *error = StartDetached(options);
  return *error == 0;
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
