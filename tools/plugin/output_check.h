// Whether what the encoder wrote is a finished output. ffmpeg exits with 0 in cases where nothing
// usable was written (an input without a single readable packet, a disk that fills while the
// trailer is written), and a stand-in may write anything at all; the adapter therefore judges the
// result itself before it reports success: by what ffmpeg said on its error stream and by reading
// the file back.
#pragma once

#include <string>
#include <string_view>

// Watches the encoder's error stream for the failures that ffmpeg reports without failing.
// Not thread-safe.
class EncoderErrorWatch {
 public:
  void Feed(std::string_view text);
  bool DiskFull() const { return diskFull_; }
  bool TrailerFailed() const { return trailerFailed_; }

 private:
  std::string tail_;  // the end of the previous piece: a message cut in two is still seen
  bool diskFull_ = false;
  bool trailerFailed_ = false;
};

// Empty when `path` is a regular file from which the media libraries read at least one picture
// or sound packet and the encoder reported no failure; otherwise one line that says what is wrong.
std::string OutputFault(const std::string& path, const EncoderErrorWatch& watch);

// The opening of the adapter's line about an unfinished output, which the converter recognises.
inline constexpr const char* kNoFinishedOutput = "no finished output: ";
