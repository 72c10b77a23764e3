// The adapter with the real ffmpeg: every format of the catalogue from the kinds of sources users
// bring, given exactly the argument vector of the encoder command line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/command_line.h"
#include "formats/format_catalogue.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/media.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Folder of the built adapter and its hook files; the hook tests run the adapter with this as
// working folder, so the relative names Plugin3.dat and Plugin4.dat resolve here.
const std::string kBin = VELMORA_BIN_DIR;

// A program to run in `folder` with `changes` to this process's environment, its standard output
// and error together.
Command Program(std::vector<std::string> argv, const std::string& folder = {},
                const std::map<std::string, std::optional<std::string>>& changes = {}) {
  Command command(std::move(argv));
  command.workingDirectory = folder;
  // With no changes the environment field is left as Command sets it; only a non-empty map
  // replaces it with the current environment plus those changes.
  if (!changes.empty()) command.environment = EnvironmentWith(changes);
  // Merging both streams lets a test search one string for any message, e.g. "stopping", which the
  // script writes to stderr.
  command.output = OutputMode::kMerged;
  return command;
}

ProcessResult RunProgram(std::vector<std::string> argv, const std::string& folder = {},
                         const std::map<std::string, std::optional<std::string>>& changes = {}) {
  // Runs to the end and returns the exit code and merged output; tests that must act while the
  // program runs use Process with Program instead.
  return RunProcess(Program(std::move(argv), folder, changes));
}
// First element of every argv given to the adapter; the adapter's own messages begin with
// "Plugin.dat: ".
const std::string kAdapter = kBin + "/Plugin.dat";

// video and audio are lavfi source specs; MakeSource appends the duration to each, and make holds
// the codec options of the file named by file inside the temp folder.
struct Source {
  const char* name;
  const char* file;
  std::vector<std::string> make;  // ffmpeg options between the inputs and the output
  const char* video;
  const char* audio;
};

// Sources made with lavfi: size, rate and sound as the real files users convert.
const Source kSorenson{"sorenson", "sorenson.flv",
                       {"-c:v", "flv1", "-c:a", "libmp3lame", "-ar", "22050", "-ac", "1"},
                       "testsrc=size=320x240:rate=15", "sine=r=22050"};
// Stereo AAC at 44100 Hz with a 30000/1001 frame rate, so no format needs the retry for this
// source.
const Source kH264{"h264", "h264.flv",
                   {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                    "aac", "-ac", "2"},
                   "testsrc=size=640x360:rate=30000/1001", "sine=r=44100"};
// Odd width and height with full-chroma pixels, to exercise encoders that need even or 16-aligned
// sizes.
const Source kOddSize{"odd", "odd.mkv",
                      {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p", "-c:a",
                       "libmp3lame", "-ar", "22050", "-ac", "1"},
                      "testsrc=size=641x361:rate=15", "sine=r=22050"};
// 25 fps, a rate every format accepts, with a picture 2 pixels wider and taller than the common
// 640x360.
const Source k642{"size642", "size642.flv",
                  {"-c:v", "flv1", "-c:a", "libmp3lame"},
                  "testsrc=size=642x362:rate=25", "sine=r=44100"};

// Lets gtest print a parameter by its name in failure messages.
void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

// Two lavfi inputs of the same length; -shortest ends the file with the shorter stream. The path
// is returned even when MakeMedia fails, since EXPECT_TRUE does not stop the test.
std::string MakeSource(const TempDir& dir, const Source& s, double seconds = 1) {
  std::string path = dir / s.file;
  // std::to_string gives six decimals, so seconds = 0.4 yields ":duration=0.400000".
  std::string d = ":duration=" + std::to_string(seconds);
  FfmpegArgs sources = {"-f", "lavfi", "-i", std::string(s.video) + d,
                        "-f", "lavfi", "-i", std::string(s.audio) + d};
  EXPECT_TRUE(MakeMedia(path, sources + FfmpegArgs(s.make) + FfmpegArgs{"-shortest"}));
  return path;
}

// first keeps the first run's log after a retry has replaced last; attempts ends as 1 or 2.
struct Conversion {
  int attempts = 0;
  ProcessResult first, last;
};

// What the converter does: the output created empty, the encoder started in its working folder,
// and one retry with 25 fps, two channels and 44100 Hz after a failure that was not a crash.
Conversion Convert(const std::string& input, const std::string& output, ConversionSettings s) {
  // The output name is reserved empty before the encoder starts, as the converter does; the
  // adapter leaves this reservation untouched on failure.
  WriteBytes(output, "");
  EncoderJob job{kBin, input, output, true, true, s};
  Conversion c;
  // The loop ends only through the return below, after at most two runs.
  for (c.attempts = 1;; ++c.attempts) {
    EncoderCommand command = BuildCommandLine(job);
    c.last = RunProgram(command.argv, command.workingDirectory);
    if (c.attempts == 1) c.first = c.last;
    // Stops on success, on a negative code (the encoder died from a signal), or after the second
    // run. MPEG-1 from a 15 fps source exits with a positive code, gets 25/1 fps below, and
    // returns with attempts = 2.
    if (c.last.code == 0 || c.last.code < 0 || c.attempts == 2) return c;
    // Only job's own copy of the settings changes; the next iteration rebuilds the command line
    // from them.
    job.settings.frameRateNum = 25;
    job.settings.frameRateDen = 1;
    job.settings.channels = 2;
    job.settings.sampleRate = 44100;
  }
}

// ffprobe's codec name for an encoder name of the catalogue.
std::string Decoded(const std::string& encoder) {
  // Only encoder names whose ffprobe codec_name differs are listed; any other name comes back
  // unchanged, e.g. "mpeg4" stays "mpeg4".
  static const std::map<std::string, std::string> names = {
      {"msmpeg4", "msmpeg4v3"}, {"libmp3lame", "mp3"}, {"libfaac", "aac"}};
  auto it = names.find(encoder);
  return it == names.end() ? encoder : it->second;
}

struct Expected {
  const char* format;  // ffprobe's format_name
  int width = 0;       // 0: whatever the source has
  int height = 0;
};

// Per Format Id, with the default choices.
const Expected kDefaults[] = {
    {"avi"}, {"asf"}, {"asf"}, {"mpeg"}, {"mpeg"}, {"mov,mp4,m4a,3gp,3g2,mj2"},
    {"mov,mp4,m4a,3gp,3g2,mj2", 128, 96}, {"rm"}, {"mov,mp4,m4a,3gp,3g2,mj2"},
    {"mp3"}, {"aac"}, {"wav"}, {"asf"}};

// Probes the output once; `what` labels each failed expectation with the format and source.
void CheckOutput(const std::string& what, const std::string& output, const ConversionSettings& s,
                 const Expected& e) {
  ProbedMedia facts = Ffprobe(output);
  EXPECT_EQ(facts.formatName, e.format) << what;
  if (s.audioOnly) {
    // Audio-only formats must leave no video stream at all.
    EXPECT_EQ(facts.Of("video"), nullptr) << what;
  } else {
    EXPECT_EQ(facts.Field("video", "codec_name"), Decoded(s.videoCodecName)) << what;
    // The tag is compared only when the settings carry one.
    if (s.videoCodecTag) {
      EXPECT_EQ(facts.Field("video", "codec_tag_string"), s.videoCodecTag) << what;
    }
    // A width of 0 accepts whatever size the encoder chose; only entries such as 128x96 force a
    // size.
    if (e.width) {
      EXPECT_EQ(facts.Field("video", "width") + "x" + facts.Field("video", "height"),
                std::to_string(e.width) + "x" + std::to_string(e.height)) << what;
    }
    // RealVideo 1 output must be 16-aligned in both directions, e.g. 641x361 becomes 640x352.
    if (std::string(s.videoCodecName) == "rv10") {
      EXPECT_EQ(std::stoi(facts.Field("video", "width")) % 16, 0) << what;
      EXPECT_EQ(std::stoi(facts.Field("video", "height")) % 16, 0) << what;
    }
  }
  // The audio codec is checked for every format, audio-only ones included.
  EXPECT_EQ(facts.Field("audio", "codec_name"), Decoded(s.audioCodecName)) << what;
}

// Instantiated below with kSorenson, kH264 and k642; kOddSize has its own test.
class EveryFormat : public ::testing::TestWithParam<Source> {};

TEST_P(EveryFormat, ConvertsWithTheDefaultChoices) {
  const Source& source = GetParam();
  TempDir dir;
  std::string input = MakeSource(dir, source);
  FormatCatalogue catalogue;
  // Format ids run from 0 to the count, and each also indexes kDefaults, so that table must follow
  // the catalogue's order.
  for (int id = 0; id < catalogue.GetFormatCount(); ++id) {
    const OutputFormatOptionsPage& page = catalogue.GetFormat(id);
    ConversionSettings s;
    page.GetConversionSettings(s);
    // A distinct name per id, e.g. "out3" plus the extension, so outputs in the shared folder
    // never collide.
    std::string output = dir / (std::string("out") + std::to_string(id) + page.GetExtension());
    Conversion c = Convert(input, output, s);
    std::string what = std::string(page.GetShortName()) + " from " + source.name;
    // ASSERT stops at the first format that fails even after the retry.
    ASSERT_EQ(c.last.code, 0) << what << ":\n" << c.last.out;
    // Only MPEG-1 refuses 15 fps; that must stay a failure so that the retry is what fixes it.
    bool mpeg1At15 = id == 3 && std::string(source.video).find("rate=15") != std::string::npos;
    // kSorenson's video spec contains "rate=15", so id 3 takes two attempts for it; kH264 and k642
    // take one attempt everywhere.
    EXPECT_EQ(c.attempts, mpeg1At15 ? 2 : 1) << what << ":\n" << c.first.out;
    CheckOutput(what, output, s, kDefaults[id]);
  }
}

// The lambda names each instance after its source, e.g. ConvertsWithTheDefaultChoices/sorenson.
INSTANTIATE_TEST_SUITE_P(Sources, EveryFormat, ::testing::Values(kSorenson, kH264, k642),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdapterRun, TheSecondAttemptConvertsEveryFormat) {
  // The retry's settings (25 fps, two channels, 44100 Hz) must work wherever the first attempt
  // failed for another reason than the ones they cure.
  TempDir dir;
  std::string input = MakeSource(dir, kSorenson);
  FormatCatalogue catalogue;
  for (int id = 0; id < catalogue.GetFormatCount(); ++id) {
    const OutputFormatOptionsPage& page = catalogue.GetFormat(id);
    ConversionSettings s;
    page.GetConversionSettings(s);
    // Starting from the retry values means the first run must already succeed, so attempts must be
    // exactly 1.
    s.frameRateNum = 25;
    s.frameRateDen = 1;
    s.channels = 2;
    s.sampleRate = 44100;
    std::string output = dir / (std::string("retry") + std::to_string(id) + page.GetExtension());
    Conversion c = Convert(input, output, s);
    ASSERT_EQ(c.last.code, 0) << page.GetShortName() << ":\n" << c.last.out;
    EXPECT_EQ(c.attempts, 1) << page.GetShortName();
    CheckOutput(page.GetShortName(), output, s, kDefaults[id]);
    // 44100 Hz must survive into every output, audio-only formats included.
    EXPECT_EQ(Ffprobe(output).Field("audio", "sample_rate"), "44100") << page.GetShortName();
  }
}

TEST(AdapterRun, EveryCodecChoiceTakesAnOddSizedSource) {
  TempDir dir;
  std::string input = MakeSource(dir, kOddSize);
  FormatCatalogue catalogue;
  for (int id = 0; id < catalogue.GetFormatCount(); ++id) {
    OutputFormatOptionsPage& page = catalogue.GetFormat(id);
    // Audio-only pages have no video codecs, so videos can be 0.
    size_t videos = page.GetVideoCodecs().size(), audios = page.GetAudioCodecs().size();
    // Runs max(videos, audios, 1) times and cycles the shorter list by modulo; with 3 video and 2
    // audio codecs the pairs are (0,0), (1,1), (2,0).
    for (size_t i = 0; i < std::max<size_t>({videos, audios, 1}); ++i) {
      FormatChoices choices = page.GetChoices();
      if (videos) choices.videoCodecIndex = static_cast<int32_t>(i % videos);
      choices.audioCodecIndex = static_cast<int32_t>(i % audios);
      // Alternates the highest quality (100) with a low one (40), so both ends meet each codec
      // list.
      choices.quality = i % 2 ? 40 : 100;
      // page is the catalogue's own page, so the choices set here stay in it until the next
      // iteration replaces them.
      page.SetChoices(choices);
      ConversionSettings s;
      page.GetConversionSettings(s);
      std::string what = std::string(page.GetShortName()) + " " +
                         (videos ? s.videoCodecName : "-") + " + " + s.audioCodecName;
      std::string output = dir / ("choice" + std::to_string(id) + "_" + std::to_string(i) +
                                  page.GetExtension());
      Conversion c = Convert(input, output, s);
      ASSERT_EQ(c.last.code, 0) << what << ":\n" << c.first.out << c.last.out;
      bool mpeg1 = videos && std::string(s.videoCodecName) == "mpeg1video";
      // kOddSize is 15 fps, so every mpeg1video choice needs the retry.
      EXPECT_EQ(c.attempts, mpeg1 ? 2 : 1) << what << ":\n" << c.first.out;
      // Only the container is expected here; the zero width leaves the odd size unchecked.
      CheckOutput(what, output, s, {kDefaults[id].format});
    }
  }
}

TEST(AdapterRun, FitsTheSourcesOwnSizeForEncodersThatRefuseIt) {
  TempDir dir;
  // A 0.4 s clip keeps the five runs short.
  std::string input = MakeSource(dir, kOddSize, 0.4);  // 641x361
  struct Case {
    const char* codec;
    const char* size;
  } cases[] = {{"h263", "352x288"}, {"rv10", "640x352"}, {"rv20", "640x360"},
               {"wmv2", "642x362"}, {"msmpeg4", "641x361"}};
  for (const Case& c : cases) {
    std::string output = dir / (std::string(c.codec) + ".avi");
    // The adapter runs directly in kBin so the hook files resolve there; -an drops audio so only
    // the picture size matters. The expected sizes show each rule: h263 moves to 352x288, rv10
    // rounds down to 640x352, rv20 to 640x360, wmv2 pads to 642x362, and msmpeg4 keeps 641x361.
    ProcessResult r = RunProgram({kAdapter, "-i", input, "-f", "avi", "-vcodec", c.codec, "-vhook",
                              "Plugin3.dat -f Plugin4.dat", "-qscale", "5", "-an", "-y", output},
                             kBin);
    ASSERT_EQ(r.code, 0) << c.codec << ":\n" << r.out;
    ProbedMedia facts = Ffprobe(output);
    EXPECT_EQ(facts.Field("video", "width") + "x" + facts.Field("video", "height"), c.size) << c.codec;
  }
}

TEST(AdapterRun, RealMediaTakesLargePictures) {
  // RealVideo 1 encodes fewer than 4096 macroblocks; RealMedia packets stay under 64 kB even
  // with the finest quantizer.
  TempDir dir;
  // 1280x1024 holds 80 × 64 = 5120 macroblocks, above the RealVideo 1 limit the test checks.
  Source large{"large", "large.mkv", {"-c:v", "libx264", "-preset", "ultrafast"},
               "testsrc2=size=1280x1024:rate=25", "sine=r=44100"};
  std::string input = MakeSource(dir, large, 0.4);
  struct Case {
    const char* codec;
    const char* size;  // nullptr: the source's own
  } cases[] = {{"rv10", nullptr}, {"rv10", "1920x1080"}, {"rv20", "1920x1080"}};
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kAdapter, "-i", input, "-f", "rm", "-vcodec", c.codec};
    // The first case keeps the source's size; the others ask for 1920x1080 explicitly.
    if (c.size) argv.insert(argv.end(), {"-s", c.size});
    argv.insert(argv.end(), {"-vhook", "Plugin3.dat -f Plugin4.dat", "-sameq", "-acodec", "ac3",
                             "-ab", "128000", "-y", dir / "o.rm"});
    ProcessResult r = RunProgram(argv, kBin);
    ASSERT_EQ(r.code, 0) << c.codec << ":\n" << r.out;
    ProbedMedia facts = Ffprobe(dir / "o.rm");
    // Integer division per side, e.g. 1920x1080 gives 120 × 67 = 8040, which the adapter must
    // bring below 4096 for rv10.
    int macroblocks = std::stoi(facts.Field("video", "width")) / 16 * (std::stoi(facts.Field("video", "height")) / 16);
    if (std::string(c.codec) == "rv10") {
      // Only rv10 is bounded; rv20 needs just a successful run without oversized packets.
      EXPECT_LT(macroblocks, 4096) << c.codec;
    }
  }
}

TEST(AdapterRun, Mpeg1At15FpsFailsFirstAndTheRetryConverts) {
  TempDir dir;
  std::string input = MakeSource(dir, kSorenson);
  FormatCatalogue catalogue;
  ConversionSettings s;
  // The default settings of the MPEG page, taken by its name rather than its id.
  catalogue.GetFormat(catalogue.FindFormat("MPEG")).GetConversionSettings(s);
  Conversion c = Convert(input, dir / "out.mpeg", s);
  // A positive code shows an ordinary failure, not a signal, which is what lets Convert retry.
  EXPECT_GT(c.first.code, 0);
  // ffmpeg's own reason reaches the converter's log, on a finished line.
  EXPECT_NE(c.first.out.find("MPEG-1/2 does not support 15/1 fps\n"), std::string::npos)
      << c.first.out;
  ASSERT_EQ(c.last.code, 0) << c.last.out;
  EXPECT_EQ(c.attempts, 2);
  // Both retry values, 25/1 fps and 44100 Hz, must show in the result.
  EXPECT_EQ(Ffprobe(dir / "out.mpeg").Field("video", "r_frame_rate"), "25/1");
  EXPECT_EQ(Ffprobe(dir / "out.mpeg").Field("audio", "sample_rate"), "44100");
}

TEST(AdapterRun, WritesLegacyStatusLines) {
  TempDir dir;
  // A 2 s source, so the last status time can be compared with 2.0.
  std::string input = MakeSource(dir, kH264, 2);
  ProcessResult r = RunProgram({kAdapter, "-i", input, "-f", "avi", "-vcodec", "msmpeg4", "-vtag",
                            "MP43", "-vhook", "Plugin3.dat -f Plugin4.dat", "-qscale", "5",
                            "-acodec", "libmp3lame", "-ab", "128000", "-y", dir / "o.avi"},
                           kBin);
  ASSERT_EQ(r.code, 0) << r.out;
  // Every status line starts with frame=, holds time=<seconds> and ends with CR; the last
  // ends with LF and reaches the end of the source.
  std::vector<double> times;
  size_t start = 0;
  // Cuts the output at every CR or LF; start moves past each terminator, and any text after the
  // last one is not examined.
  for (size_t end; (end = r.out.find_first_of("\r\n", start)) != std::string::npos;
       start = end + 1) {
    std::string line = r.out.substr(start, end - start);
    // Two terminators in a row leave an empty piece, which is skipped.
    if (line.empty()) continue;
    // rfind at position 0 tests that the line begins with "frame=".
    ASSERT_EQ(line.rfind("frame=", 0), 0u) << line;
    size_t t = line.find(" time=");
    ASSERT_NE(t, std::string::npos) << line;
    // " time=" is 6 characters; stod reads the number after it and stops at the first character
    // that cannot belong to it.
    times.push_back(std::stod(line.substr(t + 6)));
    // The terminator must be LF only when it is the very last character of the output, CR for
    // every earlier line.
    EXPECT_EQ(r.out[end], end + 1 == r.out.size() ? '\n' : '\r') << line;
  }
  ASSERT_FALSE(times.empty()) << r.out;
  // Times may repeat but never go back.
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_NEAR(times.back(), 2.0, 0.2);
}

TEST(AdapterRun, AppliesTheHookChainFromTheWorkingFolder) {
  TempDir dir;
  std::string input = MakeSource(dir, kSorenson);
  // The hook folder becomes the working folder, so it is its Plugin4.dat that the relative name in
  // -vhook finds.
  fs::create_directory(dir / "hook");
  struct Case {
    const char* name;
    const char* fileText;  // nullptr: no Plugin4.dat at all
    const char* size;
  } cases[] = {{"missing", nullptr, "320x240"},
               {"empty", "", "320x240"},
               {"crop", "# keep the top left\ncrop=160:120:0:0\n", "160x120"},
               {"crop then -s", "crop=160:120:0:0", "176x144"}};
  for (const Case& c : cases) {
    // The same file is rewritten or removed for each case; the four cases show that a missing or
    // empty file leaves 320x240, a "#" line is ignored while the crop gives 160x120, and -s
    // applies after the hook, giving 176x144.
    if (c.fileText) {
      WriteBytes(dir / "hook/Plugin4.dat", c.fileText);
    } else {
      fs::remove(dir / "hook/Plugin4.dat");
    }
    std::vector<std::string> argv = {kAdapter, "-i", input, "-vcodec", "mpeg4"};
    if (std::string(c.name) == "crop then -s") argv.insert(argv.end(), {"-s", "176x144"});
    argv.insert(argv.end(), {"-vhook", "Plugin3.dat -f Plugin4.dat", "-sameq", "-an", "-y",
                             dir / (std::string(c.name) + ".avi")});
    ProcessResult r = RunProgram(argv, dir / "hook");
    ASSERT_EQ(r.code, 0) << c.name << ":\n" << r.out;
    ProbedMedia facts = Ffprobe(dir / (std::string(c.name) + ".avi"));
    EXPECT_EQ(facts.Field("video", "width") + "x" + facts.Field("video", "height"), c.size) << c.name;
  }
}

TEST(AdapterRun, PathsAreNeitherOptionsNorProtocols) {
  TempDir dir;
  // The names start with "-" and contain ":", so the adapter must pass them as plain file paths;
  // they are relative to the working folder below.
  fs::copy_file(MakeSource(dir, kSorenson), dir / "-in:1.flv");
  ProcessResult r = RunProgram({kAdapter, "-i", "-in:1.flv", "-f", "mp3", "-vn", "-acodec",
                            "libmp3lame", "-ab", "64000", "-y", "-out:1.mp3"},
                           dir.path().string());
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Ffprobe(dir / "-out:1.mp3").Field("audio", "codec_name"), "mp3");
}

// A stand-in for ffmpeg: a script in the test's folder, named by VELMORA_FFMPEG.
std::string StandIn(const TempDir& dir, const std::string& body) {
  std::string path = dir / "fake-ffmpeg";
  WriteBytes(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// Input and output are relative, so tests run this in the temp folder; argv[2] is the input that
// some tests replace.
const std::vector<std::string> kAudioJob = {kAdapter, "-i", "in.flv", "-vn", "-acodec", "mp2",
                                            "-ab", "64000", "-y", "out.mp2"};

// The stand-in's output file, from the last argument ("file:PATH").
const std::string kOutputOfStandIn = "for a; do out=$a; done; out=${out#file:}\n";

TEST(AdapterRun, KeepsTheEncodersExitCodeAndCrash) {
  TempDir dir;
  // The real ffmpeg makes ref.mp2, which the success script copies as its result.
  ProcessResult made = RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                               "sine=duration=0.5", "-c:a", "mp2", "-y", dir / "ref.mp2"});
  ASSERT_EQ(made.code, 0) << made.out;
  struct Case {
    const char* name;
    std::string body;
    int code;
  } cases[] = {{"success", kOutputOfStandIn + "cp ref.mp2 \"$out\"; exit 0", 0},
               {"failure", "echo 'Unknown encoder' >&2; exit 3", 3},
               {"crash", "kill -SEGV $$", -SIGSEGV},
               {"abort", "kill -ABRT $$", -SIGABRT},
               {"killed", "kill -KILL $$", -SIGKILL}};
  for (const Case& c : cases) {
    std::string fake = StandIn(dir, c.body);
    // Exit codes pass through unchanged, and a death by signal comes back as the negative signal
    // number.
    ProcessResult r = RunProgram(kAudioJob, dir.path().string(), {{"VELMORA_FFMPEG", fake}});
    EXPECT_EQ(r.code, c.code) << c.name << ":\n" << r.out;
  }
  ProcessResult missing =
      RunProgram(kAudioJob, dir.path().string(), {{"VELMORA_FFMPEG", dir / "no-such-ffmpeg"}});
  // An encoder that cannot start gives 127 and a "cannot start" message.
  EXPECT_EQ(missing.code, 127);
  EXPECT_NE(missing.out.find("cannot start"), std::string::npos) << missing.out;
  // No core file may be left in the working folder after the crash cases.
  EXPECT_FALSE(fs::exists(dir / "core"));
}

TEST(AdapterRun, RefusedOptionsNeverStartTheEncoder) {
  TempDir dir;
  std::string fake = StandIn(dir, "touch started");
  std::vector<std::string> argv = kAudioJob;
  // Inserted at index 3, right after "-i in.flv"; the adapter must refuse it with code 2 and that
  // exact message before the script can create "started".
  argv.insert(argv.begin() + 3, "-threads");
  ProcessResult r = RunProgram(argv, dir.path().string(), {{"VELMORA_FFMPEG", fake}});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "Plugin.dat: unknown option '-threads'\n");
  EXPECT_FALSE(fs::exists(dir / "started"));
}

TEST(AdapterRun, PassesTerminationOnAndDiesWithItsEncoder) {
  TempDir dir;
  // A terminate request reaches the encoder, whose exit code comes back.
  // (The encoder's stdout carries progress blocks only; its messages go to stderr.)
  std::string fake = StandIn(dir, "trap 'echo stopping >&2; exit 7' TERM\necho ready >&2\n"
                                  "while :; do sleep 0.05; done");
  Process adapter(Program(kAudioJob, dir.path().string(), {{"VELMORA_FFMPEG", fake}}));
  // Waiting for "ready" ensures the script's TERM trap is in place before the signal arrives.
  ASSERT_TRUE(adapter.WaitForOutput("ready", 10s)) << adapter.Output();
  adapter.Signal(SIGTERM);
  ProcessResult stopped = adapter.Wait();
  // The trap exits with 7, and the adapter must return that code rather than one of its own.
  EXPECT_EQ(stopped.code, 7);
  EXPECT_NE(stopped.out.find("stopping"), std::string::npos) << stopped.out;

  // When the adapter is killed outright, the encoder does not outlive it.
  fake = StandIn(dir, "echo $$ > encoder.pid; echo ready >&2; exec sleep 30");
  Process killed(Program(kAudioJob, dir.path().string(), {{"VELMORA_FFMPEG", fake}}));
  ASSERT_TRUE(killed.WaitForOutput("ready", 10s)) << killed.Output();
  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.Wait().code, -SIGKILL);
  pid_t encoder = std::stoi(ReadBytes(dir / "encoder.pid"));
  bool gone = false;
  // Polls for up to 100 × 20 ms = 2 s; kill with signal 0 fails once no process has that pid.
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = kill(encoder, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
}

}  // namespace

namespace {

TEST(AdapterRun, ListInputsNeverReachTheEncoderAndFilesArePinned) {
  TempDir dir;
  std::string clip = MakeSource(dir, kSorenson);
  // A FIFO stands where a regular file is expected; the adapter must refuse it rather than open
  // it.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Both lists are concat input; the one naming a real clip must be refused as well, since lists
  // are never followed.
  WriteBytes(dir / "list.flv", "ffconcat version 1.0\nfile '" + dir / "fifo" + "'\n");
  WriteBytes(dir / "local.flv", "ffconcat version 1.0\nfile '" + clip + "'\n");
  // The stand-in records the arguments it was given, one per line.
  std::string fake = StandIn(dir, "for a; do echo \"$a\"; done > args.txt");
  struct Case {
    std::string input;
    const char* refusal;  // nullptr: handed to the encoder
    const char* formats;  // the demuxers ffmpeg may use
  } cases[] = {
      {dir / "list.flv", "(concat), which is never followed.", nullptr},
      {dir / "local.flv", "(concat), which is never followed.", nullptr},
      {dir / "fifo", "is not a regular file", nullptr},
      {clip, nullptr, "flv"},
      {dir / "missing.flv", nullptr, nullptr},  // left to ffmpeg, without the list demuxers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Removing the record first means its presence proves that this run started the encoder.
    fs::remove(dir / "args.txt");
    std::vector<std::string> argv = kAudioJob;
    argv[2] = c.input;
    ProcessResult r = RunProgram(argv, dir.path().string(), {{"VELMORA_FFMPEG", fake}});
    // A refused input gives code 1 and "Plugin.dat: <path>: <reason>", and the encoder never runs.
    if (c.refusal) {
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.out.find("Plugin.dat: " + c.input + ": "), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(c.refusal), std::string::npos) << r.out;
      EXPECT_FALSE(fs::exists(dir / "args.txt")) << "the encoder was started";
      continue;
    }
    std::string args = ReadBytes(dir / "args.txt");
    // The adapter must pass a protocol whitelist of just "file", followed by a format whitelist
    // whose value is the next line.
    std::string pinned = "-protocol_whitelist\nfile\n-format_whitelist\n";
    size_t at = args.find(pinned);
    ASSERT_NE(at, std::string::npos) << args;
    std::string formats = args.substr(at + pinned.size());
    formats = formats.substr(0, formats.find('\n'));
    // A readable FLV pins exactly the one demuxer "flv".
    if (c.formats) {
      EXPECT_EQ(formats, c.formats);
    } else {
      // For a missing file the list is wider, but it must contain flv and none of the list-style
      // demuxers; wrapping in commas matches whole names only.
      EXPECT_NE(("," + formats + ",").find(",flv,"), std::string::npos) << formats;
      for (const char* list : {",concat,", ",hls,", ",dash,", ",sdp,"}) {
        EXPECT_EQ(("," + formats + ",").find(list), std::string::npos) << list;
      }
    }
    // The pinned options must come before the first "-i" so they apply to the input.
    EXPECT_LT(at, args.find("-i\n")) << "input options go before -i";
  }
}

}  // namespace

namespace {

// ffmpeg's 0 is not enough: what it leaves must be a file that holds a picture or a sound.
TEST(AdapterRun, ASuccessMustBeReal) {
  TempDir dir;
  // Runs the real ffmpeg quietly in the temp folder to make the reference files.
  auto make = [&dir](std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult r = RunProgram(argv, dir.path().string());
    ASSERT_EQ(r.code, 0) << r.out;
  };
  make({"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "mp2", "-y", "ref.mp2"});
  make({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-c:v", "mpeg4", "-y",
        "ref.mp4"});
  // Streams declared, not one packet: ffmpeg converts it "successfully" into a header.
  make({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f", "lavfi", "-i", "sine", "-t",
        "0", "-c:v", "mpeg4", "-c:a", "mp2", "-y", "header_only.avi"});
  std::string mp4 = ReadBytes(dir / "ref.mp4");
  // The first half of the MP4 lacks the index, so it cannot be read back.
  WriteBytes(dir / "half.mp4", mp4.substr(0, mp4.size() / 2));  // its index comes last
  // 64 KiB of bytes from xorshift steps, the same on every run and not a media file.
  std::string noise(65536, '\0');
  uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  WriteBytes(dir / "noise.bin", noise);
  std::string clip = MakeSource(dir, kSorenson);

  struct Case {
    const char* what;
    // An empty standIn leaves VELMORA_FFMPEG unset, so the real ffmpeg converts header_only.avi,
    // which has streams but no packets.
    std::string standIn;  // empty: the real ffmpeg
    std::string input;
    const char* fault;  // what the adapter says after "no finished output: "; nullptr: success
  } cases[] = {
      {"a real result", kOutputOfStandIn + "cp ref.mp2 \"$out\"", clip, nullptr},
      {"writes nothing", "exit 0", clip, "the output is empty"},
      {"an empty file", kOutputOfStandIn + ": > \"$out\"", clip, "the output is empty"},
      {"random bytes", kOutputOfStandIn + "cp noise.bin \"$out\"", clip,
       "the output cannot be read back: "},
      {"half an MP4", kOutputOfStandIn + "cp half.mp4 \"$out\"", clip,
       "the output cannot be read back: "},
      {"deletes its output", kOutputOfStandIn + "rm -f \"$out\"", clip,
       "the encoder left no output file"},
      {"trailer on a full disk",
       kOutputOfStandIn + "cp ref.mp2 \"$out\"\n"
                          "echo 'Error writing trailer of out.mp2: No space left on device' >&2",
       clip, "the disk is full (No space left on device)"},
      {"header-only input", "", dir / "header_only.avi", "the output is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the empty reservation the converter would leave.
    fs::remove(dir / "out.mp2");
    WriteBytes(dir / "out.mp2", "");  // the converter's reservation
    std::map<std::string, std::optional<std::string>> env;
    if (!c.standIn.empty()) env["VELMORA_FFMPEG"] = StandIn(dir, c.standIn);
    std::vector<std::string> argv = kAudioJob;
    argv[2] = c.input;
    ProcessResult r = RunProgram(argv, dir.path().string(), env);
    // The hidden partial file must be gone after every case, success or failure.
    EXPECT_FALSE(fs::exists(dir / ".out.partial.mp2")) << "the hidden file stayed";
    if (!c.fault) {
      EXPECT_EQ(r.code, 0) << r.out;
      // On success the named output holds exactly the encoder's bytes.
      EXPECT_EQ(ReadBytes(dir / "out.mp2"), ReadBytes(dir / "ref.mp2"));
      continue;
    }
    // Every fault gives code 1 and the reason; even a complete file counts as a failure when the
    // encoder reports "No space left on device".
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(std::string("Plugin.dat: no finished output: ") + c.fault),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadBytes(dir / "out.mp2"), "") << "the reservation is left as it was";
  }
}

// The encoder writes into a hidden file; the output's name holds nothing but the empty
// reservation until the result is finished and checked.
TEST(AdapterRun, TheOutputsNameComesOnlyWithTheFinishedResult) {
  TempDir dir;
  ProcessResult made = RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                               "sine=duration=0.5", "-c:a", "mp2", "-y", dir / "ref.mp2"});
  ASSERT_EQ(made.code, 0) << made.out;
  // The script writes its result, records the path it was given, then waits for "go", so the test
  // can look at both files while the adapter runs.
  std::string fake = StandIn(dir, kOutputOfStandIn +
                                      "cp ref.mp2 \"$out\"; echo \"$out\" > written\n"
                                      "while [ ! -e go ]; do sleep 0.02; done");
  // Only the input's name matters to the script; the file exists so the adapter accepts it.
  WriteBytes(dir / "in.flv", ReadBytes(dir / "ref.mp2"));
  WriteBytes(dir / "out.mp2", "");
  Process adapter(Program(kAudioJob, dir.path().string(), {{"VELMORA_FFMPEG", fake}}));
  ASSERT_TRUE(WaitForFile(dir / "written", 10s));
  // "written" can appear before echo has finished its line.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the line is written whole
  std::string written = ReadBytes(dir / "written");
  // With the "file:" prefix removed, the encoder's path is the hidden name, relative like the
  // output.
  EXPECT_EQ(written, ".out.partial.mp2\n");  // relative, as the output was given
  EXPECT_EQ(ReadBytes(dir / "out.mp2"), "");
  EXPECT_EQ(ReadBytes(dir / ".out.partial.mp2"), ReadBytes(dir / "ref.mp2"));
  // Lets the script finish; the adapter then checks the result and moves it to the output name.
  WriteBytes(dir / "go", "");
  EXPECT_EQ(adapter.Wait().code, 0);
  EXPECT_EQ(ReadBytes(dir / "out.mp2"), ReadBytes(dir / "ref.mp2"));
  EXPECT_FALSE(fs::exists(dir / ".out.partial.mp2"));

  // Without -y an existing name is never replaced, and the result is not kept aside either.
  std::vector<std::string> argv = kAudioJob;
  // Without -y the adapter must not replace an existing output name.
  argv.erase(std::find(argv.begin(), argv.end(), "-y"));
  WriteBytes(dir / "out.mp2", "earlier result");
  // "go" still exists, so the script finishes at once.
  ProcessResult r = RunProgram(argv, dir.path().string(), {{"VELMORA_FFMPEG", fake}});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("cannot name the result"), std::string::npos) << r.out;
  // The earlier content stays, and the hidden result is removed, not kept.
  EXPECT_EQ(ReadBytes(dir / "out.mp2"), "earlier result");
  EXPECT_FALSE(fs::exists(dir / ".out.partial.mp2"));
}

}  // namespace
