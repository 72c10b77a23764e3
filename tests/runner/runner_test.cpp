// The conversion runner: the order of the reports, the mapping of every failure, cancels and the
// worker's lifetime. Real tasks and the real converter; inputs that fail do so before the encoder.
#include "engine/conversion_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "diag/log.h"
#include "engine/link_input.h"
#include "formats/format_catalogue.h"
#include "media_fixture.h"
#include "platform/cancel_request.h"
#include "support/files.h"
#include "support/recording.h"

namespace {

using ::testing::ElementsAre;

// Fills the settings from the named format's page in a fresh catalogue. When asked, it also passes
// back that page's extension, so output names match the format: for "MP3" the outputs get the MP3
// page's extension, not the AVI one.
ConversionSettings SettingsOf(const char* format, std::string* extension = nullptr) {
  FormatCatalogue catalogue;
  ConversionSettings s;
  const OutputFormatOptionsPage& page = catalogue.GetFormat(catalogue.FindFormat(format));
  page.GetConversionSettings(s);
  if (extension) *extension = page.GetExtension();
  return s;
}

class RunnerTest : public ::testing::Test {
 protected:
  // The prompter is registered by address, so every error box the runner raises lands in
  // `prompter` and nothing is shown. cancelRequested is a global flag that outlives each test, so
  // it is cleared before the run starts.
  void SetUp() override {
    home.Apply();
    OpenLog(home.LogPath().c_str());
    SetPrompter(&prompter);
    cancelRequested = false;
  }
  void TearDown() override {
    // Unregisters the prompter before the fixture member it points to is destroyed, and clears the
    // flag so a cancel set by one test cannot reach the next.
    SetPrompter(nullptr);
    cancelRequested = false;
    CloseLog();
  }

  // A job with one task per input path, into the output folder.
  ConversionJob Job(const std::vector<std::string>& inputs, const char* format = "AVI") {
    // The job and all of its tasks report to the same RecordingReceiver. Batch reports and task
    // reports therefore land in one call list, whose order the tests check. An input "first.flv"
    // gets the display name "first" plus the format's extension, which shows up later as
    // "first.avi".
    ConversionJob job;
    job.receiver = &receiver;
    std::string extension;
    ConversionSettings settings = SettingsOf(format, &extension);
    for (const std::string& in : inputs) {
      job.tasks.emplace_back(in, out_ / (GetInputDisplayName(in) + extension), settings, receiver);
    }
    return job;
  }

  // The runner is local, so its destructor runs as this returns. EXPECT rather than ASSERT is used
  // because a gtest ASSERT cannot return a value; the callers ASSERT on the result instead.
  std::unique_ptr<ConversionJob> RunToEnd(const ConversionJob& job) {
    ConversionRunner runner;
    runner.StartConversionJob(job);
    auto done = receiver.WaitForJob();
    EXPECT_NE(done, nullptr) << "AllTasksDone never came";
    return done;
  }

  media::PrivateHome home;
  TempDir out_;
  RecordingReceiver receiver;
  RecordingPrompter prompter;
};

TEST_F(RunnerTest, FailedTasksAreReportedInTheirOwnWordsAndTheRunGoesOn) {
  std::string missing = home / "clé manquante.flv";  // non-ASCII survives into the message
  std::string empty = home / "empty.flv";
  // A zero-byte file takes a different failure path from a missing one, with its own message about
  // the size.
  WriteBytes(empty, "");
  auto done = RunToEnd(Job({missing, empty}));
  ASSERT_NE(done, nullptr);

  EXPECT_THAT(prompter.Texts(),
              ElementsAre("Failed to open file " + missing +
                              " due to error:\nNo such file or directory",
                          "Failed to read from file " + empty +
                              "\n\nThe size of this file is 0 bytes. If this file has been "
                              "downloaded then the download has failed."));
  // A local input is never downloaded; a failed task sends no TaskStopped; AllTasksDone last.
  EXPECT_THAT(receiver.Calls(),
              ElementsAre("TaskStarted", "SetStatusText Converting \"clé manquante\"",
                          "TaskStarted", "SetStatusText Converting \"empty\"", "AllTasksDone"));
  EXPECT_FALSE(done->tasks[0].succeeded());
  EXPECT_FALSE(done->tasks[1].succeeded());
  EXPECT_FALSE(done->cancelled);
  EXPECT_TRUE(media::Listing(out_.path()).empty());
  EXPECT_NE(home.Log().find("MessageBox: Failed to open file " + missing), std::string::npos);
}

TEST_F(RunnerTest, CancelBeforeTheFirstTaskRunsNothingButStillHandsTheJobBack) {
  // The flag is set before the run, so no task is started at all. The job must still come back
  // through AllTasksDone, marked cancelled, with no error box.
  cancelRequested = true;
  auto done = RunToEnd(Job({home / "a.flv", home / "b.flv"}));
  ASSERT_NE(done, nullptr);
  EXPECT_THAT(receiver.Calls(), ElementsAre("AllTasksDone"));
  EXPECT_TRUE(done->cancelled);
  EXPECT_FALSE(done->tasks[0].succeeded() || done->tasks[1].succeeded());
  EXPECT_TRUE(prompter.Texts().empty());
}

TEST_F(RunnerTest, TheRunnerWaitsForItsWorkerAndTheCallerKeepsItsOwnJob) {
  // These are atomics because the hook writes them on the worker thread while the test thread
  // reads them.
  std::atomic<bool> handlerEntered{false}, released{false}, handlerReturned{false};
  ConversionJob job = Job({home / "missing.flv"});
  {
    ConversionRunner runner;
    // The handler of AllTasksDone takes its time; the runner must not be gone before it ends.
    receiver.hook = [&](const std::string& call) {
      if (call != "AllTasksDone") return;
      handlerEntered = true;
      WaitUntil([&] { return released.load(); }, std::chrono::seconds(10));
      // After the release, the hook sleeps for a further 300 ms. If the runner's destructor
      // returned without waiting for its worker, handlerReturned would still be false when checked
      // after the scope closes.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      handlerReturned = true;
    };
    runner.StartConversionJob(job);
    job.tasks.clear();  // the run works on its own copy
    ASSERT_TRUE(WaitUntil([&] { return handlerEntered.load(); }, std::chrono::seconds(10)));
    // The worker is inside its last report: the run is not over yet.
    EXPECT_TRUE(runner.IsRunning());
    EXPECT_FALSE(handlerReturned);
    released = true;
  }
  EXPECT_TRUE(handlerReturned);
  // Returns at once, because the job was stored under the lock before the hook ran.
  auto done = receiver.WaitForJob();
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->tasks.size(), 1u);
}

TEST_F(RunnerTest, ThreeInputsWhereTheSecondFailsLeaveTheFirstAndThirdConverted) {
  SKIP_WITHOUT_ENCODER();
  std::string a = home / "first.flv", c = home / "third.flv";
  media::MakeFlv(media::Kind::kSorenson, a, 1);
  media::MakeFlv(media::Kind::kSorenson, c, 1);
  // The second input is never created, so only that task fails. One error box is expected, and two
  // TaskStopped reports, since a failed task sends none.
  auto done = RunToEnd(Job({a, home / "second.flv", c}));
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->tasks[0].succeeded());
  EXPECT_FALSE(done->tasks[1].succeeded());
  EXPECT_TRUE(done->tasks[2].succeeded());
  EXPECT_EQ(prompter.Texts().size(), 1u);
  std::vector<std::string> calls = receiver.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "TaskStopped"), 2);
  EXPECT_EQ(calls.back(), "AllTasksDone");
  EXPECT_THAT(media::Listing(out_.path()), ElementsAre("first.avi", "third.avi"));
}

TEST_F(RunnerTest, CancelDuringTheSecondOfThreeEndsSilently) {
  SKIP_WITHOUT_ENCODER();
  std::string a = home / "a.flv", b = home / "b.flv", c = home / "c.flv";
  for (const std::string& p : {a, b, c}) media::MakeFlv(media::Kind::kSorenson, p, 1);
  int started = 0;
  receiver.hook = [&](const std::string& call) {
    // Runs on the worker right after the second TaskStarted is recorded. The second task therefore
    // starts and is cancelled, the third never starts (so started stays 2), and no box appears
    // because a cancel is not an error.
    if (call == "TaskStarted" && ++started == 2) cancelRequested = true;
  };
  auto done = RunToEnd(Job({a, b, c}));
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->tasks[0].succeeded());
  EXPECT_FALSE(done->tasks[1].succeeded());
  EXPECT_FALSE(done->tasks[2].succeeded());
  EXPECT_TRUE(done->cancelled);
  EXPECT_TRUE(prompter.Texts().empty());
  EXPECT_EQ(started, 2);
  EXPECT_THAT(media::Listing(out_.path()), ElementsAre("a.avi"));
}

TEST_F(RunnerTest, AnEncoderFailureOnAFlashMovieGoesToTheSwfNotice) {
  SKIP_WITHOUT_ENCODER();
  // A Flash movie with video only cannot become an audio-only file: the encoder fails twice.
  std::string movie = home / "movie.swf";
  // The Ffmpeg helper treats its last argument as the output path, so this writes a one-second
  // 160x120 video-only SWF.
  media::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=12:duration=1", "-c:v", "flv",
                 "-f", "swf", movie},
                home / "tmp");
  auto done = RunToEnd(Job({movie, home / "missing.flv"}, "MP3"));
  ASSERT_NE(done, nullptr);
  std::vector<std::string> calls = receiver.Calls();
  // The Flash failure goes to the job receiver's SwfConversionFailed, not to the prompter. The
  // prompter therefore holds only the missing file's box.
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "SwfConversionFailed Failed to convert movie\n"
                      "The input has no sound, and this format holds only sound."),
            calls.end());
  // The run went on: the next task's failure is an ordinary error box.
  ASSERT_EQ(prompter.Texts().size(), 1u);
  // rfind with a start position of 0 returning 0 is a starts-with check.
  EXPECT_EQ(prompter.Texts()[0].rfind("Failed to open file ", 0), 0u);
  EXPECT_TRUE(media::Listing(out_.path()).empty());
}

}  // namespace
