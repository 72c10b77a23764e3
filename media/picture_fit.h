// Where a scaled picture sits in a target box: its size, kept to the source's aspect ratio, and the
// black margins that centre it.
#pragma once

struct PictureFit {
  int width = 0;  // both multiples of 4, so every 24-bit row is a whole number of 4-byte words
  int height = 0;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Fits a source of sourceWidth x sourceHeight into targetWidth x targetHeight in integer
// arithmetic: the full target width if the height fits, else the full target height; then both
// sides down to a multiple of 4. An odd margin remainder goes to the right or bottom.
// The picture is empty (width or height 0) when a size is not positive or nothing fits.
PictureFit FitPicture(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);
