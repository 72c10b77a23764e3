/*
 * A playback thread decodes one file, queues its sound on an SDL2 device and hands each picture to
 * callbacks when its time has come. The constructor starts Run. Run opens the decoder and the
 * sound, then loops in Play: take any seek, Fill the queues, work out the current media time,
 * Present, then Wait. stop_ and seekTo_ are shared with the interface thread under mutex_, and
 * wake_ cuts a wait short. The destructor sets stop_, interrupts the decoder, wakes the thread and
 * joins it.
 */
#include "app/preview_playback.h"

#include <algorithm>
#include <chrono>

#include <SDL.h>

#include "diag/log.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kVideoAhead = 8;       // decoded pictures kept ready
constexpr size_t kVideoLimit = 64;      // never more, whatever the sound needs
constexpr double kSoundAhead = 0.5;     // seconds of sound queued on the device
// This caps one Fill call, so a stop or a seek waits for at most this many reads.
constexpr int kReadsPerTurn = 64;       // packets read before looking at stop and seek again
constexpr double kLongestSleep = 0.01;  // seconds

}  // namespace

// The sound device of one preview (SDL2's queue, no callback). Without a device it stays closed.
class PreviewPlayback::Sound {
 public:
  ~Sound() { Close(); }

  bool Open() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Velmora");
    // If the subsystem fails, subsystem_ stays false, so Close will not quit a subsystem that
    // never started.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      LogMessage("[preview] no sound: %s", SDL_GetError());
      return false;
    }
    subsystem_ = true;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioSpec have{};
    device_ =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device_ == 0) {
      LogMessage("[preview] no sound device: %s", SDL_GetError());
      Close();
      return false;
    }
    rate_ = have.freq;
    channels_ = have.channels;
    // A pause value of 0 starts the device, and queued samples play from then on.
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void Close() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }

  bool Active() const { return device_ != 0; }
  int Rate() const { return rate_; }
  int Channels() const { return channels_; }
  // Samples are 16-bit: 44100 Hz in stereo is 44100 * 2 * 2 = 176400 bytes a second.
  double BytesPerSecond() const { return static_cast<double>(rate_) * channels_ * 2; }

  void Queue(const std::vector<int16_t>& samples) {
    if (device_ != 0 && !samples.empty()) {
      // The size is in bytes, two for each int16_t sample.
      SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size() * 2));
    }
  }
  double QueuedSeconds() const {
    return device_ == 0 ? 0 : SDL_GetQueuedAudioSize(device_) / BytesPerSecond();
  }
  void Clear() {
    if (device_ != 0) SDL_ClearQueuedAudio(device_);
  }

 private:
  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
  int rate_ = 0;
  int channels_ = 0;
};

// The playback thread's clock and progress.
struct PreviewPlayback::State {
  double anchorMedia = 0;  // media time at anchorWall
  Clock::time_point anchorWall = Clock::now();
  double soundEnd = 0;  // media time at the end of the queued sound
  bool decoderEnded = false;
  bool endReported = false;
  int lastPosition = -1;

  double Now() const {
    // Without sound, media time runs with the wall clock from the last anchor.
    return anchorMedia + std::chrono::duration<double>(Clock::now() - anchorWall).count();
  }
  void Anchor(double media) {
    anchorMedia = media;
    anchorWall = Clock::now();
  }
};

PreviewPlayback::PreviewPlayback(std::string path, int width, int height, Callbacks callbacks)
    : path_(std::move(path)), width_(width), height_(height), callbacks_(std::move(callbacks)) {
  thread_ = std::thread([this] { Run(); });
}

PreviewPlayback::~PreviewPlayback() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // The decoder is interrupted after stop_ is set, so a read that blocks returns and the loop sees
  // the stop before join.
  decoder_.Interrupt();
  wake_.notify_all();
  thread_.join();
}

void PreviewPlayback::SeekTo(int position) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A later call before the thread looks replaces an earlier one; only the last position is
    // used.
    seekTo_ = std::clamp(position, 0, 100);
  }
  wake_.notify_all();
}

bool PreviewPlayback::Wait(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::duration<double>(seconds),
                 [this] { return stop_ || seekTo_ >= 0; });
  return !stop_;
}

void PreviewPlayback::Run() {
  if (!decoder_.Open(path_, width_, height_)) {
    if (callbacks_.openFailed) callbacks_.openFailed();
    return;
  }
  Sound sound;
  if (decoder_.HasAudio() && sound.Open()) {
    decoder_.SetAudioOutput(sound.Rate(), sound.Channels());
  } else {
    // With no device, the decoder is given a rate of 0.
    decoder_.SetAudioOutput(0, 2);
  }
  if (callbacks_.started) callbacks_.started(sound.Active());
  Play(sound);
}

void PreviewPlayback::Play(Sound& sound) {
  const double duration = decoder_.DurationSeconds();
  State state;
  for (;;) {
    int seek = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      // The swap takes the request and leaves seekTo_ at -1 in the same locked step.
      std::swap(seek, seekTo_);
    }
    if (seek >= 0) {
      const double target = duration * seek / 100.0;
      decoder_.Seek(target);
      sound.Clear();
      // A seek resets the end flags and lastPosition, so a finished preview plays on and reports
      // its position again.
      state = State{};
      state.Anchor(target);
      state.soundEnd = target;
    }
    Fill(sound, state);
    double now = state.Now();
    if (sound.Active() && sound.QueuedSeconds() > 0) {
      // For example, if the queued sound ends at media time 12.0 and 0.4 s is still queued, now is
      // 11.6. Re-anchoring keeps the wall clock in step for when the sound runs out.
      now = state.soundEnd - sound.QueuedSeconds();  // the sound is the clock while it plays
      state.Anchor(now);
    }
    Present(state, now);
    bool finished = state.decoderEnded && decoder_.Video().empty() && sound.QueuedSeconds() <= 0;
    // With neither pictures nor sound, the end comes from the clock reaching the length, or at
    // once when the length is unknown.
    if (!decoder_.HasVideo() && !sound.Active()) finished = duration <= 0 || now >= duration;
    if (finished && !state.endReported) {
      state.endReported = true;
      // A final 100 is sent only if it was not the last value reported, so it is never sent twice.
      if (duration > 0 && state.lastPosition != 100 && callbacks_.position)
        callbacks_.position(100);
      state.lastPosition = 100;
      if (callbacks_.ended) callbacks_.ended();
    }
    double sleep = kLongestSleep;
    if (!decoder_.Video().empty()) {
      // The wait runs until the next picture is due, between 1 ms and 10 ms.
      sleep = std::clamp(decoder_.Video().front().time - now, 0.001, kLongestSleep);
    }
    if (finished) sleep = 3600;  // until a seek or the stop
    if (!Wait(sleep)) return;
  }
}

bool PreviewPlayback::Fill(Sound& sound, State& state) {
  auto needMore = [&] {
    const size_t pictures = decoder_.Video().size();
    // More is read while a video has fewer than 8 pictures ready, or while less than half a second
    // of sound is queued and fewer than 64 pictures are held.
    if (decoder_.HasVideo() && pictures < kVideoAhead) return true;
    return sound.Active() && sound.QueuedSeconds() < kSoundAhead && pictures < kVideoLimit;
  };
  for (int reads = 0; !state.decoderEnded && needMore() && reads < kReadsPerTurn; ++reads) {
    if (!decoder_.DecodeMore()) state.decoderEnded = true;
    for (PreviewDecoder::AudioChunk& chunk : decoder_.Audio()) {
      sound.Queue(chunk.samples);
      // The sound end advances by frames: 4410 stereo samples at 44100 Hz add 4410 / (44100 * 2) =
      // 0.05 s.
      state.soundEnd = chunk.time + static_cast<double>(chunk.samples.size()) /
                                        (static_cast<double>(sound.Rate()) * sound.Channels());
    }
    // The chunks are cleared after queueing so none is queued twice.
    decoder_.Audio().clear();
  }
  return true;
}

void PreviewPlayback::Present(State& state, double now) {
  auto& pictures = decoder_.Video();
  bool due = false;
  StillPicture picture;
  // Pictures that are late are skipped: only the newest one that is due is shown.
  while (!pictures.empty() && pictures.front().time <= now + 0.005) {
    picture = std::move(pictures.front().picture);
    pictures.pop_front();
    due = true;
  }
  if (due && callbacks_.frame) callbacks_.frame(std::move(picture));
  const double duration = decoder_.DurationSeconds();
  if (duration <= 0 || !callbacks_.position) return;
  // For example, at 30 s of a 120 s file the position is 25. The value is clamped so a clock past
  // the length still reports 100.
  const int position = std::clamp(static_cast<int>(now * 100 / duration), 0, 100);
  if (position != state.lastPosition) {
    state.lastPosition = position;
    callbacks_.position(position);
  }
}
