#include "media/media_probe.h"

#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

struct InputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

}  // namespace

InputProbe ProbeInput(const std::string& path) {
  InputProbe result;
  AVFormatContext* raw = nullptr;
  // The "file:" protocol keeps a name such as "pipe:1" or "http://x" a plain local file.
  std::string url = "file:" + path;
  if (avformat_open_input(&raw, url.c_str(), nullptr, nullptr) < 0) return result;
  std::unique_ptr<AVFormatContext, InputCloser> input(raw);
  if (input->iformat && input->iformat->name) result.formatName = input->iformat->name;
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return result;
  // Whole seconds; an unknown duration (AV_NOPTS_VALUE) stays negative.
  result.duration = static_cast<double>(input->duration / 1000000);
  result.hasVideo = false;
  result.hasAudio = false;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* codec = input->streams[i]->codecpar;
    if (codec->codec_id == AV_CODEC_ID_NONE) continue;
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO) result.hasVideo = true;
    if (codec->codec_type == AVMEDIA_TYPE_AUDIO) result.hasAudio = true;
  }
  return result;
}
