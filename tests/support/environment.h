// The environment of the tests: variables set for a while and put back, and a private home so
// that nothing a test runs touches the developer's own settings, log or temporary folder.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

// Changes to this process's environment, undone in reverse order when the object goes.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Sets `name` to `value`; nullopt removes it.
  ScopedEnv(const std::string& name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// This process's environment as "NAME=value" entries, with `changes` applied (nullopt removes).
std::vector<std::string> EnvironmentWith(
    const std::map<std::string, std::optional<std::string>>& changes = {});

// A private home under a temporary folder: HOME, the XDG folders inside it and TMPDIR, for this
// process (Apply) or for the programs a test starts (Environment).
//   <root>/home                   HOME
//   <root>/home/.config           XDG_CONFIG_HOME
//   <root>/home/.local/share      XDG_DATA_HOME (its Velmora folder, made here, holds the log and
//                                 the crash report)
//   <root>/tmp                    TMPDIR
class PrivateHome {
 public:
  PrivateHome();

  // Points this process's variables into the home until the object goes (then they come back).
  void Apply();
  // The environment for a child: this process's without the display variables (a program
  // under test never opens a window on the developer's screen), with the home's variables and
  // `extra` in place of any of the same name.
  std::vector<std::string> Environment(const std::map<std::string, std::string>& extra = {}) const;

  std::string operator/(const std::string& name) const { return root_ / name; }
  const std::filesystem::path& root() const { return root_.path(); }
  std::string HomeDir() const { return root_ / "home"; }
  std::string ConfigDir() const { return HomeDir() + "/.config"; }
  std::string DataDir() const { return HomeDir() + "/.local/share"; }
  std::string TmpDir() const { return root_ / "tmp"; }
  // Where the programs write their log and crash report in this home.
  std::string LogPath() const { return DataDir() + "/Velmora/Velmora_log.txt"; }
  std::string ReportPath() const { return DataDir() + "/Velmora/ERRORLOG.TXT"; }
  std::string Log() const { return ReadUtf16File(LogPath()); }

 private:
  TempDir root_;
  ScopedEnv applied_;
};
