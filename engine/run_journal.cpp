#include "engine/run_journal.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "diag/log.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace {

constexpr const char* kRecordPrefix = "run-";
constexpr const char* kRecordSuffix = ".journal";
constexpr const char* kNewPrefix = ".new-";
// A record that never got its name is removed once it is surely abandoned.
constexpr time_t kAbandonedNewRecordSeconds = 3600;

std::mutex g_lock;  // guards g_fd and g_path
UniqueFd g_fd;
std::string g_path;

void SyncFolder(const std::string& folder) {
  const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) fsync(fd.get());
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// A helper's working folder and all it holds; a link in it is removed, never followed.
bool RemoveFolder(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return false;
  LogMessage("removed %s, left by a run that has ended", path.c_str());
  return true;
}

// Removes one file a record of an ended run names: a scratch file unless someone still holds
// its lock (an encoder adapter that outlived its run), a reserved name only while it is empty.
// Never follows a symbolic link.
bool RemoveLeftover(char kind, const std::string& path) {
  if (kind == 'D') return RemoveFolder(path);
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return false;
  struct stat st {};
  bool remove = fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
                (kind == 'S' ? flock(fd.get(), LOCK_EX | LOCK_NB) == 0 : st.st_size == 0);
  if (remove) remove = unlink(path.c_str()) == 0;
  if (remove) LogMessage("removed %s, left by a run that has ended", path.c_str());
  return remove;
}

// Cleans up after the run of one record, if that run has ended. Returns the files removed.
int CleanRecord(const std::string& record) {
  const UniqueFd fd(open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return 0;
  struct stat st {};
  // The lock is the run's life; a record without a name was cleaned by someone else meanwhile.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || fstat(fd.get(), &st) != 0 || st.st_nlink == 0) {
    return 0;
  }
  std::string text = ReadAll(fd.get());
  int removed = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) break;  // cut off while being written: nothing was created
    if (end > start + 1)
      removed += RemoveLeftover(text[start], text.substr(start + 1, end - start - 1));
    start = end + 1;
  }
  unlink(record.c_str());
  return removed;
}

// A record that never got its name: its run ended before it noted anything.
void CleanNewRecord(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || time(nullptr) - st.st_mtime < kAbandonedNewRecordSeconds) {
    return;
  }
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd && flock(fd.get(), LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
}

}  // namespace

std::string DefaultRunJournalFolder() { return JoinPath(AppDataDirectory(), "runs"); }

int RemoveLeftoversOfEndedRuns(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  std::vector<std::string> records, fresh;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.starts_with(kRecordPrefix) && name.ends_with(kRecordSuffix)) {
      records.push_back(JoinPath(folder, name));
    } else if (name.starts_with(kNewPrefix)) {
      fresh.push_back(JoinPath(folder, name));
    }
  }
  closedir(dir);
  int removed = 0;
  for (const std::string& record : records) removed += CleanRecord(record);
  for (const std::string& path : fresh) CleanNewRecord(path);
  return removed;
}

bool OpenRunJournal(const std::string& wanted) {
  std::string folder = wanted.empty() ? DefaultRunJournalFolder() : wanted;
  std::lock_guard guard(g_lock);
  if (g_fd) return true;
  if (!MakeDirectories(folder)) {
    LogMessage("run journal: cannot create %s: %s", folder.c_str(), SystemErrorText(errno).c_str());
    return false;
  }
  RemoveLeftoversOfEndedRuns(folder);
  // Locked before it gets the name that a cleaner looks for, so no cleaner ever takes it for
  // the record of an ended run.
  std::string fresh = JoinPath(folder, std::string(kNewPrefix) + "XXXXXX");
  UniqueFd fd(mkostemp(fresh.data(), O_CLOEXEC | O_APPEND));
  if (!fd || flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    LogMessage("run journal: cannot create it in %s: %s", folder.c_str(),
               SystemErrorText(errno).c_str());
    if (fd) unlink(fresh.c_str());
    return false;
  }
  std::string path = JoinPath(folder, std::string(kRecordPrefix) + std::to_string(getpid()) + "-" +
                                          fresh.substr(fresh.size() - 6) + kRecordSuffix);
  if (rename(fresh.c_str(), path.c_str()) != 0) {
    LogMessage("run journal: cannot name %s: %s", path.c_str(), SystemErrorText(errno).c_str());
    unlink(fresh.c_str());
    return false;
  }
  SyncFolder(folder);
  g_fd = std::move(fd);
  g_path = path;
  return true;
}

void CloseRunJournal() {
  std::lock_guard guard(g_lock);
  if (!g_fd) return;
  unlink(g_path.c_str());
  g_fd.reset();
  g_path.clear();
}

void NoteRunFile(const std::string& path, RunFileKind kind) {
  std::lock_guard guard(g_lock);
  if (!g_fd) return;
  std::string record(1, kind == RunFileKind::kReservedName ? 'R'
                        : kind == RunFileKind::kScratch    ? 'S'
                                                           : 'D');
  record += path;
  record += '\0';
  // On disk before the file exists: a power cut right after its creation must find it noted.
  if (WriteFully(g_fd.get(), record.data(), record.size()) != 0 || fdatasync(g_fd.get()) != 0) {
    LogMessage("run journal: cannot note %s: %s", path.c_str(), SystemErrorText(errno).c_str());
  }
}
