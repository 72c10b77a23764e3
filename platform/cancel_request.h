// The process-wide cancel request: the user-interface thread (or velmora-cli's signal handler)
// sets and clears it, long operations on the worker read it through CheckCancel, and waits for
// child output, answers and network data include its descriptor so that a cancel wakes them.
#pragma once

#include <stdexcept>

#include "platform/cancel_token.h"

// Means a cancel; never shown to the user as an error.
class user_cancel_error : public std::runtime_error {
 public:
  user_cancel_error() : std::runtime_error("Operation was canceled by user.") {}
};

// Never destroyed: a signal handler may still set it while the program exits.
extern CancelToken& cancelRequested;

// Throws user_cancel_error when a cancel has been requested.
void CheckCancel();
