// Inputs are read, never followed: lists of other files or addresses, pipes and devices are
// refused by the probe, the frame loader and the preview player alike, without waiting on
// anything, and a cancel request ends the probe's reads.
#include <chrono>
#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "diag/log.h"
#include "media/frame_loader.h"
#include "media/media_probe.h"
#include "media/preview_decoder.h"
#include "platform/cancel_request.h"
#include "support/files.h"
#include "support/media.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

using Clock = std::chrono::steady_clock;

class ListInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenLog(log_.c_str()));
    EnableLogTimestamps(false);
    clip_ = dir_ / "clip.flv";
    ASSERT_TRUE(MakeMedia(clip_, VideoSource("64x48", "10", 1) + FfmpegArgs{"-c:v", "flv"}));
  }
  void TearDown() override {
    cancelRequested = false;
    CloseLog();
  }
  std::string Log() const { return ReadUtf16File(log_); }

  TempDir dir_;
  std::string log_ = dir_ / "Velmora_log.txt";
  std::string clip_;
};

struct ListCase {
  const char* name;     // the input's file name
  std::string text;     // its content; "{clip}" and "{fifo}" stand for paths
  const char* refusal;  // a piece of the one-line reason
};

std::string Fill(std::string text, const std::string& clip, const std::string& fifo) {
  for (auto [key, value] : {std::pair{"{clip}", clip}, std::pair{"{fifo}", fifo}}) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) {
      text.replace(at, std::string(key).size(), value);
    }
  }
  return text;
}

TEST_F(ListInput, ListsPipesAndDevicesAreRefusedWithoutWaiting) {
  std::string fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // opening it for reading would wait for a writer
  const ListCase lists[] = {
      {"fifo_list.flv", "ffconcat version 1.0\nfile '{fifo}'\n", "(concat)"},
      {"local_list.flv", "ffconcat version 1.0\nfile '{clip}'\n", "(concat)"},
      {"playlist.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n{clip}\n#EXT-X-ENDLIST\n",
       "(hls)"},
      {"remote.m3u8",
       "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:9/a.ts\n"
       "#EXT-X-ENDLIST\n",
       "(hls)"},
      {"manifest.flv",
       "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
       "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" "
       "type=\"static\">\n<Period><AdaptationSet>"
       "<Representation id=\"1\" bandwidth=\"1\"><BaseURL>{clip}</BaseURL></Representation>"
       "</AdaptationSet></Period></MPD>\n",
       "(dash)"},
      {"session.flv",
       "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=x\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n",
       "(sdp)"},
  };
  std::vector<std::pair<std::string, const char*>> inputs;
  for (const ListCase& c : lists) {
    WriteBytes(dir_ / c.name, Fill(c.text, clip_, fifo));
    inputs.emplace_back(dir_ / c.name, c.refusal);
  }
  inputs.emplace_back(fifo, "not a regular file");
  inputs.emplace_back("/dev/zero", "not a regular file");
  inputs.emplace_back(dir_.path().string(), "not a regular file");

  for (const auto& [path, refusal] : inputs) {
    SCOPED_TRACE(path);
    Clock::time_point start = Clock::now();
    InputProbe probe = ProbeInput(path, true);
    EXPECT_NE(probe.refusal.find(refusal), std::string::npos) << probe.refusal;
    EXPECT_EQ(probe.refusal.find('\n'), std::string::npos) << "one line";
    EXPECT_TRUE(probe.formatName.empty());
    FrameLoader loader(path, 64, 48);
    EXPECT_FALSE(loader.IsOk());
    EXPECT_NE(Log().find("[frame loader] " + probe.refusal), std::string::npos) << Log();
    PreviewDecoder player;
    EXPECT_FALSE(player.Open(path, 64, 48));
    EXPECT_NE(Log().find("[preview] " + probe.refusal), std::string::npos) << Log();
    // Nothing waited: a guard against a hang, not a timing measurement.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  }
  // What a refused list names was never opened: the FIFO still has no reader and the local
  // clip is not reported as the list's content.
  EXPECT_EQ(ProbeInput(dir_ / "local_list.flv").duration, 0);
}

TEST_F(ListInput, OrdinaryFilesStillOpenAndACancelEndsTheProbe) {
  InputProbe probe = ProbeInput(clip_, true);
  EXPECT_TRUE(probe.refusal.empty());
  EXPECT_EQ(probe.formatName, "flv");
  EXPECT_EQ(probe.duration, 1);
  EXPECT_TRUE(FrameLoader(clip_, 64, 48).IsOk());

  cancelRequested = true;
  probe = ProbeInput(clip_, true);
  EXPECT_EQ(probe.error, AVERROR_EXIT);
  EXPECT_TRUE(probe.formatName.empty());
  // Without the cancel hook (the frame loader's case) the request changes nothing.
  EXPECT_EQ(ProbeInput(clip_, false).formatName, "flv");
  EXPECT_TRUE(FrameLoader(clip_, 64, 48).IsOk());
}

TEST_F(ListInput, NotAMediaFileIsTold) {
  WriteBytes(dir_ / "notes.flv", "not a video at all, just some words\n");
  InputProbe probe = ProbeInput(dir_ / "notes.flv", true);
  EXPECT_TRUE(probe.refusal.empty());
  EXPECT_EQ(probe.error, AVERROR_INVALIDDATA);
  EXPECT_TRUE(probe.hasVideo && probe.hasAudio);  // a failed probe keeps both stream parts
}

}  // namespace
