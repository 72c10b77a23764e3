// Helpers for the skin tests: synthetic mouse events and a host window with a known background.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

inline void SendMouse(QWidget* widget, QEvent::Type type, QPoint pos,
                      Qt::MouseButton button = Qt::LeftButton,
                      Qt::MouseButtons buttons = Qt::LeftButton) {
  const QPointF global = widget->mapToGlobal(QPointF(pos));
  QMouseEvent event(type, QPointF(pos), global, button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

inline void Press(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
  SendMouse(w, QEvent::MouseButtonPress, pos, b, b);
}
inline void Release(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
  SendMouse(w, QEvent::MouseButtonRelease, pos, b, Qt::NoButton);
}
inline void Move(QWidget* w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton) {
  SendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

// A top-level window painted in one flat colour, to hold controls under test.
class HostWindow : public QWidget {
 public:
  explicit HostWindow(QColor colour = QColor(10, 120, 40), QSize size = QSize(600, 500)) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    setAutoFillBackground(true);
    resize(size);
  }
};

// Runs queued work, including the deletion of windows closed meanwhile.
inline void Flush() {
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline bool IsGrey(QRgb p, int tolerance = 1) {
  return std::abs(qRed(p) - qGreen(p)) <= tolerance && std::abs(qGreen(p) - qBlue(p)) <= tolerance;
}
