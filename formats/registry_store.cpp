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
#include <vector>

#include "diag/log.h"
#include "formats/registry_text.h"
#include "platform/paths.h"

namespace {

constexpr const char* kRootPrefix = "HKEY_CURRENT_USER\\";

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

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (!dir.empty() && !MakeDirectories(dir)) return false;
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  int saved = errno;
  close(fd);
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    saved = ok ? errno : saved;
    unlink(tmp.c_str());
    errno = saved;
    return false;
  }
  if (!dir.empty()) {
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      fsync(dfd);
      close(dfd);
    }
  }
  return true;
}

}  // namespace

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
      if (line.back() != ']' || line.size() < 3 || line[1] == '-') return false;
      key = line.substr(1, line.size() - 2);
      if (key.rfind(kRootPrefix, 0) == 0) key = key.substr(strlen(kRootPrefix));
      parsed[key];
      inKey = true;
      continue;
    }
    if (!inKey) return false;
    size_t pos = 0;
    std::string name;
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
      value.type = RegValue::Type::kOther;
      value.text = line.substr(pos);
      while (!value.text.empty() && value.text.back() == '\\' && std::getline(lines, line)) {
        value.text.append("\n").append(TrimRight(line));
      }
    } else {
      return false;
    }
    parsed[key][name] = std::move(value);
  }
  if (!sawHeader) return false;
  keys_ = std::move(parsed);
  return true;
}

RegistryStore::LoadResult RegistryStore::Load() {
  keys_.clear();
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return LoadResult::kMissing;
  std::string content;
  struct stat st {};
  bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && !S_ISREG(st.st_mode)) errno = EISDIR;
  char buf[65536];
  while (ok) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    content.append(buf, static_cast<size_t>(n));
  }
  int saved = errno;
  if (fd >= 0) close(fd);
  if (!ok) {
    if (fd >= 0 && saved == 0) saved = EISDIR;
    LogMessage("settings: cannot read %s: %s", path_.c_str(), SystemErrorText(saved).c_str());
    return LoadResult::kUnreadable;
  }
  if (Parse(content)) return LoadResult::kOk;
  // Left as it is: whoever may write the store decides what becomes of it.
  LogMessage("settings: %s is malformed; using defaults", path_.c_str());
  return LoadResult::kMalformed;
}

std::string RegistryStore::Serialize() const {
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

bool RegistryStore::Save() const { return WriteFileAtomically(path_, Serialize()); }
