// Files for the tests: a private folder that goes away, whole-file reads and writes, and waiting
// for something to appear.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole file; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// The lines of a text file, without their line feeds.
std::vector<std::string> ReadLines(const std::string& path);
// The UTF-16LE text of a file (the log, the crash report) as UTF-8, without its byte-order mark;
// CR LF stays.
std::string ReadUtf16File(const std::string& path);
// True when something (a file, a folder, a dangling link) has that name.
bool FileExists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> Listing(const std::string& folder);

// Checks `condition` every 10 ms until it holds (true) or `limit` has passed (false). For things
// that happen in another process or thread; the limit only guards against a hang.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);
bool WaitForFile(const std::string& path, std::chrono::milliseconds limit);
