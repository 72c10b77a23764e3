// What the program shows about one input file: its duration and bit rate, its middle frame fitted
// into the preview box, and an estimate of the converted file's size at a quality.
// Every function here is thread-safe; ReadFileFacts may be slow on a slow or damaged file and is
// meant for a thread other than the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/still_picture.h"

struct FileFacts {
  bool ok = false;  // the file has a decodable video stream: the duration and bit rate are known
  int64_t durationSeconds = 0;
  int32_t bitRateKbps = 0;
  int64_t fileSize = 0;  // bytes; 0 when the file cannot be read
  // The frame from the middle of the video, centred between black margins in the target box;
  // empty when no frame could be decoded.
  StillPicture middleFrame;
};

// Opens `path` with the media libraries (never throws) and reads the facts; the middle frame is
// fitted into targetWidth x targetHeight.
FileFacts ReadFileFacts(const std::string& path, int targetWidth, int targetHeight);

// The length in bytes of a regular file; 0 when it cannot be read (a folder, a missing file).
int64_t InputFileSize(const std::string& path);

// "Duration: 01:02:05" (hours, minutes, seconds), or "Duration: n/a" when not ok.
std::string DurationText(const FileFacts& facts);
// "Bit Rate: 512 kbps", or "Bit Rate: n/a" when not ok.
std::string BitRateText(const FileFacts& facts);
inline constexpr const char* kDurationNotAvailable = "Duration: n/a";
inline constexpr const char* kBitRateNotAvailable = "Bit Rate: n/a";
inline constexpr const char* kFileSizeNotAvailable = "File Size: n/a";

// How large the output is expected to be relative to the input at a quality (0 to 104; values
// outside are clamped).
double QualityRatio(int quality);
// "File Size: 22 MB" above 10 MiB, "File Size: 2.5 MB" above 1 MiB, else "File Size: 80 KB", for
// an input of inputBytes converted at quality.
std::string SizeEstimateText(int64_t inputBytes, int quality);

// Writes the picture as a PNG file; false (with `error` set) when it cannot.
bool WritePng(const StillPicture& picture, const std::string& path, std::string& error);
