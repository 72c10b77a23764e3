// The embedded preview player on real files: play with the slider following, seek from the
// slider, stop, an end that keeps its last picture, a file that cannot be played, and closing the
// window while a preview plays. Silent without a sound device; SDL's dummy device makes the sound
// the clock without any hardware.
#include <cstdlib>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "../skin/skin_test_util.h"
#include "app/velmora_dlg.h"
#include "app/video_player.h"
#include "app_test_util.h"

namespace {

// Which sound output the preview gets: none at all, or SDL's dummy device (real time, no
// hardware).
class PlayerTest : public ::testing::TestWithParam<const char*> {
 protected:
  PlayerTest() : window(settings / "Velmora.reg") {
    setenv("SDL_AUDIODRIVER", GetParam(), 1);
    window.Create();
    prompter.Install();
  }
  ~PlayerTest() override { unsetenv("SDL_AUDIODRIVER"); }
  void SetUp() override { ASSERT_TRUE(Media().ok) << "ffmpeg could not make the test media"; }

  VideoPlayer* Player() { return window.Player(); }
  bool HasDevice() const { return std::string(GetParam()) == "dummy"; }
  CNiceSlider* Slider() { return window.PreviewSeekBar(); }

  TempDir settings;
  CVelmoraDlg window;
  RecordingPrompter prompter;
};

TEST_P(PlayerTest, PlaysSeeksAndStopsWithTheSliderFollowing) {
  window.AddInputs({Media().mp4});
  window.InputList()->setCurrentRow(0);
  window.RunIdleSteps();
  ASSERT_TRUE(WaitFor([&] { return !window.FactsPending(); }));
  const QImage still = Player()->BackBuffer().copy();
  window.PlaySelected();
  EXPECT_TRUE(Player()->IsPlaying());
  EXPECT_TRUE(Slider()->IsThumbVisible()) << "the thumb shows while a preview plays";
  ASSERT_TRUE(WaitFor([&] { return Player()->FramesShown() >= 10; }));
  ASSERT_TRUE(Player()->IsStarted());
  EXPECT_EQ(Player()->HasSound(), HasDevice()) << "no sound device: silent, never an error";
  EXPECT_TRUE(prompter.Texts().empty());
  EXPECT_GT(LitShare(Player()->CurrentPicture()), 0.3);
  // 6 seconds: the slider moves a step about every 60 ms.
  ASSERT_TRUE(WaitFor([&] { return Slider()->GetPos() >= 8; }, 5000));
  const int before = Slider()->GetPos();
  EXPECT_LT(before, 60) << "the preview runs in real time";
  Player()->SeekTo(80);
  ASSERT_TRUE(WaitFor([&] { return Slider()->GetPos() >= 80; }, 5000));
  EXPECT_LE(Slider()->GetPos(), 100);
  const int frames = Player()->FramesShown();
  ASSERT_TRUE(WaitFor([&] { return Player()->FramesShown() > frames + 3; }));
  Player()->Stop();
  EXPECT_FALSE(Player()->IsPlaying());
  EXPECT_FALSE(Slider()->IsThumbVisible());
  EXPECT_EQ(Player()->CurrentPicture(), still) << "the still picture shows again";
  const int stopped = Player()->FramesShown();
  Pump(200);
  EXPECT_EQ(Player()->FramesShown(), stopped) << "no picture arrives after the stop";
}

TEST_P(PlayerTest, ReleasingTheSliderSeeksThePreview) {
  Player()->Play(QString::fromStdString(Media().mp4));
  ASSERT_TRUE(WaitFor([&] { return Player()->FramesShown() >= 2; }));
  const int band = Slider()->HitBandTop() + Slider()->HitBandHeight() / 2;
  const QPoint at(Slider()->width() * 3 / 4, band);
  Press(Slider(), at);
  Release(Slider(), at);
  EXPECT_EQ(Slider()->GetPos(), 75);
  ASSERT_TRUE(WaitFor([&] { return Slider()->GetPos() > 75; }, 5000))
      << "the preview goes on from where the slider was let go";
  Player()->Stop();
  // Without a preview, letting go of the slider changes only the slider.
  Press(Slider(), QPoint(Slider()->width() / 4, band));
  Release(Slider(), QPoint(Slider()->width() / 4, band));
  EXPECT_EQ(Slider()->GetPos(), 25);
  EXPECT_FALSE(Player()->IsPlaying());
}

TEST_P(PlayerTest, APreviewThatEndsByItselfKeepsItsLastPicture) {
  QSignalSpy ended(Player(), &VideoPlayer::ended);
  Player()->Play(QString::fromStdString(Media().shortClip));
  ASSERT_TRUE(WaitFor([&] { return ended.count() == 1; }, 5000));
  QApplication::processEvents();
  EXPECT_TRUE(Player()->IsPlaying()) << "the mark stays until the next stop or play";
  EXPECT_GT(LitShare(Player()->CurrentPicture()), 0.3);
  EXPECT_EQ(Slider()->GetPos(), 100);
  // Seeking after the end plays on.
  Player()->SeekTo(0);
  ASSERT_TRUE(WaitFor([&] { return ended.count() == 2; }, 5000));
  // Playing again stops the first preview before the second starts.
  Player()->Play(QString::fromStdString(Media().flv));
  EXPECT_TRUE(Player()->IsPlaying());
  ASSERT_TRUE(WaitFor([&] { return Slider()->GetPos() < 100 && Player()->FramesShown() > 0; }));
}

TEST_P(PlayerTest, AFileThatCannotBePlayedIsReported) {
  window.AddInputs({Media().damaged});
  window.PlaySelected();
  ASSERT_TRUE(WaitFor([&] { return !prompter.Texts().empty(); }, 5000));
  EXPECT_EQ(prompter.Texts().front(), "Could not start video player");
  EXPECT_FALSE(Player()->IsPlaying());
  EXPECT_FALSE(Slider()->IsThumbVisible());
}

TEST_P(PlayerTest, ClosingTheWindowDuringPlaybackEndsTheDecodingThread) {
  auto* other = new CVelmoraDlg(settings / "Other.reg");
  other->Create();
  other->Player()->Play(QString::fromStdString(Media().mp4));
  ASSERT_TRUE(WaitFor([&] { return other->Player()->FramesShown() >= 3; }));
  other->OnCancel();
  EXPECT_FALSE(other->Player()->IsPlaying());
  other->Player()->Play(QString::fromStdString(Media().mp4));
  delete other;  // while playing: the thread is stopped and joined
  Pump(100);
}

INSTANTIATE_TEST_SUITE_P(Sound, PlayerTest, ::testing::Values("none-such", "dummy"),
                         [](const auto& info) {
                           return std::string(info.param[0] == 'd' ? "DummyDevice" : "NoDevice");
                         });

}  // namespace
