#include "engine/conversion_task.h"

#include <utility>

#include "engine/external_converter.h"
#include "engine/link_input.h"
#include "engine/run_journal.h"
#include "engine/temp_file.h"
#include "platform/cancel_request.h"
#include "platform/unique_names.h"

bool IsTaskSourceLink(const std::string& source) { return IsLinkInput(source); }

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
    // Download creates the file exclusively and removes it itself when it fails, so the holder
    // takes it only afterwards: a name that someone else took meanwhile is never deleted here.
    std::unique_lock<std::mutex> oneAtATime;
    if (downloadLock_) {
      oneAtATime = std::unique_lock(*downloadLock_);
      CheckCancel();  // the wait may have been long
    }
    std::string temp = MakeTempFileName();
    NoteRunFile(temp, RunFileKind::kScratch);
    Download(temp);
    if (oneAtATime) oneAtATime.unlock();
    downloaded.Reset(temp);
    receiver_->SetProgressStage(2);
    input = downloaded.path();
  }
  ConvertFile(input);
  succeeded_ = true;
  receiver_->TaskStopped();
}

void ConversionTask::ConvertFile(const std::string& inputPath) {
  const std::string name = GetInputDisplayName(source_);
  receiver_->SetStatusText("Converting \"" + name + "\"");
  // The converter creates the output exclusively: a file that appears meanwhile under the
  // same name makes it fail instead of being emptied. The name stays held until the conversion
  // ends, so a task running beside this one never chooses it too.
  OutputNameHold held(outputPath_);
  outputPath_ = held.path();
  ExternalConverter converter(inputPath, outputPath_, settings_, *receiver_);
  converter.SetDisplayName(name);
  converter.Convert();
}
