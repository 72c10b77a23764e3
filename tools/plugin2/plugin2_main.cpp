// Plugin2.dat IN OUT: writes the uncompressed copy of a compressed Flash movie. Exits 0 only when
// a complete copy was written; otherwise writes nothing and exits 1 (2 for a usage error).
#include <cstdio>

#include "tools/plugin2/swf_inflate.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: Plugin2.dat INPUT OUTPUT\n");
    return 2;
  }
  InflateResult result = InflateSwfFile(argv[1], argv[2]);
  if (!result.ok) {
    std::fprintf(stderr, "Plugin2.dat: %s\n", result.error.c_str());
    return 1;
  }
  return 0;
}
