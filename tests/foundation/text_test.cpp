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
  EXPECT_EQ(Utf16LeBytes(u"a\n", true), std::string("a\0\r\0\n\0", 6));
}
