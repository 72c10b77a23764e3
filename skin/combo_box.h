// The skinned chooser: a text line with the current item, an arrow button, and a pop-up list
// (23-pixel items with 18 x 18 icons) that unrolls below it. Interface thread only.
#pragma once

#include <vector>

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

struct CustomComboItem {
  QString text;
  int data = 0;  // the skin identifier of the item's icon; 0: no icon
};

// Shows the chosen item; a press on it is reported with clicked().
class CCustomComboEditLine : public QWidget {
  Q_OBJECT

 public:
  explicit CCustomComboEditLine(QWidget* parent = nullptr);
  void SetColor(const QColor& color);
  void SetItem(const QString& text, int iconId);
  QString Text() const { return text_; }
  // The text as drawn: cut with "…" when it does not fit; the whole text is then the tooltip.
  QString ShownText() const;
  bool IsElided() const { return ShownText() != text_; }
  int IconId() const { return iconId_; }
  // Left edge of the text: after the icon when there is one.
  int TextLeft() const { return iconId_ != 0 ? 24 : 4; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void UpdateToolTip();

  QString text_;
  int iconId_ = 0;
  QColor color_ = Qt::white;
  QPixmap canvas_;
};

// The arrow; a press is reported with pressedDown().
class CCustomComboButton : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kArrowImage = 253;

  explicit CCustomComboButton(QWidget* parent = nullptr);
  void SetColor(const QColor& color);
  bool IsPressed() const { return pressed; }

 signals:
  void pressedDown();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed = false;
  QColor color_ = Qt::white;
};

// The list inside the pop-up; a press on an item is reported with itemChosen(index).
class CCustomComboListBox : public QListWidget {
  Q_OBJECT

 public:
  static constexpr int kItemHeight = 23;

  explicit CCustomComboListBox(QWidget* parent = nullptr);
  void SetItems(const std::vector<CustomComboItem>& items);
  int HotItem() const { return hot; }

 signals:
  void itemChosen(int index);
  void closeRequested();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent*) override {}
  void mouseDoubleClickEvent(QMouseEvent*) override {}
  void leaveEvent(QEvent* event) override;

 private:
  int hot = -1;
};

class CListBoxBorder;

// The pop-up window that holds the list; made for one opening and deleted when it closes.
class CListBoxDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kAnimationMs = 20;

  CListBoxDialog(const std::vector<CustomComboItem>& items, QWidget* combo);
  CCustomComboListBox* List() const { return list_; }
  bool IsOpening() const { return opening; }
  // Height when fully open: 23 pixels per item and 8 for the frame.
  int FullHeight() const;
  // Steps the opening animation as if elapsedMs had passed since it started.
  void AnimateTo(qint64 elapsedMs);

 signals:
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Finish();

  QPointer<QWidget> combo_;
  CCustomComboListBox* list_;
  CListBoxBorder* border_;
  int itemCount_;
  bool opening = true;
  bool closedSent_ = false;
  QElapsedTimer openStart_;
  QBasicTimer timer_;
};

class CCustomComboBox : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFrameImage = 252;

  explicit CCustomComboBox(QWidget* parent = nullptr);

  // Creates the text line and the arrow for the current size; color is their background.
  void Init(const QColor& color);
  void AddItem(const QString& text, int data);
  void RemoveAll();
  int GetCount() const { return static_cast<int>(items_.size()); }
  const CustomComboItem& GetItem(int index) const { return items_.at(index); }
  // Shows the item (nothing for a negative index); no notification.
  void SetCurSel(int index);
  int GetCurSel() const { return selected; }
  bool IsDroppedDown() const { return dialog_ != nullptr; }
  CListBoxDialog* ListDialog() const { return dialog_; }
  CCustomComboEditLine* EditLine() const { return editLine_; }
  CCustomComboButton* ArrowButton() const { return button_; }
  // Opens the list, or closes it when it is open.
  void ToggleList();

 signals:
  // A choice in the list, also of the item already selected.
  void selectionChanged(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnItemChosen(int index);
  void OnListClosed();

  CCustomComboEditLine* editLine_ = nullptr;
  CCustomComboButton* button_ = nullptr;
  std::vector<CustomComboItem> items_;
  int selected = -1;
  QColor color_ = Qt::white;
  QPointer<CListBoxDialog> dialog_;
  QPixmap canvas_;
};
