/*
 * Writes the crash report: a header naming the signal and the module of the faulting instruction,
 * then time, machine and memory figures, the faulting access, registers, code bytes, the mapped
 * ELF modules and a stack dump. Every section writes through the single CrashTextWriter g_out,
 * which WriteReport sets up on the report file, and reads the facts it was handed through g_facts.
 * The sections therefore run only inside WriteReport and in its order. Memory at the crash site is
 * read only through SafeRead, so unreadable bytes print as question marks. Register access follows
 * x86-64 Linux's ucontext layout.
 */
#include "diag/crash/report.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include "diag/crash/calendar.h"
#include "diag/crash/proc_scan.h"
#include "diag/crash_text.h"
#include "diag/system_info.h"

namespace crash {

namespace {

// ---- What a signal is called in the report -------------------------------------------------

constexpr int kAnyCode = INT32_MIN;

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
// Used when no table row matches, such as SIGFPE with an unlisted code. Every SIGSEGV, SIGBUS,
// SIGILL and SIGABRT is caught by its kAnyCode row first.
constexpr const char* kUnknownDescription = "an Unknown exception type";
constexpr const char* kStackOverflow = "a Stack Overflow";

// 12 KiB is 384 dump lines of 32 bytes each.
constexpr uint64_t kMaxStackDump = 12 * 1024;
constexpr int kProcessorTypeAmd64 = 8664;

CrashTextWriter g_out;
const CrashFacts* g_facts = nullptr;  // the facts of the report being written

// "month/day/year hh:mm:ss" in local time, seconds cut to an even number.
void WriteDateTime(int64_t utcSeconds) {
  crash::WriteDateTime(g_out, utcSeconds, g_facts->utcOffset);
}

// ---- Modules
// -------------------------------------------------------------------------------------

struct ModuleRun {
  // True while a run of mappings that began at file offset 0 is being collected.
  bool active = false;
  char path[PATH_MAX];
  uint64_t base = 0;
  uint64_t end = 0;
};

ModuleRun g_module;

// Writes nothing and returns false unless the first four bytes at base are the ELF magic and the
// file can still be stat'ed. The caller then reuses the number, so module numbers stay
// consecutive.
bool WriteModule(const ModuleRun& module, int number) {
  char magic[4];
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
  // The size spans from the first mapping's start to the last mapping's end, gaps included.
  g_out.Hex(module.end - module.base, 16);
  g_out.Text("\nFile Size:  ");
  g_out.DecLeft(st.st_size, 10);
  g_out.Text("  File Time:  ");
  WriteDateTime(st.st_mtim.tv_sec);
  g_out.Text("\n\n");
  return true;
}

// The ELF images mapped from files: each starts with a mapping at file offset 0, and the
// mappings of the same file that follow it belong to it.
void WriteModules() {
  // For example, /lib/a.so mapped at offsets 0, 0x1000 and 0x5000 becomes one module, from the
  // first start to the third end. A file whose first mapping has a nonzero offset sets active to
  // false and is never written.
  LineReader maps("/proc/self/maps");
  MapLine m;
  int number = 0;
  g_module.active = false;
  while (NextMapLine(maps, m)) {
    // Anonymous and bracketed mappings such as [heap] are skipped without ending the current run,
    // so an anonymous gap between a file's mappings does not split it.
    if (m.path[0] != '/') continue;
    bool sameFile = g_module.active && std::strcmp(m.path, g_module.path) == 0;
    if (sameFile && m.offset != 0) {
      g_module.end = m.end;
      continue;
    }
    if (g_module.active && WriteModule(g_module, number + 1)) ++number;
    g_module.active = m.offset == 0;
    // Copied because m.path points into the line buffer, which the next NextMapLine call
    // overwrites.
    std::strncpy(g_module.path, m.path, sizeof g_module.path - 1);
    g_module.path[sizeof g_module.path - 1] = '\0';
    g_module.base = m.start;
    g_module.end = m.end;
  }
  if (g_module.active && WriteModule(g_module, number + 1)) ++number;
}

// ---- Report sections ---------------------------------------------------------------------------

const char* Describe(int sig, const siginfo_t* info, uint64_t sp) {
  // A kernel-raised SIGSEGV whose fault address lies within kStackOverflowReach of the stack
  // pointer, in either direction, is named a stack overflow. For example, sp 0x7ffd0000 and fault
  // 0x7ffcfff8 are 8 apart. Otherwise the first table row matching the signal and code wins.
  if (sig == SIGSEGV && info->si_code > 0) {
    auto fault = reinterpret_cast<uint64_t>(info->si_addr);
    uint64_t distance = fault > sp ? fault - sp : sp - fault;
    if (distance <= kStackOverflowReach) return kStackOverflow;
  }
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
  // An unknown top (0), a top at or below sp, or a top more than 12 KiB above sp all dump exactly
  // kMaxStackDump bytes from sp.
  if (top <= sp || top - sp > kMaxStackDump) top = sp + kMaxStackDump;
  for (uint64_t line = sp; line < top; line += 32) {
    unsigned char bytes[32];
    size_t want = top - line < 32 ? top - line : 32;
    size_t got = SafeRead(line, bytes, want);
    g_out.Text("0x");
    g_out.Hex(line, 16);
    g_out.Text(": ");
    for (size_t w = 0; w < 4; ++w) {
      // Take a short line with want 20 and got 12. Word 0 prints, word 1 prints question marks
      // because its 16 bytes exceed 12, and words 2 and 3 pad with 17 spaces because 24 exceeds
      // 20.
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
      // Printable ASCII from 32 to 126 shows as itself. Other bytes and unread bytes show as '.'.
      g_out.Unit(i < got && c >= 32 && c <= 126 ? c : u'.');
    }
    g_out.Text("\n");
  }
  g_out.Text("\n");
}

uint64_t StartedMegabytes(int64_t bytes) {
  // Rounds up to whole megabytes: 1 byte gives 1, 1048576 gives 1 and 1048577 gives 2. A negative
  // value gives 0.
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
  g_out.Text(g_facts->exePath);
  g_out.Text(", run by ");
  g_out.Text(g_facts->userName);
  g_out.Text(".\nOperating system:  ");
  g_out.Text(g_facts->osName);
  g_out.Text(" (");
  utsname uts;
  // The release is read again at crash time, falling back to the one recorded at install time.
  g_out.Text(uname(&uts) == 0 ? uts.release : g_facts->osVersion);
  g_out.Text(").\nService Pack:  .\n");
  g_out.Dec(g_facts->processors);
  g_out.Text(" processor(s), type ");
  g_out.Dec(kProcessorTypeAmd64);
  g_out.Text(".\n");

  // The kB figures times 1024. A missing key gives -1024, which StartedMegabytes prints as 0. For
  // VmSize, it makes the free space the whole address space.
  int64_t total = ProcValue("/proc/meminfo", "MemTotal") * 1024;
  int64_t available = ProcValue("/proc/meminfo", "MemAvailable") * 1024;
  int64_t swapTotal = ProcValue("/proc/meminfo", "SwapTotal") * 1024;
  int64_t swapFree = ProcValue("/proc/meminfo", "SwapFree") * 1024;
  int64_t used = ProcValue("/proc/self/status", "VmSize") * 1024;
  int64_t space = static_cast<int64_t>(kUserAddressSpaceBytes);
  // For example, a total of 8 GiB with 2 GiB available prints 75.
  g_out.Dec(total > 0 && available >= 0 ? (total - available) * 100 / total : 0);
  g_out.Text("% memory in use.\n");
  WriteMegabytes(total, "physical memory");
  WriteMegabytes(available, "physical memory free");
  WriteMegabytes(swapTotal, "paging file");
  WriteMegabytes(swapFree, "paging file free");
  WriteMegabytes(space, "user address space");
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

// Creates the data folder and its parents, as far as they are missing.
void MakeDataDirectory() {
  // A static copy, because the loop writes NULs into it. Each '/' is cut in turn so every parent
  // is created before the full path, and mkdir failures such as an existing folder are ignored.
  static char path[PATH_MAX];
  std::memcpy(path, g_facts->dataDir, sizeof path);
  for (char* p = path + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    mkdir(path, 0700);
    *p = '/';
  }
  mkdir(path, 0700);
}

}  // namespace

// Returns false only when the report file cannot be opened, after writing a fixed message to
// stderr. g_facts is set first because every section reads it.
bool WriteReport(int sig, const siginfo_t* info, const ucontext_t* context, const CrashFacts& facts,
                 void (*hookWhileWriting)()) {
  g_facts = &facts;
  MakeDataDirectory();
  // O_TRUNC replaces any earlier report, and mode 0600 limits it to the owner.
  int fd = open(g_facts->reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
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
  FindMapping(ip, module, sizeof module, &ignoredEnd);

  g_out.Reset(fd);
  // The text begins with the byte order mark U+FEFF.
  g_out.Unit(0xFEFF);
  g_out.Text(g_facts->exeBase);
  g_out.Text(" caused ");
  g_out.Text(Describe(sig, info, sp));
  g_out.Text(" (0x");
  g_out.Hex(static_cast<uint64_t>(sig), 8);
  g_out.Text(") \nin module ");
  g_out.Text(module);
  g_out.Text(" at ");
  // The low 16 bits of REG_CSGSFS hold CS.
  g_out.Hex(static_cast<uint64_t>(r[REG_CSGSFS]) & 0xFFFF, 4);
  g_out.Unit(u':');
  g_out.Hex(ip, 16);
  g_out.Text(".\n\nException handler called in .\n");
  // The header is flushed to the file before the hook runs, so the hook can see a partly written
  // report.
  if (hookWhileWriting) {
    g_out.Flush();
    hookWhileWriting();
  }
  WriteCircumstances();
  WriteAccessViolation(sig, info, r);
  WriteRegisters(r);
  WriteCodeBytes(ip);
  g_out.Text("\n");
  WriteModules();
  uint64_t stackTop = 0;
  // Finds the stack's end from sp, and still finds it when sp sits just below the stack after an
  // overflow.
  FindMapping(sp, module, sizeof module, &stackTop);
  WriteStack(sp, stackTop);
  g_out.Text("\n===== [end of ");
  g_out.Text(g_facts->reportPath);
  g_out.Text("] =====\n");
  g_out.Flush();
  // Flushed to disk before close, since the caller may start the reporter on this file right
  // after.
  fsync(fd);
  close(fd);
  return true;
}

}  // namespace crash
