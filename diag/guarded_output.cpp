#include "diag/guarded_output.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Two sets of buffers so that a writer never changes the one a signal handler may be reading;
// each holds the output and its hidden partial file (empty when none).
char g_paths[2][2][PATH_MAX];
std::atomic<int> g_active{-1};  // index of the buffer in use, -1 when nothing is guarded
std::mutex g_writers;

}  // namespace

void GuardOutputFile(const std::string& path, const std::string& partial) {
  if (path.size() >= PATH_MAX || partial.size() >= PATH_MAX) return;
  std::lock_guard guard(g_writers);
  int next = g_active.load() == 0 ? 1 : 0;
  std::memcpy(g_paths[next][0], path.c_str(), path.size() + 1);
  std::memcpy(g_paths[next][1], partial.c_str(), partial.size() + 1);
  g_active.store(next);
}

void UnguardOutputFile() {
  std::lock_guard guard(g_writers);
  g_active.store(-1);
}

void RemoveGuardedOutputFile() {
  int active = g_active.exchange(-1);
  if (active < 0) return;
  for (const char* path : g_paths[active]) {
    if (path[0] != '\0') unlink(path);
  }
}
