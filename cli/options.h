// velmora-cli's command line: the options and inputs it was given, parsed without side effects.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct Options {
  std::optional<std::string> format;
  std::optional<std::string> outputFolder;
  std::optional<int> quality;
  std::vector<std::string> inputs;
  bool help = false;
  bool listFormats = false;
  bool version = false;
  int jobs = 1;  // -j: inputs converted at once; 0 means one per processor
};

// A command line that cannot be run; the message names the fault.
class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The arguments after the program name. Throws UsageError for an unknown option, an option
// without its value, a quality outside 0..100, a -j that is not a whole number up to 64, or no
// inputs (unless -h, --list-formats or --version).
Options ParseArguments(const std::vector<std::string>& args);
