// One local media file opened for the media libraries so that only that file is ever read: its
// name is never taken as a protocol or an address, a pipe or a device is refused before anything
// waits on it, and a demuxer that would open further files or addresses (a concat list, a
// playlist, a manifest, a session description) is refused instead of followed.
//
// Used by the probe, the frame loader and the encoder adapter. Not thread-safe: one owner.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

class LocalInput {
 public:
  LocalInput() = default;
  ~LocalInput();
  LocalInput(const LocalInput&) = delete;
  LocalInput& operator=(const LocalInput&) = delete;

  // Opens `path` (bytes as they are, UTF-8 on this system) and reads its header. With
  // `cancellable`, the process-wide cancel request ends every read and wait at once (the open
  // then fails with AVERROR_EXIT). With a byte range, the media are the `length` bytes from
  // `offset` (a length of 0: up to the end of the file). False on any failure: Refusal() tells
  // why an input was refused on purpose, Error() holds the media libraries' code of any other
  // failure.
  bool Open(const std::string& path, bool cancellable, int64_t offset = 0, int64_t length = 0);

  // Another reason to end every read and wait at once, checked like the cancel request (for a
  // player that is stopped); set before Open.
  void SetInterrupt(const AVIOInterruptCB& interrupt) { interrupt_ = interrupt; }

  // Releases everything; the object can be opened again.
  void reset() noexcept;

  AVFormatContext* get() const { return context_; }
  AVFormatContext& operator*() const { return *context_; }
  AVFormatContext* operator->() const { return context_; }
  explicit operator bool() const { return context_ != nullptr; }

  // One line for the user when the input was refused on purpose (or a demuxer tried to open
  // another file or address after opening): empty otherwise.
  std::string Refusal() const;
  // The media libraries' error code of the last failure (0 when none).
  int Error() const { return error_; }

 private:
  static int Read(void* opaque, uint8_t* buffer, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);
  static int Interrupted(void* opaque);
  static int RefuseOpen(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                        AVDictionary** options);
  bool Fail(int error);

  int fd_ = -1;
  int64_t start_ = 0;     // where the media begin in the file
  int64_t end_ = 0;       // where they end
  int64_t position_ = 0;  // of the next read, counted from start_
  AVIOContext* io_ = nullptr;
  AVFormatContext* context_ = nullptr;
  bool cancellable_ = false;
  AVIOInterruptCB interrupt_ = {nullptr, nullptr};
  int error_ = 0;
  std::string refusal_;         // the reason given at Open
  bool triedToFollow_ = false;  // a demuxer asked to open something else
};

// True for the demuxers that read a list of other files or addresses.
bool IsListDemuxer(const char* name);
