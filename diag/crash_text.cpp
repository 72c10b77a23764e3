#include "diag/crash_text.h"

#include <bit>

#include "platform/unique_fd.h"

static_assert(std::endian::native == std::endian::little, "the report is written as UTF-16LE");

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
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < length && p[i]) {
    unsigned char c = p[i];
    int extra = c < 0x80             ? 0
                : (c & 0xE0) == 0xC0 ? 1
                : (c & 0xF0) == 0xE0 ? 2
                : (c & 0xF8) == 0xF0 ? 3
                                     : -1;
    if (extra < 0) {
      Unit(0xFFFD);
      ++i;
      continue;
    }
    uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
    size_t j = 1;
    for (; j <= static_cast<size_t>(extra); ++j) {
      if (i + j >= length || (p[i + j] & 0xC0) != 0x80) break;
      code = (code << 6) | (p[i + j] & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (j <= static_cast<size_t>(extra) || code < kSmallest[extra] || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      Unit(0xFFFD);
      i += j;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      Unit(static_cast<char16_t>(0xD800 + (code >> 10)));
      Unit(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      Unit(static_cast<char16_t>(code));
    }
    i += j;
  }
}

void CrashTextWriter::Spaces(int count) {
  for (int i = 0; i < count; ++i) Unit(u' ');
}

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
  for (int i = static_cast<int>(len); i < digits; ++i) Unit(u'0');
  Text(magnitude);
}

void CrashTextWriter::DecLeft(int64_t value, int width) {
  char buf[24];
  size_t len = FormatDecimal(value, buf);
  Text(buf);
  Spaces(width - static_cast<int>(len));
}

void CrashTextWriter::WriteUnits(const char16_t* units, size_t count) {
  if (ok_) ok_ = WriteFully(fd_, units, count * sizeof(char16_t)) == 0;
}

bool CrashTextWriter::Flush() {
  if (pending_ > 0 && fd_ >= 0) WriteUnits(units_, pending_);
  pending_ = 0;
  return ok_;
}
