// The tab strip of the format pages and the skinned list box with its frame.
// Interface thread only.
#pragma once

#include <vector>

#include <QListWidget>
#include <QPointer>
#include <QRegion>
#include <QWidget>

// Tabs in centred rows of 19 pixels; the row of the current tab is placed last, next to the page.
// Exactly one page is shown once a tab is selected. Clicking a tab selects it; no notification.
class CNiceTab : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 19;
  static constexpr int kCurrentImage = 282, kOtherImage = 284;

  explicit CNiceTab(QWidget* parent = nullptr);

  void AddTab(const QString& text, QWidget* page);
  void SelectTab(int index);
  int GetCurSel() const { return current; }
  int GetPrevious() const { return previous; }
  int GetTabCount() const { return static_cast<int>(tabs_.size()); }
  int GetRowCount() const { return rows_; }
  QRect GetTabRect(int index) const { return tabs_.at(index).rect; }
  // Width of a tab: the text's single-line width x 7 / 4 + 2.
  int TabWidth(const QString& text) const;
  // Computes the tab rectangles and moves the strip and the current page when the layout changed.
  Q_INVOKABLE void EnsureLayout();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Tab {
    QString text;
    QPointer<QWidget> page;
    int width = 0;
    QRect rect;
  };
  void MarkDirty();
  void ComputeRects();
  void PlaceStripAndPage();

  std::vector<Tab> tabs_;
  int current = -1;
  int previous = -1;
  int rows_ = 0;
  bool layoutDirty = true;
  bool layoutQueued_ = false;
};

// A list of texts in 20-pixel rows, light colours, each line cut (not wrapped) at the right edge.
class CNiceListBox : public QListWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 20;

  explicit CNiceListBox(QWidget* parent = nullptr);
  void AddItem(const QString& text);
  void DeleteItem(int index);
  void RemoveAll();
  int GetCount() const { return count(); }
};

// The frame of a pop-up list: paints nothing; its shape has 8 x 8 elliptic corners.
class CListBoxBorder : public QWidget {
  Q_OBJECT

 public:
  explicit CListBoxBorder(QWidget* parent = nullptr);
  QRegion Region() const;

 protected:
  void paintEvent(QPaintEvent*) override {}
};
