// Browser cache entries (files whose bytes came from any web site): any entry is read without a
// fault, and a video found in it lies inside the file; the name made from its address never
// fails.
#include "engine/browser_cache.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLogToNowhere();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)RecogniseVideo(bytes.substr(0, 377));

  static const std::string path = FuzzScratchFolder() + "/entry";
  FuzzWriteFile(path, data, size);
  if (std::optional<CachedVideo> video = ReadCachedVideo(path)) {
    FUZZ_CHECK(video->offset >= 0 && video->length > 0);
    FUZZ_CHECK(static_cast<uint64_t>(video->offset + video->length) <= size);
    FUZZ_CHECK(RecogniseVideo(bytes.substr(video->offset, 377)) == video->kind);
    std::string name = VideoNameFromUrl(video->url, "entry");
    FUZZ_CHECK(!name.empty());
  }
  (void)VideoNameFromUrl(std::string(bytes), "fallback");
  return 0;
}
