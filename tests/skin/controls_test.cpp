// Progress bar, slider, tab strip, list box and hyperlink.
#include <gtest/gtest.h>

#include <map>

#include <QDesktopServices>
#include <QSignalSpy>
#include <QUrl>

#include "formats/format_catalogue.h"
#include "skin/labels.h"
#include "skin/progress_slider.h"
#include "skin/skin_bitmap.h"
#include "skin/tab_list.h"
#include "skin_test_util.h"

namespace {

// Tests the progress bar, slider, tab strip, list box and hyperlink by driving each control with
// setters or synthetic mouse events, then reading its public state or its painted canvas. IsBlue
// marks probed pixels that belong to the filled bar. The SliderTest and TabTest fixtures build a
// configured slider and a tab strip with one hidden page per catalogue format. UrlCatcher receives
// the addresses a clicked link asks the desktop to open.
bool IsBlue(QRgb p) { return qBlue(p) > qRed(p) + 60; }

TEST(NiceProgress, FillFollowsThePosition) {
  HostWindow host;
  CNiceProgress bar(&host);
  bar.setGeometry(60, 550, 690, 20);
  struct Case {
    int pos;
    int filled;
  };
  // The filled width is pos percent of 690, truncated and clamped. 37 gives 255.3, cut to 255,
  // while 150 clamps to 690 and -3 to 0.
  for (Case c : {Case{0, 0}, Case{37, 255}, Case{100, 690}, Case{150, 690}, Case{-3, 0}}) {
    bar.SetPos(c.pos);
    EXPECT_EQ(bar.FilledWidth(), c.filled) << c.pos;
    const QImage image = bar.Canvas().toImage();
    if (c.filled == 0) {
      EXPECT_FALSE(IsBlue(image.pixel(5, 10)));
      EXPECT_FALSE(IsBlue(image.pixel(345, 10)));
      EXPECT_FALSE(IsBlue(image.pixel(684, 10)));
    } else {
      // The probes stay a few pixels inside both ends of the fill, at 8 and at filled - 6.
      EXPECT_TRUE(IsBlue(image.pixel(8, 10))) << c.pos;
      EXPECT_TRUE(IsBlue(image.pixel(c.filled - 6, 10))) << c.pos;
      // Past 680, the probe at filled + 2 would land on the bar's right end, so it is skipped.
      if (c.filled < 680) {
        EXPECT_FALSE(IsBlue(image.pixel(c.filled + 2, 10))) << c.pos;
      }
    }
  }
}

class SliderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slider.setParent(&host);
    // The tests below expect positions that match x * 100 / 302, truncated. 200 gives 66, 151
    // gives 50 and 3 gives 0.
    slider.setGeometry(15, 38, 302, 53);
    slider.SetBackgroundImage(257);
    slider.SetFilledTrackImage(258);
    slider.SetEmptyTrackImage(259);
    slider.SetThumbImages(260, 261);
    slider.SetPos(40);
  }
  HostWindow host;
  CNiceSlider slider;
};

TEST_F(SliderTest, PressOutsideTheHitBandChangesNothing) {
  const int top = slider.HitBandTop();
  const int bottom = top + slider.HitBandHeight();
  // A press at the band's bottom edge or below it, down to the last row 52, must neither move the
  // position nor start a drag.
  for (int y : {bottom, bottom + 10, 52}) {
    Press(&slider, QPoint(200, y));
    EXPECT_EQ(slider.GetPos(), 40) << y;
    EXPECT_FALSE(slider.IsDragging());
    Release(&slider, QPoint(200, y));
  }
  // A press inside the band jumps straight to the point, 151 giving 50, and starts a drag.
  Press(&slider, QPoint(151, top));
  EXPECT_EQ(slider.GetPos(), 50);
  EXPECT_TRUE(slider.IsDragging());
  Release(&slider, QPoint(151, top));
  EXPECT_FALSE(slider.IsDragging());
}

TEST_F(SliderTest, DragClampsToTheEnds) {
  const int y = slider.HitBandTop() + 3;
  Press(&slider, QPoint(100, y));
  const std::pair<int, int> moves[] = {{200, 66}, {400, 100}, {302, 100}, {-50, 0}, {0, 0},
                                       {3, 0},    {151, 50}};
  for (auto [x, value] : moves) {
    // While dragging, only x counts, and values past either end clamp to 0 or 100.
    Move(&slider, QPoint(x, y + 40), Qt::LeftButton);  // vertical position no longer matters
    EXPECT_EQ(slider.GetPos(), value) << x;
  }
  Release(&slider, QPoint(151, y));
  Move(&slider, QPoint(300, y));
  EXPECT_EQ(slider.GetPos(), 50);
}

TEST_F(SliderTest, ThumbShowsOnlyWhenVisible) {
  const int x = slider.ThumbCentreX();
  // At the thumb's centre column, hiding the thumb must change the pixel. Forty pixels further
  // right it must not.
  const int y = 5 + 4;
  const QImage withThumb = slider.Canvas().toImage();
  slider.SetThumbVisible(false);
  const QImage without = slider.Canvas().toImage();
  EXPECT_NE(withThumb.pixel(x, y), without.pixel(x, y));
  EXPECT_EQ(withThumb.pixel(x + 40, y), without.pixel(x + 40, y));
}

class TabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.resize(468, 430);
    tabs = new CNiceTab(&host);
    tabs->setGeometry(20, 50, 430, 38);
    for (int i = 0; i < catalogue.GetFormatCount(); ++i) {
      pages.push_back(new QWidget(&host));
      pages.back()->hide();
      tabs->AddTab(QString::fromUtf8(catalogue.GetFormat(i).GetShortName()), pages.back());
    }
  }

  // Tab indices by row, top row first.
  std::map<int, std::vector<int>> Rows() const {
    std::map<int, std::vector<int>> rows;
    for (int i = 0; i < tabs->GetTabCount(); ++i) rows[tabs->GetTabRect(i).top()].push_back(i);
    return rows;
  }

  HostWindow host;
  FormatCatalogue catalogue;
  CNiceTab* tabs;
  std::vector<QWidget*> pages;
};

TEST_F(TabTest, ThirteenTabsMakeTwoCentredRowsWithTheCurrentRowLast) {
  tabs->SelectTab(0);
  tabs->EnsureLayout();
  // Thirteen tabs do not fit in 430 pixels, so they make two rows of 19 pixels. The current tab's
  // row takes top 19, next to the page, and the other row takes top 0.
  ASSERT_EQ(tabs->GetRowCount(), 2);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(tabs->GetTabRect(0).top(), 19) << "the current tab's row is next to the page";
  for (const auto& [top, members] : rows) {
    int width = 0;
    for (int i : members) width += tabs->GetTabRect(i).width();
    // Each row is centred: its first tab starts at (430 - sum of widths) / 2, and every later tab
    // starts one pixel after the previous tab's right edge.
    EXPECT_EQ(tabs->GetTabRect(members.front()).left(), (430 - width) / 2) << "row at " << top;
    for (size_t k = 1; k < members.size(); ++k) {
      EXPECT_EQ(tabs->GetTabRect(members[k]).left(), tabs->GetTabRect(members[k - 1]).right() + 1);
    }
  }
  // Rows are filled in tab order: the first row holds AVI, the last row holds WMA.
  EXPECT_EQ(rows.at(19).front(), 0);
  EXPECT_EQ(rows.at(0).back(), 12);
  EXPECT_EQ(tabs->geometry(), QRect(20, 50, 430, 38));
  // The shown page sits just under the strip and 2 pixels in from each side of it. It ends 81
  // pixels above the host's 430-pixel bottom: 430 - 81 - 88 = 261.
  EXPECT_EQ(pages[0]->geometry(), QRect(22, 88, 426, 430 - 81 - 88));
  EXPECT_EQ(tabs->GetTabRect(5).width(), tabs->TabWidth("MOV"));
}

TEST_F(TabTest, SelectingShowsOnePageAndMovesItsRowLast) {
  tabs->SelectTab(0);
  tabs->EnsureLayout();
  // Selecting tab 12 hides page 0, shows page 12 and swaps the rows, so that tab 12's row is
  // nearest the page.
  tabs->SelectTab(12);
  tabs->EnsureLayout();
  EXPECT_EQ(tabs->GetCurSel(), 12);
  EXPECT_EQ(tabs->GetPrevious(), 0);
  EXPECT_TRUE(pages[12]->isVisibleTo(&host));
  EXPECT_FALSE(pages[0]->isVisibleTo(&host));
  EXPECT_EQ(tabs->GetTabRect(12).top(), 19);
  EXPECT_EQ(tabs->GetTabRect(0).top(), 0);
  EXPECT_EQ(pages[12]->geometry(), QRect(22, 88, 426, 261));
  // Selecting the current tab again changes nothing.
  tabs->SelectTab(12);
  // Selecting the current tab again keeps 0 as the previous tab instead of recording 12.
  EXPECT_EQ(tabs->GetPrevious(), 0);
  // A click on a tab selects it.
  const QRect avi = tabs->GetTabRect(0);
  Press(tabs, avi.center());
  EXPECT_EQ(tabs->GetCurSel(), 0);
  EXPECT_TRUE(pages[0]->isVisibleTo(&host));
  EXPECT_FALSE(pages[12]->isVisibleTo(&host));
}

TEST(NiceTab, OneRowWhenEverythingFits) {
  HostWindow host;
  CNiceTab tabs(&host);
  tabs.setGeometry(0, 0, 400, 19);
  tabs.AddTab("AVI", nullptr);
  tabs.AddTab("MP3", nullptr);
  tabs.EnsureLayout();
  EXPECT_EQ(tabs.GetRowCount(), 1);
  EXPECT_EQ(tabs.height(), 19);
  const int width = tabs.TabWidth("AVI") + tabs.TabWidth("MP3");
  EXPECT_EQ(tabs.GetTabRect(0).left(), (400 - width) / 2);
}

TEST(NiceListBox, RowsAre20PixelsAndLongTextIsNotWrapped) {
  HostWindow host;
  CNiceListBox list(&host);
  list.setGeometry(4, 4, 302, 58);
  list.AddItem("short");
  list.AddItem(QString("a very long file name that does not fit ").repeated(4));
  list.AddItem("third");
  host.show();
  QApplication::processEvents();
  for (int i = 0; i < list.GetCount(); ++i) {
    // Every row is 20 pixels high, even the one whose long text would take several lines if
    // wrapped.
    EXPECT_EQ(list.visualItemRect(list.item(i)).height(), 20) << i;
  }
  list.DeleteItem(0);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.item(1)->text(), "third");
  list.DeleteItem(7);  // out of range: nothing
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace

// Receives the addresses that the desktop would open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // Every address passed to open, in order.
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

namespace {

TEST(HyperLink, ClickOpensTheAddressAndNotifies) {
  UrlCatcher catcher;
  // Registering a handler for this scheme makes QDesktopServices::openUrl call the catcher's open
  // slot instead of the desktop.
  QDesktopServices::setUrlHandler("velmora-test", &catcher, "open");
  HostWindow host;
  CHyperLink link("Using FFmpeg", &host);
  link.move(10, 10);
  link.SetUrl("velmora-test://ffmpeg");
  QSignalSpy clicked(&link, &CHyperLink::clicked);
  Press(&link, QPoint(3, 3));
  Release(&link, QPoint(3, 3));
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened.front(), QUrl("velmora-test://ffmpeg"));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(link.toolTip(), "velmora-test://ffmpeg");

  CHyperLink plain("No address", &host);
  QSignalSpy plainClicked(&plain, &CHyperLink::clicked);
  Press(&plain, QPoint(3, 3));
  Release(&plain, QPoint(3, 3));
  // A link with no address still emits clicked but opens nothing, so the catcher keeps its one
  // entry.
  EXPECT_EQ(plainClicked.count(), 1);
  EXPECT_EQ(catcher.opened.size(), 1);

  plain.SetDisabled(true);
  Press(&plain, QPoint(3, 3));
  Release(&plain, QPoint(3, 3));
  // A disabled link ignores the press and release, so the count stays at 1.
  EXPECT_EQ(plainClicked.count(), 1);
  QDesktopServices::unsetUrlHandler("velmora-test");
}

TEST(HyperLink, ColoursFollowHoverAndPress) {
  HostWindow host;
  CHyperLink link("link", &host);
  EXPECT_EQ(link.TextColor(), QColor(0, 0, 255));
  Move(&link, QPoint(2, 2));
  // The text is blue at rest, red while hovered and (200, 0, 225) while pressed. Leaving brings
  // back blue.
  EXPECT_EQ(link.TextColor(), QColor(255, 0, 0));
  Press(&link, QPoint(2, 2));
  EXPECT_EQ(link.TextColor(), QColor(200, 0, 225));
  Release(&link, QPoint(2, 2));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&link, &leave);
  EXPECT_EQ(link.TextColor(), QColor(0, 0, 255));
  EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace

#include "controls_test.moc"
