// velmora-cli --info: what the window shows for each file, and the middle frame as a PNG.
#include <gtest/gtest.h>

#include "media/file_facts.h"
#include "media/frame_loader.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/media.h"
#include "support/process.h"

namespace {

class CliInfo : public ::testing::Test {
 protected:
  // Runs velmora-cli --info in the private home; standard error is merged into the output.
  ProcessResult Info(std::vector<std::string> args) {
    args.insert(args.begin(), {VELMORA_BIN_DIR "/velmora-cli", "--info"});
    Command command(args);
    command.environment = home.Environment();
    command.output = OutputMode::kMerged;
    return RunProcess(command);
  }
  PrivateHome home;
};

TEST_F(CliInfo, PrintsWhatTheWindowShowsAndWritesTheMiddleFrame) {
  const std::string clip = home / "my clip.flv";
  ASSERT_TRUE(MakeMedia(clip, VideoSource("320x240", "15", 5) + AudioSource(22050, 5) +
                                  FfmpegArgs{"-c:v", "flv", "-q:v", "5", "-c:a", "libmp3lame",
                                             "-ar", "22050", "-ac", "1"}));
  FrameLoader loader(clip, 212, 120);
  ASSERT_TRUE(loader.IsOk());
  const int64_t size = std::filesystem::file_size(clip);
  const std::string frame = home / "frame.png";
  ProcessResult r = Info({clip, "--frame", frame, "-f", "mp4", "-q", "0"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, clip + "\n  Duration: 00:00:05\n  Bit Rate: " +
                       std::to_string(loader.GetBitRateKbps()) + " kbps\n  " +
                       SizeEstimateText(size, 0) + " (MP4, quality 0)\n  Frame: " + frame + "\n");
  // The picture is the preview's: 212 x 120.
  ProbedMedia png = Ffprobe(frame);
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.Field("video", "width"), "212");
  EXPECT_EQ(png.Field("video", "height"), "120");

  // Run again: the existing picture is kept and the next free name is taken.
  r = Info({clip, "--frame", frame});
  EXPECT_NE(r.out.find("Frame: " + (home / "frame(1).png")), std::string::npos) << r.out;
}

TEST_F(CliInfo, FilesWithoutFactsShowNotAvailableAndFail) {
  const std::string text = home / "notes.flv";
  WriteBytes(text, std::string(100000, 'x'));
  ProcessResult r = Info({text, "-q", "0"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            text + "\n  Duration: n/a\n  Bit Rate: n/a\n  File Size: 80 KB (AVI, quality 0)\n");
  r = Info({home / "missing.flv"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("does not exist"), std::string::npos);
  r = Info({"-f", "nonsense", text});
  EXPECT_EQ(r.code, 2) << r.out;
  r = Info({});
  EXPECT_EQ(r.code, 2) << r.out;
}

}  // namespace
