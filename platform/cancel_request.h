// The process-wide cancel request: the user-interface thread sets and clears it, long operations
// on the worker read it through CheckCancel.
#pragma once

#include <atomic>
#include <stdexcept>

// Means a cancel; never shown to the user as an error.
class user_cancel_error : public std::runtime_error {
 public:
  user_cancel_error() : std::runtime_error("Operation was canceled by user.") {}
};

extern std::atomic<bool> cancelRequested;

// Throws user_cancel_error when a cancel has been requested.
void CheckCancel();
