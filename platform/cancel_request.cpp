/*
 * Holds the process-wide cancel token and throws when it is set.
 */
#include "platform/cancel_request.h"

CancelToken& cancelRequested = *new CancelToken;

void CheckCancel() {
  if (cancelRequested.load(std::memory_order_relaxed)) throw user_cancel_error();
}
