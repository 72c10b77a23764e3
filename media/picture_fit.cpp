/*
 * Computes the largest picture of the source's aspect ratio that fits the target box, rounded down
 * to multiples of 4 and centred by margins.
 */
#include "media/picture_fit.h"

#include <cstdint>

PictureFit FitPicture(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight) {
  PictureFit fit;
  if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return fit;
  // 64-bit products: a source of tens of thousands of rows must not overflow.
  int64_t width = targetWidth;
  int64_t height = width * sourceHeight / sourceWidth;
  if (height > targetHeight) {
    height = targetHeight;
    width = height * sourceWidth / sourceHeight;
  }
  // Example: 640x480 into 300x200 gives a height of 225, which is too tall. The height becomes 200
  // and the width 266, rounded to 264; the margins are 18 left and right, 0 top and bottom.
  fit.width = static_cast<int>(width) / 4 * 4;
  fit.height = static_cast<int>(height) / 4 * 4;
  fit.left = (targetWidth - fit.width) / 2;
  fit.right = targetWidth - fit.left - fit.width;
  fit.top = (targetHeight - fit.height) / 2;
  fit.bottom = targetHeight - fit.top - fit.height;
  return fit;
}
