#include "diag/crash_handler.h"

#include <fstream>
#include <regex>
#include <signal.h>
#include <sys/ptrace.h>

#include <gtest/gtest.h>

#include "crash_test_util.h"
#include "support/environment.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the crash helper copied into a folder of its own, beside a stand-in reporter.
class CrashHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_ / "bin");
    fs::copy_file(std::string(VELMORA_BIN_DIR) + "/crash_helper", helper_);
    WriteReporterStandIn(home_ / "bin/ErrorReport", argsFile_);
  }

  // Output is merged so that r.out also carries what the handler prints on standard error.
  Command Helper(const std::vector<std::string>& args) const {
    Command command{helper_};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.environment = home_.Environment();
    command.output = OutputMode::kMerged;
    return command;
  }
  ProcessResult Run(const std::vector<std::string>& args) { return RunProcess(Helper(args)); }
  std::string Report() const { return ReadUtf16File(reportPath_); }
  // Returns an empty list when the reporter never ran within limit; tests that expect no reporter
  // pass 1s to keep waiting short.
  std::vector<std::string> ReporterArgs(std::chrono::milliseconds limit = 5s) const {
    if (!WaitForFile(argsFile_, limit)) return {};
    return ReadLines(argsFile_);
  }

  PrivateHome home_;
  // Members initialize in declaration order, so home_ must stay first: every path below is built
  // from it.
  std::string helper_ = home_ / "bin/crash_helper";
  std::string argsFile_ = home_ / "reporter-args.txt";
  std::string reportPath_ = home_.ReportPath();
  std::string logPath_ = home_.LogPath();
};

struct CrashCase {
  const char* mode;
  const char* description;  // what the first line says happened
  // Three states: null skips this check, "" requires that no access-violation line appears, and
  // any other text must appear as a whole line.
  const char* accessLine;   // the access-violation line, "" when none, null when not checked here
};

// Lets gtest print the mode instead of raw bytes when a parameterized case fails.
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.mode; }

class CrashKindTest : public CrashHandlerTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashKindTest, WritesReportStartsReporterAndExits255) {
  const CrashCase& c = GetParam();
  ProcessResult r = Run({c.mode});
  // A negative code means the process died by the signal itself, so the handler never reached its
  // own exit.
  ASSERT_GE(r.code, 0) << "ended by signal " << -r.code;
  EXPECT_EQ(r.code, 255);

  std::string bytes = ReadBytes(reportPath_);
  ASSERT_GE(bytes.size(), 2u);
  // FF FE is the UTF-16 little-endian byte-order mark the report must open with.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::string report = Report();
  // rfind with position 0 is a starts-with test.
  EXPECT_EQ(report.rfind(std::string("crash_helper caused ") + c.description + " \nin module ", 0),
            0u)
      << report.substr(0, 200);
  EXPECT_NE(report.find("\n\nException handler called in .\nError occurred at "),
            std::string::npos);
  EXPECT_NE(report.find(helper_ + ", run by "), std::string::npos);
  EXPECT_NE(report.find("\nOperating system:  "), std::string::npos);
  EXPECT_NE(report.find(" processor(s), type 8664.\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(report, std::regex("\n[0-9]+ MBytes physical memory free\\.\n")));
  if (!c.accessLine) {
  } else if (*c.accessLine) {
    EXPECT_NE(report.find(std::string("\n") + c.accessLine + "\n"), std::string::npos);
  } else {
    EXPECT_EQ(report.find("caused an access violation"), std::string::npos);
  }
  // Group 1 captures the RSP value, which the stack dump below must start from.
  std::smatch rsp;
  ASSERT_TRUE(std::regex_search(
      report, rsp,
      std::regex("\nContext:\nRDI:    0x[0-9a-f]{16}  RSI: 0x[0-9a-f]{16}  RAX:   0x[0-9a-f]{16}\n"
                 "RBX:    0x[0-9a-f]{16}  RCX: 0x[0-9a-f]{16}  RDX:   0x[0-9a-f]{16}\n"
                 "RIP:    0x[0-9a-f]{16}  RBP: 0x[0-9a-f]{16}  SegCs: 0x[0-9a-f]{16}\n"
                 "EFlags: 0x[0-9a-f]{16}  RSP: 0x([0-9a-f]{16})  SegSs: 0x[0-9a-f]{16}\n")));
  EXPECT_TRUE(std::regex_search(report, std::regex("\nBytes at CS:RIP:\n([0-9a-f?]{2} ){16}\n")));
  EXPECT_TRUE(std::regex_search(
      report, std::regex("\nModule 1\n" + helper_ +
                         "\nImage Base: 0x[0-9a-f]{16}  Image Size: 0x[0-9a-f]{16}\n"
                         "File Size:  [0-9]+ +  File Time:  [0-9]+/[0-9]+/[0-9]{4} ")));
  EXPECT_NE(report.find("/libc.so.6\n"), std::string::npos);
  // The stack dump starts at the stack pointer of the crash.
  EXPECT_NE(report.find("\n\nStack:\n0x" + rsp[1].str() + ": "), std::string::npos);
  EXPECT_TRUE(report.ends_with("\n===== [end of " + reportPath_ + "] =====\n"));

  // The reporter gets the name passed to InstallCrashHandler, the report path and the log path, in
  // that order.
  EXPECT_EQ(ReporterArgs(), (std::vector<std::string>{"CrashHelper 1.0", reportPath_, logPath_}));
}

// The number in parentheses is the Linux signal number: 0x0b SIGSEGV (stack overflows included), 4
// SIGILL, 8 SIGFPE and 6 SIGABRT.
INSTANTIATE_TEST_SUITE_P(
    Signals, CrashKindTest,
    ::testing::Values(CrashCase{"null-read", "an Access Violation (0x0000000b)",
                                "Read from location 0000000000000000 caused an access violation."},
                      CrashCase{"null-write", "an Access Violation (0x0000000b)",
                                "Write to location 0000000000000000 caused an access violation."},
                      CrashCase{"ud2", "an Illegal Instruction (0x00000004)", ""},
                      CrashCase{"div0", "an Integer Divide by Zero (0x00000008)", ""},
                      CrashCase{"abort", "a Noncontinuable Exception (0x00000006)", ""},
                      CrashCase{"stack-overflow", "a Stack Overflow (0x0000000b)", nullptr},
                      CrashCase{"thread-overflow", "a Stack Overflow (0x0000000b)", nullptr},
                      CrashCase{"threads", "an Access Violation (0x0000000b)",
                                "Write to location 0000000000000000 caused an access violation."}),
    [](const auto& info) {
      // Hyphens are not allowed in test names, so "null-read" becomes "null_read".
      std::string name = info.param.mode;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST_F(CrashHandlerTest, ReportShowsTheFaultingInstruction) {
  ProcessResult r = Run({"ud2"});
  EXPECT_EQ(r.code, 255);
  // 0f 0b is the x86 encoding of ud2.
  EXPECT_NE(Report().find("\nBytes at CS:RIP:\n0f 0b "), std::string::npos);  // ud2
}

TEST_F(CrashHandlerTest, StackOverflowReportNamesTheWriteBelowTheStack) {
  ProcessResult r = Run({"stack-overflow"});
  EXPECT_EQ(r.code, 255);
  std::string report = Report();
  EXPECT_TRUE(std::regex_search(
      report, std::regex("\nWrite to location 00007[0-9a-f]{11} caused an access violation\\.\n")));
  EXPECT_TRUE(report.ends_with("] =====\n"));
}

TEST_F(CrashHandlerTest, CrashInsideTheHandlerWritesNoSecondReportAndStartsNoReporter) {
  ProcessResult r = Run({"nested"});
  ASSERT_GE(r.code, 0) << "ended by signal " << -r.code;
  EXPECT_EQ(r.code, 255);
  std::string report = Report();
  EXPECT_EQ(report.rfind("crash_helper caused an Access Violation", 0), 0u);
  // Starting at offset 20 skips the first line's "caused an", so any hit is a second report.
  EXPECT_EQ(report.find("caused an", 20), std::string::npos) << "a second report was written";
  // No closing marker: the report stops where the handler itself crashed.
  EXPECT_EQ(report.find("===== [end of"), std::string::npos);
  EXPECT_TRUE(ReporterArgs(1s).empty());
}

TEST_F(CrashHandlerTest, CrashStopsTheEncoderAndRemovesTheUnfinishedOutput) {
  std::string output = home_ / "out.avi";
  WriteBytes(output, "half a file");
  ProcessResult r = Run({"child", output});
  EXPECT_EQ(r.code, 255);
  EXPECT_FALSE(fs::exists(output));

  std::ifstream pidFile(output + ".pid");
  pid_t child = 0;
  ASSERT_TRUE(pidFile >> child);
  // The stand-in encoder is gone, or only a zombie waiting for its new parent to reap it.
  std::string stat = ReadBytes("/proc/" + std::to_string(child) + "/stat");
  // The state letter follows ") " in /proc/PID/stat; rfind copes with command names that contain
  // parentheses, and an unreadable file counts as not running.
  size_t paren = stat.rfind(')');
  bool running = paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] != 'Z';
  // The stray process is killed before the failure is recorded, so it cannot outlive the test.
  if (running) kill(child, SIGKILL);
  EXPECT_FALSE(running);
}

TEST_F(CrashHandlerTest, SignalFromOutsideIsReportedWithoutAccessLine) {
  Process helper(Helper({"signal"}));
  // "ready" is printed only after the handler is installed; a signal sent earlier would end the
  // helper without a report.
  ASSERT_TRUE(helper.WaitForOutput("ready", 10s)) << helper.Output();  // the handler is installed
  helper.Signal(SIGSEGV);
  EXPECT_EQ(helper.Wait().code, 255);
  std::string report = Report();
  EXPECT_EQ(report.rfind("crash_helper caused an Access Violation (0x0000000b)", 0), 0u);
  // A signal sent with kill has no faulting address, so the report has no access line.
  EXPECT_EQ(report.find("caused an access violation"), std::string::npos);
  EXPECT_EQ(ReporterArgs().size(), 3u);
}

TEST_F(CrashHandlerTest, DebuggerAttachedWritesReportButStartsNoReporter) {
  // Its own fork: the child asks to be traced, and this test acts as the debugger.
  std::vector<std::string> env = home_.Environment();
  std::vector<char*> envp;
  // envp points into env's strings and is built before fork, so env must outlive the child's
  // execve.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Exit code 99 marks a refused ptrace and becomes a skip below.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(99);
    char* argv[] = {helper_.data(), const_cast<char*>("null-read"), nullptr};
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  // Act as the debugger: pass every signal on, as a debugger that does not stop on them would.
  int status = 0;
  for (;;) {
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int sig = WSTOPSIG(status);
    // The SIGTRAP stop at execve is swallowed; every other signal, SIGSEGV included, is handed
    // back so that the handler runs.
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(sig == SIGTRAP ? 0L : long{sig}));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 99) GTEST_SKIP() << "ptrace is not allowed here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
  EXPECT_TRUE(Report().ends_with("] =====\n"));
  EXPECT_TRUE(ReporterArgs(1s).empty());
}

TEST_F(CrashHandlerTest, ReportThatCannotBeCreatedIsSaidOnStandardError) {
  // A plain file where the Velmora data folder should be makes the report impossible to create.
  fs::remove(home_.DataDir() + "/Velmora");
  WriteBytes(home_.DataDir() + "/Velmora", "a file where the folder should be");
  ProcessResult r = Run({"null-read"});
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.out.find("Error creating exception report\n"), std::string::npos) << r.out;
  EXPECT_TRUE(ReporterArgs(1s).empty());
}

TEST_F(CrashHandlerTest, ReporterReceivesTheLogThatIsOpen) {
  std::string log = home_ / "elsewhere_log.txt";
  // In log mode the helper opens this log instead of the default, so the reporter's third argument
  // must name it.
  ProcessResult r = Run({"log", log});
  EXPECT_EQ(r.code, 255);
  std::vector<std::string> args = ReporterArgs();
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[2], log);
  EXPECT_TRUE(fs::exists(log));
}

}  // namespace
