/*
 * Reads the kernel's /proc files with plain open, read and getdents64 calls into fixed static
 * buffers, so nothing here allocates. LineReader splits a file into lines. ReadProcessStat,
 * ProcValue, NextMapLine and FindMapping all parse those lines in the one g_line buffer, so a
 * MapLine's path stays valid only until the next line is read. SafeRead copies the process's own
 * memory through process_vm_readv, or through the pipe PrepareMemoryReads opened earlier, and
 * returns a short count instead of faulting. ProcessScan walks /proc's directory entries and
 * yields each numeric one whose stat file parses.
 */
#include "diag/crash/proc_scan.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace crash {

namespace {

char g_line[8192];          // scratch for reading /proc files line by line
int g_probe[2] = {-1, -1};  // a pipe for reading memory that may be unreadable
char g_entries[8192];       // directory entries of /proc, for one scan at a time

// The state, parent and process group of process `pid` (its /proc name) from /proc/<pid>/stat.
bool ReadProcessStat(const char* pid, ProcessStat* out) {
  // Static rather than on the stack, like the other buffers here. The parts are copied up to 63
  // characters and the result is terminated.
  static char path[64];
  size_t n = 0;
  for (const char* part : {"/proc/", pid, "/stat"}) {
    for (; *part && n + 1 < sizeof path; ++part) path[n++] = *part;
  }
  path[n] = '\0';
  LineReader stat(path);
  if (!stat.Next(g_line, sizeof g_line)) return false;
  const char* p = std::strrchr(g_line, ')');  // the command name may hold blanks and parentheses
  // The state is the character just after the last ')' and its blank. For example, "1234 (a) b) S
  // 1 1234" gives state S, parent 1 and group 1234.
  if (!p || p[1] != ' ' || !p[2]) return false;
  out->state = p[2];
  p = SkipBlanks(p + 3);
  out->parent = static_cast<pid_t>(ParseUnsigned(p, 10));
  p = SkipBlanks(p);
  out->group = static_cast<pid_t>(ParseUnsigned(p, 10));
  return true;
}

}  // namespace

LineReader::LineReader(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {}

LineReader::~LineReader() {
  if (fd_ >= 0) close(fd_);
}

// Copies bytes up to the next line feed, refilling buf_ whenever it runs out. Bytes beyond size-1
// are dropped but still consumed, so the next call starts on the next line. At end of file, a last
// line without a line feed still counts, but an empty remainder returns false.
bool LineReader::Next(char* out, size_t size) {
  size_t n = 0;
  for (;;) {
    if (pos_ == len_ && !Fill()) {
      out[n] = '\0';
      return n > 0;
    }
    char c = buf_[pos_++];
    if (c == '\n') break;
    if (n + 1 < size) out[n++] = c;
  }
  out[n] = '\0';
  return true;
}

// Retries reads interrupted by a signal. End of file, a read error or a file that never opened all
// end the lines.
bool LineReader::Fill() {
  if (fd_ < 0) return false;
  ssize_t n;
  do {
    n = read(fd_, buf_, sizeof buf_);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  len_ = static_cast<size_t>(n);
  pos_ = 0;
  return true;
}

const char* SkipBlanks(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  return s;
}

// Stops at the first character that is not a lower-case digit of `base` and returns 0 when there
// is none. For example, "7f3a-" in base 16 gives 0x7f3a and leaves `s` on the '-'.
uint64_t ParseUnsigned(const char*& s, int base) {
  uint64_t v = 0;
  for (;; ++s) {
    int d = *s >= '0' && *s <= '9'                 ? *s - '0'
            : base == 16 && *s >= 'a' && *s <= 'f' ? *s - 'a' + 10
                                                   : -1;
    if (d < 0) return v;
    v = v * base + d;
  }
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The key must match a whole name: "Mem" does not match "MemTotal", because the character after
// the key must be ':'. Values come back in the file's own units, such as kB.
int64_t ProcValue(const char* path, const char* key) {
  LineReader in(path);
  size_t keyLen = std::strlen(key);
  while (in.Next(g_line, sizeof g_line)) {
    if (std::strncmp(g_line, key, keyLen) == 0 && g_line[keyLen] == ':') {
      const char* p = SkipBlanks(g_line + keyLen + 1);
      return static_cast<int64_t>(ParseUnsigned(p, 10));
    }
  }
  return -1;
}

void PrepareMemoryReads() {
  // On failure both ends are -1, which SafeRead takes to mean there is no fallback.
  if (pipe2(g_probe, O_CLOEXEC | O_NONBLOCK) != 0) g_probe[0] = g_probe[1] = -1;
}

size_t SafeRead(uint64_t address, void* out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  // Reading our own pid this way copies without touching the pages from this thread, so an
  // unmapped address returns an error instead of raising a signal.
  ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (n >= 0) return static_cast<size_t>(n);
  // EFAULT means the address itself is unreadable. Any other error falls through to the pipe.
  if (errno == EFAULT || g_probe[1] < 0) return 0;
  // The call is not allowed here: let the kernel copy through a pipe, which fails cleanly.
  n = write(g_probe[1], reinterpret_cast<const void*>(address), size);
  if (n <= 0) return 0;
  ssize_t got = read(g_probe[0], out, static_cast<size_t>(n));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

// For example, "7f00-7f10 r-xp 00001000 08:01 42   /usr/lib/x.so" gives start 0x7f00, end 0x7f10,
// offset 0x1000 and path "/usr/lib/x.so". An anonymous line leaves path at the terminating NUL,
// which reads as "".
bool NextMapLine(LineReader& maps, MapLine& m) {
  if (!maps.Next(g_line, sizeof g_line)) return false;
  const char* p = g_line;
  m.start = ParseUnsigned(p, 16);
  if (*p == '-') ++p;
  m.end = ParseUnsigned(p, 16);
  auto skipField = [](const char* s) {
    s = SkipBlanks(s);
    while (*s && *s != ' ') ++s;
    return s;
  };
  p = SkipBlanks(skipField(p));  // the permissions
  m.offset = ParseUnsigned(p, 16);
  p = skipField(skipField(p));  // the device and the inode
  m.path = SkipBlanks(p);
  return true;
}

void FindMapping(uint64_t address, char* name, size_t size, uint64_t* end) {
  LineReader maps("/proc/self/maps");
  MapLine m;
  std::strncpy(name, "Unknown", size);
  *end = 0;
  // Because mappings are listed in ascending order, an address in no mapping takes the end of the
  // lowest mapping above it, if that mapping starts within kStackOverflowReach. For example, sp
  // 0x7000 below a stack starting at 0x8000 gets that stack's end.
  uint64_t nextStart = UINT64_MAX;
  while (NextMapLine(maps, m)) {
    if (address >= m.start && address < m.end) {
      if (*m.path) std::strncpy(name, BaseName(m.path), size - 1);
      name[size - 1] = '\0';
      *end = m.end;
      return;
    }
    // For a stack pointer just below its stack (an overflow), the stack above it counts.
    if (m.start > address && m.start < nextStart) {
      nextStart = m.start;
      if (m.start - address <= kStackOverflowReach) *end = m.end;
    }
  }
}

// A missing TracerPid line gives -1, which counts as no debugger.
bool DebuggerAttached() { return ProcValue("/proc/self/status", "TracerPid") > 0; }

ProcessScan::ProcessScan() : dir_(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

ProcessScan::~ProcessScan() {
  if (dir_ >= 0) close(dir_);
}

// Entries not starting with 1 to 9, such as "." or "self", are skipped. So are processes that
// vanish before their stat file is read. The pid is parsed from the entry's name.
bool ProcessScan::Next(pid_t* pid, ProcessStat* stat) {
  if (dir_ < 0) return false;
  for (;;) {
    if (off_ >= len_) {
      // Fills the shared g_entries buffer, so only one ProcessScan may run at a time. The call
      // returns 0 at the end of the directory and -1 on error; both end the scan.
      len_ = syscall(SYS_getdents64, dir_, g_entries, sizeof g_entries);
      off_ = 0;
      if (len_ <= 0) return false;
    }
    auto* e = reinterpret_cast<struct dirent64*>(g_entries + off_);
    off_ += e->d_reclen;
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    *stat = ProcessStat{};
    if (!ReadProcessStat(e->d_name, stat)) continue;
    const char* name = e->d_name;
    *pid = static_cast<pid_t>(ParseUnsigned(name, 10));
    return true;
  }
}

}  // namespace crash
