// Links in a batch that runs several tasks at once are still downloaded one at a time.
#include <atomic>
#include <deque>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/conversion_runner.h"
#include "formats/format_catalogue.h"
#include "support/recording.h"
#include "web_fixture.h"
#include "web_pages.h"

namespace {

class BatchLinksTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    Serve("clip.bin", PatternBytes(1 << 20));
    env_.Set("VELMORA_CONNECT_TO", server().ConnectTo("www.youtube.com"));
    SetPrompter(&prompter_);
  }
  void TearDown() override {
    SetPrompter(nullptr);
    WebTest::TearDown();
  }

  // A YouTube link whose video is served slowly (about a quarter of a second).
  std::string AddLink(const std::string& name) {
    Serve(name + ".html", YouTubePage(name, server().Url("/video/" + name)));
    server().AddRoute("/watch?v=" + name, name + ".html");
    server().AddRoute("/video/" + name + "?key=yt&id=22abc", "clip.bin", "slow=4");
    return "http://www.youtube.com/watch?v=" + name;
  }

  RecordingPrompter prompter_;
};

TEST_F(BatchLinksTest, ThreeTasksAtOnceFetchTheirLinksOneAfterAnother) {
  FormatCatalogue catalogue;
  ConversionSettings settings;
  catalogue.GetFormat(catalogue.FindFormat("AVI")).GetConversionSettings(settings);
  RecordingReceiver batch;
  std::deque<RecordingReceiver> lanes;
  std::atomic<int> downloading{0}, most{0}, fetched{0};
  ConversionJob job;
  job.receiver = &batch;
  job.width = 3;
  for (const char* name : {"one", "two", "three"}) {
    lanes.emplace_back();
    lanes.back().hook = [&](const std::string& call) {
      if (call.rfind("SetStatusText Downloading", 0) == 0) {
        int now = ++downloading;
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
      } else if (call == "SetProgressStage 2") {
        --downloading;
        ++fetched;
      }
    };
    job.tasks.emplace_back(AddLink(name), root_ / (std::string(name) + ".avi"), settings,
                           lanes.back());
  }
  ConversionRunner runner;
  runner.StartConversionJob(job);
  auto done = batch.WaitForJob();
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(fetched.load(), 3);
  EXPECT_EQ(most.load(), 1) << "links fetched at the same time";
  // The bytes are no video: each conversion fails on its own and is reported once.
  EXPECT_EQ(prompter_.Texts().size(), 3u);
  EXPECT_FALSE(done->cancelled);
}

}  // namespace
