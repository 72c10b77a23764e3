// Every skin image that the windows use exists, at a size that fits where it is drawn.
#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include "skin/skin_bitmap.h"

namespace {

// Checks the skin images. ListedIds gathers the identifiers the windows use. The tests load each
// one through CGdiPlusBitmapResource or the cached SkinImage, compare sizes and animation frames,
// and use GetSkinCounters to show that an image is decoded only once. SnapWindowSize is checked
// for cutting a widget's size down to multiples of its steps.
std::vector<int> ListedIds() {
  std::vector<int> ids = {139, 140, 141, 142, 143, 144, 145, 146, 357,  // format icons
                          231, 300, 301, 303, 354, 355, 356, 1001, 1002, 1003};
  for (int id = 234; id <= 295; ++id) ids.push_back(id);  // main window
  for (int id = 316; id <= 351; ++id) ids.push_back(id);  // Convert button frames
  return ids;
}

TEST(SkinResources, EveryListedIdentifierLoads) {
  for (int id : ListedIds()) {
    CGdiPlusBitmapResource bitmap;
    EXPECT_TRUE(bitmap.Load(id)) << "id " << id;
    EXPECT_FALSE(bitmap.IsEmpty()) << "id " << id;
    EXPECT_TRUE(bitmap.Image().hasAlphaChannel()) << "id " << id;
  }
}

TEST(SkinResources, MissingIdentifierGivesFalseAndAnEmptyBitmap) {
  CGdiPlusBitmapResource bitmap(1001);
  ASSERT_FALSE(bitmap.IsEmpty());
  for (int id : {0, -5, 138, 302, 4242}) {
    // A failed load also empties a bitmap that held an image before.
    EXPECT_FALSE(bitmap.Load(id)) << "id " << id;
    EXPECT_TRUE(bitmap.IsEmpty()) << "id " << id;
  }
  QImage canvas(10, 10, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::red);
  QPainter painter(&canvas);
  EXPECT_FALSE(DrawPngResource(painter, canvas.rect(), 0));
  EXPECT_FALSE(DrawPngResource(painter, canvas.rect(), 4242));
  painter.end();
  // Failed draws must leave the canvas untouched.
  EXPECT_EQ(canvas.pixel(5, 5), QColor(Qt::red).rgb());
}

struct SizeCase {
  int id;
  int width;
  int height;
};

TEST(SkinResources, ImagesFitTheirRectangles) {
  const SizeCase cases[] = {
      {234, 774, 652}, {235, 64, 64},   {236, 300, 48}, {237, 493, 167}, {238, 451, 15},
      {239, 140, 68},  {241, 310, 68},  {247, 493, 82}, {248, 365, 15},  {254, 493, 101},
      {255, 249, 15},  {256, 140, 47},  {257, 302, 53}, {262, 493, 84},  {263, 319, 15},
      {264, 19, 25},   {272, 230, 72},  {290, 212, 20}, {300, 160, 160}, {351, 160, 160},
      {139, 18, 18},   {357, 18, 18},   {1001, 70, 25}, {279, 141, 25},  {354, 141, 25},
      {282, 40, 19},   {284, 40, 19},   {231, 39, 25},  {273, 56, 25},   {276, 47, 25},
  };
  for (const SizeCase& c : cases) {
    const QImage* image = SkinImage(c.id);
    ASSERT_NE(image, nullptr) << "id " << c.id;
    EXPECT_EQ(image->size(), QSize(c.width, c.height)) << "id " << c.id;
  }
}

TEST(SkinResources, AnimationFramesDiffer) {
  // Each of the twelve frames shows the busy picture at another angle.
  for (int base : {316, 328, 340}) {
    for (int i = 0; i < 12; ++i) {
      // The modulo compares frame 11 with frame 0, closing the cycle of each of the three
      // twelve-frame sets.
      EXPECT_NE(*SkinImage(base + i), *SkinImage(base + (i + 1) % 12)) << "id " << base + i;
    }
  }
}

TEST(SkinResources, ImagesAreDecodedOncePerProcess) {
  // This first call may decode the image. The constructions and lookups after it must not.
  SkinImage(1002);
  const int decodes = GetSkinCounters().decodes;
  for (int i = 0; i < 5; ++i) {
    CGdiPlusBitmapResource bitmap(1002);
    SkinImage(1002);
  }
  EXPECT_EQ(GetSkinCounters().decodes, decodes);
}

TEST(SkinResources, SnapWindowSizeShrinksToTheSteps) {
  QWidget widget;
  widget.resize(103, 77);
  EXPECT_TRUE(SnapWindowSize(&widget, 4, 8));
  // Each side is cut down to a multiple of its step: 103 - 103 % 4 = 100 and 77 - 77 % 8 = 72.
  EXPECT_EQ(widget.size(), QSize(100, 72));
  // A size that already matches the steps is left alone, and the call reports false.
  EXPECT_FALSE(SnapWindowSize(&widget, 4, 8));
  EXPECT_FALSE(SnapWindowSize(&widget, 0, 8));  // no step, no change (and no division by zero)
}

}  // namespace
