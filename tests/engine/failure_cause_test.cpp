// The second line under "Failed to convert NAME": what the encoder's output and the probe tell.
#include <cerrno>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include "engine/failure_cause.h"

namespace {

// A probe that succeeded: format "flv" with the given stream flags, and the error field left at
// its default.
InputProbe Probed(bool video, bool audio) {
  InputProbe p;
  p.formatName = "flv";
  p.hasVideo = video;
  p.hasAudio = audio;
  return p;
}

// A probe whose only set field is the error code, as when the input could not be opened or read.
InputProbe Failed(int error) {
  InputProbe p;
  p.error = error;
  return p;
}

// One table row: a trace label, the encoder's text, the probe, whether the target format holds
// only sound, the expected line (empty when nothing more can be said) and the errno from starting
// the program (0 when it started).
struct CauseCase {
  const char* why;
  std::string output;  // what the encoder wrote, fed in pieces of 7 bytes
  InputProbe probe;
  bool audioOnly;
  std::string cause;
  int startError = 0;
};

// The rows also fix the order of precedence: a start error, a full disk or the adapter's own
// message wins over the probe, and a probe cancelled with AVERROR_EXIT gives no line at all.
TEST(FailureCause, OneLineForEachKnownCause) {
  const CauseCase cases[] = {
      {"the program itself cannot start", "", Probed(true, true), false,
       "The encoder program /opt/v/Plugin.dat cannot be started: Permission denied.", EACCES},
      {"the adapter cannot start ffmpeg",
       "Plugin.dat: cannot start /no/ffmpeg: No such file or directory\n", Probed(true, true),
       false, "The encoder program /no/ffmpeg cannot be started: No such file or directory."},
      {"ffmpeg's full disk, in a line cut across pieces",
       "frame=  10 time=1.00\r[avi @ 0x1] Error writing trailer of /o/x.avi: No space left on "
       "device\n",
       Probed(true, true), false, "The disk is full: there is no space left in /o."},
      {"the disk wins over the probe", "av_interleaved_write_frame(): No space left on device",
       Failed(AVERROR_INVALIDDATA), false, "The disk is full: there is no space left in /o."},
      {"not media", "Invalid data found when processing input\n", Failed(AVERROR_INVALIDDATA),
       false, "The input is not a media file that can be read."},
      {"unreadable", "", Failed(AVERROR(EIO)), false,
       "The input cannot be read: Input/output error."},
      {"a cancelled probe tells nothing", "", Failed(AVERROR_EXIT), false, ""},
      {"no sound for a sound-only format", "Output file #0 does not contain any stream\n",
       Probed(true, false), true, "The input has no sound, and this format holds only sound."},
      {"sound is all a video format needs", "Error while opening codec\n", Probed(false, true),
       false, ""},
      {"nothing at all for a video format", "", Probed(false, false), false,
       "The input has no picture and no sound to convert."},
      {"the adapter's verdict on the output",
       "Plugin.dat: no finished output: the output holds no picture and no sound\n",
       Probed(true, true), false, "The output holds no picture and no sound."},
      {"an unknown failure says nothing more", "Error while opening codec\n", Probed(true, true),
       false, ""},
  };
  for (const CauseCase& c : cases) {
    SCOPED_TRACE(c.why);
    FailureFacts facts;
    // With a nonzero startError and no output, the line names encoderProgram, as the first row
    // expects for /opt/v/Plugin.dat.
    facts.startError = c.startError;
    facts.encoderProgram = "/opt/v/Plugin.dat";
    facts.outputFolder = "/o";
    facts.probe = c.probe;
    facts.audioOnlyFormat = c.audioOnly;
    // Pieces of 7 bytes split lines across Feed calls, so the scan must join pieces before
    // matching; for example a 20-byte line arrives as 7, 7 and 6 bytes.
    for (size_t at = 0; at < c.output.size(); at += 7) facts.scan.Feed(c.output.substr(at, 7));
    EXPECT_EQ(FailureCause(facts), c.cause);
  }
}

// Findings set straight on the facts: outputFault comes back capitalised with a full stop,
// diskFull names outputFolder, and a probe refusal is returned word for word.
TEST(FailureCause, TheConvertersOwnFindingsAndTheRefusal) {
  FailureFacts facts;
  facts.probe = Probed(true, true);
  facts.outputFault = "the encoder left no output file";
  EXPECT_EQ(FailureCause(facts), "The encoder left no output file.");
  // outputFault is still set here, so a full disk takes precedence over it.
  facts.diskFull = true;
  facts.outputFolder = "/media/stick";
  EXPECT_EQ(FailureCause(facts), "The disk is full: there is no space left in /media/stick.");
  // Back to the defaults, so the refusal is the only finding left.
  facts = {};
  facts.probe.refusal =
      "The input is a list of other files or addresses (concat), which is "
      "never followed.";
  EXPECT_EQ(FailureCause(facts), facts.probe.refusal);
}

}  // namespace
