// The program's main window: the skinned layout with its behaviour. It owns the input list, the
// advanced settings dialog that holds the formats with the user's choices and the main settings
// (loaded at construction, saved at destruction), shows the selected input's facts and middle
// frame, plays the preview, and runs its idle steps whenever the event queue has drained. Interface
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QTimer>

#include "app/adv_settings_dialog.h"
#include "app/nice_velmora_dlg.h"
#include "engine/conversion_runner.h"
#include "formats/format_catalogue.h"
#include "formats/main_settings.h"
#include "media/file_facts.h"

class FileFactsReader;
class GuiReceiver;
class CSuccessDlg;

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
  // Links and file paths in text (pasted or dropped), one a line; other lines are ignored.
  void AddTextInputs(const QString& text);
  // The Add Link button: a one-line dialog for the address of a video page.
  void ShowAddLinkDialog();
  // The Add Watched Video button: looks for recently watched videos on a worker, then offers
  // them (OnWatchedVideos).
  void StartWatchedVideoSearchHere();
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
  // Not busy: ends the window (close button, Escape, the window manager's close). Busy: asks
  // whether to close anyway; on Yes cancels the run and ends the window at the run's end or
  // after 3 seconds, whichever comes first.
  void OnCancel();

  // Convert: starts a run of the whole list (the Add Files dialog first when the list is
  // empty); during a run, asks the run to cancel.
  void OnConvert();
  // One task per input, in list order, into the output folder in the current format.
  ConversionJob BuildConversionJob();
  void SetBusy(bool busy);
  bool IsBusy() const;
  // The status label shows text; with makeBase it also becomes the text the time lines follow.
  void SetStatus(const std::string& text, bool makeBase);
  // Writes every setting now; a failure is shown to the user once per window. True when saved.
  bool SaveSettings();

  // The run's reports, on the interface thread (GuiReceiver delivers them).
  void OnProgress(int percent);
  void OnStatus(const std::string& text);
  void OnTaskStarted();
  void OnTaskStopped();
  void OnProgressStage(int stage);
  void OnAllDone(ConversionJob& job);
  void OnWatchedVideos(WatchedVideoList& list);
  void ShowSwfNotice(const std::string& message);
  // Timer 1: the elapsed and remaining time under the base status.
  void OnTimeTick();
  // The idle steps 0 to 3; step is the idle count since the queue last had work.
  void OnIdle(int step);

  const std::vector<std::string>& Inputs() const { return inputs_; }
  const std::vector<std::string>& PendingInputs() const { return pendingInputs_; }
  int SelectedIndex() const { return selectedIndex_; }
  // The facts of the selection are still being read.
  bool FactsPending() const;
  FormatCatalogue& Catalogue() { return formatPages_.Catalogue(); }
  CAdvSettingsDialog& FormatPages() { return formatPages_; }
  MainSettings& Settings() { return settings_; }
  int FormatId() const { return settings_.formatId; }
  const std::string& BaseStatus() const { return baseStatus_; }
  int ProgressStage() const { return progressStage_; }
  bool Closing() const { return closing_; }
  bool TimeTimerActive() const { return timeTimer_.isActive(); }
  // Overrides the clock of the time lines (seconds since the epoch); tests only.
  void SetClockForTest(std::function<int64_t()> now) { now_ = std::move(now); }
  // Where the settings go; tests point it at a file that cannot be written.
  void SetStoreFile(const std::string& storeFile) { storeFile_ = storeFile; }

 signals:
  // The selection's facts have been shown.
  void factsShown();
  // The status label's text changed.
  void statusShown(const QString& text);
  // A run was started with this many tasks.
  void runStarted(int tasks);
  // The success dialog is about to run (it is open when the event loop runs next).
  void successShown(CSuccessDlg* dialog);
  // The completion notice went to the desktop (the window was not in front).
  void completionNotified(const QString& title, const QString& text);
  // A balloon hint was shown.
  void hintShown(const QString& title);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnCommand(int id);
  void OnFactsRead(const FileFacts& facts);
  void ShowFactsNotAvailable();
  void BrowseOutputFolder();
  void OpenHelp();
  void ShowAdvancedSettings();
  void ShowAbout();
  void EndWindow();
  void ShowCompletionNotice(const QString& text, CSuccessDlg& dialog);
  bool SelectionIsFile(int index) const;
  std::vector<std::string> TakeWatchedVideos(const std::vector<WatchedVideo>& videos);

  std::string storeFile_;
  CAdvSettingsDialog formatPages_;  // owns the formats and their choices for the window's life
  MainSettings settings_;
  std::vector<std::string> inputs_;
  std::vector<std::string> pendingInputs_;
  int selectedIndex_ = -1;
  int64_t selectedSize_ = -1;  // bytes of the entry at selectedIndex_; -1 while unknown
  bool created_ = false;
  bool idleRunning_ = false;
  int idleStep_ = 0;
  // The run.
  std::unique_ptr<GuiReceiver> receiver_;
  std::unique_ptr<ConversionRunner> runner_;
  std::string baseStatus_;
  bool closing_ = false;
  bool autoStart_ = false;
  bool autoStartQueued_ = false;  // the run of the command line's inputs starts next
  int progressStage_ = 0;
  int64_t taskStartTime_ = 0;
  int64_t remainingEstimate_ = 0;
  QTimer timeTimer_;   // timer 1: the time lines while a task runs
  QTimer closeTimer_;  // timer 2: the window ends 3 s after a confirmed close
  std::function<int64_t()> now_;
  bool saveFailureShown_ = false;
  bool saved_ = false;  // the settings were written at the window's end
  bool searching_ = false;  // a watched-video search will still report to receiver_
  // Picked watched videos copied out of a cache entry; removed with the input list they are in.
  std::unique_ptr<QTemporaryDir> watchedCopies_;
  FileFactsReader* factsReader_ = nullptr;
  QTimer factsSlow_;  // shows "n/a" while a slow file is still being read
};
