// The crash handler itself: what it learns at install time, the signal entry that stops the
// children, writes the report and starts the reporter, and the calls that keep its facts up to
// date. The report's sections are in report.cpp, the reading of /proc in proc_scan.cpp, the
// children and the reporter in child_processes.cpp.
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include "diag/crash/child_processes.h"
#include "diag/crash/facts.h"
#include "diag/crash/proc_scan.h"
#include "diag/crash/report.h"
#include "diag/crash_handler.h"
#include "diag/system_info.h"
#include "platform/paths.h"

using namespace crash;

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackSize = 256 * 1024;

// ---- State computed at install time (fixed buffers, read by the handler) ---------------------

CrashFacts g_facts;
bool g_installed = false;

// The log path, double-buffered so that a writer never changes the one the handler may read.
char g_logPaths[2][PATH_MAX];
std::atomic<int> g_activeLog{0};
std::mutex g_logPathWriters;

std::atomic<pid_t> g_childGroup{0};
std::atomic<pid_t> g_writerThread{0};
void (*g_hookWhileWriting)() = nullptr;

void CopyText(char* dst, size_t size, const std::string& text) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

const char* ActiveLogPath() { return g_logPaths[g_activeLog.load()]; }

void CrashSignalHandler(int sig, siginfo_t* info, void* context) {
  pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  pid_t writer = 0;
  if (!g_writerThread.compare_exchange_strong(writer, self)) {
    if (writer == self) _exit(255);  // the handler itself crashed: no second report
    // Another thread is writing the report and will end the process.
    for (int i = 0; i < 600; ++i) Pause(100);
    _exit(255);
  }
  StopChildAndRemoveOutput(g_childGroup.load());
  bool written =
      WriteReport(sig, info, static_cast<const ucontext_t*>(context), g_facts, g_hookWhileWriting);
  if (written && !DebuggerAttached()) StartReporter(g_facts, ActiveLogPath());
  _exit(255);
}

// ---- Facts gathered at install time ----------------------------------------------------------

std::string UserName() {
  passwd entry{};
  passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &entry, buf, sizeof buf, &found) == 0 && found && found->pw_name) {
    return found->pw_name;
  }
  const char* user = getenv("USER");
  return user && *user ? user : "Unknown";
}

void GatherFacts(const char* applicationName) {
  CrashFacts& f = g_facts;
  CopyText(f.appName, sizeof f.appName, applicationName ? applicationName : "Velmora");
  // The same folder as AppDataDirectory(), which is created only when a crash needs it.
  const char* xdgData = getenv("XDG_DATA_HOME");
  std::string dataDir = JoinPath(
      xdgData && *xdgData ? std::string(xdgData) : JoinPath(HomeDirectory(), ".local/share"),
      "Velmora");
  CopyText(f.dataDir, sizeof f.dataDir, dataDir);
  CopyText(f.reportPath, sizeof f.reportPath, JoinPath(dataDir, "ERRORLOG.TXT"));
  CopyText(f.reporterPath, sizeof f.reporterPath, JoinPath(ProgramDirectory(), "ErrorReport"));
  CopyText(g_logPaths[0], sizeof g_logPaths[0], JoinPath(dataDir, "Velmora_log.txt"));

  ssize_t n = readlink("/proc/self/exe", f.exePath, sizeof f.exePath - 1);
  f.exePath[n > 0 ? n : 0] = '\0';
  CopyText(f.exeBase, sizeof f.exeBase, BaseName(f.exePath));
  if (char* dot = std::strrchr(f.exeBase, '.'); dot && dot != f.exeBase) *dot = '\0';
  CopyText(f.userName, sizeof f.userName, UserName());

  OsRelease os = ReadOsRelease();
  CopyText(f.osName, sizeof f.osName, os.prettyName.empty() ? "Linux" : os.prettyName);
  utsname uts;
  CopyText(f.osVersion, sizeof f.osVersion, uname(&uts) == 0 ? uts.release : "unknown");

  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  f.utcOffset = local.tm_gmtoff;
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  f.processors = processors > 0 ? static_cast<int>(processors) : 1;
  PrepareMemoryReads();
}

}  // namespace

void InstallCrashHandler(const char* applicationName) {
  if (g_installed) return;
  g_installed = true;
  GatherFacts(applicationName);
  EnableCrashStackForThisThread();
  struct sigaction action {};
  action.sa_sigaction = CrashSignalHandler;
  // SA_NODEFER: a crash inside the handler enters it again, which then ends the process.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);
}

void EnableCrashStackForThisThread() {
  // Owns the calling thread's alternate stack; frees it when the thread ends.
  struct AltStack {
    void* memory = MAP_FAILED;
    AltStack() {
      memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
      if (memory == MAP_FAILED) return;
      stack_t ss{};
      ss.ss_sp = memory;
      ss.ss_size = kAltStackSize;
      if (sigaltstack(&ss, nullptr) != 0) {
        munmap(memory, kAltStackSize);
        memory = MAP_FAILED;
      }
    }
    ~AltStack() {
      if (memory == MAP_FAILED) return;
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
      munmap(memory, kAltStackSize);
    }
  };
  static thread_local AltStack stack;
  (void)stack;
}

void SetCrashReportLogPath(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  std::lock_guard guard(g_logPathWriters);
  int next = g_activeLog.load() == 0 ? 1 : 0;
  CopyText(g_logPaths[next], sizeof g_logPaths[next], path);
  g_activeLog.store(next);
}

void SetCrashChildProcessGroup(pid_t group) { g_childGroup.store(group); }

std::string CrashReportPath() { return g_installed ? g_facts.reportPath : std::string(); }

void crash_testing::SetHookWhileWriting(void (*hook)()) { g_hookWhileWriting = hook; }
