// The text writer of the crash report: formats into a fixed buffer and writes UTF-16LE to a file
// descriptor using only async-signal-safe calls (no allocation, no stdio, no locks).
// One writer belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

class CrashTextWriter {
 public:
  // Code units kept pending before they are written out.
  static constexpr size_t kCapacity = 0x13C00;

  // `capacity` (at most kCapacity) lets tests force many writes.
  explicit CrashTextWriter(size_t capacity = kCapacity);

  // Starts writing to `fd`; nothing is pending.
  void Reset(int fd);

  // UTF-8 text; bad bytes become U+FFFD as DecodeUtf8 says. A null pointer writes nothing.
  void Text(const char* utf8);
  // At most `length` bytes of UTF-8 text (stops early at a NUL).
  void Text(const char* utf8, size_t length);
  void Unit(char16_t unit);
  void Spaces(int count);
  // Lower-case hexadecimal, zero-padded to `digits` (more digits when the value needs them).
  void Hex(uint64_t value, int digits);
  // Decimal, zero-padded to `digits`.
  void Dec(int64_t value, int digits = 1);
  // Decimal, left-justified and padded with blanks to `width` ("%-10d").
  void DecLeft(int64_t value, int width);

  // Writes everything pending. False once any write has failed.
  bool Flush();
  bool ok() const { return ok_; }

 private:
  void WriteUnits(const char16_t* units, size_t count);

  size_t capacity_;
  size_t pending_ = 0;
  int fd_ = -1;
  bool ok_ = true;
  char16_t units_[kCapacity];
};

// Formats `value` as decimal into `out` (at least 21 bytes); returns the length. Async-signal-safe.
size_t FormatDecimal(int64_t value, char* out);
