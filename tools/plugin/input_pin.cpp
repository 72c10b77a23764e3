/*
 * Builds ffmpeg input options that hold it to the local file protocol and to a demuxer whitelist,
 * then places them before "-i". The whitelist is the one format the media libraries detected. When
 * they cannot identify the file and give no refusal, it is every demuxer that neither does its own
 * I/O nor is a list demuxer.
 */
#include "tools/plugin/input_pin.h"

#include <algorithm>

#include "media/local_input.h"

namespace {

// Every demuxer that reads only the file it is given.
std::string SelfContainedDemuxers() {
  std::string names;
  void* state = nullptr;
  while (const AVInputFormat* format = av_demuxer_iterate(&state)) {
    if ((format->flags & AVFMT_NOFILE) || IsListDemuxer(format->name)) continue;
    if (!names.empty()) names += ',';
    names += format->name;
  }
  return names;
}

}  // namespace

InputPin PinInput(const std::string& path) {
  InputPin pin;
  LocalInput input;
  std::string formats;
  if (input.Open(path, false)) {
    formats = input->iformat->name;
  } else {
    pin.refusal = input.Refusal();
    if (!pin.refusal.empty()) return pin;
    formats = SelfContainedDemuxers();
  }
  pin.options = {"-protocol_whitelist", "file", "-format_whitelist", formats};
  return pin;
}

void InsertInputOptions(std::vector<std::string>& ffmpegArgs, const InputPin& pin) {
  auto at = std::find(ffmpegArgs.begin() + (ffmpegArgs.empty() ? 0 : 1), ffmpegArgs.end(), "-i");
  ffmpegArgs.insert(at, pin.options.begin(), pin.options.end());
}
