#include "engine/conversion_runner.h"

#include <exception>
#include <utility>

#include "diag/crash_handler.h"
#include "diag/log.h"
#include "engine/external_converter.h"
#include "platform/cancel_request.h"

namespace {

enum class TaskEnd { kDone, kCancelled };

// Runs one task and reports its failure; kCancelled when the run must stop.
TaskEnd RunTask(ConversionTask& task, Receiver& receiver) {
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

}  // namespace

void RunConversionJob(std::unique_ptr<ConversionJob> job) {
  Receiver* receiver = job->receiver;
  for (ConversionTask& task : job->tasks) {
    if (cancelRequested.load()) {
      job->cancelled = true;
      break;
    }
    TaskEnd end = TaskEnd::kDone;
    try {
      end = RunTask(task, *receiver);
    } catch (...) {
      // A report itself failed (out of memory, say): the run still goes on and ends properly.
      LogMessage("failed to report the error of a task");
    }
    if (end == TaskEnd::kCancelled) {
      job->cancelled = true;
      break;
    }
  }
  receiver->AllTasksDone(std::move(job));
}

void ConversionRunner::StartConversionJob(const ConversionJob& job) {
  Join();
  auto copy = std::make_unique<ConversionJob>(job);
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
