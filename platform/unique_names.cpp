#include "platform/unique_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

#include "platform/paths.h"

namespace {

bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Output names held by running conversions; the lock guards the set.
std::mutex heldLock;
std::set<std::string> held;

// Expects heldLock held.
bool Taken(const std::string& path) { return held.count(path) > 0 || PathExists(path); }

std::string FirstFreeName(const std::string& path) {
  if (!Taken(path)) return path;
  std::filesystem::path p(path);
  std::string extension = p.extension().string();  // with its dot, or empty
  std::string base = path.substr(0, path.size() - extension.size());
  for (int n = 1;; ++n) {
    std::string candidate = base + "(" + std::to_string(n) + ")" + extension;
    if (!Taken(candidate)) return candidate;
  }
}

}  // namespace

std::string MakeTempFileName() {
  static std::mutex lock;
  static std::mt19937 random(
      static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::lock_guard guard(lock);
  for (;;) {
    std::string name = "__";
    for (int i = 0; i < 8; ++i) name += kDigits[random() % 16];
    name += "__";
    std::string path = JoinPath(TempDirectory(), name);
    if (!PathExists(path)) return path;
  }
}

std::string MakeUniqueOutputName(const std::string& path) {
  std::lock_guard guard(heldLock);
  return FirstFreeName(path);
}

OutputNameHold::OutputNameHold(const std::string& wanted) {
  std::lock_guard guard(heldLock);
  path_ = FirstFreeName(wanted);
  held.insert(path_);
}

OutputNameHold::~OutputNameHold() {
  std::lock_guard guard(heldLock);
  held.erase(path_);
}
