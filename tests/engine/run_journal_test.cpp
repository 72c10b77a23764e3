// The run journal: what a run that ended without cleaning up left behind is removed by the next
// run, and a run that still lives keeps every one of its files.
#include "engine/run_journal.h"

#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine_test_util.h"

namespace {

namespace fs = std::filesystem;

// A run in a child process: it opens a journal in `folder`, notes and creates its files, tells
// the parent it is ready, and then either ends at once without closing the journal (a killed
// run) or waits until the parent kills it.
struct ChildRun {
  pid_t pid = -1;
};

struct RunFile {
  std::string path;
  RunFileKind kind;
  std::string content;
};

ChildRun StartRun(const std::string& folder, const std::vector<RunFile>& files, bool stay) {
  int ready[2];
  EXPECT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    if (!OpenRunJournal(folder)) _exit(3);
    for (const RunFile& f : files) {
      NoteRunFile(f.path, f.kind);
      if (f.kind == RunFileKind::kScratchFolder) {
        fs::create_directories(f.path);
        WriteBytes(f.path + "/video.part", f.content);
      } else {
        WriteBytes(f.path, f.content);
      }
    }
    char c = 'r';
    if (write(ready[1], &c, 1) != 1) _exit(4);
    if (stay) pause();
    _exit(0);  // without CloseRunJournal, as a kill would end it
  }
  close(ready[1]);
  char c;
  EXPECT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  return {pid};
}

class RunJournalTest : public EngineTest {};

TEST_F(RunJournalTest, EndedRunsAreCleanedAndLiveOnesAreLeftAlone) {
  std::string records = dir_ / "runs";
  fs::create_directories(dir_ / "out");
  // The run that was killed.
  std::vector<RunFile> killed = {
      {dir_ / "out/clip.avi", RunFileKind::kReservedName, ""},
      {dir_ / "out/.clip.partial.avi", RunFileKind::kScratch, "half a video"},
      {dir_ / "__0000000A__", RunFileKind::kScratch, "repaired copy"},
      {dir_ / "out/done.avi", RunFileKind::kReservedName, "a finished video"},
      {dir_ / "out/never created.avi", RunFileKind::kReservedName, ""},
      {dir_ / "out/link.avi", RunFileKind::kScratch, "replaced by a link below"},
      {dir_ / "__0000000B__.yt-dlp", RunFileKind::kScratchFolder, "part of a download"},
  };
  ChildRun dead = StartRun(records, killed, false);
  int status;
  waitpid(dead.pid, &status, 0);
  fs::remove(dir_ / "out/never created.avi");  // noted, then never created
  // A symbolic link put where a noted file was is neither followed nor removed.
  fs::remove(dir_ / "out/link.avi");
  fs::create_symlink(dir_ / "out/done.avi", dir_ / "out/link.avi");
  fs::create_symlink(dir_ / "out", dir_ / "__0000000B__.yt-dlp/linked folder");
  EXPECT_EQ(RemoveLeftoversOfEndedRuns(records), 4);
  EXPECT_FALSE(fs::exists(dir_ / "__0000000B__.yt-dlp"));
  EXPECT_FALSE(fs::exists(dir_ / "out/clip.avi"));
  EXPECT_FALSE(fs::exists(dir_ / "out/.clip.partial.avi"));
  EXPECT_FALSE(fs::exists(dir_ / "__0000000A__"));
  EXPECT_EQ(ReadBytes(dir_ / "out/done.avi"), "a finished video");
  EXPECT_TRUE(fs::is_symlink(dir_ / "out/link.avi"));

  // A run that still lives, with files of both kinds, is left alone by another run's cleaner.
  std::vector<RunFile> living = {
      {dir_ / "out/live.avi", RunFileKind::kReservedName, ""},
      {dir_ / "out/.live.partial.avi", RunFileKind::kScratch, "being written"},
  };
  ChildRun live = StartRun(records, living, true);
  EXPECT_EQ(RemoveLeftoversOfEndedRuns(records), 0);
  for (const RunFile& f : living) EXPECT_EQ(ReadBytes(f.path), f.content) << f.path;
  EXPECT_TRUE(fs::exists(dir_ / "out/live.avi"));
  // Only the live run's record is left.
  size_t left = std::distance(fs::directory_iterator(records), fs::directory_iterator());
  EXPECT_EQ(left, 1u);

  // Once it has ended too, its files go.
  kill(live.pid, SIGKILL);
  waitpid(live.pid, &status, 0);
  EXPECT_EQ(RemoveLeftoversOfEndedRuns(records), 2);
  EXPECT_FALSE(fs::exists(dir_ / "out/live.avi"));
  EXPECT_TRUE(fs::is_empty(records));
  EXPECT_TRUE(Logged("removed " + dir_ / "out/clip.avi" + ", left by a run that has ended"));
}

TEST_F(RunJournalTest, AScratchFileStillLockedByItsWriterStays) {
  std::string records = dir_ / "runs";
  std::string partial = dir_ / ".clip.partial.avi";
  ChildRun dead = StartRun(records, {{partial, RunFileKind::kScratch, "x"}}, false);
  waitpid(dead.pid, nullptr, 0);
  // An encoder adapter that outlived its run still holds the file's lock.
  int fd = open(partial.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  pid_t writer = fork();
  if (writer == 0) {
    flock(fd, LOCK_EX);
    pause();
    _exit(0);
  }
  close(fd);
  for (int i = 0; i < 100; ++i) {  // until the writer holds the lock
    int probe = open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    bool held = flock(probe, LOCK_EX | LOCK_NB) != 0;
    close(probe);
    if (held) break;
    usleep(10000);
  }
  EXPECT_EQ(RemoveLeftoversOfEndedRuns(records), 0);
  EXPECT_TRUE(fs::exists(partial));
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
}

TEST_F(RunJournalTest, AClosedJournalLeavesNothingAndNotingWithoutOneIsHarmless) {
  std::string records = dir_ / "runs";
  NoteRunFile(dir_ / "nowhere.avi", RunFileKind::kScratch);  // no journal open: nothing happens
  ASSERT_TRUE(OpenRunJournal(records));
  NoteRunFile(dir_ / "a.avi", RunFileKind::kReservedName);
  WriteBytes(dir_ / "a.avi", "");
  // This process's own journal is live for its own cleaner too.
  EXPECT_EQ(RemoveLeftoversOfEndedRuns(records), 0);
  EXPECT_TRUE(fs::exists(dir_ / "a.avi"));
  CloseRunJournal();
  EXPECT_TRUE(fs::is_empty(records));
}

}  // namespace
