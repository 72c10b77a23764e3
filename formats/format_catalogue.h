// Owns the thirteen format objects in Format Id order for the program's whole life.
// Not thread-safe: used on the thread that owns it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formats/output_format.h"

class CRegistryHelper;

class FormatCatalogue {
 public:
  static constexpr int kFormatCount = 13;

  FormatCatalogue();  // every format at its defaults

  int GetFormatCount() const { return kFormatCount; }
  // index must lie in 0..12.
  OutputFormatOptionsPage& GetFormat(int index) { return *formats_.at(index); }
  const OutputFormatOptionsPage& GetFormat(int index) const { return *formats_.at(index); }

  // Format Id for a short name (any letter case) or a decimal Format Id; -1 when unknown.
  int FindFormat(const std::string& nameOrId) const;

  // Loads or saves every format's choices under the subkey named by its short name.
  void ExchangeAllFormats(CRegistryHelper& key);

 private:
  std::vector<std::unique_ptr<OutputFormatOptionsPage>> formats_;
};
