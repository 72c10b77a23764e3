/*
 * Finds this user's browser cache folders, works out which cache entries hold a video and where it
 * lies, copies that video out, and deletes entries only inside those folders. CacheRoots gives the
 * starting folders, and FindBrowserCacheFolders walks them for the names the browsers give their
 * caches. ReadCachedVideo tries the Chromium simple-cache layout, then the Firefox layout, then
 * the whole file, and checks the first bytes with RecogniseVideo. Its offset and length feed
 * CopyCachedVideo, while DeleteCachedFile checks IsInsideCacheFolders before it unlinks through
 * the resolved folder. No state is kept between calls.
 */
#include "engine/browser_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "diag/log.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace fs = std::filesystem;

namespace {

// Compared with the first eight bytes of the header and of each end record, which Le64 reads
// little-endian; a mismatch means the file is not a simple-cache entry.
constexpr uint64_t kSimpleInitialMagic = 0xfcfb6d1ba7725c30ULL;
constexpr uint64_t kSimpleFinalMagic = 0xf4fa6f45970d41d8ULL;
constexpr int64_t kSimpleHeaderSize = 24;  // magic, version, key length, key hash, padding
constexpr int64_t kSimpleEofSize = 24;     // magic, flags, crc, stream size, padding
constexpr uint32_t kSimpleEofHasKeySha256 = 2;
constexpr int64_t kSha256Size = 32;
// A larger key length rejects the entry before the key is read, so a damaged header cannot make
// ReadAt allocate a huge buffer.
constexpr int64_t kMaxKeyLength = 64 * 1024;
// RecogniseVideo checks the sync byte at offsets 0, 188 and 376, so 376 + 1 bytes must be read.
constexpr size_t kHeadBytes = 377;  // three transport-stream packets' sync bytes
// The roots are depth 0, so a folder four levels below a root is still checked for a cache but is
// not entered.
constexpr int kMaxFolderDepth = 4;

// Reads up to `size` bytes at `offset`; fewer at the end of the file.
std::string ReadAt(int fd, int64_t offset, size_t size) {
  // pread may return fewer bytes than asked, so it loops; EINTR retries, while an error or 0 at
  // the end of the file stops the loop and the string shrinks to what arrived.
  std::string bytes(size, '\0');
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, bytes.data() + done, size - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// Assembles the bytes from the last to the first, so bytes 01 02 03 04 give 0x04030201; the caller
// must make sure bytes at to at + 3 exist.
uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The high word comes from the later four bytes, as little-endian order has it.
uint64_t Le64(const std::string& b, size_t at) {
  return (static_cast<uint64_t>(Le32(b, at + 4)) << 32) | Le32(b, at);
}

// Most significant byte first: bytes 00 00 01 00 give 256.
uint32_t Be32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Where the content lies in an entry, and the address the entry names (empty when none was found).
struct Layout {
  int64_t offset = 0;
  int64_t length = 0;
  std::string url;
};

// Chromium's simple cache: header, key (the address, after any partitioning prefixes), stream 1
// (the content), its end record, stream 0 (the response headers), the key's hash if flagged, and
// the end record of stream 0, which gives stream 0's size.
std::optional<Layout> SimpleCacheLayout(int fd, int64_t size) {
  const std::string header = ReadAt(fd, 0, kSimpleHeaderSize);
  if (header.size() < kSimpleHeaderSize || Le64(header, 0) != kSimpleInitialMagic) return {};
  const int64_t keyLength = Le32(header, 12);
  // Stream 0's end record is the file's last 24 bytes; in a shorter file this read comes back
  // short and the check below rejects it.
  const std::string eof0 = ReadAt(fd, size - kSimpleEofSize, kSimpleEofSize);
  if (keyLength > kMaxKeyLength || eof0.size() < kSimpleEofSize ||
      Le64(eof0, 0) != kSimpleFinalMagic) {
    return {};
  }
  const int64_t sha = (Le32(eof0, 8) & kSimpleEofHasKeySha256) != 0 ? kSha256Size : 0;
  // For a 1000-byte file with the hash flag set and a 100-byte stream 0, stream 0 starts at 1000 -
  // 24 - 32 - 100 = 844.
  const int64_t stream0Start = size - kSimpleEofSize - sha - Le32(eof0, 16);
  const int64_t contentStart = kSimpleHeaderSize + keyLength;
  // Stream 1's end record sits right before stream 0: with a 40-byte key the content runs from 64
  // to 844 - 24 = 820, that is 756 bytes.
  const int64_t contentEnd = stream0Start - kSimpleEofSize;
  // A negative span means the sizes read do not fit in the file.
  if (contentEnd < contentStart) return {};
  const std::string eof1 = ReadAt(fd, contentEnd, kSimpleEofSize);
  // A second end record must also sit exactly at contentEnd, which confirms the computed
  // boundaries.
  if (eof1.size() < kSimpleEofSize || Le64(eof1, 0) != kSimpleFinalMagic) return {};
  Layout layout{contentStart, contentEnd - contentStart, ReadAt(fd, kSimpleHeaderSize, keyLength)};
  // "1/0/_dk_<site> <site> <address>": the address is the last word.
  const size_t space = layout.url.find_last_of(' ');
  if (space != std::string::npos) layout.url.erase(0, space + 1);
  return layout;
}

// Firefox's cache2: the content from the start, then the metadata (chunk hashes, a fixed header,
// the key "<flags>:<address>" ended by a zero byte, the elements); the last 4 bytes give the
// metadata's offset, which is the content's length.
std::optional<Layout> FirefoxLayout(int fd, int64_t size) {
  const std::string tail = ReadAt(fd, size - 4, 4);
  if (tail.size() < 4) return {};
  const int64_t metadata = Be32(tail, 0);
  // The offset must leave room for metadata before the 4-byte tail; 0 would mean no content.
  if (metadata <= 0 || metadata >= size - 4) return {};
  Layout layout{0, metadata, {}};
  const std::string meta =
      ReadAt(fd, metadata, static_cast<size_t>(std::min<int64_t>(size - metadata, 64 * 1024)));
  // The leading colon matches the end of the key's flags; the address starts one byte after it and
  // ends at the zero byte, or where the read metadata ends.
  for (const char* scheme : {":http://", ":https://"}) {
    const size_t at = meta.find(scheme);
    if (at == std::string::npos) continue;
    const size_t end = meta.find('\0', at);
    layout.url = meta.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    break;
  }
  return layout;
}

// -1 marks a character that is not a hex digit, so PercentDecode copies that '%' unchanged.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // "a%20b" gives "a b"; "%g1", or a '%' among the last two characters, is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Depth-first; finding a cache name stops the search below that folder.
void CollectCacheFolders(const fs::path& dir, int depth, std::vector<std::string>& found) {
  std::error_code ec;
  for (const char* cache : {"cache2/entries", "Cache_Data"}) {
    const fs::path candidate = dir / cache;
    // symlink_status, so a link named like a cache is not taken.
    if (fs::is_directory(fs::symlink_status(candidate, ec))) {
      found.push_back(candidate.string());
      return;  // a profile's cache holds no other profiles
    }
  }
  if (depth >= kMaxFolderDepth) return;
  // Unreadable folders are skipped, and an iteration error just ends this folder's listing.
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Links to folders are not entered, which also keeps link loops out of the walk.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      CollectCacheFolders(it->path(), depth + 1, found);
    }
  }
}

// The path with links resolved; empty when it cannot be resolved.
fs::path Resolved(const fs::path& path) {
  std::error_code ec;
  // canonical fails for a path that does not exist, which gives the empty path that callers treat
  // as unresolvable.
  fs::path resolved = fs::canonical(path, ec);
  return ec ? fs::path() : resolved;
}

// The folder that holds `file`, links resolved; empty when it cannot be resolved.
fs::path ResolvedParent(const fs::path& file) {
  // A bare file name has no parent path, so the current folder is resolved instead.
  return Resolved(file.has_parent_path() ? file.parent_path() : fs::path("."));
}

// Only a folder that the browsers name as their cache can hold what clearing deletes.
bool IsCacheFolderName(const fs::path& folder) {
  // Called on resolved paths, so a link is judged by the name of its target.
  return folder.filename() == "Cache_Data" ||
         (folder.filename() == "entries" && folder.parent_path().filename() == "cache2");
}

bool IsWithin(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  // Compares whole path elements, so /a/bc is not within /a/b; every element of outer must match
  // inner's in turn, and a path lies within itself.
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> CacheRoots() {
  const std::string home = HomeDirectory();
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // An unset or empty XDG_CACHE_HOME falls back to ~/.cache.
  std::vector<std::string> roots = {xdg != nullptr && *xdg != '\0' ? std::string(xdg)
                                                                    : JoinPath(home, ".cache")};
  std::error_code ec;
  // Each installed package adds a root only when it has the inner cache folder.
  for (const auto& [base, inner] : {std::pair{"snap", "common/.cache"}, {".var/app", "cache"}}) {
    fs::directory_iterator it(fs::path(home) / base, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (fs::is_directory(it->path() / inner, ec)) roots.push_back((it->path() / inner).string());
    }
    // Cleared so that a missing ~/snap does not stop the listing of ~/.var/app.
    ec.clear();
  }
  return roots;
}

std::vector<std::string> FindBrowserCacheFolders(const std::vector<std::string>& roots) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const std::string& root : roots) {
    // Roots that are links or missing are skipped.
    if (fs::is_directory(fs::symlink_status(root, ec))) CollectCacheFolders(root, 0, found);
  }
  return found;
}

std::optional<VideoKind> RecogniseVideo(std::string_view head) {
  // at() is false when head is too short, so a short file matches no kind.
  auto at = [&](size_t offset, std::string_view bytes) {
    return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
  };
  using namespace std::string_view_literals;
  if (at(0, "FLV\x01"sv)) return VideoKind::kFlv;
  // The box type follows a 4-byte box size, hence offset 4.
  if (at(4, "ftyp"sv)) return VideoKind::kMp4;
  if (at(0, "\x1A\x45\xDF\xA3"sv)) return VideoKind::kMatroska;
  if (at(0, "\x00\x00\x01\xBA"sv)) return VideoKind::kMpegProgram;
  if (at(0, "\x00\x00\x01\xB3"sv)) return VideoKind::kMpegVideo;
  if (at(0, "G"sv) && at(188, "G"sv) && at(376, "G"sv)) return VideoKind::kMpegTransport;
  return std::nullopt;
}

std::optional<CachedVideo> ReadCachedVideo(const std::string& path) {
  // O_NOFOLLOW refuses a link in place of the entry, and O_NONBLOCK keeps the open of a FIFO from
  // waiting for a writer; fstat then admits only non-empty regular files.
  UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) return std::nullopt;
  const int fd = file.get();
  std::optional<CachedVideo> video;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const int64_t size = st.st_size;
    std::optional<Layout> layout = SimpleCacheLayout(fd, size);
    // A Firefox entry's content must itself begin as a video; a plain file is all content.
    for (int attempt = 0; !video && attempt < 3; ++attempt) {
      if (attempt == 1) layout = FirefoxLayout(fd, size);
      if (attempt == 2) layout = Layout{0, size, {}};
      // With no simple-cache layout, attempt 0 continues before it reaches the break below, so
      // only a simple-cache entry ends the search early.
      if (!layout) continue;
      if (auto kind = RecogniseVideo(ReadAt(fd, layout->offset, kHeadBytes))) {
        video = CachedVideo{layout->offset, layout->length, *kind, layout->url};
      }
      if (attempt == 0) break;  // a simple-cache entry is nothing else
    }
  }
  return video;
}

std::string VideoNameFromUrl(const std::string& url, const std::string& fallback) {
  std::string rest = url.substr(0, url.find_first_of("?#"));
  const size_t scheme = rest.find("://");
  if (scheme == std::string::npos) return fallback;
  rest.erase(0, scheme + 3);
  const size_t slash = rest.find('/');
  const std::string host = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::string name = PercentDecode(path.substr(path.find_last_of('/') + 1));
  if (name.empty()) name = host;
  return name.empty() ? fallback : name;
}

bool IsInsideCacheFolders(const std::string& path, const std::vector<std::string>& folders) {
  std::error_code ec;
  // symlink_status makes a link fail even when its target lies in a cache.
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
  const fs::path parent = ResolvedParent(path);
  if (parent.empty()) return false;
  for (const std::string& folder : folders) {
    const fs::path root = Resolved(folder);
    // Each folder is resolved on every call and must still carry a cache name once resolved.
    if (!root.empty() && IsCacheFolderName(root) && IsWithin(parent, root)) return true;
  }
  return false;
}

bool CopyCachedVideo(const std::string& path, int64_t offset, int64_t length,
                     const std::string& destination) {
  UniqueFd in(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in) {
    LogMessage("cannot read %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  // O_EXCL fails when the destination exists, so an existing file is neither overwritten nor
  // unlinked below.
  UniqueFd out(open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!out) {
    LogMessage("cannot create %s: %s", destination.c_str(), std::strerror(errno));
    return false;
  }
  // A negative offset or length skips the loop, and the empty new file is removed below.
  bool ok = offset >= 0 && length >= 0;
  std::string buffer(1 << 16, '\0');
  // A length of 0 means to the end: left starts at INT64_MAX, so only the end of the file stops
  // the loop.
  for (int64_t at = offset, left = length > 0 ? length : INT64_MAX; ok && left > 0;) {
    const ssize_t n =
        pread(in.get(), buffer.data(), std::min<int64_t>(left, buffer.size()), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0 && length == 0;  // a given length must be there in full
      break;
    }
    // A failed write clears ok, which ends the loop.
    ok = WriteFully(out.get(), buffer.data(), static_cast<size_t>(n)) == 0;
    at += n;
    left -= n;
  }
  // The close is where a late write error shows.
  try {
    out.Close(destination);
  } catch (const std::system_error&) {
    ok = false;
  }
  if (!ok) {
    LogMessage("cannot copy the video of %s to %s", path.c_str(), destination.c_str());
    // Removes the partial output, so nothing is left behind.
    unlink(destination.c_str());
  }
  return ok;
}

bool DeleteCachedFile(const std::string& path, const std::vector<std::string>& folders) {
  if (!IsInsideCacheFolders(path, folders)) {
    LogMessage("not deleting %s: not a file in a browser cache", path.c_str());
    return false;
  }
  // Through the resolved folder, so a link swapped in since the check cannot lead elsewhere.
  const fs::path file(path);
  const fs::path target = ResolvedParent(file) / file.filename();
  if (unlink(target.c_str()) != 0) {
    LogMessage("cannot delete %s: %s", target.c_str(), std::strerror(errno));
    return false;
  }
  LogMessage("deleted cached video %s", target.c_str());
  return true;
}
