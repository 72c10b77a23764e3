// Text conversions between the core's UTF-8 and the UTF-16 of the log and report files, and the
// one UTF-8 decoder that every reader of UTF-8 bytes uses.
#pragma once

#include <cstddef>
#include <string>

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One code point read from the front of UTF-8 bytes.
struct Utf8Point {
  char32_t code;
  size_t length;  // bytes taken, at least 1
};

// Decodes the code point that starts `bytes` (`size` must be at least 1). Reads a byte only after
// the bytes before it belonged to the sequence, so a NUL ends a sequence like any other bad byte.
// A byte that does not start a complete, shortest-form sequence of a Unicode scalar value (a
// stray continuation byte, a lead byte whose sequence is cut short, an overlong form, a surrogate,
// a value beyond U+10FFFF, 0xF8 to 0xFF) gives U+FFFD with a length of 1: every bad byte becomes
// one replacement and decoding goes on at the next byte.
// Pure and async-signal-safe: no allocation, no locks, no errno.
Utf8Point DecodeUtf8(const char* bytes, size_t size) noexcept;

// Writes `code` (a scalar value) as UTF-16 into `out`; returns the number of units, 1 or 2.
// Async-signal-safe.
size_t EncodeUtf16(char32_t code, char16_t out[2]) noexcept;

// UTF-8 to UTF-16 code units; bad bytes become U+FFFD as DecodeUtf8 says.
std::u16string Utf8ToUtf16(const std::string& text);

// UTF-16 code units to UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

// Little-endian bytes of UTF-16 code units, each line feed written as CR LF.
std::string Utf16LeBytes(const std::u16string& text, bool crlf);
