// Dialog shells without a system frame: dragged by their free client area, a small system menu on
// a right click, cut corners, or a whole pre-rendered background. Interface thread only.
#pragma once

#include <QDialog>
#include <QPixmap>

class QMenu;

class BorderlessDialog : public QDialog {
  Q_OBJECT

 public:
  explicit BorderlessDialog(QWidget* parent = nullptr);

  void SetSystemMenuLimit(int y) { systemMenuLimit = y; }
  int GetSystemMenuLimit() const { return systemMenuLimit; }
  void SetDragLimit(int y) { dragLimit = y; }
  int GetDragLimit() const { return dragLimit; }

  // A free spot of the client area at pos drags the window (−1: no limit).
  bool IsDragSpot(const QPoint& pos) const { return dragLimit == -1 || pos.y() < dragLimit; }
  // A right click at pos offers the system menu.
  bool IsSystemMenuSpot(const QPoint& pos) const {
    return IsDragSpot(pos) && (systemMenuLimit == -1 || pos.y() < systemMenuLimit);
  }
  // Minimize and Close; owners may append items (AddAboutItem appends the About item).
  QMenu* SystemMenu() const { return systemMenu_; }
  void AddAboutItem(const QString& text);

 signals:
  void aboutRequested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Hands the drag to the window system; false when it cannot move windows.
  virtual bool BeginSystemMove();

  int dragLimit = -1;
  int systemMenuLimit = -1;

 private:
  QMenu* systemMenu_;
};

// Corners cut along 18 x 18 ellipses, a 2-pixel light grey outline, the dark background.
class CNiceDialog : public BorderlessDialog {
  Q_OBJECT

 public:
  explicit CNiceDialog(QWidget* parent = nullptr);
  // The shape of the window: its rectangle with the corners cut.
  QRegion CutRegion() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// The whole client area painted from one pre-rendered PNG.
class CDialogWithBackground : public BorderlessDialog {
  Q_OBJECT

 public:
  explicit CDialogWithBackground(QWidget* parent = nullptr);
  // Call once the dialog has its final size.
  void SetBackgroundImage(int id);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap canvas_;
};
