// The settings file reader: any bytes in the settings file are read without a fault; a file it
// accepts comes back unchanged after a save and a read; whatever it loads, every format's choices
// are ones the catalogue offers and the encoder command line built from them is one the encoder
// adapter takes.
#include <filesystem>

#include "engine/command_line.h"
#include "formats/format_catalogue.h"
#include "formats/main_settings.h"
#include "formats/registry_store.h"
#include "fuzz_support.h"
#include "tools/plugin/legacy_options.h"

namespace {

void CheckRoundTrip(const std::string& text) {
  RegistryStore store("/nonexistent/settings.reg");
  if (!store.Parse(text)) return;
  std::string saved = store.Serialize();
  RegistryStore again("/nonexistent/settings.reg");
  FUZZ_CHECK(again.Parse(saved));
  FUZZ_CHECK(again.Serialize() == saved);
}

void CheckLoadedChoices(const uint8_t* data, size_t size) {
  std::string file = FuzzScratchFolder() + "/Velmora.reg";
  std::error_code ignored;
  std::filesystem::remove(file + ".bad", ignored);
  FuzzWriteFile(file, data, size);
  FormatCatalogue catalogue;
  MainSettings settings = LoadAllSettings(catalogue, file);
  FUZZ_CHECK(settings.formatId >= 0 && settings.formatId < catalogue.GetFormatCount());
  for (int id = 0; id < catalogue.GetFormatCount(); ++id) {
    const OutputFormatOptionsPage& format = catalogue.GetFormat(id);
    FUZZ_CHECK(format.IsValid());
    FUZZ_CHECK(format.GetQuality() >= 0 && format.GetQuality() <= 100);
    EncoderJob job;
    job.programDirectory = "/opt/velmora";
    job.inputPath = "/in/clip.flv";
    job.outputPath = "/out/clip.out";
    format.GetConversionSettings(job.settings);
    EncoderCommand command = BuildCommandLine(job);
    FUZZ_CHECK(command.argv.size() > 1);
    std::vector<std::string> args(command.argv.begin() + 1, command.argv.end());
    ParseResult parsed = ParseLegacyOptions(args);
    if (!parsed.ok) std::fprintf(stderr, "adapter refuses: %s\n", parsed.error.c_str());
    FUZZ_CHECK(parsed.ok);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLogToNowhere();
  CheckRoundTrip(std::string(reinterpret_cast<const char*>(data), size));
  CheckLoadedChoices(data, size);
  return 0;
}
