// convert_one: converts one file through ExternalConverter with a format's default choices, and
// logs to the usual run log, and reports the peak memory of this process and of the largest encoder
// process it ran.
#include <cstdio>
#include <exception>
#include <string>
#include <sys/resource.h>

#include "diag/log.h"
#include "engine/external_converter.h"
#include "formats/format_catalogue.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: convert_one INPUT OUTPUT [FORMAT]\n");
    return 2;
  }
  OpenLog(DefaultLogPath().c_str());
  InstallFfmpegLogCallback();
  FormatCatalogue catalogue;
  int id = catalogue.FindFormat(argc > 3 ? argv[3] : "avi");
  if (id < 0) {
    std::fprintf(stderr, "unknown format\n");
    return 2;
  }
  ConversionSettings settings;
  catalogue.GetFormat(id).GetConversionSettings(settings);
  NullReceiver receiver;
  try {
    ExternalConverter converter(argv[1], argv[2], settings, receiver);
    converter.SetDisplayName(argv[1]);
    converter.Convert();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  std::fprintf(stderr, "peak_rss_kb self=%ld largest_child=%ld\n", self.ru_maxrss,
               children.ru_maxrss);
  return 0;
}
