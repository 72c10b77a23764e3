// The download stage of a conversion task for a link, against the test server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/conversion_runner.h"
#include "engine/conversion_task.h"
#include "formats/format_catalogue.h"
#include "support/media.h"
#include "support/recording.h"
#include "web/http_download.h"
#include "web_fixture.h"
#include "web_pages.h"

namespace {

// A default ConversionSettings is filled in by the MP4 format of a fresh catalogue.
ConversionSettings Mp4Settings() {
  FormatCatalogue catalogue;
  ConversionSettings settings;
  catalogue.GetFormat(catalogue.FindFormat("MP4")).GetConversionSettings(settings);
  return settings;
}

class DownloadTaskTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    // 1 << 20 is 1048576 bytes; the bytes are kept in video_ so that downloads can be compared
    // byte for byte.
    video_ = PatternBytes(1 << 20);
    Serve("clip.bin", video_);
    env_.Set("VELMORA_CONNECT_TO", server().ConnectTo("www.youtube.com"));
  }

  // A YouTube link whose page is titled `title` and whose video is `file`, served with `faults`.
  std::string AddLink(const std::string& name, const std::string& title,
                      const std::string& faults = "", const std::string& file = "clip.bin") {
    // The page points at a video address on the test server, and the route answers only the query
    // "?key=yt&id=22abc", so a request with any other query finds no file.
    Serve(name + ".html", YouTubePage(title, server().Url("/video/" + name)));
    server().AddRoute("/watch?v=" + name, name + ".html");
    // `faults` is passed to the server as is, e.g. "breaks=3&after=100000" or "slow=20".
    server().AddRoute("/video/" + name + "?key=yt&id=22abc", file, faults);
    return "http://www.youtube.com/watch?v=" + name;
  }

  // The Range headers of the requests for the video of `name`, in order ("" for none).
  std::vector<std::string> VideoRanges(const std::string& name) {
    std::vector<std::string> ranges;
    for (const std::string& line : server().Requests()) {
      // Only requests for this name's video count, not those for its watch page.
      if (line.rfind("GET /video/" + name + "?", 0) != 0) continue;
      // Fields are separated by " | ", and the second field is the Range header; for example "GET
      // /video/brk?... | bytes=100000- | ..." gives "bytes=100000-".
      size_t start = line.find(" | ") + 3;
      ranges.push_back(line.substr(start, line.find(" | ", start) - start));
    }
    return ranges;
  }

  // The temporary files of downloads left in TMPDIR.
  std::vector<std::string> TempFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_.TmpDir())) {
      std::string name = entry.path().filename().string();
      // Download temporaries have 12-character names starting with "__"; any other file in TMPDIR
      // is ignored.
      if (name.size() == 12 && name.rfind("__", 0) == 0) names.push_back(name);
    }
    return names;
  }

  std::string video_;
  RecordingReceiver receiver_;
};

// Each of the three connections breaks 100000 bytes in, so the task makes four requests, and each
// resumes where the bytes so far end: 0, 100000, 200000 and 300000.
TEST_F(DownloadTaskTest, ResumesAfterEachBreakThatBroughtNewBytes) {
  std::string link = AddLink("brk", "Broken thrice", "breaks=3&after=100000");
  ConversionTask task(link, root_ / "out.mp4", Mp4Settings(), receiver_);
  // Download is called on its own with a chosen path, which skips the conversion.
  std::string temp = root_ / "download";
  task.Download(temp);
  EXPECT_TRUE(ReadBytes(temp) == video_) << "the downloaded file differs from the served one";
  EXPECT_EQ(VideoRanges("brk"), (std::vector<std::string>{"", "bytes=100000-", "bytes=200000-",
                                                            "bytes=300000-"}));
  // Each resumed request logs its own "download url=" line for the video address, while the watch
  // page is fetched only once.
  EXPECT_EQ(CountOf(Log(), "download url= \"http://127.0.0.1"), 4);
  EXPECT_EQ(CountOf(ReadBytes(files() + "/requests.log"), "GET /watch?v=brk"), 1);
  EXPECT_EQ(receiver_.lastPercent.load(), 100);
  EXPECT_EQ(receiver_.Calls().front(), "SetStatusText Downloading \"Broken thrice\"");
}

// A break that brings no bytes ends the task with http_transport_error. In "second" the first
// connection gives 100000 bytes and the resume gives none, so exactly two requests are made.
TEST_F(DownloadTaskTest, BreaksWithoutNewBytesEndTheTask) {
  struct Case {
    const char* name;
    const char* faults;
    std::vector<std::string> ranges;
  } cases[] = {
      {"first", "breaks=1&after=0", {""}},                            // before the first byte
      {"second", "breaks=2&after=100000,0", {"", "bytes=100000-"}},  // no progress after resuming
  };
  for (const Case& c : cases) {
    ConversionTask task(AddLink(c.name, c.name, c.faults), root_ / "out.mp4", Mp4Settings(),
                        receiver_);
    EXPECT_THROW(task.Run(), http_transport_error) << c.name;
    EXPECT_FALSE(task.succeeded());
    EXPECT_EQ(VideoRanges(c.name), c.ranges) << c.name;
    // The temporary file is removed on failure as well as on success.
    EXPECT_TRUE(TempFiles().empty()) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "out.mp4"));
  EXPECT_NE(Log().find("deleting temp file " + root_.TmpDir() + "/__"), std::string::npos);
}

TEST_F(DownloadTaskTest, CancelDuringTheDownloadLeavesNoFile) {
  ConversionTask task(AddLink("slow", "Slow one", "slow=20"), root_ / "out.mp4", Mp4Settings(),
                      receiver_);
  // The hook sets the global cancelRequested at the first progress report, so the cancel arrives
  // during the transfer; "slow=20" keeps the transfer going long enough for that.
  receiver_.hook = [](const std::string& call) {
    if (call == "SetProgress") cancelRequested = true;
  };
  // Cancelling ends with user_cancel_error, not with a transport error.
  EXPECT_THROW(task.Run(), user_cancel_error);
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_FALSE(std::filesystem::exists(root_ / "out.mp4"));
}

// Two failures come before any video byte: the page has no route, or the video route answers 404.
// Both give the same message and leave no temporary file.
TEST_F(DownloadTaskTest, FailuresBeforeTheTransferLeaveNoFile) {
  struct Case {
    std::string link;
    std::string message;
  } cases[] = {
      {"http://www.youtube.com/watch?v=nopage", "URL was denied by server"},
      {AddLink("novideo", "No video", "status=404"), "URL was denied by server"},
  };
  for (const Case& c : cases) {
    ConversionTask task(c.link, root_ / "out.mp4", Mp4Settings(), receiver_);
    try {
      task.Run();
      // Reached only if Run returns without throwing.
      ADD_FAILURE() << c.link;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_TRUE(TempFiles().empty()) << c.link;
  }
}

// Download must create its target file itself: a missing folder gives this message, and an
// existing file makes it throw without changing the file's content.
TEST_F(DownloadTaskTest, TemporaryFileThatCannotBeCreated) {
  ConversionTask task(AddLink("ok", "Fine"), root_ / "out.mp4", Mp4Settings(), receiver_);
  try {
    task.Download(root_ / "missing-folder/download");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to create temporary file");
  }
  WriteBytes(root_ / "taken", "somebody's file");  // an existing file is never written into
  EXPECT_THROW(task.Download(root_ / "taken"), std::runtime_error);
  EXPECT_EQ(ReadBytes(root_ / "taken"), "somebody's file");
}

TEST_F(DownloadTaskTest, LinkIsDownloadedThenConverted) {
  SKIP_WITHOUT_ENCODER();
  MakeFlv(FlvKind::kSorenson, files() + "/real.flv", 1);
  std::string link = AddLink("real", "Real: clip", "", "real.flv");
  std::filesystem::create_directory(root_ / "out");
  // The status texts quote the title made file-name safe ("Real- clip"), not the page's raw "Real:
  // clip".
  ConversionTask task(link, root_ / "out/Real- clip.mp4", Mp4Settings(), receiver_);
  task.Run();
  EXPECT_TRUE(task.succeeded());
  EXPECT_EQ(task.outputPath(), root_ / "out/Real- clip.mp4");
  EXPECT_GT(std::filesystem::file_size(task.outputPath()), 1000u);
  std::vector<std::string> calls = receiver_.Calls();
  std::vector<std::string> expected = {"TaskStarted", "SetProgressStage 1",
                                       "SetStatusText Downloading \"Real- clip\"", "SetProgress",
                                       "SetProgressStage 2",
                                       "SetStatusText Converting \"Real- clip\""};
  // At least one call must follow the six expected ones, so that TaskStopped can come last; the
  // number of calls in between may vary.
  ASSERT_GE(calls.size(), expected.size() + 1);
  // Only the first six calls are compared, in order.
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6), expected);
  EXPECT_EQ(calls.back(), "TaskStopped");
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_NE(Log().find("deleting temp file " + root_.TmpDir() + "/__"), std::string::npos);
}

}  // namespace
