/*
 * Checks FitPicture, which scales a source size into a target box keeping its shape, rounds the
 * fitted width and height down to multiples of 4 and splits what is left of the box between the
 * margins, an odd remainder going right and bottom. One table compares all six fields for
 * ordinary, portrait, odd, enlarged and very large sizes, and a second test requires a zero width
 * or height whenever nothing fits.
 */
#include "media/picture_fit.h"

#include <gtest/gtest.h>

namespace {

struct FitCase {
  int sourceWidth, sourceHeight, targetWidth, targetHeight;
  PictureFit expected;  // width, height, left, top, right, bottom
};

// Example: 210x160 into 101x48 is decided by the height, 210 * 48 / 160 = 63 rounds down to 60,
// and the 41 columns left split 20 left and 21 right.
TEST(PictureFit, SizesAndMargins) {
  const FitCase cases[] = {
      {320, 240, 64, 48, {64, 48, 0, 0, 0, 0}},
      {640, 360, 64, 48, {64, 36, 0, 6, 0, 6}},
      {480, 640, 64, 48, {36, 48, 14, 0, 14, 0}},   // portrait: the height decides
      {210, 160, 101, 48, {60, 48, 20, 0, 21, 0}},  // fitted width 63 -> 60, odd rest right
      {320, 240, 65, 49, {64, 48, 0, 0, 1, 1}},     // odd rests go right and bottom
      {854, 480, 64, 48, {64, 32, 0, 8, 0, 8}},     // height 35 -> 32
      {97, 55, 64, 48, {64, 36, 0, 6, 0, 6}},
      {642, 362, 320, 240, {320, 180, 0, 30, 0, 30}},
      {454, 340, 64, 48, {64, 44, 0, 2, 0, 2}},                      // 47.9 -> 47 -> 44
      {96, 54, 320, 240, {320, 180, 0, 30, 0, 30}},                  // enlarged
      {2000000, 1000000, 3000, 2000, {3000, 1500, 0, 250, 0, 250}},  // products beyond 32 bits
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " into "
                                    << c.targetWidth << "x" << c.targetHeight);
    // The last row's products, such as 2000000 * 2000, exceed 32 bits, so the fit has to compute
    // in 64 bits.
    PictureFit fit = FitPicture(c.sourceWidth, c.sourceHeight, c.targetWidth, c.targetHeight);
    EXPECT_EQ(fit.width, c.expected.width);
    EXPECT_EQ(fit.height, c.expected.height);
    EXPECT_EQ(fit.left, c.expected.left);
    EXPECT_EQ(fit.top, c.expected.top);
    EXPECT_EQ(fit.right, c.expected.right);
    EXPECT_EQ(fit.bottom, c.expected.bottom);
    EXPECT_EQ(fit.width % 4, 0);
    EXPECT_EQ(fit.height % 4, 0);
  }
}

TEST(PictureFit, NothingFitsGivesAnEmptyPicture) {
  const int cases[][4] = {
      {0, 240, 64, 48},    {320, 0, 64, 48}, {320, 240, 0, 48},
      {320, 240, 64, -1},  {320, 240, 3, 3},  // 3 x 2 rounds down to nothing
      {10000, 10, 64, 48},                    // 64 x 0
  };
  for (const auto& c : cases) {
    PictureFit fit = FitPicture(c[0], c[1], c[2], c[3]);
    EXPECT_TRUE(fit.width == 0 || fit.height == 0)
        << c[0] << "x" << c[1] << " into " << c[2] << "x" << c[3];
  }
}

}  // namespace
