// The result and notice dialogs: the converted files by name, opening one and its folder through
// the desktop (a stand-in opener forces the failures a real desktop may or may not show), the
// Flash notice's answers, and the About box.
#include "app/dialogs.h"

#include <cstdlib>
#include <filesystem>

#include <QListWidget>
#include <gtest/gtest.h>

#include "app_test_util.h"
#include "diag/log.h"
#include "skin/buttons.h"
#include "skin/labels.h"

namespace {

// Puts an "xdg-open" first in PATH that writes its arguments to a file and exits with `code`,
// and opens a run log in a temporary folder.
class DesktopTest : public ::testing::Test {
 protected:
  // PATH is prefixed with the temporary folder so the xdg-open written by MakeOpener is found
  // before any installed one; the prompter is installed so message texts can be read from
  // prompter.Texts().
  void SetUp() override {
    oldPath_ = std::getenv("PATH");
    setenv("PATH", (dir.path().string() + ":" + oldPath_).c_str(), 1);
    ASSERT_TRUE(OpenLog(logPath.c_str()));
    prompter.Install();
  }
  void TearDown() override {
    // Restoring PATH and closing the log keep later tests from reaching this test's opener or
    // writing into its folder.
    setenv("PATH", oldPath_.c_str(), 1);
    CloseLog();
  }
  // The script writes each argument on its own line to argsFile and exits with code, so tests can
  // read what was opened and choose success or failure.
  void MakeOpener(int code) {
    const std::string opener = dir / "xdg-open";
    WriteBytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile + "'\nexit " +
                           std::to_string(code) + "\n");
    // owner_all makes the script executable; without it the shell could not run it from PATH.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  }
  std::string Log() { return ReadUtf16File(logPath); }

  TempDir dir;
  std::string argsFile = dir / "opener-args";
  std::string logPath = dir / "log.txt";
  RecordingPrompter prompter;

 private:
  std::string oldPath_;
};

// The dialog is filled through its public fields and InitDialog, without being shown.
TEST(SuccessDialog, ListsTheOutputsByNameAndSelectsTheFirst) {
  CSuccessDlg dialog;
  dialog.outputs = {"/videos/holiday 2009.avi", "/videos/concert.live.avi"};
  dialog.statusText = "2 files were converted.";
  dialog.InitDialog();
  ASSERT_EQ(dialog.List()->count(), 2);
  // The expected texts show the folder and only the last extension removed; concert.live keeps its
  // inner dot.
  EXPECT_EQ(dialog.List()->item(0)->text(), "holiday 2009");
  EXPECT_EQ(dialog.List()->item(1)->text(), "concert.live");
  EXPECT_EQ(dialog.List()->currentRow(), 0);
  EXPECT_TRUE(dialog.PlayButton()->isEnabled());
  EXPECT_TRUE(dialog.OpenFolderButton()->isEnabled());
  EXPECT_EQ(dialog.StatusLabel()->text(), "2 files were converted.");
  EXPECT_EQ(dialog.StatusLabel()->TextFont().pointSizeF(), 10);
  EXPECT_EQ(dialog.windowTitle(), "Velmora");
}

TEST(SuccessDialog, WithoutOutputsItsButtonsAreDisabled) {
  CSuccessDlg dialog;
  dialog.statusText = "No files were converted.";
  dialog.show();  // loads the controls as it opens
  EXPECT_EQ(dialog.List()->count(), 0);
  EXPECT_FALSE(dialog.PlayButton()->isEnabled());
  EXPECT_FALSE(dialog.OpenFolderButton()->isEnabled());
  EXPECT_EQ(dialog.StatusLabel()->text(), "No files were converted.");
  dialog.PlaySelected();  // nothing selected: nothing happens
  dialog.OpenSelectedFolder();
}

TEST_F(DesktopTest, PlayVideoOpensTheSelectedOutputWithTheDefaultProgram) {
  MakeOpener(0);
  CSuccessDlg dialog;
  const std::string second = dir / "second clip.mp4";
  dialog.outputs = {dir / "first.mp4", second};
  dialog.InitDialog();
  // Row 1 is chosen so the test proves that the selected output, not the first, is opened.
  dialog.List()->setCurrentRow(1);
  dialog.PlaySelected();
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(argsFile); }));
  // The pause lets the script finish writing after the file appears, before its contents are
  // compared.
  Pump(100);
  EXPECT_EQ(ReadBytes(argsFile), second + "\n");
  EXPECT_NE(Log().find("[shellexec] " + second), std::string::npos);
  EXPECT_TRUE(prompter.Texts().empty());
}

TEST_F(DesktopTest, NoProgramForTheFormatIsLoggedAndShown) {
  MakeOpener(3);  // what xdg-open answers when no program can open the file
  CSuccessDlg dialog;
  dialog.outputs = {dir / "clip.rm"};
  dialog.InitDialog();
  dialog.PlaySelected();
  ASSERT_TRUE(WaitFor([&] { return !prompter.Texts().empty(); }));
  EXPECT_EQ(prompter.Texts().front(),
            "There is no player associated with this file format on your computer.");
  // The opener's exit code appears in the log as the error number.
  EXPECT_NE(Log().find("ShellExecute error=3"), std::string::npos);
}

TEST_F(DesktopTest, OpenFolderShowsTheFileOrOpensItsFolder) {
  MakeOpener(0);
  const std::string folder = dir / "my videos";
  std::filesystem::create_directory(folder);
  const std::string output = folder + "/clip one.avi";
  CSuccessDlg dialog;
  dialog.outputs = {output};
  dialog.InitDialog();
  dialog.OpenSelectedFolder();
  EXPECT_NE(Log().find("[shellexec] /select,\"" + output + "\""), std::string::npos)
      << "a path with spaces is passed whole";
  // Without a file manager on the session bus, the folder is opened.
  if (WaitFor([&] { return std::filesystem::exists(argsFile); }, 6000)) {
    // When the opener does run, it gets the folder, not the file.
    EXPECT_EQ(ReadBytes(argsFile), folder + "\n");
  }
  EXPECT_TRUE(prompter.Texts().empty());
}

TEST_F(DesktopTest, AFolderThatCannotBeShownIsReported) {
  MakeOpener(4);
  CSuccessDlg dialog;
  dialog.outputs = {dir / "clip.avi"};
  dialog.InitDialog();
  dialog.OpenSelectedFolder();
  // A file manager on the session bus can answer in place of the opener, so no error appears and
  // the test is skipped rather than failed.
  if (!WaitFor([&] { return !prompter.Texts().empty(); }, 6000)) {
    GTEST_SKIP() << "a file manager on the session bus showed the file";
  }
  EXPECT_EQ(prompter.Texts().front(), "Could not launch explorer.");
  EXPECT_NE(Log().find("ShellExecute error=4"), std::string::npos);
}

TEST(SwfNotice, FirstButtonIsOkSecondAndCloseAreCancel) {
  const QString notice =
      "Failed to convert file movie.swf\n\nThis is an SWF file. While Velmora can convert some "
      "raster-only SWF files, it is not dedicated to this task and cannot convert vector SWF "
      "files. We have however a product specifically designed to easily convert SWF files. Do "
      "you want to try it out?";
  const struct {
    int button;  // 1 first, 2 second, 0 the close command
    int result;
  } cases[] = {{1, QDialog::Accepted}, {2, QDialog::Rejected}, {0, QDialog::Rejected}};
  // Each case uses a fresh dialog, clicks one button or rejects for the close command, and checks
  // the dialog's result.
  for (const auto& c : cases) {
    CSwfConverterDlg dialog(notice);
    EXPECT_EQ(dialog.FirstButton()->text(), "Yes, Download Dravenn");
    EXPECT_EQ(dialog.SecondButton()->text(), "No, thank you");
    dialog.show();
    if (c.button == 1) dialog.FirstButton()->click();
    if (c.button == 2) dialog.SecondButton()->click();
    // reject() plays the close command and is expected to give Rejected, like the second button.
    if (c.button == 0) dialog.reject();
    EXPECT_EQ(dialog.result(), c.result) << c.button;
  }
  // The whole notice fits its label, and the buttons lie below it inside the dialog.
  CSwfConverterDlg dialog(notice);
  CNiceLabel* text = dialog.TextLabel();
  QFontMetrics metrics(text->TextFont());
  // The height needed to word-wrap the notice at the label's width must not exceed the label's
  // height, so no line is cut off.
  EXPECT_LE(
      metrics.boundingRect(QRect(0, 0, text->width(), 10000), Qt::TextWordWrap, notice).height(),
      text->height());
  // The first button's top must lie below the label's last row and its bottom within the dialog.
  EXPECT_GT(dialog.FirstButton()->y(), text->geometry().bottom());
  EXPECT_LE(dialog.FirstButton()->geometry().bottom(), dialog.height());
}

TEST(AboutBox, ShowsTheVersionAndLinksToFfmpeg) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), "Velmora 3.4.0.89");
  ASSERT_NE(about.Link(), nullptr);
  EXPECT_EQ(about.Link()->text(), "Using FFmpeg");
  EXPECT_EQ(about.Link()->GetUrl(), "https://ffmpeg.org/");
  // The expected colour is the palette's kLinkNormal, the colour of a link not hovered or pressed.
  EXPECT_EQ(about.Link()->TextColor(), QColor(0, 0, 255));
}

}  // namespace
