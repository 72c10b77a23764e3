// The link resolver against the test server standing in for the three services.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/link_input.h"
#include "web/video_link.h"
#include "web/video_sites.h"
#include "web_fixture.h"
#include "web_pages.h"

namespace {

// Fixture for the resolver. Each service host is sent to the local server, so a link keeps its
// real host name and the resolver still chooses the service by host.
class ResolverTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    Serve("clip.bin", PatternBytes(5000));
    env_.Set("VELMORA_CONNECT_TO", server().ConnectTo("www.youtube.com") + "," +
                                       server().ConnectTo("www.metacafe.com") + "," +
                                       server().ConnectTo("www.redtube.com"));
  }
  // Counts the lines of requests.log. An unchanged count shows that an answer came without any new
  // fetch.
  size_t RequestCount() { return server().Requests().size(); }
};

// The titles show the clean-up that makes them file names. ':' and '/' become '-', so "Funny cat:
// part 1/2" gives "Funny cat- part 1-2", and the direction marks around the YouTube title are
// dropped.
TEST_F(ResolverTest, ResolvesTheThreeServices) {
  std::string video = server().Url("/files/clip.bin");
  Serve("yt.html", YouTubePage("Funny cat: part 1/2", video));
  Serve("mc.html", MetacafePage("Skate tricks", video, "k3y"));
  Serve("rt.html", RedTubePage("Some \"clip\""));
  server().AddRoute("/watch?v=abc", "yt.html");
  server().AddRoute("/watch/1234/skate_tricks/", "mc.html");
  server().AddRoute("/12345", "rt.html");

  ResolvedVideo yt = ResolveVideoLink("http://www.youtube.com/watch?v=abc");
  EXPECT_EQ(yt.title, "Funny cat- part 1-2");
  // The page lists itags 43, 18, 22 and 5, and the address with id=22abc is the one expected,
  // although it is third in the list.
  EXPECT_EQ(yt.downloadUrl, video + "?key=yt&id=22abc");
  ResolvedVideo mc = ResolveVideoLink("http://www.metacafe.com/watch/1234/skate_tricks/");
  EXPECT_EQ(mc.title, "Skate tricks");
  EXPECT_EQ(mc.downloadUrl, video + "?__xhw__=k3y");
  ResolvedVideo rt = ResolveVideoLink("http://www.redtube.com/12345");
  // Double quotes in the RedTube title come back as single quotes.
  EXPECT_EQ(rt.title, "Some 'clip'");
  // The RedTube page holds no video address, so the expected one is built from the link alone.
  EXPECT_EQ(rt.downloadUrl, MakeRedTubeDownloadUrl("http://www.redtube.com/12345"));
  std::string log = Log();
  // The log must name each service that resolved a link, and it must quote the YouTube link as the
  // download url.
  for (const char* line : {"youtube url", "metacafe url", "redtube url",
                           "download url= \"http://www.youtube.com/watch?v=abc\""}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(GetInputDisplayName("http://www.youtube.com/watch?v=abc"), "Funny cat- part 1-2");
}

// Resolves once, then replaces the page. Later lookups that still return the first answer, with no
// new request, prove the cache answered.
TEST_F(ResolverTest, SecondResolutionComesFromTheCache) {
  Serve("yt.html", YouTubePage("Cached", server().Url("/files/clip.bin")));
  server().AddRoute("/watch?v=cached", "yt.html");
  std::string link = "http://www.youtube.com/watch?v=cached";
  ResolvedVideo first = ResolveVideoLink(link);
  size_t requests = RequestCount();
  Serve("yt.html", YouTubePage("Changed", server().Url("/files/other.bin")));
  EXPECT_EQ(GetVideoTitle(link), first.title);
  EXPECT_EQ(GetVideoDownloadUrl(link), first.downloadUrl);
  EXPECT_EQ(GetInputDisplayName(link), "Cached");
  EXPECT_EQ(RequestCount(), requests);
  // The cache key is the exact link.
  server().AddRoute("/watch?v=cached&", "yt.html");
  // The link with a trailing '&' is a different cache key, so it is fetched and sees the replaced
  // page.
  EXPECT_EQ(GetVideoTitle(link + "&"), "Changed");
}

// Two threads resolve the same slowed link at once. A single request in the log shows that the
// second caller waited for the first fetch instead of starting its own.
TEST_F(ResolverTest, ConcurrentResolutionsFetchOnce) {
  Serve("yt.html", YouTubePage("Slow page", server().Url("/files/clip.bin")));
  server().AddRoute("/watch?v=slow", "yt.html", "slow=50");
  std::string link = "http://www.youtube.com/watch?v=slow";
  ResolvedVideo a, b;
  // The assertion runs inside the thread so that an exception there is reported instead of ending
  // the process.
  std::thread other([&] { EXPECT_NO_THROW(a = ResolveVideoLink(link)); });
  EXPECT_NO_THROW(b = ResolveVideoLink(link));
  other.join();
  EXPECT_EQ(a.title, "Slow page");
  EXPECT_EQ(b.title, a.title);
  EXPECT_EQ(b.downloadUrl, a.downloadUrl);
  EXPECT_EQ(RequestCount(), 1u);
}

// Two failures in turn: a target with no route yet, which the server denies, and a page without a
// stream map. A third call that succeeds proves that neither failure was remembered.
TEST_F(ResolverTest, FailuresAreNotCached) {
  std::string link = "http://www.youtube.com/watch?v=later";
  struct Case {
    std::string page;  // "" : no page at all
    std::string message;
  } cases[] = {
      {"", "URL was denied by server"},
      {"<html><title>No map</title></html>", "Failed to find video download url."},
  };
  for (const Case& c : cases) {
    if (!c.page.empty()) {
      Serve("later.html", c.page);
      server().AddRoute("/watch?v=later", "later.html");
    }
    try {
      ResolveVideoLink(link);
      // Reached only if the call did not throw.
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // The route from the second case stays in place, so only the page's bytes change here.
  Serve("later.html", YouTubePage("At last", server().Url("/files/clip.bin")));
  EXPECT_EQ(GetVideoTitle(link), "At last");
}

TEST_F(ResolverTest, UnsupportedSiteAfterTheFetch) {
  Serve("page.html", "<title>Plain page</title>");
  server().AddRoute("/page.html", "page.html");
  try {
    ResolveVideoLink(server().Url("/page.html"));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unsupported video site.");
  }
  EXPECT_EQ(RequestCount(), 1u);
}

// Titles that could not name a file fall back to "video": empty, "..", or whitespace only. Long
// titles are cut to 240 characters, and percent-encoded slashes are decoded and then replaced by
// '-'.
TEST_F(ResolverTest, TitlesAlwaysMakeAFileName) {
  struct Case {
    std::string target;
    std::string title;  // in the page
    std::string expected;
  } cases[] = {
      {"/watch?v=t1", "", "video"},
      {"/watch?v=t2", "..", "video"},
      {"/watch?v=t3", "  \t ", "video"},
      {"/watch?v=t4", std::string(400, 'x'), std::string(240, 'x')},
      {"/watch?v=t5", "a%2F..%2Fb", "a-..-b"},
  };
  for (const Case& c : cases) {
    // substr(9) drops "/watch?v=", so "/watch?v=t1" is served as "paget1.html".
    std::string name = "page" + c.target.substr(9) + ".html";
    // With marked false, the title element holds the raw title, without the prefix or the
    // direction marks.
    Serve(name, YouTubePage(c.title, server().Url("/files/clip.bin"), false));
    server().AddRoute(c.target, name);
    EXPECT_EQ(GetVideoTitle("http://www.youtube.com" + c.target), c.expected) << c.title;
  }
}

TEST_F(ResolverTest, HugePageIsRefused) {
  std::string page = YouTubePage("Huge", server().Url("/files/clip.bin"));
  // Pads the page with spaces to exactly (32 << 20) + 1 = 33554433 bytes, one byte over the limit.
  page += std::string((32u << 20) + 1 - page.size(), ' ');
  Serve("huge.html", page);
  server().AddRoute("/watch?v=huge", "huge.html");
  try {
    ResolveVideoLink("http://www.youtube.com/watch?v=huge");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
  // At exactly 32 MiB the page is accepted. The limit is therefore inclusive, and the earlier
  // refusal was not cached.
  page.resize(32u << 20);
  Serve("huge.html", page);
  EXPECT_EQ(GetVideoTitle("http://www.youtube.com/watch?v=huge"), "Huge");
}

// The cancel flag is set before the slowed fetch starts, so the call ends with user_cancel_error.
// Resolving again afterwards works, so the cancelled attempt left no cached result.
TEST_F(ResolverTest, CancelDuringThePageFetch) {
  Serve("yt.html", YouTubePage("Cancelled", server().Url("/files/clip.bin")));
  server().AddRoute("/watch?v=cancel", "yt.html", "slow=100");
  cancelRequested = true;
  EXPECT_THROW(ResolveVideoLink("http://www.youtube.com/watch?v=cancel"), user_cancel_error);
  cancelRequested = false;
  EXPECT_EQ(GetVideoTitle("http://www.youtube.com/watch?v=cancel"), "Cancelled");
}

}  // namespace
