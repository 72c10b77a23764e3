// FrameLoader on inputs it cannot show: each fails construction cleanly, leaves the file as it
// was and logs why; damaged files that still open are read to their end without harm.
#include <filesystem>
#include <random>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "diag/log.h"
#include "media/frame_loader.h"
#include "support/files.h"
#include "support/media.h"

namespace {

// Fixture that opens a new log file inside a fresh temporary folder before each test and closes it
// afterwards, so the log checks in a test only see lines written while that test ran.
class FrameLoaderInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT in SetUp stops the test when the log cannot be opened, because every log check below
    // would otherwise fail for an unrelated reason.
    ASSERT_TRUE(OpenLog(log_.c_str()));
    // Keeps varying time text out of the log lines so the tests can match fixed strings, including
    // the exact last line.
    EnableLogTimestamps(false);
  }
  void TearDown() override { CloseLog(); }
  // Reads the whole log back each time it is called, so a check sees every line written so far,
  // earlier loop cases included.
  std::string Log() const { return ReadUtf16File(log_); }

  TempDir dir_;
  // dir_ is declared first, so it already exists when this initializer builds the log path inside
  // it.
  std::string log_ = dir_ / "Velmora_log.txt";
};

// The fixed seed 7 gives the same bytes on every run, so a failure with random.flv reproduces;
// each byte keeps the low 8 bits of a draw.
std::string RandomBytes(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

TEST_F(FrameLoaderInput, UnusableInputsFailConstruction) {
  std::string flv = dir_ / "good.flv";
  ASSERT_TRUE(MakeMedia(flv, VideoSource("320x240", "15", 2) + FfmpegArgs{"-c:v", "flv"}));
  std::string mp4 = dir_ / "moov_at_end.mp4";
  ASSERT_TRUE(MakeMedia(mp4, VideoSource("320x240", "25", 4) +
                                 FfmpegArgs{"-c:v", "libx264", "-preset", "ultrafast"}));
  // ffmpeg writes the MP4 index (moov) after the data unless +faststart is given, so keeping only
  // the first half leaves the start of the file and loses the index.
  std::string cutMp4 = dir_ / "cut.mp4";
  std::string mp4Bytes = ReadBytes(mp4);
  WriteBytes(cutMp4, mp4Bytes.substr(0, mp4Bytes.size() / 2));
  std::string audio = dir_ / "audio_only.mp3";
  ASSERT_TRUE(MakeMedia(audio, AudioSource(22050, 2) + FfmpegArgs{"-c:a", "libmp3lame"}));
  WriteBytes(dir_ / "empty.flv", "");
  WriteBytes(dir_ / "random.flv", RandomBytes(200000));
  // An FLV starts with a 9-byte header followed by a 4-byte previous-tag size, so these 13 bytes
  // form a valid header with no tags after it.
  WriteBytes(dir_ / "header_only.flv", ReadBytes(flv).substr(0, 13));
  // A FIFO passes exists() but not is_regular_file(), so its bytes are never read for the
  // before/after comparison.
  std::string fifo = dir_ / "fifo.flv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // opening it would wait for a writer forever

  struct BadCase {
    std::string path;
    int width = 320, height = 240;
  };
  // The concat case must be taken as a plain file name, and no file of that name exists; the last
  // three size cases use a real file with boxes too small, zero or negative.
  const BadCase cases[] = {
      {dir_ / "missing.flv"},
      {dir_ / "empty.flv"},
      {dir_ / "random.flv"},
      {dir_ / "header_only.flv"},
      {cutMp4},
      {audio},
      {fifo},
      {dir_.path().string()},  // a folder
      {"concat:" + flv},       // a file name, never a protocol
      {""},
      {flv, 3, 3},  // nothing fits the box
      {flv, 0, 0},
      {flv, -64, 48},
      {SamplePath("gnash_sound1_CWS_v6_adpcm.swf")},  // sound only
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    // Recorded before construction so the test can show the loader neither creates nor removes the
    // path; missing.flv must still be missing afterwards.
    bool existed = std::filesystem::exists(c.path);
    // Only regular files are read: a FIFO would block ReadBytes waiting for a writer, and a folder
    // has no bytes, so both keep an empty `before`.
    std::string before =
        existed && std::filesystem::is_regular_file(c.path) ? ReadBytes(c.path) : std::string();
    FrameLoader loader(c.path, c.width, c.height);
    EXPECT_FALSE(loader.IsOk());
    EXPECT_EQ(loader.GetDurationSeconds(), 0);
    EXPECT_EQ(loader.GetBitRateKbps(), 0);
    // Seeking and reading are called on the failed loader before the remaining checks, so those
    // checks also show the calls changed nothing.
    loader.SeekToFraction(1, 2);
    EXPECT_FALSE(loader.ReadNextFrame());
    EXPECT_EQ(loader.GetPicture().data, nullptr);
    EXPECT_LT(loader.GetFrameTimeSeconds(), 0);
    EXPECT_EQ(std::filesystem::exists(c.path), existed);
    // An empty `before` covers the missing, empty, FIFO and folder inputs, for which there are no
    // bytes to compare.
    if (!before.empty()) {
      EXPECT_EQ(ReadBytes(c.path), before);
    }
    std::string log = Log();
    // The log grows over the whole loop, so this only proves that a line for this path was written
    // at some point.
    EXPECT_NE(log.find("[frame loader] file= " + c.path + "\r\n"), std::string::npos);
    // The failure must be the last line logged, so the seek and read calls on the failed loader
    // must log nothing further.
    EXPECT_TRUE(log.ends_with("[frame loader] constructor failed\r\n")) << log;
  }
}

// A loader that opens logs its file line but no failure, and Close turns it back into a loader
// that is not ok and reads nothing.
TEST_F(FrameLoaderInput, GoodFileLogsItsNameOnly) {
  std::string flv = dir_ / "good.flv";
  ASSERT_TRUE(MakeMedia(flv, VideoSource("320x240", "15", 2) + FfmpegArgs{"-c:v", "flv"}));
  {
    FrameLoader loader(flv, 64, 48);
    ASSERT_TRUE(loader.IsOk());
    loader.Close();
    EXPECT_FALSE(loader.IsOk());
    EXPECT_FALSE(loader.ReadNextFrame());
  }
  // Read after the inner scope ends, so anything the destructor logged is included and must still
  // not contain the failure line.
  std::string log = Log();
  EXPECT_NE(log.find("[frame loader] file= " + flv + "\r\n"), std::string::npos);
  EXPECT_EQ(log.find("constructor failed"), std::string::npos);
}

// Files cut short still open when their header survived: reading stops at the cut.
TEST_F(FrameLoaderInput, TruncatedFilesReadToTheCut) {
  std::string flv = dir_ / "whole.flv";
  ASSERT_TRUE(MakeMedia(flv, VideoSource("320x240", "15", 6) + AudioSource(22050, 6) +
                                 FfmpegArgs{"-c:v", "flv", "-c:a", "libmp3lame", "-ac", "1"}));
  std::string bytes = ReadBytes(flv);
  std::string cut = dir_ / "cut.flv";
  // Multiplying before dividing keeps the fraction exact in integers; a 100000-byte file keeps
  // 40000 bytes.
  WriteBytes(cut, bytes.substr(0, bytes.size() * 2 / 5));
  std::string sample = SamplePath("hachoir_breakdance_flv1_mp3_TRUNCATED.flv");
  for (const std::string& path : {cut, sample}) {
    SCOPED_TRACE(path);
    // The generated cut file always exists, so this only skips the sample when it is absent from
    // the machine.
    if (!std::filesystem::exists(path)) continue;
    FrameLoader loader(path, 64, 48);
    ASSERT_TRUE(loader.IsOk());
    int frames = 0;
    // The cap of 100000 turns a loader that never reports the end on cut data into a bounded loop
    // instead of a hang.
    while (loader.ReadNextFrame() && frames < 100000) {
      ASSERT_NE(loader.GetPicture().data, nullptr);
      ++frames;
    }
    EXPECT_GT(frames, 0);
    // Once the end is reached, further reads keep returning false.
    EXPECT_FALSE(loader.ReadNextFrame());
    FrameLoader seeking(path, 64, 48);  // the middle lies past the cut
    ASSERT_TRUE(seeking.IsOk());
    // The fraction is taken of the whole length the file claims, so in both files this target lies
    // past the cut, yet a frame must still come back.
    seeking.SeekToFraction(1, 2);
    ASSERT_TRUE(seeking.ReadNextFrame());
    EXPECT_NE(seeking.GetPicture().data, nullptr);
  }
}

// Files with bytes overwritten here and there (headers included): opened or refused, read to the
// end, never a crash.
TEST_F(FrameLoaderInput, DamagedFilesNeverCrash) {
  struct Source {
    const char* name;
    FfmpegArgs arguments;
  };
  // With +faststart the MP4 index sits at the front, so the variants limited to the first 512
  // bytes can hit it too.
  const Source sources[] = {
      {"clip.flv", VideoSource("160x120", "15", 2) + AudioSource(22050, 2) +
                       FfmpegArgs{"-c:v", "flv", "-c:a", "libmp3lame", "-ac", "1"}},
      {"clip.mp4",
       VideoSource("160x120", "15", 2) +
           FfmpegArgs{"-c:v", "libx264", "-preset", "ultrafast", "-movflags", "+faststart"}},
  };
  // One generator seeded 11 serves both sources and all variants, so the damage is the same on
  // every run but differs between variants.
  std::mt19937 random(11);
  for (const Source& source : sources) {
    std::string path = dir_ / source.name;
    ASSERT_TRUE(MakeMedia(path, source.arguments));
    std::string original = ReadBytes(path);
    for (int variant = 0; variant < 12; ++variant) {
      std::string bytes = original;
      // Variants 0 to 3 damage only the first 512 bytes and the rest damage anywhere in the file;
      // each makes eight writes, which may hit the same byte twice.
      size_t span = variant < 4 ? 512 : bytes.size();  // the first ones hit the header
      // Since C++17 the right side of an assignment is evaluated first, so each write draws its
      // value and then its position, in the same order on every compiler.
      for (int n = 0; n < 8; ++n) bytes[random() % span] = char(random());
      std::string damaged = dir_ / ("damaged_" + std::to_string(variant) + "_" + source.name);
      WriteBytes(damaged, bytes);
      SCOPED_TRACE(damaged);
      // IsOk is not checked: a refused file must still accept the seek and the reads below without
      // crashing.
      FrameLoader loader(damaged, 64, 48);
      // variant % 3 cycles the seek target through 0, 1/3 and 2/3 of the file.
      loader.SeekToFraction(variant % 3, 3);
      // At most 1000 frames per variant, so a loader stuck on damaged data cannot hang the test.
      for (int frames = 0; frames < 1000 && loader.ReadNextFrame(); ++frames) {
        FramePicture picture = loader.GetPicture();
        // A read may succeed without a picture here; when there is one, its width must still be
        // the fitted width.
        if (picture.data) {
          EXPECT_EQ(picture.width, loader.GetFit().width);
        }
      }
      // The loader only reads, so the damaged bytes on disk are unchanged after it ran.
      EXPECT_EQ(ReadBytes(damaged), bytes);
    }
  }
}

// The compressed SWF with video streams: opened or refused, never a crash; without a duration it
// is not seeked.
TEST_F(FrameLoaderInput, CompressedSwfWithVideo) {
  std::string path = SamplePath("ruffle_deblocking_CWS_h263_2streams.swf");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "sample missing";
  FrameLoader loader(path, 64, 48);
  // Refusing the file is acceptable; the checks that follow apply only when it opens.
  if (!loader.IsOk()) return;
  EXPECT_EQ(loader.GetDurationSeconds(), 0);
  loader.SeekToFraction(1, 2);
  if (loader.ReadNextFrame()) {
    EXPECT_NE(loader.GetPicture().data, nullptr);
  }
}

}  // namespace
