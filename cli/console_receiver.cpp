/*
 * Shows one task at a time as a progress line. On a terminal it redraws the same line with a
 * carriage return and an erase-to-end. Elsewhere it prints a whole line at each quarter. Every
 * callback takes lock_. WaitForJob blocks its caller and redraws on each tick while a task runs,
 * so the elapsed time and the estimate advance without new progress. It returns once AllTasksDone
 * hands over the job. lineClosed_ keeps anything from being drawn until the task's first status
 * text. lineOpen_ marks a redrawn line that still lacks its newline, which EndLine adds.
 */
#include "cli/console_receiver.h"

#include <algorithm>

#include "engine/time_display.h"
#include "platform/text.h"

namespace {

// The longest head of `text` at most `width` code points wide, and its width in `points`.
std::string Head(const std::string& text, size_t width, size_t* points = nullptr) {
  size_t i = 0, n = 0;
  // The loop advances by each decoded sequence's length, counting one point per step. For example,
  // a two-byte "é" with width 1 gives i=2 and n=1.
  for (; i < text.size() && n < width; ++n) {
    i += DecodeUtf8(text.data() + i, text.size() - i).length;
  }
  if (points) *points = n;
  return text.substr(0, i);
}

// Code points in UTF-8 text; each bad byte counts as one, as it shows as one replacement.
size_t Width(const std::string& text) {
  size_t points = 0;
  // A width equal to the byte count is large enough for Head to reach the end of the text.
  Head(text, text.size(), &points);
  return points;
}

}  // namespace

std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    // Control bytes and DEL become '?', so a status cannot move the cursor or split the line.
    // Bytes from 0x80 up are kept, so UTF-8 survives. The cast matters where char is signed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return line;
}

int WholeTaskPercent(int stage, int percent) {
  // Stage 1 maps to 0-50 and stage 2 to 50-100. For example, 60% in stage 1 gives 30, and 60% in
  // stage 2 gives 80. Other stages pass through, and the result is clamped to 0-100.
  if (stage == 1) percent /= 2;
  if (stage == 2) percent = 50 + percent / 2;
  return std::clamp(percent, 0, 100);
}

ConsoleReceiver::ConsoleReceiver(std::FILE* out, std::FILE* err, bool terminal, int columns)
    : out_(out), err_(err), terminal_(terminal), columns_(std::max(columns, 20)) {}

void ConsoleReceiver::SetProgress(int percent) {
  std::lock_guard guard(lock_);
  int bar = WholeTaskPercent(stage_, percent);
  if (bar == bar_) return;
  bar_ = bar;
  Draw(false);
}

void ConsoleReceiver::SetStatusText(const std::string& text) {
  std::lock_guard guard(lock_);
  status_ = text;
  lineClosed_ = false;
  lastPlainStep_ = -1;
  Draw(false);
}

void ConsoleReceiver::TaskStarted() {
  std::lock_guard guard(lock_);
  // Ends the previous task's redrawn line first, so the new task does not draw over it.
  EndLine();
  stage_ = 0;
  bar_ = 0;
  estimate_ = 0;
  start_ = Now();
  running_ = true;
  lineClosed_ = true;  // opened by the task's first status text
}

void ConsoleReceiver::TaskStopped() {
  std::lock_guard guard(lock_);
  running_ = false;
  // The "done" line is drawn only if the task opened its line with a status text.
  if (!lineClosed_) Draw(true);
  EndLine();
  lineClosed_ = true;
}

void ConsoleReceiver::SetProgressStage(int stage) {
  std::lock_guard guard(lock_);
  stage_ = stage;
}

void ConsoleReceiver::AllTasksDone(std::unique_ptr<ConversionJob> job) {
  std::lock_guard guard(lock_);
  EndLine();
  running_ = false;
  lineClosed_ = true;
  job_ = std::move(job);
  jobReturned_.notify_all();
}

void ConsoleReceiver::WatchedVideosFound(std::unique_ptr<WatchedVideoList> /*list*/) {}

void ConsoleReceiver::SwfConversionFailed(const std::string& message) {
  // Starts the notice on a fresh line. BreakLine takes the lock itself, so the lock is not held
  // here.
  BreakLine();
  std::fprintf(err_,
               "%s\n\nThis is an SWF file. While Velmora can convert some raster-only SWF files, "
               "it is not dedicated to this task and cannot convert vector SWF files.\n",
               message.c_str());
  std::fflush(err_);
}

std::unique_ptr<ConversionJob> ConsoleReceiver::WaitForJob(std::chrono::milliseconds tick) {
  std::unique_lock guard(lock_);
  while (!job_) {
    // The wait returns true when the job arrived and false when the tick passed.
    if (jobReturned_.wait_for(guard, tick, [this] { return job_ != nullptr; })) break;
    // Redraws happen only on a terminal while a running task has an open line; plain output waits
    // for real progress instead.
    if (!running_ || lineClosed_ || !terminal_) continue;
    int64_t elapsed = std::chrono::duration_cast<std::chrono::seconds>(Now() - start_).count();
    estimate_ = NextRemainingEstimate(elapsed, bar_, estimate_);
    Draw(false);
  }
  return std::move(job_);
}

void ConsoleReceiver::BreakLine() {
  std::lock_guard guard(lock_);
  EndLine();
  lineClosed_ = true;
  std::fflush(out_);
}

std::string ConsoleReceiver::LineText(bool done) {
  int64_t elapsed = std::chrono::duration_cast<std::chrono::seconds>(Now() - start_).count();
  std::string figures = done ? "  done" : "  " + std::to_string(bar_) + "%";
  figures += "  " + FormatElapsed(std::max<int64_t>(elapsed, 0));
  if (!done && CanEstimateRemaining(elapsed, bar_) && estimate_ > 0) {
    figures += "  " + FormatRemaining(estimate_);
  }
  std::string status = OneLine(status_);
  if (terminal_) {
    // One column is left free. For example, with 80 columns room is 79, and figures 20 points wide
    // leave the status at most 59 points. If the figures fill the room, the status is dropped.
    size_t room = static_cast<size_t>(columns_ - 1);
    size_t figuresWidth = Width(figures);
    status = figuresWidth < room ? Head(status, room - figuresWidth) : std::string();
  }
  return status + figures;
}

void ConsoleReceiver::Draw(bool done) {
  if (lineClosed_) return;
  if (terminal_) {
    // The carriage return goes back to the start of the line, and the erase removes what remains
    // of a longer earlier text.
    std::fprintf(out_, "\r%s\x1b[K", LineText(done).c_str());
    lineOpen_ = true;
  } else {
    // Prints only when a new quarter is reached (bar 25, 50, 75, 100) or when the task is done.
    int step = bar_ / 25;
    if (!done && step <= lastPlainStep_) return;
    lastPlainStep_ = step;
    std::fprintf(out_, "%s\n", LineText(done).c_str());
  }
  std::fflush(out_);
}

void ConsoleReceiver::EndLine() {
  if (!lineOpen_) return;
  std::fputs("\n", out_);
  lineOpen_ = false;
}
