/*
 * Implements the shared fuzz helpers: the scratch folder is made by mkdtemp on first request and
 * removed with its contents when the static is destroyed at exit, and the log is opened on
 * /dev/null only once.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "diag/log.h"

namespace {

struct Scratch {
  std::string path;
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::string& FuzzScratchFolder() {
  static Scratch scratch;
  return scratch.path;
}

void FuzzWriteFile(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_CHECK(fd >= 0);
  // Loops because write may take fewer bytes than asked; a zero or failed write aborts instead of
  // spinning.
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    FUZZ_CHECK(n > 0);
    data += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

void FuzzLogToNowhere() {
  static const bool opened = OpenLog("/dev/null");
  (void)opened;
}
