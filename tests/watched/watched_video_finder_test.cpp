// The watched-videos search over browser caches holding real videos: which entries become rows,
// in which order, with which facts and thumbnails; the limit of 50; cancelling; the worker
// thread; and that the caches are only read.
#include "engine/watched_video_finder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "support/files.h"
#include "support/media.h"
#include "cache_entries.h"
#include "engine/browser_cache.h"
#include "media/frame_loader.h"
#include "platform/cancel_request.h"

namespace fs = std::filesystem;

namespace {

// One test video: its output file name, the ffmpeg arguments that pick its codec and container,
// and its length in seconds.
struct Video {
  const char* file;
  FfmpegArgs arguments;
  int seconds;
};

// Sets a file's modification time to `seconds` after a fixed moment.
void SetAge(const std::string& path, int seconds) {
  // Both the access and modification times are set, and a larger number gives a newer file, which
  // is the order the search uses.
  struct timespec times[2] = {{1700000000 + seconds, 0}, {1700000000 + seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Maps each regular file under root to its bytes, so two snapshots are equal only if no file was
// added, removed or changed.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[entry.path().string()] = ReadBytes(entry.path().string());
  }
  return files;
}

class WatchedVideoSearchTest : public ::testing::Test {
 protected:
  // The five videos are made once for the whole suite and shared by every test through the static
  // dir.
  static void SetUpTestSuite() {
    dir = new TempDir;
    const Video videos[] = {
        {"a.flv", {"-c:v", "flv", "-q:v", "2", "-g", "25"}, 6},
        {"b.mp4", {"-c:v", "mpeg4", "-q:v", "2", "-g", "25"}, 8},
        {"c.webm", {"-c:v", "libvpx", "-b:v", "600k", "-g", "25"}, 5},
        {"d.ts", {"-c:v", "mpeg2video", "-q:v", "2", "-g", "25", "-f", "mpegts"}, 7},
        {"tiny.mp4", {"-c:v", "mpeg4", "-q:v", "31"}, 1},
    };
    for (const Video& v : videos) {
      // tiny.mp4 is small and coarse so that it stays under 100 KiB, while c.webm must reach it.
      // The two asserts guard the sizes that the too-small case relies on.
      const std::string size = std::string(v.file) == "tiny.mp4" ? "64x48" : "320x240";
      ASSERT_TRUE(MakeMedia(*dir / v.file, VideoSource(size, "25", v.seconds) + v.arguments))
          << v.file;
    }
    ASSERT_GE(fs::file_size(*dir / "c.webm"), 100u * 1024);
    ASSERT_LT(fs::file_size(*dir / "tiny.mp4"), 100u * 1024);
  }
  static void TearDownTestSuite() { delete dir; }

  // Each test builds its caches under its own home, in folders FindBrowserCacheFolders recognises.
  void SetUp() override {
    firefox = root / "mozilla/firefox/ab12.default-release/cache2/entries";
    chrome = root / "google-chrome/Default/Cache/Cache_Data";
    fs::create_directories(firefox);
    fs::create_directories(chrome);
  }

  std::string Entry(const fs::path& folder, const std::string& name, const std::string& bytes,
                    int age) {
    const std::string path = (folder / name).string();
    WriteBytes(path, bytes);
    SetAge(path, age);
    return path;
  }

  std::string Media(const char* name) { return ReadBytes(*dir / name); }

  // Every kind of entry, newest first: tiny (too small), a page (not a video), b.mp4 (Firefox),
  // d.ts (Chromium, behind a header), a.flv (Firefox), c.webm (Chromium).
  void FillCaches() {
    // Ages 90 down to 40 make tiny the newest and c.webm the oldest. Once tiny and the page are
    // dropped, the expected order is b, d, a, c.
    Entry(firefox, "0A", FirefoxEntry(":https://v.example/tiny.mp4", Media("tiny.mp4")), 90);
    Entry(firefox, "0B", FirefoxEntry(":https://v.example/page", std::string(300000, '<')), 80);
    Entry(firefox, "0C", FirefoxEntry("a,:https://v.example/media/b.mp4?x=1", Media("b.mp4")), 70);
    tsKey = "1/0/_dk_https://s.example https://s.example https://cdn.example/live/d.ts";
    tsEntry = Entry(chrome, "5f2e_0", SimpleCacheEntry(tsKey, Media("d.ts")), 60);
    Entry(firefox, "0D", FirefoxEntry(":http://old.example/a.flv", Media("a.flv")), 50);
    Entry(chrome, "9c1d_0",
          SimpleCacheEntry("1/0/https://w.example/c%20movie.webm", Media("c.webm")), 40);
  }

  // The search is limited to the test's own root instead of the user's caches.
  WatchedVideoSearch Search() {
    WatchedVideoSearch search;
    search.cacheFolders = FindBrowserCacheFolders({root.string()});
    return search;
  }

  static TempDir* dir;
  TempDir home;
  fs::path root = home.path() / ".cache";
  fs::path firefox;
  fs::path chrome;
  std::string tsKey;
  std::string tsEntry;
};
TempDir* WatchedVideoSearchTest::dir = nullptr;

TEST_F(WatchedVideoSearchTest, VideoEntriesOfBothBrowsersNewestFirstWithTheirFacts) {
  FillCaches();
  const auto before = Snapshot(root);
  const WatchedVideoSearch search = Search();
  std::unique_ptr<WatchedVideoList> list = FindWatchedVideos(search);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->cacheFolders, *search.cacheFolders);
  struct Expected {
    const char* name;
    const char* media;
    int seconds;
  };
  const Expected expected[] = {
      {"b.mp4", "b.mp4", 8}, {"d.ts", "d.ts", 7}, {"a.flv", "a.flv", 6}, {"c movie.webm", "c.webm", 5}};
  ASSERT_EQ(list->videos.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const WatchedVideo& video = list->videos[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(video.displayName, expected[i].name);
    // size counts only the video's own bytes, not the whole entry file, which also holds the
    // entry's key and records.
    EXPECT_EQ(video.size, fs::file_size(*dir / expected[i].media)) << "the video's own bytes";
    EXPECT_NEAR(video.duration, expected[i].seconds, 1);
    ASSERT_NE(video.thumbnail, nullptr);
    EXPECT_EQ(video.thumbnail->width, 64);
    EXPECT_EQ(video.thumbnail->height, 48);
    // The test picture has colour in its middle; the margins of a 4:3 picture are thin.
    const uint8_t* centre = &video.thumbnail->bgr[(24 * 64 + 32) * 3];
    EXPECT_GT(centre[0] + centre[1] + centre[2], 60);
  }
  const WatchedVideo& ts = list->videos[1];
  EXPECT_EQ(ts.path, tsEntry);
  // The Chromium entry's video starts after the 24-byte header and the key.
  EXPECT_EQ(ts.videoOffset, 24 + static_cast<int32_t>(tsKey.size()));
  EXPECT_EQ(ts.videoLength, static_cast<int32_t>(fs::file_size(*dir / "d.ts")));
  // A Firefox entry's content starts at byte 0.
  EXPECT_EQ(list->videos[0].videoOffset, 0);
  EXPECT_EQ(Snapshot(root), before) << "the caches are only read";
}

TEST_F(WatchedVideoSearchTest, AtMostFiftyOfTheNewest) {
  const std::string flv = Media("a.flv");
  // These are 53 entries aged 0 to 52. The 50 kept run from clip52, the newest, down to clip3,
  // dropping clip0 to clip2.
  for (int i = 0; i < 53; ++i) {
    Entry(firefox, "E" + std::to_string(i),
          FirefoxEntry(":https://v.example/clip" + std::to_string(i) + ".flv", flv), i);
  }
  WatchedVideoSearch search = Search();
  std::unique_ptr<WatchedVideoList> list = FindWatchedVideos(search);
  ASSERT_EQ(list->videos.size(), 50u);
  EXPECT_EQ(list->videos.front().displayName, "clip52.flv");
  EXPECT_EQ(list->videos.back().displayName, "clip3.flv");
}

// An empty folder list still gives a list, not nullptr. A cancel already requested when the search
// starts also gives an empty list, and the flag is cleared at once so later tests are not
// cancelled.
TEST_F(WatchedVideoSearchTest, NoCachesAndACancelGiveAnEmptyList) {
  WatchedVideoSearch none;
  none.cacheFolders = std::vector<std::string>{};
  EXPECT_TRUE(FindWatchedVideos(none)->videos.empty());

  FillCaches();
  cancelRequested = true;
  std::unique_ptr<WatchedVideoList> list = FindWatchedVideos(Search());
  cancelRequested = false;
  EXPECT_TRUE(list->videos.empty());
}

// Writes down the list it is handed and the thread that handed it.
class ListReceiver : public NullReceiver {
 public:
  // Called by the search with its finished list. The stored thread id shows which thread called,
  // and notify_all wakes the test waiting on arrived.
  void WatchedVideosFound(std::unique_ptr<WatchedVideoList> found) override {
    std::lock_guard guard(lock);
    list = std::move(found);
    thread = std::this_thread::get_id();
    arrived.notify_all();
  }
  std::mutex lock;
  std::condition_variable arrived;
  std::unique_ptr<WatchedVideoList> list;
  std::thread::id thread;
};

// The started search finds its caches from HOME and XDG_CACHE_HOME. Both point at the test's home
// before it starts and are put back once the list arrives or 120 seconds pass.
TEST_F(WatchedVideoSearchTest, TheSearchRunsOnAWorkerAndHandsOverItsListThere) {
  FillCaches();
  // The user's own caches, found from the home folder. HOME first, then the rest from it.
  const std::string savedHome = std::getenv("HOME");
  const char* savedCache = std::getenv("XDG_CACHE_HOME");
  const std::string savedCacheValue = savedCache ? savedCache : "";
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CACHE_HOME", root.c_str(), 1);
  ListReceiver receiver;
  StartWatchedVideoSearch(receiver);
  {
    std::unique_lock guard(receiver.lock);
    receiver.arrived.wait_for(guard, std::chrono::seconds(120), [&] { return receiver.list != nullptr; });
  }
  setenv("HOME", savedHome.c_str(), 1);
  if (savedCache) {
    setenv("XDG_CACHE_HOME", savedCacheValue.c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
  ASSERT_NE(receiver.list, nullptr);
  // The list must be handed over on a thread other than the test's.
  EXPECT_NE(receiver.thread, std::this_thread::get_id());
  ASSERT_EQ(receiver.list->videos.size(), 4u);
  EXPECT_EQ(receiver.list->videos[0].displayName, "b.mp4");
  // The Firefox and Chromium folders made under the test root.
  EXPECT_EQ(receiver.list->cacheFolders.size(), 2u);
}

// FrameLoader is given a byte range inside a file; here the MP4 sits between 4000 bytes of 'h' and
// 3000 bytes of 't'.
TEST_F(WatchedVideoSearchTest, TheFrameLoaderReadsOnlyTheGivenBytes) {
  const std::string mp4 = Media("b.mp4");
  const std::string path = *dir / "framed";
  WriteBytes(path, std::string(4000, 'h') + mp4 + std::string(3000, 't'));
  FrameLoader ranged(path, 4000, static_cast<int64_t>(mp4.size()), 64, 48);
  ASSERT_TRUE(ranged.IsOk());
  EXPECT_EQ(ranged.GetDurationSeconds(), 8);
  ranged.SeekToFraction(1, 2);
  EXPECT_TRUE(ranged.ReadNextFrame());
  // A length of 0 reads on to the end of the file, trailing bytes included. Without a range the
  // file starts with 'h' bytes and is not taken as a video, and an offset past the end or below
  // zero fails.
  FrameLoader toTheEnd(path, 4000, 0, 64, 48);
  EXPECT_TRUE(toTheEnd.IsOk()) << "a length of 0 reads on to the end of the file";
  FrameLoader whole(path, 64, 48);
  EXPECT_FALSE(whole.IsOk()) << "the header is not a video";
  FrameLoader beyond(path, static_cast<int64_t>(mp4.size()) + 10000, 0, 64, 48);
  EXPECT_FALSE(beyond.IsOk());
  FrameLoader negative(path, -1, 0, 64, 48);
  EXPECT_FALSE(negative.IsOk());
}

}  // namespace
