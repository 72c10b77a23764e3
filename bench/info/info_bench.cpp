// What velmora-cli --info does for one file, inside one process: read the facts and the middle
// frame in the preview box, and write the frame as a PNG. The in-process figure beside the
// whole-process comparison of run.sh.
//
//   info_bench [benchmark flags] FILE...
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "media/file_facts.h"

namespace {

void Info(benchmark::State& state, const std::string& file, bool png) {
  const std::string out = "/tmp/velmora-info-bench-" + std::to_string(getpid()) + ".png";
  for (auto _ : state) {
    FileFacts facts = ReadFileFacts(file, 212, 120);
    if (!facts.ok || facts.middleFrame.IsEmpty()) {
      state.SkipWithError("no facts");
      break;
    }
    if (png) {
      std::string error;
      unlink(out.c_str());
      if (!WritePng(facts.middleFrame, out, error)) state.SkipWithError(error.c_str());
    }
    benchmark::DoNotOptimize(facts);
  }
  unlink(out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string file = argv[i];
    const std::string name = file.substr(file.find_last_of('/') + 1);
    benchmark::RegisterBenchmark(("Facts/" + name).c_str(), Info, file, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("FactsAndPng/" + name).c_str(), Info, file, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
