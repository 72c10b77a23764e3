/*
 * Converts between UTF-8 and UTF-16 one code point at a time: DecodeUtf8 reads one scalar value or
 * a replacement, EncodeUtf16 and AppendUtf8 write one out, and the string conversions loop over
 * them. Utf16LeBytes turns code units into file bytes, optionally expanding line feeds.
 */
#include "platform/text.h"

namespace {

// Expects a scalar value up to 0x10FFFF; its range picks 1 to 4 bytes, so U+00E9 gives C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

Utf8Point DecodeUtf8(const char* bytes, size_t size) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  // The lead byte is read without a check, which is why size must be at least 1.
  const unsigned char lead = p[0];
  if (lead < 0x80) return {lead, 1};
  // The lead's high bits give the number of continuation bytes: 110xxxxx one, 1110xxxx two,
  // 11110xxx three; a continuation byte or 0xF8 and above gets zero and is rejected.
  const size_t extra = (lead >> 5) == 0x6    ? 1
                       : (lead >> 4) == 0xE  ? 2
                       : (lead >> 3) == 0x1E ? 3
                                             : 0;
  if (extra == 0) return {kReplacementCharacter, 1};
  // 0x3F >> extra keeps the lead's payload bits: 5 for two-byte, 4 for three-byte and 3 for
  // four-byte sequences.
  char32_t code = lead & (0x3F >> extra);
  for (size_t k = 1; k <= extra; ++k) {
    // k is checked against size before p[k] is read, so a cut-off sequence never reads past the
    // buffer.
    if (k >= size || (p[k] & 0xC0) != 0x80) return {kReplacementCharacter, 1};
    code = (code << 6) | (p[k] & 0x3F);
  }
  // The smallest value for each length rejects overlong forms: C0 80 decodes to 0, below 0x80, and
  // becomes U+FFFD.
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return {kReplacementCharacter, 1};
  }
  return {code, extra + 1};
}

size_t EncodeUtf16(char32_t code, char16_t out[2]) noexcept {
  if (code < 0x10000) {
    out[0] = static_cast<char16_t>(code);
    return 1;
  }
  code -= 0x10000;
  // U+1F600 minus 0x10000 is 0xF600, giving the units 0xD83D and 0xDE00.
  out[0] = static_cast<char16_t>(0xD800 + (code >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  return 2;
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  // The byte count bounds the unit count, since every byte yields at most one unit.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    Utf8Point point = DecodeUtf8(text.data() + i, text.size() - i);
    char16_t units[2];
    out.append(units, EncodeUtf16(point.code, units));
    // length is at least 1, so the loop always moves forward.
    i += point.length;
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A high surrogate followed by a low one combines, so D83D DE00 gives U+1F600 again, and
      // both units are consumed.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacementCharacter;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf16LeBytes(const std::u16string& text, bool crlf) {
  std::string out;
  out.reserve(text.size() * 2 + 8);
  auto put = [&](char16_t c) {
    // Low byte first: U+00E9 is written as E9 00.
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  };
  for (char16_t c : text) {
    // Only line feeds get a CR put before them; every other unit is written as it is.
    if (crlf && c == u'\n') put(u'\r');
    put(c);
  }
  return out;
}
