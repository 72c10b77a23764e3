/*
 * Tests the writer that builds crash-report text as UTF-16. Each test goes through Written, which
 * opens a new file and resets a writer of the given capacity onto its descriptor. Written then
 * writes a leading 0xFEFF unit, runs the test's fill, flushes, and reads the file back as UTF-8.
 * Number formatting is checked against fixed printf-style strings. UTF-8 input is checked against
 * the log's own converter. Long text is checked with small capacities that force many partial
 * writes.
 */
#include "diag/crash_text.h"

#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/files.h"

namespace {

// Writes through a writer that flushes after `capacity` units and returns the file's text.
template <typename Fn>
std::string Written(size_t capacity, Fn fill) {
  TempDir dir;
  std::string path = dir / "out.txt";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Each call makes its own writer, so the 7-unit capacity of one test never reaches another.
  auto writer = std::make_unique<CrashTextWriter>(capacity);
  // Reset attaches the descriptor and must come before any unit is written.
  writer->Reset(fd);
  // The file starts with this unit before the test's text, as the report files in the other crash
  // tests do.
  writer->Unit(0xFEFF);
  fill(*writer);
  // Whatever is still buffered below the capacity reaches the file only here, so a failed flush
  // would lose the tail of the text.
  EXPECT_TRUE(writer->Flush());
  close(fd);
  return ReadUtf16File(path);
}

// Widths are minimums, never limits. Hex(0x1234, 2) keeps all four lower-case digits, and
// DecLeft(12345678901, 10) keeps all eleven. Dec pads with zeros on the left, as "07" shows, while
// DecLeft pads with spaces on the right. INT64_MIN is the one value whose negation does not fit in
// int64_t.
TEST(CrashTextWriterTest, FormatsNumbersLikePrintf) {
  struct Case {
    void (*write)(CrashTextWriter&);
    const char* expected;
  } cases[] = {
      {[](CrashTextWriter& w) { w.Hex(0, 8); }, "00000000"},
      {[](CrashTextWriter& w) { w.Hex(0xC0000005, 8); }, "c0000005"},
      {[](CrashTextWriter& w) { w.Hex(0x1234, 2); }, "1234"},
      {[](CrashTextWriter& w) { w.Hex(UINT64_MAX, 16); }, "ffffffffffffffff"},
      {[](CrashTextWriter& w) { w.Dec(7, 2); }, "07"},
      {[](CrashTextWriter& w) { w.Dec(-42); }, "-42"},
      {[](CrashTextWriter& w) { w.Dec(INT64_MIN); }, "-9223372036854775808"},
      {[](CrashTextWriter& w) { w.DecLeft(215016, 10); }, "215016    "},
      {[](CrashTextWriter& w) { w.DecLeft(12345678901, 10); }, "12345678901"},
  };
  // Each case writes a fresh file, so an earlier case can leave no text behind.
  for (const Case& c : cases) EXPECT_EQ(Written(CrashTextWriter::kCapacity, c.write), c.expected);
}

TEST(CrashTextWriterTest, Utf8BecomesUtf16AndBadBytesBecomeReplacements) {
  std::string text = Written(CrashTextWriter::kCapacity, [](CrashTextWriter& w) {
    w.Text("caf\xC3\xA9 \xF0\x9F\x8E\xAC /bad\xFF\xC3(");
  });
  // Valid multi-byte sequences come back unchanged. The lone \xFF gives one replacement, and \xC3
  // followed by '(' (not a continuation byte) gives another, while the '(' itself survives.
  EXPECT_EQ(text, "caf\xC3\xA9 \xF0\x9F\x8E\xAC /bad\xEF\xBF\xBD\xEF\xBF\xBD(");
}

// The report and the log decode bad bytes alike: one replacement a bad byte.
TEST(CrashTextWriterTest, BadBytesBecomeWhatTheLogWouldShow) {
  // The cases cover a sequence cut before another byte, one cut at the end of the text, an
  // overlong form, an encoded surrogate, a value above the Unicode range and stray continuation
  // bytes, with one valid line as a control.
  const std::string cases[] = {
      "cut\xE2\x82(",           "cut at the end\xE2\x82",   "\xC0\xAF overlong",
      "\xED\xA0\x80 surrogate", "\xF4\x90\x80\x80 too big", "\x80\xBF stray",
      "ok \xF0\x9F\x8E\xAC",
  };
  for (const std::string& c : cases) {
    std::string text =
        Written(CrashTextWriter::kCapacity, [&](CrashTextWriter& w) { w.Text(c.c_str()); });
    // The expected text is the log's UTF-8 to UTF-16 conversion and back, so the report and the
    // log show the same replacements for the same bytes.
    EXPECT_EQ(text, Utf16ToUtf8(Utf8ToUtf16(c))) << c;
  }
  // With an explicit length of 3, only "ab\xE2" is read. The cut \xE2 becomes one replacement, and
  // the \x82 after it is never looked at.
  EXPECT_EQ(
      Written(CrashTextWriter::kCapacity, [](CrashTextWriter& w) { w.Text("ab\xE2\x82", 3); }),
      "ab\xEF\xBF\xBD");
}

TEST(CrashTextWriterTest, LongTextIsWrittenCompletelyInSeveralWrites) {
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "line " + std::to_string(i) + "\n";
  // 7 units per write: every line crosses a write boundary somewhere.
  std::string text = Written(7, [&](CrashTextWriter& w) { w.Text(expected.c_str()); });
  // With 5000 lines of about ten units each, a 7-unit capacity gives thousands of writes, and a
  // lost or repeated unit at any boundary would break the equality.
  EXPECT_EQ(text, expected);
  // Twice the capacity plus 11 fills the buffer twice and leaves 11 units that only the final
  // flush writes.
  std::string big(CrashTextWriter::kCapacity * 2 + 11, 'x');
  EXPECT_EQ(Written(CrashTextWriter::kCapacity, [&](CrashTextWriter& w) { w.Text(big.c_str()); }),
            big);
}

}  // namespace
