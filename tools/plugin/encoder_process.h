// Runs ffmpeg as a child of the adapter and turns its output into the legacy stream on stdout.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the adapter wants to hear while the encoder runs; either may be empty.
struct EncoderWatch {
  // Every piece of the encoder's error stream, as it is copied through.
  std::function<void(std::string_view)> errorText;
  // Runs when the encoder died of a signal, just before the adapter dies of the same one.
  std::function<void()> beforeDying;
};

// Starts argv (argv[0] looked up in PATH), without a shell, in the adapter's process group and
// bound to die with the adapter. SIGTERM, SIGINT and SIGHUP sent to the adapter are passed on.
// The child's stdout carries "-progress" blocks, rewritten into status lines; its stderr is
// copied through; both go to the adapter's stdout. Returns the child's exit code; a child killed
// by a signal makes the adapter die of the same signal, so a crash stays a crash. When the child
// cannot be started, writes a message and returns 127.
int RunEncoder(const std::vector<std::string>& argv, const EncoderWatch& watch = {});
