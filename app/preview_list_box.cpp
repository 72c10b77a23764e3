/*
 * A multi-selection list of watched videos. Each row is painted by a delegate through PaintRow: a
 * thumbnail, an elided name, the size and the duration. records_, thumbnails_ and the widget's
 * items are kept in step, so row i refers to index i of all three. Mouse tracking on the viewport
 * drives SetHover, which frames the pointed-at thumbnail and moves a single PreviewCtrl over it to
 * play that row's video. Leaving the viewport, clearing the rows or destroying the list stops the
 * preview.
 */
#include "app/preview_list_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "app/preview_ctrl.h"
#include "skin/skin_palette.h"

namespace {

const QColor kRowSelected(223, 237, 244);
const QColor kRowNormal(246, 246, 247);
const QColor kRowText(101, 101, 101);
const QColor kHoverFrame(0, 0, 192);

QFont RowFont() { return skin::PointFont("Arial", 8); }

// A missing or empty thumbnail gives a null image, which PaintRow skips. copy() detaches the
// pixels from the record's buffer, whose rows are width * 3 bytes apart.
QImage ThumbnailImage(const WatchedVideo& record) {
  const StillPicture* still = record.thumbnail.get();
  if (still == nullptr || still->IsEmpty()) return {};
  return QImage(still->bgr.data(), still->width, still->height, still->width * 3,
                QImage::Format_BGR888)
      .copy();
}

}  // namespace

// The KB count is truncated: 5000000 bytes shows as 4882 KB.
QString SizeText(uint32_t bytes) { return QStringLiteral("Size - %1 KB").arg(bytes / 1024); }

QString DurationText(int32_t seconds) {
  if (seconds <= 0) return QStringLiteral("Duration - n/a");
  // Both fields are padded to two digits, and minutes are not wrapped into hours: 125 gives 02:05
  // and 3600 gives 60:00.
  return QStringLiteral("Duration - %1:%2")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Rows are painted by the list: each composed off-screen and copied in one piece.
class PreviewRowDelegate : public QStyledItemDelegate {
 public:
  explicit PreviewRowDelegate(CPreviewListBox* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    list_->PaintRow(*painter, index.row(), option.rect, option.state & QStyle::State_Selected,
                    index.row() == list_->HoveredRow());
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // Every row is the viewport's full width and kRowHeight tall, matching setUniformItemSizes.
    return QSize(list_->viewport()->width(), CPreviewListBox::kRowHeight);
  }

 private:
  CPreviewListBox* list_;
};

CPreviewListBox::CPreviewListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new PreviewRowDelegate(this));
  // In MultiSelection mode each click toggles a row without clearing the others.
  setSelectionMode(QAbstractItemView::MultiSelection);
  setUniformItemSizes(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  // Tracking lets mouseMoveEvent arrive with no button held, which the hover preview needs.
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // rows paint all of their area
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::white);
  setPalette(pal);
  // The preview only shows pictures: the pointer stays over the list.
  preview_ = new PreviewCtrl(viewport(), QSize(kThumbWidth, kThumbHeight));
  preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
  preview_->hide();
}

CPreviewListBox::~CPreviewListBox() { preview_->Stop(); }

void CPreviewListBox::FitToRows() {
  // As an example, a 300-pixel client area leaves 300 % 52 = 40, so the list shrinks by 40 pixels
  // to hold exactly 5 rows.
  const int client = contentsRect().height();  // the viewport's height once laid out
  const int excess = client % kRowHeight;
  if (client > 0 && excess > 0) resize(width(), height() - excess);
}

void CPreviewListBox::AddRecords(const std::vector<WatchedVideo>& records) {
  for (const WatchedVideo& record : records) {
    records_.push_back(record);
    thumbnails_.push_back(ThumbnailImage(record));
    addItem(QString::fromStdString(record.displayName));
  }
}

void CPreviewListBox::RemoveAllRows() {
  // The hover is cleared first so the preview stops while records_ still holds the row it was
  // playing.
  SetHover(-1);
  clear();
  records_.clear();
  thumbnails_.clear();
}

std::vector<std::string> CPreviewListBox::SelectedRowPaths() const {
  std::vector<std::string> paths;
  for (int row = 0; row < count(); ++row) {
    if (item(row)->isSelected()) paths.push_back(records_[row].path);
  }
  return paths;
}

QRect CPreviewListBox::ThumbnailRect(int row) const {
  const QRect r = visualItemRect(item(row));
  // The thumbnail is inset 2 pixels from the row's top-left corner, the same spot PaintRow draws
  // it.
  return QRect(r.left() + 2, r.top() + 2, kThumbWidth, kThumbHeight);
}

void CPreviewListBox::PaintRow(QPainter& painter, int row, const QRect& rect, bool selected,
                               bool hovered) const {
  QPixmap canvas(rect.size());
  {
    QPainter p(&canvas);
    const QRect local(QPoint(0, 0), rect.size());
    p.fillRect(local, Qt::white);
    const QColor fill = selected ? kRowSelected : kRowNormal;
    p.setPen(fill);
    p.setBrush(fill);
    p.setRenderHint(QPainter::Antialiasing);
    // For a 300 x 52 row the card spans 1.5 to 297.5 across and 1.5 to 49.5 down, leaving a white
    // edge between rows.
    p.drawRoundedRect(QRectF(1.5, 1.5, local.width() - 4, local.height() - 4), 1.5, 1.5);
    p.setRenderHint(QPainter::Antialiasing, false);
    const WatchedVideo& record = records_[row];
    p.setFont(RowFont());
    p.setPen(kRowText);
    // The text starts at 74: 2 pixels of inset, the 64-pixel thumbnail and an 8-pixel gap.
    const QRect textRect(74, 2, local.width() - 74, local.height() - 2);
    const QFontMetrics metrics(p.font());
    const QString name = metrics.elidedText(QString::fromStdString(record.displayName),
                                            Qt::ElideRight, textRect.width() - 4);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop,
               name + '\n' + SizeText(record.size) + '\n' + DurationText(record.duration));
    if (!thumbnails_[row].isNull()) {
      // The source rect caps the drawn part at 64 x 48, so a larger thumbnail is cropped to its
      // top-left area, not scaled.
      p.drawImage(QPoint(2, 2), thumbnails_[row], QRect(0, 0, kThumbWidth, kThumbHeight));
    }
  }
  painter.drawPixmap(rect.topLeft(), canvas);
  // The hover frame is drawn on the target after the canvas, outside it, so RowImage, which passes
  // hovered false, never contains it.
  if (hovered) {
    painter.setPen(QPen(kHoverFrame, 1));
    painter.setBrush(Qt::NoBrush);
    const QRect thumb(rect.left() + 2, rect.top() + 2, kThumbWidth, kThumbHeight);
    painter.drawRect(thumb.adjusted(-1, -1, 0, 0));  // one pixel outside on every side
  }
}

QImage CPreviewListBox::RowImage(int row, bool selected) const {
  // The image is one row of the viewport's current width, drawn as unselected or selected but
  // never hovered.
  QImage image(viewport()->width(), kRowHeight, QImage::Format_RGB32);
  QPainter painter(&image);
  PaintRow(painter, row, image.rect(), selected, false);
  return image;
}

void CPreviewListBox::UpdateHoverFrame(int row) {
  // Rows out of range, including -1, are ignored. The repainted area reaches 2 pixels past the
  // thumbnail so the frame drawn around it is covered.
  if (row < 0 || row >= count()) return;
  viewport()->update(ThumbnailRect(row).adjusted(-2, -2, 2, 2));
}

void CPreviewListBox::SetHover(int row) {
  // Moving within the same row keeps the running preview instead of restarting it.
  if (row == hovered_) return;
  const int previous = hovered_;
  hovered_ = row;
  UpdateHoverFrame(previous);
  // The preview stops before it moves, so the old row's video never shows over the new thumbnail.
  preview_->Stop();
  if (row < 0) return;
  preview_->move(ThumbnailRect(row).topLeft());
  const WatchedVideo& record = records_[row];
  // hideWhenStopped true keeps the preview hidden until its first frame and hides it when the
  // video ends or cannot be read, uncovering the still thumbnail.
  preview_->Play(record.path, true, kPreviewStartPercent, record.videoOffset, record.videoLength);
  UpdateHoverFrame(row);
}

void CPreviewListBox::mouseMoveEvent(QMouseEvent* event) {
  QListWidget::mouseMoveEvent(event);
  const QPoint pos = event->position().toPoint();
  const QModelIndex index = indexAt(pos);
  // indexAt alone is not trusted: the point must also lie inside the row's visual rect, and
  // otherwise the hover is cleared.
  if (index.isValid() && visualRect(index).contains(pos)) {
    SetHover(index.row());
  } else {
    SetHover(-1);
  }
}

bool CPreviewListBox::viewportEvent(QEvent* event) {
  // When the pointer leaves the viewport, the hover frame and the preview go away.
  if (event->type() == QEvent::Leave) SetHover(-1);
  return QListWidget::viewportEvent(event);
}
