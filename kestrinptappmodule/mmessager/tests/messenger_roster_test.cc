// The messenger's roster and presence over its real IM data and a scripted XMPP client: the
// presence I announce and send, presence queries, the online presence stored per buddy, the
// buddy-group list check, the paged sync run with its personal groups, pushed group updates
// with their version rule, and the small operations (id lists, group option, the option per
// session, the account list, the erase-time steps on the fake clock).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupNames.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupSync.h"
#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/testing/ContactCacheHelperDouble.h"
#include "kestrinptappmodule/mmessager/testing/FailingMessengerDB.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace roster_test {
namespace {

using M = MessengerMember;
using testing::MessengerUser;

std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
// The comma is chosen by whether anything has been written yet, not by position. An empty text at
// the end therefore shows as a trailing comma, {"old", ""} giving "old,", while one at the front
// leaves no trace, {"", "a"} giving "a". Expected strings below rely on this.
std::string Join(const std::vector<Jvt::CStringW>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + U8(s);
  return out;
}

// Notification settings whose do-not-disturb state the test sets.
class DndSettings final : public ns_im_notification::NotificationSettingMgrImpl {
 public:
  // Each is returned unchanged by the query of the same meaning below. All three at 0 mean that no
  // do-not-disturb state is in force.
  int32_t window = 0, snoozed = 0, offNow = 0;
  void Setup(void*) override {}
  void RegisterWithMessenger(COrvaMessenger*) override {}
  void* GetMessageFilter() override { return nullptr; }
  void AddListener(SettingEventListener*) override {}
  void RemoveListener(SettingEventListener*) override {}
  void NotifyAppInActive() override {}
  int32_t IsInDNDWindow() override { return window; }
  int32_t IsSnoozed() override { return snoozed; }
  int32_t IsDNDTurnedOffNow() override { return offNow; }
  int32_t Operation18() override { return 0; }
  void GetKind3GroupSessions(std::vector<Jvt::CStringW>&) override {}
  void GetKind2GroupSessions(std::vector<Jvt::CStringW>&) override {}
  int32_t TestSessionSetting(const Jvt::CStringW&) override { return 0; }
};

// Tests start their users under names of their own, and table-driven tests that need a fresh state
// start one user per row. Fatal checks guard pointers and containers that later lines dereference.
class MessengerRosterTest : public testing::MessengerFixture {
 protected:
  // Time moves only when a test advances the clock, so limits such as 60000 ms against 60001 ms
  // can be checked exactly and without waiting.
  void SetUp() override { UseFakeClock(true); }
  MessengerUser& Started(const std::string& name) {
    MessengerUser& u = AddUser(name);
    u.Start();
    u.messenger->realRoster = true;
    // Starting a user may already have reached the user interface. The recorded calls are dropped
    // last, so the counts in the tests begin at zero.
    u.ui.calls.clear();
    return u;
  }
  static COrvaMessengerData* Data(MessengerUser& u) { return u.messenger->member_as<COrvaMessengerData>(M::MessengerData); }
  // The account status stays -1 unless a test needs one; the clean-up of removed members passes 2
  // and 1. The cast gives null for a buddy of another class.
  static COrvaBuddy* AddBuddy(MessengerUser& u, const Jvt::CStringW& jid, int32_t accountStatus = -1) {
    BuddyInfo_s info;
    info.jid = jid;
    info.firstName = L"Bee";
    info.accountStatus = accountStatus;
    return dynamic_cast<COrvaBuddy*>(Data(u)->AddOrUpdateBuddy(info, 0, 0, 0));
  }
  // A directory group stored at a version.
  static CMessengerBuddyGroup* DirGroup(MessengerUser& u, const wchar_t* name, const wchar_t* version) {
    // The name carries three parts split by "##": a display name, the group type and the server's
    // group id. "Old##2##old" is thus a type-2 group that is later found under the id "old".
    CMessengerBuddyGroup* g = Data(u)->CheckBuddyGroup(name);
    // A fatal gtest check cannot be used in a function that returns a value, so the failure is
    // recorded here and null is returned. Callers that go on to use the group check it again.
    EXPECT_NE(g, nullptr);
    if (g == nullptr) return nullptr;
    // The version is set before the save so that the database gets the group together with its
    // version, which the update and list checks compare against.
    g->SetVersion(version);
    Data(u)->SaveBuddyGroupToDB(g);
    return g;
  }
  // A session of the user made by storing one message in it.
  static void MakeSession(MessengerUser& u, const Jvt::CStringW& session) {
    int32_t created = 0;
    int32_t isGroup = 0;
    COrvaMessage* m = Data(u)->MakeMessage(created, session, isGroup);
    // A fatal check in a helper ends only the helper, not the test that called it. A failed store
    // therefore shows as its own failure, and the test goes on without the session.
    ASSERT_NE(m, nullptr);
    // The id is built from the session, so messages made for different sessions never share one:
    // "ann@h" gives "m-ann@h".
    m->m_messageId = L"m-" + session;
    m->m_senderJid = session;
    m->m_type = MessageType_Text;
    m->m_state = 2;
    m->m_body = L"text";
    m->m_messageTime = Jvt::Time::Now();
    int32_t changed = 0;
    ASSERT_TRUE(Data(u)->AddMessage(m, changed, 1));
  }
  // Only the state that the scripted client reports is changed. No connect or disconnect event is
  // run, so a test that needs one has to call it itself.
  static void Connected(MessengerUser& u, bool on = true) { u.client->connectionState = on ? 1 : 0; }
};

// The user's contact cache over a scripted helper for one test, connected; the messenger is its
// helper again afterwards.
class ScriptedCacheHelper {
 public:
  // The messenger is remembered as the helper to put back. A constructor cannot report a missing
  // cache, so it leaves the pointer null and the tests assert on it before they go on.
  explicit ScriptedCacheHelper(MessengerUser& u)
      : cache(u.messenger->member_as<CMSGContactCache>(M::ContactCache)), messenger_(u.messenger.get()) {
    if (cache == nullptr) return;
    cache->SetHelper(&helper);
    cache->SetXmppConnectResult(0);
  }
  // The body runs before the members are destroyed, so the cache is turned away from the scripted
  // helper while that helper still exists. Without this the cache would keep a pointer to a dead
  // object once the test's local goes out of scope.
  ~ScriptedCacheHelper() {
    if (cache != nullptr) cache->SetHelper(messenger_);
  }
  // A copy would hold a second helper the cache does not know, and the first of the two
  // destructors to run would already take the scripted helper away from the other.
  ScriptedCacheHelper(const ScriptedCacheHelper&) = delete;
  ScriptedCacheHelper& operator=(const ScriptedCacheHelper&) = delete;
  testing::ContactCacheHelperDouble helper;
  CMSGContactCache* cache;

 private:
  // Not owned. The scripted helper is a local of the test body, so it is gone before the fixture
  // ends the user whose messenger this points to.
  IMSGContactCacheHelper* messenger_;
};

// ---- the presence I announce and send ----

TEST_F(MessengerRosterTest, CalcPresenceFollowsDoNotDisturbTheMeetingAndMyChoice) {
  // One set of inputs and what must come out of it. The stored pair and the sent record use
  // different numbers for the same state: stored 3, 1, 2 and 4 are sent as 0, 2, 3 and 4.
  struct Row {
    const char* name;
    int32_t chosen;
    int32_t window, snoozed, offNow;
    int roomBusy, pbx;
    int32_t source;
    int32_t presence, status;  // stored
    std::string sent;          // presence/status/third
  };
  // The rows fix an order of precedence: do-not-disturb beats a meeting, and a meeting beats the
  // choice. They also fix the status of a meeting by its source, 4 giving 4, 2 giving 1 and 1
  // giving 2, while a telephone call gives 3. Do-not-disturb drops the source: with source 4 in a
  // meeting the result is 4 with status 0.
  const std::vector<Row> rows = {
      {"default", 0, 0, 0, 0, 0, 0, 0, 3, 0, "0/0/-1"},
      {"a chosen 0 keeps 3", 0, 0, 0, 0, 0, 0, 0, 3, 0, "0/0/-1"},
      {"chosen 1", 1, 0, 0, 0, 0, 0, 0, 1, 0, "2/0/-1"},
      {"chosen 4", 4, 0, 0, 0, 0, 0, 0, 4, 0, "4/0/-1"},
      {"a meeting whatever was chosen", 4, 0, 0, 0, 1, 0, 0, 2, 0, "3/0/-1"},
      {"meeting source 4", 0, 0, 0, 0, 1, 0, 4, 2, 4, "3/4/-1"},
      {"meeting source 2", 0, 0, 0, 0, 1, 0, 2, 2, 1, "3/1/-1"},
      {"meeting source 1", 0, 0, 0, 0, 1, 0, 1, 2, 2, "3/2/-1"},
      {"a telephone call", 0, 0, 0, 0, 0, 1, 1, 2, 3, "3/3/-1"},
      {"do-not-disturb window even in a meeting", 1, 1, 0, 0, 1, 0, 4, 4, 0, "4/0/-1"},
      {"a snooze", 0, 0, 1, 0, 0, 0, 0, 4, 0, "4/0/-1"},
      {"do-not-disturb turned off now", 0, 1, 1, 1, 0, 0, 0, 3, 0, "0/0/-1"},
  };
  MessengerUser& u = Started("calc");
  DndSettings dnd;
  u.util.notificationSettings = &dnd;
  // One user serves all rows, so every input is set again in each pass and nothing of the row
  // before can leak into the next.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    u.messenger->SetMyPresence(r.chosen);
    dnd.window = r.window;
    dnd.snoozed = r.snoozed;
    dnd.offNow = r.offNow;
    u.util.roomBusy = r.roomBusy;
    u.util.inPbxCall = r.pbx;
    u.util.meetingSource = r.source;
    // A fresh record per row shows what the calculation itself fills in. Its third value stays -1
    // here, while the records sent by SetMyPresence in the next test carry 15.
    tqn_xmpp::PresenceRecord record;
    u.messenger->CalcPresence(record);
    EXPECT_EQ(std::to_string(record.presence) + "/" + std::to_string(record.status) + "/" + std::to_string(record.third),
              r.sent);
    EXPECT_EQ(Data(u)->GetMyPresencePair(), std::make_pair(r.presence, r.status));
    EXPECT_EQ(u.messenger->GetMyPresenceStatus(), r.status);
  }
  // The settings object is a local of this test and the user outlives it, so the pointer has to be
  // taken back before the object goes out of scope.
  u.util.notificationSettings = nullptr;
}

TEST_F(MessengerRosterTest, SetMyPresenceSendsTheMappedPresenceAndApplyAppPresenceLeavesMyChoice) {
  MessengerUser& u = Started("setmine");
  Connected(u);
  // My presence -> the server's.
  const std::vector<std::pair<int32_t, std::string>> rows = {
      {1, "2/0/15"}, {2, "3/0/15"}, {3, "0/0/15"}, {4, "4/0/15"}, {7, "2/0/15"}};
  // The loop ends with 7 as the chosen presence, which the check after ApplyAppPresence relies on.
  // Note that 7 is sent like 1, as "2/0/15", but is still read back as 7.
  for (const auto& [mine, sent] : rows) {
    SCOPED_TRACE(mine);
    EXPECT_EQ(u.messenger->SetMyPresence(mine), 1);
    EXPECT_EQ(u.client->LastArgs("Presence.SetMyPresence"), sent);
    EXPECT_EQ(u.messenger->GetChosenPresence(), mine);
    EXPECT_EQ(u.messenger->GetMyPresence(), mine);
  }
  // Source 2 maps to status 1, so presence 2 goes out as "3/1/15" and is stored as the pair (2,
  // 1). The choice stays at the 7 of the last row, because a presence set by the application must
  // not replace what the user picked.
  u.util.meetingSource = 2;
  EXPECT_EQ(u.messenger->ApplyAppPresence(2), 1);
  EXPECT_EQ(u.client->LastArgs("Presence.SetMyPresence"), "3/1/15");
  EXPECT_EQ(Data(u)->GetMyPresencePair(), std::make_pair(2, 1));
  EXPECT_EQ(u.messenger->GetChosenPresence(), 7);

  // Offline drops the live connection and still answers 1; disconnected, my presence reads 0.
  EXPECT_EQ(u.messenger->SetMyPresence(0), 1);
  EXPECT_EQ(u.client->Count("SignOff"), 1);
  // The state is switched by hand to see the disconnected reading: my presence then answers 0.
  Connected(u, false);
  EXPECT_EQ(u.messenger->GetMyPresence(), 0);
}

// ---- queries ----

TEST_F(MessengerRosterTest, QueriesAnswer12WhileDisconnectedAnd3ForAnUnknownGroup) {
  // The order matters: the first block needs the client still disconnected. The room was never
  // added to this user, which is what makes the connected group queries answer 3.
  MessengerUser& u = Started("queries");
  std::vector<Jvt::CStringW> queried;
  Jvt::CStringW requestId;
  const std::vector<Jvt::CStringW> jids = {L"ann@h"};
  EXPECT_EQ(u.messenger->TPV2_QuerySubscribedList(), 12);
  EXPECT_EQ(u.messenger->TPV2_GetSubscribedPresenceList(), 12);
  EXPECT_EQ(u.messenger->TPV2_SubscribePresence(jids, 1), 12);
  EXPECT_EQ(u.messenger->TPV2_GetContactsPresenceForMUC(L"room@conference.h"), 12);
  EXPECT_EQ(u.messenger->TPV2_GetContactsPresence(jids, queried, requestId), 12);
  Connected(u);
  EXPECT_EQ(u.messenger->TPV2_GetContactsPresence(jids, queried, requestId), 12);  // even connected
  EXPECT_EQ(u.messenger->TPV2_GetContactsPresenceForMUC(L"room@conference.h"), 3);
  EXPECT_EQ(u.messenger->GetBuddiesPresenceForMUC(L"room@conference.h", 0), 3);
  // No refused query may leave JIDs behind, since nothing would ever arrive under a request id to
  // collect them.
  EXPECT_TRUE(u.messenger->PendingPresenceRequests().empty());
}

TEST_F(MessengerRosterTest, SetTempPresenceConfigTakesValuesAboveTheirFloorsOnly) {
  MessengerUser& u = Started("tmpconfig");
  // Two values are refused and keep what the cache had: 5 at index 1 leaves 30, and 0 at index 5
  // leaves 3. The other six are read back as given. The empty JID in the list does not make the
  // call fail.
  const int32_t values[8] = {11, 5, 3, 9, 31, 0, 600, 30};
  EXPECT_EQ(u.messenger->SetTempPresenceConfig({L"ann@h", L"", L"bob@h"}, values), 1);
  const auto* cache = u.messenger->member_as<CMSGContactCache>(M::ContactCache);
  ASSERT_NE(cache, nullptr);
  const std::vector<int32_t> expected = {11, 30, 3, 9, 31, 3, 600, 30};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(cache->TestConfig().values[i], expected[i]) << i;
}

TEST_F(MessengerRosterTest, AQueryWithNeedSubscribeSubscribesAndOneWithoutWaitsUnderItsRequestId) {
  MessengerUser& u = Started("asked");
  // The scripted helper takes the messenger's place behind the cache, so the test sees which
  // requests go out and decides what sending them returns.
  ScriptedCacheHelper scripted(u);
  ASSERT_NE(scripted.cache, nullptr);
  auto& helper = scripted.helper;

  // Need-subscribe: the cache subscribes; nothing waits in the messenger.
  EXPECT_EQ(u.messenger->SubBuddyTempPresence({L"ann@h", L"bob@h"}), 0);
  ASSERT_FALSE(helper.sentRequests.empty());
  EXPECT_EQ(Join(helper.sentRequests.back()._jids), "ann@h,bob@h");
  EXPECT_TRUE(u.messenger->PendingPresenceRequests().empty());

  // Without: the JIDs the cache asked for wait under the request's id.
  helper.noSubNeeded = {L"bob@h"};
  EXPECT_EQ(u.messenger->GetBuddiesPresence({L"cy@h", L"bob@h"}, 0), 0);
  // Fatal, because the next line dereferences the first entry, which an empty map does not have.
  ASSERT_EQ(u.messenger->PendingPresenceRequests().size(), 1u);
  EXPECT_EQ(Join(u.messenger->PendingPresenceRequests().begin()->second), "cy@h");
  // A query the helper could not send keeps nothing.
  helper.sendResults = {5};
  EXPECT_EQ(u.messenger->GetBuddiesPresence({L"dee@h"}, 0), 5);
  EXPECT_EQ(u.messenger->PendingPresenceRequests().size(), 1u);
  // Unanswered, it stays over a lost link and a sign-off.
  u.messenger->OnConnectReturn(7, Jvt::Time::Now(), "");
  u.messenger->SignOff();
  // Neither step answers the request, so its JIDs are still the single entry. Code that clears
  // this map on a lost link would break the check.
  EXPECT_EQ(u.messenger->PendingPresenceRequests().size(), 1u);
}

// ---- the roster-ready notice ----

TEST_F(MessengerRosterTest, TheRosterHandOverLogsItsGroupsAndEndsWithDataReady) {
  MessengerUser& u = Started("roster");
  u.client->roster = {tqn_xmpp::XmppBuddy{L"ann@h", L"Ann", L"both", L"", {L"A"}}};
  u.client->rosterGroups = {L"A", L"B", L"C"};
  // The capture may already hold this line from earlier work, so the test compares the count
  // before and after instead of expecting an absolute number.
  const int before = tqn::test::count_in_log("[COrvaMessenger::OnRosterReady] Group size:3");
  ASSERT_NE(u.wrapper(), nullptr);
  EXPECT_EQ(u.wrapper()->OnRosterReady(), 0);
  EXPECT_EQ(tqn::test::count_in_log("[COrvaMessenger::OnRosterReady] Group size:3"), before + 1);
  ASSERT_FALSE(u.ui.calls.empty());
  // The notice has to be the last call: a user interface that reads the roster on receiving it
  // must find everything already handed over.
  EXPECT_EQ(u.ui.calls.back(), "Indicate_DataReady");
  EXPECT_EQ(u.ui.count("Indicate_DataReady"), 1);
  // Without a user interface the notice goes nowhere.
  u.messenger->SetMsgUI(nullptr);
  u.messenger->NotifyRosterLoaded();
  EXPECT_EQ(u.ui.count("Indicate_DataReady"), 1);
}

// ---- online presence ----

TEST_F(MessengerRosterTest, OnlineBuddiesSetDeviceFlagsThatAreNeverClearedAndReachTheUserInterface) {
  MessengerUser& u = Started("online");
  struct Row {
    const wchar_t* jid;
    int64_t mask;
    int32_t flag;
    int32_t phone, pad;
  };
  // A mask of -1 means the devices are unknown, and then the flag alone decides: 1 sets the phone.
  // With a known mask bit 1 is the phone and bit 2 the pad, and the flag is ignored, so mask 2
  // with flag 1 sets the pad but not the phone.
  const std::vector<Row> rows = {
      {L"unknown-all@h", -1, 0, 0, 0},
      {L"flag@h", -1, 1, 1, 0},
      {L"phone@h", 1, 0, 1, 0},
      {L"pad@h", 2, 1, 0, 1},
      {L"both@h", 3, 0, 1, 1},
  };
  std::vector<tqn_xmpp::XmppPresenceItem> items;
  for (const Row& r : rows) {
    AddBuddy(u, r.jid);
    tqn_xmpp::XmppPresenceItem item;
    item.jid = r.jid;
    item.resource = L"OrvaChat_pc";
    item.presence = 1;
    item.deviceMask = r.mask;
    item.deviceFlag = r.flag;
    items.push_back(item);
  }
  // This JID was never added as a buddy. It must be skipped and must not appear among the
  // processed JIDs.
  tqn_xmpp::XmppPresenceItem stranger;
  stranger.jid = L"stranger@h";
  items.push_back(stranger);
  std::vector<Jvt::CStringW> processed;
  u.messenger->HandleOnlineBuddies(items, processed);
  EXPECT_EQ(Join(processed), "unknown-all@h,flag@h,phone@h,pad@h,both@h");
  // One notice covers the whole list, not one per buddy, and it carries the same JIDs that the
  // caller gets back.
  EXPECT_EQ(u.ui.count("Indicate_OnlineBuddiesPresence"), 1);
  EXPECT_EQ(Join(u.ui.lastTexts), Join(processed));
  for (const Row& r : rows) {
    SCOPED_TRACE(U8(r.jid));
    auto* b = dynamic_cast<COrvaBuddy*>(Data(u)->GetBuddyByJID(r.jid, 0));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->IsPhoneOnline(), r.phone);
    EXPECT_EQ(b->IsPadOnline(), r.pad);
  }
  // A later list without devices clears nothing.
  for (auto& item : items) item.deviceMask = 0, item.deviceFlag = 0;
  processed.clear();
  u.messenger->HandleOnlineBuddies(items, processed);
  // The pad was set by mask 3 in the first list and the second list had mask 0, so a 1 here proves
  // that the flags are only ever added to by presence.
  EXPECT_EQ(dynamic_cast<COrvaBuddy*>(Data(u)->GetBuddyByJID(L"both@h", 0))->IsPadOnline(), 1);
  // Nothing to store: no call reaches the user interface.
  processed.clear();
  u.messenger->HandleOnlineBuddies({stranger}, processed);
  EXPECT_EQ(u.ui.count("Indicate_OnlineBuddiesPresence"), 2);
}

TEST_F(MessengerRosterTest, OnlinePresenceOfMineUpdatesMyDevicesAndSavesNoBuddy) {
  MessengerUser& u = Started("mydevices");
  AddBuddy(u, L"ann@h");
  // My devices as the server listed them.
  auto* devices = u.messenger->member_as<CMyDeviceListMgr>(M::MyDeviceListMgr);
  ASSERT_NE(devices, nullptr);
  // The third text of each device is the resource that the presence items below use, so the two
  // lists can be matched.
  StringTriple_s pc, phone;
  pc.s[0] = L"PC";
  pc.s[1] = L"dev-pc";
  pc.s[2] = L"OrvaChat_pc";
  phone.s[0] = L"Phone";
  phone.s[1] = L"dev-phone";
  phone.s[2] = L"OrvaChat_mobile";
  devices->OnGetDevicesDone(L"devices-1", 0, {pc, phone});
  // The wrapper sits in front of the user's database and records the calls by name. That is how
  // the test can tell that presence changed in memory without a save.
  testing::FailingMessengerDB db(Data(u)->GetMsgDB());
  Data(u)->BindMsgDB(db.db());
  auto item = [](const Jvt::CStringW& jid, const wchar_t* resource) {
    tqn_xmpp::XmppPresenceItem i;
    i.jid = jid;
    i.resource = resource;
    i.presence = 1;
    return i;
  };
  std::vector<Jvt::CStringW> processed;
  u.messenger->HandleOnlineBuddies(
      {item(u.jid, L"OrvaChat_pc"), item(u.jid, L"OrvaChat_mobile"), item(L"ann@h", L"OrvaChat_pc")}, processed);
  // My JID comes in twice, once per resource, but is listed once. Likewise the two items lead to a
  // single device notice.
  EXPECT_EQ(Join(processed), U8(u.jid) + ",ann@h");
  EXPECT_EQ(u.ui.count("Indicate_MyDevicesChanged"), 1);
  auto* me = dynamic_cast<COrvaBuddy*>(u.messenger->GetMyself());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(me->IsDesktopOnline(), 1);
  EXPECT_TRUE(db.CallsOf("SaveBuddy").empty());
  // Others' presence alone leaves my devices alone.
  processed.clear();
  u.messenger->HandleOnlineBuddies({item(L"ann@h", L"OrvaChat_mobile")}, processed);
  EXPECT_EQ(u.ui.count("Indicate_MyDevicesChanged"), 1);
  // The wrapper is a local, so the data object must be bound to the lasting database again before
  // the wrapper is destroyed.
  Data(u)->BindMsgDB(Jvt::msgdb::instance());
}

// ---- the buddy-group list check ----

TEST_F(MessengerRosterTest, CheckBuddyGroupChangesNamesChangedGroupsAndRemovesThoseTheServerDropped) {
  MessengerUser& u = Started("check");
  DirGroup(u, L"Same##2##same", L"5");
  DirGroup(u, L"Old##2##old", L"5");
  DirGroup(u, L"Typed##2##typed", L"5");
  CMessengerBuddyGroup* gone = DirGroup(u, L"Gone##2##gone", L"5");
  DirGroup(u, L"Book##10##book", L"1");
  DirGroup(u, L"Fifty##50##fifty", L"1");
  ASSERT_NE(gone, nullptr);
  // The id is copied now because the check below removes this group, after which the pointer must
  // not be used.
  const std::string goneKey = U8(gone->GetId());
  Data(u)->GetFriendsBuddyGroup()->SetVersion(L"9");

  std::vector<tqn_xmpp::BuddyGroupVersion> list = {
      {L"", L"9", 1, L"Friends", L"0"},       // my contacts at their version
      {L"same", L"5", 0, L"", L"2"},          // unchanged
      {L"old", L"6", 0, L"", L"2"},           // a new version
      {L"typed", L"5", 0, L"", L"4"},         // a new type
      {L"unknown", L"-1", 0, L"", L"0"},      // not held, version unknown
      {L"", L"3", 0, L"", L""},               // no id: compared, protects nothing
  };
  int32_t fetchAll = 0;
  std::vector<Jvt::CStringW> ids;
  u.messenger->CheckBuddyGroupChanges(list, fetchAll, ids);
  EXPECT_EQ(fetchAll, 0);
  // "same" is left out since version 5 and type 2 both match. "old" has 6 against 5, "typed" has
  // type 4 against 2, and "unknown" is not held at all. The trailing comma is the empty id of the
  // last entry, which is reported as changed but keeps no group from being removed.
  EXPECT_EQ(Join(ids), "old,typed,unknown,");
  // Only "gone" is removed. The groups of type 10 and type 50 are missing from the list as well,
  // yet they stay, so absence alone is not enough for every type.
  EXPECT_EQ(u.ui.count("Indicate_BuddyGroupsRemoved"), 1);
  EXPECT_EQ(Join(u.ui.lastTexts), goneKey);
  EXPECT_EQ(Data(u)->FindBuddyGroupByGroupID(L"gone"), nullptr);
  EXPECT_NE(Data(u)->FindBuddyGroupByGroupID(L"book"), nullptr);
  EXPECT_NE(Data(u)->FindBuddyGroupByGroupID(L"fifty"), nullptr);

  // My contacts with an unknown version, and the restriction: a changed type-2 group is fetched
  // only when it is one of mine, types 0 and 4 always.
  u.messenger->buddyGroupFetchRestricted = 1;
  list = {{L"", L"-1", 1, L"Friends", L"0"},
          {L"old", L"7", 0, L"", L"2"},
          {L"typed", L"7", 0, L"", L"4"},
          {L"same", L"7", 0, L"", L"0"}};
  // The outputs are reset by hand so that the second result shows this call alone.
  fetchAll = 0;
  ids.clear();
  u.messenger->CheckBuddyGroupChanges(list, fetchAll, ids);
  EXPECT_EQ(fetchAll, 1);
  EXPECT_EQ(Join(ids), "typed,same");
}

// ---- the paged sync run and personal groups ----

TEST_F(MessengerRosterTest, ChunkIdsArePageIdsUpToTheirFirstColon) {
  // Pages of one run share the part before the first colon, so "run7:20" and "run7:40" both belong
  // to the chunk "run7". The pending personal groups are kept under that key, so a change to this
  // cut would split a run into unrelated pieces.
  const std::vector<std::pair<const wchar_t*, std::string>> rows = {
      {L"x:y", "x"}, {L"x", "x"}, {L"", ""}, {L"x:y:z", "x"}, {L":y", ""}};
  for (const auto& [page, chunk] : rows) EXPECT_EQ(U8(COrvaMessenger::GetPageChunkID(page)), chunk) << U8(page);
}

tqn_xmpp::XmppBuddyGroup Personal(const wchar_t* id) {
  tqn_xmpp::XmppBuddyGroup g;
  g.groupId = id;
  // The full name has to agree with the separate fields: for "pa" it reads "P pa##500##pa", with
  // the same type and id that the lines around it set.
  g.name = std::wstring(L"P ") + id + L"##500##" + id;
  g.version = L"1";
  g.type = 500;
  return g;
}

TEST_F(MessengerRosterTest, AFinishedRunRemovesThePersonalGroupsItsChunkDidNotReport) {
  struct Row {
    const char* name;
    std::vector<const wchar_t*> reported;
    std::string kept;  // the personal groups left, by id
  };
  const std::vector<Row> rows = {
      {"A and B reported", {L"pa", L"pb"}, "pa,pb"},
      {"none reported", {}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MessengerUser& u = Started(std::string("run") + std::to_string(r.reported.size()));
    // Three personal groups are put in place first, with an empty page id. The run under test then
    // has something to remove.
    u.messenger->OnOrvaBuddyGroups({Personal(L"pa"), Personal(L"pb"), Personal(L"pc")}, L"", 1, 1);
    std::vector<CMessengerBuddyGroup*> personal;
    Data(u)->GetPersonalBuddyGroups(personal);
    ASSERT_EQ(personal.size(), 3u);

    std::vector<tqn_xmpp::XmppBuddyGroup> page;
    for (const wchar_t* id : r.reported) page.push_back(Personal(id));
    // With nothing to report no page is sent at all, so the end of the run arrives for a chunk
    // without any entry. All three groups must then go, which is the riskiest outcome of this
    // rule.
    if (!page.empty()) u.messenger->OnOrvaBuddyGroups(page, L"run7:20", 1, 1);
    u.ui.calls.clear();
    // An empty list with the success flag set marks the end. The removal works only because this
    // page id has the same chunk as the page that reported the groups.
    u.messenger->OnOrvaBuddyGroups({}, L"run7:40", 1, 1);  // the run's end, in the same chunk
    personal.clear();
    Data(u)->GetPersonalBuddyGroups(personal);
    std::vector<Jvt::CStringW> kept;
    for (auto* g : personal) kept.push_back(g->GetGroupId());
    // The order in which the data object returns groups is no part of the rule, so the ids are
    // sorted before the comparison.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Join(kept), r.kept);
    // One notice tells of all removed groups: it is a single call when only "pc" goes and also
    // when all three go.
    EXPECT_EQ(u.ui.count("Indicate_BuddyGroupsRemoved"), 1);
    EXPECT_TRUE(u.messenger->PendingSyncedPersonalGroups().empty());
  }
}

TEST_F(MessengerRosterTest, AFailedPageDropsItsChunkAndASavedPageReloadsTheGroupsReportedBefore) {
  MessengerUser& u = Started("failed");
  u.messenger->OnOrvaBuddyGroups({Personal(L"pa")}, L"run1:20", 1, 1);
  EXPECT_EQ(u.messenger->PendingSyncedPersonalGroups().count(L"run1"), 1u);
  Jvt::CStringW saved;
  // The id of the last good page is stored with the data, which is what lets a later start tell
  // which chunk it was working on.
  Data(u)->SyncGroupBuddies_GetSessionID(saved);
  EXPECT_EQ(U8(saved), "run1:20");
  // The third argument is 0 here, which marks the page as failed. The chunk's list is dropped
  // instead of being used for a removal, since a list cut short would make groups look absent that
  // the server still has.
  u.messenger->OnOrvaBuddyGroups({}, L"run1:20", 0, 1);
  EXPECT_TRUE(u.messenger->PendingSyncedPersonalGroups().empty());
  EXPECT_NE(Data(u)->FindBuddyGroupByGroupID(L"pa"), nullptr);  // nothing applied is lost

  // A restart from a saved page: the groups reported before it survive the run's end.
  u.messenger->OnOrvaBuddyGroups({Personal(L"pb")}, L"run2:20", 1, 1);
  u.messenger->PendingSyncedPersonalGroups().clear();  // the messenger restarted
  u.messenger->ReloadPendingPersonalGroups();
  // Both groups are back although only "pb" was reported in this run. The reload takes the
  // personal groups already held and files them under the chunk of the saved page "run2:20".
  // Without it the end of the run would remove what was reported before the restart.
  EXPECT_EQ(u.messenger->PendingSyncedPersonalGroups()[L"run2"].size(), 2u);
  u.messenger->OnOrvaBuddyGroups({}, L"run2:40", 1, 1);
  EXPECT_NE(Data(u)->FindBuddyGroupByGroupID(L"pa"), nullptr);
  EXPECT_NE(Data(u)->FindBuddyGroupByGroupID(L"pb"), nullptr);
}

// ---- pushed group updates ----

BuddyGroupMemberRecord_s Member(const wchar_t* jid) {
  BuddyGroupMemberRecord_s m;
  m.jid = jid;
  m.displayName = L"Member";
  return m;
}

TEST_F(MessengerRosterTest, AMemberAddAppliesOnlyWhenItsVersionContinuesTheStoredOne) {
  struct Row {
    const char* name;
    const wchar_t* stored;
    const wchar_t* version;
    bool applied;
  };
  // A version reads "from:to", and the change applies only if "from" equals the stored number. On
  // 7, "7:8" applies and stores 8. On 6 a change in between is missing, so the group is left
  // untouched and queued for a fetch. A text without a colon or without numbers counts as a gap
  // too.
  const std::vector<Row> rows = {
      {"7 to 8 on 7", L"7", L"7:8", true},
      {"7 to 8 on 6", L"6", L"7:8", false},
      {"no colon", L"7", L"8", false},
      {"not a number", L"7", L"seven:8", false},
      {"stored not a number", L"x", L"7:8", false},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MessengerUser& u = Started("add" + std::to_string(n++));
    CMessengerBuddyGroup* g = DirGroup(u, L"Team##2##team", r.stored);
    ASSERT_NE(g, nullptr);
    int32_t full = 0;
    std::vector<Jvt::CStringW> ids, versions;
    u.messenger->OnOrvaBuddyGroupUpdated(5, L"Team##2##team", full, {Member(L"ann@h"), Member(L"bob@h")}, ids,
                                         r.version, versions, 0);
    EXPECT_EQ(g->ContainsBuddy(L"ann@h"), r.applied);
    EXPECT_EQ(g->ContainsBuddy(L"bob@h"), r.applied);
    EXPECT_EQ(U8(g->GetVersion()), r.applied ? "8" : U8(r.stored));
    // A refused update puts the group id and the version still held into two parallel lists, so
    // that the caller can ask for the difference from that version on.
    EXPECT_EQ(Join(ids), r.applied ? "" : "team");
    EXPECT_EQ(Join(versions), r.applied ? "" : U8(r.stored));
    EXPECT_EQ(full, 0);
    // The notice comes once in either case, so its arrival does not tell that the members were
    // changed.
    EXPECT_EQ(u.ui.count("UI_Slot013"), 1);
  }
}

TEST_F(MessengerRosterTest, UpdateTypesQueueSyncRemoveOrRunTheirHandlers) {
  MessengerUser& u = Started("types");
  struct Row {
    int32_t type;
    const wchar_t* group;
    std::string uiSlot;
    std::string ids;
    int32_t full;
    bool groupLeft;
  };
  // Each group is stored at version 1 and the updates below carry "1:2". No version gap can
  // therefore put a group on the sync lists, and what ends up there comes from the update type
  // alone.
  DirGroup(u, L"A##2##a", L"1");
  DirGroup(u, L"B##2##b", L"1");
  DirGroup(u, L"C##2##c", L"1");
  DirGroup(u, L"D##2##d", L"1");
  DirGroup(u, L"E##2##e", L"1");
  DirGroup(u, L"F##2##f", L"1");
  // Types 0 and 2 queue the group for a sync, 1 and 3 remove it, and 4, 5 and 7 run handlers of
  // their own. A name without a group id cannot be queued by id, so it asks for a full sync
  // instead. Type 9 is unknown and must have no effect.
  const std::vector<Row> rows = {
      {0, L"A##2##a", "UI_Slot011", "a", 0, true},
      {2, L"A##2##a", "UI_Slot012", "a", 0, true},
      {0, L"NoId", "UI_Slot011", "", 1, true},
      {1, L"B##2##b", "Indicate_BuddyGroupsRemoved", "", 0, false},
      {3, L"C##2##c", "Indicate_BuddyGroupsRemoved", "", 0, false},
      {4, L"D##2##d", "UI_Slot014", "", 0, true},
      {5, L"F##2##f", "UI_Slot013", "", 0, true},
      {7, L"E##2##e", "UI_Slot015", "", 0, true},
      {9, L"E##2##e", "", "", 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + " " + U8(r.group));
    // The rows share one user, so the calls recorded for the row before are dropped first.
    u.ui.calls.clear();
    int32_t full = 0;
    std::vector<Jvt::CStringW> ids, versions;
    u.messenger->OnOrvaBuddyGroupUpdated(r.type, r.group, full, {Member(L"ann@h")}, ids, L"1:2", versions, 0);
    if (r.uiSlot.empty()) {
      EXPECT_TRUE(u.ui.calls.empty());
    } else {
      EXPECT_EQ(u.ui.count(r.uiSlot), 1);
    }
    EXPECT_EQ(Join(ids), r.ids);
    EXPECT_EQ(full, r.full);
    EXPECT_EQ(ids.size(), versions.size());
    BuddyGroupNameInfo_s parsed;
    Data(u)->ParseBuddyGroupName(r.group, parsed);
    // "NoId" has no server id to look up, so the check on what is left is skipped for it.
    if (!parsed.serverGroupId.IsEmpty()) {
      EXPECT_EQ(Data(u)->FindBuddyGroupByGroupID(parsed.serverGroupId) != nullptr, r.groupLeft);
    }
  }
}

TEST_F(MessengerRosterTest, ContactServiceModeRefusesGroupTypesItDoesNotUpdate) {
  MessengerUser& u = Started("ucs");
  // In mode 2 the same kind of update is tried on two groups that are not held. The type-2 one
  // creates nothing and tells nobody, while the type-60 one is created, which shows that the group
  // type decides.
  u.messenger->SetBuddyGroupSyncMode(2);
  int32_t full = 0;
  std::vector<Jvt::CStringW> ids, versions;
  u.messenger->OnOrvaBuddyGroupUpdated(0, L"T##2##t2", full, {}, ids, L"1:2", versions, 0);
  EXPECT_EQ(Data(u)->FindBuddyGroupByGroupID(L"t2"), nullptr);
  EXPECT_TRUE(u.ui.calls.empty());
  u.messenger->OnOrvaBuddyGroupUpdated(0, L"T##60##t60", full, {}, ids, L"1:2", versions, 0);
  EXPECT_NE(Data(u)->FindBuddyGroupByGroupID(L"t60"), nullptr);
}

TEST_F(MessengerRosterTest, MyRemovalFromATypeThreeGroupRemovesTheGroup) {
  struct Row {
    const char* name;
    const wchar_t* group;
    const wchar_t* version;
    bool removed;
  };
  // The stored version is 1 in every row, so "5:6" is a gap. My own removal from a type-3 group
  // still takes effect then, unlike a member add, which would be refused. The long id beginning
  // with "qm." is an exception although its type is 3 as well.
  const std::vector<Row> rows = {
      {"a type-3 group", L"T##3##grp-1", L"1:2", true},
      {"a type-3 group, version gap", L"T##3##grp-1", L"5:6", true},
      {"a long qm. id", L"T##3##qm.0123456789abcdefghij", L"1:2", false},
      {"a type-2 group", L"T##2##grp-2", L"1:2", false},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MessengerUser& u = Started("me" + std::to_string(n++));
    CMessengerBuddyGroup* g = DirGroup(u, r.group, L"1");
    ASSERT_NE(g, nullptr);
    // The id is copied before the update, since the group object may be gone afterwards.
    const Jvt::CStringW id = g->GetGroupId();
    int32_t full = 0;
    std::vector<Jvt::CStringW> ids, versions;
    u.messenger->OnOrvaBuddyGroupUpdated(4, r.group, full, {Member(u.jid.GetString())}, ids, r.version, versions, 0);
    EXPECT_EQ(Data(u)->FindBuddyGroupByGroupID(id) == nullptr, r.removed);
    EXPECT_EQ(u.ui.count("Indicate_BuddyGroupsRemoved"), r.removed ? 1 : 0);
  }
}

TEST_F(MessengerRosterTest, ARemovedMemberWhoseAccountStateIs2LosesItsConversation) {
  MessengerUser& u = Started("cleanup");
  // Only the account state differs between the two buddies: 2 for the one to be cleaned up and 1
  // for the one to be kept. Both leave the group in the same change.
  AddBuddy(u, L"gone@h", 2);
  AddBuddy(u, L"kept@h", 1);
  BuddyGroupChange_s change;
  GroupBuddyInfo_s gone, kept;
  gone.jid = L"gone@h";
  kept.jid = L"kept@h";
  change.removed = {gone, kept};
  u.messenger->calls.clear();
  u.messenger->CleanUpRemovedGroupBuddies({change});
  // The messenger records its calls with their arguments as text, so the trailing 0 is part of the
  // match: the session is taken out of the recent chats and loses its star.
  EXPECT_EQ(u.messenger->count("SetRecentChat(gone@h,0)"), 1);
  EXPECT_EQ(u.messenger->count("SetSessionStar(gone@h,0)"), 1);
  EXPECT_EQ(u.messenger->count("SetRecentChat(kept@h,0)"), 0);
}

// ---- small operations ----

TEST_F(MessengerRosterTest, TheAccountListIsTheUtilTextTheMailDomainAndTavik) {
  struct Row {
    const char* name;
    bool util;
    const wchar_t* account;
    const wchar_t* email;
    std::string text;
  };
  // The text is the account id, then the mail domain, then "tavik", joined with semicolons. An
  // address without "@" drops the domain together with its separator. An empty account id keeps
  // its place, which is why that row starts with a semicolon.
  const std::vector<Row> rows = {
      {"util text and a domain", true, L"acc-1", L"me@corp.example", "acc-1;corp.example;tavik"},
      {"util text, no @", true, L"acc-1", L"me.corp", "acc-1;tavik"},
      {"no account text, a one-letter domain", true, L"", L"me@x", ";x;tavik"},
      // My e-mail is the application's too: without it there is none.
      {"no util", false, L"acc-1", L"me@x", ";tavik"},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MessengerUser& u = Started("acct" + std::to_string(n++));
    // My e-mail is the application's; my record keeps the last one it read.
    u.util.email = r.email;
    u.util.accountId = r.account;
    ASSERT_NE(u.messenger->GetMyself(), nullptr);
    (void)u.messenger->GetMyself()->GetEmail();
    // The utility is taken away only after the e-mail was read once. The row thus shows that an
    // address read earlier does not bring the domain into the list.
    if (!r.util) u.messenger->SetupAfterAppInit(nullptr, nullptr, nullptr, nullptr);
    u.messenger->UpdateMyAccountList();
    EXPECT_EQ(U8(Data(u)->GetMyAccountList()), r.text);
  }
}

TEST_F(MessengerRosterTest, BuddiesByEmailMatchTheWholeAddressInJidOrder) {
  MessengerUser& u = Started("email");
  for (const wchar_t* jid : {L"zed@h", L"amy@h", L"other@h"}) {
    BuddyInfo_s b;
    b.jid = jid;
    // The wide string makes this a comparison of the characters; two bare literals would be
    // compared by address.
    b.email = std::wstring(jid) == L"other@h" ? L"x@corp" : L"same@corp";
    Data(u)->AddOrUpdateBuddy(b, 0, 0, 0);
  }
  // The list starts with a leftover entry to show that the call replaces its content. The buddies
  // were added with "zed" first, so getting "amy" first proves the sorting.
  std::vector<Jvt::CStringW> out = {L"stale"};
  u.messenger->GetBuddyJIDsByEmail(L"same@corp", out);
  EXPECT_EQ(Join(out), "amy@h,zed@h");
  // An empty address must match nobody, and it must also clear the two JIDs that the call before
  // left in the list.
  u.messenger->GetBuddyJIDsByEmail(L"", out);
  EXPECT_TRUE(out.empty());
}

TEST_F(MessengerRosterTest, AnIdListLoadsOnceWritesThroughAndAClearIsNotReadAgain) {
  struct Row {
    const char* list;  // the database's names begin with it
    int32_t (COrvaMessenger::*getAll)(std::vector<Jvt::CStringW>&);
    int32_t (COrvaMessenger::*set)(const Jvt::CStringW&, int32_t);
    bool (COrvaMessenger::*contains)(const Jvt::CStringW&);
    int32_t (COrvaMessenger::*clear)();
    bool (COrvaMessenger::*otherContains)(const Jvt::CStringW&);
  };
  // Both lists run through the same steps by member pointers. Each row also names the other list's
  // query, which shows that an id put into one list does not turn up in the other.
  const std::vector<Row> rows = {
      {"IdListA", &COrvaMessenger::IdListA_GetAll, &COrvaMessenger::IdListA_Set, &COrvaMessenger::IdListA_Contains,
       &COrvaMessenger::IdListA_Clear, &COrvaMessenger::IdListB_Contains},
      {"IdListB", &COrvaMessenger::IdListB_GetAll, &COrvaMessenger::IdListB_Set, &COrvaMessenger::IdListB_Contains,
       &COrvaMessenger::IdListB_Clear, &COrvaMessenger::IdListA_Contains},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.list);
    const std::string list = r.list;
    MessengerUser& u = Started("list-" + list);
    COrvaMessenger* m = u.messenger.get();
    testing::FailingMessengerDB db(Data(u)->GetMsgDB());
    Data(u)->BindMsgDB(db.db());
    // The first load is made to fail. The list must not count as loaded then, or the ids in the
    // database would be hidden for as long as the user runs.
    db.FailCall(list + "_Load", 1);
    std::vector<Jvt::CStringW> all;
    EXPECT_EQ((m->*r.getAll)(all), 0);         // a failed load ...
    EXPECT_EQ((m->*r.set)(L"one", 1), 1);       // ... is tried at the next use
    EXPECT_EQ((m->*r.set)(L"two", 1), 1);
    EXPECT_EQ((m->*r.set)(L"one", 1), 1);       // held once
    EXPECT_EQ((m->*r.set)(L"three", 1), 1);
    EXPECT_EQ((m->*r.set)(L"two", 0), 1);       // a removal
    EXPECT_TRUE((m->*r.contains)(L"three"));
    EXPECT_FALSE((m->*r.contains)(L"two"));
    EXPECT_EQ((m->*r.getAll)(all), 1);
    EXPECT_EQ(Join(all), "one,three");
    // Two loads are the failed one and the one repeated by the next use. Five writes match the
    // five changes above, including the second "one" that altered nothing in memory.
    EXPECT_EQ(db.CallsOf(list + "_Load").size(), 2u);
    EXPECT_EQ(db.CallsOf(list + "_Set").size(), 5u);  // every change is written through
    EXPECT_FALSE((m->*r.otherContains)(L"one"));
    EXPECT_EQ((m->*r.clear)(), 1);
    EXPECT_EQ(db.CallsOf(list + "_Clear").size(), 1u);
    EXPECT_FALSE((m->*r.contains)(L"one"));
    EXPECT_EQ(db.CallsOf(list + "_Load").size(), 2u);  // not read again after the clear
    Data(u)->BindMsgDB(Jvt::msgdb::instance());
  }
}

TEST_F(MessengerRosterTest, AGroupOptionReads1UntilSetAndAnUnknownGroupStoresNothing) {
  MessengerUser& u = Started("option");
  ASSERT_NE(nullptr, Data(u)->AddOrUpdateGroup(u.jid, L"room@conference.h", L"Team", L"1", 0, 0));
  EXPECT_EQ(u.messenger->GroupOption_Get(L"room@conference.h"), 1);
  EXPECT_EQ(u.messenger->GroupOption_Set(L"room@conference.h", 0), 1);
  EXPECT_EQ(u.messenger->GroupOption_Get(L"room@conference.h"), 0);
  // An unknown group refuses the change with 0 and also reads 0, not the default 1 of a known
  // group that was never set. A caller therefore cannot tell it from a group whose option was
  // switched off.
  EXPECT_EQ(u.messenger->GroupOption_Set(L"nobody@conference.h", 1), 0);
  EXPECT_EQ(u.messenger->GroupOption_Get(L"nobody@conference.h"), 0);
}

// The client's plain value events reach the application utility's places 19 and 20: the two
// values as the kind "a,b", the first of five by address; nothing without a utility.
TEST_F(MessengerRosterTest, ValueEventsAreRelayedToTheUtilitysPlaces19And20) {
  struct RelayUtil : testing::ScriptedMessagerUtil {
    std::string kind;
    std::vector<int32_t> values;
    int MM_ForwardToNetworkPlace2(const Jvt::CStringA& k, std::vector<KV_webservice::NetworkEntry>* out) override {
      kind = k.GetString();
      // The 7 tells that the relay passed a list for the entries; a null would come back as -1 and
      // fail the check.
      return out != nullptr ? 7 : -1;
    }
    int MM_ForwardToNetworkPlace4(const int32_t* value, int32_t a, int32_t b, int32_t c, int32_t d) override {
      // The first value comes by address and is read during the call, so the test keeps no pointer
      // after the relay returns.
      values = {value != nullptr ? *value : -1, a, b, c, d};
      return 9;
    }
  } util;
  EXPECT_EQ(7, RelayValuesToUtilPlace19(&util, 12, -3));
  EXPECT_EQ("12,-3", util.kind);
  EXPECT_EQ(9, RelayValuesToUtilPlace20(&util, 1, 2, 3, 4, 5));
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5}), util.values);
  EXPECT_EQ(0, RelayValuesToUtilPlace19(nullptr, 1, 2));
  EXPECT_EQ(0, RelayValuesToUtilPlace20(nullptr, 1, 2, 3, 4, 5));
  // The messenger's sink slots 57 and 58 relay through its own utility.
  MessengerUser& u = Started("relay");
  // Starting the user may have used the utility already. The record is emptied so that it can be
  // compared as a whole, order included.
  u.util.calls.clear();
  u.messenger->RelayToAppUtil19(1, 2);
  u.messenger->RelayToAppUtil20(1, 2, 3, 4, 5);
  EXPECT_EQ((std::vector<std::string>{"MM_ForwardToNetworkPlace2", "MM_ForwardToNetworkPlace4"}), u.util.calls);
}

TEST_F(MessengerRosterTest, TheOptionPerSessionFollowsTheBitTheUtilAndEncryption) {
  MessengerUser& u = Started("persession");
  AddBuddy(u, L"ann@h");
  MakeSession(u, L"ann@h");
  ASSERT_NE(nullptr, Data(u)->AddOrUpdateGroup(u.jid, L"open@conference.h", L"Open", L"1", 0, 0));
  // The fifth argument is 1 for this group and 0 for the open one. That flag bit is the only thing
  // that makes the two rows for groups differ.
  ASSERT_NE(nullptr, Data(u)->AddOrUpdateGroup(u.jid, L"sealed@conference.h", L"Sealed", L"1", 1, 0));
  MakeSession(u, L"open@conference.h");
  MakeSession(u, L"sealed@conference.h");
  struct Row {
    const char* name;
    bool util;
    int signIn, word;
    int32_t e2e;
    const wchar_t* session;
    bool allowed;
  };
  // Every refused row differs from an allowed one in a single input, so a failure points to one
  // condition. The bit is the 4 in the option word. A null session stands for my own JID, which
  // needs no stored session, while any other JID without one is refused.
  const std::vector<Row> rows = {
      {"my JID with the bit", true, 1, 4, 0, nullptr, true},
      {"my JID without the bit", true, 1, 0, 0, nullptr, false},
      {"my JID, the sign-in not taken", true, 0, 4, 0, nullptr, false},
      {"a buddy", true, 1, 4, 0, L"ann@h", true},
      {"a buddy under E2E 2", true, 1, 4, 2, L"ann@h", false},
      {"no session", true, 1, 4, 0, L"nobody@h", false},
      {"a group", true, 1, 4, 0, L"open@conference.h", true},
      {"a group under E2E 2", true, 1, 4, 2, L"open@conference.h", false},
      {"a group with flag bit 0", true, 1, 4, 0, L"sealed@conference.h", false},
      {"no util", false, 1, 4, 0, nullptr, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The utility is set again in each row, because the last row runs without it.
    u.messenger->SetupAfterAppInit(r.util ? &u.util : nullptr, nullptr, nullptr, nullptr);
    u.util.signInTaken = r.signIn;
    u.util.clientOptionWord = r.word;
    u.messenger->e2eSetting = r.e2e;
    EXPECT_EQ(u.messenger->IsOptionAllowedForSession(r.session != nullptr ? Jvt::CStringW(r.session) : u.jid), r.allowed);
  }
}

TEST_F(MessengerRosterTest, AnEraseTimeIsAppliedOnce180SecondsAfterItArrived) {
  MessengerUser& u = Started("erase");
  auto* history = u.messenger->member_as<OutdatedHistoryData>(M::OutdatedHistoryData);
  ASSERT_NE(history, nullptr);

  // No session: the armed deletion passes without deleting.
  u.messenger->OnMsgEraseTimeFetched("1000");
  // The arrival of an erase time arms the deletion. Two things are kept for it: the pending mark
  // and the time of arrival from which the 180 seconds run.
  EXPECT_EQ(history->PendingDelete(), 1);
  clock_->advance_ms(180000);
  u.messenger->DeleteOutdatedHistoryTick();
  // The wait is over, so the arrival is cleared, but with no session nothing was deleted and the
  // pending mark stays at 1.
  EXPECT_TRUE(history->EraseArrival().is_null());
  EXPECT_EQ(history->PendingDelete(), 1);

  AddBuddy(u, L"ann@h");
  MakeSession(u, L"ann@h");
  u.messenger->OnMsgEraseTimeFetched("2000");
  // At 179 seconds nothing may happen yet. The further 1000 ms below reach exactly 180 seconds,
  // and that is already enough.
  clock_->advance_ms(179000);
  u.messenger->DeleteOutdatedHistoryTick();
  EXPECT_EQ(history->PendingDelete(), 1);
  EXPECT_FALSE(history->EraseArrival().is_null());
  clock_->advance_ms(1000);
  u.messenger->DeleteOutdatedHistoryTick();
  EXPECT_EQ(history->PendingDelete(), 0);
  EXPECT_TRUE(history->EraseArrival().is_null());
  EXPECT_EQ(history->GetEraseTime(), 2000);
  // Once: the next heartbeats find nothing armed; a new erase time arms the deletion again.
  clock_->advance_ms(180000);
  u.messenger->DeleteOutdatedHistoryTick();
  EXPECT_TRUE(history->EraseArrival().is_null());
  u.messenger->OnMsgEraseTimeFetched("3000");
  EXPECT_EQ(history->PendingDelete(), 1);
  clock_->advance_ms(180000);
  u.messenger->DeleteOutdatedHistoryTick();
  EXPECT_EQ(history->PendingDelete(), 0);
  EXPECT_EQ(history->GetEraseTime(), 3000);

  // The fetch is due about once a day and asks the client only while connected.
  constexpr uint64_t kTwoDaysMs = 49ull * 3600 * 1000;
  u.messenger->FetchMsgEraseTimeTick();
  clock_->advance_ms(kTwoDaysMs);
  u.messenger->FetchMsgEraseTimeTick();
  // The fetch was due but the client was not connected, so no request went out. Once connected,
  // two ticks in a row give one request, because the first one starts a new wait.
  EXPECT_EQ(u.client->Count("FetchMessageEraseTime"), 0);
  clock_->advance_ms(kTwoDaysMs);
  Connected(u);
  u.messenger->FetchMsgEraseTimeTick();
  u.messenger->FetchMsgEraseTimeTick();
  EXPECT_EQ(u.client->Count("FetchMessageEraseTime"), 1);
}

TEST_F(MessengerRosterTest, ExpiredTemporarySubscriptionsAreToldOnceWithType3) {
  struct Row {
    const char* name;
    bool ui;
    int logs, told;
  };
  const std::vector<Row> rows = {{"with a user interface", true, 1, 1}, {"without", false, 0, 0}};
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MessengerUser& u = Started("expire" + std::to_string(n++));
    ScriptedCacheHelper scripted(u);
    ASSERT_NE(scripted.cache, nullptr);
    // Both settings are switched on together here and wherever a test needs temporary presence;
    // with both off the cache reports it as not valid.
    scripted.helper.clientFeatures = 0x2000;
    scripted.helper.webTPV2 = true;
    // The server lists two subscriptions that run out within the minute and one that does not.
    ASSERT_EQ(scripted.cache->TPV2_GetSubscribedPresenceList(), 0);
    Jvt::CStringW listId;
    // The reply is accepted only as the answer to an open request, so the id is taken from the
    // cache's own table. The loop simply ends on the last key.
    for (const auto& [id, request] : scripted.cache->PendingRequests()) listId = id;
    const int64_t now = static_cast<int64_t>(Jvt::Time::MM_Now().ToTimeT());
    TPV2PresenceRsp_s reply;
    reply._list = {L"ann@h", L"bob@h", L"cy@h"};
    // The times are milliseconds written as text. "ann" runs out in 10 seconds, "bob" ran out 5
    // seconds ago, and "cy" has an hour left, so two of the three count as expiring and one that
    // is already past is included.
    reply._jidsExpire = {Jvt::Int64ToStringW((now + 10) * 1000), Jvt::Int64ToStringW((now - 5) * 1000),
                         Jvt::Int64ToStringW((now + 3600) * 1000)};
    reply._ttlBasedSecond = 301;
    ASSERT_EQ(scripted.cache->On_TPV2_TempPresenceV2Handle(reply, listId, 0), 1);
    if (!r.ui) u.messenger->SetMsgUI(nullptr);
    const std::string line = "[COrvaMessenger::CheckWillExpirePresence()] expiredContacts Sum:2";
    const int before = tqn::test::count_in_log(line);
    u.messenger->CheckWillExpirePresence();
    // The second call must stay silent, since the first one took the two subscriptions out of the
    // cache.
    u.messenger->CheckWillExpirePresence();
    EXPECT_EQ(tqn::test::count_in_log(line), before + r.logs);
    EXPECT_EQ(u.ui.count("Indicate_SubPresenceStatus"), r.told);
    if (r.ui) {
      EXPECT_EQ(Join(u.ui.lastTexts), "ann@h,bob@h");
      EXPECT_EQ(u.ui.lastResult, 3);
    }
    // This holds in both rows: without a user interface nothing is logged or told, but the two
    // subscriptions are dropped all the same and only "cy" is left.
    EXPECT_EQ(scripted.cache->SubedPresenceList().size(), 1u);
  }
}

// The contact cache's timer on the messenger's heartbeat: nothing before a connect or within the
// minute after it; the first tick past the minute fetches the subscribed list once and disarms.
TEST_F(MessengerRosterTest, TheContactCacheTimerFetchesTheSubscribedListOnceAMinuteAfterAConnect) {
  MessengerUser& u = Started("timer");
  ScriptedCacheHelper scripted(u);
  ASSERT_NE(scripted.cache, nullptr);
  scripted.helper.clientFeatures = 0x2000;
  scripted.helper.webTPV2 = true;
  // The helper records its calls as text, and a find from position 0 that answers 0 means that the
  // text begins with the given prefix.
  const auto listFetches = [&scripted] {
    return std::count_if(scripted.helper.calls.begin(), scripted.helper.calls.end(),
                         [](const std::string& c) { return c.rfind("v2 3 ", 0) == 0; });
  };
  // The qualified name runs the method of COrvaMessenger itself, even where the test's messenger
  // overrides it.
  u.messenger->COrvaMessenger::ContactCacheTimerTick();  // not armed
  scripted.cache->OnConnectReturn();
  // Whatever the connect itself sent is dropped here, so the count covers the ticks alone.
  scripted.helper.calls.clear();
  // Exactly 60000 ms is still within the minute. One more millisecond passes it, so the comparison
  // is strictly greater.
  clock_->advance_ms(60000);
  u.messenger->COrvaMessenger::ContactCacheTimerTick();
  EXPECT_EQ(listFetches(), 0);
  clock_->advance_ms(1);
  u.messenger->COrvaMessenger::ContactCacheTimerTick();
  u.messenger->COrvaMessenger::ContactCacheTimerTick();
  clock_->advance_ms(600000);
  u.messenger->COrvaMessenger::ContactCacheTimerTick();
  EXPECT_EQ(listFetches(), 1);
  // The empty connect time is the disarmed state: no later tick fetches again until another
  // connect sets it.
  EXPECT_TRUE(scripted.cache->ConnectedTime().is_null());
}

// A buddy's presence is available while temporary presence is off; with it on, only for a
// member of a custom buddy group (type 0) or of my organisation unit; never for no JID.
TEST_F(MessengerRosterTest, BuddyPresenceIsAvailableByTheVisibilityRule) {
  MessengerUser& u = Started("available");
  ScriptedCacheHelper scripted(u);
  ASSERT_NE(scripted.cache, nullptr);
  const Jvt::CStringW member = L"member@h", stranger = L"stranger@h";
  AddBuddy(u, member);
  AddBuddy(u, stranger);
  CMessengerBuddyGroup* custom = Data(u)->CreateBuddyGroup(L"Mine", L"custom-1", 0);
  ASSERT_NE(custom, nullptr);
  // Membership in this group is the only difference between the two buddies. Both are stored
  // alike, so a different answer for them can come only from the rule.
  custom->AddBuddy(member, 1);
  struct Row {
    bool tpv2;
    const Jvt::CStringW jid;
    bool available;
  } rows[] = {{false, stranger, true}, {false, L"", false}, {true, member, true}, {true, stranger, false}, {true, L"", false}};
  for (const Row& r : rows) {
    scripted.helper.clientFeatures = r.tpv2 ? 0x2000 : 0;
    scripted.helper.webTPV2 = r.tpv2;
    // This makes sure that the switch took effect before the answer is judged; otherwise a row
    // could pass for the wrong reason.
    ASSERT_EQ(scripted.cache->TPV2_isValid(), r.tpv2);
    EXPECT_EQ(u.messenger->IsBuddyPresenceAvailable(r.jid), r.available) << r.tpv2 << " " << U8(r.jid);
    EXPECT_EQ(u.messenger->IsBuddyPresenceAvailable(r.jid), u.messenger->IsPresenceVisible(r.jid));
  }
}

TEST_F(MessengerRosterTest, AForcedPresenceQueryKeepsItsJidsUnderTheRequestId) {
  MessengerUser& u = Started("force");
  // The query goes out only over a good connection (4 otherwise, and nothing waits).
  EXPECT_EQ(u.messenger->ForceGetBuddiesPresence({L"ann@h", L"bob@h"}), 4);
  EXPECT_TRUE(u.messenger->PendingPresenceRequests().empty());
  u.messenger->connectionGood = true;
  EXPECT_EQ(u.messenger->ForceGetBuddiesPresence({L"ann@h", L"bob@h"}), 0);
  // Both JIDs are kept under one request id, since they went out in one query.
  ASSERT_EQ(u.messenger->PendingPresenceRequests().size(), 1u);
  EXPECT_EQ(Join(u.messenger->PendingPresenceRequests().begin()->second), "ann@h,bob@h");
}

TEST_F(MessengerRosterTest, AMarkPushBringsBackADeletedSessionOnceForTheWholePush) {
  MessengerUser& u = Started("markpush");
  for (const wchar_t* jid : {L"ann@h", L"bob@h"}) {
    AddBuddy(u, jid);
    MakeSession(u, jid);
    ASSERT_TRUE(Data(u)->DeleteSession(jid));
    // The starting state is checked, so that a cleared mark later on can only be the work of the
    // push.
    ASSERT_TRUE(Data(u)->IsSessionMarkedAsDeleted(jid));
  }
  u.ui.calls.clear();
  // The mark manager logs a line for each session whose mark it applies, and the comma after the
  // name keeps a longer JID from matching. Counting the lines before and after tells which entries
  // carried a mark.
  const auto applied = [](const char* session) {
    return tqn::test::count_in_log(std::string("[MarkMSGMgrImpl::OnSessionMarkDataPush] session:") + session + ",");
  };
  const int annBefore = applied("ann@h"), bobBefore = applied("bob@h");
  // bob's entry has a time that does not read: it brings bob back but carries no mark.
  u.messenger->OnMessageMarkPushed(
      R"({"value":1,"items":[{"session":"ann@h","time":"1700000000000","value":2},)"
      R"({"session":"bob@h","time":"soon","value":2}]})");
  EXPECT_FALSE(Data(u)->IsSessionMarkedAsDeleted(L"ann@h"));
  EXPECT_FALSE(Data(u)->IsSessionMarkedAsDeleted(L"bob@h"));
  EXPECT_NE(u.messenger->FindSessionByID(L"ann@h"), nullptr);
  // Two sessions came back but the list is announced once, after the whole push, so the user
  // interface does not reload for each entry.
  EXPECT_EQ(u.ui.count("Indicate_SessionListUpdated"), 1);
  EXPECT_EQ(applied("ann@h"), annBefore + 1);  // the mark manager applies ann's mark only
  EXPECT_EQ(applied("bob@h"), bobBefore);
  // A push for sessions that are there changes nothing the list shows; an unreadable one is dropped.
  u.messenger->OnMessageMarkPushed(R"({"value":1,"items":[{"session":"ann@h","time":"1","value":0}]})");
  u.messenger->OnMessageMarkPushed("not json");
  // The count is still the one from the first push: neither the mark for a session that was
  // already there nor the text that is no JSON caused a notice.
  EXPECT_EQ(u.ui.count("Indicate_SessionListUpdated"), 1);
}

}  // namespace
}  // namespace roster_test
}  // namespace ns_orva_messager
