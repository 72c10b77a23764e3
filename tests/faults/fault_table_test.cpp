// velmora-cli against faults, end to end: each case with the exit code, the message and the files
// it must leave. No run reports success for an output without a picture or a sound, no input is
// ever followed to other files, a killed run leaves no output name holding a partial video and
// the next run removes what it left, without touching the files of a run that still lives.
#include <chrono>
#include <filesystem>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/unique_names.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/media.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

// The media every case draws on, made once.
class Faults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!EncoderMissingReason().empty()) return;
    media_ = new TempDir;
    MakeFlv(FlvKind::kSorenson, *media_ / "clip.flv", 1);
    MakeFlv(FlvKind::kVideoOnly, *media_ / "video_only.flv", 1);
    auto make = [](std::vector<std::string> args) {
      std::string output = args.back();
      args.pop_back();
      ASSERT_TRUE(MakeMedia(output, FfmpegArgs(std::move(args))));
    };
    make({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-c:v", "mpeg4",
          *media_ / "ref.mp4"});
    make({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4",
          *media_ / "ref.avi"});
    // Streams declared, not one packet in them: ffmpeg either fails on it or "converts" it
    // into a header.
    make({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi", "-i", "sine", "-t", "0",
          "-c:v", "mpeg4", "-c:a", "mp2", *media_ / "header_only.avi"});
    // A subtitle, and neither picture nor sound.
    WriteBytes(*media_ / "words.srt", "1\n00:00:00,000 --> 00:00:01,000\nhello\n");
    make({"-i", *media_ / "words.srt", *media_ / "subtitles_only.mkv"});
    std::string mp4 = ReadBytes(*media_ / "ref.mp4");
    WriteBytes(*media_ / "half.mp4", mp4.substr(0, mp4.size() / 2));  // its index comes last
    std::string noise(65536, '\0');
    uint32_t x = 2463534242u;
    for (char& c : noise) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    WriteBytes(*media_ / "noise.bin", noise);
    WriteBytes(*media_ / "noise.flv", noise);
    ASSERT_EQ(mkfifo((*media_ / "fifo").c_str(), 0600), 0);
    // Lists of other files under a video's name: one naming the FIFO, one a readable file.
    WriteBytes(*media_ / "list.flv", "ffconcat version 1.0\nfile '" + *media_ / "fifo" + "'\n");
    WriteBytes(*media_ / "secret list.flv",
               "ffconcat version 1.0\nfile '" + *media_ / "clip.flv" + "'\n");
    WriteBytes(*media_ / "playlist.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" +
                                              *media_ / "clip.flv" + "\n#EXT-X-ENDLIST\n");
    WriteBytes(*media_ / "not executable", "#!/bin/sh\nexit 0\n");
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override {
    SKIP_WITHOUT_ENCODER();
    fs::create_directories(out_);
  }

  Command CliCommand(std::vector<std::string> args,
                     const std::map<std::string, std::string>& env = {},
                     const std::string& program = CliPath()) {
    args.insert(args.begin(), program);
    Command command(std::move(args));
    command.environment = home_.Environment(env);
    return command;
  }
  ProcessResult RunCli(std::vector<std::string> args,
                       const std::map<std::string, std::string>& env = {},
                       const std::string& program = CliPath()) {
    return RunProcess(CliCommand(std::move(args), env, program));
  }
  // A stand-in for ffmpeg; "$out" is the file it was told to write, "{in}" the media folder.
  std::string StandIn(const std::string& body) {
    static int count = 0;
    std::string path = home_ / ("stand-in-" + std::to_string(++count));
    std::string text = body;
    for (size_t at; (at = text.find("{in}")) != std::string::npos;) {
      text.replace(at, 4, media_->path().string());
    }
    WriteBytes(path, "#!/bin/sh\nfor a; do out=$a; done; out=${out#file:}\n" + text + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  // No journal of a run and no temporary copy is left behind.
  void ExpectNothingElseLeft() {
    for (const std::string& name : Listing(home_.TmpDir())) {
      EXPECT_FALSE(name.starts_with("__")) << name;
    }
    std::string runs = home_.DataDir() + "/Velmora/runs";
    if (fs::exists(runs)) {
      EXPECT_THAT(Listing(runs), ::testing::IsEmpty());
    }
  }

  static TempDir* media_;
  PrivateHome home_;
  std::string out_ = home_ / "out";
};

TempDir* Faults::media_ = nullptr;

struct FaultCase {
  const char* what;
  const char* input;  // in the media folder
  const char* format;
  const char* standIn;  // the VELMORA_FFMPEG stand-in's body; nullptr: the real ffmpeg
  int exitCode;
  std::string message;            // a piece of the error output
  std::vector<std::string> left;  // the output folder afterwards, hidden files included
};

const FaultCase kFaults[] = {
    // A success must be real.
    {"ffmpeg's 0 after writing nothing",
     "clip.flv",
     "AVI",
     "exit 0",
     1,
     "Error: Failed to convert clip\nThe output is empty.\n",
     {}},
    {"ffmpeg's 0 after an empty file",
     "clip.flv",
     "AVI",
     ": > \"$out\"",
     1,
     "Error: Failed to convert clip\nThe output is empty.\n",
     {}},
    {"ffmpeg's 0 after random bytes",
     "clip.flv",
     "AVI",
     "cp {in}/noise.bin \"$out\"",
     1,
     "Error: Failed to convert clip\nThe output cannot be read back: ",
     {}},
    {"ffmpeg's 0 after half an MP4",
     "clip.flv",
     "MP4",
     "cp {in}/half.mp4 \"$out\"",
     1,
     "Error: Failed to convert clip\nThe output cannot be read back: ",
     {}},
    {"ffmpeg's 0 after deleting the output",
     "clip.flv",
     "AVI",
     "rm -f \"$out\"",
     1,
     "Error: Failed to convert clip\nThe encoder left no output file.\n",
     {}},
    {"ffmpeg's 0 after a trailer on a full disk",
     "clip.flv",
     "AVI",
     "cp {in}/ref.avi \"$out\"; echo 'Error writing trailer: No space left on device' >&2",
     1,
     "Error: Failed to convert clip\nThe disk is full: there is no space left in ",
     {}},
    {"a stand-in that writes a real video",
     "clip.flv",
     "AVI",
     "cp {in}/ref.avi \"$out\"",
     0,
     "1 file was converted.",
     {"clip.avi"}},
    {"declared streams without a packet, to AVI",
     "header_only.avi",
     "AVI",
     nullptr,
     1,
     "Error: Failed to convert header_only\n",
     {}},
    {"declared streams without a packet, to MP4",
     "header_only.avi",
     "MP4",
     nullptr,
     1,
     "Error: Failed to convert header_only\n",
     {}},
    {"declared streams without a packet, to MP3",
     "header_only.avi",
     "MP3",
     nullptr,
     1,
     "Error: Failed to convert header_only\n",
     {}},
    {"declared streams without a packet, to WAV",
     "header_only.avi",
     "WAV",
     nullptr,
     1,
     "Error: Failed to convert header_only\n",
     {}},
    // Inputs are read, never followed.
    {"an ffconcat list named .flv naming a FIFO",
     "list.flv",
     "AVI",
     nullptr,
     1,
     "Error: Failed to convert list\nThe input is a list of other files or addresses (concat), "
     "which is never followed.\n",
     {}},
    {"an ffconcat list naming a readable video",
     "secret list.flv",
     "MP4",
     nullptr,
     1,
     "(concat), which is never followed.",
     {}},
    {"an HLS playlist",
     "playlist.m3u8",
     "AVI",
     nullptr,
     1,
     "Error: Failed to convert playlist\nThe input is a list of other files or addresses (hls)",
     {}},
    {"a FIFO itself", "fifo", "AVI", nullptr, 1, "Failed to read from file ", {}},
    // Faults get their own outcome.
    {"a sound-only format from a video without sound",
     "video_only.flv",
     "MP3",
     nullptr,
     1,
     "Error: Failed to convert video_only\nThe input has no sound, and this format holds only "
     "sound.\n",
     {}},
    {"a video format from neither picture nor sound",
     "subtitles_only.mkv",
     "AVI",
     nullptr,
     1,
     "Error: Failed to convert subtitles_only\nThe input has no picture and no sound to "
     "convert.\n",
     {}},
    {"not a media file",
     "noise.flv",
     "AVI",
     nullptr,
     1,
     "Error: Failed to convert noise\nThe input is not a media file that can be read.\n",
     {}},
};

TEST_F(Faults, EachFaultHasItsOutcome) {
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    fs::create_directories(out_);
    std::map<std::string, std::string> env;
    if (c.standIn) env["VELMORA_FFMPEG"] = StandIn(c.standIn);
    std::string input = *media_ / c.input;
    std::string before = fs::is_regular_file(input) ? ReadBytes(input) : "";
    Clock::time_point start = Clock::now();
    ProcessResult run = RunCli({"-f", c.format, "-o", out_, input}, env);
    EXPECT_LT(Clock::now() - start, 60s) << "a guard against a hang, not a measurement";
    EXPECT_EQ(run.code, c.exitCode) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(Listing(out_), c.left);
    if (c.exitCode != 0) {
      EXPECT_THAT(run.out, Not(HasSubstr(out_))) << "no path printed";
    }
    if (fs::is_regular_file(input)) {
      EXPECT_EQ(ReadBytes(input), before);
    }
    ExpectNothingElseLeft();
  }
}

TEST_F(Faults, AnEncoderThatCannotBeStarted) {
  // Plugin.dat is missing beside a copy of the program.
  std::string alone = home_ / "alone";
  fs::create_directories(alone);
  fs::copy_file(CliPath(), alone + "/velmora-cli");
  struct Case {
    const char* what;
    std::string ffmpeg;  // VELMORA_FFMPEG, or empty
    std::string program;
    std::string cause;
  } cases[] = {
      {"no such ffmpeg", "/no/such/ffmpeg", CliPath(),
       "The encoder program /no/such/ffmpeg cannot be started: No such file or directory.\n"},
      {"an ffmpeg that is not executable", *media_ / "not executable", CliPath(),
       "The encoder program " + *media_ / "not executable" +
           " cannot be started: Permission denied.\n"},
      {"no Plugin.dat beside the program", "", alone + "/velmora-cli",
       "The encoder program " + alone +
           "/Plugin.dat cannot be started: No such file or "
           "directory.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> env;
    if (!c.ffmpeg.empty()) env["VELMORA_FFMPEG"] = c.ffmpeg;
    ProcessResult run = RunCli({"-f", "AVI", "-o", out_, *media_ / "clip.flv"}, env, c.program);
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr("Error: Failed to convert clip\n" + c.cause));
    EXPECT_THAT(Listing(out_), ::testing::IsEmpty());
    ExpectNothingElseLeft();
  }
}

// A compressed Flash movie: converting it makes a repaired copy in the temporary folder.
std::string CompressedSwf(const std::string& folder) {
  std::string fws = folder + "/movie-fws.swf";
  EXPECT_TRUE(MakeMedia(fws, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v",
                              "flv", "-f", "swf"}));
  std::string bytes = ReadBytes(fws);
  uLongf size = compressBound(bytes.size() - 8);
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(bytes.data() + 8), bytes.size() - 8);
  packed.resize(size);
  std::string cws = folder + "/movie.swf";
  WriteBytes(cws, "CWS" + bytes.substr(3, 5) + packed);
  return cws;
}

// Waits until `path` exists and holds at least one byte; false after about 30 s.
bool WaitForBytes(const std::string& path) {
  for (int i = 0; i < 600; ++i) {
    std::error_code ec;
    if (fs::file_size(path, ec) > 0 && !ec) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST_F(Faults, AKilledRunLeavesNoPartialVideoAndTheNextRunCleansUp) {
  std::string movie = CompressedSwf(home_.HomeDir());
  // The encoder writes part of a video, then hangs until it is killed with the run.
  std::string stuck = StandIn("head -c 3000 {in}/ref.avi > \"$out\"; exec sleep 60");
  Process cli(CliCommand({"-f", "AVI", "-o", out_, movie}, {{"VELMORA_FFMPEG", stuck}}));
  ASSERT_TRUE(WaitForBytes(PartialOutputName(out_ + "/movie.avi")));
  cli.Signal(SIGKILL);
  cli.Wait();

  // No name that looks finished holds a partial video: the reservation is empty.
  EXPECT_EQ(Listing(out_), (std::vector<std::string>{".movie.partial.avi", "movie.avi"}));
  EXPECT_EQ(fs::file_size(out_ + "/movie.avi"), 0u);
  std::vector<std::string> temporary = Listing(home_.TmpDir());
  EXPECT_EQ(std::count_if(temporary.begin(), temporary.end(),
                          [](const std::string& n) { return n.starts_with("__"); }),
            1)
      << "the repaired copy of the movie";

  // The next run, whatever it converts, removes what the killed one left.
  ProcessResult next = RunCli({"-f", "AVI", "-o", home_.TmpDir(), home_ / "missing.flv"});
  EXPECT_EQ(next.code, 1);
  EXPECT_THAT(Listing(out_), ::testing::IsEmpty());
  ExpectNothingElseLeft();
  EXPECT_THAT(home_.Log(), HasSubstr("removed " + out_ +
                                     "/.movie.partial.avi, left by a run "
                                     "that has ended"));
}

TEST_F(Faults, ALiveRunsFilesAreNeverRemovedByAnotherRun) {
  // Run A's encoder writes, then waits for a signal from the test before it finishes.
  std::string gate = home_ / "go";
  std::string slow = StandIn("head -c 3000 {in}/ref.avi > \"$out\"\nwhile [ ! -e '" + gate +
                             "' ]; do sleep 0.05; done\ncp {in}/ref.avi \"$out\"");
  Process a(
      CliCommand({"-f", "AVI", "-o", out_, *media_ / "clip.flv"}, {{"VELMORA_FFMPEG", slow}}));
  ASSERT_TRUE(WaitForBytes(PartialOutputName(out_ + "/clip.avi")));

  // Run B starts (and cleans up) while A is at work, converting into the same folder.
  ProcessResult b = RunCli({"-f", "AVI", "-o", out_, *media_ / "clip.flv"});
  EXPECT_EQ(b.code, 0) << b.err;
  EXPECT_TRUE(b.out.ends_with("\n" + out_ + "/clip(1).avi\n")) << b.out;
  EXPECT_EQ(Listing(out_),
            (std::vector<std::string>{".clip.partial.avi", "clip(1).avi", "clip.avi"}));

  WriteBytes(gate, "");
  ProcessResult doneA = a.Wait();
  EXPECT_EQ(doneA.code, 0) << doneA.err;
  EXPECT_TRUE(doneA.out.ends_with("\n" + out_ + "/clip.avi\n")) << doneA.out;
  EXPECT_EQ(ReadBytes(out_ + "/clip.avi"), ReadBytes(*media_ / "ref.avi"));
  EXPECT_EQ(Listing(out_), (std::vector<std::string>{"clip(1).avi", "clip.avi"}));
  ExpectNothingElseLeft();
}

}  // namespace

namespace {

// Runs velmora-cli in a mount namespace of its own, with the output folder on a small file
// system made for the run; what the folder holds at the end is printed after a marker line.
// Empty when this system does not let an unprivileged user do that.
struct SmallDisk {
  ProcessResult run;
  std::vector<std::string> left;
};

std::optional<SmallDisk> RunOnASmallDisk(const std::vector<std::string>& cliArgs,
                                         const std::string& folder, const std::string& size,
                                         bool fillFirst,
                                         const std::vector<std::string>& environment) {
  std::string script = "mount -t tmpfs -o size=" + size + " tmpfs \"$1\" || exit 97\nshift\n" +
                       (fillFirst ? "head -c 100M /dev/zero > \"$0/filler\" 2>/dev/null\n" : "") +
                       "\"$@\"; rc=$?\necho '--- left:' >&2\nls -A1 \"$0\" >&2\nexit $rc";
  std::vector<std::string> argv = {
      "/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, folder, folder, CliPath()};
  argv.insert(argv.end(), cliArgs.begin(), cliArgs.end());
  Command command(argv);
  command.environment = environment;
  ProcessResult run = RunProcess(command);
  if (run.code == 97 || (run.code == 1 && run.err.find("unshare:") == 0)) return {};
  SmallDisk disk{run, {}};
  size_t marker = run.err.find("--- left:\n");
  if (marker != std::string::npos) {
    std::istringstream lines(run.err.substr(marker + 10));
    for (std::string line; std::getline(lines, line);) disk.left.push_back(line);
    std::sort(disk.left.begin(), disk.left.end());
  }
  return disk;
}

TEST_F(Faults, AFullDiskFailsThatFileAndTheBatchGoesOn) {
  // Big enough not to fit in 300 kB, in any format.
  std::string big = home_.HomeDir() + "/big.flv";
  ASSERT_TRUE(
      MakeMedia(big, {"-f", "lavfi", "-i", "testsrc=size=640x480:rate=25:duration=4", "-f", "lavfi",
                      "-i", "sine=duration=4", "-c:v", "flv", "-q:v", "2", "-c:a", "libmp3lame"}));
  std::string disk = home_ / "disk";
  fs::create_directories(disk);
  struct Case {
    const char* what;
    bool fillFirst;
    std::vector<std::string> failed, left;
  } cases[] = {
      {"a disk that fills while the big file is written", false, {"big"}, {"clip.avi"}},
      {"a disk that is full before the run", true, {"big", "clip"}, {"filler"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No terminal to ask on: the question about free space cannot be answered.
    std::optional<SmallDisk> result =
        RunOnASmallDisk({"-f", "AVI", "-o", disk, big, *media_ / "clip.flv"}, disk, "300k",
                        c.fillFirst, home_.Environment());
    if (!result) GTEST_SKIP() << "no private mount namespace here (unshare -rm)";
    const ProcessResult& run = result->run;
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("cancelled")));
    for (const std::string& name : c.failed) {
      EXPECT_THAT(run.err, HasSubstr("Error: Failed to convert " + name + "\nThe disk is full: "));
    }
    EXPECT_THAT(run.err, HasSubstr(c.failed.size() == 2 ? "No files were converted."
                                                        : "1 file was converted."));
    EXPECT_EQ(result->left, c.left);
  }
  ExpectNothingElseLeft();
}

TEST_F(Faults, SettingsFilesAreReadNeverWritten) {
  std::string file = home_.ConfigDir() + "/Kestrane/Velmora.reg";
  fs::create_directories(fs::path(file).parent_path());
  std::string regedit =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Kestrane\\Velmora]\r\n"
      "\"Format Id\"=dword:00000008\r\n"
      "\"Input Folder\"=-\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : regedit) utf16 += std::string{c, '\0'};
  const std::string kQualityKey = "REGEDIT4\n[Software\\Kestrane\\Velmora]\n\"Format Id\"=dword:";
  struct Case {
    const char* what;
    std::string stored;
    std::string output;  // the file the run must write
  } cases[] = {
      {"the registry editor's UTF-16 export: MP4", utf16, "clip.m4v"},
      {"a malformed file: the defaults (AVI)", "REGEDIT4\n[broken\n\x89PNG", "clip.avi"},
      {"a quality of 150 for AVI",
       kQualityKey + "00000000\n[Software\\Kestrane\\Velmora\\AVI]\n"
                     "\"Quality\"=dword:00000096\n",
       "clip.avi"},
      {"a negative quality for WAV",
       kQualityKey + "0000000b\n[Software\\Kestrane\\Velmora\\WAV]\n"
                     "\"Quality\"=dword:ffffffce\n",
       "clip.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    fs::create_directories(out_);
    WriteBytes(file, c.stored);
    ProcessResult run = RunCli({"-o", out_, *media_ / "clip.flv"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Listing(out_), std::vector<std::string>{c.output});
    EXPECT_EQ(ReadBytes(file), c.stored) << "the settings file was changed";
    EXPECT_EQ(Listing(fs::path(file).parent_path()), std::vector<std::string>{"Velmora.reg"});
  }
  EXPECT_THAT(home_.Log(), Not(HasSubstr("-ab -")));
}

TEST_F(Faults, ANameTooLongForANumberIsShortenedToFit) {
  std::string stem(251, 'n');  // with ".flv", as long as a name can be
  std::string input = home_.HomeDir() + "/" + stem + ".flv";
  fs::copy_file(*media_ / "clip.flv", input);
  // MPEG's ".mpeg" is one byte longer than ".flv"; the second run also needs "(1)".
  for (const std::string& expected :
       {stem.substr(0, 250) + ".mpeg", stem.substr(0, 247) + "(1).mpeg"}) {
    ProcessResult run = RunCli({"-f", "MPEG", "-o", out_, input});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr(out_ + "/" + expected + "\n"));
  }
  EXPECT_EQ(Listing(out_).size(), 2u);
  ExpectNothingElseLeft();
}

}  // namespace
