// One key of the per-user settings store, opened either to load or to save. Every owner of
// persistent values has one exchange routine that names each value once and serves both ways.
// A save-mode key writes the store file when the last key object of that store goes away.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class RegistryStore;

class CRegistryHelper {
 public:
  enum class Mode { kLoad, kSave };

  // Opens `subkey` (e.g. "Software\\Kestrane\\Velmora") in the store file (the user's settings
  // file when empty). Load mode needs an existing key; save mode creates it.
  CRegistryHelper(const std::string& subkey, Mode mode, const std::string& storeFile = {});
  ~CRegistryHelper();
  CRegistryHelper(CRegistryHelper&&) noexcept;
  CRegistryHelper& operator=(CRegistryHelper&&) = delete;
  CRegistryHelper(const CRegistryHelper&) = delete;

  bool IsOpen() const { return store_ != nullptr; }
  bool IsSaving() const { return mode_ == Mode::kSave; }
  // A key object for a subkey of this one, in the same mode.
  CRegistryHelper OpenSubKey(const std::string& name) const;

  // Save mode writes the value; load mode reads it into the variable and leaves it unchanged on
  // failure. Without a key they return false and touch nothing.
  bool ExchangeString(const std::string& name, std::string& text);
  bool ExchangeDword(const std::string& name, uint32_t& number);
  bool ExchangeDword(const std::string& name, int32_t& number);
  bool ExchangeBool(const std::string& name, bool& flag);

  // Save mode: writes the store file now instead of when the last key object goes away. False
  // (errno set when the write itself failed) when nothing could be written: the key could not be
  // opened, or the file could not be replaced.
  bool Commit();

 private:
  struct Shared;
  CRegistryHelper(std::shared_ptr<Shared> store, std::string key, Mode mode);

  std::shared_ptr<Shared> store_;
  std::string key_;
  Mode mode_;
};
