/*
 * Buffers UTF-16LE code units made from text and numbers and writes them to a file descriptor in
 * whole batches, without allocating. Reset sets the descriptor and must come before any output;
 * Unit flushes when the buffer is full, and Flush writes the rest. After the first failed write
 * ok_ stays false, later batches are dropped, and Flush reports the failure.
 */
#include "diag/crash_text.h"

#include <bit>

#include "platform/unique_fd.h"

#include "platform/text.h"

static_assert(std::endian::native == std::endian::little, "the report is written as UTF-16LE");

// A capacity of 0 or one above kCapacity gives kCapacity.
CrashTextWriter::CrashTextWriter(size_t capacity)
    : capacity_(capacity == 0 || capacity > kCapacity ? kCapacity : capacity) {}

void CrashTextWriter::Reset(int fd) {
  fd_ = fd;
  pending_ = 0;
  ok_ = true;
}

void CrashTextWriter::Unit(char16_t unit) {
  if (pending_ == capacity_) Flush();
  units_[pending_++] = unit;
}

void CrashTextWriter::Text(const char* utf8) { Text(utf8, static_cast<size_t>(-1)); }

void CrashTextWriter::Text(const char* s, size_t length) {
  if (!s) return;
  size_t size = 0;
  while (size < length && s[size]) ++size;
  for (size_t i = 0; i < size;) {
    Utf8Point point = DecodeUtf8(s + i, size - i);
    char16_t units[2];
    for (size_t k = 0, n = EncodeUtf16(point.code, units); k < n; ++k) Unit(units[k]);
    i += point.length;
  }
}

void CrashTextWriter::Spaces(int count) {
  for (int i = 0; i < count; ++i) Unit(u' ');
}

// `digits` is a minimum width: Hex(0xab, 4) writes 00ab, and 0 still writes one digit.
void CrashTextWriter::Hex(uint64_t value, int digits) {
  char buf[16];
  int n = 0;
  do {
    buf[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (int i = n; i < digits; ++i) Unit(u'0');
  while (n > 0) Unit(static_cast<char16_t>(buf[--n]));
}

size_t FormatDecimal(int64_t value, char* out) {
  char buf[24];
  int n = 0;
  // Work with the negative magnitude so that the smallest value has no overflow.
  int64_t v = value < 0 ? value : -value;
  do {
    // v % 10 is 0 or negative here, so '0' - v % 10 is the digit: -7 gives '7'.
    buf[n++] = static_cast<char>('0' - v % 10);
    v /= 10;
  } while (v != 0);
  size_t len = 0;
  if (value < 0) out[len++] = '-';
  while (n > 0) out[len++] = buf[--n];
  out[len] = '\0';
  return len;
}

void CrashTextWriter::Dec(int64_t value, int digits) {
  char buf[24];
  size_t len = FormatDecimal(value, buf);
  const char* magnitude = buf;
  if (*magnitude == '-') {
    Unit(u'-');
    ++magnitude;
    --len;
  }
  // Zeros go after the sign: Dec(-5, 3) writes -005.
  for (int i = static_cast<int>(len); i < digits; ++i) Unit(u'0');
  Text(magnitude);
}

void CrashTextWriter::DecLeft(int64_t value, int width) {
  char buf[24];
  size_t len = FormatDecimal(value, buf);
  Text(buf);
  // Pads on the right to `width`; a longer number gets no padding.
  Spaces(width - static_cast<int>(len));
}

void CrashTextWriter::WriteUnits(const char16_t* units, size_t count) {
  if (ok_) ok_ = WriteFully(fd_, units, count * sizeof(char16_t)) == 0;
}

bool CrashTextWriter::Flush() {
  // Without a descriptor the buffered units are dropped.
  if (pending_ > 0 && fd_ >= 0) WriteUnits(units_, pending_);
  pending_ = 0;
  return ok_;
}
