/*
 * Exercises the settings round trip under a private home. LoadAllSettings fills a FormatCatalogue
 * and returns MainSettings, and SaveAllSettings writes both back. RegistryStore and
 * CRegistryHelper are also checked directly. Loading is expected never to write, rename or block.
 * Saving moves a file it could not parse aside under a numbered .bad name, and refuses to replace
 * a store it cannot read. Out-of-range values either reset their own format to defaults or are
 * clamped.
 */
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "formats/format_catalogue.h"
#include "formats/main_settings.h"
#include "formats/registry_helper.h"
#include "formats/registry_store.h"
#include "formats/settings_backup.h"
#include "platform/text.h"
#include "support/environment.h"

namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Videos is created after Apply so the default folder the tests compare against exists on
    // disk.
    home_.Apply();
    fs::create_directories(videos_);
  }

  void WriteStore(const std::string& text) {
    // WriteBytes opens an ofstream, which creates no folders, so the store's parent folder is made
    // first.
    fs::create_directories(fs::path(file_).parent_path());
    WriteBytes(file_, text);
  }

  // home_ is declared before videos_ and file_, so it is constructed first and their initialisers
  // can ask it for its folders.
  PrivateHome home_;
  std::string videos_ = home_.HomeDir() + "/Videos";
  std::string file_ = home_.ConfigDir() + "/Kestrane/Velmora.reg";
};

TEST_F(SettingsTest, FirstRunGivesDefaults) {
  FormatCatalogue catalogue;
  MainSettings s = LoadAllSettings(catalogue);
  EXPECT_EQ(s.inputFolder, videos_);
  EXPECT_EQ(s.outputFolder, videos_);
  EXPECT_EQ(s.formatId, 0);
  EXPECT_TRUE(s.addFilesHintPending);
  EXPECT_TRUE(s.convertHintPending);
  FormatCatalogue fresh;
  // Thirteen formats, indices 0 to 12; each must match a freshly built catalogue.
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(catalogue.GetFormat(i).GetChoices(), fresh.GetFormat(i).GetChoices());
  }
  EXPECT_FALSE(fs::exists(file_));  // loading never writes
}

TEST_F(SettingsTest, SavedValuesComeBackWithTheirTypes) {
  // Quotes, a backslash, a multi-byte UTF-8 character and a newline all need escaping in the file,
  // and must come back unchanged.
  std::string odd = home_ / "out \"quoted\" back\\slash caf\xC3\xA9\nline";
  fs::create_directories(odd);
  FormatCatalogue catalogue;
  MainSettings s = DefaultMainSettings();
  s.outputFolder = odd;
  s.formatId = 8;
  s.addFilesHintPending = false;
  // The last choice of format 0 is 37, which the file shows as dword 00000025.
  catalogue.GetFormat(0).SetChoices({2, 7, 5, 0, 1, 37});
  catalogue.GetFormat(12).SetChoices({0, 0, 0, 0, 2, 0});
  SaveResult saved = SaveAllSettings(s, catalogue);
  EXPECT_TRUE(saved.ok) << saved.error;

  std::string text = ReadBytes(file_);
  // rfind from position 0 can only match at the start, so the header must be the first line.
  EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
  EXPECT_NE(text.find("[Software\\Kestrane\\Velmora\\AVI]\n"), std::string::npos);
  EXPECT_NE(text.find("\"Quality\"=dword:00000025\n"), std::string::npos);
  EXPECT_NE(text.find("\"Format Id\"=dword:00000008\n"), std::string::npos);
  EXPECT_NE(text.find("\"LaunchAddFilesBalloonTooltip\"=dword:00000000\n"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(fs::path(file_).parent_path())) {
    EXPECT_EQ(entry.path().filename(), "Velmora.reg");  // no temporary file left behind
  }

  FormatCatalogue loaded;
  MainSettings back = LoadAllSettings(loaded);
  EXPECT_EQ(back.outputFolder, odd);
  // Only the output folder was changed, so the input folder stays at its default.
  EXPECT_EQ(back.inputFolder, videos_);
  EXPECT_EQ(back.formatId, 8);
  EXPECT_FALSE(back.addFilesHintPending);
  EXPECT_TRUE(back.convertHintPending);
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(loaded.GetFormat(i).GetChoices(), catalogue.GetFormat(i).GetChoices()) << i;
  }

  // Reading the file back through RegistryStore checks the stored types: folders as strings,
  // choices as dwords.
  RegistryStore store(file_);
  ASSERT_EQ(store.Load(), RegistryStore::LoadResult::kOk);
  EXPECT_EQ(store.Find("Software\\Kestrane\\Velmora", "Output Folder")->type,
            RegValue::Type::kString);
  EXPECT_EQ(store.Find("Software\\Kestrane\\Velmora\\MP3", "Quality")->type,
            RegValue::Type::kDword);
  // MP3 is an audio format, so no video codec value is written for it.
  EXPECT_EQ(store.Find("Software\\Kestrane\\Velmora\\MP3", "Video Codec Id"), nullptr);
}

TEST_F(SettingsTest, InvalidStoredChoicesResetOnlyThatFormat) {
  // Each section holds one rejected or borderline value; only a format holding a rejected value
  // returns to its defaults. Format Id 0x0d is 13, one past the last index 12, so it becomes 0.
  // The missing input folder falls back to Videos.
  WriteStore(
      "REGEDIT4\n\n"
      "[Software\\Kestrane\\Velmora]\n"
      "\"Format Id\"=dword:0000000d\n"
      "\"Input Folder\"=\"/no/such/folder\"\n"
      "\"LaunchConvertBalloonTooltip\"=dword:00000007\n"
      "[Software\\Kestrane\\Velmora\\AVI]\n"
      "\"Video Codec Id\"=dword:00000006\n\"Quality\"=dword:00000010\n"
      "[Software\\Kestrane\\Velmora\\WMV]\n"
      "\"Video Codec Id\"=dword:00000000\n\"Quality\"=\"75\"\n"
      "[Software\\Kestrane\\Velmora\\ASF]\n"
      "\"Audio Channels\"=dword:00000003\n"
      "[Software\\Kestrane\\Velmora\\MOV]\n"
      "\"Audio Channels\"=dword:00000002\n\"Quality\"=dword:00000000\n"
      "[Software\\Kestrane\\Velmora\\MP3]\n"
      "\"Video Codec Id\"=dword:00000063\n\"Quality\"=\" 12abc\"\n"
      "[Software\\Kestrane\\Velmora\\WAV]\n"
      "\"Quality\"=\"abc\"\n\"Audio Codec Id\"=hex:01,00,00,00\n"
      "[Software\\Kestrane\\Velmora\\RM]\n"
      "\"Video Frame Size\"=dword:ffffffff\n");
  FormatCatalogue catalogue;
  MainSettings s = LoadAllSettings(catalogue);
  FormatCatalogue fresh;
  EXPECT_EQ(s.formatId, 0);
  EXPECT_EQ(s.inputFolder, videos_);
  EXPECT_TRUE(s.convertHintPending);
  // AVI (format 0) has codec id 6, so its whole entry resets, including its valid quality 0x10.
  EXPECT_EQ(catalogue.GetFormat(0).GetChoices(), fresh.GetFormat(0).GetChoices());
  EXPECT_EQ(catalogue.GetFormat(1).GetChoices().videoCodecIndex, 0);
  // WMV's quality stored as the string "75" is still read as the number 75.
  EXPECT_EQ(catalogue.GetFormat(1).GetQuality(), 75);
  // ASF (format 2) with 3 audio channels resets as a whole.
  EXPECT_EQ(catalogue.GetFormat(2).GetChoices(), fresh.GetFormat(2).GetChoices());
  EXPECT_EQ(catalogue.GetFormat(5).GetChoices().channelsIndex, 2);
  EXPECT_EQ(catalogue.GetFormat(5).GetQuality(), 0);
  EXPECT_EQ(catalogue.GetFormat(9).GetChoices().videoCodecIndex, 0);  // ignored for audio
  // The MP3 codec 0x63 is ignored for an audio format. The string " 12abc" reads as 12, with the
  // leading blank and trailing letters not counted.
  EXPECT_EQ(catalogue.GetFormat(9).GetQuality(), 12);
  // WAV (11), with a non-numeric quality and a hex-typed codec, resets. So does RM (7), with frame
  // size ffffffff.
  EXPECT_EQ(catalogue.GetFormat(11).GetChoices(), fresh.GetFormat(11).GetChoices());
  EXPECT_EQ(catalogue.GetFormat(7).GetChoices(), fresh.GetFormat(7).GetChoices());
}

TEST_F(SettingsTest, GarbageFileIsLeftAloneByLoadingAndKeptAsideBySaving) {
  // The first entry is a C string, so it ends at its first embedded NUL. The list covers binary
  // bytes, a value outside any section, a bad dword, an unterminated string and an empty file.
  const char* garbage[] = {
      "\x89PNG\r\n\x1a\n\0\0binary",
      "REGEDIT4\n\"Orphan\"=dword:00000001\n",
      "REGEDIT4\n[Software\\Kestrane\\Velmora]\n\"Format Id\"=dword:xyz\n",
      "REGEDIT4\n[Software\\Kestrane\\Velmora]\n\"Output Folder\"=\"unterminated\n",
      "",
  };
  int saves = 0;
  for (const char* text : garbage) {
    SCOPED_TRACE(text);
    WriteStore(text);
    FormatCatalogue catalogue;
    MainSettings s = LoadAllSettings(catalogue);
    EXPECT_EQ(s.formatId, 0);
    EXPECT_EQ(s.outputFolder, videos_);
    // Loading (all velmora-cli ever does) neither writes nor renames the file.
    EXPECT_EQ(ReadBytes(file_), text);
    // The .bad file appears only after the first save has run.
    EXPECT_EQ(fs::exists(file_ + ".bad"), saves > 0);
    // Saving (the desktop program at exit) keeps it aside, never over an earlier backup.
    EXPECT_TRUE(SaveAllSettings(s, catalogue).ok);
    // Numbering starts with the second backup: save 0 goes to .bad, save 1 to .bad-2, save 2 to
    // .bad-3.
    std::string aside = file_ + ".bad" + (saves == 0 ? "" : "-" + std::to_string(saves + 1));
    EXPECT_EQ(ReadBytes(aside), text);
    ++saves;
    RegistryStore store(file_);
    // After moving the old file aside, the save writes a store that parses cleanly.
    EXPECT_EQ(store.Load(), RegistryStore::LoadResult::kOk);
  }
  // The first rejected text is still in .bad after four more saves, so no backup was overwritten.
  EXPECT_EQ(ReadBytes(file_ + ".bad"), garbage[0]);
}

// The registry editor's own export: UTF-16 with its byte-order mark, CR LF, the key under
// HKEY_CURRENT_USER, "Name"=- lines that delete a value, and types the program does not use.
TEST_F(SettingsTest, FilesTheRegistryEditorWritesAreRead) {
  fs::create_directories(home_ / "Out");
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Kestrane\\Velmora]\r\n"
      "\"Output Folder\"=\"" + home_ / "Out" + "\"\r\n"
      "\"Format Id\"=dword:00000008\r\n"
      "\"Input Folder\"=-\r\n"
      "\"Path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Kestrane\\Velmora\\MP4]\r\n"
      "\"Quality\"=dword:00000028\r\n"
      "\"Audio Channels\"=-\r\n";
  // The same text is written three ways: UTF-16 little-endian and big-endian, each after its
  // byte-order mark, and UTF-8 after its mark. All three must load alike.
  std::u16string units = Utf8ToUtf16(text);
  std::string little = "\xFF\xFE", big = "\xFE\xFF";
  for (char16_t u : units) {
    little += static_cast<char>(u & 0xFF);
    little += static_cast<char>(u >> 8);
    big += static_cast<char>(u >> 8);
    big += static_cast<char>(u & 0xFF);
  }
  for (const std::string& bytes : {little, big, "\xEF\xBB\xBF" + text}) {
    WriteStore(bytes);
    FormatCatalogue catalogue;
    MainSettings s = LoadAllSettings(catalogue);
    EXPECT_EQ(s.formatId, 8);
    EXPECT_EQ(s.outputFolder, home_ / "Out");
    // Quality dword 0x28 is 40. The deleted Input Folder and Audio Channels values fall back to
    // Videos and index 0.
    EXPECT_EQ(s.inputFolder, videos_);
    EXPECT_EQ(catalogue.GetFormat(8).GetQuality(), 40);
    EXPECT_EQ(catalogue.GetFormat(8).GetChoices().channelsIndex, 0);
    // Reading a foreign file neither rewrites it nor moves it aside.
    EXPECT_EQ(ReadBytes(file_), bytes);
    EXPECT_FALSE(fs::exists(file_ + ".bad"));
  }
}

TEST_F(SettingsTest, AQualityOutsideItsRangeIsClampedWhenRead) {
  // Quality is limited to 0..100 on load. 0x96 (150) and the string "250" become 100, while
  // ffffffff and 80000000, with the top bit set, become 0 rather than 100.
  struct Case {
    const char* stored;
    int quality;
  } cases[] = {{"dword:00000096", 100}, {"dword:ffffffff", 0}, {"dword:80000000", 0},
               {"dword:00000064", 100}, {"dword:00000000", 0}, {"\"250\"", 100}};
  for (const Case& c : cases) {
    WriteStore(std::string("REGEDIT4\n[Software\\Kestrane\\Velmora]\n"
                           "[Software\\Kestrane\\Velmora\\WAV]\n\"Quality\"=") +
               c.stored + "\n");
    FormatCatalogue catalogue;
    LoadAllSettings(catalogue);
    EXPECT_EQ(catalogue.GetFormat(11).GetQuality(), c.quality) << c.stored;
  }
}

TEST(SettingsBackup, AnEarlierBackupIsNeverReplaced) {
  TempDir dir;
  std::string file = dir / "Velmora.reg";
  WriteBytes(file + ".bad", "first");
  WriteBytes(file + ".bad-2", "second");
  WriteBytes(file, "third");
  // .bad and .bad-2 are taken, so this move goes to .bad-3 and the earlier backups keep their
  // contents.
  EXPECT_EQ(KeepRejectedSettingsAside(file), file + ".bad-3");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(ReadBytes(file + ".bad"), "first");
  EXPECT_EQ(ReadBytes(file + ".bad-2"), "second");
  EXPECT_EQ(ReadBytes(file + ".bad-3"), "third");
  EXPECT_EQ(KeepRejectedSettingsAside(file), "");  // nothing left to move
}

TEST_F(SettingsTest, UnreadableStoreIsNeitherUsedNorReplaced) {
  fs::create_directories(file_);  // a folder where the file should be
  FormatCatalogue catalogue;
  MainSettings s = LoadAllSettings(catalogue);
  EXPECT_EQ(s.formatId, 0);
  SaveResult saved = SaveAllSettings(s, catalogue);
  EXPECT_TRUE(fs::is_directory(file_));
  // The user is told that the choices were not kept, and why.
  EXPECT_FALSE(saved.ok);
  // The error names the store's path and the system's message for the failure.
  EXPECT_NE(saved.error.find(file_), std::string::npos) << saved.error;
  EXPECT_NE(saved.error.find("Is a directory"), std::string::npos) << saved.error;
}

TEST_F(SettingsTest, AFailedSaveSaysWhyAndLeavesTheFileAsItWas) {
  FormatCatalogue catalogue;
  MainSettings s = DefaultMainSettings();
  s.formatId = 3;
  // Nothing is written until the save is asked for.
  {
    // Exchanging in save mode writes nothing by itself; leaving this scope without a save must
    // leave no file behind.
    CRegistryHelper key(kSettingsKey, CRegistryHelper::Mode::kSave, file_);
    ExchangeMainSettings(key, s, catalogue);
  }
  EXPECT_FALSE(fs::exists(file_));

  // plain is written as a file below, so a store inside it fails with ENOTDIR. The 250-character
  // name fits the 255-byte limit, but the temporary name beside it does not.
  struct Case {
    const char* why;
    std::string storeFile;
    const char* cause;
  } cases[] = {
      {"a file where the folder should be", home_ / "plain/Velmora.reg", "Not a directory"},
      {"no room in the name for the temporary file", home_ / std::string(250, 'n'),
       "File name too long"},
  };
  WriteBytes(home_ / "plain", "not a folder");
  for (const Case& c : cases) {
    SaveResult saved = SaveAllSettings(s, catalogue, c.storeFile);
    EXPECT_FALSE(saved.ok) << c.why;
    EXPECT_NE(saved.error.find(c.storeFile), std::string::npos) << c.why << ": " << saved.error;
    EXPECT_NE(saved.error.find(c.cause), std::string::npos) << c.why << ": " << saved.error;
  }
  EXPECT_EQ(ReadBytes(home_ / "plain"), "not a folder");
  // No temporary file carrying the long name may be left in the home's root.
  for (const auto& entry : fs::directory_iterator(home_.root())) {
    EXPECT_EQ(entry.path().filename().string().find(std::string(250, 'n')), std::string::npos);
  }

  // A valid existing store is replaced by the new values, so Format Id 1 becomes 3.
  WriteStore("REGEDIT4\n\n[Software\\Kestrane\\Velmora]\n\"Format Id\"=dword:00000001\n");
  EXPECT_TRUE(SaveAllSettings(s, catalogue).ok);
  EXPECT_NE(ReadBytes(file_).find("\"Format Id\"=dword:00000003"), std::string::npos);
}

TEST_F(SettingsTest, AFifoOrAHugeFileInTheStoresPlaceGivesDefaultsAtOnce) {
  // Opening a FIFO to read waits for a writer: the program would never start.
  fs::create_directories(fs::path(file_).parent_path());
  // The FIFO sits at the store's path. Loading runs on its own thread so the test itself cannot
  // hang in open.
  ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
  std::promise<int> loaded;
  std::future<int> done = loaded.get_future();
  std::thread([&loaded] {
    FormatCatalogue catalogue;
    loaded.set_value(LoadAllSettings(catalogue).formatId);
  }).detach();
  // After 10 seconds without a result, a non-blocking open of the write end releases a reader
  // stuck in open. done.wait then holds the test until set_value has run.
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    close(open(file_.c_str(), O_WRONLY | O_NONBLOCK));  // lets the stuck reader go
    done.wait();
    FAIL() << "loading the settings waited on a FIFO";
  }
  EXPECT_EQ(done.get(), 0);
  FormatCatalogue catalogue;
  MainSettings s = DefaultMainSettings();
  // Saving must fail rather than replace the FIFO.
  EXPECT_FALSE(SaveAllSettings(s, catalogue).ok);
  EXPECT_TRUE(fs::is_fifo(file_)) << "what cannot be read is not replaced";
  fs::remove(file_);

  // A valid file padded to 2 MiB with comments is not one of ours and is not read.
  std::string padding;
  while (padding.size() < (2u << 20)) padding += "; padding padding padding padding\n";
  // 2u << 20 is 2097152 bytes. The comment lines push an otherwise valid store past that, so its
  // AVI quality 0x10 is not read and the default 100 remains.
  WriteStore(
      "REGEDIT4\n\n[Software\\Kestrane\\Velmora]\n[Software\\Kestrane\\Velmora\\AVI]\n"
      "\"Quality\"=dword:00000010\n" +
      padding);
  FormatCatalogue huge;
  LoadAllSettings(huge);
  EXPECT_EQ(huge.GetFormat(0).GetQuality(), 100);
}

TEST(RegistryStoreTest, EveryValueOfAForeignFileSurvivesASave) {
  // The last line asks for a continuation that never comes; saved as it was, it would take in
  // the value written after it ("b" sorts after "a").
  RegistryStore store("/nonexistent");
  ASSERT_TRUE(store.Parse("REGEDIT4\n[K]\n\"b\"=\"x\"\n\"c\"=hex:02,\\\n  03\n\"a\"=hex:01\\\n"));
  RegistryStore again("/nonexistent");
  ASSERT_TRUE(again.Parse(store.Serialize()));
  ASSERT_NE(again.Find("K", "b"), nullptr);
  EXPECT_EQ(again.Find("K", "b")->text, "x");
  // The dangling backslash is not carried into the saved text, so "a" keeps only hex:01 and "b"
  // still reads x.
  EXPECT_EQ(again.Find("K", "a")->text, "hex:01");
  EXPECT_EQ(again.Find("K", "c")->text, "hex:02,\\\n  03");
}

TEST(RegistryHelperTest, ClosedKeyTouchesNothing) {
  TempDir dir;
  // The file does not exist, so the key stays closed; each exchange returns false and leaves the
  // caller's value unchanged.
  CRegistryHelper key("Software\\Missing", CRegistryHelper::Mode::kLoad, dir / "none.reg");
  EXPECT_FALSE(key.IsOpen());
  uint32_t number = 5;
  std::string text = "keep";
  bool flag = true;
  EXPECT_FALSE(key.ExchangeDword("x", number));
  EXPECT_FALSE(key.ExchangeString("x", text));
  EXPECT_FALSE(key.ExchangeBool("x", flag));
  EXPECT_FALSE(key.OpenSubKey("AVI").IsOpen());
  EXPECT_EQ(number, 5u);
  EXPECT_EQ(text, "keep");
  EXPECT_TRUE(flag);
}

TEST(RegistryHelperTest, TypesAreCheckedOnLoad) {
  TempDir dir;
  std::string file = dir / "s.reg";
  WriteBytes(file,
             "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\K]\n\"d\"=dword:0000002a\n"
             "\"s\"=\"text\"\n\"empty\"=\"\"\n\"flag\"=dword:00000002\n");
  // The lowercase path without a root prefix still finds the HKEY_CURRENT_USER\Software\K section.
  CRegistryHelper key("software\\k", CRegistryHelper::Mode::kLoad, file);
  ASSERT_TRUE(key.IsOpen());
  std::string text = "unchanged";
  EXPECT_FALSE(key.ExchangeString("d", text));  // a dword is not a string
  EXPECT_EQ(text, "unchanged");
  EXPECT_TRUE(key.ExchangeString("empty", text));
  EXPECT_EQ(text, "");
  uint32_t number = 0;
  EXPECT_FALSE(key.ExchangeDword("s", number));  // text that is not a number
  // Value names match without regard to case, so "D" finds "d", whose dword 0x2a is 42.
  EXPECT_TRUE(key.ExchangeDword("D", number));
  EXPECT_EQ(number, 42u);
  bool flag = false;
  // A dword of 2 is accepted as a bool and reads as true.
  EXPECT_TRUE(key.ExchangeBool("flag", flag));
  EXPECT_TRUE(flag);
}

}  // namespace
