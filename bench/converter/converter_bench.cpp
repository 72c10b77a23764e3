// The converter's hot paths beside the plain alternatives: the status-line parser against
// strstr + sscanf, and reading a child's output through CRedirector against popen.
#include <cstdio>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/external_converter.h"
#include "engine/redirector.h"

namespace {

// A single encoder status line, ending in a carriage return rather than a newline. Both parse
// benchmarks read this same text.
const std::string kStatus =
    "frame=  912 fps=303 q=2.0 size=    2816kB time=36.48 bitrate= 632.4kbits/s    \r";

void BM_ParseEncoderChunk(benchmark::State& state) {
  for (auto _ : state) {
    // The 120 matches the divisor the plain version uses to turn seconds into a percent.
    benchmark::DoNotOptimize(ParseEncoderChunk(kStatus, 120));
  }
}
BENCHMARK(BM_ParseEncoderChunk);

void BM_StrstrSscanf(benchmark::State& state) {
  for (auto _ : state) {
    const char* at = std::strstr(kStatus.c_str(), "time=");
    double seconds = 0;
    if (at) std::sscanf(at + 5, "%lf", &seconds);
    // For example, time=36.48 gives 36.48*100/120, truncated to 30. A line without "time=" gives
    // -1.
    int percent = seconds > 0 ? static_cast<int>(seconds * 100 / 120) : -1;
    // This is true only for a chunk with no newline that does not start with "frame=". kStatus
    // starts with "frame=", so it is false here.
    bool log = !std::strchr(kStatus.c_str(), '\n') && std::strncmp(kStatus.c_str(), "frame=", 6);
    benchmark::DoNotOptimize(percent);
    benchmark::DoNotOptimize(log);
  }
}
BENCHMARK(BM_StrstrSscanf);

// Only counts the bytes it receives, so the measurement covers reading but not storing.
class Counter : public CRedirector {
 public:
  size_t bytes = 0;

 protected:
  void OnOutput(const char*, size_t size) override { bytes += size; }
};

// 64 << 20 is 67,108,864 bytes per iteration.
constexpr long kBytes = 64L << 20;
const std::string kProducer = "head -c " + std::to_string(kBytes) + " /dev/zero";

void BM_RedirectorRead(benchmark::State& state) {
  // Runs the same shell line that popen gets, so both ways read identical bytes.
  EncoderCommand command{kProducer, {"/bin/sh", "-c", kProducer}, {}};
  for (auto _ : state) {
    Counter counter;
    if (!counter.Open(command)) state.SkipWithError("cannot start the producer");
    counter.ReadUntilExit();
    benchmark::DoNotOptimize(counter.bytes);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
// Real time is used because the producer runs in a child process, whose CPU time this process
// would not count.
BENCHMARK(BM_RedirectorRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PopenRead(benchmark::State& state) {
  static char buffer[65536];
  for (auto _ : state) {
    FILE* pipe = popen(kProducer.c_str(), "r");
    size_t bytes = 0, n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes += n;
    pclose(pipe);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_PopenRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
