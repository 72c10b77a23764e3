// The tag layout of Flash Video files, read from bytes through a small source interface: a file
// header, then tags of an 11-byte header and their data, each followed by a 4-byte field holding
// the size of the tag before it. Nothing here opens files, so tests and fuzzers can run every
// function on a buffer (MemoryFlvSource).
//
// Damaged files this knows how to mend: recorders that count the size field itself (every field
// 4 too large), fields that hold anything at all, and files cut in the middle of a tag. The tags'
// own data sizes are intact in all of them, so the tags are walked by those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

constexpr size_t kFlvHeaderSize = 9;
constexpr size_t kFlvTagHeaderSize = 11;
constexpr size_t kFlvSizeFieldSize = 4;

enum FlvTagType : uint8_t { kFlvAudio = 8, kFlvVideo = 9, kFlvScript = 18 };

// One tag header.
struct FlvTag {
  uint8_t type = 0;  // the whole first byte, reserved and filter bits included
  uint32_t dataSize = 0;
  uint32_t timestampMs = 0;  // the 24-bit field with its 8-bit extension on top
  uint32_t streamId = 0;
  uint64_t TotalSize() const { return kFlvTagHeaderSize + dataSize; }
  bool IsMedia() const { return (type & 0x1F) == kFlvAudio || (type & 0x1F) == kFlvVideo; }
};

// `header` holds kFlvTagHeaderSize bytes.
FlvTag ParseFlvTag(const uint8_t* header);

// Random access to the bytes of one file. Implementations need not be thread-safe.
class FlvSource {
 public:
  virtual ~FlvSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to `size` bytes at `offset`; fewer only at the end or on a read error.
  virtual size_t ReadAt(uint64_t offset, uint8_t* data, size_t size) = 0;
};

// A source over bytes held by the caller (they must outlive it).
class MemoryFlvSource : public FlvSource {
 public:
  MemoryFlvSource(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, uint8_t* data, size_t size) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// Where the first tag's size field starts (the header's data offset); nullopt when the bytes
// do not start with a Flash Video header.
std::optional<uint64_t> ReadFlvHeader(FlvSource& source);

enum class FlvState {
  kNotFlv,   // no Flash Video header
  kHealthy,  // the first tags and the last size field agree with the tags' own sizes
  kDamaged,  // a size field disagrees, or the file ends inside a tag
};

// Reads only the header, the first few tags and the last size field: cheap on any file size.
FlvState InspectFlv(FlvSource& source);

// The first and the last timestamp of the sound and picture tags.
struct FlvTimeSpan {
  uint32_t firstMs = 0;
  uint32_t lastMs = 0;
  double Seconds() const { return lastMs > firstMs ? (lastMs - firstMs) / 1000.0 : 0; }
};

// The first timestamp from the first tags and the last one from the end of the file, stepping
// back through the size fields over script tags; never reads the whole file. Nullopt when the
// size fields at the end do not lead to a tag (a damaged file) or no sound or picture tag is found.
std::optional<FlvTimeSpan> ReadFlvTimeSpan(FlvSource& source);

// What a rewrite kept and changed.
struct FlvRewrite {
  bool ok = false;    // at least one whole tag was kept and everything was written
  std::string error;  // why not, when not ok
  uint64_t tagsKept = 0;
  uint64_t sizeFieldsRewritten = 0;  // fields that were wrong or missing
  uint64_t bytesDropped = 0;         // after the last whole tag that passed the checks
  FlvTimeSpan span;                  // of the sound and picture tags kept
};

// Receives the rewritten bytes in order; false stops the rewrite (the sink knows why).
using FlvSink = std::function<bool(const uint8_t* data, size_t size)>;

// Copies the header and every whole tag, walked by the tags' own data sizes, each followed by
// its correct size field. The walk stops at the first tag whose type is not sound, picture or
// script, whose timestamp runs back by more than a second, or that the file ends inside; what
// follows is dropped. `poll` runs between blocks of work and may throw to stop the rewrite.
FlvRewrite RewriteFlv(FlvSource& source, const FlvSink& sink,
                      const std::function<void()>& poll = {});
