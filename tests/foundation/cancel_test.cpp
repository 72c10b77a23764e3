#include "platform/cancel_request.h"

#include <gtest/gtest.h>

TEST(CancelRequest, CheckCancelThrowsOnlyWhileRequested) {
  cancelRequested = false;
  EXPECT_NO_THROW(CheckCancel());
  cancelRequested = true;
  try {
    CheckCancel();
    FAIL() << "no exception";
  } catch (const user_cancel_error& e) {
    EXPECT_STREQ(e.what(), "Operation was canceled by user.");
  }
  cancelRequested = false;
  EXPECT_NO_THROW(CheckCancel());
}
