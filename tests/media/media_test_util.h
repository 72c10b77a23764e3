// Test media made with the system's ffmpeg, and what ffprobe says about a file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "../foundation/test_util.h"

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs `ffmpeg -y <arguments> <path>`; true when it succeeded.
inline bool MakeMedia(const std::string& path, const std::string& arguments) {
  std::string command = "ffmpeg -nostdin -v error -y " + arguments + " " + Quote(path);
  return std::system(command.c_str()) == 0;
}

// The standard output of a command.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// ffprobe's "key=value" lines for the given -show_entries.
inline std::map<std::string, std::string> Probe(const std::string& path,
                                                const std::string& entries) {
  std::string text = CommandOutput("ffprobe -v quiet -select_streams v:0 -show_entries " + entries +
                                   " -of default=nw=1 " + Quote(path));
  std::map<std::string, std::string> values;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    size_t eq = line.find('=');
    if (eq != std::string::npos) values.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return values;
}

// The real-world samples beside the repository (absent on some machines: tests then skip).
inline std::string SamplePath(const std::string& name) {
  return std::string(VELMORA_SOURCE_DIR) + "/../shared/samples/" + name;
}

// lavfi sources for the usual test files.
inline std::string VideoSource(const std::string& size, const std::string& rate, int seconds) {
  return "-f lavfi -i testsrc=s=" + size + ":r=" + rate + ":d=" + std::to_string(seconds);
}
inline std::string AudioSource(int rate, int seconds) {
  return "-f lavfi -i sine=f=440:r=" + std::to_string(rate) + ":d=" + std::to_string(seconds);
}
