// The small windows of the program: the list of converted files that ends every run, the notice
// for a Flash movie the encoder could not convert, and the About box. Interface thread only.
#pragma once

#include <string>
#include <vector>

#include <QDialog>
#include <QIcon>

#include "skin/dialogs.h"

class CNiceButton;
class CNiceLabel;
class CHyperLink;
class QListWidget;
class QSystemTrayIcon;

// The program's icon.
QIcon AppIcon();

class CSuccessDlg : public CNiceDialog {
  Q_OBJECT

 public:
  explicit CSuccessDlg(QWidget* parent = nullptr);

  // Full paths of the converted files, in the order of the run; line i stands for output i.
  std::vector<std::string> outputs;
  // "No files were converted.", "1 file was converted.", ...
  QString statusText;
  // The completion notice in the notification area, removed once the user turns to this dialog.
  bool trayIconShown = false;
  void SetTrayIcon(QSystemTrayIcon* icon) { trayIcon_ = icon; }

  // Fills the controls from the fields; runs once, when the dialog is first shown.
  void InitDialog();
  void PlaySelected();
  void OpenSelectedFolder();

  QListWidget* List() const { return list_; }
  CNiceButton* PlayButton() const { return play_; }
  CNiceButton* OpenFolderButton() const { return openFolder_; }
  CNiceLabel* StatusLabel() const { return status_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString SelectedOutput() const;
  void OnActivated();

  QListWidget* list_;
  CNiceButton* play_;
  CNiceButton* openFolder_;
  CNiceButton* close_;
  CNiceLabel* status_;
  QSystemTrayIcon* trayIcon_ = nullptr;
  bool initialized_ = false;
};

// Ends with Accepted for the first button, Rejected for the second or a close.
class CSwfConverterDlg : public CNiceDialog {
  Q_OBJECT

 public:
  explicit CSwfConverterDlg(const QString& notice, QWidget* parent = nullptr);
  CNiceButton* FirstButton() const { return first_; }
  CNiceButton* SecondButton() const { return second_; }
  CNiceLabel* TextLabel() const { return text_; }

 private:
  CNiceButton* first_;
  CNiceButton* second_;
  CNiceLabel* text_;
};

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kFfmpegUrl = "https://ffmpeg.org/";

  explicit CAboutDlg(QWidget* parent = nullptr);
  CHyperLink* Link() const { return link_; }

 private:
  CHyperLink* link_;
};
