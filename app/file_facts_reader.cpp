#include "app/file_facts_reader.h"

#include <mutex>
#include <optional>
#include <thread>

// What the reading threads share with the reader; outlives the reader while a thread runs.
struct FileFactsReader::Shared {
  struct Job {
    unsigned generation;
    std::string path;
    int width;
    int height;
  };
  static constexpr int kMaxThreads = 3;  // one stuck on a hung file does not hold up the next

  std::mutex mutex;  // guards everything below
  FileFactsReader* receiver = nullptr;
  std::optional<Job> next;  // the newest request not yet taken by a thread
  unsigned latest = 0;
  int threads = 0;
};

FileFactsReader::FileFactsReader(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), shared_(std::make_shared<Shared>()) {
  shared_->receiver = this;
}

FileFactsReader::~FileFactsReader() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->receiver = nullptr;
  shared_->next.reset();
}

void FileFactsReader::Request(const std::string& path, int width, int height) {
  pending_ = true;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->latest = ++generation_;
  shared_->next = Shared::Job{generation_, path, width, height};
  if (shared_->threads < Shared::kMaxThreads) {
    ++shared_->threads;
    std::thread(ReadLoop, shared_).detach();
  }
}

void FileFactsReader::Cancel() {
  pending_ = false;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->latest = ++generation_;
  shared_->next.reset();
}

void FileFactsReader::Deliver(unsigned generation, const FileFacts& facts) {
  if (generation != generation_) return;  // a newer request came in meanwhile
  pending_ = false;
  handler_(facts);
}

// Takes requests until none is left; the result of one that is no longer the newest is dropped.
void FileFactsReader::ReadLoop(std::shared_ptr<Shared> shared) {
  for (;;) {
    Shared::Job job;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (!shared->next) {
        --shared->threads;
        return;
      }
      job = std::move(*shared->next);
      shared->next.reset();
    }
    FileFacts facts = ReadFileFacts(job.path, job.width, job.height);
    std::lock_guard<std::mutex> lock(shared->mutex);
    FileFactsReader* receiver = shared->receiver;
    if (receiver != nullptr && job.generation == shared->latest) {
      // Queued while the lock keeps the receiver alive; Qt drops it if the receiver goes first.
      QMetaObject::invokeMethod(
          receiver,
          [receiver, generation = job.generation, facts = std::move(facts)] {
            receiver->Deliver(generation, facts);
          },
          Qt::QueuedConnection);
    }
  }
}
