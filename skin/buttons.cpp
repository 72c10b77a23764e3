/*
 * Skin-painted push buttons. CNiceButtonBase picks a state from press, enabled and hover, with
 * hover tracked through mouse moves and the subclass's HitTest, and paints the pixmap the subclass
 * returns for that state. CNiceButton and CProgressButton build their pixmaps lazily on the first
 * GetStateBitmap after built is cleared, which a resize clears, and for CNiceButton a font change
 * or new images too.
 */
#include "skin/buttons.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include "skin/skin_bitmap.h"
#include "skin/skin_palette.h"

// Mouse tracking delivers moves without a pressed button, which the hover state needs.
CNiceButtonBase::CNiceButtonBase(QWidget* parent) : QAbstractButton(parent) {
  // Not opaque: a state without an image leaves the parent's painting visible.
  setMouseTracking(true);
}

// Pressed wins over disabled, and disabled over hover.
int CNiceButtonBase::CurrentState() const {
  if (isDown()) return kPressed;
  if (!isEnabled()) return kDisabled;
  return hover ? kHover : kNormal;
}

void CNiceButtonBase::paintEvent(QPaintEvent*) {
  const QPixmap* bitmap = GetStateBitmap(CurrentState());
  if (bitmap == nullptr || bitmap->isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, *bitmap);
}

void CNiceButtonBase::mouseMoveEvent(QMouseEvent* event) {
  QAbstractButton::mouseMoveEvent(event);
  QPoint pos = event->position().toPoint();
  // Hover needs the point inside the widget and accepted by HitTest; a repaint happens only when
  // it changes.
  bool over = rect().contains(pos) && HitTest(pos.x(), pos.y());
  if (over != hover) {
    hover = over;
    update();
  }
}

void CNiceButtonBase::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  if (hover) update();
  hover = false;
}

CNiceButton::CNiceButton(QWidget* parent) : CNiceButtonBase(parent) { setFixedHeight(kHeight); }

CNiceButton::CNiceButton(const QString& text, QWidget* parent) : CNiceButton(parent) {
  setText(text);
}

void CNiceButton::SetImages(int normal, int pressed, int hover) {
  normalId_ = normal;
  pressedId_ = pressed;
  hoverId_ = hover;
  built = false;
  update();
}

const QPixmap* CNiceButton::GetStateBitmap(int state) {
  if (!built) BuildCanvases();
  // States outside 0 to 3 get nullptr, so nothing is drawn.
  if (state < kNormal || state > kDisabled) return nullptr;
  return &canvases_[state];
}

void CNiceButton::resizeEvent(QResizeEvent* event) {
  CNiceButtonBase::resizeEvent(event);
  built = false;  // the canvases have the button's size
}

void CNiceButton::changeEvent(QEvent* event) {
  CNiceButtonBase::changeEvent(event);
  if (event->type() == QEvent::FontChange) built = false;
}

void CNiceButton::BuildCanvases() {
  for (int state = kNormal; state <= kDisabled; ++state) BuildCanvas(state);
  built = true;
}

void CNiceButton::BuildCanvas(int state) {
  QPixmap& canvas = canvases_[state];
  PrepareSkinCanvas(canvas, this, 0);
  // Indexed by state: hover uses hoverId_, and disabled reuses the normal image, in grey.
  const int ids[] = {normalId_, hoverId_, pressedId_, normalId_};
  const QImage* image = state == kDisabled ? SkinGreyImage(ids[state]) : SkinImage(ids[state]);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The text is centred on the image's height when there is an image; the pressed state shifts it
  // one pixel right and down.
  const int height = image ? image->height() : this->height();
  if (image != nullptr) DrawThreeSlice(painter, *image, 0, 0, width(), 15);
  QRect textRect(0, 0, width(), height);
  if (state == kPressed) textRect.translate(1, 1);
  painter.setFont(skin::PointFont("Arial", 9));
  painter.setPen(skin::kButtonText);
  painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
}

CProgressButton::CProgressButton(QWidget* parent) : CNiceButtonBase(parent) {
  animationStart.start();
}

void CProgressButton::StartAnimation() {
  timer_.start(kFrameMs, this);
  animating = true;
  animationStart.restart();
  update();
}

void CProgressButton::StopAnimation() {
  timer_.stop();
  animating = false;
  update();
}

const QPixmap* CProgressButton::GetStateBitmap(int state) {
  if (!built) BuildCanvases();
  // The disabled state has no canvas here, so a disabled button draws nothing.
  if (state < kNormal || state > kPressed) return nullptr;
  // Canvas order is normal, hover, pressed, as the states.
  if (!animating) return &still_[state];
  // The frame comes from elapsed time, not from a tick count, so late ticks skip frames instead of
  // slowing the loop: 1250 ms gives 12 % 12, frame 0.
  return &frames_[FrameAt(animationStart.elapsed())][state];
}

bool CProgressButton::HitTest(int x, int y) const {
  const int cx = width() / 2;
  const int cy = height() / 2;
  // Squared distance below 4901, so integer points up to 70 pixels from the centre count.
  return (cx - x) * (cx - x) + (cy - y) * (cy - y) < 4901;
}

void CProgressButton::timerEvent(QTimerEvent* event) {
  // Each tick only repaints; GetStateBitmap picks the frame.
  if (event->timerId() == timer_.timerId()) {
    update();
    return;
  }
  CNiceButtonBase::timerEvent(event);
}

void CProgressButton::resizeEvent(QResizeEvent* event) {
  CNiceButtonBase::resizeEvent(event);
  built = false;
}

void CProgressButton::BuildCanvases() {
  // Still images in state order normal, hover, pressed, then kFrames consecutive identifiers per
  // state for the animation.
  const int stillIds[] = {300, 303, 301};
  for (int s = 0; s < 3; ++s) PrepareSkinCanvas(still_[s], this, stillIds[s]);
  for (int i = 0; i < kFrames; ++i) {
    PrepareSkinCanvas(frames_[i][kNormal], this, 316 + i);
    PrepareSkinCanvas(frames_[i][kHover], this, 328 + i);
    PrepareSkinCanvas(frames_[i][kPressed], this, 340 + i);
  }
  built = true;
}
