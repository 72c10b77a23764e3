/*
 * Builds help-page paths under a help folder and opens them in the desktop's browser. HelpPagePath
 * changes backslashes to slashes and refuses any topic that escapes the folder. OpenHelpPage
 * checks that the file exists before opening it, and it logs each failure.
 */
#include "app/help.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "diag/log.h"
#include "platform/paths.h"

QString DefaultHelpFolder() {
  return QDir(QString::fromStdString(ProgramDirectory())).filePath(QStringLiteral("help"));
}

QString HelpPagePath(const QString& folder, const char* topic) {
  QString relative = topic != nullptr ? QString::fromUtf8(topic) : QStringLiteral("index.htm");
  relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QString cleaned = QDir::cleanPath(relative);
  // cleanPath folds "Html/../x.htm" into "x.htm", so a cleaned path that still begins with ".." or
  // is absolute would point outside the folder; an empty topic string is refused the same way.
  if (cleaned.isEmpty() || cleaned.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(cleaned)) {
    return {};
  }
  return QDir(folder).filePath(cleaned);
}

bool OpenHelpPage(const QString& folder, const char* topic) {
  const QString path = HelpPagePath(folder, topic);
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    LogMessage("help page not found: %s", path.toUtf8().constData());
    return false;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
    LogMessage("cannot open help page %s", path.toUtf8().constData());
    return false;
  }
  return true;
}
