/*
 * Builds ffmpeg argument lists, runs the real ffmpeg through RunProcess to make test media, and
 * runs ffprobe with flat output, parsing it into ProbedMedia. FfmpegArgs values are joined with +
 * and placed after MakeMedia's fixed flags, with the output path last. MakeFlv picks one recipe
 * per FlvKind and asserts on MakeMedia's result. Ffprobe hands the captured standard output to
 * ParseFfprobeFlat, which first fills each stream's field map and then copies the common fields
 * into named members. The remaining functions locate the samples folder and the built programs
 * from the VELMORA_SAMPLES_DIR and VELMORA_BIN_DIR macros.
 */
#include "support/media.h"

#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "support/files.h"
#include "support/process.h"

// Returns a joined copy and leaves both operands unchanged. Order matters, because ffmpeg applies
// an option to the next -i or to the output that follows it.
FfmpegArgs FfmpegArgs::operator+(const FfmpegArgs& more) const {
  FfmpegArgs joined = *this;
  joined.words_.insert(joined.words_.end(), more.words_.begin(), more.words_.end());
  return joined;
}

namespace {

// Uses default stream formatting, so 1.5 gives "1.5" and 2.0 gives "2", rather than the "1.500000"
// that std::to_string would give.
std::string Seconds(double seconds) {
  std::ostringstream text;
  text << seconds;
  return text.str();
}

}  // namespace

// For example, VideoSource("320x240", "15", 1.5) gives -f lavfi -i testsrc=s=320x240:r=15:d=1.5.
FfmpegArgs VideoSource(const std::string& size, const std::string& rate, double seconds) {
  return {"-f", "lavfi", "-i", "testsrc=s=" + size + ":r=" + rate + ":d=" + Seconds(seconds)};
}

FfmpegArgs AudioSource(int sampleRate, double seconds) {
  return {"-f", "lavfi", "-i",
          "sine=f=440:r=" + std::to_string(sampleRate) + ":d=" + Seconds(seconds)};
}

::testing::AssertionResult MakeMedia(const std::string& output, const FfmpegArgs& options) {
  // -nostdin keeps ffmpeg from reading the test's input, -y overwrites an existing output, and
  // "-loglevel error" leaves only errors in standard error, which the failure message quotes. The
  // output path goes last.
  Command command;
  command.argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  command.argv.insert(command.argv.end(), options.words().begin(), options.words().end());
  command.argv.push_back(output);
  ProcessResult r = RunProcess(command);
  // An exit status of 0 is not enough on its own; the output file must also exist.
  if (r.started && r.code == 0 && FileExists(output)) return ::testing::AssertionSuccess();
  // Rebuilds the command line for the message, with a space before each word.
  std::string shown;
  for (const std::string& word : command.argv) shown += " " + word;
  return ::testing::AssertionFailure() << "ffmpeg could not make " << output << " (" << shown
                                       << "): " << (r.started ? r.err : r.startError);
}

// These dimensions match the sizes that MakeFlv uses for each kind; audio-only reports 0x0.
FlvKindInfo InfoOf(FlvKind kind) {
  switch (kind) {
    case FlvKind::kSorenson:
      return {"sorenson", true, true, 320, 240};
    case FlvKind::kH264:
      return {"h264", true, true, 640, 360};
    case FlvKind::kOddSize:
      return {"oddsize", true, true, 642, 362};
    case FlvKind::kAudioOnly:
      return {"audioonly", false, true, 0, 0};
    case FlvKind::kVideoOnly:
      return {"videoonly", true, false, 320, 240};
  }
  // Reached only for a value outside the listed enumerators; it gives a zeroed info with a null
  // name.
  return {};
}

void MakeFlv(FlvKind kind, const std::string& path, double seconds) {
  // std::to_string writes six decimals, for example "1.500000", which the lavfi duration option
  // accepts.
  const std::string d = std::to_string(seconds);
  const FfmpegArgs sorensonVideo = {"-f", "lavfi", "-i",
                                    "testsrc=size=320x240:rate=15:duration=" + d};
  const FfmpegArgs mp3Audio = {"-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=22050:duration=" + d};
  FfmpegArgs args;
  switch (kind) {
    case FlvKind::kSorenson:
      // Sorenson video (ffmpeg's flv encoder) with mono MP3 audio at 22050 Hz.
      args = sorensonVideo + mp3Audio +
             FfmpegArgs{"-c:v", "flv", "-c:a", "libmp3lame", "-ar", "22050", "-ac", "1"};
      break;
    case FlvKind::kH264:
    // Both kinds share one recipe; only the frame size differs.
    case FlvKind::kOddSize: {
      std::string size = kind == FlvKind::kH264 ? "640x360" : "642x362";
      args = FfmpegArgs{"-f",       "lavfi",
                        "-i",       "testsrc=size=" + size + ":rate=30000/1001:duration=" + d,
                        "-f",       "lavfi",
                        "-i",       "sine=frequency=440:sample_rate=44100:duration=" + d,
                        "-c:v",     "libx264",
                        "-preset",  "ultrafast",
                        "-pix_fmt", "yuv420p",
                        "-c:a",     "aac",
                        "-ac",      "2",
                        "-ar",      "44100"};
      break;
    }
    // Only the tone input is given, so the file has no video stream.
    case FlvKind::kAudioOnly:
      args = mp3Audio + FfmpegArgs{"-c:a", "libmp3lame", "-ar", "22050", "-ac", "1"};
      break;
    case FlvKind::kVideoOnly:
      args = sorensonVideo + FfmpegArgs{"-c:v", "flv"};
      break;
  }
  // -shortest ends the file at the shorter input, and -f flv forces the container whatever the
  // path's extension is. ASSERT_TRUE returns only from MakeFlv, so a caller goes on unless it
  // checks for a fatal failure.
  ASSERT_TRUE(MakeMedia(path, args + FfmpegArgs{"-shortest", "-f", "flv"}));
}

// Scans in order and returns the first match. The pointer points into `streams` and stays valid
// only while that vector is unchanged.
const ProbedStream* ProbedMedia::Of(const std::string& type) const {
  for (const ProbedStream& s : streams) {
    if (s.type == type) return &s;
  }
  return nullptr;
}

// A missing stream, a missing field and an empty value all give the same empty string.
std::string ProbedMedia::Field(const std::string& type, const std::string& name) const {
  const ProbedStream* s = Of(type);
  if (!s) return {};
  auto it = s->fields.find(name);
  return it == s->fields.end() ? std::string() : it->second;
}

namespace {

// A value of the flat writer: quoted text with backslash escapes, or a bare number.
std::string FlatValue(const std::string& raw) {
  // Unquoted values such as numbers are returned as they are. In a quoted value, a backslash drops
  // and keeps the next character, so "a\"b" becomes a"b. A backslash just before the closing quote
  // is kept, because i + 2 must stay inside the text.
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return raw;
  std::string value;
  for (size_t i = 1; i + 1 < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
    value += raw[i];
  }
  return value;
}

// Gives 0 both for a missing field and for text that atoi cannot read, such as "N/A".
int Number(const std::map<std::string, std::string>& fields, const std::string& name) {
  auto it = fields.find(name);
  return it == fields.end() ? 0 : std::atoi(it->second.c_str());
}

}  // namespace

// The key ends at the first '=', so a value may itself contain '='. Lines without '=' are skipped.
ProbedMedia ParseFfprobeFlat(const std::string& text) {
  ProbedMedia media;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = FlatValue(line.substr(eq + 1));
    // Strips the 7 characters of "format.", so format.format_name is stored under format_name.
    if (key.rfind("format.", 0) == 0) {
      media.format[key.substr(7)] = value;
      continue;
    }
    // Lines from any other section are ignored. "streams.stream." is 15 characters long.
    if (key.rfind("streams.stream.", 0) != 0) continue;
    const std::string rest = key.substr(15);
    size_t dot = rest.find('.');
    // The index must be the digits right before the first dot. For example, "0.width" gives stream
    // 0 and field "width".
    if (dot == std::string::npos || rest.find_first_not_of("0123456789") != dot) continue;
    size_t index = std::stoul(rest.substr(0, dot));
    // Grows the vector to the highest index seen, so streams listed out of order still land in
    // their slots. Any gaps stay as empty streams with an empty type.
    if (media.streams.size() <= index) media.streams.resize(index + 1);
    media.streams[index].fields[rest.substr(dot + 1)] = value;
  }
  // operator[] inserts an empty entry when the field is absent, so a missing field gives an empty
  // string or, through Number, 0.
  media.formatName = media.format["format_name"];
  for (ProbedStream& s : media.streams) {
    s.type = s.fields["codec_type"];
    s.codec = s.fields["codec_name"];
    s.tag = s.fields["codec_tag_string"];
    s.frameRate = s.fields["r_frame_rate"];
    s.width = Number(s.fields, "width");
    s.height = Number(s.fields, "height");
    s.sampleRate = Number(s.fields, "sample_rate");
    s.channels = Number(s.fields, "channels");
  }
  return media;
}

// Parses the output even when ffprobe fails, so partial fields may be present. `ok` depends only
// on starting and exiting with 0. A kill at RunProcess's default time limit gives a negative code
// and so ok is false.
ProbedMedia Ffprobe(const std::string& path, bool countFrames) {
  Command command;
  command.argv = {"ffprobe", "-v", "error"};
  if (countFrames) command.argv.push_back("-count_frames");
  command.argv.insert(command.argv.end(), {"-show_format", "-show_streams", "-of", "flat", path});
  ProcessResult r = RunProcess(command);
  ProbedMedia media = ParseFfprobeFlat(r.out);
  media.ok = r.started && r.code == 0;
  media.error = r.started ? r.err : r.startError;
  return media;
}

std::string SamplesDir() { return VELMORA_SAMPLES_DIR; }

std::string SamplePath(const std::string& name) { return SamplesDir() + "/" + name; }

// Empty means usable, which matches SKIP_FOR: it skips only on a non-empty reason.
std::string SamplesMissingReason() {
  if (std::filesystem::is_directory(SamplesDir())) return {};
  return "no sample folder at " + SamplesDir();
}

std::string BinDir() { return VELMORA_BIN_DIR; }

std::string CliPath() { return BinDir() + "/velmora-cli"; }

std::string EncoderMissingReason() {
  // X_OK checks that this process's real user can execute the adapter. The message names the
  // relative build path whatever BinDir returns.
  if (access((BinDir() + "/Plugin.dat").c_str(), X_OK) != 0) {
    return "build/bin/Plugin.dat (the encoder adapter) is not built yet";
  }
  return {};
}
