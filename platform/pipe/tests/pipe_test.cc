#include "platform/pipe/pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace plat::pipe {
namespace pipe_test_cases {
namespace {

struct ends {
  handle_t h[2] = {kInvalid, kInvalid};
  ~ends() {
    close(h[0]);
    close(h[1]);
  }
};

TEST(Pipe, BytesEndAndInheritance) {
  for (bool inheritable : {false, true}) {
    ends p;
    ASSERT_TRUE(create(p.h, inheritable, true));
    EXPECT_EQ((fcntl(p.h[0], F_GETFD) & FD_CLOEXEC) != 0, !inheritable);
    EXPECT_EQ((fcntl(p.h[1], F_GETFD) & FD_CLOEXEC) != 0, !inheritable);
    char b = 0;
    EXPECT_EQ(read(p.h[0], &b, 1), kWouldBlock);
    EXPECT_EQ(wait_readable(p.h[0], 0), 0);
    EXPECT_EQ(write(p.h[1], "xy", 2), 2);
    EXPECT_EQ(wait_readable(p.h[0], 0), 1);
    char in[4] = {};
    EXPECT_EQ(read(p.h[0], in, sizeof in), 2);
    EXPECT_EQ(std::string(in, 2), "xy");
    close(p.h[1]);
    p.h[1] = kInvalid;
    EXPECT_EQ(wait_readable(p.h[0], 0), 1);  // the end of the pipe wakes a wait too
    EXPECT_EQ(read(p.h[0], in, 1), 0);
  }
}

TEST(Pipe, FullNonBlockingWriteDoesNotWait) {
  ends p;
  ASSERT_TRUE(create(p.h, false, true));
  std::vector<char> block(65536, 'z');
  ssize_t n = 0;
  do {
    n = write(p.h[1], block.data(), block.size());
  } while (n > 0);
  EXPECT_EQ(n, kWouldBlock);
}

TEST(Pipe, WriteWithoutReaderIsBrokenNotASignal) {
  ends p;
  ASSERT_TRUE(create(p.h, false, true));
  close(p.h[0]);
  p.h[0] = kInvalid;
  auto old = ::signal(SIGPIPE, SIG_DFL);  // the default would end the process
  EXPECT_EQ(write(p.h[1], "x", 1), kBroken);  // the process is still here
  ::signal(SIGPIPE, old);
  EXPECT_EQ(wait_readable(12345, 0), kFailed);
}

TEST(Pipe, BlockingWaitEndsWhenAnotherThreadWrites) {
  ends p;
  ASSERT_TRUE(create(p.h, false, false));
  std::thread writer([&] { write(p.h[1], "w", 1); });
  EXPECT_EQ(wait_readable(p.h[0], -1), 1);
  char b = 0;
  EXPECT_EQ(read(p.h[0], &b, 1), 1);
  EXPECT_EQ(b, 'w');
  writer.join();
}

}  // namespace
}  // namespace pipe_test_cases
}  // namespace plat::pipe
