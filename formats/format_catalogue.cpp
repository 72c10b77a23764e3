/*
 * Builds the thirteen format pages in a fixed order whose position is the Format Id. It looks a
 * format up by short name or number, and gives each page its own settings subkey for load or save.
 */
#include "formats/format_catalogue.h"

#include <strings.h>

#include <charconv>

#include "formats/format_pages.h"
#include "formats/registry_helper.h"

FormatCatalogue::FormatCatalogue() {
  // Push order is the Format Id (AVI 0, MP4 8, WMA 12), and FindFormat and the stored Format Id
  // rely on it.
  formats_.push_back(std::make_unique<AviPage>());
  formats_.push_back(std::make_unique<WmvPage>());
  formats_.push_back(std::make_unique<AsfPage>());
  formats_.push_back(std::make_unique<MpegPage>());
  formats_.push_back(std::make_unique<Mpeg2Page>());
  formats_.push_back(std::make_unique<MovPage>());
  formats_.push_back(std::make_unique<_3gpPage>());
  formats_.push_back(std::make_unique<RmPage>());
  formats_.push_back(std::make_unique<Mp4Page>());
  formats_.push_back(std::make_unique<Mp3Page>());
  formats_.push_back(std::make_unique<AacPage>());
  formats_.push_back(std::make_unique<WavPage>());
  formats_.push_back(std::make_unique<WmaPage>());
}

int FormatCatalogue::FindFormat(const std::string& nameOrId) const {
  for (int i = 0; i < kFormatCount; ++i) {
    if (strcasecmp(formats_[i]->GetShortName(), nameOrId.c_str()) == 0) return i;
  }
  int id = -1;
  const char* end = nameOrId.data() + nameOrId.size();
  // A name match comes first; otherwise the whole text must be an in-range decimal: "mp4" and "8"
  // give 8, while "8x", "-1" and "13" give -1.
  auto [ptr, ec] = std::from_chars(nameOrId.data(), end, id);
  if (ec == std::errc() && ptr == end && id >= 0 && id < kFormatCount) return id;
  return -1;
}

void FormatCatalogue::ExchangeAllFormats(CRegistryHelper& key) {
  if (!key.IsOpen()) return;
  for (auto& format : formats_) {
    // A subkey that fails to open is skipped by the page's own ExchangeSettings.
    CRegistryHelper subkey = key.OpenSubKey(format->GetShortName());
    format->ExchangeSettings(subkey);
  }
}
