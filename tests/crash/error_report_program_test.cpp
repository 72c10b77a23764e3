/*
 * Runs the ErrorReport program as a separate process, with a private home and environment, against
 * a UTF-16 crash report and run log written in SetUp. The tests cover the one-line notice printed
 * when there is neither display nor terminal, usage errors with exit code 2, saving files into
 * .tar.gz archives that tar then lists or extracts, failure on a missing file, the Qt dialog under
 * the offscreen platform, and the terminal mode, whose suggested command is run through the shell.
 * Each test gets a new fixture, so the saved folder always starts empty.
 */
#include <random>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/process.h"
#include "tools/error_report/report_dialog.h"

namespace {

namespace fs = std::filesystem;

// A crash report and a run log as the program writes them, and the reporter to run on them.
class ErrorReportProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file starts with the little-endian byte order mark, then the text as UTF-16LE. The " \n"
    // inside the text is shown as two lines in the dialog test and found on one line in the
    // terminal test.
    WriteBytes(report_, std::string("\xFF\xFE", 2) + Utf16(u"velmora caused an Access Violation"
                                                           u" (0x0000000b) \nin module libc.so.6"));
    WriteBytes(log_, std::string("\xFF\xFE", 2) + Utf16(u" --- Log Started ---\r\n"));
    fs::create_directories(saved_);
  }
  static std::string Utf16(const std::u16string& text) {
    std::string bytes;
    // Each unit becomes two bytes, low byte first: u'A' (0x41) gives 0x41 then 0x00.
    for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
  }
  // Runs `argv` in the private home, standard output and error together (never a terminal).
  ProcessResult RunPrivately(std::vector<std::string> argv) {
    // RunPrivately takes `argv` by value, so Run can prepend the program path to its own copy.
    Command command(std::move(argv));
    command.environment = dir_.Environment();
    // Standard output and error are merged, so error messages are checked in `out` like ordinary
    // output.
    command.output = OutputMode::kMerged;
    return RunProcess(command);
  }
  ProcessResult Run(std::vector<std::string> args) {
    // Run inserts the program path as argv[0]; the test's arguments follow it unchanged.
    args.insert(args.begin(), std::string(VELMORA_BIN_DIR) + "/ErrorReport");
    return RunPrivately(args);
  }
  // The names in the archive, one a line, as tar lists them.
  std::string ListArchive(const std::string& archive) {
    // tar lists names in archive order, so the expected strings also check that the report is
    // stored before the log.
    return RunPrivately({"tar", "-tzf", archive}).out;
  }

  // Members are initialised in declaration order, so dir_ exists before the paths below are joined
  // onto it.
  PrivateHome dir_;
  std::string report_ = dir_ / "ERRORLOG.TXT";
  std::string log_ = dir_ / "Velmora_log.txt";
  std::string saved_ = dir_ / "saved";
};

TEST_F(ErrorReportProgramTest, WithoutDisplayOrTerminalWritesOneLineAndEnds) {
  // Without a display or terminal, the first argument is the title and the rest are files. The
  // second run shows that "/s" is left out of the listed files.
  ProcessResult r = Run({"Velmora 1.0.0", report_, log_});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Velmora 1.0.0: error report files: " + report_ + " " + log_ + "\n");
  r = Run({"Velmora 1.0.0", "/s", log_});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Velmora 1.0.0: error report files: " + log_ + "\n");
}

TEST_F(ErrorReportProgramTest, UsageErrorsExit2) {
  // These are: no arguments at all, a title with no files, a title with only "/s", and "--save-to"
  // with no value after it.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"Velmora"}, {"Velmora", "/s"}, {"Velmora", report_, "--save-to"}}) {
    ProcessResult r = Run(args);
    EXPECT_EQ(r.code, 2) << r.out;
    // rfind from position 0 is a starts-with test: every usage message begins with the program
    // name.
    EXPECT_EQ(r.out.rfind("ErrorReport: ", 0), 0u) << r.out;
  }
}

TEST_F(ErrorReportProgramTest, SavesBothFilesIntoOneArchiveAndNeverReplacesOne) {
  // Given a folder, the program chooses the archive name itself and prints its full path as the
  // only line of output.
  ProcessResult first = Run({"--save-to", saved_, "Velmora 1.0.0", report_, log_});
  ASSERT_EQ(first.code, 0) << first.out;
  std::string archive = saved_ + "/Velmora error report.tar.gz";
  EXPECT_EQ(first.out, archive + "\n");
  EXPECT_EQ(ListArchive(archive), "ERRORLOG.TXT\nVelmora_log.txt\n");

  // A second save picks a free name; naming an existing archive is refused and leaves it alone.
  ProcessResult second = Run({"--save-to", saved_, "Velmora 1.0.0", "/s", log_});
  // The same folder again yields the name with " (1)" added, because the first archive is never
  // overwritten.
  EXPECT_EQ(second.out, saved_ + "/Velmora error report (1).tar.gz\n");
  std::string before = ReadBytes(archive);
  // Naming the existing archive directly gives exit code 1 and an "already exists" message, and
  // the archive keeps its bytes.
  ProcessResult refused = Run({"--save-to", archive, "Velmora 1.0.0", "/s", log_});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("already exists"), std::string::npos) << refused.out;
  EXPECT_EQ(ReadBytes(archive), before);
}

TEST_F(ErrorReportProgramTest, ArchiveHoldsTheFilesByteForByte) {
  // A fixed seed keeps the random contents the same on every run, so a failure repeats.
  std::mt19937 random(7);
  std::vector<std::string> files;
  // The sizes sit at and around tar's 512-byte block boundary, plus an empty file and one spanning
  // many blocks.
  for (size_t size : {0, 1, 511, 512, 513, 70000}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    files.push_back(dir_ / ("file" + std::to_string(size) + ".bin"));
    WriteBytes(files.back(), bytes);
  }
  files.push_back(dir_ / "sub/file0.bin");  // the same name twice is kept apart
  fs::create_directories(dir_ / "sub");
  WriteBytes(files.back(), "other");
  std::vector<std::string> args{"--save-to", saved_ + "/all.tar.gz", "App"};
  args.insert(args.end(), files.begin(), files.end());
  ASSERT_EQ(Run(args).code, 0);

  fs::create_directories(dir_ / "x");
  // The archive is unpacked with the system tar into a separate folder, so the comparison does not
  // depend on this program reading its own output.
  ProcessResult x = RunPrivately({"tar", "-xzf", saved_ + "/all.tar.gz", "-C", dir_ / "x"});
  ASSERT_EQ(x.code, 0) << x.out;
  for (size_t i = 0; i + 1 < files.size(); ++i) {
    std::string name = fs::path(files[i]).filename().string();
    EXPECT_EQ(ReadBytes(dir_ / ("x/" + name)), ReadBytes(files[i])) << name;
  }
  EXPECT_EQ(ReadBytes(dir_ / "x/2-file0.bin"), "other");
}

TEST_F(ErrorReportProgramTest, MissingFileFailsAndLeavesNoArchive) {
  // One listed file does not exist, so the save fails with exit code 1 and the message names that
  // file.
  ProcessResult r = Run({"--save-to", saved_, "Velmora", report_, dir_ / "gone.txt"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("gone.txt"), std::string::npos) << r.out;
  // An empty saved folder shows that no partial archive is left after the failure.
  EXPECT_TRUE(fs::is_empty(saved_));
}

TEST_F(ErrorReportProgramTest, DialogShowsTheFilesAndSavesThem) {
  // The test runner's environment may not name the platform; never reach for a real display.
  ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps a reference to argc, so it must be a variable that outlives the application
  // object.
  int argc = 1;
  char name[] = "error_report_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  // The dialog is given the title and both files directly, without starting a separate process.
  ErrorReportDialog dialog({"Velmora 1.0.0", {report_, log_}, false, ""});
  dialog.show();
  ASSERT_EQ(dialog.tabs()->count(), 2);
  EXPECT_EQ(dialog.tabs()->tabText(0), "ERRORLOG.TXT");
  EXPECT_EQ(dialog.tabs()->tabText(1), "Velmora_log.txt");
  // qobject_cast returns null if the first tab is not a plain text editor, and the ASSERT stops
  // the test before dereferencing it.
  auto* text = qobject_cast<QPlainTextEdit*>(dialog.tabs()->widget(0));
  ASSERT_NE(text, nullptr);
  // The editor shows the report decoded from UTF-16, with the byte order mark gone and the line
  // break kept.
  EXPECT_EQ(text->toPlainText().toStdString(),
            "velmora caused an Access Violation (0x0000000b) \nin module libc.so.6");
  EXPECT_EQ(dialog.windowTitle(), "Velmora 1.0.0 Error Report");

  QString archive = QString::fromStdString(saved_ + "/chosen.tar.gz");
  QString error;
  // SaveTo's second argument says whether overwriting was confirmed. The first save creates the
  // file, an unconfirmed second save is refused, and a confirmed one succeeds.
  ASSERT_TRUE(dialog.SaveTo(archive, false, &error)) << error.toStdString();
  EXPECT_EQ(ListArchive(archive.toStdString()), "ERRORLOG.TXT\nVelmora_log.txt\n");
  EXPECT_FALSE(dialog.SaveTo(archive, false, &error));  // not confirmed: kept
  EXPECT_TRUE(dialog.SaveTo(archive, true, &error));    // confirmed in the file dialog
}

TEST_F(ErrorReportProgramTest, OnATerminalTellsWhatHappenedAndHowToKeepIt) {
  // A folder name that needs quoting for the shell.
  std::string folder = dir_ / "it's a \"folder\" $HOME";
  // The folder name contains an apostrophe, double quotes and "$HOME", which the shell would
  // otherwise split or expand.
  fs::create_directories(folder);
  fs::copy_file(report_, folder + "/ERRORLOG.TXT");
  fs::copy_file(log_, folder + "/Velmora_log.txt");
  Command command{std::string(VELMORA_BIN_DIR) + "/ErrorReport", "Velmora 1.0.0",
                  folder + "/ERRORLOG.TXT", folder + "/Velmora_log.txt"};
  command.environment = dir_.Environment();
  // Terminal mode makes the program explain itself instead of printing the one-line notice.
  command.output = OutputMode::kTerminal;
  std::string out = RunProcess(command).out;
  // Carriage returns are removed before matching, so only the text itself is compared.
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  EXPECT_NE(out.find("velmora caused an Access Violation (0x0000000b) in module libc.so.6"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Nothing has been sent anywhere."), std::string::npos) << out;
  // The command it suggests works as printed.
  size_t start = out.find(" --save-to ~ ");
  // The suggested command is the line that contains " --save-to ~ ".
  ASSERT_NE(start, std::string::npos) << out;
  // If no newline comes before the match, rfind gives npos, and npos + 1 wraps to 0, the start of
  // the output.
  start = out.rfind('\n', start) + 1;
  std::string suggested = out.substr(start, out.find('\n', start) - start);
  // Running the line through /bin/sh tests the quoting and the "~" as the shell sees them. The
  // private environment makes "~" the private home, where the archive is expected.
  ProcessResult r = RunPrivately({"/bin/sh", "-c", suggested});  // the shell is what runs it
  EXPECT_EQ(r.code, 0) << suggested << "\n" << r.out;
  EXPECT_EQ(ListArchive(dir_.HomeDir() + "/Velmora error report.tar.gz"),
            "ERRORLOG.TXT\nVelmora_log.txt\n");
}

}  // namespace
