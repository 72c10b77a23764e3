// Text operations shared by the video page parsers: marker extraction, percent-decoding and
// turning a page title into a file name. Pure functions on UTF-8 text; thread-safe.
#pragma once

#include <string>
#include <string_view>

// The text between the first `open` and the first `close` after it; all the text after `open`
// when `close` does not follow; empty when `open` does not occur.
std::string ExtractBetween(std::string_view text, std::string_view open, std::string_view close);

// Percent-decoding: every '%' followed by two hexadecimal digits becomes that byte; '+' stays,
// the query and fragment are decoded like the rest. The result ends before the first byte
// decoded to zero. Never fails.
std::string UnescapeUrl(std::string_view text);

// The stretch from the first to the last character that is not a space, tab, line feed or
// carriage return, with tabs, line breaks and other control characters dropped, '"' replaced by
// '\'' and each of * / : < > ? \ | replaced by '-'.
std::string MakeFileNameSafe(std::string_view title);

// A name that can stand as the base of a file inside a folder: "video" for an empty name, "."
// or "..", and a name longer than `maxBytes` cut at a character boundary. Bytes that are not
// valid UTF-8 become U+FFFD.
std::string MakeUsableFileName(std::string_view name, size_t maxBytes = 240);

// Page bytes as text: cut at the first zero byte, malformed UTF-8 replaced by U+FFFD.
std::string DecodePageText(std::string_view bytes);
