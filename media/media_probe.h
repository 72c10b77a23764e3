// What the converter needs to know about an input before it builds the encoder command line.
#pragma once

#include <cstdint>
#include <string>

struct AVFormatContext;

struct InputProbe {
  // Whole seconds; 0 or less when the container does not tell.
  double duration = 0;
  // Both true unless the probe read the stream list: a failed probe keeps both stream parts.
  bool hasVideo = true;
  bool hasAudio = true;
  // The container's short name as the media libraries report it ("swf", "flv",
  // "mov,mp4,m4a,3gp,3g2,mj2"); empty when the file could not be opened.
  std::string formatName;
  // Why the input must not be converted at all (a list of other files or addresses, a pipe or a
  // device), one line for the user; empty when nothing was refused.
  std::string refusal;
  // The media libraries' error code when they could not open the input or read its streams
  // (AVERROR_INVALIDDATA: not a media file); 0 when they could.
  int error = 0;
};

// Opens `path` (a local file name, UTF-8; never read as a network address or protocol, and never
// followed to other files) with the media libraries. With `cancellable`, the cancel request ends
// every read and wait at once (the probe then returns what it has). Never throws; failures are
// logged by the libraries' log callback. Thread-safe.
InputProbe ProbeInput(const std::string& path, bool cancellable = false);

// The length in microseconds of `input`, opened from `path` with its stream information read:
// the container's own figure, except for a Flash Video file whose container does not know it, or
// gives the last timestamp of a recording that starts late: then the span of its tags'
// timestamps, read from the start and back from the end of the file. Negative when unknown.
// Thread-safe.
int64_t InputDurationMicroseconds(const AVFormatContext& input, const std::string& path);
