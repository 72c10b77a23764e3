// velmora-cli --info: what the window shows for each file, and the middle frame as a PNG.
#include <gtest/gtest.h>

#include "../media/media_test_util.h"
#include "media/file_facts.h"
#include "media/frame_loader.h"

namespace {

struct Result {
  int code;
  std::string out;
};

// Runs velmora-cli with HOME (and so the settings) in `home`; stderr goes to stdout.
Result RunInfo(const TempDir& home, const std::string& arguments) {
  std::string command =
      "HOME=" + Quote(home.path().string()) +
      " XDG_CONFIG_HOME= XDG_DATA_HOME= " + Quote(VELMORA_BIN_DIR "/velmora-cli") + " --info " +
      arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(CliInfo, PrintsWhatTheWindowShowsAndWritesTheMiddleFrame) {
  TempDir dir;
  const std::string clip = dir / "my clip.flv";
  ASSERT_TRUE(MakeMedia(clip, VideoSource("320x240", "15", 5) + " " + AudioSource(22050, 5) +
                                  " -c:v flv -q:v 5 -c:a libmp3lame -ar 22050 -ac 1"));
  FrameLoader loader(clip, 212, 120);
  ASSERT_TRUE(loader.IsOk());
  const int64_t size = std::filesystem::file_size(clip);
  const std::string frame = dir / "frame.png";
  Result r = RunInfo(dir, Quote(clip) + " --frame " + Quote(frame) + " -f mp4 -q 0");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, clip + "\n  Duration: 00:00:05\n  Bit Rate: " +
                       std::to_string(loader.GetBitRateKbps()) + " kbps\n  " +
                       SizeEstimateText(size, 0) + " (MP4, quality 0)\n  Frame: " + frame + "\n");
  EXPECT_EQ(ReadBytes(frame).substr(1, 3), "PNG");
  // The picture is the preview's: 212 x 120.
  auto probe = Probe(frame, "stream=width,height");
  EXPECT_EQ(probe["width"], "212");
  EXPECT_EQ(probe["height"], "120");

  // Run again: the existing picture is kept and the next free name is taken.
  r = RunInfo(dir, Quote(clip) + " --frame " + Quote(frame));
  EXPECT_NE(r.out.find("Frame: " + (dir / "frame(1).png")), std::string::npos) << r.out;
}

TEST(CliInfo, FilesWithoutFactsShowNotAvailableAndFail) {
  TempDir dir;
  const std::string text = dir / "notes.flv";
  WriteBytes(text, std::string(100000, 'x'));
  Result r = RunInfo(dir, Quote(text) + " -q 0");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            text + "\n  Duration: n/a\n  Bit Rate: n/a\n  File Size: 80 KB (AVI, quality 0)\n");
  r = RunInfo(dir, Quote(dir / "missing.flv"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("does not exist"), std::string::npos);
  r = RunInfo(dir, "-f nonsense " + Quote(text));
  EXPECT_EQ(r.code, 2) << r.out;
  r = RunInfo(dir, "");
  EXPECT_EQ(r.code, 2) << r.out;
}

}  // namespace
