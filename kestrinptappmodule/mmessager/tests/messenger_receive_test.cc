// The messenger's receive road from the wrapper's hand-over (IOrvaMMXmppSink slot 19) on: the
// duplicate filter, my own messages from other devices, end-to-end drops, the store into the real
// IM data (rows read back with the sqlite3 program), the announcement, and the messages and
// @-events held back while their group is not known. Messages are made as the wrapper makes
// them (the messenger's MakeMessage) and handed to the slot directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMAtEventContainer.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMReadStateMgr.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace receive_test {
namespace {

using M = MessengerMember;
using testing::MessengerUser;

std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
int64_t ServerNowMs() { return Jvt::Time::MM_Now().ToInternalValue() / 1000; }

// Counts the received messages the metrics see.
class ReceivedCountingBroker : public MetricsCacheBroker {
 public:
  void CountMessage(const MetricsMessage* message) override {
    if (message != nullptr && message->direction != 2) ++received;
  }
  int received = 0;
};

class MessengerReceiveTest : public testing::MessengerFixture {
 protected:
  void SetUp() override { UseFakeClock(true); }

  // A signed-in user with the metrics broker and the recording user interface.
  MessengerUser& Started(const std::string& name) {
    MessengerUser& u = AddUser(name);
    u.Use();
    u.messenger->SetupAfterAppInit(&u.util, nullptr, nullptr, &broker_);
    WebLoginInfo_s info;
    info.myJid = u.jid;
    u.messenger->PrepareAfterWebLogin();
    u.messenger->InitWithLoginInfo(info);
    u.path = Jvt::msgdb::path_for_tests();
    u.messenger->SetMsgUI(&u.ui);
    return u;
  }
  static COrvaMessengerData* Data(MessengerUser& u) { return u.messenger->member_as<COrvaMessengerData>(M::MessengerData); }
  static void AddBuddy(MessengerUser& u, const Jvt::CStringW& jid) {
    BuddyInfo_s info;
    info.jid = jid;
    info.firstName = L"Bee";
    ASSERT_NE(nullptr, Data(u)->AddOrUpdateBuddy(info, 0, 0, 0));
  }
  // A received text message as the wrapper makes it: from `sender` in `session` (a group when
  // it is a room), stamped now on the server's clock.
  static COrvaMessage* Incoming(MessengerUser& u, const Jvt::CStringW& session, const Jvt::CStringW& sender,
                                const Jvt::CStringW& id, const Jvt::CStringW& body = L"hello there") {
    const bool group = session.Find(L"@conference") >= 0;
    auto* m = dynamic_cast<COrvaMessage*>(static_cast<IOrvaMMXmppSink&>(*u.messenger).MakeMessage(session, 1));
    EXPECT_NE(nullptr, m);
    if (m == nullptr) return nullptr;
    m->m_messageId = id;
    m->m_senderJid = sender;
    m->m_receiverJid = u.jid;
    if (group) m->m_groupJid = session;
    m->m_type = MessageType_Text;
    m->m_state = 2;
    m->m_body = body;
    m->m_messageTime = Jvt::Time::Now();
    m->SetServerTime(ServerNowMs());
    return m;
  }
  static int32_t Receive(MessengerUser& u, IOrvaMessage* m, int32_t history = 0) {
    u.Use();
    return static_cast<IOrvaMMXmppSink&>(*u.messenger).E2E_HandleMessageReceived(m, L"", L"", L"", history);
  }
  // One value of a query on the user's file, by the sqlite3 program.
  static std::string Sql(MessengerUser& u, const std::string& query) {
    const std::vector<std::string> lines =
        tqn::test::log_lines(tqn::test::sh_out("sqlite3 -readonly '" + u.path + "' \"" + query + "\""));
    return lines.empty() ? std::string() : lines.front();
  }
  static std::string StoredCount(MessengerUser& u, const Jvt::CStringW& id) {
    return Sql(u, "SELECT count(*) FROM msg WHERE mid='" + U8(id) + "'");
  }

  ReceivedCountingBroker broker_;  // outlives the users
};

// ---- receiving

TEST_F(MessengerReceiveTest, ADuplicateOfMySendingOrFailedMessageCompletesItsSend) {
  struct Row {
    int32_t storedState;
    int32_t stateAfter;
    int stateEvents;
  };
  const Row rows[] = {{1, 2, 1}, {4, 2, 1}, {2, 2, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.storedState);
    MessengerUser& u = Started("dup" + std::to_string(row.storedState));
    const Jvt::CStringW peer = L"b@core.invalid";
    AddBuddy(u, peer);
    // My message as the send road left it.
    COrvaMessage* mine = Incoming(u, peer, u.jid, L"m-1");
    ASSERT_NE(nullptr, mine);
    mine->m_state = row.storedState;
    int32_t changed = 0;
    ASSERT_TRUE(Data(u)->AddMessage(mine, changed, 1));
    u.ui.calls.clear();

    // The server's copy of it comes back, with a file made for it (freed with it: ASan).
    COrvaMessage* copy = Incoming(u, peer, u.jid, L"m-1");
    copy->SetFile(new COrvaRawFile(peer));
    EXPECT_EQ(1, Receive(u, copy));

    EXPECT_EQ(row.stateAfter, mine->GetMessageState());
    EXPECT_EQ(row.stateEvents, u.ui.count("Indicate_MessageStateChanged"));
    EXPECT_EQ(0, u.ui.count("Indicate_NewMessageReceived"));
    EXPECT_EQ(0, u.messenger->count("InsertMessageAndNotify"));
    EXPECT_EQ(1, u.messenger->count("HandleSessionOfflineMessageStatus"));
    EXPECT_EQ("1", StoredCount(u, L"m-1"));
  }
}

TEST_F(MessengerReceiveTest, APolicyViolationIsDroppedAndLeavesTheQueue) {
  MessengerUser& u = Started("e2e");
  const Jvt::CStringW peer = L"b@core.invalid";
  AddBuddy(u, peer);
  u.messenger->decodeResult = 34;
  COrvaMessage* m = Incoming(u, peer, peer, L"e-1");
  m->SetFile(new COrvaRawFile(peer));
  EXPECT_EQ(1, Receive(u, m));
  EXPECT_EQ(1, u.messenger->count("E2E_DequeNoKeyMessage"));
  EXPECT_EQ(0, u.messenger->count("InsertMessageAndNotify"));
  EXPECT_EQ("0", StoredCount(u, L"e-1"));
  EXPECT_EQ(0, u.ui.count("Indicate_NewMessageReceived"));
  EXPECT_EQ(0, broker_.received);

  // Any other result goes on to the store (37: the key comes later).
  u.messenger->decodeResult = 37;
  EXPECT_EQ(1, Receive(u, Incoming(u, peer, peer, L"e-2")));
  EXPECT_EQ("1", StoredCount(u, L"e-2"));
  EXPECT_EQ(0, broker_.received);  // not counted while it cannot be read
}

TEST_F(MessengerReceiveTest, AFailedStoreDequeuesAndFreesTheMessage) {
  MessengerUser& u = Started("fail");
  const Jvt::CStringW peer = L"b@core.invalid";
  AddBuddy(u, peer);
  // Everything before the boundary counts as outdated: the IM data refuses it.
  Data(u)->SetOutdatedMessageBoundary(ServerNowMs() + 1000000);
  COrvaMessage* m = Incoming(u, peer, peer, L"f-1");
  m->SetFile(new COrvaRawFile(peer));
  tqn::test::log_capture log;
  EXPECT_EQ(0, Receive(u, m));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::MessageReceived] AddMessageToDB returned false"));
  EXPECT_EQ(1, u.messenger->count("E2E_DequeNoKeyMessage"));
  EXPECT_EQ(1, u.messenger->count("HandleSessionOfflineMessageStatus"));
  EXPECT_EQ("0", StoredCount(u, L"f-1"));
}

TEST_F(MessengerReceiveTest, LiveMessagesAreCountedAndAnnouncedHistoryMessagesOnlyStored) {
  struct Row {
    int32_t history;
    int announced;
    int counted;
  };
  for (const Row& row : {Row{0, 1, 1}, Row{1, 0, 0}}) {
    SCOPED_TRACE(row.history);
    broker_.received = 0;
    MessengerUser& u = Started("live" + std::to_string(row.history));
    const Jvt::CStringW peer = L"b@core.invalid";
    AddBuddy(u, peer);
    u.ui.calls.clear();
    tqn::test::log_capture log;
    const Jvt::Time received = Jvt::Time::Now();
    EXPECT_EQ(1, Receive(u, Incoming(u, peer, peer, L"l-1", L"a secret body text"), row.history));
    // Both kinds change the session's last message: the sort mark is armed then.
    clock_->advance_ms(1000);
    EXPECT_EQ(received, u.messenger->MarkSessionsForSort());
    EXPECT_EQ(row.announced, u.ui.count("Indicate_NewMessageReceived"));
    EXPECT_EQ(row.counted, broker_.received);
    EXPECT_EQ("1", StoredCount(u, L"l-1"));
    ASSERT_NE(nullptr, Data(u)->FindChatSessionByID(peer));
    EXPECT_NE(nullptr, Data(u)->FindChatSessionByID(peer)->FindCachedMessageByXMPPGuid(L"l-1"));
    // The body's length reaches the log, never its words.
    EXPECT_EQ(0, tqn::test::count_in_log("a secret body text"));
    EXPECT_EQ(1u, log.count("INFO", " body:18 chars"));
  }
}

// The notification filter rates each live message another sent before it is announced; history,
// my own messages and a messenger without filter leave the verdict 0. (The filter's own rules
// are the messaging extras' tests.)
TEST_F(MessengerReceiveTest, TheNotificationFilterRatesLiveMessagesOfOthersBeforeTheyAreAnnounced) {
  MessengerUser& u = Started("verdict");
  const Jvt::CStringW peer = L"b@core.invalid";
  AddBuddy(u, peer);
  COrvaMessage* unfiltered = Incoming(u, peer, peer, L"v-0");
  ASSERT_EQ(1, Receive(u, unfiltered));
  EXPECT_EQ(0, unfiltered->GetNotifyVerdict());

  u.messenger->ResetMessageFilter(1);
  ASSERT_NE(nullptr, u.messenger->member_as<ns_im_notification::MessageFilterImpl>(M::MessageFilter));
  struct Row {
    const wchar_t* id;
    bool mine;
    int32_t history;
    int32_t verdict;
  };
  for (const Row& row : {Row{L"v-1", false, 0, 1}, Row{L"v-2", true, 0, 0}, Row{L"v-3", false, 1, 0}}) {
    SCOPED_TRACE(U8(row.id));
    tqn::test::log_capture log;
    COrvaMessage* m = Incoming(u, peer, row.mine ? u.jid : peer, row.id);
    ASSERT_EQ(1, Receive(u, m, row.history));
    EXPECT_EQ(row.verdict, m->GetNotifyVerdict());
    EXPECT_EQ(row.verdict != 0 ? 1u : 0u, log.count("INFO", " result PASS."));
  }
}

TEST_F(MessengerReceiveTest, AFileIsStoredWithItsMessageAndPicturesOfLiveMessagesDownloadAtOnce) {
  struct Row {
    const char* name;
    int32_t fileType;
    int32_t offline;
    int32_t context;
    int downloads;
  };
  const Row rows[] = {{"jpeg", 1, 0, 0, 1},       {"png", 4, 0, 0, 1},          {"gif", 5, 0, 0, 1},
                      {"audio", 2, 0, 0, 0},      {"other file", 100, 0, 0, 0}, {"offline jpeg", 1, 1, 0, 0},
                      {"context jpeg", 1, 0, 1, 0}};
  MessengerUser& u = Started("file");
  const Jvt::CStringW peer = L"b@core.invalid";
  AddBuddy(u, peer);
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Jvt::CStringW id = L"file-" + Jvt::CStringW(std::to_wstring(n++).c_str());
    COrvaMessage* m = Incoming(u, peer, peer, id);
    m->m_type = row.fileType == 2 ? MessageType_Audio : row.fileType == 100 ? MessageType_OtherFile : MessageType_PictureJpeg;
    m->m_offline = row.offline;
    m->m_context = row.context;
    IOrvaFile* file = row.fileType == 2 ? static_cast<IOrvaFile*>(new COrvaAudioFile(peer))
                      : row.fileType == 100 ? static_cast<IOrvaFile*>(new COrvaRawFile(peer))
                                            : static_cast<IOrvaFile*>(new COrvaPictureFile(peer, row.fileType));
    file->SetMessageId(id);
    file->SetMessageFileId(id + L"-file");
    file->SetWebFileId(id + L"-web");
    m->SetFile(file);
    u.messenger->calls.clear();
    ASSERT_EQ(1, Receive(u, m));
    // Through the messenger's own download of the message's file.
    EXPECT_EQ(row.downloads, u.messenger->count("FS_DownloadFile(" + U8(id) + "-web)"));
    EXPECT_EQ("1", Sql(u, "SELECT count(*) FROM rec WHERE fam=10 AND k1='" + U8(id) + "-file'"));
  }
}

TEST_F(MessengerReceiveTest, MyMessageFromAnotherDeviceIsReadAndMovesTheReadTimeANoteOnlyReads) {
  MessengerUser& u = Started("mine");
  const Jvt::CStringW peer = L"b@core.invalid";
  AddBuddy(u, peer);
  COrvaMessage* mine = Incoming(u, peer, u.jid, L"o-1");
  const int64_t sent = mine->GetServerTime();
  ASSERT_EQ(1, Receive(u, mine));
  COrvaChatSession* session = Data(u)->FindChatSessionByID(peer);
  ASSERT_NE(nullptr, session);
  EXPECT_FALSE(mine->IsUnread());
  EXPECT_EQ(sent, session->GetReadedTime());

  // A note to myself is read without touching the read time.
  clock_->advance_ms(5000);
  COrvaMessage* note = Incoming(u, peer, u.jid, L"o-2");
  note->SetIsMyNote(true);
  ASSERT_EQ(1, Receive(u, note));
  EXPECT_FALSE(note->IsUnread());
  EXPECT_EQ(sent, session->GetReadedTime());

  // Stored copies delivered after sign-in move it the same way, never back.
  clock_->advance_ms(5000);
  COrvaMessage* stored = Incoming(u, peer, u.jid, L"o-4");
  stored->m_offline = 1;
  const int64_t later = stored->GetServerTime();
  ASSERT_EQ(1, Receive(u, stored));
  EXPECT_FALSE(stored->IsUnread());
  EXPECT_EQ(later, session->GetReadedTime());
  COrvaMessage* older = Incoming(u, peer, u.jid, L"o-5");
  older->m_offline = 1;
  older->SetServerTime(sent - 1000);
  ASSERT_EQ(1, Receive(u, older));
  EXPECT_FALSE(older->IsUnread());
  EXPECT_EQ(later, session->GetReadedTime());

  // A peer's message stays unread, and an unknown sender becomes a buddy.
  const Jvt::CStringW stranger = L"c@core.invalid";
  COrvaMessage* theirs = Incoming(u, peer, stranger, L"o-3");
  ASSERT_EQ(1, static_cast<IOrvaMMXmppSink&>(*u.messenger).E2E_HandleMessageReceived(theirs, L"Cee Dee", L"", L"", 0));
  EXPECT_TRUE(theirs->IsUnread());
  IOrvaBuddy* made = Data(u)->GetBuddyByJID(stranger, 0);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(L"Cee", made->GetFirstName());
  EXPECT_EQ(L"Dee", made->GetLastName());
}

TEST_F(MessengerReceiveTest, AMessageForAnUnknownGroupIsHeldBackAndAsksForItsMembersWhenLive) {
  MessengerUser& u = Started("held");
  struct Row {
    const wchar_t* group;
    int32_t offline;
    size_t asked;  // the member fetch asked (refused here: no connection)
  };
  const Row rows[] = {{L"g-live@conference.core.invalid", 0, 1}, {L"g-off@conference.core.invalid", 1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.group));
    COrvaMessage* m = Incoming(u, row.group, L"b@core.invalid", Jvt::CStringW(row.group) + L"#1");
    m->m_offline = row.offline;
    tqn::test::log_capture log;
    EXPECT_EQ(1, Receive(u, m));
    EXPECT_EQ(row.asked, log.count("ERROR", "[COrvaMessenger::MessageReceived] Error, list group users return failure!"));
    ASSERT_EQ(1u, u.messenger->PendingGroupMessages().count(row.group));
    EXPECT_EQ(std::vector<Jvt::CStringW>{Jvt::CStringW(row.group) + L"#1"}, u.messenger->PendingGroupMessages()[row.group]);
    EXPECT_EQ("1", StoredCount(u, Jvt::CStringW(row.group) + L"#1"));
  }
  EXPECT_EQ(0, u.ui.count("Indicate_NewMessageReceived"));
}

TEST_F(MessengerReceiveTest, AGroupMessageOfAKnownGroupIsAnnouncedInItsSession) {
  MessengerUser& u = Started("known");
  const Jvt::CStringW g = L"known@conference.core.invalid";
  ASSERT_NE(nullptr, Data(u)->AddOrUpdateGroup(u.jid, g, L"Team", L"1", 0, 0));
  u.ui.calls.clear();
  ASSERT_EQ(1, Receive(u, Incoming(u, g, L"b@core.invalid", L"k-1")));
  EXPECT_EQ(1, u.ui.count("Indicate_NewMessageReceived"));
  EXPECT_TRUE(u.messenger->PendingGroupMessages().empty());
  ASSERT_NE(nullptr, Data(u)->FindChatSessionByID(g));
  EXPECT_NE(nullptr, Data(u)->FindChatSessionByID(g)->FindCachedMessageByXMPPGuid(L"k-1"));
  EXPECT_EQ("1", Sql(u, "SELECT count(*) FROM msg WHERE mid='k-1' AND session='" + U8(g) + "'"));
}

// ---- held back

class MessengerHeldBackTest : public MessengerReceiveTest {
 protected:
  // A group the IM data knows now (its info arrived).
  static void KnowGroup(MessengerUser& u, const Jvt::CStringW& group) {
    ASSERT_NE(nullptr, Data(u)->AddOrUpdateGroup(u.jid, group, L"Team", L"1", 0, 0));
  }
  static tqn_xmpp::AtMessageInfo AtEvent(const Jvt::CStringW& group, const Jvt::CStringW& messageId,
                                         const Jvt::CStringW& eventId, const Jvt::CStringW& me) {
    tqn_xmpp::AtMessageInfo info;
    info.time = ServerNowMs();
    info.sessionId = group;
    info.messageId = messageId;
    info.senderJid = L"b@core.invalid";
    SetAtEventIdOf(info, eventId);
    info.mentions = {me};
    return info;
  }
};

TEST_F(MessengerHeldBackTest, AddFlagsTheFirstOnlyAndDeleteTakesTheFirstOccurrence) {
  MessengerUser& u = Started("add");
  const Jvt::CStringW g = L"g@conference.core.invalid";
  struct Step {
    const wchar_t* group;
    const wchar_t* id;
    int32_t needFetch;
    size_t count;  // held for g afterwards
  };
  const Step steps[] = {{g.GetString(), L"m1", 1, 1}, {g.GetString(), L"m2", 0, 2}, {g.GetString(), L"m1", 0, 3},
                        {L"", L"m3", 0, 3},            {g.GetString(), L"", 0, 3}};
  for (const Step& s : steps) {
    SCOPED_TRACE(U8(s.id));
    int32_t needFetch = 7;
    u.messenger->PendingGroupMessage_Add(s.group, s.id, needFetch);
    EXPECT_EQ(s.needFetch, needFetch);
    EXPECT_EQ(s.count, u.messenger->PendingGroupMessages()[g].size());
  }
  struct Delete {
    const wchar_t* group;
    const wchar_t* id;
    bool found;
    std::vector<Jvt::CStringW> left;
  };
  const Delete deletes[] = {{g.GetString(), L"m1", true, {L"m2", L"m1"}},
                            {L"other@conference.core.invalid", L"m2", false, {L"m2", L"m1"}},
                            {g.GetString(), L"m9", false, {L"m2", L"m1"}},
                            {g.GetString(), L"M2", false, {L"m2", L"m1"}},  // exact comparison
                            {g.GetString(), L"m2", true, {L"m1"}},
                            {g.GetString(), L"m1", true, {}}};
  for (const Delete& d : deletes) {
    SCOPED_TRACE(U8(d.id));
    EXPECT_EQ(d.found, u.messenger->PendingGroupMessage_Delete(d.group, d.id));
    EXPECT_EQ(d.left, u.messenger->PendingGroupMessages()[g]);
  }
  EXPECT_EQ(1u, u.messenger->PendingGroupMessages().count(g));  // an emptied entry stays
}

TEST_F(MessengerHeldBackTest, GroupInfoReadyAttachesHeldMessagesInOrderAnIdHeldTwiceTwice) {
  MessengerUser& u = Started("ready");
  const Jvt::CStringW g = L"team@conference.core.invalid";
  for (const wchar_t* id : {L"h1", L"h2"}) ASSERT_EQ(1, Receive(u, Incoming(u, g, L"b@core.invalid", id)));
  int32_t needFetch = 0;
  u.messenger->PendingGroupMessage_Add(g, L"h1", needFetch);  // the same id once more
  ASSERT_EQ((std::vector<Jvt::CStringW>{L"h1", L"h2", L"h1"}), u.messenger->PendingGroupMessages()[g]);
  KnowGroup(u, g);
  u.ui.calls.clear();
  tqn::test::log_capture log;
  u.messenger->PendingGroupMessage_GroupInfoReady(g);
  EXPECT_EQ(3, u.ui.count("Indicate_NewMessageReceived"));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::PendingGroupMessage_GroupInfoReady] ignore existed msg."));
  EXPECT_EQ(0u, u.messenger->PendingGroupMessages().count(g));
  COrvaChatSession* session = Data(u)->FindChatSessionByID(g);
  ASSERT_NE(nullptr, session);
  EXPECT_EQ((std::vector<Jvt::CStringW>{L"h1", L"h2"}), session->GetCachedMessageIds());
  for (const wchar_t* id : {L"h1", L"h2"}) {
    IOrvaMessage* m = session->FindCachedMessageByXMPPGuid(id);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(g, m->GetSessionID());  // bound to the session now
  }
}

TEST_F(MessengerHeldBackTest, EdgeCasesOfTheGroupInfo) {
  MessengerUser& u = Started("edges");
  // A read state that came before the session: applied without held messages, nothing queued.
  {
    SCOPED_TRACE("pending read state");
    const Jvt::CStringW g = L"rs@conference.core.invalid";
    auto* readState = u.messenger->member_as<CReadStateMgr>(M::ReadStateMgr);
    ASSERT_NE(nullptr, readState);
    readState->SetSink(u.messenger.get());  // the read-state Part's set-up links them
    SessionReadState_s entry;
    entry.key = L"rs";
    entry.readTime = 1700000000123;
    entry.unreadCount = 4;
    int32_t refresh = 0;
    std::set<Jvt::CStringW> ids;
    readState->InitReadStates({entry}, Jvt::Time::Now().ToInternalValue() / 1000, refresh, ids);
    ASSERT_EQ(1u, readState->Pending().size());
    KnowGroup(u, g);
    tqn::test::log_capture log;
    u.messenger->PendingGroupMessage_GroupInfoReady(g);
    COrvaChatSession* session = Data(u)->FindChatSessionByID(g);
    ASSERT_NE(nullptr, session);
    EXPECT_EQ(4, session->GetUnreadMessageCount());
    EXPECT_EQ(1700000000123, session->GetReadedTime());
    EXPECT_TRUE(readState->Pending().empty());
    EXPECT_EQ(1u, log.count("INFO", "pending_count:4, readedMsgTime:1700000000123"));
    EXPECT_EQ(0u, log.count("INFO", "have pending messages for chatID:"));
  }
  // Only duplicate @-events: the entry goes, the user interface is not told.
  {
    SCOPED_TRACE("duplicate @-events");
    const Jvt::CStringW g = L"at@conference.core.invalid";
    KnowGroup(u, g);
    int32_t created = 0;
    COrvaChatSession* session = Data(u)->GetOrCreateSession(created, g);
    ASSERT_NE(nullptr, session);
    const tqn_xmpp::AtMessageInfo event = AtEvent(g, L"a1", L"ev1", u.jid);
    ASSERT_TRUE(session->GetAtEventContainer()->AddAtEvent(event));
    u.messenger->PendingAtEvent_Add(event, g);
    u.messenger->PendingAtEvent_Add(event, g);
    u.messenger->PendingAtEvent_Add(event, L"");  // no group: nothing held
    ASSERT_EQ(2u, u.messenger->PendingAtEvents()[g].size());
    u.ui.calls.clear();
    u.messenger->PendingAtEvent_GroupInfoReady(g);
    EXPECT_EQ(0u, u.messenger->PendingAtEvents().count(g));
    EXPECT_EQ(0, u.ui.count("NotifyAtEventsChanged"));
    // A new one is added and told once.
    u.messenger->PendingAtEvent_Add(AtEvent(g, L"a2", L"ev2", u.jid), g);
    u.messenger->PendingAtEvent_Add(AtEvent(g, L"a3", L"ev3", u.jid), g);
    u.messenger->PendingAtEvent_GroupInfoReady(g);
    EXPECT_EQ(1, u.ui.count("NotifyAtEventsChanged"));
  }
  // No session when the info arrives: both lists lose the group.
  {
    SCOPED_TRACE("no session");
    const Jvt::CStringW g = L"gone@conference.core.invalid";
    int32_t needFetch = 0;
    u.messenger->PendingGroupMessage_Add(g, L"x1", needFetch);
    u.messenger->PendingAtEvent_Add(AtEvent(g, L"x1", L"evx", u.jid), g);
    tqn::test::log_capture log;
    u.messenger->PendingGroupMessage_GroupInfoReady(g);
    u.messenger->PendingAtEvent_GroupInfoReady(g);
    EXPECT_EQ(0u, u.messenger->PendingGroupMessages().count(g));
    EXPECT_EQ(0u, u.messenger->PendingAtEvents().count(g));
    EXPECT_EQ(2u, log.count("ERROR", "Big error! There is still have no such chat-session created"));
  }
}

TEST_F(MessengerHeldBackTest, ALostLinkDropsHeldAtEventsButKeepsHeldMessages) {
  MessengerUser& u = Started("link");
  const Jvt::CStringW g = L"g@conference.core.invalid";
  int32_t needFetch = 0;
  u.messenger->PendingGroupMessage_Add(g, L"m1", needFetch);
  u.messenger->PendingAtEvent_Add(AtEvent(g, L"m1", L"ev1", u.jid), g);
  u.messenger->OnConnectReturn(0, Jvt::Time(), Jvt::CStringA());
  EXPECT_EQ(1u, u.messenger->PendingAtEvents().count(g));
  u.messenger->OnConnectReturn(7, Jvt::Time(), Jvt::CStringA());
  EXPECT_EQ(0u, u.messenger->PendingAtEvents().count(g));
  EXPECT_EQ(1u, u.messenger->PendingGroupMessages().count(g));
}

}  // namespace
}  // namespace receive_test
}  // namespace ns_orva_messager
