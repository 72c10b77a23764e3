// The main window's conversion run: start and cancel, the reports of the worker, the time lines,
// the completion, and closing while a run goes on.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QThread>

#include "app/desktop_open.h"
#include "app/dialogs.h"
#include "app/gui_prompter.h"
#include "app/gui_receiver.h"
#include "app/preview_dialog.h"
#include "app/qt_text.h"
#include "app/velmora_dlg.h"
#include "app/video_player.h"
#include "diag/log.h"
#include "diag/prompt.h"
#include "engine/link_input.h"
#include "engine/time_display.h"
#include "engine/watched_video_finder.h"
#include "formats/registry_store.h"
#include "platform/cancel_request.h"
#include "platform/paths.h"
#include "skin/balloon.h"
#include "skin/labels.h"

namespace {

// The time lines refresh twice a second while a task runs.
constexpr int kTimeTickMs = 500;
// After a confirmed close, the window waits this long for the run's end before closeTimer_ ends
// it.
constexpr int kCloseWaitMs = 3000;
constexpr const char* kSwfNoticeTail =
    "\n\nThis is an SWF file. While Velmora can convert some raster-only SWF files, it is not "
    "dedicated to this task and cannot convert vector SWF files. We have however a product "
    "specifically designed to easily convert SWF files. Do you want to try it out?";
constexpr const char* kSwfProductPage = "https://www.kestrane.com/download.htm?from=flv";

// For example, 0 gives "No files were converted." and 3 gives "3 files were converted."; 64 bytes
// hold any size_t count.
std::string ConvertedMessage(size_t count) {
  if (count == 0) return "No files were converted.";
  if (count == 1) return "1 file was converted.";
  char text[64];
  std::snprintf(text, sizeof text, "%zu files were converted.", count);
  return text;
}

// The desktop's notification service (a freedesktop notification through notify-send).
void NotifyDesktop(const QString& title, const QString& text) {
  // The result only tells whether notify-send could be launched, not whether the notice was shown.
  if (!QProcess::startDetached(QStringLiteral("notify-send"),
                               {QStringLiteral("--app-name=Velmora"), title, text})) {
    LogMessage("notification: notify-send could not be started");
  }
}

// These are wall-clock seconds; the time lines use only differences of them, and now_ replaces
// this clock when a test sets it.
int64_t SecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void CVelmoraDlg::SetStatus(const std::string& text, bool makeBase) {
  if (makeBase) baseStatus_ = text;
  const QString shown = FromUtf8(text);
  // A line longer than the panel (a long file name) ends in "…"; the whole text is in the tooltip.
  CNiceLabel* label = StatusLabel();
  const QFontMetrics metrics(label->TextFont());
  // Each line is elided on its own to the label's width less 2 pixels. One shortened line is
  // enough to put the full text in the tooltip; when no line was shortened, the tooltip is
  // cleared.
  QStringList lines = shown.split(QLatin1Char('\n'));
  bool elided = false;
  for (QString& line : lines) {
    const QString fitted = metrics.elidedText(line, Qt::ElideRight, label->width() - 2);
    elided = elided || fitted != line;
    line = fitted;
  }
  label->setText(lines.join(QLatin1Char('\n')));
  label->setToolTip(elided ? shown.trimmed() : QString());
  // The signal carries the full text, not the elided one.
  emit statusShown(shown);
}

// The busy state lives in the Convert button's animation, so a watched-video search counts as busy
// just as a run does.
bool CVelmoraDlg::IsBusy() const { return ConvertButton()->IsAnimating(); }

void CVelmoraDlg::SetBusy(bool busy) {
  if (busy) {
    ConvertButton()->StartAnimation();
  } else {
    ConvertButton()->StopAnimation();
  }
  // While busy the Convert button cancels the run.
  ConvertButton()->setText(busy ? QStringLiteral("Cancel") : QStringLiteral("Convert"));
  // Each change of busy state clears the shared cancel flag, so a cancel from one run does not
  // carry into the next.
  cancelRequested.store(false);
  for (int id : {kAddLinkId, kAddWatchedId}) Control(id)->setEnabled(!busy);
  // Entering and leaving busy both reset the base status to "Ready". Callers that start work set
  // their own status afterwards.
  SetStatus("Ready", true);
}

ConversionJob CVelmoraDlg::BuildConversionJob() {
  ConversionJob job;
  // The job and every task report through the window's receiver, which delivers their calls on the
  // interface thread.
  job.receiver = receiver_.get();
  const OutputFormatOptionsPage& format = Catalogue().GetFormat(settings_.formatId);
  ConversionSettings settings;
  format.GetConversionSettings(settings);
  for (const std::string& input : inputs_) {
    // Every task of a job uses the same settings and extension, taken once from the current
    // format.
    std::string output =
        JoinPath(settings_.outputFolder, GetOutputBaseName(input) + format.GetExtension());
    job.tasks.emplace_back(input, output, settings, *receiver_);
  }
  return job;
}

void CVelmoraDlg::OnConvert() {
  // While busy, Convert acts as Cancel: it only raises the shared flag, and the busy state ends
  // later through OnAllDone.
  if (IsBusy()) {
    cancelRequested.store(true);
    return;
  }
  // An empty list opens the Add Files dialog. If the user still adds nothing, no run starts;
  // otherwise the selection follows the list the dialog filled.
  if (inputs_.empty()) {
    ShowAddFilesDialog();
    if (inputs_.empty()) return;
    selectedIndex_ = InputList()->currentRow();
  }
  UpdateSizeEstimate(false);  // the slider's last value belongs to this run's format
  ConversionJob job = BuildConversionJob();
  const int tasks = static_cast<int>(job.tasks.size());
  // If starting throws, the error is shown and the window stays idle; the window becomes busy only
  // after a successful start.
  try {
    runner_->StartConversionJob(job);
  } catch (const std::exception& e) {
    ReportError("%s", e.what());
    return;
  }
  LogMessage("convert: %d input(s) into %s", tasks, settings_.outputFolder.c_str());
  SetBusy(true);
  Player()->Stop();
  SetStatus("Converting...", true);
  emit runStarted(tasks);
}

// Stage 0 shows the percent as it comes. Stage 1 maps to 0–50 and stage 2 to 50–100; for example,
// 60 in stage 2 gives 50 + 30 = 80.
void CVelmoraDlg::OnProgress(int percent) {
  int value = percent;
  if (progressStage_ == 1) {
    value = percent / 2;
  } else if (progressStage_ == 2) {
    value = 50 + percent / 2;
  }
  if (value != Progress()->GetPos()) Progress()->SetPos(value);
}

void CVelmoraDlg::OnStatus(const std::string& text) { SetStatus(text, true); }

void CVelmoraDlg::OnTaskStarted() {
  // Each task restarts the bar and the time lines. The stage returns to 0 until the worker reports
  // one.
  progressStage_ = 0;
  Progress()->SetPos(0);
  taskStartTime_ = now_ ? now_() : SecondsNow();
  remainingEstimate_ = 0;
  timeTimer_.start(kTimeTickMs);
}

void CVelmoraDlg::OnTaskStopped() {
  taskStartTime_ = 0;
  remainingEstimate_ = 0;
  timeTimer_.stop();
}

void CVelmoraDlg::OnProgressStage(int stage) { progressStage_ = stage; }

void CVelmoraDlg::OnTimeTick() {
  const int64_t elapsed = (now_ ? now_() : SecondsNow()) - taskStartTime_;
  // Each tick rebuilds the line from baseStatus_ without making it the base, so the time text
  // never accumulates.
  SetStatus(TimeStatusText(baseStatus_, elapsed, Progress()->GetPos(), remainingEstimate_), false);
}

void CVelmoraDlg::OnAllDone(ConversionJob& job) {
  timeTimer_.stop();
  taskStartTime_ = 0;
  remainingEstimate_ = 0;
  // After a confirmed close, the run's end ends the window at once, before closeTimer_ fires; the
  // list reset and the success dialog are skipped.
  if (closing_) {
    EndWindow();
    return;
  }
  SetBusy(false);
  // A finished run empties the list whatever its outcome, and the temporary copies of watched
  // videos go with it.
  inputs_.clear();
  watchedCopies_.reset();
  InputList()->clear();
  selectedIndex_ = -1;
  Progress()->SetPos(0);

  CSuccessDlg success;
  // Only tasks that succeeded count; for example, 3 inputs with one failure give "2 files were
  // converted."
  for (const ConversionTask& task : job.tasks) {
    if (task.succeeded()) success.outputs.push_back(task.outputPath());
  }
  const std::string message = ConvertedMessage(success.outputs.size());
  success.statusText = FromUtf8(message);
  LogMessage("convert: %s", message.c_str());
  // The desktop notice goes out only when the window is not in front; the success dialog shows
  // either way.
  if (!isActiveWindow()) ShowCompletionNotice(success.statusText, success);
  emit successShown(&success);
  // While this modal dialog is open, RunIdleSteps holds back the hints.
  success.exec();
}

// The completion notice on the desktop: the notification area's balloon where there is one,
// otherwise the desktop's notification service.
void CVelmoraDlg::ShowCompletionNotice(const QString& text, CSuccessDlg& dialog) {
  const QString title = QStringLiteral("Conversion Complete");
  // The notice text is cut to 255 characters.
  const QString shown = text.left(255);
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    // The tray icon is parented to the success dialog, so Qt deletes it with the dialog.
    auto* tray = new QSystemTrayIcon(AppIcon(), &dialog);
    tray->show();
    tray->showMessage(title, shown, QSystemTrayIcon::Information);
    dialog.SetTrayIcon(tray);
    dialog.trayIconShown = true;
  } else {
    NotifyDesktop(title, shown);
  }
  emit completionNotified(title, shown);
}

void CVelmoraDlg::StartWatchedVideoSearchHere() {
  // A search is refused during a run or another search.
  if (IsBusy()) return;
  LogMessage("add watched video");
  SetBusy(true);
  SetStatus("Looking for recently watched videos...", true);
  // This tells the destructor that the finder's worker will still report to receiver_.
  searching_ = true;
  StartWatchedVideoSearch(*receiver_);
}

void CVelmoraDlg::OnWatchedVideos(WatchedVideoList& list) {
  // The report ends the search either way. On a pending close, the window ends here instead of
  // offering the videos.
  searching_ = false;
  if (closing_) {
    EndWindow();
    return;
  }
  SetBusy(false);
  if (list.videos.empty()) {
    ShowMessage(
        "There aren't any video files in your Temporary Internet Files folder.\n"
        "Probably you have not watched any videos recently.");
    return;
  }
  CPreviewDlg preview(this);
  preview.SetVideoList(list);
  preview.DoModal();
  // Only the videos picked in the preview dialog become inputs.
  AddInputs(TakeWatchedVideos(preview.GetSelectedVideos()));
}

std::vector<std::string> CVelmoraDlg::TakeWatchedVideos(const std::vector<WatchedVideo>& videos) {
  std::vector<std::string> inputs;
  for (const WatchedVideo& video : videos) {
    std::string input;
    // Videos that need no copy are used in place. Others are copied into one temporary folder,
    // made on first need; it is removed when watchedCopies_ is reset after a run.
    if (!NeedsCopyOut(video)) {
      input = video.path;
    } else {
      if (!watchedCopies_) {
        watchedCopies_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                         QStringLiteral("/velmora-watched-XXXXXX"));
      }
      if (watchedCopies_->isValid()) {
        input = TakeWatchedVideo(video, ToFileName(watchedCopies_->path()));
      } else {
        LogMessage("no folder for watched videos: %s",
                   watchedCopies_->errorString().toUtf8().constData());
      }
    }
    // An empty input, from a failed copy or a missing folder, skips just that video, and the rest
    // are still added.
    if (input.empty()) {
      ShowMessage("The video \"" + video.displayName + "\" could not be copied out of the browser's cache.");
      continue;
    }
    inputs.push_back(input);
  }
  return inputs;
}

void CVelmoraDlg::ShowSwfNotice(const std::string& message) {
  CSwfConverterDlg notice(FromUtf8(message + kSwfNoticeTail));
  // Accepting the notice opens the page with the desktop's default program; a failure is only
  // logged with its code.
  if (notice.exec() == QDialog::Accepted) {
    LogMessage("[shellexec] %s", kSwfProductPage);
    OpenWithDefaultProgram(QString::fromLatin1(kSwfProductPage), this,
                           [](int code) { LogMessage("ShellExecute error=%d", code); });
  }
}

void CVelmoraDlg::OnCancel() {
  // Idle: the window closes at once. Busy: the user is asked; a second close during the wait does
  // nothing.
  if (!IsBusy()) {
    EndWindow();
    return;
  }
  if (closing_) return;
  const PromptAnswer answer = AskUser(
      "If you close the application now your video will not be converted.\nClose it anyway?",
      PromptButtons::kYesNo, PromptIcon::kWarning);
  if (answer != PromptAnswer::kYes) return;
  if (!IsBusy()) {
    // The run ended while the question was open: nothing left to wait for.
    EndWindow();
    return;
  }
  // The run is cancelled, and OnAllDone or OnWatchedVideos ends the window when its report
  // arrives. closeTimer_ ends it after 3 s if neither comes.
  cancelRequested.store(true);
  closing_ = true;
  closeTimer_.start(kCloseWaitMs);
}

void CVelmoraDlg::EndWindow() {
  // EndWindow is reached from the timer, the run's end or OnCancel; stopping the timer keeps it
  // from ending the window a second time.
  closeTimer_.stop();
  Player()->Stop();
  CloseBalloonTip();
  // The settings are written as the window ends, so that a failure can still be shown.
  SaveSettings();
  CNiceVelmoraDlg::reject();
}

bool CVelmoraDlg::SaveSettings() {
  UpdateSizeEstimate(false);  // the slider's last value goes into the format
  const SaveResult result = SaveAllSettings(settings_, Catalogue(), storeFile_);
  if (result) {
    // saved_ keeps the destructor from writing the settings again.
    saved_ = true;
    return true;
  }
  // An empty store file means the user's settings file, so the message names that file.
  const std::string file = storeFile_.empty() ? UserSettingsFile() : storeFile_;
  // The message is shown once per window; later failures only return false.
  if (!saveFailureShown_) {
    saveFailureShown_ = true;
    ShowMessage("Your settings could not be saved to " + file + " (" + result.error +
                ").\nThe choices made in this session will not be there next time.");
  }
  return false;
}

void CVelmoraDlg::OnIdle(int step) {
  switch (step) {
    case 0:
      if (autoStart_) {
        autoStart_ = false;
        autoStartQueued_ = true;
        // Out of the idle handler: the run may resolve links first.
        QTimer::singleShot(0, this, [this] {
          // Until the queued run has started, autoStartQueued_ holds back the Step 2 hint.
          autoStartQueued_ = false;
          OnConvert();
        });
      }
      break;
    case 1:
      UpdateSizeEstimate(false);
      break;
    case 2:
      if (InputList()->currentRow() != selectedIndex_) UpdateFileFacts();
      break;
    case 3:
      // Each hint shows once: clearing its pending flag in settings_ keeps it from coming back.
      if (inputs_.empty() && settings_.addFilesHintPending) {
        settings_.addFilesHintPending = false;
        const QString title = QStringLiteral("Step 1: Select files to convert");
        ShowBalloonTip(title,
                       QStringLiteral("Click here to select the files you wish to convert.\n"
                                      "You can select more than one file."),
                       Control(kAddFileId), CBalloonMsgWnd::kInfo);
        emit hintShown(title);
      } else if (!inputs_.empty() && !IsBusy() && !autoStartQueued_ &&
                 settings_.convertHintPending) {
        settings_.convertHintPending = false;
        const QString title = QStringLiteral("Step 2: Start converting");
        ShowBalloonTip(title, QStringLiteral("You can now start converting the files."),
                       Control(kConvertId), CBalloonMsgWnd::kInfo);
        emit hintShown(title);
      }
      break;
    default:
      break;
  }
}
