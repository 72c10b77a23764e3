#include "media/media_probe.h"

#include "media/local_input.h"

InputProbe ProbeInput(const std::string& path, bool cancellable) {
  InputProbe result;
  LocalInput input;
  if (!input.Open(path, cancellable)) {
    result.refusal = input.Refusal();
    result.error = input.Error();
    return result;
  }
  if (input->iformat && input->iformat->name) result.formatName = input->iformat->name;
  int found = avformat_find_stream_info(input.get(), nullptr);
  result.refusal = input.Refusal();  // a demuxer that tried to open another file meanwhile
  if (found < 0) {
    result.error = found;
    return result;
  }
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
