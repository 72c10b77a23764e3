// dialog-screenshots OUTDIR [VIDEO...]: renders the advanced settings dialog on the MP4 tab into
// OUTDIR/adv_settings_mp4.png, and the watched-videos dialog, its first row selected and the
// second one pointed at and playing its preview, into OUTDIR/watched_videos.png. The dialog lists
// the VIDEO files, or without them what the watched-videos search finds in the user's browser
// caches. Runs on Qt's offscreen platform unless another one is chosen.
#include <cstdio>
#include <filesystem>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPainterPath>

#include "app/adv_settings_dialog.h"
#include "app/preview_ctrl.h"
#include "app/preview_dialog.h"
#include "app/preview_list_box.h"
#include "engine/watched_video_finder.h"
#include "media/frame_loader.h"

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

// A listed video as the watched-videos search describes it: size, duration, middle frame.
WatchedVideo Describe(const std::string& path) {
  WatchedVideo video;
  video.path = path;
  video.displayName = std::filesystem::path(path).filename().string();
  std::error_code ec;
  video.size = static_cast<uint32_t>(std::filesystem::file_size(path, ec));
  FrameLoader loader(path, CPreviewListBox::kThumbWidth, CPreviewListBox::kThumbHeight);
  if (loader.IsOk()) {
    video.duration = static_cast<int32_t>(loader.GetDurationSeconds());
    loader.SeekToFraction(1, 2);
    if (loader.ReadNextFrame()) {
      video.thumbnail = std::make_shared<StillPicture>(CaptureFrame(loader));
    }
  }
  return video;
}

bool WatchedVideos(const QString& dir, const std::vector<WatchedVideo>& videos) {
  CPreviewDlg dialog;
  dialog.SetRecords(videos);
  dialog.show();
  QApplication::processEvents();
  CPreviewListBox* list = dialog.List();
  if (list->count() > 0) list->item(0)->setSelected(true);
  if (list->count() > 1) {
    list->SetHover(1);
    for (int tick = 0; tick < 5; ++tick) list->Preview()->Tick();
  }
  QApplication::processEvents();
  const bool ok = Save(Shot(dialog), dir + "/watched_videos.png");
  dialog.reject();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: dialog-screenshots OUTDIR [VIDEO...]\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(dir);
  bool ok = AdvancedSettings(dir);
  std::vector<WatchedVideo> videos;
  for (int i = 2; i < argc; ++i) videos.push_back(Describe(argv[i]));
  if (argc == 2) videos = FindWatchedVideos(WatchedVideoSearch())->videos;
  ok = WatchedVideos(dir, videos) && ok;
  return ok ? 0 : 1;
}
