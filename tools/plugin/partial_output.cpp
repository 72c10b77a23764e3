#include "tools/plugin/partial_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/unique_names.h"

namespace {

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

// rename that never replaces: the kernel's own check where the file system has it, else a hard
// link (which fails on an existing name) followed by the removal of the old name.
int RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (link(from, to) != 0) return -1;
  unlink(from);
  return 0;
}

}  // namespace

PartialOutput::~PartialOutput() {
  Remove();
  if (fd_ >= 0) close(fd_);
}

bool PartialOutput::Create(const std::string& finalPath, std::string& error) {
  finalPath_ = finalPath;
  std::string path = PartialOutputName(finalPath);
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
                       : RenameNoReplace(path_.c_str(), finalPath_.c_str());
  if (result != 0) {
    error = "cannot name the result " + finalPath_ + ": " + std::strerror(errno);
    return false;
  }
  committed_ = true;
  SyncFolder(Folder(finalPath_));
  return true;
}

void PartialOutput::Remove() noexcept {
  if (committed_ || path_.empty()) return;
  unlink(path_.c_str());
  path_.clear();
}
