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
