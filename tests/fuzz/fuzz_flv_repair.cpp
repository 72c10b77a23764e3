// The Flash Video tag walk and repair: any bytes are inspected, timed and rewritten without a
// fault; a repaired copy is a healthy file that a second repair leaves exactly as it is; the file
// repair leaves nothing behind when it fails and writes what the walk over memory gives.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_support.h"
#include "media/flv_file.h"
#include "media/flv_tags.h"

namespace fs = std::filesystem;

namespace {

FlvRewrite Rewrite(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) {
  MemoryFlvSource source(bytes.data(), bytes.size());
  out.clear();
  return RewriteFlv(source, [&out](const uint8_t* data, size_t size) {
    out.insert(out.end(), data, data + size);
    return true;
  });
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);
  MemoryFlvSource source(input.data(), input.size());
  FlvState state = InspectFlv(source);
  std::optional<FlvTimeSpan> span = ReadFlvTimeSpan(source);
  if (span) FUZZ_CHECK(span->Seconds() >= 0);

  std::vector<uint8_t> copy;
  FlvRewrite first = Rewrite(input, copy);
  FUZZ_CHECK(first.ok == (first.tagsKept > 0));
  FUZZ_CHECK(first.ok || !first.error.empty());
  if (state == FlvState::kNotFlv) FUZZ_CHECK(!first.ok);
  if (first.ok) {
    FUZZ_CHECK(first.bytesDropped <= size);
    MemoryFlvSource repaired(copy.data(), copy.size());
    FUZZ_CHECK(InspectFlv(repaired) == FlvState::kHealthy);
    std::vector<uint8_t> again;
    FlvRewrite second = Rewrite(copy, again);
    FUZZ_CHECK(second.ok && again == copy);
    FUZZ_CHECK(second.tagsKept == first.tagsKept && second.bytesDropped == 0);
    FUZZ_CHECK(second.sizeFieldsRewritten == 0);
  }

  // The same through files: nothing is left behind when the repair fails.
  static const std::string folder = [] {
    std::string f = FuzzScratchFolder() + "/flv";
    fs::create_directories(f);
    return f;
  }();
  std::string in = folder + "/in.flv", out = folder + "/out.flv";
  FuzzWriteFile(in, data, size);
  std::error_code ignored;
  fs::remove(out, ignored);
  FUZZ_CHECK(InspectFlvFile(in) == state);
  FlvRewrite fromFile = RepairFlvFile(in, out);
  FUZZ_CHECK(fromFile.ok == first.ok);
  FUZZ_CHECK(fs::exists(out) == fromFile.ok);
  if (fromFile.ok) FUZZ_CHECK(ReadAll(out) == copy);
  FUZZ_CHECK(ReadAll(in) == input);
  return 0;
}
