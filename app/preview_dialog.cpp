/*
 * The watched-videos dialog is laid out in dialog units, with the list set inside a rounded white
 * panel above a row of five buttons. Rows come in through SetRecords or SetVideoList before the
 * dialog is shown. OK stores the picked paths in the list's SelectedPaths, where GetSelectedPaths
 * and GetSelectedVideos read them. Clear Videos deletes every row's file inside the cache folders,
 * then closes as cancelled. Every close goes through done, which stops the hover preview first.
 */
#include "app/preview_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QWheelEvent>

#include "app/preview_list_box.h"
#include "engine/browser_cache.h"
#include "skin/buttons.h"
#include "skin/labels.h"

namespace {

// Dialog units of the 8-point dialog font (6 x 13 pixels a character) to pixels, rounded.
QRect Dlu(int x, int y, int w, int h) {
  // Rounded to the nearest pixel: px(320) is (1920 + 2) / 4 = 480, and py(264) is (3432 + 4) / 8 =
  // 429.
  auto px = [](int v) { return (v * 6 + 2) / 4; };
  auto py = [](int v) { return (v * 13 + 4) / 8; };
  return QRect(px(x), py(y), px(w), py(h));
}

const QColor kPanelRim(217, 217, 223);

}  // namespace

CCustomPanel::CCustomPanel(QWidget* parent) : QWidget(parent) {}

void CCustomPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kPanelRim, 2));
  painter.setBrush(Qt::NoBrush);
  // The rect is inset by half the 2-pixel pen so the whole rim stays inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 2, 2);  // 4 x 4 corners
}

CPreviewDlg::CPreviewDlg(QWidget* parent) : CNiceDialog(parent) {
  setWindowTitle(QStringLiteral("Add Watched Videos"));
  // This gives a fixed size of 480 x 429 pixels.
  setFixedSize(Dlu(0, 0, 320, 264).size());
  title_ = new CNiceLabel(QStringLiteral("Add Watched Videos"), this);
  title_->setGeometry(Dlu(7, 7, 306, 12));
  title_->SetSize(12);
  title_->SetTextColor(QColor(145, 227, 255));
  description_ = new CNiceLabel(
      QStringLiteral("This is a list of the videos which you have recently watched on your "
                     "browser. The one on the top is the most recently watched video. Select a "
                     "video by simply clicking into the list and then press OK."),
      this);
  description_->setGeometry(Dlu(7, 23, 306, 42));
  description_->SetFillRect(true);
  description_->SetSize(10);
  frame_ = new CCustomPanel(this);
  // The frame's size here is temporary; it is replaced once the list has been fitted.
  frame_->setGeometry(Dlu(7, 69, 62, 32));
  list_ = new CPreviewListBox(this);
  // In pixels the list starts 3 pixels right of and below the frame's corner: 14 against 11, 115
  // against 112.
  list_->setGeometry(Dlu(9, 71, 304, 163));
  // FitToRows may shorten the list, so the frame is sized from the list afterwards, leaving 5
  // pixels on the right and at the bottom.
  list_->FitToRows();
  // The frame keeps its place and takes the list's size and 8 pixels more.
  frame_->resize(list_->width() + 8, list_->height() + 8);
  selectAll_ = AddButton(QStringLiteral("Select All"), Dlu(7, 238, 50, 19));
  unselectAll_ = AddButton(QStringLiteral("Unselect All"), Dlu(62, 238, 54, 19));
  clearVideos_ = AddButton(QStringLiteral("Clear Videos"), Dlu(121, 238, 58, 19));
  ok_ = AddButton(QStringLiteral("OK"), Dlu(184, 238, 61, 19));
  cancel_ = AddButton(QStringLiteral("Cancel"), Dlu(252, 238, 61, 19));
  connect(selectAll_, &QAbstractButton::clicked, this, &CPreviewDlg::OnSelectAll);
  connect(unselectAll_, &QAbstractButton::clicked, this, &CPreviewDlg::OnUnselectAll);
  connect(clearVideos_, &QAbstractButton::clicked, this, &CPreviewDlg::OnClearVideos);
  connect(ok_, &QAbstractButton::clicked, this, &CPreviewDlg::accept);
  connect(cancel_, &QAbstractButton::clicked, this, &CPreviewDlg::reject);
  SetSystemMenuLimit(kSystemMenuLimit);
  list_->setFocus();
}

CNiceButton* CPreviewDlg::AddButton(const QString& text, const QRect& rect) {
  auto* button = new CNiceButton(text, this);
  button->setGeometry(rect);
  return button;
}

void CPreviewDlg::SetRecords(const std::vector<WatchedVideo>& records) {
  list_->AddRecords(records);
}

void CPreviewDlg::SetVideoList(const WatchedVideoList& list) {
  SetRecords(list.videos);
  SetCacheFolders(list.cacheFolders);
}

// The order follows the selected paths. Each path takes the first record with an equal path, and a
// path with no record adds nothing. The nested search is rows times picks.
std::vector<WatchedVideo> CPreviewDlg::GetSelectedVideos() const {
  std::vector<WatchedVideo> videos;
  for (const std::string& path : GetSelectedPaths()) {
    for (const WatchedVideo& record : list_->Records()) {
      if (record.path == path) {
        videos.push_back(record);
        break;
      }
    }
  }
  return videos;
}

const std::vector<std::string>& CPreviewDlg::GetSelectedPaths() const {
  return list_->SelectedPaths();
}

// More than one row is selected as a single range in one selection call. A single row is set
// directly, and an empty list is left alone.
void CPreviewDlg::OnSelectAll() {
  const int rows = list_->count();
  if (rows > 1) {
    list_->selectionModel()->select(
        QItemSelection(list_->model()->index(0, 0), list_->model()->index(rows - 1, 0)),
        QItemSelectionModel::Select);
  } else if (rows == 1) {
    list_->item(0)->setSelected(true);
  }
}

void CPreviewDlg::OnUnselectAll() { list_->clearSelection(); }

void CPreviewDlg::OnClearVideos() {
  QMessageBox box(QMessageBox::Question, windowTitle(),
                  QStringLiteral("This will clear all the videos from your browser cache. Are you "
                                 "sure you wish to continue?"),
                  QMessageBox::Yes | QMessageBox::No, this);
  // No is the default, so Enter alone deletes nothing.
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return;
  // The browser cache folders are looked up only on the first Clear Videos and only when
  // SetCacheFolders was not called.
  if (!cacheFolders_) cacheFolders_ = FindBrowserCacheFolders();
  // Every row's file is deleted, not only the selected ones.
  for (const WatchedVideo& record : list_->Records()) {
    DeleteCachedFile(record.path, *cacheFolders_);  // a file that cannot go is skipped
  }
  list_->RemoveAllRows();
  // Closing with reject leaves SelectedPaths untouched, because only accept fills it.
  reject();
}

void CPreviewDlg::accept() {
  // This is a reference to the list's stored result. When it is empty it is filled from the rows
  // selected now; a result that is already set is kept.
  std::vector<std::string>& paths = list_->SelectedPaths();
  if (paths.empty()) paths = list_->SelectedRowPaths();
  CNiceDialog::accept();
}

void CPreviewDlg::done(int result) {
  // QDialog's accept and reject both end here, so the preview stops on every way out.
  list_->SetHover(-1);  // no preview plays on in a closed dialog
  CNiceDialog::done(result);
}

void CPreviewDlg::wheelEvent(QWheelEvent* event) {
  // Anywhere in the dialog the wheel scrolls the list.
  QWheelEvent copy(list_->viewport()->mapFromGlobal(event->globalPosition()),
                   event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                   event->buttons(), event->modifiers(), event->phase(), event->inverted());
  QApplication::sendEvent(list_->viewport(), &copy);
  // Accepting the original keeps the wheel from also reaching the dialog's parent.
  event->accept();
}
