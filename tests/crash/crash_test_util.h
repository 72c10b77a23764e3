// Running the programs under test with a private environment, for the crash tests.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../foundation/test_util.h"

extern char** environ;

struct RunResult {
  int status = -1;  // as from waitpid
  std::string out;  // standard output and standard error together
  int exitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// The environment of this process with HOME, the XDG folders and TMPDIR inside `root`, and the
// display variables removed; `extra` entries ("NAME=value") are added last.
inline std::vector<std::string> PrivateEnvironment(const std::string& root,
                                                   const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env;
  const char* dropped[] = {"HOME=",    "XDG_DATA_HOME=",   "XDG_CONFIG_HOME=", "TMPDIR=",
                           "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
  for (char** e = environ; *e; ++e) {
    bool drop = false;
    for (const char* d : dropped) drop = drop || std::string(*e).rfind(d, 0) == 0;
    if (!drop) env.push_back(*e);
  }
  env.push_back("HOME=" + root);
  env.push_back("XDG_DATA_HOME=" + root + "/data");
  env.push_back("XDG_CONFIG_HOME=" + root + "/config");
  env.push_back("TMPDIR=" + root);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Runs `argv` with `env`, stdin from /dev/null, stdout and stderr into a pipe (never a terminal).
inline RunResult RunProgram(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env) {
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int out[2];
  RunResult r;
  if (pipe(out) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return r;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, &r.status, 0);
  return r;
}

// Waits up to `seconds` for a file to exist.
inline bool WaitForFile(const std::string& path, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Lines of a text file.
inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadBytes(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A stand-in for the error reporter: writes its arguments, one a line, into `argsFile`, once it
// has all of them (so that a reader never sees half of them).
inline void WriteReporterStandIn(const std::string& path, const std::string& argsFile) {
  WriteBytes(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile + ".part'\nmv '" + argsFile +
                       ".part' '" + argsFile + "'\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}
