// crash_bench: (1) one stack-dump line through the async-signal-safe writer against snprintf
// followed by the usual UTF-8 to UTF-16LE conversion; (2) an error report archive written in the
// process against spawning `tar -czf` on the same files.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "diag/crash_text.h"
#include "platform/text.h"
#include "tools/error_report/tar_gz.h"

// Passed to posix_spawnp so tar gets this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Fixed sample values for one dump line; both stack-line benchmarks print these same values.
const uint64_t kWords[4] = {0x00007ffecf38e2e0, 0x00005569d131903c, 0x0000000000000000,
                            0x2f007265706c6568};
const char kChars[] = "tMsprL31s/crash_helper./tmp/tmp.";

void BM_StackLineSignalSafe(benchmark::State& state) {
  // Writing to /dev/null keeps disk speed out of the figure.
  int fd = open("/dev/null", O_WRONLY);
  auto w = std::make_unique<CrashTextWriter>();
  // Reset binds the writer to fd before any text is written.
  w->Reset(fd);
  for (auto _ : state) {
    w->Text("0x");
    w->Hex(0x00007ffecf38efc0, 16);
    w->Text(": ");
    for (uint64_t word : kWords) {
      w->Hex(word, 16);
      w->Unit(u' ');
    }
    w->Text(kChars);
    w->Text("\n");
  }
  // Pushes out whatever is still buffered after the loop.
  w->Flush();
  close(fd);
}
BENCHMARK(BM_StackLineSignalSafe);

void BM_StackLineSnprintf(benchmark::State& state) {
  int fd = open("/dev/null", O_WRONLY);
  std::string pending;
  for (auto _ : state) {
    char line[160];
    snprintf(line, sizeof line,
             "0x%016" PRIx64 ": %016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %s\n",
             uint64_t{0x00007ffecf38efc0}, kWords[0], kWords[1], kWords[2], kWords[3], kChars);
    // Each line becomes UTF-16LE bytes, the same form the writer produces, so both sides pay for
    // the conversion.
    pending += Utf16LeBytes(Utf8ToUtf16(line), false);
    // Writes are batched once pending exceeds twice the writer's capacity, so this side also makes
    // few write calls rather than one per line.
    if (pending.size() > 2 * CrashTextWriter::kCapacity) {
      benchmark::DoNotOptimize(write(fd, pending.data(), pending.size()));
      pending.clear();
    }
  }
  close(fd);
}
BENCHMARK(BM_StackLineSnprintf);

// A report and a log of `state.range(0)` KiB in a fresh folder.
struct Files {
  fs::path dir;
  std::vector<std::string> paths;
  explicit Files(size_t kib) {
    // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer from data().
    std::string tmpl = (fs::temp_directory_path() / "velmora-bench-crash-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    // The fixed seed gives the same log on every run.
    std::mt19937 random(1);
    std::string log;
    // The log grows until it holds at least kib*1024 bytes. For example, Arg(256) gives at least
    // 262,144 bytes, possibly exceeding that by part of one line.
    while (log.size() < kib * 1024) {
      log += "00:00:0" + std::to_string(random() % 10) +
             ".000'000 - frame=" + std::to_string(random() % 100000) +
             " fps= 75 q=3.1 size=  1234kB time=12.34\r\n";
    }
    std::ofstream(dir / "Velmora_log.txt", std::ios::binary) << log;
    // Gets the first 60000 bytes of the log, or the whole log when it is shorter.
    std::ofstream(dir / "ERRORLOG.TXT", std::ios::binary) << log.substr(0, 60000);
    paths = {(dir / "ERRORLOG.TXT").string(), (dir / "Velmora_log.txt").string()};
  }
  // Removes the folder, the archive included, when the benchmark ends.
  ~Files() { fs::remove_all(dir); }
};

void BM_ArchiveInProcess(benchmark::State& state) {
  Files files(static_cast<size_t>(state.range(0)));
  std::string archive = (files.dir / "report.tar.gz").string();
  for (auto _ : state) {
    std::string error;
    // The same archive path is written again on each iteration.
    if (!WriteTarGz(archive, files.paths, true, &error)) state.SkipWithError(error.c_str());
  }
  state.counters["KiB"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ArchiveInProcess)->Arg(256)->Arg(8192)->Unit(benchmark::kMillisecond);

void BM_ArchiveTarProgram(benchmark::State& state) {
  Files files(static_cast<size_t>(state.range(0)));
  std::string archive = (files.dir / "report.tar.gz").string();
  std::string folder = files.dir.string();
  for (auto _ : state) {
    // With -C, tar stores the two file names relative to the folder.
    const char* argv[] = {"tar",          "-czf",         archive.c_str(),   "-C",
                          folder.c_str(), "ERRORLOG.TXT", "Velmora_log.txt", nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "tar", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("cannot start tar");
      // Leaves the loop, since no child was started to wait for.
      break;
    }
    int status = 0;
    // Waiting makes each iteration include tar's whole run; the exit status is not checked.
    waitpid(pid, &status, 0);
  }
  state.counters["KiB"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ArchiveTarProgram)->Arg(256)->Arg(8192)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
