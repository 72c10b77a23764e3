// A per-user typed key-value store kept in one text file of REGEDIT4 syntax:
//
//   REGEDIT4
//
//   [Software\Kestrane\Velmora\AVI]
//   "Quality"=dword:00000064
//   "Output Folder"="/home/u/Videos"
//
// String and dword values keep their types; other value types are carried through unchanged.
// Key and value names compare without regard to ASCII letter case. Saving replaces the file
// atomically (temporary file, sync, rename). Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// What became of a save: done, or why not, e.g. "cannot write settings file
// /home/u/.config/Kestrane/Velmora.reg: No space left on device".
struct SaveResult {
  bool ok = true;
  std::string error;
  explicit operator bool() const { return ok; }
};

struct RegValue {
  enum class Type { kString, kDword, kOther };
  Type type = Type::kString;
  std::string text;     // kString: the text; kOther: the raw text after '='
  uint32_t dword = 0;  // kDword
};

class RegistryStore {
 public:
  enum class LoadResult { kOk, kMissing, kUnreadable, kMalformed };

  explicit RegistryStore(std::string path) : path_(std::move(path)) {}

  // Reads the file (UTF-8 or UTF-16). A malformed file is left untouched and the store stays
  // empty.
  LoadResult Load();

  bool HasKey(const std::string& key) const;
  void CreateKey(const std::string& key);
  const RegValue* Find(const std::string& key, const std::string& name) const;
  void Set(const std::string& key, const std::string& name, RegValue value);

  // Writes the whole store. On failure the file stays as it was, the cause is logged and
  // returned.
  SaveResult Save() const;
  // The file text of the current contents.
  std::string Serialize() const;
  // Parses file text into the store; false when it is not a valid settings file.
  bool Parse(const std::string& text);

  const std::string& path() const { return path_; }
  // The errno of the last Load that gave kUnreadable.
  int loadError() const { return loadError_; }

 private:
  struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using Values = std::map<std::string, RegValue, NoCaseLess>;

  std::string path_;
  int loadError_ = 0;
  std::map<std::string, Values, NoCaseLess> keys_;
};

// ${XDG_CONFIG_HOME:-~/.config}/Kestrane/Velmora.reg
std::string UserSettingsFile();
