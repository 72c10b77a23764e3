/*
 * Works through a ConversionJob's tasks on one thread or several, turning each task's exception
 * into a report or a stop. RunConversionJob picks the mode from the job's width and ends by
 * handing the job to Receiver::AllTasksDone. ConversionRunner owns the worker thread that makes
 * that call, and its running flag stays set until the call has returned.
 */
#include "engine/conversion_runner.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <string>
#include <utility>
#include <vector>

#include "diag/crash_handler.h"
#include "diag/log.h"
#include "engine/external_converter.h"
#include "platform/cancel_request.h"

namespace {

enum class TaskEnd { kDone, kCancelled };

// Runs one task and reports its failure; kCancelled when the run must stop.
TaskEnd RunTask(ConversionTask& task, Receiver& receiver) {
  // Handlers are tried in order, so the cancel and the SWF failure are matched before the general
  // std::exception handler.
  try {
    task.Run();
  } catch (const user_cancel_error&) {
    return TaskEnd::kCancelled;
  } catch (const ffmpeg_failed_on_swf_file_error& e) {
    receiver.SwfConversionFailed(e.what());
  } catch (const std::exception& e) {
    ReportError("%s", e.what());
  } catch (...) {
    ReportError("Unknown Error");
  }
  return TaskEnd::kDone;
}

TaskEnd RunAndReport(ConversionTask& task, Receiver& receiver) {
  try {
    return RunTask(task, receiver);
  } catch (...) {
    // A report itself failed (out of memory, say): the run still goes on and ends properly.
    LogMessage("failed to report the error of a task");
    return TaskEnd::kDone;
  }
}

void RunInOrder(ConversionJob& job) {
  for (ConversionTask& task : job.tasks) {
    // Checked before each task, so a request stops the run between tasks.
    if (cancelRequested.load()) {
      job.cancelled = true;
      break;
    }
    if (RunAndReport(task, *job.receiver) == TaskEnd::kCancelled) {
      job.cancelled = true;
      break;
    }
  }
}

// Up to `width` tasks at once: every thread takes the next task not yet taken.
void RunSideBySide(ConversionJob& job, size_t width) {
  // fetch_add gives each index to exactly one thread; stop, set by the first cancel, keeps every
  // thread from taking another task.
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex downloads;
  // The mutex lives on this stack, so the tasks lose it again once every helper has joined.
  for (ConversionTask& task : job.tasks) task.SetDownloadLock(&downloads);
  auto work = [&] {
    while (!stop.load()) {
      size_t index = next.fetch_add(1);
      if (index >= job.tasks.size()) break;
      const ScopedLogTag tag("task " + std::to_string(index + 1));
      if (cancelRequested.load() ||
          RunAndReport(job.tasks[index], *job.receiver) == TaskEnd::kCancelled) {
        stop.store(true);
      }
    }
  };
  std::vector<std::thread> helpers;
  // The calling thread is one of the workers, so only width - 1 helpers start; when one cannot
  // start, the run goes on with those already running.
  for (size_t i = 1; i < width; ++i) {
    try {
      helpers.emplace_back([&work] {
        EnableCrashStackForThisThread();
        work();
      });
    } catch (const std::system_error& e) {
      LogMessage("runs %zu tasks at once: no more threads (%s)", i, e.what());
      break;
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  for (ConversionTask& task : job.tasks) task.SetDownloadLock(nullptr);
  if (stop.load()) job.cancelled = true;
}

}  // namespace

void RunConversionJob(std::unique_ptr<ConversionJob> job) {
  // Clamped to at least 1 and at most the task count; with no tasks it becomes 0, and RunInOrder
  // has nothing to do.
  size_t width = static_cast<size_t>(std::max(job->width, 1));
  width = std::min(width, job->tasks.size());
  if (width > 1) {
    RunSideBySide(*job, width);
  } else {
    RunInOrder(*job);
  }
  // Taken before the job is moved into the call.
  Receiver* receiver = job->receiver;
  receiver->AllTasksDone(std::move(job));
}

void ConversionRunner::StartConversionJob(const ConversionJob& job) {
  // Joining first means a still-joinable thread is never overwritten, which would terminate the
  // program.
  Join();
  auto copy = std::make_unique<ConversionJob>(job);
  // Set before the thread starts, so IsRunning is true as soon as this returns; the worker clears
  // it only after AllTasksDone has returned.
  running_.store(true);
  try {
    worker_ = std::thread([this, copy = std::move(copy)]() mutable {
      EnableCrashStackForThisThread();  // a stack overflow in a task is reported too
      RunConversionJob(std::move(copy));
      running_.store(false);
    });
  } catch (...) {
    running_.store(false);
    throw;
  }
}

void ConversionRunner::Join() {
  if (worker_.joinable()) worker_.join();
}
