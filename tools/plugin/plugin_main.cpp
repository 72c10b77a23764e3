// Plugin.dat: the encoder adapter. Takes the legacy encoder options, runs the system's ffmpeg
// (or the program named by VELMORA_FFMPEG) with the equivalent current options, and writes its
// progress in the legacy form.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/plugin/encoder_process.h"
#include "tools/plugin/input_pin.h"
#include "tools/plugin/output_check.h"
#include "tools/plugin/partial_output.h"
#include "tools/plugin/legacy_options.h"

namespace {

// The hook's filter chain from its file in the current folder; missing or empty: none.
std::string ReadHookChain(const LegacyOptions& options) {
  if (options.noVideo || !options.videoHook) return {};
  std::ifstream file(*HookFilterFile(*options.videoHook), std::ios::binary);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return HookFilterChain(text.str());
}

}  // namespace

int main(int argc, char** argv) {
  ParseResult parsed = ParseLegacyOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    std::fprintf(stderr, "Plugin.dat: %s\n", parsed.error.c_str());
    return 2;
  }
  InputPin pin = PinInput(parsed.options.input);
  if (!pin.refusal.empty()) {
    std::fprintf(stderr, "Plugin.dat: %s: %s\n", parsed.options.input.c_str(), pin.refusal.c_str());
    return 1;
  }
  // ffmpeg writes a hidden file beside the output; the output's name comes only with success.
  PartialOutput partial;
  std::string error;
  if (!partial.Create(parsed.options.output, error)) {
    std::fprintf(stderr, "Plugin.dat: %s\n", error.c_str());
    return 1;
  }
  LegacyOptions encoding = parsed.options;
  encoding.output = partial.path();
  encoding.overwrite = true;  // the hidden file is our own, created empty just now
  const char* ffmpeg = std::getenv("VELMORA_FFMPEG");
  if (!ffmpeg || !*ffmpeg) ffmpeg = "ffmpeg";
  std::vector<std::string> args =
      BuildFfmpegArguments(encoding, ffmpeg, ReadHookChain(parsed.options));
  InsertInputOptions(args, pin);
  std::fflush(stdout);
  EncoderErrorWatch watch;
  int code = RunEncoder(args, {[&watch](std::string_view text) { watch.Feed(text); },
                               [&partial] { partial.Remove(); }});
  if (code != 0) return code;
  // ffmpeg's 0 is not enough: the result must be a file that holds a picture or a sound.
  std::string fault = OutputFault(partial.path(), watch);
  if (!fault.empty()) {
    std::fprintf(stderr, "Plugin.dat: %s%s\n", kNoFinishedOutput, fault.c_str());
    return 1;
  }
  // -y replaces what has the name (the converter's empty reservation); without it, nothing is.
  if (!partial.Commit(parsed.options.overwrite, error)) {
    std::fprintf(stderr, "Plugin.dat: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
