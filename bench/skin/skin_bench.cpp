// Cost of one paint of a skinned control: copying its pre-built canvas (what the controls do)
// against drawing it from the PNG on every paint (decode, three slices, text), the obvious way
// to write such a widget. Run: build/bin/skin_bench (offscreen platform by default).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "skin/buttons.h"
#include "skin/skin_bitmap.h"
#include "skin/skin_palette.h"

namespace {

QWidget& Host() {
  static QWidget host;
  static bool ready = [] {
    host.resize(800, 600);
    QPalette pal = host.palette();
    pal.setBrush(QPalette::Window, SkinBackgroundBrush());
    host.setPalette(pal);
    host.setAutoFillBackground(true);
    return true;
  }();
  (void)ready;
  return host;
}

// The straightforward widget: decode the state's PNG and draw everything on each paint.
void PaintFromPng(QPaintDevice& target, int id, const QString& text, QSize size) {
  QFile file(QStringLiteral(":/skin/%1.png").arg(id));
  file.open(QIODevice::ReadOnly);
  QImage image;
  image.loadFromData(file.readAll(), "PNG");
  QPainter painter(&target);
  painter.fillRect(QRect(QPoint(), size), skin::kBackground);
  DrawThreeSlice(painter, image, 0, 0, size.width(), 15);
  painter.setFont(skin::PointFont("Arial", 9));
  painter.setPen(skin::kButtonText);
  painter.drawText(QRect(QPoint(), size), Qt::AlignCenter, text);
}

void BM_NiceButtonPaint_Canvas(benchmark::State& state) {
  CNiceButton button("Add File", &Host());
  button.setGeometry(20, 120, 90, 25);
  QPixmap target(button.size());
  button.render(&target);  // builds the canvases once
  for (auto _ : state) button.render(&target);
}
BENCHMARK(BM_NiceButtonPaint_Canvas);

void BM_NiceButtonPaint_FromPng(benchmark::State& state) {
  QPixmap target(90, 25);
  for (auto _ : state) PaintFromPng(target, 1001, "Add File", target.size());
}
BENCHMARK(BM_NiceButtonPaint_FromPng);

void BM_ConvertButtonFrame_Canvas(benchmark::State& state) {
  CProgressButton button(&Host());
  button.setGeometry(550, 280, 160, 160);
  QPixmap target(button.size());
  button.StartAnimation();
  button.render(&target);
  for (auto _ : state) button.render(&target);
  state.counters["canvas_bytes"] = 39.0 * 160 * 160 * 4;
}
BENCHMARK(BM_ConvertButtonFrame_Canvas);

void BM_ConvertButtonFrame_FromPng(benchmark::State& state) {
  QPixmap target(160, 160);
  int frame = 0;
  for (auto _ : state) {
    QFile file(QStringLiteral(":/skin/%1.png").arg(316 + frame));
    file.open(QIODevice::ReadOnly);
    QImage image;
    image.loadFromData(file.readAll(), "PNG");
    QPainter painter(&target);
    painter.fillRect(target.rect(), skin::kBackground);
    painter.drawImage(0, 0, image);
    frame = (frame + 1) % 12;
  }
}
BENCHMARK(BM_ConvertButtonFrame_FromPng);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
