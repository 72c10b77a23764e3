#include "app/velmora_dlg.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QThread>

#include "app/dialogs.h"
#include "app/file_facts_reader.h"
#include "app/gui_prompter.h"
#include "app/gui_receiver.h"
#include "app/help.h"
#include "app/qt_text.h"
#include "app/video_player.h"
#include "diag/log.h"
#include "platform/cancel_request.h"
#include "platform/paths.h"

CVelmoraDlg::CVelmoraDlg(const std::string& storeFile, QWidget* parent)
    : CNiceVelmoraDlg(parent), storeFile_(storeFile), formatPages_(this) {
  settings_ = LoadAllSettings(Catalogue(), storeFile_);
  receiver_ = std::make_unique<GuiReceiver>(this);
  runner_ = std::make_unique<ConversionRunner>();
  connect(&timeTimer_, &QTimer::timeout, this, &CVelmoraDlg::OnTimeTick);
  closeTimer_.setSingleShot(true);
  connect(&closeTimer_, &QTimer::timeout, this, [this] {
    LogMessage("convert: the run did not end within 3 s of closing; the window ends anyway");
    EndWindow();
  });
  factsReader_ = new FileFactsReader([this](const FileFacts& facts) { OnFactsRead(facts); }, this);
  factsSlow_.setSingleShot(true);
  factsSlow_.setInterval(250);
  connect(&factsSlow_, &QTimer::timeout, this, [this] {
    if (factsReader_->IsPending()) ShowFactsNotAvailable();
  });
}

CVelmoraDlg::~CVelmoraDlg() {
  if (Player() != nullptr) Player()->Stop();
  // Every exit saves; a window that ended through EndWindow has saved already.
  if (!saved_) SaveAllSettings(settings_, Catalogue(), storeFile_);
  // A run still going on reports nowhere from now on, and a worker waiting for this window goes
  // on (its queued calls are dropped here).
  receiver_->Detach();
  QCoreApplication::removePostedEvents(this);
  if (searching_) {
    // The search's worker is not joined: it reports to the receiver, which stays.
    (void)receiver_.release();
    (void)runner_.release();
    return;
  }
  if (runner_->IsRunning()) {
    cancelRequested.store(true);
    // The encoder ends at its next output line; a worker that does not end in time is left to
    // end with the process, and so is the receiver it reports to.
    for (int i = 0; i < 100 && runner_->IsRunning(); ++i) QThread::msleep(20);
    if (runner_->IsRunning()) {
      LogMessage("convert: the worker is still running as the window goes");
      (void)runner_.release();
      (void)receiver_.release();
      return;
    }
  }
  runner_->Join();
}

void CVelmoraDlg::Create() {
  if (created_) return;
  OnInitDialog();
  AddAboutItem(QStringLiteral("&About Velmora..."));
  connect(this, &BorderlessDialog::aboutRequested, this, &CVelmoraDlg::ShowAbout);
  setWindowIcon(AppIcon());
  for (int i = 0; i < Catalogue().GetFormatCount(); ++i) {
    const OutputFormatOptionsPage& format = Catalogue().GetFormat(i);
    FormatSelector()->AddItem(FromUtf8(format.GetTitle()), static_cast<int>(format.GetIconId()));
  }
  SelectFormat(settings_.formatId);
  SetOutputFolder(settings_.outputFolder);
  // Links and watched videos come in through these two buttons as well.
  static_cast<QAbstractButton*>(Control(kAddLinkId))->setText(QStringLiteral("Add Link"));
  for (int id : {kAddLinkId, kAddWatchedId}) {
    Control(id)->show();
    Control(id)->setEnabled(true);
  }
  setWindowTitle(QStringLiteral("Velmora"));
  setAcceptDrops(true);
  connect(this, &CNiceVelmoraDlg::command, this, &CVelmoraDlg::OnCommand);
  connect(Player(), &VideoPlayer::startFailed, this, [](const QString& path) {
    LogMessage("[preview] cannot play %s", ToFileName(path).c_str());
    ReportError("Could not start video player");
  });
  // The idle steps run whenever the event loop has nothing left to do.
  connect(QAbstractEventDispatcher::instance(thread()), &QAbstractEventDispatcher::aboutToBlock,
          this, &CVelmoraDlg::RunIdleSteps);
  created_ = true;
  std::vector<std::string> pending;
  pending.swap(pendingInputs_);
  AddInputs(pending);
  autoStart_ = !inputs_.empty();
  SetStatus("Ready", true);
}

void CVelmoraDlg::OnCommand(int id) {
  switch (id) {
    case kAddFileId:
      ShowAddFilesDialog();
      break;
    case kConvertId:
      OnConvert();
      break;
    case kOutputFolderId:
      BrowseOutputFolder();
      break;
    case kAdvancedId:
      ShowAdvancedSettings();
      break;
    case kFormatSelectorId:
      UpdateSizeEstimate(false);  // the slider's value belongs to the format being left
      SelectFormat(FormatSelector()->GetCurSel());
      break;
    case kStopId:
      Player()->Stop();
      break;
    case kPlayId:
      PlaySelected();
      break;
    case kHelpId:
      OpenHelp();
      break;
    case kCloseId:
      OnCancel();
      break;
    case kAddLinkId:
      LogMessage("add url");
      ShowAddLinkDialog();
      break;
    case kAddWatchedId:
      StartWatchedVideoSearchHere();
      break;
    default:
      break;
  }
}

void CVelmoraDlg::RunIdleSteps() {
  if (!created_ || idleRunning_) return;
  // A dialog in front of the window (the success dialog, a message box, the advanced settings)
  // holds the user: the hints and the automatic start wait until it is closed.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal != this) return;
  idleRunning_ = true;
  for (int step = 0; step <= 3; ++step) OnIdle(step);
  idleRunning_ = false;
}

void CVelmoraDlg::SelectFormat(int index) {
  if (index < 0 || index >= Catalogue().GetFormatCount()) index = 0;
  settings_.formatId = index;
  FormatSelector()->SetCurSel(index);
  QualitySlider()->SetPos(Catalogue().GetFormat(index).GetQuality());
  UpdateSizeEstimate(true);  // the estimate follows the format's own quality
}

void CVelmoraDlg::SetOutputFolder(const std::string& path) {
  if (!DirectoryExists(path)) return;
  settings_.outputFolder = path;
  const QString folder = FromFileName(path);
  CNiceLabel* label = OutputFolderLabel();
  // A long path keeps its start and its end; the whole path is in the tooltip.
  QFontMetrics metrics(label->TextFont());
  label->setText(metrics.elidedText(folder, Qt::ElideMiddle, label->width() - 2));
  label->setToolTip(folder);
}

void CVelmoraDlg::BrowseOutputFolder() {
  QString chosen = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Select an output folder for your converted files."),
      FromFileName(settings_.outputFolder));
  if (!chosen.isEmpty()) SetOutputFolder(ToFileName(chosen));
}

void CVelmoraDlg::OpenHelp() {
  if (!OpenHelpPage(DefaultHelpFolder(), nullptr)) ShowMessage("Failed to launch help.");
}

void CVelmoraDlg::ShowAdvancedSettings() {
  UpdateSizeEstimate(false);  // the slider's value first goes into the format
  formatPages_.SetInitialTab(settings_.formatId);
  formatPages_.DoModal();
  SelectFormat(settings_.formatId);
}

void CVelmoraDlg::ShowAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CVelmoraDlg::reject() { OnCancel(); }
