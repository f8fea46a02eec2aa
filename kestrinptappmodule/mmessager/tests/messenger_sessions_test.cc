// Sessions as the user interface reaches them (find, make, delete), their folders under the
// user's data folder (hostile session ids, a folder replaced by a link), the small answers of the
// messenger's tables, and clearing: the server-side deletions the history sync helper sends
// (recorded by the test messenger) and the local clear of the real IM data (rows read back with
// the sqlite3 program).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace sessions_test {
namespace {

using M = MessengerMember;
using testing::MessengerUser;
namespace fs = std::filesystem;

std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }
int64_t ServerNowMs() { return Jvt::Time::MM_Now().ToInternalValue() / 1000; }

class MessengerSessionsTest : public testing::MessengerFixture {
 protected:
  void SetUp() override { UseFakeClock(true); }
  MessengerUser& Started(const std::string& name) {
    MessengerUser& u = AddUser(name);
    u.Start();
    u.ui.calls.clear();
    return u;
  }
  static COrvaMessengerData* Data(MessengerUser& u) { return u.messenger->member_as<COrvaMessengerData>(M::MessengerData); }
  static COrvaBuddy* AddBuddy(MessengerUser& u, const Jvt::CStringW& jid) {
    BuddyInfo_s info;
    info.jid = jid;
    info.firstName = L"Bee";
    return dynamic_cast<COrvaBuddy*>(Data(u)->AddOrUpdateBuddy(info, 0, 0, 0));
  }
  static void KnowGroup(MessengerUser& u, const Jvt::CStringW& group) {
    ASSERT_NE(nullptr, Data(u)->AddOrUpdateGroup(u.jid, group, L"Team", L"1", 0, 0));
  }
  // A stored message of the session, stamped `aheadMs` from the server's clock.
  static COrvaMessage* Stored(MessengerUser& u, const Jvt::CStringW& session, const Jvt::CStringW& id, int64_t aheadMs = 0) {
    int32_t created = 0;
    int32_t isGroup = 0;
    COrvaMessage* m = Data(u)->MakeMessage(created, session, isGroup);
    EXPECT_NE(nullptr, m);
    if (m == nullptr) return nullptr;
    m->m_messageId = id;
    m->m_senderJid = session;
    m->m_type = MessageType_Text;
    m->m_state = 2;
    m->m_body = L"text";
    m->m_messageTime = Jvt::Time::Now();
    m->SetServerTime(ServerNowMs() + aheadMs);
    int32_t changed = 0;
    EXPECT_TRUE(Data(u)->AddMessage(m, changed, 1));
    return m;
  }
  static std::string Sql(MessengerUser& u, const std::string& query) {
    const std::vector<std::string> lines =
        tqn::test::log_lines(tqn::test::sh_out("sqlite3 -readonly '" + u.path + "' \"" + query + "\""));
    return lines.empty() ? std::string() : lines.front();
  }
  static std::string StoredOfSession(MessengerUser& u, const Jvt::CStringW& session) {
    return Sql(u, "SELECT count(*) FROM msg WHERE session='" + U8(session) + "'");
  }
  // The server-side deletions sent so far.
  static const std::vector<HistoryRequest_s>& Deletions(MessengerUser& u) { return u.messenger->historyRequests; }
  static fs::path DataFolder(MessengerUser& u) {
    return fs::canonical(fs::path(U8(Data(u)->GetUserDataFolder())));
  }
};

// ---- deleting sessions

TEST_F(MessengerSessionsTest, DeleteSessionByKind) {
  MessengerUser& u = Started("del");
  const Jvt::CStringW peer = L"b@core.invalid";
  const Jvt::CStringW g1 = L"g1@conference.core.invalid";
  const Jvt::CStringW g0 = L"g0@conference.core.invalid";
  ASSERT_NE(nullptr, AddBuddy(u, peer));
  KnowGroup(u, g1);
  KnowGroup(u, g0);
  for (const Jvt::CStringW& s : {peer, g1, g0}) ASSERT_NE(nullptr, Stored(u, s, s + L"#m"));

  struct Row {
    Jvt::CStringW id;
    int32_t flag;
    int32_t result;
    size_t serverClears;
    bool groupKept;
  };
  const Row rows[] = {{g1, 1, 1, 0, false}, {g0, 0, 1, 1, true}, {peer, 1, 1, 1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.id));
    u.messenger->historyRequests.clear();
    tqn::test::log_capture log;
    EXPECT_EQ(row.result, u.messenger->DeleteSession(row.id, row.flag));
    ASSERT_EQ(row.serverClears, Deletions(u).size());
    if (row.serverClears != 0) {
      EXPECT_EQ(1, Deletions(u)[0].kind);
      EXPECT_EQ(row.id, Deletions(u)[0].items.at(0).sessionId);
      EXPECT_TRUE(Deletions(u)[0].items.at(0).text.IsEmpty());
    }
    EXPECT_EQ(nullptr, u.messenger->FindSessionByID(row.id));
    EXPECT_EQ("0", StoredOfSession(u, row.id));
    if (row.id != peer) {
      EXPECT_EQ(row.groupKept, Data(u)->GetGroupByID(row.id) != nullptr);
    }
    EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::DeleteSession] End, Session ID:" + U8(row.id) + " sessionDataFolder: "));
  }
  EXPECT_EQ("0", Sql(u, "SELECT count(*) FROM rec WHERE fam=2 AND k1='" + U8(g1) + "'"));
  EXPECT_EQ("1", Sql(u, "SELECT count(*) FROM rec WHERE fam=2 AND k1='" + U8(g0) + "'"));

  // An empty id says nothing; an unknown one says it found nothing.
  tqn::test::log_capture log;
  EXPECT_EQ(0, u.messenger->DeleteSession(L"", 1));
  EXPECT_EQ(0u, log.count("INFO", "[COrvaMessenger::DeleteSession]") + log.count("ERROR", "[COrvaMessenger::DeleteSession]"));
  EXPECT_EQ(0, u.messenger->DeleteSession(L"nobody@core.invalid", 1));
  EXPECT_EQ(1u, log.count("ERROR", "[COrvaMessenger::DeleteSession] End, cannot find session, Session ID:nobody@core.invalid "));
}

TEST_F(MessengerSessionsTest, SessionsAreFoundOrMadeAndAMadeOneIsTold) {
  MessengerUser& u = Started("find");
  const Jvt::CStringW peer = L"b@core.invalid";
  ASSERT_NE(nullptr, AddBuddy(u, peer));
  EXPECT_EQ(nullptr, u.messenger->GetSessionByID(L"ContactRequestSessionID"));
  EXPECT_EQ(nullptr, u.messenger->FindSessionByID(peer));  // finding never makes
  EXPECT_EQ(0, u.ui.count("Indicate_SessionListSorted"));
  IOrvaChatSession* made = u.messenger->GetSessionByID(peer);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(made, u.messenger->GetSessionByID(peer));
  EXPECT_EQ(made, u.messenger->FindSessionByID(peer));
  EXPECT_EQ(1, u.ui.count("Indicate_SessionListSorted"));

  // A detached message for a group nobody knows: a fresh id, in no session.
  IOrvaMessage* first = static_cast<IOrvaMMXmppSink&>(*u.messenger).MakeMessage(L"new@conference.core.invalid", 1);
  IOrvaMessage* second = static_cast<IOrvaMMXmppSink&>(*u.messenger).MakeMessage(L"new@conference.core.invalid", 1);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_FALSE(first->GetMessageID().IsEmpty());
  EXPECT_NE(first->GetMessageID(), second->GetMessageID());
  EXPECT_EQ(nullptr, u.messenger->FindSessionByID(L"new@conference.core.invalid"));
  EXPECT_EQ(nullptr, static_cast<IOrvaMMXmppSink&>(*u.messenger).MakeMessage(L"new@conference.core.invalid", 0));
  COrvaMessage::DeleteObject(dynamic_cast<COrvaMessage*>(first));
  COrvaMessage::DeleteObject(dynamic_cast<COrvaMessage*>(second));
}

// ---- session folders

TEST_F(MessengerSessionsTest, SessionFoldersStayDirectlyInTheDataFolder) {
  MessengerUser& u = Started("fold");
  const fs::path data = DataFolder(u);
  // Canaries where a path taken as it is would land: beside the data folder, above it, and a
  // folder of the data folder that a separator would pick.
  const fs::path beside = data.parent_path() / "evil";
  const fs::path above = data.parent_path().parent_path() / "evil";
  const fs::path inner = data / "a" / "b";
  for (const fs::path& p : {beside, inner}) {
    fs::create_directories(p);
    std::ofstream(p / "canary") << "keep";
  }
  const bool aboveMade = !fs::exists(above);
  if (aboveMade) {
    fs::create_directories(above);
    std::ofstream(above / "canary") << "keep";
  }

  struct Row {
    const char* id;
    const char* folderName;
  };
  const Row rows[] = {{"b@core.invalid", "b@core.invalid"}, {"../../evil", "..%2F..%2Fevil"}, {"a/b", "a%2Fb"},
                      {"..", "%2E%2E"}, {"x\\y", "x%5Cy"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    ASSERT_NE(nullptr, AddBuddy(u, W(row.id)));
    ASSERT_NE(nullptr, u.messenger->GetSessionByID(W(row.id)));
    Jvt::CStringW folder;
    ASSERT_EQ(1, u.messenger->GetSessionDataFolder(folder, W(row.id)));
    const fs::path made(U8(folder));
    EXPECT_EQ(data, made.parent_path());
    EXPECT_EQ(row.folderName, made.filename().string());
    ASSERT_TRUE(fs::is_directory(made));
    std::ofstream(made / "file.txt") << "x";
    EXPECT_EQ(1, u.messenger->DeleteSession(W(row.id), 1));
    EXPECT_FALSE(fs::exists(made));
  }
  for (const fs::path& p : {beside, inner}) EXPECT_TRUE(fs::exists(p / "canary")) << p;
  if (aboveMade) {
    EXPECT_TRUE(fs::exists(above / "canary"));
    fs::remove_all(above);
  }
  fs::remove_all(beside);
}

TEST_F(MessengerSessionsTest, ASessionFolderReplacedByALinkGoesAsALink) {
  MessengerUser& u = Started("link");
  const Jvt::CStringW peer = L"c@core.invalid";
  ASSERT_NE(nullptr, AddBuddy(u, peer));
  ASSERT_NE(nullptr, u.messenger->GetSessionByID(peer));
  const fs::path data = DataFolder(u);
  const fs::path outside = data.parent_path() / "outside-target";
  fs::create_directories(outside);
  std::ofstream(outside / "precious") << "keep";
  fs::create_directory_symlink(outside, data / "c@core.invalid");

  // The link is not used as the session's folder.
  tqn::test::log_capture log;
  Jvt::CStringW folder;
  EXPECT_EQ(0, u.messenger->GetSessionDataFolder(folder, peer));
  EXPECT_TRUE(folder.IsEmpty());
  EXPECT_EQ(1u, log.count("ERROR", "[COrvaMessenger::GetSessionDataFolder] refused"));

  EXPECT_EQ(1, u.messenger->DeleteSession(peer, 1));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "c@core.invalid")));
  EXPECT_TRUE(fs::exists(outside / "precious"));
  fs::remove_all(outside);
}

// ---- small answers

TEST_F(MessengerSessionsTest, AmISuperDeviceByMyDesktopResources) {
  struct Row {
    std::vector<const char*> resources;  // mine is "OrvaChat_pc"
    bool super;
  };
  const Row rows[] = {
      {{}, true},
      {{"x1_pc", "x2_pc"}, true},
      {{"x1_pc", "x2_pc", "x3_mobile", "x4_pad"}, true},  // only desktops count
      {{"A1_pc", "OrvaChat_pc", "x1_pc", "x2_pc", "x3_pc"}, true},
      {{"OrvaChat_pc", "x1_pc", "x2_pc"}, true},
      {{"A1_pc", "A2_pc", "OrvaChat_pc"}, false},
      {{"A1_pc", "A2_pc", "A3_pc"}, false},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(n);
    MessengerUser& u = Started("super" + std::to_string(n++));
    auto* me = dynamic_cast<COrvaBuddy*>(u.messenger->GetMyself());
    ASSERT_NE(nullptr, me);
    Data(u)->ResetLoginResource();  // the resource the sign-on uses
    ASSERT_EQ(Jvt::CStringW(L"OrvaChat_pc"), u.messenger->GetMyResource());
    PresenceInput_s online;
    online.presence = 1;
    for (const char* r : row.resources) me->UpdateOrvaResource(W(r), online, Jvt::CStringW());
    EXPECT_EQ(row.super, u.messenger->AmISuperDevice());
    tqn::test::log_capture log;
    u.messenger->PrintResourceList(L"tag");
    EXPECT_EQ(1u, log.count("INFO", std::string("amISuperDevice:") + (row.super ? "1" : "0")));
  }
}

TEST_F(MessengerSessionsTest, MeetingPresenceStatusByMeetingSourceAndCall) {
  struct Row {
    int32_t source;
    int inCall;
    int32_t status;
  };
  const Row rows[] = {{4, 0, 4}, {4, 1, 4}, {2, 0, 1}, {2, 1, 1}, {1, 1, 3}, {1, 0, 2}, {0, 1, 3}, {0, 0, 0}, {3, 0, 0}};
  MessengerUser& u = Started("meet");
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.source) + "/" + std::to_string(row.inCall));
    u.util.meetingSource = row.source;
    u.util.inPbxCall = row.inCall;
    int32_t status = -1;
    EXPECT_EQ(1, u.messenger->GetMeetingPresenceStatus(status));
    EXPECT_EQ(row.status, status);
  }
}

TEST_F(MessengerSessionsTest, MyMembershipOfAGroup) {
  MessengerUser& u = Started("member");
  const Jvt::CStringW in = L"in@conference.core.invalid";
  const Jvt::CStringW out = L"out@conference.core.invalid";
  KnowGroup(u, in);
  KnowGroup(u, out);
  ASSERT_TRUE(Data(u)->SetGroupMembers(in, {u.jid, L"b@core.invalid"}));
  ASSERT_TRUE(Data(u)->SetGroupMembers(out, {L"b@core.invalid"}));
  struct Row {
    Jvt::CStringW id;
    int32_t member;
  };
  // Anything the data cannot tell counts as a member.
  const Row rows[] = {{in, 1}, {out, 0}, {L"", 1}, {L"unknown@conference.core.invalid", 1}, {L"b@core.invalid", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.id));
    EXPECT_EQ(row.member, u.messenger->AmIInGroup(row.id));
  }
}

TEST_F(MessengerSessionsTest, ConnectionStateFollowsTheWrapper) {
  MessengerUser& u = Started("conn");
  EXPECT_EQ(0, u.messenger->GetConnectionState());
  u.messenger->xmppLogin = tqn_xmpp::XmppLoginInfo(L"chat.core.invalid", 5222, u.jid, L"token", 0);
  ASSERT_EQ(0, u.wrapper()->DoSignOn());
  ASSERT_EQ(1, u.wrapper()->isConnecting());
  EXPECT_EQ(1, u.messenger->GetConnectionState());
  u.client->connectionState = 1;
  EXPECT_EQ(2, u.messenger->GetConnectionState());  // whatever the connecting flag says
  EXPECT_EQ(1, u.messenger->IsXmppConnected());
}

// Neither the client's operation 78 nor the utility's places 24-26 hold a text here: the
// answers are empty whether or not a client is there, and an old out text does not survive.
TEST_F(MessengerSessionsTest, TheClientAndUtilityTextsAreEmpty) {
  MessengerUser& u = Started("texts");
  COrvaMessenger bare;
  for (IOrvaMessenger* m : {static_cast<IOrvaMessenger*>(u.messenger.get()), static_cast<IOrvaMessenger*>(&bare)}) {
    Jvt::CStringW out(L"stale");
    EXPECT_EQ(0, m->GetXmppClientText(out));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_TRUE(m->GetUtilTextA().IsEmpty());
    EXPECT_TRUE(m->GetUtilTextB().IsEmpty());
    EXPECT_TRUE(m->GetUtilTextC().IsEmpty());
  }
}

TEST_F(MessengerSessionsTest, TheSortMarkKeepsTheFirstChange) {
  MessengerUser& u = Started("sort");
  const Jvt::Time first = u.messenger->MarkSessionsForSort();
  for (int i = 0; i < 5; ++i) {
    clock_->advance_ms(500);
    EXPECT_EQ(first, u.messenger->MarkSessionsForSort());
  }
}

// ---- clearing

TEST_F(MessengerSessionsTest, TheServerClearEndsAtTheNewestMessageUnlessItIsAheadOfTheClock) {
  struct Row {
    const char* name;
    bool hasMessage;
    int64_t aheadMs;
    bool endIsNow;
  };
  const Row rows[] = {{"three minutes ahead", true, 180000, true},
                      {"fifty seconds ahead", true, 50000, false},
                      {"in the past", true, -3600000, false},
                      {"no message", false, 0, true}};
  MessengerUser& u = Started("clear");
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Jvt::CStringW peer = W("p" + std::to_string(n++) + "@core.invalid");
    ASSERT_NE(nullptr, AddBuddy(u, peer));
    ASSERT_NE(nullptr, u.messenger->GetSessionByID(peer));
    const COrvaMessage* m = row.hasMessage ? Stored(u, peer, peer + L"#1", row.aheadMs) : nullptr;
    u.messenger->historyRequests.clear();
    EXPECT_EQ(1, u.messenger->HistoryMessage_ClearMessage(peer));
    ASSERT_EQ(1u, Deletions(u).size());
    const HistoryRequestItem_s& item = Deletions(u)[0].items.at(0);
    EXPECT_EQ(1, Deletions(u)[0].kind);
    EXPECT_EQ(peer, item.sessionId);
    EXPECT_EQ(0, item.begin);
    EXPECT_EQ(0, item.maxCount);
    EXPECT_TRUE(item.text.IsEmpty());
    EXPECT_EQ(row.endIsNow ? GetServerTimeMsNextSecond() : m->GetServerTime(), item.end);
  }
}

TEST_F(MessengerSessionsTest, DeletingAndClearingMessages) {
  MessengerUser& u = Started("msgs");
  const Jvt::CStringW peer = L"b@core.invalid";
  const Jvt::CStringW other = L"c@core.invalid";
  ASSERT_NE(nullptr, AddBuddy(u, peer));
  ASSERT_NE(nullptr, AddBuddy(u, other));
  IOrvaChatSession* session = u.messenger->GetSessionByID(peer);
  ASSERT_NE(nullptr, session);
  ASSERT_NE(nullptr, u.messenger->GetSessionByID(other));
  COrvaMessage* one = Stored(u, peer, L"d-1", -5000);
  ASSERT_NE(nullptr, Stored(u, peer, L"d-2"));
  ASSERT_NE(nullptr, Stored(u, other, L"d-3"));
  IOrvaChatSessionSink& sink = *u.messenger;

  // One message: its own time at both ends with its id, the same whether it is a revoke.
  for (int32_t isRevoke : {0, 1}) {
    SCOPED_TRACE(isRevoke);
    u.messenger->historyRequests.clear();
    EXPECT_EQ(1, sink.DeleteOneMessageOfSession(session, one, isRevoke));
    ASSERT_EQ(1u, Deletions(u).size());
    const HistoryRequestItem_s& item = Deletions(u)[0].items.at(0);
    EXPECT_EQ(one->GetServerTime(), item.begin);
    EXPECT_EQ(one->GetServerTime(), item.end);
    EXPECT_EQ(L"d-1", item.text);
    EXPECT_EQ(0, item.maxCount);
  }
  EXPECT_EQ(0, sink.DeleteOneMessageOfSession(nullptr, one, 0));
  EXPECT_EQ(0, sink.DeleteOneMessageOfSession(session, nullptr, 0));

  // The session: the server's copy and the local one.
  u.messenger->historyRequests.clear();
  EXPECT_EQ(1, sink.ClearAllMessagesOfSession(session));
  EXPECT_EQ(1u, Deletions(u).size());
  EXPECT_EQ("0", StoredOfSession(u, peer));
  EXPECT_EQ("1", StoredOfSession(u, other));
  EXPECT_EQ(0, sink.ClearAllMessagesOfSession(nullptr));

  // Everything, locally only.
  u.messenger->historyRequests.clear();
  EXPECT_EQ(1, u.messenger->ClearAllMessage());
  EXPECT_TRUE(Deletions(u).empty());
  EXPECT_EQ("0", Sql(u, "SELECT count(*) FROM msg"));
}

TEST_F(MessengerSessionsTest, ASessionsWriteMayAskForTheListToBeSorted) {
  struct Row {
    int32_t refreshList;
    bool marked;
  };
  int n = 0;
  for (const Row& row : {Row{0, false}, Row{1, true}}) {
    SCOPED_TRACE(row.refreshList);
    MessengerUser& u = Started("sync" + std::to_string(n++));
    const Jvt::CStringW peer = L"b@core.invalid";
    ASSERT_NE(nullptr, AddBuddy(u, peer));
    auto* session = dynamic_cast<COrvaChatSession*>(u.messenger->GetSessionByID(peer));
    ASSERT_NE(nullptr, session);
    const Jvt::Time called = Jvt::Time::Now();
    EXPECT_EQ(1, static_cast<IOrvaChatSessionSink&>(*u.messenger).SyncSessionToDB(session, row.refreshList, 0));
    EXPECT_EQ(0, static_cast<IOrvaChatSessionSink&>(*u.messenger).SyncSessionToDB(nullptr, row.refreshList, 0));
    clock_->advance_ms(1000);
    EXPECT_EQ(row.marked, u.messenger->MarkSessionsForSort() == called);
  }
}

TEST_F(MessengerSessionsTest, ASessionsReadTimeIsStoredThroughTheDatabase) {
  MessengerUser& u = Started("readtime");
  const Jvt::CStringW peer = L"b@core.invalid";
  ASSERT_NE(nullptr, AddBuddy(u, peer));
  auto* session = dynamic_cast<COrvaChatSession*>(u.messenger->GetSessionByID(peer));
  ASSERT_NE(nullptr, session);
  session->SetReadedTime(1700000000456);
  static_cast<IOrvaChatSessionSink&>(*u.messenger).StoreSessionReadedTime(session, 0, 0);
  int64_t stored = 0;
  ASSERT_TRUE(Data(u)->GetMsgDB()->QuerySessionReadTime(peer, &stored));
  EXPECT_EQ(1700000000456, stored);
  static_cast<IOrvaChatSessionSink&>(*u.messenger).StoreSessionReadedTime(nullptr, 0, 0);  // nothing
}

}  // namespace
}  // namespace sessions_test
}  // namespace ns_orva_messager
