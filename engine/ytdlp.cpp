/*
 * Runs yt-dlp as a child program and reads its output line by line while timing the silence
 * between writes. ReadYtDlpVideo keeps the JSON lines of one dump and parses them into a
 * YtDlpVideo. DownloadWithYtDlp lets yt-dlp write into a private folder beside the target and
 * starts it again after a silence for as long as each run raised the highest percentage seen. It
 * then renames the largest finished file onto the target. A silent run becomes
 * http_transport_error and a failed one a runtime_error naming the link.
 */
#include "engine/ytdlp.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <time.h>
#include <vector>

#include "diag/log.h"
#include "engine/redirector.h"
#include "engine/run_journal.h"
#include "platform/cancel_request.h"
#include "web/http_download.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = "yt-dlp";
// The wait handed to each ReadOutput call, so the cancel request and the silence are checked again
// at that pace.
constexpr int kWakeMs = 200;
// The JSON of a page with many formats runs to a few MiB; more is not an answer.
constexpr size_t kMaxAnswerBytes = 64u << 20;
// The libcurl number of a time-out: a silent yt-dlp fails as a stalled transfer does.
constexpr int kTimedOut = 28;

enum class RunEnd { Exited, Stalled };

// One run of yt-dlp: its output cut into lines, the silence measured.
class YtDlpProcess : public CRedirector {
 public:
  using LineHandler = std::function<void(std::string_view)>;
  explicit YtDlpProcess(LineHandler onLine) : onLine_(std::move(onLine)) {}

  // Starts yt-dlp with `options`, then "--" and the link; throws when it cannot be started.
  void Start(const std::string& link, std::vector<std::string> options,
             const std::string& folder = {}) {
    EncoderCommand command;
    command.argv = {kProgram, "--ignore-config", "--no-cookies", "--no-cookies-from-browser"};
    // The proxy comes from YtDlpProxyFor, given the link and the text of an environment variable
    // (empty when unset); an empty proxy adds no option.
    const char* connectTo = std::getenv("VELMORA_CONNECT_TO");
    std::string proxy = YtDlpProxyFor(link, connectTo ? connectTo : "");
    if (!proxy.empty()) options.insert(options.end(), {"--proxy", proxy});
    command.argv.insert(command.argv.end(), options.begin(), options.end());
    // "--" comes right before the link, so a link that begins with '-' is taken as a link and not
    // as an option.
    command.argv.insert(command.argv.end(), {"--", link});
    for (const std::string& arg : command.argv) {
      if (!command.text.empty()) command.text += ' ';
      // The one-line text quotes any argument that is empty or holds a space, tab or quote:
      // "--output" stays as it is, while a b becomes "a b".
      bool plain = !arg.empty() && arg.find_first_of(" \t\"'") == std::string::npos;
      command.text += plain ? arg : "\"" + arg + "\"";
    }
    command.workingDirectory = folder;
    if (Open(command)) return;
    // errno is read at once, before another call can overwrite it; a missing or non-executable
    // program gets the install hint instead of the system's text.
    int code = errno;
    if (code == ENOENT || code == EACCES) throw std::runtime_error(YtDlpMissingMessage(link));
    throw std::runtime_error("Could not start yt-dlp for " + link + ":\n" + SystemErrorText(code));
  }

  // Reads the output until yt-dlp ends, or stops it after `idleLimitMs` of silence.
  RunEnd RunToEnd(int idleLimitMs) {
    // The silence is measured from this call, not from the child's start.
    lastOutput_ = Clock::now();
    while (IsRunning()) {
      CheckCancel();
      if (!ReadOutput(kWakeMs)) {
        // Nothing was read: a 5 ms pause keeps the loop from spinning.
        timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
      }
      // IsRunning is asked again, so a child that ended during the wait is drained below instead
      // of being counted as stalled. With idleLimitMs 60000, a child that wrote nothing for a
      // minute is stopped.
      if (Clock::now() - lastOutput_ >= std::chrono::milliseconds(idleLimitMs) && IsRunning()) {
        LogMessage("yt-dlp wrote nothing for %d ms: stopping it", idleLimitMs);
        StopChild();
        return RunEnd::Stalled;
      }
    }
    // Once the child has ended, its remaining output is read out, and a last line without a line
    // end is still handled.
    while (ReadOutput()) {
    }
    if (!line_.empty()) HandleLine();
    return RunEnd::Exited;
  }

  const std::string& lastError() const { return lastError_; }

 protected:
  // Each write resets the silence clock. Both '\n' and '\r' end a line, so "\r\n" makes an empty
  // line that HandleLine drops. A line longer than kMaxAnswerBytes loses its tail but still ends
  // at the next line end.
  void OnOutput(const char* chunk, size_t size) override {
    lastOutput_ = Clock::now();
    for (size_t i = 0; i < size; ++i) {
      if (chunk[i] == '\n' || chunk[i] == '\r') {
        HandleLine();
      } else if (line_.size() < kMaxAnswerBytes) {
        line_ += chunk[i];
      }
    }
  }

 private:
  void HandleLine() {
    if (line_.empty()) return;
    // The latest line that LastYtDlpError recognises is kept for ThrowFailure; every non-empty
    // line still goes to the handler.
    std::string error = LastYtDlpError(line_);
    if (!error.empty()) lastError_ = error;
    onLine_(line_);
    line_.clear();
  }

  LineHandler onLine_;
  std::string line_;
  std::string lastError_;
  Clock::time_point lastOutput_;
};

// The seconds are whole: 60000 ms reads as 60, 1500 ms as 1.
[[noreturn]] void ThrowStalled(const std::string& link, int idleLimitMs) {
  throw http_transport_error(kTimedOut, "yt-dlp gave no sign of life for " +
                                            std::to_string(idleLimitMs / 1000) +
                                            " seconds while reading " + link);
}

// An error that yt-dlp wrote wins over the exit code; one that IsNoVideoError recognises becomes
// the no-video message.
[[noreturn]] void ThrowFailure(const std::string& link, YtDlpProcess& process) {
  const std::string& error = process.lastError();
  if (IsNoVideoError(error)) throw std::runtime_error(NoVideoMessage(link));
  std::string cause =
      !error.empty() ? error : "it ended with exit code " + std::to_string(process.GetExitCode());
  throw std::runtime_error("yt-dlp could not get the video of " + link + ":\n" + cause);
}

// A folder of our own that is removed with everything in it when the holder goes.
class PrivateFolder {
 public:
  explicit PrivateFolder(std::string path) : path_(std::move(path)) {
    // mkdir fails when the path already exists, so an existing folder is never taken over and
    // later removed; mode 0700 lets only the owner in.
    if (mkdir(path_.c_str(), 0700) != 0) {
      path_.clear();
      throw std::runtime_error("Failed to create temporary file");
    }
  }
  ~PrivateFolder() {
    // Removal errors are only logged, since a destructor must not throw.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    LogMessage("deleting temp folder %s", path_.c_str());
    if (ec) LogMessage("Last Error: %s", ec.message().c_str());
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The finished video in yt-dlp's folder: the largest file that is not a piece of unfinished work.
std::string FinishedVideo(const std::string& folder) {
  std::string best;
  uintmax_t bestSize = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    // yt-dlp's partial, fragment and temporary files are skipped. The largest remaining regular
    // file wins, the first one seen on a tie; an empty or unreadable folder gives an empty string.
    bool unfinished = name.ends_with(".part") || name.ends_with(".ytdl") ||
                      name.ends_with(".temp") || name.find(".part-Frag") != std::string::npos;
    if (unfinished || !entry.is_regular_file(ec)) continue;
    uintmax_t size = entry.file_size(ec);
    if (best.empty() || size > bestSize) {
      best = entry.path().string();
      bestSize = size;
    }
  }
  return best;
}

}  // namespace

std::string YtDlpMissingMessage(const std::string& link) {
  return "Cannot read the video page " + link +
         ": pages of this site are read by yt-dlp, which is not installed.\n"
         "Install yt-dlp (for example: sudo apt install yt-dlp) and try again.";
}

std::string NoVideoMessage(const std::string& link) {
  return "No video was found on the page " + link +
         ".\nCheck that the link opens a page that plays a video.";
}

YtDlpVideo ReadYtDlpVideo(const std::string& link, const YtDlpOptions& options) {
  std::string answer;
  // Lines that begin with "{" are the JSON dump, kept with their line ends up to kMaxAnswerBytes
  // in all; every other line goes only to the log.
  YtDlpProcess process([&](std::string_view line) {
    if (line.starts_with("{")) {
      if (answer.size() + line.size() < kMaxAnswerBytes) answer.append(line).append("\n");
    } else {
      LogMessage("[yt-dlp] %.*s", static_cast<int>(line.size()), line.data());
    }
  });
  process.Start(link,
                {"--dump-single-json", "--no-playlist", "--playlist-items", "1", "--no-warnings"});
  if (process.RunToEnd(options.idleLimitMs) == RunEnd::Stalled) {
    ThrowStalled(link, options.idleLimitMs);
  }
  YtDlpVideo video;
  YtDlpAnswer read = ParseYtDlpInfo(answer, video);
  // Success needs both exit code 0 and a parsed video. A parsed "no video" answer gives the
  // no-video message whatever the exit code; any other case goes to ThrowFailure, which never
  // returns.
  if (process.GetExitCode() == 0 && read == YtDlpAnswer::Video) return video;
  if (read == YtDlpAnswer::NoVideo) throw std::runtime_error(NoVideoMessage(link));
  ThrowFailure(link, process);
}

void DownloadWithYtDlp(const std::string& link, const std::string& path,
                       const std::function<void(int)>& onPercent, const YtDlpOptions& options) {
  NoteRunFile(path + ".yt-dlp", RunFileKind::kScratchFolder);  // for the next run, if killed
  PrivateFolder folder(path + ".yt-dlp");
  // Starting at -1 lets a first 0% line count as progress.
  int best = -1;  // the highest percentage seen
  for (;;) {
    // A run that stalls without raising the highest percentage ends the download; one that raised
    // it starts yt-dlp again on the same folder. Example: starting from 12%, a stall at 40%
    // restarts; a second stall still at 40% throws.
    int bestAtStart = best;
    YtDlpProcess process([&](std::string_view line) {
      std::optional<int> percent = ParseYtDlpProgress(line);
      if (percent) {
        // onPercent gets every percentage as read, even one below the best seen.
        best = std::max(best, *percent);
        onPercent(*percent);
        if (*percent < 100) return;  // progress lines would flood the log
      }
      LogMessage("[yt-dlp] %.*s", static_cast<int>(line.size()), line.data());
    });
    process.Start(link,
                  {"--no-playlist", "--playlist-items", "1", "--newline", "--no-mtime", "--output",
                   folder.path() + "/video.%(ext)s"},
                  folder.path());
    if (process.RunToEnd(options.idleLimitMs) == RunEnd::Stalled) {
      if (best <= bestAtStart) ThrowStalled(link, options.idleLimitMs);
      LogMessage("yt-dlp download broken at %d%%, resuming", best);
      continue;
    }
    if (process.GetExitCode() != 0) ThrowFailure(link, process);
    break;
  }
  std::string video = FinishedVideo(folder.path());
  if (video.empty()) throw std::runtime_error(NoVideoMessage(link));
  // The folder lies in the same directory as `path`, so rename moves the file without copying and
  // replaces the existing one. The folder, with any leftovers, goes when `folder` leaves scope.
  if (std::rename(video.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("Failed to write file " + path + " due to error:\n" +
                             SystemErrorText(errno));
  }
}
