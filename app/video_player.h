// The preview area of the main window: shows the still picture of the selected input, or plays
// an input with its sound on a decoding thread of its own, and keeps the preview slider in step.
// Interface thread only (the decoding thread only queues its pictures and positions here).
#pragma once

#include <memory>

#include <QImage>
#include <QWidget>

class CNiceSlider;
class PreviewPlayback;

class VideoPlayer : public QWidget {
  Q_OBJECT

 public:
  explicit VideoPlayer(QWidget* parent = nullptr);
  ~VideoPlayer() override;

  // The slider that follows the playback and shows its thumb while a preview runs (not owned).
  void SetSlider(CNiceSlider* slider) { slider_ = slider; }
  CNiceSlider* Slider() const { return slider_; }

  // Stops any preview, then plays path. A file that cannot be played is reported with
  // startFailed().
  void Play(const QString& path);
  // Ends the preview; the still picture shows again.
  void Stop();
  // Jumps the running preview to position (0 to 100); nothing when no preview runs.
  void SeekTo(int position);
  // Paints the still picture black and stops the preview.
  void Clear();

  // A preview was started and not stopped (it may have reached its end).
  bool IsPlaying() const { return playback_ != nullptr; }
  // The still-picture surface, the area's size; shown when no preview runs.
  QImage& BackBuffer();
  void SetBackBuffer(const QImage& picture);
  // What the area shows now.
  QImage CurrentPicture() const;
  // Pictures shown by previews so far.
  int FramesShown() const { return framesShown_; }
  // The running preview has been opened, and whether its sound is heard (no sound device, or a
  // file without sound: silent).
  bool IsStarted() const { return started_; }
  bool HasSound() const { return hasSound_; }

 signals:
  void startFailed(const QString& path);
  void frameShown();
  void ended();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnFrame(unsigned session, const QImage& picture);
  void OnPosition(unsigned session, int position);
  void OnOpenFailed(unsigned session, const QString& path);
  void OnEnded(unsigned session);
  void OnStarted(unsigned session, bool sound);
  void SetThumbVisible(bool visible);

  CNiceSlider* slider_ = nullptr;
  std::unique_ptr<PreviewPlayback> playback_;
  unsigned session_ = 0;  // counts previews; reports of an older one are dropped
  QImage backBuffer_;
  QImage live_;  // the preview's latest picture; null until its first one
  int framesShown_ = 0;
  bool started_ = false;
  bool hasSound_ = false;
};
