#include "app/gui_receiver.h"

#include <future>

#include <QMetaObject>
#include <QThread>

#include "app/velmora_dlg.h"
#include "engine/conversion_runner.h"

namespace {

// Lets the waiting worker go on when the queued call is gone: run, or dropped with its window.
struct Release {
  std::promise<void> done;
  ~Release() { done.set_value(); }
};

}  // namespace

void GuiReceiver::Detach() {
  std::lock_guard guard(lock_);
  window_ = nullptr;
}

void GuiReceiver::Post(Call call) {
  std::lock_guard guard(lock_);
  if (window_ == nullptr) return;
  CVelmoraDlg* window = window_;
  // Queued calls on one object are delivered in the order they were made; when the window is
  // deleted first, the ones still waiting are dropped with it.
  QMetaObject::invokeMethod(
      window, [window, call = std::move(call)] { call(*window); }, Qt::QueuedConnection);
}

void GuiReceiver::Send(Call call) {
  std::future<void> handled;
  {
    std::lock_guard guard(lock_);
    if (window_ == nullptr) return;
    CVelmoraDlg* window = window_;
    if (QThread::currentThread() == window->thread()) {
      // Called on the interface thread itself (nothing to wait for).
      call(*window);
      return;
    }
    auto release = std::make_shared<Release>();
    handled = release->done.get_future();
    QMetaObject::invokeMethod(
        window, [window, call = std::move(call), release] { call(*window); },
        Qt::QueuedConnection);
  }
  handled.wait();
}

void GuiReceiver::SetProgress(int percent) {
  Post([percent](CVelmoraDlg& w) { w.OnProgress(percent); });
}

void GuiReceiver::SetStatusText(const std::string& text) {
  Post([text](CVelmoraDlg& w) { w.OnStatus(text); });
}

void GuiReceiver::TaskStarted() {
  Post([](CVelmoraDlg& w) { w.OnTaskStarted(); });
}

void GuiReceiver::TaskStopped() {
  Post([](CVelmoraDlg& w) { w.OnTaskStopped(); });
}

void GuiReceiver::SetProgressStage(int stage) {
  Post([stage](CVelmoraDlg& w) { w.OnProgressStage(stage); });
}

void GuiReceiver::AllTasksDone(std::unique_ptr<ConversionJob> job) {
  // Held by a shared pointer so that the queued call can be copied; a dropped call frees the job.
  std::shared_ptr<ConversionJob> shared(std::move(job));
  Send([shared](CVelmoraDlg& w) { w.OnAllDone(*shared); });
}

void GuiReceiver::WatchedVideosFound(std::unique_ptr<WatchedVideoList> list) {
  std::shared_ptr<WatchedVideoList> shared(std::move(list));
  Send([shared](CVelmoraDlg& w) { w.OnWatchedVideos(*shared); });
}

void GuiReceiver::SwfConversionFailed(const std::string& message) {
  Send([message](CVelmoraDlg& w) { w.ShowSwfNotice(message); });
}
