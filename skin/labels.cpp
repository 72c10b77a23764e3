/*
 * Draws three skinned widgets that paint from cached canvases. CNiceLabel lays text over a
 * captured copy of the background and drops that copy on resize. CNiceImage rebuilds its canvas on
 * the next paint after its image or size changes. CHyperLink sizes itself to its text, changes
 * colour as hover and press change, and on a left release inside itself opens its address and
 * emits clicked().
 */
#include "skin/labels.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "skin/skin_bitmap.h"
#include "skin/skin_palette.h"

CNiceLabel::CNiceLabel(QWidget* parent) : QWidget(parent), textColor_(skin::kLabelText) {
  // Opaque painting is allowed because each paint first draws the captured background over the
  // whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CNiceLabel::CNiceLabel(const QString& text, QWidget* parent) : CNiceLabel(parent) {
  setText(text);
}

void CNiceLabel::SetFaceName(const QString& face) {
  faceName_ = face;
  update();
}

void CNiceLabel::SetSize(double points) {
  size_ = points;
  update();
}

void CNiceLabel::SetTextColor(const QColor& color) {
  textColor_ = color;
  update();
}

void CNiceLabel::setText(const QString& text) {
  text_ = text;
  update();
}

QFont CNiceLabel::TextFont() const {
  QFont font = skin::PointFont(faceName_, size_);
  // The style is a bit set; for example 5 gives bold and underline, and 12 gives underline and
  // strikeout.
  font.setBold(style_ & 1);
  font.setItalic(style_ & 2);
  font.setUnderline(style_ & 4);
  font.setStrikeOut(style_ & 8);
  return font;
}

QRectF CNiceLabel::LayoutRect() const {
  if (fillRect) return QRectF(rect());
  QFontMetricsF metrics(TextFont());
  // A width of 0 measures the text with its line breaks only, so the rectangle is the text's
  // natural size and word wrap inside it changes nothing.
  return QRectF(QPointF(0, 0), metrics.size(0, text()));
}

void CNiceLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The captured background no longer matches the new size; the next paint captures it again.
  background_ = QPixmap();
}

void CNiceLabel::paintEvent(QPaintEvent*) {
  if (background_.isNull()) PrepareSkinCanvas(background_, this, 0);
  QPainter painter(this);
  painter.drawPixmap(0, 0, background_);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(TextFont());
  painter.setPen(textColor_);
  // Clipping keeps text that runs past the layout rectangle off the widget when fillRect is set.
  painter.setClipRect(LayoutRect());
  painter.drawText(LayoutRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text());
}

CNiceImage::CNiceImage(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CNiceImage::CNiceImage(int id, QWidget* parent) : CNiceImage(parent) { SetImage(id); }

void CNiceImage::SetImage(int id) {
  id_ = id;
  dirty_ = true;
  update();
}

void CNiceImage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The canvas is not rebuilt here but on the next paint, so several resizes cost one rebuild.
  dirty_ = true;
}

void CNiceImage::paintEvent(QPaintEvent* event) {
  if (dirty_) {
    PrepareSkinCanvas(canvas_, this, id_);
    dirty_ = false;
  }
  QPainter painter(this);
  painter.drawPixmap(event->rect(), canvas_, event->rect());
}

CHyperLink::CHyperLink(QWidget* parent)
    : QWidget(parent),
      font_(skin::CellFont("Arial", 14, 400)),
      link_(skin::kLinkNormal),
      hoverColor_(skin::kLinkHover),
      pressedColor_(skin::kLinkPressed),
      background_(QApplication::palette().color(QPalette::Button)) {
  // Tracking delivers moves without a held button, which lets hover start from mouseMoveEvent.
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
}

CHyperLink::CHyperLink(const QString& text, QWidget* parent) : CHyperLink(parent) {
  setText(text);
}

void CHyperLink::SetUrl(const QString& url) {
  url_ = url;
  // The address is also shown as the tooltip.
  setToolTip(url);
}

void CHyperLink::SetColors(const QColor& link, const QColor& hover, const QColor& pressed,
                           const QColor& background) {
  link_ = link;
  hoverColor_ = hover;
  pressedColor_ = pressed;
  background_ = background;
  update();
}

void CHyperLink::SetLinkFont(const QString& face, int height, int weight, bool italic) {
  font_ = skin::CellFont(face, height, weight);
  font_.setItalic(italic);
  // The widget is resized to the new font on the next paint.
  sizeDirty_ = true;
  update();
}

void CHyperLink::SetDisabled(bool disabled) {
  disabled_ = disabled;
  setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
  update();
}

void CHyperLink::setText(const QString& text) {
  text_ = text;
  sizeDirty_ = true;
  update();
}

QColor CHyperLink::TextColor() const {
  if (disabled_) return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
  // The pressed colour shows only while the pointer is also over the link.
  if (hover_) return pressed_ ? pressedColor_ : hoverColor_;
  return link_;
}

void CHyperLink::FitToText() {
  QFontMetrics metrics(font_);
  // One pixel of margin on each side and a height of at least 18; for example, text 60 pixels wide
  // in a 16-pixel font gives 62 x 18.
  resize(metrics.horizontalAdvance(text_) + 2, std::max(metrics.height() + 2, 18));
  sizeDirty_ = false;
}

void CHyperLink::paintEvent(QPaintEvent*) {
  if (sizeDirty_) FitToText();
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  painter.setFont(font_);
  QColor color = TextColor();
  painter.setPen(color);
  QFontMetrics metrics(font_);
  // The baseline sits one pixel above the descent, which leaves the bottom row for the underline.
  const int baseline = height() - metrics.descent() - 1;
  painter.drawText(1, baseline, text_);
  QColor underline = color;
  // With no hover, no disable and no forced underline, the line is drawn in the background colour,
  // which hides it.
  if (!disabled_ && !hover_ && !alwaysUnderline_) underline = background_;
  painter.setPen(underline);
  painter.drawLine(1, baseline + 1, 1 + metrics.horizontalAdvance(text_), baseline + 1);
}

void CHyperLink::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (disabled_ || hover_) return;
  hover_ = true;
  // Entering with the left button held, as when a press is dragged back in, shows the pressed
  // colour at once.
  pressed_ = QApplication::mouseButtons() & Qt::LeftButton;
  update();
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  // Catches hover when the pointer moves while already inside, as after the widget was enabled
  // under it.
  if (disabled_ || hover_) return;
  hover_ = true;
  pressed_ = event->buttons() & Qt::LeftButton;
  update();
}

void CHyperLink::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hover_ = false;
  pressed_ = false;
  update();
}

void CHyperLink::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  update();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  update();
  // A release outside the widget cancels the click, so a press can be taken back by dragging away.
  if (disabled_ || !rect().contains(event->position().toPoint())) return;
  if (!url_.isEmpty() && openOnClick_) QDesktopServices::openUrl(QUrl(url_));
  // The signal follows even when there is no address or opening is turned off.
  emit clicked();
}
