/*
 * Puts each question through the inner prompter inside a Held guard, so `hold` runs before the
 * question and `release` after it, even when the inner call throws. The first error-report answer
 * is stored, and later reports only show their text and reuse it.
 */
#include "cli/run_prompter.h"

#include <utility>

// A scope guard: the constructor calls hold_ and the destructor calls release_, each only when it
// is non-empty.
class RunPrompter::Held {
 public:
  explicit Held(const RunPrompter& p) : p_(p) {
    if (p_.hold_) p_.hold_();
  }
  ~Held() {
    if (p_.release_) p_.release_();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  const RunPrompter& p_;
};

RunPrompter::RunPrompter(Prompter& inner, std::function<void()> hold, std::function<void()> release)
    : inner_(inner), hold_(std::move(hold)), release_(std::move(release)) {}

PromptAnswer RunPrompter::Ask(const std::string& text, PromptButtons buttons, PromptIcon icon) {
  Held held(*this);
  return inner_.Ask(text, buttons, icon);
}

bool RunPrompter::AskProxyCredentials(const std::string& proxy, const std::string& realm,
                                      ProxyCredentials& out) {
  Held held(*this);
  return inner_.AskProxyCredentials(proxy, realm, out);
}

PromptAnswer RunPrompter::AskSendErrorReport(const std::string& text) {
  // reportLock_ is taken before Held, so concurrent reports wait in turn: the first one asks and
  // stores the answer, and the rest see reportAnswer_ set.
  std::lock_guard guard(reportLock_);
  Held held(*this);
  if (reportAnswer_) {
    inner_.Ask(text, PromptButtons::kOk, PromptIcon::kError);
    return *reportAnswer_;
  }
  reportAnswer_ = inner_.AskSendErrorReport(text);
  return *reportAnswer_;
}
