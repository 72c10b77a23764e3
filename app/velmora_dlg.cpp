#include "app/velmora_dlg.h"

#include <QAbstractEventDispatcher>
#include <QFileDialog>
#include <QFontMetrics>

#include "app/dialogs.h"
#include "app/file_facts_reader.h"
#include "app/gui_prompter.h"
#include "app/help.h"
#include "app/qt_text.h"
#include "app/video_player.h"
#include "diag/log.h"
#include "platform/paths.h"

CVelmoraDlg::CVelmoraDlg(const std::string& storeFile, QWidget* parent)
    : CNiceVelmoraDlg(parent), storeFile_(storeFile), formatPages_(this) {
  settings_ = LoadAllSettings(Catalogue(), storeFile_);
  factsReader_ = new FileFactsReader([this](const FileFacts& facts) { OnFactsRead(facts); }, this);
  factsSlow_.setSingleShot(true);
  factsSlow_.setInterval(250);
  connect(&factsSlow_, &QTimer::timeout, this, [this] {
    if (factsReader_->IsPending()) ShowFactsNotAvailable();
  });
}

CVelmoraDlg::~CVelmoraDlg() {
  if (Player() != nullptr) Player()->Stop();
  SaveAllSettings(settings_, Catalogue(), storeFile_);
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
  for (int id : {kAddLinkId, kAddWatchedId}) {
    Control(id)->hide();
    Control(id)->setEnabled(false);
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
}

void CVelmoraDlg::OnCommand(int id) {
  switch (id) {
    case kAddFileId:
      ShowAddFilesDialog();
      break;
    case kConvertId:
      if (inputs_.empty()) ShowAddFilesDialog();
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
      break;
    default:
      break;
  }
}

void CVelmoraDlg::RunIdleSteps() {
  if (!created_ || idleRunning_) return;
  idleRunning_ = true;
  UpdateSizeEstimate(false);
  if (InputList()->currentRow() != selectedIndex_) UpdateFileFacts();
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

void CVelmoraDlg::OnCancel() {
  Player()->Stop();
  CNiceVelmoraDlg::reject();
}

void CVelmoraDlg::reject() { OnCancel(); }
