// dialog-screenshots OUTDIR: renders the advanced settings dialog on the MP4 tab into
// OUTDIR/adv_settings_mp4.png. Runs on Qt's offscreen platform unless another one is chosen.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPainterPath>

#include "app/adv_settings_dialog.h"

namespace {

// The window as the user sees it: corners cut along 18 x 18 ellipses, transparent outside.
QImage Shot(QWidget& window) {
  QImage shot(window.size(), QImage::Format_ARGB32_Premultiplied);
  shot.fill(Qt::transparent);
  QPainter painter(&shot);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(window.rect()), 9, 9);
  painter.setClipPath(shape);
  painter.drawPixmap(0, 0, window.grab());
  return shot;
}

bool Save(const QImage& image, const QString& path) {
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "dialog-screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

bool AdvancedSettings(const QString& dir) {
  CAdvSettingsDialog dialog;
  dialog.SetInitialTab(8);  // MP4
  dialog.OpenWindow();
  QApplication::processEvents();
  const bool ok = Save(Shot(dialog), dir + "/adv_settings_mp4.png");
  dialog.reject();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: dialog-screenshots OUTDIR\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(dir);
  bool ok = AdvancedSettings(dir);
  return ok ? 0 : 1;
}
