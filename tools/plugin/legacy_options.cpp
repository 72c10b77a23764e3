/*
 * Parses the legacy converter's option list into a LegacyOptions record and rebuilds it as an
 * ffmpeg argument vector. ParseLegacyOptions checks the arguments against the Options table, whose
 * setters validate each value; CheckComplete then rejects missing files and conflicting options.
 * BuildFfmpegArguments writes a fixed prefix and the input, then AddVideo and AddAudio translate
 * the kept options, with the size rules fitting pictures the chosen codec would refuse.
 * HookFilterFile and HookFilterChain turn a -vhook value and its file's text into the filter chain
 * that AddVideo places first.
 */
#include "tools/plugin/legacy_options.h"

#include <charconv>
#include <functional>
#include <map>
#include <sstream>

#include "tools/plugin/encoder_sizes.h"

namespace {

// A whole decimal number in [lo, hi], nothing else around it.
template <typename T>
std::optional<T> Number(std::string_view text, T lo, T hi) {
  T value{};
  // from_chars must consume the whole text, so "12a", " 12" and "" fail, as does any value outside
  // [lo, hi].
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) {
    return std::nullopt;
  }
  return value;
}

bool ValidFrameRate(const std::string& text) {
  size_t slash = text.find('/');
  // Either a whole number or a ratio such as "30000/1001", with each part in 1..1000000, so "25/0"
  // fails.
  if (slash == std::string::npos) return Number<int>(text, 1, 1000000).has_value();
  return Number<int>(std::string_view(text).substr(0, slash), 1, 1000000) &&
         Number<int>(std::string_view(text).substr(slash + 1), 1, 1000000);
}

std::optional<FrameDimensions> ParseSize(const std::string& text) {
  // The first lowercase 'x' splits the size: "640x480" gives 640 by 480, and each side must be in
  // 1..16384.
  size_t x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  auto w = Number<int>(std::string_view(text).substr(0, x), 1, 16384);
  auto h = Number<int>(std::string_view(text).substr(x + 1), 1, 16384);
  if (!w || !h) return std::nullopt;
  return FrameDimensions{*w, *h};
}

// Applies one option's value to the record; false when the value is malformed.
using Setter = std::function<bool(LegacyOptions&, const std::string&)>;

template <typename T>
Setter SetNumber(std::optional<T> LegacyOptions::*field, T lo, T hi) {
  return [=](LegacyOptions& o, const std::string& v) {
    // An invalid value leaves the field empty as well as failing the parse.
    o.*field = Number<T>(v, lo, hi);
    return (o.*field).has_value();
  };
}

Setter SetText(std::optional<std::string> LegacyOptions::*field) {
  return [=](LegacyOptions& o, const std::string& v) {
    if (v.empty()) return false;
    o.*field = v;
    return true;
  };
}

struct OptionSpec {
  enum Kind { kVideo, kAudio, kOther } kind;
  Setter set;  // null for a flag
  // Set only for flags; a flag takes no value and is simply turned on.
  bool LegacyOptions::*flag = nullptr;
};

const std::map<std::string, OptionSpec>& Options() {
  using O = OptionSpec;
  static const std::map<std::string, OptionSpec> table = {
      {"-i", {O::kOther, [](LegacyOptions& o, const std::string& v) {
                o.input = v;
                return !v.empty();
              }}},
      {"-f", {O::kOther, SetText(&LegacyOptions::format)}},
      {"-vn", {O::kOther, nullptr, &LegacyOptions::noVideo}},
      {"-vcodec", {O::kVideo, SetText(&LegacyOptions::videoCodec)}},
      {"-vtag", {O::kVideo, SetText(&LegacyOptions::videoTag)}},
      {"-r", {O::kVideo, [](LegacyOptions& o, const std::string& v) {
                o.frameRate = v;
                // The text is stored as given; an invalid rate still fails the whole parse.
                return ValidFrameRate(v);
              }}},
      {"-s", {O::kVideo, [](LegacyOptions& o, const std::string& v) {
                o.frameSize = ParseSize(v);
                return o.frameSize.has_value();
              }}},
      {"-vhook", {O::kVideo, [](LegacyOptions& o, const std::string& v) {
                    o.videoHook = v;
                    // Only the three-word form of the value is checked; the named file is not
                    // opened here.
                    return HookFilterFile(v).has_value();
                  }}},
      {"-sameq", {O::kVideo, nullptr, &LegacyOptions::sameQuality}},
      {"-qscale", {O::kVideo, SetNumber(&LegacyOptions::qscale, 1, 31)}},
      {"-an", {O::kOther, nullptr, &LegacyOptions::noAudio}},
      {"-acodec", {O::kAudio, SetText(&LegacyOptions::audioCodec)}},
      {"-atag", {O::kAudio, SetText(&LegacyOptions::audioTag)}},
      {"-ac", {O::kAudio, SetNumber(&LegacyOptions::channels, 1, 8)}},
      // WAV's bit rate follows the quality, so quality 0 asks for 0: the encoder's own rate.
      {"-ab", {O::kAudio, SetNumber(&LegacyOptions::audioBitRate, 0LL, 100000000LL)}},
      {"-ar", {O::kAudio, SetNumber(&LegacyOptions::sampleRate, 1000, 384000)}},
      {"-y", {O::kOther, nullptr, &LegacyOptions::overwrite}},
  };
  return table;
}

ParseResult Fail(std::string message) { return {false, std::move(message), {}}; }

ParseResult CheckComplete(LegacyOptions o, bool videoOptions, bool audioOptions) {
  if (o.input.empty()) return Fail("no input file (-i)");
  if (o.output.empty()) return Fail("no output file");
  if (o.noVideo && videoOptions) return Fail("video options given together with -vn");
  if (o.noAudio && audioOptions) return Fail("audio options given together with -an");
  if (o.sameQuality && o.qscale) return Fail("-sameq and -qscale given together");
  return {true, {}, std::move(o)};
}

}  // namespace

ParseResult ParseLegacyOptions(const std::vector<std::string>& args) {
  LegacyOptions o;
  bool videoOptions = false, audioOptions = false;
  std::map<std::string, int> seen;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The output comes last; there a name such as "-clip.avi" is a file, not an option.
    bool lastAndNotAnOption = i + 1 == args.size() && !Options().contains(arg);
    if (arg.empty() || arg[0] != '-' || lastAndNotAnOption) {
      if (!o.output.empty()) return Fail("more than one output file: '" + arg + "'");
      o.output = arg;
      continue;
    }
    auto spec = Options().find(arg);
    if (spec == Options().end()) return Fail("unknown option '" + arg + "'");
    if (++seen[arg] > 1) return Fail("option '" + arg + "' given twice");
    // The kinds are recorded for CheckComplete, which refuses video options given with -vn and
    // audio options given with -an.
    videoOptions |= spec->second.kind == OptionSpec::kVideo;
    audioOptions |= spec->second.kind == OptionSpec::kAudio;
    if (spec->second.flag) {
      o.*(spec->second.flag) = true;
      continue;
    }
    if (i + 1 >= args.size()) return Fail("option '" + arg + "' needs a value");
    // The value is taken as it stands, so a value that starts with '-' (an input "-x.avi") is not
    // read as an option.
    const std::string& value = args[++i];
    if (!spec->second.set(o, value)) {
      return Fail("invalid value '" + value + "' for option '" + arg + "'");
    }
  }
  return CheckComplete(std::move(o), videoOptions, audioOptions);
}

std::optional<std::string> HookFilterFile(const std::string& hookValue) {
  std::istringstream words(hookValue);
  std::string module, flag, file, extra;
  // Needs exactly three words with "-f" in the middle: "mod -f list.txt" gives "list.txt", while a
  // fourth word or another flag gives nothing.
  if (!(words >> module >> flag >> file) || (words >> extra) || flag != "-f") return std::nullopt;
  return file;
}

std::string HookFilterChain(const std::string& fileText) {
  std::istringstream lines(fileText);
  std::string line, chain;
  while (std::getline(lines, line)) {
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    size_t last = line.find_last_not_of(" \t\r");
    if (!chain.empty()) chain += ',';
    // Blank and '#' lines are skipped and each kept line is trimmed, so "  hflip\r", "# note" and
    // "scale=320:240" give "hflip,scale=320:240".
    chain += line.substr(first, last - first + 1);
  }
  return chain;
}

// The file: prefix makes ffmpeg take the text as a local path, so a name with a colon or a leading
// '-' is read neither as a protocol nor as an option.
std::string AsFileUrl(const std::string& path) { return "file:" + path; }

namespace {

using Args = std::vector<std::string>;

void AddVideo(Args& a, const LegacyOptions& o, const std::string& hookChain) {
  if (o.noVideo) {
    a.push_back("-vn");
    return;
  }
  // The rule comes from the requested encoder; without -vcodec, the picture is not fitted at all.
  SizeRule rule = o.videoCodec ? SizeRuleFor(*o.videoCodec) : SizeRule::kAny;
  if (o.videoCodec) a.insert(a.end(), {"-c:v", *o.videoCodec});
  if (o.videoTag) a.insert(a.end(), {"-tag:v", *o.videoTag});
  if (o.frameRate) a.insert(a.end(), {"-r", *o.frameRate});
  // The hook works on the source picture; the size change comes after it.
  std::string chain = hookChain;
  if (o.frameSize) {
    // An explicit -s is fitted once to a fixed size, so rv20 with 641x361 becomes scale=640:360.
    // Without -s, the filter fits the source's own size instead.
    FrameDimensions fitted = FitFrameSize(rule, *o.frameSize);
    std::string scale =
        "scale=" + std::to_string(fitted.width) + ":" + std::to_string(fitted.height);
    chain += (chain.empty() ? "" : ",") + scale;
  } else if (std::string fit = FitFilter(rule); !fit.empty()) {
    chain += (chain.empty() ? "" : ",") + fit;
  }
  if (!chain.empty()) a.insert(a.end(), {"-vf", chain});
  if (o.format) {
    std::vector<std::string> limits = ContainerVideoLimits(*o.format);
    a.insert(a.end(), limits.begin(), limits.end());
  }
  if (o.sameQuality) {
    // Legacy "same quality": the finest quantizer; qmin would otherwise clamp it to 2.
    a.insert(a.end(), {"-q:v", "1", "-qmin", "1"});
  } else if (o.qscale) {
    a.insert(a.end(), {"-q:v", std::to_string(*o.qscale)});
  }
}

void AddAudio(Args& a, const LegacyOptions& o) {
  if (o.noAudio) {
    a.push_back("-an");
    return;
  }
  if (o.audioCodec) {
    // The old external AAC encoder is gone; the native one takes its place.
    a.insert(a.end(), {"-c:a", *o.audioCodec == "libfaac" ? std::string("aac") : *o.audioCodec});
  }
  if (o.audioTag) a.insert(a.end(), {"-tag:a", *o.audioTag});
  if (o.channels) a.insert(a.end(), {"-ac", std::to_string(*o.channels)});
  // Quality 0 arrives as bit rate 0, which adds no -b:a and leaves the encoder's own rate.
  if (o.audioBitRate && *o.audioBitRate > 0) {
    a.insert(a.end(), {"-b:a", std::to_string(*o.audioBitRate)});
  }
  if (o.sampleRate) a.insert(a.end(), {"-ar", std::to_string(*o.sampleRate)});
}

}  // namespace

std::vector<std::string> BuildFfmpegArguments(const LegacyOptions& o,
                                              const std::string& ffmpegProgram,
                                              const std::string& hookChain) {
  // -progress pipe:1 sends progress blocks to ffmpeg's stdout. "-i" comes right before the input
  // so that InsertInputOptions can put the pin's options ahead of it.
  Args a = {ffmpegProgram, "-nostdin", "-hide_banner", "-loglevel", "warning",
            "-nostats",    "-progress", "pipe:1",     "-i",        AsFileUrl(o.input)};
  AddVideo(a, o, hookChain);
  AddAudio(a, o);
  if (o.format) a.insert(a.end(), {"-f", *o.format});
  // Without -y, -n makes ffmpeg refuse an existing output file rather than overwrite it.
  a.push_back(o.overwrite ? "-y" : "-n");
  a.push_back(AsFileUrl(o.output));
  return a;
}
