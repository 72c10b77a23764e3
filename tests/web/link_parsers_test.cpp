// The pure parts of the link resolver: text operations, site test, stream map, flash variables,
// RedTube addresses and titles.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web/link_text.h"
#include "web/video_link.h"
#include "web/video_sites.h"
#include "web_fixture.h"

namespace {

// ExtractBetween finds the first open, then the first close after it; with no close it returns the
// rest of the text, and with no open it returns "".
TEST(LinkTextTest, ExtractBetween) {
  struct Case {
    const char* text;
    const char* open;
    const char* close;
    const char* expected;
  } cases[] = {
      {"a<b>c</b>d", "<b>", "</b>", "c"},
      {"a<b>c d", "<b>", "</b>", "c d"},         // no close: the rest
      {"abc", "<b>", "</b>", ""},                // no open
      {"</b>x<b>y</b>", "<b>", "</b>", "y"},     // a close before the open does not count
      {"<b>1</b><b>2</b>", "<b>", "</b>", "1"},  // the first open wins
      {"x<b>", "<b>", "</b>", ""},
      {"<b></b>", "<b>", "</b>", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractBetween(c.text, c.open, c.close), c.expected) << c.text;
  }
}

// Only '%' followed by two hex digits of either case is decoded, and everything else is kept as
// is, '+' included. In "%%41" the first '%' is followed by "%4", which is not two hex digits, so
// it stays, and "%41" gives 'A'.
TEST(LinkTextTest, UnescapeUrl) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"a%20b", "a b"},
      {"a+b", "a+b"},
      {"%41%4a%4A", "AJJ"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%g1", "%zz%g1"},
      {"%%41", "%A"},
      {"x?y=%2F#%2F", "x?y=/#/"},  // query and fragment are decoded like the rest
      {"ab%00cd", "ab"},           // ends at the first byte decoded to zero
      {"%C3%A9", "\xC3\xA9"},
      {"%252F", "%2F"},  // one pass only
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeUrl(c.text), c.expected) << c.text;
}

// Whitespace at both ends is trimmed. ':', '/', '?', '*', '<', '>', '|' and '\\' become '-', '"'
// becomes '\'', line breaks, tabs and other control bytes are removed, and UTF-8 letters are kept.
TEST(LinkTextTest, MakeFileNameSafe) {
  struct Case {
    std::string title;
    std::string expected;
  } cases[] = {
      {"  Clip: a/b?\n", "Clip- a-b-"},
      {"\"Hi\" *<>|\\", "'Hi' -----"},
      {"a\tb\nc\rd", "abcd"},
      {" \t\r\n ", ""},
      {"a  b", "a  b"},
      {std::string("a\x01z\x7f", 4) + "b", "azb"},  // no control character survives
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeFileNameSafe(c.title), c.expected) << c.title;
}

// An empty name, "." and ".." become "video", and names are cut to at most 240 bytes. "a" plus the
// accents is cut to 239 bytes, because byte 240 would split the 120th two-byte character. The
// invalid byte 0xFF becomes U+FFFD.
TEST(LinkTextTest, MakeUsableFileName) {
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"", "video"},
      {".", "video"},
      {"..", "video"},
      {"...", "..."},
      {"clip", "clip"},
      {std::string(300, 'a'), std::string(240, 'a')},
      {accents, accents.substr(0, 240)},
      {"a" + accents, "a" + accents.substr(0, 238)},  // never cut inside a character
      {"a\xFF", "a\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeUsableFileName(c.name), c.expected) << c.name;
}

TEST(LinkTextTest, DecodePageText) {
  // Text stops at the first NUL, invalid bytes become U+FFFD, and valid UTF-8 passes unchanged.
  EXPECT_EQ(DecodePageText(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(DecodePageText("a\xFF"
                           "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(DecodePageText("caf\xC3\xA9"), "caf\xC3\xA9");
}

// A site is named whenever its name appears in the host, even inside another domain, but only for
// a URL with a scheme whose path fits that site. In every case here IsVideoLink is true exactly
// when a site is named.
TEST(VideoSiteTest, SitesAndLinks) {
  struct Case {
    const char* link;
    VideoSite site;
    bool isLink;
  } cases[] = {
      {"http://www.youtube.com/watch?v=abc", VideoSite::YouTube, true},
      {"https://m.youtube.com/watch?v=abc&feature=x#t=1", VideoSite::YouTube, true},
      {"http://youtube.com.example.org/watch?v=1", VideoSite::YouTube, true},
      {"http://www.example.com/watch?v=abc", VideoSite::None, false},
      {"http://www.youtube.com/user/abc", VideoSite::None, false},
      {"http://www.metacafe.com/watch/123/clip/", VideoSite::Metacafe, true},
      {"http://www.metacafe.com/ab", VideoSite::Metacafe, true},
      {"http://www.metacafe.com/a", VideoSite::None, false},
      {"http://www.metacafe.com/", VideoSite::None, false},
      {"http://www.metacafe.com", VideoSite::None, false},
      {"http://www.redtube.com/12345", VideoSite::RedTube, true},
      {"http://www.redtube.com/1", VideoSite::None, false},
      {"www.youtube.com/watch?v=abc", VideoSite::None, false},  // no scheme: not a URL
      {"/home/u/youtube.com/watch?v=1.flv", VideoSite::None, false},
      {"C:\\videos\\youtube.com\\watch?v=1", VideoSite::None, false},
      {"youtube.com watch?v=1", VideoSite::None, false},
      {"", VideoSite::None, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetVideoSite(c.link), c.site) << c.link;
    EXPECT_EQ(IsVideoLink(c.link), c.isLink) << c.link;
  }
}

// The matcher gives what std::regex gives for the stream item pattern.
TEST(YouTubeTest, StreamItemMatchesThePattern) {
  // In ECMAScript '.' does not match a line break but [^&] does, which is why a break is accepted
  // only inside the id value. The greedy first group ends at the last "&id=" that still lets
  // "&itag=" and digits end the item.
  const std::regex pattern("^url=(.*&id=[^&]*).*&itag=([0-9]+)$", std::regex::ECMAScript);
  const std::string items[] = {
      "url=http://v.example/vp?a=1&id=abc&x=y&itag=22",
      "url=http://v.example/vp?id=1&itag=22",  // "?id=", not "&id="
      "url=a&id=1&id=2&b&itag=5",
      "url=&id=x&itag=34",
      "url=a&id=b&itag=",
      "url=a&id=b&itag=12x",
      "url=a&id=b&itag=1&itag=2",
      "xurl=a&id=b&itag=1",
      "url=a&id=b&c=&itag=18",
      "url=a&id=&itag=18",
      "url=a&id=b&itag=18\n",
      "url=a&id=b\nc&itag=18",    // a line break inside the value is allowed
      "url=a\n&id=b&itag=18",     // but not before "&id="
      "url=a&id=b&c\nd&itag=18",  // nor between the value and "&itag="
      "url=a&id=1\n&id=2&x&itag=7",
      "url=a&id=1&x\n&id=2&itag=7",
      "url=a&id=b&itag=99999999999999999999",
      "url=a&itag=5&id=b&itag=6",
  };
  for (const std::string& item : items) {
    std::smatch m;
    bool expected = std::regex_match(item, m, pattern);
    std::optional<YouTubeStream> got = MatchYouTubeStreamItem(item);
    ASSERT_EQ(got.has_value(), expected) << item;
    if (!expected) continue;
    EXPECT_EQ(got->url, m[1].str()) << item;
    // Itags of nine or more digits are not compared, since std::stoi could overflow on them.
    if (m[2].length() < 9) {
      EXPECT_EQ(got->itag, std::stoi(m[2].str())) << item;
    }
  }
}

TEST(YouTubeTest, LongItemNeedsNoDeepRecursion) {
  // The item is about 1 MiB long. The URL is everything except "url=" (4 characters) and
  // "&itag=22" (8 characters).
  std::string item = "url=http://v/x?a=" + std::string(1 << 20, 'x') + "&id=7&itag=22";
  std::optional<YouTubeStream> got = MatchYouTubeStreamItem(item);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->itag, 22);
  EXPECT_EQ(got->url.size(), item.size() - 4 - 8);
}

// A stream item as the page carries it (encoded once) for an address ending in "&id=<n>".
std::string StreamItem(int n, int itag) {
  // The item is percent-encoded once, as the page carries it. n sets both the host and the id, so
  // the chosen item can be told apart by its address.
  return "url%3Dhttp%3A%2F%2Fv" + std::to_string(n) +
         ".example%2Fvideoplayback%3Fkey%3Dyt%26id%3D" + std::to_string(n) + "%26itag%3D" +
         std::to_string(itag);
}
std::string StreamUrl(int n) {
  return "http://v" + std::to_string(n) + ".example/videoplayback?key=yt&id=" + std::to_string(n);
}
std::string WatchPage(const std::string& map) {
  // The map sits between other arguments inside a swfArgs string, ahead of the title.
  return "<html><script>var swfArgs = \"fmt_list=1&url_encoded_fmt_stream_map=" + map +
         "&t=abc\";</script><title>Clip</title></html>";
}

// Ties go to the earlier item (5,5), 43 is never chosen even alone, and an unlisted itag such as
// 999 or 100 still beats 43 and is accepted alone.
TEST(YouTubeTest, BestRankedStreamWins) {
  struct Case {
    std::vector<int> itags;
    int chosen;  // index into itags, -1: none
  } cases[] = {
      {{18, 22, 43}, 1}, {{43}, -1},    {{5, 5}, 0},  {{100}, 0},        {{100, 17}, 1},
      {{43, 999}, 1},    {{38, 37}, 0}, {{13, 6}, 1}, {{34, 35, 44}, 1}, {{17, 13}, 0},
  };
  for (const Case& c : cases) {
    std::string map;
    // Item i gets id i, so the expected index leads straight to StreamUrl(index).
    for (size_t i = 0; i < c.itags.size(); ++i) {
      if (i) map += ",";
      map += StreamItem(static_cast<int>(i), c.itags[i]);
    }
    if (c.chosen < 0) {
      EXPECT_THROW(FindYouTubeDownloadUrl(WatchPage(map)), std::runtime_error) << map;
    } else {
      EXPECT_EQ(FindYouTubeDownloadUrl(WatchPage(map)), StreamUrl(c.chosen)) << map;
    }
  }
}

TEST(YouTubeTest, StreamMapForms) {
  std::string items = StreamItem(1, 34) + "," + StreamItem(2, 22);
  // The whole map encoded once more (its commas too) after a leading "url%3D" is decoded as a
  // whole first, then item by item.
  std::string encodedMap = "url%3D";
  // substr(6) skips the "url%3D" already written; every '%' then becomes "%25" and every ','
  // becomes "%2C", which encodes the whole map once more.
  for (char c : items.substr(6))
    encodedMap += c == '%' ? "%25" : c == ',' ? "%2C" : std::string(1, c);
  EXPECT_EQ(FindYouTubeDownloadUrl(WatchPage(encodedMap)), StreamUrl(2));
  // Without the leading "url%3D" each item is decoded once only.
  std::string once = "url=http%3A%2F%2Fv.example%2Fvp%3Fsig%3D%252525%26id%3D5%26itag%3D18";
  EXPECT_EQ(FindYouTubeDownloadUrl(WatchPage(once)), "http://v.example/vp?sig=%2525&id=5");
  // The map as a JSON value.
  std::string json = "{\"args\": {\"url_encoded_fmt_stream_map\": \"" + items + "\"}}";
  EXPECT_EQ(FindYouTubeDownloadUrl(json), StreamUrl(2));
  // A trailing separator gives an empty last item, which matches nothing.
  EXPECT_EQ(FindYouTubeDownloadUrl(WatchPage(items + ",")), StreamUrl(2));
}

TEST(YouTubeTest, MissingStreamMapFails) {
  // A page without the map, an empty map, and an item lacking "&id=" and "&itag=" all fail with
  // the same message.
  for (std::string page : {"<html><title>x</title></html>", "url_encoded_fmt_stream_map=&x",
                           "url_encoded_fmt_stream_map=url%3Dhttp%3A%2F%2Fv%2Fx"}) {
    try {
      FindYouTubeDownloadUrl(page);
      ADD_FAILURE() << page;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Failed to find video download url.");
    }
  }
}

class YouTubeLogTest : public WebTest {};

TEST_F(YouTubeLogTest, StreamMapIsLoggedByTextOrBySize) {
  std::string item = StreamItem(1, 22);
  std::string pad = "%26pad%3D";
  for (size_t size : {10239u, 10240u}) {
    // The padding goes in before the last 12 characters ("%26itag%3D22"), so the item still
    // matches and the map reaches exactly 10239 or 10240 bytes.
    std::string map = item.substr(0, item.size() - 12) + pad +
                      std::string(size - item.size() - pad.size(), 'p') +
                      item.substr(item.size() - 12);
    ASSERT_EQ(map.size(), size);
    FindYouTubeDownloadUrl(WatchPage(map));
  }
  std::string log = Log();
  // "youtube url" is logged once per call; a map under 10240 bytes is logged as text, and one of
  // 10240 bytes by its size only.
  EXPECT_EQ(CountOf(log, "youtube url"), 2);
  EXPECT_EQ(CountOf(log, "url_encoded_fmt_stream_map: url%3Dhttp"), 1);
  EXPECT_EQ(CountOf(log, "url_encoded_fmt_stream_map size too large, size= 10240"), 1);
}

TEST(MetacafeTest, FlashVariables) {
  std::string vars =
      "mediaData=%7B%22mp4%22%3A%7B%22mediaURL%22%3A%22http%3A%5C%2F%5C%2Fv.mc.example%5C%2F"
      "item%5C%2F123.mp4%22%2C%22key%22%3A%22ab12%22%7D%7D";
  std::string page =
      "<object><param name=\"movie\" value=\"x.swf\" />"
      "<param id=\"flashVars\" name=\"flashvars\" value=\"" +
      vars + "\" /></object>";
  // The flashvars value is decoded to the mediaData object, whose escaped slashes are undone; the
  // address is mediaURL plus "?__xhw__=" and the key.
  EXPECT_EQ(FindMetacafeDownloadUrl(page), "http://v.mc.example/item/123.mp4?__xhw__=ab12");
  // A page without flashvars still gives the joined form, with both parts empty.
  EXPECT_EQ(FindMetacafeDownloadUrl("<html></html>"), "?__xhw__=");
}

// The address code character k of the RedTube alphabet.
char A(int k) { return kRedTubeAlphabet[k]; }

TEST(RedTubeTest, AddressFromTheVideoNumber) {
  std::string alphabet = kRedTubeAlphabet;
  std::string sorted = alphabet;
  std::sort(sorted.begin(), sorted.end());
  // The alphabet is a permutation of the 36 digits and capital letters.
  EXPECT_EQ(sorted, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");

  std::string code = {A(18), '3', A(15), A(15), A(23), A(18), '1', A(23), A(22)};
  // The folder is the video number divided by 1000 and padded to seven digits: 12345 gives
  // 0000012, 123 gives 0000000 and 9999999 gives 0009999. The nine-character code has plain digits
  // at positions 1 and 6.
  EXPECT_EQ(MakeRedTubeDownloadUrl("http://www.redtube.com/12345"),
            std::string(kRedTubeBaseUrl) + "0000012/" + code + ".flv?start=0");
  // 0000123: sum 1*5 + 2*6 + 3*7 = 38, d = 11
  code = {A(0 + 11 + 3), '1', A(0 + 11 + 2), A(0 + 11 + 1), A(2 + 11 + 6),
          A(0 + 11 + 5), '1', A(1 + 11 + 7), A(3 + 11 + 4)};
  EXPECT_EQ(MakeRedTubeDownloadUrl("http://www.redtube.com/123"),
            std::string(kRedTubeBaseUrl) + "0000000/" + code + ".flv?start=0");
  // 9999999: sum 252, d = 9, the largest indices
  code = {A(21), '9', A(20), A(19), A(24), A(23), '0', A(25), A(22)};
  EXPECT_EQ(MakeRedTubeDownloadUrl("http://www.redtube.com/9999999"),
            std::string(kRedTubeBaseUrl) + "0009999/" + code + ".flv?start=0");
}

TEST(RedTubeTest, OtherVideoNumbersAreRefused) {
  // More than seven digits is refused, as is anything but digits: letters, a sign, a trailing
  // slash or a query.
  for (const char* link : {"http://www.redtube.com/12345678", "http://www.redtube.com/abc",
                           "http://www.redtube.com/123/", "http://www.redtube.com/12345?x=1",
                           "http://www.redtube.com/12a", "http://www.redtube.com/-1"}) {
    EXPECT_THROW(MakeRedTubeDownloadUrl(link), std::runtime_error) << link;
  }
}

// The title is the text between lowercase <title> tags. If it holds the start mark &#x202a;, only
// the text after it, up to the end mark, is kept; a lone end mark with &lrm; is dropped. The
// result is then percent-decoded and made file-name safe, while HTML entities such as &amp; are
// left as they are.
TEST(TitleTest, TitleRules) {
  struct Case {
    const char* page;
    const char* title;
  } cases[] = {
      {"<html><title>  Clip: a/b?\n</title></html>", "Clip- a-b-"},
      {"<html><body>no title</body></html>", ""},
      {"<title>YouTube - &#x202a;My video&#x202c;&lrm; - extra</title>", "My video"},
      {"<title>&#x202a;Only start</title>", "Only start"},
      {"<title>a&#x202c;&lrm;b</title>", "ab"},
      {"<title>a%20b%2Fc</title>", "a b-c"},
      {"<title>Tom &amp; Jerry</title>", "Tom &amp; Jerry"},
      {"<title>\"Q\"</title>", "'Q'"},
      {"<title>no end", "no end"},
      {"<TITLE>upper</TITLE>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeVideoTitle(c.page), c.title) << c.page;
}

}  // namespace
