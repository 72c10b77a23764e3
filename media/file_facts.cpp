/*
 * Gathers what is shown about an input file: its size, its duration, its bit rate and a frame from
 * the middle, read through FrameLoader, each then turned into display text. The output size
 * estimate multiplies the input size by a ratio looked up by quality in a table expanded once from
 * kRatioRuns. WritePng encodes a picture with libavcodec's PNG encoder and writes it only to a
 * file that does not exist yet.
 */
#include "media/file_facts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
}

#include "diag/log.h"
#include "media/ffmpeg_handles.h"
#include "media/frame_loader.h"
#include "platform/unique_fd.h"

namespace {

// Output size over input size, for qualities 0 to 104 in runs of equal values: the first quality
// of each run and its ratio.
struct RatioRun {
  int first;
  double ratio;
};
// Runs must be in ascending order of first, and the first run must start at 0. Each ratio holds
// until the quality before the next run's first; the last run covers 99 to 104.
constexpr RatioRun kRatioRuns[] = {
    {0, 0.816817504},  {3, 0.825456686},  {6, 0.836102551},  {9, 0.847102144},  {12, 0.857094327},
    {15, 0.870477297}, {21, 0.881058837}, {24, 0.895901958}, {27, 0.912664941}, {30, 1.068881113},
    {33, 1.087538579}, {36, 1.10646263},  {39, 1.1248499},   {42, 1.148306639}, {45, 1.177496798},
    {51, 1.209280901}, {54, 1.240368917}, {57, 1.280677209}, {60, 1.32643986},  {63, 1.37559738},
    {66, 1.434590801}, {69, 1.506590708}, {72, 1.733718788}, {75, 1.84975259},  {81, 1.981756422},
    {84, 2.164364275}, {87, 2.416913345}, {90, 2.808574077}, {93, 3.402430771}, {96, 4.626390002},
    {99, 4.668172549},
};
constexpr int kQualityValues = 105;

std::array<double, kQualityValues> BuildRatioTable() {
  std::array<double, kQualityValues> table{};
  size_t run = 0;
  for (int q = 0; q < kQualityValues; ++q) {
    // E.g. q = 18: run 15 is current and the next run starts at 21, so table[18] gets run 15's
    // ratio. At q = 21 the run advances.
    if (run + 1 < std::size(kRatioRuns) && q >= kRatioRuns[run + 1].first) ++run;
    table[q] = kRatioRuns[run].ratio;
  }
  return table;
}

std::string Format(const char* format, double value) {
  char text[64];
  // format must take exactly one double; a result longer than 63 characters is cut.
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The PNG file's bytes for a picture; empty when the encoder fails.
std::string EncodePng(const StillPicture& picture) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (codec == nullptr) return {};
  CodecContextPtr context(avcodec_alloc_context3(codec));
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  if (!context || !frame || !packet) return {};
  context->width = picture.width;
  context->height = picture.height;
  context->pix_fmt = AV_PIX_FMT_RGB24;
  // avcodec_open2 needs a time base to open a video encoder.
  context->time_base = AVRational{1, 25};
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return {};
  frame->width = picture.width;
  frame->height = picture.height;
  frame->format = AV_PIX_FMT_RGB24;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return {};
  for (int y = 0; y < picture.height; ++y) {
    // Source rows are packed BGR, width * 3 bytes each. Frame rows may be padded, so the output
    // row uses linesize.
    const uint8_t* in = picture.bgr.data() + static_cast<size_t>(y) * picture.width * 3;
    uint8_t* out = frame->data[0] + static_cast<size_t>(y) * frame->linesize[0];
    for (int x = 0; x < picture.width; ++x) {
      // Swaps blue and red for the RGB24 layout the encoder was opened with.
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  if (avcodec_send_frame(context.get(), frame.get()) < 0) return {};
  // A null frame starts draining, so the loop collects every packet and ends when receive reports
  // end of stream.
  avcodec_send_frame(context.get(), nullptr);
  std::string bytes;
  while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
    bytes.append(reinterpret_cast<const char*>(packet->data), packet->size);
    av_packet_unref(packet.get());
  }
  return bytes;
}

}  // namespace

FileFacts ReadFileFacts(const std::string& path, int targetWidth, int targetHeight) {
  FileFacts facts;
  facts.fileSize = InputFileSize(path);
  FrameLoader loader(path, targetWidth, targetHeight);
  // fileSize is filled even when the loader cannot open the file; ok then stays false.
  if (!loader.IsOk()) return facts;
  facts.ok = true;
  facts.durationSeconds = loader.GetDurationSeconds();
  facts.bitRateKbps = loader.GetBitRateKbps();
  // Seeks half way (1/2) into the file. middleFrame stays empty when no frame follows.
  loader.SeekToFraction(1, 2);
  if (loader.ReadNextFrame()) facts.middleFrame = CaptureFrame(loader);
  return facts;
}

int64_t InputFileSize(const std::string& path) {
  std::error_code ec;
  // A missing path, a non-regular file or a failed call gives 0. The error_code forms never throw.
  if (!std::filesystem::is_regular_file(path, ec)) return 0;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

std::string DurationText(const FileFacts& facts) {
  if (!facts.ok) return kDurationNotAvailable;
  // A negative duration shows as zero. E.g. 3725 s gives 01:02:05.
  const int64_t d = std::max<int64_t>(facts.durationSeconds, 0);
  char text[64];
  std::snprintf(text, sizeof text, "Duration: %02d:%02d:%02d", static_cast<int>(d / 3600),
                static_cast<int>(d / 60 % 60), static_cast<int>(d % 60));
  return text;
}

std::string BitRateText(const FileFacts& facts) {
  if (!facts.ok) return kBitRateNotAvailable;
  return "Bit Rate: " + std::to_string(facts.bitRateKbps) + " kbps";
}

double QualityRatio(int quality) {
  static const std::array<double, kQualityValues> table = BuildRatioTable();
  // Out-of-range qualities are clamped, e.g. 150 reads entry 104. The table is built on the first
  // call.
  return table[std::clamp(quality, 0, kQualityValues - 1)];
}

std::string SizeEstimateText(int64_t inputBytes, int quality) {
  const double estimate =
      static_cast<double>(std::max<int64_t>(inputBytes, 0)) * QualityRatio(quality);
  // E.g. 2,000,000 bytes at quality 0: 2,000,000 × 0.816817504 ≈ 1,633,635. That is above 1 MiB
  // but not above 10 MiB, so the text is "File Size: 1.6 MB".
  if (estimate > 10485760.0) return Format("File Size: %.0lf MB", estimate / 1048576.0);
  if (estimate > 1048576.0) return Format("File Size: %.1lf MB", estimate / 1048576.0);
  return Format("File Size: %.0lf KB", estimate / 1024.0);
}

bool WritePng(const StillPicture& picture, const std::string& path, std::string& error) {
  if (picture.IsEmpty()) {
    error = "no picture";
    return false;
  }
  std::string bytes = EncodePng(picture);
  if (bytes.empty()) {
    error = "the PNG encoder failed";
    return false;
  }
  // O_EXCL: an existing file is never replaced.
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) {
    error = SystemErrorText(errno);
    return false;
  }
  // code is 0 on success; otherwise it is an error number that SystemErrorText can describe.
  int code = WriteFully(fd.get(), bytes.data(), bytes.size());
  if (code == 0) {
    // The close is where a late write error shows.
    try {
      fd.Close(path);
    } catch (const std::system_error& e) {
      code = e.code().value();
    }
  }
  if (code != 0) {
    error = SystemErrorText(code);
    // Closes the file before unlinking it. Because of O_EXCL, the file removed is the partial one
    // created here.
    fd.reset();
    unlink(path.c_str());
    return false;
  }
  return true;
}
