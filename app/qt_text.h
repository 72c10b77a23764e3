// Between the core's byte strings (file names as they are, texts in UTF-8) and Qt's strings.
#pragma once

#include <string>

#include <QFile>
#include <QString>

// A file name for the core: the bytes the system uses for it.
inline std::string ToFileName(const QString& name) { return QFile::encodeName(name).toStdString(); }
inline QString FromFileName(const std::string& name) {
  return QFile::decodeName(QByteArray::fromStdString(name));
}
inline QString FromUtf8(const std::string& text) { return QString::fromUtf8(text); }
