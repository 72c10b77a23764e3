/*
 * Implements the owned descriptor's closing and the open, read and write helpers. The noexcept
 * loops WriteFully and ReadFully retry on EINTR and short transfers and return errno, while
 * WriteAll, ReadFull and ReadAll wrap them and turn a nonzero errno into std::system_error through
 * Throw.
 */
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

// The text reads "<doing> <what>: <the system's text>".
[[noreturn]] void Throw(int code, const char* doing, std::string_view what) {
  std::string text = doing;
  // An empty `what` leaves just the verb, as in "cannot read"; std::system_error adds the system's
  // text after a colon.
  if (!what.empty()) text.append(" ").append(what);
  throw std::system_error(code, std::generic_category(), text);
}

}  // namespace

void UniqueFd::reset(int fd) noexcept {
  // Resetting to the descriptor already held does not close it.
  if (fd_ >= 0 && fd_ != fd) close(fd_);
  fd_ = fd;
}

void UniqueFd::Close(std::string_view what) {
  // Releasing first means the object no longer owns the descriptor even when close fails and this
  // throws.
  int fd = release();
  // After EINTR the descriptor is gone on Linux and nothing was lost.
  if (fd >= 0 && close(fd) != 0 && errno != EINTR) Throw(errno, "cannot close", what);
}

UniqueFd OpenFile(const std::string& path, int flags, std::string_view what, mode_t mode) {
  int fd;
  do {
    // O_CLOEXEC is always added so that started programs do not inherit the file.
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Throw(errno, "cannot open", what);
  return UniqueFd(fd);
}

int WriteFully(int fd, const void* data, size_t size) noexcept {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write returning 0 would otherwise loop forever; it is reported as ENOSPC instead.
    if (n == 0) return ENOSPC;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

void WriteAll(int fd, const void* data, size_t size, std::string_view what) {
  if (int code = WriteFully(fd, data, size)) Throw(code, "cannot write", what);
}

int ReadFully(int fd, void* data, size_t size, size_t& got) noexcept {
  char* p = static_cast<char*>(data);
  got = 0;
  while (got < size) {
    ssize_t n = read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // The end of the file stops the loop with success, leaving got below size.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return 0;
}

size_t ReadFull(int fd, void* data, size_t size, std::string_view what) {
  size_t got = 0;
  if (int code = ReadFully(fd, data, size, got)) Throw(code, "cannot read", what);
  return got;
}

std::string ReadAll(int fd, std::string_view what) {
  std::string text;
  char buffer[65536];
  while (size_t n = ReadFull(fd, buffer, sizeof buffer, what)) {
    text.append(buffer, n);
    // A short read means the end of the file was reached, so the extra read that would return 0 is
    // skipped.
    if (n < sizeof buffer) break;
  }
  return text;
}
