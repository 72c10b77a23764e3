/*
 * Gives the Flash Video tag code (flv_tags) a file to read and a file to write. Each entry point
 * opens the input as a regular file, wraps its descriptor in a FileFlvSource and hands it to the
 * byte-level function of the same purpose. RepairFlvFile also creates the output exclusively and
 * streams the rewritten bytes into it. A RemoveUnlessKept guard deletes that output unless the
 * rewrite and the final close both succeed.
 */
#include "media/flv_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/unique_fd.h"

namespace {

// Opens regular files only: a FIFO would block, a device never end.
UniqueFd OpenRegularForReading(const std::string& path) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer; the fstat check then
  // turns such a descriptor away.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (fd && (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) fd.reset();
  return fd;
}

class FileFlvSource : public FlvSource {
 public:
  // When fstat fails, size_ stays 0, so every walk over this source sees an empty file and finds
  // no header.
  explicit FileFlvSource(int fd) : fd_(fd) {
    struct stat st {};
    if (fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, uint8_t* data, size_t size) override {
    size_t done = 0;
    while (done < size) {
      // pread at an explicit offset leaves the descriptor's own position alone. A short read is
      // continued from where it stopped, and an interrupted call is retried.
      ssize_t n = pread(fd_, data + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes means end of file, and a negative result other than EINTR means a read error;
      // either way the caller gets the count read so far.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  int fd_;
  uint64_t size_ = 0;
};

// Removes the file it names unless committed; the repair leaves nothing half-written.
class RemoveUnlessKept {
 public:
  explicit RemoveUnlessKept(const std::string& path) : path_(path) {}
  ~RemoveUnlessKept() {
    if (!kept_) unlink(path_.c_str());
  }
  RemoveUnlessKept(const RemoveUnlessKept&) = delete;
  RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
  void Keep() { kept_ = true; }

 private:
  const std::string& path_;
  bool kept_ = false;
};

}  // namespace

FlvState InspectFlvFile(const std::string& path) {
  UniqueFd in = OpenRegularForReading(path);
  if (!in) return FlvState::kNotFlv;
  FileFlvSource source(in.get());
  return InspectFlv(source);
}

std::optional<FlvTimeSpan> ReadFlvFileTimeSpan(const std::string& path) {
  UniqueFd in = OpenRegularForReading(path);
  if (!in) return std::nullopt;
  FileFlvSource source(in.get());
  return ReadFlvTimeSpan(source);
}

FlvRewrite RepairFlvFile(const std::string& input, const std::string& output,
                         const std::function<void()>& poll) {
  FlvRewrite result;
  UniqueFd in = OpenRegularForReading(input);
  if (!in) {
    result.error = std::string("cannot open the input: ") + std::strerror(errno);
    return result;
  }
  // O_EXCL refuses an existing path, so the repair never overwrites a file it did not create.
  UniqueFd out(open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
  if (!out) {
    result.error = std::string("cannot create the copy: ") + std::strerror(errno);
    return result;
  }
  // Made only after the create succeeds, so only a file made here is ever removed; an exception
  // from poll also unlinks it as the guard unwinds.
  RemoveUnlessKept guard(output);
  FileFlvSource source(in.get());
  int writeError = 0;
  result = RewriteFlv(
      source,
      [&](const uint8_t* data, size_t size) {
        // WriteFully's nonzero result is kept as an error number and added to the message at the
        // end.
        writeError = WriteFully(out.get(), data, size);
        return writeError == 0;
      },
      poll);
  if (result.ok) {
    // The close is where a late write error shows.
    try {
      out.Close("the copy");
    } catch (const std::system_error& e) {
      writeError = e.code().value();
      result.ok = false;
      result.error = "cannot write the copy";
    }
  }
  // This appends the system reason to whichever message was set, either the sink failure from
  // RewriteFlv or the failed close.
  if (writeError != 0) result.error += std::string(": ") + std::strerror(writeError);
  if (result.ok) guard.Keep();
  return result;
}
