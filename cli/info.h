// velmora-cli --info: for each file what the desktop program shows when it is selected.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The arguments after "--info": FILE... [--frame OUT.png] [-f FORMAT] [-q QUALITY]. Prints the
// duration, bit rate and size estimate of each file to `out` (the estimate at the format's saved
// quality unless -q is given), and with --frame writes the middle frame as the preview shows it
// (several files: OUT-1.png, OUT-2.png, ...; an existing file is never replaced: a free name is
// taken). Returns 0 when every file had its facts (and frame), 1 when some had none, 2 on a usage
// error (message on `err`).
int RunInfo(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
