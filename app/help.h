// The program's help: HTML pages in the folder "help" beside the executable, "index.htm" as the
// default page and the topics under it ("Html/Avi.htm"), opened in the user's default browser.
// Interface thread only.
#pragma once

#include <QString>

// ProgramDirectory()/help.
QString DefaultHelpFolder();

// The file of a topic as the catalogue names it ("Html\\Avi.htm"), or of the default page for
// nullptr. Empty when the topic would lead outside the folder.
QString HelpPagePath(const QString& folder, const char* topic);

// Opens the page in the default browser. False, with a log line, when the page is missing or the
// desktop cannot open it; the caller tells the user.
bool OpenHelpPage(const QString& folder, const char* topic);
