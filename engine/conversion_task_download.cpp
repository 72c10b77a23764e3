// The download stage of a task whose input is a link to a video page: the video file is fetched
// into a temporary file, resuming where a broken transfer stopped. Our own reader fetches every
// video that is one plain file (also one that yt-dlp found); yt-dlp fetches the rest itself.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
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

// A failed write to the download file. It is not a broken transfer (resuming after it would
// leave a hole in the file) and no other way of fetching helps: it ends the task.
class write_failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs one write to the file at `path`; a failure ends the task with its own message.
template <typename Step>
void Writing(const std::string& path, Step step) {
  try {
    step();
  } catch (const std::system_error& e) {
    throw write_failure("Failed to write file " + path + " due to error:\n" +
                        SystemErrorText(e.code().value()));
  }
}

// Exclusive creation: a name in the shared temporary folder is never followed elsewhere.
UniqueFd CreateDownloadFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) throw std::runtime_error("Failed to create temporary file");
  return fd;
}

// Fetches a video with our own reader into `file` (at `path`): 64 KiB reads written on, the
// percentage to `receiver` and a look at the cancel request after each. A broken transfer is
// started again where it stopped, with a range request, while each start brought new bytes;
// `addressOf` gives the address before each start. `received` counts the bytes written.
void FetchWithOurReader(const std::function<std::string()>& addressOf,
                        const std::vector<std::string>& headers, const UniqueFd& file,
                        const std::string& path, Receiver& receiver, uint64_t& received) {
  std::vector<char> buffer(kReadSize);
  for (;;) {
    uint64_t resumeOffset = received;
    HttpDownload reader(addressOf(), resumeOffset, headers);
    try {
      while (size_t n = reader.Read(buffer.data(), buffer.size())) {
        Writing(path, [&] { WriteAll(file.get(), buffer.data(), n, path); });
        received = reader.GetReceived();
        CheckCancel();
        receiver.SetProgress(reader.GetPercent());
      }
      return;
    } catch (const http_transport_error& e) {
      if (reader.GetReceived() <= resumeOffset) throw;  // nothing new since the last start
      LogMessage("download broken after %llu bytes (%s), resuming",
                 static_cast<unsigned long long>(reader.GetReceived()), e.what());
    }
  }
}

}  // namespace

void ConversionTask::Download(const std::string& tempPath) {
  receiver_->SetStatusText("Downloading \"" + GetInputDisplayName(source_) + "\"");
  UniqueFd file = CreateDownloadFile(tempPath);
  TempFileHolder partial(tempPath);
  const LinkInput link = ResolveLinkInput(source_);
  uint64_t received = 0;
  bool fetched = false;
  if (link.reader == LinkReader::BuiltIn) {
    // The resolver answers from its cache after the first time.
    FetchWithOurReader([&] { return GetVideoDownloadUrl(source_); }, {}, file, tempPath,
                       *receiver_, received);
    fetched = true;
  } else if (!link.directUrl.empty()) {
    LogMessage("download of %s by our reader", source_.c_str());
    try {
      FetchWithOurReader([&] { return link.directUrl; }, link.directHeaders, file, tempPath,
                         *receiver_, received);
      fetched = true;
    } catch (const user_cancel_error&) {
      throw;
    } catch (const write_failure&) {
      throw;
    } catch (const std::runtime_error& e) {
      if (received != 0) throw;
      // The file is still empty; yt-dlp's video takes its place.
      LogMessage("download of %s: the video's address failed before its first byte (%s)",
                 source_.c_str(), e.what());
    }
  }
  Writing(tempPath, [&] { file.Close(tempPath); });
  if (!fetched) {
    LogMessage("download of %s by yt-dlp", source_.c_str());
    DownloadWithYtDlp(source_, tempPath, [this](int percent) { receiver_->SetProgress(percent); });
  }
  partial.Release();
}
