// One item of a conversion batch: one input (a local file or a link to a video page) turned into
// one output file with one set of conversion settings.
//
// Copyable (a deep copy); a task runs once, on the conversion worker thread. Its receiver must
// outlive the run.
#pragma once

#include <mutex>
#include <string>

#include "engine/receiver.h"
#include "formats/conversion_settings.h"

class ConversionTask {
 public:
  ConversionTask(std::string source, std::string outputPath, const ConversionSettings& settings,
                 Receiver& receiver);

  // The whole task: downloads a link first, then converts. Returns normally on success (the
  // task is then succeeded); otherwise throws std::runtime_error,
  // ffmpeg_failed_on_swf_file_error or user_cancel_error and leaves no output behind.
  void Run();

  // Fetches the video of the link in source into `tempPath`.
  void Download(const std::string& tempPath);

  // Converts `inputPath` into the output path, first made unique ("name(1).ext") so that an
  // existing file is never overwritten; the unique path becomes the task's output path.
  void ConvertFile(const std::string& inputPath);

  // With a lock, the download waits for it: a batch that runs several tasks at once fetches its
  // links one at a time. Not owned; nullptr (the default) downloads at once.
  void SetDownloadLock(std::mutex* lock) { downloadLock_ = lock; }

  const std::string& source() const { return source_; }
  // The wanted output path before the run, the path actually written after it.
  const std::string& outputPath() const { return outputPath_; }
  const ConversionSettings& settings() const { return settings_; }
  bool succeeded() const { return succeeded_; }
  Receiver& receiver() const { return *receiver_; }

 private:
  std::string source_;
  std::string outputPath_;
  ConversionSettings settings_;
  bool succeeded_ = false;
  Receiver* receiver_;  // never null
  std::mutex* downloadLock_ = nullptr;
};

// True when `source` is a link to a video page rather than a local file.
bool IsTaskSourceLink(const std::string& source);
