/*
 * Lays out and paints the tab strip, and skins the list box and its frame. Adding or selecting a
 * tab, or a change of width, marks the layout dirty and queues one EnsureLayout call, which
 * computes the tab rectangles, sets the strip's height from its row count and fits the current
 * page below it. Painting and clicks recompute the rectangles themselves while that pass is
 * pending, but only the queued pass moves widgets.
 */
#include "skin/tab_list.h"

#include <algorithm>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include "skin/skin_bitmap.h"
#include "skin/skin_palette.h"

namespace {

QFont TabFont() { return skin::PointFont("Arial", 9); }

}  // namespace

CNiceTab::CNiceTab(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

int CNiceTab::TabWidth(const QString& text) const {
  // A text 40 pixels wide gives 40 * 7 / 4 + 2 = 72; the integer division drops any fraction.
  return QFontMetrics(TabFont()).horizontalAdvance(text) * 7 / 4 + 2;
}

void CNiceTab::AddTab(const QString& text, QWidget* page) {
  tabs_.push_back(Tab{text, page, TabWidth(text), QRect()});
  MarkDirty();
}

void CNiceTab::SelectTab(int index) {
  if (index == current || index < 0 || index >= GetTabCount()) return;
  previous = current;
  current = index;
  // The new page is shown before the old one is hidden; on the first selection previous is -1 and
  // nothing is hidden.
  if (QWidget* page = tabs_[current].page) page->show();
  if (previous >= 0 && tabs_[previous].page) tabs_[previous].page->hide();
  MarkDirty();
}

void CNiceTab::MarkDirty() {
  layoutDirty = true;
  update();
  // layoutQueued_ keeps repeated changes before the pass runs from queueing more than one pass;
  // EnsureLayout clears it.
  if (!layoutQueued_) {
    layoutQueued_ = true;
    QMetaObject::invokeMethod(this, "EnsureLayout", Qt::QueuedConnection);
  }
}

void CNiceTab::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only width changes matter, so the resize in PlaceStripAndPage, which keeps the width, does not
  // queue another pass.
  if (event->oldSize().width() != event->size().width()) MarkDirty();
}

void CNiceTab::ComputeRects() {
  const int w = width();
  std::vector<std::vector<int>> rows(1);
  std::vector<int> rowWidths(1, 0);
  for (int i = 0; i < GetTabCount(); ++i) {
    // A tab wider than the strip still goes into an empty row rather than leaving it empty.
    if (!rows.back().empty() && rowWidths.back() + tabs_[i].width > w) {
      rows.emplace_back();
      rowWidths.push_back(0);
    }
    rows.back().push_back(i);
    rowWidths.back() += tabs_[i].width;
  }
  // Rows are stacked in order with the current tab's row moved to the bottom, next to the page:
  // with rows 0, 1, 2 and the current tab in row 0 the order is 1, 2, 0. With no current tab (-1)
  // row 0 counts as current.
  size_t currentRow = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (std::find(rows[r].begin(), rows[r].end(), current) != rows[r].end()) currentRow = r;
  }
  std::vector<size_t> order;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r != currentRow) order.push_back(r);
  }
  order.push_back(currentRow);
  for (size_t place = 0; place < order.size(); ++place) {
    const size_t r = order[place];
    int x = (w - rowWidths[r]) / 2;
    for (int i : rows[r]) {
      tabs_[i].rect = QRect(x, static_cast<int>(place) * kRowHeight, tabs_[i].width, kRowHeight);
      x += tabs_[i].width;
    }
  }
  rows_ = static_cast<int>(rows.size());
}

void CNiceTab::PlaceStripAndPage() {
  resize(width(), rows_ * kRowHeight);
  QWidget* parent = parentWidget();
  if (parent == nullptr || current < 0 || !tabs_[current].page) return;
  const QRect strip = geometry();
  // The page starts on the row just under the strip and ends 81 pixels above the parent's bottom,
  // inset 2 pixels on each side; its height is clamped at 0.
  const int top = strip.bottom() + 1;
  const int bottom = parent->height() - 81;
  tabs_[current].page->setGeometry(strip.left() + 2, top, strip.width() - 4,
                                   std::max(0, bottom - top));
}

void CNiceTab::EnsureLayout() {
  layoutQueued_ = false;
  if (!layoutDirty) return;
  ComputeRects();
  layoutDirty = false;
  PlaceStripAndPage();
  update();
}

void CNiceTab::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), SkinBackgroundBrush());
  if (layoutDirty) ComputeRects();  // the strip and page move on the queued layout pass
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setFont(TabFont());
  for (int i = 0; i < GetTabCount(); ++i) {
    const Tab& tab = tabs_[i];
    const QImage* image = SkinImage(i == current ? kCurrentImage : kOtherImage);
    if (image != nullptr) {
      const QImage& img = *image;
      const int h = img.height();
      const QRect& r = tab.rect;
      // Three slices with 10-pixel caps taken from both ends of the image and the middle
      // stretched; every slice is also scaled to the row height.
      painter.drawImage(QRect(r.left(), r.top(), 10, r.height()), img, QRect(0, 0, 10, h));
      painter.drawImage(QRect(r.left() + 10, r.top(), r.width() - 20, r.height()), img,
                        QRect(10, 0, img.width() - 20, h));
      painter.drawImage(QRect(r.right() - 9, r.top(), 10, r.height()), img,
                        QRect(img.width() - 10, 0, 10, h));
    }
    painter.setPen(i == current ? skin::kTabCurrentText : skin::kTabOtherText);
    painter.drawText(tab.rect, Qt::AlignCenter | Qt::TextSingleLine, tab.text);
  }
}

void CNiceTab::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // Painting recomputes without clearing layoutDirty, so the click recomputes as well and tests
  // against current rectangles.
  if (layoutDirty) ComputeRects();
  const QPoint pos = event->position().toPoint();
  for (int i = 0; i < GetTabCount(); ++i) {
    if (tabs_[i].rect.contains(pos)) {
      SelectTab(i);
      return;
    }
  }
}

namespace {

// Paints a row: its background by selection, then the text on one line, cut at the right edge.
class NiceListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(option.rect, selected ? skin::kListSelected : skin::kListNormal);
    painter->setClipRect(option.rect);
    painter->setFont(option.font);
    painter->setPen(skin::kListText);
    painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Only the height is fixed; the width still comes from the text, and the uniform item sizes
    // set in the constructor let the view assume one size for all rows.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), CNiceListBox::kRowHeight);
  }
};

}  // namespace

CNiceListBox::CNiceListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new NiceListDelegate(this));
  setFont(skin::CellFont("Arial", 14, 400));
  setUniformItemSizes(true);
  setWordWrap(false);
  // With wrapping and eliding off and no horizontal scroll bar, a long line is cut by the
  // delegate's clip rectangle.
  setTextElideMode(Qt::ElideNone);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, skin::kListNormal);
  setPalette(pal);
}

void CNiceListBox::AddItem(const QString& text) { addItem(text); }

void CNiceListBox::DeleteItem(int index) {
  // takeItem gives the item back to the caller, so it is deleted here; an index out of range is
  // ignored.
  if (index >= 0 && index < count()) delete takeItem(index);
}

void CNiceListBox::RemoveAll() { clear(); }

CListBoxBorder::CListBoxBorder(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRegion CListBoxBorder::Region() const {
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 4, 4);
  // The rounded rectangle becomes a polygon, so the region's corners are stepped approximations of
  // the 4-pixel radius.
  return QRegion(path.toFillPolygon().toPolygon());
}
