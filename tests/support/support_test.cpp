// The shared test support itself: how a run ends, where the output goes, what the child
// inherits, ffprobe's lines, and the environment put back.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/media.h"
#include "support/process.h"
#include "support/recording.h"
#include "support/signals.h"

namespace {

using namespace std::chrono_literals;

// Runs a script through /bin/sh -c with a 20-second limit, so each case below that expects a
// normal end also shows that it ended well within that limit.
ProcessResult Shell(const std::string& script, OutputMode output = OutputMode::kSeparate) {
  Command command;
  command.argv = {"/bin/sh", "-c", script};
  command.output = output;
  return RunProcess(command, 20s);
}

// A negative code holds the number of the signal that ended the child, so kill -TERM $$ gives
// -SIGTERM, while exit 127 stays 127 and started is still true.
TEST(RunProcess, TellsHowTheProgramEnded) {
  struct Case {
    std::string script;
    int code;
    const char* why;
  } cases[] = {
      {"exit 0", 0, "success"},
      {"exit 3", 3, "an exit status"},
      {"kill -TERM $$", -SIGTERM, "a signal"},
      {"exit 127", 127, "a status that looks like a failed start is still a status"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Shell(c.script);
    EXPECT_TRUE(r.started) << c.why;
    EXPECT_FALSE(r.timedOut) << c.why;
    EXPECT_EQ(r.code, c.code) << c.why;
  }
  // A program that cannot be found, or a working folder that cannot be entered, leaves started
  // false and puts the reason in startError; the exact text is checked here.
  Command missing{"no-such-program-anywhere"};
  ProcessResult r = RunProcess(missing);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.startError, "no-such-program-anywhere: not found in PATH");
  Command badFolder{"/bin/true"};
  badFolder.workingDirectory = "/no/such/folder";
  r = RunProcess(badFolder);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.startError,
            "cannot enter the working folder /no/such/folder: No such file or directory");
}

// The limit of 200ms is far shorter than the 30-second sleep, so the child is killed with SIGKILL
// and timedOut is set.
TEST(RunProcess, KillsAtTheTimeLimit) {
  Command command{"sleep", "30"};
  ProcessResult r = RunProcess(command, 200ms);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.code, -SIGKILL);
}

// Separate keeps stderr in err; merged sends both streams through out in the order they were
// written; terminal runs the child on a terminal, where each newline comes back as "\r\n".
TEST(RunProcess, OutputSeparateMergedOrOnATerminal) {
  const std::string script = "echo out; echo err >&2; echo more";
  ProcessResult apart = Shell(script);
  EXPECT_EQ(apart.out, "out\nmore\n");
  EXPECT_EQ(apart.err, "err\n");
  ProcessResult merged = Shell(script, OutputMode::kMerged);
  EXPECT_EQ(merged.out, "out\nerr\nmore\n");
  EXPECT_EQ(merged.err, "");
  ProcessResult terminal =
      Shell("test -t 0 && test -t 1 && test -t 2 && echo on a terminal", OutputMode::kTerminal);
  EXPECT_EQ(terminal.code, 0);
  EXPECT_EQ(terminal.out, "on a terminal\r\n");
}

// A grandchild that keeps the output open (a detached reporter) does not hold the test up.
TEST(RunProcess, AGrandchildKeepingTheOutputDoesNotHoldTheRunUp) {
  // The background sleep keeps the merged output open after the shell exits. The run still ends
  // with code 0, and out holds only the sleeper's pid.
  ProcessResult r = Shell("sleep 30 & echo $!", OutputMode::kMerged);
  ASSERT_EQ(r.code, 0);
  EXPECT_FALSE(r.timedOut);
  // The sleeper is killed here so that it does not outlive the test for 30 seconds.
  kill(std::stoi(r.out), SIGKILL);
}

// The child reads its own blocked and ignored signal masks while this thread blocks SIGTERM and
// the process ignores SIGPIPE. Both masks must come back empty, so nothing of the parent's
// handling is inherited.
TEST(RunProcess, TheChildStartsWithDefaultSignalHandling) {
  ProcessResult r;
  {
    DisturbedSignals disturbed;
    r = Shell("grep -E '^Sig(Blk|Ign)' /proc/self/status");
  }
  EXPECT_EQ(r.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// WaitForOutput returns once "ready" has been written, so the signal arrives after the trap is
// set, and the trap's exit status 7 becomes the code.
TEST(Process, WaitsForOutputThenTakesASignal) {
  Process p(Command{"/bin/sh", "-c",
                    "trap 'echo stopping; exit 7' TERM; echo ready; "
                    "while :; do sleep 0.05; done"});
  ASSERT_TRUE(p.WaitForOutput("ready", 10s));
  p.Signal(SIGTERM);
  ProcessResult r = p.Wait(10s);
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.out, "ready\nstopping\n");
  Process quiet(Command{"/bin/true"});
  // A process that ends without writing the text makes WaitForOutput return false when the process
  // ends, rather than when the limit runs out.
  EXPECT_FALSE(quiet.WaitForOutput("never", 10s)) << "the end comes before the limit";
}

// Quoted values lose their quotes and backslash escapes, and lines are grouped by stream number.
// Of gives the first stream of a type or nullptr, and Field gives "" when the stream or the key is
// missing.
TEST(Ffprobe, ReadsTheFlatSections) {
  ProbedMedia p = ParseFfprobeFlat(
      "streams.stream.0.index=0\n"
      "streams.stream.0.codec_name=\"h264\"\n"
      "streams.stream.0.codec_type=\"video\"\n"
      "streams.stream.0.codec_tag_string=\"[0][0][0][0]\"\n"
      "streams.stream.0.width=640\n"
      "streams.stream.0.height=360\n"
      "streams.stream.0.r_frame_rate=\"30000/1001\"\n"
      "streams.stream.0.disposition.default=1\n"
      "streams.stream.1.codec_name=\"aac\"\n"
      "streams.stream.1.codec_type=\"audio\"\n"
      "streams.stream.1.sample_rate=\"44100\"\n"
      "streams.stream.1.channels=2\n"
      "streams.stream.1.tags.title=\"say \\\"hi\\\"\"\n"
      "format.format_name=\"mov,mp4,m4a,3gp,3g2,mj2\"\n"
      "format.duration=\"4.000000\"\n");
  EXPECT_EQ(p.formatName, "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(p.format["duration"], "4.000000");
  ASSERT_EQ(p.streams.size(), 2u);
  const ProbedStream* video = p.Of("video");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->codec, "h264");
  EXPECT_EQ(video->width, 640);
  EXPECT_EQ(video->frameRate, "30000/1001");
  EXPECT_EQ(p.Field("video", "disposition.default"), "1");
  EXPECT_EQ(p.Of("audio")->sampleRate, 44100);
  EXPECT_EQ(p.Of("audio")->channels, 2);
  EXPECT_EQ(p.Field("audio", "tags.title"), "say \"hi\"");
  EXPECT_EQ(p.Of("subtitle"), nullptr);
  EXPECT_EQ(p.Field("subtitle", "codec_name"), "");
}

// Media is made by ffmpeg and read back by ffprobe. An unknown lavfi source makes MakeMedia fail,
// and a missing file makes the probe's ok false.
TEST(Ffprobe, MadeMediaComesBackAsMade) {
  TempDir dir;
  ASSERT_TRUE(MakeMedia(dir / "clip.mkv", VideoSource("160x120", "15", 1) + AudioSource(22050, 1) +
                                              FfmpegArgs{"-c:v", "mpeg4", "-c:a", "mp2"}));
  ProbedMedia p = Ffprobe(dir / "clip.mkv");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.Of("video")->width, 160);
  EXPECT_EQ(p.Of("audio")->sampleRate, 22050);
  EXPECT_FALSE(MakeMedia(dir / "x.mkv", FfmpegArgs{"-f", "lavfi", "-i", "nosuchsource"}));
  EXPECT_FALSE(Ffprobe(dir / "missing.mkv").ok);
}

// Inside the block the private home points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR at its
// own folders. Afterwards the scoped variable is gone again and HOME is as before, whether it was
// present or absent.
TEST(Environment, ScopedChangesAndThePrivateHomeComeBack) {
  const char* home = getenv("HOME");
  const std::optional<std::string> before = home ? std::optional<std::string>(home) : std::nullopt;
  {
    ScopedEnv unset("VELMORA_SUPPORT_TEST", "set");
    PrivateHome h;
    h.Apply();
    EXPECT_EQ(std::string(getenv("HOME")), h.HomeDir());
    EXPECT_EQ(std::string(getenv("XDG_CONFIG_HOME")), h.HomeDir() + "/.config");
    EXPECT_EQ(std::string(getenv("XDG_DATA_HOME")), h.DataDir());
    EXPECT_EQ(std::string(getenv("TMPDIR")), h.TmpDir());
    EXPECT_EQ(std::string(getenv("VELMORA_SUPPORT_TEST")), "set");
    // Environment builds a child's variables with HOME once, each extra once, and no DISPLAY.
    std::vector<std::string> env = h.Environment({{"EXTRA", "1"}});
    EXPECT_EQ(std::count(env.begin(), env.end(), "HOME=" + h.HomeDir()), 1);
    EXPECT_EQ(std::count(env.begin(), env.end(), "EXTRA=1"), 1);
    EXPECT_EQ(std::count_if(env.begin(), env.end(),
                            [](const std::string& e) { return e.rfind("DISPLAY=", 0) == 0; }),
              0);
  }
  EXPECT_EQ(getenv("VELMORA_SUPPORT_TEST"), nullptr);
  const char* after = getenv("HOME");
  EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, before);
}

// Answers come from the list in order; once it runs out, Retry/Cancel gets Cancel and Yes/No gets
// No. A nullopt proxy answer, or an empty list, refuses the question, and every question is still
// recorded.
TEST(RecordingPrompter, AnswersFromTheListThenSafely) {
  RecordingPrompter p;
  p.answers = {PromptAnswer::kRetry};
  EXPECT_EQ(p.Ask("one", PromptButtons::kRetryCancel, PromptIcon::kWarning), PromptAnswer::kRetry);
  EXPECT_EQ(p.Ask("two", PromptButtons::kRetryCancel, PromptIcon::kWarning), PromptAnswer::kCancel);
  EXPECT_EQ(p.Ask("three", PromptButtons::kYesNo, PromptIcon::kNone), PromptAnswer::kNo);
  EXPECT_EQ(p.Texts(), (std::vector<std::string>{"one", "two", "three"}));
  p.proxyAnswers = {std::nullopt, ProxyCredentials{"u", "p"}};
  ProxyCredentials c;
  EXPECT_FALSE(p.AskProxyCredentials("http://proxy", "realm", c));
  EXPECT_TRUE(p.AskProxyCredentials("http://proxy", "realm", c));
  EXPECT_EQ(c.user, "u");
  EXPECT_FALSE(p.AskProxyCredentials("http://proxy", "realm", c));
  EXPECT_EQ(p.ProxyQuestions().size(), 3u);
}

}  // namespace
