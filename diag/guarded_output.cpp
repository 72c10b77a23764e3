#include "diag/guarded_output.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Two buffers so that a writer never changes the one a signal handler may be reading.
char g_paths[2][PATH_MAX];
std::atomic<int> g_active{-1};  // index of the buffer in use, -1 when nothing is guarded
std::mutex g_writers;

}  // namespace

void GuardOutputFile(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  std::lock_guard guard(g_writers);
  int next = g_active.load() == 0 ? 1 : 0;
  std::memcpy(g_paths[next], path.c_str(), path.size() + 1);
  g_active.store(next);
}

void UnguardOutputFile() {
  std::lock_guard guard(g_writers);
  g_active.store(-1);
}

void RemoveGuardedOutputFile() {
  int active = g_active.exchange(-1);
  if (active >= 0) unlink(g_paths[active]);
}
