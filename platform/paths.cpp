/*
 * Works out where things live from environment variables, the password database, /proc/self/exe
 * and the user-dirs.dirs file, falling back step by step to fixed folders. UserDir and
 * ExistingUserDir serve DefaultFolder, which tries the videos folder, then documents, then home.
 * JoinPath and DirectoryExists are the building blocks the other functions call.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // Unset and empty both give the fallback, so XDG_DATA_HOME= with no value counts as unset.
  return (v && *v) ? std::string(v) : fallback;
}

// Reads one entry such as XDG_VIDEOS_DIR="$HOME/Videos" from user-dirs.dirs.
std::string UserDir(const char* key) {
  std::ifstream in(JoinPath(ConfigHomeDirectory(), "user-dirs.dirs"));
  std::string line;
  const std::string prefix = std::string(key) + "=\"";
  while (std::getline(in, line)) {
    // Only lines of the form KEY="value" are used; the first such line for the key decides, even
    // when it then yields nothing.
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') {
      continue;
    }
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // Only a leading $HOME is expanded: "$HOME/Videos" with HOME=/home/u gives /home/u/Videos, and
    // a value starting with any other variable is not absolute and gives nothing.
    if (value.rfind("$HOME", 0) == 0) value = HomeDirectory() + value.substr(5);
    if (value.empty() || value[0] != '/') return {};
    // A user-dirs entry equal to $HOME means "not set up".
    if (std::filesystem::path(value).lexically_normal() ==
        std::filesystem::path(HomeDirectory()).lexically_normal()) {
      return {};
    }
    return value;
  }
  return {};
}

std::string ExistingUserDir(const char* key, const char* fallbackName) {
  std::string dir = UserDir(key);
  // A configured folder that does not exist falls back to the plain name under home, such as
  // $HOME/Videos; empty when neither exists.
  if (!dir.empty() && DirectoryExists(dir)) return dir;
  dir = JoinPath(HomeDirectory(), fallbackName);
  return DirectoryExists(dir) ? dir : std::string();
}

}  // namespace

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // The password record lives in static storage and is copied into the returned string at once.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string ProgramDirectory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read the current folder "." is returned.
  if (ec) return ".";
  return exe.parent_path().string();
}

std::string AppDataDirectory() {
  std::string base = EnvOr("XDG_DATA_HOME", JoinPath(HomeDirectory(), ".local/share"));
  std::string dir = JoinPath(base, "Velmora");
  // A failed creation is not reported; the path is returned either way.
  MakeDirectories(dir);
  return dir;
}

std::string ConfigHomeDirectory() {
  return EnvOr("XDG_CONFIG_HOME", JoinPath(HomeDirectory(), ".config"));
}

std::string TempDirectory() {
  std::string dir = EnvOr("TMPDIR", "/tmp");
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string DefaultFolder() {
  if (std::string videos = ExistingUserDir("XDG_VIDEOS_DIR", "Videos"); !videos.empty()) {
    return videos;
  }
  if (std::string docs = ExistingUserDir("XDG_DOCUMENTS_DIR", "Documents"); !docs.empty()) {
    return docs;
  }
  return HomeDirectory();
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  bool slashA = a.back() == '/';
  bool slashB = b.front() == '/';
  // ("/a/", "/b") gives "/a/b"; ("/a", "b") gives "/a/b"; ("/a/", "b") gives "/a/b".
  if (slashA && slashB) return a + b.substr(1);
  if (slashA || slashB) return a + b;
  return a + "/" + b;
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a directory.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The error code is not consulted; the result comes from checking afterwards, so an already
  // existing folder also gives true.
  return DirectoryExists(path);
}
