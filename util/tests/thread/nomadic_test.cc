/*
 * Posts messages to a running thread_nomadic_t, then stops it and checks that it refuses further
 * work.
 */
#include "util/thread/thread_nomadic.h"

#include <gtest/gtest.h>

#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "util/result.h"

namespace tqn {
namespace {

TEST(ThreadNomadic, RunsPostsFromAnyThreadAndStops) {
  thread_nomadic_t t(16);
  ASSERT_EQ(t.start_thread("nomad"), rc::ok);
  EXPECT_EQ(t.start_thread(), rc::running);
  test::latch done;
  std::atomic<int> ran{0};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(t.post(test::make_msg([&] { ++ran; })), rc::ok);
  ASSERT_EQ(t.post(test::make_msg([done] { done.open(); })), rc::ok);
  // The latch message was posted last, so once it opens the five counting messages have run.
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(ran.load(), 5);
  EXPECT_EQ(t.stop(20000), rc::ok);
  EXPECT_EQ(t.executed_weight(), 7);  // the six and the stop message, read once it has ended
  EXPECT_EQ(t.state(), thread_nomadic_t::kStopped);
  msg_it* late = test::make_msg([] {});
  // The refused post leaves the message with the caller, which releases it below.
  EXPECT_EQ(t.post(late), rc::not_init);
  late->release();
  EXPECT_EQ(t.stop(100), rc::not_init);
}

}  // namespace
}  // namespace tqn
