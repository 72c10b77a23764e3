// One key of the per-user settings store, opened either to load or to save. Every owner of
// persistent values has one exchange routine that names each value once and serves both ways.
// A save-mode key collects the values; Save writes the store file, and nothing is written
// without it. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/registry_store.h"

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
  // Save mode: writes the whole store file (this key, its subkeys and everything else it held).
  // On failure the file stays as it was and the result says why (logged too).
  SaveResult Save() const;

  // A key object for a subkey of this one, in the same mode.
  CRegistryHelper OpenSubKey(const std::string& name) const;

  // Save mode writes the value; load mode reads it into the variable and leaves it unchanged on
  // failure. Without a key they return false and touch nothing.
  bool ExchangeString(const std::string& name, std::string& text);
  bool ExchangeDword(const std::string& name, uint32_t& number);
  bool ExchangeDword(const std::string& name, int32_t& number);
  bool ExchangeBool(const std::string& name, bool& flag);

 private:
  struct Shared;
  CRegistryHelper(std::shared_ptr<Shared> store, std::string key, Mode mode);

  std::shared_ptr<Shared> store_;
  std::string key_;
  Mode mode_;
  // Why Save cannot write when the key could not be opened.
  SaveResult unsaved_{false, "cannot save settings: the settings key is not open"};
};
