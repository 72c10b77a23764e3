// The Flash Video tag walk: which files the cheap check calls damaged, what a rewrite gives back
// for each kind of damage, the time span read from the ends of a file, and random damage that
// must never crash or give a copy that is itself damaged.
#include "media/flv_tags.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flv_damage.h"

namespace {

using flv_damage::Damage;

// One tag to build: its type byte, its timestamp in milliseconds (which may need more than 24
// bits), and the length of its data.
struct TagSpec {
  uint8_t type;
  uint32_t timestampMs;
  size_t dataSize;
};

// Writes value big-endian into `bytes` bytes, most significant first, dropping any higher bits;
// Be(9, 4) gives 00 00 00 09.
std::string Be(uint32_t value, int bytes) {
  std::string out(bytes, '\0');
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) out[i] = static_cast<char>(value & 0xFF);
  return out;
}

// A well-formed file of the given tags (their data a pattern that is no valid header).
std::string Flv(const std::vector<TagSpec>& tags) {
  // The 9-byte file header (signature, version 1, flags for sound and picture, header length 9),
  // then the zero size field that comes before the first tag.
  std::string b = std::string("FLV\x01\x05", 5) + Be(9, 4) + Be(0, 4);
  for (const TagSpec& t : tags) {
    std::string data(t.dataSize, '\xEE');
    // An 11-byte tag header: type, 3-byte data size, the low 24 bits of the timestamp, the
    // extension byte holding bits 24 to 31, and a zero 3-byte stream id. The size field that
    // follows the data is 11 plus the data size.
    std::string header = std::string(1, static_cast<char>(t.type)) + Be(t.dataSize, 3) +
                         Be(t.timestampMs & 0xFFFFFF, 3) + Be(t.timestampMs >> 24, 1) + Be(0, 3);
    b += header + data + Be(static_cast<uint32_t>(11 + t.dataSize), 4);
  }
  return b;
}

// A script tag, then sound and picture every 20 ms for `count` tags from `startMs`.
std::vector<TagSpec> Recording(int count, uint32_t startMs = 0) {
  std::vector<TagSpec> tags = {{kFlvScript, 0, 40}};
  for (int i = 0; i < count; ++i) {
    // Even i is picture and odd i is sound, and data sizes run from 30 to 229 so that tags differ
    // in length; i = 1 is sound at startMs + 20 with 67 bytes of data.
    tags.push_back({static_cast<uint8_t>(i % 2 ? kFlvAudio : kFlvVideo), startMs + 20u * i,
                    static_cast<size_t>(30 + (i * 37) % 200)});
  }
  return tags;
}

FlvState Inspect(const std::string& b) {
  MemoryFlvSource source(b.data(), b.size());
  return InspectFlv(source);
}

std::optional<FlvTimeSpan> Span(const std::string& b) {
  MemoryFlvSource source(b.data(), b.size());
  return ReadFlvTimeSpan(source);
}

FlvRewrite Rewrite(const std::string& b, std::string& copy) {
  MemoryFlvSource source(b.data(), b.size());
  // Cleared first so a reused string holds only this rewrite's output; the sink appends each chunk
  // it is handed and returns true every time.
  copy.clear();
  return RewriteFlv(source, [&copy](const uint8_t* data, size_t size) {
    copy.append(reinterpret_cast<const char*>(data), size);
    return true;
  });
}

TEST(FlvTags, EachDamageIsFoundAndMendedIntoTheHealthyFile) {
  const std::string healthy = Flv(Recording(40));
  const size_t tags = flv_damage::Tags(healthy).size();
  struct Case {
    Damage damage;
    FlvState state;
    // Both size damages spoil the field of every tag, so each one is counted; a cut leaves the
    // kept tags' fields as they were, so the count is 0.
    uint64_t rewritten;  // size fields the rewrite had to change or add
  } cases[] = {
      {Damage::kNone, FlvState::kHealthy, 0},
      {Damage::kSizesPlus4, FlvState::kDamaged, tags},
      {Damage::kSizesRandom, FlvState::kDamaged, tags},
      {Damage::kCutInTag, FlvState::kDamaged, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(flv_damage::Name(c.damage));
    std::string damaged = flv_damage::Apply(healthy, c.damage);
    EXPECT_EQ(Inspect(damaged), c.state);
    std::string copy;
    FlvRewrite r = Rewrite(damaged, copy);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(copy == flv_damage::Repaired(healthy, c.damage));
    EXPECT_EQ(r.sizeFieldsRewritten, c.rewritten);
    // The min clamps the difference at 0 when the copy is the longer of the two.
    EXPECT_EQ(r.bytesDropped, damaged.size() - std::min(damaged.size(), copy.size()));
    // RepairedEndSeconds divides milliseconds by 1000, so this multiplies back and rounds to the
    // nearest millisecond.
    EXPECT_EQ(r.span.lastMs, static_cast<uint32_t>(
                                 flv_damage::RepairedEndSeconds(healthy, c.damage) * 1000 + 0.5));
    EXPECT_EQ(Inspect(copy), FlvState::kHealthy);
  }
}

TEST(FlvTags, WhatTheCheapCheckSeesAndWhereTheWalkStops) {
  const std::string healthy = Flv(Recording(40, 10000));
  const std::vector<flv_damage::Tag> tags = flv_damage::Tags(healthy);
  // Each lambda copies the healthy file and changes one thing in one tag: its size field, its type
  // byte, or its timestamp (header bytes 4 to 7).
  auto withField = [&](size_t tag, uint32_t value) {
    std::string b = healthy;
    flv_damage::Put32(b, tags[tag].field, value);
    return b;
  };
  auto withType = [&](size_t tag, char type) {
    std::string b = healthy;
    b[tags[tag].start] = type;
    return b;
  };
  auto withTimestamp = [&](size_t tag, uint32_t ms) {
    std::string b = healthy;
    b.replace(tags[tag].start + 4, 4, Be(ms & 0xFFFFFF, 3) + Be(ms >> 24, 1));
    return b;
  };
  const uint32_t at30 = tags[30].timestampMs;
  // Half a second back is still accepted: the case below expects the whole modified file back,
  // while 5 s back at the same tag stops the copy at 30 tags.
  const std::string halfSecondBack = withTimestamp(30, at30 - 500);
  struct Case {
    const char* why;
    std::string bytes;
    FlvState state;
    size_t tagsKept;                      // by a rewrite; 0 when it must fail
    const std::string* mended = nullptr;  // the file whose first tags the copy is; else healthy
  } cases[] = {
      {"only the last size field is wrong", withField(tags.size() - 1, 7), FlvState::kDamaged,
       tags.size()},
      {"a size field in the middle is wrong: the check reads only the first tags and the last "
       "field, and the walk does not need the fields",
       withField(20, 7), FlvState::kHealthy, tags.size()},
      {"recorder padding: zeros after the last tag", healthy + std::string(4096, '\0'),
       FlvState::kDamaged, tags.size()},
      {"cut inside the last size field", healthy.substr(0, healthy.size() - 2), FlvState::kDamaged,
       tags.size()},
      {"cut inside a tag header", healthy.substr(0, tags[25].start + 5), FlvState::kDamaged, 25},
      {"an unknown tag type in the middle", withType(30, 0x07), FlvState::kHealthy, 30},
      {"a timestamp 5 s back", withTimestamp(30, at30 - 5000), FlvState::kHealthy, 30},
      {"a timestamp half a second back is sound and picture interleaving", halfSecondBack,
       FlvState::kHealthy, tags.size(), &halfSecondBack},
      {"header and first size field only", healthy.substr(0, 13), FlvState::kHealthy, 0},
      {"the first tag's type is unknown", withType(0, 0x42), FlvState::kDamaged, 0},
      {"a compressed Flash movie", "CWS\x0A" + std::string(100, 'x'), FlvState::kNotFlv, 0},
      {"text", "not a video at all", FlvState::kNotFlv, 0},
      {"empty", "", FlvState::kNotFlv, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Inspect(c.bytes), c.state);
    std::string copy;
    FlvRewrite r = Rewrite(c.bytes, copy);
    // A tagsKept of 0 in the table means the rewrite is expected to fail.
    EXPECT_EQ(r.ok, c.tagsKept > 0) << r.error;
    EXPECT_EQ(r.tagsKept, c.tagsKept);
    if (!r.ok) continue;
    const std::string& mended = c.mended ? *c.mended : healthy;
    // (compared as a flag: a dump of kilobytes of bytes would hide the case's name)
    EXPECT_TRUE(copy == mended.substr(0, flv_damage::Tags(mended)[c.tagsKept - 1].field + 4));
    EXPECT_EQ(Inspect(copy), FlvState::kHealthy);
  }
}

TEST(FlvTags, TimeSpanFromBothEndsOfTheFile) {
  std::vector<TagSpec> closing = Recording(50);
  // Script tags with timestamp 0 after the last picture, which the span is expected to step over.
  closing.push_back({kFlvScript, 0, 20});  // a script tag after the last picture
  closing.push_back({kFlvScript, 0, 20});
  struct Case {
    const char* why;
    std::string bytes;
    // Expected first and last timestamps; 50 tags 20 ms apart end at 49 × 20 = 980 ms, and three
    // tags from 0x1000000 end 40 ms later, at 0x1000028.
    std::optional<std::pair<uint32_t, uint32_t>> span;
  } cases[] = {
      {"a recording from zero", Flv(Recording(50)), std::pair(0u, 980u)},
      {"a recording that starts late", Flv(Recording(50, 1000000)), std::pair(1000000u, 1000980u)},
      {"script tags at the end are stepped over", Flv(closing), std::pair(0u, 980u)},
      {"timestamps above 24 bits use the extension byte", Flv(Recording(3, 0x1000000)),
       std::pair(0x1000000u, 0x1000028u)},
      {"size fields 4 too large lead nowhere",
       flv_damage::Apply(Flv(Recording(50)), Damage::kSizesPlus4), std::nullopt},
      {"a file cut inside a tag", flv_damage::Apply(Flv(Recording(50)), Damage::kCutInTag),
       std::nullopt},
      {"script tags only", Flv({{kFlvScript, 0, 40}}), std::nullopt},
      {"not a Flash Video file", "FWS" + std::string(64, '\0'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::optional<FlvTimeSpan> span = Span(c.bytes);
    // ASSERT so that a missing span ends the test before the dereferences below.
    ASSERT_EQ(span.has_value(), c.span.has_value());
    if (!span) continue;
    EXPECT_EQ(span->firstMs, c.span->first);
    EXPECT_EQ(span->lastMs, c.span->second);
  }
}

// Random damage of every kind at once: nothing crashes or reads outside the bytes, and whatever a
// rewrite keeps is a healthy file that a second rewrite leaves exactly as it is.
TEST(FlvTags, RandomDamageNeverGivesADamagedCopy) {
  const std::string healthy = Flv(Recording(60));
  // A fixed seed makes every run try the same 3000 damaged inputs.
  std::mt19937 random(2024);
  int repaired = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string b = healthy;
    // One to eight edits per round, each overwriting a byte, cutting the file after `at`, or
    // inserting 1 to 16 copies of a byte; no edit can empty the file, so the modulo never divides
    // by zero.
    int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
      size_t at = random() % b.size();
      switch (random() % 3) {
        case 0:
          b[at] = static_cast<char>(random());
          break;
        case 1:
          b.resize(at + 1);
          break;
        default:
          b.insert(at, std::string(1 + random() % 16, static_cast<char>(random())));
      }
    }
    SCOPED_TRACE(round);
    // The results are thrown away; these calls are here only to show they return without a fault
    // on any input.
    Inspect(b);
    Span(b);
    std::string copy;
    FlvRewrite r = Rewrite(b, copy);
    if (!r.ok) continue;
    ++repaired;
    ASSERT_EQ(Inspect(copy), FlvState::kHealthy);
    std::string again;
    ASSERT_TRUE(Rewrite(copy, again).ok);
    ASSERT_TRUE(again == copy);
    // The copy may be longer than its input only by 4 bytes for each kept tag plus one, room for
    // the size fields a rewrite adds.
    ASSERT_LE(copy.size(), b.size() + 4 * (r.tagsKept + 1));
  }
  // More than a third of the rounds must produce a copy, so the checks above are actually
  // exercised.
  EXPECT_GT(repaired, 1000);
}

}  // namespace
