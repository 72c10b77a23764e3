/*
 * Tests for InflateSwfFile and the Plugin2.dat program. They build one uncompressed movie with
 * ffmpeg, pack its body with zlib (CWS) or LZMA (ZWS) behind a copy of its 8-byte header, and
 * check four things: inflating gives back the plain bytes exactly, the input file is never
 * changed, every refusal leaves no output file, and header fields such as the length and the LZMA
 * dictionary size are overruled or limited.
 */
#include <cstdint>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include "support/files.h"
#include "support/media.h"
#include "support/process.h"
#include "tools/plugin2/swf_inflate.h"

namespace fs = std::filesystem;

namespace {

// An uncompressed movie as ffmpeg writes it, made once for all the tests.
const std::string& PlainSwf() {
  // The static lambda runs only on the first call, so every test shares one ffmpeg run. A failed
  // MakeMedia is only recorded by EXPECT_TRUE, and the size and signature asserts in the first
  // test catch a bad result.
  static const std::string bytes = [] {
    TempDir dir;
    std::string path = dir / "plain.swf";
    EXPECT_TRUE(MakeMedia(path, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1",
                                 "-c:v", "flv1"}));
    return ReadBytes(path);
  }();
  return bytes;
}

// Copies the signature, the version byte and the 4-byte little-endian length, then swaps only the
// first letter. The packed movie therefore keeps the plain movie's version and inflated length.
std::string Header(char kind, const std::string& plain) {
  std::string h = plain.substr(0, 8);
  h[0] = kind;
  return h;
}

// compressBound gives a buffer that is always large enough. compress2 updates `size` to the real
// compressed length, and resize trims the buffer to that length.
std::string Cws(const std::string& plain) {
  std::string body = plain.substr(8);
  uLongf size = compressBound(body.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(body.data()), body.size(), 9);
  packed.resize(size);
  return Header('C', plain) + packed;
}

// ZWS: header, the compressed length, 5 property bytes, then the LZMA data.
std::string Zws(const std::string& plain) {
  // The LZMA "alone" format writes a 13-byte header: 1 property byte, a 4-byte dictionary size and
  // an 8-byte uncompressed size. ZWS keeps the first 5 bytes and drops the 8-byte size, so the
  // data starts at offset 13.
  std::string body = plain.substr(8);
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_stream z = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_alone_encoder(&z, &options), LZMA_OK);
  std::string alone(body.size() + 1024, '\0');
  z.next_in = reinterpret_cast<const uint8_t*>(body.data());
  z.avail_in = body.size();
  z.next_out = reinterpret_cast<uint8_t*>(alone.data());
  z.avail_out = alone.size();
  // A single LZMA_FINISH call must reach LZMA_STREAM_END, which needs room in `alone`; the buffer
  // holds 1024 bytes more than the input.
  EXPECT_EQ(lzma_code(&z, LZMA_FINISH), LZMA_STREAM_END);
  alone.resize(z.total_out);
  lzma_end(&z);
  std::string data = alone.substr(13);
  std::string length(4, '\0');
  // The length is written little-endian and counts only the LZMA data, not the 5 property bytes.
  // For example, 0x1234 is written as 34 12 00 00.
  for (int i = 0; i < 4; ++i) length[i] = static_cast<char>(data.size() >> (8 * i));
  return Header('Z', plain) + length + alone.substr(0, 5) + data;
}

// Returns false as soon as an entry with another name appears. An empty directory gives a count of
// 0 and also returns false.
bool OnlyFile(const TempDir& dir, const std::string& name) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename() != name) return false;
    ++count;
  }
  return count == 1;
}

TEST(SwfRepair, InflatesZlibAndLzmaMoviesByteForByte) {
  const std::string& plain = PlainSwf();
  ASSERT_GT(plain.size(), 100u);
  ASSERT_EQ(plain.substr(0, 3), "FWS");
  struct Case {
    const char* name;
    std::string packed;
  } cases[] = {{"CWS", Cws(plain)}, {"ZWS", Zws(plain)}};
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir / "in.swf", c.packed);
    InflateResult r = InflateSwfFile(dir / "in.swf", dir / "out.swf");
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_EQ(ReadBytes(dir / "out.swf"), plain) << c.name;
    EXPECT_EQ(ReadBytes(dir / "in.swf"), c.packed) << c.name;
    EXPECT_TRUE(Ffprobe(dir / "out.swf").ok) << c.name;
  }
}

TEST(SwfRepair, TheLengthFieldTellsTheInflatedSize) {
  // A writer that put a wrong length in a CWS header: the copy carries the real one.
  std::string plain = PlainSwf();
  std::string packed = Cws(plain);
  // Bytes 4 and 5 are the low bytes of the little-endian length. Getting `plain` back shows the
  // output's length comes from the real inflated size.
  packed[4] = packed[5] = 0;
  TempDir dir;
  WriteBytes(dir / "in.swf", packed);
  ASSERT_TRUE(InflateSwfFile(dir / "in.swf", dir / "out.swf").ok);
  EXPECT_EQ(ReadBytes(dir / "out.swf"), plain);
}

TEST(SwfRepair, RefusesAndLeavesNothing) {
  const std::string& plain = PlainSwf();
  std::string cws = Cws(plain), zws = Zws(plain);
  std::string corrupt = cws;
  // XOR with 0x5A changes 40 bytes of compressed data past both headers. The ZWS header ends at
  // byte 17, so bytes 40 to 80 are data.
  for (size_t i = 20; i < 60; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  std::string corruptZws = zws;
  for (size_t i = 40; i < 80; ++i) corruptZws[i] = static_cast<char>(corruptZws[i] ^ 0x5A);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain movie", plain},
      {"empty", ""},
      {"short header", "CWS"},
      {"header only", cws.substr(0, 8)},
      {"CWS cut short", cws.substr(0, cws.size() / 2)},
      {"CWS corrupt", corrupt},
      {"ZWS cut short", zws.substr(0, zws.size() / 2)},
      {"ZWS without properties", zws.substr(0, 14)},
      {"ZWS corrupt", corruptZws},
      {"FLV", "FLV\x01\x05\0\0\0\x09"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir / "in", c.bytes);
    InflateResult r = InflateSwfFile(dir / "in", dir / "out.swf");
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name;
    // A refusal must not leave a partial out.swf behind.
    EXPECT_TRUE(OnlyFile(dir, "in")) << c.name;
    EXPECT_EQ(ReadBytes(dir / "in"), c.bytes) << c.name;
  }
}

TEST(SwfRepair, NeverOverwritesAndReportsAnUnwritableOutput) {
  TempDir dir;
  WriteBytes(dir / "in.swf", Cws(PlainSwf()));
  WriteBytes(dir / "out.swf", "keep me");
  // An existing output is refused, not replaced. A missing input creates nothing.
  EXPECT_FALSE(InflateSwfFile(dir / "in.swf", dir / "out.swf").ok);
  EXPECT_EQ(ReadBytes(dir / "out.swf"), "keep me");
  EXPECT_FALSE(InflateSwfFile(dir / "in.swf", dir / "no/such/folder/out.swf").ok);
  EXPECT_FALSE(InflateSwfFile(dir / "missing.swf", dir / "out2.swf").ok);
  EXPECT_FALSE(fs::exists(dir / "out2.swf"));
  // Root ignores directory permissions, so the read-only case would pass the write and cannot be
  // checked.
  if (geteuid() != 0) {  // root writes anywhere
    fs::create_directory(dir / "ro");
    chmod((dir / "ro").c_str(), 0555);
    EXPECT_FALSE(InflateSwfFile(dir / "in.swf", dir / "ro/out.swf").ok);
    EXPECT_TRUE(fs::is_empty(dir / "ro"));
  }
}

TEST(SwfRepair, ProgramExitCodes) {
  TempDir dir;
  // The exit code of Plugin2.dat with `args`.
  auto repair = [](std::vector<std::string> args) {
    args.insert(args.begin(), std::string(VELMORA_BIN_DIR) + "/Plugin2.dat");
    return RunProcess(args).code;
  };
  WriteBytes(dir / "in.swf", Cws(PlainSwf()));
  WriteBytes(dir / "plain.swf", PlainSwf());
  EXPECT_EQ(repair({dir / "in.swf", dir / "out.swf"}), 0);
  EXPECT_EQ(ReadBytes(dir / "out.swf"), PlainSwf());
  // The second run exits with 1 because out.swf now exists. An uncompressed input also gives 1,
  // and a missing output argument gives 2.
  EXPECT_EQ(repair({dir / "in.swf", dir / "out.swf"}), 1);
  EXPECT_EQ(repair({dir / "plain.swf", dir / "o2.swf"}), 1);
  EXPECT_FALSE(fs::exists(dir / "o2.swf"));
  EXPECT_EQ(repair({dir / "in.swf"}), 2);
}

TEST(SwfRepair, AnLzmaDictionaryIsNeverLargerThanTheMovieNeeds) {
  // ZWS: header (8 bytes), compressed length (4), properties (1 + dictionary size 4), data.
  auto withDictionary = [](std::string zws, uint32_t size) {
    // Offsets 13 to 16 are the dictionary size: 8 header bytes, 4 length bytes, then 1 property
    // byte. The size is stored little-endian.
    for (int i = 0; i < 4; ++i) zws[13 + i] = static_cast<char>(size >> (8 * i));
    return zws;
  };
  const std::string& plain = PlainSwf();
  std::string zws = Zws(plain);
  TempDir dir;
  // A header that asks for 4 GiB decodes a small movie with a dictionary of the movie's size.
  WriteBytes(dir / "big-dictionary.swf", withDictionary(zws, 0xFFFFFFFF));
  InflateResult r = InflateSwfFile(dir / "big-dictionary.swf", dir / "out.swf");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ReadBytes(dir / "out.swf"), plain);
  // A tiny file that claims a 4 GiB movie and a 4 GiB dictionary is refused before the memory
  // is taken.
  std::string bomb = withDictionary(zws, 0xFFFFFFFF);
  // With bytes 4 to 7 set to 0xFF, the claimed movie size no longer caps the dictionary.
  // 0xFFFFFFFF / 1048576 is 4095.99, which is reported as 4095 MiB.
  for (int i = 4; i < 8; ++i) bomb[i] = '\xFF';
  WriteBytes(dir / "bomb.swf", bomb);
  r = InflateSwfFile(dir / "bomb.swf", dir / "bomb-out.swf");
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.error, ::testing::HasSubstr("needs a dictionary of 4095 MiB, more than 256 MiB"));
  EXPECT_FALSE(fs::exists(dir / "bomb-out.swf"));
}

TEST(SwfRepair, RealCompressedMoviesBecomeReadable) {
  for (const char* name :
       {"gnash_sound1_CWS_v6_adpcm.swf", "ruffle_deblocking_CWS_h263_2streams.swf"}) {
    std::string sample = SamplePath(name);
    // GTEST_SKIP ends the whole test, so the samples after a missing one are not checked either.
    if (!fs::exists(sample)) GTEST_SKIP() << "no sample " << sample;
    TempDir dir;
    fs::copy_file(sample, dir / "in.swf");
    std::string packed = ReadBytes(dir / "in.swf");
    ASSERT_EQ(packed.substr(0, 3), "CWS");
    InflateResult r = InflateSwfFile(dir / "in.swf", dir / "out.swf");
    ASSERT_TRUE(r.ok) << name << ": " << r.error;
    std::string plain = ReadBytes(dir / "out.swf");
    EXPECT_EQ(plain.substr(0, 3), "FWS");
    EXPECT_EQ(plain[3], packed[3]) << "version byte";
    uint32_t length = 0;
    // Reads the little-endian length field, which must equal the inflated file's size.
    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(uint8_t(plain[4 + i])) << (8 * i);
    EXPECT_EQ(length, plain.size());
    ProbedMedia probed = Ffprobe(dir / "out.swf");
    EXPECT_TRUE(!probed.streams.empty() && !probed.streams[0].type.empty()) << name;
  }
}

}  // namespace
