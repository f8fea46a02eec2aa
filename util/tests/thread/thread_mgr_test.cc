#include "util/thread/thread_mgr.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/os.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "util/result.h"

namespace tqn {
namespace {

using test::make_msg;
using test::wait_until;

size_t task_count() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

thread_mgr_t* mgr() { return thread_mgr_t::instance(); }

class manager_env : public ::testing::Environment {
 public:
  void TearDown() override { thread_mgr_t::destroy_instance(); }
};
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new manager_env);

TEST(ThreadMgr, AdoptsTheCallerAndStartsTheTimerThread) {
  ASSERT_NE(mgr(), nullptr);
  thread_wrapper_t* main = mgr()->get_thread(thread_type::adopted);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->os_thread_id(), plat::thread::current_id());
  EXPECT_EQ(mgr()->get_thread(thread_type::calling), main);
  thread_wrapper_t* timer = mgr()->get_thread(thread_type::timer);
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->name(), "orva.timer.do");
  EXPECT_TRUE(main->has_channel_to(timer));
  // The timer thread keeps the cached clock.
  EXPECT_TRUE(wait_until([] { return cached_clock::enabled(); }));
  EXPECT_EQ(mgr()->create_thread(thread_type::timer, thread_flag::event, 64, false, "again", -1), timer);
}

TEST(ThreadMgr, CreationRules) {
  EXPECT_EQ(mgr()->create_thread(thread_type::message, 0x1000000, 64, true, nullptr, -1), nullptr);
  thread_wrapper_t* lone = mgr()->create_thread(thread_type::message, thread_flag::event, 0, true, "lone", -1);
  ASSERT_NE(lone, nullptr);
  EXPECT_EQ(lone->channel_count(), 1u);
  EXPECT_TRUE(lone->has_channel_to(mgr()->get_thread(thread_type::timer)));
  thread_wrapper_t* user = mgr()->create_thread(thread_type::message, thread_flag::event, 16, true, nullptr, -1);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->name(), "orva.user");
  EXPECT_TRUE(user->has_channel_to(mgr()->get_thread(thread_type::adopted)));
  EXPECT_TRUE(user->has_channel_to(lone));
  EXPECT_EQ(mgr()->get_thread(thread_type::message), lone);
  EXPECT_EQ(mgr()->find_thread(user->os_thread_id()), user);
  EXPECT_EQ(mgr()->remove_thread(user->os_thread_id()), rc::ok);
  EXPECT_EQ(mgr()->remove_thread(user->os_thread_id()), rc::not_found);
  EXPECT_EQ(mgr()->detach_now(nullptr), rc::invalid);
  EXPECT_EQ(mgr()->remove_thread(lone->os_thread_id()), rc::ok);
}

TEST(ThreadMgr, CallingThreadOfANonTqnThreadIsNull) {
  ASSERT_NE(mgr(), nullptr);  // adopts this thread, not the one below
  thread_wrapper_t* seen = reinterpret_cast<thread_wrapper_t*>(1);
  plat::thread::thread t;
  ASSERT_TRUE(t.start([&] { seen = mgr()->get_thread(thread_type::calling); }));
  t.join();
  EXPECT_EQ(seen, nullptr);
}

TEST(ThreadMgr, SetAllThreadTimeouts) {
  thread_wrapper_t* before = mgr()->create_thread(thread_type::message, thread_flag::event, 16, true, nullptr, -1);
  EXPECT_EQ(mgr()->set_all_thread_timeouts(), rc::ok);
  EXPECT_EQ(before->wait_time(), 500u);
  thread_wrapper_t* after = mgr()->create_thread(thread_type::message, thread_flag::event, 16, true, nullptr, -1);
  EXPECT_EQ(after->wait_time(), 500u);
  EXPECT_EQ(mgr()->remove_thread(before->os_thread_id()), rc::ok);
  EXPECT_EQ(mgr()->remove_thread(after->os_thread_id()), rc::ok);
}

TEST(ThreadMgr, PoolLimits) {
  EXPECT_EQ(thread_pool_t::create(1, 1, false, -1), nullptr);
  EXPECT_EQ(thread_pool_t::create(1, 1025, false, -1), nullptr);
  EXPECT_EQ(thread_pool_t::create(3, 2, false, -1), nullptr);
  std::unique_ptr<thread_pool_t> pool(thread_pool_t::create(0, 0, false, -1, 4));
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->maximum(), 7u);
  EXPECT_EQ(pool->minimum(), 3u);
  EXPECT_EQ(pool->worker_count(), 3u);
  EXPECT_EQ(pool->worker(0)->name(), "pool." + std::to_string(pool->id()) + ".0");
  test::latch ran;
  uint32_t item = pool->assign(make_msg([&] { ran.open(); }), 5);
  EXPECT_TRUE(ran.wait());
  EXPECT_EQ(pool->load_of(0) + pool->load_of(1) + pool->load_of(2), 5u);
  EXPECT_EQ(pool->release(item, nullptr), rc::ok);
  EXPECT_EQ(pool->release(item, nullptr), rc::not_found);
}

TEST(ThreadMgr, StopsFiftyThreadsOfThreeTypes) {
  ASSERT_NE(mgr(), nullptr);
  const size_t tasks_before = task_count();
  const uint32_t types[] = {thread_type::network, thread_type::pool, thread_type::message};
  std::vector<thread_wrapper_t*> threads;
  for (uint32_t type : types) {
    const uint32_t flags = thread_flag::wake_only_when_empty |
                           (type == thread_type::network ? thread_flag::socket : thread_flag::event);
    for (int i = 0; i < 18; ++i) {
      thread_wrapper_t* t = mgr()->create_thread(type, flags, 8, true, nullptr, -1);
      ASSERT_NE(t, nullptr);
      threads.push_back(t);
    }
  }
  // Each runs a message sent from here (through its channel).
  std::atomic<int> ran{0};
  for (auto* t : threads) ASSERT_EQ(t->send_msg(make_msg([&] { ++ran; })), rc::ok);
  EXPECT_EQ(ran.load(), 54);
  EXPECT_EQ(task_count(), tasks_before + 54);
  for (uint32_t type : types) EXPECT_EQ(mgr()->stop_thread(type), rc::ok);
  EXPECT_EQ(mgr()->get_thread(thread_type::network), nullptr);
  EXPECT_TRUE(wait_until([&] { return task_count() == tasks_before; }, 60));
}

TEST(ThreadMgr, SocketThreadWithoutItsNotifierStillRunsItsMessages) {
  ASSERT_NE(mgr(), nullptr);
  plat::os::identity_t id;
  id.version = {6, 1, 7601};
  plat::os::scoped_identity old_system(id);
  thread_wrapper_t* t = mgr()->create_thread(thread_type::network, thread_flag::socket, 16, true, nullptr, -1);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->notifier()->is_open());
  // Nothing wakes it: its loop finds the messages after its idle sleep.
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(t->post_msg(make_msg([&] { ++ran; })), rc::ok);
  EXPECT_TRUE(wait_until([&] { return ran.load() == 3; }));
  EXPECT_EQ(t->send_msg(make_msg([&] { ++ran; })), rc::ok);
  EXPECT_EQ(ran.load(), 4);
  EXPECT_EQ(mgr()->stop_thread(thread_type::network), rc::ok);
}

}  // namespace
}  // namespace tqn
