// Skin images by numeric identifier (":/skin/<id>.png"), decoded once and shared, and the skin
// canvas: a widget-sized picture of what lies behind a control with a PNG drawn over it.
// Interface thread only.
#pragma once

#include <QBrush>
#include <QImage>
#include <QPixmap>

class QPainter;
class QRect;
class QWidget;

// Owns one decoded image (possibly empty).
class CGdiPlusBitmap {
 public:
  CGdiPlusBitmap() = default;
  bool IsEmpty() const { return image_.isNull(); }
  const QImage& Image() const { return image_; }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  void Release() { image_ = QImage(); }

 protected:
  QImage image_;
};

// A skin image loaded by identifier. Loading again first drops the previous image.
class CGdiPlusBitmapResource : public CGdiPlusBitmap {
 public:
  CGdiPlusBitmapResource() = default;
  explicit CGdiPlusBitmapResource(int id) { Load(id); }
  // False, with an empty image, when the identifier names no decodable PNG.
  bool Load(int id);
};

// The decoded image of a skin identifier, or nullptr. Each PNG is decoded at most once per process.
const QImage* SkinImage(int id);
// The image in grey (0.299 R + 0.588 G + 0.111 B, alpha kept), cached like SkinImage.
const QImage* SkinGreyImage(int id);
QImage GreyImage(const QImage& image);

// The one dark background of dialogs and static controls.
const QBrush& SkinBackgroundBrush();

// Draws PNG id scaled to the size of rect at (0, 0), blended over what the painter holds.
// Id 0 draws nothing. Returns whether something was drawn.
bool DrawPngResource(QPainter& painter, const QRect& rect, int id);

// Makes canvas the size of window, with the parent's own painting behind window (not the
// parent's other children) and PNG id over it. Returns the drawing result (false for id 0).
bool PrepareSkinCanvas(QPixmap& canvas, QWidget* window, int id);

// Paints image across width pixels from (x, top): fixed caps of cap pixels at both ends, the
// middle stretched, at the image's own height. Caps overlap when width < 2 * cap.
void DrawThreeSlice(QPainter& painter, const QImage& image, int x, int top, int width, int cap);

// Shrinks window so that its size is a multiple of the steps; returns whether it changed.
bool SnapWindowSize(QWidget* window, int stepX, int stepY);

// Counters for tests and benchmarks: how often PNGs were decoded and canvases built.
struct SkinCounters {
  int decodes = 0;
  int canvasBuilds = 0;
};
SkinCounters& GetSkinCounters();
