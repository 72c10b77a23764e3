// A small live preview: plays a video file from a given percentage of its length at up to about
// 30 frames a second, scaled into the control, until the video ends or Stop. The frames are read
// on the interface thread by a 33 ms timer; the loader is made at the first tick, not by Play.
// Interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QBasicTimer>
#include <QWidget>

class FrameLoader;
class QPainter;

// Paints the loader's target box with its top-left corner at `at`: the current frame between
// black margins.
void PaintFrame(QPainter& painter, FrameLoader& loader, QPoint at);

class PreviewCtrl : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 33;

  // The control is made `size` big, less what keeps both sides multiples of 4.
  PreviewCtrl(QWidget* parent, QSize size);
  ~PreviewCtrl() override;

  // Plays `path` (or the video in `length` bytes of it from `offset`, 0: to the end) from
  // startPercent of its length. With hideWhenStopped the control shows itself at the first frame
  // and hides when the preview stops.
  void Play(const std::string& path, bool hideWhenStopped, int startPercent, int64_t offset = 0,
            int64_t length = 0);
  void Stop();

  bool IsPlaying() const { return timer_.isActive(); }
  const std::string& Path() const { return path_; }
  int StartPercent() const { return startPercent_; }
  const FrameLoader* Loader() const { return loader_.get(); }
  int64_t FramesShown() const { return framesShown_; }
  // One step of the timer: opens the file at the first one, then shows the next frame.
  void Tick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  std::unique_ptr<FrameLoader> loader_;
  std::string path_;
  int64_t offset_ = 0;
  int64_t length_ = 0;
  int startPercent_ = 0;
  bool hideWhenStopped_ = false;
  int64_t framesShown_ = 0;
  QBasicTimer timer_;
};
