// One local media file opened through the FFmpeg libraries: its facts (duration, bit rate), its
// video frames one at a time from any fraction of its length, and the current frame scaled to fit
// a target box, centred between black margins.
//
// Threads: a loader is not thread-safe. It belongs to the thread that made it, which alone calls
// it and destroys it; in the program that is the user-interface thread (the still picture and
// facts of the selected input, the live previews). The conversion worker opens its inputs at the
// same time with FFmpeg contexts of its own; the libraries need no global lock for that, and the
// only FFmpeg state both threads share is the log callback, which is thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/ffmpeg_handles.h"
#include "media/local_input.h"
#include "media/picture_fit.h"

// The scaled current frame: 24-bit BGR (blue, green, red bytes), rows top-down, `stride` bytes
// apart. `data` is null when there is nothing to paint.
struct FramePicture {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// The overall bit rate in kbit/s: the container's own when it has one, else the file size over
// the whole seconds of the duration; 0 when neither is known (a duration below one second).
int32_t BitRateKbps(int64_t containerBitsPerSecond, int64_t durationSeconds, int64_t fileSize);

// Calling order: construct; if IsOk, any of the facts; then SeekToFraction (optional),
// ReadNextFrame, and GetPicture after each successful ReadNextFrame.
//
// Painting the target box with its top-left corner at (x, y): fill each margin that is above 0
// with black (left: x, y, left wide, full height; right: x + left + picture width, y, right wide,
// full height; top: x, y, full width, top high; bottom: x, y + top + picture height, full width,
// bottom high), then draw the picture at (x + left, y + top).
class FrameLoader {
 public:
  // Opens `path` (a local file; its bytes are handed to FFmpeg as they are) for a target box of
  // targetWidth x targetHeight pixels. Never throws: on any failure nothing is held, the cause and
  // "[frame loader] constructor failed" are logged, and IsOk is false. A file without a video
  // stream, an undecodable stream, a picture too small to show and a scaler that cannot be made
  // are failures.
  FrameLoader(const std::string& path, int targetWidth, int targetHeight) noexcept;
  // The same for the media that fills `length` bytes of the file from `offset` (a length of 0:
  // up to the end), as in a browser's cache entry that stores a header before the video.
  FrameLoader(const std::string& path, int64_t offset, int64_t length, int targetWidth,
              int targetHeight) noexcept;
  ~FrameLoader();
  FrameLoader(const FrameLoader&) = delete;
  FrameLoader& operator=(const FrameLoader&) = delete;

  bool IsOk() const { return ok_; }

  // The input's duration in whole seconds (InputDurationMicroseconds); 0 when it is not known
  // (or not IsOk).
  int64_t GetDurationSeconds() const;
  // The overall bit rate in kbit/s; from the file size and duration when the container has none;
  // 0 when neither is known.
  int32_t GetBitRateKbps() const;

  // Moves to numerator / denominator of the video's length (clamped to 0..1), counted from the
  // stream's start, at the demuxer's seek point: the first key frame at or after the target, else
  // the one before it. Does nothing without a known duration or with a denominator below 1.
  // Failures are not reported: when nothing can be decoded from where the demuxer stopped, the
  // next ReadNextFrame starts again from the key frame before the target, then from the start.
  void SeekToFraction(int64_t numerator, int64_t denominator);

  // Decodes the next complete video frame. False at the end of the input (once the decoder has
  // given up the frames it held back) and on read errors; damaged packets are skipped.
  bool ReadNextFrame();

  // The current frame scaled to the picture size, made at the first call after ReadNextFrame and
  // reused until the next one. Empty before the first frame and when a frame cannot be scaled.
  FramePicture GetPicture();

  // The picture size and margins in the target box (fixed at construction).
  const PictureFit& GetFit() const { return fit_; }
  int TargetWidth() const { return targetWidth_; }
  int TargetHeight() const { return targetHeight_; }
  int SourceWidth() const { return sourceWidth_; }
  int SourceHeight() const { return sourceHeight_; }

  // The current frame's time in seconds on the video stream's clock; negative when unknown.
  double GetFrameTimeSeconds() const;

  // How many frames have been scaled so far (each at most once).
  int64_t ScaledFrameCount() const { return scaledFrames_; }

  // Releases everything; the loader is then not ok. Also run by destruction.
  void Close() noexcept;

 private:
  bool Open(const std::string& path, int64_t offset, int64_t length);
  bool FindVideoStream();
  bool OpenDecoder();
  bool PreparePicture();
  bool Fail(const char* what, int code = 0) const;
  bool ReceiveFrame();
  void RestartDecoder();
  bool SeekFallback();
  void ScaleCurrentFrame();

  LocalInput format_;
  int videoStream_ = -1;
  CodecContextPtr codec_;
  FramePtr frame_;  // the decoded frame in the source pixel format
  PacketPtr packet_;
  FramePtr picture_;  // the scaled picture, 24-bit BGR
  ScalerPtr scaler_;
  int targetWidth_ = 0;
  int targetHeight_ = 0;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  PictureFit fit_;
  bool hasFrame_ = false;   // frame_ holds a decoded picture
  bool converted_ = false;  // the current frame has been scaled (or found unscalable)
  bool pictureValid_ = false;
  bool draining_ = false;  // the input has ended; the decoder is giving up what it holds
  // After a seek, until it has shown a frame: where to start again when nothing decodes.
  struct SeekPoint {
    int64_t where;  // a timestamp of the video stream, or a byte position
    bool byPosition;
  };
  std::array<SeekPoint, 3> seekFallbacks_ = {};
  size_t nextFallback_ = seekFallbacks_.size();
  int64_t scaledFrames_ = 0;
  int64_t durationUs_ = -1;  // InputDurationMicroseconds; negative when unknown
  bool ok_ = false;
};
