// velmora: the desktop program. Installs the crash handler, opens the run log, reads the command
// line, and shows the main window with the inputs named there (converted at once), or opens the
// uninstall-feedback page for the "whyuninstall" switch without showing a window.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "app/gui_prompter.h"
#include "app/product_version.h"
#include "app/start_up.h"
#include "app/velmora_dlg.h"
#include "diag/crash_handler.h"
#include "diag/log.h"
#include "diag/system_info.h"
#include "engine/run_journal.h"
#include "platform/paths.h"

namespace {

constexpr int kExitNoDisplay = 2;

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

DisplayInfo ScreenFacts() {
  DisplayInfo info;
  const QList<QScreen*> screens = QGuiApplication::screens();
  info.monitors = static_cast<int>(screens.size());
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    info.screenWidth = primary->geometry().width();
    info.screenHeight = primary->geometry().height();
    info.virtualWidth = primary->virtualGeometry().width();
    info.virtualHeight = primary->virtualGeometry().height();
    info.bitsPerPixel = primary->depth();
  }
  return info;
}

// Runs the main window until it closes; its construction loads the settings, its end saves them.
void RunMainWindow(const std::vector<std::string>& files, GuiPrompter& prompter) {
  InstallFfmpegLogCallback();
  CVelmoraDlg window;
  window.AddInputs(files);  // waiting until the window exists, then converted at once
  window.Create();
  prompter.SetOwner(&window);
  window.exec();
  prompter.SetOwner(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fputs(
        "velmora: no display to show the window on; convert from the terminal with "
        "./run.sh --cli instead (./run.sh --cli --help tells how)\n",
        stderr);
    return kExitNoDisplay;
  }
  InstallCrashHandler();
  QApplication app(argc, argv);
  OpenLog(DefaultLogPath().c_str());
  EnableLogTimestamps(true);
  SetErrorReporter("ErrorReport");
  GuiPrompter prompter;
  SetPrompter(&prompter);
  {
    ScopedTimingLog timing(std::string("Velmora ") + kProductVersion);
    LogMessage("Product Version: %s", kProductVersion);
    const DisplayInfo display = ScreenFacts();
    LogSystemInfo(&display);
    SetApplicationName(std::string("Velmora ") + kProductVersion);
    std::vector<std::string> args(argv + 1, argv + argc);
    const AddFilesFromCommandLine commandLine = ParseCommandLine(args);
    if (commandLine.mode == 1) {
      OpenWebPage(kUninstallFeedbackPage);
    } else {
      // What killed runs left behind goes first; this run's own files are written down as they
      // come, and the record ends with the window.
      OpenRunJournal();
      RunMainWindow(commandLine.files, prompter);
      CloseRunJournal();
    }
  }
  SetPrompter(nullptr);
  CloseLog();
  // A worker left running by a close during a run ends with the process, without the static
  // clean-up it could still be using.
  std::fflush(nullptr);
  std::_Exit(0);
}
