// The unread sessions the read-state manager reports, the retention erase time as the server
// sends it and the starred-message reads, on the test user's signed-in messenger over the real
// data model; the web-service stand-in completes the unread-session query on the UI loop; the
// mark-message manager is a double with a fixed list of starred entries, put in the unread
// adaptor's cell for the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMarkInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/xms_requests.h"

namespace ns_orva_messager {
namespace unread_test {
namespace {

using M = MessengerMember;
using Jvt::CStringW;
using orva_data::MessageSendInfo_s;

constexpr const wchar_t* kPeer = L"ann@svc.invalid";

// The starred entries it is given; the discards recorded.
class StarredMarksDouble final : public MarkMessageMgr::Delegate {
 public:
  bool MarkAsUnread(const MessageSendInfo_s&) override { return false; }
  bool MarkAsReaded(const MessageSendInfo_s&) override { return false; }
  int32_t OnMarkReqReturn(const CStringW&, int32_t) override { return 0; }
  bool OnMarkDataPush(const MarkPushRecord_s&) override { return false; }
  bool UnMarkAllUnread(const CStringW&) override { return false; }
  bool GetSessionMarkedAsUnreaded(const CStringW&, std::vector<MessageSendInfo_s>&) override { return false; }
  int64_t GetSessionMarkedUnreadCount(const CStringW&) override { return 0; }
  bool GetAllMarkedAsUnreaded(std::vector<MessageSendInfo_s>&) override { return false; }
  bool MarkAsStared(const MessageSendInfo_s&) override { return false; }
  bool DiscardMarkAsStared(const MessageSendInfo_s&) override { return false; }
  bool GetAllStaredMessages(std::vector<MessageSendInfo_s>& out) override {
    if (!readable) return false;
    out.insert(out.end(), starred.begin(), starred.end());
    return true;
  }
  bool DiscardAllStaredMessages() override {
    discards.push_back("all");
    return answer;
  }
  bool DiscardSessionStaredMessages(const CStringW& sessionId) override {
    discards.push_back(Jvt::WideToUTF8(sessionId.view()).GetString());
    return answer;
  }
  bool CollectUnsyncedMarks(const std::vector<MessageSendInfo_s>&, std::vector<MessageSendInfo_s>&) override {
    return false;
  }
  bool SyncMessages(const std::vector<MessageSendInfo_s>&, CStringW&) override { return false; }
  bool IsReady() override { return true; }
  void AddEventListener(MarkMessageMgr::EventListener*) override {}
  ns_orva_syncer::MarkUnreadSyncService* GetSyncService() override { return nullptr; }
  void Init(KV_webservice::IKVWebServiceRequestRunner*, KV_webservice::IOrvaMarkMessageAPI*,
            tqn_xmpp::ITQNXmppClient*, XMSHistoryMessageAdaptor*) override {}
  bool RefreshMarks() override { return false; }
  void Reset() override {}

  std::vector<MessageSendInfo_s> starred;
  bool readable = true;
  bool answer = true;
  std::vector<std::string> discards;
};

MessageSendInfo_s Starred(const CStringW& session, int64_t time) {
  MessageSendInfo_s s;
  s.sessionId = session;
  s.messageId = L"m" + CStringW(std::to_wstring(time).c_str());
  s.sendTime = time;
  return s;
}

class ServiceUnreadTest : public testing::ServiceLayerFixture {
 protected:
  // The double in the unread adaptor's place; the real manager goes back before the messenger.
  void UseMarks() {
    cell_ = messenger().member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor)->GetMarkMessageMgr();
    ASSERT_NE(cell_, nullptr);
    real_ = cell_->mgr;
    cell_->mgr = &marks_;
  }
  void TearDown() override {
    if (cell_ != nullptr) cell_->mgr = real_;
    ServiceLayerFixture::TearDown();
  }
  void SetMyNotesMode(int32_t mode) {
    SignInOptionRecord_s o;
    o.settingsPresent = true;
    o.optionWordPresent = true;
    o.optionWord = mode == 2 ? 0x80 : 0;
    messenger().SetSignInOptions(o);
    ASSERT_EQ(mode, messenger().GetSignInOption0080());
  }
  OutdatedHistoryData* Outdated() { return messenger().member_as<OutdatedHistoryData>(M::OutdatedHistoryData); }

  StarredMarksDouble marks_;
  MarkMessageMgrCell* cell_ = nullptr;
  MarkMessageMgr::Delegate* real_ = nullptr;
};

// A session's starred times leave out what the erase time erased, except in my notes; my-notes
// mode 2 answers my own JID with nothing; the is-starred test reads the same list.
TEST_F(ServiceUnreadTest, StarredTimesFollowTheEraseTimeAndTheMyNotesMode) {
  UseMarks();
  const CStringW myJid = me().jid;
  marks_.starred = {Starred(kPeer, 1000), Starred(kPeer, 5000), Starred(myJid, 1500),
                    Starred(L"bob@svc.invalid", 6000)};
  messenger().OnMsgEraseTimeFetched("2000");
  ASSERT_EQ(Outdated()->GetEraseTime(), 2000);
  struct Row {
    const wchar_t* session;
    int32_t mode;
    bool answer;
    std::vector<int64_t> times;
  } rows[] = {
      {kPeer, 1, true, {5000}},
      {myJid, 1, true, {1500}},
      {myJid, 2, true, {}},
      {kPeer, 2, true, {5000}},
      {L"nobody@svc.invalid", 1, true, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Jvt::WideToUTF8(CStringW(r.session).view()).GetString() + std::string(" mode ") +
                 std::to_string(r.mode));
    SetMyNotesMode(r.mode);
    std::vector<int64_t> times = {42};  // appended to
    EXPECT_EQ(r.answer, messenger().GetStaredMessageTimes(r.session, times));
    std::vector<int64_t> expected = {42};
    expected.insert(expected.end(), r.times.begin(), r.times.end());
    EXPECT_EQ(expected, times);
    for (const MessageSendInfo_s& s : marks_.starred) {
      const bool listed = std::find(r.times.begin(), r.times.end(), s.sendTime) != r.times.end() &&
                          s.sessionId == CStringW(r.session);
      EXPECT_EQ(listed, messenger().IsStarMessage(r.session, s.sendTime)) << s.sendTime;
    }
  }
  SetMyNotesMode(1);
  EXPECT_FALSE(messenger().IsStarMessage(L"", 5000));
  EXPECT_FALSE(messenger().IsStarMessage(kPeer, 0));
  // A read the manager refuses, and no manager at all.
  marks_.readable = false;
  std::vector<int64_t> times;
  EXPECT_FALSE(messenger().GetStaredMessageTimes(kPeer, times));
  EXPECT_FALSE(messenger().IsStarMessage(kPeer, 5000));
  marks_.readable = true;
  cell_->mgr = nullptr;
  EXPECT_FALSE(messenger().GetStaredMessageTimes(kPeer, times));
  EXPECT_EQ(0, messenger().DiscardAllStaredMessages());
  EXPECT_EQ(0, messenger().DiscardSessionStaredMessages(kPeer));
  EXPECT_TRUE(marks_.discards.empty());
}

TEST_F(ServiceUnreadTest, DiscardsGoToTheManagerWithItsAnswer) {
  UseMarks();
  EXPECT_EQ(1, messenger().DiscardAllStaredMessages());
  EXPECT_EQ(1, messenger().DiscardSessionStaredMessages(kPeer));
  marks_.answer = false;
  EXPECT_EQ(0, messenger().DiscardSessionStaredMessages(L"bob@svc.invalid"));
  EXPECT_EQ(marks_.discards, (std::vector<std::string>{"all", "ann@svc.invalid", "bob@svc.invalid"}));
}

// The erase time as fetched and as changed: an empty text changes and deletes nothing; a
// change stores the copy and asks for the deletion, which without a session reaches nothing.
TEST_F(ServiceUnreadTest, EraseTimeChangesStoreTheCopyAndAskForTheDeletion) {
  ASSERT_EQ(0, data()->GetChatSessionCount());
  using Deletion = std::pair<CStringW, int32_t>;
  messenger().OnMsgEraseTimeFetched("");
  messenger().HandleHistoryEraseTime(L"r1", 0, "");
  EXPECT_EQ(0, messenger().GetLastEraseTime());
  EXPECT_EQ(0, Outdated()->GetEraseTime());
  EXPECT_EQ(0, Outdated()->PendingDelete());
  EXPECT_TRUE(messenger().outdatedDeletions.empty());

  messenger().HandleHistoryEraseTime(L"r2", 0, "3000");
  EXPECT_EQ(3000, messenger().GetLastEraseTime());
  EXPECT_EQ(0, Outdated()->GetEraseTime()) << "a change leaves the fetched value to the deletion";
  EXPECT_EQ(messenger().outdatedDeletions, (std::vector<Deletion>{{L"3000", 1}}));

  messenger().OnMsgEraseTimeFetched("4000");
  EXPECT_EQ(4000, messenger().GetLastEraseTime());
  EXPECT_EQ(4000, Outdated()->GetEraseTime());
  EXPECT_EQ(1, Outdated()->PendingDelete());
  EXPECT_EQ(1u, messenger().outdatedDeletions.size()) << "a fetch deletes later, on the heartbeat";

  // Not a number: refused with its line, nothing changes.
  messenger().HandleHistoryEraseTime(L"r4", 0, "soon");
  EXPECT_EQ(4000, messenger().GetLastEraseTime());
  EXPECT_EQ(1u, messenger().outdatedDeletions.size());
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::HandleHistoryEraseTime] not a time:soon"));
  // The deletion itself refuses an empty text.
  EXPECT_EQ(0, messenger().DeleteOutdatedHistory(L""));
}

// ---- unread sessions ----

using outside::websvc::Script;

class UnreadSessionsTest : public testing::XMSQueryFixture {
 protected:
  COrvaChatSession* Session(const CStringW& id, uint32_t unread = 0, int64_t readTime = 0) {
    EXPECT_NE(nullptr, testing::AddKnownBuddy(me(), id));
    int32_t created = 0;
    COrvaChatSession* session = data()->GetOrCreateSession(created, id);
    EXPECT_NE(nullptr, session);
    if (session == nullptr) return nullptr;
    if (readTime != 0) session->SetReadedTime(readTime);
    session->UpdateUnreadCount(unread);
    return session;
  }
  int32_t Unread(const CStringW& id) {
    COrvaChatSession* session = data()->FindChatSessionByID(id);
    return session != nullptr ? session->GetUnreadMessageCount() : -1;
  }
  static SessionReadTime_s Entry(const CStringW& id, int64_t readTime, int32_t count) {
    SessionReadTime_s e;
    e.sessionId = id;
    e.readTime = readTime;
    e.value = count;
    return e;
  }
};

// The initial list's edge cases as one table: each row a session with what it holds here and
// what the list says, and the count it ends with (-1: no session).
TEST_F(UnreadSessionsTest, TheInitialListBringsTheSessionsIntoLine) {
  messenger().member_as<OutdatedHistoryData>(M::OutdatedHistoryData)->StoreEraseTime(1500, Jvt::Time());
  struct Row {
    const wchar_t* id;
    bool exists;          // a known buddy's session before the list
    uint32_t localUnread;
    int64_t localRead;
    bool listed;
    int64_t listRead;
    int32_t listCount;
    int32_t after;
  } rows[] = {
      {L"new@svc.invalid", false, 0, 0, true, 100, 4, 4},            // unknown peer: a buddy now
      {L"room@conference.svc.invalid", false, 0, 0, true, 100, 9, -1},  // a group: asked, not made
      {L"lee@svc.invalid", true, 0, 9000, true, 5000, 7, 0},         // local newer, nothing unread
      {L"lou@svc.invalid", true, 1, 9000, true, 5000, 7, 7},         // local newer, one unread
      {L"old@svc.invalid", true, 2, 0, true, 0, 6, 6},                 // no server read time
      {L"kim@svc.invalid", true, 3, 0, false, 0, 0, 0},               // not listed: read
  };
  std::vector<SessionReadTime_s> list;
  for (const Row& r : rows) {
    if (r.exists) { ASSERT_NE(nullptr, Session(r.id, r.localUnread, r.localRead)); }
    if (r.listed) list.push_back(Entry(r.id, r.listRead, r.listCount));
  }
  ASSERT_EQ(nullptr, data()->GetBuddyByJID(L"new@svc.invalid", 0));
  AnswerQueries({}, 0);
  messenger().SessionsHaveUnreadMessages(list, 1);
  EXPECT_EQ(1u, messenger().GetPendingXMSRequests().size());
  for (const Row& r : rows) EXPECT_EQ(r.after, Unread(r.id)) << Jvt::WideToUTF8(CStringW(r.id).view()).GetString();
  EXPECT_NE(nullptr, data()->GetBuddyByJID(L"new@svc.invalid", 0));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::SessionsHaveUnreadMessages] local time greater, ignore session lee@svc.invalid"));

  // One query: every listed session in list order, kind 3, up to the next whole second.
  ASSERT_TRUE(Pump([&] { return messenger().GetPendingXMSRequests().empty(); }));
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(2, seen[0].maxCount);
  EXPECT_EQ(1, seen[0].secondOption);
  EXPECT_EQ(1500, seen[0].lowerTime);
  const int64_t end = (static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) + 1) * 1000;
  ASSERT_EQ(list.size(), seen[0].params.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(3, seen[0].params[i].kind);
    EXPECT_EQ(list[i].sessionId, seen[0].params[i].sessionId);
    EXPECT_LE(seen[0].params[i].value1, end);
    EXPECT_GE(seen[0].params[i].value1, end - 2000);
  }
}

// The completion replays what came back as unread-session messages and forgets the id; a
// failed one replays nothing. Both delete the request (LeakSanitizer).
TEST_F(UnreadSessionsTest, TheCompletionReplaysOnlyASuccess) {
  ASSERT_NE(nullptr, Session(L"kim@svc.invalid"));
  const Jvt::CStringA stanza("<message id='u-1' from='kim@svc.invalid' to='me@svc.invalid' type='chat'>"
                             "<body>hi</body><qmext xmlns='orva:ext' t='1700000000401'/></message>");
  struct Row {
    int code;
    bool tracked;
  } rows[] = {{0, true}, {17, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    seen.clear();
    AnswerQueries({{L"kim@svc.invalid", {stanza}}}, r.code, r.code == 0 ? Script::answer::sent : Script::answer::fail);
    messenger().SessionsHaveUnreadMessages({Entry(L"kim@svc.invalid", 100, 1)}, 1);
    ASSERT_EQ(1u, messenger().GetPendingXMSRequests().size());
    const CStringW id = *messenger().GetPendingXMSRequests().begin();
    ASSERT_TRUE(Pump([&] { return messenger().GetPendingXMSRequests().empty(); }));
    EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::OnSearchUnreadSessions] req id:" +
                                         std::string(Jvt::WideToUTF8(id.view()).GetString()) + ", ret code:" +
                                         std::to_string(r.code)));
    auto* adaptor = messenger().member_as<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor);
    EXPECT_EQ(r.tracked, adaptor->IsTracking(Jvt::WideToUTF8(id.view())));
  }
}

// The other roads: an empty list reads everything; a single change moves read times forward
// and leaves time 0 alone; no module changes nothing; a refused query still applies the counts;
// the session list is told only when the sort changed it.
TEST_F(UnreadSessionsTest, EmptyListsSingleChangesAndMissingOrRefusedModules) {
  ASSERT_NE(nullptr, Session(L"kim@svc.invalid", 3));
  ASSERT_NE(nullptr, Session(L"lee@svc.invalid", 2, 4000));
  messenger().SessionsHaveUnreadMessages({}, 1);
  EXPECT_EQ(0, Unread(L"kim@svc.invalid"));
  EXPECT_EQ(0, Unread(L"lee@svc.invalid"));

  messenger().SessionsHaveUnreadMessages({Entry(L"lee@svc.invalid", 0, 0)}, 0);
  EXPECT_EQ(4000, data()->FindChatSessionByID(L"lee@svc.invalid")->GetReadedTime());
  messenger().SessionsHaveUnreadMessages({Entry(L"lee@svc.invalid", 6000, 0)}, 0);
  EXPECT_EQ(6000, data()->FindChatSessionByID(L"lee@svc.invalid")->GetReadedTime());
  EXPECT_TRUE(seen.empty());

  // No module: the initial list changes nothing at all.
  data()->FindChatSessionByID(L"kim@svc.invalid")->UpdateUnreadCount(3);
  PTApp_SetServicesTestOverride(false, nullptr, nullptr);
  messenger().SessionsHaveUnreadMessages({Entry(L"lee@svc.invalid", 7000, 5)}, 1);
  EXPECT_EQ(3, Unread(L"kim@svc.invalid"));
  EXPECT_EQ(0, Unread(L"lee@svc.invalid"));
  EXPECT_TRUE(messenger().GetPendingXMSRequests().empty());

  // Refused: the counts still apply, nothing is pending.
  UseWebService();
  Script::rule refused;
  refused.how = Script::answer::refused;
  web->script().OnRequestType(KV_webservice::XMS_QueryMessages::kType, refused);
  messenger().SessionsHaveUnreadMessages({Entry(L"lee@svc.invalid", 7000, 5)}, 1);
  EXPECT_EQ(0, Unread(L"kim@svc.invalid"));
  EXPECT_EQ(5, Unread(L"lee@svc.invalid"));
  EXPECT_TRUE(messenger().GetPendingXMSRequests().empty());
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::SessionsHaveUnreadMessages] Failed to emit request, Int Params size:"));
}

// One session cannot change its place: the session list hears nothing; without a sink the
// counts still apply.
TEST_F(UnreadSessionsTest, OneSessionLeavesTheSessionListAlone) {
  AnswerQueries({}, 0, Script::answer::never);
  ASSERT_NE(nullptr, Session(L"kim@svc.invalid", 1));
  messenger().SessionsHaveUnreadMessages({Entry(L"kim@svc.invalid", 100, 2)}, 1);
  EXPECT_EQ(0, me().ui.count("Indicate_SessionListUpdated"));
  EXPECT_EQ(2, Unread(L"kim@svc.invalid"));
  me().messenger->SetMsgUI(nullptr);
  messenger().SessionsHaveUnreadMessages({Entry(L"kim@svc.invalid", 100, 4)}, 1);
  EXPECT_EQ(4, Unread(L"kim@svc.invalid"));
  me().messenger->SetMsgUI(&me().ui);
}

}  // namespace
}  // namespace unread_test
}  // namespace ns_orva_messager
