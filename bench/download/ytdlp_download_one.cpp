// ytdlp_download_one LINK FILE: what a conversion task does with a link that yt-dlp reads: the
// title first, then the download into FILE (replaced). Prints the title, the byte count and the
// rate of the whole.
#include <chrono>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "engine/link_input.h"
#include "engine/ytdlp.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ytdlp_download_one LINK FILE\n");
    return 2;
  }
  try {
    auto start = std::chrono::steady_clock::now();
    LinkInput input = ResolveLinkInput(argv[1]);
    std::filesystem::remove(argv[2]);
    int fd = open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || close(fd) != 0) throw std::runtime_error("cannot create the file");
    DownloadWithYtDlp(argv[1], argv[2], [](int) {});
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    auto size = std::filesystem::file_size(argv[2]);
    std::fprintf(stderr, "\"%s\": %llu bytes in %.3f s, %.1f MB/s\n", input.title.c_str(),
                 static_cast<unsigned long long>(size), took.count(), size / took.count() / 1e6);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ytdlp_download_one: %s\n", e.what());
    return 1;
  }
  return 0;
}
