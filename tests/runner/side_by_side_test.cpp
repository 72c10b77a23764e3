// A batch whose tasks run side by side: how many run at once, the results in list order, names
// two tasks want at the same moment, failures and cancels. Real tasks, the real converter and
// encoder; each task reports through a receiver of its own, as velmora-cli's lanes do.
#include <atomic>
#include <deque>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diag/log.h"
#include "engine/conversion_runner.h"
#include "engine/link_input.h"
#include "formats/format_catalogue.h"
#include "platform/cancel_request.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/media.h"
#include "support/recording.h"

namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class SideBySideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.Apply();
    OpenLog(home.LogPath().c_str());
    SetPrompter(&prompter);
    cancelRequested = false;
  }
  void TearDown() override {
    SetPrompter(nullptr);
    cancelRequested = false;
    CloseLog();
  }

  // A job of `width` with one task per input, each with a receiver of its own that counts the
  // tasks between TaskStarted and their end (TaskStopped, or a failure: no more reports).
  ConversionJob Job(const std::vector<std::string>& inputs, int width) {
    // Each input gets its own element in `lanes`, a deque. emplace_back on a std::deque keeps
    // references to the existing elements valid, so the reference each earlier task holds to its
    // lane still works after later lanes are added.
    FormatCatalogue catalogue;
    ConversionSettings settings;
    catalogue.GetFormat(catalogue.FindFormat("AVI")).GetConversionSettings(settings);
    ConversionJob job;
    job.receiver = &batch;
    job.width = width;
    for (const std::string& in : inputs) {
      lanes.emplace_back();
      RecordingReceiver& lane = lanes.back();
      lane.hook = [this](const std::string& call) {
        if (call == "TaskStarted") {
          int now = ++running;
          // Keeps `most` as the highest value `running` has reached. On failure,
          // compare_exchange_weak reloads `seen`, and the loop ends once `seen` is at least `now`
          // or the swap succeeds. For example, with running at 2 and most at 1, most becomes 2.
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
        } else if (call == "TaskStopped") {
          --running;
        }
      };
      job.tasks.emplace_back(in, out / (GetInputDisplayName(in) + ".avi"), settings, lane);
    }
    return job;
  }

  std::unique_ptr<ConversionJob> RunToEnd(const ConversionJob& job) {
    ConversionRunner runner;
    runner.StartConversionJob(job);
    // AllTasksDone goes only to job.receiver, so the wait is on `batch` and not on any lane.
    auto done = batch.WaitForJob();
    EXPECT_NE(done, nullptr) << "AllTasksDone never came";
    return done;
  }

  std::string Clip(const std::string& name, double seconds = 3) {
    std::string path = home / name;
    // The clip is made only when the file is missing. A second call with the same name reuses the
    // file, and the first call's duration wins.
    if (!std::filesystem::exists(path)) MakeFlv(FlvKind::kH264, path, seconds);
    return path;
  }

  PrivateHome home;
  TempDir out;
  RecordingReceiver batch;  // the job's own receiver: AllTasksDone and the Flash notice
  std::deque<RecordingReceiver> lanes;
  RecordingPrompter prompter;
  // These are atomics because the lane hooks run on several worker threads at once.
  std::atomic<int> running{0}, most{0};
};

TEST_F(SideBySideTest, TwoAtATimeAndTheResultsInListOrder) {
  SKIP_WITHOUT_ENCODER();
  // Four 3-second clips at width 2: a peak of 1 would mean the tasks never overlapped, and a peak
  // above 2 would mean the width was exceeded.
  auto done = RunToEnd(Job({Clip("a.flv"), Clip("b.flv"), Clip("c.flv"), Clip("d.flv")}, 2));
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(most.load(), 2) << "tasks at once";
  std::vector<std::string> outputs;
  for (const ConversionTask& task : done->tasks) {
    EXPECT_TRUE(task.succeeded()) << task.source();
    outputs.push_back(task.outputPath());
  }
  // The outputs come back in input order, whatever order the tasks finish in.
  EXPECT_THAT(outputs, ElementsAre(out / "a.avi", out / "b.avi", out / "c.avi", out / "d.avi"));
  for (RecordingReceiver& lane : lanes) {
    std::vector<std::string> calls = lane.Calls();
    EXPECT_EQ(calls.front(), "TaskStarted");
    EXPECT_EQ(calls.back(), "TaskStopped");
  }
  EXPECT_THAT(batch.Calls(), ElementsAre("AllTasksDone"));
  EXPECT_FALSE(done->cancelled);
}

TEST_F(SideBySideTest, TheSameNameWantedAtTheSameMomentGivesTwoFiles) {
  SKIP_WITHOUT_ENCODER();
  std::string a = Clip("clip.flv");
  std::filesystem::create_directory(home / "other");
  std::string b = home / "other/clip.flv";
  std::filesystem::copy_file(a, b);
  // The first two inputs share the display name "clip", and the first is listed twice. At width 3,
  // all three want out/clip.avi at the same moment, and each must end up with a distinct file
  // without raising a box.
  auto done = RunToEnd(Job({a, b, a}, 3));
  ASSERT_NE(done, nullptr);
  for (const ConversionTask& task : done->tasks) EXPECT_TRUE(task.succeeded());
  EXPECT_THAT(Listing(out.path()), ElementsAre("clip(1).avi", "clip(2).avi", "clip.avi"));
  EXPECT_TRUE(prompter.Texts().empty());
}

TEST_F(SideBySideTest, FailuresAreEachReportedOnceAndTheOthersConvert) {
  SKIP_WITHOUT_ENCODER();
  std::string missing = home / "missing.flv", empty = home / "empty.flv";
  WriteBytes(empty, "");
  auto done = RunToEnd(Job({missing, Clip("good.flv", 1), empty}, 2));
  ASSERT_NE(done, nullptr);
  // The two failing tasks may run side by side, so their boxes may come in either order.
  EXPECT_THAT(prompter.Texts(),
              UnorderedElementsAre(
                  "Failed to open file " + missing + " due to error:\nNo such file or directory",
                  "Failed to read from file " + empty +
                      "\n\nThe size of this file is 0 bytes. If this file has been downloaded "
                      "then the download has failed."));
  EXPECT_FALSE(done->tasks[0].succeeded());
  EXPECT_TRUE(done->tasks[1].succeeded());
  EXPECT_FALSE(done->tasks[2].succeeded());
  EXPECT_FALSE(done->cancelled);
  EXPECT_THAT(Listing(out.path()), ElementsAre("good.avi"));
}

TEST_F(SideBySideTest, ACancelStopsEveryRunningTaskAndStartsNoOther) {
  SKIP_WITHOUT_ENCODER();
  // The 20-second clips keep both running tasks busy long enough for the cancel to arrive
  // mid-conversion.
  std::vector<std::string> inputs = {Clip("long1.flv", 20), Clip("long2.flv", 20),
                                     Clip("long3.flv", 20)};
  // The cancel comes once both running tasks have reported progress.
  std::atomic<int> progressing{0};
  ConversionJob job = Job(inputs, 2);
  for (size_t i = 0; i < 2; ++i) {
    auto count = lanes[i].hook;
    // The lane's counting hook is wrapped, not replaced. `once` sits in a shared_ptr so the lambda
    // stays copyable, and each lane counts only its first SetProgress. `progressing` is captured
    // by reference and lives until RunToEnd returns.
    lanes[i].hook = [&, count,
                     once = std::make_shared<std::atomic<bool>>(false)](const std::string& call) {
      count(call);
      if (call == "SetProgress" && !once->exchange(true) && ++progressing == 2) {
        cancelRequested = true;
      }
    };
  }
  // The hooks were changed after the tasks took their receivers: the tasks hold references.
  auto done = RunToEnd(job);
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->cancelled);
  for (const ConversionTask& task : done->tasks) EXPECT_FALSE(task.succeeded());
  // The third lane saw no report at all, not even TaskStarted.
  EXPECT_TRUE(lanes[2].Calls().empty()) << "the third task started after the cancel";
  EXPECT_TRUE(prompter.Texts().empty()) << "a cancel is no error";
  EXPECT_TRUE(Listing(out.path()).empty());
}

TEST_F(SideBySideTest, ACancelBeforeTheStartRunsNothing) {
  cancelRequested = true;
  // The inputs are never created; the cancel set before the start means no lane receives anything.
  auto done = RunToEnd(Job({home / "a.flv", home / "b.flv", home / "c.flv"}, 2));
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->cancelled);
  for (RecordingReceiver& lane : lanes) EXPECT_TRUE(lane.Calls().empty());
  EXPECT_THAT(batch.Calls(), ElementsAre("AllTasksDone"));
}

}  // namespace
