// velmora-cli with links of the three services, the services being the test server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/format_catalogue.h"
#include "support/media.h"
#include "support/process.h"
#include "web/url.h"
#include "web/video_sites.h"
#include "web_fixture.h"
#include "web_pages.h"

namespace {

class CliLinkTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    // The tests count this folder's entries and find outputs by name in it, so it must exist
    // before the program runs.
    std::filesystem::create_directory(out());
    std::string connectTo;
    // The four hosts become one comma-separated VELMORA_CONNECT_TO value with one ConnectTo entry
    // each, so every request to these sites reaches the local test server.
    for (const char* host :
         {"www.youtube.com", "www.metacafe.com", "www.redtube.com", "dl.redtube.com"}) {
      if (!connectTo.empty()) connectTo += ",";
      connectTo += server().ConnectTo(host);
    }
    env_.Set("VELMORA_CONNECT_TO", connectTo);
  }
  std::string out() const { return root_ / "out"; }
  // The MP4 format's file name extension, with its dot.
  static std::string Mp4() {
    FormatCatalogue catalogue;
    // The extension comes from the catalogue rather than a literal, so the expected output names
    // follow whatever the MP4 format reports, dot included.
    return catalogue.GetFormat(catalogue.FindFormat("MP4")).GetExtension();
  }
  std::string CliLog() const { return root_.Log(); }
  // velmora-cli with this process's environment: the private home and the connections.
  ProcessResult Cli(const std::vector<std::string>& links) {
    // Every run converts to MP4 into out(); the links come after the options, so one run can take
    // several links.
    Command command{CliPath(), "-f", "MP4", "-o", out()};
    command.argv.insert(command.argv.end(), links.begin(), links.end());
    return RunProcess(command);
  }
};

TEST_F(CliLinkTest, LinksAreDownloadedConvertedAndNamedAfterTheirTitles) {
  SKIP_WITHOUT_ENCODER();
  // This one FLV is the only decodable video; the video routes of all three sites serve it, so
  // each conversion has real input.
  MakeFlv(FlvKind::kSorenson, files() + "/real.flv", 1);
  Serve("yt.html", YouTubePage("Cat video: part 1", server().Url("/video/yt")));
  server().AddRoute("/watch?v=abc", "yt.html");
  server().AddRoute("/video/yt?key=yt&id=22abc", "real.flv");
  // The Metacafe page carries the key "k3y", and the video route only answers when that key comes
  // back as the __xhw__ query value.
  Serve("mc.html", MetacafePage("Skate \"tricks\"", server().Url("/video/mc"), "k3y"));
  server().AddRoute("/watch/1234/skate_tricks/", "mc.html");
  server().AddRoute("/video/mc?__xhw__=k3y", "real.flv");
  Serve("rt.html", RedTubePage("Red clip"));
  server().AddRoute("/12345", "rt.html");
  UrlParts video;
  // The RedTube route is computed with the program's own address function, so this test follows
  // whatever path that function produces rather than repeating it.
  ASSERT_TRUE(SplitUrl(MakeRedTubeDownloadUrl("http://www.redtube.com/12345"), video));
  server().AddRoute(video.object, "real.flv");

  // The expected output names are the page titles made file-name safe: ':' becomes '-' and '"'
  // becomes '\''.
  struct Case {
    const char* link;
    const char* output;
    const char* siteLine;
  } cases[] = {
      {"http://www.youtube.com/watch?v=abc", "Cat video- part 1", "youtube url"},
      {"http://www.metacafe.com/watch/1234/skate_tricks/", "Skate 'tricks'", "metacafe url"},
      {"http://www.redtube.com/12345", "Red clip", "redtube url"},
  };
  for (const Case& c : cases) {
    ProcessResult f = Cli({c.link});
    EXPECT_EQ(f.code, 0) << c.link << "\n" << f.err;
    // The program must print the full output path on its standard output.
    std::string output = out() + "/" + c.output + Mp4();
    EXPECT_NE(f.out.find(output), std::string::npos) << f.out;
    // A missing file counts as size 0, so the check fails instead of file_size throwing.
    EXPECT_GT(std::filesystem::exists(output) ? std::filesystem::file_size(output) : 0, 1000u)
        << output;
    // The log grows over all runs, so each case's lines are searched for in the whole log.
    std::string log = CliLog();
    // The size line must carry the byte size of the served file on disk.
    for (std::string line : {"download url= \"" + std::string(c.link) + "\"",
                             std::string("download url size= ") +
                                 std::to_string(std::filesystem::file_size(files() + "/real.flv")) +
                                 " bytes",
                             std::string("bytes were downloaded"), std::string(c.siteLine),
                             "deleting temp file " + root_.TmpDir() + "/__"}) {
      EXPECT_NE(log.find(line), std::string::npos) << c.link << ": " << line;
    }
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out()), {}), 3);
}

TEST_F(CliLinkTest, ALinkThatFailsDoesNotStopTheOthers) {
  SKIP_WITHOUT_ENCODER();
  MakeFlv(FlvKind::kSorenson, files() + "/real.flv", 1);
  Serve("yt.html", YouTubePage("Good one", server().Url("/video/yt")));
  server().AddRoute("/watch?v=good", "yt.html");
  server().AddRoute("/video/yt?key=yt&id=22abc", "real.flv");
  // "missing" has no route, so its page request fails while the second link still goes through.
  ProcessResult f =
      Cli({"http://www.youtube.com/watch?v=missing", "http://www.youtube.com/watch?v=good"});
  // Exit code 1 reports the failed link even though the other link was converted.
  EXPECT_EQ(f.code, 1) << f.err;
  EXPECT_TRUE(std::filesystem::exists(out() + "/Good one" + Mp4()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out()), {}), 1);
  EXPECT_NE(CliLog().find("MessageBox: URL was denied by server"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(root_.TmpDir())) {
    // Names starting with "__" are download temporaries, and none may be left behind.
    EXPECT_NE(entry.path().filename().string().rfind("__", 0), 0u) << entry.path();
  }
}

}  // namespace
