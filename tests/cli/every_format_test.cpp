// Every output format for the damaged Flash Video fixtures and for the real-world samples: each
// input converts to every format whose streams it has, with the streams it has and the length
// of what is in it. One velmora-cli run per format, two inputs at a time.
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../media/flv_damage.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/media.h"
#include "support/process.h"

namespace {

using flv_damage::Damage;
using ::testing::HasSubstr;

// One output format as the command line knows it: name is passed to -f as it stands, extension
// ends each output file's name, and video says whether a picture stream is expected in the result.
struct Format {
  const char* name;
  const char* extension;
  bool video;  // false: an audio-only format
};

// Thirteen entries, matching Range(0, 13) below; the position is the test parameter. MPEG and
// MPEG-2 share ".mpeg", which is harmless because each run writes one format into its own folder.
const Format kFormats[] = {
    {"AVI", ".avi", true},   {"WMV", ".wmv", true},     {"ASF", ".asf", true},
    {"MPEG", ".mpeg", true}, {"MPEG-2", ".mpeg", true}, {"MOV", ".mov", true},
    {"3GP", ".3gp", true},   {"RM", ".rm", true},       {"MP4", ".m4v", true},
    {"MP3", ".mp3", false},  {"AAC", ".aac", false},    {"WAV", ".wav", false},
    {"WMA", ".wma", false},
};

// Parses ffprobe's container duration with atof, so a missing or non-numeric field yields 0.0 and
// fails the EXPECT_NEAR instead of throwing.
double Duration(const std::string& path) {
  return std::atof(Ffprobe(path).format["duration"].c_str());
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Each search restarts one character past the previous hit, so overlapping matches count:
  // Count("aaa", "aa") is 2.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The parameter indexes kFormats; each test instance gets its own PrivateHome, so logs and files
// never carry over between formats.
class EveryFormat : public ::testing::TestWithParam<int> {
 protected:
  const Format& format() const { return kFormats[GetParam()]; }
  ProcessResult Convert(const std::vector<std::string>& inputs, const std::string& out) {
    // "-j 2" lets two conversions run at once; the inputs go after the options, so every input in
    // the run shares the format and the output folder.
    Command command{CliPath(), "-j", "2", "-f", format().name, "-o", out};
    command.argv.insert(command.argv.end(), inputs.begin(), inputs.end());
    // The private home's environment points the CLI's settings and log into it; home.Log() later
    // reads that log back.
    command.environment = home.Environment();
    return RunProcess(command);
  }
  PrivateHome home;
};

TEST_P(EveryFormat, DamagedFlashVideoFiles) {
  SKIP_WITHOUT_ENCODER();
  std::string healthyPath = home / "healthy.flv";
  MakeFlv(FlvKind::kSorenson, healthyPath, 3);
  const std::string healthy = ReadBytes(healthyPath);
  // kNone is the control; each of the other three damage kinds must make the converter take its
  // repair step, which the log count at the end relies on.
  const Damage kinds[] = {Damage::kNone, Damage::kSizesPlus4, Damage::kSizesRandom,
                          Damage::kCutInTag};
  std::vector<std::string> inputs;
  for (Damage d : kinds) {
    // Each input is named after its damage kind, so the output for input i is found under the same
    // stem with the format's extension.
    inputs.push_back(home / (std::string(flv_damage::Name(d)) + ".flv"));
    WriteBytes(inputs.back(), flv_damage::Apply(healthy, d));
  }
  TempDir out;
  ProcessResult run = Convert(inputs, out.path());
  ASSERT_EQ(run.code, 0) << run.err;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Damage d = kinds[i];
    SCOPED_TRACE(flv_damage::Name(d));
    std::string output = out / (std::string(flv_damage::Name(d)) + format().extension);
    ProbedMedia p = Ffprobe(output);
    ASSERT_TRUE(p.ok);
    // A picture is expected exactly when the format holds one; sound is required in every output,
    // audio-only formats included.
    EXPECT_EQ(p.Of("video") != nullptr, format().video);
    EXPECT_NE(p.Of("audio"), nullptr);
    // Each damage kind has its own expected end from RepairedEndSeconds, allowed to differ by half
    // a second.
    EXPECT_NEAR(Duration(output), flv_damage::RepairedEndSeconds(healthy, d), 0.5);
    // Conversion must never write to its inputs; the bytes are compared with a fresh Apply of the
    // same damage.
    EXPECT_TRUE(ReadBytes(inputs[i]) == flv_damage::Apply(healthy, d)) << "the input changed";
  }
  // The healthy file took no repair step.
  EXPECT_EQ(Count(home.Log(), "[fix flv] the size fields do not match the tags"), 3u);
}

// A real-world file and which of picture and sound it actually carries.
struct Sample {
  const char* file;
  bool video, audio;
};

// The two SWF files each lack one stream; the one without sound meets audio-only formats with
// nothing to encode.
const Sample kSamples[] = {
    {"red5_NAPNAP_vp6f_454x340_mp3.flv", true, true},
    {"mimetype_flv1_96x54_mp3.flv", true, true},
    {"hachoir_breakdance_flv1_mp3_TRUNCATED.flv", true, true},
    {"padenot_short_h264_aac.flv", true, true},
    {"gnash_sound1_CWS_v6_adpcm.swf", false, true},
    {"ruffle_deblocking_CWS_h263_2streams.swf", true, false},
};

TEST_P(EveryFormat, RealWorldSamples) {
  SKIP_WITHOUT_ENCODER();
  SKIP_WITHOUT_SAMPLES();
  const std::string samples = SamplesDir();
  std::vector<std::string> inputs;
  for (const Sample& s : kSamples) {
    inputs.push_back(home / s.file);
    // The CLI works on copies in the private home; each copy is compared with its original
    // afterwards to prove it was left unchanged.
    std::filesystem::copy_file(samples + "/" + s.file, inputs.back());
  }
  TempDir out;
  ProcessResult run = Convert(inputs, out.path());
  // Cleared when any sample has nothing the format can hold; it decides whether the run as a whole
  // must exit with 0 or 1.
  bool allConvert = true;
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.file);
    // stem() drops the extension: "padenot_short_h264_aac.flv" becomes "padenot_short_h264_aac",
    // the stem the CLI gives the output.
    std::string name = std::filesystem::path(s.file).stem();
    std::string output = out / (name + format().extension);
    // The only expected failure is an audio-only format given a sample without sound; video
    // formats convert every sample.
    if (!format().video && !s.audio) {
      // Nothing this format can hold: the cause, the Flash notice, and no file.
      allConvert = false;
      EXPECT_THAT(run.err, HasSubstr("Failed to convert " + name +
                                     "\nThe input has no sound, and this format holds only "
                                     "sound.\n\nThis is an SWF file."));
      EXPECT_FALSE(std::filesystem::exists(output));
      continue;
    }
    ProbedMedia p = Ffprobe(output);
    ASSERT_TRUE(p.ok) << run.err;
    // Picture only when both the format and the sample have one; sound whenever the sample has it,
    // whatever the format.
    EXPECT_EQ(p.Of("video") != nullptr, format().video && s.video);
    EXPECT_EQ(p.Of("audio") != nullptr, s.audio);
    EXPECT_TRUE(ReadBytes(home / s.file) == ReadBytes(samples + "/" + s.file));
  }
  // Exit code 1 reports that some inputs failed even though the others were written.
  EXPECT_EQ(run.code, allConvert ? 0 : 1) << run.err;
}

// Test names may hold only letters, digits and underscores, so "MPEG-2" becomes "MPEG2".
std::string FormatName(const ::testing::TestParamInfo<int>& info) {
  std::string name = kFormats[info.param].name;
  std::erase(name, '-');
  return name;
}

// Range is half-open: indices 0 to 12, one per kFormats entry.
INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::Range(0, 13), FormatName);

}  // namespace
