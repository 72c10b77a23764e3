#include "platform/cancel_request.h"

std::atomic<bool> cancelRequested{false};

void CheckCancel() {
  if (cancelRequested.load(std::memory_order_relaxed)) throw user_cancel_error();
}
