// The messenger's option queries, forwarding slots and sync-service registration, on the test
// user's signed-in messenger.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerListeners.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;
using Jvt::CStringW;

class ServiceOpsTest : public testing::ServiceLayerFixture {};

// The sign-in option queries over the record's settings flag, word flag and bits: every query's
// answer per row (0001 ignores the settings flag; 0080 and 0100 answer 2 when set).
TEST_F(ServiceOpsTest, SignInOptionQueriesFollowTheRecord) {
  using Q = int32_t (COrvaMessenger::*)();
  const std::vector<std::pair<const char*, Q>> queries = {
      {"0001", &COrvaMessenger::GetSignInOption0001}, {"0002", &COrvaMessenger::GetSignInOption0002},
      {"0004", &COrvaMessenger::GetSignInOption0004}, {"0008", &COrvaMessenger::GetSignInOption0008},
      {"0010", &COrvaMessenger::GetSignInOption0010}, {"0020", &COrvaMessenger::GetSignInOption0020},
      {"0080", &COrvaMessenger::GetSignInOption0080}, {"0100", &COrvaMessenger::GetSignInOption0100},
      {"0200", &COrvaMessenger::GetSignInOption0200}, {"0400", &COrvaMessenger::GetSignInOption0400}};
  struct Row {
    bool settings, wordPresent;
    uint32_t word;
    std::vector<int32_t> answers;  // in the order of `queries`
  } rows[] = {
      {false, false, 0x7ff, {2, 2, 2, 2, 2, 2, 1, 1, 2, 2}},
      {true, false, 0x7ff, {2, 2, 2, 2, 2, 2, 1, 1, 2, 2}},
      {false, true, 0x7ff, {1, 2, 2, 2, 2, 2, 1, 1, 2, 2}},
      {true, true, 0x7ff, {1, 1, 1, 1, 1, 1, 2, 2, 1, 1}},
      {true, true, 0x0, {2, 2, 2, 2, 2, 2, 1, 1, 2, 2}},
      {true, true, 0x1, {1, 2, 2, 2, 2, 2, 1, 1, 2, 2}},
      {true, true, 0x80, {2, 2, 2, 2, 2, 2, 2, 1, 2, 2}},
      {true, true, 0x410, {2, 2, 2, 2, 1, 2, 1, 1, 2, 1}},
  };
  for (const Row& r : rows) {
    SignInOptionRecord_s o;
    o.settingsPresent = r.settings;
    o.optionWordPresent = r.wordPresent;
    o.optionWord = r.word;
    messenger().SetSignInOptions(o);
    std::vector<int32_t> got;
    for (const auto& q : queries) got.push_back((messenger().*(q.second))());
    EXPECT_EQ(r.answers, got) << "settings " << r.settings << " word " << r.wordPresent << " 0x" << std::hex << r.word;
  }
  EXPECT_EQ(static_cast<const void*>(&messenger().GetSignInOptions().subRecord), static_cast<const void*>(messenger().GetSignInOptionRecord()));
}

// The account and policy queries over the application link, its options-loaded flag, the
// account option word, the flags cached in the database, the web-policy and profile words.
TEST_F(ServiceOpsTest, AccountAndPolicyQueriesFollowTheirSources) {
  struct Row {
    const char* name;
    bool link;
    int loaded;
    uint64_t account;
    int64_t cached;
    uint64_t policy;
    uint64_t profile;
    // 4000, High100000, 0200, WebPolicy08, FileTransferPolicy, Profile10000000
    std::vector<int32_t> answers;
  } rows[] = {
      {"nothing set, loaded", true, 1, 0, 0, 0, 0, {1, 1, 1, 2, 1, 0}},
      {"account bits, loaded", true, 1, 0x4000 | 0x200 | (0x100000ull << 32), 0, 0, 0, {2, 2, 2, 2, 1, 0}},
      {"cached bits ignored once loaded", true, 1, 0, 0x4000 | (0x100000ll << 32), 0, 0, {1, 1, 1, 2, 1, 0}},
      {"not loaded: cached bits", true, 0, 0, 0x4000 | (0x100000ll << 32), 0, 0, {2, 2, 1, 2, 1, 0}},
      {"not loaded: account word ignored", true, 0, 0x4000 | (0x100000ull << 32), 0, 0, 0, {1, 1, 1, 2, 1, 0}},
      {"policy bits, loaded", true, 1, 0, 0, 0x8 | 0x20, 0, {1, 1, 1, 1, 2, 0}},
      {"policy bits, not loaded", true, 0, 0, 0, 0x8 | 0x20, 0, {1, 1, 1, 2, 1, 0}},
      {"profile bit", true, 0, 0, 0, 0, 1ull << 60, {1, 1, 1, 2, 1, 2}},
      {"no application link, cached bits", false, 1, 0x4000, 0x4000, 0x8 | 0x20, 1ull << 60, {2, 1, 1, 2, 1, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    me().util.optionsLoaded = r.loaded;
    me().util.accountOptionWord = r.account;
    me().util.webPolicyWord = r.policy;
    me().util.profileOptionWord = r.profile;
    ASSERT_NE(0, data()->SaveMyOptionFlags(r.cached));
    messenger().SetupAfterAppInit(r.link ? &me().util : nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.answers, (std::vector<int32_t>{messenger().GetAccountOption4000(), messenger().GetAccountOptionHigh100000(),
                                               messenger().GetAccountOption0200(), messenger().GetWebPolicy08(),
                                               messenger().GetFileTransferPolicy(),
                                               // TestMessenger fakes this one for the core's suites.
                                               messenger().COrvaMessenger::GetProfileOption10000000()}));
  }
}

// The retention text: three numbers and the history erase time, -1 first for nothing, missing
// parts and unreadable text as 0, the 64-bit extremes kept.
TEST_F(ServiceOpsTest, MessageRetentionInfoReadsTheNumberText) {
  const int64_t erase = messenger().member_as<OutdatedHistoryData>(M::OutdatedHistoryData)->GetEraseTime();
  struct Row {
    bool present;
    const char* text;
    int32_t answer;
    int64_t v1, v2, v3;
  } rows[] = {
      {true, "12;34;56", 1, 12, 34, 56},
      {true, "-1;2;3", 0, 7, 7, 7},
      {true, "5;6", 1, 5, 6, 0},
      {true, "", 0, 7, 7, 7},
      {false, "1;2;3", 0, 7, 7, 7},
      {true, "a;b;c", 1, 0, 0, 0},
      {true, "9223372036854775807;-9223372036854775808;1;2", 1, INT64_MAX, INT64_MIN, 1},
      {true, "9223372036854775808;0;0", 1, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    SignInOptionRecord_s o;
    o.numberTextPresent = r.present;
    o.numberText = r.text;
    messenger().SetSignInOptions(o);
    MessageRetentionInfo_s info{7, 7, 7, 7};
    EXPECT_EQ(r.answer, messenger().GetMessageRetentionInfo(info));
    EXPECT_EQ(r.v1, info.value1);
    EXPECT_EQ(r.v2, info.value2);
    EXPECT_EQ(r.v3, info.value3);
    EXPECT_EQ(r.answer == 1 ? erase : 7, info.eraseTime);
  }
}

// The forwarding slots with their targets and without them.
TEST_F(ServiceOpsTest, ForwardersAnswerTheirTargetOrNothing) {
  // The two-word record: both set and different, or nothing.
  struct Words {
    int32_t a, b, answer;
  } words[] = {{3, 4, 1}, {0, 4, 0}, {3, 0, 0}, {5, 5, 0}};
  for (const Words& w : words) {
    messenger().SetTwoWords(w.a, w.b);
    int32_t first = -1, second = -1;
    EXPECT_EQ(w.answer, messenger().GetTwoWords(first, second)) << w.a << "," << w.b;
    EXPECT_EQ(w.answer == 1 ? w.a : -1, first);
    EXPECT_EQ(w.answer == 1 ? w.b : -1, second);
  }
  EXPECT_EQ(nullptr, messenger().GetMessageFile(L"", L"m"));
  EXPECT_EQ(nullptr, messenger().GetMessageFile(L"s@svc.invalid", L""));
  EXPECT_EQ(nullptr, messenger().GetMessageFile(L"s@svc.invalid", L"unknown"));
  EXPECT_FALSE(messenger().IsBuddyInMyOrgUnit(L""));
  std::vector<IOrvaBuddy*> robots;
  EXPECT_EQ(1, messenger().GetAllRobotBuddies(robots));
  // The places appended after the interface's fixed ones, reached through the table.
  IOrvaMessenger& table = messenger();
  std::vector<CStringW> sessions;
  EXPECT_EQ(1, table.GetBuddySessions(sessions));
  EXPECT_EQ(data()->GetMyNotesFlag(), table.GetMyNotesFlag());
  EXPECT_EQ(data()->GetStarredBeforeFlag(), table.GetStarredBeforeFlag());
  EXPECT_EQ(messenger().member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor), messenger().GetUnreadDataAdaptor());
  EXPECT_EQ(static_cast<void*>(me().util.MM_GetNotificationSettingMgr()), messenger().ChatSessionSink_Slot30());
  me().util.calls.clear();
  messenger().ChatSessionSink_Slot31();
  EXPECT_EQ(1, me().util.count("MM_GetRequestEmitter"));
  messenger().RefreshGroupChats();  // the marks manager's step, without crash when it has none

  // The starred-message flag: written once, read afterwards.
  EXPECT_EQ(0, messenger().GetStarredBeforeFlag());
  EXPECT_EQ(1, messenger().ChatSessionSink_Slot35());
  EXPECT_EQ(1, Db()->GetStarMessageFlag());
  EXPECT_EQ(1, messenger().GetStarredBeforeFlag());
  EXPECT_EQ(1, messenger().ChatSessionSink_Slot35());

  // Base64 without an application object, and of nothing, gives nothing.
  CStringW out = L"stale";
  messenger().ChatSessionSink_Slot37(out, Jvt::CStringA("aGVsbG8="));
  EXPECT_TRUE(out.IsEmpty());
  out = L"stale";
  messenger().ChatSessionSink_Slot37(out, Jvt::CStringA());
  EXPECT_TRUE(out.IsEmpty());

  // Without the data model and the utility every slot answers nothing.
  messenger().SetupAfterAppInit(nullptr, nullptr, nullptr, nullptr);
  // The mention listener leaves the data model's loader before the data model goes.
  messenger().member_as<AsynAtEventListener>(M::AtEventListener)->ListenTo(nullptr);
  messenger().set_member(M::MessengerData, {});
  messenger().set_member(M::UnreadDataAdaptor, {});
  robots.clear();
  sessions.clear();
  EXPECT_EQ(0, messenger().GetAllRobotBuddies(robots));
  EXPECT_EQ(0, messenger().GetBuddySessions(sessions));
  EXPECT_EQ(nullptr, messenger().GetMessageFile(L"s@svc.invalid", L"m"));
  EXPECT_FALSE(messenger().IsBuddyInMyOrgUnit(L"a@svc.invalid"));
  EXPECT_EQ(0, messenger().GetStarredBeforeFlag());
  EXPECT_EQ(0, messenger().GetMyNotesFlag());
  EXPECT_EQ(0, messenger().ChatSessionSink_Slot35());
  EXPECT_EQ(nullptr, messenger().GetUnreadDataAdaptor());
  EXPECT_EQ(nullptr, messenger().ChatSessionSink_Slot30());
  EXPECT_EQ(nullptr, messenger().ChatSessionSink_Slot31());
  messenger().RefreshGroupChats();
}

class CountingService final : public ns_orva_syncer::SyncableService {
 public:
  int32_t ApplyServerChanges(const ns_orva_syncer::SyncChangeList&) override { return 1; }
  int32_t ApplyLocalChanges(const ns_orva_syncer::SyncChangeList&) override { return 1; }
  ns_orva_syncer::SyncEntityList GetEntities(int32_t) override { return {}; }
  int32_t SyncIfDue() override { return 0; }
  int32_t StoreNow() override { return 0; }
  void ResetState() override {}
};

// A service twice keeps one entry, a null in a list is skipped, an unknown one leaves nothing
// changed, and without a hub all three do nothing.
TEST_F(ServiceOpsTest, RegistrationKeepsEachServiceOnce) {
  auto* hub = messenger().member_as<SyncableServiceHub>(M::SyncableServiceHub);
  ASSERT_NE(nullptr, hub);
  hub->ClearRegistries();
  CountingService a, b, c, unknown;
  EXPECT_TRUE(messenger().RegisterSyncableService(&a));
  EXPECT_FALSE(messenger().RegisterSyncableService(&a));
  EXPECT_FALSE(messenger().RegisterSyncableService(nullptr));
  EXPECT_EQ(1u, hub->ServiceCount(SyncableServiceHub::kSingleServices));
  EXPECT_EQ(1, messenger().RegisterSyncableServices({&b, nullptr, &c, &b}));
  EXPECT_EQ(2u, hub->ServiceCount(SyncableServiceHub::kPrivateStoreServices));
  EXPECT_TRUE(hub->HasService(SyncableServiceHub::kPrivateStoreServices, &c));
  messenger().UnregisterSyncableService(&unknown);
  messenger().UnregisterSyncableService(nullptr);
  EXPECT_EQ(1u, hub->ServiceCount(SyncableServiceHub::kSingleServices));
  EXPECT_EQ(2u, hub->ServiceCount(SyncableServiceHub::kPrivateStoreServices));
  messenger().UnregisterSyncableService(&b);
  messenger().UnregisterSyncableService(&a);
  EXPECT_EQ(0u, hub->ServiceCount(SyncableServiceHub::kSingleServices));
  EXPECT_EQ(1u, hub->ServiceCount(SyncableServiceHub::kPrivateStoreServices));

  messenger().set_member(M::SyncableServiceHub, {});
  EXPECT_FALSE(messenger().RegisterSyncableService(&a));
  EXPECT_EQ(0, messenger().RegisterSyncableServices({&a}));
  messenger().UnregisterSyncableService(&c);
}

// None of these operations is listed as still to build.
TEST_F(ServiceOpsTest, TheBuiltOperationsAreNotListedUnbuilt) {
  const char* built[] = {"GetAccountOption4000", "GetSignInOptionRecord", "GetMessageRetentionInfo",
                         "GetSignInOption0001", "GetSignInOption0002", "GetSignInOption0004", "GetSignInOption0008",
                         "GetSignInOption0010", "GetSignInOption0020", "GetSignInOption0080", "GetSignInOption0100",
                         "GetSignInOption0200", "GetSignInOption0400", "GetAccountOptionHigh100000", "GetWebPolicy08",
                         "GetFileTransferPolicy", "GetProfileOption10000000", "GetAccountOption0200",
                         "GetAllRobotBuddies", "GetMessageFile", "IsBuddyInMyOrgUnit", "GetTwoWords",
                         "Messenger_Slot257", "Messenger_Slot258", "Messenger_Slot259", "Messenger_Slot260",
                         "GetBuddySessions", "GetStarredBeforeFlag", "GetMyNotesFlag", "GetUnreadDataAdaptor",
                         "ChatSessionSink_Slot30", "ChatSessionSink_Slot31", "ChatSessionSink_Slot35",
                         "ChatSessionSink_Slot37", "RefreshGroupChats", "RegisterSyncableService",
                         "RegisterSyncableServices", "UnregisterSyncableService"};
  for (const char* op : COrvaMessenger::UnbuiltOperations()) {
    for (const char* name : built) EXPECT_NE(std::string("COrvaMessenger::") + name, std::string(op));
  }
}

}  // namespace
}  // namespace ns_orva_messager
