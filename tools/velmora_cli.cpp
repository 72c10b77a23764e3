// velmora-cli: the conversion engine from a terminal.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/format_catalogue.h"

namespace {

// Printed to stdout for -h or --help, and to stderr, with status 2, for any command line that asks
// for neither help nor the format list.
constexpr const char* kUsage =
    "Usage: velmora-cli [-f FORMAT] [-o DIR] [-q QUALITY] INPUT...\n"
    "       velmora-cli --list-formats\n"
    "\n"
    "Converts video files and links to video pages with the same engine, log and saved\n"
    "per-format choices as the desktop program (the settings are read, never written).\n"
    "\n"
    "  -f FORMAT      output format: a short name (AVI, MP4, MPEG-2, any letter case) or a\n"
    "                 Format Id (0 to 12); default: the format last chosen in the program\n"
    "  -o DIR         output folder; default: the saved output folder\n"
    "  -q QUALITY     quality 0 (small file) to 100 (good quality); default: the format's own\n"
    "  --list-formats print the output formats and exit\n"
    "  -h, --help     print this help and exit\n"
    "\n"
    "Ctrl+C cancels (partial files are removed). Exit status: 0 every input converted,\n"
    "1 some failed, 2 usage error, 130 cancelled.\n";

// One row per id from 0 to GetFormatCount() - 1: the id right-aligned in two columns, then short
// name, title and extension left-aligned in 7, 32 and 6 columns, then the container name.
void ListFormats() {
  FormatCatalogue catalogue;
  for (int id = 0; id < catalogue.GetFormatCount(); ++id) {
    const OutputFormatOptionsPage& f = catalogue.GetFormat(id);
    std::printf("%2d  %-7s %-32s %-6s %s\n", id, f.GetShortName(), f.GetTitle(),
                f.GetExtension(), f.GetContainerName());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Every argument is scanned and the first help or list request wins wherever it stands, so
  // "velmora-cli x --list-formats" still lists the formats.
  for (const std::string& a : args) {
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--list-formats") {
      ListFormats();
      return 0;
    }
  }
  std::fputs(kUsage, stderr);
  return 2;
}
