/*
 * Turns one input into two time-ordered queues for a live preview: scaled video frames and 16-bit
 * audio chunks. Open sets up the input and the decoders. DecodeMore reads one packet at a time and
 * hands it to ReceiveVideo or ReceiveAudio, which append to video_ and audio_; at the end of the
 * input, Drain flushes both decoders. Seek repositions the demuxer, flushes the decoders, empties
 * the queues and sets skipBefore_, so output before the target is dropped. The resampler is built
 * from the first audio frame after Open, SetAudioOutput or Seek.
 */
#include "media/preview_decoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include "diag/log.h"

namespace {

// Logs with the "[preview]" prefix, adding FFmpeg's text for a nonzero code. Always false, so a
// caller can return it.
bool Fail(const char* what, int code = 0) {
  if (code == 0) {
    LogMessage("[preview] %s", what);
  } else {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    LogMessage("[preview] %s: %s", what, text);
  }
  return false;
}

}  // namespace

PreviewDecoder::PreviewDecoder() = default;

PreviewDecoder::~PreviewDecoder() { swr_free(&resampler_); }

// Handed to the input through SetInterrupt; the atomic load lets Interrupt on another thread stop
// a blocked read.
int PreviewDecoder::InterruptCallback(void* self) {
  return static_cast<PreviewDecoder*>(self)->interrupted_.load() ? 1 : 0;
}

bool PreviewDecoder::Open(const std::string& path, int targetWidth, int targetHeight) {
  LogMessage("[preview] file= %s", path.c_str());
  targetWidth_ = targetWidth;
  targetHeight_ = targetHeight;
  // As for the still picture: only the file itself is read, never a list of other files.
  format_.SetInterrupt({&PreviewDecoder::InterruptCallback, this});
  // Not cancellable by the process-wide request: only Interrupt ends this input's reads.
  if (!format_.Open(path, false)) {
    std::string refusal = format_.Refusal();
    if (!refusal.empty()) return Fail(refusal.c_str());
    return Fail("cannot open the file", format_.Error());
  }
  int result = avformat_find_stream_info(format_.get(), nullptr);
  // The refusal is checked before the result, because a demuxer may try to open another file while
  // it finds the stream information.
  if (std::string refusal = format_.Refusal(); !refusal.empty()) return Fail(refusal.c_str());
  if (result < 0) return Fail("no stream information", result);
  // A stream that is missing, is a cover picture or cannot be decoded leaves its codec null, which
  // HasVideo and HasAudio test.
  OpenStream(AVMEDIA_TYPE_VIDEO, videoStream_, videoCodec_);
  OpenStream(AVMEDIA_TYPE_AUDIO, audioStream_, audioCodec_);
  if (!HasVideo() && !HasAudio()) return Fail("nothing to play");
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !packet_) return Fail("out of memory");
  // A duration that is unknown or not positive leaves duration_ at 0, so Seek then does not clamp
  // at the end.
  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
    duration_ = static_cast<double>(format_->duration) / AV_TIME_BASE;
  }
  if (format_->start_time != AV_NOPTS_VALUE) {
    startTime_ = static_cast<double>(format_->start_time) / AV_TIME_BASE;
  }
  // Packets of streams that are not decoded are dropped by the demuxer.
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    if (static_cast<int>(i) != videoStream_ && static_cast<int>(i) != audioStream_) {
      format_->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  return true;
}

// Picks FFmpeg's best stream of the type. Only on success are index and codec set, so a failure
// leaves the previous values.
bool PreviewDecoder::OpenStream(AVMediaType type, int& index, CodecContextPtr& codec) {
  int found = av_find_best_stream(format_.get(), type, -1, -1, nullptr, 0);
  if (found < 0) return false;
  AVStream* stream = format_->streams[found];
  if (type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
    return false;  // a cover picture, not a video
  }
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (decoder == nullptr) return Fail("no decoder for a stream");
  CodecContextPtr context(avcodec_alloc_context3(decoder));
  if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) {
    return Fail("cannot set up a decoder");
  }
  // Lets the decoder interpret packet timestamps in the stream's time base.
  context->pkt_timebase = stream->time_base;
  int result = avcodec_open2(context.get(), decoder, nullptr);
  if (result < 0) return Fail("cannot open a decoder", result);
  index = found;
  codec = std::move(context);
  return true;
}

// Freeing the resampler makes the next audio frame build one for the new rate and channel count.
// At least one channel is kept.
void PreviewDecoder::SetAudioOutput(int rate, int channels) {
  outRate_ = rate;
  outChannels_ = std::max(1, channels);
  swr_free(&resampler_);
}

// Any read error is treated as the end of the input. The decoders are drained once, and ended_
// stops later calls.
bool PreviewDecoder::DecodeMore() {
  if (ended_ || interrupted_.load()) return false;
  int result = av_read_frame(format_.get(), packet_.get());
  if (result < 0) {
    Drain();
    ended_ = true;
    return false;
  }
  if (packet_->stream_index == videoStream_) {
    SendPacket(videoCodec_.get(), packet_.get());
    ReceiveVideo();
  } else if (packet_->stream_index == audioStream_ && outRate_ > 0) {
    SendPacket(audioCodec_.get(), packet_.get());
    ReceiveAudio();
  }
  av_packet_unref(packet_.get());
  return true;
}

void PreviewDecoder::SendPacket(AVCodecContext* codec, const AVPacket* packet) {
  int result = avcodec_send_packet(codec, packet);
  // EAGAIN and AVERROR_EOF are not logged; a packet refused with EAGAIN is not resent.
  if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
    Fail("skipping a damaged packet", result);
  }
}

// A null packet puts each decoder into drain mode, so the receive loops collect the frames it held
// back.
void PreviewDecoder::Drain() {
  if (HasVideo()) {
    SendPacket(videoCodec_.get(), nullptr);
    ReceiveVideo();
  }
  if (HasAudio() && outRate_ > 0) {
    SendPacket(audioCodec_.get(), nullptr);
    ReceiveAudio();
  }
}

// Prefers the best-effort timestamp and subtracts the container's start, so the first frame is
// near 0. Returns -1 without a timestamp; a frame before the start also comes out negative.
double PreviewDecoder::FrameTime(const AVFrame& frame, int stream) const {
  int64_t pts = frame.best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) pts = frame.pts;
  if (pts == AV_NOPTS_VALUE) return -1;
  return pts * av_q2d(format_->streams[stream]->time_base) - startTime_;
}

void PreviewDecoder::ReceiveVideo() {
  while (avcodec_receive_frame(videoCodec_.get(), frame_.get()) == 0) {
    double time = FrameTime(*frame_, videoStream_);
    if (time < 0 && !video_.empty()) time = video_.back().time;  // no timestamp: keep the order
    const AVFrame& f = *frame_;
    AVPixelFormat pixels = AVPixelFormat(f.format);
    PictureFit fit = FitPicture(f.width, f.height, targetWidth_, targetHeight_);
    // The 1 ms tolerance keeps a frame whose time falls a rounding error before the seek target.
    // Example: after Seek(10), a frame at 9.9995 s is kept.
    if (time + 0.001 >= skipBefore_ && fit.width > 0 && fit.height > 0 &&
        sws_isSupportedInput(pixels)) {
      // The cached scaler is reused when the frame's size and format are unchanged, and is
      // replaced otherwise. release hands its ownership to the call.
      scaler_.reset(sws_getCachedContext(scaler_.release(), f.width, f.height, pixels, fit.width,
                                         fit.height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                                         nullptr, nullptr));
      if (scaler_) {
        VideoFrame out;
        out.time = std::max(time, 0.0);
        StillPicture& box = out.picture;
        box.width = targetWidth_;
        box.height = targetHeight_;
        // The zeroed buffer is the black margins. dst points at the picture's top-left corner
        // inside the box, with the full box row as stride. Example: a 320-wide box with top 20 and
        // left 0 starts at byte 20 * 320 * 3.
        box.bgr.assign(static_cast<size_t>(box.width * 3) * box.height, 0);
        uint8_t* dst[4] = {
            box.bgr.data() + static_cast<size_t>(fit.top) * box.width * 3 + fit.left * 3, nullptr,
            nullptr, nullptr};
        int dstStride[4] = {box.width * 3, 0, 0, 0};
        sws_scale(scaler_.get(), f.data, f.linesize, 0, f.height, dst, dstStride);
        video_.push_back(std::move(out));
      }
    }
    av_frame_unref(frame_.get());
  }
}

void PreviewDecoder::ReceiveAudio() {
  while (avcodec_receive_frame(audioCodec_.get(), frame_.get()) == 0) {
    const AVFrame& f = *frame_;
    double time = FrameTime(f, audioStream_);
    // Built on the first frame from that frame's layout, format and rate.
    if (resampler_ == nullptr) {
      AVChannelLayout out;
      av_channel_layout_default(&out, outChannels_);
      int result =
          swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, outRate_, &frame_->ch_layout,
                              AVSampleFormat(f.format), f.sample_rate, 0, nullptr);
      av_channel_layout_uninit(&out);
      // On failure the sound is turned off: outRate_ 0 keeps later audio packets from being
      // decoded.
      if (result < 0 || swr_init(resampler_) < 0) {
        Fail("cannot convert the sound; the preview is silent");
        swr_free(&resampler_);
        outRate_ = 0;
        av_frame_unref(frame_.get());
        return;
      }
    }
    // Upper bound on output frames, including samples still buffered inside the resampler.
    const int capacity = swr_get_out_samples(resampler_, f.nb_samples);
    AudioChunk chunk;
    chunk.time = time;
    chunk.samples.resize(static_cast<size_t>(std::max(capacity, 0)) * outChannels_);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(chunk.samples.data())};
    int got = swr_convert(resampler_, out, capacity, const_cast<const uint8_t**>(f.extended_data),
                          f.nb_samples);
    av_frame_unref(frame_.get());
    // No output yet: the resampler keeps the samples for a later call.
    if (got <= 0) continue;
    chunk.samples.resize(static_cast<size_t>(got) * outChannels_);
    // A chunk without a time follows the previous one directly. Example: a previous chunk at 2.0 s
    // with 4410 frames at 44100 Hz puts this one at 2.1 s.
    if (chunk.time < 0) {
      chunk.time =
          audio_.empty()
              ? 0
              : audio_.back().time +
                    static_cast<double>(audio_.back().samples.size() / outChannels_) / outRate_;
    }
    const double length = static_cast<double>(got) / outRate_;
    // Only chunks that end at or before the target are dropped; one that straddles it is kept
    // whole.
    if (chunk.time + length <= skipBefore_) continue;
    audio_.push_back(std::move(chunk));
  }
}

void PreviewDecoder::Seek(double seconds) {
  if (duration_ > 0) seconds = std::min(seconds, duration_);
  seconds = std::max(seconds, 0.0);
  // The target is in AV_TIME_BASE units, with the start time added back. Example: a start of 1.5 s
  // and Seek(10) give 11500000.
  const int64_t target = static_cast<int64_t>((seconds + startTime_) * AV_TIME_BASE);
  // Asks for a seek point at or before the target on the default stream; av_seek_frame backward is
  // the second try.
  int result = avformat_seek_file(format_.get(), -1, INT64_MIN, target, target, 0);
  if (result < 0) result = av_seek_frame(format_.get(), -1, target, AVSEEK_FLAG_BACKWARD);
  if (result < 0) Fail("cannot seek", result);
  // A failed seek is only logged; the decoders, resampler and queues are reset anyway, so decoding
  // goes on from where the demuxer stands.
  if (videoCodec_) avcodec_flush_buffers(videoCodec_.get());
  if (audioCodec_) avcodec_flush_buffers(audioCodec_.get());
  swr_free(&resampler_);
  video_.clear();
  audio_.clear();
  skipBefore_ = seconds;
  // Clearing ended_ lets DecodeMore read again after the input had ended.
  ended_ = false;
}
