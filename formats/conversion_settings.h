// The record through which a format's current choices reach one conversion.
#pragma once

#include <cstdint>

// Text fields point at constant catalogue texts (nullptr where absent); copied by value.
struct ConversionSettings {
  const char* containerName = nullptr;
  const char* videoCodecName = nullptr;
  const char* videoCodecTag = nullptr;
  int32_t frameRateNum = 0;
  int32_t frameRateDen = 0;
  bool audioOnly = false;
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;
  const char* audioCodecName = nullptr;
  const char* audioCodecTag = nullptr;
  int32_t sampleRate = 0;
  int32_t channels = 0;
  bool noAudio = false;
  int32_t quality = 100;
};
