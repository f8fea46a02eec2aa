// Going offline and coming back, the lists that arrive after sign-on, my devices and the timed
// chores, on the test user's signed-in messenger over the real data model and database; the
// recent chats' last-message query goes to the web-service stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMContactRanking.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedArgs.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "kestrinptappmodule/sync/MarkUnreadSyncService.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/xenlink/xmpp_client.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager {
namespace readiness_test {
namespace {

using M = MessengerMember;
using Jvt::CStringW;

CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }

std::vector<CStringW> Ids(const std::string& prefix, int n) {
  std::vector<CStringW> out;
  for (int i = 1; i <= n; ++i) out.push_back(W(prefix + std::to_string(i) + "@core.invalid"));
  return out;
}

class ServiceReadinessTest : public testing::XMSQueryFixture {
 protected:
  // The readiness lines are written at the lowest level.
  void SetUp() override {
    minLevel_ = logging::GetMinLogLevel();
    logging::SetMinLogLevel(0);
    XMSQueryFixture::SetUp();
  }
  void TearDown() override {
    XMSQueryFixture::TearDown();
    logging::SetMinLogLevel(minLevel_);
  }
  int minLevel_ = 1;
  COrvaMMXmppWrapper* Wrapper() { return me().wrapper(); }
  testing::ScriptedXmppClient& Client() { return *me().client; }
  // The recent chats LastOpenedSession_GetAll answers: the first stored, the rest pending.
  void SetRecentChats(const std::vector<CStringW>& ids) {
    messenger().ClearAllRecentChats();
    messenger().ClearRecentChatLists();
    ASSERT_TRUE(messenger().LastOpenedSession_Set_ForVector({ids.front()}, 1));
    messenger().PendingRecentChatAdds().assign(ids.begin() + 1, ids.end());
    std::vector<CStringW> all;
    ASSERT_EQ(1, messenger().LastOpenedSession_GetAll(all));
    ASSERT_EQ(ids, all);
  }
};

// The last-message context of at most the first 50 recent chats, asked once with count 1; the
// user interface hears that the recent chats are ready; without the group list nothing is
// queued for group information.
TEST_F(ServiceReadinessTest, RecentChatsAskTheLastMessageOfAtMostTheFirstFifty) {
  AnswerQueries({});
  struct Row {
    const char* prefix;
    int chats;
    size_t asked;
  } rows[] = {{"few", 30, 30}, {"fifty", 50, 50}, {"many", 120, 50}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.prefix);
    const std::vector<CStringW> ids = Ids(r.prefix, r.chats);
    SetRecentChats(ids);
    seen.clear();
    const int uiBefore = me().ui.count("Indicate_RecentChatReady");
    messenger().COrvaMessenger::OnRecentChatReady();
    ASSERT_TRUE(Pump([&] { return !seen.empty(); }));
    PumpIdle();
    ASSERT_EQ(1u, seen.size());
    ASSERT_EQ(r.asked, seen[0].params.size());
    for (size_t i = 0; i < r.asked; ++i) EXPECT_EQ(ids[i], seen[0].params[i].sessionId) << i;
    EXPECT_EQ(1, seen[0].maxCount);
    EXPECT_EQ(uiBefore + 1, me().ui.count("Indicate_RecentChatReady"));
  }
  EXPECT_EQ(3u, log_.count("DEBUG", "[COrvaMessenger::OnRecentChatReady] isRecentChatReady:"));
  EXPECT_EQ(0u, log_.count("ERROR", "COrvaMessenger::QueueRecentChatGroupsForSync"));
}

// The group list sets its flag and tells the user interface; the starred sessions only log
// while the group list has not arrived.
TEST_F(ServiceReadinessTest, GroupListReadyIsToldAndRemembered) {
  messenger().COrvaMessenger::OnStarSessionReady();
  EXPECT_EQ(1u, log_.count("DEBUG", "[COrvaMessenger::OnStarSessionReady] isRecentChatReady:"));
  EXPECT_EQ(1u, log_.count("DEBUG", ", isGroupListReady:0, isStarSessionReady:"));
  messenger().COrvaMessenger::OnGroupListReady();
  EXPECT_EQ(1, me().ui.count("Indicate_GroupListReady"));
  EXPECT_EQ(1u, log_.count("DEBUG", "[COrvaMessenger::OnGroupListReady] isRecentChatReady:"));
  EXPECT_EQ(1u, log_.count("DEBUG", ", isGroupListReady:1, isStarSessionReady:"));
}

// Connected: 1 without signing on; a stream conflict: 0 without signing on; otherwise the
// wrapper's sign-on and its answer.
TEST_F(ServiceReadinessTest, ResumeFromOfflineSignsOnOnlyWhenNeitherConnectedNorInConflict) {
  struct Row {
    const char* what;
    int32_t connected;
    bool conflict;
    int32_t answer;
    const char* line;
    size_t signOns;
  } rows[] = {
      {"connected", 1, false, 1, "[COrvaMessenger::ResumeFromOffline] xmpp is good.", 0},
      {"stream conflict", 0, true, 0, "[COrvaMessenger::ResumeFromOffline] Stream Conflict.", 0},
      {"offline", 0, false, -1, "[COrvaMessenger::ResumeFromOffline] try sign on.", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    tqn::test::log_capture log;
    Client().connectionState = r.connected;
    if (r.conflict) Wrapper()->OnNetworkDisconnected(tqn_xmpp::kDiscStreamError, tqn_xmpp::kDiscFlagConflict);
    ASSERT_EQ(r.conflict ? 1 : 0, Wrapper()->isStreamConflict());
    const int32_t answer = messenger().ResumeFromOffline();
    if (r.answer >= 0) { EXPECT_EQ(r.answer, answer); }
    EXPECT_EQ(1u, log.count("INFO", r.line));
    EXPECT_EQ(r.signOns, log.count("INFO", "[COrvaMMXmppWrapper::DoSignOn] Enter."));
    if (r.conflict) Wrapper()->DoSignOn();  // leaves the conflict for the next row
  }
}

// Going offline refreshes the notification settings, tells the unread data adaptor, clears the
// reconnect stamp and answers what resetting the connection (signing the client off) answers.
TEST_F(ServiceReadinessTest, GoToOfflineSignsOffWithoutReconnecting) {
  UseFakeClock(true);
  Client().connectionState = 1;
  Wrapper()->OnNetworkDisconnected(1, 0);
  ASSERT_FALSE(Wrapper()->reconnectStamp().is_null());
  // The unread adaptor's marks, fetched since: going offline has them fetched afresh (the
  // disconnect above asked already, so the marks manager's two minutes are let pass).
  UnreadDataAdaptorImpl* unread = messenger().GetUnreadDataAdaptor();
  ASSERT_NE(nullptr, unread);
  ns_orva_syncer::MarkUnreadSyncService* marks = unread->GetMarkMessageMgr()->mgr->GetSyncService();
  ASSERT_NE(nullptr, marks);
  auto* markState = dynamic_cast<ns_orva_syncer::SyncStateData*>(marks->GetStateData());
  ASSERT_NE(nullptr, markState);
  markState->state = ns_orva_syncer::Clean;
  clock_->advance_ms(121 * 1000);
  const size_t refreshes = log_.count("INFO", "[MarkMSGMgrImpl::RefreshMarks] fetching all marks again");
  Client().results["SignOff"] = 7;
  me().util.calls.clear();
  Client().calls.clear();
  EXPECT_EQ(7, messenger().GoToOffline());
  EXPECT_TRUE(Wrapper()->reconnectStamp().is_null());
  EXPECT_EQ(1, Client().Count("SignOff"));
  EXPECT_EQ("1", Client().LastArgs("SignOff"));
  EXPECT_EQ(1, std::count(me().util.calls.begin(), me().util.calls.end(), std::string("MM_GetNotificationSettingMgr")));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::GoToOffline] go to offline, now try signoff. IsXmppGood:1"));
  EXPECT_EQ(refreshes + 1, log_.count("INFO", "[MarkMSGMgrImpl::RefreshMarks] fetching all marks again"));
  EXPECT_TRUE(markState->IsWaitingForFetch());
}

// The devices the server returns reach the device list manager as (name, id, resource) and the
// user interface hears the request's result; a kick-off answer the manager does not know is
// not told; the kicked-resource list is only logged.
TEST_F(ServiceReadinessTest, DeviceAnswersReachTheManagerAndTheUserInterface) {
  auto* list = messenger().member_as<CMyDeviceListMgr>(M::MyDeviceListMgr);
  ASSERT_NE(nullptr, list);
  tqn_xmpp::XmppDevice d;
  d.deviceName = L"Laptop";
  d.deviceId = L"dev-1";
  d.resource = L"res-1";
  messenger().HandleGetDevicesDone(L"devices-3", 0, {d});
  ASSERT_EQ(1u, list->Devices().size());
  EXPECT_EQ(L"Laptop", list->Devices()[0].s[0]);
  EXPECT_EQ(L"dev-1", list->Devices()[0].s[1]);
  EXPECT_EQ(L"res-1", list->Devices()[0].s[2]);
  EXPECT_EQ(1, me().ui.count("NotifyGetDevicesResult"));
  EXPECT_EQ(L"devices-3", me().ui.lastSessionId);

  messenger().HandleKickoffDeviceDone(L"nobody-asked", 0);
  EXPECT_EQ(0, me().ui.count("NotifyKickoffDeviceResult"));

  messenger().OnKickedResourceByLogin({L"r1", L"r2"});
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::OnKickedResourceByLogin] kicked resource:r1, size:2"));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::OnKickedResourceByLogin] kicked resource:r2, size:2"));
}

// My devices through the messenger's operations over the device list manager: the server's list
// is asked for once while a request is pending; a presence change of one of my resources is told
// with the changed device, not when nothing changed, for a resource the list does not hold or
// for a phone going offline (it stays listed while registered for pushes); the copy puts this
// session first; a device is signed out: success tells 1 with the device and drops it, a refusal
// tells 0 and keeps it; this session cannot be signed out.
TEST_F(ServiceReadinessTest, MyDevicesAreListedFollowMyPresenceAndAreSignedOut) {
  auto* list = messenger().member_as<CMyDeviceListMgr>(M::MyDeviceListMgr);
  ASSERT_NE(nullptr, list);
  Client().connectionState = 1;
  Client().calls.clear();
  ASSERT_EQ(1, messenger().GetDevices());
  EXPECT_EQ(0, messenger().GetDevices()) << "a request is pending";
  EXPECT_EQ(1, Client().Count("GetMyDevices"));
  auto Device = [](const wchar_t* name, const wchar_t* id, const wchar_t* resource) {
    tqn_xmpp::XmppDevice d;
    d.deviceName = name;
    d.deviceId = id;
    d.resource = resource;
    return d;
  };
  const CStringW thisSession = BuddyResource_s().resource;
  messenger().HandleGetDevicesDone(list->GetDevicesRequestId(), 0,
                                   {Device(L"Tablet", L"dev-pad", L"tab_pad"), Device(L"Laptop", L"dev-lap", L"lap_pc"),
                                    Device(L"This", L"dev-me", thisSession.GetString()),
                                    Device(L"Phone", L"dev-ph", L"ph_mobile")});
  EXPECT_TRUE(list->GetDevicesRequestId().IsEmpty());

  constexpr int32_t kWireAvailable = 1;
  constexpr int32_t kWireOffline = 5;  // read as offline (0)
  struct Row {
    const char* what;
    const wchar_t* resource;
    int32_t wire;
    bool told;
  } rows[] = {
      {"laptop online", L"lap_pc", kWireAvailable, true},
      {"laptop unchanged", L"lap_pc", kWireAvailable, false},
      {"tablet online", L"tab_pad", kWireAvailable, true},
      {"not listed", L"other_pc", kWireAvailable, false},
      {"phone offline", L"ph_mobile", kWireOffline, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const int before = me().ui.count("NotifyMyDevicePresenceChanged");
    EXPECT_EQ(0, messenger().OnPresenceChange(me().jid, r.resource, r.wire, tqn_xmpp::XmppPresenceItem(), 1));
    ASSERT_EQ(before + (r.told ? 1 : 0), me().ui.count("NotifyMyDevicePresenceChanged"));
    if (!r.told) continue;
    const MyDeviceInfo_s& told = me().ui.presenceDevices.back();
    EXPECT_EQ(CStringW(r.resource), told.resource);
    EXPECT_EQ(3, told.presence);
    EXPECT_EQ(1, told.canSignOut);
  }

  std::vector<MyDeviceInfo_s> mine;
  ASSERT_EQ(1, messenger().CopyMyDevices(mine));
  auto Resources = [](const std::vector<MyDeviceInfo_s>& devices) {
    std::vector<CStringW> out;
    for (const MyDeviceInfo_s& d : devices) out.push_back(d.resource);
    return out;
  };
  ASSERT_EQ((std::vector<CStringW>{thisSession, L"lap_pc", L"tab_pad", L"ph_mobile"}), Resources(mine));
  EXPECT_EQ(1, mine[0].isCurrentSession);

  Client().calls.clear();
  EXPECT_EQ(0, messenger().KickOffDevice(mine[0])) << "this session";
  EXPECT_EQ(0, Client().Count("SignDeviceOut"));
  struct Kick {
    const char* what;
    size_t index;
    int32_t result;
    int32_t success;
    std::vector<CStringW> after;
  } kicks[] = {
      {"refused", 2, 5, 0, {thisSession, L"lap_pc", L"tab_pad", L"ph_mobile"}},
      {"signed out", 1, 0, 1, {thisSession, L"tab_pad", L"ph_mobile"}},
  };
  for (const Kick& k : kicks) {
    SCOPED_TRACE(k.what);
    const MyDeviceInfo_s device = mine[k.index];
    Client().ids.push_back(W(std::string("kick-") + k.what));
    ASSERT_EQ(1, messenger().KickOffDevice(device));
    EXPECT_EQ(testing::ScriptedArg(device.deviceId) + "|" + testing::ScriptedArg(device.resource), Client().LastArgs("SignDeviceOut"));
    const int before = me().ui.count("NotifyKickoffDeviceResult");
    messenger().HandleKickoffDeviceDone(W(std::string("kick-") + k.what), k.result);
    ASSERT_EQ(before + 1, me().ui.count("NotifyKickoffDeviceResult"));
    EXPECT_EQ(k.success, me().ui.lastResult);
    EXPECT_EQ(device.resource, me().ui.kickedDevices.back().resource);
    EXPECT_EQ(device.deviceId, me().ui.kickedDevices.back().deviceId);
    std::vector<MyDeviceInfo_s> now;
    ASSERT_EQ(1, messenger().CopyMyDevices(now));
    EXPECT_EQ(k.after, Resources(now));
  }
}

// After failed connections the starred-session service is sent back to fetch its list: at the
// first failure, then not before 120 s have passed since (119 s hold), and at once when the
// clock moved back behind the last restart.
TEST_F(ServiceReadinessTest, FailedConnectionsRestartTheStarredSessionsAtMostEveryTwoMinutes) {
  UseFakeClock(true);
  auto* starred = messenger().member_as<ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>>(
      M::StarSessionStore);
  ASSERT_NE(nullptr, starred);
  struct Step {
    const char* what;
    int64_t moveSeconds;
    bool restarted;
  } steps[] = {
      {"first failure", 0, true},     {"119 s later", 119, false}, {"120 s after the restart", 1, true},
      {"at once again", 0, false},    {"clock moved back", -30, true}, {"119 s after that", 119, false},
      {"120 s after that", 1, true},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    clock_->set_real_time_us(plat::clock::real_time_us() + st.moveSeconds * 1000 * 1000);
    starred->data()->state = ns_orva_syncer::Clean;  // as after a fetch
    ASSERT_TRUE(starred->IsReady());
    messenger().OnConnectReturn(18, Jvt::Time(), Jvt::CStringA());
    EXPECT_EQ(st.restarted, !starred->IsReady());
  }
  // A good connection restarts nothing.
  starred->data()->state = ns_orva_syncer::Clean;
  clock_->advance_ms(200 * 1000);
  messenger().OnConnectReturn(0, Jvt::Time(), Jvt::CStringA());
  EXPECT_TRUE(starred->IsReady());
}

// The deferred store's chore starts the local-search migration once: the database then keeps
// the mark that it ran.
TEST_F(ServiceReadinessTest, DeferredStoreStartsTheLocalSearchMigrationOnce) {
  int32_t migrated = 0;
  Db()->GetIntValue(L"local_search_migrated", &migrated);
  ASSERT_EQ(0, migrated);
  messenger().COrvaMessenger::RunIMDataDeferredStore();
  ASSERT_TRUE(Db()->GetIntValue(L"local_search_migrated", &migrated));
  EXPECT_EQ(1, migrated);
}

// The deferred friendship records: more than 99 counted writes store at once; fewer wait, the
// first test only stamping the time, and 300 s later they are stored; every store empties the
// buffer. Read back from the database.
TEST_F(ServiceReadinessTest, DeferredFriendshipWritesFlushByCountOrAfterFiveMinutes) {
  UseFakeClock(true);
  auto* buffer = messenger().member_as<FriendshipActionBuffer>(M::FriendshipActionBuffer);
  ASSERT_NE(nullptr, buffer);
  auto Stored = [&] {
    std::map<CStringW, orva_data::FriendshipInfo_s> rows;
    Db()->QueryContactCache(&rows);
    return rows;
  };
  auto Fill = [&](const std::string& prefix, int writes) {
    for (int i = 0; i < writes; ++i) {
      FriendshipAction_s a;
      a.jid = W(prefix + std::to_string(i % 3) + "@core.invalid");
      a.isNew = 1;
      buffer->Add(a);
    }
  };
  Fill("count", 100);
  messenger().FlushDeferredFriendshipActions();
  EXPECT_EQ(3u, Stored().size()) << "the 100th write flushes at once";
  EXPECT_TRUE(buffer->Entries().empty());
  EXPECT_EQ(0u, buffer->ActionCount());

  Fill("wait", 99);
  messenger().FlushDeferredFriendshipActions();
  EXPECT_EQ(3u, Stored().size()) << "99 writes wait";
  EXPECT_FALSE(buffer->FlushTimer().is_null()) << "the first test stamps the time";
  clock_->advance_ms(299 * 1000);
  messenger().FlushDeferredFriendshipActions();
  EXPECT_EQ(3u, Stored().size());
  clock_->advance_ms(1000);
  messenger().FlushDeferredFriendshipActions();
  EXPECT_EQ(6u, Stored().size()) << "300 s after the stamp";
  EXPECT_TRUE(buffer->Entries().empty());
  EXPECT_TRUE(buffer->FlushTimer().is_null());
  messenger().FlushDeferredFriendshipActions();  // an empty buffer: nothing, no stamp
  EXPECT_TRUE(buffer->FlushTimer().is_null());
}

}  // namespace
}  // namespace readiness_test
}  // namespace ns_orva_messager
