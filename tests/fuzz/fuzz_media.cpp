// The media probe and FrameLoader on mutated media: any file is opened or refused without a
// fault, a list of other files or addresses among them (refused, never followed); an opened one
// reports facts that make sense, fits its picture into the target box with margins that add up,
// seeks anywhere, and every scaled picture lies inside its buffer.
//
// The first three input bytes choose the target box, whether the media starts after a header of
// a few bytes (as in a browser's cache entry), and the seek; the rest is the file.
#include <cmath>

#include "diag/log.h"
#include "fuzz_support.h"
#include "media/frame_loader.h"
#include "media/media_probe.h"

// Where the picture sums go, so that reading the picture is not optimised away.
volatile unsigned g_pictureSum;

namespace {

void CheckFit(const FrameLoader& loader) {
  const PictureFit& fit = loader.GetFit();
  FUZZ_CHECK(fit.width > 0 && fit.height > 0 && fit.width % 4 == 0 && fit.height % 4 == 0);
  FUZZ_CHECK(fit.left >= 0 && fit.right >= 0 && fit.top >= 0 && fit.bottom >= 0);
  FUZZ_CHECK(fit.left + fit.width + fit.right == loader.TargetWidth());
  FUZZ_CHECK(fit.top + fit.height + fit.bottom == loader.TargetHeight());
}

// Reads every byte of the picture, so that a buffer shorter than its rows stands out.
unsigned CheckPicture(const FrameLoader& loader, const FramePicture& picture) {
  if (!picture.data) return 0;
  FUZZ_CHECK(picture.width == loader.GetFit().width && picture.height == loader.GetFit().height);
  FUZZ_CHECK(picture.stride >= picture.width * 3);
  unsigned sum = 0;
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.data + static_cast<ptrdiff_t>(y) * picture.stride;
    for (int x = 0; x < picture.width * 3; ++x) sum += row[x];
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  FuzzLogToNowhere();
  InstallFfmpegLogCallback();
  static const std::string path = FuzzScratchFolder() + "/input.media";
  FuzzWriteFile(path, data + 3, size - 3);
  int width = 4 + data[0] % 160;
  int height = 4 + (data[1] & 0x7F) % 120;
  int64_t offset = data[1] & 0x80 ? data[0] % 32 : 0;
  int numerator = data[2] & 0x0F;
  int denominator = data[2] >> 4;

  InputProbe probe = ProbeInput(path);
  FUZZ_CHECK(std::isfinite(probe.duration));

  FrameLoader loader(path, offset, 0, width, height);
  if (!loader.IsOk()) return 0;
  FUZZ_CHECK(loader.GetDurationSeconds() >= 0);
  FUZZ_CHECK(loader.GetBitRateKbps() >= 0);
  FUZZ_CHECK(loader.SourceWidth() > 0 && loader.SourceHeight() > 0);
  CheckFit(loader);
  if (denominator > 0) loader.SeekToFraction(numerator, denominator);
  unsigned sum = 0;
  for (int i = 0; i < 3 && loader.ReadNextFrame(); ++i) {
    sum += CheckPicture(loader, loader.GetPicture());
    (void)loader.GetFrameTimeSeconds();
  }
  g_pictureSum = sum;
  return 0;
}
