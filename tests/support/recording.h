// A Receiver and a Prompter that write down what they are told, for the tests of the runner,
// the tasks, the converter and the downloads.
//
// Thread safety: every operation may be called from any thread; one lock guards the records.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "diag/prompt.h"
#include "engine/conversion_runner.h"
#include "engine/receiver.h"

class RecordingReceiver : public Receiver {
 public:
  // Runs on the calling (worker) thread after each call is written down, outside the lock.
  std::function<void(const std::string& call)> hook;

  void SetProgress(int percent) override;
  void SetStatusText(const std::string& text) override;
  void TaskStarted() override;
  void TaskStopped() override;
  void SetProgressStage(int stage) override;
  void AllTasksDone(std::unique_ptr<ConversionJob> done) override;
  void WatchedVideosFound(std::unique_ptr<WatchedVideoList> list) override;
  void SwfConversionFailed(const std::string& message) override;

  // Waits until the job is handed back; nullptr after `limit` (a hang, reported by the test).
  std::unique_ptr<ConversionJob> WaitForJob(std::chrono::seconds limit = std::chrono::seconds(120));
  // The calls in order ("SetStatusText Converting \"clip\""), repeated progress reports folded
  // into one "SetProgress".
  std::vector<std::string> Calls();
  // Every percentage reported, in order.
  std::vector<int> Progress();
  // Forgets the calls and percentages so far.
  void Clear();

  // The last percentage reported; -1 before the first.
  std::atomic<int> lastPercent{-1};

 private:
  void Note(const std::string& call, const std::function<void()>& also = {});

  std::mutex lock_;
  std::condition_variable returned_;
  std::vector<std::string> calls_;
  std::vector<int> progress_;
  std::unique_ptr<ConversionJob> job_;
};

// Writes down every question; answers from `answers` in order and then with the safe answer, and
// proxy log-ins from `proxyAnswers` in order (nullopt or none left: declined).
class RecordingPrompter : public Prompter {
 public:
  struct Question {
    std::string text;
    PromptButtons buttons;
    PromptIcon icon;
  };
  struct ProxyQuestion {
    std::string proxy, realm;
  };

  RecordingPrompter() = default;
  ~RecordingPrompter() override;

  // Installs this prompter for the process until it goes.
  void Install();

  PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon icon) override;
  bool AskProxyCredentials(const std::string& proxy, const std::string& realm,
                           ProxyCredentials& out) override;
  bool CanAnswer() const override { return canAnswer; }

  std::vector<Question> Questions();
  // The texts of the questions, in order.
  std::vector<std::string> Texts();
  std::vector<ProxyQuestion> ProxyQuestions();
  // Forgets the questions so far.
  void Clear();

  // Set before the prompter is asked.
  std::deque<PromptAnswer> answers;
  bool canAnswer = true;  // false: nobody there (velmora-cli without a terminal)
  std::deque<std::optional<ProxyCredentials>> proxyAnswers;

 private:
  std::mutex lock_;
  std::vector<Question> questions_;
  std::vector<ProxyQuestion> proxyQuestions_;
  bool installed_ = false;
};
