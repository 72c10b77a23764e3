/*
 * Shows the files of a crash report or run log, one read-only tab each, so the user can read them,
 * and offers to keep them all as one .tar.gz archive. The constructor builds the whole window from
 * the request it copies into request_. The Save button leads to AskAndSave, which picks the
 * archive name and calls SaveTo. SaveTo passes request_.files to WriteTarGz. Nothing here sends
 * data anywhere.
 */
#include "tools/error_report/report_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "tools/error_report/tar_gz.h"

ErrorReportDialog::ErrorReportDialog(ReportRequest request, QWidget* parent)
    : QDialog(parent), request_(std::move(request)), tabs_(new QTabWidget(this)) {
  QString app = QString::fromStdString(request_.applicationName);
  setWindowTitle(app + tr(" Error Report"));
  auto* layout = new QVBoxLayout(this);
  QString intro = request_.onRequest
                      ? tr("%1 wrote this log. You can keep it as one archive and pass it on "
                           "to whoever helps you; nothing is sent anywhere.")
                      : tr("%1 stopped because of an error and wrote this report. You can keep "
                           "the files as one archive; nothing is sent anywhere.");
  auto* label = new QLabel(intro.arg(app), this);
  label->setWordWrap(true);
  layout->addWidget(label);

  // Each file gets its own tab, in request order. The tab shows the file name, and its tooltip
  // keeps the full path.
  for (const std::string& path : request_.files) {
    auto* view = new QPlainTextEdit(this);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setPlainText(ReadReportText(path));
    QString name = QString::fromStdString(path);
    tabs_->addTab(view, QFileInfo(name).fileName());
    // count() - 1 is the index of the tab that was just added.
    tabs_->setTabToolTip(tabs_->count() - 1, name);
  }
  layout->addWidget(tabs_, 1);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* save = buttons->addButton(tr("Save Report…"), QDialogButtonBox::ActionRole);
  buttons->addButton(QDialogButtonBox::Close);
  // The lambda runs on the dialog itself. The Close button only sends rejected, which closes the
  // dialog with reject.
  connect(save, &QPushButton::clicked, this, [this] { AskAndSave(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(760, 520);
}

bool ErrorReportDialog::SaveTo(const QString& archive, bool replace, QString* error) {
  std::string message;
  // The error text is set only when writing fails. On success *error stays as it was.
  if (WriteTarGz(archive.toStdString(), request_.files, replace, &message)) return true;
  *error = QString::fromStdString(message);
  return false;
}

void ErrorReportDialog::AskAndSave() {
  QString suggested = QString::fromStdString(FreeArchiveName(
      QDir::homePath().toStdString(), DefaultArchiveName(request_.applicationName)));
  QString archive = QFileDialog::getSaveFileName(this, tr("Save Report"), suggested,
                                                 tr("Compressed archives (*.tar.gz)"));
  // An empty name means the user cancelled, so nothing is written.
  if (archive.isEmpty()) return;
  // The file dialog asked about replacing the name it returned, not one with a suffix added.
  bool confirmed = archive.endsWith(QStringLiteral(".tar.gz"));
  // A typed "crash" becomes "crash.tar.gz", and replace is passed as false, because the file
  // dialog never checked that name.
  if (!confirmed) archive += QStringLiteral(".tar.gz");
  QString error;
  if (SaveTo(archive, confirmed, &error)) {
    QMessageBox::information(this, windowTitle(), tr("The report was saved as %1.").arg(archive));
  } else {
    QMessageBox::warning(this, windowTitle(), tr("The report could not be saved: %1").arg(error));
  }
}
