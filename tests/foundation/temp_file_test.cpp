#include "engine/temp_file.h"

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "platform/unique_names.h"
#include "support/environment.h"
#include "support/files.h"

namespace fs = std::filesystem;

TEST(TempFile, HolderDeletesUnlessReleased) {
  TempDir dir;
  std::string a = dir / "a", b = dir / "b";
  WriteBytes(a, "x");
  WriteBytes(b, "y");
  {
    TempFileHolder holdA(a);
    TempFileHolder holdB(b);
    holdB.Release();
    TempFileHolder moved(std::move(holdA));
    EXPECT_TRUE(holdA.empty());
  }
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  TempFileHolder missing(dir / "never-created");  // deleting a missing file is quiet
}

TEST(TempFile, NamesAreFreeAndShaped) {
  TempDir dir;
  {
    ScopedEnv tmp("TMPDIR", dir.path().string() + "/");
    std::string name = MakeTempFileName();
    EXPECT_TRUE(std::regex_match(name, std::regex(dir.path().string() + "/__[0-9A-F]{8}__")))
        << name;
    EXPECT_FALSE(fs::exists(name));
  }

  std::string out = dir / "clip.avi";
  EXPECT_EQ(MakeUniqueOutputName(out), out);
  WriteBytes(out, "");
  WriteBytes(dir / "clip(1).avi", "");
  EXPECT_EQ(MakeUniqueOutputName(out), dir / "clip(2).avi");
  fs::create_directories(dir / "v.1");
  EXPECT_EQ(MakeUniqueOutputName(dir / "v.1"), dir / "v(1).1");
  WriteBytes(dir / "noext", "");
  EXPECT_EQ(MakeUniqueOutputName(dir / "noext"), dir / "noext(1)");
}

TEST(TempFile, EachOutputHasOneHiddenPartialName) {
  TempDir dir;
  const std::string long200(200, 'a');
  const std::string long250(250, 'b');
  struct Case {
    std::string output, partial;
  } cases[] = {
      {dir / "clip.avi", dir / ".clip.partial.avi"},
      {dir / "my clip.v2.mp4", dir / ".my clip.v2.partial.mp4"},
      {dir / "noext", dir / ".noext.partial"},
      {"relative.avi", ".relative.partial.avi"},
      {dir / (long200 + ".avi"), dir / ("." + long200 + ".partial.avi")},
  };
  for (const Case& c : cases) EXPECT_EQ(PartialOutputName(c.output), c.partial) << c.output;

  // Too long for the folder: shortened, with a hash of the whole name that keeps two apart.
  std::string a = PartialOutputName(dir / (long250 + "1.avi"));
  std::string b = PartialOutputName(dir / (long250 + "2.avi"));
  EXPECT_NE(a, b);
  for (const std::string& p : {a, b}) {
    std::string name = fs::path(p).filename();
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_TRUE(name.starts_with(".bbbb") && name.ends_with(".partial.avi")) << name;
    WriteBytes(p, "");  // the folder takes it
    EXPECT_TRUE(fs::exists(p));
  }
  // A UTF-8 character is never cut in two.
  std::string wide;
  while (wide.size() < 260) wide += "\xE6\x97\xA5";  // three bytes each
  std::string partial = fs::path(PartialOutputName(dir / (wide + ".avi"))).filename();
  EXPECT_LE(partial.size(), 255u);
  std::string head = partial.substr(1, partial.find('~') - 1);
  EXPECT_EQ(head.size() % 3, 0u) << head;

  // A name whose partial file exists is taken: a run is still writing it.
  WriteBytes(dir / ".clip.partial.avi", "");
  EXPECT_EQ(MakeUniqueOutputName(dir / "clip.avi"), dir / "clip(1).avi");
}

TEST(TempFile, LongNamesAreShortenedToFit) {
  TempDir dir;
  std::string stem251(251, 's');  // with ".flv" the longest name an input can have
  struct Case {
    std::string wanted;
    bool existing;  // a file of that name is there already
    std::string unique;
  } cases[] = {
      {dir / (stem251 + ".avi"), false, dir / (stem251 + ".avi")},
      {dir / (stem251 + ".avi"), true, dir / (stem251.substr(0, 248) + "(1).avi")},
      {dir / (stem251 + ".mpeg"), false, dir / (stem251.substr(0, 250) + ".mpeg")},
  };
  for (const Case& c : cases) {
    if (c.existing) WriteBytes(c.wanted, "");
    std::string unique = MakeUniqueOutputName(c.wanted);
    EXPECT_EQ(unique, c.unique);
    WriteBytes(unique, "");
    EXPECT_TRUE(fs::exists(unique)) << "the folder takes it";
  }
  // Shortening steps back to the start of a UTF-8 character.
  std::string wide;
  for (int i = 0; i < 83; ++i) wide += "\xE6\x97\xA5";  // 249 bytes
  WriteBytes(dir / (wide + ".mp3"), "");
  std::string unique = fs::path(MakeUniqueOutputName(dir / (wide + ".mp3"))).filename();
  EXPECT_EQ(unique, wide.substr(0, 246) + "(1).mp3");
}

// Conversions side by side: a name one of them holds is taken for the others before its file
// exists, and free again when the hold ends.
TEST(TempFile, HeldOutputNamesAreTakenUntilReleased) {
  TempDir dir;
  std::string out = dir / "clip.avi";
  {
    OutputNameHold first(out);
    OutputNameHold second(out);
    EXPECT_EQ(first.path(), out);
    EXPECT_EQ(second.path(), dir / "clip(1).avi");
    EXPECT_EQ(MakeUniqueOutputName(out), dir / "clip(2).avi");
    EXPECT_FALSE(fs::exists(out));  // holding creates nothing
  }
  EXPECT_EQ(MakeUniqueOutputName(out), out);
}
