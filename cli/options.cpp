/*
 * Turns the arguments into Options without side effects. Each argument is an input, a flag, or an
 * option whose value is either joined ("-q40") or the next argument ("-q 40"). Any fault is thrown
 * as a UsageError naming it.
 */
#include "cli/options.h"

namespace {

// A whole decimal number in 0..limit.
std::optional<int> ParseWhole(const std::string& text, int limit) {
  // At most three digits, so the value stays at or below 999 and cannot overflow before the limit
  // check. Signs are rejected, leading zeros are accepted ("007" gives 7), and "101" with limit
  // 100 gives nullopt.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > limit) return std::nullopt;
  return value;
}

// Reads the value of an option given as "-f X" or "-fX".
std::string OptionValue(const std::vector<std::string>& args, size_t& i) {
  // A joined value is the text after the two-letter option. Otherwise i is moved onto the next
  // argument, so the loop in ParseArguments skips that value.
  if (args[i].size() > 2) return args[i].substr(2);
  if (i + 1 >= args.size()) throw UsageError("option " + args[i] + " needs a value");
  return args[++i];
}

}  // namespace

Options ParseArguments(const std::vector<std::string>& args) {
  Options o;
  bool onlyInputs = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After "--", and for any argument shorter than two characters such as a lone "-", the
    // argument is an input.
    if (onlyInputs || a.size() < 2 || a[0] != '-') {
      o.inputs.push_back(a);
    } else if (a == "--") {
      onlyInputs = true;
    } else if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--list-formats") {
      o.listFormats = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a.rfind("-j", 0) == 0) {
      std::string value = OptionValue(args, i);
      std::optional<int> jobs = ParseWhole(value, 64);
      if (!jobs) throw UsageError("-j takes a whole number from 0 to 64: " + value);
      o.jobs = *jobs;
    } else if (a.rfind("-f", 0) == 0) {
      o.format = OptionValue(args, i);
    } else if (a.rfind("-o", 0) == 0) {
      o.outputFolder = OptionValue(args, i);
    } else if (a.rfind("-q", 0) == 0) {
      std::string value = OptionValue(args, i);
      o.quality = ParseWhole(value, 100);
      if (!o.quality) throw UsageError("quality must be a whole number from 0 to 100: " + value);
    } else {
      throw UsageError("unknown option " + a + " (use -- before inputs that start with '-')");
    }
  }
  // The flags that end the program before any conversion excuse an empty input list.
  if (!o.help && !o.listFormats && !o.version && o.inputs.empty()) {
    throw UsageError("no inputs given");
  }
  return o;
}
