/*
 * Turns settings file bytes into UTF-8 text, choosing by the byte-order mark. Bytes without a
 * known mark pass through unchanged.
 */
#include "formats/registry_text.h"

#include "platform/text.h"

namespace {

std::string FromUtf16(const std::string& bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Starts at index 2 to skip the mark; an odd trailing byte is dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    auto first = static_cast<unsigned char>(bytes[i]);
    auto second = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(bigEndian ? (first << 8) | second : first | (second << 8));
  }
  return Utf16ToUtf8(units);
}

}  // namespace

std::string SettingsFileText(const std::string& bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return bytes.substr(3);
  if (bytes.starts_with("\xFF\xFE")) return FromUtf16(bytes, false);
  if (bytes.starts_with("\xFE\xFF")) return FromUtf16(bytes, true);
  return bytes;
}
