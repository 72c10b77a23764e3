// The watched-videos dialog: row texts and drawing, selection buttons, OK and Cancel, the live
// preview that follows the pointer, and Clear Videos, which deletes only inside browser caches.
#include <gtest/gtest.h>

#include <filesystem>

#include <QScrollBar>
#include <QWheelEvent>

#include "support/files.h"
#include "support/media.h"
#include "app/preview_ctrl.h"
#include "app/preview_dialog.h"
#include "app/preview_list_box.h"
#include "dialog_test_util.h"
#include "media/frame_loader.h"
#include "skin/buttons.h"
#include "skin/labels.h"

namespace fs = std::filesystem;

namespace {

// Zero and negative durations both show as n/a. Otherwise the text is minutes and seconds, each
// with at least two digits, and minutes are not capped. For example, 6005 s is 100 min 5 s, giving
// "100:05".
TEST(PreviewRowTexts, SizeInWholeKilobytesAndDurationInMinutesAndSeconds) {
  struct Case {
    int32_t seconds;
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {0, "Duration - n/a", "no duration known"},
      {-3, "Duration - n/a", "a negative duration is no duration"},
      {59, "Duration - 00:59", "two digits each, leading zeros"},
      {125, "Duration - 02:05", "minutes and seconds"},
      {4500, "Duration - 75:00", "minutes are not cut at 59"},
      {6005, "Duration - 100:05", "three-digit minutes"},
  };
  for (const Case& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.why;
  // 1023 bytes truncates to 0 KB. 4294967295, the largest unsigned 32-bit value, divided by 1024
  // is 4194303.999 and must truncate to 4194303, without overflow or rounding.
  EXPECT_EQ(SizeText(5000000), "Size - 4882 KB");  // 5,000,000 / 1024, truncated
  EXPECT_EQ(SizeText(1023), "Size - 0 KB");
  EXPECT_EQ(SizeText(4294967295u), "Size - 4194303 KB");
}

// Builds a 64 by 48 picture of one colour, three bytes per pixel in blue, green, red order, so
// 9216 bytes in all. SolidThumbnail(0, 0, 255) is pure red.
std::shared_ptr<const StillPicture> SolidThumbnail(uint8_t b, uint8_t g, uint8_t r) {
  auto still = std::make_shared<StillPicture>();
  still->width = 64;
  still->height = 48;
  for (int i = 0; i < 64 * 48; ++i) still->bgr.insert(still->bgr.end(), {b, g, r});
  return still;
}

// A record of 5,000,000 bytes. Its duration defaults to 0, which a row shows as n/a.
WatchedVideo Record(const std::string& path, const std::string& name, int32_t duration = 0) {
  WatchedVideo record;
  record.path = path;
  record.displayName = name;
  record.size = 5000000;
  record.duration = duration;
  return record;
}

class PreviewDialogTest : public ::testing::Test {
 protected:
  // The dialog is shown for real but kept off the desktop.
  void SetUp() override { dialog.setAttribute(Qt::WA_DontShowOnScreen); }
  void TearDown() override {
    if (dialog.isVisible()) dialog.reject();
    Flush();
  }

  // Rows are set before showing, and events flushed, so row positions are final when read.
  void Show(const std::vector<WatchedVideo>& records) {
    dialog.SetRecords(records);
    dialog.show();
    Flush();
  }

  // Gives a point in viewport coordinates, the space Press, Release and Move work in.
  QPoint RowCentre(int row) {
    CPreviewListBox* list = dialog.List();
    return list->visualItemRect(list->item(row)).center();
  }

  // Returns selected rows in ascending order.
  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    for (int i = 0; i < dialog.List()->count(); ++i) {
      if (dialog.List()->item(i)->isSelected()) rows.push_back(i);
    }
    return rows;
  }

  CPreviewDlg dialog;
};

// Rows are 52 pixels high. The viewport must be an exact multiple of that and taller than four
// rows, so no row is cut. The frame panel starts 3 pixels above and left of the list and ends 5
// pixels past its right and bottom.
TEST_F(PreviewDialogTest, TheListHoldsWholeRowsInsideItsFrame) {
  Show({});
  CPreviewListBox* list = dialog.List();
  EXPECT_EQ(dialog.size(), QSize(480, 429));
  EXPECT_EQ(list->viewport()->height() % 52, 0);
  EXPECT_GT(list->viewport()->height(), 4 * 52);
  EXPECT_EQ(list->pos(), QPoint(14, 115));
  EXPECT_EQ(dialog.FramePanel()->geometry(),
            QRect(QPoint(11, 112), list->size() + QSize(8, 8)));
  EXPECT_EQ(dialog.TitleLabel()->text(), "Add Watched Videos");
  // All five buttons share one row at y = 387.
  for (CNiceButton* button : {dialog.SelectAllButton(), dialog.UnselectAllButton(),
                              dialog.ClearVideosButton(), dialog.OkButton(),
                              dialog.CancelButton()}) {
    EXPECT_EQ(button->y(), 387) << button->text().toStdString();
  }
  EXPECT_EQ(dialog.OkButton()->text(), "OK");
  EXPECT_EQ(dialog.GetSystemMenuLimit(), 30);
}

// The red thumbnail must cover pixels (2, 2) to (65, 49), that is 64 by 48 drawn at offset 2. (0,
// 0) is the white edge. The background near the right changes with selection, and text must appear
// from x = 74.
TEST_F(PreviewDialogTest, RowsShowTheThumbnailOnTheirBackgroundAndTheTexts) {
  WatchedVideo red = Record("/nowhere/a", "clip.mp4", 125);
  red.thumbnail = SolidThumbnail(0, 0, 255);
  Show({red, Record("/nowhere/b", "no picture")});
  CPreviewListBox* list = dialog.List();
  for (bool selected : {false, true}) {
    // Row 0 is rendered once unselected and once selected, so both looks are checked without
    // clicking.
    const QImage row = list->RowImage(0, selected);
    ASSERT_EQ(row.height(), 52);
    EXPECT_EQ(QColor(row.pixel(0, 0)), QColor(Qt::white)) << "the row's edge is white";
    EXPECT_EQ(QColor(row.pixel(2, 2)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(row.pixel(65, 49)), QColor(255, 0, 0));
    const QColor background = selected ? QColor(223, 237, 244) : QColor(246, 246, 247);
    EXPECT_EQ(QColor(row.pixel(row.width() - 10, 48)), background);
    // Some text is drawn from x = 74 in the grey of the rows.
    int textPixels = 0;
    for (int y = 2; y < 50; ++y) {
      // Pixels that differ from the background are counted in x 74 to 199 and y 2 to 49. More than
      // 100 means text was drawn.
      for (int x = 74; x < 200; ++x) textPixels += QColor(row.pixel(x, y)) != background;
    }
    EXPECT_GT(textPixels, 100);
  }
  // Row 1 has no thumbnail, so its thumbnail area must show only the background.
  const QImage bare = list->RowImage(1, false);
  EXPECT_EQ(QColor(bare.pixel(30, 26)), QColor(246, 246, 247)) << "no thumbnail, no picture";
}

// Select All must be harmless on an empty list and must work on one row and on several, including
// a row already selected by a click. Unselect All must clear every row.
TEST_F(PreviewDialogTest, SelectAllAndUnselectAllWithNoneOneAndSeveralRows) {
  Show({});
  dialog.SelectAllButton()->click();
  EXPECT_TRUE(SelectedRows().empty());

  // SetRecords on the shown dialog replaces the rows.
  dialog.SetRecords({Record("/v/1", "one")});
  dialog.SelectAllButton()->click();
  EXPECT_EQ(SelectedRows(), std::vector<int>({0}));
  dialog.UnselectAllButton()->click();
  EXPECT_TRUE(SelectedRows().empty());

  dialog.SetRecords({Record("/v/2", "two"), Record("/v/3", "three")});
  // Press and Release at a row's centre act as a click on it.
  Press(dialog.List()->viewport(), RowCentre(1));
  Release(dialog.List()->viewport(), RowCentre(1));
  EXPECT_EQ(SelectedRows(), std::vector<int>({1}));
  dialog.SelectAllButton()->click();
  EXPECT_EQ(SelectedRows(), std::vector<int>({0, 1, 2}));
  dialog.UnselectAllButton()->click();
  EXPECT_TRUE(SelectedRows().empty());
}

// Clicks toggle rows: clicking 2, 0, 1, 1 leaves 0 and 2 selected. OK returns paths in list order,
// not click order, so "/v/1" comes before "/v/3" although row 2 was clicked first.
TEST_F(PreviewDialogTest, ClicksToggleRowsAndOkReturnsTheirPathsInListOrder) {
  Show({Record("/v/1", "one"), Record("/v/2", "two"), Record("/v/3", "three")});
  for (int row : {2, 0, 1, 1}) {  // the second click on row 1 clears it again
    Press(dialog.List()->viewport(), RowCentre(row));
    Release(dialog.List()->viewport(), RowCentre(row));
  }
  EXPECT_EQ(SelectedRows(), std::vector<int>({0, 2}));
  dialog.OkButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetSelectedPaths(), std::vector<std::string>({"/v/1", "/v/3"}));
  // Whole records come back in the same order, so picked[1] is row 2, "three".
  const std::vector<WatchedVideo> picked = dialog.GetSelectedVideos();
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[1].displayName, "three");
}

// OK with nothing selected accepts with no paths. A second, fresh dialog checks that Cancel after
// Select All rejects and also returns no paths.
TEST_F(PreviewDialogTest, OkWithNothingSelectedAndCancelReturnNoPaths) {
  Show({Record("/v/1", "one"), Record("/v/2", "two")});
  dialog.OkButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.GetSelectedPaths().empty());

  CPreviewDlg second;
  second.setAttribute(Qt::WA_DontShowOnScreen);
  second.SetRecords({Record("/v/1", "one")});
  second.show();
  second.SelectAllButton()->click();
  second.CancelButton()->click();
  EXPECT_EQ(second.result(), QDialog::Rejected);
  EXPECT_TRUE(second.GetSelectedPaths().empty());
}

// Twelve rows overflow the list. A wheel notch sent to the dialog over its title, not over the
// list, must still scroll the list down.
TEST_F(PreviewDialogTest, TheWheelAnywhereInTheDialogScrollsTheList) {
  std::vector<WatchedVideo> records;
  for (int i = 0; i < 12; ++i) records.push_back(Record("/v/" + std::to_string(i), "video"));
  Show(records);
  QScrollBar* bar = dialog.List()->verticalScrollBar();
  ASSERT_EQ(bar->value(), 0);
  const QPoint overTitle(40, 20);
  // An angle delta of (0, -120) is one standard wheel step toward the user, which scrolls
  // downward.
  QWheelEvent wheel(QPointF(overTitle), QPointF(dialog.mapToGlobal(overTitle)), QPoint(),
                    QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&dialog, &wheel);
  EXPECT_GT(bar->value(), 0);
}

// Three short real videos, one of them behind a 4000-byte header as in a cache entry.
class PreviewHoverTest : public PreviewDialogTest {
 protected:
  // Built once for the suite: three 4-second videos at 160x120 and 25 fps, with a key frame at
  // least every 5 frames. "entry" is v2.mp4 behind 4000 bytes of 'h', and "broken.mp4" holds text
  // that is not a video.
  static void SetUpTestSuite() {
    dir = new TempDir;
    for (int i = 0; i < 3; ++i) {
      const std::string name = std::string("v").append(std::to_string(i)).append(".mp4");
      ASSERT_TRUE(MakeMedia(*dir / name,
                            VideoSource("160x120", "25", 4) + FfmpegArgs{"-pix_fmt", "yuv420p", "-g", "5"}));
    }
    WriteBytes(*dir / "entry", std::string(4000, 'h') + ReadBytes(*dir / "v2.mp4"));
    WriteBytes(*dir / "broken.mp4", "not a video at all");
  }
  static void TearDownTestSuite() { delete dir; }

  // Row 2 gets videoOffset 4000, so playback must skip the entry's header. Row 3 is the unreadable
  // file.
  std::vector<WatchedVideo> Records() {
    std::vector<WatchedVideo> records = {Record(*dir / "v0.mp4", "zero"),
                                         Record(*dir / "v1.mp4", "one"),
                                         Record(*dir / "entry", "two"),
                                         Record(*dir / "broken.mp4", "broken")};
    records[2].videoOffset = 4000;
    return records;
  }

  // Checks one pixel just left and one just right of the thumbnail at its vertical centre; both
  // must be (0, 0, 192).
  bool FrameDrawnAround(int row) {
    CPreviewListBox* list = dialog.List();
    const QRect thumb = list->ThumbnailRect(row);
    const QImage shot = list->viewport()->grab().toImage();
    return QColor(shot.pixel(thumb.left() - 1, thumb.center().y())) == QColor(0, 0, 192) &&
           QColor(shot.pixel(thumb.right() + 1, thumb.center().y())) == QColor(0, 0, 192);
  }

  // Shared by every test in the suite; created in SetUpTestSuite and deleted in TearDownTestSuite.
  static TempDir* dir;
};
TempDir* PreviewHoverTest::dir = nullptr;

// Hovering starts playback at once, but the file is opened only at the first Tick. Until then
// there is no loader and the preview stays hidden. The first Tick opens the file near 10 %, which
// is 0.4 s of 4 s (at least 0.3 s is accepted), and shows the preview.
TEST_F(PreviewHoverTest, PointingAtARowFramesItAndPlaysItsPreviewFromTenPercent) {
  Show(Records());
  CPreviewListBox* list = dialog.List();
  PreviewCtrl* preview = list->Preview();
  EXPECT_EQ(list->HoveredRow(), -1);
  EXPECT_FALSE(preview->isVisible());
  EXPECT_EQ(preview->size(), QSize(64, 48));

  Move(list->viewport(), RowCentre(1));
  EXPECT_EQ(list->HoveredRow(), 1);
  EXPECT_TRUE(preview->IsPlaying());
  EXPECT_EQ(preview->Path(), *dir / "v1.mp4");
  EXPECT_EQ(preview->StartPercent(), 10);
  EXPECT_EQ(preview->geometry(), list->ThumbnailRect(1));
  EXPECT_EQ(preview->Loader(), nullptr) << "the file is opened at the first tick";
  EXPECT_FALSE(preview->isVisible()) << "shown with its first frame";
  // Tick is called directly, so the test steps frames itself instead of waiting on the timer.
  preview->Tick();
  ASSERT_NE(preview->Loader(), nullptr);
  EXPECT_TRUE(preview->isVisible());
  EXPECT_GE(preview->Loader()->GetFrameTimeSeconds(), 0.3) << "starts near 10 % of 4 s";
  preview->Tick();
  EXPECT_EQ(preview->FramesShown(), 2);
  // Its picture is the video's, not the black of an empty preview.
  const QImage picture = preview->grab().toImage();
  // Pixel (32, 24), the centre of the 64 by 48 preview, must not be black, so a decoded frame was
  // drawn.
  EXPECT_NE(QColor(picture.pixel(32, 24)), QColor(Qt::black));
  EXPECT_TRUE(FrameDrawnAround(1));

  // On to the next row: the first preview stops and loses its frame, the new one starts over.
  Move(list->viewport(), RowCentre(2));
  // The move to row 2 must drop the old loader and hide the preview until the entry's first frame.
  // That frame comes only if the 4000-byte offset is honoured.
  EXPECT_EQ(list->HoveredRow(), 2);
  EXPECT_EQ(preview->Path(), *dir / "entry");
  EXPECT_EQ(preview->Loader(), nullptr);
  EXPECT_FALSE(preview->isVisible());
  EXPECT_EQ(preview->geometry(), list->ThumbnailRect(2));
  preview->Tick();
  EXPECT_TRUE(preview->isVisible()) << "the video after the entry's header plays";
  // The frame follows the hover: row 1 loses it and row 2 gains it.
  EXPECT_FALSE(FrameDrawnAround(1));
  EXPECT_TRUE(FrameDrawnAround(2));

  // Leaving the list stops the preview and hides it.
  QEvent leave(QEvent::Leave);
  // The Leave event goes straight to the viewport, the widget the pointer moves over.
  QApplication::sendEvent(list->viewport(), &leave);
  EXPECT_EQ(list->HoveredRow(), -1);
  EXPECT_FALSE(preview->IsPlaying());
  EXPECT_FALSE(preview->isVisible());
  EXPECT_EQ(preview->Loader(), nullptr);
  EXPECT_FALSE(FrameDrawnAround(2));
}

// The broken file's first Tick must end playback and show nothing while the row stays hovered. Row
// 0 is then ticked until it stops, capped at 1000 ticks so a preview that never ends fails instead
// of hanging.
TEST_F(PreviewHoverTest, APreviewEndsWithItsVideoAndAnUnreadableFileShowsNone) {
  Show(Records());
  CPreviewListBox* list = dialog.List();
  PreviewCtrl* preview = list->Preview();
  Move(list->viewport(), RowCentre(3));
  preview->Tick();
  EXPECT_FALSE(preview->IsPlaying());
  EXPECT_FALSE(preview->isVisible());
  EXPECT_EQ(list->HoveredRow(), 3) << "the row stays pointed at and selectable";

  Move(list->viewport(), RowCentre(0));
  int ticks = 0;
  while (preview->IsPlaying() && ticks < 1000) {
    preview->Tick();
    ++ticks;
  }
  EXPECT_FALSE(preview->IsPlaying());
  EXPECT_FALSE(preview->isVisible());
  // Starting at 10 % of 4 s leaves 3.6 s, which is 90 frames at 25 per second. Five either way
  // allows for where the seek lands.
  EXPECT_NEAR(ticks, 90, 5) << "the last 90 % of 4 s at 25 frames a second";
}

// Without direct Ticks, the preview's own timer must show three frames within 10 seconds.
// processEvents waits up to 50 ms at a time so the timer can fire.
TEST_F(PreviewHoverTest, TheTimerPlaysThePreviewWithoutHelp) {
  Show(Records());
  CPreviewListBox* list = dialog.List();
  Move(list->viewport(), RowCentre(0));
  QElapsedTimer clock;
  clock.start();
  while (list->Preview()->FramesShown() < 3 && clock.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  EXPECT_GE(list->Preview()->FramesShown(), 3);
  dialog.CancelButton()->click();
  EXPECT_FALSE(list->Preview()->IsPlaying()) << "closing stops the preview";
}

// A home folder with a browser cache and files outside it. HOME is set first, the rest from it.
class ClearVideosTest : public PreviewDialogTest {
 protected:
  // All four variables are saved before any is changed. HOME and the three XDG folders are then
  // pointed into the temporary home, and the cache2/entries folder and a Videos folder are created
  // there.
  void SetUp() override {
    PreviewDialogTest::SetUp();
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* value = std::getenv(name);
      // An unset variable is recorded as nullopt, so TearDown unsets it instead of setting it to
      // an empty value.
      saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    entries = home / ".cache/mozilla/firefox/abcd.default/cache2/entries";
    fs::create_directories(entries);
    fs::create_directories(home / "Videos");
  }
  void TearDown() override {
    // The base teardown closes the dialog before the saved variables are restored.
    PreviewDialogTest::TearDown();
    for (const auto& [name, value] : saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // Writes a small file starting with "FLV" and returns its path, so one call both makes and names
  // a file.
  std::string File(const std::string& path) {
    WriteBytes(path, "FLV\x01 some video");
    return path;
  }

  TempDir home;
  std::string entries;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Five records: two real cache files, one file outside the cache, a path that starts in the cache
// but climbs to Videos through "..", and a symlink in the cache that points outside. No must
// change nothing. Yes must delete only the two cache files and close the dialog rejected, with no
// selection and no rows.
TEST_F(ClearVideosTest, NoLeavesEverythingAndYesDeletesOnlyInsideTheCache) {
  const std::string cached1 = File(entries + "/6F3A11");
  const std::string cached2 = File(entries + "/0B77C2");
  const std::string outside = File(home / "Videos/holiday.flv");
  const std::string escaped = File(home / "Videos/escaped.flv");
  const std::string target = File(home / "Videos/target.flv");
  fs::create_symlink(target, entries + "/link");
  std::vector<WatchedVideo> records = {
      Record(cached1, "a"), Record(outside, "b"),
      Record(entries + "/../../../../../../Videos/escaped.flv", "c"),
      Record(entries + "/link", "d"), Record(cached2, "e")};
  Show(records);
  // Row 1 is selected beforehand, so the test can check that clearing does not return it as a
  // selection.
  dialog.List()->item(1)->setSelected(true);
  {
    // Each answerer lives in its own scope and stops answering when the scope ends, so the second
    // click meets only the Yes answerer.
    MessageBoxAnswerer no(QMessageBox::No);
    dialog.ClearVideosButton()->click();
    ASSERT_EQ(no.Boxes().size(), 1u);
    EXPECT_EQ(no.Boxes()[0].text,
              "This will clear all the videos from your browser cache. Are you sure you wish to "
              "continue?");
    // Yes and No are offered with No as the default, so Enter alone deletes nothing.
    EXPECT_EQ(no.Boxes()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(no.Boxes()[0].defaultButton, QMessageBox::No);
  }
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.List()->count(), 5);
  for (const std::string& path : {cached1, cached2, outside, escaped, target}) {
    EXPECT_TRUE(fs::exists(path)) << path;
  }

  {
    MessageBoxAnswerer yes(QMessageBox::Yes);
    dialog.ClearVideosButton()->click();
    ASSERT_EQ(yes.Boxes().size(), 1u);
  }
  EXPECT_FALSE(fs::exists(cached1));
  EXPECT_FALSE(fs::exists(cached2));
  for (const std::string& path : {outside, escaped, target}) {
    EXPECT_TRUE(fs::exists(path)) << "outside the cache: " << path;
  }
  // is_symlink looks at the link itself, not its target, so the link must still exist.
  EXPECT_TRUE(fs::is_symlink(entries + "/link")) << "a link is not a cached video";
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(dialog.GetSelectedPaths().empty());
  EXPECT_EQ(dialog.List()->count(), 0);
}

// Only the cache folders handed over count. Here that is one other browser's folder, so the file
// in cache2/entries stays although Yes was answered. The dialog still closes.
TEST_F(ClearVideosTest, OnlyTheFoldersItWasGivenCount) {
  const std::string cached = File(entries + "/6F3A11");
  const std::string chrome = home / ".cache/google-chrome/Default/Cache/Cache_Data";
  fs::create_directories(chrome);
  WatchedVideoList list;  // as a search hands it over: its rows and where it looked
  list.videos = {Record(cached, "a")};
  list.cacheFolders = {chrome};  // another browser's cache, not the one holding the file
  dialog.SetVideoList(list);
  // Show sets empty rows after SetVideoList; the cache folders given before must still be the ones
  // used.
  Show({});
  MessageBoxAnswerer yes(QMessageBox::Yes);
  dialog.ClearVideosButton()->click();
  EXPECT_TRUE(fs::exists(cached));
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
