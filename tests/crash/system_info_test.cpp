/*
 * Tests the parsers for os-release, cpuinfo, meminfo and mount-table text. It then tests
 * LogSystemInfo, which writes four headed blocks into the log, comparing the values against what
 * this machine reports through uname, sysconf, statvfs and /proc. A last test checks that starting
 * the command-line program writes the same four blocks to its log.
 */
#include "diag/system_info.h"

#include <regex>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "diag/log.h"
#include "support/environment.h"
#include "support/media.h"
#include "support/process.h"

namespace {

// Values may be double-quoted, single-quoted or bare, and "#" lines are skipped. The version comes
// from VERSION when present ("12 (bookworm)"), otherwise from VERSION_ID ("40"). The pretty name
// falls back to name plus version ("Fedora 40") and keeps escaped quotes. Empty text gives all
// three fields empty.
TEST(SystemInfoParseTest, OsRelease) {
  struct Case {
    const char* text;
    OsRelease expected;
  } cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
       "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n",
       {"Debian GNU/Linux", "12 (bookworm)", "Debian GNU/Linux 12 (bookworm)"}},
      {"NAME=Fedora\nVERSION_ID=40\n# comment=ignored\n", {"Fedora", "40", "Fedora 40"}},
      {"NAME='Arch Linux'\nPRETTY_NAME=\"Say \\\"hi\\\"\"\n", {"Arch Linux", "", "Say \"hi\""}},
      {"", {"", "", ""}},
  };
  for (const Case& c : cases) {
    OsRelease os = ParseOsRelease(c.text);
    EXPECT_EQ(os.name, c.expected.name) << c.text;
    EXPECT_EQ(os.version, c.expected.version) << c.text;
    EXPECT_EQ(os.prettyName, c.expected.prettyName) << c.text;
  }
}

TEST(SystemInfoParseTest, CpuSpeedAndMemoryFigures) {
  // The first "cpu MHz" line wins, so 2600 rather than 1200, and 2399.6 rounds to 2400. No such
  // line, or a value that is not a number, gives nullopt.
  EXPECT_EQ(ParseCpuMhz("processor\t: 0\ncpu MHz\t\t: 2600.000\ncpu MHz\t\t: 1200.0\n"), 2600);
  EXPECT_EQ(ParseCpuMhz("cpu MHz\t\t: 2399.6\n"), 2400);
  EXPECT_EQ(ParseCpuMhz("processor\t: 0\nBogoMIPS\t: 50.00\n"), std::nullopt);  // some ARM boards
  EXPECT_EQ(ParseCpuMhz("cpu MHz\t\t: unknown\n"), std::nullopt);

  const std::string meminfo = "MemTotal:       24684328 kB\nMemFree:  100 kB\nHugePages_Total: 3\n";
  // Values in kB are multiplied by 1024: 100 kB gives 102400. A value with no unit, like
  // HugePages_Total, is taken as it is. The key must match a whole name, so "Mem" finds nothing.
  EXPECT_EQ(ParseMeminfoBytes(meminfo, "MemTotal"), 24684328ULL * 1024);
  EXPECT_EQ(ParseMeminfoBytes(meminfo, "MemFree"), 102400u);
  EXPECT_EQ(ParseMeminfoBytes(meminfo, "HugePages_Total"), 3u);
  EXPECT_EQ(ParseMeminfoBytes(meminfo, "Mem"), std::nullopt);
  EXPECT_EQ(ParseMeminfoBytes(meminfo, "SwapTotal"), std::nullopt);
}

TEST(SystemInfoParseTest, MountsDecodeEscapesAndDrivesAreRealDevicesOnly) {
  // The octal escape \040 becomes a space in the mount point. The "broken" line has too few fields
  // and is dropped, which leaves two entries.
  std::vector<MountEntry> m =
      ParseMounts("/dev/sdb1 /media/u/My\\040Disk vfat rw 0 0\nproc /proc proc rw 0 0\nbroken\n");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].mountPoint, "/media/u/My Disk");
  EXPECT_EQ(m[0].type, "vfat");

  // "/" and "/tmp" exist everywhere; the same device mounted twice counts once, at its shortest
  // mount point; loop, RAM and pseudo devices do not count.
  std::vector<LocalDrive> drives = ListLocalDrives(
      "/dev/vdz9 /tmp ext4 rw 0 0\n/dev/vdz9 / ext4 rw 0 0\n/dev/loop3 /tmp squashfs ro 0 0\n"
      "/dev/zram0 /tmp ext4 rw 0 0\ntmpfs /tmp tmpfs rw 0 0\n/dev/vdz8 /no/such/dir ext4 rw 0 0\n");
  // Of the six lines only /dev/vdz9 counts, once, at "/" rather than "/tmp". The loop, zram and
  // tmpfs devices are excluded, and /dev/vdz8's mount point does not exist.
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].mountPoint, "/");
  EXPECT_FALSE(drives[0].removable);
  struct statvfs fs {};
  ASSERT_EQ(statvfs("/", &fs), 0);
  // A 64 MiB tolerance allows for free space changing between the two readings.
  EXPECT_NEAR(static_cast<double>(drives[0].availableBytes),
              static_cast<double>(fs.f_bavail) * fs.f_frsize, 64.0 * 1048576);
}

// The value after "<key>: " in the log text.
std::string LoggedValue(const std::string& log, const std::string& key) {
  std::smatch m;
  // The key goes into the pattern unescaped, so keys are limited to letters and spaces.
  // "<missing>" makes a failed search show up clearly in the assertion message.
  if (!std::regex_search(log, m, std::regex("\t" + key + ": ([^\r\n]*)\r\n"))) return "<missing>";
  return m[1];
}

TEST(LogSystemInfoTest, WritesTheFourBlocksWithThisMachinesFacts) {
  TempDir dir;
  std::string path = dir / "log.txt";
  ASSERT_TRUE(OpenLog(path.c_str()));
  EnableLogTimestamps(false);
  LogSystemInfo(nullptr);
  DisplayInfo display{2, 1920, 1080, 3840, 1080, 32};
  LogSystemInfo(&display);
  CloseLog();
  std::string log = ReadUtf16File(path);

  size_t os = log.find("--- OS Version Info ---\r\n"), cpu = log.find("--- Processor info ---\r\n"),
         screen = log.find("--- Display info ---\r\n"), mem = log.find("--- Memory info ---\r\n");
  ASSERT_NE(mem, std::string::npos) << log;
  // The blocks must appear in this order: OS, processor, display, memory.
  EXPECT_TRUE(os < cpu && cpu < screen && screen < mem) << log;

  utsname uts{};
  ASSERT_EQ(uname(&uts), 0);
  EXPECT_EQ(LoggedValue(log, "Build"), uts.release);
  // The service pack line is written with an empty value.
  EXPECT_NE(log.find("\tService pack: \r\n"), std::string::npos);
  OsRelease release = ParseOsRelease(ReadBytes("/etc/os-release"));
  EXPECT_NE(log.find("\tOperating system: " + release.name), std::string::npos) << log;
  // This expectation holds only on an x86-64 host.
  EXPECT_EQ(LoggedValue(log, "Architecture"), "x64 (AMD or Intel)");
  EXPECT_EQ(LoggedValue(log, "Number of processors"),
            std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
  // Speed is checked only where cpuinfo gives a figure, which some machines do not.
  if (std::optional<int> mhz = ParseCpuMhz(ReadBytes("/proc/cpuinfo"))) {
    EXPECT_EQ(LoggedValue(log, "Proccessor speed"), std::to_string(*mhz) + " MHz");
  }
  EXPECT_EQ(LoggedValue(log, "Number of monitors"), "n/a");
  EXPECT_EQ(LoggedValue(log, "Bits per pixel"), "n/a");
  EXPECT_NE(log.find("\tNumber of monitors: 2\r\n\tScreen resolution: 1920x1080\r\n"
                     "\tVirtual resolution: 3840x1080\r\n\tBits per pixel: 32\r\n"),
            std::string::npos);

  uint64_t total = *ParseMeminfoBytes(ReadBytes("/proc/meminfo"), "MemTotal");
  // Bytes are divided by 1048576 with integer division, so parts of a megabyte are dropped.
  EXPECT_EQ(LoggedValue(log, "Total Physical Memory"), std::to_string(total / 1048576) + " MB");
  EXPECT_EQ(LoggedValue(log, "Total Virtual Memory"), "134217727 MB");
  EXPECT_TRUE(std::regex_search(log, std::regex("\tMemory Load: [0-9]{1,3} %\r\n")));
  // The root drive line reports a whole number of megabytes available.
  EXPECT_TRUE(std::regex_search(log, std::regex("\tDrive / - Fixed; Available [0-9]+ MB\r\n")))
      << log;
}

TEST(LogSystemInfoTest, CommandLineStartLogsTheSystemInformation) {
  PrivateHome home;
  // A missing input makes the program stop early, after it has started its log.
  Command command{CliPath(), home / "missing.flv"};
  command.environment = home.Environment();
  command.output = OutputMode::kMerged;
  ProcessResult r = RunProcess(command);
  std::string log = home.Log();
  for (const char* block : {"--- OS Version Info ---", "--- Processor info ---",
                            "--- Display info ---", "--- Memory info ---"}) {
    // The log and the program output are attached so a missing block can be traced.
    EXPECT_NE(log.find(block), std::string::npos) << block << "\n" << log << r.out;
  }
}

}  // namespace
