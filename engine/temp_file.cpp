/*
 * Move-assignment and Reset delete the held file before taking the new path, so no earlier file is
 * left behind.
 */
#include "engine/temp_file.h"

#include <unistd.h>

#include <cerrno>

#include "diag/log.h"

TempFileHolder& TempFileHolder::operator=(TempFileHolder&& other) noexcept {
  if (this != &other) {
    Delete();
    path_ = std::move(other.path_);
    // Cleared so the moved-from holder deletes nothing later.
    other.path_.clear();
  }
  return *this;
}

void TempFileHolder::Reset(std::string path) {
  Delete();
  path_ = std::move(path);
}

void TempFileHolder::Delete() noexcept {
  if (path_.empty()) return;
  LogMessage("deleting temp file %s", path_.c_str());
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) LogLastError();
  path_.clear();
}
