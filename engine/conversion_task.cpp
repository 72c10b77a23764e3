#include "engine/conversion_task.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "diag/log.h"
#include "engine/external_converter.h"
#include "platform/temp_file.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Picks the first free "name(N).ext" and creates it empty in one step (O_EXCL), so that a file
// another program creates meanwhile under the same name is never truncated by the converter.
// Returns `wanted` unchanged when the folder does not let us create anything: the converter
// then reports that with its own message.
std::string ReserveOutputName(const std::string& wanted, bool& reserved) {
  reserved = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = MakeUniqueOutputName(wanted);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      reserved = true;
      return path;
    }
    if (errno != EEXIST) return path;
  }
  return MakeUniqueOutputName(wanted);
}

}  // namespace

bool IsTaskSourceLink(const std::string& source) {
  return StartsWith(source, "http://") || StartsWith(source, "https://");
}

std::string TaskDisplayName(const std::string& source) {
  if (IsTaskSourceLink(source)) return source;
  return std::filesystem::path(source).stem().string();
}

ConversionTask::ConversionTask(std::string source, std::string outputPath,
                               const ConversionSettings& settings, Receiver& receiver)
    : source_(std::move(source)),
      outputPath_(std::move(outputPath)),
      settings_(settings),
      receiver_(&receiver) {}

void ConversionTask::Run() {
  receiver_->TaskStarted();
  TempFileHolder downloaded;
  std::string input = source_;
  if (IsTaskSourceLink(source_)) {
    receiver_->SetProgressStage(1);
    downloaded.Reset(MakeTempFileName());
    Download(downloaded.path());
    receiver_->SetProgressStage(2);
    input = downloaded.path();
  }
  ConvertFile(input);
  succeeded_ = true;
  receiver_->TaskStopped();
}

void ConversionTask::ConvertFile(const std::string& inputPath) {
  const std::string name = TaskDisplayName(source_);
  receiver_->SetStatusText("Converting \"" + name + "\"");
  bool reserved = false;
  outputPath_ = ReserveOutputName(outputPath_, reserved);
  // Our empty placeholder goes when the converter fails before it takes the file over.
  TempFileHolder placeholder(reserved ? outputPath_ : std::string());
  try {
    ExternalConverter converter(inputPath, outputPath_, settings_, *receiver_);
    converter.SetDisplayName(name);
    converter.Convert();
  } catch (...) {
    // The converter (destroyed by now) removes an output it created; log no second removal.
    if (!Exists(outputPath_)) placeholder.Release();
    throw;
  }
  placeholder.Release();
}
