/*
 * A skinned drop-down made of a painted frame, an edit line showing the chosen item and an arrow
 * button. A click on either child toggles a CListBoxDialog popup built from a copy of the items,
 * which grows from height 1 to full height on a 50 ms timer and is masked to its border once open.
 * The list reports a chosen row through itemChosen and then asks for a queued close; the combo
 * applies the row with SetCurSel, emits selectionChanged, and forgets the dialog when closed
 * arrives. Init lays out the children from the combo's current size.
 */
#include "skin/combo_box.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTimerEvent>

#include "skin/skin_bitmap.h"
#include "skin/skin_palette.h"
#include "skin/tab_list.h"

namespace {

QFont ComboFont() { return skin::CellFont("Verdana", 14, 700); }

constexpr int kIconSize = 18;
// Item data, also used as the icon identifier; 0 means no icon.
constexpr int kDataRole = Qt::UserRole;

// A missing image draws nothing; an existing one is scaled smoothly into an 18-pixel square.
void DrawIcon(QPainter& painter, int id, QPoint at) {
  const QImage* icon = SkinImage(id);
  if (icon == nullptr) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(at, QSize(kIconSize, kIconSize)), *icon);
  painter.restore();
}

// One pop-up item: the hot item on a rounded highlight, its icon at (4, 2), the text after it.
class ComboListDelegate : public QStyledItemDelegate {
 public:
  explicit ComboListDelegate(CCustomComboListBox* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // Painting is clipped to the item less one pixel all round, while the translation puts the
    // item's own top-left at (0, 0).
    const QRect r = option.rect.adjusted(1, 1, -1, -1);
    // The highlight follows the list's hot row, the one under the pointer, not the selection.
    const bool hot = index.row() == list_->HotItem();
    const int icon = index.data(kDataRole).toInt();
    painter->save();
    painter->setClipRect(r);
    painter->translate(r.topLeft() - QPoint(1, 1));
    const QRect item(0, 0, option.rect.width(), option.rect.height());
    painter->fillRect(item, skin::kPopupBackground);
    painter->setRenderHint(QPainter::Antialiasing);
    if (hot) {
      QPainterPath path;
      path.addRoundedRect(QRectF(item), 6, 6);  // corner ellipses 12 across
      painter->fillPath(path, skin::kPopupHot);
    }
    painter->setFont(option.font);
    painter->setPen(hot ? skin::kPopupHotText : skin::kPopupText);
    // With an icon the text starts at 36, else at 4, and is cut with an ellipsis to fit.
    const int left = icon != 0 ? 36 : 4;
    const QRect textRect(left, 0, item.width() - left - 4, item.height());
    const QString text = index.data(Qt::DisplayRole).toString();
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    if (icon != 0) DrawIcon(*painter, icon, QPoint(4, 2));
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // Every row is the viewport's width and kItemHeight tall, matching setUniformItemSizes.
    return QSize(list_->viewport()->width(), CCustomComboListBox::kItemHeight);
  }

 private:
  CCustomComboListBox* list_;
};

}  // namespace

CCustomComboEditLine::CCustomComboEditLine(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCustomComboEditLine::SetColor(const QColor& color) {
  color_ = color;
  // Dropping the canvas makes the next paint rebuild it.
  canvas_ = QPixmap();
  update();
}

void CCustomComboEditLine::SetItem(const QString& text, int iconId) {
  text_ = text;
  iconId_ = iconId;
  canvas_ = QPixmap();
  UpdateToolTip();
  update();
}

QString CCustomComboEditLine::ShownText() const {
  // The same margin on both sides; a width below the margins elides to nothing instead of passing
  // a negative width.
  const int room = width() - 2 * TextLeft();
  return QFontMetrics(ComboFont()).elidedText(text_, Qt::ElideRight, std::max(room, 0));
}

// The full text becomes the tooltip only when IsElided reports the line cutting it.
void CCustomComboEditLine::UpdateToolTip() { setToolTip(IsElided() ? text_ : QString()); }

void CCustomComboEditLine::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  canvas_ = QPixmap();
  UpdateToolTip();
}

void CCustomComboEditLine::paintEvent(QPaintEvent*) {
  // Built once per change of text, icon, colour or size, then only copied.
  if (canvas_.isNull()) {
    ++GetSkinCounters().canvasBuilds;
    canvas_ = QPixmap(size());
    canvas_.fill(color_);
    QPainter painter(&canvas_);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!text_.isEmpty()) {
      const int left = TextLeft();
      painter.setFont(ComboFont());
      painter.setPen(skin::kComboText);
      painter.drawText(QRect(left, 0, width() - 2 * left, height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
    }
    // The icon is drawn after the text, over the left margin.
    if (iconId_ != 0) DrawIcon(painter, iconId_, QPoint(4, 0));
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, canvas_);
}

void CCustomComboEditLine::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
}

CCustomComboButton::CCustomComboButton(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCustomComboButton::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void CCustomComboButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_);
  if (const QImage* arrow = SkinImage(kArrowImage)) {
    // The arrow moves one pixel right and down while the button is held.
    painter.drawImage(pressed ? QPoint(2, 4) : QPoint(1, 3), *arrow);
  }
}

void CCustomComboButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed = true;
  update();
  // Emitted on press, so the list opens before the release.
  emit pressedDown();
}

void CCustomComboButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed = false;
  update();
}

CCustomComboListBox::CCustomComboListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new ComboListDelegate(this));
  setFont(ComboFont());
  setFrameShape(QFrame::NoFrame);
  setUniformItemSizes(true);
  // No scroll bars: the dialog is made tall enough for every row.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMouseTracking(true);
  // Moves arrive at the viewport, so it needs tracking too for the hot row to follow the pointer.
  viewport()->setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, skin::kPopupBackground);
  setPalette(pal);
}

void CCustomComboListBox::SetItems(const std::vector<CustomComboItem>& items) {
  clear();
  for (const CustomComboItem& entry : items) {
    auto* item = new QListWidgetItem(entry.text, this);
    item->setData(kDataRole, entry.data);
    item->setToolTip(entry.text);  // the whole title, also when the line shows it cut
  }
}

void CCustomComboListBox::mouseMoveEvent(QMouseEvent* event) {
  // Row -1 means no item under the pointer; the current row moves only onto real rows, and the
  // viewport repaints only when the hot row changes.
  const int row = indexAt(event->position().toPoint()).row();
  if (row != hot) {
    hot = row;
    if (row >= 0) setCurrentRow(row);
    viewport()->update();
  }
}

void CCustomComboListBox::leaveEvent(QEvent* event) {
  // The hot row is kept when the pointer leaves.
  QListWidget::leaveEvent(event);
}

void CCustomComboListBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const int row = indexAt(event->position().toPoint()).row();
    if (row >= 0) emit itemChosen(row);
  }
  // Every press, of any button, on or off a row, asks for a close; a left press on a row reports
  // it first, so the choice reaches the combo before the list goes.
  emit closeRequested();
}

CListBoxDialog::CListBoxDialog(const std::vector<CustomComboItem>& items, QWidget* combo)
    : QWidget(combo, Qt::Popup | Qt::FramelessWindowHint),
      combo_(combo),
      list_(new CCustomComboListBox(this)),
      border_(new CListBoxBorder(this)),
      itemCount_(static_cast<int>(items.size())) {
  setAttribute(Qt::WA_DeleteOnClose);
  list_->SetItems(items);
  // Queued, so the dialog and the list inside it are deleted only after the list's press handler
  // has returned.
  connect(list_, &CCustomComboListBox::closeRequested, this, &QWidget::close,
          Qt::QueuedConnection);
  openStart_.start();
  // Drives the opening animation every 50 ms until AnimateTo reaches full height.
  timer_.start(50, this);
}

int CListBoxDialog::FullHeight() const {
  // The rows plus 8 pixels, the amount resizeEvent takes from the popup's size for the list.
  return itemCount_ * CCustomComboListBox::kItemHeight + 8;
}

void CListBoxDialog::AnimateTo(qint64 elapsedMs) {
  if (!opening) return;
  // Percent of kAnimationMs elapsed, capped at 100; at half of kAnimationMs and a FullHeight of
  // 208 the height is 104, and it never drops below 1.
  const qint64 percent = std::min<qint64>(100, elapsedMs * 100 / kAnimationMs);
  resize(width(), std::max(1, static_cast<int>(percent * FullHeight() / 100)));
  if (percent >= 100) Finish();
}

void CListBoxDialog::Finish() {
  timer_.stop();
  opening = false;
  list_->viewport()->update();
  // The mask follows the border's region only once the popup is at full height.
  setMask(border_->Region());
  update();
}

void CListBoxDialog::timerEvent(QTimerEvent* event) {
  // Other timers go to the base class.
  if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
  AnimateTo(openStart_.elapsed());
}

void CListBoxDialog::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The list sits 3 pixels in from the top-left and is 8 pixels narrower and shorter than the
  // popup.
  list_->setGeometry(3, 3, std::max(0, width() - 8), std::max(0, height() - 8));
  border_->setGeometry(0, 0, width(), height());
}

void CListBoxDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  // A 6-pixel stroke on a path one pixel outside the widget leaves about 2 pixels of it inside as
  // the outline; the fill starts 2 pixels in.
  outline.addRoundedRect(QRectF(rect()).adjusted(-1, -1, 1, 1), 4, 4);
  painter.setPen(QPen(skin::kPopupOutline, 6));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(outline);
  QPainterPath inner;
  inner.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4, 4);
  painter.fillPath(inner, skin::kPopupFill);
}

void CListBoxDialog::mousePressEvent(QMouseEvent* event) {
  // A press on the combo box itself only closes the list: the press is not replayed there, so
  // the list does not open again at once.
  if (combo_ && !rect().contains(event->position().toPoint())) {
    const QPoint onCombo = combo_->mapFromGlobal(event->globalPosition().toPoint());
    if (combo_->rect().contains(onCombo)) setAttribute(Qt::WA_NoMouseReplay);
  }
  // For a press outside the popup, the base handler closes it.
  QWidget::mousePressEvent(event);
}

void CListBoxDialog::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // closed goes out once, whichever of a direct close and the queued one from hideEvent comes
  // first.
  if (!closedSent_) {
    closedSent_ = true;
    emit closed();
  }
}

void CListBoxDialog::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A popup hidden by the window system (focus moved elsewhere) is closed as well.
  if (!closedSent_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

CCustomComboBox::CCustomComboBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Lays out from the current size: at 200 by 24 the edit line is (6, 2, 167, 20) and the button
// (180, 4, 16, 16).
void CCustomComboBox::Init(const QColor& color) {
  const int w = width();
  const int h = height();
  color_ = color;
  editLine_ = new CCustomComboEditLine(this);
  // (0, 0, W - H - 1, H) less 2 pixels on each side and 4 more at the left.
  editLine_->setGeometry(6, 2, std::max(0, w - h - 9), std::max(0, h - 4));
  button_ = new CCustomComboButton(this);
  button_->setGeometry(w - h + 4, 4, std::max(0, h - 8), std::max(0, h - 8));
  editLine_->SetColor(color);
  button_->SetColor(color);
  editLine_->show();
  button_->show();
  connect(editLine_, &CCustomComboEditLine::clicked, this, &CCustomComboBox::ToggleList);
  connect(button_, &CCustomComboButton::pressedDown, this, &CCustomComboBox::ToggleList);
  // No item is chosen; the line stays blank until SetCurSel.
  selected = -1;
  canvas_ = QPixmap();
  update();
}

void CCustomComboBox::AddItem(const QString& text, int data) {
  // The line is not updated, and an open list does not get the item, since the list copies items_
  // when it opens.
  items_.push_back(CustomComboItem{text, data});
}

void CCustomComboBox::RemoveAll() {
  items_.clear();
  // Also blanks the line.
  SetCurSel(-1);
}

void CCustomComboBox::SetCurSel(int index) {
  // The index is stored even when out of range; before Init there is no line to update.
  selected = index;
  if (editLine_ == nullptr) return;
  if (index >= 0 && index < GetCount()) {
    // The item's data is passed as the icon identifier.
    editLine_->SetItem(items_[index].text, items_[index].data);
  } else {
    editLine_->SetItem(QString(), 0);
  }
}

void CCustomComboBox::ToggleList() {
  if (dialog_) {
    // A second click while open closes the list; OnListClosed then clears dialog_.
    dialog_->close();
    return;
  }
  dialog_ = new CListBoxDialog(items_, this);
  connect(dialog_->List(), &CCustomComboListBox::itemChosen, this, &CCustomComboBox::OnItemChosen);
  connect(dialog_, &CListBoxDialog::closed, this, &CCustomComboBox::OnListClosed);
  // The popup starts one pixel high right under the combo, as wide as it, and grows from there.
  dialog_->setGeometry(QRect(mapToGlobal(QPoint(0, height())), QSize(width(), 1)));
  dialog_->show();
}

void CCustomComboBox::OnItemChosen(int index) {
  SetCurSel(index);
  // Emitted for every choice, also when the row was already selected.
  emit selectionChanged(index);
}

void CCustomComboBox::OnListClosed() { dialog_ = nullptr; }

void CCustomComboBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The frame canvas is rebuilt at the new size on the next paint.
  canvas_ = QPixmap();
  // The first size arrives before Init; later changes move the children.
  if (!event->oldSize().isValid() || editLine_ == nullptr) return;
  const int w = width();
  const int h = height();
  editLine_->setGeometry(0, 0, w - h, h);
  button_->setGeometry(w - h, 0, h, h);
}

void CCustomComboBox::paintEvent(QPaintEvent*) {
  if (canvas_.isNull()) {
    ++GetSkinCounters().canvasBuilds;
    canvas_ = QPixmap(size());
    canvas_.fill(color_);
    if (const QImage* frame = SkinImage(kFrameImage)) {
      QPainter painter(&canvas_);
      // The frame image is stretched vertically only when its height differs, then drawn as three
      // slices with 15-pixel caps over the fill colour.
      const QImage scaled = frame->height() == height()
                                ? *frame
                                : frame->scaled(frame->width(), height(), Qt::IgnoreAspectRatio,
                                                Qt::SmoothTransformation);
      DrawThreeSlice(painter, scaled, 0, 0, width(), 15);
    }
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, canvas_);
}
