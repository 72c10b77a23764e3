/*
 * Defines each leaf page's codec lists and defaults. The lists are function-local statics, built
 * once on first call and returned by reference. Pages offering the same choices share one vector,
 * so a codec index picks the same entry in each of them. A page whose constructor does not reset
 * keeps the base defaults.
 */
#include "formats/format_pages.h"

namespace {

// Constant entries; formats offering the same choices share the same lists.
constexpr CodecChoice kMsMpeg4v3{"MS MPEG4 v3", "msmpeg4", "MP43"};
constexpr CodecChoice kMsMpeg4v2{"MS MPEG4 v2", "msmpeg4v2", "MP42"};
constexpr CodecChoice kDivx{"DivX", "mpeg4", "DIVX"};
constexpr CodecChoice kMjpeg{"MJPEG", "mjpeg", nullptr};
constexpr CodecChoice kWmv1{"Windows Media 7", "wmv1", nullptr};
constexpr CodecChoice kWmv2{"Windows Media 8", "wmv2", nullptr};
constexpr CodecChoice kMpeg1{"MPEG1", "mpeg1video", nullptr};
constexpr CodecChoice kMpeg2{"MPEG2", "mpeg2video", nullptr};
constexpr CodecChoice kMpeg4{"MPEG4", "mpeg4", nullptr};
constexpr CodecChoice kH263{"H263", "h263", nullptr};
constexpr CodecChoice kRv10{"RealVideo 1.0", "rv10", nullptr};
constexpr CodecChoice kRv20{"RealVideo 2.0", "rv20", nullptr};

constexpr CodecChoice kMp2{"mp2", "mp2", nullptr};
constexpr CodecChoice kMp3{"mp3", "libmp3lame", nullptr};
// kWma1 and kWmaV7 name the same encoder, wmav1, as kWma2 and kWmaV8 do with wmav2; only their
// texts differ.
constexpr CodecChoice kWma1{"wma1", "wmav1", nullptr};
constexpr CodecChoice kWma2{"wma2", "wmav2", nullptr};
constexpr CodecChoice kAac{"aac", "libfaac", nullptr};
constexpr CodecChoice kAc3{"ATSC A/52A (AC-3)", "ac3", nullptr};
constexpr CodecChoice kPcm{"pcm", "adpcm_ima_wav", nullptr};
constexpr CodecChoice kWmaV7{"Windows Media Audio V7", "wmav1", nullptr};
constexpr CodecChoice kWmaV8{"Windows Media Audio V8", "wmav2", nullptr};

using Codecs = std::vector<CodecChoice>;

const Codecs& WindowsMediaVideo() {
  static const Codecs list = {kWmv1, kWmv2};
  return list;
}
const Codecs& WindowsMediaAudio() {
  static const Codecs list = {kWma1, kWma2, kMp3};
  return list;
}
const Codecs& MpegAudio() {
  static const Codecs list = {kMp3, kMp2};
  return list;
}
const Codecs& Mpeg4Video() {
  static const Codecs list = {kMpeg4};
  return list;
}
const Codecs& AacOnly() {
  static const Codecs list = {kAac};
  return list;
}

// Defaults that differ from the base (every index 0, quality 100).
FormatChoices WithCodecs(int32_t video, int32_t audio) {
  FormatChoices c;
  c.videoCodecIndex = video;
  c.audioCodecIndex = audio;
  return c;
}

}  // namespace

// The qualified call runs this class's ResetToDefaults directly. WithCodecs(0, 1) starts AVI with
// MS MPEG4 v3 video and mp3 audio, index 1 of {mp2, mp3}.
AviPage::AviPage() { AviPage::ResetToDefaults(); }
void AviPage::ResetToDefaults() { choices_ = WithCodecs(0, 1); }
const Codecs& AviPage::GetVideoCodecs() const {
  static const Codecs list = {kMsMpeg4v3, kMsMpeg4v2, kDivx, kMjpeg, kWmv1, kWmv2};
  return list;
}
const Codecs& AviPage::GetAudioCodecs() const {
  static const Codecs list = {kMp2, kMp3};
  return list;
}

WmvPage::WmvPage() { WmvPage::ResetToDefaults(); }
// Index 1 of both shared Windows Media lists gives Windows Media 8 video and wma2 audio; ASF
// starts the same way.
void WmvPage::ResetToDefaults() { choices_ = WithCodecs(1, 1); }
const Codecs& WmvPage::GetVideoCodecs() const { return WindowsMediaVideo(); }
const Codecs& WmvPage::GetAudioCodecs() const { return WindowsMediaAudio(); }

AsfPage::AsfPage() { AsfPage::ResetToDefaults(); }
void AsfPage::ResetToDefaults() { choices_ = WithCodecs(1, 1); }
const Codecs& AsfPage::GetVideoCodecs() const { return WindowsMediaVideo(); }
const Codecs& AsfPage::GetAudioCodecs() const { return WindowsMediaAudio(); }

// MPEG, MPEG-2, 3GP, RM, MP3, AAC and WAV have no constructor of their own, so they start at the
// base defaults with every index 0.
const Codecs& MpegPage::GetVideoCodecs() const {
  static const Codecs list = {kMpeg1};
  return list;
}
const Codecs& MpegPage::GetAudioCodecs() const { return MpegAudio(); }

const Codecs& Mpeg2Page::GetVideoCodecs() const {
  static const Codecs list = {kMpeg2};
  return list;
}
const Codecs& Mpeg2Page::GetAudioCodecs() const { return MpegAudio(); }

MovPage::MovPage() { MovPage::ResetToDefaults(); }
// Video index 0 is MPEG4, and audio index 1 is aac in {mp3, aac}.
void MovPage::ResetToDefaults() { choices_ = WithCodecs(0, 1); }
const Codecs& MovPage::GetVideoCodecs() const { return Mpeg4Video(); }
const Codecs& MovPage::GetAudioCodecs() const {
  static const Codecs list = {kMp3, kAac};
  return list;
}

const Codecs& _3gpPage::GetVideoCodecs() const {
  static const Codecs list = {kH263};
  return list;
}
const Codecs& _3gpPage::GetAudioCodecs() const { return AacOnly(); }
// 3GP's own sizes replace the common list, so its default index 0 means 128 x 96.
const std::vector<FrameSize>& _3gpPage::GetFrameSizes() const {
  static const std::vector<FrameSize> list = {
      {128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
  return list;
}

const Codecs& RmPage::GetVideoCodecs() const {
  static const Codecs list = {kRv10, kRv20};
  return list;
}
const Codecs& RmPage::GetAudioCodecs() const {
  static const Codecs list = {kAc3};
  return list;
}

void Mp4Page::ResetToDefaults() {
  // Index 2 of the common frame sizes is 640 x 480; a newly built MP4 page, whose constructor
  // skips this, keeps index 0.
  choices_ = FormatChoices{};
  choices_.frameSizeIndex = 2;
}
const Codecs& Mp4Page::GetVideoCodecs() const { return Mpeg4Video(); }
const Codecs& Mp4Page::GetAudioCodecs() const {
  static const Codecs list = {kAac, kMp3};
  return list;
}

const Codecs& Mp3Page::GetAudioCodecs() const {
  static const Codecs list = {kMp3};
  return list;
}

const Codecs& AacPage::GetAudioCodecs() const { return AacOnly(); }

const Codecs& WavPage::GetAudioCodecs() const {
  static const Codecs list = {kPcm};
  return list;
}

WmaPage::WmaPage() { WmaPage::ResetToDefaults(); }
// Audio index 1 is Windows Media Audio V8; the video index stays 0, though this page offers no
// video.
void WmaPage::ResetToDefaults() { choices_ = WithCodecs(0, 1); }
const Codecs& WmaPage::GetAudioCodecs() const {
  static const Codecs list = {kWmaV7, kWmaV8};
  return list;
}
