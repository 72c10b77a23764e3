/*
 * Runs the --info command: parses its arguments, takes the saved output format (or the one named
 * by -f), then prints each file's name followed by its duration, bit rate and size estimate, and
 * writes the middle frame as a PNG when --frame is given. A link input gets the three "not
 * available" texts instead of facts. The return value is 1 if any file lacks facts or a frame, and
 * 2 on a usage error.
 */
#include "cli/info.h"

#include <filesystem>
#include <optional>

#include "cli/options.h"
#include "engine/link_input.h"
#include "formats/format_catalogue.h"
#include "formats/main_settings.h"
#include "media/file_facts.h"
#include "platform/unique_names.h"

namespace {

// The preview area of the main window.
constexpr int kPreviewWidth = 212;
// Passed to ReadFileFacts, so the written middle frame has the preview's size.
constexpr int kPreviewHeight = 120;

struct InfoOptions {
  std::vector<std::string> files;
  std::optional<std::string> frame;
  std::optional<std::string> format;
  std::optional<int> quality;
};

// Takes --frame and its value out of the arguments first and hands everything else to the shared
// parser. For example, ["a.mp4", "--frame", "x.png", "-q", "40"] gives the frame x.png and passes
// ["a.mp4", "-q", "40"] on. With no file given, ParseArguments throws its own "no inputs" error.
InfoOptions ParseInfoArguments(const std::vector<std::string>& args) {
  InfoOptions o;
  // The shared option parser knows -f, -q and --; --frame is ours.
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--frame") {
      if (i + 1 >= args.size()) throw UsageError("option --frame needs a file name");
      o.frame = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  Options parsed = ParseArguments(rest);
  // A result that only makes sense for a conversion (-o, --list-formats, -h) is refused here.
  if (parsed.outputFolder || parsed.listFormats || parsed.help) {
    throw UsageError("--info takes only files, --frame, -f and -q");
  }
  o.files = parsed.inputs;
  o.format = parsed.format;
  o.quality = parsed.quality;
  return o;
}

// OUT.png for one file; OUT-<n>.png for the n-th of several.
std::string FramePath(const std::string& wanted, size_t index, size_t count) {
  if (count == 1) return wanted;
  std::filesystem::path path(wanted);
  std::string name =
      path.stem().string() + "-" + std::to_string(index + 1) + path.extension().string();
  return (path.parent_path() / name).string();
}

}  // namespace

int RunInfo(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  InfoOptions options;
  FormatCatalogue catalogue;
  int formatId = 0;
  // Only the parsing and the format lookup are inside the try; a UsageError from either prints the
  // usage text and returns 2 before anything is printed to `out`.
  try {
    options = ParseInfoArguments(args);
    formatId = LoadAllSettings(catalogue).formatId;
    if (options.format) {
      formatId = catalogue.FindFormat(*options.format);
      if (formatId < 0) throw UsageError("unknown format " + *options.format);
    }
  } catch (const UsageError& e) {
    std::fprintf(err, "velmora-cli: %s\nTry 'velmora-cli --help' for more information.\n",
                 e.what());
    return 2;
  }
  const OutputFormatOptionsPage& format = catalogue.GetFormat(formatId);
  // The quality only feeds the size estimate and the "(FORMAT, quality N)" text; nothing is
  // converted.
  const int quality = options.quality.value_or(format.GetQuality());
  int code = 0;
  for (size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    std::fprintf(out, "%s\n", file.c_str());
    // Links are not read, so they get no facts, and they count toward status 1.
    if (IsLinkInput(file)) {
      std::fprintf(out, "  %s\n  %s\n  %s\n", kDurationNotAvailable, kBitRateNotAvailable,
                   kFileSizeNotAvailable);
      code = 1;
      continue;
    }
    // The error_code overload keeps exists() from throwing. A missing file only gets a notice
    // here: its facts are still read, and facts.ok decides the status.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
      std::fprintf(err, "velmora-cli: %s does not exist\n", file.c_str());
    }
    FileFacts facts = ReadFileFacts(file, kPreviewWidth, kPreviewHeight);
    std::fprintf(out, "  %s\n  %s\n  %s (%s, quality %d)\n", DurationText(facts).c_str(),
                 BitRateText(facts).c_str(), SizeEstimateText(facts.fileSize, quality).c_str(),
                 format.GetShortName(), quality);
    if (!facts.ok) code = 1;
    if (!options.frame) continue;
    const std::string path =
        MakeUniqueOutputName(FramePath(*options.frame, i, options.files.size()));
    std::string error;
    if (WritePng(facts.middleFrame, path, error)) {
      std::fprintf(out, "  Frame: %s\n", path.c_str());
    } else {
      std::fprintf(err, "velmora-cli: no frame of %s written to %s: %s\n", file.c_str(),
                   path.c_str(), error.c_str());
      code = 1;
    }
  }
  std::fflush(out);
  return code;
}
