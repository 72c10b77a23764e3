/*
 * Text helpers for the page parsers and the file-name code. They pull the text between two
 * markers, percent-decode, and turn a title into a file name in two stages. MakeFileNameSafe trims
 * the title and replaces characters that a file name cannot hold. MakeUsableFileName then repairs
 * the UTF-8, caps the length and fills in a default name. ValidUtf8 round-trips through UTF-16 so
 * that malformed bytes come out as U+FFFD.
 */
#include "web/link_text.h"

#include "platform/text.h"

namespace {

// Gives -1 for anything that is not a hexadecimal digit, which callers test before combining two
// digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsTitleSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string ValidUtf8(std::string_view text) {
  return Utf16ToUtf8(Utf8ToUtf16(std::string(text)));
}

}  // namespace

std::string ExtractBetween(std::string_view text, std::string_view open, std::string_view close) {
  size_t start = text.find(open);
  if (start == std::string_view::npos) return {};
  start += open.size();
  size_t end = text.find(close, start);
  if (end == std::string_view::npos) return std::string(text.substr(start));
  return std::string(text.substr(start, end - start));
}

// A literal zero byte also ends the result, like a decoded one; for example "%41%00b" gives "A".
std::string UnescapeUrl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A '%' without two hex digits after it is copied as a plain character.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      c = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    }
    if (c == '\0') break;
    out += c;
  }
  return out;
}

// For example, " a:b\t\"c\" " becomes "a-b'c'": the edges are trimmed, ':' becomes '-', and '"'
// becomes '\''.
std::string MakeFileNameSafe(std::string_view title) {
  size_t first = 0;
  size_t last = title.size();
  while (first < last && IsTitleSpace(title[first])) ++first;
  while (last > first && IsTitleSpace(title[last - 1])) --last;
  std::string out;
  out.reserve(last - first);
  for (char c : title.substr(first, last - first)) {
    unsigned char u = static_cast<unsigned char>(c);
    // Tabs and line breaks inside the trimmed stretch are dropped here rather than replaced.
    if (u < 0x20 || u == 0x7f) continue;  // a control character has no place in a file name
    switch (c) {
      case '"':
        out += '\'';
        break;
      case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        out += '-';
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string MakeUsableFileName(std::string_view name, size_t maxBytes) {
  std::string out = ValidUtf8(name);
  if (out.size() > maxBytes) {
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  // Checked after the cut, so a name that becomes empty also gets the default.
  if (out.empty() || out == "." || out == "..") return "video";
  return out;
}

std::string DecodePageText(std::string_view bytes) {
  // When there is no zero byte, find gives npos and substr keeps all the bytes.
  return ValidUtf8(bytes.substr(0, bytes.find('\0')));
}
