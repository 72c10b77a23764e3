// Balloon hints and the borderless dialog shells.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "skin/balloon.h"
#include "skin/buttons.h"
#include "skin/dialogs.h"
#include "skin_test_util.h"

namespace {

class BalloonTest : public ::testing::Test {
 protected:
  // The anchor is a 70x30 child of a host moved to (100, 150). Processing events after show lets
  // the windows settle, so mapToGlobal gives screen positions.
  void SetUp() override {
    host.move(100, 150);
    anchor = new QWidget(&host);
    anchor->setGeometry(40, 200, 70, 30);
    host.show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // Closes any hint a test left open and flushes pending events, so no hint outlives its test's
    // host.
    CloseBalloonTip();
    Flush();
  }
  HostWindow host;
  QWidget* anchor;
};

TEST_F(BalloonTest, PointsAtTheCentreOfItsAnchor) {
  CBalloonMsgWnd* balloon = ShowBalloonTip("Step 1: Select files to convert",
                                           "Click here to select the files you wish to convert.",
                                           anchor, CBalloonMsgWnd::kInfo);
  ASSERT_EQ(CurrentBalloonTip(), balloon);
  EXPECT_TRUE(balloon->isVisible());
  EXPECT_TRUE(balloon->HasAnchor());
  // The centre of the 70x30 anchor is (35, 15) in its own coordinates. The tip may differ from it
  // by one pixel in total, to allow for rounding.
  const QPoint centre = anchor->mapToGlobal(QPoint(35, 15));
  EXPECT_EQ(balloon->Anchor(), centre);
  EXPECT_LE((balloon->TipPosition() - centre).manhattanLength(), 1);
}

// The window is cut to the balloon's shape: outside it a display without compositing would show
// black, not the window below.
TEST_F(BalloonTest, WindowIsCutToTheBalloonShape) {
  CBalloonMsgWnd* balloon = ShowBalloonTip("Step 1: Select files to convert",
                                           "Click here to select the files you wish to convert.",
                                           anchor, CBalloonMsgWnd::kInfo);
  const QRegion shape = balloon->mask();
  ASSERT_FALSE(shape.isEmpty());
  const QPoint tip = balloon->mapFromGlobal(balloon->TipPosition());
  const int w = balloon->width(), h = balloon->height();
  EXPECT_TRUE(shape.contains(QPoint(w / 2, h / 2))) << "the body";
  // The tail may point up or down. A tip on the top edge (y 0) is checked 3 px below it, and any
  // other tip 3 px above.
  EXPECT_TRUE(shape.contains(tip + QPoint(0, tip.y() == 0 ? 3 : -3))) << "the tail near its tip";
  for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
    EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
  }
  // Beside the tail, in the tail's strip, there is nothing.
  const int beside = tip.x() + 40 < w ? tip.x() + 40 : tip.x() - 40;
  EXPECT_FALSE(shape.contains(QPoint(beside, tip.y())));
}

TEST_F(BalloonTest, SecondHintClosesTheFirst) {
  // QPointer becomes null when the window is deleted. Showing the second hint only hides the first
  // at once, and the deletion shows up after Flush.
  QPointer<CBalloonMsgWnd> first = ShowBalloonTip("one", "first", anchor);
  QPointer<CBalloonMsgWnd> second = ShowBalloonTip("two", "second", nullptr);
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(CurrentBalloonTip(), second);
  EXPECT_FALSE(second->HasAnchor());
  Flush();
  EXPECT_TRUE(first.isNull()) << "the first hint's window is gone";
  EXPECT_TRUE(second->isVisible());
}

TEST_F(BalloonTest, AnyLeftPressInTheApplicationClosesIt) {
  struct Case {
    QEvent::Type type;
    Qt::MouseButton button;
    bool closes;
  };
  const Case cases[] = {{QEvent::MouseButtonPress, Qt::LeftButton, true},
                        {QEvent::NonClientAreaMouseButtonPress, Qt::LeftButton, true},
                        {QEvent::MouseButtonPress, Qt::RightButton, false}};
  for (const Case& c : cases) {
    // Each case uses a fresh hint. A left press in the client or non-client area closes it, while
    // a right press leaves it open as the current hint.
    QPointer<CBalloonMsgWnd> balloon = ShowBalloonTip("title", "text", anchor);
    SendMouse(&host, c.type, QPoint(5, 5), c.button, c.button);
    Flush();
    EXPECT_EQ(balloon.isNull(), c.closes) << c.type << " " << c.button;
    EXPECT_EQ(CurrentBalloonTip() == nullptr, c.closes);
  }
}

TEST_F(BalloonTest, EmptyTextShowsTheTitleOnly) {
  // Showing the second hint closes the first. The title-only hint must be shorter than the one
  // with text, yet still taller than 20 px, since the title is still drawn.
  const int withText = ShowBalloonTip("Conversion Complete", "1 file converted", anchor)->height();
  CBalloonMsgWnd* titleOnly = ShowBalloonTip("Conversion Complete", "", anchor);
  EXPECT_LT(titleOnly->height(), withText);
  EXPECT_GT(titleOnly->height(), 20);
}

// Records drags instead of handing them to the window system.
class RecordingDialog : public CDialogWithBackground {
 public:
  int moves = 0;

 protected:
  // Counts each drag and returns true, so no real window-system move is started.
  bool BeginSystemMove() override {
    ++moves;
    return true;
  }
};

TEST(BorderlessDialog, SystemMenuOnlyAboveTheLimitAndDragEverywhere) {
  RecordingDialog dialog;
  dialog.resize(774, 652);
  dialog.SetBackgroundImage(234);
  dialog.show();
  QApplication::processEvents();
  QMenu* menu = dialog.SystemMenu();
  // With this size and background image, the limit comes out at 90. A right-button release at y 89
  // or y 0 opens the menu, and one at y 90 or y 400 does not; a left press drags at every y.
  EXPECT_EQ(dialog.GetSystemMenuLimit(), 90);
  struct Case {
    int y;
    bool menu;
  };
  for (Case c : {Case{89, true}, Case{90, false}, Case{400, false}, Case{0, true}}) {
    Release(&dialog, QPoint(300, c.y), Qt::RightButton);
    EXPECT_EQ(menu->isVisible(), c.menu) << c.y;
    menu->hide();
    const int before = dialog.moves;
    Press(&dialog, QPoint(300, c.y));
    EXPECT_EQ(dialog.moves, before + 1) << "a left press drags at y " << c.y;
  }
}

TEST(BorderlessDialog, ChildControlsKeepTheirClicksAndTheDragLimitHolds) {
  RecordingDialog dialog;
  dialog.resize(400, 300);
  CNiceButton button("OK", &dialog);
  button.setGeometry(20, 120, 70, 25);
  QSignalSpy clicked(&button, &QAbstractButton::clicked);
  dialog.show();
  QApplication::processEvents();
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(dialog.moves, 0);
  dialog.SetDragLimit(50);
  // Once SetDragLimit(50) is set, a left press at y 60 starts no drag and one at y 49 does. The
  // button click before it reaches the button itself and starts no drag.
  Press(&dialog, QPoint(100, 60));
  EXPECT_EQ(dialog.moves, 0);
  Press(&dialog, QPoint(100, 49));
  EXPECT_EQ(dialog.moves, 1);
}

TEST(BorderlessDialog, AboutItemIsReported) {
  BorderlessDialog dialog;
  dialog.AddAboutItem("&About Velmora...");
  QSignalSpy about(&dialog, &BorderlessDialog::aboutRequested);
  const auto actions = dialog.SystemMenu()->actions();
  ASSERT_EQ(actions.size(), 4);  // Minimize, Close, separator, About
  EXPECT_EQ(actions.back()->text(), "&About Velmora...");
  // Triggering the last menu action must emit aboutRequested exactly once.
  actions.back()->trigger();
  EXPECT_EQ(about.count(), 1);
}

TEST(NiceDialog, CornersAreCutAndOutlined) {
  CNiceDialog dialog;
  dialog.resize(300, 200);
  const QRegion shape = dialog.CutRegion();
  // The corner pixels lie outside the cut region, while (9, 9) and the middle of the top edge lie
  // inside it. In the grab, the top edge shows the outline colour and the centre shows the dark
  // fill.
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
  EXPECT_FALSE(shape.contains(QPoint(299, 199)));
  EXPECT_TRUE(shape.contains(QPoint(9, 9)));
  EXPECT_TRUE(shape.contains(QPoint(150, 0)));
  const QImage picture = dialog.grab().toImage();
  EXPECT_EQ(QColor(picture.pixel(150, 0)), QColor(200, 200, 200));
  EXPECT_EQ(QColor(picture.pixel(150, 100)), QColor(31, 33, 35));
}

}  // namespace
