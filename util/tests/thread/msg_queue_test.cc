/*
 * Fills, drains and times out msg_queue_t and o2o_msg_queue_t, with a stub notifier and sink that
 * count the calls they get. Messages come from make_msg, whose second callback counts releases, so
 * the tests can follow who owns a message after a post, a refusal or a timeout. The expiry test
 * moves a fake clock by hand, so ages are exact to the millisecond.
 */
#include "util/thread/msg_queue.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/thread_msg.h"
#include "util/result.h"
#include "util/thread/reactor.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {
namespace {

using test::make_msg;

class counting_notifier final : public notifier_it {
 public:
  int wait(uint32_t, bool) override { return 0; }
  int wake() override {
    ++wakes;
    return 0;
  }
  int hold(bool) override { return 0; }
  int unhold() override { return 0; }
  io_handle_t handle() override { return kInvalidHandle; }
  int open() override { return 0; }
  int close() override { return 0; }
  bool is_open() override { return true; }
  std::atomic<int> wakes{0};
};

TEST(MsgQueue, SizeNHoldsNMinusOneAndRefusalSetsState) {
  std::atomic<int> released{0};
  ref_auto_ptr<msg_queue_t> q(new msg_queue_t(nullptr, 1024, false));
  for (int i = 0; i < 1023; ++i) ASSERT_EQ(q->post(make_msg([] {}, [&] { ++released; }), nullptr), rc::ok);
  EXPECT_TRUE(q->is_full());
  msg_it* extra = make_msg([] {}, [&] { ++released; });
  EXPECT_EQ(q->post(extra, nullptr), rc::full);
  EXPECT_EQ(q->state(), msg_queue_base_t::kRefused);
  // Sending into a full queue refuses at once and wraps nothing: the caller keeps its message.
  EXPECT_EQ(q->send(extra, 0, 10), rc::full);
  // Neither the refused post nor the refused send released the message, so the release below is
  // the caller's to make.
  EXPECT_EQ(released.load(), 0);
  extra->release();
  msg_it* m = nullptr;
  ASSERT_EQ(q->pop(&m), rc::ok);
  m->release();
  EXPECT_EQ(q->state(), msg_queue_base_t::kNormal);
  q.reset();  // what is left is released with the queue
  // 1024 is the extra message released by hand, the one popped and the 1022 still queued at the
  // reset.
  EXPECT_EQ(released.load(), 1024);
}

TEST(MsgQueue, WakeOnlyWhenTheReaderCaughtUp) {
  counting_notifier n;
  ref_auto_ptr<msg_queue_t> q(new msg_queue_t(&n, 16, true));
  q->post(make_msg([] {}), nullptr);
  q->post(make_msg([] {}), nullptr);
  // The first post finds the queue empty and wakes; the second finds a message still waiting and
  // does not.
  EXPECT_EQ(n.wakes.load(), 1);
  msg_it* m = nullptr;
  while (q->pop(&m) == rc::ok) m->release();
  q->post(make_msg([] {}), nullptr);
  EXPECT_EQ(n.wakes.load(), 2);

  ref_auto_ptr<msg_queue_t> every(new msg_queue_t(&n, 16, false));
  every->post(make_msg([] {}), nullptr);
  every->post(make_msg([] {}), nullptr);
  // With the last argument false each post wakes: 2 so far plus 2 more.
  EXPECT_EQ(n.wakes.load(), 4);
}

TEST(Msg, ExpiryAndTheFiveSecondWarning) {
  plat::clock::fake_clock fake;
  cached_clock::enable(false);
  test::log_capture logs;
  msg_it* never = make_msg([] {});
  msg_it* zero = make_msg([] {});
  zero->set_timeout(0);
  EXPECT_FALSE(zero->is_expired());
  fake.advance_ms(1);
  // A timeout of 0 expires once the age exceeds it: not at 0 ms, but at 1 ms.
  EXPECT_TRUE(zero->is_expired());
  fake.advance_ms(4999);  // 5000 ms since creation
  EXPECT_FALSE(never->is_expired());
  zero->release();
  // Released at exactly 5000 ms, which is not yet over the limit; the other goes at 5001 and is
  // logged.
  EXPECT_EQ(logs.count("WARNING", "msg_it::release the message stay in message queue over 5s"), 0u);
  fake.advance_ms(1);
  never->release();
  EXPECT_EQ(logs.count("WARNING", "msg_it::release the message stay in message queue over 5s, used = 5001"),
            1u);
}

class counting_sink final : public msg_queue_sink_it {
 public:
  void on_message_push(int arg) override {
    ++calls;
    last_arg = arg;
  }
  int calls = 0;
  // Starts at -1 so that a delivered 0 shows.
  int last_arg = -1;
};

TEST(O2oQueue, RoomAgainIsToldToTheWriterThreadSinks) {
  ref_auto_ptr<thread_wrapper_t> writer(new thread_wrapper_t(thread_flag::adopt, 1024, nullptr, false));
  counting_sink sink;
  // Size 2 holds one message, so the second post is refused.
  ref_auto_ptr<o2o_msg_queue_t> q(new o2o_msg_queue_t(2, nullptr, writer.get(), false));
  EXPECT_EQ(q->post(make_msg([] {}), &sink), rc::ok);
  msg_it* refused = make_msg([] {});
  EXPECT_EQ(q->post(refused, &sink), rc::full);
  refused->release();
  EXPECT_EQ(q->add_sink(&sink), rc::present);  // the refusal registered it
  msg_it* m = nullptr;
  ASSERT_EQ(q->pop(&m), rc::ok);
  m->release();
  EXPECT_EQ(sink.calls, 0);  // told on the writer thread, by its loop
  // The test drives the writer's loop by hand; the pop alone only left the news pending.
  writer->loop_pass();
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(sink.last_arg, 0);
  EXPECT_EQ(q->remove_sink(&sink), rc::ok);
  EXPECT_EQ(q->remove_sink(&sink), rc::not_found);
  EXPECT_EQ(q->add_sink(nullptr), rc::invalid);
  writer->stop();
}

TEST(MsgQueue, SendTimesOutThenRunsOnceLater) {
  ref_auto_ptr<msg_queue_t> q(new msg_queue_t(nullptr, 8, false));
  std::atomic<int> runs{0}, releases{0};
  msg_it* m = make_msg([&] { ++runs; }, [&] { ++releases; });
  // Nobody reads: the sender gives up; the message points at nothing on its stack.
  EXPECT_EQ(q->send(m, 0, 50), rc::timeout);
  // Unlike a refusal by a full queue, a timeout leaves the message queued, so the sender must not
  // release it. The reader does that after executing it, and both counts end at 1.
  msg_it* popped = nullptr;
  ASSERT_EQ(q->pop(&popped), rc::ok);
  EXPECT_EQ(popped->type(), msg_type::sync);
  popped->execute();
  popped->release();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(releases.load(), 1);
}

}  // namespace
}  // namespace tqn
