// Accepting under descriptor exhaustion: with RLIMIT_NOFILE lowered, accepts pause instead of
// spinning or giving up, and resume once descriptors are free again.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/socket_ops.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"
#include "tools/testing/ports.h"
#include "tools/testing/proc.h"
#include "tools/testing/thread_msg.h"
#include "tools/testing/wait.h"
#include "tp/tests/sock/harness.h"
#include "util/log.h"

// While no descriptor is free, the undefined-behaviour sanitizer cannot check a polymorphic call
// it has not cached: it probes the object's memory through a pipe, the pipe fails, and it
// reports a valid object as having an invalid vptr. This binary's handler skips the check in
// exactly that state and hands every other one to the sanitizer's own handler.
namespace {
using type_miss_handler_t = void (*)(void*, uintptr_t, uintptr_t);
const type_miss_handler_t g_sanitizer_type_miss = reinterpret_cast<type_miss_handler_t>(
    dlsym(RTLD_NEXT, "__ubsan_handle_dynamic_type_cache_miss_abort"));
}  // namespace

extern "C" void __ubsan_handle_dynamic_type_cache_miss_abort(void* data, uintptr_t pointer, uintptr_t hash) {
  if (!g_sanitizer_type_miss) return;
  int probe[2];
  if (::pipe2(probe, O_CLOEXEC) != 0) {
    if (errno == EMFILE || errno == ENFILE) return;
  } else {
    ::close(probe[0]);
    ::close(probe[1]);
  }
  g_sanitizer_type_miss(data, pointer, hash);
}

namespace tqn {
namespace {

constexpr uint16_t kPort = 7601;
constexpr int kClients = 6;

// Each test runs in a process of its own, so the lowered limit touches nothing else; it is
// restored before the test ends.
TEST(Limits, AcceptsResumeWhenDescriptorsAreFreeAgain) {
  ASSERT_TRUE(test::in_private_netns());
  test::library lib;
  thread_wrapper_t* owner = test::make_owner_thread();
  test::recording_sink sink;
  std::mutex mu;
  std::vector<async_socket_ptr> accepted;
  std::atomic<int> count{0};
  sink.on_connect_hook = [&](int r, async_socket_it* s) {
    if (r != 0) return;
    std::lock_guard<std::mutex> hold(mu);
    accepted.emplace_back(s);
    ++count;
  };
  async_socket_ptr listener;
  ASSERT_TRUE(test::run_on(owner, [&] {
    listener = create_listen_socket(("TCP://127.0.0.1:" + std::to_string(kPort)).c_str(), &sink, 16, nullptr);
  }));
  ASSERT_TRUE(listener);
  // The clients' descriptors exist before the limit goes down; connecting needs no new one.
  std::vector<int> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(plat::net::open_socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a = test::loopback(kPort);
  // The listener starts on the network thread: wait until it takes connections.
  ASSERT_TRUE(test::wait_listening(kPort));
  plat::net::connect_socket(clients[0], reinterpret_cast<sockaddr*>(&a), sizeof a);
  ASSERT_TRUE(test::wait_until([&] { return count.load() == 1; }));
  rlimit old{};
  getrlimit(RLIMIT_NOFILE, &old);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(test::open_fd_count() + 1);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int i = 1; i < kClients; ++i)
    plat::net::connect_socket(clients[i], reinterpret_cast<sockaddr*>(&a), sizeof a);
  EXPECT_TRUE(test::wait_until([] { return test::count_in_log("tcp_acceptor_t::on_read accept paused") > 0; }));
  EXPECT_LT(count.load(), kClients);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_TRUE(test::wait_until([&] { return count.load() == kClients; })) << count.load();
  ASSERT_TRUE(test::run_on(owner, [&] {
    for (auto& s : accepted) s->close(0);
    accepted.clear();
    listener->close(0);
    listener.reset();
  }));
  for (int fd : clients) plat::net::close_socket(fd);
}

}  // namespace
}  // namespace tqn
