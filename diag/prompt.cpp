/*
 * Keeps the installed Prompter in an atomic pointer. Each AskUser function loads it once and
 * either forwards the question or returns SafeAnswer, so callers never block when no prompter is
 * set.
 */
#include "diag/prompt.h"

#include <atomic>

namespace {
std::atomic<Prompter*> g_prompter{nullptr};
}

const char kErrorReportQuestion[] = "Do you want to send an error report?";

PromptAnswer Prompter::AskSendErrorReport(const std::string& text) {
  return Ask(text + "\n" + kErrorReportQuestion, PromptButtons::kYesNo, PromptIcon::kError);
}

// The safe answer always declines or acknowledges, never confirms.
PromptAnswer SafeAnswer(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::kOk:
      return PromptAnswer::kOk;
    case PromptButtons::kYesNo:
      return PromptAnswer::kNo;
    case PromptButtons::kRetryCancel:
      return PromptAnswer::kCancel;
  }
  // Reached only for a value outside the enumerators.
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

PromptAnswer AskUserSendErrorReport(const std::string& text) {
  Prompter* p = g_prompter.load();
  return p ? p->AskSendErrorReport(text) : SafeAnswer(PromptButtons::kYesNo);
}

bool AskUserProxyCredentials(const std::string& proxy, const std::string& realm,
                             ProxyCredentials& out) {
  Prompter* p = g_prompter.load();
  // False without a prompter, as when the user declines.
  return p && p->AskProxyCredentials(proxy, realm, out);
}
