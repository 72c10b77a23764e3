// Writes the seed corpora of the fuzz targets, each made by the program's own code where it has
// one: settings files saved by the settings store, encoder arguments built by the encoder command
// line, video pages as the web tests' server hands them out, compressed movies packed the way the
// repair tests pack them. make_seeds.sh runs it; ffmpeg makes the media files it is given.
//
//   fuzz_seeds CORPUS-FOLDER PLAIN-SWF PROGRESS-TEXT
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

#include <lzma.h>
#include <zlib.h>

#include "engine/command_line.h"
#include "formats/format_catalogue.h"
#include "formats/main_settings.h"
#include "formats/registry_store.h"
#include "tests/media/flv_damage.h"
#include "tests/watched/cache_entries.h"
#include "tests/web/web_pages.h"

namespace fs = std::filesystem;

namespace {

// Root of the corpus tree, taken from the first argument; main sets it before any Seed call, since
// each seed lands in a subfolder named after its fuzz target.
fs::path corpus;

// Writes one corpus file under corpus/target with the prefix seed-, replacing a file of the same
// name, so running again refreshes the seeds instead of adding to them.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(corpus / target);
  std::ofstream(corpus / target / ("seed-" + name), std::ios::binary) << bytes;
}

// Reads a whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void SettingsSeeds() {
  // The process id in the name keeps parallel runs from sharing one temporary settings file.
  fs::path file = fs::temp_directory_path() / ("velmora-seed-" + std::to_string(getpid()) + ".reg");
  FormatCatalogue catalogue;
  MainSettings settings = DefaultMainSettings();
  settings.outputFolder = "/home/u/Videos";
  settings.inputFolder = "/home/u/Downloads";
  SaveAllSettings(settings, catalogue, file);
  Seed("settings", "defaults", ReadFile(file));
  // Sets every format to the same non-default quality and channel choice, so the changed seed
  // carries values that differ from the defaults seed in each format section.
  for (int id = 0; id < catalogue.GetFormatCount(); ++id) {
    FormatChoices choices = catalogue.GetFormat(id).GetChoices();
    choices.quality = 37;
    choices.channelsIndex = 2;
    catalogue.GetFormat(id).SetChoices(choices);
  }
  settings.formatId = 8;
  settings.addFilesHintPending = false;
  SaveAllSettings(settings, catalogue, file);
  Seed("settings", "changed", ReadFile(file));
  fs::remove(file);

  // These entries are only serialised, so they reach the corpus without going through the settings
  // loader: a string with a quote, a backslash and a line break, a number stored as text with a
  // leading space, the largest DWORD, and an unnamed value of another type continued over two
  // lines.
  RegistryStore store(file);
  store.Set("Software\\Kestrane\\Velmora", "Output Folder",
            {RegValue::Type::kString, "/home/u/\"quoted\" \\ name\nline", 0});
  store.Set("Software\\Kestrane\\Velmora", "Format Id", {RegValue::Type::kString, " 12", 0});
  store.Set("Software\\Kestrane\\Velmora\\AVI", "Quality",
            {RegValue::Type::kDword, {}, 0xFFFFFFFF});
  store.Set("Software\\Kestrane\\Velmora\\AVI", "",
            {RegValue::Type::kOther, "hex:01,02,\\\n  03", 0});
  Seed("settings", "escapes", store.Serialize());
  // Written by hand in the registry editor's export form: a byte-order mark, CRLF line ends, a
  // comment line, a dword value and an @ default value.
  Seed("settings", "editor",
       "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
       "[HKEY_CURRENT_USER\\Software\\Kestrane\\Velmora\\MP4]\r\n"
       "; a comment\r\n\"Quality\"=dword:00000064\r\n@=\"x\"\r\n");
}

// Packs body with zlib at level 9 into a buffer of compressBound's worst-case size, then trims it
// to the size compress2 reports back.
std::string Zlib(const std::string& body) {
  uLongf size = compressBound(body.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(body.data()), body.size(), 9);
  packed.resize(size);
  return packed;
}

// The LZMA "alone" stream of `body`: 5 property bytes, 8 size bytes, then the data.
std::string LzmaAlone(const std::string& body) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  options.dict_size = 1 << 16;
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&z, &options) != LZMA_OK) std::abort();
  // The whole body is coded in one call with preset 6 and a 64 KiB dictionary, so the buffer is
  // sized body plus 1024 bytes and anything short of LZMA_STREAM_END aborts.
  std::string out(body.size() + 1024, '\0');
  z.next_in = reinterpret_cast<const uint8_t*>(body.data());
  z.avail_in = body.size();
  z.next_out = reinterpret_cast<uint8_t*>(out.data());
  z.avail_out = out.size();
  if (lzma_code(&z, LZMA_FINISH) != LZMA_STREAM_END) std::abort();
  out.resize(z.total_out);
  lzma_end(&z);
  return out;
}

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// plain must be an uncompressed movie of at least 8 bytes: its bytes 3 to 7, the version byte and
// the length field, head each packed form, and everything from byte 8 on is compressed.
void SwfSeeds(const std::string& plain) {
  std::string body = plain.substr(8);
  std::string cws = "CWS" + plain.substr(3, 5) + Zlib(body);
  std::string alone = LzmaAlone(body);
  std::string data = alone.substr(13);
  // The ZWS form is the 8-byte header, the compressed data's length, the 5 property bytes, then
  // the data with the alone stream's 13-byte header removed.
  std::string zws = "ZWS" + plain.substr(3, 5) + Le32(data.size()) + alone.substr(0, 5) + data;
  Seed("swf_repair", "cws", cws);
  Seed("swf_repair", "zws", zws);
  Seed("swf_repair", "cws-cut", cws.substr(0, cws.size() / 2));
  Seed("swf_repair", "zws-cut", zws.substr(0, zws.size() / 2));
  std::string lying = cws;
  // Overwrites the length field at bytes 4 to 7 with 0xFFFFFFF0, a size near 4 GiB, so the header
  // disagrees with what the body inflates to.
  lying.replace(4, 4, Le32(0xFFFFFFF0));
  Seed("swf_repair", "cws-claims-4gib", lying);
  // One MiB of zeros packs into a short stream; both forms claim 1048576 + 8 = 1048584 bytes and
  // carry the version byte 0x0a.
  std::string zeros(1 << 20, '\0');
  std::string zbomb = LzmaAlone(zeros);
  Seed("swf_repair", "zws-zeros",
       "ZWS\x0a" + Le32(zeros.size() + 8) + Le32(zbomb.size() - 13) + zbomb.substr(0, 5) +
           zbomb.substr(13));
  Seed("swf_repair", "cws-zeros", "CWS\x0a" + Le32(zeros.size() + 8) + Zlib(zeros));
}

// Joins the arguments after the program name with zero bytes and no trailing zero, the form
// SplitAtZeros in fuzz_adapter_options.cpp splits back: {prog, -i, a} gives -i, a zero byte, then
// a.
std::string Joined(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 1; i < args.size(); ++i) {
    if (i > 1) out += '\0';
    out += args[i];
  }
  return out;
}

void AdapterSeeds() {
  FormatCatalogue catalogue;
  for (int id = 0; id < catalogue.GetFormatCount(); ++id) {
    OutputFormatOptionsPage& format = catalogue.GetFormat(id);
    for (bool hasVideo : {true, false}) {
      EncoderJob job;
      job.programDirectory = "/opt/velmora";
      // Each format is seeded with and without video; the input name holds a space and the
      // output's file name starts with a dash, and the adapter target checks both still reach
      // ffmpeg as file names.
      job.inputPath = "/home/u/in put.flv";
      job.outputPath = std::string("/home/u/-out") + format.GetExtension();
      job.hasVideo = hasVideo;
      format.GetConversionSettings(job.settings);
      Seed("adapter_options", std::string(format.GetShortName()) + (hasVideo ? "" : "-novideo"),
           Joined(BuildCommandLine(job).argv));
    }
  }
}

// The two leading bytes are read by fuzz_status_lines.cpp: 0x07 gives pieces of 7 % 64 + 1 = 8
// bytes and 0x50 a duration of 80 / 8 = 10 seconds; 0x00 0x08 feeds one byte at a time against 1
// second; 0x10 0x10 gives 17-byte pieces against 2 seconds.
void StatusSeeds(const std::string& progress) {
  Seed("status_lines", "ffmpeg-progress", std::string("\x07\x50", 2) + progress);
  Seed("status_lines", "ffmpeg-progress-bytewise", std::string("\x00\x08", 2) + progress);
  // Lines already in the legacy status form, the first ended by a carriage return and the last,
  // with an Lsize field, by a newline.
  Seed("status_lines", "legacy",
       std::string("\x10\x10", 2) +
           std::string(
               "frame=   25 fps= 0 q=2.0 size=     120kB time=1.00 bitrate= 983.0kbits/s\r"
               "frame=   50 fps= 0 q=2.0 Lsize=     240kB time=2.00 bitrate= 983.0kbits/s\n"));
}

void PageSeeds() {
  // The titles hold quotes, a slash, a tab, angle brackets and a bare .., each of which the title
  // checks must turn into a usable file name.
  Seed("video_pages", "youtube", YouTubePage("A \"clip\": part 1/2", "http://v.example/vid.flv"));
  Seed("video_pages", "youtube-plain", YouTubePage("..", "http://v.example/v", false));
  Seed("video_pages", "metacafe", MetacafePage("Cats\tand <dogs>", "http://m.example/v.mp4", "k1"));
  Seed("video_pages", "redtube", RedTubePage("Title"));
  Seed("video_pages", "redtube-link", "http://www.redtube.com/1234567");
  Seed("video_pages", "youtube-link", "http://www.youtube.com/watch?v=abc");
  // The escaped address starts right after url=, at byte 4, where fuzz_video_pages.cpp expects a
  // matched stream item's address to begin.
  Seed("video_pages", "stream-item", "url=http%3A%2F%2Fv.example%2Fv%3Fid%3D1&itag=22");
}

// The first byte chooses the range offset and the read size (see fuzz_http_reader.cpp).
void Answer(const std::string& name, unsigned char choice, const std::string& answer) {
  Seed("http_reader", name, std::string(1, static_cast<char>(choice)) + answer);
}

void HttpSeeds() {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\n";
  Answer("ok", 0x00, ok + "Content-Length: 5\r\n\r\nhello");
  Answer("ok-small-reads", 0x40, ok + "Content-Length: 20\r\n\r\n01234567890123456789");
  Answer("no-length", 0x00, ok + "Connection: close\r\n\r\nsome body");
  Answer("chunked", 0x00, ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
  // Promises 100 bytes but sends 4 before the server closes.
  Answer("cut-short", 0x00, ok + "Content-Length: 100\r\n\r\nhalf");
  // The first byte sets the range offset: 0x85 asks from byte 5 with large reads, matching the
  // range 5-9/10; 0x83 asks from 3 but gets a whole 200 body; 0x8A asks from 10, the end, and gets
  // 416; 0x40 above reads 7 bytes at a time.
  Answer("range", 0x85,
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\n"
         "Content-Length: 5\r\n\r\nworld");
  Answer("range-ignored", 0x83, ok + "Content-Length: 10\r\n\r\n0123456789");
  Answer("range-past-end", 0x8A,
         "HTTP/1.1 416 Range Not Satisfiable\r\n"
         "Content-Range: bytes */10\r\nContent-Length: 0\r\n\r\n");
  // The other host is still served by the loopback server, which sends this same answer again.
  Answer("redirect", 0x00,
         "HTTP/1.1 302 Found\r\nLocation: http://other.example/v.flv\r\n"
         "Content-Length: 0\r\n\r\n");
  Answer("not-found", 0x00, "HTTP/1.0 404 Not Found\r\n\r\n");
  // The realm's opening quote is never closed.
  Answer("proxy-auth", 0x00,
         "HTTP/1.1 407 Proxy Authentication Required\r\n"
         "Proxy-Authenticate: Basic realm=\"velmora\r\n\r\n");
  // An interim 100 answer comes before the real one on the same connection.
  Answer("interim", 0x00, "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok");
}

void MediaSeeds(const std::vector<std::string>& files) {
  // The second byte 0x74 has its top bit clear, so the media is read from offset 0 with no header
  // skipped.
  for (const std::string& file : files) {
    // Box 160x120 (bytes 156, 116), seek to 1/2 (0x21).
    Seed("media", fs::path(file).filename().string(),
         std::string("\x9c\x74\x21", 3) + ReadFile(file));
  }
  // Lists of other files and addresses, which are refused, never followed.
  Seed("media", "hls-list",
       "\x9c\x74\x21" "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:1/a.ts\n"
       "#EXTINF:1,\n/dev/zero\n#EXT-X-ENDLIST\n");
  Seed("media", "ffconcat-list",
       "\x9c\x74\x21" "ffconcat version 1.0\nfile /dev/zero\nfile /etc/hostname\n");
}

// Flash Video files as they come and damaged the ways the repair tests damage them; the same
// videos inside the browser cache entries the watched-videos tests write.
void FlvAndCacheSeeds(const std::vector<std::string>& files) {
  using flv_damage::Damage;
  for (const std::string& file : files) {
    std::string name = fs::path(file).filename().string();
    std::string bytes = ReadFile(file);
    // Only .flv files get the damaged variants, and they get them before the size check, so a
    // large Flash Video file still seeds the repair target.
    if (fs::path(file).extension() == ".flv") {
      for (Damage d :
           {Damage::kNone, Damage::kSizesPlus4, Damage::kSizesRandom, Damage::kCutInTag}) {
        Seed("flv_repair", name + "-" + flv_damage::Name(d), flv_damage::Apply(bytes, d));
      }
    }
    // Files over 8192 bytes are left out of the cache corpus; each smaller one goes in three ways:
    // in the two browsers' cache entry forms the test helpers build, and as the bare bytes.
    if (bytes.size() > 8192) continue;
    Seed("browser_cache", name + "-chromium",
         SimpleCacheEntry("1/0/_dk_https://v.example https://v.example https://v.example/a/" + name,
                          bytes));
    Seed("browser_cache", name + "-firefox",
         FirefoxEntry("O^partitionKey=x,a,:https://v.example/" + name, bytes));
    Seed("browser_cache", name + "-plain", bytes);
  }
}

void YtDlpSeeds() {
  Seed("ytdlp_answers", "video",
       "WARNING: [generic] Falling back on generic information extractor\n"
       "{\"id\": \"clip\", \"title\": \"A \\\"clip\\\" / part \\u00e9\\ud83d\\ude00 (1)\", "
       "\"extractor\": \"html5\", \"formats\": [{\"url\": \"http://v.example/c.mp4\", "
       "\"height\": 360, \"tbr\": 1.5e3, \"x\": [true, false, null, -0.0]}]}\n");
  Seed("ytdlp_answers", "playlist",
       "{\"_type\": \"playlist\", \"title\": \"List\", \"entries\": [{\"title\": \"..\", "
       "\"extractor\": \"youtube\"}]}\n");
  Seed("ytdlp_answers", "empty-playlist", "{\"_type\": \"playlist\", \"entries\": []}\n");
  // The target splits lines only at newlines, so the first two progress reports reach the progress
  // parser as one line joined by a carriage return; the ERROR line feeds the last-error reader.
  Seed("ytdlp_answers", "progress",
       "[download]   0.0% of ~  1.00MiB at  Unknown B/s ETA Unknown\r[download]  45.3% of 1.00MiB\n"
       "[download] 100% of 1.00MiB in 00:00:01\nERROR: [generic] Unsupported URL: http://x/\n");
  // The first line is the link and the rest the connect-to setting: two comma-separated entries,
  // the second with empty host and port fields.
  Seed("ytdlp_answers", "connect-to",
       "http://www.example.com:8080/watch?v=1\nwww.example.com:8080:127.0.0.1:9000,::10.0.0.1:80");
}

}  // namespace

int main(int argc, char** argv) {
  // Fewer than three arguments is a usage error with exit status 2.
  if (argc < 4) {
    std::fprintf(stderr, "usage: fuzz_seeds CORPUS-FOLDER PLAIN-SWF PROGRESS-TEXT [MEDIA...]\n");
    return 2;
  }
  corpus = argv[1];
  SettingsSeeds();
  SwfSeeds(ReadFile(argv[2]));
  AdapterSeeds();
  StatusSeeds(ReadFile(argv[3]));
  PageSeeds();
  HttpSeeds();
  // Every argument after the third is a media file, given both to the media seeds and to the Flash
  // Video and cache seeds.
  MediaSeeds(std::vector<std::string>(argv + 4, argv + argc));
  FlvAndCacheSeeds(std::vector<std::string>(argv + 4, argv + argc));
  YtDlpSeeds();
  return 0;
}
