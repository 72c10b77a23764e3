/*
 * Gathers machine facts from /etc/os-release, /proc and /sys and writes them to the run log as
 * tab-indented blocks. The Parse and List functions take file text as a string, so they can be fed
 * text directly; the Log functions read the real files and pass it in. LogSystemInfo writes the
 * OS, processor, display and memory blocks in that order, and LogMemoryInfo also runs on its own
 * before an error report. A file that cannot be read yields empty text, so values fall back to
 * zero, "unknown" or "n/a" instead of failing.
 */
#include "diag/system_info.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "diag/log.h"

namespace {

constexpr uint64_t kMegabyte = 1048576;

// `ok` tells only whether the file opened; an unopened file reads as an empty string.
std::string ReadFile(const std::string& path, bool* ok = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (ok) *ok = static_cast<bool>(in);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A shell-style value: quoted with ' or ", with backslash escapes inside double quotes.
std::string Unquote(const std::string& raw) {
  std::string v = Trim(raw);
  if (v.size() < 2 || (v.front() != '"' && v.front() != '\'') || v.back() != v.front()) return v;
  char quote = v.front();
  std::string out;
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    if (quote == '"' && v[i] == '\\' && i + 2 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

// "\040" and the like in /proc/self/mounts fields.
std::string DecodeOctalEscapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      // Three octal digits give one byte: "my\040disk" becomes "my disk".
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Whether the block device behind `device` (a partition's disk counts) is removable.
bool IsRemovable(const std::string& device) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A link such as a /dev/disk/by-uuid entry resolves to the real node, whose name is looked up in
  // /sys/class/block; if the link cannot be resolved, its own file name is used.
  fs::path node = fs::canonical(device, ec);
  std::string name = (ec ? fs::path(device) : node).filename().string();
  fs::path sysEntry = fs::canonical(fs::path("/sys/class/block") / name, ec);
  if (ec) return false;
  // A partition's sysfs directory lies inside its disk's, so the disk's "removable" flag is read
  // when the partition has none.
  for (const fs::path& dir : {sysEntry, sysEntry.parent_path()}) {
    std::string flag = Trim(ReadFile((dir / "removable").string()));
    if (!flag.empty()) return flag == "1";
  }
  return false;
}

bool IsRealDevice(const std::string& device) {
  // Only /dev nodes count, so pseudo file systems such as tmpfs fail; loop, ram and zram devices
  // are left out too.
  if (device.rfind("/dev/", 0) != 0) return false;
  std::string name = device.substr(5);
  return name.rfind("loop", 0) != 0 && name.rfind("ram", 0) != 0 && name.rfind("zram", 0) != 0;
}

struct MemoryFigures {
  uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0, addressSpaceUsed = 0;
};

MemoryFigures ReadMemoryFigures() {
  std::string meminfo = ReadFile("/proc/meminfo");
  MemoryFigures m;
  m.total = ParseMeminfoBytes(meminfo, "MemTotal").value_or(0);
  m.available = ParseMeminfoBytes(meminfo, "MemAvailable").value_or(0);
  m.swapTotal = ParseMeminfoBytes(meminfo, "SwapTotal").value_or(0);
  m.swapFree = ParseMeminfoBytes(meminfo, "SwapFree").value_or(0);
  // VmSize in the process status is the address space this process uses.
  m.addressSpaceUsed = ParseMeminfoBytes(ReadFile("/proc/self/status"), "VmSize").value_or(0);
  return m;
}

void LogOsBlock() {
  OsRelease os = ReadOsRelease();
  utsname uts{};
  bool haveUname = uname(&uts) == 0;
  LogMessage("--- OS Version Info ---");
  std::string name = os.name.empty() ? "Linux" : os.name;
  if (!os.version.empty()) name += " " + os.version;
  // The empty fields keep every line of the block present.
  LogMessage("\tOperating system: %s %s", name.c_str(), "");
  LogMessage("\tBuild: %s", haveUname ? uts.release : "unknown");
  LogMessage("\tService pack: %s", "");
}

void LogProcessorBlock() {
  utsname uts{};
  std::string machine = uname(&uts) == 0 ? uts.machine : "";
  LogMessage("--- Processor info ---");
  if (machine == "x86_64") {
    LogMessage("\tArchitecture: x64 (AMD or Intel)");
  } else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
    LogMessage("\tArchitecture: x86");
  } else if (machine == "ia64") {
    LogMessage("\tArchitecture: Intel Itanium Processor Family (IPF)");
  } else {
    LogMessage("\tArchitecture: Unknown architecture.");
  }
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  LogMessage("\tNumber of processors: %ld", processors > 0 ? processors : 1);

  bool readable = false;
  std::string cpuinfo = ReadFile("/proc/cpuinfo", &readable);
  // The error is chosen before the fallback read: ENODATA when /proc/cpuinfo was read but held no
  // speed, otherwise errno as it stood after the failed read.
  int error = readable ? ENODATA : errno;
  std::optional<int> mhz = ParseCpuMhz(cpuinfo);
  if (!mhz) {
    // Some machines give the speed only through the frequency driver (in kHz).
    std::string khz = Trim(ReadFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
    if (!khz.empty() && std::all_of(khz.begin(), khz.end(), ::isdigit)) {
      // "3600000" kHz gives 3600 MHz.
      mhz = static_cast<int>(std::stoll(khz) / 1000);
    }
  }
  if (mhz) {
    LogMessage("\tProccessor speed: %d MHz", *mhz);
  } else {
    LogMessage("\t%s", SystemErrorText(error).c_str());
  }
}

void LogDisplayBlock(const DisplayInfo* d) {
  LogMessage("--- Display info ---");
  if (!d) {
    LogMessage("\tNumber of monitors: n/a");
    LogMessage("\tScreen resolution: n/a");
    LogMessage("\tVirtual resolution: n/a");
    LogMessage("\tBits per pixel: n/a");
    return;
  }
  LogMessage("\tNumber of monitors: %d", d->monitors);
  LogMessage("\tScreen resolution: %dx%d", d->screenWidth, d->screenHeight);
  LogMessage("\tVirtual resolution: %dx%d", d->virtualWidth, d->virtualHeight);
  LogMessage("\tBits per pixel: %d", d->bitsPerPixel);
}

// Truncates: 1,572,864 bytes give 1 MB.
unsigned long long Mb(uint64_t bytes) { return bytes / kMegabyte; }

}  // namespace

OsRelease ReadOsRelease() { return ParseOsRelease(ReadFile("/etc/os-release")); }

OsRelease ParseOsRelease(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    // A repeated key keeps its last value.
    values[line.substr(0, eq)] = Unquote(line.substr(eq + 1));
  }
  OsRelease os;
  os.name = values["NAME"];
  os.version = values.count("VERSION") ? values["VERSION"] : values["VERSION_ID"];
  os.prettyName = values["PRETTY_NAME"];
  // With NAME="Foo" and VERSION_ID=2 but no PRETTY_NAME this gives "Foo 2"; the trim removes the
  // blank when either part is empty.
  if (os.prettyName.empty()) os.prettyName = Trim(os.name + " " + os.version);
  return os;
}

std::optional<int> ParseCpuMhz(const std::string& cpuinfo) {
  std::istringstream in(cpuinfo);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    // Only the first "cpu MHz" line counts; if its value does not parse or is not positive, later
    // lines are not tried.
    if (colon == std::string::npos || Trim(line.substr(0, colon)) != "cpu MHz") continue;
    std::string value = Trim(line.substr(colon + 1));
    char* end = nullptr;
    double mhz = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || mhz <= 0) return std::nullopt;
    // Rounds to the nearest integer: 2893.5 gives 2894.
    return static_cast<int>(std::lround(mhz));
  }
  return std::nullopt;
}

std::optional<uint64_t> ParseMeminfoBytes(const std::string& meminfo, const std::string& key) {
  std::istringstream in(meminfo);
  std::string line;
  while (std::getline(in, line)) {
    // The colon makes the key match whole, so "MemTotal" does not match "MemTotalX:".
    if (line.rfind(key + ":", 0) != 0) continue;
    std::istringstream fields(line.substr(key.size() + 1));
    uint64_t value = 0;
    std::string unit;
    if (!(fields >> value)) return std::nullopt;
    fields >> unit;
    // "MemTotal: 16318540 kB" gives 16,710,184,960 bytes; a value without "kB" is returned
    // unchanged.
    return unit == "kB" ? value * 1024 : value;
  }
  return std::nullopt;
}

std::vector<MountEntry> ParseMounts(const std::string& text) {
  std::vector<MountEntry> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    MountEntry e;
    // Lines with fewer than three fields are skipped; options and later fields are ignored.
    if (!(fields >> e.device >> e.mountPoint >> e.type)) continue;
    e.device = DecodeOctalEscapes(e.device);
    e.mountPoint = DecodeOctalEscapes(e.mountPoint);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<LocalDrive> ListLocalDrives(const std::string& mounts) {
  std::map<std::string, LocalDrive> byDevice;
  for (const MountEntry& m : ParseMounts(mounts)) {
    if (!IsRealDevice(m.device)) continue;
    auto it = byDevice.find(m.device);
    // A device mounted several times keeps its shortest mount point: /home wins over /home/x/bind,
    // and on a tie the first one stays.
    if (it != byDevice.end() && it->second.mountPoint.size() <= m.mountPoint.size()) continue;
    struct statvfs fs {};
    // A mount that statvfs cannot query is skipped, and any earlier entry for its device remains.
    if (statvfs(m.mountPoint.c_str(), &fs) != 0) continue;
    LocalDrive d;
    d.mountPoint = m.mountPoint;
    d.device = m.device;
    // Blocks free for unprivileged users times the fragment size.
    d.availableBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    byDevice[m.device] = d;
  }
  std::vector<LocalDrive> drives;
  for (auto& [device, drive] : byDevice) {
    // Checked once per device, after duplicates are removed.
    drive.removable = IsRemovable(device);
    drives.push_back(drive);
  }
  std::sort(drives.begin(), drives.end(),
            [](const LocalDrive& a, const LocalDrive& b) { return a.mountPoint < b.mountPoint; });
  return drives;
}

void LogMemoryInfo() {
  MemoryFigures m = ReadMemoryFigures();
  // Both differences are clamped at zero so that odd figures cannot wrap around.
  uint64_t used = m.total > m.available ? m.total - m.available : 0;
  uint64_t spaceFree =
      kUserAddressSpaceBytes > m.addressSpaceUsed ? kUserAddressSpaceBytes - m.addressSpaceUsed : 0;
  LogMessage("--- Memory info ---");
  // 8000 MB total with 2000 MB available gives a load of 75 %.
  LogMessage("\tMemory Load: %d %%", m.total ? static_cast<int>(used * 100 / m.total) : 0);
  LogMessage("\tTotal Physical Memory: %llu MB", Mb(m.total));
  LogMessage("\tAvailable Pysical Memory: %llu MB", Mb(m.available));
  LogMessage("\tTotal Virtual Memory: %llu MB", Mb(kUserAddressSpaceBytes));
  LogMessage("\tAvailable Extended Virtual: %llu MB", 0ULL);
  LogMessage("\tAvailable Virt Memory: %llu MB", Mb(spaceFree));
  LogMessage("\tTotal Page File: %llu MB", Mb(m.swapTotal));
  LogMessage("\tAvailable Page File: %llu MB", Mb(m.swapFree));
  for (const LocalDrive& d : ListLocalDrives(ReadFile("/proc/self/mounts"))) {
    LogMessage("\tDrive %s - %s; Available %llu MB", d.mountPoint.c_str(),
               d.removable ? "Removable" : "Fixed", Mb(d.availableBytes));
  }
}

void LogSystemInfo(const DisplayInfo* display) {
  LogOsBlock();
  LogProcessorBlock();
  LogDisplayBlock(display);
  LogMemoryInfo();
}
