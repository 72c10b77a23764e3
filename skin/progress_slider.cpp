/*
 * Draws a skinned progress bar and a 0-100 slider, each composed into a cached canvas that is
 * rebuilt only when a setter or a resize sets dirty_. The progress bar lays a three-part track and
 * then a start cap, repeated tiles and an end cap, cut at the width that matches its position. The
 * slider stretches a filled track up to the thumb centre and an empty track after it, then draws
 * the thumb and two fixed captions. Presses inside the thumb's row band start a drag that maps the
 * pointer x to a value until release.
 */
#include "skin/progress_slider.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "skin/skin_bitmap.h"
#include "skin/skin_palette.h"

namespace {

QImage Skin(int id) {
  const QImage* image = SkinImage(id);
  // A missing image gives a null QImage, whose width and height are 0.
  return image ? *image : QImage();
}

QPixmap NewCanvas(const QSize& size) {
  // Each canvas build is counted in the shared skin counters.
  ++GetSkinCounters().canvasBuilds;
  QPixmap canvas(size);
  canvas.fill(Qt::transparent);
  return canvas;
}

}  // namespace

CNiceProgress::CNiceProgress(QWidget* parent) : QWidget(parent) {}

void CNiceProgress::SetRange(int minimum, int maximum) {
  min_ = minimum;
  // A maximum below the minimum is raised to it, which leaves an empty range.
  max_ = std::max(minimum, maximum);
  // Re-clamps the current position into the new range.
  SetPos(pos_);
  dirty_ = true;
}

void CNiceProgress::SetPos(int pos) {
  pos = std::clamp(pos, min_, max_);
  if (pos == pos_) return;
  pos_ = pos;
  dirty_ = true;
  update();
}

int CNiceProgress::FilledWidth() const {
  if (max_ == min_) return 0;
  // The product is taken in 64 bits so large ranges cannot overflow; for example, position 30 in
  // 0..120 on a 200-pixel bar fills 30 * 200 / 120 = 50 pixels.
  return static_cast<int>(static_cast<long long>(pos_ - min_) * width() / (max_ - min_));
}

const QPixmap& CNiceProgress::Canvas() {
  if (dirty_) Compose();
  return canvas_;
}

void CNiceProgress::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  dirty_ = true;
}

void CNiceProgress::Compose() {
  canvas_ = NewCanvas(size());
  dirty_ = false;
  QPainter painter(&canvas_);
  const QImage track = Skin(kTrack);
  const QImage start = Skin(kFillStart);
  const QImage tile = Skin(kFillTile);
  const QImage end = Skin(kFillEnd);
  const int c = width();
  const int filled = FilledWidth();
  // The track is always 15 pixels high and covers the full width.
  DrawThreeSlice(painter, track, 0, 0, c, 15);
  if (filled <= 0) return;
  // The start cap is cut when the filled width is narrower than the cap.
  painter.drawImage(QPoint(0, 0), start, QRect(0, 0, std::min(filled, start.width()), start.height()));
  // Tiles stop at the filled width, so the bar never shows more than the position.
  const int tilesEnd = std::min(filled, c - end.width());
  painter.save();
  painter.setClipRect(QRect(0, 0, tilesEnd, height()));
  // The width check keeps a missing tile image from looping forever.
  for (int x = start.width(); x < tilesEnd && tile.width() > 0; x += tile.width()) {
    painter.drawImage(QPoint(x, 0), tile);
  }
  painter.restore();
  const int endX = c - end.width();
  if (filled > endX) {
    // Only the part of the end cap that is filled is drawn; for example, width 200, an end cap 6
    // wide and 197 filled draw its first 3 columns at x 194.
    painter.drawImage(QPoint(endX, 0), end, QRect(0, 0, filled - endX, end.height()));
  }
}

void CNiceProgress::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, Canvas());
}

CNiceSlider::CNiceSlider(QWidget* parent) : QWidget(parent) {}

void CNiceSlider::Invalidate() {
  dirty_ = true;
  update();
}

void CNiceSlider::SetPos(int newValue) {
  newValue = std::clamp(newValue, 0, 100);
  if (newValue == value) return;
  value = newValue;
  Invalidate();
}

void CNiceSlider::SetThumbVisible(bool visible) {
  if (visible == thumbVisible) return;
  thumbVisible = visible;
  Invalidate();
}

void CNiceSlider::SetThumbImages(int normal, int draggingId) {
  thumbId_ = normal;
  draggingThumbId_ = draggingId;
  Invalidate();
}

void CNiceSlider::SetFilledTrackImage(int id) {
  filledId_ = id;
  Invalidate();
}

void CNiceSlider::SetEmptyTrackImage(int id) {
  emptyId_ = id;
  Invalidate();
}

void CNiceSlider::SetBackgroundImage(int id) {
  backgroundId_ = id;
  Invalidate();
}

int CNiceSlider::ThumbCentreX() const {
  const int thumbWidth = Skin(thumbId_).width();
  // The thumb's left edge runs from 0 to width minus thumb width; for example, width 420, a thumb
  // 20 wide and value 50 give 400 * 50 / 100 + 10 - 1 = 209.
  return (width() - thumbWidth) * value / 100 + thumbWidth / 2 - 1;
}

int CNiceSlider::HitBandTop() const {
  // The band is centred on the track, which is drawn 5 pixels down in Compose.
  return Skin(filledId_).height() / 2 - Skin(thumbId_).height() / 2 + 5;
}

int CNiceSlider::HitBandHeight() const { return Skin(thumbId_).height(); }

const QPixmap& CNiceSlider::Canvas() {
  if (dirty_) Compose();
  return canvas_;
}

void CNiceSlider::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  dirty_ = true;
}

void CNiceSlider::Compose() {
  canvas_ = NewCanvas(size());
  dirty_ = false;
  QPainter painter(&canvas_);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (backgroundId_ != 0) {
    painter.fillRect(rect(), Qt::white);
    // White is laid under the image so transparent parts of the background do not show the
    // canvas's transparency.
    DrawPngResource(painter, rect(), backgroundId_);
  }
  const int top = 5;
  const int centre = ThumbCentreX();
  const QImage filled = Skin(filledId_);
  const QImage empty = Skin(emptyId_);
  if (!filled.isNull() && centre > 0) {
    painter.save();
    painter.setClipRect(QRect(0, 0, centre, height()));
    // The first 10 columns form the left cap; source columns 10 to 21 are stretched from x 10 to
    // the thumb centre, and the clip stops them there.
    painter.drawImage(QRect(0, top, 10, filled.height()), filled, QRect(0, 0, 10, filled.height()));
    painter.drawImage(QRect(10, top, centre - 10, filled.height()), filled,
                      QRect(10, 0, 12, filled.height()));
    painter.restore();
  }
  if (!empty.isNull()) {
    const int right = width() - 10;
    if (right > centre) {
      // One 2-column strip of the empty image is stretched from the thumb centre to 10 pixels
      // before the right edge, and its last 10 columns form the right cap.
      painter.drawImage(QRect(centre, top, right - centre, empty.height()), empty,
                        QRect(0, 0, 2, empty.height()));
    }
    painter.drawImage(QRect(right, top, 10, empty.height()), empty,
                      QRect(empty.width() - 10, 0, 10, empty.height()));
  }
  if (thumbVisible) {
    const QImage thumb = Skin(dragging ? draggingThumbId_ : thumbId_);
    // The thumb is centred on the filled track's middle row.
    const int y = top + filled.height() / 2 - thumb.height() / 2;
    painter.drawImage(QPoint(centre - thumb.width() / 2, y), thumb);
  }
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(skin::PixelFont("Verdana", 11));
  painter.setPen(skin::kSliderCaption);
  // The captions sit at fixed positions below the track, whatever the widget's size.
  painter.drawText(QRect(10, 24, 200, 20), Qt::AlignLeft | Qt::AlignTop, tr("Small File"));
  painter.drawText(QRect(210, 24, 200, 20), Qt::AlignLeft | Qt::AlignTop, tr("Good Quality"));
}

void CNiceSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, Canvas());
}

void CNiceSlider::SetValueFromX(int x) {
  if (width() <= 0) return;
  // The pointer x maps linearly over the whole width; for example, x 200 on a 400-pixel slider
  // gives 50.
  SetPos(std::clamp(x * 100 / width(), 0, 100));
}

void CNiceSlider::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const int bandTop = HitBandTop();
  if (event->button() != Qt::LeftButton || pos.y() < bandTop ||
      pos.y() >= bandTop + HitBandHeight()) {
    QWidget::mousePressEvent(event);
    return;
  }
  dragging = true;  // Qt keeps sending moves to the pressed widget: the pointer is captured
  // The canvas is marked stale even when the value does not change, so the dragging thumb image
  // appears.
  dirty_ = true;
  SetValueFromX(pos.x());
  update();
}

void CNiceSlider::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging) return QWidget::mouseMoveEvent(event);
  SetValueFromX(event->position().toPoint().x());
}

void CNiceSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  dragging = false;
  // Redraws with the normal thumb image once the drag ends.
  Invalidate();
}
