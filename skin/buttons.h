// Push buttons painted from skin images, one pre-built canvas per state. Interface thread only.
#pragma once

#include <array>

#include <QAbstractButton>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPixmap>

class CNiceButtonBase : public QAbstractButton {
  Q_OBJECT

 public:
  enum State { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

  explicit CNiceButtonBase(QWidget* parent = nullptr);

  // The canvas shown for a state, or nullptr (nothing drawn).
  virtual const QPixmap* GetStateBitmap(int state) = 0;
  virtual bool HitTest(int x, int y) const = 0;
  int CurrentState() const;
  bool IsHover() const { return hover; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

  bool hover = false;
};

// A button of three slices (15-pixel caps) with its text in white; the disabled look is the
// normal image in grey. Its height is always 25 pixels.
class CNiceButton : public CNiceButtonBase {
  Q_OBJECT

 public:
  static constexpr int kHeight = 25;

  explicit CNiceButton(QWidget* parent = nullptr);
  CNiceButton(const QString& text, QWidget* parent);

  // Identifiers of the normal, pressed and hover images (defaults 1001, 1002, 1003).
  void SetImages(int normal, int pressed, int hover);
  const QPixmap* GetStateBitmap(int state) override;
  bool HitTest(int, int) const override { return true; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildCanvases();
  void BuildCanvas(int state);

  int normalId_ = 1001;
  int pressedId_ = 1002;
  int hoverId_ = 1003;
  std::array<QPixmap, 4> canvases_;
  bool built = false;
};

// The round Convert button: still images, or twelve animation frames at 100 ms while animating.
// Only the circle of radius 70 around the centre counts as over the button.
class CProgressButton : public CNiceButtonBase {
  Q_OBJECT

 public:
  static constexpr int kFrames = 12;
  static constexpr int kFrameMs = 100;

  explicit CProgressButton(QWidget* parent = nullptr);

  void StartAnimation();
  void StopAnimation();
  bool IsAnimating() const { return animating; }
  // The frame shown after elapsedMs of animation.
  static int FrameAt(qint64 elapsedMs) { return static_cast<int>((elapsedMs / kFrameMs) % kFrames); }
  const QPixmap* GetStateBitmap(int state) override;
  bool HitTest(int x, int y) const override;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildCanvases();

  std::array<QPixmap, 3> still_;
  std::array<std::array<QPixmap, 3>, kFrames> frames_;
  bool animating = false;
  QElapsedTimer animationStart;
  QBasicTimer timer_;
  bool built = false;
};
