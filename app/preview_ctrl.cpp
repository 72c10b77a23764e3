/*
 * A live preview control that paints video frames read from a FrameLoader. Play stores the request
 * and starts a timer. Each timer tick goes through Tick, which makes the loader on the first tick,
 * reads one frame and repaints. Stop drops the loader and the timer, then hides the control or
 * repaints it black. paintEvent draws through PaintFrame while a loader exists and is solid black
 * otherwise.
 */
#include "app/preview_ctrl.h"

#include <QPainter>
#include <QTimerEvent>

#include "media/frame_loader.h"
#include "skin/skin_bitmap.h"

// The frame sits inside a w x h box at `at`, offset by fit.left and fit.top, with black bars on
// the sides fit leaves over. For example, a 64-wide box with fit.left 8 and fit.width 48 gets its
// right bar drawn at x + 56. A loader with no picture yet paints the whole box black.
void PaintFrame(QPainter& painter, FrameLoader& loader, QPoint at) {
  const PictureFit& fit = loader.GetFit();
  const int w = loader.TargetWidth();
  const int h = loader.TargetHeight();
  const FramePicture frame = loader.GetPicture();
  if (frame.data == nullptr) {
    painter.fillRect(QRect(at, QSize(w, h)), Qt::black);
    return;
  }
  if (fit.left > 0) painter.fillRect(at.x(), at.y(), fit.left, h, Qt::black);
  if (fit.right > 0) painter.fillRect(at.x() + fit.left + fit.width, at.y(), fit.right, h, Qt::black);
  if (fit.top > 0) painter.fillRect(at.x(), at.y(), w, fit.top, Qt::black);
  if (fit.bottom > 0) painter.fillRect(at.x(), at.y() + fit.top + fit.height, w, fit.bottom, Qt::black);
  // The QImage only wraps frame.data, so it must not outlive this call.
  const QImage picture(frame.data, frame.width, frame.height, frame.stride, QImage::Format_BGR888);
  painter.drawImage(at + QPoint(fit.left, fit.top), picture);
}

PreviewCtrl::PreviewCtrl(QWidget* parent, QSize size) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // every paint covers the whole control
  resize(size);
  SnapWindowSize(this, 4, 4);
}

PreviewCtrl::~PreviewCtrl() = default;

void PreviewCtrl::Play(const std::string& path, bool hideWhenStopped, int startPercent, int64_t offset,
                       int64_t length) {
  // This is set before Stop, so the Stop below already hides or repaints by the new setting.
  hideWhenStopped_ = hideWhenStopped;
  Stop();
  path_ = path;
  offset_ = offset;
  length_ = length;
  startPercent_ = startPercent;
  framesShown_ = 0;
  // No file is opened here; the first Tick opens it, at the control's size at that moment.
  timer_.start(kTickMs, this);
}

void PreviewCtrl::Stop() {
  loader_.reset();
  timer_.stop();
  if (hideWhenStopped_) {
    hide();
  } else {
    update();
  }
}

void PreviewCtrl::Tick() {
  bool first = false;
  if (!loader_) {
    loader_ = std::make_unique<FrameLoader>(path_, offset_, length_, width(),
                                            height());
    if (!loader_->IsOk()) {
      Stop();
      return;
    }
    // Seeks to startPercent hundredths of the length; a startPercent of 10 starts a tenth of the
    // way in.
    loader_->SeekToFraction(startPercent_, 100);
    first = true;
  }
  if (!loader_->ReadNextFrame()) {
    Stop();  // the end of the video, or a file that cannot be read on
    return;
  }
  ++framesShown_;
  // repaint paints at once, before the next tick, where update could merge frames.
  repaint();
  // With hideWhenStopped, Play leaves the control hidden until a frame exists, so no black box
  // flashes.
  if (first && hideWhenStopped_) show();
}

void PreviewCtrl::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_.timerId()) {
    Tick();
    return;
  }
  // Timers other than the frame timer go to QWidget.
  QWidget::timerEvent(event);
}

void PreviewCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (loader_) {
    PaintFrame(painter, *loader_, QPoint(0, 0));
  } else {
    painter.fillRect(rect(), Qt::black);
  }
}
