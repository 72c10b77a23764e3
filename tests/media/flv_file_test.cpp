// Flash Video repairs and durations on files made by ffmpeg: the repaired copy of each damaged
// file, what is left when a repair cannot finish, and the duration that the probe and the file
// facts read when the media libraries give none or a wrong one.
#include "media/flv_file.h"

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "flv_damage.h"
#include "media/frame_loader.h"
#include "media/media_probe.h"
#include "support/files.h"
#include "support/media.h"

namespace {

using flv_damage::Damage;

const FfmpegArgs kSoundAndPicture =
    VideoSource("320x240", "15", 4) + AudioSource(22050, 4) +
    FfmpegArgs{"-c:v", "flv", "-c:a", "libmp3lame", "-ac", "1", "-shortest"};

TEST(FlvFile, EachDamagedFileIsRepairedIntoACopyAndTheInputStaysAsItWas) {
  TempDir dir;
  std::string healthyPath = dir / "healthy.flv";
  ASSERT_TRUE(MakeMedia(healthyPath, kSoundAndPicture));
  const std::string healthy = ReadBytes(healthyPath);
  for (Damage d : {Damage::kSizesPlus4, Damage::kSizesRandom, Damage::kCutInTag}) {
    SCOPED_TRACE(flv_damage::Name(d));
    std::string input = dir / (std::string(flv_damage::Name(d)) + ".flv");
    const std::string damaged = flv_damage::Apply(healthy, d);
    WriteBytes(input, damaged);
    EXPECT_EQ(InspectFlvFile(input), FlvState::kDamaged);
    EXPECT_FALSE(ReadFlvFileTimeSpan(input).has_value());

    std::string copy = input + ".repaired";
    FlvRewrite r = RepairFlvFile(input, copy);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(ReadBytes(copy) == flv_damage::Repaired(healthy, d));
    EXPECT_TRUE(ReadBytes(input) == damaged);
    EXPECT_EQ(InspectFlvFile(copy), FlvState::kHealthy);
    std::optional<FlvTimeSpan> span = ReadFlvFileTimeSpan(copy);
    ASSERT_TRUE(span.has_value());
    EXPECT_NEAR(span->lastMs / 1000.0, flv_damage::RepairedEndSeconds(healthy, d), 0.001);
    EXPECT_NEAR(r.span.Seconds(), span->Seconds(), 0.001);

    // The copy is made exclusively: a file already there is neither used nor changed.
    FlvRewrite again = RepairFlvFile(input, copy);
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.error.find("cannot create the copy: File exists"), std::string::npos)
        << again.error;
    EXPECT_TRUE(ReadBytes(copy) == flv_damage::Repaired(healthy, d));
  }
  EXPECT_EQ(InspectFlvFile(healthyPath), FlvState::kHealthy);
}

TEST(FlvFile, ARepairThatCannotFinishLeavesNothing) {
  TempDir dir;
  std::string healthyPath = dir / "healthy.flv";
  ASSERT_TRUE(MakeMedia(healthyPath, kSoundAndPicture));
  std::string input = dir / "damaged.flv";
  WriteBytes(input, flv_damage::Apply(ReadBytes(healthyPath), Damage::kSizesPlus4));

  // A cancel in the middle: the exception passes and the partial copy is gone.
  int polls = 0;
  auto cancelAt100 = [&polls] {
    if (++polls == 100) throw std::runtime_error("cancelled");
  };
  EXPECT_THROW(RepairFlvFile(input, dir / "cancelled.flv", cancelAt100), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "cancelled.flv"));

  struct Case {
    const char* why;
    std::string input, output, error;
  } cases[] = {
      {"missing input", dir / "missing.flv", dir / "a.flv", "cannot open the input"},
      {"a folder as input", dir.path(), dir / "b.flv", "cannot open the input"},
      {"no whole tag", dir / "header.flv", dir / "c.flv", "no whole tag"},
      {"not a Flash Video file", dir / "text.flv", dir / "d.flv", "not a Flash Video file"},
      {"a folder for the copy that does not exist", input, dir / "no/such/e.flv",
       "cannot create the copy: No such file or directory"},
  };
  WriteBytes(dir / "header.flv", ReadBytes(healthyPath).substr(0, 20));
  WriteBytes(dir / "text.flv", "just words");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FlvRewrite r = RepairFlvFile(c.input, c.output);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    EXPECT_FALSE(std::filesystem::exists(c.output));
  }
}

// A recording without a duration in its metadata that starts at 1000 s: the media libraries
// take the last timestamp (1004 s) for its length.
TEST(FlvFile, DurationOfARecordingThatStartsLate) {
  TempDir dir;
  std::string plain = dir / "plain.flv";
  std::string late = dir / "late.flv";
  ASSERT_TRUE(MakeMedia(plain, kSoundAndPicture));
  ASSERT_TRUE(MakeMedia(late, {"-i", plain, "-c", "copy", "-output_ts_offset", "1000", "-flvflags",
                               "no_duration_filesize"}));
  std::optional<FlvTimeSpan> span = ReadFlvFileTimeSpan(late);
  ASSERT_TRUE(span.has_value());
  EXPECT_GE(span->firstMs, 1000000u);

  EXPECT_EQ(ProbeInput(late).duration, 4);
  FrameLoader loader(late, 64, 48);
  ASSERT_TRUE(loader.IsOk());
  EXPECT_EQ(loader.GetDurationSeconds(), 4);
  EXPECT_EQ(ProbeInput(plain).duration, 4);  // the metadata's own figure
}

// When the container gives no duration at all, the span of the tags stands in for it.
TEST(FlvFile, DurationWhenTheLibrariesGiveNone) {
  TempDir dir;
  std::string path = dir / "clip.flv";
  ASSERT_TRUE(MakeMedia(path, kSoundAndPicture));
  AVFormatContext* raw = nullptr;
  ASSERT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
  raw->duration = AV_NOPTS_VALUE;
  raw->start_time = AV_NOPTS_VALUE;
  int64_t us = InputDurationMicroseconds(*raw, path);
  EXPECT_NEAR(us / 1e6, 4, 0.1);
  // A file that is no Flash Video file keeps its unknown duration.
  const AVInputFormat* flv = raw->iformat;
  raw->iformat = av_find_input_format("mp3");
  EXPECT_LT(InputDurationMicroseconds(*raw, path), 0);
  raw->iformat = flv;
  avformat_close_input(&raw);
}

}  // namespace
