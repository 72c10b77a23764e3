// One conversion task: unique output names, the download stage of links, cancel and clean-up.
#include "engine/conversion_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "diag/log.h"
#include "engine/external_converter.h"
#include "formats/format_catalogue.h"
#include "media_fixture.h"
#include "platform/cancel_request.h"
#include "recording.h"

namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

ConversionSettings AviSettings() {
  FormatCatalogue catalogue;
  ConversionSettings s;
  catalogue.GetFormat(0).GetConversionSettings(s);
  return s;
}

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.Apply();
    OpenLog(home.LogPath().c_str());
    cancelRequested = false;
  }
  void TearDown() override {
    cancelRequested = false;
    CloseLog();
  }
  media::PrivateHome home;
  TempDir out;
  RecordingReceiver receiver;
};

TEST(TaskDisplayName, FileNameWithoutExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/v/clip.flv", "clip"},       {"/v/my.clip.flv", "my.clip"}, {"/v/noext", "noext"},
      {"/v/.hidden", ".hidden"},     {"/v/folder/", "folder"},      {"-dash.flv", "-dash"},
      {"/v/new\nline.flv", "new\nline"}, {"example.com/watch?v=1", "watch?v=1"},
  };
  for (const auto& [source, name] : cases) EXPECT_EQ(TaskDisplayName(source), name) << source;
}

TEST_F(TaskTest, AnExistingOutputIsNeverOverwritten) {
  SKIP_WITHOUT_ENCODER();
  std::string input = home / "clip.flv";
  media::MakeFlv(media::Kind::kSorenson, input, 1);
  WriteBytes(out / "clip.avi", "keep me");
  std::string before = ReadBytes(input);

  ConversionTask first(input, out / "clip.avi", AviSettings(), receiver);
  ConversionTask second = first;  // same display name, same wanted path
  first.Run();
  second.Run();

  EXPECT_EQ(ReadBytes(out / "clip.avi"), "keep me");
  EXPECT_EQ(first.outputPath(), out / "clip(1).avi");
  EXPECT_EQ(second.outputPath(), out / "clip(2).avi");
  EXPECT_TRUE(first.succeeded() && second.succeeded());
  EXPECT_EQ(ReadBytes(input), before);
  std::vector<std::string> calls = receiver.Calls();
  std::erase(calls, "SetProgress");  // how many status lines a short clip gets varies
  EXPECT_THAT(calls, ElementsAre("TaskStarted", "SetStatusText Converting \"clip\"", "TaskStopped",
                                 "TaskStarted", "SetStatusText Converting \"clip\"", "TaskStopped"));
}

TEST_F(TaskTest, ALinkIsDownloadedFirstAndItsTemporaryFileNeverStays) {
  // Nothing listens on port 9 of this machine: the download fails whoever implements it.
  setenv("VELMORA_CONNECT_TO", "www.youtube.com:80:127.0.0.1:9", 1);
  ConversionTask task("http://www.youtube.com/watch?v=x", out / "x.avi", AviSettings(), receiver);
  EXPECT_THROW(task.Run(), std::exception);
  unsetenv("VELMORA_CONNECT_TO");
  EXPECT_FALSE(task.succeeded());
  std::vector<std::string> calls = receiver.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "TaskStarted");
  EXPECT_EQ(calls[1], "SetProgressStage 1");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "TaskStopped"), 0);
  EXPECT_TRUE(media::Listing(home.TmpDir()).empty());
  EXPECT_TRUE(media::Listing(out.path()).empty());
}

TEST_F(TaskTest, CancelDuringTheConversionRemovesThePartialOutput) {
  SKIP_WITHOUT_ENCODER();
  std::string input = home / "long.flv";
  media::MakeFlv(media::Kind::kH264, input, 40);
  std::string before = ReadBytes(input);
  ConversionTask task(input, out / "long.avi", AviSettings(), receiver);

  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      task.Run();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // Cancel once the encoder has written part of the output.
  for (int i = 0; i < 600 && !(std::filesystem::exists(out / "long.avi") &&
                              std::filesystem::file_size(out / "long.avi") > 0);
       ++i) {
    std::this_thread::sleep_for(50ms);
  }
  cancelRequested = true;
  worker.join();

  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), user_cancel_error);
  EXPECT_FALSE(task.succeeded());
  EXPECT_TRUE(media::Listing(out.path()).empty());
  EXPECT_TRUE(media::Listing(home.TmpDir()).empty());
  EXPECT_EQ(ReadBytes(input), before);
}

}  // namespace
