// The main window's persistent values and the load and save of every setting.
#pragma once

#include <cstdint>
#include <string>

#include "formats/registry_store.h"

class CRegistryHelper;
class FormatCatalogue;

inline constexpr const char* kSettingsKey = "Software\\Kestrane\\Velmora";

struct MainSettings {
  std::string inputFolder;   // initial folder of the "Add Files" dialog
  std::string outputFolder;  // folder that receives the converted files
  int32_t formatId = 0;
  bool addFilesHintPending = true;
  bool convertHintPending = true;
};

// The defaults: both folders the default folder, AVI, both hints pending.
MainSettings DefaultMainSettings();

// Exchanges the main values, then every format's choices, on the same key.
void ExchangeMainSettings(CRegistryHelper& key, MainSettings& settings,
                          FormatCatalogue& catalogue);

// Loads everything from the store file (the user's settings file when empty). Missing or
// unusable values keep their defaults; folders that no longer exist and a Format Id outside the
// catalogue fall back to the defaults.
MainSettings LoadAllSettings(FormatCatalogue& catalogue, const std::string& storeFile = {});

// Saves everything (every value, changed or not) and says whether that worked: on failure the
// settings file stays as it was and the result carries the cause for the user.
SaveResult SaveAllSettings(MainSettings& settings, FormatCatalogue& catalogue,
                           const std::string& storeFile = {});
