// The encoder command line: the text that is logged and the argument vector that is executed
// (never through a shell; the text is not parsed again).
#pragma once

#include <string>
#include <vector>

#include "formats/conversion_settings.h"

struct EncoderCommand {
  std::string text;               // the whole line, quoted as the encoder's syntax has it
  std::vector<std::string> argv;  // argv[0] is the encoder program
  // Folder the encoder must run in (where the video hook files are), or empty for any.
  std::string workingDirectory;
};

struct EncoderJob {
  std::string programDirectory;  // folder of Plugin.dat and the hook files
  std::string inputPath;
  std::string outputPath;
  bool hasVideo = true;
  bool hasAudio = true;
  ConversionSettings settings;
};

EncoderCommand BuildCommandLine(const EncoderJob& job);

// The -qscale value for a quality of 0..99: 31 - round(quality * 30 / 100).
int QualityToQscale(int quality);
