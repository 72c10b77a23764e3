// Reading yt-dlp's answers: its JSON, progress lines and errors, links of any site, and where
// VELMORA_CONNECT_TO sends it. The lines are yt-dlp's own, taken from real runs.
#include "web/ytdlp_text.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "web/json_text.h"
#include "web/url.h"

namespace {

TEST(JsonText, ValuesAndEscapes) {
  std::optional<JsonValue> v = ParseJson(
      " {\"a\": [1, -2.5e3, true, null], \"s\": \"q\\\"\\\\\\/\\n\\u00e9\\ud83d\\ude00\","
      " \"o\": {\"x\": \"y\"}, \"a\": \"second\"} ");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->kind, JsonValue::Kind::Object);
  const JsonValue* a = v->Find("a");
  ASSERT_TRUE(a && a->kind == JsonValue::Kind::Array && a->items.size() == 4);
  EXPECT_EQ(a->items[1].text, "-2.5e3");
  EXPECT_EQ(a->items[2].kind, JsonValue::Kind::Bool);
  EXPECT_EQ(a->items[3].kind, JsonValue::Kind::Null);
  EXPECT_EQ(v->StringOf("s"), "q\"\\/\n\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(v->Find("o")->StringOf("x"), "y");
  EXPECT_EQ(v->StringOf("a"), "") << "the first member of a name counts, and it is no string";
  EXPECT_EQ(ParseJson("\"\\ud800x\"")->text, "\xEF\xBF\xBDx") << "a lone surrogate";
}

TEST(JsonText, RefusesWhatIsNotJson) {
  const char* cases[] = {
      "",        "{",         "{\"a\":}", "[1,]", "{\"a\" 1}", "\"open", "tru",   "01x", "{} {}",
      "\"\\x\"", "\"\\u12\"", "-",        "1.",   "\"a\nb\"",  "{1: 2}", "[1 2]", "nul",
  };
  for (const char* text : cases) EXPECT_FALSE(ParseJson(text)) << text;
  std::string deep(65, '[');
  deep += std::string(65, ']');
  EXPECT_FALSE(ParseJson(deep)) << "nesting is limited";
  EXPECT_TRUE(ParseJson(std::string(64, '[') + std::string(64, ']')));
}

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
    YtDlpVideo video;
    EXPECT_EQ(ParseYtDlpInfo(c.output, video), c.answer) << c.why;
    EXPECT_EQ(video.title, c.title) << c.why;
    EXPECT_EQ(video.extractor, c.extractor) << c.why;
  }
}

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
    EXPECT_EQ(MakeYtDlpTitle({c.title, c.extractor}), c.name) << c.title;
  }
}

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

TEST(YtDlpText, Errors) {
  std::string output =
      "[generic] Extracting URL: http://127.0.0.1:4000/files/none.html\n"
      "ERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found\r\n"
      "ERROR: Unsupported URL: http://127.0.0.1:4000/files/none.html\n";
  EXPECT_EQ(LastYtDlpError(output), "Unsupported URL: http://127.0.0.1:4000/files/none.html");
  EXPECT_EQ(LastYtDlpError("[info] fine\n"), "");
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
