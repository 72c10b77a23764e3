/*
 * Hands paths to the desktop without blocking. OpenWithDefaultProgram starts xdg-open as a child
 * process and follows it through signals, and it falls back to Qt's desktop services only when the
 * process cannot start. ShowInFileManager sends an asynchronous ShowItems call on the session bus;
 * with no bus, or when the call fails, it opens the containing folder instead. The process and
 * watcher are parented to context and each schedules its own deletion once its outcome is known.
 */
#include "app/desktop_open.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

constexpr int kNoOpener = 127;

}  // namespace

void OpenWithDefaultProgram(const QString& path, QObject* context,
                            std::function<void(int)> onFailure) {
  auto* opener = new QProcess(context);
  opener->setProgram(QStringLiteral("xdg-open"));
  opener->setArguments({path});
  opener->setStandardInputFile(QProcess::nullDevice());
  QObject::connect(opener, &QProcess::finished, context,
                   [opener, onFailure](int code, QProcess::ExitStatus status) {
                     opener->deleteLater();
                     // A crash gives no usable exit code, so it is reported as 127 like a missing
                     // opener; a normal exit with 0 reports nothing.
                     if (status != QProcess::NormalExit) code = kNoOpener;
                     if (code != 0) onFailure(code);
                   });
  QObject::connect(opener, &QProcess::errorOccurred, context,
                   [opener, path, onFailure](QProcess::ProcessError error) {
                     // A crash is followed by finished, which handles it; a failed start never
                     // emits finished, so this branch does the cleanup then.
                     if (error != QProcess::FailedToStart) return;
                     opener->deleteLater();
                     if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
                       onFailure(kNoOpener);
                     }
                   });
  opener->start();
}

void ShowInFileManager(const QString& path, QObject* context, std::function<void(int)> onFailure) {
  const QString folder = QFileInfo(path).absolutePath();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    OpenWithDefaultProgram(folder, context, onFailure);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // A URI proper: spaces and other characters percent-encoded.
  call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
  // Waits at most 5000 ms; a timeout arrives as an error and takes the folder fallback.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [watcher, folder, context, onFailure] {
                     watcher->deleteLater();
                     if (watcher->isError()) OpenWithDefaultProgram(folder, context, onFailure);
                   });
}
