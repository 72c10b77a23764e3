/*
 * Holds what every format page shares: the common frame size and rate lists, and the translation
 * of a page's stored indexes into a ConversionSettings. It also checks that each index fits its
 * list and loads and saves those indexes. Audio-only pages replace the video lists with empty
 * ones, and each step that touches video is skipped for them.
 */
#include "formats/output_format.h"

#include <algorithm>

#include "formats/registry_helper.h"

namespace {

// An index is valid when it lies in [0, size); a negative index fails.
bool InRange(int32_t index, size_t size) {
  return index >= 0 && static_cast<size_t>(index) < size;
}

}  // namespace

const std::vector<FrameSize>& OutputFormatOptionsPage::GetFrameSizes() const {
  // Index 0, {0, 0}, is the first entry of both lists and the default index.
  static const std::vector<FrameSize> kCommon = {{0, 0},      {320, 240},  {640, 480},
                                                 {1024, 768}, {1280, 1024}, {854, 480},
                                                 {1280, 720}, {1920, 1080}};
  return kCommon;
}

const std::vector<FrameRate>& OutputFormatOptionsPage::GetFrameRates() const {
  // 24000/1001 and 30000/1001 are the NTSC rates, about 23.976 and 29.97 frames a second.
  static const std::vector<FrameRate> kRates = {{0, 0},  {10, 1},         {15, 1},
                                                {20, 1}, {24000, 1001},   {24, 1},
                                                {25, 1}, {30000, 1001},   {30, 1}};
  return kRates;
}

void OutputFormatOptionsPage::ResetToDefaults() { choices_ = FormatChoices{}; }

void OutputFormatOptionsPage::GetConversionSettings(ConversionSettings& out) const {
  // Resetting first leaves every field not set below at its default, including the video fields of
  // an audio-only page.
  out = ConversionSettings{};
  out.containerName = GetContainerName();
  out.audioOnly = IsAudioOnly();
  if (!out.audioOnly) {
    // at() throws std::out_of_range for an index outside its list; ExchangeSettings resets a page
    // whose loaded indexes fail IsValid.
    const CodecChoice& video = GetVideoCodecs().at(choices_.videoCodecIndex);
    out.videoCodecName = video.encoderName;
    out.videoCodecTag = video.tag;
    const FrameRate& rate = GetFrameRates().at(choices_.frameRateIndex);
    out.frameRateNum = rate.num;
    out.frameRateDen = rate.den;
    const FrameSize& size = GetFrameSizes().at(choices_.frameSizeIndex);
    out.frameWidth = size.width;
    out.frameHeight = size.height;
  }
  const CodecChoice& audio = GetAudioCodecs().at(choices_.audioCodecIndex);
  out.audioCodecName = audio.encoderName;
  out.audioCodecTag = audio.tag;
  out.sampleRate = 0;
  // The stored channel index, 0 to 2, is passed on as is; the sample rate stays 0.
  out.channels = choices_.channelsIndex;
  out.noAudio = false;
  out.quality = choices_.quality;
}

bool OutputFormatOptionsPage::IsValid() const {
  if (!InRange(choices_.audioCodecIndex, GetAudioCodecs().size())) return false;
  // The cast to unsigned makes a negative index fail too: -1 becomes 4294967295, which is above 2.
  if (static_cast<uint32_t>(choices_.channelsIndex) > 2) return false;
  if (IsAudioOnly()) return true;
  return InRange(choices_.videoCodecIndex, GetVideoCodecs().size()) &&
         InRange(choices_.frameRateIndex, GetFrameRates().size()) &&
         InRange(choices_.frameSizeIndex, GetFrameSizes().size());
}

void OutputFormatOptionsPage::ExchangeSettings(CRegistryHelper& key) {
  if (!key.IsOpen()) return;
  // Audio-only pages neither read nor write the three video values.
  if (!IsAudioOnly()) {
    key.ExchangeDword("Video Frame Size", choices_.frameSizeIndex);
    key.ExchangeDword("Video Frame Rate", choices_.frameRateIndex);
    key.ExchangeDword("Video Codec Id", choices_.videoCodecIndex);
  }
  key.ExchangeDword("Audio Codec Id", choices_.audioCodecIndex);
  key.ExchangeDword("Audio Channels", choices_.channelsIndex);
  key.ExchangeDword("Quality", choices_.quality);
  // Only a load goes on to the clamp and the check. Quality 150 becomes 100 and -5 becomes 0; then
  // any index outside its list puts the whole page back to its defaults.
  if (key.IsSaving()) return;
  // A quality from elsewhere (an edited file) must not reach the encoder as a negative bit rate.
  choices_.quality = std::clamp(choices_.quality, 0, 100);
  if (!IsValid()) ResetToDefaults();
}

const std::vector<CodecChoice>& AudioOutputFormatOptionsPage::GetVideoCodecs() const {
  // These lists are empty, so IsValid and GetConversionSettings skip video for audio pages, where
  // at(0) would throw.
  static const std::vector<CodecChoice> kNone;
  return kNone;
}

const std::vector<FrameSize>& AudioOutputFormatOptionsPage::GetFrameSizes() const {
  static const std::vector<FrameSize> kNone;
  return kNone;
}

const std::vector<FrameRate>& AudioOutputFormatOptionsPage::GetFrameRates() const {
  static const std::vector<FrameRate> kNone;
  return kNone;
}
