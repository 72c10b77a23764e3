/*
 * Builds and shows the one balloon hint. ShowBalloonTip closes any current hint, installs the
 * application-wide click filter once, creates a CBalloonMsgWnd for the anchor's global centre and
 * records it in Current(). The window works out its size, placement and whole picture once in
 * Build, into canvas_ and a matching mask, and paintEvent only copies that canvas. CloseBalloonTip
 * hides the hint at once and closes it through the event queue; WA_DeleteOnClose then deletes it,
 * and the QPointer in Current() drops to null.
 */
#include "skin/balloon.h"

#include <algorithm>

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

#include "skin/skin_bitmap.h"
#include "skin/skin_palette.h"

namespace {

// Layout in pixels: inner margin, height of the tail triangle, icon square and wrap width of the
// body text.
constexpr int kPadding = 10;
constexpr int kTail = 14;
constexpr int kIconSize = 16;
constexpr int kTextWidth = 280;

// A single QPointer for the process, so it reads null once its balloon has been deleted and
// CurrentBalloonTip never hands out a dangling pointer.
QPointer<CBalloonMsgWnd>& Current() {
  static QPointer<CBalloonMsgWnd> current;
  return current;
}

// Any left press anywhere in the application dismisses the hint.
class BalloonClickFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Returns the base result, so the press is not swallowed and still reaches the widget it was
  // aimed at, presses on the balloon included.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::NonClientAreaMouseButtonPress) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && Current()) {
      CloseBalloonTip();
    }
    return QObject::eventFilter(watched, event);
  }
};

// Installs the filter at most once; a call made before the QApplication exists installs nothing,
// and a later call tries again.
void InstallClickFilter() {
  static QPointer<BalloonClickFilter> filter;
  if (filter || qApp == nullptr) return;
  filter = new BalloonClickFilter(qApp);
  qApp->installEventFilter(filter);
}

QFont TitleFont() { return skin::PixelFont("Arial", 13, 700); }
QFont TextFont() { return skin::PixelFont("Arial", 12, 400); }

// Warning is an amber triangle, info a circle in the skin's info colour, and any other non-zero
// kind a red circle with an x; the glyph is drawn one pixel below the shape's centre.
void DrawIcon(QPainter& p, int icon, const QRect& r) {
  if (icon == CBalloonMsgWnd::kNoIcon) return;
  p.save();
  p.setPen(Qt::NoPen);
  const QColor colour = icon == CBalloonMsgWnd::kInfo      ? skin::kBalloonInfo
                        : icon == CBalloonMsgWnd::kWarning ? QColor(232, 170, 30)
                                                           : QColor(206, 60, 60);
  p.setBrush(colour);
  if (icon == CBalloonMsgWnd::kWarning) {
    p.drawPolygon(QPolygonF{QPointF(r.center().x() + 0.5, r.top()), QPointF(r.right() + 1, r.bottom() + 1),
                            QPointF(r.left(), r.bottom() + 1)});
  } else {
    p.drawEllipse(r);
  }
  p.setPen(Qt::white);
  p.setFont(skin::PixelFont("Arial", 12, 700));
  const char* glyph = icon == CBalloonMsgWnd::kInfo ? "i" : icon == CBalloonMsgWnd::kWarning ? "!" : "x";
  p.drawText(r.adjusted(0, 1, 0, 1), Qt::AlignCenter, QString::fromLatin1(glyph));
  p.restore();
}

}  // namespace

CBalloonMsgWnd::CBalloonMsgWnd(const QString& title, const QString& text, int icon, bool anchored,
                               QPoint anchor)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint),
      title_(title),
      text_(text),
      icon_(icon),
      hasAnchor(anchored),
      anchorX(anchor.x()),
      anchorY(anchor.y()) {
  setObjectName("ZAZBalloonParent");
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // WA_DeleteOnClose frees the widget on close(), not on hide().
  setAttribute(Qt::WA_DeleteOnClose);
  Build();
}

// The tip is on the bottom row when the balloon sits above its anchor, else on the top row, at
// tailX_ across; Build sets both.
QPoint CBalloonMsgWnd::TipPosition() const {
  return mapToGlobal(QPoint(tailX_, tailBelow_ ? height() - 1 : 0));
}

void CBalloonMsgWnd::Build() {
  const QFontMetrics titleMetrics(TitleFont());
  const QFontMetrics textMetrics(TextFont());
  const int titleLeft = kPadding + (icon_ != kNoIcon ? kIconSize + 6 : 0);
  const int titleWidth = titleMetrics.horizontalAdvance(title_);
  const QRect textBox = text_.isEmpty() ? QRect()
                                        : textMetrics.boundingRect(QRect(0, 0, kTextWidth, 2000),
                                                                   Qt::TextWordWrap, text_);
  // The title row needs its left offset, its width and 28 pixels to stay clear of the close cross
  // at bodyWidth - 22; an icon (titleLeft 32), a 100-pixel title and a 280-pixel text give
  // max(160, 300) + 4 = 304.
  const int bodyWidth =
      std::max(titleLeft + titleWidth + 28, kPadding * 2 + textBox.width()) + 4;
  const int titleHeight = std::max(kIconSize, titleMetrics.height());
  const int bodyHeight =
      kPadding * 2 + titleHeight + (text_.isEmpty() ? 0 : 6 + textBox.height());

  // Above the anchor when there is room on its screen, else below it.
  const QPoint anchor(anchorX, anchorY);
  QScreen* screen = hasAnchor ? QGuiApplication::screenAt(anchor) : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 14, 1 << 14);
  const QPoint origin = hasAnchor ? anchor : QCursor::pos();
  // Without an anchor tailBelow_ stays true and there is no tail; the balloon goes 12 pixels under
  // the pointer instead.
  tailBelow_ = !hasAnchor || origin.y() - bodyHeight - kTail >= area.top();
  const int bodyTop = tailBelow_ ? 0 : kTail;
  resize(bodyWidth, bodyHeight + (hasAnchor ? kTail : 0));
  int left = origin.x() - 24;
  // Keeps the body inside the screen's available area; the max handles a body wider than the area,
  // where the left edge wins.
  left = std::clamp(left, area.left(), std::max(area.left(), area.right() - bodyWidth));
  // The tip follows the anchor even when clamping shifts the body: anchor x 10 on a screen
  // starting at 0 gives left -14, clamped to 0, so tailX_ is 10.
  tailX_ = hasAnchor ? origin.x() - left : 24;
  // Above the anchor the window's last row lands on the anchor's y, below it the first row does,
  // which is what TipPosition reports.
  const int top = !hasAnchor ? origin.y() + 12 : tailBelow_ ? origin.y() - height() + 1 : origin.y();
  move(left, top);

  ++GetSkinCounters().canvasBuilds;
  canvas_ = QPixmap(size());
  canvas_.fill(Qt::transparent);
  QPainter p(&canvas_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(0.5, bodyTop + 0.5, bodyWidth - 1.0, bodyHeight - 1.0), 8, 8);
  if (hasAnchor) {
    // The tail's base stays at least 12 pixels in from each side of the body while its tip goes to
    // tailX_ itself, so near an edge the tail slants.
    const double tx = std::clamp(tailX_, 12, bodyWidth - 12);
    QPainterPath tail;
    if (tailBelow_) {
      tail.moveTo(tx - 8, bodyHeight - 1.5);
      tail.lineTo(tailX_, height() - 0.5);
      tail.lineTo(tx + 6, bodyHeight - 1.5);
    } else {
      tail.moveTo(tx - 8, kTail + 1.5);
      tail.lineTo(tailX_, 0.5);
      tail.lineTo(tx + 6, kTail + 1.5);
    }
    tail.closeSubpath();
    // Uniting gives one outline, so no border line is drawn across the tail's base.
    shape = shape.united(tail);
  }
  p.setPen(QPen(skin::kBalloonEdge, 1));
  p.setBrush(skin::kBalloonFill);
  p.drawPath(shape);

  const int y = bodyTop + kPadding;
  DrawIcon(p, icon_, QRect(kPadding, y + (titleHeight - kIconSize) / 2, kIconSize, kIconSize));
  p.setFont(TitleFont());
  p.setPen(skin::kBalloonTitle);
  p.drawText(QRect(titleLeft, y, titleWidth + 2, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
             title_);
  if (!text_.isEmpty()) {
    p.setFont(TextFont());
    p.setPen(skin::kBalloonText);
    p.drawText(QRect(kPadding, y + titleHeight + 6, kTextWidth, textBox.height()),
               Qt::TextWordWrap, text_);
  }
  // Hit area of the close cross, used by mousePressEvent and CloseButtonRect; the cross itself is
  // drawn 3.5 pixels inside it.
  closeRect_ = QRect(bodyWidth - 22, bodyTop + 7, 14, 14);
  p.setPen(QPen(skin::kBalloonEdge, 1.6, Qt::SolidLine, Qt::RoundCap));
  const QRectF x = QRectF(closeRect_).adjusted(3.5, 3.5, -3.5, -3.5);
  p.drawLine(x.topLeft(), x.bottomRight());
  p.drawLine(x.bottomLeft(), x.topRight());
  p.end();
  // Without a compositing manager a translucent window shows black where nothing is painted; the
  // mask cuts the window to the balloon's own shape on every display.
  setMask(QBitmap::fromImage(canvas_.toImage().createAlphaMask()));
}

void CBalloonMsgWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Source mode copies the canvas's alpha as it is instead of blending it over what the window
  // held.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawPixmap(0, 0, canvas_);
}

void CBalloonMsgWnd::mousePressEvent(QMouseEvent* event) {
  // A left press here has already passed the application filter, which calls CloseBalloonTip; this
  // handler only hides the window.
  if (closeRect_.contains(event->position().toPoint())) hide();
}

CBalloonMsgWnd* ShowBalloonTip(const QString& title, const QString& text, QWidget* anchor,
                               int icon) {
  // Closing first leaves one hint per call; Current() is set only after show, by which time the
  // previous one is cleared.
  CloseBalloonTip();
  InstallClickFilter();
  const bool hasAnchor = anchor != nullptr;
  // Without an anchor the point stays unused; Build takes the pointer position instead.
  const QPoint centre =
      hasAnchor ? anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() / 2)) : QPoint();
  auto* balloon = new CBalloonMsgWnd(title, text, icon, hasAnchor, centre);
  balloon->show();
  Current() = balloon;
  return balloon;
}

void CloseBalloonTip() {
  if (CBalloonMsgWnd* balloon = Current()) {
    balloon->hide();
    // Queued, so the close and deletion happen after the current event, such as the press the
    // click filter is handling, has returned.
    QMetaObject::invokeMethod(balloon, &QWidget::close, Qt::QueuedConnection);
  }
  Current() = nullptr;
}

CBalloonMsgWnd* CurrentBalloonTip() { return Current(); }
