// The thirteen output formats: names, extension, container, choice lists and defaults, and each
// format's current choices. One object per format, owned by the FormatCatalogue.
// Not thread-safe: the owner's thread reads and changes the choices; conversions get copies.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/conversion_settings.h"

class CRegistryHelper;

struct CodecChoice {
  const char* displayName;
  const char* encoderName;
  const char* tag;  // four-character code, or nullptr
};

struct FrameSize {
  int32_t width;  // 0 x 0: same as the source
  int32_t height;
};

struct FrameRate {
  int32_t num;  // 0 / 0: same as the source
  int32_t den;
};

// The user's choices for one format: indices into its lists, and the quality (0 to 100).
struct FormatChoices {
  int32_t videoCodecIndex = 0;
  int32_t frameRateIndex = 0;
  int32_t frameSizeIndex = 0;
  int32_t audioCodecIndex = 0;
  int32_t channelsIndex = 0;  // 0 same as the source, 1 mono, 2 stereo
  int32_t quality = 100;

  bool operator==(const FormatChoices&) const = default;
};

class OutputFormatOptionsPage {
 public:
  OutputFormatOptionsPage() = default;
  virtual ~OutputFormatOptionsPage() = default;
  OutputFormatOptionsPage(const OutputFormatOptionsPage&) = delete;
  OutputFormatOptionsPage& operator=(const OutputFormatOptionsPage&) = delete;

  virtual void GetConversionSettings(ConversionSettings& out) const;
  // Loads or saves the choices through a key opened on this format's subkey; an invalid loaded
  // state falls back to the defaults.
  virtual void ExchangeSettings(CRegistryHelper& key);
  virtual const char* GetShortName() const = 0;
  virtual const char* GetTitle() const = 0;
  virtual const char* GetExtension() const = 0;
  virtual bool IsAudioOnly() const { return false; }
  virtual uint32_t GetIconId() const { return 0; }
  virtual void ResetToDefaults();
  // Topic inside the help folder (back-slash separated, as stored), or nullptr.
  virtual const char* GetHelpTopic() const { return nullptr; }
  virtual const char* GetContainerName() const = 0;
  virtual const std::vector<CodecChoice>& GetVideoCodecs() const = 0;
  virtual const std::vector<CodecChoice>& GetAudioCodecs() const = 0;
  virtual const std::vector<FrameSize>& GetFrameSizes() const;
  virtual const std::vector<FrameRate>& GetFrameRates() const;

  bool IsValid() const;
  const FormatChoices& GetChoices() const { return choices_; }
  void SetChoices(const FormatChoices& choices) { choices_ = choices; }
  int32_t GetQuality() const { return choices_.quality; }
  void SetQuality(int32_t quality) { choices_.quality = quality; }

 protected:
  FormatChoices choices_;
};

class AudioOutputFormatOptionsPage : public OutputFormatOptionsPage {
 public:
  bool IsAudioOnly() const override { return true; }
  const std::vector<CodecChoice>& GetVideoCodecs() const override;
  const std::vector<FrameSize>& GetFrameSizes() const override;
  const std::vector<FrameRate>& GetFrameRates() const override;
};

// The channel choices every format offers, by index.
inline constexpr const char* kChannelChoices[] = {"Same as original", "Mono", "Stereo"};
