// Decodes one local file for a live preview: its video frames scaled into a target box (24-bit
// BGR between black margins, as the still picture), and its sound as interleaved signed 16-bit
// samples at the rate and channel count of the sound output. Times are seconds from the start of
// the file.
//
// Threads: a decoder belongs to the thread that opened it; only Interrupt may be called from
// another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "media/ffmpeg_handles.h"
#include "media/local_input.h"
#include "media/picture_fit.h"
#include "media/still_picture.h"

struct SwrContext;

class PreviewDecoder {
 public:
  struct VideoFrame {
    double time = 0;
    StillPicture picture;
  };
  struct AudioChunk {
    double time = 0;
    std::vector<int16_t> samples;  // interleaved, frames x channels
  };

  PreviewDecoder();
  ~PreviewDecoder();
  PreviewDecoder(const PreviewDecoder&) = delete;
  PreviewDecoder& operator=(const PreviewDecoder&) = delete;

  // Opens a regular file that has a decodable video or audio stream; false (logged) otherwise.
  bool Open(const std::string& path, int targetWidth, int targetHeight);
  bool HasVideo() const { return videoCodec_ != nullptr; }
  bool HasAudio() const { return audioCodec_ != nullptr; }
  // The file's length in seconds; 0 when the container does not know it.
  double DurationSeconds() const { return duration_; }

  // The sound output's format; a rate of 0 drops the sound.
  void SetAudioOutput(int rate, int channels);
  int AudioRate() const { return outRate_; }
  int AudioChannels() const { return outChannels_; }

  // Reads and decodes one packet; what it yields is appended to Video() and Audio(). False once
  // the input has ended and the decoders have given up what they held (or the read was
  // interrupted); damaged packets are skipped.
  bool DecodeMore();
  std::deque<VideoFrame>& Video() { return video_; }
  std::deque<AudioChunk>& Audio() { return audio_; }

  // Moves to `seconds` (clamped to the file): the queues are emptied, and frames and sound before
  // the target are skipped. Decoding goes on after the end, if the decoder had reached it.
  void Seek(double seconds);

  // Makes a blocked read return at once and every later one fail. Any thread.
  void Interrupt() { interrupted_.store(true); }

 private:
  bool OpenStream(AVMediaType type, int& index, CodecContextPtr& codec);
  void SendPacket(AVCodecContext* codec, const AVPacket* packet);
  void ReceiveVideo();
  void ReceiveAudio();
  double FrameTime(const AVFrame& frame, int stream) const;
  void Drain();
  static int InterruptCallback(void* self);

  LocalInput format_;
  int videoStream_ = -1;
  int audioStream_ = -1;
  CodecContextPtr videoCodec_;
  CodecContextPtr audioCodec_;
  FramePtr frame_;
  PacketPtr packet_;
  ScalerPtr scaler_;
  SwrContext* resampler_ = nullptr;
  int outRate_ = 0;
  int outChannels_ = 2;
  int targetWidth_ = 0;
  int targetHeight_ = 0;
  double duration_ = 0;
  double startTime_ = 0;  // the container's first timestamp, seconds
  double skipBefore_ = 0;
  bool ended_ = false;
  std::deque<VideoFrame> video_;
  std::deque<AudioChunk> audio_;
  std::atomic<bool> interrupted_{false};
};
