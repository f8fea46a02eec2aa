// The conference-instance manager's idle tick (OnIdle, every 100 ms on the UI thread) with ten
// idle instances, each bound to a real meetproc process waiting as a preloaded meeting (it
// announces itself and sends a keep-alive every 5 s): the quiet tick that only pumps the ten
// empty queues, the quiet tick that also runs the 500 ms supervision (ten process checks,
// nothing due: no crash, no silence, no reconnect job, no preload to start), and a tick that
// drains 1,000 queued key/value messages (100 per instance) into the application sink.
// Anchors, measured in the same run: as many empty virtual calls (10 for a quiet tick, 1,000
// for the draining one) and the pump benchmark's 1,000 socket round trips.
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/confinstance/conf_bench_payload.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/confinstance/TQNPTIPCListener.h"
#include "kestrinptappmodule/tests/conf_mgr_test_support.h"
#include "platform/process/process.h"

namespace {

constexpr int kInstances = 10;
constexpr int kQueued = 1000;

// The application sink: counts the forwarded key/value updates and answers the per-tick
// question without recording, so the sink's log does not grow with the ticks.
class CountingSink : public conf_test::RecordingMgrSinkBase {
 public:
  using RecordingMgrSinkBase::RecordingMgrSinkBase;
  int OnUpdateKeyValueInfo(const Jvt::CStringW&, const Jvt::CStringW&) override {
    ++updates;
    return 0;
  }
  int IsPreloadBlocked() override { return 0; }
  uint64_t updates = 0;
};

// A private home for what the manager's start stores (the client GUID) and for the processes'
// channels, removed at the end.
class PrivateHome {
 public:
  PrivateHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cib-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    root_ = tmpl;
    // Short names: the processes' channel sockets live under the runtime folder.
    int n = 0;
    for (const char* var : {"APPDATA", "XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "TMPDIR"}) {
      const std::filesystem::path dir = root_ / std::to_string(n++);
      std::filesystem::create_directory(dir);
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
      ::setenv(var, dir.c_str(), 1);
    }
  }
  ~PrivateHome() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  bool ok() const { return !root_.empty(); }

 private:
  std::filesystem::path root_;
};

struct IdleFixture {
  PrivateHome home;
  std::vector<std::string> log;
  CountingSink sink{&log};
  std::unique_ptr<CTQNConfInstanceMgrImpl> mgr;
  std::vector<pid_t> pids;
  std::vector<CTQNConfInstance*> instances;
  std::vector<int32_t> states;  // as announced
  std::string error;

  IdleFixture() {
    if (!home.ok()) {
      error = "no private folder";
      return;
    }
    mgr = std::make_unique<CTQNConfInstanceMgrImpl>();
    mgr->Init(&sink, nullptr, nullptr);
    for (int i = 0; i < kInstances; ++i) {
      auto proc = plat::process::process::spawn(CONF_BENCH_MEETPROC,
                                                {CONF_BENCH_MEETPROC, "--action=preload"});
      if (!proc) {
        error = "meetproc did not start";
        return;
      }
      pids.push_back(static_cast<pid_t>(proc->id()));
      ConfProcessInfo info;
      info.processId = static_cast<uint32_t>(proc->id());
      info.handle = std::move(proc);
      auto* instance = new CTQNConfInstance(nullptr, static_cast<ITQNConfInstanceSink*>(mgr.get()));
      instance->BindProcessInfo(std::move(info));
      mgr->AppendInstanceForTesting(instance);
      instances.push_back(instance);
    }
    // Every process connects and announces itself before anything is measured (bounded).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      mgr->OnIdle();
      int announced = 0;
      for (CTQNConfInstance* i : instances)
        announced += i->GetState() != CTQNConfInstance::kStateCreated ? 1 : 0;
      if (announced == kInstances) break;
      if (std::chrono::steady_clock::now() >= until) {
        error = "meetproc processes did not announce themselves";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (CTQNConfInstance* i : instances) states.push_back(i->GetState());
  }
  ~IdleFixture() {
    if (mgr) mgr->Uninit();  // leaves the processes running, as the product does
    mgr.reset();              // the channels close: each meetproc ends by itself
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
  }
  // Still ten instances, none gone or changed: the tick had nothing due.
  bool Quiet() const {
    if (mgr->InstancesForTesting().size() != static_cast<size_t>(kInstances)) return false;
    for (size_t n = 0; n < instances.size(); ++n)
      if (instances[n]->GetState() != states[n]) return false;
    return true;
  }
  // Empties the queues outside the measured time (a keep-alive may have come in).
  void Drain() {
    for (CTQNConfInstance* i : instances) i->GetListener()->PumpMessage();
  }
};

IdleFixture* g_fixture = nullptr;

IdleFixture* Fixture(benchmark::State& state) {
  if (g_fixture == nullptr) g_fixture = new IdleFixture();
  if (!g_fixture->error.empty()) {
    state.SkipWithError(g_fixture->error.c_str());
    return nullptr;
  }
  return g_fixture;
}

// A tick inside the 500 ms period: ten empty queues pumped, nothing else.
void BM_QuietTick(benchmark::State& state) {
  IdleFixture* f = Fixture(state);
  if (f == nullptr) return;
  f->Drain();
  for (auto _ : state) f->mgr->OnIdle();
  if (!f->Quiet()) state.SkipWithError("an instance changed during quiet ticks");
}
BENCHMARK(BM_QuietTick)->Unit(benchmark::kMicrosecond);

// A tick that also runs the supervision: 500 ms of real time passed since the last one.
void BM_QuietSupervisionTick(benchmark::State& state) {
  IdleFixture* f = Fixture(state);
  if (f == nullptr) return;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(510));
    f->Drain();
    state.ResumeTiming();
    f->mgr->OnIdle();
  }
  if (!f->Quiet()) state.SkipWithError("an instance changed during quiet ticks");
}
BENCHMARK(BM_QuietSupervisionTick)->Unit(benchmark::kMicrosecond)->Iterations(20);

// A tick draining 1,000 key/value messages queued as the channel threads queue them.
void BM_DrainTick(benchmark::State& state) {
  IdleFixture* f = Fixture(state);
  if (f == nullptr) return;
  const std::vector<uint8_t> payload = conf_bench::KeyValuePayload();
  uint64_t expected = 0;
  f->Drain();
  f->sink.updates = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (CTQNConfInstance* i : f->instances) {
      for (int n = 0; n < kQueued / kInstances; ++n) {
        i->GetListener()->OnMessageReceived(
            Jvt::JvtMQ_Msg::Create(10027, payload.data(), payload.size()), 10027);
      }
    }
    expected += kQueued;
    state.ResumeTiming();
    f->mgr->OnIdle();
  }
  if (f->sink.updates != expected) state.SkipWithError("messages lost");
}
BENCHMARK(BM_DrainTick)->Unit(benchmark::kMicrosecond);

// The anchor: an empty operation called through the vtable of an object whose type the
// compiler cannot see, as many times as the tick has instances or messages.
struct Callee {
  virtual ~Callee() = default;
  virtual void Call() = 0;
};
struct EmptyCallee final : Callee {
  __attribute__((noinline)) void Call() override { asm volatile(""); }
};
struct OtherCallee final : Callee {
  __attribute__((noinline)) void Call() override { asm volatile(""); }
};

void BM_EmptyVirtualCalls(benchmark::State& state) {
  EmptyCallee empty;
  OtherCallee other;
  Callee* callee = state.range(0) >= 0 ? static_cast<Callee*>(&empty) : &other;
  benchmark::DoNotOptimize(callee);
  const int64_t n = state.range(0);
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i) callee->Call();
  }
}
BENCHMARK(BM_EmptyVirtualCalls)->Arg(kInstances)->Arg(kQueued)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace conf_bench {

void ReleaseIdleFixture() {
  delete g_fixture;
  g_fixture = nullptr;
}

}  // namespace conf_bench
