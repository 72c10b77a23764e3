// Inflates a compressed Flash movie ("CWS": zlib, "ZWS": LZMA) into an uncompressed one ("FWS").
#pragma once

#include <string>

struct InflateResult {
  bool ok = false;
  std::string error;  // one line for the log when !ok
};

// Writes the uncompressed movie of `input` to `output`, which must not exist yet. The copy is
// written as a nameless (or else temporary) file beside `output` and gets its name only once
// complete; on any failure nothing is left behind. The input is only read. The result's header keeps the version byte and
// carries the inflated length.
InflateResult InflateSwfFile(const std::string& input, const std::string& output);
