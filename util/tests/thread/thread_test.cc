#include "util/thread/thread_wrapper.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include <string>
#include <mutex>

#include <unistd.h>

#include "tools/testing/log_capture.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "util/result.h"
#include "util/thread/thread_mgr.h"
#include "util/thread/tls_slots.h"

namespace tqn {
namespace {

using test::latch;
using test::make_msg;
using test::wait_until;

// The test's main thread is the manager's adopted thread; the manager goes at the end.
class manager_env : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(thread_mgr_t::instance(), nullptr); }
  void TearDown() override { thread_mgr_t::destroy_instance(); }
};
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new manager_env);

thread_wrapper_t* main_thread() { return thread_mgr_t::instance()->get_thread(thread_type::adopted); }

thread_wrapper_t* new_thread(size_t channel_size = 64, int connect = -1) {
  return thread_mgr_t::instance()->create_thread(thread_type::message,
                                                 thread_flag::wake_only_when_empty | thread_flag::event,
                                                 channel_size, true, nullptr, connect);
}

// Occupies t's loop until the latch opens; returns once it runs. own_queue: through t's own
// queue (for threads without a channel from here), else through the channel.
void hold(thread_wrapper_t* t, latch& gate, bool own_queue = false) {
  latch running;
  msg_it* m = make_msg([running, gate] {
    running.open();
    gate.wait();
  });
  ASSERT_EQ(own_queue ? t->enqueue_msg(m) : t->post_msg(m), rc::ok);
  ASSERT_TRUE(running.wait());
}

TEST(Thread, CrossThreadResults) {
  thread_wrapper_t* me = main_thread();
  ASSERT_EQ(thread_wrapper_t::current(), me);
  struct row {
    const char* op;
    int expected;
    std::function<int()> run;
  };
  latch gate;
  thread_wrapper_t* busy = new_thread(4);
  hold(busy, gate);
  thread_wrapper_t* busy2 = new_thread(4);
  hold(busy2, gate);
  thread_wrapper_t* stranger = new_thread(16, 0);  // registered, no channels
  ref_auto_ptr<thread_wrapper_t> unstarted(new thread_event_t(thread_flag::event, 1024, nullptr, false, "x"));
  msg_it* spare = make_msg([] {});

  std::vector<row> rows = {
      {"post into a channel with 3 of 4 slots used", rc::ok,
       [&] {
         for (int i = 0; i < 2; ++i) busy->post_msg(make_msg([] {}));
         return busy->post_msg(make_msg([] {}));
       }},
      {"post into a full channel", rc::full, [&] { return busy->post_msg(spare); }},
      {"enqueue 1023 into a 1024-slot own queue", rc::ok,
       [&] {
         int r = rc::ok;
         for (int i = 0; i < 1023 && r == rc::ok; ++i) r = busy->enqueue_msg(make_msg([] {}));
         return r;
       }},
      {"enqueue into a full own queue", rc::full, [&] { return busy->enqueue_msg(spare); }},
      {"post with no channel from the caller", rc::not_found, [&] { return stranger->post_msg(spare); }},
      {"post before start", rc::invalid, [&] { return unstarted->post_msg(spare); }},
      {"stop before start", rc::not_init, [&] { return unstarted->stop(); }},
      {"send to the calling thread", rc::wrong_state, [&] { return me->send_msg(spare); }},
      {"flush with nothing parked", rc::nothing_parked, [&] { return me->flush_parked_msg(); }},
      {"park a message", rc::ok, [&] { return me->park_msg(make_msg([] {}), stranger); }},
      {"park a second message", rc::wrong_state, [&] { return me->park_msg(spare, stranger); }},
      {"park without target", rc::invalid, [&] { return me->park_msg(spare, nullptr); }},
      {"flush a message parked for a thread that is no peer (released)", rc::ok,
       [&] { return me->flush_parked_msg(); }},
      {"queue-level send time-out", rc::timeout,
       [&] { return busy2->own_queue()->send(make_msg([] {}), 0, 50); }},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.op);
    EXPECT_EQ(r.run(), r.expected);
  }
  gate.open();
  spare->release();
  unstarted.reset();
}

TEST(Thread, SendToAThreadThatStopsFirstAnswers13) {
  thread_wrapper_t* t = new_thread();
  latch gate, running;
  // The thread stops itself from inside a message, before it reaches the sent one.
  ASSERT_EQ(t->post_msg(make_msg([running, gate, t] {
              running.open();
              gate.wait();
              t->stop();
            })),
            rc::ok);
  ASSERT_TRUE(running.wait());
  std::atomic<int> ran{0}, released{0};
  std::atomic<int> result{-1};
  plat::thread::thread outsider;  // no tqn thread: the send goes into the own queue
  ASSERT_TRUE(outsider.start([&] { result = t->send_msg(make_msg([&] { ++ran; }, [&] { ++released; })); }));
  ASSERT_TRUE(wait_until([&] { return !t->own_queue()->is_empty(); }));
  gate.open();
  outsider.join();
  EXPECT_EQ(result.load(), rc::stopped);
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(released.load(), 1);
  msg_it* late = make_msg([] {});
  EXPECT_EQ(t->post_msg(late), rc::invalid);  // the caller keeps it
  late->release();
}

TEST(Thread, QueueSendTimesOutThenRunsExactlyOnce) {
  thread_wrapper_t* t = new_thread();
  latch gate, done;
  hold(t, gate);
  std::atomic<int> runs{0}, releases{0};
  EXPECT_EQ(t->own_queue()->send(make_msg([&] { ++runs; }, [&releases, done] {
                                   ++releases;
                                   done.open();
                                 }),
                                 0, 100),
            rc::timeout);
  EXPECT_EQ(runs.load(), 0);
  gate.open();
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(releases.load(), 1);
}

TEST(Thread, BudgetOf100PerPassOnAChannel) {
  thread_wrapper_t* me = main_thread();
  thread_wrapper_t* worker = new_thread(8192);
  me->run_once();  // whatever the set-up left in the main thread's queues
  int executed = 0;
  // The worker writes 150 one-weight messages into its channel to the main thread.
  ASSERT_EQ(worker->send_msg(make_msg([&] {
              for (int i = 0; i < 150; ++i) ASSERT_EQ(me->post_msg(make_msg([&] { ++executed; })), rc::ok);
            })),
            rc::ok);
  EXPECT_EQ(executed, 0);
  me->run_once();
  EXPECT_EQ(executed, 100);
  me->run_once();
  EXPECT_EQ(executed, 150);
}

// Work that waits for the end of the pass: once, after every message of the pass, in the order
// it was asked for; what it asks for meanwhile waits for the next pass.
struct pass_end_probe final : pass_end_it {
  pass_end_probe(std::mutex* mu, std::vector<std::string>* log, std::string name)
      : mu(mu), log(log), name(std::move(name)) {}
  void on_pass_end() override {
    {
      std::lock_guard<std::mutex> hold(*mu);
      log->push_back(name);
    }
    if (then) then();
  }
  std::mutex* mu;
  std::vector<std::string>* log;
  std::string name;
  std::function<void()> then;
};

TEST(Thread, PassEndWorkRunsOnceAfterThePassInOrder) {
  std::mutex mu;
  std::vector<std::string> log;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> hold(mu);
    log.push_back(what);
  };
  auto seen = [&] {
    std::lock_guard<std::mutex> hold(mu);
    return log;
  };
  pass_end_probe a(&mu, &log, "a"), b(&mu, &log, "b"), c(&mu, &log, "c");
  // The adopted form, pumped from here.
  thread_wrapper_t* me = main_thread();
  me->run_once();
  a.then = [&] { me->at_pass_end(&c); };
  ASSERT_EQ(me->enqueue_msg(make_msg([&] {
              note("m1");
              me->at_pass_end(&a);
              me->at_pass_end(&b);
            })),
            rc::ok);
  ASSERT_EQ(me->enqueue_msg(make_msg([&] { note("m2"); })), rc::ok);
  me->run_once();
  EXPECT_EQ(seen(), (std::vector<std::string>{"m1", "m2", "a", "b"}));
  me->run_once();
  me->run_once();
  EXPECT_EQ(seen(), (std::vector<std::string>{"m1", "m2", "a", "b", "c"}));

  // A threaded form: its loop runs the work after the messages the pass took.
  log.clear();
  thread_wrapper_t* t = new_thread();
  pass_end_probe x(&mu, &log, "x");
  latch gate, done;
  x.then = [done] { done.open(); };
  hold(t, gate);
  ASSERT_EQ(t->post_msg(make_msg([&, t] {
              note("m1");
              t->at_pass_end(&x);
            })),
            rc::ok);
  ASSERT_EQ(t->post_msg(make_msg([&] { note("m2"); })), rc::ok);
  gate.open();
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(seen(), (std::vector<std::string>{"m1", "m2", "x"}));
  EXPECT_EQ(t->stop(), rc::ok);
}

TEST(Thread, PostToItselfUsesTheOwnQueueAndSendsWaitFromOutside) {
  thread_wrapper_t* t = new_thread();
  std::atomic<bool> own_used{false};
  std::atomic<int> self_send{-1};
  std::atomic<plat::thread::thread_id> ran_on{0};
  plat::thread::thread outsider;
  std::atomic<int> result{-1};
  ASSERT_TRUE(outsider.start([&] {
    result = t->send_msg(make_msg([&, t] {
      ran_on = plat::thread::current_id();
      t->post_msg(make_msg([] {}));
      own_used = !t->own_queue()->is_empty();
      msg_it* m = make_msg([] {});
      self_send = t->send_msg(m);
      m->release();
    }));
  }));
  outsider.join();
  EXPECT_EQ(result.load(), rc::ok);
  EXPECT_EQ(ran_on.load(), t->os_thread_id());
  EXPECT_TRUE(own_used.load());
  EXPECT_EQ(self_send.load(), rc::wrong_state);
}

TEST(Thread, WaitTimeBounds) {
  thread_wrapper_t* t = new_thread();
  EXPECT_EQ(t->wait_time(), 10u);
  EXPECT_EQ(t->set_wait_time(5), rc::invalid);
  EXPECT_EQ(t->set_wait_time(1001), rc::invalid);
  EXPECT_EQ(t->wait_time(), 10u);
  EXPECT_EQ(t->set_wait_time(1000), rc::ok);
  EXPECT_EQ(t->wait_time(), 1000u);
}

int g_slot_index = -1;
std::atomic<plat::thread::thread_id> g_cleaned_on{0};
void record_cleanup(void*) { g_cleaned_on = plat::thread::current_id(); }

TEST(Thread, EndCleansUpOnItsOwnThreadAndDetaches) {
  thread_wrapper_t* me = main_thread();
  ref_auto_ptr<thread_wrapper_t> t(new_thread());
  uint32_t idx = 0;
  ASSERT_EQ(tls_slots_allocator_t::instance()->allocate(&idx), rc::ok);
  g_slot_index = static_cast<int>(idx);
  ASSERT_EQ(t->send_msg(make_msg(
                [idx] { tls_slots_allocator_t::instance()->set(idx, reinterpret_cast<void*>(1), &record_cleanup); })),
            rc::ok);
  const plat::thread::thread_id id = t->os_thread_id();
  EXPECT_TRUE(me->has_channel_to(t.get()));
  EXPECT_EQ(t->stop(), rc::ok);
  EXPECT_TRUE(t->is_stopped());
  EXPECT_EQ(g_cleaned_on.load(), id);
  EXPECT_FALSE(me->has_channel_to(t.get()));
  EXPECT_EQ(t->stop(), rc::not_init);
  // The detach was handed to the main thread's loop.
  me->run_once();
  EXPECT_EQ(thread_mgr_t::instance()->find_thread(id), nullptr);
}

TEST(Thread, MessagesWrittenBeforeAThreadEndsAreStillDelivered) {
  thread_wrapper_t* writer = new_thread();
  thread_wrapper_t* reader = new_thread();
  latch gate;
  hold(reader, gate);
  std::atomic<int> delivered{0};
  // The writer fills its channel to the reader, then ends; the reader is busy meanwhile.
  ASSERT_EQ(writer->send_msg(make_msg([&, writer, reader] {
              for (int i = 0; i < 10; ++i) reader->post_msg(make_msg([&] { ++delivered; }));
              writer->stop();
            })),
            rc::ok);
  EXPECT_TRUE(writer->is_stopped());
  gate.open();
  ASSERT_TRUE(wait_until([&] { return !reader->has_channel_to(writer); }));
  EXPECT_EQ(delivered.load(), 10);
}

// create_channel on n with peer p from a thread that is neither; its result once it returns.
struct creator {
  std::atomic<int> result{-1};
  plat::thread::thread thread;
  void start(thread_wrapper_t* n, thread_wrapper_t* p) {
    ASSERT_TRUE(thread.start([this, n, p] { result = n->create_channel(p, 16, 16); }));
  }
};

TEST(Channel, FromAThirdThreadThePeersEndIsAddedByTheNewThread) {
  thread_wrapper_t* n = new_thread(16, 0);
  thread_wrapper_t* p = new_thread(16, 0);
  latch gate;
  hold(n, gate, true);
  creator c;
  c.start(n, p);
  // The creation message waits in n's own queue: nothing is attached until n runs it.
  ASSERT_TRUE(wait_until([&] { return !n->own_queue()->is_empty(); }));
  EXPECT_EQ(c.result.load(), -1);
  EXPECT_FALSE(p->has_channel_to(n));
  EXPECT_FALSE(n->has_channel_to(p));
  gate.open();
  c.thread.join();
  EXPECT_EQ(c.result.load(), rc::ok);
  EXPECT_TRUE(p->has_channel_to(n));
  EXPECT_TRUE(n->has_channel_to(p));
  EXPECT_EQ(n->create_channel(p, 16, 16), rc::present);
  // Both directions carry messages: p sends to n, which sends back to p.
  std::atomic<int> hops{0};
  ASSERT_EQ(p->enqueue_msg(make_msg([&, n, p] {
              EXPECT_EQ(n->send_msg(make_msg([&, p] {
                          ++hops;
                          EXPECT_EQ(p->post_msg(make_msg([&] { ++hops; })), rc::ok);
                        })),
                        rc::ok);
            })),
            rc::ok);
  EXPECT_TRUE(wait_until([&] { return hops.load() == 2; }));
}

TEST(Channel, OnThePeersThreadBothEndsAreAddedAtOnce) {
  thread_wrapper_t* n = new_thread(16, 0);
  thread_wrapper_t* p = new_thread(16, 0);
  latch gate, made;
  hold(n, gate, true);  // n cannot run anything meanwhile
  std::atomic<int> result{-1};
  ASSERT_EQ(p->enqueue_msg(make_msg([&result, made, n, p] {
              result = n->create_channel(p, 16, 16);
              made.open();
            })),
            rc::ok);
  EXPECT_TRUE(made.wait());
  gate.open();
  EXPECT_EQ(result.load(), rc::ok);
  EXPECT_TRUE(p->has_channel_to(n));
  EXPECT_TRUE(n->has_channel_to(p));
}

TEST(Channel, RefusedOrStoppedCreationAttachesNothing) {
  thread_wrapper_t* p = new_thread(16, 0);
  {
    // n's own queue is full: the creation message is refused (3) and released with its queues.
    thread_wrapper_t* n = new_thread(16, 0);
    latch gate;
    hold(n, gate, true);
    for (int i = 0; i < 1023; ++i) ASSERT_EQ(n->enqueue_msg(make_msg([] {})), rc::ok);
    creator c;
    c.start(n, p);
    c.thread.join();
    EXPECT_EQ(c.result.load(), rc::full);
    gate.open();
    EXPECT_FALSE(p->has_channel_to(n));
    EXPECT_FALSE(n->has_channel_to(p));
  }
  {
    // n stops before it reaches the creation message: 13, nothing attached.
    thread_wrapper_t* n = new_thread(16, 0);
    latch gate, running;
    ASSERT_EQ(n->enqueue_msg(make_msg([running, gate, n] {
                running.open();
                gate.wait();
                n->stop();
              })),
              rc::ok);
    ASSERT_TRUE(running.wait());
    creator c;
    c.start(n, p);
    ASSERT_TRUE(wait_until([&] { return !n->own_queue()->is_empty(); }));
    gate.open();
    c.thread.join();
    EXPECT_EQ(c.result.load(), rc::stopped);
    EXPECT_FALSE(p->has_channel_to(n));
  }
}

TEST(Thread, GiveUpOnAThreadThatDoesNotStop) {
  test::log_capture logs;
  thread_wrapper_t* t = new_thread();
  latch gate;
  hold(t, gate);
  EXPECT_EQ(t->timed_stop(50), rc::timeout);
  EXPECT_TRUE(t->given_up());
  EXPECT_EQ(logs.count("ERROR", "did not end within"), 1u);
  // Let it finish, then drop the reference the give-up kept for the running thread.
  const std::string task = "/proc/self/task/" + std::to_string(t->os_thread_id());
  gate.open();
  ASSERT_TRUE(wait_until([&] { return t->is_stopped(); }));
  // "Stopped" is set as the thread starts its way out; it still detaches from the manager after.
  // Returning before its OS thread is gone let the process's exit free the manager under it.
  ASSERT_TRUE(wait_until([&] { return ::access(task.c_str(), F_OK) != 0; }));
  t->release();
}

}  // namespace
}  // namespace tqn
