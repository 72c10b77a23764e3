/*
 * Checks ProbeInput, which reports a file's duration, whether it has picture and sound, and its
 * format name, on media made on the spot with MakeMedia and on sample files when present. It also
 * checks that names which look like protocol addresses are opened as files in the current folder.
 * Each case is probed on its own, with nothing shared between calls.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "media/media_probe.h"
#include "support/files.h"
#include "support/media.h"

namespace {

namespace fs = std::filesystem;

TEST(ProbeInput, FactsOfMadeAndRealMedia) {
  TempDir dir;
  // Four seconds of test picture with mono MP3 sound in FLV, so the probe should report both
  // streams, four seconds and "flv".
  ASSERT_TRUE(MakeMedia(
      dir / "both.flv",
      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=4", "-f", "lavfi", "-i",
       "sine=duration=4:sample_rate=22050", "-c:v", "flv", "-c:a", "libmp3lame", "-ac", "1"}));
  ASSERT_TRUE(MakeMedia(dir / "sound.mp3", {"-f", "lavfi", "-i", "sine=duration=3"}));
  ASSERT_TRUE(
      MakeMedia(dir / "picture.flv",
                {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-c:v", "flv"}));
  // Text under an .flv name: the probe fails, and the expected row keeps both stream flags true
  // with no duration and no format name.
  WriteBytes(dir / "text.flv", "not a video at all, just some words\n");
  const std::string samples = SamplesDir() + "/";
  struct Case {
    std::string path;
    double duration;
    bool hasVideo, hasAudio;
    std::string formatName;
  } cases[] = {
      {dir / "both.flv", 4, true, true, "flv"},
      {dir / "sound.mp3", 3, false, true, "mp3"},
      {dir / "picture.flv", 2, true, false, "flv"},
      {dir / "text.flv", 0, true, true, ""},  // unreadable: both stream parts stay
      {dir / "missing.flv", 0, true, true, ""},
      {samples + "mimetype_flv1_96x54_mp3.flv", 3, true, true, "flv"},
      {samples + "padenot_short_h264_aac.flv", 2, true, true, "flv"},
  };
  for (const Case& c : cases) {
    // Sample files are optional: any sample path that does not exist is skipped, so the test still
    // runs without the samples folder.
    if (c.path.starts_with(samples) && !fs::exists(c.path)) continue;
    InputProbe probe = ProbeInput(c.path);
    // Durations are compared exactly, so each expected value here is a whole number of seconds.
    EXPECT_EQ(probe.duration, c.duration) << c.path;
    EXPECT_EQ(probe.hasVideo, c.hasVideo) << c.path;
    EXPECT_EQ(probe.hasAudio, c.hasAudio) << c.path;
    EXPECT_EQ(probe.formatName, c.formatName) << c.path;
  }
}

TEST(ProbeInput, NamesThatLookLikeProtocolsAreLocalFiles) {
  TempDir dir;
  fs::path before = fs::current_path();
  // Moving into the temporary folder lets the bare names below resolve to files made there; the
  // old folder is put back before the expectations are checked.
  fs::current_path(dir.path());
  ASSERT_TRUE(MakeMedia(dir / "sound.mp3", {"-f", "lavfi", "-i", "sine=duration=2"}));
  // A file literally named "pipe:0": if the name were taken as a protocol, the probe would read
  // standard input instead of this copy.
  fs::copy_file(dir / "sound.mp3", dir / "pipe:0");
  fs::copy_file(dir / "sound.mp3", dir / "http:x.mp3");
  InputProbe pipe = ProbeInput("pipe:0");
  InputProbe http = ProbeInput("http:x.mp3");
  fs::current_path(before);
  EXPECT_EQ(pipe.formatName, "mp3");
  // The mp3 copy must report its own two seconds, proving the file itself was read.
  EXPECT_EQ(pipe.duration, 2);
  EXPECT_EQ(http.formatName, "mp3");
}

}  // namespace
