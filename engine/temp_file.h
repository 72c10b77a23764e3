// The holder that deletes a temporary file unless released.
#pragma once

#include <string>

// Owns a path (possibly empty): Delete() removes the file and logs it, Release() forgets it
// without removing it; destruction deletes. Move-only. Not thread-safe.
class TempFileHolder {
 public:
  TempFileHolder() = default;
  explicit TempFileHolder(std::string path) : path_(std::move(path)) {}
  ~TempFileHolder() { Delete(); }
  TempFileHolder(TempFileHolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  TempFileHolder& operator=(TempFileHolder&& other) noexcept;
  TempFileHolder(const TempFileHolder&) = delete;
  TempFileHolder& operator=(const TempFileHolder&) = delete;

  // Holds a new path (the one held before is deleted first).
  void Reset(std::string path);
  // Removes the file if a path is held: logs "deleting temp file <path>", and "Last Error: ..."
  // when the removal fails for another reason than a missing file. Then holds nothing.
  void Delete() noexcept;
  // Holds nothing; the file stays.
  void Release() { path_.clear(); }
  const std::string& path() const { return path_; }
  bool empty() const { return path_.empty(); }

 private:
  std::string path_;
};
