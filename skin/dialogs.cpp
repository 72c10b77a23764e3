/*
 * Gives frameless dialogs their window behaviour and two looks. BorderlessDialog turns a left
 * press on a free spot into a system-driven window move and a right-button release into its small
 * system menu; both spots are bounded by the dragLimit and systemMenuLimit rows. CNiceDialog masks
 * the window to a rounded shape on every resize and draws an outline along it.
 * CDialogWithBackground paints itself from one prepared canvas and falls back to the skin brush
 * until a background is set.
 */
#include "skin/dialogs.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include "skin/skin_bitmap.h"
#include "skin/skin_palette.h"

BorderlessDialog::BorderlessDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), systemMenu_(new QMenu(this)) {
  systemMenu_->setObjectName("systemMenu");
  // Close goes through reject(), so the menu ends the dialog the same way Escape does.
  systemMenu_->addAction(tr("Mi&nimize"), this, &QWidget::showMinimized);
  systemMenu_->addAction(tr("&Close"), this, &QDialog::reject);
}

void BorderlessDialog::AddAboutItem(const QString& text) {
  systemMenu_->addSeparator();
  systemMenu_->addAction(text, this, &BorderlessDialog::aboutRequested);
}

void BorderlessDialog::mousePressEvent(QMouseEvent* event) {
  // Only presses that no child took arrive here: they are on a free spot of the dialog.
  if (event->button() == Qt::LeftButton && IsDragSpot(event->position().toPoint())) {
    // The window system runs the drag from here, so no move events are needed to track it.
    BeginSystemMove();
    event->accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

void BorderlessDialog::mouseReleaseEvent(QMouseEvent* event) {
  // The menu opens on the release, not the press, and only inside the menu band, which lies inside
  // the drag band.
  if (event->button() == Qt::RightButton && IsSystemMenuSpot(event->position().toPoint())) {
    systemMenu_->popup(event->globalPosition().toPoint());
    event->accept();
    return;
  }
  QDialog::mouseReleaseEvent(event);
}

bool BorderlessDialog::BeginSystemMove() {
  QWindow* handle = windowHandle();
  // No native window yet, or a platform that refuses system moves, gives false; the press is still
  // accepted.
  return handle != nullptr && handle->startSystemMove();
}

CNiceDialog::CNiceDialog(QWidget* parent) : BorderlessDialog(parent) {
  QPalette pal = palette();
  pal.setBrush(QPalette::Window, SkinBackgroundBrush());
  setPalette(pal);
  // Auto-fill paints the skin brush under everything, including any children.
  setAutoFillBackground(true);
}

namespace {

QPainterPath CutCorners(const QRectF& rect) {
  QPainterPath path;
  path.addRoundedRect(rect, 9, 9);  // 18 x 18 corner ellipses
  return path;
}

}  // namespace

QRegion CNiceDialog::CutRegion() const {
  // The rounded path is flattened to a polygon because a window mask takes an integer region.
  return QRegion(CutCorners(QRectF(rect())).toFillPolygon().toPolygon());
}

void CNiceDialog::resizeEvent(QResizeEvent* event) {
  BorderlessDialog::resizeEvent(event);
  // The mask depends on the size, so it is rebuilt on every resize.
  setMask(CutRegion());
}

void CNiceDialog::paintEvent(QPaintEvent* event) {
  BorderlessDialog::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(skin::kDialogOutline, 2));
  painter.setBrush(Qt::NoBrush);
  // The 2-pixel pen is centred on the path, so insetting by 1 keeps the whole stroke inside the
  // mask.
  painter.drawPath(CutCorners(QRectF(rect()).adjusted(1, 1, -1, -1)));
}

CDialogWithBackground::CDialogWithBackground(QWidget* parent) : BorderlessDialog(parent) {
  // Only a right release in the top 90 rows opens the system menu.
  systemMenuLimit = 90;
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CDialogWithBackground::SetBackgroundImage(int id) {
  PrepareSkinCanvas(canvas_, this, id);
  update();
}

void CDialogWithBackground::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (canvas_.isNull()) {
    painter.fillRect(event->rect(), SkinBackgroundBrush());
    return;
  }
  // Only the exposed part is copied; the opaque attribute holds because this branch or the fill
  // covers every exposed pixel.
  painter.drawPixmap(event->rect(), canvas_, event->rect());
}
