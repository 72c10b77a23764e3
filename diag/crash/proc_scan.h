// What the crash handler reads about its own process and its children: /proc files line by line,
// the memory map, our own memory that may be unreadable, and the table of processes. Every
// function is async-signal-safe; they share one line buffer, so one thread (the one writing the
// report) uses them at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace crash {

// A fault this close below or above the stack pointer is taken for a stack overflow.
constexpr uint64_t kStackOverflowReach = 64 * 1024;

// Reads a /proc or /sys file line by line.
class LineReader {
 public:
  explicit LineReader(const char* path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  bool ok() const { return fd_ >= 0; }

  // The next line without its line feed, NUL-terminated in `out`; over-long lines are cut.
  bool Next(char* out, size_t size);

 private:
  bool Fill();

  int fd_;
  char buf_[4096];
  size_t len_ = 0;
  size_t pos_ = 0;
};

const char* SkipBlanks(const char* s);
// The digits at `s` in `base` (10 or 16, lower case); `s` ends after them.
uint64_t ParseUnsigned(const char*& s, int base);
// The part of `path` after its last slash.
const char* BaseName(const char* path);

// The number after "Key:" in a /proc file of "Key: value" lines; -1 when missing.
int64_t ProcValue(const char* path, const char* key);

// Prepares SafeRead's fallback; called once at install time.
void PrepareMemoryReads();
// Copies up to `size` bytes of our own memory at `address` without touching it directly;
// returns how many leading bytes could be read.
size_t SafeRead(uint64_t address, void* out, size_t size);

struct MapLine {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t offset = 0;
  const char* path = "";  // points into the shared line buffer; "" for anonymous memory
};

// The next line of /proc/self/maps.
bool NextMapLine(LineReader& maps, MapLine& m);
// The mapping that holds `address`: its file's name (or "Unknown") into `name`, its end into `end`.
void FindMapping(uint64_t address, char* name, size_t size, uint64_t* end);

bool DebuggerAttached();

struct ProcessStat {
  char state = '?';
  pid_t parent = -1;
  pid_t group = -1;
};

// The processes of /proc, one at a time, with the state, parent and group of each.
class ProcessScan {
 public:
  ProcessScan();
  ~ProcessScan();
  ProcessScan(const ProcessScan&) = delete;
  ProcessScan& operator=(const ProcessScan&) = delete;
  bool Next(pid_t* pid, ProcessStat* stat);

 private:
  int dir_;
  long len_ = 0;
  long off_ = 0;
};

// Calls `visit(pid, stat)` for every process in /proc until it returns false.
template <typename Visit>
void ForEachProcess(Visit visit) {
  ProcessScan scan;
  pid_t pid;
  ProcessStat stat;
  while (scan.Next(&pid, &stat)) {
    if (!visit(pid, stat)) return;
  }
}

}  // namespace crash
