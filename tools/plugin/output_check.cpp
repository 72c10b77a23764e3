/*
 * Decides whether the encoder's output is finished. EncoderErrorWatch is fed the encoder's error
 * stream piece by piece and latches two failure messages. OutputFault checks those flags first,
 * then the path's type and size with lstat, then opens the file through LocalInput and reads
 * packets until one of a video or audio stream turns up. The first check that fails gives the
 * returned line, and an empty string means every check passed.
 */
#include "tools/plugin/output_check.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

extern "C" {
#include <libavutil/error.h>
}

#include "media/local_input.h"

namespace {

constexpr const char* kDiskFull = "No space left on device";
constexpr const char* kTrailer = "Error writing trailer";
// Enough packets to pass whatever a muxer writes before the first picture or sound.
constexpr int kMaxPacketsToRead = 1000;

// av_strerror writes the library's text for a negative error code into the zeroed buffer, which is
// sized by AV_ERROR_MAX_STRING_SIZE.
std::string MediaErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// True when the file holds a packet of a video or audio stream.
bool HoldsPictureOrSound(LocalInput& input) {
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  bool found = false;
  for (int i = 0; i < kMaxPacketsToRead && !found; ++i) {
    if (av_read_frame(input.get(), packet) < 0) break;
    // The index is checked against nb_streams before streams[] is used, and packets of size 0 do
    // not count.
    if (packet->stream_index >= 0 &&
        static_cast<unsigned>(packet->stream_index) < input->nb_streams && packet->size > 0) {
      AVMediaType type = input->streams[packet->stream_index]->codecpar->codec_type;
      found = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
    }
    // Each packet is released before the next read reuses it, so at most one packet's data is held
    // at a time.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return found;
}

}  // namespace

void EncoderErrorWatch::Feed(std::string_view text) {
  std::string seen = tail_;
  seen.append(text);
  if (seen.find(kDiskFull) != std::string::npos) diskFull_ = true;
  if (seen.find(kTrailer) != std::string::npos) trailerFailed_ = true;
  // Keeping as many trailing bytes as the longer message has is enough for a match that straddles
  // two pieces. For example, "No space left" followed by " on device" is found when the second
  // piece arrives.
  size_t keep = std::max(std::strlen(kDiskFull), std::strlen(kTrailer));
  tail_ = seen.size() > keep ? seen.substr(seen.size() - keep) : seen;
}

std::string OutputFault(const std::string& path, const EncoderErrorWatch& watch) {
  if (watch.DiskFull()) return "the disk is full (No space left on device)";
  if (watch.TrailerFailed()) return "the encoder could not finish the file (Error writing trailer)";
  struct stat st {};
  // lstat does not follow a symbolic link, so a link at the path fails the regular-file test
  // below.
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "the encoder left no output file";
    return std::string("the output cannot be read: ") + std::strerror(errno);
  }
  if (!S_ISREG(st.st_mode)) return "the output is not a regular file";
  if (st.st_size == 0) return "the output is empty";
  LocalInput input;
  if (!input.Open(path, false)) {
    std::string refusal = input.Refusal();
    if (!refusal.empty()) return "the output is not media: " + refusal;
    return "the output cannot be read back: " + MediaErrorText(input.Error());
  }
  if (!HoldsPictureOrSound(input)) return "the output holds no picture and no sound";
  return {};
}
