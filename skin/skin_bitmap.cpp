/*
 * Loads skin PNGs from the compiled-in resources by numeric identifier into a process-wide cache,
 * with a second cache of grey copies built from the colour images. SkinImage decodes an id on its
 * first request and keeps the result, nullptr included, so later calls only look it up.
 * DrawPngResource paints one cached image, PrepareSkinCanvas gives a widget-sized pixmap the
 * parent's background and then calls DrawPngResource, and DrawThreeSlice stretches an image's
 * middle between fixed caps.
 */
#include "skin/skin_bitmap.h"

#include <memory>
#include <unordered_map>

#include <QFile>
#include <QPainter>
#include <QRect>
#include <QWidget>

#include "skin/skin_palette.h"

// The resource library's registration; outside any namespace, as rcc expects.
static void EnsureSkinResources() {
  // The static local's initialiser runs once, so the resource library is registered on the first
  // decode and never again.
  static const bool registered = [] {
    Q_INIT_RESOURCE(velmora_skin);
    return true;
  }();
  (void)registered;
}

namespace {

struct ImageCache {
  std::unordered_map<int, std::unique_ptr<QImage>> colour;  // nullptr: missing
  std::unordered_map<int, std::unique_ptr<QImage>> grey;
};

ImageCache& Cache() {
  static ImageCache cache;
  return cache;
}

std::unique_ptr<QImage> Decode(int id) {
  EnsureSkinResources();
  QFile file(QStringLiteral(":/skin/%1.png").arg(id));
  if (id <= 0 || !file.open(QIODevice::ReadOnly)) return nullptr;
  QImage image;
  if (!image.loadFromData(file.readAll(), "PNG")) return nullptr;
  ++GetSkinCounters().decodes;
  // Converting to premultiplied ARGB32 gives every cached image one format for GreyImage's pixel
  // loop; the decode counter has already risen only for a PNG that loaded.
  return std::make_unique<QImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

}  // namespace

bool CGdiPlusBitmapResource::Load(int id) {
  Release();
  const QImage* image = SkinImage(id);
  if (image == nullptr) return false;
  image_ = *image;  // shared, not copied
  return true;
}

const QImage* SkinImage(int id) {
  auto& colour = Cache().colour;
  auto it = colour.find(id);
  // A failed decode is stored as nullptr too, so a missing id is tried once: SkinImage(5) with no
  // 5.png returns nullptr now and on every later call from the map alone.
  if (it == colour.end()) it = colour.emplace(id, Decode(id)).first;
  return it->second.get();
}

QImage GreyImage(const QImage& image) {
  QImage grey = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < grey.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      // Premultiplied components scale linearly with alpha, so the weighted sum stays valid.
      QRgb p = line[x];
      int v = static_cast<int>(0.299 * qRed(p) + 0.588 * qGreen(p) + 0.111 * qBlue(p) + 0.5);
      // Clamping to alpha keeps the premultiplied rule that no component exceeds alpha; a
      // half-transparent white pixel (alpha 128, components 128) weighs to 128 and stays at 128.
      v = std::min(v, qAlpha(p));
      line[x] = qRgba(v, v, v, qAlpha(p));
    }
  }
  return grey;
}

const QImage* SkinGreyImage(int id) {
  auto& grey = Cache().grey;
  auto it = grey.find(id);
  if (it == grey.end()) {
    const QImage* colour = SkinImage(id);
    // The grey entry comes from the colour cache, so a missing colour image is cached as a missing
    // grey one.
    it = grey.emplace(id, colour ? std::make_unique<QImage>(GreyImage(*colour)) : nullptr).first;
  }
  return it->second.get();
}

const QBrush& SkinBackgroundBrush() {
  static const QBrush brush(skin::kBackground);
  return brush;
}

bool DrawPngResource(QPainter& painter, const QRect& rect, int id) {
  if (id == 0) return false;
  const QImage* image = SkinImage(id);
  if (image == nullptr) return false;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(0, 0, rect.width(), rect.height()), *image);
  painter.restore();
  return true;
}

bool PrepareSkinCanvas(QPixmap& canvas, QWidget* window, int id) {
  ++GetSkinCounters().canvasBuilds;
  canvas = QPixmap(window->size());
  canvas.fill(Qt::transparent);
  if (QWidget* parent = window->parentWidget(); parent != nullptr && !window->isWindow()) {
    // The parent's own painting only: its other children (and this window) are left out.
    parent->render(&canvas, QPoint(), QRegion(window->geometry()),
                   QWidget::DrawWindowBackground);
  }
  // With id 0 the canvas still holds the parent's background; only the PNG is skipped.
  if (id == 0) return false;
  QPainter painter(&canvas);
  return DrawPngResource(painter, canvas.rect(), id);
}

void DrawThreeSlice(QPainter& painter, const QImage& image, int x, int top, int width, int cap) {
  if (image.isNull() || width <= 0) return;
  const int w = image.width();
  const int h = image.height();
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRect(x, top, cap, h), image, QRect(0, 0, cap, h));
  if (width > 2 * cap && w > 2 * cap) {
    painter.drawImage(QRect(x + cap, top, width - 2 * cap, h), image,
                      QRect(cap, 0, w - 2 * cap, h));
  }
  painter.drawImage(QRect(x + width - cap, top, cap, h), image, QRect(w - cap, 0, cap, h));
  painter.restore();
}

bool SnapWindowSize(QWidget* window, int stepX, int stepY) {
  QSize size = window->size();
  if (size.isEmpty() || stepX <= 0 || stepY <= 0) return false;
  // Each side is rounded down to its step: 205 x 130 with steps 10 and 16 becomes 200 x 128.
  QSize snapped(size.width() - size.width() % stepX, size.height() - size.height() % stepY);
  if (snapped == size) return false;
  window->resize(snapped);
  return true;
}

SkinCounters& GetSkinCounters() {
  static SkinCounters counters;
  return counters;
}
