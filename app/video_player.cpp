/*
 * Plays a file through PreviewPlayback on a decoding thread and paints its latest frame, or a
 * black back buffer when nothing plays. Play starts a new session number, and every callback from
 * the decoding thread is queued back to the widget's thread tagged with it. The On handlers drop
 * any report whose session is no longer current, so Stop, which also bumps the session, silences
 * late reports of an ended playback. An optional slider follows the position and shows its thumb
 * only while a playback exists.
 */
#include "app/video_player.h"

#include <QPaintEvent>
#include <QPainter>

#include "app/box_image.h"
#include "app/preview_playback.h"
#include "app/qt_text.h"
#include "diag/log.h"
#include "skin/progress_slider.h"

VideoPlayer::VideoPlayer(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

VideoPlayer::~VideoPlayer() {
  // Clearing slider_ first makes Stop's SetThumbVisible skip the slider.
  slider_ = nullptr;
  Stop();
}

QImage& VideoPlayer::BackBuffer() {
  if (backBuffer_.size() != size() || backBuffer_.isNull()) {
    // expandedTo keeps the image non-null for a widget of zero size; a 0x0 widget gets a 1x1 black
    // buffer. A change of size rebuilds the buffer and so clears it to black.
    backBuffer_ = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    backBuffer_.fill(Qt::black);
  }
  return backBuffer_;
}

void VideoPlayer::SetBackBuffer(const QImage& picture) {
  QImage& buffer = BackBuffer();
  buffer.fill(Qt::black);
  QPainter painter(&buffer);
  painter.drawImage(0, 0, picture);
}

QImage VideoPlayer::CurrentPicture() const {
  // The live frame is shown only while a playback exists; Stop clears live_, and the back buffer
  // shows again.
  if (playback_ && !live_.isNull()) return live_;
  return const_cast<VideoPlayer*>(this)->BackBuffer();
}

void VideoPlayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  BackBuffer();
}

void VideoPlayer::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QImage& shown = playback_ && !live_.isNull() ? live_ : BackBuffer();
  // The damaged area is blackened first, so any part the picture does not cover shows black.
  painter.fillRect(event->rect(), Qt::black);
  painter.drawImage(event->rect(), shown, event->rect());
}

void VideoPlayer::Play(const QString& path) {
  Stop();
  // This number is above any session of earlier callbacks, so their queued reports no longer
  // match.
  const unsigned session = ++session_;
  LogMessage("[preview] play %s", ToFileName(path).c_str());
  PreviewPlayback::Callbacks callbacks;
  // The callbacks run on the decoding thread: they only queue work for this window.
  callbacks.frame = [this, session](StillPicture picture) {
    QImage image = BoxToImage(picture);
    QMetaObject::invokeMethod(
        this, [this, session, image] { OnFrame(session, image); }, Qt::QueuedConnection);
  };
  callbacks.position = [this, session](int position) {
    QMetaObject::invokeMethod(
        this, [this, session, position] { OnPosition(session, position); }, Qt::QueuedConnection);
  };
  callbacks.openFailed = [this, session, path] {
    QMetaObject::invokeMethod(
        this, [this, session, path] { OnOpenFailed(session, path); }, Qt::QueuedConnection);
  };
  callbacks.started = [this, session](bool sound) {
    QMetaObject::invokeMethod(
        this, [this, session, sound] { OnStarted(session, sound); }, Qt::QueuedConnection);
  };
  callbacks.ended = [this, session] {
    QMetaObject::invokeMethod(
        this, [this, session] { OnEnded(session); }, Qt::QueuedConnection);
  };
  playback_ =
      std::make_unique<PreviewPlayback>(ToFileName(path), width(), height(), std::move(callbacks));
  SetThumbVisible(true);
}

void VideoPlayer::Stop() {
  if (!playback_) return;
  playback_.reset();  // ends and joins the decoding thread
  // The increment comes after the join, so reports queued by the ended thread are now stale and
  // ignored.
  ++session_;
  started_ = false;
  hasSound_ = false;
  live_ = QImage();
  SetThumbVisible(false);
  update();
}

void VideoPlayer::SeekTo(int position) {
  if (playback_) playback_->SeekTo(position);
}

void VideoPlayer::Clear() {
  BackBuffer().fill(Qt::black);
  Stop();
  update();
}

void VideoPlayer::SetThumbVisible(bool visible) {
  if (slider_ != nullptr) slider_->SetThumbVisible(visible);
}

void VideoPlayer::OnFrame(unsigned session, const QImage& picture) {
  // A null picture is ignored, and the last good frame stays.
  if (session != session_ || picture.isNull()) return;
  live_ = picture;
  ++framesShown_;
  update();
  emit frameShown();
}

void VideoPlayer::OnPosition(unsigned session, int position) {
  if (session != session_ || slider_ == nullptr) return;
  // During a drag, position reports are not applied, so playback does not pull the thumb from the
  // user.
  if (!slider_->IsDragging()) slider_->SetPos(position);  // repaints only on a change
}

void VideoPlayer::OnOpenFailed(unsigned session, const QString& path) {
  if (session != session_) return;
  // A failed open ends the playback and hides the thumb before the failure is signalled.
  Stop();
  emit startFailed(path);
}

void VideoPlayer::OnStarted(unsigned session, bool sound) {
  if (session != session_) return;
  started_ = true;
  hasSound_ = sound;
}

void VideoPlayer::OnEnded(unsigned session) {
  if (session == session_) emit ended();
}
