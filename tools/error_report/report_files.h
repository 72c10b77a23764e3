// What the error reporter was given: the application's name and the files to show and keep.
#pragma once

#include <string>
#include <vector>

#include <QString>

struct ReportRequest {
  std::string applicationName;
  std::vector<std::string> files;  // the crash report first, then the run log
  bool onRequest = false;          // "/s": the user asked for it; no crash happened
  std::string saveTo;              // --save-to: write the archive there without asking
};

// Parses the arguments (without the program name). False with `error` set on a usage error.
bool ParseReportArguments(const std::vector<std::string>& args, ReportRequest* request,
                          std::string* error);

// The text of a report or log file: UTF-16 with a byte-order mark, else UTF-8. At most
// `limit` bytes are read; a longer file says so at its end.
QString ReadReportText(const std::string& path, qint64 limit = 4 << 20);

// The default archive's file name, e.g. "Velmora error report.tar.gz".
std::string DefaultArchiveName(const std::string& applicationName);

// Writes the archive; `target` is a folder (a free default name is chosen in it) or the archive
// itself (never replaced). Returns the archive's path, or "" with `error` set.
std::string SaveReportArchive(const ReportRequest& request, const std::string& target,
                              std::string* error);
