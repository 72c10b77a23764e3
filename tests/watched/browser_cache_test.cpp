// Browser caches without the media libraries: finding the cache folders, recognising a video
// after an entry's header, naming it from its address, and deleting only inside the caches.
#include "engine/browser_cache.h"
#include "engine/watched_video_finder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"
#include "cache_entries.h"

namespace fs = std::filesystem;

namespace {

// Builds 188-byte transport packets, each a 'G' sync byte followed by 187 filler bytes, so the
// sync bytes sit at 0, 188, 376 and so on.
std::string Ts(int packets) {
  std::string ts;
  for (int i = 0; i < packets; ++i) ts.append("G").append(187, '\xff');
  return ts;
}

// A kind is given only when the first bytes fit one exactly. The Ts cases show that three packets
// with sync bytes 188 apart are needed, and that a 'G' followed by 200 other bytes puts the next
// sync byte at 201, out of step.
TEST(RecogniseVideo, TheFirstBytesOfEachVideoKind) {
  using namespace std::string_literals;
  struct Case {
    std::string head;
    std::optional<VideoKind> kind;
    const char* why;
  };
  const Case cases[] = {
      {"FLV\x01\x05\0\0\0\x09"s, VideoKind::kFlv, "Flash video"},
      {"FLV\x02"s, std::nullopt, "no such Flash video version"},
      {"\0\0\0\x20" "ftypisom"s, VideoKind::kMp4, "MP4 starts with its file type box"},
      {"\0\0\0\x14" "ftypqt  "s, VideoKind::kMp4, "QuickTime, the same family"},
      {"\0\0\0\x08" "moov"s, std::nullopt, "MP4 without a file type box is not taken"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81"s, VideoKind::kMatroska, "WebM and Matroska"},
      {"\0\0\x01\xBA\x44"s, VideoKind::kMpegProgram, "MPEG program stream"},
      {"\0\0\x01\xB3\x14"s, VideoKind::kMpegVideo, "MPEG video elementary stream"},
      {Ts(3), VideoKind::kMpegTransport, "three transport packets in step"},
      {Ts(2), std::nullopt, "two packets are not enough to be sure"},
      {std::string("G").append(200, 'x') + Ts(2), std::nullopt, "sync bytes out of step"},
      {"GIF89a"s, std::nullopt, "a picture"},
      {"<!DOCTYPE html>"s, std::nullopt, "a page"},
      {"ID3\x03"s, std::nullopt, "sound only"},
      {""s, std::nullopt, "nothing"},
      {"FL"s, std::nullopt, "cut short"},
  };
  for (const Case& c : cases) EXPECT_EQ(RecogniseVideo(c.head), c.kind) << c.why;
}

// Each test gets its own TempDir. Write creates any parent folders and returns the full path, so
// entries can sit under entries/ or Cache_Data/.
class CacheFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir / name;
    fs::create_directories(fs::path(path).parent_path());
    WriteBytes(path, bytes);
    return path;
  }
  TempDir dir;
};

// 4005 bytes that begin as a Flash video, used as the content of most entries below.
const std::string kFlv = "FLV\x01\x05" + std::string(4000, 'v');

// The key holds other addresses before the last one, and only the last, after the final space,
// becomes the url.
TEST_F(CacheFiles, AChromiumEntryGivesTheContentAfterItsKeyAndItsAddress) {
  const std::string key = "1/0/_dk_https://site.example https://site.example "
                          "https://cdn.example/media/clip%20one.flv?token=abc";
  for (bool keyHash : {true, false}) {
    const auto video = ReadCachedVideo(Write("c_0", SimpleCacheEntry(key, kFlv, keyHash)));
    ASSERT_TRUE(video.has_value()) << keyHash;
    // The content starts right after the 24-byte header and the key, whether or not the key's
    // SHA-256 follows stream 0, so the offset is the same in both rounds.
    EXPECT_EQ(video->offset, 24 + static_cast<int64_t>(key.size()));
    EXPECT_EQ(video->length, static_cast<int64_t>(kFlv.size()));
    EXPECT_EQ(video->kind, VideoKind::kFlv);
    EXPECT_EQ(video->url, "https://cdn.example/media/clip%20one.flv?token=abc");
  }
  // The content starts with markup, so the entry is refused even though Flash video bytes follow.
  EXPECT_FALSE(ReadCachedVideo(Write("page_0", SimpleCacheEntry(key, "<html>" + kFlv))))
      << "content that is no video, whatever follows";
  std::string torn = SimpleCacheEntry(key, kFlv);
  // Cutting 10 bytes off the final end record is enough for the entry to be refused.
  torn.resize(torn.size() - 10);
  EXPECT_FALSE(ReadCachedVideo(Write("torn_0", torn))) << "an entry cut short is left alone";
}

TEST_F(CacheFiles, AFirefoxEntryGivesItsContentUpToTheMetadata) {
  // The length of 12 keeps the leading zero bytes, where the char-pointer constructor alone would
  // stop at the first zero. The 300012 bytes make two chunk hashes in FirefoxEntry.
  const std::string content = std::string("\0\0\0\x18" "ftypmp42", 12) + std::string(300000, 'm');
  const auto video = ReadCachedVideo(
      Write("entries/8A3F", FirefoxEntry("O^partitionKey=x,a,:https://v.example/a/b.mp4", content)));
  ASSERT_TRUE(video.has_value());
  EXPECT_EQ(video->offset, 0);
  EXPECT_EQ(video->length, static_cast<int64_t>(content.size()));
  EXPECT_EQ(video->kind, VideoKind::kMp4);
  EXPECT_EQ(video->url, "https://v.example/a/b.mp4");
  // JSON content is not a video, whatever its address.
  EXPECT_FALSE(ReadCachedVideo(Write("entries/9B", FirefoxEntry(":https://x/", "{\"json\":1}"))));
}

// A file without an entry layout is taken whole, with no url. An empty file, a missing path and a
// folder all give nothing.
TEST_F(CacheFiles, AFileWithoutAnEntryLayoutIsAllContent) {
  const auto video = ReadCachedVideo(Write("f_000123", kFlv));
  ASSERT_TRUE(video.has_value());
  EXPECT_EQ(video->offset, 0);
  EXPECT_EQ(video->length, static_cast<int64_t>(kFlv.size()));
  EXPECT_TRUE(video->url.empty());
  EXPECT_FALSE(ReadCachedVideo(Write("empty", "")));
  EXPECT_FALSE(ReadCachedVideo(dir / "missing"));
  EXPECT_FALSE(ReadCachedVideo(dir.path().string())) << "a folder";
}

// The copy holds exactly the content bytes, and the entry file stays byte for byte the same.
TEST_F(CacheFiles, TheVideoOfAnEntryIsCopiedOutWithoutTouchingTheEntry) {
  const std::string key = "1/0/https://cdn.example/v.flv";
  const std::string entry = Write("c_0", SimpleCacheEntry(key, kFlv));
  const auto video = ReadCachedVideo(entry);
  ASSERT_TRUE(video.has_value());
  ASSERT_TRUE(CopyCachedVideo(entry, video->offset, video->length, dir / "v.flv"));
  EXPECT_EQ(ReadBytes(dir / "v.flv"), kFlv);
  EXPECT_EQ(ReadBytes(entry), SimpleCacheEntry(key, kFlv));

  EXPECT_FALSE(CopyCachedVideo(entry, video->offset, video->length, dir / "v.flv"))
      << "an existing file is never overwritten";
  EXPECT_EQ(ReadBytes(dir / "v.flv"), kFlv);
  // A length of 1 MiB reaches far past the 4005 bytes of content and the entry's end, so the copy
  // fails and no partial file is left.
  EXPECT_FALSE(CopyCachedVideo(entry, video->offset, 1 << 20, dir / "short.flv"))
      << "a video cut short";
  EXPECT_FALSE(fs::exists(dir / "short.flv")) << "nothing is left behind";
  EXPECT_FALSE(CopyCachedVideo(dir / "missing", 0, 0, dir / "none.flv"));
  EXPECT_FALSE(fs::exists(dir / "none.flv"));
  // With length 0 everything after the offset is copied, including the end records and stream 0,
  // so only the first kFlv.size() bytes are compared.
  ASSERT_TRUE(CopyCachedVideo(entry, video->offset, 0, dir / "rest.flv"));
  EXPECT_EQ(ReadBytes(dir / "rest.flv").substr(0, kFlv.size()), kFlv) << "0: up to the end";
}

// What the window adds for a picked row: the cached file when it is the video alone, else a copy
// of the video alone, named after it, in the window's own folder.
TEST_F(CacheFiles, APickedVideoIsCopiedOutOnlyWhenItsFileHoldsMore) {
  const std::string chromium = Write("Cache_Data/c_0", SimpleCacheEntry("1/0/https://x/v.flv", kFlv));
  const std::string firefox = Write("entries/F1", FirefoxEntry(":https://y/clip", kFlv));
  const std::string plain = Write("f_000123", kFlv);
  const std::string copies = dir / "copies";
  fs::create_directory(copies);
  // Builds a row as the search would, with the offset and length from ReadCachedVideo narrowed to
  // 32 bits.
  auto record = [](const std::string& path, const std::string& name) {
    const auto video = ReadCachedVideo(path);
    EXPECT_TRUE(video.has_value()) << path;
    WatchedVideo record;
    record.path = path;
    record.videoOffset = static_cast<int32_t>(video->offset);
    record.videoLength = static_cast<int32_t>(video->length);
    record.displayName = name;
    return record;
  };
  const struct {
    WatchedVideo video;
    std::string expected;  // the path added to the list
  } cases[] = {
      {record(plain, "f_000123"), plain},
      {record(chromium, "v.flv"), copies + "/v.flv"},
      {record(chromium, "v.flv"), copies + "/v(1).flv"},  // the same video picked again
      {record(firefox, "clip"), copies + "/clip"},
      // A name from an address is made safe to stand in the folder.
      {record(chromium, "../a/b\x01.flv"), copies + "/..-a-b.flv"},
      {record(chromium, ".."), copies + "/video"},
  };
  // A plain file is handed back as it is, while entries are copied into copies. Examples: (1) is
  // added when a name is taken, "/" becomes "-", the control byte is dropped, and a name of ".."
  // becomes "video".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.video.displayName);
    EXPECT_EQ(NeedsCopyOut(c.video), c.expected != plain);
    EXPECT_EQ(TakeWatchedVideo(c.video, copies), c.expected);
    EXPECT_EQ(ReadBytes(c.expected), kFlv) << "the video alone";
  }
  // Taking copies leaves the cache entries unchanged.
  EXPECT_EQ(ReadBytes(chromium), SimpleCacheEntry("1/0/https://x/v.flv", kFlv)) << "only read";
  EXPECT_EQ(ReadBytes(firefox), FirefoxEntry(":https://y/clip", kFlv)) << "only read";

  // An entry cut short since the search: nothing is added and nothing is left.
  WatchedVideo cut = record(chromium, "cut.flv");
  // The entry is cut to 1000 bytes after its row was made, so the row's offset and length reach
  // past its end. TakeWatchedVideo then returns "" and leaves no file.
  WriteBytes(chromium, SimpleCacheEntry("1/0/https://x/v.flv", kFlv).substr(0, 1000));
  EXPECT_EQ(TakeWatchedVideo(cut, copies), "");
  EXPECT_FALSE(fs::exists(copies + "/cut.flv"));
}

// The second argument is the name used when the address gives none, as for "" or text that is no
// address.
TEST(VideoNameFromUrl, TheLastPartOfThePathElseTheHost) {
  struct Case {
    const char* url;
    const char* name;
  };
  // Valid percent escapes are decoded and invalid ones kept, query and fragment are dropped, a
  // trailing slash falls back to the part before it, and a path with no parts gives the host.
  const Case cases[] = {
      {"https://cdn.example/media/clip%20one.flv?token=abc", "clip one.flv"},
      {"http://v.example/watch/", "watch"},
      {"https://v.example/", "v.example"},
      {"https://v.example", "v.example"},
      {"https://v.example/a/b.mp4#t=10", "b.mp4"},
      {"https://v.example/100%25.mp4", "100%.mp4"},
      {"https://v.example/bad%zz.mp4", "bad%zz.mp4"},
      {"", "8A3F07"},
      {"not an address", "8A3F07"},
  };
  for (const Case& c : cases) EXPECT_EQ(VideoNameFromUrl(c.url, "8A3F07"), c.name) << c.url;
}

// Firefox cache2/entries and Chromium-family Cache/Cache_Data folders are found up to five levels
// below the root. The six-level one, folders with other names and the folder behind the symlink
// are not.
TEST_F(CacheFiles, CacheFoldersOfBothBrowserFamiliesAreFoundWithoutFollowingLinks) {
  const fs::path root = dir.path() / "cache";
  for (const char* folder : {"mozilla/firefox/ab12.default-release/cache2/entries",
                             "google-chrome/Default/Cache/Cache_Data",
                             "chromium/Profile 1/Cache/Cache_Data",
                             "BraveSoftware/Brave-Browser/Default/Cache/Cache_Data",
                             "pip/http/a/b/c/d/e", "too/deep/for/the/search/Cache_Data"}) {
    fs::create_directories(root / folder);
  }
  fs::create_directories(dir.path() / "elsewhere/Cache_Data");
  fs::create_directory_symlink(dir.path() / "elsewhere", root / "linked");
  std::vector<std::string> found = FindBrowserCacheFolders({root.string()});
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected = {
      (root / "BraveSoftware/Brave-Browser/Default/Cache/Cache_Data").string(),
      (root / "chromium/Profile 1/Cache/Cache_Data").string(),
      (root / "google-chrome/Default/Cache/Cache_Data").string(),
      (root / "mozilla/firefox/ab12.default-release/cache2/entries").string()};
  EXPECT_EQ(found, expected);
  // A root that does not exist gives an empty list.
  EXPECT_TRUE(FindBrowserCacheFolders({(dir.path() / "none").string()}).empty());
}

// Without XDG_CACHE_HOME the first root is HOME/.cache, followed by the snap and flatpak cache
// folders made here; with it set, that folder comes first. The environment is put back before any
// check.
TEST_F(CacheFiles, RootsFollowTheHomeAndTheCacheHome) {
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* savedCache = std::getenv("XDG_CACHE_HOME");
  const std::string savedCacheValue = savedCache ? savedCache : "";
  setenv("HOME", dir.path().c_str(), 1);
  unsetenv("XDG_CACHE_HOME");
  fs::create_directories(dir.path() / "snap/firefox/common/.cache");
  fs::create_directories(dir.path() / ".var/app/org.chromium.Chromium/cache");
  std::vector<std::string> roots = CacheRoots();
  setenv("XDG_CACHE_HOME", (dir.path() / "xdg").c_str(), 1);
  const std::string xdgRoot = CacheRoots().front();
  setenv("HOME", savedHome.c_str(), 1);
  if (savedCache) {
    setenv("XDG_CACHE_HOME", savedCacheValue.c_str(), 1);
  } else {
    unsetenv("XDG_CACHE_HOME");
  }
  // Only the first root has a fixed place, so the rest are sorted before comparing.
  std::sort(roots.begin() + 1, roots.end());
  EXPECT_EQ(roots, std::vector<std::string>(
                       {(dir.path() / ".cache").string(),
                        (dir.path() / ".var/app/org.chromium.Chromium/cache").string(),
                        (dir.path() / "snap/firefox/common/.cache").string()}));
  EXPECT_EQ(xdgRoot, (dir.path() / "xdg").string());
}

// A path counts by where it really leads. Only a regular file inside a given folder is deleted, so
// a link out, a linked folder, climbing out with .., a prefix-named sibling, a folder and a
// missing file all give false.
TEST_F(CacheFiles, DeletingNeverReachesOutsideTheCacheFolders) {
  const fs::path cache = dir.path() / "cache2/entries";
  fs::create_directories(cache / "sub");
  const std::string inside = Write("cache2/entries/6F3A", kFlv);
  const std::string deeper = Write("cache2/entries/sub/77", kFlv);
  const std::string outside = Write("Videos/mine.flv", kFlv);
  const std::string sibling = Write("cache2/entries2/6F3A", kFlv);
  // A link inside the cache to a file outside, which must leave both the link and the file in
  // place.
  fs::create_symlink(outside, cache / "link");
  fs::create_directory_symlink(dir.path() / "Videos", cache / "linkdir");
  fs::create_directory_symlink(cache, dir.path() / "cachelink");
  const std::vector<std::string> folders = {cache.string()};

  struct Case {
    std::string path;
    bool deleted;
    const char* why;
  };
  // The cases run in order, and the case going through cachelink deletes 6F3A, the same file as
  // inside.
  const Case cases[] = {
      {outside, false, "a file outside"},
      {(cache / "../../Videos/mine.flv").string(), false, "climbing out with .."},
      {(cache / "link").string(), false, "a link to a file outside"},
      {(cache / "linkdir/mine.flv").string(), false, "through a linked folder"},
      {sibling, false, "a folder whose name only begins like the cache's"},
      {(cache / "sub").string(), false, "a folder"},
      {(cache / "gone").string(), false, "a file that is not there"},
      {(dir.path() / "cachelink/6F3A").string(), true, "the cache reached through a link"},
      {deeper, true, "a file deeper in the cache"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeleteCachedFile(c.path, folders), c.deleted) << c.why;
    EXPECT_TRUE(fs::exists(outside)) << c.why;
    EXPECT_TRUE(fs::exists(sibling)) << c.why;
  }
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_FALSE(fs::exists(deeper));
  EXPECT_TRUE(fs::is_symlink(cache / "link"));
  // Each given folder must itself be named like a cache, so "/" and Videos are refused as folders.
  EXPECT_FALSE(DeleteCachedFile(outside, {})) << "no folders, no deleting";
  for (const std::string& notACache : {std::string("/"), (dir.path() / "Videos").string()}) {
    EXPECT_FALSE(DeleteCachedFile(outside, {notACache})) << "only folders named like a cache";
  }
  EXPECT_TRUE(fs::exists(outside));
}

}  // namespace
