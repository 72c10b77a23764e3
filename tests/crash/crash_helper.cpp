// Installs the crash handler and then crashes on purpose, as the first argument says.
//   crash_helper MODE [GUARDED_FILE]
// MODE: null-read, null-write, ud2, div0, abort, stack-overflow, thread-overflow (on a thread of
// its own), threads (four threads crash at once), nested (the handler itself
// crashes), child (an encoder stand-in started by the redirector; its pid goes to
// GUARDED_FILE.pid), signal (waits for SIGSEGV from outside), log (opens the log named by the
// second argument instead of guarding it).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "diag/crash_handler.h"
#include "diag/guarded_output.h"
#include "diag/log.h"
#include "engine/redirector.h"

namespace {

volatile int* volatile g_null = nullptr;
volatile int g_zero = 0;

__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == -1) return 0;  // never: keeps the recursion from being infinite to the compiler
  return Recurse(depth + 1) + frame[0];
}

void CrashAgain() { *g_null = 1; }

// The encoder stand-in is started the way the converter starts the encoder, so the crash handler
// learns its process group from the redirector itself.
void StartChild(CRedirector& redirector, const std::string& pidFile) {
  EncoderCommand command;
  command.argv = {"/bin/sh", "-c", "echo $$ > \"$0\"; echo ready; exec sleep 30", pidFile};
  command.text = "stand-in encoder";
  if (!redirector.Open(command) || !redirector.ReadOutput()) std::exit(4);
}

}  // namespace

int main(int argc, char** argv) {
  InstallCrashHandler("CrashHelper 1.0");
  if (argc < 2) return 2;
  std::string mode = argv[1];
  CRedirector redirector;
  if (argc > 2 && mode == "log") {
    OpenLog(argv[2]);
  } else if (argc > 2) {
    GuardOutputFile(argv[2]);
    if (mode == "child") StartChild(redirector, std::string(argv[2]) + ".pid");
  }
  if (mode == "null-read" || mode == "child" || mode == "log") return *g_null;
  if (mode == "null-write") *g_null = 7;
  if (mode == "ud2") __builtin_trap();
  if (mode == "div0") return 10 / g_zero;
  if (mode == "abort") std::abort();
  if (mode == "stack-overflow") return Recurse(0);
  if (mode == "thread-overflow") {
    std::thread([] {
      EnableCrashStackForThisThread();
      Recurse(0);
    }).join();
  }
  if (mode == "threads") {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&go] {
        while (!go) {
        }
        *g_null = 7;
      });
    }
    go = true;
    for (std::thread& t : threads) t.join();
  }
  if (mode == "nested") {
    crash_testing::SetHookWhileWriting(CrashAgain);
    return *g_null;
  }
  if (mode == "signal") {
    std::puts("ready");
    std::fflush(stdout);
    pause();
  }
  return 3;
}
