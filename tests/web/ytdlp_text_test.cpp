// Reading yt-dlp's answers: its JSON, progress lines and errors, links of any site, and where
// VELMORA_CONNECT_TO sends it. The lines are yt-dlp's own, taken from real runs.
#include "web/ytdlp_text.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web/json_text.h"
#include "web/url.h"

namespace {

// Checks one object that holds an array of number, true and null, every kind of string escape, a
// nested object and a name given twice.
TEST(JsonText, ValuesAndEscapes) {
  std::optional<JsonValue> v = ParseJson(
      " {\"a\": [1, -2.5e3, true, null], \"s\": \"q\\\"\\\\\\/\\n\\u00e9\\ud83d\\ude00\","
      " \"o\": {\"x\": \"y\"}, \"a\": \"second\"} ");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->kind, JsonValue::Kind::Object);
  const JsonValue* a = v->Find("a");
  ASSERT_TRUE(a && a->kind == JsonValue::Kind::Array && a->items.size() == 4);
  // Numbers keep their source text, so -2.5e3 stays "-2.5e3" rather than becoming -2500.
  EXPECT_EQ(a->items[1].text, "-2.5e3");
  EXPECT_EQ(a->items[2].kind, JsonValue::Kind::Bool);
  EXPECT_EQ(a->items[3].kind, JsonValue::Kind::Null);
  EXPECT_EQ(v->StringOf("s"), "q\"\\/\n\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(v->Find("o")->StringOf("x"), "y");
  EXPECT_EQ(v->StringOf("a"), "") << "the first member of a name counts, and it is no string";
  // A high surrogate with no low half after it is replaced by the three bytes shown, and the x
  // that follows is kept.
  EXPECT_EQ(ParseJson("\"\\ud800x\"")->text, "\xEF\xBF\xBDx") << "a lone surrogate";
}

// Refused inputs: empty text, unclosed or truncated values, trailing commas, missing colons or
// commas, unknown or short escapes, a bare minus, "1." with no digits, a raw newline inside a
// string, non-string names, and anything left over after the value.
TEST(JsonText, RefusesWhatIsNotJson) {
  const char* cases[] = {
      "",        "{",         "{\"a\":}", "[1,]", "{\"a\" 1}", "\"open", "tru",   "01x", "{} {}",
      "\"\\x\"", "\"\\u12\"", "-",        "1.",   "\"a\nb\"",  "{1: 2}", "[1 2]", "nul",
  };
  for (const char* text : cases) EXPECT_FALSE(ParseJson(text)) << text;
  // 65 opening brackets and then 65 closing ones are refused, while exactly 64 of each still
  // parse. So 64 levels is the deepest accepted.
  std::string deep(65, '[');
  deep += std::string(65, ']');
  EXPECT_FALSE(ParseJson(deep)) << "nesting is limited";
  EXPECT_TRUE(ParseJson(std::string(64, '[') + std::string(64, ']')));
}

// ParseYtDlpInfo searches the output for the JSON line and ignores WARNING and ERROR lines around
// it. It returns what it found and fills only the fields it could read.
TEST(YtDlpText, VideoFromTheJsonLine) {
  struct Case {
    const char* why;
    std::string output;
    YtDlpAnswer answer;
    const char* title;
    const char* extractor;
  } cases[] = {
      {"a single video",
       "{\"id\": \"page-1\", \"title\": \"My & clip: part/1 (1)\", \"formats\": [{\"url\": "
       "\"http://x/a.mp4\", \"title\": \"no\"}], \"extractor\": \"html5\", \"_type\": \"video\"}\n",
       YtDlpAnswer::Video, "My & clip: part/1 (1)", "html5"},
      {"warnings around the answer",
       "WARNING: [generic] Falling back on generic information extractor\n{\"title\": \"T\", "
       "\"extractor\": \"generic\"}\nWARNING: late\n",
       YtDlpAnswer::Video, "T", "generic"},
      {"a list stands for its first entry",
       "{\"_type\": \"playlist\", \"title\": \"List\", \"entries\": [{\"title\": \"First\", "
       "\"extractor\": \"html5\"}, {\"title\": \"Second\"}]}",
       YtDlpAnswer::Video, "First", "html5"},
      {"an entry without a title takes the list's",
       "{\"_type\": \"playlist\", \"title\": \"List\", \"entries\": [{\"extractor\": \"x\"}]}",
       YtDlpAnswer::Video, "List", "x"},
      {"an empty list", "{\"_type\": \"playlist\", \"title\": \"L\", \"entries\": []}",
       YtDlpAnswer::NoVideo, "", ""},
      {"a failure prints null", "null\nERROR: Unsupported URL: http://127.0.0.1/none.html\n",
       YtDlpAnswer::Unreadable, "", ""},
      {"a JSON line cut short", "{\"title\": \"T\", \"ext", YtDlpAnswer::Unreadable, "", ""},
  };
  for (const Case& c : cases) {
    // A fresh video for each case, so empty title and extractor expectations show that nothing was
    // filled when the answer is not Video.
    YtDlpVideo video;
    EXPECT_EQ(ParseYtDlpInfo(c.output, video), c.answer) << c.why;
    EXPECT_EQ(video.title, c.title) << c.why;
    EXPECT_EQ(video.extractor, c.extractor) << c.why;
  }
}

// The address our own reader may fetch: only a video that yt-dlp would fetch as one plain file.
TEST(YtDlpText, DirectAddressOnlyForOnePlainFile) {
  const std::string headers =
      "\"http_headers\": {\"User-Agent\": \"Mozilla/5.0 (X11) Chrome/93.0\", \"Accept\": "
      "\"text/html\", \"Sec-Fetch-Mode\": \"navigate\", \"Referer\": "
      "\"http://example.com/page.html\"}";
  // Of the four headers given, only User-Agent and Referer are expected to be passed on. Accept
  // and Sec-Fetch-Mode are dropped.
  const std::vector<std::string> sent = {"User-Agent: Mozilla/5.0 (X11) Chrome/93.0",
                                         "Referer: http://example.com/page.html"};
  // A direct address is expected only when all of these hold: protocol is http or https; url is an
  // absolute http or https address with a host; there is no fragments key, even an empty one;
  // there is at most one requested format; there is no http_chunk_size; and has_drm is not true. A
  // playlist is judged by its first entry alone.
  struct Case {
    const char* why;
    std::string json;
    const char* url;
    std::vector<std::string> headers;
  } cases[] = {
      {"one file over http",
       "{\"title\": \"T\", \"url\": \"http://127.0.0.1:4000/files/v.mp4\", \"protocol\": "
       "\"http\", " + headers + "}",
       "http://127.0.0.1:4000/files/v.mp4", sent},
      {"one file over https",
       "{\"url\": \"https://cdn.example.com/v.mp4?sig=a%2Fb&x=1\", \"protocol\": \"https\", "
       "\"requested_downloads\": [{\"url\": \"https://cdn.example.com/v.mp4\"}]}",
       "https://cdn.example.com/v.mp4?sig=a%2Fb&x=1", {}},
      {"a stream of pieces (HLS)",
       "{\"url\": \"http://x.org/v.m3u8\", \"protocol\": \"m3u8_native\", " + headers + "}", "",
       {}},
      {"a stream of pieces (DASH)",
       "{\"url\": \"http://x.org/v.mpd\", \"protocol\": \"http_dash_segments\", "
       "\"fragments\": [{\"url\": \"http://x.org/1.m4s\"}]}",
       "", {}},
      {"pieces named beside an http protocol",
       "{\"url\": \"http://x.org/v\", \"protocol\": \"http\", \"fragments\": []}", "", {}},
      {"picture and sound to be merged",
       "{\"protocol\": \"https+https\", \"requested_formats\": [{\"url\": \"https://x.org/v\", "
       "\"protocol\": \"https\"}, {\"url\": \"https://x.org/a\", \"protocol\": \"https\"}]}",
       "", {}},
      {"two requested formats even with a url of its own",
       "{\"url\": \"https://x.org/v\", \"protocol\": \"https\", \"requested_formats\": "
       "[{\"url\": \"https://x.org/v\"}, {\"url\": \"https://x.org/a\"}]}",
       "", {}},
      {"one requested format",
       "{\"url\": \"https://x.org/v\", \"protocol\": \"https\", \"requested_formats\": "
       "[{\"url\": \"https://x.org/v\"}]}",
       "https://x.org/v", {}},
      {"a site that wants the file in ranges",
       "{\"url\": \"https://x.org/v\", \"protocol\": \"https\", \"downloader_options\": "
       "{\"http_chunk_size\": 10485760}}",
       "", {}},
      {"an encrypted file", "{\"url\": \"https://x.org/v\", \"protocol\": \"https\", "
       "\"has_drm\": true}", "", {}},
      {"a file that may be encrypted",
       "{\"url\": \"https://x.org/v\", \"protocol\": \"https\", \"has_drm\": null, "
       "\"_has_drm\": null}",
       "https://x.org/v", {}},
      {"a list: its first entry's file",
       "{\"_type\": \"playlist\", \"url\": \"http://x.org/list\", \"protocol\": \"http\", "
       "\"entries\": [{\"title\": \"First\", \"url\": \"http://x.org/1.mp4\", \"protocol\": "
       "\"http\", " + headers + "}, {\"url\": \"http://x.org/2.mp4\", \"protocol\": \"http\"}]}",
       "http://x.org/1.mp4", sent},
      {"a list whose first entry is a stream",
       "{\"_type\": \"playlist\", \"entries\": [{\"url\": \"http://x.org/1.m3u8\", "
       "\"protocol\": \"m3u8\"}, {\"url\": \"http://x.org/2.mp4\", \"protocol\": \"http\"}]}",
       "", {}},
      {"a file: address", "{\"url\": \"file:///etc/passwd\", \"protocol\": \"http\"}", "", {}},
      {"an ftp address", "{\"url\": \"ftp://x.org/v.mp4\", \"protocol\": \"http\"}", "", {}},
      {"no host", "{\"url\": \"http://\", \"protocol\": \"http\"}", "", {}},
      {"a relative address", "{\"url\": \"/files/v.mp4\", \"protocol\": \"http\"}", "", {}},
      {"no protocol", "{\"url\": \"http://x.org/v.mp4\", " + headers + "}", "", {}},
      {"no url", "{\"protocol\": \"http\", " + headers + "}", "", {}},
      {"headers that would add lines of their own are left out",
       "{\"url\": \"http://x.org/v\", \"protocol\": \"http\", \"http_headers\": "
       "{\"user-agent\": \"UA\\r\\nX-Evil: 1\", \"Referer\": \"http://x.org/\", \"Cookie\": "
       "\"a=b\"}}",
       "http://x.org/v", {"Referer: http://x.org/"}},
      {"headers that are not an object",
       "{\"url\": \"http://x.org/v\", \"protocol\": \"http\", \"http_headers\": [1]}",
       "http://x.org/v", {}},
  };
  for (const Case& c : cases) {
    YtDlpVideo video;
    // Preset so the test shows that parsing replaces directHeaders instead of appending, even when
    // no address is accepted.
    video.directHeaders = {"left from before"};
    // Refusing a direct address never changes the answer: every case is still a Video.
    EXPECT_EQ(ParseYtDlpInfo(c.json, video), YtDlpAnswer::Video) << c.why;
    EXPECT_EQ(video.directUrl, c.url) << c.why;
    EXPECT_EQ(video.directHeaders, c.headers) << c.why;
  }
}

// MakeYtDlpTitle trims surrounding whitespace and turns : / ? < > | * into '-' and double quotes
// into single ones. An empty result or ".." becomes "video". A trailing " (1)" is dropped only for
// the html5 extractor.
TEST(YtDlpText, TitleIsCleanedAsBuiltInTitlesAre) {
  struct Case {
    const char* title;
    const char* extractor;
    const char* name;
  } cases[] = {
      {"My & clip: part/1 (1)", "html5", "My & clip- part-1"},  // the number of a page's video
      {"Film (1)", "generic", "Film (1)"},                      // a title of its own
      {"  Clip: a/b?\n", "generic", "Clip- a-b-"},
      {"Say \"hi\" <now>|*", "youtube", "Say 'hi' -now---"},
      {"100%25 sure", "generic", "100%25 sure"},  // not percent-decoded: it is no address
      {"", "generic", "video"},
      {"..", "generic", "video"},
      {" (1)", "html5", "(1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeYtDlpTitle({c.title, c.extractor, {}, {}}), c.name) << c.title;
  }
}

// ParseYtDlpProgress reads only [download] lines that give a percentage of a size, including an
// estimated "~" size. Fractions are cut off, not rounded: 91.8% gives 91.
TEST(YtDlpText, ProgressLines) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"[download]  13.1% of    7.62KiB at  Unknown B/s ETA Unknown", 13},
      {"[download]  91.8% of    7.62KiB at    5.74MiB/s ETA 00:00", 91},
      {"[download] 100% of    7.62KiB in 00:00:00 at 1.03MiB/s", 100},
      {"[download]   3.3% of ~  30.48KiB at  513.00KiB/s ETA 00:00 (frag 0/1)", 3},
      {"[download] 100.0% of ~  30.48KiB at    7.56MiB/s ETA 00:00 (frag 1/1)", 100},
      {"[download] Destination: /tmp/__0A1B2C3D__.yt-dlp/video.mp4", std::nullopt},
      {"[download]    1.00MiB at    2.00MiB/s (00:00:01)", std::nullopt},  // size unknown
      {"[download] /tmp/x/video.mp4 has already been downloaded", std::nullopt},
      {"[info] page-1: Downloading 1 format(s): 0", std::nullopt},
      {"[generic] 50% off: Downloading webpage", std::nullopt},
      {"[download] 99999% of 1KiB", std::nullopt},
      {"[download]", std::nullopt},
  };
  for (const auto& [line, percent] : cases) EXPECT_EQ(ParseYtDlpProgress(line), percent) << line;
}

// LastYtDlpError returns the text of the last ERROR: line with that prefix and the line end
// removed. It returns an empty string when no line starts with ERROR:.
TEST(YtDlpText, Errors) {
  std::string output =
      "[generic] Extracting URL: http://127.0.0.1:4000/files/none.html\n"
      "ERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found\r\n"
      "ERROR: Unsupported URL: http://127.0.0.1:4000/files/none.html\n";
  EXPECT_EQ(LastYtDlpError(output), "Unsupported URL: http://127.0.0.1:4000/files/none.html");
  EXPECT_EQ(LastYtDlpError("[info] fine\n"), "");
  // Only errors saying the page holds no video count as "no video". Failures to download the page,
  // whether an HTTP status or a refused connection, do not.
  const std::pair<const char*, bool> cases[] = {
      {"Unsupported URL: http://127.0.0.1:4000/files/none.html", true},
      {"[metacafe] 1234: Unsupported video type", true},
      {"[youtube] abc: No video formats found!", true},
      {"[generic] None: Unable to download webpage: HTTP Error 404: Not Found", false},
      {"[generic] page: Unable to download webpage: <urlopen error [Errno 111] Connection "
       "refused>",
       false},
  };
  for (const auto& [error, noVideo] : cases) EXPECT_EQ(IsNoVideoError(error), noVideo) << error;
}

TEST(YtDlpText, ProxyForConnectTo) {
  const std::string table = "www.youtube.com:80:127.0.0.1:9,WWW.Metacafe.com:80:127.0.0.1:4000";
  struct Case {
    const char* link;
    std::string connectTo;
    const char* proxy;
  } cases[] = {
      {"http://www.metacafe.com/watch/1/x/", table, "http://127.0.0.1:4000"},
      {"http://www.youtube.com/watch?v=a", table, "http://127.0.0.1:9"},
      {"http://www.youtube.com:8080/watch?v=a", table, ""},  // another port
      {"https://www.youtube.com/watch?v=a", table, ""},      // a plain proxy cannot stand in
      {"http://example.com/v", table, ""},
      {"http://example.com/v", "::127.0.0.1:5", "http://127.0.0.1:5"},  // any host and port
      {"http://example.com/v", "example.com:80:", ""},
      {"http://example.com/v", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(YtDlpProxyFor(c.link, c.connectTo), c.proxy) << c.link;
}

TEST(YtDlpText, LinksOfAnySite) {
  const std::pair<const char*, bool> cases[] = {
      {"https://video.example.org/watch/123", true},
      {"HTTP://Example.com", true},
      {"http://127.0.0.1:8080/page.html", true},
      {"ftp://example.com/v.flv", false},
      {"http:example.com/v", false},
      {"http://", false},
      {"/home/me/http://x.flv", false},
      {"clip.flv", false},
      {"example.com/watch?v=1", false},
      {"", false},
  };
  for (const auto& [text, link] : cases) EXPECT_EQ(IsWebLink(text), link) << text;
}

}  // namespace
