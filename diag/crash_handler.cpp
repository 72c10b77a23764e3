/*
 * Installs handlers for the fatal signals and, when one arrives, ends the program's child
 * processes and waits for them, removes the unfinished output, writes the exception report, starts
 * the reporter and exits with 255. Everything the handler needs is copied into fixed buffers by
 * GatherFacts at install time, because the handler itself uses only system calls, static buffers
 * and the text writer g_out. The helpers that read /proc share the scratch line g_line, so a
 * caller must take what it needs from a line before the next read. The first thread to enter the
 * handler claims g_writerThread, and any other crashing thread only waits for the process to end.
 */
#include "diag/crash_handler.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include "diag/crash_text.h"
#include "diag/guarded_output.h"
#include "diag/log.h"
#include "diag/system_info.h"
#include "platform/paths.h"
#include "platform/subprocess.h"

namespace {

// ---- What a signal is called in the report -------------------------------------------------

constexpr int kAnyCode = INT32_MIN;

// One row of the description table: `code` is matched against si_code unless it is kAnyCode, which
// matches any cause of that signal.
struct SignalDescription {
  int signal;
  int code;  // si_code, or kAnyCode
  const char* text;
};

// The closest descriptions for each signal and cause; the first match wins.
constexpr SignalDescription kDescriptions[] = {
    {SIGSEGV, kAnyCode, "an Access Violation"},
    {SIGBUS, BUS_ADRALN, "a Datatype Misalignment"},
    {SIGBUS, kAnyCode, "an In Page Error"},
    {SIGILL, ILL_PRVOPC, "a Privileged Instruction"},
    {SIGILL, ILL_PRVREG, "a Privileged Instruction"},
    {SIGILL, kAnyCode, "an Illegal Instruction"},
    {SIGFPE, FPE_INTDIV, "an Integer Divide by Zero"},
    {SIGFPE, FPE_INTOVF, "an Integer Overflow"},
    {SIGFPE, FPE_FLTDIV, "a Float Divide by Zero"},
    {SIGFPE, FPE_FLTOVF, "a Float Overflow"},
    {SIGFPE, FPE_FLTUND, "a Float Underflow"},
    {SIGFPE, FPE_FLTRES, "a Float Inexact Result"},
    {SIGFPE, FPE_FLTINV, "a Float Invalid Operation"},
    {SIGFPE, FPE_FLTSUB, "a Array Bounds Exceeded"},
    {SIGABRT, kAnyCode, "a Noncontinuable Exception"},
};
constexpr const char* kUnknownDescription = "an Unknown exception type";
constexpr const char* kStackOverflow = "a Stack Overflow";
// The signals InstallCrashHandler hooks; each of them has rows in kDescriptions.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// A fault this close below or above the stack pointer is taken for a stack overflow.
constexpr uint64_t kStackOverflowReach = 64 * 1024;
// At most 12 KiB of stack, 384 lines of 32 bytes, is dumped; WriteStack also falls back to this
// size when the top of the stack is not known.
constexpr uint64_t kMaxStackDump = 12 * 1024;
// Size of the alternate signal stack that EnableCrashStackForThisThread maps for each thread that
// asks for one; on such a thread the handler and everything it calls run on it.
constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kProcessorTypeAmd64 = 8664;

// ---- State computed at install time (fixed buffers, read by the handler) ---------------------

constexpr size_t kNameMax = 256;

// Filled once by GatherFacts before the handler is armed and only read afterwards; every string is
// NUL-terminated and cut to fit its buffer.
struct CrashFacts {
  char appName[kNameMax];
  char dataDir[PATH_MAX];
  char reportPath[PATH_MAX];
  char reporterPath[PATH_MAX];
  char exePath[PATH_MAX];
  char exeBase[kNameMax];
  char userName[kNameMax];
  char osName[kNameMax];
  char osVersion[kNameMax];
  long utcOffset;  // seconds east of UTC when the handler was installed
  int processors;
  // SafeRead writes into probe[1] and reads back from probe[0]; both are -1 when the pipe could
  // not be made.
  int probe[2];  // a pipe for reading memory that may be unreadable
};

CrashFacts g_facts;
bool g_installed = false;

// The log path, double-buffered so that a writer never changes the one the handler may read.
char g_logPaths[2][PATH_MAX];
// Index into g_logPaths of the buffer the handler reads; only SetCrashReportLogPath changes it,
// and only after filling the other buffer.
std::atomic<int> g_activeLog{0};
std::mutex g_logPathWriters;

// Process group set by SetCrashChildProcessGroup; StopChildren kills it unless it is 0, 1 or the
// program's own group.
std::atomic<pid_t> g_childGroup{0};
// Kernel thread id of the thread writing the report, 0 until a crash; CrashSignalHandler claims it
// by compare-and-swap.
std::atomic<pid_t> g_writerThread{0};
void (*g_hookWhileWriting)() = nullptr;

// The report's only writer; WriteReport points it at the report file with Reset.
CrashTextWriter g_out;
// ProcValue, NextMapLine and ReadProcessStat all overwrite this buffer, so MapLine::path stays
// valid only until the next line is read.
char g_line[8192];  // scratch for reading /proc files line by line

// Copies at most size - 1 bytes and always terminates, so `size` must be at least 1; "abc" into
// size 3 gives "ab".
void CopyText(char* dst, size_t size, const std::string& text) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

// ---- Async-signal-safe helpers ----------------------------------------------------------------

// Reads a /proc or /sys file line by line into g_line-sized buffers.
class LineReader {
 public:
  // A file that cannot be opened gives a reader whose Next returns false at once.
  explicit LineReader(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {}
  ~LineReader() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // The next line without its line feed, NUL-terminated in `out`; over-long lines are cut.
  bool Next(char* out, size_t size) {
    size_t n = 0;
    for (;;) {
      // Returns false only when the file ends before any character of a new line, so a last line
      // without a line feed is still returned. Characters past size - 1 are skipped up to the line
      // feed, so the next call starts on the following line.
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

 private:
  // Retries reads cut short by a signal; an error or the end of the file ends the reader.
  bool Fill() {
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

  int fd_;
  char buf_[4096];
  size_t len_ = 0;
  size_t pos_ = 0;
};

const char* SkipBlanks(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  return s;
}

// Advances `s` past the digits it reads and stops at the first other character, so callers go on
// parsing from there; hex takes lowercase letters only. "1f-" in base 16 gives 31 and leaves `s`
// on '-'.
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

// The number after "Key:" in a /proc file of "Key: value" lines; -1 when missing.
int64_t ProcValue(const char* path, const char* key) {
  LineReader in(path);
  size_t keyLen = std::strlen(key);
  while (in.Next(g_line, sizeof g_line)) {
    // Only a line that starts with `key` directly followed by ':' matches, so "MemTotal" does not
    // match "MemTotalX:"; "VmSize:   123456 kB" gives 123456, with the unit left to the caller.
    if (std::strncmp(g_line, key, keyLen) == 0 && g_line[keyLen] == ':') {
      const char* p = SkipBlanks(g_line + keyLen + 1);
      return static_cast<int64_t>(ParseUnsigned(p, 10));
    }
  }
  return -1;
}

// Copies up to `size` bytes of our own memory at `address` without touching it directly;
// returns how many leading bytes could be read.
size_t SafeRead(uint64_t address, void* out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  // Reading through the kernel turns an unmapped or protected address into an error instead of a
  // second fault in the handler.
  ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (n >= 0) return static_cast<size_t>(n);
  // EFAULT means the memory really is unreadable; without the pipe there is no other way left to
  // try.
  if (errno == EFAULT || g_facts.probe[1] < 0) return 0;
  // The call is not allowed here: let the kernel copy through a pipe, which fails cleanly.
  n = write(g_facts.probe[1], reinterpret_cast<const void*>(address), size);
  // The pipe is non-blocking (see GatherFacts), so a write larger than its free space is cut short
  // instead of blocking, and only the bytes written are read back.
  if (n <= 0) return 0;
  ssize_t got = read(g_facts.probe[0], out, static_cast<size_t>(n));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

struct CivilTime {
  int64_t year;
  int month, day, hour, minute, second;
};

// Seconds since the epoch (already shifted to local time) to a calendar date.
CivilTime ToCivil(int64_t seconds) {
  // Floors the division so that a time before the epoch lands on the previous day: -1 gives days
  // -1 and rest 86399, that is 23:59:59.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  // Moves the day count so that each year starts on 1 March, putting the leap day at the end of
  // the year; an era is a 400-year cycle of 146097 days.
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  // Months count from March: mp 0 to 9 are March to December, and 10 and 11 are January and
  // February, which belong to the next calendar year, hence the +1 on the year below.
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0),
          month,
          static_cast<int>(doy - (153 * mp + 2) / 5 + 1),
          static_cast<int>(rest / 3600),
          static_cast<int>(rest % 3600 / 60),
          static_cast<int>(rest % 60)};
}

// "month/day/year hh:mm:ss" in local time, seconds cut to an even number.
void WriteDateTime(int64_t utcSeconds) {
  // The offset was fixed at install time by GatherFacts.
  CivilTime t = ToCivil(utcSeconds + g_facts.utcOffset);
  g_out.Dec(t.month);
  g_out.Unit(u'/');
  g_out.Dec(t.day);
  g_out.Unit(u'/');
  g_out.Dec(t.year);
  g_out.Unit(u' ');
  g_out.Dec(t.hour, 2);
  g_out.Unit(u':');
  g_out.Dec(t.minute, 2);
  g_out.Unit(u':');
  // Clears the lowest bit, so 59 seconds is written as 58.
  g_out.Dec(t.second & ~1, 2);
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// ---- /proc/self/maps ---------------------------------------------------------------------------

struct MapLine {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t offset = 0;
  const char* path = "";  // points into g_line; "" for anonymous memory
};

// Parses "start-end perms offset dev inode path"; the path is empty for anonymous memory and keeps
// any blanks inside it.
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

// The mapping that holds `address`: its file's name (or "Unknown") into `name`, its end into `end`.
void FindMapping(uint64_t address, char* name, size_t size, uint64_t* end) {
  LineReader maps("/proc/self/maps");
  MapLine m;
  std::strncpy(name, "Unknown", size);
  *end = 0;
  // The whole list is scanned. When no mapping holds the address, `end` comes from the lowest
  // mapping above it if that one starts at most 64 KiB higher, and otherwise stays 0; a stack
  // pointer 0x1000 below the start of the stack mapping gets that stack's end.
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

// The module being collected by WriteModules: a file's mapping at offset 0 and the same file's
// mappings that follow it.
struct ModuleRun {
  bool active = false;
  char path[PATH_MAX];
  uint64_t base = 0;
  uint64_t end = 0;
};

ModuleRun g_module;

bool WriteModule(const ModuleRun& module, int number) {
  char magic[4];
  // Only a run whose first bytes read back as the ELF magic and whose file can still be stat'ed is
  // written; otherwise it returns false and WriteModules uses up no number.
  if (SafeRead(module.base, magic, 4) != 4 || std::memcmp(magic, "\177ELF", 4) != 0) return false;
  struct stat st;
  if (stat(module.path, &st) != 0) return false;
  g_out.Text("Module ");
  g_out.Dec(number);
  g_out.Text("\n");
  g_out.Text(module.path);
  g_out.Text("\nImage Base: 0x");
  g_out.Hex(module.base, 16);
  g_out.Text("  Image Size: 0x");
  g_out.Hex(module.end - module.base, 16);
  g_out.Text("\nFile Size:  ");
  // File size left-aligned in ten columns, then the file's modification time.
  g_out.DecLeft(st.st_size, 10);
  g_out.Text("  File Time:  ");
  WriteDateTime(st.st_mtim.tv_sec);
  g_out.Text("\n\n");
  return true;
}

// The ELF images mapped from files: each starts with a mapping at file offset 0, and the
// mappings of the same file that follow it belong to it.
void WriteModules() {
  LineReader maps("/proc/self/maps");
  MapLine m;
  int number = 0;
  g_module.active = false;
  while (NextMapLine(maps, m)) {
    // Anonymous memory and entries such as [stack], which do not start with '/', are skipped
    // without ending the current run.
    if (m.path[0] != '/') continue;
    bool sameFile = g_module.active && std::strcmp(m.path, g_module.path) == 0;
    // A later mapping of the same file extends the run's end; a second offset-0 mapping of that
    // file starts a new module.
    if (sameFile && m.offset != 0) {
      g_module.end = m.end;
      continue;
    }
    // Any other file ends the run; numbers count only the modules actually written, so they stay
    // consecutive.
    if (g_module.active && WriteModule(g_module, number + 1)) ++number;
    // A file first seen at a nonzero offset starts no module, and its mappings are ignored until
    // one at offset 0 appears.
    g_module.active = m.offset == 0;
    std::strncpy(g_module.path, m.path, sizeof g_module.path - 1);
    g_module.path[sizeof g_module.path - 1] = '\0';
    g_module.base = m.start;
    g_module.end = m.end;
  }
  // The last run is only written here, after the list ends.
  if (g_module.active && WriteModule(g_module, number + 1)) ++number;
}

// ---- Report sections ---------------------------------------------------------------------------

const char* Describe(int sig, const siginfo_t* info, uint64_t sp) {
  // Only a kernel-raised SIGSEGV (si_code > 0) has a real fault address. One within 64 KiB of the
  // stack pointer, on either side, is reported as a stack overflow before the table is consulted:
  // sp 0x7000 with fault 0x6ff8 gives distance 8.
  if (sig == SIGSEGV && info->si_code > 0) {
    auto fault = reinterpret_cast<uint64_t>(info->si_addr);
    uint64_t distance = fault > sp ? fault - sp : sp - fault;
    if (distance <= kStackOverflowReach) return kStackOverflow;
  }
  // Within a signal the rows for specific codes come before its kAnyCode row, so they win.
  for (const SignalDescription& d : kDescriptions) {
    if (d.signal == sig && (d.code == kAnyCode || d.code == info->si_code)) return d.text;
  }
  return kUnknownDescription;
}

void WriteRegister(const char* name, uint64_t value, const char* after) {
  g_out.Text(name);
  g_out.Text("0x");
  g_out.Hex(value, 16);
  g_out.Text(after);
}

// Three registers to a line, with labels padded so that the columns line up.
void WriteRegisters(const greg_t* r) {
  auto u = [](greg_t v) { return static_cast<uint64_t>(v); };
  uint64_t segments = u(r[REG_CSGSFS]);  // cs, gs, fs and ss, 16 bits each
  g_out.Text("\nContext:\n");
  WriteRegister("RDI:    ", u(r[REG_RDI]), "  ");
  WriteRegister("RSI: ", u(r[REG_RSI]), "  ");
  WriteRegister("RAX:   ", u(r[REG_RAX]), "\n");
  WriteRegister("RBX:    ", u(r[REG_RBX]), "  ");
  WriteRegister("RCX: ", u(r[REG_RCX]), "  ");
  WriteRegister("RDX:   ", u(r[REG_RDX]), "\n");
  WriteRegister("RIP:    ", u(r[REG_RIP]), "  ");
  WriteRegister("RBP: ", u(r[REG_RBP]), "  ");
  WriteRegister("SegCs: ", segments & 0xFFFF, "\n");
  WriteRegister("EFlags: ", u(r[REG_EFL]), "  ");
  WriteRegister("RSP: ", u(r[REG_RSP]), "  ");
  WriteRegister("SegSs: ", (segments >> 48) & 0xFFFF, "\n");
  WriteRegister("R8:     ", u(r[REG_R8]), "  ");
  WriteRegister("R9:  ", u(r[REG_R9]), "  ");
  WriteRegister("R10:   ", u(r[REG_R10]), "\n");
  WriteRegister("R11:    ", u(r[REG_R11]), "  ");
  WriteRegister("R12: ", u(r[REG_R12]), "  ");
  WriteRegister("R13:   ", u(r[REG_R13]), "\n");
  WriteRegister("R14:    ", u(r[REG_R14]), "  ");
  WriteRegister("R15: ", u(r[REG_R15]), "\n");
}

void WriteCodeBytes(uint64_t ip) {
  g_out.Text("\nBytes at CS:RIP:\n");
  for (int i = 0; i < 16; ++i) {
    unsigned char byte;
    if (SafeRead(ip + i, &byte, 1) == 1) {
      g_out.Hex(byte, 2);
      g_out.Unit(u' ');
    } else {
      g_out.Text("?? ");
    }
  }
  g_out.Text("\n");
}

void WriteStack(uint64_t sp, uint64_t top) {
  g_out.Text("\n\nStack:\n");
  // An unknown top (0), one at or below sp, or one more than 12 KiB away is replaced by sp + 12
  // KiB.
  if (top <= sp || top - sp > kMaxStackDump) top = sp + kMaxStackDump;
  for (uint64_t line = sp; line < top; line += 32) {
    unsigned char bytes[32];
    // The last line may be short: with want 20 the first two words are printed, the third and
    // fourth become 17 blanks each, and bytes 16 to 19 appear only in the text column.
    size_t want = top - line < 32 ? top - line : 32;
    size_t got = SafeRead(line, bytes, want);
    g_out.Text("0x");
    g_out.Hex(line, 16);
    g_out.Text(": ");
    for (size_t w = 0; w < 4; ++w) {
      // Blanks for words past the requested bytes, question marks for words that could not be
      // fully read.
      if ((w + 1) * 8 > want) {
        g_out.Spaces(17);
      } else if ((w + 1) * 8 > got) {
        g_out.Text("???????????????? ");
      } else {
        uint64_t word;
        std::memcpy(&word, bytes + w * 8, 8);
        g_out.Hex(word, 16);
        g_out.Unit(u' ');
      }
    }
    for (size_t i = 0; i < want; ++i) {
      unsigned char c = bytes[i];
      // Unread bytes and anything outside printable ASCII show as '.'.
      g_out.Unit(i < got && c >= 32 && c <= 126 ? c : u'.');
    }
    g_out.Text("\n");
  }
  g_out.Text("\n");
}

uint64_t StartedMegabytes(int64_t bytes) {
  // Rounds up to whole MiB: 1 byte gives 1, 1048576 gives 1 and 1048577 gives 2; a negative value,
  // which is what a missing /proc field becomes, gives 0.
  return bytes < 0 ? 0 : (static_cast<uint64_t>(bytes) + 1048575) / 1048576;
}

void WriteMegabytes(int64_t bytes, const char* what) {
  g_out.Dec(static_cast<int64_t>(StartedMegabytes(bytes)));
  g_out.Text(" MBytes ");
  g_out.Text(what);
  g_out.Text(".\n");
}

void WriteCircumstances() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  g_out.Text("Error occurred at ");
  WriteDateTime(now.tv_sec);
  g_out.Text(".\n");
  g_out.Text(g_facts.exePath);
  g_out.Text(", run by ");
  g_out.Text(g_facts.userName);
  g_out.Text(".\nOperating system:  ");
  g_out.Text(g_facts.osName);
  g_out.Text(" (");
  utsname uts;
  // The release is read again at crash time; the install-time one is used only when uname fails.
  g_out.Text(uname(&uts) == 0 ? uts.release : g_facts.osVersion);
  g_out.Text(").\nService Pack:  .\n");
  g_out.Dec(g_facts.processors);
  g_out.Text(" processor(s), type ");
  g_out.Dec(kProcessorTypeAmd64);
  g_out.Text(".\n");

  // ProcValue reports kB; a missing field stays negative (-1024) after the scaling.
  int64_t total = ProcValue("/proc/meminfo", "MemTotal") * 1024;
  int64_t available = ProcValue("/proc/meminfo", "MemAvailable") * 1024;
  int64_t swapTotal = ProcValue("/proc/meminfo", "SwapTotal") * 1024;
  int64_t swapFree = ProcValue("/proc/meminfo", "SwapFree") * 1024;
  int64_t used = ProcValue("/proc/self/status", "VmSize") * 1024;
  int64_t space = static_cast<int64_t>(kUserAddressSpaceBytes);
  // Percent of physical memory not available: 16 GiB total with 4 GiB available gives 75; 0 when
  // either field is missing.
  g_out.Dec(total > 0 && available >= 0 ? (total - available) * 100 / total : 0);
  g_out.Text("% memory in use.\n");
  WriteMegabytes(total, "physical memory");
  WriteMegabytes(available, "physical memory free");
  WriteMegabytes(swapTotal, "paging file");
  WriteMegabytes(swapFree, "paging file free");
  WriteMegabytes(space, "user address space");
  // Free address space is the whole space minus VmSize, or the whole space when VmSize is missing.
  WriteMegabytes(used >= 0 ? space - used : space, "user address space free");
}

void WriteAccessViolation(int sig, const siginfo_t* info, const greg_t* r) {
  if (sig != SIGSEGV || info->si_code <= 0) return;  // only the kernel's faults carry an address
  bool write = (static_cast<uint64_t>(r[REG_ERR]) & 2) != 0;  // page-fault error code, bit 1
  g_out.Text(write ? "Write to" : "Read from");
  g_out.Text(" location ");
  g_out.Hex(reinterpret_cast<uint64_t>(info->si_addr), 16);
  g_out.Text(" caused an access violation.\n");
}

// Loads the index once, so the handler gets the buffer most recently published as a whole.
const char* ActiveLogPath() { return g_logPaths[g_activeLog.load()]; }

// Creates the data folder and its parents, as far as they are missing.
void MakeDataDirectory() {
  // Static, so the copy takes no stack space.
  static char path[PATH_MAX];
  std::memcpy(path, g_facts.dataDir, sizeof path);
  // Starts past the first character so that a leading '/' is not cut to an empty name. Each '/'
  // becomes a terminator in turn, so "/a/b/c" creates "/a" and "/a/b" here and "/a/b/c" below.
  // Errors such as an existing folder are ignored; a real failure shows up when the report is
  // opened.
  for (char* p = path + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    mkdir(path, 0700);
    *p = '/';
  }
  mkdir(path, 0700);
}

bool WriteReport(int sig, const siginfo_t* info, const ucontext_t* context) {
  MakeDataDirectory();
  // O_TRUNC replaces the report of an earlier crash.
  int fd = open(g_facts.reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    static const char kMessage[] = "Error creating exception report\n";
    ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    return false;
  }
  const greg_t* r = context->uc_mcontext.gregs;
  uint64_t ip = static_cast<uint64_t>(r[REG_RIP]);
  uint64_t sp = static_cast<uint64_t>(r[REG_RSP]);
  static char module[kNameMax];
  uint64_t ignoredEnd = 0;
  // The module of the crashing instruction is looked up before writing, for the first lines; its
  // mapping end is not needed.
  FindMapping(ip, module, sizeof module, &ignoredEnd);

  g_out.Reset(fd);
  // A byte order mark comes first, marking the file as UTF-16LE.
  g_out.Unit(0xFEFF);
  g_out.Text(g_facts.exeBase);
  g_out.Text(" caused ");
  g_out.Text(Describe(sig, info, sp));
  g_out.Text(" (0x");
  g_out.Hex(static_cast<uint64_t>(sig), 8);
  g_out.Text(") \nin module ");
  g_out.Text(module);
  g_out.Text(" at ");
  g_out.Hex(static_cast<uint64_t>(r[REG_CSGSFS]) & 0xFFFF, 4);
  g_out.Unit(u':');
  g_out.Hex(ip, 16);
  g_out.Text(".\n\nException handler called in .\n");
  // Flushes first so that the header is already in the file when the hook makes the handler crash.
  if (g_hookWhileWriting) {
    g_out.Flush();
    g_hookWhileWriting();
  }
  WriteCircumstances();
  WriteAccessViolation(sig, info, r);
  WriteRegisters(r);
  WriteCodeBytes(ip);
  g_out.Text("\n");
  WriteModules();
  uint64_t stackTop = 0;
  // The same buffer is reused; only the end of the stack's mapping matters here, as the top for
  // the dump.
  FindMapping(sp, module, sizeof module, &stackTop);
  WriteStack(sp, stackTop);
  g_out.Text("\n===== [end of ");
  g_out.Text(g_facts.reportPath);
  g_out.Text("] =====\n");
  g_out.Flush();
  // Forces the report to disk before CrashSignalHandler starts the reporter on it.
  fsync(fd);
  close(fd);
  return true;
}

// The process is traced when TracerPid is above 0; a missing field gives -1 and counts as not
// attached.
bool DebuggerAttached() { return ProcValue("/proc/self/status", "TracerPid") > 0; }

struct ProcessStat {
  char state = '?';
  pid_t parent = -1;
  pid_t group = -1;
};

// The state, parent and process group of process `pid` (its /proc name) from /proc/<pid>/stat.
bool ReadProcessStat(const char* pid, ProcessStat* out) {
  static char path[64];
  size_t n = 0;
  // Builds "/proc/<pid>/stat" by hand into a static buffer, cut at 63 characters.
  for (const char* part : {"/proc/", pid, "/stat"}) {
    for (; *part && n + 1 < sizeof path; ++part) path[n++] = *part;
  }
  path[n] = '\0';
  LineReader stat(path);
  if (!stat.Next(g_line, sizeof g_line)) return false;
  const char* p = std::strrchr(g_line, ')');  // the command name may hold blanks and parentheses
  if (!p || p[1] != ' ' || !p[2]) return false;
  // The fields after the name are state, parent and group: "42 (my prog) S 1 42 ..." gives S, 1
  // and 42.
  out->state = p[2];
  p = SkipBlanks(p + 3);
  out->parent = static_cast<pid_t>(ParseUnsigned(p, 10));
  p = SkipBlanks(p);
  out->group = static_cast<pid_t>(ParseUnsigned(p, 10));
  return true;
}

// Calls `visit(pid, stat)` for every process in /proc until it returns false.
template <typename Visit>
void ForEachProcess(Visit visit) {
  int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  static char entries[8192];
  long n;
  // Reads directory entries with the raw system call into a static buffer, so nothing is
  // allocated; each call fills the buffer with as many records as fit.
  while ((n = syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0) {
    for (long off = 0; off < n;) {
      auto* e = reinterpret_cast<struct dirent64*>(entries + off);
      off += e->d_reclen;
      // Only names that start with 1 to 9 are processes, so '.', "self" and other entries are
      // skipped; a process that is gone before its stat is read is passed over.
      if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
      ProcessStat stat;
      if (!ReadProcessStat(e->d_name, &stat)) continue;
      const char* name = e->d_name;
      if (!visit(static_cast<pid_t>(ParseUnsigned(name, 10)), stat)) {
        close(dir);
        return;
      }
    }
  }
  close(dir);
}

void Pause(long milliseconds) {
  // tv_nsec must stay below one second, so `milliseconds` must be under 1000; the callers use 10
  // and 100.
  timespec t{0, milliseconds * 1000 * 1000};
  nanosleep(&t, nullptr);
}

// At most this many groups are remembered for killing and waiting; children past that are still
// killed one by one during the scan.
constexpr int kMaxGroups = 64;
pid_t g_groups[kMaxGroups];
int g_groupCount = 0;

bool InStoppedGroup(pid_t group) {
  for (int i = 0; i < g_groupCount; ++i) {
    if (g_groups[i] == group) return true;
  }
  return false;
}

// Kills the encoder and everything it started, and waits (two seconds at most) until they are
// gone, so that none of them writes or creates the output after it is removed.
void StopChildren() {
  pid_t self = getpid();
  pid_t own = getpgrp();
  pid_t registered = g_childGroup.load();
  g_groupCount = 0;
  // The registered group is taken only when it is above 1 and is not the program's own group, so
  // the program's own group is never targeted.
  if (registered > 1 && registered != own) g_groups[g_groupCount++] = registered;
  ForEachProcess([&](pid_t pid, const ProcessStat& st) {
    // Only direct children of this process are visited.
    if (st.parent != self) return true;
    // A child that leads a group of its own was started as one job with whatever it started.
    if (st.group == pid && pid != own && g_groupCount < kMaxGroups) g_groups[g_groupCount++] = pid;
    KillProcessTree(pid, st.group);
    return true;
  });
  // Each recorded group is then killed once more as a whole, its leader passed as both arguments.
  for (int i = 0; i < g_groupCount; ++i) KillProcessTree(g_groups[i], g_groups[i]);
  // Up to 200 rounds of 10 ms, two seconds in all. A round stops at the first process still alive,
  // so `alive` ends false only when a full scan found none; zombies count as gone because nothing
  // here reaps them.
  for (int waited = 0; waited < 200; ++waited) {
    bool alive = false;
    ForEachProcess([&](pid_t, const ProcessStat& st) {
      bool dead = st.state == 'Z' || st.state == 'X';
      alive = !dead && (st.parent == self || InStoppedGroup(st.group));
      return !alive;
    });
    if (!alive) return;
    Pause(10);
  }
}

void StopChildAndRemoveOutput() {
  StopChildren();
  RemoveGuardedOutputFile();
}

void StartReporter() {
  // No reporter is started when the program beside the executable is missing or not executable.
  if (access(g_facts.reporterPath, X_OK) != 0) return;
  // The reporter gets the application name, the report path and the current log path, in that
  // order.
  char* argv[] = {g_facts.reporterPath, g_facts.appName, g_facts.reportPath,
                  const_cast<char*>(ActiveLogPath()), nullptr};
  // A clean signal state and none of the crashed program's descriptors.
  ChildSetup setup;
  setup.program = g_facts.reporterPath;
  setup.argv = argv;
  ForkChild(setup);
}

void CrashSignalHandler(int sig, siginfo_t* info, void* context) {
  // The kernel thread id tells a crash inside the handler apart from a crash on another thread.
  pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  pid_t writer = 0;
  // Only the thread that swaps 0 for its id writes the report; a failed swap leaves the current
  // owner in `writer`.
  if (!g_writerThread.compare_exchange_strong(writer, self)) {
    if (writer == self) _exit(255);  // the handler itself crashed: no second report
    // Another thread is writing the report and will end the process.
    for (int i = 0; i < 600; ++i) Pause(100);
    _exit(255);
  }
  // Children are stopped and the unfinished output is removed before the report, so this happens
  // even when the report cannot be written.
  StopChildAndRemoveOutput();
  bool written = WriteReport(sig, info, static_cast<const ucontext_t*>(context));
  if (written && !DebuggerAttached()) StartReporter();
  // _exit ends the process without running atexit handlers or static destructors.
  _exit(255);
}

// ---- Facts gathered at install time ----------------------------------------------------------

std::string UserName() {
  // Runs at install time only; a missing entry or name falls back to $USER, then to "Unknown".
  passwd entry{};
  passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &entry, buf, sizeof buf, &found) == 0 && found && found->pw_name) {
    return found->pw_name;
  }
  const char* user = getenv("USER");
  return user && *user ? user : "Unknown";
}

void GatherFacts(const char* applicationName) {
  CrashFacts& f = g_facts;
  // A null name gives the default name.
  CopyText(f.appName, sizeof f.appName, applicationName ? applicationName : "Velmora");
  // The same folder as AppDataDirectory(), which is created only when a crash needs it.
  const char* xdgData = getenv("XDG_DATA_HOME");
  // $XDG_DATA_HOME/Velmora when that is set and non-empty, else <home>/.local/share/Velmora; the
  // report and the default log path both lie in it.
  std::string dataDir = JoinPath(
      xdgData && *xdgData ? std::string(xdgData) : JoinPath(HomeDirectory(), ".local/share"),
      "Velmora");
  CopyText(f.dataDir, sizeof f.dataDir, dataDir);
  CopyText(f.reportPath, sizeof f.reportPath, JoinPath(dataDir, "ERRORLOG.TXT"));
  CopyText(f.reporterPath, sizeof f.reporterPath, JoinPath(ProgramDirectory(), "ErrorReport"));
  CopyText(g_logPaths[0], sizeof g_logPaths[0], JoinPath(dataDir, "Velmora_log.txt"));

  // readlink does not terminate the text, and its -1 on failure leaves an empty path.
  ssize_t n = readlink("/proc/self/exe", f.exePath, sizeof f.exePath - 1);
  f.exePath[n > 0 ? n : 0] = '\0';
  CopyText(f.exeBase, sizeof f.exeBase, BaseName(f.exePath));
  // Cuts the last extension, so "velmora.bin" becomes "velmora", but keeps a name whose only dot
  // is its first character.
  if (char* dot = std::strrchr(f.exeBase, '.'); dot && dot != f.exeBase) *dot = '\0';
  CopyText(f.userName, sizeof f.userName, UserName());

  OsRelease os = ReadOsRelease();
  CopyText(f.osName, sizeof f.osName, os.prettyName.empty() ? "Linux" : os.prettyName);
  utsname uts;
  CopyText(f.osVersion, sizeof f.osVersion, uname(&uts) == 0 ? uts.release : "unknown");

  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // Taken once here; WriteDateTime adds it to the UTC seconds at crash time.
  f.utcOffset = local.tm_gmtoff;
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  f.processors = processors > 0 ? static_cast<int>(processors) : 1;
  // Non-blocking, so SafeRead's write into the pipe cannot block; on failure both ends are set to
  // -1, which SafeRead checks before using the pipe.
  if (pipe2(f.probe, O_CLOEXEC | O_NONBLOCK) != 0) f.probe[0] = f.probe[1] = -1;
}

}  // namespace

void InstallCrashHandler(const char* applicationName) {
  // Later calls return here, keeping the first application name.
  if (g_installed) return;
  g_installed = true;
  // Facts first: the handler reads g_facts as soon as sigaction below arms it.
  GatherFacts(applicationName);
  // The installing thread gets its alternate stack here; SA_ONSTACK below makes the handler run on
  // it.
  EnableCrashStackForThisThread();
  struct sigaction action {};
  action.sa_sigaction = CrashSignalHandler;
  // SA_NODEFER: a crash inside the handler enters it again, which then ends the process.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  // Return values are not checked; a signal whose sigaction fails keeps its previous handling.
  for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);
}

void EnableCrashStackForThisThread() {
  // Owns the calling thread's alternate stack; frees it when the thread ends.
  struct AltStack {
    void* memory = MAP_FAILED;
    AltStack() {
      memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
      // Without the mapping, or when sigaltstack refuses it, the thread is left without an
      // alternate stack.
      if (memory == MAP_FAILED) return;
      stack_t ss{};
      ss.ss_sp = memory;
      ss.ss_size = kAltStackSize;
      if (sigaltstack(&ss, nullptr) != 0) {
        munmap(memory, kAltStackSize);
        memory = MAP_FAILED;
      }
    }
    ~AltStack() {
      if (memory == MAP_FAILED) return;
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
      munmap(memory, kAltStackSize);
    }
  };
  // Constructed on a thread's first call only, so further calls on the same thread do nothing;
  // destroyed when the thread exits.
  static thread_local AltStack stack;
  (void)stack;
}

void SetCrashReportLogPath(const std::string& path) {
  // A path too long for the buffers is ignored and the previous one kept.
  if (path.size() >= PATH_MAX) return;
  // The lock orders writers only; the handler never takes it and reads through g_activeLog
  // instead.
  std::lock_guard guard(g_logPathWriters);
  // Fills the buffer not in use, then publishes its index, so a crash during the copy still reads
  // the old, whole path.
  int next = g_activeLog.load() == 0 ? 1 : 0;
  CopyText(g_logPaths[next], sizeof g_logPaths[next], path);
  g_activeLog.store(next);
}

void SetCrashChildProcessGroup(pid_t group) { g_childGroup.store(group); }

std::string CrashReportPath() { return g_installed ? g_facts.reportPath : std::string(); }

void crash_testing::SetHookWhileWriting(void (*hook)()) { g_hookWhileWriting = hook; }
