// The advanced settings dialog and its format panels: the tab it opens on, what each panel holds,
// OK against Cancel, and the help page of each tab.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/files.h"
#include "app/adv_settings_dialog.h"
#include "app/format_options_panel.h"
#include "app/help.h"
#include "dialog_test_util.h"
#include "formats/main_settings.h"
#include "skin/buttons.h"
#include "skin/labels.h"
#include "skin/tab_list.h"

namespace {

// Tab indices the tests use. kMp3 is also where audio-only tabs begin: the panel test treats every
// tab from it onward as audio only.
constexpr int kAvi = 0, kMpeg2 = 4, k3gp = 6, kMp4 = 8, kMp3 = 9;

class AdvSettingsTest : public ::testing::Test {
 protected:
  // WA_DontShowOnScreen lets the dialog be shown for real, with visibility and geometry set,
  // without a window appearing on the desktop.
  void SetUp() override { dialog.setAttribute(Qt::WA_DontShowOnScreen); }
  // A dialog left open is rejected here, and pending events are flushed, so the next test starts
  // from a closed dialog.
  void TearDown() override {
    if (dialog.isVisible()) dialog.reject();
    Flush();
  }

  // The tab is set before OpenWindow so the dialog opens on it. The flush lets the panels be shown
  // and placed before the panel for that tab is returned.
  CFormatOptionsPanel* Open(int tab) {
    dialog.SetInitialTab(tab);
    dialog.OpenWindow();
    Flush();
    return dialog.Panels().at(tab);
  }

  // EnsureLayout follows the selection, so the checks after it see the strip and panel as laid out
  // for the new tab.
  void ShowTab(int tab) {
    dialog.TabStrip()->SelectTab(tab);
    dialog.TabStrip()->EnsureLayout();
  }

  CAdvSettingsDialog dialog;
};

TEST_F(AdvSettingsTest, OpensOnTheCurrentFormatsTabWithTheControlsInPlace) {
  CFormatOptionsPanel* mp4 = Open(kMp4);
  CNiceTab* tabs = dialog.TabStrip();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetCurSel(), kMp4);
  ASSERT_EQ(tabs->GetTabCount(), 13);
  // Thirteen tabs need exactly two rows of 19 pixels. The page therefore starts at y = 50 + 2 * 19
  // = 88, which is why 88 is also subtracted in its height.
  EXPECT_EQ(tabs->GetRowCount(), 2) << "thirteen short names take two rows";
  EXPECT_TRUE(mp4->isVisible());
  // Only the selected tab's panel is visible; every other panel is hidden.
  for (int i = 0; i < 13; ++i) {
    if (i != kMp4) {
      EXPECT_FALSE(dialog.Panels()[i]->isVisible()) << i;
    }
  }
  // The page fills the space between the strip and 81 pixels above the bottom.
  EXPECT_EQ(mp4->geometry(), QRect(22, 50 + 2 * 19, 426, dialog.height() - 81 - 88));
  EXPECT_EQ(dialog.TitleLabel()->text(), "Advanced Settings");
  EXPECT_EQ(dialog.TitleLabel()->geometry(), QRect(20, 20, 180, 30));
  EXPECT_EQ(dialog.CreditLabel()->text(), "Using FFmpeg");
  EXPECT_EQ(dialog.OkButton()->text(), "OK");
  EXPECT_EQ(dialog.OkButton()->geometry(), QRect(300, 380, 75, 25));
  EXPECT_EQ(dialog.CancelButton()->geometry(), QRect(380, 380, 75, 25));
  EXPECT_EQ(dialog.HelpButton()->geometry().topLeft(), QPoint(15, 370));
  EXPECT_EQ(dialog.GetSystemMenuLimit(), 50);
}

// Every tab is visited in turn. Tabs before kMp3 must have all three video choosers and tabs from
// kMp3 onward none of them. Every tab has the audio codec and channel choosers at the same place
// in the right column.
TEST_F(AdvSettingsTest, EachTabShowsItsOwnPanelAndAudioOnlyTabsOnlyTheAudioColumn) {
  Open(kAvi);
  for (int tab = 0; tab < 13; ++tab) {
    ShowTab(tab);
    CFormatOptionsPanel* panel = dialog.Panels()[tab];
    EXPECT_TRUE(panel->isVisible()) << tab;
    // The addresses must match, so each panel edits the dialog's own format object rather than a
    // copy.
    EXPECT_EQ(&panel->Format(), &dialog.GetFormat(tab));
    const bool audioOnly = tab >= kMp3;
    EXPECT_EQ(panel->VideoCodecChooser() == nullptr, audioOnly) << tab;
    EXPECT_EQ(panel->FrameRateChooser() == nullptr, audioOnly) << tab;
    EXPECT_EQ(panel->FrameSizeChooser() == nullptr, audioOnly) << tab;
    ASSERT_NE(panel->AudioCodecChooser(), nullptr);
    EXPECT_EQ(panel->AudioCodecChooser()->geometry(), QRect(210, 75, 190, 24));
    EXPECT_EQ(panel->ChannelsChooser()->geometry(), QRect(210, 125, 190, 24));
    QStringList labels;
    // Texts are gathered from every CNiceLabel below the panel, so section titles are found
    // however deeply they are nested.
    for (CNiceLabel* label : panel->findChildren<CNiceLabel*>()) labels << label->text();
    EXPECT_EQ(labels.contains("Video Settings"), !audioOnly) << tab;
    EXPECT_TRUE(labels.contains("Audio Settings")) << tab;
  }
  // The left half of an audio-only panel is the bare grey card.
  ShowTab(kMp3);
  Flush();
  const QImage shot = dialog.Panels()[kMp3]->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(100, 110)), QColor(233, 233, 233));
}

// ChooserTexts reads items in index order, so both the texts and their order must match. The AVI
// lists start with "Same as original".
TEST_F(AdvSettingsTest, ChoosersListTheCataloguesChoicesInItsOrder) {
  CFormatOptionsPanel* avi = Open(kAvi);
  EXPECT_EQ(ChooserTexts(avi->FrameRateChooser()),
            QStringList({"Same as original", "10.00 fps", "15.00 fps", "20.00 fps", "23.98 fps",
                         "24.00 fps", "25.00 fps", "29.97 fps", "30.00 fps"}));
  EXPECT_EQ(ChooserTexts(avi->FrameSizeChooser()),
            QStringList({"Same as original", "320 x 240", "640 x 480", "1024 x 768",
                         "1280 x 1024", "854 x 480", "1280 x 720", "1920 x 1080"}));
  EXPECT_EQ(ChooserTexts(avi->ChannelsChooser()),
            QStringList({"Same as original", "Mono", "Stereo"}));
  // The codec list is checked against the catalogue itself: the counts must be equal, and item 1
  // must show codec 1's display name.
  const auto& codecs = dialog.GetFormat(kAvi).GetVideoCodecs();
  ASSERT_EQ(avi->VideoCodecChooser()->GetCount(), static_cast<int>(codecs.size()));
  EXPECT_EQ(avi->VideoCodecChooser()->GetItem(1).text, QString::fromUtf8(codecs[1].displayName));

  // The 3GP panel already exists after Open, so it is read without showing its tab. Its size list
  // has no "Same as original" entry, and its edit line starts on the first size.
  CFormatOptionsPanel* gp3 = dialog.Panels()[k3gp];
  EXPECT_EQ(ChooserTexts(gp3->FrameSizeChooser()),
            QStringList({"128 x 96", "176 x 144", "352 x 288", "704 x 576", "1408 x 1152"}));
  EXPECT_EQ(gp3->FrameSizeChooser()->EditLine()->Text(), "128 x 96");
}

// The test runs twice: way 0 leaves by Cancel, way 1 by closing. Both must reject, keep the stored
// choices, and reopen showing the stored choices instead of the abandoned picks.
TEST_F(AdvSettingsTest, CancelAndClosingLeaveTheChoicesAndReopeningShowsThem) {
  const FormatChoices before = dialog.GetFormat(kAvi).GetChoices();
  // The stored codec must start at 0, so that choosing item 1 is a real change.
  ASSERT_EQ(before.videoCodecIndex, 0);
  for (int way = 0; way < 2; ++way) {
    CFormatOptionsPanel* avi = Open(kAvi);
    ChooseItem(avi->VideoCodecChooser(), 1);
    ChooseItem(avi->ChannelsChooser(), 2);
    // This confirms the pick reached the panel, so a later 0 means it was discarded and not that
    // it never happened.
    ASSERT_EQ(avi->VideoCodecChooser()->GetCurSel(), 1);
    if (way == 0) {
      dialog.CancelButton()->click();
    } else {
      dialog.close();
    }
    Flush();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.GetFormat(kAvi).GetChoices(), before) << way;
    CFormatOptionsPanel* again = Open(kAvi);
    EXPECT_EQ(again->VideoCodecChooser()->GetCurSel(), 0) << way;
    EXPECT_EQ(again->ChannelsChooser()->GetCurSel(), 0) << way;
    // The reopened dialog is closed so the next round's Open starts from a closed dialog.
    dialog.reject();
    Flush();
  }
}

// OK must store picks on every panel, including one on a tab other than the opening one. Formats
// nobody touched must still equal a fresh catalogue's defaults.
TEST_F(AdvSettingsTest, OkStoresEveryPanelsSelectionsAndTheyAreSavedAtExit) {
  CFormatOptionsPanel* avi = Open(kAvi);
  ChooseItem(avi->VideoCodecChooser(), 1);
  ChooseItem(avi->FrameSizeChooser(), 3);
  ShowTab(kMp3);
  ChooseItem(dialog.Panels()[kMp3]->ChannelsChooser(), 1);
  dialog.OkButton()->click();
  Flush();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetFormat(kAvi).GetChoices().videoCodecIndex, 1);
  EXPECT_EQ(dialog.GetFormat(kAvi).GetChoices().frameSizeIndex, 3);
  EXPECT_EQ(dialog.GetFormat(kMp3).GetChoices().channelsIndex, 1);
  EXPECT_EQ(dialog.GetFormat(kMp4).GetChoices(), FormatCatalogue().GetFormat(kMp4).GetChoices())
      << "untouched formats keep their choices";

  // The dialog's catalogue is saved to a new store and loaded into a fresh catalogue, so the picks
  // must survive the trip through the file.
  TempDir dir;
  const std::string store = dir / "Velmora.reg";
  MainSettings settings = DefaultMainSettings();
  SaveAllSettings(settings, dialog.Catalogue(), store);
  FormatCatalogue reloaded;
  LoadAllSettings(reloaded, store);
  EXPECT_EQ(reloaded.GetFormat(kAvi).GetChoices(), dialog.GetFormat(kAvi).GetChoices());
  EXPECT_EQ(reloaded.GetFormat(kMp3).GetChoices().channelsIndex, 1);
}

// The store is written by hand in REGEDIT4 text form, with values under the MP4 key that the load
// repairs. The panel must then show the default codec item and "640 x 480".
TEST_F(AdvSettingsTest, AChoiceRepairedOnLoadingShowsTheDefaultItem) {
  TempDir dir;
  const std::string store = dir / "Velmora.reg";
  WriteBytes(store,
             "REGEDIT4\r\n\r\n[Software\\Kestrane\\Velmora]\r\n\r\n"
             "[Software\\Kestrane\\Velmora\\MP4]\r\n"
             "\"Video Codec Id\"=dword:00000063\r\n\"Video Frame Size\"=dword:00000001\r\n");
  // The load goes into the dialog's own catalogue before Open, so the panel is built from the
  // repaired values.
  LoadAllSettings(dialog.Catalogue(), store);
  CFormatOptionsPanel* mp4 = Open(kMp4);
  EXPECT_EQ(mp4->VideoCodecChooser()->GetCurSel(), 0);
  EXPECT_EQ(mp4->FrameSizeChooser()->EditLine()->Text(), "640 x 480");
}

// A help folder with every page the catalogue names.
class HelpFolder {
 public:
  // Writes the index page and the per-format pages under an Html subfolder. Each holds minimal
  // HTML, because only the files' existence matters.
  HelpFolder() {
    QDir(dir.path()).mkpath("Html");
    for (const char* page : {"index.htm", "Html/Avi.htm", "Html/Wmv.htm", "Html/Mpeg.htm",
                             "Html/Mp3.htm", "Html/Wma.htm"}) {
      QFile file(dir.filePath(page));
      file.open(QIODevice::WriteOnly);
      file.write("<html></html>");
    }
  }
  QString Page(const char* relative) const { return dir.filePath(relative); }
  // The folder and its pages are removed when the HelpFolder is destroyed.
  QTemporaryDir dir;
};

// Each tab's help must open its format's page, or index.htm where the format has none. Tabs 3 and
// 4 share the MPEG page.
TEST_F(AdvSettingsTest, HelpOpensTheShownFormatsTopicOrTheDefaultPage) {
  HelpFolder help;
  dialog.SetHelpFolder(help.dir.path());
  const char* expected[13] = {"Html/Avi.htm",  "Html/Wmv.htm", "index.htm", "Html/Mpeg.htm",
                              "Html/Mpeg.htm", "index.htm",    "index.htm", "index.htm",
                              "index.htm",     "Html/Mp3.htm", "index.htm", "index.htm",
                              "Html/Wma.htm"};
  // Every file URL handed to QDesktopServices is recorded instead of opened, while this object
  // lives.
  OpenedFiles opened;
  Open(kAvi);
  for (int tab = 0; tab < 13; ++tab) {
    ShowTab(tab);
    dialog.HelpButton()->click();
    // Each click must open exactly one page, so the count after tab t is t + 1.
    ASSERT_EQ(opened.paths.size(), tab + 1);
    EXPECT_EQ(opened.paths.back(), help.Page(expected[tab])) << dialog.GetFormat(tab).GetShortName();
  }
  // F1 asks for the same page as the button.
  ShowTab(kMpeg2);
  // F1 goes to the dialog itself. It must open the same page as the button for the shown tab and
  // leave the dialog open.
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &f1);
  EXPECT_EQ(opened.paths.back(), help.Page("Html/Mpeg.htm"));
  EXPECT_TRUE(dialog.isVisible());
}

// The installed help folder must hold a page for every format in the catalogue. The path rules are
// also checked: backslashes become slashes, a null topic gives index.htm, and a topic that climbs
// out of the folder gives an empty path.
TEST(HelpPages, EveryFormatsPageStandsBesideTheProgram) {
  FormatCatalogue catalogue;
  for (int i = 0; i < catalogue.GetFormatCount(); ++i) {
    const QString page = HelpPagePath(DefaultHelpFolder(), catalogue.GetFormat(i).GetHelpTopic());
    EXPECT_TRUE(QFileInfo(page).isFile()) << page.toStdString();
  }
  EXPECT_EQ(HelpPagePath("/h", "Html\\Mpeg.htm"), "/h/Html/Mpeg.htm");
  EXPECT_EQ(HelpPagePath("/h", nullptr), "/h/index.htm");
  EXPECT_EQ(HelpPagePath("/h", "..\\..\\etc\\passwd"), "") << "never outside the folder";
}

// With an empty help folder, the click must raise exactly one message box with that text, open
// nothing and keep the dialog open. The answerer presses OK on the box.
TEST_F(AdvSettingsTest, HelpThatCannotBeOpenedSaysSoAndTheDialogStaysOpen) {
  QTemporaryDir empty;
  dialog.SetHelpFolder(empty.path());
  OpenedFiles opened;
  MessageBoxAnswerer answerer(QMessageBox::Ok);
  Open(kAvi);
  dialog.HelpButton()->click();
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].text, "Failed to launch help.");
  EXPECT_TRUE(opened.paths.isEmpty());
  EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
