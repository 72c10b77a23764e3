// The main window's layout: size, shape, every control at its place in creation order, the
// texts and fonts, and the title bar buttons.
#include <QFontMetrics>
#include <QMenu>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/velmora_dlg.h"
#include "app/video_player.h"
#include "app_test_util.h"
#include "skin/tab_list.h"

namespace {

// Each test gets a fresh window whose settings file sits in its own temporary folder, so no test
// sees settings written by another.
class WindowTest : public ::testing::Test {
 protected:
  // settings is declared before window, so it is constructed first and the path built from it
  // exists when the window is made. Create() builds every control before a test body runs.
  WindowTest() : window(settings / "Velmora.reg") { window.Create(); }
  TempDir settings;
  CVelmoraDlg window;
};

// Turns left, top, right and bottom edges into a QRect, with width right minus left and height
// bottom minus top. For example, Ltrb(40, 210, 110, 235) is a 70 by 25 rectangle at (40, 210), so
// the table below can be copied edge by edge.
QRect Ltrb(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

// Maps the widget's origin through all its parents into top-level window coordinates and keeps its
// size. Nested controls are therefore compared against the same table as direct children.
QRect InWindow(QWidget* widget) {
  return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The window must be 774 by 652 and unresizable. Its mask must leave out the four corner pixels
// and the pixels one step in diagonally, yet keep points 11 pixels along each edge and the centre.
TEST_F(WindowTest, IsAFixedBorderlessWindowWithCutCorners) {
  EXPECT_EQ(window.size(), QSize(774, 652));
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the window cannot be resized";
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window.windowTitle(), "Velmora");
  const QRegion mask = window.mask();
  // The last column is 773 and the last row 651 for a 774 by 652 window. (1, 1) and (772, 650)
  // check that the cut is deeper than a single pixel.
  for (QPoint corner : {QPoint(0, 0), QPoint(773, 0), QPoint(0, 651), QPoint(773, 651),
                        QPoint(1, 1), QPoint(772, 650)}) {
    EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
  }
  // (11, 0) and (0, 11) lie on the top and left edges just past the cut. (762, 651) and (773, 640)
  // lie on the bottom and right edges 11 pixels from the corner. (387, 326) is half of 774 and
  // 652.
  for (QPoint inside :
       {QPoint(11, 0), QPoint(0, 11), QPoint(387, 326), QPoint(762, 651), QPoint(773, 640)}) {
    EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
  }
}

TEST_F(WindowTest, EveryControlSitsAtItsRectangle) {
  struct Place {
    const char* what;
    QWidget* widget;
    QRect rect;  // in window coordinates; buttons are 25 pixels high
  };
  // Controls without a named accessor are fetched by numeric id through Control. The name in each
  // entry labels the failure message.
  const Place places[] = {
      {"Add File", window.Control(150), Ltrb(40, 210, 110, 235)},
      {"Add YouTube Link", window.Control(174), Ltrb(110, 210, 240, 235)},
      {"Add Watched Video", window.Control(177), Ltrb(240, 210, 370, 235)},
      {"input list", window.InputList(), Ltrb(44, 134, 346, 192)},
      {"duration", window.DurationLabel(), Ltrb(365, 150, 500, 170)},
      {"bit rate", window.BitRateLabel(), Ltrb(365, 170, 500, 190)},
      {"format selector", window.FormatSelector(), Ltrb(35, 298, 300, 322)},
      {"advanced settings", window.Control(161), Ltrb(310, 298, 451, 323)},
      {"size", window.SizeLabel(), Ltrb(365, 405, 500, 421)},
      {"quality slider", window.QualitySlider(), Ltrb(35, 383, 337, 436)},
      {"output folder", window.OutputFolderLabel(), Ltrb(60, 491, 340, 511)},
      {"output folder button", window.Control(153), Ltrb(350, 487, 491, 512)},
      {"help", window.Control(9), Ltrb(15, 540, 54, 565)},
      {"progress", window.Progress(), Ltrb(60, 550, 750, 570)},
      {"status", window.StatusLabel(), Ltrb(525, 467, 740, 524)},
      {"convert", window.Control(152), Ltrb(550, 280, 710, 440)},
      {"minimize", window.Control(359), Ltrb(680, 0, 727, 25)},
      {"close", window.Control(2), Ltrb(727, 0, 783, 25)},
      {"preview", window.Player(), Ltrb(530, 95, 742, 215)},
      {"preview slider", window.PreviewSeekBar(), Ltrb(530, 221, 742, 241)},
      {"stop", window.Control(352), Ltrb(647, 243, 676, 268)},
      {"play", window.Control(353), Ltrb(596, 243, 625, 268)},
  };
  for (const Place& place : places) {
    // A missing control stops this test here instead of passing null to InWindow.
    ASSERT_NE(place.widget, nullptr) << place.what;
    EXPECT_EQ(InWindow(place.widget), place.rect) << place.what;
  }
}

// QObject keeps children in the order they were added, so this list checks the order in which the
// top-level controls were created.
TEST_F(WindowTest, TopLevelControlsAreCreatedInLayoutOrder) {
  std::vector<std::string> order;  // the window's own controls, not its menu
  for (QObject* child : window.children()) {
    // Only named widget children count. Non-widget objects, the menu and unnamed widgets are
    // skipped, so adding one of those leaves the expected list unchanged.
    if (child->isWidgetType() && !qobject_cast<QMenu*>(child) && !child->objectName().isEmpty()) {
      order.push_back(child->objectName().toStdString());
    }
  }
  const std::vector<std::string> expected = {
      "image235",      "image236",      "image237",  "image247",  "image254",  "image262",
      "button9",       "progress",      "image272",  "button152", "button359", "button2",
      "previewPlayer", "previewSlider", "button352", "button353"};
  EXPECT_EQ(order, expected);
}

TEST_F(WindowTest, TextsColoursAndFontsAreReadable) {
  // These are the texts the labels show before any file is added.
  EXPECT_EQ(window.DurationLabel()->text(), "Duration: n/a");
  EXPECT_EQ(window.BitRateLabel()->text(), "Bit Rate: n/a");
  EXPECT_EQ(window.SizeLabel()->text(), "File Size: n/a");
  EXPECT_EQ(window.StatusLabel()->text(), "Ready");
  // The casts must succeed before the text checks below dereference them.
  for (int id : {150, 174, 177}) {
    auto* button = qobject_cast<QAbstractButton*>(window.Control(id));
    ASSERT_NE(button, nullptr);
  }
  EXPECT_EQ(qobject_cast<QAbstractButton*>(window.Control(150))->text(), "Add File");
  EXPECT_EQ(qobject_cast<QAbstractButton*>(window.Control(174))->text(), "Add Link");
  EXPECT_EQ(qobject_cast<QAbstractButton*>(window.Control(177))->text(), "Add Watched Video");
  // The three fact labels share the same font: Arial at 8 points.
  for (CNiceLabel* label : {window.DurationLabel(), window.BitRateLabel(), window.SizeLabel()}) {
    EXPECT_EQ(label->TextFont().family(), "Arial");
    EXPECT_EQ(label->TextFont().pointSizeF(), 8);
  }
  EXPECT_EQ(window.StatusLabel()->TextFont().family(), "Verdana");
  EXPECT_EQ(window.StatusLabel()->TextFont().pointSizeF(), 11);
  EXPECT_EQ(window.OutputFolderLabel()->TextFont().pointSizeF(), 8);
  // The longest texts the fact labels show fit their rectangles.
  const struct {
    CNiceLabel* label;
    QString text;
  } longest[] = {{window.DurationLabel(), "Duration: 99:59:59"},
                 {window.BitRateLabel(), "Bit Rate: 99999 kbps"},
                 {window.SizeLabel(), "File Size: 9999.9 MB"}};
  for (const auto& [label, text] : longest) {
    QFontMetrics metrics(label->TextFont());
    EXPECT_LE(metrics.horizontalAdvance(text), label->width()) << text.toStdString();
    EXPECT_LE(metrics.height(), label->height()) << text.toStdString();
  }
  // The status label holds its three lines during a run.
  QFontMetrics status(window.StatusLabel()->TextFont());
  EXPECT_LE(status.lineSpacing() * 3, window.StatusLabel()->height());
}

// The status text ends in a newline. Its first line is too wide and must be cut with U+2026 while
// every line stays within the label's width.
TEST_F(WindowTest, LongStatusLinesEndInAnEllipsisWithTheWholeTextAsTooltip) {
  const std::string whole =
      "Converting \"A holiday film with a rather long name, part 2\"\nTime elapsed: 00:04\n";
  window.SetStatus(whole, true);
  CNiceLabel* label = window.StatusLabel();
  // The trailing newline of whole yields a third, empty element. That is why three parts are
  // expected although only two lines carry text.
  const QStringList lines = label->text().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Converting \"A holiday"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith(QChar(0x2026))) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "Time elapsed: 00:04");
  const QFontMetrics metrics(label->TextFont());
  for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), label->width());
  // The tooltip holds the whole text without its final newline, so exactly one character is
  // dropped from whole.
  EXPECT_EQ(label->toolTip().toStdString(), whole.substr(0, whole.size() - 1));
  // A status that fits is shown as it is, without a tooltip.
  window.SetStatus("Ready", true);
  EXPECT_EQ(label->text(), "Ready");
  EXPECT_TRUE(label->toolTip().isEmpty());
}

// Format 8's title must be elided, with the full title as tooltip. Switching to format 3's short
// title must show it unchanged and clear that tooltip again.
TEST_F(WindowTest, LongFormatTitlesAreElidedWithTheWholeTitleAsTooltip) {
  ASSERT_EQ(window.FormatSelector()->GetCount(), 13);
  CCustomComboEditLine* line = window.FormatSelector()->EditLine();
  window.SelectFormat(8);
  EXPECT_EQ(line->Text(), "MP4 for iPod/PSP (MPEG4 + AAC)");
  EXPECT_TRUE(line->IsElided());
  EXPECT_TRUE(line->ShownText().endsWith(QChar(0x2026))) << line->ShownText().toStdString();
  EXPECT_EQ(line->toolTip(), "MP4 for iPod/PSP (MPEG4 + AAC)");
  QFontMetrics metrics(line->font());
  window.SelectFormat(3);
  EXPECT_EQ(line->Text(), "MPEG");
  EXPECT_FALSE(line->IsElided());
  EXPECT_TRUE(line->toolTip().isEmpty());
}

TEST_F(WindowTest, LinkButtonsAreShownAndTheTitleButtonsWork) {
  // Links and watched videos have their buttons (hidden in the first design).
  for (int id : {174, 177}) {
    // Both buttons must be visible and usable.
    EXPECT_FALSE(window.Control(id)->isHidden());
    EXPECT_TRUE(window.Control(id)->isEnabled());
  }
  EXPECT_EQ(qobject_cast<QAbstractButton*>(window.Control(174))->text().toStdString(), "Add Link");
  // The window is shown and visibility is awaited before the title buttons are clicked, so
  // minimizing and closing act on a window that is really on screen.
  window.show();
  ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
  qobject_cast<QAbstractButton*>(window.Control(359))->click();
  EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
  // The window is restored first, so the close check starts from a normal, visible window.
  window.showNormal();
  qobject_cast<QAbstractButton*>(window.Control(2))->click();
  EXPECT_FALSE(window.isVisible());
  // Closing must reject, so a caller cannot mistake it for acceptance.
  EXPECT_EQ(window.result(), QDialog::Rejected);
}

// The callback is set up before the click because it must run while the settings dialog is open.
// tab stays -1 if the dialog never opens, and becomes -2 if it has no tab strip.
TEST_F(WindowTest, AdvancedSettingsOpenOnTheCurrentFormat) {
  window.SelectFormat(8);
  int tab = -1;
  WhenOpen<CAdvSettingsDialog>([&](CAdvSettingsDialog* dialog) {
    tab = dialog->TabStrip() != nullptr ? dialog->TabStrip()->GetCurSel() : -2;
    dialog->reject();
  });
  qobject_cast<QAbstractButton*>(window.Control(161))->click();
  EXPECT_EQ(tab, 8);
  EXPECT_EQ(window.FormatId(), 8);
  // Addresses are compared, not contents. The dialog's pages and the window must share one
  // catalogue object, so choices made there are the ones the window uses.
  EXPECT_EQ(&window.FormatPages().Catalogue(), &window.Catalogue()) << "one set of formats";
}

// Player and seek bar must point at each other, and the thumb starts hidden. The player's 212 by
// 120 size equals the preview rectangle 530 to 742 by 95 to 215 in the layout test.
TEST_F(WindowTest, ThePreviewAndItsSliderKnowEachOther) {
  EXPECT_EQ(window.Player()->Slider(), window.PreviewSeekBar());
  EXPECT_EQ(window.PreviewSeekBar()->Player(), window.Player());
  EXPECT_FALSE(window.PreviewSeekBar()->IsThumbVisible());
  EXPECT_EQ(window.Player()->size(), QSize(212, 120));
}

}  // namespace
