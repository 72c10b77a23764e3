// The error reporter's window: shows the report and the log, and keeps them as one archive
// where the user chooses. Lives on the GUI thread.
#pragma once

#include <QDialog>

#include "tools/error_report/report_files.h"

class QTabWidget;

class ErrorReportDialog : public QDialog {
 public:
  explicit ErrorReportDialog(ReportRequest request, QWidget* parent = nullptr);

  // Writes the archive to `archive`; an existing file is replaced only with `replace` (the user
  // confirmed it in the file dialog). False with `error` set.
  bool SaveTo(const QString& archive, bool replace, QString* error);

  QTabWidget* tabs() const { return tabs_; }

 private:
  void AskAndSave();

  ReportRequest request_;
  QTabWidget* tabs_;
};
