// Where things live on this system: the program's folder, the per-user data and settings folders,
// the temporary folder and the user's default folder for videos.
#pragma once

#include <string>

// Folder of the running executable (from /proc/self/exe), without a trailing slash.
std::string ProgramDirectory();

// ${XDG_DATA_HOME:-$HOME/.local/share}/Velmora; created when missing.
std::string AppDataDirectory();

// ${XDG_CONFIG_HOME:-$HOME/.config}
std::string ConfigHomeDirectory();

// ${TMPDIR:-/tmp} without a trailing slash.
std::string TempDirectory();

// The user's videos folder, else the documents folder, else $HOME.
std::string DefaultFolder();

// The user's home folder ($HOME, else the password database, else "/").
std::string HomeDirectory();

// Joins two parts with exactly one '/' between them. An empty part yields the other.
std::string JoinPath(const std::string& a, const std::string& b);

// True when the path names an existing directory.
bool DirectoryExists(const std::string& path);

// Creates the folder and its parents; true when it exists afterwards.
bool MakeDirectories(const std::string& path);
