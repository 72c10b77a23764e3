// velmora-cli's Prompter: asks on the terminal when there is one to answer, otherwise prints the
// question's text and gives the safe answer (OK, No, Cancel; proxy credentials declined).
//
// May be called from any thread; questions are asked one at a time. A cancel request ends a
// question that waits for its answer with the safe answer.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "diag/prompt.h"

class TerminalPrompter : public Prompter {
 public:
  // Answers are read from `inFd`; texts and questions go to `err`. `interactive`: someone can
  // answer on `inFd`. `beforeText` runs before every text is shown (to end a progress line).
  TerminalPrompter(int inFd, std::FILE* err, bool interactive,
                   std::function<void()> beforeText = {});

  PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon icon) override;
  bool AskProxyCredentials(const std::string& proxy, const std::string& realm,
                           ProxyCredentials& out) override;
  bool CanAnswer() const override { return interactive_; }

 private:
  // One line of input without its line end; false at the end of input, on an error or when a
  // cancel is requested. `echo` false hides what is typed on a terminal.
  bool ReadLine(std::string& line, bool echo);

  std::mutex lock_;
  int inFd_;
  std::FILE* err_;
  bool interactive_;
  std::function<void()> beforeText_;
};
