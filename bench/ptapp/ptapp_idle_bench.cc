// The application object's idle tick runs every 100 ms on the user-interface thread: with every
// manager double wired and nothing due, one tick costs about as much as the calls it makes.
// Anchor: a loop of as many empty virtual calls as the tick makes (its steps' calls).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "outside/jvt/message_loop.h"
#include "outside/websvc/webservice.h"

namespace {

// The calls one tick makes with every manager present and nothing due.
constexpr int kCallsPerTick = 24;

struct Empty {
  virtual ~Empty() = default;
  virtual int Call() { return 0; }
};

void BM_IdleTick(benchmark::State& state) {
  Jvt::MessageLoop loop;
  Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(&loop);
  outside::websvc::WebService ws;
  auto app = std::make_unique<CKVPTApp>();
  app->m_KVWebService = &ws;
  // Nothing due: no retry, the daily refresh a moment ago, no events waiting.
  app->m_startTime = Jvt::Time::Now();
  for (auto _ : state) benchmark::DoNotOptimize(app->OnIdle());
  app.reset();
  Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(nullptr);
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

void BM_EmptyVirtualCalls(benchmark::State& state) {
  std::unique_ptr<Empty> e = std::make_unique<Empty>();
  Empty* volatile p = e.get();
  for (auto _ : state) {
    int sum = 0;
    for (int i = 0; i < kCallsPerTick; ++i) sum += p->Call();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_EmptyVirtualCalls)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv, {{"idle tick / empty virtual calls", "BM_IdleTick", "BM_EmptyVirtualCalls"}},
      "idle tick");
}
