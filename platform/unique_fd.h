// A file descriptor with one owner, and reads and writes that go on through short transfers and
// interrupted calls. The throwing helpers raise std::system_error carrying errno and what was
// being done ("cannot write settings file /x/y"); the noexcept ones return the errno instead and
// are async-signal-safe. A UniqueFd may be handed between threads but not shared.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the current descriptor (its close error is dropped) and owns `fd` instead.
  void reset(int fd = -1) noexcept;
  // Closes now and throws std::system_error ("cannot close <what>") when the system reports a
  // failure: for a written file that is where a late write error shows.
  void Close(std::string_view what);

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added; throws std::system_error "cannot open <what>".
UniqueFd OpenFile(const std::string& path, int flags, std::string_view what, mode_t mode = 0);

// Writes every byte; a write that makes no progress counts as ENOSPC. Throws std::system_error
// "cannot write <what>".
void WriteAll(int fd, const void* data, size_t size, std::string_view what);
inline void WriteAll(int fd, std::string_view data, std::string_view what) {
  WriteAll(fd, data.data(), data.size(), what);
}

// Reads until `size` bytes or the end of the file; returns how many arrived. Throws
// std::system_error "cannot read <what>" ("cannot read" when `what` is empty).
size_t ReadFull(int fd, void* data, size_t size, std::string_view what);

// Reads to the end of the file. Throws std::system_error "cannot read <what>".
std::string ReadAll(int fd, std::string_view what);

// Async-signal-safe forms that return 0 or the errno instead of throwing. WriteFully counts a
// write without progress as ENOSPC; ReadFully stops early only at the end of the file and sets
// `got` to the bytes read (also on failure).
int WriteFully(int fd, const void* data, size_t size) noexcept;
int ReadFully(int fd, void* data, size_t size, size_t& got) noexcept;
