// The messenger's 100 ms heartbeat over a large signed-in account: 5,000 chat sessions, 20,000
// buddies, 1,000 pending client requests and 1,000 running read-count requests in the wrapper.
// Ticks with no step due and ticks that sort the sessions, on the fake clock so that each kind
// of tick is the one measured, beside a loop of as many empty virtual calls as one tick makes.
// Aim: a tick with no step due under 1 ms (median); both are also printed against the 16 ms
// frame budget.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/mmessager/bench_db.h"
#include "bench/mmessager/bench_messenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMXmppTrackers.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedMessagerUtil.h"
#include "platform/clock/clock.h"

namespace {

using Jvt::CStringW;
using ns_orva_messager::COrvaMessenger;
using ns_orva_messager::COrvaMessengerData;
using ns_orva_messager::MessengerMember;

constexpr int kSessions = 5000;
constexpr int kBuddies = 20000;
constexpr int kPendingRequests = 1000;
constexpr int kReadCountRequests = 1000;
// The virtual calls one tick makes through the members and the messenger's own overridable
// steps (wrapper, trackers, ticks of the later duties, the data's stamps, the queue test).
constexpr int kVirtualCallsPerTick = 24;
constexpr double kFrameBudgetSeconds = 0.016;
const CStringW kMyJid = L"bench-heartbeat@x";

// The application's utility answering what the tick asks (my JID, the token's age, the
// notification settings) without recording: a recorded call per tick would be measured and
// would grow without end over millions of ticks.
class QuietUtil : public ns_orva_messager::testing::ScriptedMessagerUtil {
 public:
  void MM_GetABBuddyText(Jvt::CStringW* out, int32_t) override {
    if (out != nullptr) *out = myJid;
  }
  int MM_IsDayOldSince() override { return 0; }
  ns_im_notification::NotificationSettingMgrImpl* MM_GetNotificationSettingMgr() override { return nullptr; }
};

struct Account {
  ~Account() {
    if (messenger) messenger->CleanupBeforeAppTerm();
  }
  std::optional<plat::clock::fake_clock> clock;
  QuietUtil util;
  std::unique_ptr<COrvaMessenger> messenger;
};

// Made once per run: the messenger as the product makes it, signed in on the bench's file. Torn
// down by main before the program's statics go (the messenger's clean-up still uses some).
std::unique_ptr<Account>& Kept() {
  static std::unique_ptr<Account> kept;
  return kept;
}

Account& Prepared() {
  if (!Kept()) Kept() = std::make_unique<Account>();
  Account& a = *Kept();
  if (a.messenger) return a;
  a.clock.emplace();
  a.messenger = std::make_unique<COrvaMessenger>(ns_orva_messager::ProductionMessengerMemberFactory());
  mmessager_bench::SignIn(*a.messenger, a.util, kMyJid);
  auto* data = a.messenger->member_as<COrvaMessengerData>(MessengerMember::MessengerData);
  if (data == nullptr) return a;
  for (int i = 0; i < kBuddies; ++i) {
    ns_orva_messager::BuddyInfo_s b;
    b.jid = CStringW(L"buddy" + std::to_wstring(i) + L"@x");
    data->DoAddBuddy(b);
  }
  for (int i = 0; i < kSessions; ++i) {
    int32_t created = 0;
    if (auto* s = data->GetOrCreateSession(created, CStringW(L"buddy" + std::to_wstring(i) + L"@x"))) {
      s->SetLastMessageTime(Jvt::Time::FromInternalValue(int64_t{1600000000000000} + int64_t{7919} * i % 100000000));
    }
  }
  if (auto* w = a.messenger->member_as<ns_orva_messager::COrvaMMXmppWrapper>(MessengerMember::XmppWrapper)) {
    for (int i = 0; i < kPendingRequests; ++i) {
      w->pendingRequests().AddPendingRequest(CStringW(L"req" + std::to_wstring(i)), ns_orva_messager::PendingRequest{});
    }
    if (auto* t = w->readCountTracker()) {
      for (int i = 0; i < kReadCountRequests; ++i) {
        ns_orva_messager::ReadCountIQRequest r;
        r.kind = 0;
        r.requestId = CStringW(L"rc" + std::to_wstring(i));
        r.sessionId = CStringW(L"buddy" + std::to_wstring(i) + L"@x");
        r.sendTime = Jvt::Time::Now();
        t->TrackRequest(r);
      }
    }
  }
  // The first ticks run the once-only and first-time steps; the measured ones find none due.
  for (int i = 0; i < 3; ++i) a.messenger->HeartBeat();
  a.util.calls.clear();
  return a;
}

void BM_TickNothingDue(benchmark::State& state) {
  Account& a = Prepared();
  if (!a.messenger) state.SkipWithError("no messenger");
  for (auto _ : state) a.messenger->HeartBeat();
}

void BM_TickWithSessionSort(benchmark::State& state) {
  Account& a = Prepared();
  if (!a.messenger) state.SkipWithError("no messenger");
  for (auto _ : state) {
    state.PauseTiming();
    a.messenger->MarkSessionsForSort();
    a.clock->advance_ms(3001);
    state.ResumeTiming();
    a.messenger->HeartBeat();
  }
}

struct Step {
  virtual ~Step() = default;
  virtual void Run() {}
};

void BM_EmptyVirtualCalls(benchmark::State& state) {
  std::unique_ptr<Step> step = std::make_unique<Step>();
  Step* volatile target = step.get();
  for (auto _ : state) {
    for (int i = 0; i < kVirtualCallsPerTick; ++i) target->Run();
  }
}

BENCHMARK(BM_TickNothingDue)->Repetitions(5);
BENCHMARK(BM_TickWithSessionSort)->Iterations(200);
BENCHMARK(BM_EmptyVirtualCalls);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::recording_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  bench::print_ratios(rep,
                      {{"tick, nothing due / empty calls", "BM_TickNothingDue/repeats:5", "BM_EmptyVirtualCalls"},
                       {"tick with sort / empty calls", "BM_TickWithSessionSort/iterations:200", "BM_EmptyVirtualCalls"}},
                      "tick");
  std::printf("\nper tick, against the 16 ms frame budget:\n");
  for (const char* name : {"BM_TickNothingDue/repeats:5", "BM_TickWithSessionSort/iterations:200"}) {
    const auto it = rep.seconds.find(name);
    if (it == rep.seconds.end()) continue;
    std::printf("  %-40s %10.3f us  %6.4f of 16 ms\n", name, it->second * 1e6, it->second / kFrameBudgetSeconds);
  }
  Kept().reset();
  benchmark::Shutdown();
  return 0;
}
