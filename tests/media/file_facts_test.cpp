// The facts shown for an input: the label texts, the quality ratio table, the size estimate, the
// middle frame in the preview box, and the PNG of it.
#include "media/file_facts.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/media.h"

namespace {

TEST(FileFactsText, DurationAndBitRate) {
  FileFacts facts;
  // A default FileFacts is not ok, and both texts then show n/a in place of numbers; setting ok
  // below is what lets the figures through.
  EXPECT_EQ(DurationText(facts), "Duration: n/a");
  EXPECT_EQ(BitRateText(facts), "Bit Rate: n/a");
  facts.ok = true;
  const struct {
    int64_t seconds;
    // 3725 s is 3600 + 120 + 5, so 01:02:05; 360000 s is 100 hours, so the hours field is not held
    // to two digits.
    const char* text;
  } durations[] = {{0, "Duration: 00:00:00"},
                   {3725, "Duration: 01:02:05"},  // hours, minutes, seconds
                   {59, "Duration: 00:00:59"},
                   {360000, "Duration: 100:00:00"}};  // more than two digits of hours
  for (const auto& d : durations) {
    facts.durationSeconds = d.seconds;
    EXPECT_EQ(DurationText(facts), d.text);
  }
  facts.bitRateKbps = 512;
  EXPECT_EQ(BitRateText(facts), "Bit Rate: 512 kbps");
}

TEST(FileFactsText, QualityRatiosChangeAtTheEdgesOfTheirRuns) {
  const struct {
    int quality;
    double ratio;
  } cases[] = {{0, 0.816817504},   {2, 0.816817504},   {3, 0.825456686},  {20, 0.870477297},
               {21, 0.881058837},  {29, 0.912664941},  {30, 1.068881113}, {50, 1.177496798},
               {51, 1.209280901},  {80, 1.84975259},   {98, 4.626390002}, {99, 4.668172549},
               {100, 4.668172549}, {104, 4.668172549}, {-5, 0.816817504}, {500, 4.668172549}};
  // Each pair of neighbours checks where a run of equal ratios ends: 0 and 2 share one and 3
  // differs. Out-of-range qualities (-5, 104, 500) take the ratio of the nearest end, 0 or 100.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(QualityRatio(c.quality), c.ratio) << c.quality;
}

TEST(FileFactsText, SizeEstimateUsesThreeForms) {
  const struct {
    int64_t bytes;
    int quality;
    const char* text;
  } cases[] = {
      {5000000, 100, "File Size: 22 MB"},  // 23.3 million bytes
      {100000, 0, "File Size: 80 KB"},     // 79.77 KB
      {1500000, 50, "File Size: 1.7 MB"},   {0, 100, "File Size: 0 KB"},
      {2246162, 100, "File Size: 10.0 MB"},  // just at 10 MiB: still one decimal
      {1283707, 0, "File Size: 1024 KB"},    // just below 1 MiB: still kilobytes
  };
  // The estimate is bytes times QualityRatio: 100000 × 0.8168 ≈ 81682 bytes, 79.77 KB, shown as 80
  // KB; 1500000 × 1.1775 ≈ 1.77 million bytes ≈ 1.68 MiB, shown with one decimal; 5000000 × 4.668
  // ≈ 22.3 MiB, shown whole.
  for (const auto& c : cases) EXPECT_EQ(SizeEstimateText(c.bytes, c.quality), c.text) << c.bytes;
}

TEST(ReadFileFacts, ReadsAFileAndItsMiddleFrameIntoTheBox) {
  TempDir dir;
  const std::string clip = dir / "clip.mp4";
  ASSERT_TRUE(MakeMedia(clip, VideoSource("640x360", "25", 4) +
                                  FfmpegArgs{"-c:v", "libx264", "-preset", "ultrafast"}));
  // The 212 × 120 box is the size the middle frame must come back in, margins included.
  FileFacts facts = ReadFileFacts(clip, 212, 120);
  ASSERT_TRUE(facts.ok);
  EXPECT_EQ(facts.durationSeconds, 4);
  EXPECT_GT(facts.bitRateKbps, 0);
  EXPECT_EQ(facts.fileSize, static_cast<int64_t>(std::filesystem::file_size(clip)));
  ASSERT_FALSE(facts.middleFrame.IsEmpty());
  EXPECT_EQ(facts.middleFrame.width, 212);
  EXPECT_EQ(facts.middleFrame.height, 120);
  // 640 x 360 in 212 x 120: 212 x 119 fits, 212 x 116 in multiples of 4; margins 2 and 2 rows.
  auto row = [&](int y) {
    // Sums every byte of row y; the BGR buffer holds 3 bytes per pixel and 212 × 3 bytes per row,
    // so a sum of 0 means a black row.
    int sum = 0;
    for (int x = 0; x < 212 * 3; ++x) sum += facts.middleFrame.bgr[y * 212 * 3 + x];
    return sum;
  };
  EXPECT_EQ(row(0), 0);
  EXPECT_GT(row(60), 0);
  EXPECT_EQ(row(119), 0);

  const std::string png = dir / "frame.png";
  std::string error;
  ASSERT_TRUE(WritePng(facts.middleFrame, png, error)) << error;
  // A PNG signature starts with one non-letter byte followed by the letters PNG, so bytes 1 to 3
  // identify the format.
  EXPECT_EQ(ReadBytes(png).substr(1, 3), "PNG");
  EXPECT_FALSE(WritePng(facts.middleFrame, png, error)) << "an existing file is never replaced";
}

TEST(ReadFileFacts, NotAVideoKeepsItsSize) {
  TempDir dir;
  const std::string text = dir / "notes.flv";
  WriteBytes(text, std::string(3000, 'x'));
  FileFacts facts = ReadFileFacts(text, 212, 120);
  EXPECT_FALSE(facts.ok);
  EXPECT_EQ(facts.fileSize, 3000);
  EXPECT_TRUE(facts.middleFrame.IsEmpty());
  // Neither a folder nor a missing path yields a size; both report 0.
  EXPECT_EQ(ReadFileFacts(dir.path().string(), 212, 120).fileSize, 0) << "a folder has no size";
  EXPECT_EQ(ReadFileFacts(dir / "missing.flv", 212, 120).fileSize, 0);
}

}  // namespace
