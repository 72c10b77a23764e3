// Questions the core puts to the user (message boxes, the low-disk-space prompt, proxy log-in).
// The GUI and velmora-cli install their own Prompter; without one, the safe answer is given.
#pragma once

#include <string>

enum class PromptButtons { kOk, kYesNo, kRetryCancel };
enum class PromptIcon { kNone, kInformation, kWarning, kError };
enum class PromptAnswer { kOk, kCancel, kYes, kNo, kRetry };

struct ProxyCredentials {
  std::string user;
  std::string password;
};

// Implementations may be called from any thread and block that thread until the user answers.
class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual PromptAnswer Ask(const std::string& text, PromptButtons buttons, PromptIcon icon) = 0;
  // Asks for a proxy's user name and password; false when the user declines.
  virtual bool AskProxyCredentials(const std::string& proxy, const std::string& realm,
                                   ProxyCredentials& out) = 0;
  // False when nobody is there to answer (no terminal): every question gets the safe answer.
  virtual bool CanAnswer() const { return true; }
  // The error box that offers an error report: `text` is the error; Yes or No. By default Ask
  // with kErrorReportQuestion on a line below the text.
  virtual PromptAnswer AskSendErrorReport(const std::string& text);
};

extern const char kErrorReportQuestion[];

// The answer a prompt gets when nobody can be asked: OK, No or Cancel.
PromptAnswer SafeAnswer(PromptButtons buttons);

// Installs the process-wide prompter (not owned; nullptr restores the safe answers).
// Thread-safe.
void SetPrompter(Prompter* prompter);

// True when the installed prompter has someone to answer its questions. Thread-safe.
bool UserCanAnswer();

// Asks through the installed prompter, or gives the safe answer. Thread-safe.
PromptAnswer AskUser(const std::string& text, PromptButtons buttons, PromptIcon icon);
PromptAnswer AskUserSendErrorReport(const std::string& text);
bool AskUserProxyCredentials(const std::string& proxy, const std::string& realm,
                             ProxyCredentials& out);
