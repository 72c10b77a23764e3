/*
 * Tests the UTF-8 and UTF-16 conversions and DecodeUtf8. DecodeUtf8 returns one code point and the
 * number of bytes it used, giving U+FFFD for each invalid byte.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

TEST(Text, Utf8RoundTripAndInvalidBytes) {
  struct Case {
    std::string in;
    std::u16string wide;
  } cases[] = {
      {"abc", u"abc"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xF0\x9F\x8E\xAC", u"\U0001F3AC"},
      {"bad\xFFx", u"bad\uFFFDx"},
      {"cut\xE2\x82", u"cut\uFFFD\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong encoding
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.in), c.wide) << c.in;
  }
  EXPECT_EQ(Utf16ToUtf8(u"caf\u00E9 \U0001F3AC"), "caf\xC3\xA9 \xF0\x9F\x8E\xAC");
  // With true, each LF gets a CR before it, and every unit is written low byte first with no
  // byte-order mark: six bytes for "a\n".
  EXPECT_EQ(Utf16LeBytes(u"a\n", true), std::string("a\0\r\0\n\0", 6));
}

// Every bad byte is one replacement, and the byte after it is read afresh.
TEST(Text, DecodeUtf8TakesOneBadByteAtATime) {
  struct Case {
    std::string in;
    char32_t code;
    size_t length;
    const char* why;
  } cases[] = {
      {"A", U'A', 1, "ASCII"},
      {"\xC3\xA9x", 0xE9, 2, "two bytes"},
      {"\xE2\x82\xAC", 0x20AC, 3, "three bytes"},
      {"\xF0\x9F\x8E\xAC", 0x1F3AC, 4, "four bytes"},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, "the last scalar value"},
      {"\x80", 0xFFFD, 1, "a stray continuation byte"},
      {"\xE2\x82", 0xFFFD, 1, "cut short by the end"},
      {"\xE2\x82(", 0xFFFD, 1, "cut short by an ASCII byte, which is kept"},
      {std::string("\xC3\0", 2), 0xFFFD, 1, "a NUL ends the sequence"},
      {"\xC0\xAF", 0xFFFD, 1, "overlong two-byte form"},
      {"\xE0\x80\xAF", 0xFFFD, 1, "overlong three-byte form"},
      {"\xED\xA0\x80", 0xFFFD, 1, "a surrogate"},
      {"\xF4\x90\x80\x80", 0xFFFD, 1, "beyond U+10FFFF"},
      {"\xF8\x88\x80\x80\x80", 0xFFFD, 1, "five-byte lead"},
      {"\xFF", 0xFFFD, 1, "never in UTF-8"},
  };
  for (const Case& c : cases) {
    Utf8Point point = DecodeUtf8(c.in.data(), c.in.size());
    EXPECT_EQ(point.code, c.code) << c.why;
    EXPECT_EQ(point.length, c.length) << c.why;
  }
  // The size bounds the reading: a complete sequence beyond it is cut short.
  EXPECT_EQ(DecodeUtf8("\xC3\xA9", 1).code, kReplacementCharacter);
}
