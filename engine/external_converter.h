// Converts one input file into one output file with the encoder program beside the executable:
// checks the input and creates the output, lets the repair program fix a compressed Flash movie
// and mends a Flash Video file whose size fields are damaged (both into temporary copies; the
// input itself is never changed), probes it,
// runs the encoder (once more with safe settings after a failure) and turns its status output
// into progress. A failed or cancelled conversion leaves neither the output nor a temporary file.
//
// One object per conversion, used on one thread (the worker's); only Receiver::SetProgress is
// called on the receiver.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/failure_cause.h"
#include "engine/receiver.h"
#include "engine/redirector.h"
#include "engine/temp_file.h"
#include "formats/conversion_settings.h"
#include "platform/cancel_request.h"
#include "platform/unique_names.h"

// The encoder failed on a Flash movie: the user is told that such inputs often cannot be read.
class ffmpeg_failed_on_swf_file_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one chunk of encoder output means: the progress its "time=" gives against a duration in
// seconds (none when it holds no usable time or the duration is unknown), and whether it belongs
// in the log (status lines ended by a carriage return only do not).
struct EncoderChunk {
  std::optional<int> percent;
  bool log = true;
};
EncoderChunk ParseEncoderChunk(std::string_view chunk, double duration);

class ExternalConverter : public CRedirector {
 public:
  ExternalConverter(const std::string& inputPath, const std::string& outputPath,
                    const ConversionSettings& settings, Receiver& receiver);
  ~ExternalConverter() override;
  void SetDisplayName(const std::string& name);
  // Where Plugin.dat and Plugin2.dat are found; ProgramDirectory() unless set.
  void SetProgramDirectory(const std::string& folder);

  // The whole conversion; returns only on success, with the output file complete. Throws
  // std::runtime_error, ffmpeg_failed_on_swf_file_error or user_cancel_error (the output file
  // is then already created and is removed by the destructor).
  void Convert();

 protected:
  void OnOutput(const char* chunk, size_t size) override;
  // Bytes free for this user on the file system of `folder`; false when unknown.
  virtual bool FreeBytes(const std::string& folder, uint64_t& bytes);

 private:
  void CheckInput();
  void CheckOutput();
  void RepairInput();
  void RepairFlvInput();
  void Probe();
  void CheckDiskSpace(const std::string& folder);
  // True when the output holds something after the encoder's 0; else notes why not.
  bool OutputWritten(const std::string& output);
  // Throws the failure message with the cause on a line of its own when it is known.
  [[noreturn]] void Fail(const std::string& failure);
  // Removes the hidden file the encoder adapter writes into, if a stopped adapter left it.
  void RemovePartialOutput() noexcept;

  std::string displayName_;
  std::string inputPath_;
  std::string outputPath_;
  ConversionSettings settings_;
  double duration_ = 0;
  bool hasVideo_ = true;
  bool hasAudio_ = true;
  TempFileHolder repairedInput_;
  TempFileHolder repairedFlv_;
  double repairedFlvSeconds_ = 0;  // the time span of the tags in the repaired copy
  TempFileHolder outputGuard_;
  Receiver& receiver_;
  std::string inputFormatName_;
  FailureFacts facts_;
  std::string partialOutput_;  // set while an encoder may write it
  std::string failure_;        // "Failed to convert NAME"
  std::string programDirectory_;
};
