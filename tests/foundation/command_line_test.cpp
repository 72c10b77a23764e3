/*
 * Checks BuildCommandLine, which turns an EncoderJob into a quoted single-line text, an argv
 * vector and a working directory. The tests pin the exact text, how quality maps to -qscale and
 * -ab, which options drop out when their inputs are unset, and that paths stay single argv
 * entries. The text keeps a double space wherever an empty piece sits, such as after -sameq or the
 * -ab value, and the tests match those spaces exactly.
 */
#include "engine/command_line.h"

#include <gtest/gtest.h>

#include "formats/format_catalogue.h"

namespace {

// Frame rate, size, channels and sample rate are left unset, so their options are absent unless a
// test sets them; the input path holds a space to show quoting in the text.
EncoderJob AviJob(int quality) {
  EncoderJob job;
  job.programDirectory = "/opt/velmora/bin";
  job.inputPath = "/home/u/My Videos/clip.flv";
  job.outputPath = "/home/u/out/clip.avi";
  job.settings.containerName = "avi";
  job.settings.videoCodecName = "msmpeg4";
  job.settings.videoCodecTag = "MP43";
  job.settings.audioCodecName = "libmp3lame";
  job.settings.quality = quality;
  return job;
}

// Quality 100 gives -sameq and -ab 128000. The -vhook value is one argv entry despite its spaces,
// and the working directory is the program directory. In the retry, quality 40 gives -qscale 19
// and -ab 96000, the rate goes in after -vtag as -r 25/1, -ac goes before -ab and -ar after it.
TEST(CommandLine, WorkedExampleCharacterForCharacter) {
  EncoderCommand c = BuildCommandLine(AviJob(100));
  EXPECT_EQ(c.text,
            "\"/opt/velmora/bin/Plugin.dat\" -i \"/home/u/My Videos/clip.flv\" -f avi -vcodec "
            "msmpeg4 -vtag MP43 -vhook \"Plugin3.dat -f Plugin4.dat\" -sameq  -acodec libmp3lame "
            "-ab 128000  -y \"/home/u/out/clip.avi\"");
  EXPECT_EQ(c.argv, (std::vector<std::string>{
                        "/opt/velmora/bin/Plugin.dat", "-i", "/home/u/My Videos/clip.flv", "-f",
                        "avi", "-vcodec", "msmpeg4", "-vtag", "MP43", "-vhook",
                        "Plugin3.dat -f Plugin4.dat", "-sameq", "-acodec", "libmp3lame", "-ab",
                        "128000", "-y", "/home/u/out/clip.avi"}));
  EXPECT_EQ(c.workingDirectory, "/opt/velmora/bin");

  EncoderJob retry = AviJob(40);
  retry.settings.frameRateNum = 25;
  retry.settings.frameRateDen = 1;
  retry.settings.channels = 2;
  retry.settings.sampleRate = 44100;
  EXPECT_EQ(BuildCommandLine(retry).text,
            "\"/opt/velmora/bin/Plugin.dat\" -i \"/home/u/My Videos/clip.flv\" -f avi -vcodec "
            "msmpeg4 -vtag MP43 -r 25/1 -vhook \"Plugin3.dat -f Plugin4.dat\" -qscale 19 -acodec "
            "libmp3lame -ac 2 -ab 96000  -ar 44100 -y \"/home/u/out/clip.avi\"");
}

// Worked points instead of a formula: qualities 0 and 1 both give 31, 2 gives 30, 40 gives 19, 98
// gives 2 and 99 gives 1.
TEST(CommandLine, QualityScale) {
  struct Case {
    int quality;
    int qscale;
  } cases[] = {{0, 31}, {1, 31}, {2, 30}, {40, 19}, {50, 16}, {98, 2}, {99, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(QualityToQscale(c.quality), c.qscale) << c.quality;
    std::string text = BuildCommandLine(AviJob(c.quality)).text;
    EXPECT_NE(text.find(" -qscale " + std::to_string(c.qscale) + " -acodec"), std::string::npos)
        << text;
  }
}

// For other containers the rate is tiered: below 30 gives 64000, 30 to 69 gives 96000, and 70 and
// up gives 128000. Only the exact name "wav" uses 14112 per quality point, so 50 gives 705600.
TEST(CommandLine, AudioBitRates) {
  struct Case {
    const char* container;
    int quality;
    const char* piece;
  } cases[] = {
      {"avi", 0, " -ab 64000  -y"},     {"avi", 29, " -ab 64000  -y"},
      {"avi", 30, " -ab 96000  -y"},    {"avi", 69, " -ab 96000  -y"},
      {"avi", 70, " -ab 128000  -y"},   {"wav", 50, " -ab 705600  -y"},
      {"wav", 100, " -ab 1411200  -y"}, {"wav", 1, " -ab 14112  -y"},
      {"WAV", 50, " -ab 96000  -y"},  // the container test is case-sensitive
  };
  for (const Case& c : cases) {
    EncoderJob job = AviJob(c.quality);
    job.settings.containerName = c.container;
    EXPECT_NE(BuildCommandLine(job).text.find(c.piece), std::string::npos)
        << c.container << " " << c.quality;
  }
}

// -s needs both width and height, and -r comes before -s, with both before -vhook. With no audio,
// -an replaces the whole -acodec group and sits third from the end of argv, before -y and the
// output. With no video, -vn follows -f, -vhook and -sameq disappear, and the working directory is
// empty.
TEST(CommandLine, OptionsThatAreLeftOut) {
  EncoderJob job = AviJob(100);
  job.settings.frameWidth = 640;  // width without height: no size
  job.settings.frameRateNum = 30000;
  job.settings.frameRateDen = 1001;
  std::string text = BuildCommandLine(job).text;
  EXPECT_EQ(text.find(" -s "), std::string::npos);
  EXPECT_NE(text.find(" -r 30000/1001 -vhook"), std::string::npos);

  job.settings.frameHeight = 480;
  EXPECT_NE(BuildCommandLine(job).text.find(" -r 30000/1001 -s 640x480 -vhook"),
            std::string::npos);

  EncoderJob noAudio = AviJob(100);
  noAudio.hasAudio = false;
  EncoderCommand c = BuildCommandLine(noAudio);
  EXPECT_NE(c.text.find(" -sameq  -an  -y "), std::string::npos) << c.text;
  EXPECT_EQ(c.text.find("-acodec"), std::string::npos);
  EXPECT_EQ(c.argv[c.argv.size() - 3], "-an");

  EncoderJob noVideo = AviJob(100);
  noVideo.hasVideo = false;
  c = BuildCommandLine(noVideo);
  EXPECT_NE(c.text.find(" -f avi -vn  -acodec libmp3lame"), std::string::npos) << c.text;
  EXPECT_EQ(c.text.find("-vhook"), std::string::npos);
  EXPECT_EQ(c.text.find("-sameq"), std::string::npos);
  EXPECT_EQ(c.workingDirectory, "");
}

// Settings come from catalogue id 9 (MP3), whose default quality gives -ab 128000 and whose
// audio-only flag yields -vn with no video options.
TEST(CommandLine, AudioOnlyFormatFromTheCatalogue) {
  FormatCatalogue catalogue;
  EncoderJob job;
  job.programDirectory = "/p";
  job.inputPath = "in.flv";
  job.outputPath = "out.mp3";
  catalogue.GetFormat(9).GetConversionSettings(job.settings);
  EncoderCommand c = BuildCommandLine(job);
  EXPECT_EQ(c.text,
            "\"/p/Plugin.dat\" -i \"in.flv\" -f mp3 -vn  -acodec libmp3lame -ab 128000  -y "
            "\"out.mp3\"");
  EXPECT_EQ(c.workingDirectory, "");
}

// argv keeps each path byte for byte, even with a leading dash, quotes, a newline or non-ASCII
// bytes; quoting belongs only to the text form.
TEST(CommandLine, PathsAreSingleArgumentsWhateverTheyHold) {
  EncoderJob job = AviJob(100);
  job.inputPath = "-leading dash \"quoted\"\nnewline caf\xC3\xA9.flv";
  EncoderCommand c = BuildCommandLine(job);
  EXPECT_EQ(c.argv[2], job.inputPath);
  EXPECT_EQ(c.argv.back(), job.outputPath);
}

}  // namespace
