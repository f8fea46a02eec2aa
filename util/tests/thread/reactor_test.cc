#include "util/thread/reactor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/net/net.h"
#include "util/tests/thread/test_util.h"
#include "util/result.h"
#include "util/thread/notifier_sock.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {
namespace {

class null_io final : public io_t {
 public:
  int on_read(io_handle_t h) override {
    reads.push_back(h);
    return 0;
  }
  int on_write(io_handle_t h) override {
    writes.push_back(h);
    return 0;
  }
  int on_close(io_handle_t h, uint8_t mask) override {
    closes.push_back(h);
    close_mask = mask;
    return 0;
  }
  std::vector<io_handle_t> reads, writes, closes;
  uint8_t close_mask = 0;
};

TEST(Events, SixtyFourHandlesAndOrderAfterRemoval) {
  events_t r(nullptr);
  null_io io;
  std::vector<std::unique_ptr<plat::sync::event>> evs;
  for (int i = 0; i < 64; ++i) {
    evs.push_back(std::make_unique<plat::sync::event>(false, false));
    ASSERT_EQ(r.register_io(to_handle(evs.back().get()), io_mask::read, &io), rc::ok);
  }
  plat::sync::event extra(false, false);
  EXPECT_EQ(r.register_io(to_handle(&extra), io_mask::read, &io), rc::no_room);

  events_t four(nullptr);
  for (int i = 0; i < 4; ++i) four.register_io(to_handle(evs[i].get()), io_mask::read, &io);
  four.unregister_io(to_handle(evs[1].get()));
  ASSERT_EQ(four.count(), 3u);
  EXPECT_EQ(four.handle_at(0), to_handle(evs[0].get()));
  EXPECT_EQ(four.handle_at(1), to_handle(evs[2].get()));
  EXPECT_EQ(four.handle_at(2), to_handle(evs[3].get()));
  four.unregister_io(to_handle(&extra));
  four.unregister_io(kInvalidHandle);
  EXPECT_EQ(four.count(), 3u);
  four.dispatch(1);
  four.dispatch(7);  // beyond the count: ignored
  ASSERT_EQ(io.reads.size(), 1u);
  EXPECT_EQ(io.reads[0], to_handle(evs[2].get()));
}

TEST(Select, RegisterTwiceReviveAndDispatch) {
  select_t r(nullptr);
  null_io io;
  plat::net::socket_t pair[2];
  ASSERT_TRUE(plat::net::socket_pair(SOCK_STREAM, pair));
  EXPECT_EQ(r.register_io(pair[0], io_mask::read, &io), rc::ok);
  EXPECT_EQ(r.register_io(pair[0], io_mask::read, &io), rc::invalid);
  EXPECT_EQ(r.unregister_io(pair[0]), rc::ok);
  EXPECT_EQ(r.poll_once(0), -1);  // no live socket: the loop sleeps instead
  EXPECT_EQ(r.register_io(pair[0], io_mask::read | io_mask::write, &io), rc::ok);  // revived
  EXPECT_EQ(r.poll_once(0), 1);
  ASSERT_EQ(io.writes.size(), 1u);  // writable, nothing to read yet
  char b = 1;
  ASSERT_EQ(plat::net::send(pair[1], &b, 1), 1);
  r.set_mask(pair[0], io_mask::read);
  EXPECT_EQ(r.poll_once(1000), 1);
  ASSERT_EQ(io.reads.size(), 1u);
  EXPECT_EQ(io.reads[0], pair[0]);
  plat::net::close_socket(pair[0]);
  plat::net::close_socket(pair[1]);
}

TEST(Select, StaleDescriptorIsReportedOnceNotSpunOn) {
  testing::log_capture logs;
  select_t r(nullptr);
  null_io io;
  plat::net::socket_t pair[2];
  ASSERT_TRUE(plat::net::socket_pair(SOCK_STREAM, pair));
  r.register_io(pair[0], io_mask::read, &io);
  plat::net::close_socket(pair[0]);  // closed behind the reactor's back
  EXPECT_EQ(r.poll_once(0), 1);
  ASSERT_EQ(io.closes.size(), 1u);
  EXPECT_EQ(io.close_mask, io_mask::close);
  EXPECT_EQ(logs.count("ERROR", "is not an open descriptor"), 1u);
  EXPECT_EQ(r.poll_once(0), -1);
  plat::net::close_socket(pair[1]);
}

TEST(SelectDescriptorsAbove1024, AreWatched) {
  // select() could not watch these; poll can.
  plat::net::socket_t pair[2];
  ASSERT_TRUE(plat::net::socket_pair(SOCK_STREAM, pair));
  std::vector<plat::net::socket_t> filler;
  plat::net::socket_t high = -1;
  for (int i = 0; i < 1100 && high < 1100; ++i) {
    plat::net::socket_t f[2];
    if (!plat::net::socket_pair(SOCK_STREAM, f)) break;
    filler.push_back(f[0]);
    filler.push_back(f[1]);
    high = f[1];
  }
  if (high >= 1024) {
    select_t r(nullptr);
    null_io io;
    r.register_io(high, io_mask::read, &io);
    char b = 1;
    plat::net::send(high - 1, &b, 1);
    EXPECT_EQ(r.poll_once(1000), 1);
    EXPECT_EQ(io.reads.size(), 1u);
  }
  for (auto s : filler) plat::net::close_socket(s);
  plat::net::close_socket(pair[0]);
  plat::net::close_socket(pair[1]);
}

TEST(NotifierSock, WakeWaitAndClosed) {
  notifier_sock_t n(1);
  EXPECT_EQ(n.wake(), rc::not_init);
  EXPECT_EQ(n.wait(0, false), rc::not_init);
  ASSERT_EQ(n.open(), rc::ok);
  EXPECT_EQ(n.open(), rc::present);
  EXPECT_TRUE(n.is_open());
  EXPECT_EQ(n.wait(0, false), rc::timeout);
  n.wake();
  n.wake();
  EXPECT_EQ(n.wait(0, true), rc::ok);   // peek leaves it
  EXPECT_EQ(n.wait(0, false), rc::ok);  // takes every wake-up byte
  EXPECT_EQ(n.wait(0, false), rc::timeout);
  n.close();
  EXPECT_FALSE(n.is_open());
  EXPECT_EQ(n.wake(), rc::not_init);
}

TEST(NotifierEvent, WakesAnEventsLoopWait) {
  notifier_event_t n(false);
  EXPECT_EQ(n.open(), rc::failed);
  EXPECT_TRUE(n.is_open());
  n.wake();
  EXPECT_EQ(n.event().wait(0), plat::sync::wait_object_0);
  EXPECT_EQ(n.event().wait(0), plat::sync::wait_timeout);  // auto-reset
}

}  // namespace
}  // namespace tqn
