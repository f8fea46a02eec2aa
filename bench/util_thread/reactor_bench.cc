// One pass of the socket threads' reactor (select_t) over many registered sockets of which one
// is ready, beside a plain epoll_wait over the same sockets with a call per event. Printed at
// the end: the ratio of the reactor's pass to the plain one, for 10 and 1000 sockets.
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "bench/bench_ratio.h"
#include "platform/net/net.h"
#include "util/thread/reactor.h"

namespace {

// count connected pairs; the first end of the middle one has a byte to read, never taken.
struct sockets {
  explicit sockets(int count) {
    for (int i = 0; i < count; ++i) {
      int p[2];
      if (!plat::net::socket_pair(SOCK_STREAM, p)) break;
      ends.push_back(p[0]);
      peers.push_back(p[1]);
    }
    if (!peers.empty()) plat::net::send(peers[peers.size() / 2], "x", 1);
  }
  ~sockets() {
    for (int fd : ends) ::close(fd);
    for (int fd : peers) ::close(fd);
  }
  std::vector<int> ends, peers;
};

class counting_io final : public tqn::io_t {
 public:
  int on_read(tqn::io_handle_t) override { return ++calls; }
  int on_write(tqn::io_handle_t) override { return ++calls; }
  int on_close(tqn::io_handle_t, uint8_t) override { return ++calls; }
  int calls = 0;
};

__attribute__((noinline)) void on_event(int fd, int* calls) { *calls += fd != 0; }

void BM_baseline_epoll_pass(benchmark::State& state) {
  sockets s(static_cast<int>(state.range(0)));
  const int ep = ::epoll_create1(EPOLL_CLOEXEC);
  for (int fd : s.ends) {
    epoll_event ev{EPOLLIN, {.fd = fd}};
    ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  }
  std::vector<epoll_event> evs(s.ends.size());
  int calls = 0;
  for (auto _ : state) {
    const int n = ::epoll_wait(ep, evs.data(), static_cast<int>(evs.size()), 0);
    for (int i = 0; i < n; ++i) on_event(evs[i].data.fd, &calls);
  }
  ::close(ep);
  if (calls != state.iterations()) state.SkipWithError("not one event per pass");
}

void BM_tqn_select_pass(benchmark::State& state) {
  sockets s(static_cast<int>(state.range(0)));
  tqn::select_t r(nullptr);
  counting_io io;
  for (int fd : s.ends) r.register_io(fd, tqn::io_mask::read | tqn::io_mask::close, &io);
  r.poll_once(0);
  io.calls = 0;
  for (auto _ : state) r.poll_once(0);
  if (io.calls != state.iterations()) state.SkipWithError("not one event per pass");
}

BENCHMARK(BM_baseline_epoll_pass)->Arg(10)->Arg(1000)->UseRealTime();
BENCHMARK(BM_tqn_select_pass)->Arg(10)->Arg(1000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // 1000 pairs are 2000 descriptors.
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  if (rl.rlim_cur < 4096) {
    rl.rlim_cur = rl.rlim_max < 4096 ? rl.rlim_max : 4096;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::print_ratios(reporter,
                      {{"reactor pass, 10 sockets, 1 ready", "BM_tqn_select_pass/10/real_time",
                        "BM_baseline_epoll_pass/10/real_time"},
                       {"reactor pass, 1000 sockets, 1 ready", "BM_tqn_select_pass/1000/real_time",
                        "BM_baseline_epoll_pass/1000/real_time"}},
                      "select_t");
  return 0;
}
