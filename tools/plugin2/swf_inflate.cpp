#include "tools/plugin2/swf_inflate.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <lzma.h>
#include <zlib.h>

#include "platform/unique_fd.h"

namespace {

constexpr size_t kChunk = 1 << 16;
constexpr uint64_t kMaxLength = 0xFFFFFFFFu;  // the header's length field is 32 bits
// The most memory the LZMA decoder may take. Its dictionary never needs to be larger than the
// movie it decodes, so only a movie of hundreds of MiB with a dictionary as large would need more;
// a small file that asks for gigabytes is refused before they are taken.
constexpr uint64_t kMaxLzmaMemory = 256u << 20;

std::string SystemText(const std::string& what, int code = errno) {
  return what + ": " + std::strerror(code);
}

uint32_t LittleEndian32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Receives inflated bytes; false stops the decoder (the sink knows why).
using Sink = std::function<bool(const uint8_t*, size_t)>;

std::string InflateZlib(int in, const Sink& sink) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return "cannot start the zlib decoder";
  std::vector<uint8_t> inBuf(kChunk), outBuf(kChunk);
  int rc = Z_OK;
  std::string error;
  bool stopped = false;
  while (rc != Z_STREAM_END && error.empty() && !stopped) {
    size_t got;
    if (int code = ReadFully(in, inBuf.data(), kChunk, got)) {
      error = SystemText("cannot read the input", code);
    }
    if (got == 0 && error.empty()) error = "the compressed stream is cut short";
    z.next_in = inBuf.data();
    z.avail_in = static_cast<uInt>(got);
    // A full output buffer may leave output pending even when the input is used up.
    z.avail_out = 0;
    while (error.empty() && !stopped && rc != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0)) {
      z.next_out = outBuf.data();
      z.avail_out = kChunk;
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_BUF_ERROR) {
        rc = Z_OK;  // no progress possible without more input
        break;
      }
      if (rc != Z_OK && rc != Z_STREAM_END) {
        error = std::string("the compressed stream is corrupt (") + (z.msg ? z.msg : "zlib") + ")";
      } else if (!sink(outBuf.data(), kChunk - z.avail_out)) {
        stopped = true;
      }
    }
  }
  inflateEnd(&z);
  return error;
}

// The LZMA stream of a ZWS movie: after the 12-byte header, 5 property bytes and the data. The
// uncompressed size is known from the header, so the decoder stops there with or without an end
// marker.
std::string InflateLzma(int in, const uint8_t* props, uint64_t size, const Sink& sink) {
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&z, kMaxLzmaMemory) != LZMA_OK) return "cannot start the LZMA decoder";
  uint8_t alone[13];
  std::memcpy(alone, props, 5);
  uint64_t dictionary =
      std::min<uint64_t>(LittleEndian32(props + 1), std::max<uint64_t>(size, 4096));
  for (int i = 0; i < 4; ++i) alone[1 + i] = static_cast<uint8_t>(dictionary >> (8 * i));
  for (int i = 0; i < 8; ++i) alone[5 + i] = static_cast<uint8_t>(size >> (8 * i));
  std::vector<uint8_t> inBuf(kChunk), outBuf(kChunk);
  std::string error;
  bool stopped = false;
  lzma_ret rc = LZMA_OK;
  bool first = true;
  while (rc != LZMA_STREAM_END && error.empty() && !stopped) {
    size_t got = 0;
    if (first) {
      z.next_in = alone;
      z.avail_in = sizeof alone;
      first = false;
    } else {
      if (int code = ReadFully(in, inBuf.data(), kChunk, got)) {
        error = SystemText("cannot read the input", code);
      }
      if (got == 0 && error.empty()) error = "the compressed stream is cut short";
      z.next_in = inBuf.data();
      z.avail_in = got;
    }
    z.avail_out = 0;
    while (error.empty() && !stopped && rc != LZMA_STREAM_END && (z.avail_in > 0 || z.avail_out == 0)) {
      z.next_out = outBuf.data();
      z.avail_out = kChunk;
      rc = lzma_code(&z, LZMA_RUN);
      if (rc == LZMA_BUF_ERROR) {
        rc = LZMA_OK;
        break;
      }
      if (rc == LZMA_MEMLIMIT_ERROR) {
        error = "the LZMA stream needs a dictionary of " + std::to_string(dictionary >> 20) +
                " MiB, more than " + std::to_string(kMaxLzmaMemory >> 20) + " MiB";
      } else if (rc != LZMA_OK && rc != LZMA_STREAM_END) {
        error = "the compressed stream is corrupt (LZMA error " + std::to_string(rc) + ")";
      } else if (!sink(outBuf.data(), kChunk - z.avail_out)) {
        stopped = true;
      }
    }
  }
  lzma_end(&z);
  return error;
}

// A fresh file beside `output`. Preferably without a name (O_TMPFILE), so that nothing is left
// behind even if the program is killed; `name` stays empty then. Otherwise a new named file.
UniqueFd CreateTemporary(const std::string& output, std::string& name) {
  name.clear();
  std::string folder = std::filesystem::path(output).parent_path().string();
  int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) return UniqueFd(fd);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = output + ".part" + std::to_string(random() % 1000000);
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return UniqueFd(fd);
  }
  return UniqueFd();
}

// Gives the finished copy its name, never over an existing file.
bool PlaceWithoutOverwriting(int fd, const std::string& temporary, const std::string& to) {
  if (temporary.empty()) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // Filesystems without RENAME_NOREPLACE: a hard link fails just as well on an existing name.
  if (link(temporary.c_str(), to.c_str()) != 0) return false;
  unlink(temporary.c_str());
  return true;
}

// Inflates the body after the header into `out`, which already holds the 8-byte header slot.
std::string InflateBody(int in, const uint8_t* header, uint64_t& written, int out) {
  uint64_t expected = LittleEndian32(header + 4);
  bool tooLong = false;
  int writeError = 0;
  Sink sink = [&](const uint8_t* data, size_t size) {
    tooLong = written + size > kMaxLength;
    if (!tooLong) writeError = WriteFully(out, data, size);
    written += size;
    return !tooLong && writeError == 0;
  };
  std::string error;
  if (header[0] == 'C') {
    error = InflateZlib(in, sink);
  } else {
    uint8_t lzmaHeader[9];  // compressed length (4 bytes, not needed) and 5 property bytes
    size_t got;
    if (ReadFully(in, lzmaHeader, sizeof lzmaHeader, got) != 0 || got != sizeof lzmaHeader) {
      return "the LZMA header is cut short";
    }
    if (expected < 8) return "the header's length is too small";
    error = InflateLzma(in, lzmaHeader + 4, expected - 8, sink);
    if (error.empty() && written != expected - 8) error = "the compressed stream is cut short";
  }
  if (tooLong) return "the inflated movie is longer than 4 GiB";
  if (writeError) return SystemText("cannot write the output", writeError);
  return error;
}

}  // namespace

InflateResult InflateSwfFile(const std::string& input, const std::string& output) {
  UniqueFd in(open(input.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return {false, SystemText("cannot open " + input)};
  uint8_t header[8];
  size_t got;
  if (int code = ReadFully(in.get(), header, sizeof header, got)) {
    return {false, SystemText("cannot read", code)};
  }
  bool compressed = got == sizeof header && (header[0] == 'C' || header[0] == 'Z') &&
                    header[1] == 'W' && header[2] == 'S';
  if (!compressed) return {false, "not a compressed Flash movie"};
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(output, ec))) {
    return {false, "the output already exists: " + output};
  }

  std::string temporary;
  UniqueFd out = CreateTemporary(output, temporary);
  if (!out) return {false, SystemText("cannot create a file beside " + output)};
  uint64_t written = 0;
  std::string error;
  if (int code = WriteFully(out.get(), header, sizeof header)) {
    error = SystemText("cannot write the output", code);
  }
  if (error.empty()) error = InflateBody(in.get(), header, written, out.get());
  if (error.empty()) {
    uint8_t fixed[8] = {'F', 'W', 'S', header[3]};
    uint64_t length = written + 8;
    for (int i = 0; i < 4; ++i) fixed[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    if (length > kMaxLength || pwrite(out.get(), fixed, 8, 0) != 8) {
      error = SystemText("cannot write the output");
    }
  }
  if (error.empty() && fsync(out.get()) != 0) error = SystemText("cannot write the output");
  if (error.empty() && !PlaceWithoutOverwriting(out.get(), temporary, output)) {
    error = SystemText("cannot create " + output);
  }
  if (!error.empty() && !temporary.empty()) unlink(temporary.c_str());
  return {error.empty(), error};
}
