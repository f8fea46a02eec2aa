/*
 * Checks the locks, events, semaphores, ring queues and the cleanup list that the library's
 * threads rely on. Exclusion can be shown only from a second thread, so on_other_thread runs a
 * try_lock there and brings back its code: 0 for taken, 16 for busy. The contention tests join all
 * their threads before they compare totals, which makes the final reads free of races. The last
 * test shares the global call counters and list pointer with its cleanup functions.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sync/sync.h"
#include "util/lock.h"
#include "util/member_call_guard.h"
#include "util/ring_queue.h"
#include "util/singleton.h"

namespace {

// Runs fn on another thread and returns its result.
template <typename F>
int on_other_thread(F fn) {
  // The join comes before the return, so r is fully written when it is read; -1 would mean that fn
  // gave no result.
  int r = -1;
  std::thread t([&] { r = fn(); });
  t.join();
  return r;
}

// Two acquisitions by the owner need two unlocks: after the first the other thread still gets 16,
// and only after the second does it get 0.
TEST(Locks, CriticalSectionTryLockIsRecursivePerThread) {
  tqn::thread_mutex_recursive cs;
  cs.lock();
  EXPECT_EQ(cs.try_lock(), 0);  // the owner re-enters
  cs.unlock();
  EXPECT_EQ(on_other_thread([&] { return cs.try_lock(); }), 16);
  cs.unlock();
  EXPECT_EQ(on_other_thread([&] {
              int r = cs.try_lock();
              // Released on the thread that took it, since ownership belongs to that thread.
              if (r == 0) cs.unlock();
              return r;
            }),
            0);
}

TEST(Locks, MutexTryLockFromAnotherThread) {
  tqn::thread_mutex m;
  m.lock();
  EXPECT_EQ(on_other_thread([&] { return m.try_lock(); }), 16);
  m.unlock();
}

TEST(Locks, EventWaitResults) {
  tqn::event_holder ev;
  // 999 marks a holder on which create has not been called, different from 16 for an event that is
  // not signalled.
  EXPECT_EQ(ev.wait(0), 999);  // no event yet
  EXPECT_EQ(ev.set(), 999);
  ASSERT_EQ(ev.create(false), 0);
  EXPECT_EQ(ev.wait(0), 16);
  EXPECT_EQ(ev.set(), 0);
  EXPECT_EQ(ev.wait(0), 0);
  EXPECT_EQ(ev.wait(0), 16);  // auto-reset
  EXPECT_EQ(ev.set(), 0);
  // Withdraws a signal nobody has consumed, so the next wait finds nothing.
  EXPECT_EQ(ev.reset(), 0);
  EXPECT_EQ(ev.wait(0), 16);
}

TEST(Locks, EventWakesWaiterOnAnotherThread) {
  tqn::event_holder ev;
  ASSERT_EQ(ev.create(false), 0);
  // It does not matter which side comes first: a signal set before the wait stays until a wait
  // consumes it.
  std::thread t([&] { ev.set(); });
  // The bound turns a lost wake-up into a failure instead of a hang.
  EXPECT_EQ(ev.wait(10000), 0);
  t.join();
}

// The bare-handle helpers: manual and auto reset, and the results of a missing event.
TEST(Locks, EventHelpersResults) {
  EXPECT_EQ(tqn::event_set(nullptr), 999);
  EXPECT_EQ(tqn::event_reset(nullptr), 999);
  EXPECT_EQ(tqn::event_wait(nullptr, 0), 999);
  struct case_t {
    bool auto_reset;
    // The first successful wait consumes the signal of an auto-reset event, so a second gives 16;
    // a manual one stays signalled until event_reset.
    int second_wait;
  } cases[] = {{true, 16}, {false, 0}};
  for (const auto& c : cases) {
    plat::sync::event* ev = tqn::event_create(c.auto_reset);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(tqn::event_wait(ev, 0), 16);  // unsignalled when made
    EXPECT_EQ(tqn::event_set(ev), 0);
    EXPECT_EQ(tqn::event_wait(ev, 0), 0);
    EXPECT_EQ(tqn::event_wait(ev, 0), c.second_wait) << c.auto_reset;
    EXPECT_EQ(tqn::event_reset(ev), 0);
    EXPECT_EQ(tqn::event_wait(ev, 0), 16);
    tqn::event_close(ev);
  }
}

// The guard holds the lock for its scope: another thread cannot take it meanwhile.
TEST(Locks, MemberCallGuardHoldsForItsScope) {
  tqn::thread_mutex_recursive m;
  {
    // The guard is given the lock and unlock methods as member pointers, so it can work with types
    // that name them differently.
    tqn::member_call_guard<tqn::thread_mutex_recursive> g(m, &tqn::thread_mutex_recursive::lock,
                                                          &tqn::thread_mutex_recursive::unlock);
    EXPECT_EQ(on_other_thread([&] {
                const int r = m.try_lock();
                if (r == 0) m.unlock();
                return r;
              }),
              16);
  }
  EXPECT_EQ(on_other_thread([&] {
              const int r = m.try_lock();
              if (r == 0) m.unlock();
              return r;
            }),
            0);
}

// First the plain rules between two threads, then a count under load.
TEST(Locks, SpinLockExcludesOtherThreads) {
  tqn::spin_lock s;
  s.lock();
  EXPECT_EQ(on_other_thread([&] { return s.try_lock(); }), 16);
  s.unlock();
  EXPECT_EQ(s.try_lock(), 0);
  s.unlock();

  // Counting under contention: the lock must make the plain increments exact.
  long counter = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i) {
    ts.emplace_back([&] {
      for (int k = 0; k < 2000; ++k) {
        s.lock();
        // A plain long, so increments would get lost if two threads were ever inside together. 4
        // threads times 2000 rounds must give exactly 8000.
        ++counter;
        s.unlock();
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 8000);
}

TEST(Locks, NamedSemaphore) {
  tqn::named_semaphore_t sem;
  // Before create or open, wait and release give 6 and count gives -1.
  EXPECT_EQ(sem.wait(0), 6);
  EXPECT_EQ(sem.release(1), 6);
  EXPECT_EQ(sem.count(), -1);
  // The name is visible to other processes, so the process id keeps parallel runs apart.
  const std::string name = "tqn-sem-test-" + std::to_string(::getpid());
  ASSERT_EQ(sem.create(1, name), 0);
  // The starting count of 1 allows one wait; the next one times out at once.
  EXPECT_EQ(sem.wait(0), 0);
  EXPECT_EQ(sem.wait(0), static_cast<int>(plat::sync::wait_timeout));
  EXPECT_EQ(sem.release(2), 0);

  tqn::named_semaphore_t other;
  // Opening by name reaches the same semaphore, so units released through one handle can be taken
  // through the other.
  ASSERT_EQ(other.open(name), 0);
  EXPECT_EQ(other.wait(0), 0);  // the two units released through the first handle
  EXPECT_EQ(other.wait(0), 0);
  EXPECT_EQ(other.wait(0), static_cast<int>(plat::sync::wait_timeout));
  // Works only because the count is back at 0: it brings the count to the maximum, and a single
  // further unit is refused with 34.
  EXPECT_EQ(other.release(0x7FFFFFFF), 0);
  EXPECT_EQ(other.release(1), 34);  // past the maximum
}

// With 4 nodes the ring is full at 3 elements. was_empty reports the state before the push, so it
// is true for the first element only.
TEST(Rings, HoldsOneLessThanItsNodes) {
  tqn::ring_queue_t<int> r(4);
  EXPECT_TRUE(r.empty());
  int v = 0;
  EXPECT_FALSE(r.pop(&v));
  bool was_empty = false;
  EXPECT_TRUE(r.push(1, &was_empty));
  EXPECT_TRUE(was_empty);
  EXPECT_TRUE(r.push(2, &was_empty));
  EXPECT_FALSE(was_empty);
  EXPECT_TRUE(r.push(3));
  EXPECT_TRUE(r.full());
  EXPECT_FALSE(r.push(4));
  EXPECT_EQ(r.size(), 3u);
  for (int want = 1; want <= 3; ++want) {
    ASSERT_TRUE(r.pop(&v));
    EXPECT_EQ(v, want);
  }
  EXPECT_FALSE(r.pop(&v));
  // Wrapping around keeps the order.
  for (int i = 0; i < 10; ++i) {
    // Ten rounds on 4 nodes take the positions past the end several times.
    ASSERT_TRUE(r.push(i));
    ASSERT_TRUE(r.pop(&v));
    EXPECT_EQ(v, i);
  }
}

TEST(Rings, OneWriterOneReaderKeepOrder) {
  tqn::ring_queue_t<int> r(16);
  constexpr int kCount = 20000;
  std::thread writer([&] {
    for (int i = 0; i < kCount;) {
      // i advances only when the push succeeds, so a full ring delays a value but does not drop
      // it.
      if (r.push(i)) ++i;
      else std::this_thread::yield();
    }
  });
  int expected = 0;
  while (expected < kCount) {
    int v;
    if (r.pop(&v)) {
      // With one writer and one reader the values must arrive without gaps, repeats or swaps.
      ASSERT_EQ(v, expected);
      ++expected;
    } else {
      std::this_thread::yield();
    }
  }
  writer.join();
}

TEST(Rings, ManyWritersManyReaders) {
  tqn::ring_queue_mr_mw_t<int> r(64);
  constexpr int kPerWriter = 5000;
  std::atomic<long> sum{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> ts;
  for (int w = 0; w < 3; ++w) {
    ts.emplace_back([&] {
      for (int i = 1; i <= kPerWriter;) {
        if (r.push(i)) ++i;
        else std::this_thread::yield();
      }
    });
  }
  for (int rd = 0; rd < 2; ++rd) {
    ts.emplace_back([&] {
      // Readers stop on the shared total, not on an empty ring, which may just mean that the
      // writers are behind.
      while (taken.load() < 3 * kPerWriter) {
        int v;
        if (r.pop(&v)) {
          sum += v;
          ++taken;
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  for (auto& t : ts) t.join();
  // Order is not defined between several writers, so the sum is compared: 3 * 5000 * 5001 / 2 =
  // 37507500. A value lost or taken twice would show here or keep the readers waiting.
  EXPECT_EQ(sum.load(), 3L * kPerWriter * (kPerWriter + 1) / 2);
}

int g_calls[3];
// The cleanup functions take no arguments, so they reach the list through this pointer, which the
// test must set before any of them runs.
tqn::singleton_life_t* g_list = nullptr;
// Removes itself while run_all is running, so the list has to accept changes from inside its own
// calls.
void cleanup_a() {
  ++g_calls[0];
  g_list->remove(cleanup_a);
}
void cleanup_b() { ++g_calls[1]; }  // forgets to remove itself
void cleanup_c() {
  ++g_calls[2];
  g_list->remove(cleanup_c);
}

TEST(SingletonLife, RunsEachFunctionOnceInOrder) {
  tqn::singleton_life_t& list = tqn::singleton_life_t::instance();
  g_list = &list;
  // The list is one shared instance and may hold functions registered earlier in the process.
  list.run_all();  // start from an empty list
  list.add(cleanup_a);
  list.add(cleanup_a);
  list.add(cleanup_b);
  list.add(cleanup_c);
  // Adding cleanup_a a second time has no effect, so four calls leave three entries.
  EXPECT_EQ(list.size(), 3u);
  list.remove(cleanup_c);
  list.add(cleanup_c);
  list.run_all();
  EXPECT_EQ(g_calls[0], 1);
  // cleanup_b stays registered when it returns, yet it must run once and be gone afterwards, so
  // run_all cannot rely on the functions to remove themselves.
  EXPECT_EQ(g_calls[1], 1);
  EXPECT_EQ(g_calls[2], 1);
  EXPECT_EQ(list.size(), 0u);
}

}  // namespace
