// The download stage of a task whose input is a link to a video page: the video file is fetched
// into a temporary file, resuming where a broken transfer stopped.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "diag/log.h"
#include "engine/conversion_task.h"
#include "engine/link_input.h"
#include "engine/temp_file.h"
#include "engine/ytdlp.h"
#include "platform/cancel_request.h"
#include "web/http_download.h"
#include "web/video_link.h"

namespace {

constexpr size_t kReadSize = 65536;

// An open file descriptor, closed on destruction.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : path_(path) {
    // Exclusive creation: a name in the shared temporary folder is never followed elsewhere.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("Failed to create temporary file");
  }
  ~OutputFile() {
    if (fd_ >= 0) close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail(n < 0 ? errno : ENOSPC);
      data += n;
      size -= static_cast<size_t>(n);
    }
  }

  void Close() {
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) Fail(errno);
  }

 private:
  // A failed write is not a broken transfer: resuming after it would leave a hole in the file.
  [[noreturn]] void Fail(int code) {
    throw std::runtime_error("Failed to write file " + path_ + " due to error:\n" +
                             SystemErrorText(code));
  }

  std::string path_;
  int fd_ = -1;
};

}  // namespace

void ConversionTask::Download(const std::string& tempPath) {
  receiver_->SetStatusText("Downloading \"" + GetInputDisplayName(source_) + "\"");
  OutputFile file(tempPath);
  TempFileHolder partial(tempPath);
  if (ResolveLinkInput(source_).reader == LinkReader::YtDlp) {
    file.Close();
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
        file.Write(buffer.data(), n);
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
  file.Close();
  partial.Release();
}
