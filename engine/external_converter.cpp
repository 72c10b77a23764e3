#include "engine/external_converter.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "diag/guarded_output.h"
#include "diag/log.h"
#include "diag/prompt.h"
#include "engine/command_line.h"
#include "engine/run_journal.h"
#include "media/flv_file.h"
#include "media/media_probe.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace {

constexpr int kFirstBytes = 32;
constexpr uint64_t kLowDiskMegabytes = 10;

std::runtime_error FileError(const char* opening, const std::string& path, int code) {
  return std::runtime_error(opening + path + " due to error:\n" + SystemErrorText(code));
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The number right after "time=", read like "%lf" but independent of the locale; 0 when none.
double ParseSeconds(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\n\v\f\r");
  if (start == std::string_view::npos) return 0;
  text.remove_prefix(start);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  return error == std::errc() && std::isfinite(value) ? value : 0;
}

std::string HexLine(const unsigned char* bytes, int count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string line;
  for (int i = 0; i < count; ++i) {
    line += kDigits[bytes[i] >> 4];
    line += kDigits[bytes[i] & 15];
    line += ' ';
  }
  return line;
}

std::string ParentFolder(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// The encoder runs in the program's folder, where a relative name would point elsewhere.
std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

}  // namespace

EncoderChunk ParseEncoderChunk(std::string_view chunk, double duration) {
  EncoderChunk result;
  size_t at = chunk.find("time=");
  if (at != std::string_view::npos) {
    double seconds = ParseSeconds(chunk.substr(at + 5));
    if (seconds > 0 && duration > 0) {
      double percent = seconds * 100 / duration;
      if (percent < INT_MAX) result.percent = static_cast<int>(percent);
    }
  }
  bool statusOnly =
      chunk.find('\n') == std::string_view::npos &&
      (chunk.starts_with("frame=") || chunk.find("warning, clipping") != std::string_view::npos);
  result.log = !statusOnly;
  return result;
}

ExternalConverter::ExternalConverter(const std::string& inputPath, const std::string& outputPath,
                                     const ConversionSettings& settings, Receiver& receiver)
    : inputPath_(inputPath),
      outputPath_(outputPath),
      settings_(settings),
      receiver_(receiver),
      programDirectory_(ProgramDirectory()) {}

ExternalConverter::~ExternalConverter() {
  // The encoder may still be writing: stop it before its output is removed.
  StopChild();
  RemovePartialOutput();
  if (!outputGuard_.empty()) {
    outputGuard_.Delete();
    UnguardOutputFile();
  }
  repairedInput_.Delete();
  repairedFlv_.Delete();
}

void ExternalConverter::SetDisplayName(const std::string& name) { displayName_ = name; }

void ExternalConverter::SetProgramDirectory(const std::string& folder) {
  programDirectory_ = folder;
}

void ExternalConverter::Convert() {
  CheckInput();
  CheckOutput();
  RepairInput();
  RepairFlvInput();
  Probe();
  failure_ = "Failed to convert " + displayName_;
  const std::string& failure = failure_;
  // A list of other files, a pipe or a device is never handed to the encoder either.
  if (!facts_.probe.refusal.empty()) Fail(failure);
  const std::string outputFolder = ParentFolder(outputPath_);
  const std::string input = AbsolutePath(inputPath_);
  const std::string output = AbsolutePath(outputPath_);
  facts_.outputFolder = outputFolder;
  facts_.audioOnlyFormat = settings_.audioOnly;
  // The encoder adapter writes into a hidden file beside the output and gives it the output's
  // name only once it is finished; if the adapter is stopped, that file is ours to remove.
  partialOutput_ = PartialOutputName(output);
  NoteRunFile(partialOutput_, RunFileKind::kScratch);
  for (int attempt = 1;; ++attempt) {
    EncoderJob job{programDirectory_, input, output, hasVideo_, hasAudio_, settings_};
    EncoderCommand command = BuildCommandLine(job);
    if (!Open(command)) {
      facts_.startError = errno;
      facts_.encoderProgram = command.argv[0];
      Fail(failure);
    }
    int32_t exitCode = ReadUntilExit();
    if (NothingLogged()) LogMessage("[redirector] nothing was logged");
    if (exitCode == 0 && OutputWritten(output)) break;
    if (exitCode != 0) LogMessage("[redirector] failed with exit code %d", exitCode);
    // A crash is not retried: safer settings would not help a broken encoder.
    if (attempt == 2 || exitCode < 0) Fail(failure);
    Close();
    // What the failed attempt wrote is not used space for the question about free space.
    RemovePartialOutput();
    CheckDiskSpace(outputFolder);
    settings_.frameRateNum = 25;
    settings_.frameRateDen = 1;
    settings_.channels = 2;
    settings_.sampleRate = 44100;
  }
  outputGuard_.Release();
  UnguardOutputFile();
  partialOutput_.clear();
}

void ExternalConverter::RemovePartialOutput() noexcept {
  if (partialOutput_.empty() || !Exists(partialOutput_)) return;
  TempFileHolder(partialOutput_).Delete();
}

bool ExternalConverter::OutputWritten(const std::string& output) {
  // The encoder's 0 is not taken on trust: the path printed for the user must hold something.
  struct stat st {};
  if (stat(output.c_str(), &st) != 0) {
    facts_.outputFault = "the encoder left no output file";
  } else if (!S_ISREG(st.st_mode) || st.st_size == 0) {
    facts_.outputFault = "the encoder left an empty output";
  } else {
    facts_.outputFault.clear();
    return true;
  }
  LogMessage("[redirector] exit code 0, but %s", facts_.outputFault.c_str());
  return false;
}

void ExternalConverter::Fail(const std::string& failure) {
  std::string cause = FailureCause(facts_);
  std::string message = cause.empty() ? failure : failure + "\n" + cause;
  if (inputFormatName_ == "swf") throw ffmpeg_failed_on_swf_file_error(message);
  throw std::runtime_error(message);
}

void ExternalConverter::CheckInput() {
  LogMessage("i/o checks");
  // Non-blocking, so that a FIFO given as input cannot hang the worker.
  UniqueFd fd(open(inputPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) throw FileError("Failed to open file ", inputPath_, errno);
  struct stat st {};
  if (fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw FileError("Failed to open file ", inputPath_, EISDIR);
  }
  unsigned char bytes[kFirstBytes];
  size_t got = 0;
  if (int code = ReadFully(fd.get(), bytes, kFirstBytes, got)) {
    throw FileError("Failed to open file ", inputPath_, code);
  }
  fd.reset();
  const int count = static_cast<int>(got);
  LogMessage("[i/o checks] read first %d bytes (should have read %d) of file %s", count,
             kFirstBytes, inputPath_.c_str());
  if (count == 0) {
    throw std::runtime_error("Failed to read from file " + inputPath_ +
                             "\n\nThe size of this file is 0 bytes. If this file has been "
                             "downloaded then the download has failed.");
  }
  LogMessage("%s", HexLine(bytes, count).c_str());
}

void ExternalConverter::CheckOutput() {
  // Noted first: if the run is killed, the next one removes the name while it is still empty.
  NoteRunFile(AbsolutePath(outputPath_), RunFileKind::kReservedName);
  // O_EXCL: a file that exists already is never emptied; the caller chose a free name.
  UniqueFd fd(open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd) throw FileError("Failed to create file ", outputPath_, errno);
  fd.reset();
  outputGuard_.Reset(outputPath_);
  GuardOutputFile(outputPath_, PartialOutputName(outputPath_));
}

void ExternalConverter::RepairInput() {
  LogMessage("fix cws");
  std::string temp = MakeTempFileName();
  NoteRunFile(temp, RunFileKind::kScratch);
  std::string program = JoinPath(programDirectory_, "Plugin2.dat");
  EncoderCommand command;
  command.text = "\"" + program + "\" \"" + inputPath_ + "\" \"" + temp + "\"";
  command.argv = {program, inputPath_, temp};
  // Holds whatever the repair program wrote until it is known to be a finished copy.
  TempFileHolder written;
  int32_t exitCode = kNoProcess;
  {
    CRedirector repair;
    if (repair.Open(command)) {
      struct Adopt {
        TempFileHolder& holder;
        const std::string& path;
        ~Adopt() {
          if (Exists(path)) holder.Reset(path);
        }
      } adopt{written, temp};
      exitCode = repair.ReadUntilExit();
    }
  }
  if (exitCode != 0) return;
  written.Release();
  inputPath_ = temp;
  repairedInput_.Reset(temp);
}

// A Flash Video file whose size fields disagree with its tags gets a mended copy; a healthy one
// is left alone after a look at its first tags and its last size field.
void ExternalConverter::RepairFlvInput() {
  LogMessage("fix flv");
  if (InspectFlvFile(inputPath_) != FlvState::kDamaged) return;
  std::string temp = MakeTempFileName();
  NoteRunFile(temp, RunFileKind::kScratch);
  LogMessage("[fix flv] the size fields do not match the tags: repairing into %s", temp.c_str());
  FlvRewrite result = RepairFlvFile(inputPath_, temp, [] { CheckCancel(); });
  if (!result.ok) {
    LogMessage("[fix flv] not repaired: %s", result.error.c_str());
    return;
  }
  LogMessage("[fix flv] kept %llu tags, rewrote %llu size fields, dropped %llu bytes at the end",
             static_cast<unsigned long long>(result.tagsKept),
             static_cast<unsigned long long>(result.sizeFieldsRewritten),
             static_cast<unsigned long long>(result.bytesDropped));
  inputPath_ = temp;
  repairedFlv_.Reset(temp);
  repairedFlvSeconds_ = result.span.Seconds();
}

void ExternalConverter::Probe() {
  // Cancellable: a cancel request ends the probe's reads at once.
  facts_.probe = ProbeInput(inputPath_, true);
  CheckCancel();
  const InputProbe& probe = facts_.probe;
  duration_ = probe.duration;
  // The metadata of a cut file still gives the length of the whole recording; the tags of the
  // mended copy give what is there.
  if (repairedFlvSeconds_ >= 1) duration_ = std::floor(repairedFlvSeconds_);
  hasVideo_ = probe.hasVideo;
  hasAudio_ = probe.hasAudio;
  inputFormatName_ = probe.formatName;
}

bool ExternalConverter::FreeBytes(const std::string& folder, uint64_t& bytes) {
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) != 0) return false;
  bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  return true;
}

void ExternalConverter::CheckDiskSpace(const std::string& folder) {
  uint64_t bytes = 0;
  // Space that cannot be measured is not a reason to stop.
  if (!FreeBytes(folder, bytes) || (bytes >> 20) >= kLowDiskMegabytes) return;
  LogMessage("low disk space - %d MB", static_cast<int>(bytes >> 20));
  // Nobody to free space and click Retry: this file fails for a full disk, the batch goes on.
  if (!UserCanAnswer()) {
    facts_.diskFull = true;
    facts_.freeMegabytes = static_cast<int64_t>(bytes >> 20);
    Fail(failure_);
  }
  while ((bytes >> 20) < kLowDiskMegabytes) {
    std::string text = "There is only " + std::to_string(bytes >> 20) +
                       " MB of free space on drive " + folder +
                       "\nPlease free up some space and click Retry, or click Cancel to cancel "
                       "the convesion.";
    if (AskUser(text, PromptButtons::kRetryCancel, PromptIcon::kWarning) != PromptAnswer::kRetry) {
      throw user_cancel_error();
    }
    if (!FreeBytes(folder, bytes)) return;
  }
}

void ExternalConverter::OnOutput(const char* chunk, size_t size) {
  EncoderChunk parsed = ParseEncoderChunk(std::string_view(chunk, size), duration_);
  facts_.scan.Feed(std::string_view(chunk, size));
  if (parsed.percent) receiver_.SetProgress(*parsed.percent);
  if (parsed.log) CRedirector::OnOutput(chunk, size);
}
