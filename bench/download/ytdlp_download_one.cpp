// ytdlp_download_one [--by-yt-dlp] LINK FILE: the download stage of a conversion task for a link
// that yt-dlp reads: the title first (yt-dlp), then the video into FILE (replaced) the way the
// task fetches it: our own reader when yt-dlp names one plain file, else yt-dlp's downloader.
// --by-yt-dlp makes yt-dlp fetch it in any case (the way every such link went before, and the
// way of streams of pieces). Prints the title, the way, the byte count, the rate of the whole and
// that of the video's fetch alone (the title is read when a link joins the list, long before).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "engine/conversion_task.h"
#include "engine/link_input.h"
#include "engine/ytdlp.h"

int main(int argc, char** argv) {
  bool byYtDlp = argc == 4 && std::strcmp(argv[1], "--by-yt-dlp") == 0;
  if (argc != 3 && !byYtDlp) {
    std::fprintf(stderr, "usage: ytdlp_download_one [--by-yt-dlp] LINK FILE\n");
    return 2;
  }
  const std::string link = argv[argc - 2];
  const std::string file = argv[argc - 1];
  try {
    auto start = std::chrono::steady_clock::now();
    LinkInput input = ResolveLinkInput(link);
    auto fetchStart = std::chrono::steady_clock::now();
    std::filesystem::remove(file);
    const char* way = "yt-dlp";
    if (byYtDlp) {
      int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0 || close(fd) != 0) throw std::runtime_error("cannot create the file");
      DownloadWithYtDlp(link, file, [](int) {});
    } else {
      NullReceiver receiver;
      ConversionTask task(link, file + ".unused", ConversionSettings{}, receiver);
      task.Download(file);
      if (!input.directUrl.empty()) way = "our reader";
    }
    auto end = std::chrono::steady_clock::now();
    std::chrono::duration<double> took = end - start;
    std::chrono::duration<double> fetch = end - fetchStart;
    auto size = std::filesystem::file_size(file);
    std::fprintf(stderr,
                 "\"%s\" by %s: %llu bytes in %.3f s, %.1f MB/s; the video alone %.3f s, "
                 "%.1f MB/s\n",
                 input.title.c_str(), way, static_cast<unsigned long long>(size), took.count(),
                 size / took.count() / 1e6, fetch.count(), size / fetch.count() / 1e6);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ytdlp_download_one: %s\n", e.what());
    return 1;
  }
  return 0;
}
