#include <gtest/gtest.h>

#include <filesystem>

#include "util/thread/thread_mgr.h"
#include "util/thread/tick.h"

namespace tqn {
namespace {

size_t task_count() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The manager does not come back once destroyed: for the rest of the process there is none, so
// this case has a program of its own (every case run after it would find no manager).
TEST(ThreadMgrEnd, DestroyedManagerIsGone) {
  ASSERT_NE(thread_mgr_t::instance(), nullptr);
  ASSERT_NE(thread_mgr_t::instance()->get_thread(thread_type::timer), nullptr);
  const size_t tasks_before = task_count();
  thread_mgr_t::destroy_instance();
  EXPECT_EQ(thread_mgr_t::instance(), nullptr);
  EXPECT_EQ(thread_mgr_t::existing(), nullptr);
  EXPECT_FALSE(cached_clock::enabled());
  EXPECT_LT(task_count(), tasks_before);  // the timer thread is gone
}

}  // namespace
}  // namespace tqn
