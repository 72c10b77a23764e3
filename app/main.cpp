// velmora: the desktop program. Opens the run log, loads the settings and shows the main window
// with the inputs named on the command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>

#include "app/gui_prompter.h"
#include "app/product_version.h"
#include "app/velmora_dlg.h"
#include "diag/crash_handler.h"
#include "diag/log.h"

namespace {

constexpr int kExitNoDisplay = 2;

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

void StartUp() {
  OpenLog(DefaultLogPath().c_str());
  EnableLogTimestamps(true);
  SetErrorReporter("ErrorReport");
  LogMessage("Velmora %s", kProductVersion);
  LogMessage("Product Version: %s", kProductVersion);
  SetApplicationName(std::string("Velmora ") + kProductVersion);
  InstallFfmpegLogCallback();
}

// Plain arguments are inputs; switches (a leading '-': paths here start with '/') are ignored.
std::vector<std::string> Inputs(int argc, char** argv) {
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    inputs.emplace_back(argv[i]);
  }
  return inputs;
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
  StartUp();
  GuiPrompter prompter;
  SetPrompter(&prompter);
  {
    CVelmoraDlg window;
    window.AddInputs(Inputs(argc, argv));
    window.Create();
    prompter.SetOwner(&window);
    window.exec();
    prompter.SetOwner(nullptr);
  }
  SetPrompter(nullptr);
  LogMessage("End Velmora");
  CloseLog();
  return 0;
}
