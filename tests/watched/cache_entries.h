// Browser cache entries built byte by byte as the browsers write them, around any content.
#pragma once

#include <cstdint>
#include <string>

inline void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}
inline void PutBe32(std::string& out, uint32_t value) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A Chromium simple-cache "_0" file: header, key, stream 1 (the content), its end record,
// stream 0 (the response headers), the key's SHA-256 when flagged, stream 0's end record.
inline std::string SimpleCacheEntry(const std::string& key, const std::string& content,
                                    bool withKeyHash = true) {
  static const char kHeaders[] = "HTTP/1.1 200 OK\0Content-Type: video/mp4\0\0";
  const std::string headers(kHeaders, sizeof kHeaders - 1);
  std::string out;
  PutLe(out, 0xfcfb6d1ba7725c30ULL, 8);
  PutLe(out, 5, 4);           // version
  PutLe(out, key.size(), 4);  // key length
  PutLe(out, 0x12345678, 4);  // key hash
  PutLe(out, 0, 4);           // padding
  out += key + content;
  PutLe(out, 0xf4fa6f45970d41d8ULL, 8);
  PutLe(out, 1, 4);  // has a CRC
  PutLe(out, 0xdeadbeef, 4);
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  out += headers;
  if (withKeyHash) out += std::string(32, '\x5a');
  PutLe(out, 0xf4fa6f45970d41d8ULL, 8);
  PutLe(out, withKeyHash ? 3 : 1, 4);
  PutLe(out, 0, 4);
  PutLe(out, headers.size(), 4);  // stream 0's size
  PutLe(out, 0, 4);
  return out;
}

// A Firefox cache2 entry: the content, then the metadata (chunk hashes, a fixed header, the key
// ended by a zero byte, the elements), then the metadata's offset, big-endian.
inline std::string FirefoxEntry(const std::string& key, const std::string& content) {
  std::string out = content;
  const uint32_t metadata = static_cast<uint32_t>(out.size());
  PutBe32(out, 0x0badf00d);  // hash of the chunk hashes
  for (size_t chunk = 0; chunk < (content.size() + 262143) / 262144; ++chunk) out += "\x12\x34";
  for (uint32_t field : {3u, 1u, 1700000000u, 1700000000u, 1234u, 0u}) PutBe32(out, field);
  PutBe32(out, static_cast<uint32_t>(key.size()));
  PutBe32(out, 0);  // flags
  out += key;
  out += '\0';
  static const char kElements[] = "request-method\0GET\0response-head\0HTTP/1.1 200 OK\r\n";
  out.append(kElements, sizeof kElements);  // with the last zero byte
  PutBe32(out, metadata);
  return out;
}
