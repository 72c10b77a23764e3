// The "Advanced Settings" window and the owner of the format catalogue. The main window keeps one
// object for its whole life, reaches the formats through it and saves them through it; each
// DoModal builds the window's controls and the thirteen options panels again from the current
// choices, so only OK changes them. Interface thread only.
#pragma once

#include <vector>

#include <QString>

#include "formats/format_catalogue.h"
#include "skin/dialogs.h"

class CFormatOptionsPanel;
class CNiceButton;
class CNiceLabel;
class CNiceTab;
class CRegistryHelper;

class CAdvSettingsDialog : public CNiceDialog {
  Q_OBJECT

 public:
  static constexpr int kHelpButtonId = 9;
  static constexpr int kSystemMenuLimit = 50;

  explicit CAdvSettingsDialog(QWidget* parent = nullptr);
  ~CAdvSettingsDialog() override;

  FormatCatalogue& Catalogue() { return catalogue_; }
  int GetFormatCount() const { return catalogue_.GetFormatCount(); }
  OutputFormatOptionsPage& GetFormat(int index) { return catalogue_.GetFormat(index); }
  void ExchangeAllFormats(CRegistryHelper& key) { catalogue_.ExchangeAllFormats(key); }

  // The tab selected when the window next opens (the main window's current Format Id).
  void SetInitialTab(int index) { initialTab_ = index; }
  // Where the help pages are (the folder beside the program unless changed).
  void SetHelpFolder(const QString& folder) { helpFolder_ = folder; }

  // Builds the window, runs it modally and takes it down again; QDialog::Accepted after OK.
  int DoModal();
  // The first half of DoModal without the modal loop: builds the controls and shows the window.
  // It closes through OK, Cancel or close() like the modal one.
  void OpenWindow();

  // false: every panel from its format's choices; true: every panel into them. Catalogue order.
  void DoDataExchange(bool saveAndValidate);
  // Opens the help topic of the shown tab, or the default page for a format without one;
  // "Failed to launch help." when that fails. The window stays open.
  void OnHelp();

  // The live window's parts; empty or nullptr while the window is not open.
  CNiceTab* TabStrip() const { return tabs_; }
  const std::vector<CFormatOptionsPanel*>& Panels() const { return panels_; }
  CNiceButton* HelpButton() const { return help_; }
  CNiceButton* OkButton() const { return ok_; }
  CNiceButton* CancelButton() const { return cancel_; }
  CNiceLabel* TitleLabel() const { return title_; }
  CNiceLabel* CreditLabel() const { return credit_; }

 public slots:
  void accept() override;
  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnInitDialog();
  void TakeDownControls();

  FormatCatalogue catalogue_;
  int initialTab_ = 0;
  QString helpFolder_;
  CNiceButton* help_ = nullptr;
  CNiceLabel* title_ = nullptr;
  CNiceLabel* credit_ = nullptr;
  CNiceButton* ok_ = nullptr;
  CNiceButton* cancel_ = nullptr;
  CNiceTab* tabs_ = nullptr;
  std::vector<CFormatOptionsPanel*> panels_;
};
