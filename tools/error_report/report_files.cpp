/*
 * Turns the reporter's command line into a ReportRequest, reads report and log files as text for
 * display, and writes the listed files into one archive. ParseReportArguments fills the request
 * that SaveReportArchive later reads. ReadReportText never fails; an open error comes back as text
 * to show.
 */
#include "tools/error_report/report_files.h"

#include <filesystem>

#include <QFile>
#include <QStringDecoder>

#include "tools/error_report/tar_gz.h"

bool ParseReportArguments(const std::vector<std::string>& args, ReportRequest* request,
                          std::string* error) {
  std::vector<std::string> rest;
  // --save-to may stand anywhere; it and its value are taken out before the remaining arguments
  // are counted.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--save-to") {
      if (i + 1 >= args.size()) {
        *error = "--save-to needs a folder or an archive name";
        return false;
      }
      request->saveTo = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() < 2) {
    *error = "usage: ErrorReport [--save-to PATH] APPLICATION (/s LOG | REPORT LOG...)";
    return false;
  }
  request->applicationName = rest[0];
  // Example: "App /s run.log" sets onRequest and gives files {run.log}, while "App crash.txt
  // run.log" keeps both as files. "App /s" alone fails below with no files.
  request->onRequest = rest[1] == "/s";
  request->files.assign(rest.begin() + (request->onRequest ? 2 : 1), rest.end());
  if (request->files.empty()) {
    *error = "no files given";
    return false;
  }
  return true;
}

QString ReadReportText(const std::string& path, qint64 limit) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    return QStringLiteral("(cannot read %1: %2)").arg(file.fileName(), file.errorString());
  }
  QByteArray bytes = file.read(limit);
  bool cut = !file.atEnd();
  QString text;
  if (bytes.startsWith("\xFF\xFE")) {
    auto decode = QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    text = decode(bytes.mid(2));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  } else {
    text = QString::fromUtf8(bytes);
  }
  if (cut) text += QStringLiteral("\n[… the file goes on; the archive holds all of it]\n");
  return text;
}

std::string DefaultArchiveName(const std::string& applicationName) {
  // Only the part before the first space is used, so "Editor 2.1" gives "Editor error
  // report.tar.gz". '/' and NUL become '_' so that the result stays a single file name.
  std::string name = applicationName.substr(0, applicationName.find(' '));
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "Velmora";
  return name + " error report.tar.gz";
}

std::string SaveReportArchive(const ReportRequest& request, const std::string& target,
                              std::string* error) {
  std::string archive = target;
  if (std::filesystem::is_directory(target)) {
    archive = FreeArchiveName(target, DefaultArchiveName(request.applicationName));
  }
  if (!WriteTarGz(archive, request.files, false, error)) return {};
  return archive;
}
