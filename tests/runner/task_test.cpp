// One conversion task: unique output names, the download stage of links, cancel and clean-up.
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diag/log.h"
#include "engine/conversion_task.h"
#include "engine/external_converter.h"
#include "engine/link_input.h"
#include "formats/format_catalogue.h"
#include "platform/cancel_request.h"
#include "platform/unique_names.h"
#include "support/environment.h"
#include "support/media.h"
#include "support/recording.h"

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
  PrivateHome home;
  TempDir out;
  RecordingReceiver receiver;
};

// Local names; a link's title comes from its resolver (tests/web).
TEST(InputDisplayName, FileNameWithoutExtension) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"/home/u/clip.flv", "clip"},
      {"clip.tar.gz", "clip.tar"},
      {"/v/my.clip.flv", "my.clip"},
      {"/a/b/noext", "noext"},
      {"/a/.hidden", ".hidden"},
      {"/a.b/c", "c"},
      {"C:\\x\\y.flv", "C:\\x\\y"},  // a back-slash is part of a name here
      {"/v/watch?v=1.mp4", "watch?v=1"},
      {"example.com/watch?v=1", "watch?v=1"},  // no scheme: a path like any other
      {"-dash.flv", "-dash"},
      {"/v/new\nline.flv", "new\nline"},
      // A folder named with a trailing slash is known by its own name, never by an empty one
      // (which would make the output a hidden file named only by its extension).
      {"clips/", "clips"},
      {"/v/clips//", "clips"},
      {"/v/folder.d/", "folder"},
      {"clips", "clips"},
      {"/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetInputDisplayName(c.input), c.expected) << c.input;
}

TEST_F(TaskTest, AnExistingOutputIsNeverOverwritten) {
  SKIP_WITHOUT_ENCODER();
  std::string input = home / "clip.flv";
  MakeFlv(FlvKind::kSorenson, input, 1);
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
  EXPECT_THAT(calls,
              ElementsAre("TaskStarted", "SetStatusText Converting \"clip\"", "TaskStopped",
                          "TaskStarted", "SetStatusText Converting \"clip\"", "TaskStopped"));
}

TEST_F(TaskTest, ALinkIsDownloadedFirstAndItsTemporaryFileNeverStays) {
  // Nothing listens on port 9 of this machine: the download fails whoever implements it.
  ConversionTask task("http://www.youtube.com/watch?v=x", out / "x.avi", AviSettings(), receiver);
  {
    ScopedEnv nowhere("VELMORA_CONNECT_TO", "www.youtube.com:80:127.0.0.1:9");
    EXPECT_THROW(task.Run(), std::exception);
  }
  EXPECT_FALSE(task.succeeded());
  std::vector<std::string> calls = receiver.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "TaskStarted");
  EXPECT_EQ(calls[1], "SetProgressStage 1");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "TaskStopped"), 0);
  EXPECT_TRUE(Listing(home.TmpDir()).empty());
  EXPECT_TRUE(Listing(out.path()).empty());
}

TEST_F(TaskTest, CancelDuringTheConversionRemovesThePartialOutput) {
  SKIP_WITHOUT_ENCODER();
  std::string input = home / "long.flv";
  MakeFlv(FlvKind::kH264, input, 40);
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
  // Cancel once the encoder has written part of the output (into the hidden file beside it).
  const std::string partial = PartialOutputName(out / "long.avi");
  for (int i = 0; i < 600 && !(std::filesystem::exists(partial) &&
                               std::filesystem::file_size(partial) > 0);
       ++i) {
    std::this_thread::sleep_for(50ms);
  }
  cancelRequested = true;
  worker.join();

  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), user_cancel_error);
  EXPECT_FALSE(task.succeeded());
  EXPECT_TRUE(Listing(out.path()).empty());
  EXPECT_TRUE(Listing(home.TmpDir()).empty());
  EXPECT_EQ(ReadBytes(input), before);
}

}  // namespace
