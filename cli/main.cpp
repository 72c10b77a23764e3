// velmora-cli: the conversion engine from a terminal.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch_console.h"
#include "cli/console_receiver.h"
#include "cli/info.h"
#include "cli/options.h"
#include "cli/run_prompter.h"
#include "cli/terminal_prompter.h"
#include "diag/crash_handler.h"
#include "diag/log.h"
#include "diag/system_info.h"
#include "engine/conversion_runner.h"
#include "engine/conversion_task.h"
#include "engine/link_input.h"
#include "engine/run_journal.h"
#include "formats/format_catalogue.h"
#include "formats/main_settings.h"
#include "platform/cancel_request.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace {

constexpr int kExitConverted = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

constexpr const char* kUsage =
    "Usage: velmora-cli [-f FORMAT] [-o DIR] [-q QUALITY] [-j N] INPUT...\n"
    "       velmora-cli --list-formats | --version\n"
    "       velmora-cli --info FILE... [--frame OUT.png] [-f FORMAT] [-q QUALITY]\n"
    "\n"
    "Converts video files and links to video pages with the same engine, log and saved\n"
    "per-format choices as the desktop program (the settings are read, never written).\n"
    "\n"
    "  -f FORMAT      output format: a short name (AVI, MP4, MPEG-2, any letter case) or a\n"
    "                 Format Id (0 to 12); default: the format last chosen in the program\n"
    "  -o DIR         output folder; default: the saved output folder\n"
    "  -q QUALITY     quality 0 (small file) to 100 (good quality); default: the format's own\n"
    "  -j N           convert up to N inputs at once (0: one per processor); default 1, one\n"
    "                 after another; with more, every line begins with its input's name\n"
    "  --list-formats print the output formats and exit\n"
    "  --version      print the version and exit\n"
    "  -h, --help     print this help and exit\n"
    "  --             every later argument is an input, even if it starts with '-'\n"
    "\n"
    "Ctrl+C cancels (partial files are removed). Exit status: 0 every input converted,\n"
    "1 some failed, 2 usage error, 130 cancelled.\n";

// Set by SIGINT, SIGTERM, SIGHUP and SIGQUIT. The handler only stores to atomics; setting the
// cancel request also wakes every wait of the run at once (a write to its eventfd, which is
// async-signal-safe).
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  interrupted.store(true);
  cancelRequested.store(true);
}

void ListFormats() {
  FormatCatalogue catalogue;
  for (int id = 0; id < catalogue.GetFormatCount(); ++id) {
    const OutputFormatOptionsPage& f = catalogue.GetFormat(id);
    std::printf("%2d  %-7s %-32s %-6s %s\n", id, f.GetShortName(), f.GetTitle(),
                f.GetExtension(), f.GetContainerName());
  }
}

// The output folder as an absolute path; a usage error unless it exists and takes new files.
std::string CheckOutputFolder(const std::string& folder) {
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(folder, ec).string();
  if (ec || !DirectoryExists(absolute)) {
    struct stat st {};
    if (!ec && stat(absolute.c_str(), &st) == 0) {
      throw UsageError("the output folder " + folder + " is not a folder");
    }
    throw UsageError("the output folder " + folder + " does not exist");
  }
  // Try for real: permission bits do not tell the whole story (root, read-only mounts).
  std::string probe = JoinPath(absolute, ".velmora-write-test-XXXXXX");
  UniqueFd fd(mkostemp(probe.data(), O_CLOEXEC));
  if (!fd) {
    throw UsageError("cannot write into the output folder " + folder + ": " +
                     SystemErrorText(errno));
  }
  fd.reset();
  unlink(probe.c_str());
  return absolute;
}

// Opens the run log and sets up diagnostics the way the desktop program does.
void StartUp() {
  OpenLog(DefaultLogPath().c_str());
  EnableLogTimestamps(true);
  SetErrorReporter("ErrorReport");
  LogMessage("Velmora command line %s", VELMORA_VERSION);
  LogMessage("Product Version: %s", VELMORA_VERSION);
  LogSystemInfo(nullptr);
  SetApplicationName("Velmora " VELMORA_VERSION);
  InstallFfmpegLogCallback();
}

// The batch for the inputs: local paths made absolute (the encoder runs in another folder). With
// `lanes`, each task reports through a lane of its own.
ConversionJob BuildJob(const std::vector<std::string>& inputs, const std::string& outputFolder,
                       const OutputFormatOptionsPage& format, Receiver& receiver,
                       BatchConsole* lanes) {
  ConversionJob job;
  job.receiver = &receiver;
  ConversionSettings settings;
  format.GetConversionSettings(settings);
  for (const std::string& input : inputs) {
    std::string source = input;
    std::error_code ec;
    if (!IsTaskSourceLink(input) && !input.empty()) {
      std::filesystem::path absolute = std::filesystem::absolute(input, ec);
      if (!ec) source = absolute.string();
    }
    const std::string name = GetOutputBaseName(source);
    std::string output = JoinPath(outputFolder, name + format.GetExtension());
    job.tasks.emplace_back(source, output, settings, lanes ? lanes->AddLane(name) : receiver);
  }
  return job;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // A closed terminal and the quit key end the run as cleanly as Ctrl+C does.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &action, nullptr);
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string ConvertedMessage(size_t count) {
  if (count == 0) return "No files were converted.";
  if (count == 1) return "1 file was converted.";
  return std::to_string(count) + " files were converted.";
}

int Convert(const Options& options) {
  FormatCatalogue catalogue;
  MainSettings saved = LoadAllSettings(catalogue);
  int formatId = saved.formatId;
  if (options.format) {
    formatId = catalogue.FindFormat(*options.format);
    if (formatId < 0) {
      throw UsageError("unknown format " + *options.format + " (see --list-formats)");
    }
  }
  OutputFormatOptionsPage& format = catalogue.GetFormat(formatId);
  if (options.quality) format.SetQuality(*options.quality);
  std::string outputFolder = CheckOutputFolder(options.outputFolder.value_or(saved.outputFolder));
  LogMessage("velmora-cli: %zu input(s) to %s, quality %d, into %s", options.inputs.size(),
             format.GetShortName(), format.GetQuality(), outputFolder.c_str());

  const int width = options.jobs > 0
                        ? options.jobs
                        : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  std::optional<BatchConsole> lanes;
  if (std::min<size_t>(width, options.inputs.size()) > 1) lanes.emplace(stdout);
  const bool terminal = isatty(STDOUT_FILENO) && !lanes;
  ConsoleReceiver receiver(stdout, stderr, terminal, terminal ? TerminalColumns() : 80);
  TerminalPrompter terminalPrompter(STDIN_FILENO, stderr, isatty(STDIN_FILENO),
                                    [&receiver] { receiver.BreakLine(); });
  std::function<void()> hold, release;  // side by side, lines wait while a question is open
  if (lanes) {
    hold = [&lanes] { lanes->Hold(); };
    release = [&lanes] { lanes->Release(); };
  }
  RunPrompter prompter(terminalPrompter, hold, release);
  SetPrompter(&prompter);
  // What killed runs left behind goes first; this run's own files are written down as they come.
  struct Journal {
    Journal() { OpenRunJournal(); }
    ~Journal() { CloseRunJournal(); }
  } journal;
  cancelRequested.store(false);  // a run starts with the request cleared
  // Before the job is built: naming a link resolves it, and Ctrl+C must cancel that too.
  InstallSignalHandlers();
  ConversionJob job =
      BuildJob(options.inputs, outputFolder, format, receiver, lanes ? &*lanes : nullptr);
  job.width = width;
  std::unique_ptr<ConversionJob> done;
  {
    ConversionRunner runner;
    runner.StartConversionJob(job);
    done = receiver.WaitForJob(std::chrono::milliseconds(500));
  }  // the worker is joined here
  SetPrompter(nullptr);
  cancelRequested.store(false);  // and ends with it cleared

  size_t converted = 0;
  for (const ConversionTask& task : done->tasks) {
    if (!task.succeeded()) continue;
    std::printf("%s\n", task.outputPath().c_str());
    ++converted;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", ConvertedMessage(converted).c_str());
  if (interrupted.load() || done->cancelled) {
    std::fputs("velmora-cli: cancelled\n", stderr);
    return kExitCancelled;
  }
  return converted == done->tasks.size() ? kExitConverted : kExitSomeFailed;
}

int ReportFailure(const char* message) noexcept {
  std::fprintf(stderr, "velmora-cli: %s\n", message);
  try {
    LogMessage("velmora-cli: %s", message);
  } catch (...) {
    // Out of memory even for the log line: the message on the terminal has to do.
  }
  return kExitSomeFailed;
}

}  // namespace

int main(int argc, char** argv) {
  InstallCrashHandler();
  // A closed pipe on stdout must end in an error we handle, not in a kill that would leave the
  // encoder running with a partial file.
  signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && std::string(argv[1]) == "--info") {
    return RunInfo(std::vector<std::string>(argv + 2, argv + argc), stdout, stderr);
  }
  try {
    Options options = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::fputs(kUsage, stdout);
      return kExitConverted;
    }
    if (options.listFormats) {
      ListFormats();
      return kExitConverted;
    }
    if (options.version) {
      std::printf("velmora-cli %s\n", VELMORA_VERSION);
      return kExitConverted;
    }
    StartUp();
    int code = Convert(options);
    CloseLog();
    return code;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "velmora-cli: %s\nTry 'velmora-cli --help' for more information.\n",
                 e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    // An ordinary failure (out of memory, a thread that cannot start) is said, not reported as
    // a crash.
    return ReportFailure(e.what());
  } catch (...) {
    return ReportFailure("Unknown Error");
  }
}
