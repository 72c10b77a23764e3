// The main window's input list: how entries get in, and what the window shows about the
// selected one (facts, middle frame, size estimate) and its preview.
#include <exception>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMimeData>

#include "app/box_image.h"
#include "app/file_facts_reader.h"
#include "app/gui_prompter.h"
#include "app/qt_text.h"
#include "app/velmora_dlg.h"
#include "app/video_player.h"
#include "diag/log.h"
#include "engine/link_input.h"

namespace {

// Both patterns match without regard to letter case (VIDEO.FLV as well as video.flv).
const char* const kAddFilesFilters[] = {"Flash Video Files (*.flv *.swf)", "All files (*)"};

}  // namespace

// Once the window exists, each entry is logged and appended to inputs_, and it gets one list line
// at the same index, so row n always names inputs_[n]. An empty list then changes nothing, not
// even the selection.
void CVelmoraDlg::AddInputs(const std::vector<std::string>& entries) {
  if (!created_) {
    // Written down when the window lists them.
    pendingInputs_.insert(pendingInputs_.end(), entries.begin(), entries.end());
    return;
  }
  if (entries.empty()) return;
  for (const std::string& entry : entries) {
    LogMessage("[add files or urls] %s", entry.c_str());
    QString line;
    try {
      // GetInputDisplayName may throw. Its message is shown to the user and the loop goes on, so
      // the remaining entries are still added.
      line = FromUtf8(GetInputDisplayName(entry));
    } catch (const std::exception& e) {
      ShowMessage(e.what());
      // The line keeps the link itself, so that every entry has its line at the same index.
      line = FromFileName(entry);
    }
    inputs_.push_back(entry);
    InputList()->AddItem(line);
    InputList()->item(InputList()->count() - 1)->setToolTip(FromFileName(entry));
  }
  // The last entry added becomes the current row, and the list takes the keyboard focus.
  InputList()->setCurrentRow(InputList()->count() - 1);
  InputList()->setFocus();
}

// The dialog opens in settings_.inputFolder. After files are chosen, that setting becomes the
// folder of the last selected file. A cancelled dialog or an empty selection leaves both the list
// and the folder unchanged.
void CVelmoraDlg::ShowAddFilesDialog() {
  LogMessage("add files button");
  QFileDialog dialog(this, QStringLiteral("Add Files"), FromFileName(settings_.inputFolder));
  // Qt's own dialog: it matches the patterns without regard to case, on every desktop.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  QStringList filters;
  for (const char* filter : kAddFilesFilters) filters << QString::fromLatin1(filter);
  dialog.setNameFilters(filters);
  if (dialog.exec() != QDialog::Accepted) return;
  std::vector<std::string> paths;
  for (const QString& file : dialog.selectedFiles()) paths.push_back(ToFileName(file));
  if (paths.empty()) return;
  AddInputs(paths);
  settings_.inputFolder = ToFileName(QFileInfo(dialog.selectedFiles().back()).absolutePath());
}

void CVelmoraDlg::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags carrying URLs or text are accepted. Qt delivers no drop for a drag that was refused
  // here.
  if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) event->acceptProposedAction();
}

void CVelmoraDlg::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  // When the data carries both URLs and text, only the URLs are used, so a link dragged from a
  // browser is not added twice.
  if (data->hasUrls()) {
    const QList<QUrl> urls = data->urls();
    event->acceptProposedAction();
    AddDroppedUrls(urls);
  } else if (data->hasText()) {
    event->acceptProposedAction();
    AddTextInputs(data->text());
  }
}

void CVelmoraDlg::AddTextInputs(const QString& text) {
  std::vector<std::string> entries;
  for (QString line : text.split(QLatin1Char('\n'))) {
    line = line.trimmed();
    if (line.isEmpty()) continue;
    const QUrl url(line);
    if (url.isLocalFile()) {
      entries.push_back(ToFileName(url.toLocalFile()));
    } else if (IsLinkInput(line.toStdString())) {
      entries.push_back(line.toStdString());
    } else if (line.startsWith(QLatin1Char('/')) && QFileInfo::exists(line)) {
      entries.push_back(ToFileName(line));
    }
  }
  if (entries.empty()) return;
  LogMessage("add %zu input(s) from text", entries.size());
  AddInputs(entries);
}

void CVelmoraDlg::ShowAddLinkDialog() {
  bool ok = false;
  const QString link =
      QInputDialog::getText(this, QStringLiteral("Add Link"),
                            QStringLiteral("Address of the video page:"), QLineEdit::Normal,
                            QString(), &ok)
          .trimmed();
  // A cancelled dialog or a blank address adds nothing and shows nothing.
  if (!ok || link.isEmpty()) return;
  if (!IsLinkInput(link.toStdString())) {
    ShowMessage("This is not the address of a web page: " + link.toStdString());
    return;
  }
  AddInputs({link.toStdString()});
}

void CVelmoraDlg::keyPressEvent(QKeyEvent* event) {
  // Paste is handled like a drop, and it is consumed even when the clipboard holds nothing usable,
  // so the base class never sees it. Every other key goes to the base class.
  if (event->matches(QKeySequence::Paste)) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data != nullptr && data->hasUrls()) {
      AddDroppedUrls(data->urls());
    } else if (data != nullptr && data->hasText()) {
      AddTextInputs(data->text());
    }
    return;
  }
  CNiceVelmoraDlg::keyPressEvent(event);
}

void CVelmoraDlg::AddDroppedUrls(const QList<QUrl>& urls) {
  LogMessage("drop files");
  std::vector<std::string> paths;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) {
      // A link dragged from a web browser is added like a file; other addresses are not inputs.
      const std::string link = url.toString().toStdString();
      if (IsLinkInput(link)) paths.push_back(link);
      continue;
    }
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);  // a folder as the user named it
    if (!path.isEmpty()) paths.push_back(ToFileName(path));
  }
  AddInputs(paths);
}

bool CVelmoraDlg::SelectionIsFile(int index) const {
  // The range check turns away -1 (no current row) and any row past inputs_. Links count as not a
  // file, so they get no facts, estimate or preview.
  return index >= 0 && index < static_cast<int>(inputs_.size()) && !IsLinkInput(inputs_[index]);
}

bool CVelmoraDlg::FactsPending() const { return factsReader_->IsPending(); }

// This runs only when the current row differs from selectedIndex_, so repeated calls for the same
// row don't restart the reader. selectedSize_ = -1 marks the size as unknown until OnFactsRead
// stores it. A non-file row cancels any pending request, shows n/a at once and emits factsShown
// itself, just as OnFactsRead does for files.
void CVelmoraDlg::UpdateFileFacts() {
  const int current = InputList()->currentRow();
  if (current == selectedIndex_) return;
  selectedIndex_ = current;
  selectedSize_ = -1;
  if (SelectionIsFile(current)) {
    factsReader_->Request(inputs_[current], Player()->width(), Player()->height());
    factsSlow_.start();
  } else {
    factsReader_->Cancel();
    factsSlow_.stop();
    ShowFactsNotAvailable();
    emit factsShown();
  }
  // Forced, so the size label is redone for the new row even when the quality is unchanged.
  UpdateSizeEstimate(true);
}

void CVelmoraDlg::ShowFactsNotAvailable() {
  DurationLabel()->setText(QString::fromLatin1(kDurationNotAvailable));
  BitRateLabel()->setText(QString::fromLatin1(kBitRateNotAvailable));
  SizeLabel()->setText(QString::fromLatin1(kFileSizeNotAvailable));
  Player()->Clear();
}

void CVelmoraDlg::OnFactsRead(const FileFacts& facts) {
  factsSlow_.stop();
  // The size kept here is what UpdateSizeEstimate needs before it shows any estimate for a file.
  selectedSize_ = facts.fileSize;
  DurationLabel()->setText(FromUtf8(DurationText(facts)));
  BitRateLabel()->setText(FromUtf8(BitRateText(facts)));
  // The middle frame is drawn only when reading succeeded and gave a frame. In every other case
  // the preview is cleared.
  if (facts.ok && !facts.middleFrame.IsEmpty()) {
    Player()->Stop();
    Player()->SetBackBuffer(BoxToImage(facts.middleFrame));
    Player()->update();
  } else {
    Player()->Clear();  // never the picture of the entry selected before
  }
  UpdateSizeEstimate(true);
  emit factsShown();
}

// Unless forced, a slider value equal to the format's stored quality returns at once. For example,
// slider 70 with format quality 70 leaves everything untouched. Otherwise the slider value is
// written into the format first, so the format keeps the latest quality even when no estimate can
// be shown.
void CVelmoraDlg::UpdateSizeEstimate(bool forced) {
  const int quality = QualitySlider()->GetPos();
  OutputFormatOptionsPage& format = Catalogue().GetFormat(settings_.formatId);
  if (!forced && quality == format.GetQuality()) return;
  format.SetQuality(quality);
  const int current = InputList()->currentRow();
  if (!SelectionIsFile(current)) {
    SizeLabel()->setText(QString::fromLatin1(kFileSizeNotAvailable));
    return;
  }
  if (current != selectedIndex_ || selectedSize_ < 0) return;  // shown when the facts arrive
  SizeLabel()->setText(FromUtf8(SizeEstimateText(selectedSize_, quality)));
}

void CVelmoraDlg::PlaySelected() {
  const int current = InputList()->currentRow();
  // With no row selected, or a link selected, nothing plays.
  if (!SelectionIsFile(current)) return;
  Player()->Play(FromFileName(inputs_[current]));
}
