// Static skinned controls: a transparent text label, an image panel and a text hyperlink.
// Interface thread only.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

// Text over the parent's background (captured once), top-left, no wrapping beyond its rectangle.
class CNiceLabel : public QWidget {
  Q_OBJECT

 public:
  explicit CNiceLabel(QWidget* parent = nullptr);
  CNiceLabel(const QString& text, QWidget* parent);

  void SetFaceName(const QString& face);
  void SetSize(double points);
  void SetTextColor(const QColor& color);
  void SetStyle(int style) { style_ = style; }  // 1 bold, 2 italic, 4 underline, 8 strikeout
  void SetFillRect(bool fill) { fillRect = fill; }
  void setText(const QString& text);
  QString text() const { return text_; }
  QFont TextFont() const;
  // Where the text is laid out: its measured size, or the whole client with fillRect.
  QRectF LayoutRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString text_;
  QString faceName_ = QStringLiteral("Verdana");
  double size_ = 11;
  int style_ = 0;
  QPixmap background_;
  QColor textColor_;
  bool fillRect = false;
};

// A panel painted from one skin image over the parent's background. Children placed on it (buttons,
// labels) show the panel behind them.
class CNiceImage : public QWidget {
  Q_OBJECT

 public:
  explicit CNiceImage(QWidget* parent = nullptr);
  CNiceImage(int id, QWidget* parent);
  void SetImage(int id);
  int ImageId() const { return id_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int id_ = 0;
  QPixmap canvas_;
  bool dirty_ = true;
};

// A clickable text that opens its address with the desktop and notifies with clicked().
class CHyperLink : public QWidget {
  Q_OBJECT

 public:
  explicit CHyperLink(QWidget* parent = nullptr);
  CHyperLink(const QString& text, QWidget* parent);

  void SetUrl(const QString& url);
  QString GetUrl() const { return url_; }
  void SetColors(const QColor& link, const QColor& hover, const QColor& pressed,
                 const QColor& background);
  void SetLinkFont(const QString& face, int height, int weight, bool italic);
  void SetOpenOnClick(bool open) { openOnClick_ = open; }
  void SetAlwaysUnderline(bool underline) { alwaysUnderline_ = underline; }
  void SetDisabled(bool disabled);
  void setText(const QString& text);
  QString text() const { return text_; }
  bool IsHover() const { return hover_; }
  bool IsPressed() const { return pressed_; }
  QColor TextColor() const;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void FitToText();

  QString text_;
  QFont font_;
  QColor link_;
  QColor hoverColor_;
  QColor pressedColor_;
  QColor background_;
  QString url_;
  bool openOnClick_ = true;
  bool alwaysUnderline_ = false;
  bool disabled_ = false;
  bool hover_ = false;
  bool pressed_ = false;
  bool sizeDirty_ = true;
};
