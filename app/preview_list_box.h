// The rows of the watched-videos dialog: a thumbnail, the name, the size and the duration of each
// video in 52-pixel rows, any number of them selected (a click toggles a row). Pointing at a row
// frames its thumbnail and plays a live preview in its place. Interface thread only.
#pragma once

#include <string>
#include <vector>

#include <QImage>
#include <QListWidget>

#include "engine/receiver.h"

class PreviewCtrl;

// Row texts: "Size - 4882 KB", "Duration - 02:05" ("Duration - n/a" for 0 or less).
QString SizeText(uint32_t bytes);
QString DurationText(int32_t seconds);

class CPreviewListBox : public QListWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 52;
  static constexpr int kThumbWidth = 64, kThumbHeight = 48;
  static constexpr int kPreviewStartPercent = 10;

  explicit CPreviewListBox(QWidget* parent = nullptr);
  ~CPreviewListBox() override;

  // Shrinks the list so that whole rows fill it; call once it has its place in the dialog.
  void FitToRows();
  // Adds one row per record, in the order given.
  void AddRecords(const std::vector<WatchedVideo>& records);
  void RemoveAllRows();
  const std::vector<WatchedVideo>& Records() const { return records_; }

  // The paths of the selected rows, in list order.
  std::vector<std::string> SelectedRowPaths() const;
  // The result the dialog hands back (empty unless OK was pressed).
  std::vector<std::string>& SelectedPaths() { return selectedPaths_; }

  int HoveredRow() const { return hovered_; }
  // Moves the hover frame and the preview to `row` (-1: none).
  void SetHover(int row);
  PreviewCtrl* Preview() const { return preview_; }
  // Where row's thumbnail sits, in the viewport's coordinates.
  QRect ThumbnailRect(int row) const;
  // The row as it is drawn, without the hover frame.
  QImage RowImage(int row, bool selected) const;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  friend class PreviewRowDelegate;
  void PaintRow(QPainter& painter, int row, const QRect& rect, bool selected, bool hovered) const;
  void UpdateHoverFrame(int row);

  std::vector<WatchedVideo> records_;
  std::vector<QImage> thumbnails_;  // converted once per row
  std::vector<std::string> selectedPaths_;
  int hovered_ = -1;
  PreviewCtrl* preview_;
};
