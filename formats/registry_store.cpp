/*
 * Keeps the settings file as a map of keys to named, typed values, both ordered without regard to
 * ASCII case. Load reads the file with a size bound and without blocking, and Parse builds a fresh
 * map that replaces the old one only when every line is valid. Serialize and Save write the map
 * back as REGEDIT4 text through WriteFileAtomically. Load clears the map first, so after any
 * result but kOk the store is empty.
 */
#include "formats/registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "diag/log.h"
#include "formats/registry_text.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace {

// Stripped from section names, so "[HKEY_CURRENT_USER\A\B]" and "[A\B]" name the same key.
constexpr const char* kRootPrefix = "HKEY_CURRENT_USER\\";
// Our own files hold a few KiB; one this large is not a settings file and is not read into memory.
constexpr size_t kMaxFileBytes = 1 << 20;

// Newline and carriage return must be escaped, because each value has to stay on one line.
// ReadQuoted undoes exactly these four escapes.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the closing quote.
std::optional<std::string> ReadQuoted(const std::string& line, size_t& pos) {
  if (pos >= line.size() || line[pos] != '"') return std::nullopt;
  std::string out;
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    // Any escaped character other than n and r stands for itself, so an escaped backslash or quote
    // gives that character. A backslash that ends the line fails.
    if (c == '\\') {
      if (++pos >= line.size()) return std::nullopt;
      char e = line[pos];
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

std::optional<uint32_t> ParseDword(const std::string& hex) {
  // At most eight hex digits, so the value always fits in 32 bits. An empty value after "dword:"
  // fails.
  if (hex.empty() || hex.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : hex) {
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

// Dropping the CR lets files with CRLF line ends parse.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// Removes a temporary file unless it was given its final name.
struct TemporaryFile {
  // Holds the mkostemp template until the file exists. It is cleared when creation fails and after
  // the rename.
  std::string path;
  ~TemporaryFile() {
    if (!path.empty()) unlink(path.c_str());
  }
};

// Replaces `path` with `text` through a synced temporary file and a rename, so the file is
// either the old or the new one. Throws std::system_error naming the step that failed.
void WriteFileAtomically(const std::string& path, const std::string& text) {
  const std::string what = "settings file " + path;
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw std::system_error(ec, "cannot create the folder of " + what);
  }
  TemporaryFile temporary{path + ".tmp-XXXXXX"};
  // mkostemp replaces the XXXXXX in place, so temporary.path then names the real file.
  UniqueFd fd(mkostemp(temporary.path.data(), O_CLOEXEC));
  if (!fd) {
    int code = errno;
    // No file was created, so the template name must not be unlinked.
    temporary.path.clear();
    throw std::system_error(code, std::generic_category(), "cannot create a file beside " + what);
  }
  WriteAll(fd.get(), text, what);
  // The file is synced before the rename, so the final name never points at data that is not yet
  // on disk.
  if (fsync(fd.get()) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot write " + what);
  }
  fd.Close(what);
  if (rename(temporary.path.c_str(), path.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot replace " + what);
  }
  temporary.path.clear();
  // The rename itself is made durable; a failure here loses nothing that was asked for.
  if (!dir.empty()) {
    UniqueFd folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) fsync(folder.get());
  }
}

}  // namespace

// "Quality" and "quality" are the same entry in both maps.
bool RegistryStore::NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string UserSettingsFile() {
  return JoinPath(JoinPath(ConfigHomeDirectory(), "Kestrane"), "Velmora.reg");
}

bool RegistryStore::HasKey(const std::string& key) const { return keys_.count(key) != 0; }

void RegistryStore::CreateKey(const std::string& key) { keys_[key]; }

const RegValue* RegistryStore::Find(const std::string& key, const std::string& name) const {
  auto k = keys_.find(key);
  if (k == keys_.end()) return nullptr;
  auto v = k->second.find(name);
  return v == k->second.end() ? nullptr : &v->second;
}

void RegistryStore::Set(const std::string& key, const std::string& name, RegValue value) {
  keys_[key][name] = std::move(value);
}

// Parses into a local map and assigns keys_ only at the end, so a rejected text leaves keys_ as it
// was.
bool RegistryStore::Parse(const std::string& input) {
  std::string text = SettingsFileText(input);
  std::istringstream lines(text);
  std::string line;
  bool sawHeader = false;
  std::string key;
  bool inKey = false;
  decltype(keys_) parsed;
  while (std::getline(lines, line)) {
    line = TrimRight(line);
    if (line.empty() || line[0] == ';') continue;
    if (!sawHeader) {
      if (line != "REGEDIT4" && line != "Windows Registry Editor Version 5.00") return false;
      sawHeader = true;
      continue;
    }
    if (line.front() == '[') {
      // Rejects an unclosed bracket, "[]", and "[-...]", which is the syntax for deleting a key.
      if (line.back() != ']' || line.size() < 3 || line[1] == '-') return false;
      key = line.substr(1, line.size() - 2);
      if (key.rfind(kRootPrefix, 0) == 0) key = key.substr(strlen(kRootPrefix));
      // A key that appears twice in the file merges with its earlier section. A repeated value
      // name keeps the last value.
      parsed[key];
      inKey = true;
      continue;
    }
    if (!inKey) return false;
    size_t pos = 0;
    std::string name;
    // '@' names the default value, which is kept under the empty name.
    if (line[0] == '@') {
      pos = 1;
    } else {
      auto quoted = ReadQuoted(line, pos);
      if (!quoted) return false;
      name = *quoted;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    if (line.compare(pos, std::string::npos, "-") == 0) continue;  // a deletion: nothing to load
    RegValue value;
    if (line[pos] == '"') {
      auto quoted = ReadQuoted(line, pos);
      if (!quoted || pos != line.size()) return false;
      value.type = RegValue::Type::kString;
      value.text = *quoted;
    } else if (line.compare(pos, 6, "dword:") == 0) {
      auto number = ParseDword(line.substr(pos + 6));
      if (!number) return false;
      value.type = RegValue::Type::kDword;
      value.dword = *number;
    } else if (line.compare(pos, 3, "hex") == 0) {
      // Every hex form is kept as raw text, continuation lines included, and Serialize writes it
      // back unchanged.
      value.type = RegValue::Type::kOther;
      value.text = line.substr(pos);
      while (!value.text.empty() && value.text.back() == '\\') {
        // A continuation at the end of the file continues nothing; kept, it would swallow the
        // value written after it at the next save.
        if (!std::getline(lines, line)) {
          value.text.pop_back();
          break;
        }
        // Each continuation line is joined with a newline, so the value is written back on the
        // same lines it was read from.
        value.text.append("\n").append(TrimRight(line));
      }
    } else {
      return false;
    }
    parsed[key][name] = std::move(value);
  }
  // A text with only blank lines and comments has no header and is rejected.
  if (!sawHeader) return false;
  keys_ = std::move(parsed);
  return true;
}

RegistryStore::LoadResult RegistryStore::Load() {
  keys_.clear();
  loadError_ = 0;
  std::string content;
  bool tooLarge = false;
  try {
    // Never blocks: a FIFO or a device in the file's place is refused below, not waited on.
    UniqueFd fd(open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // A missing file returns before any logging, so the caller can start from defaults.
    if (!fd && errno == ENOENT) return LoadResult::kMissing;
    if (!fd) throw std::system_error(errno, std::generic_category());
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) throw std::system_error(errno, std::generic_category());
    // A directory, FIFO or device is refused, with EISDIR as the recorded error.
    if (!S_ISREG(st.st_mode)) throw std::system_error(EISDIR, std::generic_category());
    // One byte more than allowed tells a file that is too large, even one that grows meanwhile.
    tooLarge = static_cast<uint64_t>(st.st_size) > kMaxFileBytes;
    if (!tooLarge) {
      // Reads at most one byte past the limit. E.g. a file that grew from 1 MiB to 2 MiB after
      // fstat yields 1 MiB + 1 bytes and counts as too large.
      content.resize(kMaxFileBytes + 1);
      content.resize(ReadFull(fd.get(), content.data(), content.size(), path_));
      tooLarge = content.size() > kMaxFileBytes;
    }
  } catch (const std::system_error& e) {
    // Kept so that a save-mode caller can name the cause in its message.
    loadError_ = e.code().value();
    LogMessage("settings: cannot read %s: %s", path_.c_str(), SystemErrorText(loadError_).c_str());
    return LoadResult::kUnreadable;
  }
  if (tooLarge) {
    LogMessage("settings: %s is larger than %zu bytes, not a settings file; using defaults",
               path_.c_str(), kMaxFileBytes);
    // A file that is too large counts as malformed, so a save-mode CRegistryHelper moves it aside
    // instead of refusing to save.
    return LoadResult::kMalformed;
  }
  if (Parse(content)) return LoadResult::kOk;
  // Left as it is: whoever may write the store decides what becomes of it.
  LogMessage("settings: %s is malformed; using defaults", path_.c_str());
  return LoadResult::kMalformed;
}

std::string RegistryStore::Serialize() const {
  // Always writes the REGEDIT4 header as UTF-8 text, even when the file read had the version 5.00
  // header or was UTF-16.
  std::string out = "REGEDIT4\n";
  for (const auto& [key, values] : keys_) {
    out.append("\n[").append(key).append("]\n");
    for (const auto& [name, value] : values) {
      if (name.empty()) {
        out += "@=";
      } else {
        out.append("\"").append(Escape(name)).append("\"=");
      }
      char hex[16];
      switch (value.type) {
        case RegValue::Type::kString:
          out.append("\"").append(Escape(value.text)).append("\"");
          break;
        case RegValue::Type::kDword:
          // E.g. 100 becomes dword:00000064. Eight digits and the terminator fit in hex[16].
          snprintf(hex, sizeof hex, "%08x", value.dword);
          out += std::string("dword:") + hex;
          break;
        case RegValue::Type::kOther:
          out += value.text;
          break;
      }
      out += "\n";
    }
  }
  return out;
}

SaveResult RegistryStore::Save() const {
  try {
    WriteFileAtomically(path_, Serialize());
    return {};
  } catch (const std::system_error& e) {
    LogMessage("settings: cannot save %s: %s", path_.c_str(),
               SystemErrorText(e.code().value()).c_str());
    // what() names the failed step, e.g. "cannot replace settings file ...", followed by the
    // system error text.
    return {false, e.what()};
  }
}
