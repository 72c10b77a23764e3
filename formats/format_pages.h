// The leaf format classes, in catalogue order (the position is the Format Id).
#pragma once

#include "formats/output_format.h"

// Expands to four overrides that return constant texts: the short name (the settings subkey and
// the name FindFormat matches), the title, the file extension and the container name copied into
// ConversionSettings. The #undef at the end keeps it out of files that include this header.
#define VELMORA_FORMAT_NAMES(shortName, title, extension, container) \
  const char* GetShortName() const override { return shortName; }    \
  const char* GetTitle() const override { return title; }            \
  const char* GetExtension() const override { return extension; }    \
  const char* GetContainerName() const override { return container; }

// Video pages derive from OutputFormatOptionsPage and override both codec lists; they use the
// common frame sizes and rates unless they override them, as 3GP does.
class AviPage : public OutputFormatOptionsPage {
 public:
  // A page that declares a constructor resets its choices there; the others start at the base
  // class's defaults.
  AviPage();
  VELMORA_FORMAT_NAMES("AVI", "AVI for Windows (MPEG4 + MP3)", ".avi", "avi")
  uint32_t GetIconId() const override { return 139; }
  const char* GetHelpTopic() const override { return "Html\\Avi.htm"; }
  void ResetToDefaults() override;
  const std::vector<CodecChoice>& GetVideoCodecs() const override;
  const std::vector<CodecChoice>& GetAudioCodecs() const override;
};

class WmvPage : public OutputFormatOptionsPage {
 public:
  WmvPage();
  // WMV, ASF and WMA all write the "asf" container and differ by extension, title and codec lists.
  VELMORA_FORMAT_NAMES("WMV", "WMV for Windows (WMV8 + WMA2)", ".wmv", "asf")
  uint32_t GetIconId() const override { return 141; }
  const char* GetHelpTopic() const override { return "Html\\Wmv.htm"; }
  void ResetToDefaults() override;
  const std::vector<CodecChoice>& GetVideoCodecs() const override;
  const std::vector<CodecChoice>& GetAudioCodecs() const override;
};

class AsfPage : public OutputFormatOptionsPage {
 public:
  AsfPage();
  // ASF declares no GetHelpTopic, so it gets the base class's answer, as MOV, 3GP, RM, MP4, AAC
  // and WAV do.
  VELMORA_FORMAT_NAMES("ASF", "ASF for Windows", ".asf", "asf")
  uint32_t GetIconId() const override { return 141; }
  void ResetToDefaults() override;
  const std::vector<CodecChoice>& GetVideoCodecs() const override;
  const std::vector<CodecChoice>& GetAudioCodecs() const override;
};

class MpegPage : public OutputFormatOptionsPage {
 public:
  VELMORA_FORMAT_NAMES("MPEG", "MPEG", ".mpeg", "mpeg")
  uint32_t GetIconId() const override { return 146; }
  const char* GetHelpTopic() const override { return "Html\\Mpeg.htm"; }
  const std::vector<CodecChoice>& GetVideoCodecs() const override;
  const std::vector<CodecChoice>& GetAudioCodecs() const override;
};

class Mpeg2Page : public OutputFormatOptionsPage {
 public:
  // MPEG-2 keeps the ".mpeg" extension but writes the "vob" container, and shares MPEG's help
  // topic.
  VELMORA_FORMAT_NAMES("MPEG-2", "MPEG-2 for DVD", ".mpeg", "vob")
  uint32_t GetIconId() const override { return 146; }
  const char* GetHelpTopic() const override { return "Html\\Mpeg.htm"; }
  const std::vector<CodecChoice>& GetVideoCodecs() const override;
  const std::vector<CodecChoice>& GetAudioCodecs() const override;
};

class MovPage : public OutputFormatOptionsPage {
 public:
  MovPage();
  VELMORA_FORMAT_NAMES("MOV", "MOV for Mac (MPEG4 + AAC)", ".mov", "mov")
  uint32_t GetIconId() const override { return 140; }
  void ResetToDefaults() override;
  const std::vector<CodecChoice>& GetVideoCodecs() const override;
  const std::vector<CodecChoice>& GetAudioCodecs() const override;
};

class _3gpPage : public OutputFormatOptionsPage {
 public:
  VELMORA_FORMAT_NAMES("3GP", "3GP for Mobile (MPEG4 + AAC)", ".3gp", "3gp")
  uint32_t GetIconId() const override { return 357; }
  const std::vector<CodecChoice>& GetVideoCodecs() const override;
  const std::vector<CodecChoice>& GetAudioCodecs() const override;
  // The only page that overrides GetFrameSizes, offering five sizes instead of the common eight.
  const std::vector<FrameSize>& GetFrameSizes() const override;
};

class RmPage : public OutputFormatOptionsPage {
 public:
  VELMORA_FORMAT_NAMES("RM", "RM for Real Player", ".rm", "rm")
  uint32_t GetIconId() const override { return 146; }
  const std::vector<CodecChoice>& GetVideoCodecs() const override;
  const std::vector<CodecChoice>& GetAudioCodecs() const override;
};

class Mp4Page : public OutputFormatOptionsPage {
 public:
  Mp4Page() = default;  // only the base defaults: frame size "Same as original"
  VELMORA_FORMAT_NAMES("MP4", "MP4 for iPod/PSP (MPEG4 + AAC)", ".m4v", "mp4")
  uint32_t GetIconId() const override { return 142; }
  void ResetToDefaults() override;  // also picks 640 x 480
  const std::vector<CodecChoice>& GetVideoCodecs() const override;
  const std::vector<CodecChoice>& GetAudioCodecs() const override;
};

// Audio pages derive from AudioOutputFormatOptionsPage, whose video codec, size and rate lists are
// empty, so they override only GetAudioCodecs.
class Mp3Page : public AudioOutputFormatOptionsPage {
 public:
  VELMORA_FORMAT_NAMES("MP3", "MP3 (audio only)", ".mp3", "mp3")
  uint32_t GetIconId() const override { return 144; }
  const char* GetHelpTopic() const override { return "Html\\Mp3.htm"; }
  const std::vector<CodecChoice>& GetAudioCodecs() const override;
};

class AacPage : public AudioOutputFormatOptionsPage {
 public:
  // AAC writes the "adts" container under the ".aac" extension.
  VELMORA_FORMAT_NAMES("AAC", "AAC (audio only)", ".aac", "adts")
  uint32_t GetIconId() const override { return 143; }
  const std::vector<CodecChoice>& GetAudioCodecs() const override;
};

class WavPage : public AudioOutputFormatOptionsPage {
 public:
  VELMORA_FORMAT_NAMES("WAV", "WAV (audio only)", ".wav", "wav")
  uint32_t GetIconId() const override { return 145; }
  const std::vector<CodecChoice>& GetAudioCodecs() const override;
};

class WmaPage : public AudioOutputFormatOptionsPage {
 public:
  // WMA needs its own constructor only to start at its audio default of index 1.
  WmaPage();
  VELMORA_FORMAT_NAMES("WMA", "WMA (audio only)", ".wma", "asf")
  uint32_t GetIconId() const override { return 144; }
  const char* GetHelpTopic() const override { return "Html\\Wma.htm"; }
  void ResetToDefaults() override;
  const std::vector<CodecChoice>& GetAudioCodecs() const override;
};

#undef VELMORA_FORMAT_NAMES
