// Every output format, with its default choices, at qualities 0, 50 and 100, for each kind of
// input: velmora-cli with the real encoder, every output checked with ffprobe.
#include <string>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/files.h"
#include "support/media.h"
#include "support/process.h"

namespace {

using Kind = FlvKind;

// What each format's defaults must produce (ffprobe's names).
struct Expected {
  // The name passed to -f.
  const char* format;
  const char* extension;
  // ffprobe's format_name for the container, compared as a whole string.
  const char* container;
  const char* video;     // nullptr for audio-only formats
  // Checked only when set; AVI alone pins its codec tag.
  const char* videoTag;  // nullptr: any
  const char* audio;
  // A fixed size such as 3GP's 128x96 overrides the input's; RealVideo is allowed to differ by up
  // to 16 pixels.
  int width, height;  // 0: the input's size
};

// ffprobe gives one demuxer name for all of these ISO-media containers, so MOV, 3GP and MP4 all
// expect this string.
constexpr const char* kMovFamily = "mov,mp4,m4a,3gp,3g2,mj2";

// Same order and count as Range(0, 13) in the instantiation; the first parameter indexes this
// table.
const Expected kFormats[] = {
    {"AVI", ".avi", "avi", "msmpeg4v3", "MP43", "mp3", 0, 0},
    {"WMV", ".wmv", "asf", "wmv2", nullptr, "wmav2", 0, 0},
    {"ASF", ".asf", "asf", "wmv2", nullptr, "wmav2", 0, 0},
    {"MPEG", ".mpeg", "mpeg", "mpeg1video", nullptr, "mp3", 0, 0},
    {"MPEG-2", ".mpeg", "mpeg", "mpeg2video", nullptr, "mp3", 0, 0},
    {"MOV", ".mov", kMovFamily, "mpeg4", nullptr, "aac", 0, 0},
    {"3GP", ".3gp", kMovFamily, "h263", nullptr, "aac", 128, 96},
    {"RM", ".rm", "rm", "rv10", nullptr, "ac3", 0, 0},
    {"MP4", ".m4v", kMovFamily, "mpeg4", nullptr, "aac", 0, 0},
    {"MP3", ".mp3", "mp3", nullptr, nullptr, "mp3", 0, 0},
    {"AAC", ".aac", "aac", nullptr, nullptr, "aac", 0, 0},
    {"WAV", ".wav", "wav", nullptr, nullptr, "adpcm_ima_wav", 0, 0},
    {"WMA", ".wma", "asf", nullptr, nullptr, "wmav2", 0, 0},
};

// Five input kinds, so the matrix has 13 × 5 = 65 cases, each run at three qualities.
const Kind kKinds[] = {Kind::kSorenson, Kind::kH264, Kind::kOddSize, Kind::kAudioOnly,
                       Kind::kVideoOnly};

// Parameter: index into kFormats and the input kind.
class Matrix : public ::testing::TestWithParam<std::tuple<int, Kind>> {};

// The output a successful run wrote, checked against the format and the input.
void CheckOutput(const std::string& path, const Expected& e, const FlvKindInfo& in) {
  // ASSERT inside a void helper returns only from the helper; the calling test carries on with the
  // next quality.
  ProbedMedia p = Ffprobe(path);
  ASSERT_TRUE(p.ok) << path;
  EXPECT_EQ(p.formatName, e.container);
  const ProbedStream* video = p.Of("video");
  const ProbedStream* audio = p.Of("audio");
  // A picture stream is expected only when the format and the input both have one; otherwise none
  // may appear.
  if (e.video && in.video) {
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, e.video);
    if (e.videoTag) {
      EXPECT_EQ(video->tag, e.videoTag);
    }
    // A nonzero width means the format forces its own size.
    if (e.width) {
      EXPECT_EQ(video->width, e.width);
      EXPECT_EQ(video->height, e.height);
    } else if (std::string(e.video) == "rv10") {
      // RealVideo takes sizes in multiples of 16 only: the picture is fitted, not refused.
      EXPECT_NEAR(video->width, in.width, 16);
      // Within 16 pixels either way of the input's size.
      EXPECT_NEAR(video->height, in.height, 16);
    } else {
      EXPECT_EQ(video->width, in.width);
      EXPECT_EQ(video->height, in.height);
    }
  } else {
    EXPECT_EQ(video, nullptr) << "no picture expected";
  }
  // Every format has an audio codec, so sound is expected exactly when the input has it.
  if (in.audio) {
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codec, e.audio);
  } else {
    EXPECT_EQ(audio, nullptr) << "no sound expected";
  }
}

TEST_P(Matrix, ConvertsWithTheFormatsDefaults) {
  SKIP_WITHOUT_ENCODER();
  const Expected& e = kFormats[std::get<0>(GetParam())];
  const FlvKindInfo in = InfoOf(std::get<1>(GetParam()));
  PrivateHome home;
  std::string input = home / (std::string(in.name) + ".flv");
  // 1.5 is the clip's length, kept short because each case runs the encoder three times.
  MakeFlv(std::get<1>(GetParam()), input, 1.5);
  const std::string before = ReadBytes(input);
  // Video formats take any input; an audio-only format given a video-only input has nothing to
  // write.
  const bool possible = e.video || in.audio;  // an audio-only format needs sound

  // Stays zero for runs that fail; compared only when a picture was encoded.
  uintmax_t sizes[3] = {};
  const char* qualities[] = {"0", "50", "100"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(std::string("quality ") + qualities[i]);
    // One folder per quality (q0, q50, q100), so each Listing sees one run's files alone.
    std::string out = home / (std::string("q") + qualities[i]);
    std::filesystem::create_directory(out);
    Command cli{CliPath(), "-f", e.format, "-q", qualities[i], "-o", out, input};
    cli.environment = home.Environment();
    ProcessResult run = RunProcess(cli);
    std::string expectedPath = out + "/" + in.name + e.extension;
    if (!possible) {
      // Nothing to encode: the user reads the failure, and no file is left behind.
      EXPECT_EQ(run.code, 1) << run.err;
      EXPECT_NE(run.err.find(std::string("Failed to convert ") + in.name), std::string::npos)
          << run.err;
      EXPECT_TRUE(Listing(out).empty());
      continue;
    }
    ASSERT_EQ(run.code, 0) << run.err;
    // Standard output must end with the written path and a newline.
    EXPECT_EQ(run.out.substr(run.out.size() - expectedPath.size() - 1), expectedPath + "\n");
    // Exactly one file: no temporary or partial files are left beside the output.
    EXPECT_EQ(Listing(out).size(), 1u);
    CheckOutput(expectedPath, e, in);
    sizes[i] = std::filesystem::file_size(expectedPath);
  }
  if (possible && e.video && in.video) {
    // Only the picture-carrying cases are held to the size ordering between quality 0 and 100.
    EXPECT_LT(sizes[0], sizes[2]) << "quality 0 should give a smaller file than quality 100";
  }
  // Three conversions later the input is still byte-for-byte what MakeFlv wrote.
  EXPECT_EQ(ReadBytes(input), before);
}

// For example the MPEG-2 index with an input kind gives "MPEG2_" followed by that kind's name.
std::string CaseName(const ::testing::TestParamInfo<Matrix::ParamType>& info) {
  std::string format = kFormats[std::get<0>(info.param)].format;
  std::erase(format, '-');
  return format + "_" + InfoOf(std::get<1>(info.param)).name;
}

// Combine forms the cartesian product of the 13 format indices and the 5 kinds.
INSTANTIATE_TEST_SUITE_P(AllFormats, Matrix,
                         ::testing::Combine(::testing::Range(0, 13), ::testing::ValuesIn(kKinds)),
                         CaseName);

}  // namespace
