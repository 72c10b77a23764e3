// The main window's side of a conversion run: every report of the worker becomes a call on the
// interface thread. Progress, status, task start and stop and the progress stage are queued and
// return at once; they arrive in the order the worker made them. The finished job and a list of
// watched videos wait until the window has handled them, and so does the notice for a Flash
// movie the encoder could not convert.
//
// Once the window is going away (Detach), later reports are dropped and a waiting worker goes on
// at once, so a run that outlives its window never touches it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/receiver.h"

class CVelmoraDlg;

class GuiReceiver : public Receiver {
 public:
  explicit GuiReceiver(CVelmoraDlg* window) : window_(window) {}
  virtual ~GuiReceiver() = default;

  // Interface thread, before the window is destroyed.
  void Detach();

  void SetProgress(int percent) override;
  void SetStatusText(const std::string& text) override;
  void TaskStarted() override;
  void TaskStopped() override;
  void SetProgressStage(int stage) override;
  void AllTasksDone(std::unique_ptr<ConversionJob> job) override;
  void WatchedVideosFound(std::unique_ptr<WatchedVideoList> list) override;
  void SwfConversionFailed(const std::string& message) override;

 private:
  using Call = std::function<void(CVelmoraDlg&)>;
  // Queues call for the interface thread and returns.
  void Post(Call call);
  // Runs call on the interface thread and returns when it has (or was dropped).
  void Send(Call call);

  std::mutex lock_;
  CVelmoraDlg* window_;
};
