#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include "diag/prompt.h"
#include "engine/external_converter.h"
#include "../media/flv_damage.h"
#include "engine_test_util.h"
#include "media/media_probe.h"
#include "platform/paths.h"
#include "support/environment.h"
#include "support/media.h"
#include "support/process.h"
#include "support/recording.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Free space as the test says it is: successive answers, the last one repeated.
class TestConverter : public ExternalConverter {
 public:
  using ExternalConverter::ExternalConverter;
  // Figures are handed out from the front, and the last one repeats: {5, 9, 10} gives 5, 9, 10, 10
  // and so on. An empty queue falls back to a real measurement.
  std::deque<uint64_t> freeMegabytes;
  std::vector<std::string> seenWhenMeasuring;  // the output folder's names at each measurement

 protected:
  bool FreeBytes(const std::string& folder, uint64_t& bytes) override {
    seenWhenMeasuring.clear();
    // The folder is listed before answering, so a test can see whether a failed attempt's part
    // file was still present when space was counted.
    for (const auto& entry : fs::directory_iterator(folder)) {
      seenWhenMeasuring.push_back(entry.path().filename().string());
    }
    if (freeMegabytes.empty()) return ExternalConverter::FreeBytes(folder, bytes);
    // Shifting left by 20 turns megabytes into bytes: 5 gives 5242880.
    bytes = freeMegabytes.front() << 20;
    if (freeMegabytes.size() > 1) freeMegabytes.pop_front();
    return true;
  }
};

// Stand-ins for the encoder, called like it: Plugin.dat -i INPUT ... -y OUTPUT.
const char* const kLastArgument = "for a; do out=$a; done\n";
// It prints one status line ending in \r at time=5.00, so a 10-second clip reports 50%.
const std::string kCopyEncoder = std::string(kLastArgument) +
                                 "printf 'frame=   50 q=2.0 time=5.00 bitrate= 1.0kbits/s\\r'\n"
                                 "cat -- \"$2\" > \"$out\" && echo copied";
// This encoder succeeds only when the arguments contain " -r 25/1 ", which only the retry command
// has (see CommandText). Its first attempt leaves partial output and exits with 1.
const std::string kFailFirstEncoder = std::string(kLastArgument) +
                                      "case \" $* \" in *\" -r 25/1 \"*)\n"
                                      "  cat -- \"$2\" > \"$out\"; echo copied; exit 0;;\n"
                                      "esac\n"
                                      "echo partial > \"$out\"; echo 'Error while opening codec'\n"
                                      "exit 1";
const std::string kFailingEncoder = std::string(kLastArgument) +
                                    "echo partial > \"$out\"; echo 'Error while opening codec'\n"
                                    "exit 1";
// The script kills itself with SIGSEGV, which the log records as exit code -11.
const std::string kCrashingEncoder =
    std::string(kLastArgument) + "echo partial > \"$out\"; echo crashing; kill -SEGV $$";
// It prints no status line, so no progress is ever reported.
const std::string kSilentEncoder = std::string(kLastArgument) + "cat -- \"$2\" > \"$out\"";
// It writes its pid to "<script>.pid", then exec replaces the shell with sleep under the same pid,
// so the recorded pid is the process that has to be stopped.
const std::string kStuckEncoder = std::string(kLastArgument) +
                                  "echo partial > \"$out\"; printf 'frame= 1 time=1.00\\r'\n"
                                  "echo $$ > \"$0.pid\"; exec sleep 100";

struct Outcome {
  std::string kind;  // "", "runtime", "swf" or "cancel"
  std::string message;
};

class ConverterTest : public EngineTest {
 protected:
  // Both media files are made once for the suite: a 10-second FLV with video and mono audio, and a
  // 2-second SWF. The folder pointer is static, so it outlives each test.
  static void SetUpTestSuite() {
    media_ = new TempDir;
    ASSERT_TRUE(MakeMedia(*media_ / "clip.flv",
                          {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=10", "-f",
                           "lavfi", "-i", "sine=frequency=440:duration=10:sample_rate=22050",
                           "-c:v", "flv", "-c:a", "libmp3lame", "-ac", "1"}));
    ASSERT_TRUE(MakeMedia(*media_ / "clip.swf",
                          {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-f",
                           "lavfi", "-i", "sine=duration=2:sample_rate=22050", "-c:v", "flv",
                           "-c:a", "libmp3lame", "-ac", "1", "-f", "swf"}));
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override {
    EngineTest::SetUp();
    fs::create_directories(bin_);
    // The prompter is installed for each test, so questions and answers start fresh.
    prompter_.Install();
  }

  // A private copy of a made media file under `name`.
  std::string Input(const std::string& media, const std::string& name = "clip.flv") {
    // Tests work on a copy under "in/", so the shared media are never changed, and tests can check
    // that the input keeps its bytes.
    std::string path = dir_ / ("in/" + name);
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(*media_ / media, path);
    return path;
  }
  void Encoder(const std::string& body) { WriteScript(bin_ + "/Plugin.dat", body); }
  void Repairer(const std::string& body) { WriteScript(bin_ + "/Plugin2.dat", body); }

  static ConversionSettings Avi() {
    ConversionSettings s;
    s.containerName = "avi";
    s.videoCodecName = "msmpeg4";
    s.videoCodecTag = "MP43";
    s.audioCodecName = "libmp3lame";
    return s;
  }

  Outcome Run(const std::string& input, const std::string& output,
              std::deque<uint64_t> freeMegabytes = {1000}) {
    // Free-space figures are moved into the converter before Convert runs, because FreeBytes
    // consumes them.
    TestConverter converter(input, output, Avi(), receiver_);
    converter.SetProgramDirectory(bin_);
    converter.SetDisplayName("clip");
    converter.freeMegabytes = std::move(freeMegabytes);
    // The narrower exception types are caught first. A type that matches more than one handler is
    // reported by the first handler it matches.
    try {
      converter.Convert();
    } catch (const user_cancel_error& e) {
      return {"cancel", e.what()};
    } catch (const ffmpeg_failed_on_swf_file_error& e) {
      return {"swf", e.what()};
    } catch (const std::runtime_error& e) {
      return {"runtime", e.what()};
    }
    return {};
  }

  std::string CommandText(const std::string& input, const std::string& output, bool retry = false) {
    // CommandText rebuilds the command line the converter logs, so tests compare whole lines. The
    // retry form adds the 25/1 frame rate, 2 channels and 44100 Hz.
    EncoderJob job{bin_, input, output, true, true, Avi()};
    if (retry) {
      job.settings.frameRateNum = 25;
      job.settings.frameRateDen = 1;
      job.settings.channels = 2;
      job.settings.sampleRate = 44100;
    }
    return BuildCommandLine(job).text;
  }

  static TempDir* media_;
  std::string bin_ = dir_ / "bin";
  std::string out_ = dir_ / "clip.avi";
  RecordingReceiver receiver_;
  RecordingPrompter prompter_;
};

TempDir* ConverterTest::media_ = nullptr;

// Every case is rejected before any process starts, which is why "createprocess" never appears in
// the log. An existing output is refused ("File exists") and keeps its contents.
TEST_F(ConverterTest, BadInputOrOutputStopsBeforeAnythingRuns) {
  Encoder(kCopyEncoder);
  std::string clip = Input("clip.flv");
  std::string empty = dir_ / "empty.flv";
  WriteBytes(empty, "");
  std::string folder = dir_ / "folder.flv";
  fs::create_directory(folder);
  std::string existing = dir_ / "existing.avi";
  WriteBytes(existing, "keep me");
  struct Case {
    std::string input, output, message;
  } cases[] = {
      {empty, out_,
       "Failed to read from file " + empty +
           "\n\nThe size of this file is 0 bytes. If this file has been downloaded then the "
           "download has failed."},
      {dir_ / "missing.flv", out_,
       "Failed to open file " + dir_ / "missing.flv" + " due to error:\nNo such file or directory"},
      {folder, out_, "Failed to open file " + folder + " due to error:\nIs a directory"},
      {clip, dir_ / "nowhere/clip.avi",
       "Failed to create file " + dir_ / "nowhere/clip.avi" +
           " due to error:\nNo such file or directory"},
      {clip, existing, "Failed to create file " + existing + " due to error:\nFile exists"},
  };
  std::string clipBytes = ReadBytes(clip);
  for (const Case& c : cases) {
    Outcome outcome = Run(c.input, c.output);
    EXPECT_EQ(outcome.kind, "runtime") << c.message;
    EXPECT_EQ(outcome.message, c.message);
    // Only the case that names an existing file leaves an output file behind.
    EXPECT_EQ(c.output == existing, FileExists(c.output)) << c.message;
  }
  EXPECT_EQ(ReadBytes(existing), "keep me");
  EXPECT_EQ(ReadBytes(clip), clipBytes);
  EXPECT_EQ(ReadBytes(empty), "");
  EXPECT_FALSE(Logged("createprocess"));
  EXPECT_TRUE(
      Logged("i/o checks\r\n[i/o checks] read first 0 bytes (should have read 32) of file " +
             empty + "\r\n"));
}

TEST_F(ConverterTest, UnwritableOutputFolder) {
  // Root is not stopped by directory permissions, so the refusal cannot be shown.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  Encoder(kCopyEncoder);
  fs::create_directory(dir_ / "locked");
  chmod((dir_ / "locked").c_str(), 0555);
  std::string output = dir_ / "locked/clip.avi";
  Outcome outcome = Run(Input("clip.flv"), output);
  EXPECT_EQ(outcome.message,
            "Failed to create file " + output + " due to error:\nPermission denied");
  EXPECT_FALSE(FileExists(output));
}

TEST_F(ConverterTest, SuccessKeepsTheOutputAndReportsProgress) {
  Encoder(kCopyEncoder);
  std::string input = Input("clip.flv");
  Outcome outcome = Run(input, out_);
  ASSERT_EQ(outcome.kind, "") << outcome.message;
  EXPECT_EQ(ReadBytes(out_), ReadBytes(input));
  EXPECT_EQ(receiver_.Progress(), std::vector<int>{50});  // time=5.00 of a 10 s clip

  // The expected log line rebuilds the first 32 bytes as upper-case hex pairs, each followed by a
  // space.
  std::string head = ReadBytes(input).substr(0, 32);
  std::string hex;
  for (unsigned char byte : head) {
    char two[4];
    snprintf(two, sizeof two, "%02X ", byte);
    hex += two;
  }
  EXPECT_EQ(hex.substr(0, 12), "46 4C 56 01 ");
  EXPECT_TRUE(
      Logged("i/o checks\r\n[i/o checks] read first 32 bytes (should have read 32) of file " +
             input + "\r\n" + hex + "\r\nfix cws\r\n"));
  EXPECT_TRUE(Logged("[redirector] createprocess " + CommandText(input, out_) + "\r\n"));
  // One run of the repair program and one encoder run, with no retry after a success.
  EXPECT_EQ(CountInLog("createprocess"), 2u);  // the repair program, then one encoder run
  EXPECT_FALSE(Logged("deleting temp file " + out_));
  EXPECT_FALSE(Logged("failed with exit code"));
}

TEST_F(ConverterTest, UnreadableMediaIsStillConvertedWithBothStreamParts) {
  Encoder(kSilentEncoder);
  std::string input = dir_ / "notes.flv";
  WriteBytes(input, "abc");
  // Three unreadable bytes are still handed to the encoder with both codec options, but without a
  // known duration no progress is reported.
  Outcome outcome = Run(input, out_);
  ASSERT_EQ(outcome.kind, "") << outcome.message;
  EXPECT_EQ(ReadBytes(out_), "abc");
  EXPECT_TRUE(receiver_.Progress().empty());
  std::string text = CommandText(input, out_);
  EXPECT_NE(text.find(" -vcodec msmpeg4 "), std::string::npos);
  EXPECT_NE(text.find(" -acodec libmp3lame "), std::string::npos);
  EXPECT_TRUE(Logged("[redirector] createprocess " + text + "\r\n"));
  EXPECT_TRUE(
      Logged("read first 3 bytes (should have read 32) of file " + input + "\r\n61 62 63 \r\n"));
  EXPECT_TRUE(Logged("[redirector] nothing was logged"));
}

TEST_F(ConverterTest, SecondAttemptUsesSafeSettings) {
  Encoder(kFailFirstEncoder);
  std::string input = Input("clip.flv");
  Outcome outcome = Run(input, out_);
  ASSERT_EQ(outcome.kind, "") << outcome.message;
  EXPECT_EQ(ReadBytes(out_), ReadBytes(input));
  std::string first = "[redirector] createprocess " + CommandText(input, out_) + "\r\n";
  std::string second = "[redirector] createprocess " + CommandText(input, out_, true) + "\r\n";
  std::string log = Log();
  ASSERT_NE(log.find(first), std::string::npos);
  // The failure line must come after the first command, and the retry command after that. Only one
  // failure is logged, and no question is asked.
  EXPECT_NE(log.find("[redirector] failed with exit code 1\r\n", log.find(first)),
            std::string::npos);
  EXPECT_NE(log.find(second, log.find(first)), std::string::npos);
  EXPECT_EQ(CountInLog("failed with exit code"), 1u);
  EXPECT_TRUE(prompter_.Questions().empty());
}

TEST_F(ConverterTest, FailedEncoderLeavesNoOutput) {
  struct Case {
    const char* what;
    std::string encoder;  // empty: no encoder program at all
    const char* media;
    const char* kind;
    size_t encoderRuns;
    const char* logged;
    std::string cause = {};  // the second line of the message, when the cause is known
  } cases[] = {
      {"fails twice", kFailingEncoder, "clip.flv", "runtime", 2,
       "[redirector] failed with exit code 1"},
      {"crashes, no retry", kCrashingEncoder, "clip.flv", "runtime", 1,
       "[redirector] failed with exit code -11"},
      {"fails twice on swf", kFailingEncoder, "clip.swf", "swf", 2,
       "[redirector] failed with exit code 1"},
      {"crashes on swf", kCrashingEncoder, "clip.swf", "swf", 1,
       "[redirector] failed with exit code -11"},
      {"missing encoder", "", "clip.flv", "runtime", 1,
       "Last Error: No such file or directory\r\nRedirect console error: ",
       "\nThe encoder program " + bin_ + "/Plugin.dat cannot be started: No such file or directory."},
  };
  // Failures with an exit code are retried once, so the encoder runs twice. A crash is not
  // retried, so it runs once. A SWF input turns the failure into the SWF kind. A missing encoder
  // gives one attempt and a second line naming the program.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLog();
    // Removing the encoder first lets the missing-encoder case find none and keeps every other
    // case on its own script.
    fs::remove(bin_ + "/Plugin.dat");
    if (!c.encoder.empty()) Encoder(c.encoder);
    std::string input =
        Input(c.media, std::string(c.what) + fs::path(c.media).extension().string());
    std::string bytes = ReadBytes(input);
    std::string output = dir_ / (std::string(c.what) + ".avi");
    Outcome outcome = Run(input, output);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.message, "Failed to convert clip" + c.cause);
    EXPECT_EQ(CountInLog("createprocess \"" + bin_ + "/Plugin.dat\""), c.encoderRuns);
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_FALSE(FileExists(output));
    EXPECT_TRUE(Logged("deleting temp file " + output));
    EXPECT_EQ(ReadBytes(input), bytes);
  }
}

TEST_F(ConverterTest, AZeroWithoutAnOutputIsAFailedAttempt) {
  struct Case {
    const char* what;
    std::string encoder;
    std::string cause;
  } cases[] = {
      {"deletes its output", std::string(kLastArgument) + "rm -f -- \"$out\"",
       "The encoder left no output file."},
      {"leaves it empty", std::string(kLastArgument) + ": > \"$out\"",
       "The encoder left an empty output."},
      {"the adapter's own verdict",
       std::string(kLastArgument) +
           "echo 'Plugin.dat: no finished output: the output holds no picture and no sound'\n"
           "exit 1",
       "The output holds no picture and no sound."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLog();
    Encoder(c.encoder);
    std::string output = dir_ / (std::string(c.what) + ".avi");
    Outcome outcome = Run(Input("clip.flv", std::string(c.what) + ".flv"), output);
    EXPECT_EQ(outcome.kind, "runtime");
    // Exit code 0 with no output or an empty one, or the adapter's own "no finished output" line,
    // counts as a failed attempt. The message's second line gives the cause.
    EXPECT_EQ(outcome.message, "Failed to convert clip\n" + c.cause);
    // Retried with the safe settings like any failed attempt, then removed.
    EXPECT_EQ(CountInLog("createprocess \"" + bin_ + "/Plugin.dat\""), 2u);
    // The encoder ran twice, and the output is gone afterwards.
    EXPECT_FALSE(FileExists(output));
  }
}

TEST_F(ConverterTest, LowDiskSpaceBeforeTheSecondAttempt) {
  Encoder(kFailFirstEncoder);
  std::string input = Input("clip.flv");
  prompter_.answers = {PromptAnswer::kCancel};
  // With only 5 MB free before the second attempt, the user is asked with Retry and Cancel. Cancel
  // ends the conversion after one encoder run.
  Outcome outcome = Run(input, out_, {5});
  EXPECT_EQ(outcome.kind, "cancel");
  EXPECT_EQ(outcome.message, "Operation was canceled by user.");
  ASSERT_EQ(prompter_.Questions().size(), 1u);
  EXPECT_EQ(prompter_.Questions()[0].text,
            "There is only 5 MB of free space on drive " + dir_.path().string() +
                "\nPlease free up some space and click Retry, or click Cancel to cancel the "
                "convesion.");
  EXPECT_EQ(prompter_.Questions()[0].buttons, PromptButtons::kRetryCancel);
  EXPECT_EQ(prompter_.Questions()[0].icon, PromptIcon::kWarning);
  EXPECT_TRUE(Logged("low disk space - 5 MB"));
  EXPECT_EQ(CountInLog("createprocess \"" + bin_ + "/Plugin.dat\""), 1u);
  EXPECT_FALSE(FileExists(out_));

  // Retry measures again until enough space is free.
  prompter_.Clear();
  prompter_.answers = {PromptAnswer::kRetry, PromptAnswer::kRetry};
  // The answers are Retry, Retry against 5, 9 and 10 MB: 5 and 9 each lead to a question, and at
  // 10 MB the second attempt runs and succeeds.
  outcome = Run(input, out_, {5, 9, 10});
  EXPECT_EQ(outcome.kind, "") << outcome.message;
  ASSERT_EQ(prompter_.Questions().size(), 2u);
  EXPECT_EQ(prompter_.Questions()[1].text.rfind("There is only 9 MB of free space on drive ", 0),
            0u);
  EXPECT_EQ(ReadBytes(out_), ReadBytes(input));
}

TEST_F(ConverterTest, LowDiskSpaceWithNobodyToAskFailsThisFileOnly) {
  // The first attempt failed on a full disk, leaving part of the video in the hidden file (as
  // an adapter that was stopped would); that part is gone before space is measured.
  Encoder(std::string(kLastArgument) +
          "d=$(dirname \"$out\"); b=$(basename \"$out\" .avi)\n"
          "echo partial > \"$d/.$b.partial.avi\"\n"
          "echo 'av_interleaved_write_frame(): No space left on device'; exit 1");
  // With nobody to answer, low space fails this file with a disk-full message instead of asking.
  prompter_.canAnswer = false;
  {
    // The braces destroy the converter before the file checks below run.
    TestConverter converter(Input("clip.flv"), out_, Avi(), receiver_);
    converter.SetProgramDirectory(bin_);
    converter.freeMegabytes = {5};
    EXPECT_THROW(converter.Convert(), std::runtime_error);
    const std::vector<std::string>& seen = converter.seenWhenMeasuring;
    // The output file was present at measurement time, but the hidden part file from the failed
    // attempt was not.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "clip.avi"), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), ".clip.partial.avi"), seen.end())
        << "the failed attempt's part was counted as used space";
  }
  EXPECT_FALSE(FileExists(dir_ / ".clip.partial.avi"));
  ResetLog();
  Outcome outcome = Run(Input("clip.flv", "measured.flv"), out_, {5});
  EXPECT_EQ(outcome.kind, "runtime");
  EXPECT_EQ(outcome.message, "Failed to convert clip\nThe disk is full: there is only 5 MB of "
                             "free space in " + dir_.path().string() + ".");
  EXPECT_TRUE(prompter_.Questions().empty());
  EXPECT_TRUE(Logged("low disk space - 5 MB"));
  EXPECT_EQ(CountInLog("createprocess \"" + bin_ + "/Plugin.dat\""), 1u);
  EXPECT_FALSE(FileExists(out_));

  // With enough space the second attempt runs, and a second full disk says so too.
  ResetLog();
  outcome = Run(Input("clip.flv", "again.flv"), out_, {1000});
  EXPECT_EQ(outcome.message, "Failed to convert clip\nThe disk is full: there is no space left "
                             "in " + dir_.path().string() + ".");
  EXPECT_EQ(CountInLog("createprocess \"" + bin_ + "/Plugin.dat\""), 2u);
}

TEST_F(ConverterTest, CancelStopsTheEncoderAndRemovesTheOutput) {
  Encoder(kStuckEncoder);
  std::string input = Input("clip.flv");
  std::string bytes = ReadBytes(input);
  std::string pidFile = bin_ + "/Plugin.dat.pid";
  // The thread waits up to 1000 × 10 ms, until the pid file exists and some progress has arrived,
  // then sets the global cancel flag.
  std::thread canceller([&] {
    for (int i = 0; i < 1000 && !(FileExists(pidFile) && receiver_.lastPercent >= 0); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cancelRequested = true;
  });
  Outcome outcome = Run(input, out_);
  canceller.join();
  EXPECT_EQ(outcome.kind, "cancel");
  EXPECT_FALSE(FileExists(out_));
  EXPECT_EQ(ReadBytes(input), bytes);
  pid_t encoder = std::stoi(ReadBytes(pidFile));
  // kill with signal 0 only checks whether the process exists, so failing here means the encoder
  // is gone.
  EXPECT_NE(kill(encoder, 0), 0);
  // The encoder is stopped before its output is removed.
  std::string log = Log();
  // The forced stop must be logged before the output is deleted.
  size_t forced = log.find("forcing process to terminate");
  ASSERT_NE(forced, std::string::npos);
  EXPECT_GT(log.find("deleting temp file " + out_), forced);
}

TEST_F(ConverterTest, RepairedCopyIsUsedAndThenDeleted) {
  Encoder(kCopyEncoder);
  struct Case {
    const char* what;
    std::string repairer;
    bool used;
  } cases[] = {
      {"repairs", "cp -- \"$1\" \"$2\"; echo repaired", true},
      {"refuses, leaving junk", "echo junk > \"$2\"; exit 1", false},
      {"crashes, leaving junk", "echo junk > \"$2\"; kill -SEGV $$", false},
  };
  // A repair that succeeds makes the encoder read a "__" copy in the temp directory. If the repair
  // program refuses or crashes, the original input is used and its junk output is ignored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLog();
    Repairer(c.repairer);
    std::string input = Input("clip.flv", std::string(c.what) + ".flv");
    std::string output = dir_ / (std::string(c.what) + ".avi");
    ASSERT_EQ(Run(input, output).kind, "");
    EXPECT_EQ(ReadBytes(output), ReadBytes(input));
    bool repairedUsed = Logged("-i \"" + TempDirectory() + "/__");
    EXPECT_EQ(repairedUsed, c.used);
    EXPECT_EQ(Logged("[redirector] createprocess " + CommandText(input, output)), !c.used);
    // No "__" copy may be left in the temp directory after any case.
    for (const auto& entry : fs::directory_iterator(TempDirectory())) {
      EXPECT_NE(entry.path().filename().string().rfind("__", 0), 0u) << entry.path();
    }
    fs::remove(output);
  }
}

// The encoder stand-in copies what it is given, so the output shows which file it read.
TEST_F(ConverterTest, DamagedFlvIsConvertedFromAMendedCopyAndAHealthyOneAsItIs) {
  using flv_damage::Damage;
  Encoder(kCopyEncoder);
  const std::string healthy = ReadBytes(*media_ / "clip.flv");
  // A healthy FLV is passed on as it is. Each kind of damage makes the converter mend a "__" copy,
  // and since the copy encoder copies its input, the output equals Repaired(healthy, d).
  for (Damage d : {Damage::kNone, Damage::kSizesPlus4, Damage::kSizesRandom, Damage::kCutInTag}) {
    const std::string name = flv_damage::Name(d);
    SCOPED_TRACE(name);
    ResetLog();
    receiver_.Clear();
    std::string input = dir_ / ("in/" + name + ".flv");
    fs::create_directories(dir_ / "in");
    const std::string damaged = flv_damage::Apply(healthy, d);
    WriteBytes(input, damaged);
    std::string output = dir_ / (name + ".avi");
    Outcome outcome = Run(input, output);
    ASSERT_EQ(outcome.kind, "") << outcome.message;

    EXPECT_TRUE(ReadBytes(output) == flv_damage::Repaired(healthy, d));
    EXPECT_TRUE(ReadBytes(input) == damaged);
    EXPECT_TRUE(Logged("\r\nfix cws\r\n"));
    EXPECT_TRUE(Logged("\r\nfix flv\r\n"));
    const std::string repairing =
        "[fix flv] the size fields do not match the tags: repairing into " + TempDirectory() + "/__";
    EXPECT_EQ(Logged(repairing), d != Damage::kNone);
    EXPECT_EQ(Logged("[redirector] createprocess " + CommandText(input, output)), d == Damage::kNone);
    // Progress against the length of what is there: time=5.00 of whole seconds.
    int seconds = static_cast<int>(flv_damage::RepairedEndSeconds(healthy, d));
    // Progress is 5 s as a share of the mended clip's whole seconds: a 10-second clip gives 500 /
    // 10 = 50.
    EXPECT_EQ(receiver_.Progress(), std::vector<int>{500 / seconds});
    for (const auto& entry : fs::directory_iterator(TempDirectory())) {
      EXPECT_NE(entry.path().filename().string().rfind("__", 0), 0u) << entry.path();
    }
  }
}

TEST_F(ConverterTest, AwkwardFileNamesStayWhole) {
  Encoder(kCopyEncoder);
  // The names contain a space, a quote, a newline, a leading dash, non-ASCII bytes, a shell
  // command and a protocol-like prefix. Each must reach the encoder and the probe as one argument.
  for (std::string name : {"two words", "quote\"d", "new\nline", "-dash", "Zo\xC3\xAB \xE6\x97\xA5",
                           "$(touch pwned)", "pipe:0"}) {
    SCOPED_TRACE(name);
    receiver_.Clear();
    std::string input = Input("clip.flv", name + ".flv");
    std::string output = dir_ / (name + ".avi");
    Outcome outcome = Run(input, output);
    ASSERT_EQ(outcome.kind, "") << outcome.message;
    EXPECT_EQ(ReadBytes(output), ReadBytes(input));
    // 50% means the probe read the clip's duration despite the name.
    EXPECT_EQ(receiver_.Progress(), std::vector<int>{50});  // the probe read it too
  }
  // The name that a shell would treat as a command has left no file in the program folder.
  EXPECT_FALSE(FileExists(bin_ + "/pwned"));
}

TEST_F(ConverterTest, RelativePathsSurviveTheEncodersOwnFolder) {
  Encoder(kCopyEncoder);
  std::string input = Input("clip.flv");
  fs::path before = fs::current_path();
  // Relative paths are taken from the current folder, which must be restored before the ASSERT
  // below, since a failed ASSERT returns at once.
  fs::current_path(dir_.path());
  Outcome outcome = Run("in/clip.flv", "relative.avi");
  fs::current_path(before);
  ASSERT_EQ(outcome.kind, "") << outcome.message;
  EXPECT_EQ(ReadBytes(dir_ / "relative.avi"), ReadBytes(input));
}

// With the helper programs that the build puts beside the executable.
class RealConverterTest : public ConverterTest {
 protected:
  void SetUp() override {
    ConverterTest::SetUp();
    for (const char* program : {"Plugin.dat", "Plugin2.dat"}) {
      // GTEST_SKIP in SetUp skips the test body when a helper has not been built.
      if (!IsExecutable(JoinPath(ProgramDirectory(), program))) {
        GTEST_SKIP() << program << " is not built yet";
      }
    }
  }
  static bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }
};

TEST_F(RealConverterTest, FlvToAvi) {
  std::string input = Input("clip.flv", "my clip.flv");
  std::string output = dir_ / "my clip.avi";
  ExternalConverter converter(input, output, Avi(), receiver_);
  converter.SetDisplayName("my clip");
  // The log is attached so a failure shows how the real programs were called.
  ASSERT_NO_THROW(converter.Convert()) << Log();
  EncoderJob job{ProgramDirectory(), input, output, true, true, Avi()};
  EXPECT_TRUE(Logged("[redirector] createprocess " + BuildCommandLine(job).text + "\r\n"));
  InputProbe result = ProbeInput(output);
  EXPECT_EQ(result.formatName, "avi");
  EXPECT_TRUE(result.hasVideo);
  EXPECT_TRUE(result.hasAudio);
  // Duration and last progress are checked with margins (9 of 10 s, at least 80%) rather than
  // exact values.
  EXPECT_GE(result.duration, 9);
  ASSERT_FALSE(receiver_.Progress().empty());
  EXPECT_GE(receiver_.Progress().back(), 80);
  EXPECT_FALSE(Logged("failed with exit code"));
}

TEST_F(RealConverterTest, CancelDuringARealConversion) {
  std::string input = dir_ / "long.flv";
  // Big pictures: a few seconds of encoding, so the cancel comes in the middle.
  ASSERT_TRUE(MakeMedia(input, {"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=10:duration=30",
                                "-c:v", "flv", "-b:v", "2M"}));
  // The canceller waits up to 3000 × 10 ms for the first progress report before cancelling.
  std::string bytes = ReadBytes(input);
  std::thread canceller([&] {
    for (int i = 0; i < 3000 && receiver_.lastPercent < 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cancelRequested = true;
  });
  Outcome outcome;
  {
    ExternalConverter converter(input, out_, Avi(), receiver_);
    try {
      converter.Convert();
    } catch (const user_cancel_error&) {
      outcome.kind = "cancel";
    } catch (const std::exception& e) {
      outcome = {"other", e.what()};
    }
  }
  canceller.join();
  EXPECT_EQ(outcome.kind, "cancel") << outcome.message;
  EXPECT_FALSE(FileExists(out_));
  EXPECT_EQ(ReadBytes(input), bytes);
  // No remaining process may mention the output path after the cancel.
  EXPECT_TRUE(ProcessesMentioning(out_).empty()) << "an encoder outlived the cancel";
}

TEST_F(RealConverterTest, RealWorldSamples) {
  // These files come from an external samples folder, and the test is skipped without it.
  SKIP_WITHOUT_SAMPLES();
  const fs::path samples = SamplesDir();
  struct Case {
    const char* file;
    bool hasVideo;
  } cases[] = {
      {"mimetype_flv1_96x54_mp3.flv", true},
      {"hachoir_breakdance_flv1_mp3_TRUNCATED.flv", true},
      {"padenot_short_h264_aac.flv", true},
      {"red5_NAPNAP_vp6f_454x340_mp3.flv", true},
      {"gnash_sound1_CWS_v6_adpcm.swf", false},  // sound only, compressed
      {"ruffle_deblocking_CWS_h263_2streams.swf", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string input = dir_ / c.file;
    fs::copy_file(samples / c.file, input);
    std::string output = input + ".avi";
    ExternalConverter converter(input, output, Avi(), receiver_);
    EXPECT_NO_THROW(converter.Convert());
    InputProbe result = ProbeInput(output);
    EXPECT_EQ(result.formatName, "avi");
    // The sound-only SWF must give an AVI with no video stream.
    EXPECT_EQ(result.hasVideo, c.hasVideo);
    EXPECT_EQ(ReadBytes(input), ReadBytes((samples / c.file).string()));
  }
}

TEST_F(RealConverterTest, CrashingFfmpegIsNotRetried) {
  std::string ffmpeg = dir_ / "crashing-ffmpeg";
  WriteScript(ffmpeg, "echo 'about to crash'; kill -SEGV $$");
  // The environment variable points the helper at the crashing script. It is reset before the
  // checks, so later tests do not inherit it.
  auto standIn = std::make_unique<ScopedEnv>("VELMORA_FFMPEG", ffmpeg);
  std::string input = Input("clip.flv");
  Outcome outcome;
  {
    ExternalConverter converter(input, out_, Avi(), receiver_);
    converter.SetDisplayName("clip");
    try {
      converter.Convert();
    } catch (const std::runtime_error& e) {
      outcome = {"runtime", e.what()};
    }
  }
  standIn.reset();
  EXPECT_EQ(outcome.message, "Failed to convert clip");
  // The crash is not retried, so the encoder appears once in the log.
  EXPECT_EQ(CountInLog("Plugin.dat\" -i"), 1u) << Log();
  EXPECT_TRUE(Logged("[redirector] failed with exit code -"));
  EXPECT_FALSE(FileExists(out_));
}

// A Flash movie compressed the way authoring tools write it: "CWS", the version, the whole
// uncompressed length, then the rest of the file deflated.
std::string CompressSwf(const std::string& fws) {
  // The first eight bytes (signature, version, length) are kept out of the deflated part.
  // compressBound sizes the buffer, and the resize trims it to the length compress wrote.
  uLongf size = compressBound(fws.size() - 8);
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(fws.data() + 8), fws.size() - 8);
  packed.resize(size);
  // Bytes 3 to 7 carry the version and the uncompressed length over unchanged after the new
  // signature.
  return "CWS" + fws.substr(3, 5) + packed;
}

TEST_F(RealConverterTest, CompressedSwfIsRepairedFirst) {
  std::string fws = ReadBytes(*media_ / "clip.swf");
  ASSERT_EQ(fws.substr(0, 3), "FWS");
  std::string input = dir_ / "movie.swf";
  WriteBytes(input, CompressSwf(fws));
  ExternalConverter converter(input, out_, Avi(), receiver_);
  ASSERT_NO_THROW(converter.Convert()) << Log();
  // The encoder reads a "__" copy from the temp directory, which shows the compressed movie was
  // repaired before encoding.
  EXPECT_TRUE(Logged("-i \"" + TempDirectory() + "/__"));
  EXPECT_TRUE(FileExists(out_));
  EXPECT_EQ(ProbeInput(out_).formatName, "avi");
}

}  // namespace
