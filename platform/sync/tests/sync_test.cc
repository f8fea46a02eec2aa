/*
 * Exercises the recursive lock, both kinds of event and the multi-object wait through their public
 * calls, with real threads where blocking matters. Waits that must succeed take the long bound, so
 * a lost wake-up ends as a failed expectation; waits of 0 only poll, though they still consume an
 * auto-reset signal. Some pulse tests drive the lower-level steps by hand: begin_wait returns a
 * ticket, try_acquire_waiting tries to take a signal with it, and end_wait closes it, told whether
 * one was taken. There the order of calls is the subject, since a ticket opened after a pulse must
 * get nothing.
 */
#include "platform/sync/sync.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::sync {
namespace {

constexpr uint32_t kLong = 30000;  // a bound for things that must happen, never reached

TEST(CriticalSection, RecursiveAndTryEnterFromAnotherThread) {
  critical_section cs(4000);
  cs.enter();
  EXPECT_TRUE(cs.try_enter());  // recursive
  bool other_got = true;
  // Probes from another thread, because the owner would succeed again. Joining at once orders the
  // write of other_got before the check.
  std::thread([&] { other_got = cs.try_enter(); }).join();
  EXPECT_FALSE(other_got);
  // Two successful enters need two leaves; after only one, the second probe would still be
  // refused.
  cs.leave();
  cs.leave();
  std::thread([&] {
    other_got = cs.try_enter();
    if (other_got) cs.leave();
  }).join();
  EXPECT_TRUE(other_got);
}

TEST(CriticalSection, GuardsACounterAcrossThreads) {
  critical_section cs;
  long counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        std::lock_guard<critical_section> lock(cs);
        // Locks a second time on the same thread, which would deadlock without recursion. The
        // counter is a plain long, so a lost update shows as a total below 4 * 1000.
        std::lock_guard<critical_section> again(cs);
        ++counter;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 4000);
}

TEST(Event, InitialStateAndReset) {
  // The first argument selects manual reset, the second the initial state.
  event manual(true, true);
  EXPECT_TRUE(manual.is_set());
  EXPECT_EQ(manual.wait(0), wait_object_0);
  EXPECT_EQ(manual.wait(0), wait_object_0);  // stays set
  manual.reset();
  EXPECT_EQ(manual.wait(0), wait_timeout);

  event automatic(false, true);
  EXPECT_EQ(automatic.wait(0), wait_object_0);
  EXPECT_EQ(automatic.wait(0), wait_timeout);  // consumed
  EXPECT_FALSE(automatic.is_set());
}

TEST(Event, ShortTimeoutExpires) {
  event ev(false, false);
  EXPECT_EQ(ev.wait(20), wait_timeout);
}

TEST(Event, ManualResetWakesEveryWaiter) {
  event ev(true, false);
  constexpr int kWaiters = 6;
  std::atomic<int> signalled{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < kWaiters; ++i) {
    ts.emplace_back([&] {
      // No start handshake is needed: the event stays set, so a thread that gets here after set()
      // passes as well.
      if (ev.wait(kLong) == wait_object_0) ++signalled;
    });
  }
  ev.set();
  for (auto& t : ts) t.join();
  EXPECT_EQ(signalled.load(), kWaiters);
}

TEST(Event, AutoResetSetOnceReleasesExactlyOneWaiter) {
  event ev(false, false);
  constexpr int kWaiters = 5;
  std::vector<uint32_t> results(kWaiters);
  std::vector<std::thread> ts;
  for (int i = 0; i < kWaiters; ++i) {
    // Each thread writes its own slot, so results needs no lock. i is captured by value because
    // the loop goes on changing it.
    ts.emplace_back([&, i] { results[i] = ev.wait(1000); });
  }
  ev.set();
  for (auto& t : ts) t.join();
  int got = 0, timed_out = 0;
  for (uint32_t r : results) {
    if (r == wait_object_0) ++got;
    if (r == wait_timeout) ++timed_out;
  }
  EXPECT_EQ(got, 1);
  EXPECT_EQ(timed_out, kWaiters - 1);
  EXPECT_FALSE(ev.is_set());
}

TEST(Event, SetWakesAThreadAlreadyBlocked) {
  event ev(false, false);
  event started(true, false);
  // Starts as a failure so that a result never written cannot pass for success.
  uint32_t result = wait_failed;
  std::thread t([&] {
    started.set();
    result = ev.wait(kLong);
  });
  ASSERT_EQ(started.wait(kLong), wait_object_0);
  ev.set();
  t.join();
  EXPECT_EQ(result, wait_object_0);
}

TEST(Event, PulseReleasesOnlyWaitersPresentAtThePulse) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    event ev(manual, false);
    ev.pulse();  // nobody waits: nothing happens
    EXPECT_EQ(ev.wait(0), wait_timeout);

    // Two tickets opened on one thread stand for two waiters, which fixes their order relative to
    // the pulse without any timing.
    uint64_t a = ev.begin_wait();
    uint64_t b = ev.begin_wait();
    ev.pulse();
    EXPECT_FALSE(ev.is_set());
    // This ticket is tried first, while releases are still owed, so it would steal one if the
    // event did not tell early waiters from late ones.
    uint64_t late = ev.begin_wait();
    EXPECT_FALSE(ev.try_acquire_waiting(late));  // came after the pulse
    EXPECT_TRUE(ev.try_acquire_waiting(a));
    // One waiter for an auto-reset event, every present waiter for a manual one.
    EXPECT_EQ(ev.try_acquire_waiting(b), manual);
    // The flag repeats what each ticket got: a took a release in both modes, b only in manual
    // mode, late in neither.
    ev.end_wait(a, true);
    ev.end_wait(b, manual);
    ev.end_wait(late, false);
    EXPECT_EQ(ev.wait(0), wait_timeout);
  }
}

TEST(Event, PulseOwedToAWaiterThatLeftLapses) {
  event ev(false, false);
  uint64_t a = ev.begin_wait();
  ev.pulse();
  ev.end_wait(a, false);  // left by time-out before taking it
  uint64_t b = ev.begin_wait();
  EXPECT_FALSE(ev.try_acquire_waiting(b));
  ev.end_wait(b, false);
  struct pollfd_probe {
    static bool readable(int fd) {
      uint64_t v;
      // The line is an eventfd: a non-blocking read succeeds only while it is raised.
      return ::read(fd, &v, sizeof v) == static_cast<ssize_t>(sizeof v);
    }
  };
  // The descriptor must be lowered too, or it would report ready with nothing left to take.
  EXPECT_FALSE(pollfd_probe::readable(ev.poll_fd()));
}

TEST(Event, PulseWakesABlockedWaiter) {
  // A waiter blocked in wait_any is registered before it blocks, so a pulse sent after it
  // announced itself (and after begin_wait, which happens first) is never lost.
  event ev(false, false);
  event go(true, false);
  std::atomic<uint32_t> result{wait_failed};
  std::atomic<bool> done{false};
  std::thread t([&] {
    waitable* objs[1] = {&ev};
    // This only shows that the thread is about to call wait_any, not that it has registered, hence
    // the repeated pulses below.
    go.set();
    result = wait_any(objs, 1, kLong);
    done = true;
  });
  ASSERT_EQ(go.wait(kLong), wait_object_0);
  // Keep pulsing until the waiter has taken one: a pulse before its begin_wait releases nobody.
  while (!done.load()) {
    ev.pulse();
    std::this_thread::yield();
  }
  t.join();
  EXPECT_EQ(result.load(), wait_object_0);
}

TEST(WaitAny, ReturnsLowestSignalledIndexAndConsumesOnlyIt) {
  // Holding the events by pointer keeps the addresses in objs valid while this vector grows.
  std::vector<std::unique_ptr<event>> evs;
  std::vector<waitable*> objs;
  for (int i = 0; i < 4; ++i) {
    evs.push_back(std::make_unique<event>(false, false));
    objs.push_back(evs.back().get());
  }
  // Index 3 is set before index 1, so a result of 1 shows that position decides, not the order of
  // signalling.
  evs[3]->set();
  evs[1]->set();
  EXPECT_EQ(wait_any(objs.data(), objs.size(), kLong), wait_object_0 + 1);
  EXPECT_TRUE(evs[3]->is_set());
  EXPECT_EQ(wait_any(objs.data(), objs.size(), kLong), wait_object_0 + 3);
  EXPECT_EQ(wait_any(objs.data(), objs.size(), 0), wait_timeout);
}

TEST(WaitAny, ManualEventIsNotConsumed) {
  event manual(true, true);
  event automatic(false, true);
  waitable* objs[2] = {&manual, &automatic};
  EXPECT_EQ(wait_any(objs, 2, 0), wait_object_0);
  EXPECT_TRUE(automatic.is_set());
  EXPECT_TRUE(manual.is_set());
}

TEST(WaitAny, SixtyFourObjectsAndWakeFromAnotherThread) {
  std::vector<std::unique_ptr<event>> evs;
  std::vector<waitable*> objs;
  for (size_t i = 0; i < kMaxWaitObjects; ++i) {
    evs.push_back(std::make_unique<event>(false, false));
    objs.push_back(evs.back().get());
  }
  // Uses index 63 unconditionally, so the test counts on kMaxWaitObjects being at least 64.
  std::thread t([&] { evs[63]->set(); });
  EXPECT_EQ(wait_any(objs.data(), objs.size(), kLong), wait_object_0 + 63);
  t.join();
}

TEST(WaitAny, BadArgumentsFail) {
  event ev(false, true);
  waitable* objs[kMaxWaitObjects + 1];
  // Fills the extra slot too, so the oversized call fails for its count and not for a bad pointer.
  for (auto& o : objs) o = &ev;
  EXPECT_EQ(wait_any(objs, 0, 0), wait_failed);
  EXPECT_EQ(wait_any(objs, kMaxWaitObjects + 1, 0), wait_failed);
  EXPECT_EQ(wait_any(nullptr, 1, 0), wait_failed);
  // The signalled event comes before the null, so a wait that took objects while still checking
  // them would consume it.
  waitable* with_null[2] = {&ev, nullptr};
  EXPECT_EQ(wait_any(with_null, 2, 0), wait_failed);
  EXPECT_TRUE(ev.is_set());  // a failed wait takes nothing
}

// An object whose fd is closed under the wait fails the wait instead of hanging.
class broken_waitable : public waitable {
 public:
  int poll_fd() const override { return -1; }
  bool try_acquire() override { return false; }
};

TEST(WaitAny, ObjectWithoutFdFails) {
  broken_waitable b;
  event ev(false, false);
  waitable* objs[2] = {&ev, &b};
  // Nothing is signalled, so the wait has to block and needs every descriptor; the answer is
  // wait_failed, not a time-out.
  EXPECT_EQ(wait_any(objs, 2, 100), wait_failed);
  EXPECT_EQ(wait_any(objs, 2, 0), wait_timeout);  // a zero wait only checks
}

TEST(FdWaitable, SocketReadinessJoinsTheWait) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  event ev(false, false);
  fd_waitable readable(sv[0], waitable::readable);
  waitable* objs[2] = {&ev, &readable};
  EXPECT_EQ(wait_any(objs, 2, 0), wait_timeout);
  std::thread t([&] { ASSERT_EQ(::write(sv[1], "x", 1), 1); });
  EXPECT_EQ(wait_any(objs, 2, kLong), wait_object_0 + 1);
  t.join();
  EXPECT_EQ(wait_any(objs, 2, 0), wait_object_0 + 1);  // nothing taken: still readable
  char c;
  // Draining the only byte ends the readiness.
  ASSERT_EQ(::read(sv[0], &c, 1), 1);
  EXPECT_EQ(wait_any(objs, 2, 0), wait_timeout);

  fd_waitable writable(sv[0], waitable::writable);
  EXPECT_EQ(wait_one(writable, 0), wait_object_0);
  ::close(sv[1]);  // hang-up wakes a reader
  EXPECT_EQ(wait_any(objs, 2, kLong), wait_object_0 + 1);
  ::close(sv[0]);
}

}  // namespace
}  // namespace plat::sync
