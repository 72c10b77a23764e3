// download_one URL [FILE]: reads the body of URL through HttpDownload with 64 KiB reads, as the
// download task does, into FILE (default /dev/null). Prints the byte count and the rate.
#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "web/http_download.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: download_one URL [FILE]\n");
    return 2;
  }
  std::FILE* out = std::fopen(argc == 3 ? argv[2] : "/dev/null", "wb");
  if (!out) {
    std::perror("download_one");
    return 1;
  }
  try {
    auto start = std::chrono::steady_clock::now();
    HttpDownload reader(argv[1]);
    std::vector<char> buffer(65536);
    while (size_t n = reader.Read(buffer.data(), buffer.size())) {
      if (std::fwrite(buffer.data(), 1, n, out) != n) throw std::runtime_error("write failed");
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "%llu bytes in %.3f s, %.1f MB/s\n",
                 static_cast<unsigned long long>(reader.GetReceived()), took.count(),
                 reader.GetReceived() / took.count() / 1e6);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "download_one: %s\n", e.what());
    return 1;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
