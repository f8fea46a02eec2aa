#include "util/thread/thread_nomadic.h"

#include <gtest/gtest.h>

#include "util/result.h"
#include "util/tests/thread/test_util.h"

namespace tqn {
namespace {

TEST(ThreadNomadic, RunsPostsFromAnyThreadAndStops) {
  thread_nomadic_t t(16);
  ASSERT_EQ(t.start_thread("nomad"), rc::ok);
  EXPECT_EQ(t.start_thread(), rc::running);
  testing::latch done;
  std::atomic<int> ran{0};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(t.post(testing::make_msg([&] { ++ran; })), rc::ok);
  ASSERT_EQ(t.post(testing::make_msg([done] { done.open(); })), rc::ok);
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(ran.load(), 5);
  EXPECT_EQ(t.stop(20000), rc::ok);
  EXPECT_EQ(t.executed_weight(), 7);  // the six and the stop message, read once it has ended
  EXPECT_EQ(t.state(), thread_nomadic_t::kStopped);
  msg_it* late = testing::make_msg([] {});
  EXPECT_EQ(t.post(late), rc::not_init);
  late->release();
  EXPECT_EQ(t.stop(100), rc::not_init);
}

}  // namespace
}  // namespace tqn
