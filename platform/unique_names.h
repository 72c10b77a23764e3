// Free names for temporary files and for outputs that must never replace an existing file.
#pragma once

#include <string>

// A free name "__XXXXXXXX__" (8 upper-case hex digits) in the temporary folder; the file is not
// created. Thread-safe.
std::string MakeTempFileName();

// `path` if no file of that name exists, else "<path without extension>(N)<extension>" with the
// first N from 1 that is free.
std::string MakeUniqueOutputName(const std::string& path);
