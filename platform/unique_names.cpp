#include "platform/unique_names.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace {

constexpr const char* kPartialMark = ".partial";

bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The longest file name the folder takes (255 on the usual file systems).
size_t NameLimit(const std::string& folder) {
  long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : 255;
}

// The longest head of `text` of at most `bytes` bytes that does not cut a UTF-8 sequence.
std::string Head(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// FNV-1a, as 8 hex digits.
std::string Hash(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", h);
  return hex;
}

struct NameParts {
  std::string folder;  // with its trailing '/', or empty
  std::string stem;
  std::string extension;  // with its dot, or empty
};

NameParts Split(const std::string& path) {
  NameParts p;
  size_t slash = path.rfind('/');
  p.folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = path.substr(p.folder.size());
  p.extension = std::filesystem::path(name).extension().string();
  p.stem = name.substr(0, name.size() - p.extension.size());
  return p;
}

// Output names held by running conversions; the lock guards the set.
std::mutex heldLock;
std::set<std::string> held;

// Expects heldLock held. A name is taken while a run holds it, while its file exists, and while
// its hidden partial file exists (a run is still writing it).
bool Taken(const std::string& path) {
  return held.count(path) > 0 || PathExists(path) || PathExists(PartialOutputName(path));
}

std::string FirstFreeName(const std::string& path) {
  NameParts p = Split(path);
  const size_t limit = NameLimit(p.folder);
  // A name too long for the folder loses the end of its stem, never its number or extension.
  auto fit = [&p, limit](const std::string& number) {
    size_t fixed = number.size() + p.extension.size();
    std::string stem = fixed < limit ? Head(p.stem, limit - fixed) : p.stem;
    return p.folder + stem + number + p.extension;
  };
  std::string plain = fit("");
  if (!Taken(plain)) return plain;
  for (int n = 1;; ++n) {
    std::string candidate = fit("(" + std::to_string(n) + ")");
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

std::string PartialOutputName(const std::string& path) {
  NameParts p = Split(path);
  size_t limit = NameLimit(p.folder);
  std::string name = "." + p.stem + kPartialMark + p.extension;
  if (name.size() <= limit) return p.folder + name;
  std::string hash = "~" + Hash(p.stem + p.extension);
  size_t fixed = 1 + hash.size() + std::string(kPartialMark).size() + p.extension.size();
  std::string stem = fixed < limit ? Head(p.stem, limit - fixed) : std::string();
  return p.folder + "." + stem + hash + kPartialMark + p.extension;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails on an existing name as well.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}
