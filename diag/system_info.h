// Facts about this machine for the run log: the operating system, the processors, the display,
// the memory and the local drives. The parsers are pure functions over the text of the system's
// files, so that they can be tested with real lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the GUI knows about the screens; the command-line program has none.
struct DisplayInfo {
  int monitors = 0;
  int screenWidth = 0;
  int screenHeight = 0;
  int virtualWidth = 0;  // the bounding box of all screens
  int virtualHeight = 0;
  int bitsPerPixel = 0;
};

// Writes the four blocks (OS, processor, display, memory with the drives) with LogMessage.
// `display` null writes "n/a" for the display values. Thread-safe.
void LogSystemInfo(const DisplayInfo* display);

// Writes the memory block (memory and drives) with LogMessage. Thread-safe.
void LogMemoryInfo();

struct OsRelease {
  std::string name;        // NAME, e.g. "Debian GNU/Linux"
  std::string version;     // VERSION, else VERSION_ID
  std::string prettyName;  // PRETTY_NAME, else name and version
};
// The text of /etc/os-release (shell-style assignments, values possibly quoted).
OsRelease ParseOsRelease(const std::string& text);

// This system's /etc/os-release.
OsRelease ReadOsRelease();

// The first "cpu MHz" value of /proc/cpuinfo, rounded; none when there is none.
std::optional<int> ParseCpuMhz(const std::string& cpuinfo);

// One value of /proc/meminfo ("MemTotal") in bytes; none when missing.
std::optional<uint64_t> ParseMeminfoBytes(const std::string& meminfo, const std::string& key);

struct MountEntry {
  std::string device;
  std::string mountPoint;
  std::string type;
};
// The lines of /proc/self/mounts, with the octal escapes (\040 for a blank) decoded.
std::vector<MountEntry> ParseMounts(const std::string& text);

struct LocalDrive {
  std::string mountPoint;
  std::string device;
  bool removable = false;
  uint64_t availableBytes = 0;  // space available to the user
};
// The mounted file systems of real devices (/dev/..., not loop or RAM devices), one per device
// (its shortest mount point), sorted by mount point. `mounts` is the text of /proc/self/mounts.
std::vector<LocalDrive> ListLocalDrives(const std::string& mounts);

// The user address space of a process on x86-64 Linux, in bytes.
constexpr uint64_t kUserAddressSpaceBytes = 0x7FFFFFFFF000ULL;
