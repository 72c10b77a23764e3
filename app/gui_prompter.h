// The desktop program's answers to the core's questions: message boxes on the user-interface
// thread. A question from another thread waits there until the user has answered.
#pragma once

#include "diag/prompt.h"

class QWidget;

class GuiPrompter : public Prompter {
 public:
  // owner: the window the boxes belong to (may be null).
  explicit GuiPrompter(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }

  // Any thread.
  PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon icon) override;
  bool AskProxyCredentials(const std::string& proxy, const std::string& realm,
                           ProxyCredentials& out) override;

 private:
  PromptAnswer AskHere(const std::string& text, PromptButtons buttons, PromptIcon icon);
  bool AskCredentialsHere(const std::string& proxy, const std::string& realm,
                          ProxyCredentials& out);

  QWidget* owner_;
};

// Logs "MessageBox: <text>" and shows text with an OK button through the installed prompter.
void ShowMessage(const std::string& text);
