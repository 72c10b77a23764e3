/*
 * Turns what is known about a failed conversion into one line for the user.
 * EncoderOutputScan::Feed splits the encoder's output into lines at a newline or a carriage
 * return, however it is chunked, and TakeLine records a disk-full message and the adapter's
 * reports of a failed start or an unfinished output. FailureCause checks the facts in a fixed
 * order and returns the first cause that applies, or empty.
 */
#include "engine/failure_cause.h"

#include <cctype>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace {

// Characters past this length are dropped from a pending line, so an unbroken stream cannot grow
// it without bound; disk-full text beyond them is not seen.
constexpr size_t kLongestLine = 4096;
constexpr std::string_view kAdapter = "Plugin.dat: ";
constexpr std::string_view kCannotStart = "cannot start ";
constexpr std::string_view kNoFinishedOutput = "no finished output: ";
constexpr std::string_view kDiskFull = "No space left on device";

// "the output is empty" becomes "The output is empty."
std::string Sentence(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

std::string MediaErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

void EncoderOutputScan::Feed(std::string_view chunk) {
  for (char c : chunk) {
    // A "\r\n" pair ends the line at the carriage return and then passes an empty line, which
    // matches nothing.
    if (c == '\n' || c == '\r') {
      TakeLine(pending_);
      pending_.clear();
    } else if (pending_.size() < kLongestLine) {
      pending_ += c;
    }
  }
  // A line cut off by the end of the output still counts.
  if (pending_.find(kDiskFull) != std::string::npos) diskFull = true;
}

void EncoderOutputScan::TakeLine(std::string_view line) {
  if (line.find(kDiskFull) != std::string_view::npos) diskFull = true;
  if (!line.starts_with(kAdapter)) return;
  line.remove_prefix(kAdapter.size());
  if (line.starts_with(kCannotStart)) {
    cannotStart = line.substr(kCannotStart.size());
  } else if (line.starts_with(kNoFinishedOutput)) {
    unfinishedOutput = line.substr(kNoFinishedOutput.size());
  }
}

std::string FailureCause(const FailureFacts& f) {
  if (f.startError != 0) {
    return "The encoder program " + f.encoderProgram +
           " cannot be started: " + std::strerror(f.startError) + ".";
  }
  if (!f.scan.cannotStart.empty()) {
    // "PROGRAM: REASON"; the reason never holds ": ", a path might.
    const std::string& text = f.scan.cannotStart;
    // The last ": " splits it, so "/opt/a: b/enc: not found" gives program "/opt/a: b/enc" and
    // reason "not found".
    size_t colon = text.rfind(": ");
    if (colon == std::string::npos) return "The encoder program " + text + " cannot be started.";
    return "The encoder program " + text.substr(0, colon) +
           " cannot be started: " + text.substr(colon + 2) + ".";
  }
  // A flag with freeMegabytes still -1 has no measurement and falls to the next, unmeasured
  // message.
  if (f.diskFull && f.freeMegabytes >= 0) {
    return "The disk is full: there is only " + std::to_string(f.freeMegabytes) +
           " MB of free space in " + f.outputFolder + ".";
  }
  if (f.diskFull || f.scan.diskFull) {
    return "The disk is full: there is no space left in " + f.outputFolder + ".";
  }
  const InputProbe& p = f.probe;
  if (!p.refusal.empty()) return p.refusal;
  if (p.error == AVERROR_INVALIDDATA) return "The input is not a media file that can be read.";
  if (p.error != 0 && p.error != AVERROR_EXIT) {
    return "The input cannot be read: " + MediaErrorText(p.error) + ".";
  }
  // Missing streams are judged only from a probe that succeeded and named a format.
  if (p.error == 0 && !p.formatName.empty()) {
    if (f.audioOnlyFormat && !p.hasAudio) {
      return "The input has no sound, and this format holds only sound.";
    }
    if (!f.audioOnlyFormat && !p.hasVideo && !p.hasAudio) {
      return "The input has no picture and no sound to convert.";
    }
  }
  if (!f.outputFault.empty()) return Sentence(f.outputFault);
  if (!f.scan.unfinishedOutput.empty()) return Sentence(f.scan.unfinishedOutput);
  return {};
}
