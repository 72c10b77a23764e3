// A Receiver and a Prompter that write down what they are told, for the runner and task tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diag/prompt.h"
#include "engine/conversion_runner.h"
#include "engine/receiver.h"

class RecordingReceiver : public Receiver {
 public:
  // Runs on the calling (worker) thread after each call is written down.
  std::function<void(const std::string& call)> hook;

  void SetProgress(int percent) override {
    Note("SetProgress", [&] { lastPercent = percent; });
  }
  void SetStatusText(const std::string& text) override { Note("SetStatusText " + text); }
  void TaskStarted() override { Note("TaskStarted"); }
  void TaskStopped() override { Note("TaskStopped"); }
  void SetProgressStage(int stage) override { Note("SetProgressStage " + std::to_string(stage)); }
  void AllTasksDone(std::unique_ptr<ConversionJob> done) override {
    Note("AllTasksDone", [&] { job = std::move(done); });
    returned.notify_all();
  }
  void WatchedVideosFound(std::unique_ptr<WatchedVideoList>) override {
    Note("WatchedVideosFound");
  }
  void SwfConversionFailed(const std::string& message) override {
    Note("SwfConversionFailed " + message);
  }

  // Waits until the job is handed back; nullptr after `limit` (a hang, reported by the test).
  std::unique_ptr<ConversionJob> WaitForJob(std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::unique_lock guard(lock);
    returned.wait_for(guard, limit, [this] { return job != nullptr; });
    return std::move(job);
  }

  // The calls in order, repeated progress reports folded into one.
  std::vector<std::string> Calls() {
    std::lock_guard guard(lock);
    return calls;
  }

  std::mutex lock;
  std::condition_variable returned;
  std::vector<std::string> calls;
  std::unique_ptr<ConversionJob> job;
  int lastPercent = -1;

 private:
  void Note(const std::string& call, const std::function<void()>& also = {}) {
    {
      std::lock_guard guard(lock);
      if (also) also();
      if (call != "SetProgress" || calls.empty() || calls.back() != call) calls.push_back(call);
    }
    if (hook) hook(call);
  }
};

class RecordingPrompter : public Prompter {
 public:
  PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon) override {
    std::lock_guard guard(lock);
    texts.push_back(text);
    return SafeAnswer(buttons);
  }
  bool AskProxyCredentials(const std::string&, const std::string&, ProxyCredentials&) override {
    return false;
  }
  std::vector<std::string> Texts() {
    std::lock_guard guard(lock);
    return texts;
  }

 private:
  std::mutex lock;
  std::vector<std::string> texts;
};
