#include "platform/thread/thread.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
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

// The id is kept per thread; a forked child's only thread has the child's own id, not the copy
// its parent's thread had kept.
TEST(Thread, IdIsTheKernelsInAForkedChildToo) {
  const thread_id parent = current_id();
  EXPECT_EQ(parent, static_cast<thread_id>(::syscall(SYS_gettid)));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool own = current_id() == static_cast<thread_id>(::getpid()) && current_id() != parent;
    ::_exit(own ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(current_id(), parent);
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

// What decides whether process state may be freed: a thread counts from its start until it is
// joined (explicitly, or by its object once it has ended); a detached one counts for ever.
TEST(Thread, UnjoinedCountFollowsStartJoinAndDetach) {
  const size_t before = unjoined_count();
  event release(true, false);
  {
    thread t;
    ASSERT_TRUE(t.start([&] { release.wait(kInfinite); }));
    EXPECT_EQ(unjoined_count(), before + 1);
    EXPECT_FALSE(t.join(0));
    EXPECT_EQ(unjoined_count(), before + 1);  // a join that timed out joined nothing
    release.set();
    ASSERT_TRUE(t.join(kLong));
    EXPECT_EQ(unjoined_count(), before);
  }
  {
    thread t;
    ASSERT_TRUE(t.start([] {}));
    ASSERT_EQ(plat::sync::wait_one(t.end_handle(), kLong), wait_object_0);
  }  // ended: its object joins it
  EXPECT_EQ(unjoined_count(), before);
  event go(true, false);
  thread detached;
  ASSERT_TRUE(detached.start([&] { go.wait(kInfinite); }));
  detached.detach();
  go.set();
  ASSERT_EQ(plat::sync::wait_one(detached.end_handle(), kLong), wait_object_0);
  EXPECT_EQ(unjoined_count(), before + 1);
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

// The thread's own CPU clock read directly: it runs ahead of the split, which the scheduler
// brings up to date only at its own updates, never behind it.
uint64_t thread_clock_us() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t total(const cpu_times& t) { return t.user_us + t.kernel_us; }

cpu_times now_times() {
  cpu_times t;
  EXPECT_TRUE(current_cpu_times(&t));
  return t;
}

// The kernel's own account of the calling thread in clock ticks: fields 14 and 15 (user,
// system) of /proc/thread-self/stat, counted after the command name's closing parenthesis.
cpu_times proc_ticks() {
  std::ifstream in("/proc/thread-self/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string f;
  cpu_times t;
  for (int field = 3; fields >> f && field <= 15; ++field) {
    if (field == 14) t.user_us = std::stoull(f);
    if (field == 15) t.kernel_us = std::stoull(f);
  }
  return t;
}

// The split agrees with the kernel's own account read between two readings of it: each part
// in clock ticks lies between the two readings cut to ticks. Both come from the same per-thread
// accounting, so this holds exactly, at any load.
void expect_agrees_with_the_kernel(const char* what) {
  const uint64_t us_per_tick = 1000000u / static_cast<uint64_t>(::sysconf(_SC_CLK_TCK));
  const cpu_times before = now_times();
  const cpu_times kernel = proc_ticks();
  const cpu_times after = now_times();
  EXPECT_LE(before.user_us / us_per_tick, kernel.user_us) << what;
  EXPECT_LE(kernel.user_us, after.user_us / us_per_tick) << what;
  EXPECT_LE(before.kernel_us / us_per_tick, kernel.kernel_us) << what;
  EXPECT_LE(kernel.kernel_us, after.kernel_us / us_per_tick) << what;
}

// Runs `work` until `part` of the calling thread's CPU times has grown by `us`; returns the
// change of both parts. A part that never grows ends the loop (a failure) once the thread's
// CPU clock has moved a hundred times as much.
template <typename Work>
cpu_times spend_cpu(uint64_t cpu_times::*part, uint64_t us, Work work) {
  const cpu_times before = now_times();
  const uint64_t start = thread_clock_us();
  cpu_times now = before;
  while (now.*part - before.*part < us && thread_clock_us() - start < 100 * us) {
    work();
    now = now_times();
  }
  EXPECT_GE(now.*part - before.*part, us);
  EXPECT_GE(now.user_us, before.user_us);
  EXPECT_GE(now.kernel_us, before.kernel_us);
  return cpu_times{now.user_us - before.user_us, now.kernel_us - before.kernel_us};
}

void compute() {
  volatile uint64_t sink = 0;
  for (int i = 0; i < 100000; ++i) sink = sink + static_cast<uint64_t>(i);
}

TEST(CpuTimes, UserAndKernelTimeAreTheKernelsAccountOfTheThread) {
  const int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<char> buf(1 << 20);
  // The raw system call: a sanitizer's wrapper would add user time of its own to each read.
  auto read_zeros = [&] { ASSERT_GT(::syscall(SYS_read, fd, buf.data(), buf.size()), 0); };
  const struct {
    const char* what;
    uint64_t cpu_times::*part;
    std::function<void()> work;
  } rows[] = {
      {"computing", &cpu_times::user_us, compute},
      {"reading /dev/zero", &cpu_times::kernel_us, read_zeros},
  };
  for (const auto& r : rows) {
    spend_cpu(r.part, 50000, r.work);
    expect_agrees_with_the_kernel(r.what);
    // Never ahead of the thread's CPU clock.
    const cpu_times t = now_times();
    EXPECT_LE(total(t), thread_clock_us()) << r.what;
  }
  ::close(fd);
}

TEST(CpuTimes, AreTheCallingThreadsOwn) {
  const cpu_times before = now_times();
  cpu_times spent;
  thread t;
  ASSERT_TRUE(t.start([&] { spent = spend_cpu(&cpu_times::user_us, 100000, compute); }));
  ASSERT_TRUE(t.join(kInfinite));
  const cpu_times after = now_times();
  // This thread only waited meanwhile: none of the other thread's time is in its own.
  EXPECT_LT(total(after) - total(before), total(spent));
}

}  // namespace
}  // namespace plat::thread
