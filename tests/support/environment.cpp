/*
 * Makes test changes to the environment undoable and builds environments for child programs.
 * ScopedEnv::Set saves a variable's old value, or the fact that it was absent, before changing it.
 * The destructor replays those saved entries backwards. PrivateHome makes its folders when
 * constructed, sets this process's home variables through its own ScopedEnv in Apply, and builds a
 * separate list for children in Environment without changing this process.
 */
#include "support/environment.h"

#include <filesystem>
#include <stdlib.h>

extern char** environ;

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) {
  Set(name, value);
}

ScopedEnv::~ScopedEnv() {
  // Going backwards matters when one name was set twice: the last restore uses the first saved
  // value, which is the original.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnv::Set(const std::string& name, const std::optional<std::string>& value) {
  const char* old = getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

std::vector<std::string> EnvironmentWith(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    // The name is the text before the first '='. An entry without '=' is taken whole.
    if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

PrivateHome::PrivateHome() {
  std::filesystem::create_directories(DataDir() + "/Velmora");
  std::filesystem::create_directories(ConfigDir());
  std::filesystem::create_directories(TmpDir());
}

void PrivateHome::Apply() {
  applied_.Set("HOME", HomeDir());
  const std::string home = getenv("HOME");
  applied_.Set("XDG_CONFIG_HOME", home + "/.config");
  applied_.Set("XDG_DATA_HOME", home + "/.local/share");
  applied_.Set("TMPDIR", TmpDir());
}

std::vector<std::string> PrivateHome::Environment(
    const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::optional<std::string>> changes;
  // These names, and those in extra, are dropped first and then appended once each, so no name
  // appears twice. The display variables are not added back.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "HOME",
                           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
    changes[name] = std::nullopt;
  }
  for (const auto& [name, value] : extra) changes[name] = std::nullopt;
  std::vector<std::string> env = EnvironmentWith(changes);
  const std::string home = HomeDir();
  env.push_back("HOME=" + home);
  env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
  env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
  env.push_back("TMPDIR=" + TmpDir());
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}
