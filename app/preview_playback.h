// One preview playing on a thread of its own: the file's pictures handed out at their time, its
// sound through SDL2 (no sound device: silence, the pictures then keep time with the clock), its
// position reported in hundredths of its length. The sound is the clock when there is sound.
//
// Threads: made, told to seek and destroyed on one thread (the user-interface thread); the
// callbacks run on the playback thread and must only queue their work. Destruction stops the
// playback thread and waits for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "media/preview_decoder.h"

class PreviewPlayback {
 public:
  struct Callbacks {
    std::function<void(StillPicture)> frame;  // the picture to show now
    std::function<void(int)> position;        // 0 to 100, only when it changed
    std::function<void()> openFailed;         // the file cannot be played; the thread ends
    std::function<void()> ended;              // the end was reached; seeking plays on
    std::function<void(bool)> started;        // the file is open; true: its sound is heard
  };

  PreviewPlayback(std::string path, int width, int height, Callbacks callbacks);
  ~PreviewPlayback();
  PreviewPlayback(const PreviewPlayback&) = delete;
  PreviewPlayback& operator=(const PreviewPlayback&) = delete;

  // Jumps to position (0 to 100) of the file's length.
  void SeekTo(int position);

 private:
  class Sound;
  struct State;
  void Run();
  void Play(Sound& sound);
  bool Fill(Sound& sound, State& state);
  void Present(State& state, double now);
  // Waits up to `seconds`, or until a stop or a seek is asked for; false on stop.
  bool Wait(double seconds);

  std::string path_;
  int width_;
  int height_;
  Callbacks callbacks_;
  PreviewDecoder decoder_;
  std::mutex mutex_;  // guards stop_ and seekTo_
  std::condition_variable wake_;
  bool stop_ = false;
  int seekTo_ = -1;  // a requested position, -1 none
  std::thread thread_;
};
