// Balloon hints that point at a control: a title with an icon, a text and a close button. At most
// one hint exists; any left click in the application closes it. Interface thread only.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>

class CBalloonMsgWnd : public QWidget {
  Q_OBJECT

 public:
  enum Icon { kNoIcon = 0, kInfo = 1, kWarning = 2, kError = 3 };

  CBalloonMsgWnd(const QString& title, const QString& text, int icon, bool hasAnchor,
                 QPoint anchor);

  QString Title() const { return title_; }
  QString Text() const { return text_; }
  int IconKind() const { return icon_; }
  bool HasAnchor() const { return hasAnchor; }
  QPoint Anchor() const { return QPoint(anchorX, anchorY); }
  // Where the tail's tip lies, in global coordinates (the anchor when there is one).
  QPoint TipPosition() const;
  QRect CloseButtonRect() const { return closeRect_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Build();

  QString title_;
  QString text_;
  int icon_;
  bool hasAnchor;
  int anchorX;
  int anchorY;
  bool tailBelow_ = true;  // the balloon sits above its anchor
  int tailX_ = 0;
  QRect closeRect_;
  QPixmap canvas_;
};

// Closes the current hint and shows a new one. The anchor is the centre of anchor's screen
// rectangle; without an anchor the balloon appears at the pointer. Returns the new hint.
CBalloonMsgWnd* ShowBalloonTip(const QString& title, const QString& text, QWidget* anchor,
                               int icon = CBalloonMsgWnd::kInfo);
// Closes the current hint, if any.
void CloseBalloonTip();
// The hint on screen, or nullptr.
CBalloonMsgWnd* CurrentBalloonTip();
