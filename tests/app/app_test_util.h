// Helpers for the desktop program's tests: media made once per run with the system's ffmpeg,
// waiting for the event loop and for a dialog to open, and how much of a picture is lit.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/media.h"
#include "support/recording.h"

// Runs the event loop until done() holds or timeoutMs passed; returns done().
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Runs the event loop for ms milliseconds.
inline void Pump(int ms) {
  WaitFor([] { return false; }, ms);
}

// Runs act on the first visible top-level window of type T once it is open (a modal dialog
// started right after this call).
template <typename T>
void WhenOpen(std::function<void(T*)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* found = qobject_cast<T*>(top);
      if (found != nullptr && found->isVisible()) {
        timer->stop();
        timer->deleteLater();
        act(found);
        return;
      }
    }
  });
  timer->start(20);
}

// The share of pixels that are not black.
inline double LitShare(const QImage& image) {
  if (image.isNull()) return 0;
  int lit = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      QRgb p = image.pixel(x, y);
      if (qRed(p) + qGreen(p) + qBlue(p) > 30) ++lit;
    }
  }
  return static_cast<double>(lit) / (image.width() * image.height());
}

// The test files, made once for the whole run.
struct AppMedia {
  TempDir dir;
  std::string flv;        // Sorenson + MP3, 320 x 240, 15 fps, 4 s
  std::string mp4;        // H.264 + AAC, 640 x 360, 29.97 fps, 6 s
  std::string shortClip;  // H.264, 1 s, no sound
  std::string damaged;    // an FLV header followed by garbage
  std::string upperFlv;   // VIDEO.FLV, the FLV under an upper-case name
  bool ok = false;

  AppMedia() {
    flv = dir / "clip.flv";
    mp4 = dir / "clip with spaces.mp4";
    shortClip = dir / "short.mp4";
    damaged = dir / "damaged.flv";
    upperFlv = dir / "VIDEO.FLV";
    ok = MakeMedia(flv, VideoSource("320x240", "15", 4) + AudioSource(22050, 4) +
                            FfmpegArgs{"-c:v", "flv", "-q:v", "5", "-c:a", "libmp3lame", "-ar",
                                       "22050", "-ac", "1"}) &&
         MakeMedia(mp4, VideoSource("640x360", "30000/1001", 6) + AudioSource(44100, 6) +
                            FfmpegArgs{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                       "yuv420p", "-c:a", "aac"}) &&
         MakeMedia(shortClip, VideoSource("320x240", "25", 1) + FfmpegArgs{"-c:v", "libx264",
                                                                           "-preset", "ultrafast",
                                                                           "-pix_fmt", "yuv420p"});
    std::string garbage = "FLV\x01\x05";
    for (int i = 0; i < 20000; ++i) garbage += static_cast<char>((i * 7919) & 0xff);
    WriteBytes(damaged, garbage);
    WriteBytes(upperFlv, ReadBytes(flv));
  }

  // A file of exactly `bytes` bytes (zeros), not a video.
  std::string SizedFile(const std::string& name, off_t bytes) {
    std::string path = dir / name;
    WriteBytes(path, "");
    if (truncate(path.c_str(), bytes) != 0) return {};
    return path;
  }
};

inline AppMedia& Media() {
  static AppMedia media;
  return media;
}
