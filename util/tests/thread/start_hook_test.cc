#include <gtest/gtest.h>

#include "platform/thread/thread.h"
#include "tools/testing/thread_msg.h"
#include "util/result.h"
#include "util/start.h"
#include "util/thread/thread_mgr.h"

namespace tqn {
namespace {

TEST(LibraryStart, CreatesTheManagerAndRunsTheMainLoopThroughIt) {
  ASSERT_EQ(util_init(), 0);
  thread_mgr_t* m = thread_mgr_t::existing();
  ASSERT_NE(m, nullptr);
  thread_wrapper_t* main = m->get_thread(thread_type::adopted);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->os_thread_id(), plat::thread::current_id());
  bool ran = false;
  ASSERT_EQ(main->post_msg(test::make_msg([&] { ran = true; })), rc::ok);
  EXPECT_EQ(util_run_once(), 0);
  EXPECT_TRUE(ran);
  int other = -1;
  plat::thread::thread t;
  ASSERT_TRUE(t.start([&] { other = util_run_once(); }));
  t.join();
  EXPECT_EQ(other, rc::wrong_state);
  util_uninit();
  EXPECT_EQ(thread_mgr_t::existing(), nullptr);
  EXPECT_EQ(util_run_once(), rc::not_init);
}

}  // namespace
}  // namespace tqn
