/*
 * Copies the loader's current frame into a black canvas of the loader's target size, at the fit's
 * offset, giving packed BGR rows.
 */
#include "media/still_picture.h"

#include <cstring>

#include "media/frame_loader.h"

StillPicture CaptureFrame(FrameLoader& loader) {
  const FramePicture frame = loader.GetPicture();
  if (frame.data == nullptr) return {};
  StillPicture still;
  still.width = loader.TargetWidth();
  still.height = loader.TargetHeight();
  still.bgr.assign(static_cast<size_t>(still.width) * still.height * 3, 0);  // black margins
  const PictureFit& fit = loader.GetFit();
  // Only width * 3 bytes per row are copied, so any stride padding in the source is dropped.
  const size_t rowBytes = static_cast<size_t>(frame.width) * 3;
  for (int y = 0; y < frame.height; ++y) {
    // Source row y lands on canvas row fit.top + y, starting at pixel fit.left; fit.left 10 starts
    // at byte 30 of that row.
    uint8_t* to = still.bgr.data() + (static_cast<size_t>(fit.top + y) * still.width + fit.left) * 3;
    std::memcpy(to, frame.data + static_cast<size_t>(y) * frame.stride, rowBytes);
  }
  return still;
}
