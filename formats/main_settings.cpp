/*
 * Loads and saves the main window's values and every format's choices through one exchange routine
 * that works in either direction. After a load, it repairs values that no longer fit.
 */
#include "formats/main_settings.h"

#include "diag/log.h"
#include "formats/format_catalogue.h"
#include "formats/registry_helper.h"
#include "platform/paths.h"

MainSettings DefaultMainSettings() {
  MainSettings s;
  // Both folders start at DefaultFolder; the other fields keep their declared defaults.
  s.inputFolder = s.outputFolder = DefaultFolder();
  return s;
}

void ExchangeMainSettings(CRegistryHelper& key, MainSettings& settings,
                          FormatCatalogue& catalogue) {
  if (!key.IsOpen()) return;
  key.ExchangeString("Input Folder", settings.inputFolder);
  key.ExchangeString("Output Folder", settings.outputFolder);
  // Load and save use the same value names, so a value saved here is found again by the next load.
  key.ExchangeDword("Format Id", settings.formatId);
  key.ExchangeBool("LaunchAddFilesBalloonTooltip", settings.addFilesHintPending);
  key.ExchangeBool("LaunchConvertBalloonTooltip", settings.convertHintPending);
  catalogue.ExchangeAllFormats(key);
}

MainSettings LoadAllSettings(FormatCatalogue& catalogue, const std::string& storeFile) {
  MainSettings settings = DefaultMainSettings();
  {
    CRegistryHelper key(kSettingsKey, CRegistryHelper::Mode::kLoad, storeFile);
    ExchangeMainSettings(key, settings, catalogue);
  }
  if (!DirectoryExists(settings.inputFolder)) settings.inputFolder = DefaultFolder();
  if (!DirectoryExists(settings.outputFolder)) settings.outputFolder = DefaultFolder();
  // Example: a stored Format Id of 13 or -1 is logged and becomes 0, AVI.
  if (settings.formatId < 0 || settings.formatId >= catalogue.GetFormatCount()) {
    LogMessage("settings: Format Id %d is not in the catalogue, using 0", settings.formatId);
    settings.formatId = 0;
  }
  return settings;
}

SaveResult SaveAllSettings(MainSettings& settings, FormatCatalogue& catalogue,
                           const std::string& storeFile) {
  CRegistryHelper key(kSettingsKey, CRegistryHelper::Mode::kSave, storeFile);
  ExchangeMainSettings(key, settings, catalogue);
  return key.Save();
}
