#include "util/thread/reactor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/net.h"
#include "platform/os/os.h"
#include "platform/pipe/pipe.h"
#include "tools/testing/log_capture.h"
#include "util/result.h"
#include "util/thread/notifier_sock.h"
#include "util/thread/pipe.h"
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
  test::log_capture logs;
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

// Every call in order, as "r5" (on_read of 5), "w5", "c5"; a hook may act on the reactor
// from inside on_read.
class log_io final : public io_t {
 public:
  int on_read(io_handle_t h) override {
    calls.push_back("r" + std::to_string(h));
    if (read_hook) read_hook(h);
    return 0;
  }
  int on_write(io_handle_t h) override {
    calls.push_back("w" + std::to_string(h));
    return 0;
  }
  int on_close(io_handle_t h, uint8_t mask) override {
    calls.push_back("c" + std::to_string(h) + (mask == io_mask::close ? "" : "?"));
    return 0;
  }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
  std::function<void(io_handle_t)> read_hook;
};

struct socket_pair {
  socket_pair() { EXPECT_TRUE(plat::net::socket_pair(SOCK_STREAM, fd)); }
  ~socket_pair() {
    for (auto f : fd) {
      if (f >= 0) plat::net::close_socket(f);
    }
  }
  void put() {
    char b = 1;
    EXPECT_EQ(plat::net::send(fd[1], &b, 1), 1);
  }
  plat::net::socket_t fd[2] = {-1, -1};
};

std::string name(const char* kind, io_handle_t h) { return kind + std::to_string(h); }

TEST(Select, ClosedBehindItsBackIsReportedOnce) {
  // The set drops a closed descriptor without a word, or keeps it reporting for a duplicate:
  // either way the reactor reports it as poll() did, on_close once and an error line. A busy
  // reactor finds a silent one on its 64th pass at the latest; one that still reports reaches
  // its handler once, whose own read then finds it closed, and is reported on the next pass.
  const struct {
    const char* when;
    bool waited_first;  // the set held it before the close
    bool duplicate;     // another number keeps the socket open, with data to read
    bool busy;          // another socket is ready on every pass
    int passes;         // to the report (0: any up to 64)
    int reads;          // of the closed number before it
  } rows[] = {
      {"before the first wait", false, false, false, 1, 0},
      {"after a wait", true, false, false, 1, 0},
      {"after a wait, a readable duplicate open", true, true, false, 1, 0},
      {"after a wait, the reactor busy", true, false, true, 0, 0},
      {"after a wait, a readable duplicate open, the reactor busy", true, true, true, 2, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.when);
    test::log_capture logs;
    select_t r(nullptr);
    log_io io;
    io.read_hook = [](io_handle_t h) {  // reads as a socket's handler does
      char b;
      plat::net::recv(static_cast<plat::net::socket_t>(h), &b, 1);
    };
    socket_pair victim, other;
    r.register_io(victim.fd[0], io_mask::read | io_mask::close, &io);
    r.register_io(other.fd[0], row.busy ? io_mask::write : io_mask::read, &io);
    if (row.waited_first) {
      EXPECT_EQ(r.poll_once(0), row.busy ? 1 : 0);
      io.take();
    }
    int duplicate = -1;
    if (row.duplicate) {
      victim.put();
      victim.put();  // more than the one read takes
      duplicate = ::dup(victim.fd[0]);
    }
    const io_handle_t closed = victim.fd[0];
    plat::net::close_socket(victim.fd[0]);
    victim.fd[0] = -1;
    std::vector<std::string> seen;
    int passes = 0;
    while (passes < 64 && std::count(seen.begin(), seen.end(), name("c", closed)) == 0) {
      ++passes;
      r.poll_once(0);
      for (auto& c : io.take()) seen.push_back(c);
    }
    if (row.passes != 0) {
      EXPECT_EQ(passes, row.passes);
    }
    for (int i = 0; i < 70; ++i) {
      r.poll_once(0);
      for (auto& c : io.take()) seen.push_back(c);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), name("c", closed)), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), name("r", closed)), row.reads);
    EXPECT_EQ(logs.count("ERROR", "is not an open descriptor"), 1u);
    EXPECT_EQ(r.handler_count(), 1);
    if (duplicate >= 0) ::close(duplicate);
  }
}

TEST(Select, ANumberClosedAndOpenedAgainIsWatchedAnew) {
  select_t r(nullptr);
  log_io io;
  socket_pair first;
  const io_handle_t number = first.fd[0];
  r.register_io(number, io_mask::read, &io);
  EXPECT_EQ(r.poll_once(0), 0);
  r.unregister_io(number);
  plat::net::close_socket(first.fd[0]);
  first.fd[0] = -1;
  socket_pair second;  // takes the lowest free number: the one just closed
  ASSERT_EQ(second.fd[0], number);
  ASSERT_EQ(r.register_io(number, io_mask::read, &io), rc::ok);
  second.put();
  EXPECT_EQ(r.poll_once(1000), 1);
  EXPECT_EQ(io.take(), std::vector<std::string>{name("r", number)});
}

TEST(Select, ADescriptorNoSetCanWatchIsAnsweredAsPollDoes) {
  // A regular file: poll() finds it ready for what it is asked, on every pass.
  select_t r(nullptr);
  log_io io;
  const int file = ::memfd_create("select_file", MFD_CLOEXEC);
  ASSERT_GE(file, 0);
  socket_pair quiet;
  r.register_io(quiet.fd[0], io_mask::read, &io);
  ASSERT_EQ(r.register_io(file, io_mask::read, &io), rc::ok);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r.poll_once(1000), 1);
    EXPECT_EQ(io.take(), std::vector<std::string>{name("r", file)});
  }
  r.set_mask(file, io_mask::write);
  EXPECT_EQ(r.poll_once(1000), 1);
  EXPECT_EQ(io.take(), std::vector<std::string>{name("w", file)});
  r.set_mask(file, io_mask::close);  // wants nothing: the quiet socket's wait runs out
  EXPECT_EQ(r.poll_once(20), 0);
  r.unregister_io(file);
  ::close(file);
  EXPECT_EQ(r.poll_once(0), 0);
  EXPECT_TRUE(io.take().empty());
}

TEST(Select, ChangesMadeDuringADispatchCountFromTheNextPass) {
  select_t r(nullptr);
  log_io io;
  socket_pair x, y, z;
  ASSERT_LT(x.fd[0], y.fd[0]);
  ASSERT_LT(y.fd[0], z.fd[0]);
  for (auto* p : {&x, &y, &z}) {
    r.register_io(p->fd[0], io_mask::read, &io);
    p->put();
  }
  std::unique_ptr<socket_pair> w;
  io.read_hook = [&](io_handle_t h) {
    if (h != x.fd[0] || w) return;
    r.unregister_io(y.fd[0]);                 // ready in this pass, yet no longer dispatched
    w = std::make_unique<socket_pair>();      // registered now, waited for from the next pass
    r.register_io(w->fd[0], io_mask::read, &io);
    w->put();
    r.set_mask(x.fd[0], io_mask::write);      // wanted from the next pass
  };
  EXPECT_EQ(r.poll_once(1000), 3);
  EXPECT_EQ(io.take(), (std::vector<std::string>{name("r", x.fd[0]), name("r", z.fd[0])}));
  ASSERT_TRUE(w);
  ASSERT_GT(w->fd[0], z.fd[0]);
  EXPECT_EQ(r.poll_once(1000), 3);  // nothing was read: level-triggered
  EXPECT_EQ(io.take(), (std::vector<std::string>{name("w", x.fd[0]), name("r", z.fd[0]), name("r", w->fd[0])}));
}

TEST(Select, ManyDescriptorsAreDispatchedInDescriptorOrder) {
  // 500 sockets registered from the highest number down: each pass dispatches what is ready,
  // lowest number first, with the interest each has now.
  constexpr int kCount = 500;
  std::vector<std::unique_ptr<socket_pair>> pairs;
  for (int i = 0; i < kCount; ++i) pairs.push_back(std::make_unique<socket_pair>());
  select_t r(nullptr);
  log_io io;
  for (int i = kCount - 1; i >= 0; --i) ASSERT_EQ(r.register_io(pairs[i]->fd[0], io_mask::read, &io), rc::ok);
  EXPECT_EQ(r.poll_once(0), 0);
  std::vector<std::string> expected;
  for (int i = 0; i < kCount; ++i) {
    if (i % 3 == 0) r.set_mask(pairs[i]->fd[0], io_mask::write);  // writable at once
    if (i % 7 == 0) pairs[i]->put();
    // Pairs were made in rising numbers: this is descriptor order.
    if (i % 3 == 0) {
      expected.push_back(name("w", pairs[i]->fd[0]));
    } else if (i % 7 == 0) {
      expected.push_back(name("r", pairs[i]->fd[0]));
    }
  }
  EXPECT_EQ(r.poll_once(1000), static_cast<int>(expected.size()));
  EXPECT_EQ(io.take(), expected);
  // The writers leave; the readers have not read, so they are ready again.
  expected.clear();
  for (int i = 0; i < kCount; ++i) {
    if (i % 3 == 0) {
      r.unregister_io(pairs[i]->fd[0]);
    } else if (i % 7 == 0) {
      expected.push_back(name("r", pairs[i]->fd[0]));
    }
  }
  EXPECT_EQ(r.poll_once(1000), static_cast<int>(expected.size()));
  EXPECT_EQ(io.take(), expected);
  EXPECT_EQ(r.handler_count(), kCount - (kCount + 2) / 3);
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

// The pair notifiers share their wake, wait and close rules.
template <class N>
class NotifierPair : public ::testing::Test {};
using pair_kinds = ::testing::Types<notifier_sock_t, notifier_pipe_t>;
TYPED_TEST_SUITE(NotifierPair, pair_kinds);

TYPED_TEST(NotifierPair, WakeWaitAndClosed) {
  TypeParam n(1);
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

TYPED_TEST(NotifierPair, WakeFromAnotherThreadEndsAnUnboundedWait) {
  TypeParam n(0);
  ASSERT_EQ(n.open(), rc::ok);
  plat::thread::thread waker;
  ASSERT_TRUE(waker.start([&] { n.wake(); }));
  EXPECT_EQ(n.wait(kNoTimeout, false), rc::ok);
  waker.join();
}

TYPED_TEST(NotifierPair, WakeNeverBlocksOnAFullPair) {
  TypeParam n(1);
  ASSERT_EQ(n.open(), rc::ok);
  // Far more wake-ups than any pipe or socket buffer holds, with nobody taking them.
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(n.wake(), rc::ok);
  EXPECT_EQ(n.wait(0, false), rc::ok);
  EXPECT_EQ(n.wait(0, false), rc::timeout);
}

TEST(NotifierPipe, HasNoReactorHandleAndIsInheritable) {
  notifier_pipe_t n(1);
  ASSERT_EQ(n.open(), rc::ok);
  EXPECT_EQ(n.handle(), kInvalidHandle);
  // Its descriptors are the two newest of the process: both survive exec.
  int inheritable = 0;
  for (int fd = 3; fd < 1024; ++fd) {
    int f = fcntl(fd, F_GETFD);
    if (f >= 0 && !(f & FD_CLOEXEC)) ++inheritable;
  }
  n.close();
  int after = 0;
  for (int fd = 3; fd < 1024; ++fd) {
    int f = fcntl(fd, F_GETFD);
    if (f >= 0 && !(f & FD_CLOEXEC)) ++after;
  }
  EXPECT_EQ(inheritable - after, 2);
}

TEST(NotifierSock, RefusedOnVersions6To63) {
  struct row {
    uint32_t major, minor;
    bool opens;
  };
  const row rows[] = {{5, 1, true}, {6, 0, false}, {6, 1, false}, {6, 2, false}, {6, 3, false}, {10, 0, true}};
  for (const row& r : rows) {
    plat::os::identity_t id;
    id.version = {r.major, r.minor, 7601};
    plat::os::scoped_identity as(id);
    notifier_sock_t n(1);
    EXPECT_EQ(n.open(), r.opens ? rc::ok : rc::failed) << r.major << "." << r.minor;
    EXPECT_EQ(n.is_open(), r.opens);
    EXPECT_EQ(n.handle() != kInvalidHandle, r.opens);
    EXPECT_EQ(n.wake(), r.opens ? rc::ok : rc::not_init);
  }
}

TEST(Pipe, CreateOnceThenMoveBytesThroughTheReactor) {
  pipe_t p;
  ASSERT_EQ(p.create(), rc::ok);
  EXPECT_EQ(p.create(), rc::present);
  select_t r(nullptr);
  {
    pipe_handler_t h(&r, &p);
    EXPECT_TRUE(h.watching(p.read_end()));
    EXPECT_TRUE(h.watching(p.write_end()));
    EXPECT_EQ(r.register_io(p.read_end(), io_mask::read, &h), rc::invalid);  // registered
    // Empty: only the write end is ready, and a zero byte goes in.
    EXPECT_EQ(r.poll_once(0), 1);
    EXPECT_EQ(plat::pipe::wait_readable(static_cast<int>(p.read_end()), 0), 1);
    // Now both ends are ready: one byte comes out as another goes in.
    EXPECT_EQ(r.poll_once(0), 2);
    char b = 1;
    EXPECT_EQ(plat::pipe::read(static_cast<int>(p.read_end()), &b, 1), 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(plat::pipe::read(static_cast<int>(p.read_end()), &b, 1), plat::pipe::kWouldBlock);
    EXPECT_EQ(h.on_read(p.read_end()), rc::would_block);
    EXPECT_EQ(h.on_close(p.read_end(), io_mask::close), rc::ok);
    EXPECT_FALSE(h.watching(p.read_end()));
    EXPECT_EQ(h.on_close(p.read_end(), io_mask::close), rc::not_found);
  }
  // The handler's end unregistered both: the reactor has nothing left to wait for.
  EXPECT_EQ(r.poll_once(0), -1);
}

TEST(Pipe, ClosedUnderTheHandlerIsDroppedNotSpunOn) {
  test::log_capture logs;
  pipe_t p;
  ASSERT_EQ(p.create(), rc::ok);
  select_t r(nullptr);
  pipe_handler_t h(&r, &p);
  const io_handle_t ends[2] = {p.read_end(), p.write_end()};
  p.close();
  EXPECT_EQ(r.poll_once(0), 2);
  EXPECT_FALSE(h.watching(ends[0]));
  EXPECT_FALSE(h.watching(ends[1]));
  EXPECT_EQ(r.poll_once(0), -1);
  EXPECT_EQ(logs.count("ERROR", "is not an open descriptor"), 2u);
}

TEST(Pipe, WritingWithTheReaderGoneFailsWithoutASignal) {
  pipe_t p;
  ASSERT_EQ(p.create(), rc::ok);
  select_t r(nullptr);
  pipe_handler_t h(&r, &p);
  plat::pipe::handle_t other[2];
  ASSERT_TRUE(plat::pipe::create(other, false, true));
  plat::pipe::close(other[0]);
  auto old = ::signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(h.on_write(other[1]), rc::failed);
  ::signal(SIGPIPE, old);
  EXPECT_TRUE(h.watching(p.write_end()));  // an end it does not watch changes nothing
  plat::pipe::close(other[1]);
}

}  // namespace
}  // namespace tqn
