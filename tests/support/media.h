// Test media: files made with the real ffmpeg (an argument vector, no shell), what the real
// ffprobe says about a file, the real-world samples beside the repository, and where the built
// programs are.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// ffmpeg options, joined with +: VideoSource(...) + AudioSource(...) + FfmpegArgs{"-c:v", "flv"}.
class FfmpegArgs {
 public:
  FfmpegArgs() = default;
  FfmpegArgs(std::initializer_list<std::string> words) : words_(words) {}
  explicit FfmpegArgs(std::vector<std::string> words) : words_(std::move(words)) {}
  FfmpegArgs operator+(const FfmpegArgs& more) const;
  const std::vector<std::string>& words() const { return words_; }

 private:
  std::vector<std::string> words_;
};

// lavfi sources: a test picture of `size` ("320x240") at `rate` ("15", "30000/1001"), a 440 Hz
// tone at `sampleRate`.
FfmpegArgs VideoSource(const std::string& size, const std::string& rate, double seconds);
FfmpegArgs AudioSource(int sampleRate, double seconds);

// Runs `ffmpeg -nostdin -hide_banner -loglevel error -y <options> <output>`. Fails with ffmpeg's
// own words unless it exited with 0 and made the file.
::testing::AssertionResult MakeMedia(const std::string& output, const FfmpegArgs& options);

// The kinds of FLV input users bring.
enum class FlvKind { kSorenson, kH264, kOddSize, kAudioOnly, kVideoOnly };

struct FlvKindInfo {
  const char* name;
  bool video, audio;
  int width, height;
};

FlvKindInfo InfoOf(FlvKind kind);
// Makes a short FLV of the kind; a failure fails the test.
void MakeFlv(FlvKind kind, const std::string& path, double seconds = 1.5);

// One stream as ffprobe shows it: every field by name, and the ones the tests ask most.
struct ProbedStream {
  std::map<std::string, std::string> fields;
  std::string type, codec, tag, frameRate;
  int width = 0, height = 0, sampleRate = 0, channels = 0;
};

// What ffprobe says about a file.
struct ProbedMedia {
  bool ok = false;    // ffprobe read the file
  std::string error;  // what it said when it could not
  std::string formatName;
  std::map<std::string, std::string> format;  // the format section's fields
  std::vector<ProbedStream> streams;

  // The first stream of `type` ("video", "audio"), or null.
  const ProbedStream* Of(const std::string& type) const;
  // A field of the first stream of `type`; empty when there is no such stream or field.
  std::string Field(const std::string& type, const std::string& name) const;
};

// ffprobe's "flat" output ("format.format_name=\"avi\"", "streams.stream.0.width=320") read
// into its sections.
ProbedMedia ParseFfprobeFlat(const std::string& text);
// Runs ffprobe on `path` for the format and every stream; `countFrames` decodes the whole file
// to fill nb_read_frames.
ProbedMedia Ffprobe(const std::string& path, bool countFrames = false);

// The real-world samples, a folder beside the repository that some machines lack.
std::string SamplesDir();
std::string SamplePath(const std::string& name);
// Why the samples cannot be used here, or empty when they can.
std::string SamplesMissingReason();

// Skips the test with `reason` unless it is empty.
#define SKIP_FOR(reason)                           \
  do {                                             \
    std::string reason_ = (reason);                \
    if (!reason_.empty()) GTEST_SKIP() << reason_; \
  } while (0)

#define SKIP_WITHOUT_SAMPLES() SKIP_FOR(SamplesMissingReason())

// The folder the build puts the programs in, and velmora-cli there.
std::string BinDir();
std::string CliPath();
// Why the conversion tests cannot run here (no encoder adapter built), or empty when they can.
std::string EncoderMissingReason();

#define SKIP_WITHOUT_ENCODER() SKIP_FOR(EncoderMissingReason())
