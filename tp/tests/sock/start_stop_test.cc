// The network library's start and stop: nested counts, the network and lookup threads gone after
// the last stop, no descriptors left behind over cycles; the banner and the wireless query.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net/adapters.h"
#include "platform/net/resolver.h"
#include "tools/testing/netns.h"
#include "tools/testing/proc.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/dns_provider.h"
#include "tp/net_adaptors.h"
#include "tp/ssl_ctx.h"
#include "tp/tests/sock/harness.h"
#include "tp/tp_start.h"
#include "util/start.h"
#include "util/thread/thread_mgr.h"

namespace tqn {
namespace {

int resolve_any(void*, const char*, std::vector<plat::net::resolved_address>* out) {
  plat::net::resolved_address r;
  plat::net::make_resolved("10.9.9.9", &r);
  out->push_back(r);
  return 0;
}

void use_the_network(thread_wrapper_t* owner) {
  test::recording_sink sink;
  ASSERT_TRUE(test::run_on(owner, [&] {
    async_socket_ptr s(create_connect_socket(nullptr, "TCP://cycle.test:9", &sink, 1000, nullptr, nullptr));
    ASSERT_TRUE(s);
    s->close(0);
  }));
  // The lookup ran on an "orva.dns" thread.
  ASSERT_TRUE(test::wait_until([] { return dns_provider_t::existing() && dns_provider_t::existing()->idle_count() == 1; }));
  // The socket's last reference goes on the owner thread: let its loop run once more.
  test::run_on(owner, [] {});
}

TEST(StartStop, NestedStartsAndCyclesLeaveNothingBehind) {
  // The base library's own start for the run comes first: a last stop would take the thread
  // manager with it, and it does not come back in a process (the owner thread below needs it).
  test::library lib;
  ASSERT_TRUE(test::in_private_netns());
  plat::net::set_resolver_hook(&resolve_any, nullptr);
  util_init();  // the base library outlives the cycles
  thread_wrapper_t* owner = test::make_owner_thread("test.cycle");
  EXPECT_NE(std::strstr(tp_banner(), "TP has been built on:"), nullptr);
  ASSERT_EQ(tp_init(1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
  ASSERT_EQ(tp_init(1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(tp_start_count(), 2);
  EXPECT_TRUE(net_adaptors_t::has_adaptor_list());
  use_the_network(owner);
  tp_uninit();
  EXPECT_NE(thread_mgr_t::instance()->get_thread(thread_type::network), nullptr);
  tp_uninit();
  EXPECT_EQ(thread_mgr_t::instance()->get_thread(thread_type::network), nullptr);
  EXPECT_EQ(thread_mgr_t::instance()->get_thread(thread_type::dns), nullptr);
  EXPECT_FALSE(net_adaptors_t::has_adaptor_list());

  util_run_once();
  const int threads = test::thread_count();
  const int fds = test::open_fd_count();
  for (int i = 0; i < 3; ++i) {
    tp_init(1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    use_the_network(owner);
    tp_uninit();
    // Stopped threads leave the registry through the adopted (this) thread's loop.
    EXPECT_TRUE(test::wait_until([&] {
      util_run_once();
      return test::thread_count() <= threads && test::open_fd_count() <= fds;
    })) << test::thread_count() << " vs " << threads << ", " << test::open_fd_count() << " vs " << fds;
  }
  util_uninit();
  plat::net::set_resolver_hook(nullptr, nullptr);
}

TEST(StartStop, TlsSetUpChoosesTheContextByType) {
  test::library lib;  // the stop at the end is not the process's last (see above)
  util_init();
  tp_init(20, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(tp_last_tls_setup(), 2);  // refused type
  EXPECT_FALSE(ssl_client_ctx_ready());
  EXPECT_FALSE(ssl_server_ctx_ready());
  tp_uninit();
  tp_init(11, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(tp_last_tls_setup(), 0);
  EXPECT_TRUE(ssl_server_ctx_ready());
  EXPECT_FALSE(ssl_client_ctx_ready());
  tp_uninit();
  EXPECT_FALSE(ssl_server_ctx_ready());
  tp_init(16, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(tp_last_tls_setup(), 0);
  EXPECT_TRUE(ssl_client_ctx_ready());
  tp_uninit();
  // A later start makes the context again.
  tp_init(16, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(tp_last_tls_setup(), 0);
  EXPECT_TRUE(ssl_client_ctx_ready());
  tp_uninit();
  util_uninit();
}

int seven_chars(std::string* ssid) {
  *ssid = "Meeting";
  return 60;
}

TEST(StartStop, WifiSsidSizeRules) {
  plat::net::set_wlan_hook(seven_chars);
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  uint32_t size = 5;
  EXPECT_EQ(get_wifi_ssid(&size, buf), 60);
  EXPECT_EQ(size, 4u);
  EXPECT_STREQ(buf, "Meet");
  std::memset(buf, '#', sizeof buf);
  size = 7;
  EXPECT_EQ(get_wifi_ssid(&size, buf), 60);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(std::string(buf, 8), "Meeting#");  // no terminator
  plat::net::set_wlan_hook(nullptr);
  size = 7;
  EXPECT_EQ(get_wifi_ssid(&size, buf), -1);
  EXPECT_EQ(size, 0u);
}

// OpenSSL writes to the socket with plain write(): after the start, a write to a peer that has
// gone fails with EPIPE instead of ending the process with SIGPIPE.
TEST(StartStop, StartedLibrarySurvivesAWriteToAVanishedPeer) {
  test::library lib;  // the network library's stop is not the base library's last
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &dfl, nullptr), 0);
  ASSERT_EQ(tp_init(1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::close(fds[1]);
  errno = 0;
  EXPECT_EQ(::write(fds[0], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[0]);
  tp_uninit();
}

}  // namespace
}  // namespace tqn
