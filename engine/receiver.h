// The one upward channel of a conversion run: the worker reports through a Receiver, which
// whoever started the run implements (the main window, the command-line front end, tests).
//
// Calling rules: SetProgress, SetStatusText, TaskStarted, TaskStopped and SetProgressStage may be
// called from any thread, return at once and never wait for the user. AllTasksDone and
// WatchedVideosFound return only after the receiver has handled them. SwfConversionFailed shows
// its notice on the calling thread and returns when the user has answered. Texts are copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/still_picture.h"

class ConversionJob;

// One recently played video offered to the user. Copies share the thumbnail.
struct WatchedVideo {
  std::string path;  // the cached file: what the user picks, and what clearing the cache deletes
  int32_t videoOffset = 0;  // where the video starts in the file, after a cache entry's header
  int32_t videoLength = 0;  // the video's bytes from there; 0: up to the end of the file
  uint32_t size = 0;        // bytes of the video
  std::shared_ptr<const StillPicture> thumbnail;  // 64 x 48 or nothing
  int32_t duration = 0;  // seconds; 0 or less: unknown
  std::string displayName;
};

// An ordered list of watched videos handed over with its ownership.
class WatchedVideoList {
 public:
  virtual ~WatchedVideoList() = default;
  std::vector<WatchedVideo> videos;  // the most recently watched first
  std::vector<std::string> cacheFolders;  // where they were found: the only folders to delete in
};

class Receiver {
 public:
  virtual void SetProgress(int percent) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void TaskStarted() = 0;
  virtual void TaskStopped() = 0;
  // 0: the whole bar; 1: its first half (downloading); 2: its second half (converting).
  virtual void SetProgressStage(int stage) = 0;
  // The worker hands the finished job back together with its ownership.
  virtual void AllTasksDone(std::unique_ptr<ConversionJob> job) = 0;
  virtual void WatchedVideosFound(std::unique_ptr<WatchedVideoList> list) = 0;
  virtual void SwfConversionFailed(const std::string& message) = 0;

 protected:
  ~Receiver() = default;  // never deleted through this interface
};

// A receiver that lets every report go: for runs nobody watches (bench programs), and a base for
// receivers that care about one report only.
class NullReceiver : public Receiver {
 public:
  void SetProgress(int) override {}
  void SetStatusText(const std::string&) override {}
  void TaskStarted() override {}
  void TaskStopped() override {}
  void SetProgressStage(int) override {}
  void AllTasksDone(std::unique_ptr<ConversionJob>) override {}
  void WatchedVideosFound(std::unique_ptr<WatchedVideoList>) override {}
  void SwfConversionFailed(const std::string&) override {}
};
