// What ffmpeg may do with the input: read that one local file with the demuxer that our own look
// at it found, never a list of other files or addresses, nor a pipe or a device.
#pragma once

#include <string>
#include <vector>

struct InputPin {
  // One line for the user when the input must not be read at all; empty when it may.
  std::string refusal;
  // ffmpeg input options (they go before its "-i") that hold it to the file and the demuxer.
  std::vector<std::string> options;
};

// Looks at `path` with the media libraries. An input they cannot identify (missing, damaged) is
// left to ffmpeg, held to the demuxers that read only their own file.
InputPin PinInput(const std::string& path);

// Inserts the pin's options just before the input option "-i" of an ffmpeg argument vector.
void InsertInputOptions(std::vector<std::string>& ffmpegArgs, const InputPin& pin);
