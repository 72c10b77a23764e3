// What the fuzz targets share: the entry point, a check that stops the run on a broken promise,
// and a scratch folder for targets whose code under test reads files.
//
// Each target is built twice: with clang's libFuzzer (scripts/fuzz.sh) and, in the normal build,
// with replay_main.cpp, which feeds it every committed corpus file and past crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

// A folder of this process under ${TMPDIR:-/tmp}, removed at exit.
const std::string& FuzzScratchFolder();

// Writes `size` bytes to `path` (replacing it); aborts when it cannot.
void FuzzWriteFile(const std::string& path, const uint8_t* data, size_t size);

// Sends the run log to /dev/null, so that every logged line is still formatted and converted.
void FuzzLogToNowhere();
