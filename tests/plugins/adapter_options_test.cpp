/*
 * Tests the adapter that turns the legacy encoder command line into current ffmpeg arguments, and
 * the helpers around it. ParseLegacyOptions reads the old words into options or one error text,
 * and BuildFfmpegArguments writes those options after a fixed head, with an optional hook filter
 * chain placed ahead of any scaling. Other tests cover the hook file name and chain, the frame
 * sizes that some encoders require, and StatusLineRewriter, which turns each block of ffmpeg
 * -progress output into one legacy status line.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/command_line.h"
#include "formats/format_catalogue.h"
#include "tools/plugin/encoder_sizes.h"
#include "tools/plugin/legacy_options.h"
#include "tools/plugin/status_lines.h"

namespace {

using Args = std::vector<std::string>;

// In this case -sameq becomes -q:v 1 -qmin 1, and with no hook chain given the -vhook value leaves
// no -vf in the output.
const Args kAviFirst = {"-i", "/in/clip.flv", "-f", "avi", "-vcodec", "msmpeg4", "-vtag", "MP43",
                        "-vhook", "Plugin3.dat -f Plugin4.dat", "-sameq", "-acodec",
                        "libmp3lame", "-ab", "128000", "-y", "/out/clip.avi"};

// The ffmpeg arguments after the fixed head (program, -nostdin ... -progress pipe:1).
Args Mapped(const Args& legacy, const std::string& hook = "") {
  ParseResult r = ParseLegacyOptions(legacy);
  EXPECT_TRUE(r.ok) << r.error;
  Args full = BuildFfmpegArguments(r.options, "ffmpeg", hook);
  EXPECT_EQ(Args(full.begin(), full.begin() + 8),
            (Args{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "warning", "-nostats",
                  "-progress", "pipe:1"}));
  // Only the words after the eight-word head are returned, so the cases compare just the mapped
  // options.
  return Args(full.begin() + 8, full.end());
}

// The output follows a fixed order (input, video, audio, format, then -y or -n and the output)
// whatever the legacy order; libfaac becomes aac, -s becomes a scale filter after the hook chain,
// -ab 0 drops the bit rate, and the file: prefix keeps paths starting with '-' or holding ':' from
// reading as options or protocols.
TEST(AdapterOptions, MapsTheLegacySyntax) {
  struct Case {
    const char* name;
    Args legacy;
    std::string hook;
    Args expected;
  } cases[] = {
      {"avi, first attempt", kAviFirst, "",
       {"-i", "file:/in/clip.flv", "-c:v", "msmpeg4", "-tag:v", "MP43", "-q:v", "1", "-qmin", "1",
        "-c:a", "libmp3lame", "-b:a", "128000", "-f", "avi", "-y", "file:/out/clip.avi"}},
      {"mp4 retry with quality 40",
       {"-i", "in.flv", "-f", "mp4", "-vcodec", "mpeg4", "-r", "25/1", "-s", "640x480", "-vhook",
        "Plugin3.dat -f Plugin4.dat", "-qscale", "19", "-acodec", "libfaac", "-ac", "2", "-ab",
        "96000", "-ar", "44100", "-y", "out.m4v"},
       "",
       {"-i", "file:in.flv", "-c:v", "mpeg4", "-r", "25/1", "-vf", "scale=640:480", "-q:v", "19",
        "-c:a", "aac", "-ac", "2", "-b:a", "96000", "-ar", "44100", "-f", "mp4", "-y",
        "file:out.m4v"}},
      {"audio only, no audio tag",
       {"-i", "in.flv", "-f", "adts", "-vn", "-acodec", "libfaac", "-ab", "64000", "-y", "o.aac"},
       "",
       {"-i", "file:in.flv", "-vn", "-c:a", "aac", "-b:a", "64000", "-f", "adts", "-y",
        "file:o.aac"}},
      {"no audio, hook chain before the size",
       {"-i", "in.flv", "-vcodec", "wmv2", "-s", "854x480", "-vhook", "P3 -f P4", "-qscale", "5",
        "-an", "-y", "o.wmv"},
       "hflip",
       {"-i", "file:in.flv", "-c:v", "wmv2", "-vf", "hflip,scale=854:480", "-q:v", "5", "-an",
        "-y", "file:o.wmv"}},
      {"tags, and -n without -y",
       {"-i", "in", "-vcodec", "mpeg4", "-vtag", "DIVX", "-sameq", "-acodec", "mp2", "-atag",
        "0x0050", "-ab", "64000", "o.avi"},
       "",
       {"-i", "file:in", "-c:v", "mpeg4", "-tag:v", "DIVX", "-q:v", "1", "-qmin", "1", "-c:a",
        "mp2", "-tag:a", "0x0050", "-b:a", "64000", "-n", "file:o.avi"}},
      {"wav at quality 0: no bit rate of ours",
       {"-i", "in.flv", "-f", "wav", "-vn", "-acodec", "adpcm_ima_wav", "-ab", "0", "-y", "o.wav"},
       "",
       {"-i", "file:in.flv", "-vn", "-c:a", "adpcm_ima_wav", "-f", "wav", "-y", "file:o.wav"}},
      {"paths that look like options or protocols",
       {"-i", "-clip:1.flv", "-vn", "-an", "-y", "-out:2.avi"},
       "",
       {"-i", "file:-clip:1.flv", "-vn", "-an", "-y", "file:-out:2.avi"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Mapped(c.legacy, c.hook), c.expected) << c.name;
}

// Every catalogue format at several qualities, with and without retry settings and with each mix
// of streams: the builder's line must parse back to the same paths and the stream flags the job
// implies.
TEST(AdapterOptions, AcceptsEveryLineTheCommandLineBuilderWrites) {
  EncoderJob job;
  job.programDirectory = "/opt/v";
  job.inputPath = "/in/my clip.flv";
  job.outputPath = "/out/my clip.avi";
  FormatCatalogue catalogue;
  for (int id = 0; id < catalogue.GetFormatCount(); ++id) {
    catalogue.GetFormat(id).GetConversionSettings(job.settings);
    for (int quality : {0, 1, 50, 100}) {
      for (bool retry : {false, true}) {
        for (int streams = 0; streams < 4; ++streams) {
          job.settings.quality = quality;
          // A retry forces 25/1 fps, two channels and 44100 Hz; otherwise channels and sample rate
          // are 0 and the frame rate is left as it stands.
          job.settings.frameRateNum = retry ? 25 : job.settings.frameRateNum;
          job.settings.frameRateDen = retry ? 1 : job.settings.frameRateDen;
          job.settings.channels = retry ? 2 : 0;
          job.settings.sampleRate = retry ? 44100 : 0;
          // Bit 1 is video and bit 2 audio, so 0 to 3 cover none, video only, audio only and both.
          job.hasVideo = streams & 1;
          job.hasAudio = streams & 2;
          Args argv = BuildCommandLine(job).argv;
          // argv[0] is the program, so parsing starts after it.
          ParseResult r = ParseLegacyOptions(Args(argv.begin() + 1, argv.end()));
          ASSERT_TRUE(r.ok) << BuildCommandLine(job).text << ": " << r.error;
          EXPECT_EQ(r.options.input, job.inputPath);
          EXPECT_EQ(r.options.output, job.outputPath);
          // An audio-only format sets noVideo even when the job has video.
          EXPECT_EQ(r.options.noVideo, !job.hasVideo || job.settings.audioOnly);
          EXPECT_EQ(r.options.noAudio, !job.hasAudio);
        }
      }
    }
  }
}

// Each refused line must give exactly this error text: the message is compared whole.
TEST(AdapterOptions, RefusesWhatItDoesNotKnow) {
  struct Case {
    Args legacy;
    const char* error;
  } cases[] = {
      {{"-i", "a", "-vcodec", "mpeg4", "-deinterlace", "-y", "o"}, "unknown option '-deinterlace'"},
      {{"-i", "a", "-y"}, "no output file"},
      {{"-f", "avi", "-y", "o"}, "no input file (-i)"},
      {{"-i", "a", "-y", "o", "p"}, "more than one output file: 'p'"},
      {{"-i", "a", "-f"}, "option '-f' needs a value"},
      {{"-i", "a", "-qscale", "0", "o"}, "invalid value '0' for option '-qscale'"},
      {{"-i", "a", "-qscale", "32", "o"}, "invalid value '32' for option '-qscale'"},
      {{"-i", "a", "-r", "25/0", "o"}, "invalid value '25/0' for option '-r'"},
      {{"-i", "a", "-r", "x", "o"}, "invalid value 'x' for option '-r'"},
      {{"-i", "a", "-s", "640x", "o"}, "invalid value '640x' for option '-s'"},
      {{"-i", "a", "-s", "-1x5", "o"}, "invalid value '-1x5' for option '-s'"},
      {{"-i", "a", "-ab", "12k", "o"}, "invalid value '12k' for option '-ab'"},
      {{"-i", "a", "-ac", "0", "o"}, "invalid value '0' for option '-ac'"},
      {{"-i", "a", "-vhook", "Plugin3.dat", "o"},
       "invalid value 'Plugin3.dat' for option '-vhook'"},
      {{"-i", "a", "-vcodec", "", "o"}, "invalid value '' for option '-vcodec'"},
      {{"-i", "a", "-y", "-y", "o"}, "option '-y' given twice"},
      {{"-i", "a", "-vn", "-vcodec", "mpeg4", "o"}, "video options given together with -vn"},
      {{"-i", "a", "-an", "-ab", "64000", "o"}, "audio options given together with -an"},
      {{"-i", "a", "-sameq", "-qscale", "3", "o"}, "-sameq and -qscale given together"},
  };
  for (const Case& c : cases) {
    ParseResult r = ParseLegacyOptions(c.legacy);
    EXPECT_FALSE(r.ok) << c.error;
    EXPECT_EQ(r.error, c.error);
  }
}

// A file name comes back only for the exact form name, -f, file; any other option letter or an
// extra word gives nullopt.
TEST(AdapterOptions, HookFile) {
  EXPECT_EQ(HookFilterFile("Plugin3.dat -f Plugin4.dat"), "Plugin4.dat");
  EXPECT_EQ(HookFilterFile("Plugin3.dat -x Plugin4.dat"), std::nullopt);
  EXPECT_EQ(HookFilterFile("Plugin3.dat -f A B"), std::nullopt);
  struct Case {
    const char* text;
    const char* chain;
  } cases[] = {{"", ""},
               {"\n\r\n", ""},
               {"hflip\n", "hflip"},
               {"# mirror\r\n  hflip \r\n\nvflip", "hflip,vflip"}};
  // The chain drops blank lines and lines starting with '#', trims spaces, accepts LF and CR LF,
  // and joins the rest with commas.
  for (const Case& c : cases) EXPECT_EQ(HookFilterChain(c.text), c.chain) << c.text;
}

// In these rows rv10 rounds down to multiples of 16 with a 16x16 floor and caps large sizes, rv20
// rounds up to multiples of 4, h263 snaps to its standard sizes, wmv2 rounds up to even, and the
// rest pass unchanged.
TEST(PictureFit, FitsOnlyTheEncodersThatNeedIt) {
  struct Case {
    const char* codec;
    FrameDimensions requested;
    FrameDimensions fitted;
  } cases[] = {
      {"rv10", {642, 362}, {640, 352}},    {"rv10", {854, 480}, {848, 480}},
      {"rv10", {1280, 720}, {1280, 720}},  {"rv10", {1280, 1024}, {1136, 912}},
      {"rv10", {1920, 1080}, {1360, 752}}, {"rv10", {6, 6}, {16, 16}},
      {"rv20", {642, 362}, {644, 364}},    {"h263", {640, 480}, {352, 288}},
      {"h263", {128, 96}, {128, 96}},      {"h263", {100, 80}, {128, 96}},
      {"h263", {1408, 1152}, {1408, 1152}}, {"wmv2", {641, 361}, {642, 362}},
      {"wmv1", {640, 360}, {640, 360}},    {"msmpeg4", {641, 361}, {641, 361}},
      {"mpeg1video", {641, 361}, {641, 361}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitFrameSize(SizeRuleFor(c.codec), c.requested), c.fitted)
        << c.codec << " " << c.requested.width << "x" << c.requested.height;
  }
  // kAny needs no filter; kEven scales each side to the nearest even value, at least 2.
  EXPECT_EQ(FitFilter(SizeRule::kAny), "");
  EXPECT_EQ(FitFilter(SizeRule::kEven),
            "scale=w='max(2,round(iw/2)*2)':h='max(2,round(ih/2)*2)'");
  const Args vf_limits = {"-maxrate", "20M", "-bufsize", "500k", "-q:v", "1"};
  // Without -s the fitting filter follows the hook chain.
  Args mapped = Mapped({"-i", "a", "-vcodec", "rv10", "-vhook", "P3 -f P4", "-sameq", "-an", "o"},
                       "hflip");
  // vf[1] is the value after -vf.
  auto vf = std::find(mapped.begin(), mapped.end(), "-vf");
  ASSERT_NE(vf, mapped.end());
  EXPECT_EQ(vf[1], "hflip," + FitFilter(SizeRule::kRealVideo1));
  // RealMedia keeps every video packet under 64 kB.
  mapped = Mapped({"-i", "a", "-f", "rm", "-vcodec", "rv20", "-vhook", "P3 -f P4", "-sameq",
                   "-an", "o"});
  // The rate and buffer limits must appear as one contiguous run in this order.
  EXPECT_NE(std::search(mapped.begin(), mapped.end(), vf_limits.begin(), vf_limits.end()),
            mapped.end());
}

// The block's own bitrate is ignored and recomputed from size and time: 102400 bytes * 8 / 1.25 s
// = 655360 bit/s prints as 655.4; the size is shown in rounded kB (16000 bytes as 16kB), and
// progress=continue ends the line with '\r', progress=end with '\n'.
TEST(StatusLines, RewritesProgressBlocks) {
  const std::string block =
      "frame=30\nfps=29.50\nstream_0_0_q=2.0\nbitrate= 400.0kbits/s\ntotal_size=102400\n"
      "out_time_us=1250000\nout_time_ms=1250000\nout_time=00:00:01.250000\ndup_frames=0\n"
      "drop_frames=0\nspeed=1.2x\nprogress=continue\n";
  const std::string line =
      "frame=   30 fps= 30 q=2.0 size=     100kB time=1.25 bitrate= 655.4kbits/s\r";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string expected;
  } cases[] = {
      {"one block", {block}, line},
      {"split anywhere", {block.substr(0, 7), block.substr(7, 50), block.substr(57)}, line},
      {"unfinished block", {block.substr(0, block.size() - 1)}, ""},
      {"unknown time at the start",
       {"frame=0\nfps=0.00\nstream_0_0_q=0.0\ntotal_size=N/A\nout_time_us=N/A\nprogress=continue\n"},
       "frame=    0 fps=  0 q=0.0 size=       0kB time=0.00 bitrate=   0.0kbits/s\r"},
      {"negative time at the start",
       {"out_time_us=-23220\nprogress=continue\n"},
       "frame=    0 fps=  0 q=0.0 size=       0kB time=0.00 bitrate=   0.0kbits/s\r"},
      {"final report with CR LF",
       {"frame=50\r\ntotal_size=2048\r\nout_time_us=2000000\r\nprogress=end\r\n"},
       "frame=   50 fps=  0 q=0.0 size=       2kB time=2.00 bitrate=   8.2kbits/s\n"},
      {"audio only",
       {"frame=0\ntotal_size=16000\nout_time_us=1000000\nprogress=continue\n"},
       "frame=    0 fps=  0 q=0.0 size=      16kB time=1.00 bitrate= 128.0kbits/s\r"},
  };
  // A line comes out only once a whole block, ending in its progress line, has arrived, so a block
  // cut anywhere gives the same line and an unfinished one gives nothing.
  for (const Case& c : cases) {
    StatusLineRewriter rewriter;
    std::string out;
    for (const std::string& piece : c.pieces) out += rewriter.Feed(piece);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(StatusLines, NonsenseFromABrokenEncoderNeitherStretchesALineNorIsHeld) {
  // Numbers that would print hundreds of digits: the line keeps its end and its time.
  for (const char* fps : {"1e300", "-1e300", "nan", "inf"}) {
    StatusLineRewriter rewriter;
    std::string out = rewriter.Feed(std::string("fps=") + fps + "\nstream_0_0_q=" + fps +
                                    "\ntotal_size=9223372036854775807\nout_time_us=1\n"
                                    "progress=continue\n");
    // Huge, infinite or undefined numbers and a maximal total_size must still give one short line
    // ending in '\r'; an out_time_us of 1 shows as time=0.00.
    EXPECT_LT(out.size(), 200u) << fps;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\r'), 1) << fps;
    EXPECT_EQ(out.back(), '\r') << fps;
    EXPECT_NE(out.find(" time=0.00 "), std::string::npos) << fps;
  }
  // Output without line ends is dropped up to the next one, not held; what follows comes through.
  StatusLineRewriter flood;
  // 256 chunks of 64 KiB without a line end produce nothing, and no more than 4096 bytes stay
  // buffered.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(flood.Feed(std::string(65536, 'x')), "");
  EXPECT_LE(flood.Pending(), 4096u);
  // The leading "=progress=end" completes the junk line and is dropped with it; only the real
  // block after it counts, giving time=2.00 and a final '\n'.
  EXPECT_EQ(flood.Feed("=progress=end\nout_time_us=2000000\nprogress=end\n"),
            "frame=    0 fps=  0 q=0.0 size=       0kB time=2.00 bitrate=   0.0kbits/s\n");
}

TEST(StatusLines, EachBlockGivesOneLineTheConverterCanRead) {
  StatusLineRewriter rewriter;
  std::string out = rewriter.Feed("out_time_us=500000\nprogress=continue\n") +
                    rewriter.Feed("out_time_us=1000000\nprogress=continue\n") +
                    rewriter.Feed("out_time_us=1500000\nprogress=end\n");
  // The first two blocks end in '\r' and the last in '\n', so the only newline is the final
  // character.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\r'), 2);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.find('\n'), out.size() - 1);
  // What the converter does with a chunk: the number right after the first "time=".
  EXPECT_EQ(std::stod(out.substr(out.find("time=") + 5)), 0.5);
  // rfind with position 0 is a starts-with check: the output must begin with "frame=".
  EXPECT_EQ(out.rfind("frame=", 0), 0u);
}

}  // namespace
