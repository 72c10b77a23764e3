// Links of any site, read by yt-dlp, against the test server only: pages with an HTML5 video
// (one file, which our own reader fetches, or a stream of pieces, which yt-dlp fetches), a video
// address that refuses our reader, a page without a video, no yt-dlp at all, a cancel in the
// middle of either download, a yt-dlp that falls silent, and a service page of today's form that
// the built-in resolver cannot read.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/conversion_task.h"
#include "engine/link_input.h"
#include "engine/ytdlp.h"
#include "formats/format_catalogue.h"
#include "support/environment.h"
#include "support/media.h"
#include "support/process.h"
#include "support/recording.h"
#include "web/http_download.h"
#include "web_fixture.h"
#include "web_pages.h"

namespace {

// Splits PATH on ':' and looks in each entry for an executable yt-dlp. The '<=' bound also checks
// the entry after a final colon.
bool HasYtDlp() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (access((dirs.substr(start, end - start) + "/yt-dlp").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Skips the current test when no yt-dlp is found.
#define SKIP_WITHOUT_YTDLP() \
  if (!HasYtDlp()) GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps.sh installs it)"

// Conversion settings of the catalogue's MP4 format.
ConversionSettings Mp4Settings() {
  FormatCatalogue catalogue;
  ConversionSettings settings;
  catalogue.GetFormat(catalogue.FindFormat("MP4")).GetConversionSettings(settings);
  return settings;
}

std::string Mp4() {
  FormatCatalogue catalogue;
  return catalogue.GetFormat(catalogue.FindFormat("MP4")).GetExtension();
}

// A page of today's web: a title and an HTML5 video element.
std::string VideoPage(const std::string& title, const std::string& videoUrl) {
  // The title appears twice, as the title element and as the heading. The video address is
  // inserted as given, so a relative path points into the same server.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head>\n<body><h1>" + title + "</h1>\n<video controls src=\"" + videoUrl +
         "\"></video>\n</body></html>\n";
}

// Fixture for links read by yt-dlp. It adds an output folder, which the failure tests expect to
// stay empty.
class YtDlpLinkTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    std::filesystem::create_directory(out());
  }
  std::string out() const { return root_ / "out"; }
  // The log of the separate CLI process, which is kept apart from the in-process Log().
  std::string CliLog() const { return root_.Log(); }
  // velmora-cli with this process's environment (the private home) and `env` in it.
  ProcessResult Cli(const std::vector<std::string>& links,
                    const std::map<std::string, std::string>& env = {}) {
    // Runs the CLI to convert to MP4 into out(), with the links appended as positional arguments.
    Command command{CliPath(), "-f", "MP4", "-o", out()};
    command.argv.insert(command.argv.end(), links.begin(), links.end());
    command.environment = EnvironmentWith({env.begin(), env.end()});
    return RunProcess(command);
  }
  // Serves `page` as /<name>.html and returns its link.
  std::string AddPage(const std::string& name, const std::string& page) {
    Serve(name + ".html", page);
    // Files under /files/ are served straight from the folder, without a route.
    return server().Url("/files/" + name + ".html");
  }
  // What downloads left in the temporary folder (files and yt-dlp's folders alike).
  std::vector<std::string> Leftovers() const {
    // Temporary downloads are named with a "__" prefix, so only names with that prefix count as
    // leftovers.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_.TmpDir())) {
      std::string name = entry.path().filename().string();
      if (name.rfind("__", 0) == 0) names.push_back(name);
    }
    return names;
  }
  // The requests for `target` in the server's log, in order.
  std::vector<std::string> RequestsFor(const std::string& target) {
    // Matching "GET <target> |" as a prefix keeps a target from also matching a longer one that
    // starts with it.
    std::vector<std::string> lines;
    for (const std::string& line : server().Requests()) {
      if (line.rfind("GET " + target + " |", 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  // Records every call the task makes to its receiver. The cancel test hooks into it to notice the
  // first progress report.
  RecordingReceiver receiver_;
};

// Our reader's Accept line, which neither yt-dlp nor its downloader sends.
constexpr const char* kOurAccept = "| audio/x-aiff, audio/basic,";

// A playlist of one piece, `piece`: a stream that only yt-dlp fetches.
std::string OnePiecePlaylist(const std::string& piece) {
  // A finished VOD playlist with one 10-second piece.
  return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-PLAYLIST-TYPE:VOD\n"
         "#EXTINF:10.0,\n" + piece + "\n#EXT-X-ENDLIST\n";
}


// yt-dlp reads the page once for its title and video. Because the video is a single file, our
// reader downloads it, and the task then converts it.
TEST_F(YtDlpLinkTest, PageWithAVideoIsDownloadedConvertedAndNamedAfterItsTitle) {
  SKIP_WITHOUT_ENCODER();
  SKIP_WITHOUT_YTDLP();
  MakeFlv(FlvKind::kSorenson, files() + "/real.flv", 1);
  std::string link = AddPage("garden", VideoPage("Garden tour: day 1", "/files/real.flv"));
  // The output name comes from GetInputDisplayName, which gives "Garden tour- day 1" for this
  // title.
  ConversionTask task(link, out() + "/" + GetInputDisplayName(link) + Mp4(), Mp4Settings(), receiver_);
  task.Run();
  EXPECT_TRUE(task.succeeded());
  EXPECT_EQ(task.outputPath(), out() + "/Garden tour- day 1" + Mp4());
  EXPECT_GT(std::filesystem::file_size(task.outputPath()), 1000u);
  std::vector<std::string> calls = receiver_.Calls();
  std::vector<std::string> expected = {
      "TaskStarted", "SetProgressStage 1", "SetStatusText Downloading \"Garden tour- day 1\"",
      "SetProgress", "SetProgressStage 2", "SetStatusText Converting \"Garden tour- day 1\""};
  // The number of SetProgress calls varies, so only the first six calls and the final TaskStopped
  // are checked.
  ASSERT_GE(calls.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6), expected);
  EXPECT_EQ(calls.back(), "TaskStopped");
  EXPECT_TRUE(Leftovers().empty());
  std::string log = Log();
  EXPECT_NE(log.find("link " + link + ": read by yt-dlp (html5)"), std::string::npos);
  // The logged command line leaves out user config and cookies, and puts " -- " before the link so
  // that the link cannot be read as an option.
  EXPECT_NE(log.find("--ignore-config --no-cookies --no-cookies-from-browser"), std::string::npos);
  EXPECT_NE(log.find(" -- " + link), std::string::npos);
  EXPECT_EQ(CountOf(log, "createprocess yt-dlp"), 1) << "the title only: the video is one file";
  EXPECT_NE(log.find("download of " + link + " by our reader"), std::string::npos) << log;
  EXPECT_EQ(log.find("download of " + link + " by yt-dlp"), std::string::npos) << log;
  // Fetched once, by our reader, as the browser yt-dlp played when it read the page.
  std::vector<std::string> video = RequestsFor("/files/real.flv");
  ASSERT_EQ(video.size(), 1u) << ReadBytes(files() + "/requests.log");
  EXPECT_NE(video[0].find(kOurAccept), std::string::npos) << video[0];
  // In the request fields, an empty Range is followed by yt-dlp's Mozilla User-Agent, and an empty
  // Proxy-Authorization by the page link as Referer.
  EXPECT_NE(video[0].find(" |  | Mozilla/5.0 "), std::string::npos) << "yt-dlp's User-Agent";
  EXPECT_NE(video[0].find(" |  | " + link + " | "), std::string::npos) << "the page as Referer";
}

// The route breaks the transfer three times, each after 100000 bytes. Our reader must resume with
// Range requests and end with the exact 400000 served bytes.
TEST_F(YtDlpLinkTest, OurReaderResumesABrokenTransferOfTheVideoYtDlpFound) {
  SKIP_WITHOUT_YTDLP();
  std::string video = PatternBytes(400000);
  Serve("clip.bin", video);
  server().AddRoute("/brk.mp4", "clip.bin", "breaks=3&after=100000");
  std::string link = AddPage("brkpage", VideoPage("Broken", "/brk.mp4"));
  ConversionTask task(link, out() + "/Broken.mp4", Mp4Settings(), receiver_);
  std::string temp = root_ / "__download__";
  task.Download(temp);
  EXPECT_TRUE(ReadBytes(temp) == video) << "the downloaded file differs from the served one";
  std::vector<std::string> ranges;
  for (const std::string& line : RequestsFor("/brk.mp4")) {
    EXPECT_NE(line.find(kOurAccept), std::string::npos) << line;
    // The Range value is the second field, between the first and second " | ".
    size_t start = line.find(" | ") + 3;
    ranges.push_back(line.substr(start, line.find(" | ", start) - start));
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=100000-", "bytes=200000-",
                                               "bytes=300000-"}));
  EXPECT_EQ(receiver_.lastPercent.load(), 100);
  std::string log = Log();
  EXPECT_EQ(CountOf(log, "download broken after "), 3) << log;
  // Only one yt-dlp process runs, the one that read the page. The resumption is our reader's own
  // and does not start yt-dlp again.
  EXPECT_EQ(CountOf(log, "createprocess yt-dlp"), 1);
  EXPECT_TRUE(Leftovers().empty());
}

// "once" answers 403 to the first request only, so our reader fails and yt-dlp then gets the file.
// "gone" answers 404 every time, so yt-dlp fails too.
TEST_F(YtDlpLinkTest, AVideoAddressThatRefusesOurReaderGoesToYtDlp) {
  SKIP_WITHOUT_YTDLP();
  std::string video = PatternBytes(300000);
  Serve("clip.bin", video);
  struct Case {
    const char* name;
    const char* faults;
    const char* failure;  // "" when yt-dlp fetches the video
  } cases[] = {
      {"once", "status=403&fails=1", ""},  // refused to the first asker only
      {"gone", "status=404", "HTTP Error 404"},
  };
  for (const Case& c : cases) {
    std::string target = std::string("/") + c.name + ".mp4";
    server().AddRoute(target, "clip.bin", c.faults);
    std::string link = AddPage(c.name, VideoPage(c.name, target));
    std::string temp = root_ / ("__" + std::string(c.name) + "__");
    ConversionTask task(link, out() + "/" + c.name + ".mp4", Mp4Settings(), receiver_);
    std::string log;
    // A non-empty failure text marks a case that is expected to fail.
    if (*c.failure) {
      try {
        task.Download(temp);
        ADD_FAILURE() << c.name << ": the download succeeded";
      } catch (const std::runtime_error& e) {
        std::string message = e.what();
        EXPECT_EQ(message.rfind("yt-dlp could not get the video of " + link + ":\n", 0), 0)
            << message;
        EXPECT_NE(message.find(c.failure), std::string::npos) << message;
      }
      // A failed download leaves no temporary file behind.
      EXPECT_FALSE(std::filesystem::exists(temp)) << c.name;
    } else {
      task.Download(temp);
      EXPECT_TRUE(ReadBytes(temp) == video) << c.name;
    }
    log = Log();
    // Both the 403 and the 404 are logged as a denial before the first byte, which is what hands
    // the link to yt-dlp.
    EXPECT_NE(log.find("download of " + link +
                       ": the video's address failed before its first byte (URL was denied "
                       "by server)"),
              std::string::npos)
        << c.name << "\n" << log;
    EXPECT_NE(log.find("download of " + link + " by yt-dlp"), std::string::npos) << c.name;
    std::vector<std::string> requests = RequestsFor(target);
    // Exactly two requests are expected: ours first, then yt-dlp's, told apart by our Accept line.
    ASSERT_EQ(requests.size(), 2u) << c.name;
    EXPECT_NE(requests[0].find(kOurAccept), std::string::npos) << "ours first: " << requests[0];
    EXPECT_EQ(requests[1].find(kOurAccept), std::string::npos) << "then yt-dlp's: " << requests[1];
    EXPECT_TRUE(Leftovers().empty()) << c.name;
  }
}

// One CLI run with two links: a page whose video is a stream of pieces, which yt-dlp downloads,
// and a YouTube link for the built-in resolver.
TEST_F(YtDlpLinkTest, CliTakesAStreamOfPiecesAndABuiltInLinkSideBySide) {
  SKIP_WITHOUT_ENCODER();
  SKIP_WITHOUT_YTDLP();
  std::filesystem::create_directory(files() + "/hls");
  // Builds a 3-second HLS stream with 1-second pieces, written as a playlist and segments under
  // files/hls.
  ASSERT_TRUE(MakeMedia(files() + "/hls/v.m3u8",
                        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=15", "-t", "3", "-c:v",
                         "libx264", "-g", "15", "-hls_time", "1", "-hls_playlist_type", "vod"}));
  std::string stream = AddPage("stream", VideoPage("Live & later", "/files/hls/v.m3u8"));
  MakeFlv(FlvKind::kSorenson, files() + "/real.flv", 1);
  // Route 609 serves the real file at the address of the best format, "?key=yt&id=22abc".
  Serve("yt.html", YouTubePage("Old cat", server().Url("/video/yt")));
  server().AddRoute("/watch?v=old", "yt.html");
  server().AddRoute("/video/yt?key=yt&id=22abc", "real.flv");
  std::string builtIn = "http://www.youtube.com/watch?v=old";

  // Only the YouTube host is sent to the server; the stream page is already on 127.0.0.1.
  ProcessResult f =
      Cli({stream, builtIn}, {{"VELMORA_CONNECT_TO", server().ConnectTo("www.youtube.com")}});
  EXPECT_EQ(f.code, 0) << f.out << f.err;
  // The '&' in "Live & later" survives into the file name.
  for (const char* name : {"Live & later", "Old cat"}) {
    std::string output = out() + "/" + name + Mp4();
    EXPECT_GT(std::filesystem::exists(output) ? std::filesystem::file_size(output) : 0, 1000u)
        << output << "\n"
        << f.out;
  }
  // More than one request under /files/hls/v means the playlist and at least one piece were
  // fetched.
  EXPECT_GT(CountOf(ReadBytes(files() + "/requests.log"), "GET /files/hls/v"), 1)
      << "the pieces of the stream were fetched";
  std::string log = CliLog();
  EXPECT_NE(log.find("link " + stream + ": read by yt-dlp (html5)"), std::string::npos);
  EXPECT_NE(log.find("link " + builtIn + ": read by the built-in resolver"), std::string::npos);
  // Two yt-dlp processes run, one to read the stream page and one to download it. The built-in
  // link does not start yt-dlp.
  EXPECT_EQ(CountOf(log, "createprocess yt-dlp"), 2) << "yt-dlp is not asked about the other";
  EXPECT_NE(log.find("download of " + stream + " by yt-dlp"), std::string::npos) << log;
  EXPECT_EQ(log.find(" by our reader"), std::string::npos) << log;
  // yt-dlp's working folder is a "__" folder in TmpDir, and it is deleted afterwards.
  EXPECT_NE(log.find("deleting temp folder " + root_.TmpDir() + "/__"), std::string::npos);
  EXPECT_TRUE(Leftovers().empty());
}

// A page without a video, and a video page with yt-dlp missing from PATH. Each must end the CLI
// with code 1, print its message exactly once and create no files.
TEST_F(YtDlpLinkTest, NoVideoOrNoYtDlpGivesOneClearMessageAndLeavesNothing) {
  SKIP_WITHOUT_YTDLP();
  // An empty folder to use as the whole PATH, so that yt-dlp cannot be found.
  std::filesystem::create_directory(root_ / "empty-bin");
  struct Case {
    const char* why;
    std::string link;
    std::map<std::string, std::string> env;
    std::string message;
  } cases[] = {
      {"a page without a video",
       AddPage("text", "<html><head><title>Words</title></head><body><p>Only words.</p>"),
       {},
       "No video was found on the page "},
      {"no yt-dlp on the PATH",
       AddPage("novid", VideoPage("Clip", "/files/none.mp4")),
       {{"PATH", root_ / "empty-bin"}},
       "which is not installed.\nInstall yt-dlp"},
  };
  for (const Case& c : cases) {
    ProcessResult f = Cli({c.link}, c.env);
    EXPECT_EQ(f.code, 1) << c.why;
    std::string said = f.out + f.err;
    // The no-video message is counted together with the link that follows it. The no-yt-dlp
    // message is counted on its own, and its link is checked on the next line.
    EXPECT_EQ(CountOf(said, c.message + (c.env.empty() ? c.link : "")), 1) << c.why << "\n" << said;
    EXPECT_NE(said.find(c.link), std::string::npos) << c.why << ": the message names the link";
    EXPECT_TRUE(Listing(out()).empty()) << c.why;
    EXPECT_TRUE(Leftovers().empty()) << c.why;
  }
}

// Cancels 300 ms after the first progress report, once through our reader (a slowed file) and once
// through yt-dlp (a slowed stream piece). The time from the cancel to the task's end must stay
// under 3 s.
TEST_F(YtDlpLinkTest, CancelDuringADownloadEndsItAtOnceAndLeavesNothing) {
  SKIP_WITHOUT_YTDLP();
  Serve("big.bin", PatternBytes(4 << 20));
  server().AddRoute("/slow.mp4", "big.bin", "slow=100");  // 16 KiB every 100 ms
  server().AddRoute("/slow.ts", "big.bin", "slow=100");
  Serve("slow.m3u8", OnePiecePlaylist("/slow.ts"));
  struct Case {
    const char* way;
    std::string link;
  } cases[] = {
      {"our reader", AddPage("slowpage", VideoPage("Slow one", "/slow.mp4"))},
      {"yt-dlp", AddPage("slowstream", VideoPage("Slow stream", "/files/slow.m3u8"))},
  };
  for (const Case& c : cases) {
    ConversionTask task(c.link, out() + "/Slow.mp4", Mp4Settings(), receiver_);
    // Shared between the receiver hook and the user thread, so it is atomic.
    std::atomic<bool> downloading = false;
    receiver_.hook = [&](const std::string& call) {
      if (call == "SetProgress") downloading = true;
    };
    // Written by the user thread just before it sets the flag, and read only after join.
    std::chrono::steady_clock::time_point cancelAt;
    std::thread user([&] {
      while (!downloading) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancelAt = std::chrono::steady_clock::now();
      cancelRequested = true;
    });
    EXPECT_THROW(task.Run(), user_cancel_error) << c.way;
    auto ended = std::chrono::steady_clock::now();
    user.join();
    receiver_.hook = nullptr;
    cancelRequested = false;
    double seconds = std::chrono::duration<double>(ended - cancelAt).count();
    std::printf("cancel to end of the task, %s: %.3f s\n", c.way, seconds);
    // The property name uses the first letter of the case, so "our reader" gives "ours".
    RecordProperty(std::string("cancel_seconds_") + (c.way[0] == 'o' ? "ours" : "ytdlp"),
                   std::to_string(seconds));
    EXPECT_LT(seconds, 3.0) << c.way << ": a cancel must end the download within moments";
    // The case names double as the log's wording, "by our reader" or "by yt-dlp".
    EXPECT_NE(Log().find("download of " + c.link + " by " + c.way), std::string::npos) << c.way;
    // No process is left whose command line names the link.
    EXPECT_TRUE(ProcessesMentioning(c.link).empty()) << c.way << ": yt-dlp and its helpers are gone";
    EXPECT_TRUE(Leftovers().empty()) << c.way;
    EXPECT_TRUE(Listing(out()).empty()) << c.way;
  }
}

// The routes hold back their answers, so yt-dlp writes nothing. With a 1000 ms silence limit, both
// the page read and the download must stop with http_transport_error.
TEST_F(YtDlpLinkTest, ASilentYtDlpIsABrokenTransfer) {
  SKIP_WITHOUT_YTDLP();
  Serve("clip.bin", PatternBytes(100000));
  server().AddRoute("/late.mp4", "clip.bin", "delay=15000");
  server().AddRoute("/latepage", "late.html", "delay=15000");
  Serve("late.html", VideoPage("Late", "/files/clip.bin"));
  std::string silentVideo = AddPage("waits", VideoPage("Waits", "/late.mp4"));
  std::string silentPage = server().Url("/latepage");
  YtDlpOptions quick{1000};

  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(ReadYtDlpVideo(silentPage, quick), http_transport_error);
  std::string path = root_ / "__download__";
  // An empty download file is created first. It must still be empty afterwards, with no ".yt-dlp"
  // part file next to it.
  WriteBytes(path, "");
  EXPECT_THROW(DownloadWithYtDlp(
                   silentVideo, path, [](int) {}, quick),
               http_transport_error);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 14 s is below the servers' 15000 delay, so the calls ended before the server answered.
  EXPECT_LT(seconds, 14.0) << "both were stopped long before the server answered";
  EXPECT_EQ(ReadBytes(path), "");
  EXPECT_FALSE(std::filesystem::exists(path + ".yt-dlp"));
  EXPECT_TRUE(ProcessesMentioning(silentVideo).empty());
  // The stop is logged twice, once for the read and once for the download.
  EXPECT_EQ(CountOf(Log(), "yt-dlp wrote nothing for 1000 ms: stopping it"), 2);
}

// yt-dlp is stopped after it falls silent but is started again, because bytes had already arrived.
// It continues from its partial file until the whole video is there.
TEST_F(YtDlpLinkTest, ASilentYtDlpThatBroughtBytesIsStartedAgainAndResumes) {
  SKIP_WITHOUT_YTDLP();
  // 16 KiB, then a pause far longer than the limit, then the rest. The limit leaves yt-dlp time
  // to start on a busy machine.
  std::string video = PatternBytes(20 << 10);
  Serve("two.bin", video);
  server().AddRoute("/two.mp4", "two.bin", "slow=30000");
  std::string link = AddPage("resume", VideoPage("Resume", "/two.mp4"));
  std::string path = root_ / "__resume__";
  WriteBytes(path, "");
  int lastPercent = -1;
  DownloadWithYtDlp(
      link, path, [&](int percent) { lastPercent = percent; }, YtDlpOptions{5000});
  EXPECT_TRUE(ReadBytes(path) == video) << "the resumed file differs from the served one";
  EXPECT_EQ(lastPercent, 100);
  // The restart is logged with the percentage reached, followed by "resuming".
  EXPECT_GE(CountOf(Log(), "%, resuming"), 1) << Log();
  // A ranged request for the video shows that the restarted yt-dlp continued rather than starting
  // over.
  EXPECT_GE(CountOf(ReadBytes(files() + "/requests.log"), "GET /two.mp4 | bytes="), 1)
      << "yt-dlp went on from its partial file";
  EXPECT_FALSE(std::filesystem::exists(path + ".yt-dlp"));
}

// A Metacafe link whose page has no flash variables. The built-in resolver tries first and fails,
// and yt-dlp then reads the HTML5 video.
TEST_F(YtDlpLinkTest, ServicePageOfTodayFallsThroughToYtDlp) {
  SKIP_WITHOUT_ENCODER();
  SKIP_WITHOUT_YTDLP();
  MakeFlv(FlvKind::kSorenson, files() + "/real.flv", 1);
  // Today's page: no flash variables for the built-in resolver, an HTML5 video instead.
  Serve("mc.html",
        "<html><head><title>Skate today - Metacafe</title>\n"
        "<meta property=\"og:title\" content=\"Skate today\"></head>\n<body>\n"
        "<video src=\"" +
            server().Url("/files/real.flv") + "\" controls></video>\n</body></html>\n");
  server().AddRoute("/watch/777/skate_today/", "mc.html");
  std::string link = "http://www.metacafe.com/watch/777/skate_today/";

  ProcessResult f = Cli({link}, {{"VELMORA_CONNECT_TO", server().ConnectTo("www.metacafe.com")}});
  EXPECT_EQ(f.code, 0) << f.out << f.err;
  // The expected name matches the og:title value, not the title element's "Skate today -
  // Metacafe".
  std::string output = out() + "/Skate today" + Mp4();
  EXPECT_GT(std::filesystem::exists(output) ? std::filesystem::file_size(output) : 0, 1000u)
      << f.out;
  std::string log = CliLog();
  EXPECT_NE(log.find("link " + link + ": the built-in resolver cannot read the page"),
            std::string::npos);
  EXPECT_NE(log.find("link " + link + ": read by yt-dlp"), std::string::npos);
  EXPECT_NE(log.find("metacafe url"), std::string::npos) << "the built-in resolver went first";
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
