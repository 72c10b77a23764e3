// FrameLoader on good media: facts against ffprobe, seeking, the picture's colours, the scaling
// contract and reading to the end.
#include "media/frame_loader.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/media.h"

namespace {

// A file of a table: made with ffmpeg from `arguments`, or a real sample of that name when
// there are none.
struct MediaCase {
  std::string name;
  FfmpegArgs arguments;
};

// Shared 4-second source: 320x240 video at 15 fps encoded with ffmpeg's flv codec and mono MP3
// audio.
const FfmpegArgs kFlv = VideoSource("320x240", "15", 4) + AudioSource(22050, 4) +
                        FfmpegArgs{"-c:v", "flv", "-c:a", "libmp3lame", "-ac", "1"};
// 30000/1001 is about 29.97 frames a second, a rate that is not a whole number.
const FfmpegArgs kH264 = VideoSource("640x360", "30000/1001", 4) + AudioSource(44100, 4) +
                         FfmpegArgs{"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};

// The path of a case's file, made in `dir` when it is generated; empty when a sample is absent.
std::string CaseFile(const TempDir& dir, const std::string& name, const FfmpegArgs& arguments) {
  // A case without arguments is a sample; the empty path it yields when the sample is absent makes
  // the caller skip the case instead of failing.
  if (arguments.words().empty()) {
    std::string sample = SamplePath(name);
    return std::filesystem::exists(sample) ? sample : std::string();
  }
  std::string path = dir / name;
  // A function returning a value cannot use gtest's fatal ASSERT, so a failed build is only
  // recorded and the path is still returned; the loader check then fails on it.
  EXPECT_TRUE(MakeMedia(path, arguments)) << name;
  return path;
}

// For each file the loader's duration, bit rate and source size must equal what ffprobe reports,
// and its fitted picture must match FitPicture for a 320x240 box.
TEST(FrameLoader, FactsMatchFfprobe) {
  TempDir dir;
  const MediaCase cases[] = {
      {"sorenson.flv", kFlv},
      {"h264.mp4", kH264},
      {"odd642.mp4",
       VideoSource("642x362", "25", 2) + FfmpegArgs{"-c:v", "libx264", "-preset", "ultrafast"}},
      {"odd97.mkv",
       VideoSource("97x55", "25", 2) + FfmpegArgs{"-c:v", "libx264", "-pix_fmt", "yuv444p"}},
      {"video_only.avi", VideoSource("176x144", "25", 3) + FfmpegArgs{"-c:v", "mpeg4"}},
      {"vid\xC3\xA9o \xE6\x9D\xB1\xE4\xBA\xAC.flv", kFlv},  // a UTF-8 name with a space
      {"red5_NAPNAP_vp6f_454x340_mp3.flv", {}},
      {"mimetype_flv1_96x54_mp3.flv", {}},
      {"hachoir_breakdance_flv1_mp3_TRUNCATED.flv", {}},
      {"padenot_short_h264_aac.flv", {}},
  };
  for (const MediaCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = CaseFile(dir, c.name, c.arguments);
    if (path.empty()) continue;
    ProbedMedia probe = Ffprobe(path);
    FrameLoader loader(path, 320, 240);
    ASSERT_TRUE(loader.IsOk());
    // The loader reports whole seconds: ffprobe's fractional duration is truncated before
    // comparing, so 4.011 s compares as 4.
    EXPECT_EQ(loader.GetDurationSeconds(), int64_t(std::stod(probe.format["duration"])));
    // Kilobits by integer division: a container rate of 354678 bit/s compares as 354.
    EXPECT_EQ(loader.GetBitRateKbps(), std::stoll(probe.format["bit_rate"]) / 1000);
    EXPECT_EQ(loader.SourceWidth(), std::stoi(probe.Field("video", "width")));
    EXPECT_EQ(loader.SourceHeight(), std::stoi(probe.Field("video", "height")));
    // Recomputed from the source size, so this checks that the loader fits its picture the same
    // way the standalone function does.
    PictureFit fit = FitPicture(loader.SourceWidth(), loader.SourceHeight(), 320, 240);
    EXPECT_EQ(loader.GetFit().width, fit.width);
    EXPECT_EQ(loader.GetFit().height, fit.height);
    EXPECT_EQ(loader.GetFit().top, fit.top);
    ASSERT_TRUE(loader.ReadNextFrame());
    FramePicture picture = loader.GetPicture();
    ASSERT_NE(picture.data, nullptr);
    EXPECT_EQ(picture.width, fit.width);
    EXPECT_EQ(picture.height, fit.height);
    // Each pixel takes three bytes, as PixelAt reads them, and rows may be padded, so the stride
    // is at least three times the width.
    EXPECT_GE(picture.stride, picture.width * 3);
  }
}

// The bit rate from size and duration when the container has none: a raw stream has neither.
TEST(FrameLoader, StreamWithoutDurationIsNotSeeked) {
  TempDir dir;
  std::string path = dir / "raw.h264";
  ASSERT_TRUE(MakeMedia(
      path, VideoSource("320x240", "15", 3) + FfmpegArgs{"-c:v", "libx264", "-f", "h264"}));
  // Two loaders on the same file: one reads from the start and one after a seek; without a
  // duration the seek must not move, so both first pictures match byte for byte.
  FrameLoader unmoved(path, 64, 48);
  FrameLoader seeked(path, 64, 48);
  ASSERT_TRUE(seeked.IsOk());
  EXPECT_EQ(seeked.GetDurationSeconds(), 0);
  EXPECT_EQ(seeked.GetBitRateKbps(), 0);
  seeked.SeekToFraction(1, 2);
  ASSERT_TRUE(unmoved.ReadNextFrame());
  ASSERT_TRUE(seeked.ReadNextFrame());
  FramePicture a = unmoved.GetPicture();
  FramePicture b = seeked.GetPicture();
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(0, memcmp(a.data, b.data, size_t(a.stride) * a.height));  // still the first frame
}

// The middle is ffprobe's start_time plus half its duration; a seek lands on a key frame, so each
// case allows about one key-frame interval of error.
TEST(FrameLoader, SeekToTheMiddleLandsNearTheMiddle) {
  TempDir dir;
  struct SeekCase {
    const char* name;
    FfmpegArgs arguments;
    double tolerance;  // seconds: about one key-frame interval
  };
  const SeekCase cases[] = {
      {"h264.mp4",
       VideoSource("640x360", "30000/1001", 12) +
           FfmpegArgs{"-c:v", "libx264", "-preset", "ultrafast", "-g", "30"},
       1.1},
      {"sorenson.flv",
       VideoSource("320x240", "15", 12) + AudioSource(22050, 12) +
           FfmpegArgs{"-c:v", "flv", "-g", "15", "-c:a", "libmp3lame", "-ac", "1"},
       1.1},
      // The stream starts at about 11.5 s: the middle is counted from its start.
      {"stream.ts",
       VideoSource("320x240", "15", 12) +
           FfmpegArgs{"-c:v", "libx264", "-g", "15", "-output_ts_offset", "10"},
       1.1},
      {"red5_NAPNAP_vp6f_454x340_mp3.flv", {}, 2.1},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = CaseFile(dir, c.name, c.arguments);
    if (path.empty()) continue;
    ProbedMedia probe = Ffprobe(path);
    // For the TS case the start is near 11.5 s, so with about 12 s of video the target is near
    // 17.5 s, and the frame time must be within 1.1 s of it.
    double start = std::stod(probe.format["start_time"]);
    double middle = start + std::stod(probe.format["duration"]) / 2;
    FrameLoader loader(path, 64, 48);
    ASSERT_TRUE(loader.IsOk());
    loader.SeekToFraction(1, 2);
    ASSERT_TRUE(loader.ReadNextFrame());
    // The frame time is compared with start plus half, so it counts from the stream's own
    // timestamps, start time included, not from zero.
    EXPECT_NEAR(loader.GetFrameTimeSeconds(), middle, c.tolerance);
    EXPECT_NE(loader.GetPicture().data, nullptr);
  }
}

// Where the seek stops with no key frame ahead (or past the data), reading starts again further
// back rather than running to the end with nothing to show.
TEST(FrameLoader, SeekWithoutAKeyFrameAheadStillShowsAPicture) {
  // -g 1000 leaves the generated files with a key frame only at the start, so a seek to the middle
  // finds no key frame ahead of it.
  TempDir dir;
  const MediaCase cases[] = {
      {"one_key.flv", VideoSource("320x240", "15", 12) + FfmpegArgs{"-c:v", "flv", "-g", "1000"}},
      {"one_key.ts", VideoSource("320x240", "15", 4) + FfmpegArgs{"-c:v", "libx264", "-g", "1000"}},
      {"one_key.mp4",
       VideoSource("320x240", "15", 4) + FfmpegArgs{"-c:v", "libx264", "-g", "1000"}},
      {"padenot_short_h264_aac.flv", {}},
      {"hachoir_breakdance_flv1_mp3_TRUNCATED.flv", {}},  // the middle lies past the cut
  };
  for (const MediaCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = CaseFile(dir, c.name, c.arguments);
    if (path.empty()) continue;
    FrameLoader loader(path, 64, 48);
    ASSERT_TRUE(loader.IsOk());
    loader.SeekToFraction(1, 2);
    ASSERT_TRUE(loader.ReadNextFrame());
    EXPECT_NE(loader.GetPicture().data, nullptr);
    // A second read must also succeed, so the loader keeps going after the first picture it shows.
    EXPECT_TRUE(loader.ReadNextFrame());
  }
}

// Pairs cover a zero fraction, a zero denominator, a negative fraction, one beyond the end,
// exactly the end, and a numerator that overflows 64 bits once multiplied by any duration above
// one.
TEST(FrameLoader, SeekFractionsOutOfRangeAreHarmless) {
  TempDir dir;
  std::string path = dir / "h264.mp4";
  ASSERT_TRUE(MakeMedia(path, kH264 + FfmpegArgs{"-g", "15"}));
  const int64_t fractions[][2] = {{0, 1}, {1, 0}, {-3, 4}, {7, 4}, {1, 1}, {INT64_MAX, 2}};
  for (const auto& f : fractions) {
    SCOPED_TRACE(testing::Message() << f[0] << "/" << f[1]);
    FrameLoader loader(path, 64, 48);
    ASSERT_TRUE(loader.IsOk());
    loader.SeekToFraction(f[0], f[1]);
    // At or past the end a read may report the end, so the picture checks apply only when a frame
    // came back.
    if (loader.ReadNextFrame()) {
      EXPECT_GE(loader.GetFrameTimeSeconds(), 0);
      EXPECT_NE(loader.GetPicture().data, nullptr);
    }
  }
  // Finally 0/1 must mean the very start: the first frame comes within 10 ms of zero.
  FrameLoader loader(path, 64, 48);
  loader.SeekToFraction(0, 1);
  ASSERT_TRUE(loader.ReadNextFrame());
  EXPECT_NEAR(loader.GetFrameTimeSeconds(), 0, 0.01);
}

// Blue, green, red bytes of the picture at (x, y).
struct Bgr {
  int b, g, r;
};
// The offset is y rows of stride plus x pixels of three bytes, computed in size_t; in a picture 64
// wide with stride 192, pixel (10, 2) starts at byte 2 * 192 + 30 = 414.
Bgr PixelAt(const FramePicture& picture, int x, int y) {
  const uint8_t* p = picture.data + size_t(y) * picture.stride + size_t(x) * 3;
  return {p[0], p[1], p[2]};
}

// As BGR, red is (0, 0, 255), blue is (255, 0, 0) and lime is (0, 255, 0); a tolerance of 40
// allows for compression and colour conversion.
TEST(FrameLoader, PictureShowsTheSourceColoursInPlace) {
  // Red top left, blue top right, green bottom half; `more` filters after that.
  auto quadrants = [](const std::string& more) {
    return FfmpegArgs{"-f", "lavfi", "-i",
                      "color=c=red:s=320x240:d=1,drawbox=x=160:y=0:w=160:h=120:c=blue:t=fill,"
                      "drawbox=x=0:y=120:w=320:h=120:c=lime:t=fill" +
                          more};
  };
  struct ColourCase {
    const char* name;
    FfmpegArgs arguments;
    int targetWidth, targetHeight;
  };
  // The targets give a square box wider than the picture's shape, a smaller box of the same shape,
  // and an odd source fitted into a box of its own size.
  const ColourCase cases[] = {
      {"quad.flv", quadrants("") + FfmpegArgs{"-c:v", "flv", "-q:v", "2"}, 100, 100},
      {"quad444.mp4", quadrants("") + FfmpegArgs{"-c:v", "libx264", "-pix_fmt", "yuv444p"}, 64, 48},
      {"quad_odd.mkv",
       quadrants(",scale=97:55") + FfmpegArgs{"-c:v", "libx264", "-pix_fmt", "yuv444p"}, 97, 55},
  };
  TempDir dir;
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / c.name;
    ASSERT_TRUE(MakeMedia(path, c.arguments));
    FrameLoader loader(path, c.targetWidth, c.targetHeight);
    ASSERT_TRUE(loader.IsOk());
    ASSERT_TRUE(loader.ReadNextFrame());
    FramePicture picture = loader.GetPicture();
    ASSERT_NE(picture.data, nullptr);
    // Spots are placed by the fitted picture's size, not the box's, so margins do not move them;
    // each sits in the middle of its coloured area.
    int w = picture.width, h = picture.height;
    const struct {
      int x, y;
      Bgr expected;
    } spots[] = {
        {w / 4, h / 4, {0, 0, 255}},
        {w * 3 / 4, h / 4, {255, 0, 0}},
        {w / 2, h * 3 / 4, {0, 255, 0}},
    };
    for (const auto& spot : spots) {
      Bgr got = PixelAt(picture, spot.x, spot.y);
      SCOPED_TRACE(testing::Message() << "at " << spot.x << "," << spot.y << ": " << got.b << " "
                                      << got.g << " " << got.r);
      EXPECT_NEAR(got.b, spot.expected.b, 40);
      EXPECT_NEAR(got.g, spot.expected.g, 40);
      EXPECT_NEAR(got.r, spot.expected.r, 40);
    }
  }
}

// A stream whose frames change size: each frame is scaled whole into the same picture.
TEST(FrameLoader, FramesThatChangeSizeAreScaledWhole) {
  // Two one-second clips at 15 fps, red at 320x240 and blue at 176x144, are joined by stream copy
  // into one FLV of 30 frames whose size changes halfway.
  TempDir dir;
  std::string red = dir / "red.flv", blue = dir / "blue.flv", list = dir / "list.txt";
  ASSERT_TRUE(
      MakeMedia(red, {"-f", "lavfi", "-i", "color=c=red:s=320x240:r=15:d=1", "-c:v", "flv"}));
  ASSERT_TRUE(
      MakeMedia(blue, {"-f", "lavfi", "-i", "color=c=blue:s=176x144:r=15:d=1", "-c:v", "flv"}));
  WriteBytes(list, "file '" + red + "'\nfile '" + blue + "'\n");
  std::string path = dir / "both.flv";
  // -safe 0 lets the concat list name absolute paths.
  ASSERT_TRUE(MakeMedia(path, {"-f", "concat", "-safe", "0", "-i", list, "-c", "copy"}));
  FrameLoader loader(path, 64, 48);
  ASSERT_TRUE(loader.IsOk());
  int frames = 0;
  Bgr last{};
  while (loader.ReadNextFrame()) {
    FramePicture picture = loader.GetPicture();
    ASSERT_NE(picture.data, nullptr);
    // Every frame comes out at 64x48, the fit of the first size (320x240 fits the box exactly);
    // the 176x144 frames are scaled into it whole, not refitted.
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 48);
    // The far corner lies inside the scaled frame even for the second clip, so it fills the whole
    // picture rather than leaving a margin.
    last = PixelAt(picture, picture.width - 1, picture.height - 1);  // the far corner
    ++frames;
  }
  EXPECT_EQ(frames, 30);
  // After the loop the last frame came from the blue clip.
  EXPECT_NEAR(last.b, 255, 40);
  EXPECT_NEAR(last.g, 0, 40);
  EXPECT_NEAR(last.r, 0, 40);
}

// Scaling happens inside GetPicture, at most once per decoded frame, and ScaledFrameCount counts
// those conversions.
TEST(FrameLoader, EachFrameIsScaledOnceWhenAskedFor) {
  TempDir dir;
  std::string path = dir / "clip.flv";
  ASSERT_TRUE(MakeMedia(path, kFlv));
  FrameLoader loader(path, 64, 48);
  ASSERT_TRUE(loader.IsOk());
  EXPECT_EQ(loader.GetPicture().data, nullptr);  // nothing decoded yet
  EXPECT_EQ(loader.ScaledFrameCount(), 0);

  ASSERT_TRUE(loader.ReadNextFrame());
  EXPECT_EQ(loader.ScaledFrameCount(), 0);  // lazily, at the first request
  const uint8_t* first = loader.GetPicture().data;
  // Repeated requests return the same buffer without scaling again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(loader.GetPicture().data, first);
  EXPECT_EQ(loader.ScaledFrameCount(), 1);

  ASSERT_TRUE(loader.ReadNextFrame());
  ASSERT_TRUE(loader.ReadNextFrame());  // a frame never asked for is never scaled
  loader.GetPicture();
  loader.GetPicture();
  // Of the two frames read since, only the last was asked for, so the count goes from 1 to 2.
  EXPECT_EQ(loader.ScaledFrameCount(), 2);
}

// Every frame comes out, including those the decoder holds back for reordering at the end.
TEST(FrameLoader, ReadsEveryFrameToTheEnd) {
  // -bf 3 makes the encoder use B-frames, so the decoder holds frames back and must be drained at
  // end of file; the one-frame file tests the case where the only frame may come out only then.
  TempDir dir;
  const MediaCase cases[] = {
      {"sorenson.flv", kFlv},
      {"bframes.mp4", VideoSource("320x240", "25", 2) + FfmpegArgs{"-c:v", "libx264", "-bf", "3"}},
      {"one_frame.mp4", VideoSource("320x240", "25", 1) +
                            FfmpegArgs{"-frames:v", "1", "-c:v", "libx264", "-bf", "3"}},
      {"mimetype_flv1_96x54_mp3.flv", {}},
  };
  for (const MediaCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = CaseFile(dir, c.name, c.arguments);
    if (path.empty()) continue;
    ProbedMedia probe = Ffprobe(path, true);
    FrameLoader loader(path, 64, 48);
    ASSERT_TRUE(loader.IsOk());
    int frames = 0;
    while (loader.ReadNextFrame()) {
      ++frames;
      ASSERT_NE(loader.GetPicture().data, nullptr);
    }
    EXPECT_EQ(frames, std::stoi(probe.Field("video", "nb_read_frames")));
    // After the end, reading again fails and the picture is gone.
    EXPECT_FALSE(loader.ReadNextFrame());
    EXPECT_EQ(loader.GetPicture().data, nullptr);
  }
}

// The container's rate wins when it is nonzero; otherwise bytes per second come first and are then
// times 8, a zero duration or unknown size gives 0, and a rate too big for 32 bits stops at
// INT32_MAX.
TEST(FrameLoader, BitRateFromTheContainerOrFromSizeAndDuration) {
  const struct {
    int64_t bitsPerSecond, seconds, fileSize;
    int32_t kbps;
  } cases[] = {
      {354678, 10, 443791, 354},  // the container's own
      {0, 10, 1250000, 1000},     // 125000 bytes a second
      {0, 3, 1000, 2},            // 1000 / 3 = 333, * 8 = 2664, / 1000
      {0, 0, 1000000, 0},         // a duration below one second
      {0, 10, -1, 0},             // size unknown
      {int64_t(1) << 62, 10, 1000, INT32_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BitRateKbps(c.bitsPerSecond, c.seconds, c.fileSize), c.kbps)
        << c.bitsPerSecond << " " << c.seconds << " " << c.fileSize;
  }
}

}  // namespace
