// Flash Video files damaged the ways recorders and broken downloads damage them, made from a
// healthy file's bytes: every size field 4 too large, size fields of random values, the file
// cut in the middle of a tag.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace flv_damage {

enum class Damage { kNone, kSizesPlus4, kSizesRandom, kCutInTag };

inline const char* Name(Damage d) {
  switch (d) {
    case Damage::kNone:
      return "healthy";
    case Damage::kSizesPlus4:
      return "sizes_plus4";
    case Damage::kSizesRandom:
      return "sizes_random";
    case Damage::kCutInTag:
      return "cut_in_tag";
  }
  return "";
}

inline uint32_t Get(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

inline void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 3; i >= 0; --i, v >>= 8) b[at + i] = static_cast<char>(v & 0xFF);
}

// One tag: where it starts and where its size field starts.
struct Tag {
  size_t start, field;
  uint32_t timestampMs;
};

// The tags of a healthy file, walked by their data sizes.
inline std::vector<Tag> Tags(const std::string& b) {
  std::vector<Tag> tags;
  size_t pos = Get(b, 5, 4) + 4;
  while (pos + 11 <= b.size()) {
    size_t field = pos + 11 + Get(b, pos + 1, 3);
    if (field + 4 > b.size()) break;
    tags.push_back({pos, field, Get(b, pos + 4, 3) | (Get(b, pos + 7, 1) << 24)});
    pos = field + 4;
  }
  return tags;
}

// The tag a cut falls into: the first of the last 40 %.
inline size_t CutTag(const std::vector<Tag>& tags) { return tags.size() * 6 / 10; }

inline std::string Apply(const std::string& healthy, Damage d, uint32_t seed = 7) {
  std::string b = healthy;
  std::vector<Tag> tags = Tags(b);
  std::mt19937 random(seed);
  for (const Tag& t : tags) {
    uint32_t size = static_cast<uint32_t>(t.field - t.start);
    if (d == Damage::kSizesPlus4) Put32(b, t.field, size + 4);
    if (d == Damage::kSizesRandom) Put32(b, t.field, static_cast<uint32_t>(random()));
  }
  if (d == Damage::kCutInTag) {
    const Tag& t = tags[CutTag(tags)];
    b.resize(t.start + 11 + (t.field - t.start - 11) / 2);
  }
  return b;
}

// What a repair of the damaged file must give back: the healthy file, or for a cut its whole
// tags before the cut.
inline std::string Repaired(const std::string& healthy, Damage d) {
  if (d != Damage::kCutInTag) return healthy;
  std::vector<Tag> tags = Tags(healthy);
  return healthy.substr(0, tags[CutTag(tags) - 1].field + 4);
}

// The timestamp of the last tag a repair keeps, in seconds.
inline double RepairedEndSeconds(const std::string& healthy, Damage d) {
  std::vector<Tag> tags = Tags(healthy);
  size_t last = d == Damage::kCutInTag ? CutTag(tags) - 1 : tags.size() - 1;
  return tags[last].timestampMs / 1000.0;
}

}  // namespace flv_damage
