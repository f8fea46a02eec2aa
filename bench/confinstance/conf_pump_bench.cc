// The meeting listener's pump: 1,000 key/value messages (10027) queued as the channel thread
// queues them, then handed to a meeting instance by one PumpMessage. The anchor is a plain
// socketpair ping-pong of the same 1,000 payloads with an echo thread: the aim is a pump cost per
// message below one socket round trip. The program also runs the manager's idle-tick benchmarks
// (conf_idle_bench.cc) and prints their ratios and the time per tick.
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/confinstance/conf_bench_payload.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/tests/conf_instance_test_support.h"
#include "outside/websvc/launch_param.h"

namespace {

constexpr int kMessages = 1000;

void BM_PumpDrain(benchmark::State& state) {
  const std::vector<uint8_t> payload = conf_bench::KeyValuePayload();
  std::vector<std::string> log;
  conf_test::RecordingSink sink(&log);
  auto* param = new outside::websvc::LaunchConfParam();
  param->SetLaunchType(2);
  CTQNConfInstance inst(param, &sink);
  ConfProcessInfo info;
  info.processId = 0x7ffff000u + static_cast<uint32_t>(::getpid() & 0xfff);
  inst.BindProcessInfo(std::move(info));
  CTQNPTIPCListener* listener = inst.GetListener();
  for (auto _ : state) {
    state.PauseTiming();
    log.clear();
    for (int i = 0; i < kMessages; ++i) {
      listener->OnMessageReceived(
          Jvt::JvtMQ_Msg::Create(10027, payload.data(), payload.size()), 10027);
    }
    state.ResumeTiming();
    listener->PumpMessage();
  }
  if (log.size() != static_cast<size_t>(kMessages)) state.SkipWithError("messages lost");
}
BENCHMARK(BM_PumpDrain)->Unit(benchmark::kMicrosecond);

void BM_SocketPingPong(benchmark::State& state) {
  const std::vector<uint8_t> payload = conf_bench::KeyValuePayload();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::thread echo([fd = fds[1], size = payload.size()] {
    std::vector<uint8_t> buf(size);
    for (;;) {
      size_t got = 0;
      while (got < size) {
        const ssize_t n = ::read(fd, buf.data() + got, size - got);
        if (n <= 0) return;
        got += static_cast<size_t>(n);
      }
      if (::write(fd, buf.data(), size) != static_cast<ssize_t>(size)) return;
    }
  });
  std::vector<uint8_t> back(payload.size());
  for (auto _ : state) {
    for (int i = 0; i < kMessages; ++i) {
      if (::write(fds[0], payload.data(), payload.size()) != static_cast<ssize_t>(payload.size())) {
        state.SkipWithError("write");
        break;
      }
      size_t got = 0;
      while (got < back.size()) {
        const ssize_t n = ::read(fds[0], back.data() + got, back.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
    }
    benchmark::DoNotOptimize(back.data());
  }
  ::shutdown(fds[0], SHUT_RDWR);
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_SocketPingPong)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  conf_bench::ReleaseIdleFixture();
  bench::print_ratios(
      rep,
      {{"pump of 1,000 / 1,000 socket round trips", "BM_PumpDrain", "BM_SocketPingPong"},
       {"quiet tick / 10 empty virtual calls", "BM_QuietTick", "BM_EmptyVirtualCalls/10"},
       {"supervision tick / 10 virtual calls", "BM_QuietSupervisionTick/iterations:20",
        "BM_EmptyVirtualCalls/10"},
       {"quiet tick / 1,000 round trips", "BM_QuietTick", "BM_SocketPingPong"},
       {"supervision tick / 1,000 round trips", "BM_QuietSupervisionTick/iterations:20",
        "BM_SocketPingPong"},
       {"draining tick / 1,000 virtual calls", "BM_DrainTick", "BM_EmptyVirtualCalls/1000"},
       {"draining tick / 1,000 round trips", "BM_DrainTick", "BM_SocketPingPong"}},
      "ours");
  // The idle tick runs every 100 ms on the UI thread: a quiet one should stay under 1 ms.
  std::printf("\ntime per OnIdle tick (ten idle instances):\n");
  double worst_quiet = 0;
  for (const auto& [what, name] :
       {std::pair<const char*, const char*>{"quiet, pump only", "BM_QuietTick"},
        {"quiet, with supervision", "BM_QuietSupervisionTick/iterations:20"},
        {"draining 1,000 messages", "BM_DrainTick"}}) {
    const auto it = rep.times.find(name);
    if (it == rep.times.end()) {
      std::printf("  %-38s (not measured)\n", what);
      continue;
    }
    std::printf("  %-38s %10.1f us\n", what, it->second);
    if (std::string(name) != "BM_DrainTick" && it->second > worst_quiet) worst_quiet = it->second;
  }
  if (worst_quiet > 0) {
    std::printf("  aim: a quiet tick under 1 ms: %s (slowest quiet tick %.1f us)\n",
                worst_quiet < 1000.0 ? "met" : "NOT met", worst_quiet);
  }
  benchmark::Shutdown();
  return 0;
}
