/*
 * Shows questions and proxy log-in prompts as Qt dialogs from any thread. A call from another
 * thread is handed to the interface thread with a blocking queued call, and the caller waits until
 * the dialog returns, reading the result through variables captured by reference. Without a
 * QApplication no dialog appears: Ask returns SafeAnswer for the button set, and the credential
 * prompt reports that none were given.
 */
#include "app/gui_prompter.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>

#include "diag/log.h"

namespace {

// Runs fn on the user-interface thread and waits for it.
template <typename Fn>
void OnGuiThread(Fn fn) {
  // On the interface thread fn runs directly, because a blocking queued call into the calling
  // thread itself would deadlock.
  if (QThread::currentThread() == qApp->thread()) {
    fn();
  } else {
    // The caller waits until fn has run, which keeps the references captured in Ask and
    // AskProxyCredentials valid.
    QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
  }
}

QMessageBox::Icon BoxIcon(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::kInformation:
      return QMessageBox::Information;
    case PromptIcon::kWarning:
      return QMessageBox::Warning;
    case PromptIcon::kError:
      return QMessageBox::Critical;
    case PromptIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

PromptAnswer GuiPrompter::Ask(const std::string& text, PromptButtons buttons, PromptIcon icon) {
  if (qApp == nullptr) return SafeAnswer(buttons);
  PromptAnswer answer = SafeAnswer(buttons);
  OnGuiThread([&] { answer = AskHere(text, buttons, icon); });
  return answer;
}

PromptAnswer GuiPrompter::AskHere(const std::string& text, PromptButtons buttons, PromptIcon icon) {
  QMessageBox box(BoxIcon(icon), QStringLiteral("Velmora"), QString::fromUtf8(text),
                  QMessageBox::NoButton, owner_);
  switch (buttons) {
    case PromptButtons::kOk:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case PromptButtons::kYesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case PromptButtons::kRetryCancel:
      box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
      break;
  }
  // Any result outside these cases falls back to SafeAnswer for the button set.
  switch (box.exec()) {
    case QMessageBox::Ok:
      return PromptAnswer::kOk;
    case QMessageBox::Yes:
      return PromptAnswer::kYes;
    case QMessageBox::No:
      return PromptAnswer::kNo;
    case QMessageBox::Retry:
      return PromptAnswer::kRetry;
    default:
      return SafeAnswer(buttons);
  }
}

bool GuiPrompter::AskProxyCredentials(const std::string& proxy, const std::string& realm,
                                      ProxyCredentials& out) {
  if (qApp == nullptr) return false;
  bool given = false;
  OnGuiThread([&] { given = AskCredentialsHere(proxy, realm, out); });
  return given;
}

bool GuiPrompter::AskCredentialsHere(const std::string& proxy, const std::string& realm,
                                     ProxyCredentials& out) {
  // E.g. proxy "host:8080" with realm "office" reads "host:8080 (office)"; an empty realm adds
  // nothing.
  const QString where = QString::fromUtf8(proxy) +
                        (realm.empty() ? QString() : " (" + QString::fromUtf8(realm) + ")");
  bool ok = false;
  QString user = QInputDialog::getText(owner_, QStringLiteral("Proxy log-in"),
                                       "User name for the proxy " + where + ":", QLineEdit::Normal,
                                       QString(), &ok);
  // Cancelling either prompt returns false; out is written only after both prompts succeed.
  if (!ok) return false;
  QString password =
      QInputDialog::getText(owner_, QStringLiteral("Proxy log-in"), "Password for " + user + ":",
                            QLineEdit::Password, QString(), &ok);
  if (!ok) return false;
  out.user = user.toStdString();
  out.password = password.toStdString();
  return true;
}

void ShowMessage(const std::string& text) {
  // Logged first, then passed to AskUser with an OK button only and the error icon.
  LogMessage("MessageBox: %s", text.c_str());
  AskUser(text, PromptButtons::kOk, PromptIcon::kError);
}
