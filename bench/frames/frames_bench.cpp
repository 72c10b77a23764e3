// The still picture of a long file: open it, read its facts, decode and scale its middle frame.
// FrameLoader in the program's own process against what a user would run instead: ffprobe for
// the facts, then ffmpeg for the frame as raw 24-bit BGR. See README.md (run.sh makes the media).
//
//   frames_bench [benchmark flags] FILE...     both ways for each file
//   frames_bench --once FILE WIDTH HEIGHT      FrameLoader once; the picture rows go to stdout
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "media/frame_loader.h"

extern char** environ;

namespace {

constexpr int kBoxWidth = 320;
constexpr int kBoxHeight = 240;

// What the main window does for the selected input.
FramePicture MiddleFrame(FrameLoader& loader, int64_t& seconds, int32_t& kbps) {
  seconds = loader.GetDurationSeconds();
  kbps = loader.GetBitRateKbps();
  loader.SeekToFraction(1, 2);
  return loader.ReadNextFrame() ? loader.GetPicture() : FramePicture{};
}

// Runs a program (no shell) and returns its standard output; empty when it failed.
std::string Run(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  if (failed || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {};
  }
  return text;
}

void FrameLoaderMiddleFrame(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    FrameLoader loader(path, kBoxWidth, kBoxHeight);
    int64_t seconds = 0;
    int32_t kbps = 0;
    FramePicture picture = MiddleFrame(loader, seconds, kbps);
    if (!picture.data) {
      state.SkipWithError("no middle frame");
      break;
    }
    benchmark::DoNotOptimize(picture.data[0]);
  }
}

void FfprobeThenFfmpeg(benchmark::State& state, const std::string& path) {
  FrameLoader sizes(path, kBoxWidth, kBoxHeight);
  std::string size =
      std::to_string(sizes.GetFit().width) + "x" + std::to_string(sizes.GetFit().height);
  for (auto _ : state) {
    std::string facts = Run({"ffprobe", "-v", "error", "-show_entries", "format=duration,bit_rate",
                             "-of", "csv=p=0", path});
    double middle = std::atof(facts.c_str()) / 2;
    std::string picture =
        Run({"ffmpeg", "-v", "error", "-ss", std::to_string(middle), "-i", path, "-frames:v", "1",
             "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", size, "-"});
    if (picture.empty()) {
      state.SkipWithError("ffmpeg gave no frame");
      break;
    }
  }
}

int Once(const char* path, int width, int height) {
  FrameLoader loader(path, width, height);
  int64_t seconds = 0;
  int32_t kbps = 0;
  FramePicture picture = MiddleFrame(loader, seconds, kbps);
  if (!picture.data) return 1;
  for (int y = 0; y < picture.height; ++y) {
    fwrite(picture.data + size_t(y) * picture.stride, 3, size_t(picture.width), stdout);
  }
  fprintf(stderr, "%lld s, %d kbps, %dx%d\n", static_cast<long long>(seconds), kbps, picture.width,
          picture.height);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--once") == 0) {
    return Once(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    fprintf(stderr,
            "usage: frames_bench [benchmark flags] FILE...\n"
            "       frames_bench --once FILE WIDTH HEIGHT\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    std::string name = path.substr(path.find_last_of('/') + 1);
    benchmark::RegisterBenchmark(("FrameLoader/" + name).c_str(), FrameLoaderMiddleFrame, path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("FfprobeThenFfmpeg/" + name).c_str(), FfprobeThenFfmpeg, path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
