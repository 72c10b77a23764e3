// The program's main window: the skinned layout with its behaviour. It owns the input list, the
// advanced settings dialog that holds the formats with the user's choices and the main settings
// (loaded at construction, saved at destruction), shows the selected input's facts and middle
// frame, plays the preview, and runs its idle steps whenever the event queue has drained. Interface
// thread only.
#pragma once

#include <string>
#include <vector>

#include <QTimer>

#include "app/adv_settings_dialog.h"
#include "app/nice_velmora_dlg.h"
#include "formats/format_catalogue.h"
#include "formats/main_settings.h"
#include "media/file_facts.h"

class FileFactsReader;

class CVelmoraDlg : public CNiceVelmoraDlg {
  Q_OBJECT

 public:
  // Loads the settings from storeFile (the user's settings file when empty).
  explicit CVelmoraDlg(const std::string& storeFile = {}, QWidget* parent = nullptr);
  // Saves the settings.
  ~CVelmoraDlg() override;

  // Builds the window: layout, formats, folders, then the inputs that were waiting for it.
  void Create();
  bool IsCreated() const { return created_; }

  // Appends inputs (file paths or links); before Create they wait as pending inputs.
  void AddInputs(const std::vector<std::string>& entries);
  // The Add Files dialog; its chosen files go to AddInputs.
  void ShowAddFilesDialog();
  // Files and folders dropped on the window.
  void AddDroppedUrls(const QList<QUrl>& urls);
  // Shows the selected entry's facts when the selection changed since the last call.
  void UpdateFileFacts();
  // Stores the quality slider's value in the current format and shows the size estimate;
  // without forced, only when the value changed.
  void UpdateSizeEstimate(bool forced);
  // Plays the selected entry in the preview (not a link).
  void PlaySelected();
  void SelectFormat(int index);
  void SetOutputFolder(const std::string& path);
  // The idle steps: the size estimate and quality write-back, then the selection's facts.
  void RunIdleSteps();
  // Ends the window (close button, Escape, the window manager's close).
  void OnCancel();

  const std::vector<std::string>& Inputs() const { return inputs_; }
  const std::vector<std::string>& PendingInputs() const { return pendingInputs_; }
  int SelectedIndex() const { return selectedIndex_; }
  // The facts of the selection are still being read.
  bool FactsPending() const;
  FormatCatalogue& Catalogue() { return formatPages_.Catalogue(); }
  CAdvSettingsDialog& FormatPages() { return formatPages_; }
  MainSettings& Settings() { return settings_; }
  int FormatId() const { return settings_.formatId; }

 signals:
  // The selection's facts have been shown.
  void factsShown();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void reject() override;

 private:
  void OnCommand(int id);
  void OnFactsRead(const FileFacts& facts);
  void ShowFactsNotAvailable();
  void BrowseOutputFolder();
  void OpenHelp();
  void ShowAdvancedSettings();
  void ShowAbout();
  bool SelectionIsFile(int index) const;

  std::string storeFile_;
  CAdvSettingsDialog formatPages_;  // owns the formats and their choices for the window's life
  MainSettings settings_;
  std::vector<std::string> inputs_;
  std::vector<std::string> pendingInputs_;
  int selectedIndex_ = -1;
  int64_t selectedSize_ = -1;  // bytes of the entry at selectedIndex_; -1 while unknown
  bool created_ = false;
  bool idleRunning_ = false;
  FileFactsReader* factsReader_ = nullptr;
  QTimer factsSlow_;  // shows "n/a" while a slow file is still being read
};
