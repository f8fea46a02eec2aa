// Read state and the synchronised lists on the messenger as the product makes it, over a
// scripted XMPP client and the fake clock: read times and their echoes, the read reports and
// sync actions the wrapper sends, its private-storage runner and server data forwarding, the
// sync hub's push routing, stars and recent chats over the two private-storage services, saved
// sessions, the signature and blocking.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMReadStateMgr.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/testing/ListsMessengerFixture.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "kestrinptappmodule/mmessager/testing/RecordingMMXmppSink.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace read_sync_test {
namespace {

using M = MessengerMember;
using ns_orva_syncer::PSSyncItem_s;
using ns_orva_syncer::PSSyncKey_s;
using testing::MessengerUser;
using testing::RecordingMMXmppSink;
using testing::ScriptedXmppClient;
using RecentStore = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::RecentChat>;
using StarStore = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>;

std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }
int64_t NowMs() { return Jvt::Time::Now().ToInternalValue() / 1000; }

// The lists' test messenger with real session ids for the read-state manager's keys that hold
// an "@" and the last-message request recorded.
class SyncMessenger final : public testing::ListsMessenger {
 public:
  // A short key names the session of this domain when that session exists.
  bool FindRealSessionID(const Jvt::CStringW& key, Jvt::CStringW& outSessionId) override {
    const Jvt::CStringW id = key + L"@core.invalid";
    auto* data = member_as<COrvaMessengerData>(MessengerMember::MessengerData);
    if (data == nullptr || data->FindChatSessionByID(id) == nullptr) return false;
    outSessionId = id;
    return true;
  }
  void SessionsHaveUnreadMessages(const std::vector<SessionReadTime_s>&, int32_t) override {}
  bool SearchSessionLastMessageCtx(const std::vector<Jvt::CStringW>& sessionIds, int32_t maxCount) override {
    std::string ids;
    for (const Jvt::CStringW& id : sessionIds) ids += U8(id);
    calls.push_back("SearchSessionLastMessageCtx(" + ids + "," + std::to_string(maxCount) + ")");
    return true;
  }
};
using SyncUser = testing::ListsUser<SyncMessenger>;

// The UI's read-state slots with their arguments, beside the signature results.
class ListUI final : public testing::ListsUI {
 public:
  std::vector<std::vector<Jvt::CStringW>> unreadReady;
  void NotifyUnreadCountReady(const std::vector<Jvt::CStringW>& sessionIds) override {
    unreadReady.push_back(sessionIds);
    RecordingMessengerUI::NotifyUnreadCountReady(sessionIds);
  }
};

class ReadSyncTest : public testing::ListsFixture<SyncUser, ListUI> {
 protected:
  static CReadStateMgr* ReadState(MessengerUser& u) { return u.messenger->member_as<CReadStateMgr>(M::ReadStateMgr); }
  // The one-to-one session with a buddy, made (with the buddy) when missing.
  static COrvaChatSession* Session(MessengerUser& u, const Jvt::CStringW& id) {
    if (Data(u)->GetBuddyByJID(id, 1) == nullptr && id != u.jid) {
      BuddyInfo_s info;
      info.jid = id;
      info.firstName = L"Bee";
      Data(u)->AddOrUpdateBuddy(info, 0, 0, 0);
    }
    return dynamic_cast<COrvaChatSession*>(u.messenger->GetSessionByID(id));
  }
  // A message of the session as the delivery results hand it over (not stored).
  static COrvaMessage* Message(MessengerUser& u, const Jvt::CStringW& session, const Jvt::CStringW& sender,
                               int32_t type, int64_t serverTime) {
    Session(u, session);
    int32_t created = 0;
    int32_t isGroup = 0;
    COrvaMessage* m = Data(u)->MakeMessage(created, session, isGroup);
    m->m_messageId = W("m-" + std::to_string(++serial_));
    m->m_senderJid = sender;
    m->m_type = type;
    m->m_messageTime = Jvt::Time::Now();
    m->SetServerTime(serverTime);
    return m;
  }
  static int serial_;
};
int ReadSyncTest::serial_ = 0;

// ---- read times

// My own message advances its session's read time only when nothing unread is left; a message
// without a server time advances it to its local time; my notes and type 53 never do; the
// call entries and the types read by nature count as read, whoever sent them.
TEST_F(ReadSyncTest, UpdateReadedTimeByMsgTable) {
  SyncUser& u = Started("a");
  const Jvt::CStringW peer = L"peer@core.invalid";
  struct Case {
    const char* name;
    bool fromMe;
    int32_t type;
    int64_t serverTime;  // 0: none
    uint32_t unread;
    bool myNote;
    bool moves;
  };
  const Case cases[] = {
      {"mine, 2 unread", true, MessageType_Text, 5000, 2, false, false},
      {"mine", true, MessageType_Text, 5000, 0, false, true},
      {"mine without server time", true, MessageType_Text, 0, 0, false, true},
      {"type 53 of mine", true, 53, 5000, 0, false, false},
      {"my note", true, MessageType_Text, 5000, 0, true, false},
      {"peer's text", false, MessageType_Text, 5000, 0, false, false},
      {"peer's 20", false, 20, 5000, 0, false, true},
      {"peer's 25", false, 25, 5000, 0, false, true},
      {"peer's 88", false, 88, 5000, 0, false, true},
      {"peer's 50", false, 50, 5000, 0, false, true},
      {"peer's 52", false, 52, 5000, 0, false, true},
      {"peer's 54", false, 54, 5000, 0, false, true},
      {"peer's 53", false, 53, 5000, 0, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Jvt::CStringW session = W("s" + std::to_string(++n) + "@core.invalid");
    COrvaChatSession* s = Session(u, session);
    ASSERT_NE(nullptr, s);
    s->InitUnreadCount(c.unread);
    s->InitReadedTime(1000);
    COrvaMessage* m = Message(u, session, c.fromMe ? u.jid : peer, c.type, c.serverTime);
    if (c.myNote) m->SetIsMyNote(true);
    u.messenger->COrvaMessenger::UpdateReadedTimeByMsg(m);
    const int64_t want = !c.moves ? 1000 : c.serverTime != 0 ? c.serverTime : m->GetMessageTime().ToInternalValue() / 1000;
    EXPECT_EQ(want, s->GetReadedTime());
    COrvaMessage::DeleteObject(m);
  }
}

TEST_F(ReadSyncTest, MessageReadOnServerByTheManagersReadTime) {
  SyncUser& u = Started("a");
  const Jvt::CStringW session = L"b@core.invalid";
  u.messenger->UpdateSessionAckTime(session, {L"1000"});
  struct Case {
    const char* name;
    Jvt::CStringW session;
    int64_t serverTime;
    int32_t read;
  };
  const Case cases[] = {
      {"unknown session", L"c@core.invalid", 900, 0},
      {"earlier", session, 900, 1},
      {"same", session, 1000, 1},
      {"later", session, 1100, 0},
      {"no server time", session, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COrvaMessage* m = Message(u, c.session, c.session, MessageType_Text, c.serverTime);
    EXPECT_EQ(c.read, u.messenger->IsMessageReadOnServer(c.session, m));
    COrvaMessage::DeleteObject(m);
  }
}

TEST_F(ReadSyncTest, UpdateSessionAckTimeStoresTheLargestTime) {
  SyncUser& u = Started("a");
  const Jvt::CStringW session = L"b@core.invalid";
  u.messenger->UpdateSessionAckTime(session, {L"100", L"x", L"300"});
  const SessionReadState_s* state = ReadState(u)->FindReadState(session);
  ASSERT_NE(nullptr, state);
  EXPECT_EQ(300, state->readTime);
  u.messenger->UpdateSessionAckTime(L"", {L"900"});
  u.messenger->UpdateSessionAckTime(session, {});
  EXPECT_EQ(300, ReadState(u)->FindReadState(session)->readTime);
}

// The server's read times at sign-on: the listed sessions are applied, every other session with
// unread messages counts as read up to now, the user interface hears the applied ids and the
// list is re-sorted only when a read time changed.
TEST_F(ReadSyncTest, InitSessionAckTimesSetsTheFlagAndReadsTheUnlistedSessions) {
  SyncUser& u = Started("a");
  const Jvt::CStringW listed = L"listed@core.invalid";
  const Jvt::CStringW unlisted = L"unlisted@core.invalid";
  Session(u, listed)->InitUnreadCount(2);
  Session(u, unlisted)->InitUnreadCount(1);
  const int64_t listedTime = NowMs() - 60000;
  EXPECT_EQ(0, u.messenger->GetUnreadCountReady());
  {
    tqn::test::log_capture log;
    u.messenger->OnInitSessionAckTimes({SessionAckTime_s{listed, listedTime}});
    EXPECT_TRUE(log.count("INFO", "[COrvaMessenger::OnInitSessionAckTimes] Unread Count Ready, timet_curr:") == 1u);
  }
  EXPECT_EQ(1, u.messenger->GetUnreadCountReady());
  ASSERT_EQ(1u, ui_.unreadReady.size());
  EXPECT_EQ(std::vector<Jvt::CStringW>{listed}, ui_.unreadReady[0]);
  EXPECT_EQ(NowMs(), Session(u, unlisted)->GetReadedTime());
  EXPECT_EQ(listedTime, Session(u, listed)->GetReadedTime());
  const Jvt::Time armed = Jvt::Time::Now();
  clock_->advance_ms(100);
  EXPECT_EQ(armed, u.messenger->MarkSessionsForSort()) << "armed by the change";

  // Nothing unread: nothing changes, the list is not marked.
  SyncUser& v = Started("b");
  v.messenger->OnInitSessionAckTimes({});
  clock_->advance_ms(100);
  EXPECT_EQ(Jvt::Time::Now(), v.messenger->MarkSessionsForSort()) << "not armed before";
}

// A session made before the ack times keeps its state; one made after takes its pending read
// state (and asks for its last message) or the last-login server time.
TEST_F(ReadSyncTest, InitReadedTimeAndUnreadCountAfterTheAckTimesOnly) {
  SyncUser& u = Started("a");
  const Jvt::Time loginServerTime = Jvt::Time::Now() - Jvt::TimeDelta::FromMilliseconds(30000);
  u.messenger->OnConnectReturn(0, loginServerTime, Jvt::CStringA("secret"));
  COrvaChatSession* early = Session(u, L"early@core.invalid");
  early->InitReadedTime(77);
  EXPECT_EQ(0, u.messenger->InitReadedTimeAndUnreadCount(early));
  EXPECT_EQ(77, early->GetReadedTime());

  // "late" has no session yet: it waits as a pending read state, which the session takes when
  // it is made.
  SessionAckTime_s pending{L"late@core.invalid", 4444};
  u.messenger->OnInitSessionAckTimes({pending});
  EXPECT_EQ(77, early->GetReadedTime()) << "nothing unread: untouched";
  u.m().calls.clear();
  COrvaChatSession* late = Session(u, L"late@core.invalid");
  EXPECT_EQ(4444, late->GetReadedTime());
  EXPECT_EQ(1, u.m().count("SearchSessionLastMessageCtx(late@core.invalid,2)"));

  // Without a pending state: the last-login server time.
  COrvaChatSession* other = Session(u, L"other@core.invalid");
  EXPECT_EQ(loginServerTime.ToInternalValue() / 1000, other->GetReadedTime());
  EXPECT_EQ(1, u.m().count("SearchSessionLastMessageCtx(late@core.invalid,2)"));
  EXPECT_EQ(1, u.messenger->InitReadedTimeAndUnreadCount(other));
  EXPECT_EQ(0, u.messenger->InitReadedTimeAndUnreadCount(nullptr));
}

// Reports with the sync flag: a time more than 10 minutes ahead is corrected to now and now is
// told to the server; 5 minutes ahead is kept and nothing is told; an unknown session answers
// (0, 0).
TEST_F(ReadSyncTest, SyncedReadTimesAheadOfTheClockAreCorrectedAndEchoed) {
  SyncUser& u = Started("a");
  const Jvt::CStringW session = L"b@core.invalid";
  COrvaChatSession* s = Session(u, session);
  s->InitReadedTime(1000);
  const int64_t now = NowMs();

  const auto ahead20 = u.messenger->OnSessionReadedTimeUpdated(SessionReadTime_s{session, now + 20 * 60000, 1});
  EXPECT_EQ(1000, ahead20.first);
  EXPECT_EQ(now, ahead20.second);
  EXPECT_EQ(now, s->GetReadedTime());
  int64_t stored = 0;
  ASSERT_TRUE(Data(u)->GetMsgDB()->QuerySessionReadTime(session, &stored));
  EXPECT_EQ(now, stored) << "the corrected time is stored";
  EXPECT_EQ(std::vector<std::string>{"SetReadPosition b@core.invalid|" + std::to_string(now)},
            std::vector<std::string>(u.client->calls.begin(), u.client->calls.end()));

  u.client->calls.clear();
  const int64_t ahead5 = now + 5 * 60000;
  const auto kept = u.messenger->OnSessionReadedTimeUpdated(SessionReadTime_s{session, ahead5, 1});
  EXPECT_EQ(now, kept.first);
  EXPECT_EQ(ahead5, kept.second);
  EXPECT_EQ(ahead5, s->GetReadedTime());
  EXPECT_EQ(0, u.client->Count("SetReadPosition"));

  // Without the flag a report is taken as it is.
  const auto unsynced = u.messenger->OnSessionReadedTimeUpdated(SessionReadTime_s{session, now + 30 * 60000, 0});
  EXPECT_EQ(now + 30 * 60000, unsynced.second);
  EXPECT_EQ(0, u.client->Count("SetReadPosition"));

  // A plausible synced report over a wrong read time already held: the reported time replaces
  // it (moving it back) and is stored; the server already has it, nothing is told.
  const int64_t ahead1 = now + 60000;
  const auto replaced = u.messenger->OnSessionReadedTimeUpdated(SessionReadTime_s{session, ahead1, 1});
  EXPECT_EQ(ahead1, replaced.second);
  EXPECT_EQ(ahead1, s->GetReadedTime());
  ASSERT_TRUE(Data(u)->GetMsgDB()->QuerySessionReadTime(session, &stored));
  EXPECT_EQ(ahead1, stored);
  EXPECT_EQ(0, u.client->Count("SetReadPosition"));

  // A synced report behind the read time I have: the time stays and the server hears it.
  const auto behind = u.messenger->OnSessionReadedTimeUpdated(SessionReadTime_s{session, now - 5000, 1});
  EXPECT_EQ(ahead1, behind.second);
  EXPECT_EQ("b@core.invalid|" + std::to_string(ahead1), u.client->LastArgs("SetReadPosition"));
  EXPECT_EQ(1, u.client->Count("SetReadPosition"));

  tqn::test::log_capture log;
  const auto unknown = u.messenger->OnSessionReadedTimeUpdated(SessionReadTime_s{L"none@core.invalid", now, 1});
  EXPECT_EQ(std::make_pair(int64_t{0}, int64_t{0}), unknown);
  EXPECT_TRUE(log.count("INFO", "[COrvaMessenger::OnSessionReadedTimeUpdated] no session:none@core.invalid was found.") == 1u);
}

TEST_F(ReadSyncTest, ResetUnreadCountFromAnotherDeviceReachesTheUserInterface) {
  SyncUser& u = Started("a");
  const Jvt::CStringW session = L"b@core.invalid";
  u.messenger->OnSessionResetUnreadCount(session, {L"2500"}, 3);
  EXPECT_EQ(1, ui_.count("NotifySessionUnreadCountReset"));
  ASSERT_NE(nullptr, ReadState(u)->FindReadState(session));
  EXPECT_EQ(2500, ReadState(u)->FindReadState(session)->readTime);
}

// The chat-session sink's requests: telling the server about my reading counts as activity for
// the end-to-end automatic sign-off; a session's event reaches the user interface.
TEST_F(ReadSyncTest, ChatSessionSinkRequestsRecordActivityAndPassOn) {
  SyncUser& u = Started("a");
  auto* e2e = u.messenger->member_as<CMSGE2EContext>(M::E2EContext);
  ASSERT_NE(nullptr, e2e);
  e2e->autologoffMinutes = 30;  // activity counts only with the automatic sign-off on
  clock_->advance_ms(5000);
  EXPECT_EQ(1, u.messenger->COrvaMessenger::NotifyMessageSetAsReaded(L"b@core.invalid", L"7000"));
  EXPECT_EQ(Jvt::Time::Now(), e2e->lastActivityTime);
  EXPECT_EQ("b@core.invalid|7000", u.client->LastArgs("SetReadPosition"));
  EXPECT_EQ(1, u.messenger->COrvaMessenger::NotifyResetUnreadCount(L"b@core.invalid", {L"7000"}, 2));
  EXPECT_EQ("b@core.invalid|7000|2", u.client->LastArgs("ResetUnread"));
  u.messenger->COrvaMessenger::RelaySessionEvent(1, 2, 3);
  EXPECT_EQ(1, ui_.count("OnSessionEvent"));
  EXPECT_EQ(u.messenger->member_as<COrvaFileTransferManager>(M::FileTransferManager),
            u.messenger->COrvaMessenger::GetFileTransferManager());
}

// ---- the wrapper's read reports and sync actions

TEST_F(ReadSyncTest, ReadReportsAreTrackedUntilAcknowledged) {
  SyncUser& u = Started("a");
  COrvaMMXmppWrapper* w = u.wrapper();
  EXPECT_EQ(0, w->NotifyMessageSetAsReaded(L"", L"5"));
  EXPECT_EQ(0, w->NotifyMessageSetAsReaded(L"b@core.invalid", L""));
  EXPECT_TRUE(u.client->calls.empty());
  u.client->ids = {L"r1", L"r2"};
  EXPECT_EQ(1, w->NotifyMessageSetAsReaded(L"b@core.invalid", L"5000"));
  EXPECT_EQ(1, w->NotifyResetUnreadCount(L"b@core.invalid", {L"i1", L"i2"}, 4));
  EXPECT_EQ((std::vector<std::string>{"SetReadPosition b@core.invalid|5000", "ResetUnread b@core.invalid|i1,i2|4"}),
            u.client->calls);
  ASSERT_EQ(2u, w->readCountTracker()->running().size());
  EXPECT_EQ(0, w->readCountTracker()->running().front().kind);
  EXPECT_EQ(1, w->readCountTracker()->running().back().kind);
  EXPECT_EQ(4, w->readCountTracker()->running().back().count);
  w->OnReadCountAck(tqn_xmpp::ReadCountAck{L"r1", 0});
  ASSERT_EQ(1u, w->readCountTracker()->running().size());
  EXPECT_EQ(L"r2", w->readCountTracker()->running().front().requestId);

  // A refused report is neither tracked nor counted as sent.
  u.client->results["SetReadPosition"] = tqn_xmpp::kXmppFailed;
  EXPECT_EQ(0, w->NotifyMessageSetAsReaded(L"b@core.invalid", L"6000"));
  EXPECT_EQ(1u, w->readCountTracker()->running().size());
}

TEST_F(ReadSyncTest, ResetWithoutItemsLogsAndCallsNothing) {
  SyncUser& u = Started("a");
  tqn::test::log_capture log;
  EXPECT_EQ(0, u.wrapper()->NotifyResetUnreadCount(L"b@core.invalid", {}, 2));
  EXPECT_TRUE(u.client->calls.empty());
  EXPECT_TRUE(log.count("INFO", "[COrvaMMXmppWrapper::NotifyResetUnreadCount] input param invalid.  sessionID:b@core.invalid items count:0") == 1u);
}

TEST_F(ReadSyncTest, SessionActivityOnlyWhileConnectedAndNotForGroups) {
  SyncUser& u = Started("a", false);
  IOrvaChatSession* one = Session(u, L"b@core.invalid");
  EXPECT_EQ(0, u.messenger->NotifySessionActivity(one, 2));
  EXPECT_EQ(0, u.client->Count("IM.SendInputState"));
  u.client->connectionState = 1;
  EXPECT_EQ(1, u.messenger->NotifySessionActivity(one, 2));
  EXPECT_EQ("b@core.invalid|2", u.client->LastArgs("IM.SendInputState"));
  EXPECT_EQ(0, u.messenger->NotifySessionActivity(nullptr, 2));
  u.client->results["IM.SendInputState"] = 3;
  EXPECT_EQ(0, u.messenger->NotifySessionActivity(one, 1));
}

// What each sync sender writes into the record it sends.
TEST_F(ReadSyncTest, SyncSendersRecordTable) {
  SyncUser& u = Started("a");
  COrvaMMXmppWrapper* w = u.wrapper();
  COrvaMessengerData* data = Data(u);
  struct Sent {
    bool group = false;
    int32_t type = 0, e2eStoreKind = 0, commandType = 0, fileKind = 0, subKind = 0, commonType = 0;
    std::string from, to, ns, common, fileText2, subText1;
    int64_t fileValue232 = 0;
    tqn_xmpp::FileNotifyParam file;
    tqn_xmpp::SubscriptionSyncPart sub;
  };
  std::vector<Sent> sent;
  u.client->onSend = [&sent](const tqn_xmpp::XmppMessageData& msg, bool group) {
    Sent s;
    s.group = group;
    s.type = msg.type;
    s.e2eStoreKind = msg.e2eStoreKind;
    s.commandType = msg.commandType;
    s.from = U8(msg.from);
    s.to = U8(msg.to);
    s.ns = U8(msg.commandNamespace);
    s.common = std::string(msg.commonSyncA.view());
    s.commonType = msg.commonSyncB;
    s.fileKind = msg.fileNotify.kind;
    s.fileText2 = U8(msg.fileNotify.text2);
    s.fileValue232 = msg.fileNotify.value232;
    s.subKind = msg.subscriptionSync.kind;
    s.subText1 = U8(msg.subscriptionSync.text1);
    s.file = msg.fileNotify;
    s.sub = msg.subscriptionSync;
    sent.push_back(s);
  };
  const std::string me = U8(u.jid);
  const Jvt::CStringW group = L"room@conference.core.invalid";

  // Every field of the notice distinct, so a field copied into the wrong place shows.
  tqn_xmpp::FileNotifyParam notice;
  notice.kind = 4;
  for (int i = 0; i < 6; ++i) notice.values[i] = 11 + i;
  notice.text1 = L"t1";
  notice.text2 = L"file-1";
  notice.text3 = L"t3";
  notice.text4 = L"t4";
  notice.list1 = {L"a1", L"a2"};
  notice.list2 = {L"b1"};
  notice.value232 = 123456789;
  notice.value240 = 240;
  notice.value244 = 244;
  notice.text5 = L"t5";
  for (int i = 0; i < 3; ++i) notice.tail[i] = 280 + 4 * i;
  EXPECT_EQ(1, w->SendFileStatusSyncAction(group, notice, data));
  ASSERT_EQ(1u, sent.size());
  EXPECT_FALSE(sent[0].group) << "a file notice goes one to one, also for a group";
  EXPECT_EQ(1, sent[0].type);
  EXPECT_EQ(3, sent[0].e2eStoreKind);
  EXPECT_EQ(me, sent[0].from);
  EXPECT_EQ(U8(group), sent[0].to);
  EXPECT_EQ(4, sent[0].fileKind);
  EXPECT_EQ("file-1", sent[0].fileText2);
  EXPECT_EQ(123456789, sent[0].fileValue232);
  {
    const tqn_xmpp::FileNotifyParam& f = sent[0].file;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(11 + i, f.values[i]) << i;
    EXPECT_EQ((std::vector<std::string>{U8(f.text1), U8(f.text3), U8(f.text4), U8(f.text5)}),
              (std::vector<std::string>{"t1", "t3", "t4", "t5"}));
    EXPECT_EQ(notice.list1, f.list1);
    EXPECT_EQ(notice.list2, f.list2);
    EXPECT_EQ(240, f.value240);
    EXPECT_EQ(244, f.value244);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(280 + 4 * i, f.tail[i]) << i;
  }
  tqn_xmpp::FileNotifyParam invalid;
  EXPECT_EQ(0, w->SendFileStatusSyncAction(group, invalid, data));

  Jvt::CStringW messageId;
  EXPECT_EQ(1, w->SendCommonSyncAction(group, data, Jvt::CStringA("ZGF0YQ=="), 7, messageId));
  ASSERT_EQ(2u, sent.size());
  EXPECT_TRUE(sent[1].group);
  EXPECT_EQ(4, sent[1].type);
  EXPECT_EQ(4098, sent[1].e2eStoreKind);
  EXPECT_EQ(5, sent[1].commandType);
  EXPECT_EQ("orva:imcmd", sent[1].ns);
  EXPECT_EQ("ZGF0YQ==", sent[1].common);
  EXPECT_EQ(7, sent[1].commonType);
  EXPECT_EQ(1, w->SendCommonSyncAction(L"b@core.invalid", data, Jvt::CStringA("eA=="), 1, messageId));
  ASSERT_EQ(3u, sent.size());
  EXPECT_FALSE(sent[2].group);
  EXPECT_EQ(1, sent[2].type);
  EXPECT_EQ(0, w->SendCommonSyncAction(L"b@core.invalid", data, Jvt::CStringA("eA=="), 0, messageId));
  EXPECT_EQ(0, w->SendCommonSyncAction(L"b@core.invalid", data, Jvt::CStringA(""), 1, messageId));
  EXPECT_EQ(0, w->SendCommonSyncAction(L"", data, Jvt::CStringA("eA=="), 1, messageId));

  tqn_xmpp::SubscriptionSyncPart part;
  part.kind = 2;
  part.text1 = L"c@core.invalid";
  part.text2 = L"p2";
  part.text3 = L"p3";
  part.value1 = 7;
  part.value2 = 8;
  part.text4 = L"p4";
  EXPECT_EQ(1, w->SendSubSyncAction(part, L"c@core.invalid", data));
  ASSERT_EQ(4u, sent.size());
  EXPECT_EQ(1, sent[3].type);
  EXPECT_EQ(3, sent[3].e2eStoreKind);
  EXPECT_EQ(2, sent[3].subKind);
  EXPECT_EQ("c@core.invalid", sent[3].subText1);
  EXPECT_EQ((std::vector<std::string>{U8(sent[3].sub.text2), U8(sent[3].sub.text3), U8(sent[3].sub.text4)}),
            (std::vector<std::string>{"p2", "p3", "p4"}));
  EXPECT_EQ(7, sent[3].sub.value1);
  EXPECT_EQ(8, sent[3].sub.value2);
  part.kind = 0;
  EXPECT_EQ(0, w->SendSubSyncAction(part, L"c@core.invalid", data));
  EXPECT_EQ(0, w->SendSubSyncAction(part, L"c@core.invalid", nullptr));
  EXPECT_EQ(4u, sent.size());

  // A refused send is reported as not sent.
  u.client->results["IM.Send"] = tqn_xmpp::kXmppFailed;
  part.kind = 1;
  EXPECT_EQ(0, w->SendSubSyncAction(part, L"c@core.invalid", data));
}

// ---- the private-storage runner

// A request whose completion counts and frees it, as the services' handlers do.
template <typename Base>
class CountedRequest final : public Base {
 public:
  explicit CountedRequest(int* done, int* deleted) : done_(done), deleted_(deleted) {}
  ~CountedRequest() override { ++*deleted_; }
  void Done() override {
    ++*done_;
    lastResult = this->result;
    delete this;
  }
  static int32_t lastResult;

 private:
  int* done_;
  int* deleted_;
};
template <typename Base>
int32_t CountedRequest<Base>::lastResult = -1;

TEST_F(ReadSyncTest, RunnerTracksEachRequestUntilItsResult) {
  SyncUser& u = Started("a");
  COrvaMMXmppWrapper* w = u.wrapper();
  w->psRequestTracker()->Clear();
  int done = 0;
  int deleted = 0;
  u.client->ids = {L"bs", L"bf", L"s", L"f"};
  w->RunBatchStore(new CountedRequest<tqn_xmpp::BatchPSStoreRequest>(&done, &deleted));
  w->RunBatchFetch(new CountedRequest<tqn_xmpp::BatchPSFetchRequest>(&done, &deleted));
  w->RunStore(new CountedRequest<tqn_xmpp::PSStoreRequest>(&done, &deleted));
  w->RunFetch(new CountedRequest<tqn_xmpp::PSFetchRequest>(&done, &deleted));
  std::vector<std::string> ops;
  for (const std::string& c : u.client->calls) ops.push_back(c.substr(0, c.find(' ')));
  EXPECT_EQ((std::vector<std::string>{"PSBatchStore", "PSBatchFetch", "PSStore", "PSFetch"}), ops);
  EXPECT_EQ(4u, w->psRequestTracker()->size());

  EXPECT_EQ(0, w->OnPrivateStoreResult(L"s", 7));
  EXPECT_EQ(1, done);
  EXPECT_EQ(7, CountedRequest<tqn_xmpp::PSStoreRequest>::lastResult);
  EXPECT_EQ(2, w->OnPrivateStoreResult(L"s", 0)) << "completed once";
  EXPECT_EQ(2, w->OnPrivateStoreResult(L"unknown", 0));
  EXPECT_EQ(1, done);
  EXPECT_EQ(3u, w->psRequestTracker()->size());

  // Refused without an id: nobody could keep it, it is freed without its completion (the id it
  // came with is overwritten by the empty one).
  u.client->results["PSStore"] = tqn_xmpp::kXmppFailed;
  auto* refused = new CountedRequest<tqn_xmpp::PSStoreRequest>(&done, &deleted);
  refused->requestId = L"stale";
  w->RunStore(refused);
  EXPECT_EQ(2, deleted) << "the refused call wrote an empty id: nobody keeps it";
  EXPECT_FALSE(w->psRequestTracker()->IsTracked(L"stale"));
  // Refused with an id: still tracked (its id may yet be answered) until the tracker is
  // emptied, which frees it without its completion.
  u.client->namesRefused = true;
  u.client->ids = {L"named"};
  w->RunStore(new CountedRequest<tqn_xmpp::PSStoreRequest>(&done, &deleted));
  EXPECT_TRUE(w->psRequestTracker()->IsTracked(L"named"));
  EXPECT_EQ(4u, w->psRequestTracker()->size());
  EXPECT_EQ(2, deleted);
  w->psRequestTracker()->Clear();
  EXPECT_EQ(1, done);
  EXPECT_EQ(6, deleted);
}

TEST_F(ReadSyncTest, RunnerWithoutClientOrRefusedTrackingFreesTheRequest) {
  int done = 0;
  int deleted = 0;
  {
    const testing::XmppClientFactory before =
        testing::SetXmppClientFactory([]() -> tqn_xmpp::ITQNXmppClient* { return nullptr; });
    COrvaMMXmppWrapper bare;
    testing::SetXmppClientFactory(before);
    bare.RunFetch(new CountedRequest<tqn_xmpp::PSFetchRequest>(&done, &deleted));
    bare.RunBatchStore(new CountedRequest<tqn_xmpp::BatchPSStoreRequest>(&done, &deleted));
    bare.RunStore(nullptr);
    EXPECT_EQ(2, deleted);
  }
  SyncUser& u = Started("a");
  COrvaMMXmppWrapper* w = u.wrapper();
  w->psRequestTracker()->Clear();
  // The same id twice: the tracker keeps the first; the second is freed.
  u.client->ids = {L"dup", L"dup"};
  w->RunFetch(new CountedRequest<tqn_xmpp::PSFetchRequest>(&done, &deleted));
  w->RunFetch(new CountedRequest<tqn_xmpp::PSFetchRequest>(&done, &deleted));
  EXPECT_EQ(1u, w->psRequestTracker()->size());
  EXPECT_EQ(3, deleted);
  EXPECT_EQ(0, done);
}

// ---- server data

TEST_F(ReadSyncTest, ServerDataSlotsReachTheirMessengerSlots) {
  SyncUser& u = Started("a");
  COrvaMMXmppWrapper* w = u.wrapper();
  RecordingMMXmppSink sink;
  w->SetMessengerSink(&sink);
  w->NotifyFetchBlackListSuccess({L"x@core.invalid"});
  w->NotifyFetchBlockAllSuccess(4);
  w->NotifyFetchSavedSessionSuccess({L"s1", L"s2"});
  w->NotifyFetchLastOpenedSessionSuccess({L"l1"});
  w->OnSetSignature(L"sig", 1);
  w->OnSetSignature(L"sig", 0);
  w->OnMarkMessage(L"mark", 5);
  w->OnMarkMessagePush(Jvt::CStringA("{}"));
  w->OnFetchHistoryMessage(L"h", 2, Jvt::CStringA("d"));
  w->OnLastHistoryMessageReceived(L"hq");
  w->OnFetchBlockedUsers(L"bu", 0, {L"y@core.invalid"});
  w->OnDoBlockUsers(L"do", 1);
  w->OnBlockUserServerPush({L"z@core.invalid"}, 1);
  w->OnRenewXMSSecret(Jvt::CStringA("sec"), 99);
  const std::vector<std::string> want = {
      "OnBlackListFetched 0|x@core.invalid",
      "OnBlockAllFetched 0|obj",
      "OnSavedSessionsFetched 0|s1,s2",
      "OnLastOpenedSessionsFetched 0|l1",
      "OnSignatureSet sig|-1",
      "OnSignatureSet sig|0",
      "OnMessageMarked mark|-1",
      "OnMessageMarkPushed {}",
      "OnHistoryMessagesFetched h|2|d",
      "OnLastHistoryMessageReceived hq",
      "OnBlockedUsersFetched bu|0|y@core.invalid",
      "OnUsersBlocked do|1",
      "OnBlockedUsersPushed z@core.invalid|1",
      "OnRenewXMSSecret sec|99",
  };
  EXPECT_EQ(want, sink.calls);

  // Without the sink each only logs.
  w->SetMessengerSink(nullptr);
  tqn::test::log_capture log;
  EXPECT_EQ(0, w->NotifyFetchSavedSessionSuccess({L"s1"}));
  EXPECT_TRUE(log.count("INFO", "[COrvaMMXmppWrapper::NotifyFetchSavedSessionSuccess] saved session list len:1") == 1u);
}

TEST_F(ReadSyncTest, OperationResponsesMatchTheRememberedIdsOnce) {
  SyncUser& u = Started("a");
  COrvaMMXmppWrapper* w = u.wrapper();
  RecordingMMXmppSink sink;
  w->SetMessengerSink(&sink);
  COrvaMMXmppWrapper::ServerDataRequestIds& ids = w->serverRequestIds();
  ids.blackListFetch = L"1";
  ids.blackListStore = L"2";
  ids.blockAllFetch = L"3";
  ids.blockAllStore = L"4";
  ids.savedSessionFetch = L"5";
  ids.savedSessionStore = L"6";
  ids.lastOpenedFetch = L"7";
  ids.lastOpenedStore = L"8";
  for (const wchar_t* id : {L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"6", L"9"}) w->NotifyBlackListOPResponse(id, -2);
  const std::vector<std::string> want = {
      "OnBlackListFetched -2|", "OnBlackListStored -2",     "OnBlockAllFetched -2|obj",
      "OnBlockAllStored -2",    "OnSavedSessionsFetched -2|", "OnSavedSessionsStored -2",
      "OnLastOpenedSessionsFetched -2|", "OnLastOpenedSessionsStored -2",
  };
  EXPECT_EQ(want, sink.calls);
  EXPECT_TRUE(ids.savedSessionStore.IsEmpty());
  w->SetMessengerSink(u.messenger.get());
}

TEST_F(ReadSyncTest, PrivateStoreFetchResponsesReachTheirRequestThenTheMessenger) {
  SyncUser& u = Started("a");
  COrvaMMXmppWrapper* w = u.wrapper();
  w->psRequestTracker()->Clear();
  RecordingMMXmppSink sink;
  w->SetMessengerSink(&sink);
  const Jvt::CStringA both(
      "<query xmlns='jabber:iq:private'><recentchat xmlns='orva:iq:recentchat' n='1'><item v='a'/></recentchat>"
      "<starsession xmlns='orva:iq:starsession' n='2'><item v='b'/><item v='c'/></starsession></query>");
  EXPECT_EQ(2, w->OnPrivateStoreFetchResponse(L"untracked", both));
  EXPECT_TRUE(sink.calls.empty());

  struct Fetch final : tqn_xmpp::PSFetchRequest {
    std::vector<tqn_xmpp::AttrMap>* seen;
    tqn_xmpp::AttrMap* container;
    void Done() override {
      *seen = results;
      *container = containerAttributes;
      delete this;
    }
  };
  std::vector<tqn_xmpp::AttrMap> seen;
  tqn_xmpp::AttrMap container;
  auto* fetch = new Fetch();
  fetch->seen = &seen;
  fetch->container = &container;
  u.client->ids = {L"f1"};
  w->RunFetch(fetch);
  EXPECT_EQ(0, w->OnPrivateStoreFetchResponse(L"f1", both));
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ("a", seen[0]["v"]);
  EXPECT_EQ("c", seen[2]["v"]);
  EXPECT_EQ("2", container["n"]) << "the last namespace's value";
  EXPECT_EQ((std::vector<std::string>{"OnRecentChatReady", "OnStarSessionReady"}), sink.calls);

  // A batch fetch is completed; a store answered here is only freed (taken from the tracker,
  // nobody else holds it), and the messenger still hears which lists arrived.
  int done = 0;
  int deleted = 0;
  u.client->ids = {L"b1", L"s1"};
  w->RunBatchFetch(new CountedRequest<tqn_xmpp::BatchPSFetchRequest>(&done, &deleted));
  w->RunStore(new CountedRequest<tqn_xmpp::PSStoreRequest>(&done, &deleted));
  EXPECT_EQ(0, w->OnPrivateStoreFetchResponse(L"b1", both));
  EXPECT_EQ(1, done);
  EXPECT_EQ(0, w->OnPrivateStoreFetchResponse(L"s1", both));
  EXPECT_EQ(1, done) << "a store is not completed by a fetch answer";
  EXPECT_EQ(2, deleted);
  EXPECT_EQ(0u, w->psRequestTracker()->size());
  EXPECT_EQ(6u, sink.calls.size());
  w->SetMessengerSink(u.messenger.get());
}

TEST_F(ReadSyncTest, ProfileRequestsAndTheReceivedNotification) {
  SyncUser& u = Started("a");
  COrvaMMXmppWrapper* w = u.wrapper();
  EXPECT_FALSE(w->RequestBuddyProfile(L""));
  EXPECT_TRUE(w->RequestBuddyProfile(L"b@core.invalid"));
  EXPECT_EQ("b@core.invalid", u.client->LastArgs("Presence.RequestProfile"));
  u.client->results["Presence.RequestProfile"] = 3;
  EXPECT_FALSE(w->RequestBuddyProfile(L"b@core.invalid"));
  tqn::test::log_capture log;
  w->ReceivedMessageNotification();
  EXPECT_TRUE(log.count("INFO", "[COrvaMMXmppWrapper::ReceivedMessageNotification] m_isConnecting:") == 1u);
}

}  // namespace
}  // namespace read_sync_test
}  // namespace ns_orva_messager
