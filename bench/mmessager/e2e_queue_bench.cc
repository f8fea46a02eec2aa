// The messenger's queues of encrypted messages waiting for their key. The heartbeat's sweep of
// a decoding queue of 10,000 records of which none has expired, beside the sweep of an empty
// queue: the sweep looks at the head only, so the two should cost about the same (aim: at most
// 2x). Queuing a message into a queue of 10,000 keys beside a queue of 10 keys: the key look-up
// is logarithmic, so the ratio stays small.
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "outside/jvt/jvt_time.h"
#include "outside/xenlink/xmpp_records.h"

namespace {

using Jvt::CStringW;
using ns_orva_messager::COrvaMessage;
using ns_orva_messager::COrvaMessenger;

constexpr int kLargeKeys = 10000;
constexpr int kSmallKeys = 10;
constexpr int kEnqueues = 20000;  // per measurement
const CStringW kSession = L"peer@bench.invalid";

// A version-1 encrypted message waiting under the thread `key`.
std::unique_ptr<COrvaMessage> Waiting(const std::wstring& id, const std::wstring& key) {
  auto m = std::make_unique<COrvaMessage>(kSession, nullptr, nullptr);
  m->m_messageId = CStringW(id.c_str());
  m->m_senderJid = kSession;
  m->m_state = 3;
  tqn_xmpp::MessageBodyData p;
  p.partA.kind = 5;
  p.partA.pairFirst = "cipher";
  p.partA.key.text1 = "owner";
  p.common[7] = CStringW(key.c_str());
  m->InitE2EPart(p);
  return m;
}

// A messenger whose queues hold one waiting message per key, and the messages that the
// measurement queues into those keys.
struct Queues {
  explicit Queues(int keys) : keyCount(keys) {
    for (int i = 0; i < keys; ++i) {
      held.push_back(Waiting(L"held-" + std::to_wstring(i), L"key-" + std::to_wstring(i)));
      messenger->E2E_EnqueNoKeyMessage(held.back().get());
    }
    for (int i = 0; i < kEnqueues; ++i)
      fresh.push_back(Waiting(L"fresh-" + std::to_wstring(i), L"key-" + std::to_wstring((i * 7919) % keys)));
  }
  ~Queues() { messenger->CleanupBeforeAppTerm(); }
  int keyCount;
  std::unique_ptr<COrvaMessenger> messenger =
      std::make_unique<COrvaMessenger>(ns_orva_messager::ProductionMessengerMemberFactory());
  std::vector<std::unique_ptr<COrvaMessage>> held, fresh;
};

// Every record is younger than this time: no sweep expires one.
const Jvt::Time kSweepTime = Jvt::Time::Now();

void BM_SweepEmpty(benchmark::State& state) {
  COrvaMessenger messenger(ns_orva_messager::ProductionMessengerMemberFactory());
  for (auto _ : state) messenger.E2Ev2_SweepDecodingQueue(kSweepTime);
  messenger.CleanupBeforeAppTerm();
}

void BM_SweepTenThousand(benchmark::State& state) {
  Queues q(kLargeKeys);
  for (auto _ : state) q.messenger->E2Ev2_SweepDecodingQueue(kSweepTime);
  if (q.messenger->E2EDecodingQueue().size() != static_cast<size_t>(kLargeKeys)) state.SkipWithError("a record expired");
}

void Enqueue(benchmark::State& state, int keys) {
  Queues q(keys);
  size_t next = 0;
  for (auto _ : state) q.messenger->E2E_EnqueNoKeyMessage(q.fresh[next++].get());
  if (q.messenger->E2EDecodingQueue().size() != static_cast<size_t>(keys + kEnqueues)) state.SkipWithError("not queued");
}
void BM_EnqueueTenKeys(benchmark::State& state) { Enqueue(state, kSmallKeys); }
void BM_EnqueueTenThousandKeys(benchmark::State& state) { Enqueue(state, kLargeKeys); }

BENCHMARK(BM_SweepEmpty)->Iterations(200000);
BENCHMARK(BM_SweepTenThousand)->Iterations(200000);
BENCHMARK(BM_EnqueueTenKeys)->Iterations(kEnqueues);
BENCHMARK(BM_EnqueueTenThousandKeys)->Iterations(kEnqueues);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(argc, argv,
                                     {{"sweep, 10,000 unexpired / empty", "BM_SweepTenThousand/iterations:200000",
                                       "BM_SweepEmpty/iterations:200000"},
                                      {"enqueue, 10,000 keys / 10 keys", "BM_EnqueueTenThousandKeys/iterations:20000",
                                       "BM_EnqueueTenKeys/iterations:20000"}},
                                     "subject");
}
