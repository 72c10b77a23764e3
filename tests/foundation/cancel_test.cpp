#include "platform/cancel_request.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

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

namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST(CancelToken, ItsDescriptorIsReadableExactlyWhileItIsSet) {
  CancelToken token;
  ASSERT_GE(token.fd(), 0);
  EXPECT_FALSE(token.load());
  EXPECT_FALSE(Readable(token.fd()));
  token = true;
  token.store(true);
  EXPECT_TRUE(token.load());
  EXPECT_TRUE(Readable(token.fd()));
  token.store(false);
  EXPECT_FALSE(token.load());
  EXPECT_FALSE(Readable(token.fd()));

  // Setters and clearers racing each other still leave the two in step.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&token, t] {
      for (int i = 0; i < 2000; ++i) token.store((i + t) % 2 == 0);
    });
  }
  for (std::thread& t : threads) t.join();
  // A wait (as every waiter does) settles a wake-up that a clear raced past.
  token.WaitReadable(-1, 0);
  EXPECT_EQ(Readable(token.fd()), token.load());
}

TEST(CancelToken, AWaitEndsForDataForACancelOrAtItsTimeOut) {
  CancelToken token;
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  EXPECT_EQ(token.WaitReadable(fds[0], 10), CancelToken::Wait::kTimedOut);

  auto start = std::chrono::steady_clock::now();
  std::thread canceller([&token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    token = true;
  });
  EXPECT_EQ(token.WaitReadable(fds[0], -1), CancelToken::Wait::kCancelled);
  canceller.join();
  auto waited = std::chrono::steady_clock::now() - start;
  // Only a guard against a wait that does not wake: the figure itself is not the point.
  EXPECT_LT(waited, std::chrono::seconds(5));

  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_EQ(token.WaitReadable(fds[0], -1), CancelToken::Wait::kReady) << "data wins";
  EXPECT_EQ(token.WaitReadable(-1, -1), CancelToken::Wait::kCancelled);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
