/*
 * Opens one media file, or a byte range of it, through a file descriptor that FFmpeg reads only
 * via the Read and Seek callbacks, with positions counted from the range's start. Open checks that
 * the file is regular, builds the custom I/O and format contexts, probes the format and refuses
 * list demuxers before it reads the header. io_open is replaced by RefuseOpen and the protocol
 * white list names no protocol, so a further open fails and is recorded. Fail and reset release
 * the descriptor and both contexts. SetInterrupt's callback is not touched by reset, so it holds
 * for the next Open.
 */
#include "media/local_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

#include "platform/cancel_request.h"

namespace {

// Size of the buffer allocated for the custom I/O context; reset frees it together with that
// context.
constexpr int kBufferSize = 65536;

// A protocol name that no protocol has: nested opens that a demuxer makes through its own
// context (instead of through io_open) inherit this white list and are refused.
constexpr const char* kNoProtocol = "none-at-all";

// Demuxers whose input names further inputs. Anything else that tries to open another file is
// caught when it calls io_open.
constexpr const char* kListDemuxers[] = {"concat", "hls",  "dash",     "imf",        "vobsub",
                                         "sdp",    "rtsp", "avisynth", "vapoursynth"};

}  // namespace

// av_match_name takes its first argument as one name and its second as a comma-separated list, so
// a format whose name lists several names matches when any of them is listed here. A null name is
// not a list demuxer.
bool IsListDemuxer(const char* name) {
  if (!name) return false;
  for (const char* list : kListDemuxers) {
    if (av_match_name(list, name)) return true;
  }
  return false;
}

LocalInput::~LocalInput() { reset(); }

void LocalInput::reset() noexcept {
  if (context_) avformat_close_input(&context_);  // leaves the caller's AVIOContext alone
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  error_ = 0;
  refusal_.clear();
  triedToFollow_ = false;
}

// reset clears error_, refusal_ and triedToFollow_, so they are saved first and put back for Error
// and Refusal. Always false, so that a caller can return Fail(...) directly.
bool LocalInput::Fail(int error) {
  int kept = error;
  std::string refusal = refusal_;
  bool tried = triedToFollow_;
  reset();
  error_ = kept;
  refusal_ = refusal;
  triedToFollow_ = tried;
  return false;
}

std::string LocalInput::Refusal() const {
  if (!refusal_.empty()) return refusal_;
  if (triedToFollow_) {
    return "The input refers to other files or addresses, which are never followed.";
  }
  return {};
}

bool LocalInput::Open(const std::string& path, bool cancellable, int64_t offset, int64_t length) {
  reset();
  cancellable_ = cancellable;
  // A negative offset or length is refused before anything is opened.
  if (offset < 0 || length < 0) return Fail(AVERROR(EINVAL));
  // Non-blocking: opening a FIFO for reading must not wait for a writer.
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) return Fail(AVERROR(errno));
  struct stat st {};
  if (fstat(fd_, &st) != 0) return Fail(AVERROR(errno));
  if (!S_ISREG(st.st_mode)) {
    refusal_ = "The input is not a regular file (a folder, a pipe or a device); it is not read.";
    return Fail(AVERROR(EINVAL));
  }
  // Back to blocking reads, now that the file is known to be regular.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  // An offset past the end gives an empty range. Example: a 1000-byte file with offset 200 and
  // length 300 reads bytes 200 to 499; with length 0 it reads bytes 200 to 999.
  start_ = std::min<int64_t>(offset, st.st_size);
  end_ = length > 0 ? std::min<int64_t>(start_ + length, st.st_size) : st.st_size;
  position_ = 0;

  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) return Fail(AVERROR(ENOMEM));
  io_ = avio_alloc_context(buffer, kBufferSize, 0, this, Read, nullptr, Seek);
  if (!io_) {
    av_free(buffer);
    return Fail(AVERROR(ENOMEM));
  }
  context_ = avformat_alloc_context();
  if (!context_) return Fail(AVERROR(ENOMEM));
  context_->pb = io_;
  context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  context_->opaque = this;
  context_->io_open = RefuseOpen;
  context_->protocol_whitelist = av_strdup(kNoProtocol);
  context_->interrupt_callback = {Interrupted, this};

  // The name only helps the probe (by its extension); the bytes come from io_ alone.
  const std::string url = "file:" + path;
  const AVInputFormat* format = nullptr;
  // A probe offset and maximum size of 0 let FFmpeg use its defaults; the probe reads through io_
  // only.
  int result = av_probe_input_buffer2(io_, &format, url.c_str(), context_, 0, 0);
  if (result < 0) return Fail(result);
  // A demuxer with AVFMT_NOFILE opens its own input from the name instead of reading io_, so it is
  // refused like a list demuxer.
  if (!format || (format->flags & AVFMT_NOFILE) || IsListDemuxer(format->name)) {
    refusal_ = std::string("The input is a list of other files or addresses (") +
               (format ? format->name : "?") + "), which is never followed.";
    return Fail(AVERROR(EPERM));
  }
  // A failed open frees the context and leaves null behind.
  result = avformat_open_input(&context_, url.c_str(), format, nullptr);
  if (result < 0) return Fail(result);
  // RefuseOpen may have been called while the header was read. The open then counts as failed even
  // though FFmpeg reported success.
  if (triedToFollow_) return Fail(AVERROR(EPERM));
  return true;
}

int LocalInput::Read(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<LocalInput*>(opaque);
  if (Interrupted(self)) return AVERROR_EXIT;
  // These are the bytes left in the range from the current position. A Seek past the end makes
  // this negative, which reads as end of file.
  int64_t left = self->end_ - self->start_ - self->position_;
  if (left <= 0) return AVERROR_EOF;
  size_t want = static_cast<size_t>(std::min<int64_t>(size, left));
  for (;;) {
    // pread leaves the descriptor's own offset alone and is retried on EINTR. A result of 0 means
    // the file ended before end_.
    ssize_t n = pread(self->fd_, buffer, want, self->start_ + self->position_);
    if (n > 0) {
      self->position_ += n;
      return static_cast<int>(n);
    }
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t LocalInput::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<LocalInput*>(opaque);
  const int64_t size = self->end_ - self->start_;
  // AVSEEK_SIZE asks only for the range's length and does not move the position.
  if (whence & AVSEEK_SIZE) return size;
  int64_t base = 0;
  // AVSEEK_FORCE is masked out. Positions past the end are accepted, and only a negative one is
  // refused.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = self->position_;
      break;
    case SEEK_END:
      base = size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (base + offset < 0) return AVERROR(EINVAL);
  self->position_ = base + offset;
  return self->position_;
}

int LocalInput::Interrupted(void* opaque) {
  auto* self = static_cast<LocalInput*>(opaque);
  // The cancel request counts only when Open was given cancellable. The callback from SetInterrupt
  // is checked in every case.
  if (self->cancellable_ && cancelRequested.load(std::memory_order_relaxed)) return 1;
  const AVIOInterruptCB& other = self->interrupt_;
  return other.callback && other.callback(other.opaque) ? 1 : 0;
}

int LocalInput::RefuseOpen(AVFormatContext* context, AVIOContext** /*pb*/, const char* /*url*/,
                           int /*flags*/, AVDictionary** /*options*/) {
  // Called for every nested open that FFmpeg makes through this context. The flag is kept so that
  // Open fails and Refusal reports it.
  static_cast<LocalInput*>(context->opaque)->triedToFollow_ = true;
  return AVERROR(EPERM);
}
