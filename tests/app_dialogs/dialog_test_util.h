// Helpers for the dialog tests: answering message boxes, choosing in a skinned chooser, and
// recording what the desktop is asked to open.
#pragma once

#include <ostream>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "../skin/skin_test_util.h"
#include "skin/combo_box.h"

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

// Answers the message boxes that open while it lives with `answer`, and keeps what they said.
class MessageBoxAnswerer : public QObject {
 public:
  explicit MessageBoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
    connect(&timer_, &QTimer::timeout, this, &MessageBoxAnswerer::Poll);
    timer_.start(5);
  }
  struct Seen {
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
  };
  const std::vector<Seen>& Boxes() const { return seen_; }

 private:
  void Poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      QAbstractButton* def = box->defaultButton();
      seen_.push_back({box->text(), box->standardButtons(),
                       def != nullptr ? box->standardButton(def) : QMessageBox::NoButton});
      QAbstractButton* button = box->button(answer_);
      if (button != nullptr) {
        button->click();
      } else {
        box->reject();
      }
    }
  }
  QMessageBox::StandardButton answer_;
  QTimer timer_;
  std::vector<Seen> seen_;
};

// Takes over the desktop's opening of local files for the test's length and keeps the files.
class OpenedFiles : public QObject {
  Q_OBJECT

 public:
  OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
  ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  QStringList paths;

 public slots:
  void Open(const QUrl& url) { paths.push_back(url.toLocalFile()); }
};

// Chooses item `row` of a chooser as a user does: opens the list and clicks the item.
inline void ChooseItem(CCustomComboBox* combo, int row) {
  combo->ToggleList();
  CListBoxDialog* dialog = combo->ListDialog();
  if (dialog == nullptr) return;
  dialog->AnimateTo(1000);
  CCustomComboListBox* list = dialog->List();
  const QPoint at = list->visualItemRect(list->item(row)).center();
  Move(list->viewport(), at);
  Press(list->viewport(), at);
  Release(list->viewport(), at);
  Flush();
}

inline QStringList ChooserTexts(const CCustomComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->GetCount(); ++i) texts.push_back(combo->GetItem(i).text);
  return texts;
}
