// The text of a settings file, whatever encoding it was saved in.
#pragma once

#include <string>

// The bytes of a settings file as UTF-8 text: UTF-8 with or without its byte-order mark, or
// UTF-16 with its byte-order mark (little- or big-endian), as the registry editor writes it
// ("Windows Registry Editor Version 5.00"). Invalid sequences become U+FFFD.
std::string SettingsFileText(const std::string& bytes);
