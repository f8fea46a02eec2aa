#include "platform/net/net.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace net_test_cases {

namespace pn = plat::net;

namespace {

// A connected pair, closed at the end of the test.
struct pair_fixture {
  explicit pair_fixture(int type = SOCK_STREAM) { EXPECT_TRUE(pn::socket_pair(type, fd)); }
  ~pair_fixture() {
    for (int f : fd)
      if (f >= 0) pn::close_socket(f);
  }
  void close_one(int i) {
    pn::close_socket(fd[i]);
    fd[i] = -1;
  }
  pn::socket_t fd[2] = {-1, -1};
};

}  // namespace

TEST(PlatNet, ErrnoMapsToWinsockNumbers) {
  const struct { int e; int wsa; } table[] = {
      {0, 0},
      {EINPROGRESS, 10036}, {EAGAIN, 10035}, {EWOULDBLOCK, 10035}, {ECONNRESET, 10054},
      {EPIPE, 10054}, {ECONNABORTED, 10053}, {ENETRESET, 10052}, {EMSGSIZE, 10040},
      {EINTR, 10004}, {EBADF, 10009}, {EACCES, 10013}, {EINVAL, 10022}, {EMFILE, 10024},
      {EALREADY, 10037}, {ENOTSOCK, 10038}, {EADDRINUSE, 10048}, {EADDRNOTAVAIL, 10049},
      {ENETDOWN, 10050}, {ENETUNREACH, 10051}, {ENOBUFS, 10055}, {EISCONN, 10056},
      {ENOTCONN, 10057}, {ESHUTDOWN, 10058}, {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061},
      {EHOSTUNREACH, 10065}, {EAFNOSUPPORT, 10047},
      {ENOENT, ENOENT},  // no Winsock twin: passed through
  };
  for (const auto& row : table) EXPECT_EQ(pn::winsock_error(row.e), row.wsa) << "errno " << row.e;
}

TEST(PlatNet, WriteToClosedPeerFailsWithoutSigpipe) {
  // SIGPIPE keeps its default (fatal) action here: only MSG_NOSIGNAL protects the process.
  struct sigaction dfl{}, old{};
  dfl.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &dfl, &old), 0);
  pair_fixture p;
  p.close_one(1);
  const char data[] = "hello";
  EXPECT_EQ(pn::send(p.fd[0], data, sizeof data), -1);
  EXPECT_EQ(pn::last_error(), pn::kWsaEconnreset);
  ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(PlatNet, StartupIgnoresSigpipeButKeepsAHandler) {
  struct sigaction old{};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &old), 0);
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
  pn::startup();
  struct sigaction now{};
  ::sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  // A plain write() (as a TLS library does) to a closed peer now fails with EPIPE.
  pair_fixture p;
  p.close_one(1);
  EXPECT_EQ(::write(p.fd[0], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(PlatNet, NonBlockingPairAndPoll) {
  pair_fixture p;
  char buf[16];
  EXPECT_EQ(pn::recv(p.fd[0], buf, sizeof buf), -1);
  EXPECT_EQ(pn::last_error(), pn::kWsaEwouldblock);

  std::vector<pn::poll_entry> e = {{p.fd[0], pn::kPollRead | pn::kPollWrite, 0},
                                   {p.fd[1], pn::kPollRead, 0}};
  ASSERT_EQ(pn::poll(e, 0), 1);  // only writable
  EXPECT_EQ(e[0].got, pn::kPollWrite);
  EXPECT_EQ(e[1].got, 0u);

  ASSERT_EQ(pn::send(p.fd[0], "abc", 3), 3);
  EXPECT_EQ(pn::last_error(), 0);
  ASSERT_EQ(pn::poll(e, 5000), 2);
  EXPECT_TRUE(e[1].got & pn::kPollRead);
  EXPECT_EQ(pn::recv(p.fd[1], buf, sizeof buf), 3);

  // The peer closes: readable (recv gives 0) and hung up.
  p.close_one(0);
  e.erase(e.begin());
  ASSERT_EQ(pn::poll(e, 5000), 1);
  EXPECT_TRUE(e[0].got & pn::kPollRead);
  EXPECT_TRUE(e[0].got & pn::kPollHangup);
  EXPECT_EQ(pn::recv(p.fd[1], buf, sizeof buf), 0);
}

TEST(PlatNet, PollReportsStaleDescriptor) {
  pair_fixture p;
  // A number that is certainly not open: a closed duplicate.
  const int stale = ::dup(p.fd[0]);
  ASSERT_GE(stale, 0);
  ::close(stale);
  std::vector<pn::poll_entry> e = {{stale, pn::kPollRead, 0}, {p.fd[1], pn::kPollRead, 0}};
  ASSERT_EQ(pn::poll(e, 0), 1);
  EXPECT_EQ(e[0].got, pn::kPollInvalid);
  EXPECT_EQ(e[1].got, 0u);
  // A time-out with nothing ready returns 0.
  e.erase(e.begin());
  EXPECT_EQ(pn::poll(e, 1), 0);
}

// Waits with no time-out left and returns the tokens reported, with what each got.
std::vector<std::pair<uint64_t, uint32_t>> ready_now(pn::poll_set& set) {
  std::vector<pn::poll_set::ready> out(8);
  const int n = set.wait(out, 0);
  std::vector<std::pair<uint64_t, uint32_t>> got;
  for (int i = 0; i < n; ++i) got.emplace_back(out[i].token, out[i].got);
  std::sort(got.begin(), got.end());
  return got;
}

using token_events = std::vector<std::pair<uint64_t, uint32_t>>;

TEST(PlatNet, PollSetReportsWhatIsReadyUntilItIsNot) {
  pair_fixture p;
  pn::poll_set set;
  ASSERT_TRUE(set.is_open());
  ASSERT_TRUE(set.add(p.fd[0], pn::kPollRead | pn::kPollWrite, 7));
  ASSERT_TRUE(set.add(p.fd[1], pn::kPollRead, 0xABCD00000009ull));  // tokens keep all 64 bits
  EXPECT_EQ(ready_now(set), (token_events{{7, pn::kPollWrite}}));

  ASSERT_EQ(pn::send(p.fd[0], "abc", 3), 3);
  // Level-triggered, as poll(): reported by every wait while the data is there.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ready_now(set), (token_events{{7, pn::kPollWrite}, {0xABCD00000009ull, pn::kPollRead}}));
  }
  char buf[8];
  EXPECT_EQ(pn::recv(p.fd[1], buf, sizeof buf), 3);
  ASSERT_TRUE(set.modify(p.fd[0], pn::kPollRead, 8));
  EXPECT_EQ(ready_now(set), token_events{});
  std::vector<pn::poll_set::ready> out(4);
  EXPECT_EQ(set.wait(out, 20), 0);  // a time-out

  // The peer goes: read and hang-up even for an entry that wants nothing.
  ASSERT_TRUE(set.modify(p.fd[1], 0, 9));
  p.close_one(0);  // closed here: the set drops it by itself
  EXPECT_EQ(ready_now(set), (token_events{{9, pn::kPollHangup}}));
  ASSERT_TRUE(set.remove(p.fd[1]));
  EXPECT_EQ(ready_now(set), token_events{});
}

TEST(PlatNet, PollSetRefusals) {
  pair_fixture p;
  pn::poll_set set;
  ASSERT_TRUE(set.add(p.fd[0], pn::kPollRead, 1));
  const int file = ::memfd_create("poll_set_file", MFD_CLOEXEC);  // a regular file
  ASSERT_GE(file, 0);
  const int closed = ::dup(p.fd[1]);
  ASSERT_GE(closed, 0);
  ::close(closed);
  const struct {
    const char* what;
    bool (*call)(pn::poll_set&, int);
    int fd;
    int error;
  } rows[] = {
      {"add a closed number", [](pn::poll_set& s, int fd) { return s.add(fd, pn::kPollRead, 2); }, closed, pn::kWsaEbadf},
      {"add a regular file", [](pn::poll_set& s, int fd) { return s.add(fd, pn::kPollRead, 2); }, file, pn::kWsaEacces},
      {"add twice", [](pn::poll_set& s, int fd) { return s.add(fd, pn::kPollRead, 2); }, p.fd[0], EEXIST},
      {"modify one not added", [](pn::poll_set& s, int fd) { return s.modify(fd, pn::kPollRead, 2); }, p.fd[1], ENOENT},
      {"remove one not added", [](pn::poll_set& s, int fd) { return s.remove(fd); }, p.fd[1], ENOENT},
      {"remove a closed number", [](pn::poll_set& s, int fd) { return s.remove(fd); }, closed, pn::kWsaEbadf},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(row.call(set, row.fd)) << row.what;
    EXPECT_EQ(pn::last_error(), row.error) << row.what;
  }
  ::close(file);
}

TEST(PlatNet, PollSetKeepsAClosedDescriptorWhileADuplicateLives) {
  // What a reactor must know: closing a number does not take it out of the set while another
  // number holds the same socket; its events keep coming under the old token.
  for (const bool duplicated : {false, true}) {
    pair_fixture p;
    pn::poll_set set;
    ASSERT_TRUE(set.add(p.fd[0], pn::kPollRead, 5));
    ASSERT_EQ(pn::send(p.fd[1], "x", 1), 1);
    const int dup = duplicated ? ::dup(p.fd[0]) : -1;
    p.close_one(0);
    EXPECT_EQ(ready_now(set), duplicated ? (token_events{{5, pn::kPollRead}}) : token_events{}) << duplicated;
    if (dup >= 0) ::close(dup);
    EXPECT_EQ(ready_now(set), token_events{}) << duplicated;
  }
}

TEST(PlatNet, DatagramTooLargeIsMsgSize) {
  pair_fixture p(SOCK_DGRAM);
  std::vector<char> big(8 << 20);
  EXPECT_EQ(pn::send(p.fd[0], big.data(), big.size()), -1);
  EXPECT_EQ(pn::last_error(), pn::kWsaEmsgsize);
}

TEST(PlatNet, NonBlockingConnectReportsRefusal) {
  // Bind a loopback port, close it, then connect to it: refused, seen through pending_error.
  pn::socket_t l = pn::open_socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(l, pn::kInvalidSocket);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len), 0);
  pn::close_socket(l);

  pn::socket_t s = pn::open_socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(s, pn::kInvalidSocket);
  EXPECT_NE(::fcntl(s, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(s, F_GETFL) & O_NONBLOCK, 0);
  const int r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (r != 0 && errno == EINPROGRESS) {
    EXPECT_EQ(pn::winsock_error(errno), pn::kWsaEinprogress);
    std::vector<pn::poll_entry> e = {{s, pn::kPollWrite, 0}};
    ASSERT_EQ(pn::poll(e, 5000), 1);
    EXPECT_EQ(pn::pending_error(s), pn::kWsaEconnrefused);
  } else {
    EXPECT_EQ(r, -1);
    EXPECT_EQ(pn::winsock_error(errno), pn::kWsaEconnrefused);
  }
  EXPECT_TRUE(pn::set_nonblocking(s, false));
  EXPECT_EQ(::fcntl(s, F_GETFL) & O_NONBLOCK, 0);
  pn::close_socket(s);
  EXPECT_FALSE(pn::set_nonblocking(s, true));
  EXPECT_EQ(pn::last_error(), pn::kWsaEbadf);
}
}  // namespace net_test_cases
