// velmora-cli's questions during one run, put through the terminal prompter: the progress lines
// of a batch wait while a question is open, and the question whether to send an error report is
// asked once: its answer holds for every later error of the run, which is still shown.
//
// May be called from any thread; the inner prompter asks one question at a time.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "diag/prompt.h"

class RunPrompter : public Prompter {
 public:
  // `hold` runs before a question and `release` after it (both may be empty).
  RunPrompter(Prompter& inner, std::function<void()> hold = {}, std::function<void()> release = {});

  PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon icon) override;
  bool AskProxyCredentials(const std::string& proxy, const std::string& realm,
                           ProxyCredentials& out) override;
  PromptAnswer AskSendErrorReport(const std::string& text) override;
  bool CanAnswer() const override { return inner_.CanAnswer(); }

 private:
  // Runs `hold` now and `release` when it goes.
  class Held;

  Prompter& inner_;
  std::function<void()> hold_;
  std::function<void()> release_;
  std::mutex reportLock_;  // guards reportAnswer_; taken before any lock of the inner prompter
  std::optional<PromptAnswer> reportAnswer_;
};
