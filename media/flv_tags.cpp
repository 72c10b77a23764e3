/*
 * Reads and rebuilds Flash Video files through FlvSource. Each entry point first reads the header,
 * whose data offset locates the first tag. InspectFlv checks the first few tags and the last size
 * field. ReadFlvTimeSpan reads the first media timestamp going forward and the last one stepping
 * back from the end. RewriteFlv walks every tag by its own data size, using TagCheck to stop at
 * the first implausible tag. It streams the header, tags and recomputed size fields through
 * BlockWriter into the caller's sink.
 */
#include "media/flv_tags.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// How many tags at the start the inspection checks, and how far back from the end the time
// span looks for a sound or picture tag.
constexpr int kFirstTags = 8;
// This bounds the backward walk, so a file ending in many script tags costs at most 64 reads.
constexpr int kTailSteps = 64;
// Sound and picture may be interleaved a little out of order; more than this is not a tag.
constexpr uint32_t kBackwardsLimitMs = 1000;
// 64 KiB, the unit for both the batches handed to the sink and the chunks of tag data read from
// the input.
constexpr size_t kCopyBlock = 1 << 16;

uint32_t BigEndian(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

void PutBigEndian32(uint8_t* p, uint32_t value) {
  for (int i = 3; i >= 0; --i, value >>= 8) p[i] = static_cast<uint8_t>(value);
}

bool ReadExactly(FlvSource& source, uint64_t offset, uint8_t* data, size_t size) {
  return source.ReadAt(offset, data, size) == size;
}

std::optional<uint32_t> ReadSizeField(FlvSource& source, uint64_t offset) {
  uint8_t field[kFlvSizeFieldSize];
  if (!ReadExactly(source, offset, field, sizeof field)) return std::nullopt;
  return BigEndian(field, 4);
}

std::optional<FlvTag> ReadTag(FlvSource& source, uint64_t offset) {
  uint8_t header[kFlvTagHeaderSize];
  if (!ReadExactly(source, offset, header, sizeof header)) return std::nullopt;
  return ParseFlvTag(header);
}

bool IsKnownType(const FlvTag& tag) {
  // The two top bits are reserved; the filter bit (encrypted data) is left to the decoder.
  return (tag.type & 0xC0) == 0 && (tag.IsMedia() || (tag.type & 0x1F) == kFlvScript);
}

// Decides whether each tag met on a walk is believable: a known type, and sound and picture
// timestamps that do not run back by much.
class TagCheck {
 public:
  bool Accept(const FlvTag& tag) {
    if (!IsKnownType(tag)) return false;
    if (!tag.IsMedia()) return true;
    // The sum is widened to 64 bits so a timestamp near the 32-bit limit cannot wrap around. For
    // example, with last_ at 5000, a tag at 3900 is rejected (4900 < 5000), while a tag at 4000
    // passes.
    if (last_ && uint64_t{tag.timestampMs} + kBackwardsLimitMs < *last_) return false;
    last_ = tag.timestampMs;
    return true;
  }

 private:
  std::optional<uint32_t> last_;
};

void Include(FlvTimeSpan& span, bool& any, const FlvTag& tag) {
  if (!tag.IsMedia()) return;
  // The first media tag sets both ends; later ones only move lastMs up, so an out-of-order tag
  // cannot shrink the span.
  if (!any) span.firstMs = tag.timestampMs;
  span.lastMs = any ? std::max(span.lastMs, tag.timestampMs) : tag.timestampMs;
  any = true;
}

// The timestamp of the first sound or picture tag among the first tags.
std::optional<uint32_t> FirstMediaTimestamp(FlvSource& source, uint64_t pos) {
  const uint64_t size = source.Size();
  // The loop stops before a header that would run past the end; a non-media tag is stepped over by
  // its own size.
  for (int i = 0; i < kFirstTags && pos + kFlvTagHeaderSize <= size; ++i) {
    std::optional<FlvTag> tag = ReadTag(source, pos);
    if (!tag || !IsKnownType(*tag)) return std::nullopt;
    if (tag->IsMedia()) return tag->timestampMs;
    pos += tag->TotalSize() + kFlvSizeFieldSize;
  }
  return std::nullopt;
}

// The timestamp of the last sound or picture tag, found back from the end through size fields.
std::optional<uint32_t> LastMediaTimestamp(FlvSource& source, uint64_t firstTag) {
  uint64_t end = source.Size();
  for (int i = 0; i < kTailSteps; ++i) {
    // Stepping back needs room for at least one tag header and its size field after the first tag.
    if (end < firstTag + kFlvTagHeaderSize + kFlvSizeFieldSize) return std::nullopt;
    std::optional<uint32_t> previous = ReadSizeField(source, end - kFlvSizeFieldSize);
    if (!previous || *previous < kFlvTagHeaderSize ||
        *previous > end - kFlvSizeFieldSize - firstTag) {
      return std::nullopt;
    }
    uint64_t start = end - kFlvSizeFieldSize - *previous;
    std::optional<FlvTag> tag = ReadTag(source, start);
    // The tag found must agree with the field that led to it; otherwise the field is garbage and
    // the search gives up.
    if (!tag || !IsKnownType(*tag) || tag->TotalSize() != *previous) return std::nullopt;
    if (tag->IsMedia()) return tag->timestampMs;
    end = start;
  }
  return std::nullopt;
}

// Collects small writes into blocks for the sink.
class BlockWriter {
 public:
  explicit BlockWriter(const FlvSink& sink) : sink_(sink) { block_.reserve(kCopyBlock); }
  bool Write(const uint8_t* data, size_t size) {
    // Flushing first keeps the order when a large write goes straight to the sink. For example,
    // with 60000 bytes held, a 10000-byte write flushes them and then starts a new block.
    if (block_.size() + size > kCopyBlock && !Flush()) return false;
    if (size >= kCopyBlock) return sink_(data, size);
    block_.insert(block_.end(), data, data + size);
    return true;
  }
  bool Flush() {
    bool ok = block_.empty() || sink_(block_.data(), block_.size());
    block_.clear();
    return ok;
  }

 private:
  const FlvSink& sink_;
  std::vector<uint8_t> block_;
};

}  // namespace

FlvTag ParseFlvTag(const uint8_t* header) {
  FlvTag tag;
  tag.type = header[0];
  tag.dataSize = BigEndian(header + 1, 3);
  // The eighth byte supplies the top 8 bits above the 24-bit field.
  tag.timestampMs = BigEndian(header + 4, 3) | (uint32_t{header[7]} << 24);
  tag.streamId = BigEndian(header + 8, 3);
  return tag;
}

size_t MemoryFlvSource::ReadAt(uint64_t offset, uint8_t* data, size_t size) {
  if (offset >= size_) return 0;
  size_t count = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
  std::memcpy(data, data_ + offset, count);
  return count;
}

std::optional<uint64_t> ReadFlvHeader(FlvSource& source) {
  uint8_t header[kFlvHeaderSize];
  if (!ReadExactly(source, 0, header, sizeof header)) return std::nullopt;
  // Only version bytes 1 to 4 are accepted.
  if (std::memcmp(header, "FLV", 3) != 0 || header[3] == 0 || header[3] >= 5) return std::nullopt;
  uint32_t offset = BigEndian(header + 5, 4);
  // The data offset counts the header itself; anything far beyond it is not a header.
  if (offset < kFlvHeaderSize || offset > (1u << 16)) return std::nullopt;
  return offset;
}

FlvState InspectFlv(FlvSource& source) {
  std::optional<uint64_t> offset = ReadFlvHeader(source);
  if (!offset) return FlvState::kNotFlv;
  const uint64_t size = source.Size();
  const uint64_t firstTag = *offset + kFlvSizeFieldSize;
  uint64_t pos = firstTag;
  TagCheck check;
  // The walk reads each tag and then the size field just after it. A file cut inside either read,
  // or a field that disagrees with the tag's own size, counts as damaged.
  for (int i = 0; i < kFirstTags && pos < size; ++i) {
    std::optional<FlvTag> tag = ReadTag(source, pos);
    if (!tag || !check.Accept(*tag)) return FlvState::kDamaged;
    std::optional<uint32_t> field = ReadSizeField(source, pos + tag->TotalSize());
    if (!field || *field != tag->TotalSize()) return FlvState::kDamaged;
    pos += tag->TotalSize() + kFlvSizeFieldSize;
  }
  // Only when fewer than kFirstTags tags fill the file does pos land exactly on its end; a tag
  // reaching past the end has already failed the size-field read.
  if (pos >= size) return FlvState::kHealthy;  // every tag has been checked
  // Only the last tag is checked beyond the first ones: the final size field must lead back to a
  // tag of matching size lying after the first tag.
  std::optional<uint32_t> last = ReadSizeField(source, size - kFlvSizeFieldSize);
  if (!last || *last < kFlvTagHeaderSize || *last > size - kFlvSizeFieldSize - firstTag) {
    return FlvState::kDamaged;
  }
  std::optional<FlvTag> tag = ReadTag(source, size - kFlvSizeFieldSize - *last);
  if (!tag || !IsKnownType(*tag) || tag->TotalSize() != *last) return FlvState::kDamaged;
  return FlvState::kHealthy;
}

std::optional<FlvTimeSpan> ReadFlvTimeSpan(FlvSource& source) {
  std::optional<uint64_t> offset = ReadFlvHeader(source);
  if (!offset) return std::nullopt;
  const uint64_t firstTag = *offset + kFlvSizeFieldSize;
  std::optional<uint32_t> first = FirstMediaTimestamp(source, firstTag);
  // The end of the file is searched only when a first media timestamp exists; either missing gives
  // nullopt.
  std::optional<uint32_t> last = first ? LastMediaTimestamp(source, firstTag) : std::nullopt;
  if (!last) return std::nullopt;
  return FlvTimeSpan{*first, *last};
}

FlvRewrite RewriteFlv(FlvSource& source, const FlvSink& sink, const std::function<void()>& poll) {
  FlvRewrite result;
  std::optional<uint64_t> offset = ReadFlvHeader(source);
  if (!offset) {
    result.error = "not a Flash Video file";
    return result;
  }
  BlockWriter out(sink);
  // The buffer must hold the whole header region (up to the data offset) and one copy block of tag
  // data.
  std::vector<uint8_t> buffer(std::max<size_t>(*offset, kCopyBlock));
  const uint8_t zero[kFlvSizeFieldSize] = {};
  if (!ReadExactly(source, 0, buffer.data(), *offset)) {
    result.error = "cannot read the input";
    return result;
  }
  // The header region is copied verbatim, and the size field before the first tag is always
  // written as zero.
  if (!out.Write(buffer.data(), *offset) || !out.Write(zero, sizeof zero)) {
    result.error = "cannot write the copy";
    return result;
  }
  std::optional<uint32_t> firstField = ReadSizeField(source, *offset);
  // A comparison with an empty optional is unequal, so a missing first field is counted as
  // rewritten, as is a nonzero one.
  if (firstField != 0u) ++result.sizeFieldsRewritten;

  const uint64_t size = source.Size();
  uint64_t pos = *offset + kFlvSizeFieldSize;
  TagCheck check;
  bool any = false;
  while (pos + kFlvTagHeaderSize <= size) {
    // poll runs once per tag, before any of its bytes are read.
    if (poll) poll();
    uint8_t header[kFlvTagHeaderSize];
    if (!ReadExactly(source, pos, header, sizeof header)) break;
    FlvTag tag = ParseFlvTag(header);
    // A tag is checked before any byte of it is written, so a failing or cut tag leaves no partial
    // data in the copy. For example, with size 1000, pos 980 and dataSize 20, the tag needs 31
    // bytes but only 20 remain, so the walk stops.
    if (!check.Accept(tag) || pos + tag.TotalSize() > size) break;
    bool written = out.Write(header, sizeof header);
    for (uint64_t done = 0; written && done < tag.dataSize;) {
      // Tag data is moved in chunks of at most 64 KiB, so the buffer never grows with a tag's
      // dataSize.
      size_t part = static_cast<size_t>(std::min<uint64_t>(kCopyBlock, tag.dataSize - done));
      if (!ReadExactly(source, pos + kFlvTagHeaderSize + done, buffer.data(), part)) {
        result.error = "cannot read the input";
        return result;
      }
      written = out.Write(buffer.data(), part);
      done += part;
    }
    uint8_t field[kFlvSizeFieldSize];
    // The size field is recomputed from the tag's own data size, whatever the input held there.
    PutBigEndian32(field, static_cast<uint32_t>(tag.TotalSize()));
    if (!written || !out.Write(field, sizeof field)) {
      result.error = "cannot write the copy";
      return result;
    }
    // The original field is compared only for counting; a field cut off at the end reads as
    // nullopt and is counted too.
    if (ReadSizeField(source, pos + tag.TotalSize()) != tag.TotalSize()) {
      ++result.sizeFieldsRewritten;
    }
    ++result.tagsKept;
    Include(result.span, any, tag);
    pos += tag.TotalSize() + kFlvSizeFieldSize;
  }
  if (!out.Flush()) {
    result.error = "cannot write the copy";
    return result;
  }
  // This counts everything after the last kept tag and its size field, including a trailing size
  // field that was read but not copied.
  result.bytesDropped = size > pos ? size - pos : 0;
  // A header with no whole tag after it is a failure, even though the header bytes were already
  // sent to the sink.
  result.ok = result.tagsKept > 0;
  if (!result.ok) result.error = "no whole tag";
  return result;
}
