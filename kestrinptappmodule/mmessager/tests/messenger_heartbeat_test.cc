// The messenger's heartbeat on the fake clock: its steps in their order, and each timed step's
// rule (the deferred store, the availability-alert query, the sync hub, the session sort, the
// metrics, the end-to-end sign-off, the send-failed refresh, the group-info queue).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "kestrinptappmodule/mmessager/testing/UcsWrapperFixture.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/testing.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;
using testing::MessengerUser;

// A sync service that notes each periodic step into a list it is given.
class CountingService : public ns_orva_syncer::SyncableService {
 public:
  CountingService(std::vector<std::string>* calls, std::string name) : calls_(calls), name_(std::move(name)) {}
  int32_t ApplyServerChanges(const ns_orva_syncer::SyncChangeList&) override { return 1; }
  int32_t ApplyLocalChanges(const ns_orva_syncer::SyncChangeList&) override { return 1; }
  ns_orva_syncer::SyncEntityList GetEntities(int32_t) override { return {}; }
  int32_t SyncIfDue() override {
    calls_->push_back(name_);
    return 0;
  }
  int32_t StoreNow() override { return 0; }
  void ResetState() override {}

 private:
  std::vector<std::string>* calls_;
  std::string name_;
};

// A broker that counts its submissions.
class CountingBroker : public MetricsCacheBroker {
 public:
  int SubmitMetricsDataIfNeeded() override {
    ++submits;
    return 1;
  }
  int submits = 0;
};

class MessengerHeartbeatTest : public testing::MessengerFixture {
 protected:
  void SetUp() override { UseFakeClock(); }

  // A signed-in user whose IM data knows its JID, with the metrics broker given.
  MessengerUser& Started(MetricsCacheBroker* broker = nullptr) {
    MessengerUser& u = AddUser("hb");
    u.Use();
    u.messenger->SetupAfterAppInit(&u.util, nullptr, nullptr, broker);
    WebLoginInfo_s info;
    info.myJid = u.jid;
    u.messenger->PrepareAfterWebLogin();
    u.messenger->InitWithLoginInfo(info);
    u.path = Jvt::msgdb::path_for_tests();
    u.messenger->SetMsgUI(&u.ui);
    u.ui.calls.clear();
    return u;
  }
  static void Beat(MessengerUser& u) {
    u.Use();
    u.messenger->HeartBeat();
  }
  static void Connect(MessengerUser& u, int32_t state = 1) {
    ASSERT_NE(nullptr, u.client);
    u.client->connectionState = state;
  }
  // The wrapper learns at sign-on that the server keeps availability alerts.
  static void AlertsSupported(MessengerUser& u) {
    u.wrapper()->OnSignOn(Jvt::Time(), tqn_xmpp::kOptAvailabilityAlerts, tqn_xmpp::NText(), {});
    u.messenger->calls.clear();
  }
  static SyncableServiceHub* InstallHub(MessengerUser& u) {
    auto* hub = new SyncableServiceHub();
    u.messenger->set_member(M::SyncableServiceHub,
                            {hub, [](void* p) { delete static_cast<SyncableServiceHub*>(p); }});
    return hub;
  }
  static int Count(const std::vector<std::string>& calls, const std::string& name) {
    int n = 0;
    for (const std::string& c : calls) n += c == name ? 1 : 0;
    return n;
  }
  void AdvanceMs(uint64_t ms) { clock_->advance_ms(ms); }
  // Moves the wall clock alone (the monotonic ticks stay).
  void WallStep(int64_t us) { clock_->set_real_time_us(plat::clock::real_time_us() + us); }

  // Outlives the users: a connected messenger submits its metrics once more at its clean-up.
  CountingBroker broker_;
};

TEST_F(MessengerHeartbeatTest, NothingRunsWhileMyJidIsEmpty) {
  MessengerUser& bare = AddUser("bare");  // never signed in: the IM data knows nobody
  Beat(bare);
  EXPECT_TRUE(bare.messenger->calls.empty());

  MessengerUser& u = Started();
  u.util.myJid = L"";
  u.messenger->pendingGroupInfoDue = true;
  for (int i = 0; i < 3; ++i) {
    Beat(u);
    AdvanceMs(10000);
  }
  EXPECT_TRUE(u.messenger->calls.empty());
  EXPECT_TRUE(u.ui.calls.empty());
  EXPECT_EQ(0, u.messenger->GetSendFailedRefreshFlag());
}

TEST_F(MessengerHeartbeatTest, StepsRunInTheirOrder) {
  MessengerUser& u = Started();
  Connect(u);
  AlertsSupported(u);
  SyncableServiceHub* hub = InstallHub(u);
  CountingService service(&u.messenger->calls, "SyncIfDue");
  ASSERT_TRUE(hub->AddService(SyncableServiceHub::kSingleServices, &service));
  u.messenger->SetSignInTime(Jvt::Time::Now() - Jvt::TimeDelta::FromSeconds(10));
  u.messenger->AvailableAlertRetry() = {1, 0, Jvt::Time::Now() - Jvt::TimeDelta::FromSeconds(30), 1};
  u.messenger->pendingGroupInfoDue = true;

  Beat(u);
  const std::vector<std::string> expected = {
      "SyncSavedSessionsTick",   "SyncBlockListTick",         "FetchMsgEraseTimeTick",
      "DeleteOutdatedHistoryTick", "CheckWillExpirePresence", "ContactCacheTimerTick",
      "RecentChatsHeartbeat",    "RunIMDataDeferredStore",    "MicroService_QueryAvailableAlert",
      "SyncIfDue",               "IsPendingSyncGroupInfoDue", "HandlePendingSyncGroupInfoList",
  };
  // The wrapper's own upkeep (step 2) may reach the messenger too; the steps keep their order.
  std::vector<std::string> steps;
  for (const std::string& c : u.messenger->calls) {
    if (std::find(expected.begin(), expected.end(), c) != expected.end()) steps.push_back(c);
  }
  EXPECT_EQ(expected, steps);
}

// More than 2 whole seconds after the sign-in; an unset or future sign-in time waits.
TEST_F(MessengerHeartbeatTest, DeferredStoreWaitsForTheSignIn) {
  MessengerUser& u = Started();
  struct Row {
    const char* what;
    bool set;
    int64_t agoMs;
    int runs;
  };
  const Row rows[] = {
      {"not set", false, 0, 0},         {"2 s ago", true, 2000, 0},     {"2.999 s ago", true, 2999, 0},
      {"3 s ago", true, 3000, 1},       {"an hour ago", true, 3600000, 1}, {"in the future", true, -5000, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    u.messenger->calls.clear();
    u.messenger->SetSignInTime(r.set ? Jvt::Time::Now() - Jvt::TimeDelta::FromMilliseconds(r.agoMs) : Jvt::Time());
    Beat(u);
    EXPECT_EQ(r.runs, u.messenger->count("RunIMDataDeferredStore"));
  }
}

// The repeated alert fetch: only where the server keeps alerts and the list of this sign-on was
// asked for, 30 s after the result (at once for a result time in the future), at most 3 times;
// the notifier keeps the request id.
TEST_F(MessengerHeartbeatTest, AlertQueryAtMostThreeTimesThirtySecondsApart) {
  MessengerUser& u = Started();
  auto* alerts = u.messenger->member_as<AvailableAlertNotifier>(M::AvailableAlertNotifier);
  ASSERT_NE(nullptr, alerts);
  u.messenger->AvailableAlertRetry() = {1, 0, Jvt::Time::Now() - Jvt::TimeDelta::FromSeconds(60), 1};
  Beat(u);
  EXPECT_EQ(0, u.messenger->count("MicroService_QueryAvailableAlert"));  // no server support

  AlertsSupported(u);
  u.messenger->AvailableAlertRetry().listSynced = 0;
  Beat(u);
  EXPECT_EQ(0, u.messenger->count("MicroService_QueryAvailableAlert"));  // the list not synced
  u.messenger->AvailableAlertRetry().listSynced = 1;
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE(round);
    u.messenger->AvailableAlertRetry().wanted = 1;
    u.messenger->AvailableAlertRetry().resultTime = Jvt::Time::Now();
    AdvanceMs(29999);
    Beat(u);
    EXPECT_EQ(std::min(round - 1, 3), u.messenger->count("MicroService_QueryAvailableAlert"));
    AdvanceMs(1);
    Beat(u);
    Beat(u);
    EXPECT_EQ(std::min(round, 3), u.messenger->count("MicroService_QueryAvailableAlert"));
  }
  EXPECT_EQ(3, u.messenger->AvailableAlertRetry().count);
  EXPECT_EQ(Jvt::CStringW(L"alert-request"), alerts->GetFetchReqId());

  // A result time in the future is due at once; a failed query is counted all the same.
  u.messenger->AvailableAlertRetry() = {1, 0, Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(600), 1};
  u.messenger->alertQueryResult = 0;
  alerts->SetFetchReqId(L"kept");
  Beat(u);
  EXPECT_EQ(4, u.messenger->count("MicroService_QueryAvailableAlert"));
  EXPECT_EQ(0, u.messenger->AvailableAlertRetry().wanted);
  EXPECT_EQ(1, u.messenger->AvailableAlertRetry().count);
  EXPECT_EQ(Jvt::CStringW(L"kept"), alerts->GetFetchReqId());
}

TEST_F(MessengerHeartbeatTest, HubTickedOnlyWhileConnected) {
  MessengerUser& u = Started();
  std::vector<std::string> ticks;
  SyncableServiceHub* hub = InstallHub(u);
  CountingService single(&ticks, "single"), pushed(&ticks, "pushed"), both(&ticks, "both");
  hub->AddService(SyncableServiceHub::kSingleServices, &single);
  hub->AddService(SyncableServiceHub::kPrivateStoreServices, &pushed);
  hub->AddService(SyncableServiceHub::kSingleServices, &both);
  hub->AddService(SyncableServiceHub::kPrivateStoreServices, &both);
  Beat(u);
  EXPECT_TRUE(ticks.empty());
  Connect(u);
  Beat(u);
  EXPECT_EQ(1, Count(ticks, "single"));
  EXPECT_EQ(1, Count(ticks, "pushed"));
  EXPECT_EQ(2, Count(ticks, "both"));  // once per registry
  // The first registry's services before the second's.
  EXPECT_EQ("pushed", ticks.back() == "both" ? ticks[ticks.size() - 2] : ticks.back());
  Connect(u, 0);
  ticks.clear();
  Beat(u);
  EXPECT_TRUE(ticks.empty());
}

// In the contact-service mode the heartbeat syncs the groups a push named, once the sync the
// XMPP side asked for (from the saved context) has finished.
TEST_F(MessengerHeartbeatTest, TheContactServiceWrapperSyncsPushedGroupsOnTheHeartbeat) {
  outside::websvc::WebService ws;
  testing::ucs::ContactService service(ws);
  PTApp_SetServicesTestOverride(true, &ws, nullptr);
  struct OverrideOff {
    ~OverrideOff() { PTApp_SetServicesTestOverride(false, nullptr, nullptr); }
  } off;
  MessengerUser& u = Started();
  u.messenger->SetBuddyGroupSyncMode(2);
  auto* ucs = u.messenger->member_as<COrvaUcsWrapper>(M::UcsWrapper);
  ASSERT_NE(nullptr, ucs);
  ucs->SetUserGroup({L"g1", L"g2"}, L"me");
  ASSERT_NE(0, u.messenger->member_as<COrvaMessengerData>(M::MessengerData)
                   ->SyncGroupBuddies_SaveCursorContext(L"{\"trackid\":\"T\",\"cursor\":2,\"groups\":[{\"groupId\":\"g2\"}]}"));
  u.messenger->SyncBuddyGroupVersionsFromUcs();
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  for (int i = 0; i < 12; ++i) loop->RunOnce(0);
  // The saved page first, then the full sync it ends with.
  EXPECT_EQ(service.Asked(), (std::vector<std::string>{"cursor=2 versions=g2//", "cursor=0 versions=g1//,g2//"}));
  ucs->OnPushData(kBuddyGroupPushCategory, L"{\"encoding\":\"json\",\"event\":{\"type\":1,\"groups\":[\"g1\"]}}");
  Beat(u);
  EXPECT_EQ(service.Asked().size(), 3u);
  EXPECT_EQ(service.Asked().back(), "cursor=0 versions=g1//");
  EXPECT_TRUE(ucs->pendingSyncGroups().empty());
  for (int i = 0; i < 12; ++i) loop->RunOnce(0);
}

class SessionSortTest : public MessengerHeartbeatTest {
 protected:
  // Two sessions of known buddies with nothing to tell them apart: every sort reports a change.
  void AddTwoSessions(MessengerUser& u) {
    auto* data = u.messenger->member_as<COrvaMessengerData>(M::MessengerData);
    ASSERT_NE(nullptr, data->GetMsgDB());
    for (const wchar_t* peer : {L"p1@core.invalid", L"p2@core.invalid"}) {
      orva_data::BuddyDBRecord_s b;
      b.jid = peer;
      ASSERT_TRUE(data->GetMsgDB()->SaveBuddy(b));
    }
    data->ReadData_Buddies();
    for (const wchar_t* peer : {L"p1@core.invalid", L"p2@core.invalid"}) {
      int32_t created = 0;
      ASSERT_NE(nullptr, data->GetOrCreateSession(created, peer));
    }
  }
};

// Not after 2,999 ms; once after 3,001 ms however often it was marked; a future mark at once.
TEST_F(SessionSortTest, SortsMoreThanThreeSecondsAfterTheMark) {
  MessengerUser& u = Started();
  AddTwoSessions(u);
  const Jvt::Time first = u.messenger->MarkSessionsForSort();
  AdvanceMs(1000);
  EXPECT_EQ(first, u.messenger->MarkSessionsForSort());  // later marks keep the first
  AdvanceMs(1999);
  Beat(u);
  EXPECT_EQ(0, u.ui.count("Indicate_SessionListSorted"));
  u.messenger->MarkSessionsForSort();
  AdvanceMs(2);
  Beat(u);
  Beat(u);
  EXPECT_EQ(1, u.ui.count("Indicate_SessionListSorted"));
  AdvanceMs(5000);
  Beat(u);
  EXPECT_EQ(1, u.ui.count("Indicate_SessionListSorted"));  // no mark, no sort

  u.messenger->MarkSessionsForSort();
  WallStep(-10000000);  // the mark now lies in the future
  Beat(u);
  EXPECT_EQ(2, u.ui.count("Indicate_SessionListSorted"));
}

TEST_F(SessionSortTest, NoSlotWhenTheOrderStays) {
  MessengerUser& u = Started();  // no sessions: nothing to reorder
  u.messenger->MarkSessionsForSort();
  AdvanceMs(3001);
  Beat(u);
  EXPECT_EQ(0, u.ui.count("Indicate_SessionListSorted"));
  // The mark was taken all the same: a new one starts a new wait.
  AddTwoSessions(u);
  u.messenger->MarkSessionsForSort();
  Beat(u);
  EXPECT_EQ(0, u.ui.count("Indicate_SessionListSorted"));
  u.messenger->SetMsgUI(nullptr);
  AdvanceMs(3001);
  Beat(u);  // sorted without a sink to tell
  u.messenger->SetMsgUI(&u.ui);
  Beat(u);
  EXPECT_EQ(0, u.ui.count("Indicate_SessionListSorted"));
}

// Submitted more than the interval after the last submission, while connected; never for a
// negative elapsed time; each new interval a multiple of 5 within 300-600.
TEST_F(MessengerHeartbeatTest, MetricsAfterTheInterval) {
  CountingBroker& broker = broker_;
  MessengerUser& u = Started(&broker);
  auto* data = u.messenger->member_as<COrvaMessengerData>(M::MessengerData);
  Connect(u);
  Beat(u);
  EXPECT_EQ(0, broker.submits);  // no metrics time yet

  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    const int32_t interval = u.messenger->GetMetricsInterval();
    ASSERT_EQ(0, interval % 5);
    ASSERT_GE(interval, 300);
    ASSERT_LE(interval, 600);
    u.messenger->SetMetricsTime(Jvt::Time::MM_Now());
    AdvanceMs(static_cast<uint64_t>(interval) * 1000);
    Beat(u);
    EXPECT_EQ(round - 1, broker.submits);  // exactly the interval is not more than it
    AdvanceMs(1);
    Beat(u);
    EXPECT_EQ(round, broker.submits);
    EXPECT_EQ(Jvt::Time::MM_Now(), u.messenger->GetMetricsTime());
    EXPECT_EQ(Jvt::Time::MM_Now().ToInternalValue(), data->GetSavedMetricsTime());
  }

  // A clock set back: the elapsed time is negative, nothing goes.
  u.messenger->SetMetricsTime(Jvt::Time::MM_Now() + Jvt::TimeDelta::FromSeconds(3600));
  AdvanceMs(700000);
  Beat(u);
  EXPECT_EQ(20, broker.submits);

  // Not connected: waits, then goes once connected.
  u.messenger->SetMetricsTime(Jvt::Time::MM_Now() - Jvt::TimeDelta::FromSeconds(700));
  Connect(u, 0);
  Beat(u);
  EXPECT_EQ(20, broker.submits);
  Connect(u);
  Beat(u);
  EXPECT_EQ(21, broker.submits);
}

TEST_F(MessengerHeartbeatTest, E2EAutoSignOffWhenTheContextAsks) {
  MessengerUser& u = Started();
  auto* e2e = u.messenger->member_as<CMSGE2EContext>(M::E2EContext);
  ASSERT_NE(nullptr, e2e);
  e2e->autologoffMinutes = 5;
  struct Row {
    const char* what;
    int32_t setting;
    int64_t idleMinutes;
    int signOffs;
  };
  const Row rows[] = {
      {"setting off", 0, 10, 0},
      {"idle less than the limit", 1, 4, 0},
      {"idle past the limit", 1, 6, 1},
      {"clock set back", 1, -1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    u.ui.calls.clear();
    u.messenger->e2eSetting = r.setting;
    e2e->lastActivityTime = Jvt::Time::Now() - Jvt::TimeDelta::FromMinutes(r.idleMinutes);
    Beat(u);
    Beat(u);  // the context's answer restarts its idle time
    EXPECT_EQ(r.signOffs, u.ui.count("Indicate_E2EAutoSignOff"));
  }
}

// Raised at once, then every 10 seconds; a refresh time in the future is due.
TEST_F(MessengerHeartbeatTest, SendFailedRefreshEveryTenSeconds) {
  MessengerUser& u = Started();
  Beat(u);
  EXPECT_EQ(1, u.messenger->GetSendFailedRefreshFlag());
  u.messenger->ClearSendFailedRefreshFlag();
  AdvanceMs(9999);
  Beat(u);
  EXPECT_EQ(0, u.messenger->GetSendFailedRefreshFlag());
  AdvanceMs(1);
  Beat(u);
  EXPECT_EQ(1, u.messenger->GetSendFailedRefreshFlag());
  u.messenger->ClearSendFailedRefreshFlag();
  WallStep(-5000000);
  Beat(u);
  EXPECT_EQ(1, u.messenger->GetSendFailedRefreshFlag());
}

// The auto-accept line: only while the group exists and is empty, once per tick.
TEST_F(MessengerHeartbeatTest, EmptyAutoAcceptGroupIsLogged) {
  MessengerUser& u = Started();
  auto* data = u.messenger->member_as<COrvaMessengerData>(M::MessengerData);
  int lines = 0;
  outside::jvt::testing::set_log_capture([&lines](int level, const char* line) {
    if (level == 1 && std::string(line).find("[COrvaMessenger::HeartBeat] no AutoAcceptBuddies.") != std::string::npos)
      ++lines;
  });
  struct CaptureOff {
    ~CaptureOff() { outside::jvt::testing::set_log_capture(nullptr); }
  } off;  // also when an assertion ends the test early
  Beat(u);
  EXPECT_EQ(0, lines);  // no group
  ASSERT_NE(nullptr, data->GetAutoAcceptBuddyGroup(1));
  Beat(u);
  Beat(u);
  EXPECT_EQ(2, lines);
  orva_data::BuddyDBRecord_s b;
  b.jid = L"auto@core.invalid";
  ASSERT_TRUE(data->GetMsgDB()->SaveBuddy(b));
  data->ReadData_Buddies();
  ASSERT_TRUE(data->AddBuddyToAutoAccept(b.jid));
  Beat(u);
  EXPECT_EQ(2, lines);
}

// At most once per 1,000 ms of monotonic time, whatever the wall clock does.
TEST_F(MessengerHeartbeatTest, ProgressOncePerSecondOfMonotonicTime) {
  MessengerUser& u = Started();
  auto* transfers = u.messenger->member_as<COrvaFileTransferManager>(M::FileTransferManager);
  ASSERT_NE(nullptr, transfers);
  transfers->AddDownloadByUrlTransfer(L"url-1");
  uint64_t done = 0;
  for (int tick = 0; tick <= 35; ++tick) {  // 3,500 ms of ticks, the wall clock going back
    transfers->OnDownloadingProgress(L"url-1", 1000000, done += 1000);
    Beat(u);
    AdvanceMs(100);
    WallStep(-300000);
  }
  EXPECT_EQ(4, u.messenger->count("OnDownloadByUrlProgress"));  // at 0, 1,000, 2,000, 3,000 ms
}

// The queue's timer test on every tick; the queue handled only when it answers true.
TEST_F(MessengerHeartbeatTest, GroupInfoQueueOnlyWhenDue) {
  MessengerUser& u = Started();
  for (bool due : {false, true, false, true, true}) {
    u.messenger->pendingGroupInfoDue = due;
    Beat(u);
  }
  EXPECT_EQ(5, u.messenger->count("IsPendingSyncGroupInfoDue"));
  EXPECT_EQ(3, u.messenger->count("HandlePendingSyncGroupInfoList"));
}

}  // namespace
}  // namespace ns_orva_messager
