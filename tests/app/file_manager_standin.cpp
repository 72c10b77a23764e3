// A stand-in for the desktop's file manager on the session bus: it owns
// org.freedesktop.FileManager1 and writes down what it is asked to show, one line per call:
// "ShowItems URI..." or "ShowFolders URI...". It prints "ready" once the name is its own.
// Usage: file_manager_standin CALLS_FILE
#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QObject>
#include <QStringList>

namespace {

class FileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  explicit FileManager(QString callsFile) : callsFile_(std::move(callsFile)) {}

 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId) {
    Note(QStringLiteral("ShowItems"), uris, startupId);
  }
  void ShowFolders(const QStringList& uris, const QString& startupId) {
    Note(QStringLiteral("ShowFolders"), uris, startupId);
  }

 private:
  void Note(const QString& call, const QStringList& uris, const QString&) {
    QFile file(callsFile_);
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    file.write((call + ' ' + uris.join(' ') + '\n').toUtf8());
  }

  QString callsFile_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: file_manager_standin CALLS_FILE\n");
    return 2;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "file_manager_standin: no session bus\n");
    return 1;
  }
  FileManager manager(QString::fromLocal8Bit(argv[1]));
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))) {
    std::fprintf(stderr, "file_manager_standin: %s\n",
                 bus.lastError().message().toLocal8Bit().constData());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "file_manager_standin.moc"
