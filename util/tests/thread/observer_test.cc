/*
 * Registers a recording observer with observer_holder_t and checks when on_notify runs on the
 * delivery thread, and when it must not. A notify from another thread queues the call there and
 * removes the registration, so a registration is delivered at most once. Between queuing and
 * running, the observer can still be cancelled. An empty send_msg before a call count flushes the
 * delivery thread: it returns after its message has run, so deliveries queued ahead of it are
 * finished by then.
 */
#include "util/thread/observer.h"

#include <gtest/gtest.h>

#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "util/result.h"
#include "util/thread/thread_mgr.h"

namespace tqn {
namespace {

using test::latch;
using test::make_msg;

// Records what on_notify was given and on which thread. The latch opens last, so a test that waits
// on it can then read the plain name and value fields written before it.
class recorder final : public observer_t {
 public:
  recorder() : observer_t(1) {}
  void on_notify(const char* name, uintptr_t value) override {
    ++calls;
    last_name = name ? name : "";
    last_value = value;
    on_thread = plat::thread::current_id();
    done.open();
  }
  std::atomic<int> calls{0};
  std::string last_name;
  // Starts at 1 so that a delivered 0 is told apart from no call.
  uintptr_t last_value = 1;
  std::atomic<plat::thread::thread_id> on_thread{0};
  latch done;
};

thread_wrapper_t* new_observed_thread() {
  return thread_mgr_t::instance()->create_thread(thread_type::message,
                                                 thread_flag::wake_only_when_empty | thread_flag::event, 64, true,
                                                 nullptr, -1);
}

TEST(Observer, DeliveredOnceOnTheDeliveryThread) {
  thread_wrapper_t* t = new_observed_thread();
  ref_auto_ptr<recorder> obs(new recorder);
  observer_holder_t holder;
  ASSERT_EQ(holder.register_observer(obs.get(), "CURL_ONCONNECT", t), rc::ok);
  EXPECT_EQ(holder.register_observer(obs.get(), "CURL_ONCONNECT", t), rc::present);
  EXPECT_EQ(holder.register_observer(nullptr, "x", t), rc::invalid);
  thread_wrapper_t* subscriber = nullptr;
  // The subscriber is the thread that registered, here the test's own, not the delivery thread t;
  // selector 5 is refused.
  ASSERT_EQ(obs->get_thread(observer_it::kGetSubscriber, &subscriber), rc::ok);
  EXPECT_EQ(subscriber, thread_wrapper_t::current());
  EXPECT_EQ(obs->get_thread(5, &subscriber), rc::invalid);

  EXPECT_EQ(holder.notify(false, false), rc::ok);
  ASSERT_TRUE(obs->done.wait());
  EXPECT_EQ(obs->on_thread.load(), t->os_thread_id());
  EXPECT_EQ(obs->last_name, "CURL_ONCONNECT");
  EXPECT_EQ(obs->last_value, 0u);
  // The queued notify itself emptied the holder, so the next one has nothing to deliver and still
  // answers ok.
  EXPECT_EQ(holder.size(), 0u);
  EXPECT_EQ(holder.notify(false, true), rc::ok);  // nothing left
  // Make sure nothing else is on its way, then count.
  ASSERT_EQ(t->send_msg(make_msg([] {})), rc::ok);
  EXPECT_EQ(obs->calls.load(), 1);
}

TEST(Observer, WaitingNotifyOnTheDeliveryThreadDropsTheRegistration) {
  thread_wrapper_t* t = new_observed_thread();
  ref_auto_ptr<recorder> obs(new recorder);
  observer_holder_t holder;
  int result = -1;
  size_t left = 99;
  // The lambda runs on t, the very thread that would have to deliver. Waiting there for its own
  // queue could not end, so notify answers ok, drops the registration and makes no call.
  ASSERT_EQ(t->send_msg(make_msg([&, t] {
              holder.register_observer(obs.get(), "e", t);
              result = holder.notify(false, true);
              left = holder.size();
            })),
            rc::ok);
  EXPECT_EQ(result, rc::ok);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(t->send_msg(make_msg([] {})), rc::ok);
  EXPECT_EQ(obs->calls.load(), 0);
}

TEST(Observer, CancelledAfterQueuingIsNotCalled) {
  thread_wrapper_t* t = new_observed_thread();
  ref_auto_ptr<recorder> obs(new recorder);
  observer_holder_t holder;
  latch gate, running;
  // Holds t inside a message until the gate opens, so the delivery stays queued while the test
  // cancels it.
  ASSERT_EQ(t->post_msg(make_msg([running, gate] {
              running.open();
              gate.wait();
            })),
            rc::ok);
  ASSERT_TRUE(running.wait());
  ASSERT_EQ(holder.register_observer(obs.get(), "e", t), rc::ok);
  ASSERT_EQ(holder.notify(false, false), rc::ok);  // queued behind the held message
  obs->cancel();
  EXPECT_EQ(holder.unregister_observer(obs.get()), rc::not_found);  // already delivered
  gate.open();
  ASSERT_EQ(t->send_msg(make_msg([] {})), rc::ok);
  EXPECT_EQ(obs->calls.load(), 0);
}

// A delivery thread that has stopped can never deliver: the registration goes, and with it the
// references to the observer and the thread; the registrations behind it are still delivered.
TEST(Observer, AStoppedDeliveryThreadDropsItsRegistration) {
  thread_wrapper_t* gone = new_thread();
  thread_wrapper_t* t = new_thread();
  ref_auto_ptr<recorder> lost(new recorder);
  ref_auto_ptr<recorder> obs(new recorder);
  ASSERT_EQ(gone->stop(), rc::ok);
  ASSERT_TRUE(test::wait_until([gone] { return !gone->is_running(); }));
  for (bool own_queue : {true, false}) {
    SCOPED_TRACE(own_queue);
    observer_holder_t holder;
    ASSERT_EQ(holder.register_observer(lost.get(), "CURL_ONCONNECT", gone), rc::ok);
    ASSERT_EQ(holder.register_observer(obs.get(), "e", t), rc::ok);
    EXPECT_EQ(lost->add_ref(), 3);  // the test's, the registration's and this one
    lost->release();
    // The failed delivery decides the result, though obs behind it is still told and the holder
    // ends empty.
    EXPECT_EQ(holder.notify(own_queue, false), rc::invalid);
    EXPECT_EQ(holder.size(), 0u);
    EXPECT_EQ(lost->add_ref(), 2) << "the registration let the observer go";
    lost->release();
    ASSERT_TRUE(obs->done.wait());
  }
  EXPECT_EQ(lost->calls.load(), 0);
  ASSERT_EQ(t->send_msg(make_msg([] {})), rc::ok);
  // One delivery for each of the two rounds.
  EXPECT_EQ(obs->calls.load(), 2);
}

TEST(Observer, UnregisterCancels) {
  thread_wrapper_t* t = new_observed_thread();
  ref_auto_ptr<recorder> obs(new recorder);
  observer_holder_t holder;
  ASSERT_EQ(holder.register_observer(obs.get(), "e", t), rc::ok);
  ref_auto_ptr<recorder> other(new recorder);
  // A null delivery thread is refused with wrong_state, unlike a null observer, which gives
  // invalid.
  EXPECT_EQ(holder.register_observer(other.get(), "e", nullptr), rc::wrong_state);
  EXPECT_EQ(holder.unregister_observer(obs.get()), rc::ok);
  EXPECT_TRUE(obs->cancelled());
  EXPECT_EQ(holder.notify(false, false), rc::ok);
}

}  // namespace
}  // namespace tqn
