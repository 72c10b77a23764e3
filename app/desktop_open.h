// Handing files to the desktop: opening one with its default program, and showing one in the file
// manager. Both return at once; a failure is reported later, on the interface thread, through
// onFailure with an error code (the opener's exit status, or 127 when no opener could be started).
// Interface thread only.
#pragma once

#include <functional>

#include <QString>

class QObject;

// Runs "xdg-open path"; when that program is missing, Qt's desktop services.
void OpenWithDefaultProgram(const QString& path, QObject* context,
                            std::function<void(int code)> onFailure);

// Asks the file manager to show the file selected (org.freedesktop.FileManager1.ShowItems on the
// session bus); without one, opens the file's folder with the default program.
void ShowInFileManager(const QString& path, QObject* context,
                       std::function<void(int code)> onFailure);
