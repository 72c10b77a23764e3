// The download stage of a task whose input is a link to a video page: the video file is fetched
// into a temporary file, resuming where a broken transfer stopped.
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>
#include <vector>

#include "diag/log.h"
#include "engine/conversion_task.h"
#include "engine/link_input.h"
#include "engine/temp_file.h"
#include "engine/ytdlp.h"
#include "platform/cancel_request.h"
#include "platform/unique_fd.h"
#include "web/http_download.h"
#include "web/video_link.h"

namespace {

constexpr size_t kReadSize = 65536;

// Runs one write to the file at `path`. A failed write is not a broken transfer (resuming after
// it would leave a hole in the file): it ends the task with its own message.
template <typename Step>
void Writing(const std::string& path, Step step) {
  try {
    step();
  } catch (const std::system_error& e) {
    throw std::runtime_error("Failed to write file " + path + " due to error:\n" +
                             SystemErrorText(e.code().value()));
  }
}

// Exclusive creation: a name in the shared temporary folder is never followed elsewhere.
UniqueFd CreateDownloadFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) throw std::runtime_error("Failed to create temporary file");
  return fd;
}

}  // namespace

void ConversionTask::Download(const std::string& tempPath) {
  receiver_->SetStatusText("Downloading \"" + GetInputDisplayName(source_) + "\"");
  UniqueFd file = CreateDownloadFile(tempPath);
  TempFileHolder partial(tempPath);
  if (ResolveLinkInput(source_).reader == LinkReader::YtDlp) {
    Writing(tempPath, [&] { file.Close(tempPath); });
    DownloadWithYtDlp(source_, tempPath, [this](int percent) { receiver_->SetProgress(percent); });
    partial.Release();
    return;
  }
  uint64_t resumeOffset = 0;
  std::vector<char> buffer(kReadSize);
  for (;;) {
    // The resolver answers from its cache after the first time. A resumed transfer asks for
    // the rest of the body only.
    HttpDownload reader(GetVideoDownloadUrl(source_), resumeOffset);
    try {
      while (size_t n = reader.Read(buffer.data(), buffer.size())) {
        Writing(tempPath, [&] { WriteAll(file.get(), buffer.data(), n, tempPath); });
        CheckCancel();
        receiver_->SetProgress(reader.GetPercent());
      }
      break;
    } catch (const http_transport_error& e) {
      uint64_t received = reader.GetReceived();
      if (received <= resumeOffset) throw;  // nothing new since the last start
      LogMessage("download broken after %llu bytes (%s), resuming",
                 static_cast<unsigned long long>(received), e.what());
      resumeOffset = received;
    }
  }
  Writing(tempPath, [&] { file.Close(tempPath); });
  partial.Release();
}
