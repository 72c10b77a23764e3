// The run's progress bar and the quality slider, composed off-screen from skin images and copied
// to the window; the composed picture is kept until the value or the size changes.
// Interface thread only.
#pragma once

#include <QPixmap>
#include <QWidget>

class CNiceProgress : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTrack = 268, kFillStart = 269, kFillTile = 270, kFillEnd = 271;

  explicit CNiceProgress(QWidget* parent = nullptr);
  void SetRange(int minimum, int maximum);
  // Clamped to the range; repaints when it changes.
  void SetPos(int pos);
  int GetPos() const { return pos_; }
  // Width of the filled part for the current position and client width.
  int FilledWidth() const;
  // The composed picture for the current position (built when needed).
  const QPixmap& Canvas();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Compose();

  int min_ = 0;
  int max_ = 100;
  int pos_ = 0;
  QPixmap canvas_;
  bool dirty_ = true;
};

// A value from 0 to 100 chosen by dragging a thumb along a track; no notification, the owner
// reads GetPos. Below the track, the captions "Small File" and "Good Quality".
class CNiceSlider : public QWidget {
  Q_OBJECT

 public:
  explicit CNiceSlider(QWidget* parent = nullptr);

  void SetPos(int value);
  int GetPos() const { return value; }
  void SetThumbVisible(bool visible);
  bool IsThumbVisible() const { return thumbVisible; }
  bool IsDragging() const { return dragging; }
  void SetThumbImages(int normal, int dragging);
  void SetFilledTrackImage(int id);
  void SetEmptyTrackImage(int id);
  void SetBackgroundImage(int id);

  // The band of client rows in which a press grabs the thumb: [first, first + thumb height).
  int HitBandTop() const;
  int HitBandHeight() const;
  int ThumbCentreX() const;
  const QPixmap& Canvas();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void SetValueFromX(int x);
  void Compose();
  void Invalidate();

  int value = 0;
  int backgroundId_ = 0;
  int thumbId_ = 0;
  int draggingThumbId_ = 0;
  int filledId_ = 0;
  int emptyId_ = 0;
  bool thumbVisible = true;
  bool dragging = false;
  QPixmap canvas_;
  bool dirty_ = true;
};
