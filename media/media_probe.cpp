#include "media/media_probe.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "diag/log.h"
#include "media/flv_file.h"
#include "media/local_input.h"

namespace {

bool IsFlv(const AVFormatContext& input) {
  return input.iformat && input.iformat->name && std::strcmp(input.iformat->name, "flv") == 0;
}

}  // namespace

int64_t InputDurationMicroseconds(const AVFormatContext& input, const std::string& path) {
  const int64_t library = input.duration == AV_NOPTS_VALUE ? -1 : input.duration;
  if (!IsFlv(input)) return library;
  const bool unknown = library <= 0;
  // Without a duration in its metadata the library takes the last tag's timestamp for the
  // length, which is too long by the start when a recording begins late.
  const bool late = input.start_time != AV_NOPTS_VALUE && input.start_time >= AV_TIME_BASE;
  if (!unknown && !late) return library;
  std::optional<FlvTimeSpan> span = ReadFlvFileTimeSpan(path);
  if (!span || span->lastMs <= span->firstMs) return library;
  const int64_t spanUs = int64_t{span->lastMs - span->firstMs} * 1000;
  if (!unknown && std::llabs(library - int64_t{span->lastMs} * 1000) > AV_TIME_BASE) {
    return library;  // the metadata's own figure
  }
  LogMessage("[probe] duration %.3f s from the timestamps of the Flash Video tags", spanUs / 1e6);
  return spanUs;
}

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
  // Whole seconds; an unknown duration stays negative.
  int64_t duration = InputDurationMicroseconds(*input, path);
  result.duration = static_cast<double>(duration < 0 ? -1 : duration / 1000000);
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
