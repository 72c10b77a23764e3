#include "diag/prompt.h"

#include <atomic>

namespace {
std::atomic<Prompter*> g_prompter{nullptr};
}

PromptAnswer SafeAnswer(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::kOk:
      return PromptAnswer::kOk;
    case PromptButtons::kYesNo:
      return PromptAnswer::kNo;
    case PromptButtons::kRetryCancel:
      return PromptAnswer::kCancel;
  }
  return PromptAnswer::kCancel;
}

void SetPrompter(Prompter* prompter) { g_prompter.store(prompter); }

bool UserCanAnswer() {
  Prompter* p = g_prompter.load();
  return p && p->CanAnswer();
}

PromptAnswer AskUser(const std::string& text, PromptButtons buttons, PromptIcon icon) {
  Prompter* p = g_prompter.load();
  return p ? p->Ask(text, buttons, icon) : SafeAnswer(buttons);
}

bool AskUserProxyCredentials(const std::string& proxy, const std::string& realm,
                             ProxyCredentials& out) {
  Prompter* p = g_prompter.load();
  return p && p->AskProxyCredentials(proxy, realm, out);
}
