/*
 * Manages the hidden partial file beside an output. Create opens it exclusively under the name
 * from PartialOutputName and tries a non-blocking exclusive flock on it. Commit syncs the file and
 * renames it to the final name. Remove, or the destructor, unlinks it unless Commit succeeded.
 * Create must succeed before Commit is called, since Commit uses its descriptor and paths.
 */
#include "tools/plugin/partial_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_names.h"

namespace {

// A bare file name has an empty parent, so "." is used and the current folder is the one synced.
std::string Folder(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

PartialOutput::~PartialOutput() {
  Remove();
  if (fd_ >= 0) close(fd_);
}

bool PartialOutput::Create(const std::string& finalPath, std::string& error) {
  finalPath_ = finalPath;
  std::string path = PartialOutputName(finalPath);
  // O_EXCL makes the open fail when the name already exists, so an existing partial file is never
  // taken over.
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd_ < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  // Held until the adapter ends, however it ends: the kernel drops the lock with the process.
  flock(fd_, LOCK_EX | LOCK_NB);
  return true;
}

bool PartialOutput::Commit(bool replace, std::string& error) {
  if (fsync(fd_) != 0) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  int result = replace ? rename(path_.c_str(), finalPath_.c_str())
                       : (RenameNoReplace(path_, finalPath_) ? 0 : -1);
  if (result != 0) {
    error = "cannot name the result " + finalPath_ + ": " + std::strerror(errno);
    return false;
  }
  committed_ = true;
  // The folder is synced after the rename so that the new name itself survives a power cut; a
  // failure here is not reported.
  SyncFolder(Folder(finalPath_));
  return true;
}

void PartialOutput::Remove() noexcept {
  // path_ is cleared after unlinking, so a second call, such as the destructor's after an explicit
  // Remove, does nothing.
  if (committed_ || path_.empty()) return;
  unlink(path_.c_str());
  path_.clear();
}
