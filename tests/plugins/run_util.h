// Running the helper programs and ffprobe from the tests, without a shell.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A started program whose stdout and stderr come through one pipe.
struct Started {
  pid_t pid = -1;
  int output = -1;
};

inline Started StartProgram(const std::vector<std::string>& argv, const std::string& cwd = {},
                            const std::map<std::string, std::string>& env = {}) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// Reads the output to its end; with `until`, stops once that text has appeared.
inline std::string ReadOutput(int fd, const std::string& until = {}) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(n));
    if (!until.empty() && text.find(until) != std::string::npos) break;
  }
  return text;
}

// The exit code, or minus the signal that ended the program.
inline int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

struct RunResult {
  int code = -1;
  std::string output;
};

inline RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd = {},
                            const std::map<std::string, std::string>& env = {}) {
  Started s = StartProgram(argv, cwd, env);
  RunResult r;
  r.output = ReadOutput(s.output);
  close(s.output);
  r.code = WaitExit(s.pid);
  return r;
}

// What ffprobe says about a file: "format_name", "video" and "audio" (codec names), "tag",
// "width", "height" (of the video) and "sample_rate" (of the audio).
inline std::map<std::string, std::string> Probe(const std::string& path) {
  RunResult r = RunProgram({"ffprobe", "-v", "error", "-show_entries",
                            "format=format_name:stream=codec_type,codec_name,codec_tag_string,"
                            "width,height,sample_rate",
                            "-of", "compact=p=0", path});
  std::map<std::string, std::string> facts;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '|')) {
      size_t eq = part.find('=');
      if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
    }
    if (fields.count("format_name")) facts["format_name"] = fields["format_name"];
    if (fields["codec_type"] == "video" && !facts.count("video")) {
      facts["video"] = fields["codec_name"];
      facts["tag"] = fields["codec_tag_string"];
      facts["width"] = fields["width"];
      facts["height"] = fields["height"];
    }
    if (fields["codec_type"] == "audio" && !facts.count("audio")) {
      facts["audio"] = fields["codec_name"];
      facts["sample_rate"] = fields["sample_rate"];
    }
  }
  return facts;
}
