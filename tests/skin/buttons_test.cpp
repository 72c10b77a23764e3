// Buttons: states, the grey disabled look, the round hit area and the animation frames.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "skin/buttons.h"
#include "skin/labels.h"
#include "skin/skin_bitmap.h"
#include "skin_test_util.h"

namespace {

// Checks the skinned push button and the round animated button. Each test builds a control on a
// HostWindow of known colour, then inspects the pixmaps GetStateBitmap returns per state, the hit
// test, the hover state that mouse moves produce, or the skin counters. Pixel probes rely on the
// sizes set in each test. The last button test compares GetSkinCounters before and after repeated
// repaints to show that painting reuses canvases already built.
TEST(NiceButton, HeightIsAlways25) {
  HostWindow host;
  CNiceButton button("Add File", &host);
  button.setGeometry(20, 120, 70, 30);
  // The requested height 30 is replaced by 25, while the position and width are kept.
  EXPECT_EQ(button.geometry(), QRect(20, 120, 70, 25));
}

TEST(NiceButton, DisabledLookIsTheNormalImageInGrey) {
  const QColor background(10, 120, 40);
  HostWindow host(background);
  CNiceButton button(&host);  // no text: the middle of the canvas is the image alone
  button.setGeometry(0, 0, 120, 40);
  const QImage normal = button.GetStateBitmap(CNiceButton::kNormal)->toImage();
  const QImage disabled = button.GetStateBitmap(CNiceButton::kDisabled)->toImage();
  // Height 40 is cut to 25 as in the test above, so (60, 12) is the centre of the 120 by 25
  // canvas.
  const QRgb colour = normal.pixel(60, 12);
  const QRgb grey = disabled.pixel(60, 12);
  EXPECT_GT(qBlue(colour), qRed(colour) + 40) << "the normal face is blue";
  EXPECT_TRUE(IsGrey(grey)) << std::hex << grey;
  // The grey level is the weighted sum of the normal pixel's channels, so a face of (20, 60, 200)
  // gives 5.98 + 35.28 + 22.2, rounded to 63. The tolerance of 2 absorbs rounding.
  const int expected = qRound(0.299 * qRed(colour) + 0.588 * qGreen(colour) + 0.111 * qBlue(colour));
  EXPECT_NEAR(qRed(grey), expected, 2);
  // Transparent corners show the parent's background, in every state.
  EXPECT_EQ(QColor(disabled.pixel(0, 0)), background);
  EXPECT_EQ(QColor(normal.pixel(0, 0)), background);
}

TEST(NiceButton, PressedTextMovesOneDownAndRight) {
  HostWindow host;
  CNiceButton button("H", &host);
  button.setGeometry(0, 0, 70, 25);
  // Returns the leftmost column where rows 5 to 19 hold a bright red pixel, which is the first
  // column of white text, or -1 when there is none.
  auto whiteColumn = [](const QImage& image) {
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 5; y < 20; ++y) {
        if (qRed(image.pixel(x, y)) > 180) return x;  // the face's red stays below 100
      }
    }
    return -1;
  };
  const int normal = whiteColumn(button.GetStateBitmap(CNiceButton::kNormal)->toImage());
  const int pressed = whiteColumn(button.GetStateBitmap(CNiceButton::kPressed)->toImage());
  // A result of 0 or -1 would mean no text was found, and the offset check would then prove
  // nothing.
  ASSERT_GT(normal, 0);
  EXPECT_EQ(pressed, normal + 1);
}

TEST(NiceButton, NarrowerThanTheCapsStillPaints) {
  HostWindow host;
  CNiceButton button("OK", &host);
  button.setGeometry(0, 0, 20, 25);
  const QPixmap* canvas = button.GetStateBitmap(CNiceButton::kNormal);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->size(), QSize(20, 25));
}

// Inside means at most 70 from the centre (80, 80). (150, 80) lies at exactly 70 and (151, 80) at
// 71. (129, 129) gives 49² + 49² = 4802, under 4900, while (130, 130) gives 5000.
TEST(ProgressButton, HitTestIsTheCircleOfRadius70) {
  CProgressButton button;
  button.resize(160, 160);
  struct Case {
    QPoint point;
    bool inside;
  };
  const Case cases[] = {{{80, 80}, true},    {{150, 80}, true},  {{151, 80}, false},
                        {{80, 10}, true},    {{80, 9}, false},   {{129, 129}, true},
                        {{130, 130}, false}, {{0, 0}, false},    {{159, 159}, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(button.HitTest(c.point.x(), c.point.y()), c.inside)
        << c.point.x() << "," << c.point.y();
  }
}

TEST(ProgressButton, CornerOfTheRectangleDoesNotHighlight) {
  HostWindow host;
  CProgressButton button(&host);
  button.setGeometry(550, 280, 160, 160);
  // (5, 5) lies inside the rectangle but outside the circle, so no hover may follow.
  Move(&button, QPoint(5, 5));
  EXPECT_FALSE(button.IsHover());
  EXPECT_EQ(button.CurrentState(), CNiceButtonBase::kNormal);
  Move(&button, QPoint(80, 80));
  EXPECT_TRUE(button.IsHover());
  EXPECT_EQ(button.CurrentState(), CNiceButtonBase::kHover);
  Move(&button, QPoint(157, 3));
  EXPECT_FALSE(button.IsHover());
}

TEST(ProgressButton, FrameFollowsTheElapsedTime) {
  // Each frame lasts 100 ms and twelve frames make a 1200 ms cycle. 1199 ms is frame 11, 1250 ms
  // is step 12 and wraps to 0, and 2450 ms is step 24, also 0.
  const std::pair<qint64, int> cases[] = {{0, 0},     {99, 0},   {100, 1},
                                          {1199, 11}, {1250, 0}, {2450, 0}};
  for (auto [ms, frame] : cases) EXPECT_EQ(CProgressButton::FrameAt(ms), frame) << ms;
}

TEST(ProgressButton, AnimationShowsFramesAndDisabledShowsNothing) {
  HostWindow host;
  CProgressButton button(&host);
  button.setGeometry(0, 0, 160, 160);
  const QImage still = button.GetStateBitmap(CNiceButtonBase::kNormal)->toImage();
  button.StartAnimation();
  EXPECT_TRUE(button.IsAnimating());
  const QImage frame = button.GetStateBitmap(CNiceButtonBase::kNormal)->toImage();
  EXPECT_NE(still, frame);
  button.StopAnimation();
  EXPECT_EQ(button.GetStateBitmap(CNiceButtonBase::kNormal)->toImage(), still);
  EXPECT_EQ(button.GetStateBitmap(CNiceButtonBase::kDisabled), nullptr);
}

TEST(SkinCanvas, PaintsCopyCanvasesWithoutRebuildingThem) {
  HostWindow host;
  CNiceImage panel(237, &host);
  panel.setGeometry(20, 90, 493, 167);
  CNiceButton button("Add File", &panel);
  button.setGeometry(20, 120, 70, 25);
  CProgressButton convert(&host);
  convert.setGeometry(550, 280, 160, 160);
  CNiceLabel label("Duration: n/a", &panel);
  label.setGeometry(5, 20, 140, 20);
  host.show();
  QApplication::processEvents();
  // These first repaints, made before the counters are read, may build canvases and decode images.
  // Only the twenty rounds after them must cost nothing.
  for (QWidget* w : std::initializer_list<QWidget*>{&panel, &button, &convert, &label}) w->repaint();
  const SkinCounters before = GetSkinCounters();
  convert.StartAnimation();
  for (int i = 0; i < 20; ++i) {
    for (QWidget* w : std::initializer_list<QWidget*>{&panel, &button, &convert, &label}) {
      w->repaint();
    }
  }
  // The animation running during the rounds still must not build a canvas or decode an image.
  EXPECT_EQ(GetSkinCounters().canvasBuilds, before.canvasBuilds);
  EXPECT_EQ(GetSkinCounters().decodes, before.decodes);
}

TEST(NiceLabel, TextIsLaidOutInItsMeasuredSizeUnlessFilling) {
  HostWindow host;
  CNiceLabel label("File Size: n/a", &host);
  label.setGeometry(5, 20, 200, 40);
  const QRectF measured = label.LayoutRect();
  // Without filling, the layout rectangle is the text's measured size at the origin, narrower than
  // the 200-pixel widget.
  EXPECT_EQ(measured.topLeft(), QPointF(0, 0));
  EXPECT_LT(measured.width(), 200);
  EXPECT_GT(measured.width(), 40);
  label.SetFillRect(true);
  EXPECT_EQ(label.LayoutRect(), QRectF(0, 0, 200, 40));
}

}  // namespace
