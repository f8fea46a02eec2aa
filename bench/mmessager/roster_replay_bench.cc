// Online presence held while the buddy groups load: 5,000 online buddies (half of them unknown
// to the messenger until the last page) arrive after the first of 10 buddy-group pages, through
// the wrapper's sinks into the messenger as the product makes it; the wrapper replays what it
// holds after every later page. Measured: the total time the replays spend in the messenger
// (every HandleOnlineBuddies after the first delivery), beside one HandleOnlineBuddies of the
// same 5,000 items on an account that knows them all. Aim: at most 3x the anchor.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/mmessager/bench_db.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedMessagerUtil.h"

namespace {

using Clock = std::chrono::steady_clock;
using Jvt::CStringW;
using ns_orva_messager::COrvaMessenger;
using ns_orva_messager::COrvaMessengerData;
using ns_orva_messager::MessengerMember;

constexpr int kOnline = 5000;
constexpr int kPages = 10;

CStringW BuddyJid(int i) { return CStringW(L"online" + std::to_wstring(i) + L"@x"); }

// The messenger as the product makes it, timing what the wrapper hands its online-buddy slot.
class TimedMessenger final : public COrvaMessenger {
 public:
  TimedMessenger() : COrvaMessenger(ns_orva_messager::ProductionMessengerMemberFactory()) {}
  void HandleOnlineBuddies(const std::vector<tqn_xmpp::XmppPresenceItem>& items,
                           std::vector<CStringW>& outJids) override {
    const auto t0 = Clock::now();
    COrvaMessenger::HandleOnlineBuddies(items, outJids);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    ++calls;
    if (calls > 1) replaySeconds += s;
    processed += outJids.size();
  }
  int calls = 0;
  double replaySeconds = 0;
  size_t processed = 0;
};

struct Account {
  explicit Account(const CStringW& jid) {
    mmessager_bench::OpenDb(jid);
    messenger = std::make_unique<TimedMessenger>();
    util.myJid = jid;
    messenger->SetupAfterAppInit(&util, nullptr, nullptr, nullptr);
    ns_orva_messager::WebLoginInfo_s info;
    info.myJid = jid;
    messenger->PrepareAfterWebLogin();
    messenger->InitWithLoginInfo(info);
  }
  ~Account() {
    messenger->CleanupBeforeAppTerm();
    messenger.reset();
    Jvt::msgdb::instance()->SignOff();
  }
  COrvaMessengerData* data() const { return messenger->member_as<COrvaMessengerData>(MessengerMember::MessengerData); }
  ns_orva_messager::COrvaMMXmppWrapper* wrapper() const {
    return messenger->member_as<ns_orva_messager::COrvaMMXmppWrapper>(MessengerMember::XmppWrapper);
  }
  void Know(int from, int to) {
    for (int i = from; i < to; ++i) {
      ns_orva_messager::BuddyInfo_s b;
      b.jid = BuddyJid(i);
      data()->DoAddBuddy(b);
    }
  }
  ns_orva_messager::testing::ScriptedMessagerUtil util;
  std::unique_ptr<TimedMessenger> messenger;
};

std::vector<tqn_xmpp::XmppPresenceItem> OnlineItems() {
  std::vector<tqn_xmpp::XmppPresenceItem> items;
  items.reserve(kOnline);
  for (int i = 0; i < kOnline; ++i) {
    tqn_xmpp::XmppPresenceItem item;
    item.jid = BuddyJid(i);
    item.resource = L"OrvaChat_pc";
    item.presence = 1 + i % 4;
    items.push_back(item);
  }
  return items;
}

// A page's group; the last page's lists the buddies unknown until then.
tqn_xmpp::XmppBuddyGroup Page(int n) {
  tqn_xmpp::XmppBuddyGroup g;
  g.groupId = CStringW(L"g" + std::to_wstring(n));
  g.name = CStringW(L"Group " + std::to_wstring(n) + L"##2##g" + std::to_wstring(n));
  g.version = L"1";
  g.type = 2;
  if (n == kPages) {
    for (int i = kOnline / 2; i < kOnline; ++i) {
      tqn_xmpp::XmppBuddyGroupMember m;
      m.jid = BuddyJid(i);
      m.displayName = L"Member";
      g.members.push_back(m);
      g.buddies.push_back(m.jid);
    }
  }
  return g;
}

void BM_ReplayWhileGroupsLoad(benchmark::State& state) {
  const std::vector<tqn_xmpp::XmppPresenceItem> items = OnlineItems();
  std::vector<tqn_xmpp::XmppBuddyGroup> pages;
  for (int n = 1; n <= kPages; ++n) pages.push_back(Page(n));
  int run = 0;
  for (auto _ : state) {
    // An account of its own each time: the file keeps what a run stored.
    Account a(CStringW(L"bench-replay-" + std::to_wstring(++run) + L"@x"));
    a.Know(0, kOnline / 2);
    auto* w = a.wrapper();
    if (w == nullptr) {
      state.SkipWithError("no wrapper");
      return;
    }
    const auto t0 = Clock::now();
    w->OnOrvaBuddyGroups({pages[0]}, 0, L"run:1", 1);
    w->OnOrvaOnlineBuddies(items);
    for (int n = 2; n <= kPages; ++n) {
      w->OnOrvaBuddyGroups({pages[n - 1]}, 0, n == kPages ? CStringW() : CStringW(L"run:" + std::to_wstring(n)), 1);
    }
    const double road = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!w->onlinePresenceCache().empty() || w->groupsComplete() == 0) {
      state.SkipWithError("the run did not complete");
      return;
    }
    std::printf("replay: %d deliveries, %zu buddies processed, replays %.3f ms, whole road %.3f ms\n",
                a.messenger->calls, a.messenger->processed, a.messenger->replaySeconds * 1e3, road * 1e3);
    state.SetIterationTime(a.messenger->replaySeconds);
  }
}

void BM_OneDeliveryOfAllKnown(benchmark::State& state) {
  const std::vector<tqn_xmpp::XmppPresenceItem> items = OnlineItems();
  int run = 0;
  for (auto _ : state) {
    Account a(CStringW(L"bench-anchor-" + std::to_wstring(++run) + L"@x"));
    a.Know(0, kOnline);
    std::vector<CStringW> processed;
    const auto t0 = Clock::now();
    a.messenger->COrvaMessenger::HandleOnlineBuddies(items, processed);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (processed.size() != static_cast<size_t>(kOnline)) {
      state.SkipWithError("not every buddy processed");
      return;
    }
    state.SetIterationTime(s);
  }
}

BENCHMARK(BM_ReplayWhileGroupsLoad)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneDeliveryOfAllKnown)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(
      argc, argv,
      {{"replays / one delivery (aim <= 3)", "BM_ReplayWhileGroupsLoad/iterations:3/manual_time",
        "BM_OneDeliveryOfAllKnown/iterations:3/manual_time"}},
      "replay");
}
