// Helpers of the conversion tests: media made with the system's ffmpeg, ffprobe of outputs,
// child processes with a private environment, and the checks for the encoder adapter.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../foundation/test_util.h"

extern char** environ;

namespace media {

namespace fs = std::filesystem;

inline std::string BinDir() { return VELMORA_BIN_DIR; }
inline std::string CliPath() { return BinDir() + "/velmora-cli"; }

// Why the conversion tests cannot run here, or empty when they can.
inline std::string EncoderMissingReason() {
  if (access((BinDir() + "/Plugin.dat").c_str(), X_OK) != 0) {
    return "build/bin/Plugin.dat (the encoder adapter) is not built yet";
  }
  return {};
}

#define SKIP_WITHOUT_ENCODER()                                 \
  do {                                                         \
    std::string reason = media::EncoderMissingReason();        \
    if (!reason.empty()) GTEST_SKIP() << reason;               \
  } while (0)

// A private home: HOME, XDG folders and TMPDIR under one temporary folder.
class PrivateHome {
 public:
  PrivateHome() {
    for (const char* sub : {"home", "data/Velmora", "config", "tmp"}) {
      fs::create_directories(dir_ / sub);
    }
  }
  std::map<std::string, std::string> Env() const {
    return {{"HOME", dir_ / "home"},
            {"XDG_DATA_HOME", dir_ / "data"},
            {"XDG_CONFIG_HOME", dir_ / "config"},
            {"TMPDIR", dir_ / "tmp"}};
  }
  // Applies the environment to this process (for in-process tests) until this object is gone.
  void Apply() {
    for (const auto& [k, v] : Env()) {
      const char* old = std::getenv(k.c_str());
      saved_.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(k.c_str(), v.c_str(), 1);
    }
  }
  ~PrivateHome() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;
  std::string LogPath() const { return dir_ / "data/Velmora/Velmora_log.txt"; }
  std::string Log() const { return ReadUtf16File(LogPath()); }
  std::string TmpDir() const { return dir_ / "tmp"; }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct Started {
  pid_t pid = -1;
  std::string outFile, errFile;
};

struct Finished {
  int exitCode = -1;  // -signal when a signal ended it
  std::string out, err;
};

// Starts argv with `env` added to this process's environment, stdout and stderr into files
// beside `scratch`, stdin from /dev/null. With `uid`, the child runs as that user.
inline Started Start(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env, const std::string& scratch,
                     std::optional<uid_t> uid = std::nullopt) {
  static int counter = 0;
  Started s;
  s.outFile = scratch + "/proc" + std::to_string(++counter) + ".out";
  s.errFile = scratch + "/proc" + std::to_string(counter) + ".err";
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string key = entry.substr(0, entry.find('='));
    if (!env.count(key)) envText.push_back(entry);
  }
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  s.pid = fork();
  if (s.pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(s.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = open(s.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (uid && (setgid(*uid) != 0 || setuid(*uid) != 0)) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return s;
}

inline Finished Wait(const Started& s) {
  Finished f;
  int status = 0;
  while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
  }
  f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  f.out = ReadBytes(s.outFile);
  f.err = ReadBytes(s.errFile);
  return f;
}

inline Finished Run(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& env, const std::string& scratch,
                    std::optional<uid_t> uid = std::nullopt) {
  return Wait(Start(argv, env, scratch, uid));
}

// Runs ffmpeg quietly; fails the test when it fails.
inline void Ffmpeg(const std::vector<std::string>& args, const std::string& scratch) {
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-hide_banner", "-nostdin", "-loglevel",
                                   "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  Finished f = Run(argv, {}, scratch);
  ASSERT_EQ(f.exitCode, 0) << f.err;
}

// The inputs of the conversion matrix.
enum class Kind { kSorenson, kH264, kOddSize, kAudioOnly, kVideoOnly };

struct KindInfo {
  const char* name;
  bool video, audio;
  int width, height;
};

inline KindInfo Info(Kind k) {
  switch (k) {
    case Kind::kSorenson:
      return {"sorenson", true, true, 320, 240};
    case Kind::kH264:
      return {"h264", true, true, 640, 360};
    case Kind::kOddSize:
      return {"oddsize", true, true, 642, 362};
    case Kind::kAudioOnly:
      return {"audioonly", false, true, 0, 0};
    case Kind::kVideoOnly:
      return {"videoonly", true, false, 320, 240};
  }
  return {};
}

// Makes a short FLV of the kind at `path` (the folder of `path` holds the scratch files).
inline void MakeFlv(Kind kind, const std::string& path, double seconds = 1.5) {
  std::string d = std::to_string(seconds);
  std::string folder = fs::path(path).parent_path();
  std::vector<std::string> sorensonVideo = {"-f", "lavfi", "-i",
                                            "testsrc=size=320x240:rate=15:duration=" + d};
  std::vector<std::string> mp3Audio = {"-f", "lavfi", "-i",
                                       "sine=frequency=440:sample_rate=22050:duration=" + d};
  std::vector<std::string> args;
  auto add = [&args](const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
  };
  switch (kind) {
    case Kind::kSorenson:
      add(sorensonVideo);
      add(mp3Audio);
      add({"-c:v", "flv", "-c:a", "libmp3lame", "-ar", "22050", "-ac", "1"});
      break;
    case Kind::kH264:
    case Kind::kOddSize: {
      std::string size = kind == Kind::kH264 ? "640x360" : "642x362";
      add({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=30000/1001:duration=" + d});
      add({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d});
      add({"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac",
           "2", "-ar", "44100"});
      break;
    }
    case Kind::kAudioOnly:
      add(mp3Audio);
      add({"-c:a", "libmp3lame", "-ar", "22050", "-ac", "1"});
      break;
    case Kind::kVideoOnly:
      add(sorensonVideo);
      add({"-c:v", "flv"});
      break;
  }
  add({"-shortest", "-f", "flv", path});
  Ffmpeg(args, folder);
}

struct Stream {
  std::string type, codec, tag;
  int width = 0, height = 0, sampleRate = 0, channels = 0;
  std::string frameRate;
};

struct Probed {
  bool ok = false;
  std::string formatName;
  std::vector<Stream> streams;
  const Stream* Of(const std::string& type) const {
    for (const Stream& s : streams) {
      if (s.type == type) return &s;
    }
    return nullptr;
  }
};

// ffprobe's view of a file.
inline Probed Probe(const std::string& path, const std::string& scratch) {
  Finished f = Run({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                    "format=format_name:stream=codec_type,codec_name,codec_tag_string,width,"
                    "height,sample_rate,channels,r_frame_rate",
                    "-of", "flat", path},
                   {}, scratch);
  Probed p;
  p.ok = f.exitCode == 0;
  std::istringstream lines(f.out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    if (key == "format.format_name") {
      p.formatName = value;
      continue;
    }
    // streams.stream.N.field
    if (key.rfind("streams.stream.", 0) != 0) continue;
    std::string rest = key.substr(15);
    size_t index = std::stoul(rest.substr(0, rest.find('.')));
    std::string field = rest.substr(rest.find('.') + 1);
    if (p.streams.size() <= index) p.streams.resize(index + 1);
    Stream& s = p.streams[index];
    if (field == "codec_type") s.type = value;
    if (field == "codec_name") s.codec = value;
    if (field == "codec_tag_string") s.tag = value;
    if (field == "width") s.width = std::atoi(value.c_str());
    if (field == "height") s.height = std::atoi(value.c_str());
    if (field == "sample_rate") s.sampleRate = std::atoi(value.c_str());
    if (field == "channels") s.channels = std::atoi(value.c_str());
    if (field == "r_frame_rate") s.frameRate = value;
  }
  return p;
}

// Names of the files in a folder, sorted.
inline std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace media
