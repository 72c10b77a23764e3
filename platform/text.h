// Text conversions between the core's UTF-8 and the UTF-16 of the log and report files.
#pragma once

#include <string>

// UTF-8 to UTF-16 code units. Bytes that are not valid UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);

// UTF-16 code units to UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

// Little-endian bytes of UTF-16 code units, each line feed written as CR LF.
std::string Utf16LeBytes(const std::u16string& text, bool crlf);
