// The encoder's legacy option syntax: parsing it into a record and turning the record into an
// argument vector for a current ffmpeg. Pure functions, no I/O.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct FrameDimensions {
  int width = 0;
  int height = 0;
  bool operator==(const FrameDimensions&) const = default;
};

// One encoder invocation as the converter writes it. Absent options are empty.
struct LegacyOptions {
  std::string input;
  std::string output;
  std::optional<std::string> format;
  bool noVideo = false;
  std::optional<std::string> videoCodec;
  std::optional<std::string> videoTag;
  std::optional<std::string> frameRate;  // "N/D" or "N", already checked
  std::optional<FrameDimensions> frameSize;
  std::optional<std::string> videoHook;  // "MODULE -f FILE"
  bool sameQuality = false;
  std::optional<int> qscale;
  bool noAudio = false;
  std::optional<std::string> audioCodec;
  std::optional<std::string> audioTag;
  std::optional<int> channels;
  std::optional<long long> audioBitRate;
  std::optional<int> sampleRate;
  bool overwrite = false;
};

struct ParseResult {
  bool ok = false;
  std::string error;  // one line for the user when !ok
  LegacyOptions options;
};

// Parses the arguments after the program name. Refuses unknown options, missing or malformed
// values, repeated options, video options together with -vn (audio options with -an), and a
// missing input or output.
ParseResult ParseLegacyOptions(const std::vector<std::string>& args);

// The hook's filter file named in a "-vhook" value ("Plugin3.dat -f Plugin4.dat" gives
// "Plugin4.dat"), or nullopt when the value does not have that form.
std::optional<std::string> HookFilterFile(const std::string& hookValue);

// Turns the text of the hook's filter file into one filter chain: lines are joined with ',',
// blank lines and lines starting with '#' are dropped. Empty text gives an empty chain.
std::string HookFilterChain(const std::string& fileText);

// A path as ffmpeg must see it so that a leading '-' or a ':' is never an option or a protocol.
std::string AsFileUrl(const std::string& path);

// The ffmpeg argument vector for the options. hookChain is the filter chain of the video hook
// (empty: picture untouched). Progress goes to ffmpeg's stdout as key=value blocks.
std::vector<std::string> BuildFfmpegArguments(const LegacyOptions& options,
                                              const std::string& ffmpegProgram,
                                              const std::string& hookChain);
