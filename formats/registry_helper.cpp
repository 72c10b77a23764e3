/*
 * Opens one key of the settings store for loading or saving and moves values between caller
 * variables and that key. The constructor loads the whole file into a store that the key shares,
 * through Shared, with every subkey opened from it, so values exchanged through any of them are
 * written by one Save. A key whose store could not be used is left not open: its exchanges return
 * false, and Save reports unsaved_.
 */
#include "formats/registry_helper.h"

#include "diag/log.h"
#include "formats/registry_store.h"
#include "formats/settings_backup.h"

// The parsed store shared by a key and its subkeys.
struct CRegistryHelper::Shared {
  RegistryStore store;

  explicit Shared(const std::string& path) : store(path) {}
};

CRegistryHelper::CRegistryHelper(const std::string& subkey, Mode mode,
                                 const std::string& storeFile)
    : key_(subkey), mode_(mode) {
  auto shared = std::make_shared<Shared>(storeFile.empty() ? UserSettingsFile() : storeFile);
  RegistryStore::LoadResult loaded = shared->store.Load();
  if (mode == Mode::kSave) {
    // An unreadable file is not replaced: what cannot be read may still be the user's.
    if (loaded == RegistryStore::LoadResult::kUnreadable) {
      unsaved_ = {false, "cannot save settings: settings file " + shared->store.path() +
                             " cannot be read (" + SystemErrorText(shared->store.loadError()) +
                             ") and is kept as it is"};
      return;
    }
    // A rejected file is kept aside, never replaced, before the save writes a new one.
    if (loaded == RegistryStore::LoadResult::kMalformed &&
        KeepRejectedSettingsAside(shared->store.path()).empty()) {
      unsaved_ = {false, "cannot save settings: settings file " + shared->store.path() +
                             " is not valid and cannot be kept aside, so it is kept as it is"};
      return;
    }
    // Reached for a missing file or one just moved aside. Load left the store empty then, so the
    // save writes a new file holding only this session's values.
    shared->store.CreateKey(subkey);
  } else if (loaded != RegistryStore::LoadResult::kOk || !shared->store.HasKey(subkey)) {
    // Load mode opens only a parsed file that already has the key. Otherwise store_ stays null and
    // callers keep their defaults.
    return;
  }
  store_ = std::move(shared);
}

CRegistryHelper::CRegistryHelper(std::shared_ptr<Shared> store, std::string key, Mode mode)
    : store_(std::move(store)), key_(std::move(key)), mode_(mode) {}

CRegistryHelper::~CRegistryHelper() = default;
CRegistryHelper::CRegistryHelper(CRegistryHelper&&) noexcept = default;

SaveResult CRegistryHelper::Save() const {
  if (!IsSaving()) return {false, "cannot save settings: the key was opened for loading"};
  if (!store_) return unsaved_;
  return store_->store.Save();
}

CRegistryHelper CRegistryHelper::OpenSubKey(const std::string& name) const {
  std::string path = key_ + "\\" + name;
  // A subkey of a key that is not open is not open either.
  if (!store_) return CRegistryHelper(nullptr, path, mode_);
  if (IsSaving()) {
    // Save mode creates the subkey even when no value is exchanged through it, so an empty section
    // is written.
    store_->store.CreateKey(path);
  } else if (!store_->store.HasKey(path)) {
    return CRegistryHelper(nullptr, path, mode_);
  }
  return CRegistryHelper(store_, path, mode_);
}

bool CRegistryHelper::ExchangeString(const std::string& name, std::string& text) {
  if (!store_) return false;
  if (IsSaving()) {
    // Replaces any earlier value of this name, whatever its type.
    store_->store.Set(key_, name, RegValue{RegValue::Type::kString, text, 0});
    return true;
  }
  const RegValue* value = store_->store.Find(key_, name);
  // A dword stored under this name is not turned into text.
  if (!value || value->type != RegValue::Type::kString) return false;
  text = value->text;
  return true;
}

bool CRegistryHelper::ExchangeDword(const std::string& name, uint32_t& number) {
  if (!store_) return false;
  if (IsSaving()) {
    store_->store.Set(key_, name, RegValue{RegValue::Type::kDword, {}, number});
    return true;
  }
  const RegValue* value = store_->store.Find(key_, name);
  if (!value) return false;
  if (value->type == RegValue::Type::kDword) {
    number = value->dword;
    return true;
  }
  if (value->type != RegValue::Type::kString) return false;
  // A number stored as text: leading blanks, then decimal digits.
  size_t pos = value->text.find_first_not_of(" \t");
  if (pos == std::string::npos || value->text[pos] < '0' || value->text[pos] > '9') return false;
  uint32_t parsed = 0;
  for (; pos < value->text.size() && value->text[pos] >= '0' && value->text[pos] <= '9'; ++pos) {
    parsed = parsed * 10 + static_cast<uint32_t>(value->text[pos] - '0');
  }
  number = parsed;
  return true;
}

bool CRegistryHelper::ExchangeDword(const std::string& name, int32_t& number) {
  // Bit for bit: -1 is stored as 0xffffffff and read back as -1.
  uint32_t raw = static_cast<uint32_t>(number);
  if (!ExchangeDword(name, raw)) return false;
  number = static_cast<int32_t>(raw);
  return true;
}

bool CRegistryHelper::ExchangeBool(const std::string& name, bool& flag) {
  // Stored as 1 or 0; any nonzero number read, such as 7, gives true.
  uint32_t raw = flag ? 1 : 0;
  if (!ExchangeDword(name, raw)) return false;
  flag = raw != 0;
  return true;
}
