// Why a conversion failed, as one more line under "Failed to convert NAME" when the cause is
// known: an encoder program that cannot be started, a full disk, an input that is not media or
// cannot be read, an input without the sound or picture the format needs, or an encoder that
// finished without a usable output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "media/media_probe.h"

// Remembers what the encoder's output says about a failure. Fed with the output in any pieces;
// not thread-safe.
class EncoderOutputScan {
 public:
  void Feed(std::string_view chunk);

  bool diskFull = false;
  // "PROGRAM: REASON" when the adapter could not start the encoder; empty otherwise.
  std::string cannotStart;
  // What the adapter found wrong with an output the encoder called finished; empty otherwise.
  std::string unfinishedOutput;

 private:
  void TakeLine(std::string_view line);
  std::string pending_;  // the last line, not finished yet
};

struct FailureFacts {
  // errno of a failed start of the encoder program itself; 0 when it started.
  int startError = 0;
  std::string encoderProgram;
  EncoderOutputScan scan;
  // The converter's own findings: free space too low to go on, an output missing or empty.
  bool diskFull = false;
  int64_t freeMegabytes = -1;  // what the free-space check measured; -1 when it did not
  std::string outputFault;
  std::string outputFolder;
  InputProbe probe;
  bool audioOnlyFormat = false;
};

// One line for the user, or empty when the cause is not known.
std::string FailureCause(const FailureFacts& facts);
