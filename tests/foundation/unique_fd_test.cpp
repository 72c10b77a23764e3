// The descriptor owner and the read and write helpers: what their errors say, and that a
// descriptor is closed exactly once.
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <system_error>
#include <thread>

#include "support/files.h"

namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhoeverOwnsIt) {
  int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    UniqueFd third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));

  UniqueFd kept(open("/dev/null", O_RDONLY | O_CLOEXEC));
  int released = kept.release();
  EXPECT_FALSE(kept);
  EXPECT_TRUE(IsOpen(released));
  close(released);
}

// The message of the error `step` throws; empty when it throws none.
template <typename Step>
std::string ErrorOf(Step step) {
  try {
    step();
  } catch (const std::system_error& e) {
    return e.what();
  }
  return {};
}

TEST(UniqueFd, ErrorsSayWhatWasBeingDone) {
  TempDir dir;
  UniqueFd full = OpenFile("/dev/full", O_WRONLY, "/dev/full");
  UniqueFd folder = OpenFile(dir.path().string(), O_RDONLY, "the folder");
  const std::string missing = dir / "missing";
  struct Case {
    std::string message, expected;
  } cases[] = {
      {ErrorOf([&] { WriteAll(full.get(), "text", "settings file /x/y"); }),
       "cannot write settings file /x/y: No space left on device"},
      {ErrorOf([&] { OpenFile(missing, O_RDONLY, "the input " + missing); }),
       "cannot open the input " + missing + ": No such file or directory"},
      {ErrorOf([&] { ReadAll(folder.get(), "the folder"); }),
       "cannot read the folder: Is a directory"},
      {ErrorOf([&] { ReadAll(-1, ""); }), "cannot read: Bad file descriptor"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.message, c.expected);
  EXPECT_EQ(WriteFully(full.get(), "x", 1), ENOSPC);
}

TEST(UniqueFd, ReadAllAndWriteAllCarryOnPastShortTransfers) {
  TempDir dir;
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  {
    UniqueFd out = OpenFile(dir / "big", O_WRONLY | O_CREAT | O_EXCL, "the big file", 0600);
    WriteAll(out.get(), big, "the big file");
    out.Close("the big file");
  }
  UniqueFd in = OpenFile(dir / "big", O_RDONLY, "the big file");
  EXPECT_EQ(ReadAll(in.get(), "the big file"), big);

  // A pipe takes at most its buffer at a time: the writer goes on while the reader drains it.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read(fds[0]), write(fds[1]);
  std::thread writer([&] {
    WriteAll(write.get(), big, "the pipe");
    write.reset();
  });
  std::string got = ReadAll(read.get(), "the pipe");
  writer.join();
  EXPECT_EQ(got, big);
}

}  // namespace
