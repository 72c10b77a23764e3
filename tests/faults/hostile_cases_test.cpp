// Hostile cases through velmora-cli, one row each: inputs that never end, names that are hard to
// handle, output folders that cannot take the result, encoders that hang, crash, flood their
// output or give up half way, settings files that are huge or of the wrong kind, and the program
// itself killed in the middle. (The fault table beside it holds the false successes, lists of
// other inputs, full disks and settings files that must never be written.) Every row checks the
// same outcome: the exit code and message, the files left in the output folder, every input
// unchanged, no temporary copy left, no process of the run left, and an end within its time.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/files.h"
#include "support/media.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// One run's world: a private home, an input folder, an output folder and the arguments.
struct Sandbox {
  PrivateHome home;
  TempDir in, out, scratch;
  std::vector<std::string> inputs;
  std::string outFolder = out.path();
  std::map<std::string, std::string> env;
  std::string skipReason;  // set by a row that cannot be made here

  // A small real video, made once per test program and copied where a row wants it.
  std::string Clip(const std::string& name) {
    static TempDir made;
    static const std::string clip = [] {
      std::string path = made / "clip.flv";
      EXPECT_TRUE(
          MakeMedia(path, VideoSource("64x48", "10", 1) + AudioSource(22050, 1) +
                              FfmpegArgs{"-c:v", "flv1", "-c:a", "libmp3lame", "-ac", "1"}));
      return path;
    }();
    std::string path = in / name;
    fs::copy_file(clip, path);
    return path;
  }

  // An encoder stand-in: a shell script run in ffmpeg's place. $out is the output file.
  void Encoder(const std::string& body) {
    std::string path = scratch / "encoder.sh";
    WriteBytes(path,
               "#!/bin/sh\nfor last; do :; done\nout=${last#file:}\n"
               "touch '" +
                   (scratch / "started") + "'\n" + body + "\n");
    chmod(path.c_str(), 0755);
    env["VELMORA_FFMPEG"] = path;
  }
  bool EncoderStarted() const { return fs::exists(scratch / "started"); }

  std::string SettingsFile() const { return home.ConfigDir() + "/Kestrane/Velmora.reg"; }
  void Settings(const std::string& text) {
    fs::create_directories(fs::path(SettingsFile()).parent_path());
    WriteBytes(SettingsFile(), text);
  }
};

struct FaultCase {
  const char* name;
  std::function<void(Sandbox&)> make;
  int exitCode;
  std::vector<std::string> messages;  // each appears on the error output
  std::vector<std::string> left;      // names left in the output folder
  // Sent to velmora-cli once the encoder runs (0: none).
  int signal = 0;
  // What remains after a SIGKILL may hold no data under a name that looks finished.
  bool onlyEmptyLeft = false;
  long maxRssKiB = 0;  // the most any process of the run may hold, when set
};

const std::string kStandardHeader = "REGEDIT4\n\n[Software\\Kestrane\\Velmora]\n";

// Mounts a small tmpfs at `folder` with `options`; false when this system does not allow it.
bool MountTmpfs(const std::string& folder, const std::string& options) {
  return geteuid() == 0 && mount("velmora-test", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

const FaultCase kCases[] = {
    // An input that never ends.
    {"a device that never ends",
     [](Sandbox& s) { s.inputs = {"/dev/zero"}; },
     1,
     {"Error: ", "zero"},
     {}},
    // Names.
    {"a name with a back-slash and non-UTF-8 bytes",
     [](Sandbox& s) { s.inputs = {s.Clip("back\\slash caf\xE9.flv")}; },
     0,
     {"1 file was converted."},
     {"back\\slash caf\xE9.avi"}},
    {"a name of 255 bytes",
     [](Sandbox& s) { s.inputs = {s.Clip(std::string(251, 'n') + ".flv")}; },
     0,
     {"1 file was converted."},
     {std::string(251, 'n') + ".avi"}},
    // Output folders.
    {"a read-only output folder",
     [](Sandbox& s) {
       s.inputs = {s.Clip("clip.flv")};
       s.outFolder = s.out / "ro";
       fs::create_directory(s.outFolder);
       if (!MountTmpfs(s.outFolder, "size=1m,mode=0555") ||
           mount(nullptr, s.outFolder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
         s.skipReason = "cannot mount a read-only tmpfs here (needs root and mount rights)";
       }
     },
     2,
     {"cannot write into the output folder"},
     {}},
    // Encoders that misbehave (the converter tries twice: once as asked, once with safe settings).
    {"the encoder hangs and the user presses Ctrl+C",
     [](Sandbox& s) {
       s.inputs = {s.Clip("clip.flv")};
       s.Encoder("exec sleep 1000");
     },
     130,
     {"No files were converted."},
     {},
     SIGINT},
    {"the encoder crashes",
     [](Sandbox& s) {
       s.inputs = {s.Clip("clip.flv")};
       s.Encoder("printf 'half a file' > \"$out\"\nkill -SEGV $$");
     },
     1,
     {"Failed to convert clip"},
     {}},
    {"the encoder floods its output without a line end, then fails",
     [](Sandbox& s) {
       s.inputs = {s.Clip("clip.flv")};
       s.Encoder("head -c 300000000 /dev/zero | tr '\\000' x\nexit 1");
     },
     1,
     {"Failed to convert clip"},
     {},
     0,
     false,
     100 * 1024},
    {"the encoder floods its error output with lines, then fails",
     [](Sandbox& s) {
       s.inputs = {s.Clip("clip.flv")};
       s.Encoder(
           "yes 'frame= 1 fps=0 q=0.0 size= 0kB time=00:00:00.00 bitrate=N/A' | "
           "head -c 100000000 >&2\nexit 1");
     },
     1,
     {"Failed to convert clip"},
     {},
     0,
     false,
     100 * 1024},
    {"the encoder writes half the output and fails",
     [](Sandbox& s) {
       s.inputs = {s.Clip("clip.flv")};
       s.Encoder("head -c 40000 /dev/urandom > \"$out\"\nexit 1");
     },
     1,
     {"Failed to convert clip"},
     {}},
    // The program itself killed while the encoder runs: nothing of the run goes on.
    {"velmora-cli killed with SIGKILL during the conversion",
     [](Sandbox& s) {
       s.inputs = {s.Clip("clip.flv")};
       s.Encoder("exec sleep 1000");
     },
     -SIGKILL,
     {},
     {},
     SIGKILL,
     true},
    // Settings files. velmora-cli only reads them; whatever they hold, the run goes on.
    {"a settings file of 3 MiB",
     [](Sandbox& s) {
       s.inputs = {s.Clip("clip.flv")};
       std::string text = kStandardHeader;
       while (text.size() < (3u << 20)) text += "\"Output Folder\"=\"/nowhere\"\n";
       s.Settings(text);
     },
     0,
     {"1 file was converted."},
     {"clip.avi"}},
    {"a settings file with values of the wrong types",
     [](Sandbox& s) {
       s.inputs = {s.Clip("clip.flv")};
       s.Settings(kStandardHeader +
                  "\"Format Id\"=\"abc\"\n\"Output Folder\"=dword:00000001\n"
                  "\"Input Folder\"=hex:2f,00\n\"LaunchConvertBalloonTooltip\"=\"-1\"\n"
                  "[Software\\Kestrane\\Velmora\\AVI]\n\"Quality\"=\"-5\"\n"
                  "\"Video Codec Id\"=\"999999999999\"\n\"Audio Channels\"=hex:ff\n"
                  "\"Video Frame Size\"=dword:7fffffff\n");
     },
     0,
     {"1 file was converted."},
     {"clip.avi"}},
    {"a FIFO where the settings file should be",
     [](Sandbox& s) {
       s.inputs = {s.Clip("clip.flv")};
       fs::create_directories(fs::path(s.SettingsFile()).parent_path());
       mkfifo(s.SettingsFile().c_str(), 0600);
     },
     0,
     {"1 file was converted."},
     {"clip.avi"}},
    {"a folder where the settings file should be",
     [](Sandbox& s) {
       s.inputs = {s.Clip("clip.flv")};
       fs::create_directories(s.SettingsFile());
     },
     0,
     {"1 file was converted."},
     {"clip.avi"}},
};

// What stands where the settings file belongs: its bytes, or its kind when it is no file.
std::string SettingsState(const std::string& path) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (fs::is_regular_file(status)) return "file: " + ReadBytes(path);
  if (fs::is_fifo(status)) return "a FIFO";
  if (fs::is_directory(status)) return "a folder";
  return fs::exists(status) ? "something else" : "nothing";
}

// Every file below `folder` with its bytes (FIFOs and devices by their kind only).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    files[e.path()] = e.is_regular_file() ? ReadBytes(e.path()) : "(not a regular file)";
  }
  return files;
}

// Processes whose environment carries `marker` (what the run started), as "pid command" texts,
// and the largest peak resident size among them in KiB.
std::vector<std::string> ProcessesMarked(const std::string& marker, long* peakKiB = nullptr) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string pid = e.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string environ = ReadBytes(e.path() / "environ");
    if (environ.find(marker) == std::string::npos) continue;
    std::string status = ReadBytes(e.path() / "status");
    if (status.find("\nState:\tZ") != std::string::npos) continue;
    size_t hwm = status.find("VmHWM:");
    if (peakKiB && hwm != std::string::npos) {
      *peakKiB = std::max(*peakKiB, std::atol(status.c_str() + hwm + 6));
    }
    found.push_back(pid + " " + ReadBytes(e.path() / "comm"));
  }
  return found;
}

struct Ended {
  ProcessResult result;
  long peakKiB = 0;
};

// Runs velmora-cli on the sandbox's inputs; the row's signal goes once the encoder runs. The
// run's processes are watched for their memory while it lasts.
Ended RunCase(const FaultCase& c, Sandbox& s, const std::string& marker) {
  std::vector<std::string> argv = {CliPath(), "-f", "AVI", "-o", s.outFolder, "--"};
  argv.insert(argv.end(), s.inputs.begin(), s.inputs.end());
  std::map<std::string, std::string> extra = s.env;
  extra["VELMORA_FAULT_RUN"] = marker;
  Command command(argv);
  command.environment = s.home.Environment(extra);
  Ended ended;
  std::atomic<bool> running = true;
  std::thread watch([&] {
    while (running) {
      ProcessesMarked(marker, &ended.peakKiB);
      std::this_thread::sleep_for(20ms);
    }
  });
  Process cli(command);
  if (c.signal && WaitUntil([&s] { return s.EncoderStarted(); }, 60s)) {
    std::this_thread::sleep_for(300ms);  // let it settle into its wait
    cli.Signal(c.signal);
  }
  ended.result = cli.Wait(120s);
  running = false;
  watch.join();
  return ended;
}

TEST(HostileCases, EachEndsCleanly) {
  SKIP_WITHOUT_ENCODER();
  int row = 0;
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Sandbox s;
    c.make(s);
    if (!s.skipReason.empty()) {
      std::printf("[ SKIPPED  ] %s: %s\n", c.name, s.skipReason.c_str());
      continue;
    }
    std::map<std::string, std::string> inputsBefore = Snapshot(s.in.path());
    std::string settingsBefore = SettingsState(s.SettingsFile());
    std::string marker = "velmora-fault-" + std::to_string(getpid()) + "-" + std::to_string(++row);

    Ended ended = RunCase(c, s, marker);
    const ProcessResult& run = ended.result;
    ASSERT_TRUE(run.started) << run.startError;
    EXPECT_FALSE(run.timedOut) << "did not end within 120 s";
    EXPECT_EQ(run.code, c.exitCode) << run.err;
    for (const std::string& m : c.messages) EXPECT_THAT(run.err, HasSubstr(m));
    if (c.maxRssKiB) {
      EXPECT_LT(ended.peakKiB, c.maxRssKiB) << "KiB at the peak";
    }

    std::vector<std::string> left = Listing(s.outFolder);
    if (c.onlyEmptyLeft) {
      for (const std::string& name : left) {
        EXPECT_EQ(fs::file_size(fs::path(s.outFolder) / name), 0u) << name << " holds data";
      }
    } else {
      EXPECT_EQ(left, c.left);
    }
    EXPECT_EQ(Snapshot(s.in.path()), inputsBefore) << "an input was changed";
    EXPECT_EQ(SettingsState(s.SettingsFile()), settingsBefore) << "velmora-cli only reads it";
    for (const std::string& name : Listing(s.home.TmpDir())) {
      EXPECT_NE(name.rfind("__", 0), 0u) << "temporary copy left: " << name;
    }
    // A process that was asked to end may take a moment to go.
    std::vector<std::string> running = ProcessesMarked(marker);
    for (int i = 0; i < 100 && !running.empty(); ++i) {
      std::this_thread::sleep_for(50ms);
      running = ProcessesMarked(marker);
    }
    EXPECT_THAT(running, ::testing::IsEmpty()) << "processes of the run are still there";
    umount2(s.outFolder.c_str(), MNT_DETACH);  // the read-only row's tmpfs, if mounted
  }
}

}  // namespace
