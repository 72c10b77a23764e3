/*
 * Writes down Receiver calls and Prompter questions under one mutex, and hands out scripted
 * answers. Each Receiver override goes through Note, which runs an optional extra update and
 * appends the call's text under lock_, then runs hook outside the lock. AllTasksDone stores the
 * job and wakes WaitForJob through returned_. RecordingPrompter answers from its answers and
 * proxyAnswers queues, front first. Install registers it with SetPrompter, and the destructor
 * unregisters it.
 */
#include "support/recording.h"

void RecordingReceiver::SetProgress(int percent) {
  // The percentage is recorded under the lock. lastPercent is also atomic, so it can be read
  // without taking the lock.
  Note("SetProgress", [&] {
    progress_.push_back(percent);
    lastPercent = percent;
  });
}

void RecordingReceiver::SetStatusText(const std::string& text) { Note("SetStatusText " + text); }

void RecordingReceiver::TaskStarted() { Note("TaskStarted"); }

void RecordingReceiver::TaskStopped() { Note("TaskStopped"); }

void RecordingReceiver::SetProgressStage(int stage) {
  Note("SetProgressStage " + std::to_string(stage));
}

void RecordingReceiver::AllTasksDone(std::unique_ptr<ConversionJob> done) {
  Note("AllTasksDone", [&] { job_ = std::move(done); });
  // Wakes WaitForJob only after Note has released the lock and run the hook.
  returned_.notify_all();
}

void RecordingReceiver::WatchedVideosFound(std::unique_ptr<WatchedVideoList>) {
  Note("WatchedVideosFound");
}

void RecordingReceiver::SwfConversionFailed(const std::string& message) {
  Note("SwfConversionFailed " + message);
}

std::unique_ptr<ConversionJob> RecordingReceiver::WaitForJob(std::chrono::seconds limit) {
  std::unique_lock guard(lock_);
  // The predicate copes with spurious wakeups and with a job that was handed back before the wait
  // began. Moving the job out leaves job_ null, so a second call waits again.
  returned_.wait_for(guard, limit, [this] { return job_ != nullptr; });
  return std::move(job_);
}

std::vector<std::string> RecordingReceiver::Calls() {
  std::lock_guard guard(lock_);
  return calls_;
}

std::vector<int> RecordingReceiver::Progress() {
  std::lock_guard guard(lock_);
  return progress_;
}

// The job, the hook and the condition variable are left untouched.
void RecordingReceiver::Clear() {
  std::lock_guard guard(lock_);
  calls_.clear();
  progress_.clear();
  lastPercent = -1;
}

void RecordingReceiver::Note(const std::string& call, const std::function<void()>& also) {
  {
    std::lock_guard guard(lock_);
    if (also) also();
    // Only consecutive SetProgress calls fold together. For example, SetProgress(10),
    // SetProgress(20), SetStatusText x, SetProgress(30) give the calls "SetProgress",
    // "SetStatusText x", "SetProgress", while Progress() keeps 10, 20, 30.
    if (call != "SetProgress" || calls_.empty() || calls_.back() != call) calls_.push_back(call);
  }
  // The hook runs outside the lock, so it may call Calls() or Progress() without deadlocking on
  // the non-recursive mutex.
  if (hook) hook(call);
}

RecordingPrompter::~RecordingPrompter() {
  // Clears the prompter only if Install was called on this object.
  if (installed_) SetPrompter(nullptr);
}

void RecordingPrompter::Install() {
  SetPrompter(this);
  installed_ = true;
}

PromptAnswer RecordingPrompter::Ask(const std::string& text, PromptButtons buttons,
                                    PromptIcon icon) {
  std::lock_guard guard(lock_);
  questions_.push_back({text, buttons, icon});
  // Once the queue is empty, every question gets SafeAnswer for its buttons.
  if (answers.empty()) return SafeAnswer(buttons);
  PromptAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

bool RecordingPrompter::AskProxyCredentials(const std::string& proxy, const std::string& realm,
                                            ProxyCredentials& out) {
  std::lock_guard guard(lock_);
  proxyQuestions_.push_back({proxy, realm});
  if (proxyAnswers.empty()) return false;
  std::optional<ProxyCredentials> answer = proxyAnswers.front();
  proxyAnswers.pop_front();
  // A nullopt entry is still used up and declines this one request.
  if (!answer) return false;
  out = *answer;
  return true;
}

std::vector<RecordingPrompter::Question> RecordingPrompter::Questions() {
  std::lock_guard guard(lock_);
  return questions_;
}

std::vector<std::string> RecordingPrompter::Texts() {
  std::lock_guard guard(lock_);
  std::vector<std::string> texts;
  for (const Question& q : questions_) texts.push_back(q.text);
  return texts;
}

std::vector<RecordingPrompter::ProxyQuestion> RecordingPrompter::ProxyQuestions() {
  std::lock_guard guard(lock_);
  return proxyQuestions_;
}

// The queued answers are kept.
void RecordingPrompter::Clear() {
  std::lock_guard guard(lock_);
  questions_.clear();
  proxyQuestions_.clear();
}
