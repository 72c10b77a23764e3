// Writes files into one gzip-compressed tar archive (ustar), for keeping an error report.
#pragma once

#include <string>
#include <vector>

// Writes `files` (each under its own name, without folders) into `archive`. The archive is
// written beside its final place first and appears complete or not at all. An existing
// `archive` is replaced only when `replace` is true. False with `error` set on failure; a file
// of the list that cannot be read is a failure too.
bool WriteTarGz(const std::string& archive, const std::vector<std::string>& files, bool replace,
                std::string* error);

// `folder`/`name`, or with " (1)", " (2)"... before ".tar.gz" when that file exists.
std::string FreeArchiveName(const std::string& folder, const std::string& name);
