// The repair of compressed Flash movies: any file is refused or inflated without a fault; a
// refused file leaves nothing behind; an inflated one starts "FWS" with the input's version byte
// and a length field that tells the copy's size; the input is never changed.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "fuzz_support.h"
#include "tools/plugin2/swf_inflate.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t FileCount(const std::string& folder) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) count += entry.exists() ? 1 : 0;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    std::string f = FuzzScratchFolder() + "/swf";
    fs::create_directories(f);
    return f;
  }();
  std::string input = FuzzScratchFolder() + "/input.swf";
  std::string output = folder + "/output.swf";
  FuzzWriteFile(input, data, size);
  std::error_code ignored;
  fs::remove(output, ignored);

  InflateResult result = InflateSwfFile(input, output);
  std::string original(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(ReadAll(input) == original);
  if (!result.ok) {
    FUZZ_CHECK(!result.error.empty());
    FUZZ_CHECK(FileCount(folder) == 0);
    return 0;
  }
  FUZZ_CHECK(FileCount(folder) == 1);
  std::string copy = ReadAll(output);
  FUZZ_CHECK(copy.size() >= 8 && copy.compare(0, 3, "FWS") == 0 && copy[3] == original[3]);
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i)
    length |= static_cast<uint32_t>(static_cast<uint8_t>(copy[4 + i])) << (8 * i);
  FUZZ_CHECK(length == copy.size());
  fs::remove(output, ignored);
  return 0;
}
