// Benchmarks of plat::sync waits, each beside its anchor measured in the same run:
//   an auto-reset event ping-pong between two threads beside the same ping-pong on two bare
//     eventfds with poll() and read();
//   a named event ping-pong (state file + FIFO) beside the same anchor;
//   wait_any over 64 events of which the last is set, beside poll() over 64 eventfds.
// After the table, the ratios (seam time / anchor time; below 1 is faster) are printed.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratio.h"
#include "platform/sync/sync.h"

namespace {

using namespace plat::sync;

constexpr int kRounds = 256;

// A bare auto-reset signal: an eventfd waited on with poll() and taken with read().
struct raw_event {
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ~raw_event() { ::close(fd); }
  void set() {
    uint64_t one = 1;
    ssize_t r = ::write(fd, &one, sizeof one);
    (void)r;
  }
  void wait() {
    uint64_t v;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, -1);
      if (::read(fd, &v, sizeof v) == sizeof v) return;
    }
  }
};

struct local_pair {
  event ping{false, false}, pong{false, false};
  void set_ping() { ping.set(); }
  void set_pong() { pong.set(); }
  void wait_ping() { ping.wait(kInfinite); }
  void wait_pong() { pong.wait(kInfinite); }
};

struct named_pair {
  std::unique_ptr<named_event> ping = named_event::create("bench-ping", false, false);
  std::unique_ptr<named_event> pong = named_event::create("bench-pong", false, false);
  // The partner uses handles of its own, as another process would.
  std::unique_ptr<named_event> ping2 = named_event::open("bench-ping");
  std::unique_ptr<named_event> pong2 = named_event::open("bench-pong");
  void set_ping() { ping->set(); }
  void set_pong() { pong2->set(); }
  void wait_ping() { ping2->wait(kInfinite); }
  void wait_pong() { pong->wait(kInfinite); }
};

struct raw_pair {
  raw_event ping, pong;
  void set_ping() { ping.set(); }
  void set_pong() { pong.set(); }
  void wait_ping() { ping.wait(); }
  void wait_pong() { pong.wait(); }
};

template <typename Pair>
void BM_PingPong(benchmark::State& state) {
  Pair pair;
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    for (;;) {
      pair.wait_ping();
      if (stop.load()) break;
      pair.set_pong();
    }
  });
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      pair.set_ping();
      pair.wait_pong();
    }
  }
  stop = true;
  pair.set_ping();
  partner.join();
  state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_PingPong<local_pair>)->Name("ping_pong/event")->UseRealTime();
BENCHMARK(BM_PingPong<named_pair>)->Name("ping_pong/named_event")->UseRealTime();
BENCHMARK(BM_PingPong<raw_pair>)->Name("ping_pong/eventfd")->UseRealTime();

void BM_WaitAny64(benchmark::State& state) {
  std::vector<std::unique_ptr<event>> evs;
  std::vector<waitable*> objs;
  for (size_t i = 0; i < kMaxWaitObjects; ++i) {
    evs.push_back(std::make_unique<event>(false, false));
    objs.push_back(evs.back().get());
  }
  for (auto _ : state) {
    evs.back()->set();
    benchmark::DoNotOptimize(wait_any(objs.data(), objs.size(), kInfinite));
  }
}
BENCHMARK(BM_WaitAny64)->Name("wait_any64/events");

void BM_Poll64(benchmark::State& state) {
  std::vector<std::unique_ptr<raw_event>> evs;
  for (size_t i = 0; i < kMaxWaitObjects; ++i) evs.push_back(std::make_unique<raw_event>());
  pollfd pfds[kMaxWaitObjects];
  for (auto _ : state) {
    evs.back()->set();
    for (size_t i = 0; i < kMaxWaitObjects; ++i) pfds[i] = pollfd{evs[i]->fd, POLLIN, 0};
    ::poll(pfds, kMaxWaitObjects, -1);
    for (size_t i = 0; i < kMaxWaitObjects; ++i) {
      uint64_t v;
      if (pfds[i].revents && ::read(evs[i]->fd, &v, sizeof v) == sizeof v) break;
    }
  }
}
BENCHMARK(BM_Poll64)->Name("wait_any64/poll");

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(argc, argv, {
      {"event ping-pong", "ping_pong/event/real_time", "ping_pong/eventfd/real_time"},
      {"named event ping-pong", "ping_pong/named_event/real_time", "ping_pong/eventfd/real_time"},
      {"wait_any over 64", "wait_any64/events", "wait_any64/poll"},
  }, "seam");
}
