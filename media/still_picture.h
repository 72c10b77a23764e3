// A picture kept in memory, and the frame loader's target box captured into one: the thumbnails
// of the watched-videos list are made on a worker thread and painted later by the window.
#pragma once

#include <cstdint>
#include <vector>

class FrameLoader;

// 24-bit BGR (blue, green, red bytes), rows top-down, width * 3 bytes each without padding.
struct StillPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;

  bool IsEmpty() const { return width <= 0 || height <= 0; }
};

// The loader's whole target box as painting it at (0, 0) shows it: the current frame between
// black margins. Empty when the loader holds no frame or the frame cannot be scaled.
StillPicture CaptureFrame(FrameLoader& loader);
