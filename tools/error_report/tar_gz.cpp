/*
 * Streams regular files into a gzip-compressed ustar archive under a temporary name beside the
 * target, and puts it in place only when every member and the closing blocks were written.
 * WriteTarGz drives the work. MemberName picks a unique flat name per file, and AddFile writes a
 * Header block, the contents and the padding through one GzArchive. That archive's first write
 * error turns later writes into no-ops and is reported by Close.
 */
#include "tools/error_report/tar_gz.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

namespace {

constexpr size_t kBlock = 512;
constexpr uint64_t kLargestMember = 077777777777ULL;  // 11 octal digits

std::string SystemText(int code) { return std::strerror(code); }

// Writes `value` as zero-padded octal into `field` of `size` bytes, ended by a NUL.
void Octal(char* field, size_t size, uint64_t value) {
  // Fills size-1 digits from the right and then the NUL, so size 8 with 0644 gives "0000644"
  // followed by NUL.
  for (size_t i = size - 1; i-- > 0;) {
    field[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  field[size - 1] = '\0';
}

void Header(char* h, const std::string& name, uint64_t size, int64_t mtime) {
  std::memset(h, 0, kBlock);
  std::memcpy(h, name.data(), std::min<size_t>(name.size(), 100));
  Octal(h + 100, 8, 0644);
  Octal(h + 108, 8, 0);
  Octal(h + 116, 8, 0);
  Octal(h + 124, 12, size);
  Octal(h + 136, 12, mtime > 0 ? static_cast<uint64_t>(mtime) : 0);
  h[156] = '0';
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  // The checksum is summed with its own field counted as eight spaces. It is then written as six
  // digits, a NUL and a space.
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (size_t i = 0; i < kBlock; ++i) sum += static_cast<unsigned char>(h[i]);
  Octal(h + 148, 7, sum);
  h[155] = ' ';
}

// Member names: the file's own name, cut to the 100 bytes of the header, made unique.
std::string MemberName(const std::string& path, std::set<std::string>& used) {
  std::string base = std::filesystem::path(path).filename().string();
  if (base.empty()) base = "file";
  std::string name = base.substr(0, 100);
  // A name already taken gets a number in front, so a second log.txt becomes "2-log.txt", then
  // "3-log.txt".
  for (int n = 2; used.count(name); ++n) name = (std::to_string(n) + "-" + base).substr(0, 100);
  used.insert(name);
  return name;
}

class GzArchive {
 public:
  // gzdopen takes over the descriptor when it succeeds; when it fails, the descriptor is closed
  // here and ok() stays false.
  explicit GzArchive(int fd) : gz_(gzdopen(fd, "wb6")) {
    if (!gz_) close(fd);
  }
  ~GzArchive() {
    if (gz_) gzclose(gz_);
  }
  bool ok() const { return gz_ && ok_; }
  void Write(const char* data, size_t size) {
    if (ok() && size > 0 && gzwrite(gz_, data, static_cast<unsigned>(size)) <= 0) ok_ = false;
  }
  bool Close() {
    int rc = gz_ ? gzclose(gz_) : Z_STREAM_ERROR;
    gz_ = nullptr;
    return ok_ && rc == Z_OK;
  }

 private:
  gzFile gz_;
  bool ok_ = true;
};

bool AddFile(GzArchive& gz, const std::string& path, const std::string& name, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  struct stat st {};
  if (!in || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "cannot read " + path + ": " + SystemText(errno ? errno : EINVAL);
    return false;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > kLargestMember) {
    *error = path + " is too large for the archive";
    return false;
  }
  char block[kBlock];
  Header(block, name, size, st.st_mtim.tv_sec);
  gz.Write(block, kBlock);
  // Exactly the size in the header, even if the file changes meanwhile.
  std::vector<char> buf(65536);
  uint64_t left = size;
  while (left > 0 && gz.ok()) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
    in.read(buf.data(), static_cast<std::streamsize>(want));
    size_t got = static_cast<size_t>(in.gcount());
    // A short read from a file that shrank is padded with zeros, so the member keeps the length
    // its header declares.
    std::fill(buf.begin() + got, buf.begin() + want, '\0');
    gz.Write(buf.data(), want);
    left -= want;
  }
  std::memset(block, 0, kBlock);
  // Pads the member to a whole block: a 1000-byte file needs 24 more bytes and a 1024-byte file
  // needs none. Write failures are not returned here; they surface at Close.
  gz.Write(block, (kBlock - size % kBlock) % kBlock);
  return true;
}

}  // namespace

bool WriteTarGz(const std::string& archive, const std::vector<std::string>& files, bool replace,
                std::string* error) {
  if (!replace && std::filesystem::exists(archive)) {
    *error = archive + " already exists";
    return false;
  }
  std::string temp = archive + ".part-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot create " + archive + ": " + SystemText(errno);
    return false;
  }
  fchmod(fd, 0644);
  bool ok = true;
  {
    // The inner scope ends the GzArchive before link or rename, so on a failed path its destructor
    // has already closed the descriptor.
    GzArchive gz(fd);
    std::set<std::string> used;
    for (const std::string& f : files) {
      if (!(ok = AddFile(gz, f, MemberName(f, used), error))) break;
    }
    if (ok) {
      char end[2 * kBlock] = {};
      gz.Write(end, sizeof end);
      ok = gz.Close();
      if (!ok) *error = "cannot write " + archive + ": " + SystemText(errno ? errno : EIO);
    }
  }
  if (ok) {
    // link() refuses to replace a file that appeared meanwhile; rename() replaces on request.
    int rc = replace ? rename(temp.c_str(), archive.c_str()) : link(temp.c_str(), archive.c_str());
    if (rc != 0) {
      ok = false;
      *error = "cannot create " + archive + ": " + SystemText(errno);
    }
  }
  // This runs on every path. After link it only drops the temporary name and leaves the archive.
  // After rename the name is already gone. After a failure it deletes the partial file.
  unlink(temp.c_str());
  return ok;
}

std::string FreeArchiveName(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  const std::string suffix = ".tar.gz";
  std::string stem = name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
  fs::path candidate = fs::path(folder) / (stem + suffix);
  // For example, when "App error report.tar.gz" exists, "App error report (1).tar.gz" is tried
  // next.
  for (int n = 1; fs::exists(candidate); ++n) {
    candidate = fs::path(folder) / (stem + " (" + std::to_string(n) + ")" + suffix);
  }
  return candidate.string();
}
