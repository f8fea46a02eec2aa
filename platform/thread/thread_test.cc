#include "platform/thread/thread.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

namespace plat::thread {
namespace {

using plat::sync::event;
using plat::sync::kInfinite;
using plat::sync::wait_object_0;

constexpr uint32_t kLong = 30000;

TEST(Thread, RunsJoinsAndReportsItsId) {
  thread t;
  EXPECT_FALSE(t.started());
  EXPECT_EQ(t.id(), 0u);
  EXPECT_TRUE(t.join(0));  // nothing to join
  std::atomic<thread_id> seen{0};
  ASSERT_TRUE(t.start([&] { seen = current_id(); }, "worker"));
  EXPECT_TRUE(t.started());
  EXPECT_NE(t.id(), 0u);  // known as soon as start returns
  EXPECT_TRUE(t.join(kInfinite));
  EXPECT_TRUE(t.finished());
  EXPECT_EQ(seen.load(), t.id());
  EXPECT_NE(t.id(), current_id());
  EXPECT_FALSE(t.start([] {}));  // one start per object
}

TEST(Thread, JoinTimesOutWhileRunningAndSucceedsLater) {
  event release(true, false);
  thread t;
  ASSERT_TRUE(t.start([&] { release.wait(kInfinite); }));
  EXPECT_FALSE(t.join(0));
  EXPECT_FALSE(t.join(20));
  EXPECT_FALSE(t.finished());
  release.set();
  EXPECT_TRUE(t.join(kLong));
  EXPECT_TRUE(t.finished());
}

TEST(Thread, EndHandleIsWaitable) {
  event release(true, false);
  thread t;
  ASSERT_TRUE(t.start([&] { release.wait(kInfinite); }));
  event other(false, false);
  plat::sync::waitable* objs[2] = {&other, &t.end_handle()};
  EXPECT_EQ(plat::sync::wait_any(objs, 2, 0), plat::sync::wait_timeout);
  release.set();
  EXPECT_EQ(plat::sync::wait_any(objs, 2, kLong), wait_object_0 + 1);
  EXPECT_EQ(plat::sync::wait_any(objs, 2, 0), wait_object_0 + 1);  // stays signalled
  EXPECT_TRUE(t.join(0));
}

TEST(Thread, DestroyedWhileRunningIsDetachedNotKilled) {
  auto release = std::make_shared<event>(true, false);
  auto done = std::make_shared<event>(true, false);
  {
    thread t;
    ASSERT_TRUE(t.start([release, done] {
      release->wait(kInfinite);
      done->set();
    }));
  }  // detached here
  release->set();
  EXPECT_EQ(done->wait(kLong), wait_object_0);  // it ran on to the end
}

TEST(Thread, JoinFromItselfDoesNotDeadlock) {
  thread t;
  std::atomic<int> joined{-1};
  event go(true, false);
  ASSERT_TRUE(t.start([&] {
    go.wait(kInfinite);
    joined = t.join(kInfinite) ? 1 : 0;
  }));
  go.set();
  EXPECT_TRUE(t.join(kLong));
  EXPECT_EQ(joined.load(), 0);
}

TEST(Thread, ObjectDestroyedOnItsOwnThread) {
  auto done = std::make_shared<event>(true, false);
  auto* t = new thread;
  event go(true, false);
  ASSERT_TRUE(t->start([t, &go, done] {
    go.wait(kInfinite);
    delete t;  // the function owns its thread object
    done->set();
  }));
  go.set();
  EXPECT_EQ(done->wait(kLong), wait_object_0);
}

TEST(Thread, NameIsCutToTheKernelLimit) {
  thread t;
  std::string name;
  ASSERT_TRUE(t.start([&] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
  }, "a-very-long-thread-name"));
  ASSERT_TRUE(t.join(kLong));
  EXPECT_EQ(name, "a-very-long-thr");
}

TEST(Thread, ManyThreadsHaveDistinctIds) {
  std::vector<std::unique_ptr<thread>> ts;
  std::set<thread_id> ids;
  for (int i = 0; i < 8; ++i) {
    ts.push_back(std::make_unique<thread>());
    ASSERT_TRUE(ts.back()->start([] { yield(); }));
    ids.insert(ts.back()->id());
  }
  for (auto& t : ts) EXPECT_TRUE(t->join(kLong));
  EXPECT_EQ(ids.size(), 8u);
  EXPECT_EQ(current_process_id(), static_cast<uint32_t>(::getpid()));
}

TEST(Affinity, UsesOnlyAllowedCpus) {
  thread t;
  bool none = true, all = false, some = false;
  unsigned count = 0;
  ASSERT_TRUE(t.start([&] {
    count = allowed_cpu_count();
    none = set_current_affinity(0);
    all = set_current_affinity(~0ull);
    // A cpuset without CPU 0 must work: ask for CPUs the process may use, then for CPU 0
    // together with them.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    uint64_t mask = 0;
    for (int c = 0; c < 64; ++c) {
      if (CPU_ISSET(c, &allowed)) mask |= 1ull << c;
    }
    int highest = 63 - __builtin_clzll(mask);
    some = set_current_affinity((1ull << highest) | 1ull);
    cpu_set_t now;
    CPU_ZERO(&now);
    sched_getaffinity(0, sizeof now, &now);
    some = some && CPU_ISSET(highest, &now);
  }));
  ASSERT_TRUE(t.join(kLong));
  EXPECT_GE(count, 1u);
  EXPECT_FALSE(none);
  EXPECT_TRUE(all);
  EXPECT_TRUE(some);
}

// The thread's own CPU clock read directly, as the reference the split must add up to.
uint64_t thread_clock_us() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t total(const cpu_times& t) { return t.user_us + t.kernel_us; }

// Runs `work` until the calling thread's CPU clock has moved by at least `us`; returns the
// change of current_cpu_times() across it.
template <typename Work>
cpu_times spend_cpu(uint64_t us, Work work) {
  cpu_times before, after;
  EXPECT_TRUE(current_cpu_times(&before));
  const uint64_t start = thread_clock_us();
  while (thread_clock_us() - start < us) work();
  EXPECT_TRUE(current_cpu_times(&after));
  EXPECT_GE(after.user_us, before.user_us);
  EXPECT_GE(after.kernel_us, before.kernel_us);
  return cpu_times{after.user_us - before.user_us, after.kernel_us - before.kernel_us};
}

TEST(CpuTimes, ComputingInUserModeCountsAsUserTime) {
  volatile uint64_t sink = 0;
  const cpu_times d = spend_cpu(50000, [&] {
    for (int i = 0; i < 100000; ++i) sink = sink + static_cast<uint64_t>(i);
  });
  // Both readings bracket the clock's: the parts add up to at least its movement (each part is
  // cut to whole microseconds).
  EXPECT_GE(total(d) + 2, 50000u);
  EXPECT_GT(d.user_us, d.kernel_us);
}

TEST(CpuTimes, WorkInTheKernelCountsAsKernelTime) {
  const int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<char> buf(1 << 20);
  const cpu_times d = spend_cpu(50000, [&] { ASSERT_GT(::read(fd, buf.data(), buf.size()), 0); });
  ::close(fd);
  EXPECT_GE(total(d) + 2, 50000u);
  EXPECT_GT(d.kernel_us, 0u);
}

TEST(CpuTimes, AreTheCallingThreadsOwn) {
  cpu_times before, after;
  ASSERT_TRUE(current_cpu_times(&before));
  cpu_times spent;
  thread t;
  ASSERT_TRUE(t.start([&] {
    volatile uint64_t sink = 0;
    spent = spend_cpu(100000, [&] {
      for (int i = 0; i < 100000; ++i) sink = sink + static_cast<uint64_t>(i);
    });
  }));
  ASSERT_TRUE(t.join(kInfinite));
  ASSERT_TRUE(current_cpu_times(&after));
  EXPECT_GE(total(spent) + 2, 100000u);
  // This thread only waited meanwhile: none of the other thread's time is in its own.
  EXPECT_LT(total(after) - total(before), total(spent));
}

}  // namespace
}  // namespace plat::thread
