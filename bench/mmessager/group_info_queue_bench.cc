// One step of the messenger's group-info queue with 10,000 groups waiting beside one step with a
// single group waiting: a step asks for the head group only, so the two should cost about the
// same. Aim: at most 2x. The group-chat manager speaks to a scripted wrapper that takes every
// request; no answer comes back, so between steps (outside the timing) its pending requests are
// dropped as a lost connection drops them: otherwise each request would meet the thousands left
// by the steps before (the manager looks through them for the same group), and the second
// measurement would pay for the first.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/mmessager/bench_messenger.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/mmessager/testing/MUCDoubles.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedMessagerUtil.h"
#include "outside/jvt/messenger_db.h"

namespace {

using Jvt::CStringW;
using ns_orva_messager::COrvaMessenger;
using ns_orva_messager::COrvaMessengerData;
using ns_orva_messager::MessengerMember;

constexpr int kQueued = 10000;
constexpr int kSteps = 5000;  // per measurement; the large queue never runs short
constexpr int32_t kType = 600;
const CStringW kMyJid = L"bench-group-queue@x";

// The product's messenger with its connection test answering yes (the XMPP wrapper is not
// signed on in the bench).
class ConnectedMessenger final : public COrvaMessenger {
 public:
  using COrvaMessenger::COrvaMessenger;
  bool IsConnectionGood() override { return true; }
};

struct Account {
  ~Account() {
    if (messenger) messenger->CleanupBeforeAppTerm();
  }
  ns_orva_messager::testing::ScriptedMessagerUtil util;
  ns_orva_messager::testing::ScriptedMUCWrapper xmpp;
  std::unique_ptr<ConnectedMessenger> messenger;
  std::vector<CStringW> large, single;
};

std::unique_ptr<Account>& Kept() {
  static std::unique_ptr<Account> kept;
  return kept;
}

CStringW GroupJid(const char* kind, int i) {
  return CStringW((std::wstring(kind, kind + std::char_traits<char>::length(kind)) + std::to_wstring(i) +
                   L"@conference.x").c_str());
}

Account& Prepared() {
  if (!Kept()) Kept() = std::make_unique<Account>();
  Account& a = *Kept();
  if (a.messenger) return a;
  a.messenger = std::make_unique<ConnectedMessenger>(ns_orva_messager::ProductionMessengerMemberFactory());
  mmessager_bench::SignIn(*a.messenger, a.util, kMyJid);
  auto* data = a.messenger->member_as<COrvaMessengerData>(MessengerMember::MessengerData);
  auto* muc = a.messenger->member_as<ns_orva_messager::CMUCMgr>(MessengerMember::MUCMgr);
  if (data == nullptr || muc == nullptr) return a;
  a.xmpp.connected = 1;
  muc->m_pWrapper = &a.xmpp;
  {
    Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
    for (int i = 0; i < kQueued + kSteps; ++i) {
      const CStringW jid = i < kQueued ? GroupJid("large", i) : GroupJid("single", i - kQueued);
      data->AddOrUpdateGroup(kMyJid, jid, L"G", L"-1", 0x10, 0);
      (i < kQueued ? a.large : a.single).push_back(jid);
    }
  }
  ns_orva_messager::IMUCSink& sink = *a.messenger;
  for (const CStringW& jid : a.large) sink.AddToPendingSyncGroupInfoList(jid, kType);
  return a;
}

ns_orva_messager::CMUCMgr* Muc(Account& a) {
  return a.messenger ? a.messenger->member_as<ns_orva_messager::CMUCMgr>(MessengerMember::MUCMgr) : nullptr;
}

void BM_StepOfTenThousand(benchmark::State& state) {
  Account& a = Prepared();
  ns_orva_messager::CMUCMgr* muc = Muc(a);
  if (!a.messenger || muc == nullptr || a.messenger->PendingSyncGroupInfoCount(kType) != kQueued) {
    state.SkipWithError("not queued");
  }
  for (auto _ : state) {
    state.PauseTiming();
    muc->NotifyXmppDisconnected();
    state.ResumeTiming();
    a.messenger->HandlePendingSyncGroupInfoList();
  }
  if (a.messenger->PendingSyncGroupInfoCount(kType) != static_cast<size_t>(kQueued - kSteps)) {
    state.SkipWithError("a step did not take exactly one group");
  }
}

void BM_StepOfOne(benchmark::State& state) {
  Account& a = Prepared();
  ns_orva_messager::CMUCMgr* muc = Muc(a);
  if (!a.messenger || muc == nullptr) state.SkipWithError("no messenger");
  ns_orva_messager::IMUCSink& sink = *a.messenger;
  // The large queue is put aside: only the one group of each step waits.
  a.messenger->ResetPendingSyncGroupInfoList();
  size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    muc->NotifyXmppDisconnected();
    sink.AddToPendingSyncGroupInfoList(a.single[next++ % a.single.size()], kType);
    state.ResumeTiming();
    a.messenger->HandlePendingSyncGroupInfoList();
  }
}

BENCHMARK(BM_StepOfTenThousand)->Iterations(kSteps);
BENCHMARK(BM_StepOfOne)->Iterations(kSteps);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv, {{"step, 10,000 queued / 1 queued", "BM_StepOfTenThousand/iterations:5000", "BM_StepOfOne/iterations:5000"}},
      "step", [] { Kept().reset(); });
}
