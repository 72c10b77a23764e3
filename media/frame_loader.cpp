#include "media/frame_loader.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <string>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include "diag/log.h"
#include "media/media_probe.h"

namespace {

// A decoder that keeps failing after the input has ended is given up after this many errors.
constexpr int kMaxDrainErrors = 64;

// The video stream's length and start in its own time base; the container's length when the
// stream does not know its own. False when neither is known.
bool StreamSpan(int64_t containerDuration, const AVStream& stream, int64_t& start,
                int64_t& length) {
  start = stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time;
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
    length = stream.duration;
    return true;
  }
  if (containerDuration <= 0) return false;
  length = av_rescale_q(containerDuration, AV_TIME_BASE_Q, stream.time_base);
  return length > 0;
}

}  // namespace

FrameLoader::FrameLoader(const std::string& path, int targetWidth, int targetHeight) noexcept
    : FrameLoader(path, 0, 0, targetWidth, targetHeight) {}

FrameLoader::FrameLoader(const std::string& path, int64_t offset, int64_t length,
                         int targetWidth, int targetHeight) noexcept
    : targetWidth_(targetWidth), targetHeight_(targetHeight) {
  LogMessage("[frame loader] file= %s", path.c_str());
  try {
    ok_ = Open(path, offset, length);
  } catch (const std::exception& e) {  // out of memory while building a name or an option
    LogMessage("[frame loader] %s", e.what());
    ok_ = false;
  }
  if (!ok_) {
    Close();
    LogMessage("[frame loader] constructor failed");
  }
}

FrameLoader::~FrameLoader() { Close(); }

bool FrameLoader::Fail(const char* what, int code) const {
  if (code == 0) {
    LogMessage("[frame loader] %s", what);
  } else {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    LogMessage("[frame loader] %s: %s", what, text);
  }
  return false;
}

bool FrameLoader::Open(const std::string& path, int64_t offset, int64_t length) {
  if (offset < 0 || length < 0) return Fail("invalid byte range");
  // Only the file itself is read (or its byte range): a pipe, a device or a list of other files
  // is refused.
  if (!format_.Open(path, false, offset, length)) {
    std::string refusal = format_.Refusal();
    if (!refusal.empty()) return Fail(refusal.c_str());
    return Fail("cannot open the file", format_.Error());
  }
  if (!FindVideoStream()) return false;
  durationUs_ = InputDurationMicroseconds(*format_, path);
  return OpenDecoder() && PreparePicture();
}

bool FrameLoader::FindVideoStream() {
  int result = avformat_find_stream_info(format_.get(), nullptr);
  if (std::string refusal = format_.Refusal(); !refusal.empty()) return Fail(refusal.c_str());
  if (result < 0) return Fail("cannot read the stream information", result);
  for (unsigned i = 0; i < format_->nb_streams && videoStream_ < 0; ++i) {
    if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) videoStream_ = int(i);
  }
  if (videoStream_ < 0) return Fail("no video stream");
  // Only the video is decoded: the demuxer may skip the rest, which makes seeking in a file
  // without an index (read from the start up to the target) several times faster.
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    if (int(i) != videoStream_) format_->streams[i]->discard = AVDISCARD_ALL;
  }
  return true;
}

bool FrameLoader::OpenDecoder() {
  AVStream* stream = format_->streams[videoStream_];
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) return Fail("no decoder for the video stream");

  codec_.reset(avcodec_alloc_context3(decoder));
  if (!codec_) return Fail("out of memory");
  int result = avcodec_parameters_to_context(codec_.get(), stream->codecpar);
  if (result < 0) return Fail("cannot set up the decoder", result);
  codec_->pkt_timebase = stream->time_base;
  sourceWidth_ = codec_->width;
  sourceHeight_ = codec_->height;
  result = avcodec_open2(codec_.get(), decoder, nullptr);
  if (result < 0) return Fail("cannot open the decoder", result);
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !packet_) return Fail("out of memory");
  return true;
}

bool FrameLoader::PreparePicture() {
  if (sourceWidth_ <= 0 || sourceHeight_ <= 0) return Fail("the video has no frame size");

  fit_ = FitPicture(sourceWidth_, sourceHeight_, targetWidth_, targetHeight_);
  if (fit_.width <= 0 || fit_.height <= 0) return Fail("the picture is too small to show");
  picture_.reset(av_frame_alloc());
  if (!picture_) return Fail("out of memory");
  picture_->format = AV_PIX_FMT_BGR24;
  picture_->width = fit_.width;
  picture_->height = fit_.height;
  int result = av_frame_get_buffer(picture_.get(), 0);
  if (result < 0) return Fail("cannot allocate the picture", result);
  // The scaler aborts the process on a pixel format it does not know: ask it first.
  if (!sws_isSupportedInput(codec_->pix_fmt)) return Fail("cannot create the scaler");
  scaler_.reset(sws_getContext(sourceWidth_, sourceHeight_, codec_->pix_fmt, fit_.width,
                               fit_.height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr,
                               nullptr));
  if (!scaler_) return Fail("cannot create the scaler");
  converted_ = false;
  return true;
}

void FrameLoader::Close() noexcept {
  frame_.reset();
  picture_.reset();
  codec_.reset();
  format_.reset();
  scaler_.reset();
  packet_.reset();
  videoStream_ = -1;
  durationUs_ = -1;
  hasFrame_ = converted_ = pictureValid_ = draining_ = false;
  ok_ = false;
}

int64_t FrameLoader::GetDurationSeconds() const {
  if (!format_ || durationUs_ < 0) return 0;
  return durationUs_ / AV_TIME_BASE;
}

int32_t BitRateKbps(int64_t containerBitsPerSecond, int64_t durationSeconds, int64_t fileSize) {
  int64_t kbps = 0;
  if (containerBitsPerSecond > 0) {
    kbps = containerBitsPerSecond / 1000;
  } else if (durationSeconds > 0 && fileSize > 0) {
    kbps = fileSize / durationSeconds * 8 / 1000;
  }
  return static_cast<int32_t>(std::min<int64_t>(kbps, std::numeric_limits<int32_t>::max()));
}

int32_t FrameLoader::GetBitRateKbps() const {
  if (!format_) return 0;
  int64_t size = format_->pb ? avio_size(format_->pb) : -1;
  return BitRateKbps(format_->bit_rate, GetDurationSeconds(), size);
}

void FrameLoader::SeekToFraction(int64_t numerator, int64_t denominator) {
  if (!ok_ || denominator < 1) return;
  const AVStream& stream = *format_->streams[videoStream_];
  int64_t start = 0;
  int64_t length = 0;
  if (!StreamSpan(durationUs_, stream, start, length)) return;
  numerator = std::clamp<int64_t>(numerator, 0, denominator);
  int64_t target = start + av_rescale(length, numerator, denominator);
  // The seek point is the first key frame at or after the target; when there is none (a video
  // with few key frames), the one before it.
  if (av_seek_frame(format_.get(), videoStream_, target, 0) < 0) {
    av_seek_frame(format_.get(), videoStream_, target, AVSEEK_FLAG_BACKWARD);
  }
  RestartDecoder();
  seekFallbacks_ = {SeekPoint{target, false}, SeekPoint{0, true}, SeekPoint{start, false}};
  nextFallback_ = 0;
}

void FrameLoader::RestartDecoder() {
  avcodec_flush_buffers(codec_.get());
  hasFrame_ = converted_ = pictureValid_ = draining_ = false;
}

bool FrameLoader::SeekFallback() {
  // Some demuxers report success yet stop on a frame that needs an earlier key frame, or past the
  // data of a cut file, so nothing decodes up to the end. Start again from the key frame before
  // the target, and failing that from the beginning of the stream.
  while (nextFallback_ < seekFallbacks_.size()) {
    const SeekPoint& point = seekFallbacks_[nextFallback_++];
    if (av_seek_frame(format_.get(), point.byPosition ? -1 : videoStream_, point.where,
                      point.byPosition ? AVSEEK_FLAG_BYTE : AVSEEK_FLAG_BACKWARD) >= 0) {
      RestartDecoder();
      return true;
    }
  }
  return false;
}

bool FrameLoader::ReadNextFrame() {
  hasFrame_ = converted_ = pictureValid_ = false;
  if (!ok_) return false;
  hasFrame_ = ReceiveFrame();
  while (!hasFrame_ && SeekFallback()) hasFrame_ = ReceiveFrame();
  if (hasFrame_) nextFallback_ = seekFallbacks_.size();  // the seek has shown a frame
  return hasFrame_;
}

bool FrameLoader::ReceiveFrame() {
  int drainErrors = 0;
  for (;;) {
    int result = avcodec_receive_frame(codec_.get(), frame_.get());
    if (result >= 0) return true;
    if (result == AVERROR_EOF) return false;
    if (draining_) {
      // Nothing more to send: a damaged frame is skipped, a decoder that only fails is left.
      if (result == AVERROR(EAGAIN) || ++drainErrors > kMaxDrainErrors) return false;
      continue;
    }
    if (av_read_frame(format_.get(), packet_.get()) < 0) {
      draining_ = true;  // end of input or a read error: take the frames the decoder holds back
      avcodec_send_packet(codec_.get(), nullptr);
      continue;
    }
    if (packet_->stream_index == videoStream_) {
      avcodec_send_packet(codec_.get(), packet_.get());  // a damaged packet is skipped
    }
    av_packet_unref(packet_.get());
  }
}

FramePicture FrameLoader::GetPicture() {
  if (!ok_ || !hasFrame_) return {};
  if (!converted_) {
    ScaleCurrentFrame();
    converted_ = true;
  }
  if (!pictureValid_) return {};
  return {picture_->data[0], fit_.width, fit_.height, picture_->linesize[0]};
}

void FrameLoader::ScaleCurrentFrame() {
  // Frames may change size or pixel format within a stream: the scaler follows the frame, the
  // picture keeps its size. The scaler aborts the process on a format it does not know.
  pictureValid_ = false;
  AVPixelFormat format = AVPixelFormat(frame_->format);
  bool usable = frame_->width > 0 && frame_->height > 0 && sws_isSupportedInput(format);
  if (usable) {
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame_->width, frame_->height, format,
                                       fit_.width, fit_.height, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                       nullptr, nullptr, nullptr));
  }
  if (!usable || !scaler_) {
    LogMessage("[frame loader] cannot scale a %dx%d frame", frame_->width, frame_->height);
    return;
  }
  sws_scale(scaler_.get(), frame_->data, frame_->linesize, 0, frame_->height, picture_->data,
            picture_->linesize);
  pictureValid_ = true;
  ++scaledFrames_;
}

double FrameLoader::GetFrameTimeSeconds() const {
  if (!ok_ || !hasFrame_ || frame_->best_effort_timestamp == AV_NOPTS_VALUE) return -1;
  return double(frame_->best_effort_timestamp) * av_q2d(format_->streams[videoStream_]->time_base);
}
