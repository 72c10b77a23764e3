/*
 * Turns an EncoderJob into the encoder's command. CommandBuilder appends each piece to the logged
 * text and, trimmed and unquoted, to the argument vector. BuildCommandLine fixes the order: the
 * program, the input, the container, the video part, the audio part, -y and the output path.
 */
#include "engine/command_line.h"

#include <cstring>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "platform/paths.h"

namespace {

// Builds the text and the argument vector side by side. Each piece of the text carries its own
// blanks; the arguments are the same words without quoting.
class CommandBuilder {
 public:
  void Text(const std::string& piece) { command.text += piece; }
  // An empty value adds nothing to argv, which is how Flag adds a name alone.
  void Option(const char* spacedName, const std::string& value) {
    command.text += spacedName;
    command.text += value;
    Args(spacedName, value);
  }
  void Flag(const char* spacedName) {
    command.text += spacedName;
    Args(spacedName, {});
  }
  void Quoted(const std::string& value) {
    command.text += "\"" + value + "\"";
    command.argv.push_back(value);
  }

  EncoderCommand command;

 private:
  // Trims the blanks that only the text needs: " -vcodec " becomes "-vcodec".
  void Args(const char* spacedName, const std::string& value) {
    std::string name(spacedName);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    command.argv.push_back(name);
    if (!value.empty()) command.argv.push_back(value);
  }
};

std::string Num(long long n) { return std::to_string(n); }

void AddVideoPart(CommandBuilder& b, const EncoderJob& job) {
  const ConversionSettings& s = job.settings;
  if (!job.hasVideo || s.audioOnly) {
    b.Flag(" -vn ");
    return;
  }
  if (s.videoCodecName) b.Option(" -vcodec ", s.videoCodecName);
  if (s.videoCodecTag) b.Option(" -vtag ", s.videoCodecTag);
  // Passed as a fraction, for example 30000/1001.
  if (s.frameRateNum != 0) b.Option(" -r ", Num(s.frameRateNum) + "/" + Num(s.frameRateDen));
  if (s.frameWidth > 0 && s.frameHeight > 0) {
    b.Option(" -s ", Num(s.frameWidth) + "x" + Num(s.frameHeight));
  }
  // The hook files are named without a folder: the encoder runs in the program's folder.
  b.command.workingDirectory = job.programDirectory;
  b.Text(" -vhook ");
  // The option name goes to argv by hand, and the hook string stays one argument, its inner blanks
  // included.
  b.command.argv.push_back("-vhook");
  b.Quoted("Plugin3.dat -f Plugin4.dat");
  // Quality 100 keeps the source quality; anything lower maps to a qscale.
  if (s.quality == 100) {
    b.Flag(" -sameq ");
  } else {
    b.Option(" -qscale ", Num(QualityToQscale(s.quality)));
  }
}

void AddAudioPart(CommandBuilder& b, const EncoderJob& job) {
  const ConversionSettings& s = job.settings;
  if (!job.hasAudio || s.noAudio) {
    b.Flag(" -an ");
    return;
  }
  if (s.audioCodecName) b.Option(" -acodec ", s.audioCodecName);
  if (s.audioCodecTag) b.Option(" -atag ", s.audioCodecTag);
  if (s.channels != 0) b.Option(" -ac ", Num(s.channels));
  long long bitRate;
  if (s.containerName && std::strcmp(s.containerName, "wav") == 0) {
    // Scales 1411200 by the quality: quality 50 gives 705600.
    bitRate = static_cast<long long>(s.quality) * 1411200 / 100;
  } else {
    // Below 30 gives 64000, 30 to 69 gives 96000, and 70 and above gives 128000.
    bitRate = s.quality < 30 ? 64000 : s.quality < 70 ? 96000 : 128000;
  }
  b.Option(" -ab ", Num(bitRate));
  // Only the text gets this blank; argv is unchanged.
  b.Text(" ");
  if (s.sampleRate != 0) b.Option(" -ar ", Num(s.sampleRate));
}

}  // namespace

int QualityToQscale(int quality) {
  // av_rescale rounds to the nearest value: quality 50 gives 31 - 15 = 16, quality 99 gives 31 -
  // 30 = 1, and quality 0 gives 31.
  return 31 - static_cast<int>(av_rescale(quality, 30, 100));
}

EncoderCommand BuildCommandLine(const EncoderJob& job) {
  CommandBuilder b;
  b.Quoted(JoinPath(job.programDirectory, "Plugin.dat"));
  b.Text(" -i ");
  b.command.argv.push_back("-i");
  b.Quoted(job.inputPath);
  if (job.settings.containerName) b.Option(" -f ", job.settings.containerName);
  AddVideoPart(b, job);
  AddAudioPart(b, job);
  b.Flag(" -y ");
  b.Quoted(job.outputPath);
  return std::move(b.command);
}
