// The unread adaptor over a recording sync service (through its marks manager), sessions that
// hold chosen messages, and a recording user interface.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/mark_message/MarkMSGMgrImpl.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/mmessager/testing/ChatSessionDouble.h"
#include "kestrinptappmodule/mmessager/testing/MarkDoubles.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using orva_data::MessageSendInfo_s;
using testing::MarkSyncServiceDouble;

// A session holding messages by guid, with its own unread count.
class Session : public testing::ChatSessionDouble {
 public:
  explicit Session(const CStringW& id) : ChatSessionDouble(id) {}
  // The session owns its messages. The map holds plain pointers, and they are released through
  // DeleteObject, the message class's own way, instead of a plain delete.
  ~Session() override {
    for (auto& [guid, m] : messages) COrvaMessage::DeleteObject(m);
  }
  void Add(const wchar_t* guid, int64_t serverTime) {
    // Only the session id and the server time matter, because marks are matched by these two and
    // not by the guid.
    auto* m = new COrvaMessage(sessionId, nullptr, nullptr);
    m->SetServerTime(serverTime);
    messages[guid] = m;
  }
  int32_t GetUnreadMessageCount() const override { return unread; }
  // A null result tells the adaptor that the message is not in the local history, which is the
  // case that adds to the unread count.
  IOrvaMessage* GetMessageByXMPPGuid(const CStringW& guid) override {
    auto it = messages.find(guid);
    return it == messages.end() ? nullptr : it->second;
  }
  std::map<CStringW, COrvaMessage*> messages;
  int32_t unread = 0;
};

class Sessions : public IOrvaChatSessionContainer {
 public:
  // Making a session under an id that exists destroys the earlier one, so a pointer returned
  // before must not be used after that.
  Session* Make(const wchar_t* id) {
    auto& s = sessions[id];
    s = std::make_unique<Session>(CStringW(id));
    return s.get();
  }
  IOrvaChatSession* FindChatSessionByID(const CStringW& id) override {
    auto it = sessions.find(id);
    return it == sessions.end() ? nullptr : it->second.get();
  }
  // Only sessions created through this call are listed in made. Those a test sets up with Make are
  // not, so the list shows exactly what the adaptor had to create.
  IOrvaChatSession* GetOrCreateSession(int32_t& created, const CStringW& id) override {
    created = sessions.count(id) == 0 ? 1 : 0;
    if (created != 0) {
      Make(id.GetString());
      made.push_back(plat::text::wide_to_utf8(id.view()));
    }
    return sessions[id].get();
  }
  void SortSessions(int32_t*, ns_im_notification::NotificationSettingMgrImpl*) override {}
  std::map<CStringW, std::unique_ptr<Session>> sessions;
  std::vector<std::string> made;
};

class UI : public IOrvaMessengerUI {
 public:
  void NotifyMarkedUnreadMessages(const std::map<CStringW, std::vector<int64_t>>& m) override {
    // Both notifications go into one list, which lets a test check their order; the map keeps the
    // last marks received.
    calls.push_back("marked");
    marked = m;
  }
  void NotifyUnreadChanged() override { calls.push_back("unread"); }
  std::vector<std::string> calls;
  std::map<CStringW, std::vector<int64_t>> marked;
};

class UnreadAdaptorTest : public ::testing::Test {
 protected:
  // svc_ is read last on purpose. Members are initialised in the order of their declaration, so
  // the adaptor exists, and has had its sync service made, before Last() is asked for it.
  UnreadAdaptorTest() : adaptor_(std::make_unique<UnreadDataAdaptorImpl>()), svc_(MarkSyncServiceDouble::Last()) {
    adaptor_->SetChatSessionContainer(&sessions_);
    adaptor_->SetUISink(&ui_);
  }
  // The check stands here because ASSERT_NE cannot be used in a constructor, and a failure in
  // SetUp keeps the test body from using a null service.
  void SetUp() override { ASSERT_NE(svc_, nullptr); }

  // Declared first so that the hook is in place before the adaptor is built and goes after it.
  // sessions_ and ui_ also outlive the adaptor, which holds pointers to both.
  MarkSyncServiceDouble::Installed hook_;
  Sessions sessions_;
  UI ui_;
  std::unique_ptr<UnreadDataAdaptorImpl> adaptor_;
  MarkSyncServiceDouble* svc_;
};

TEST_F(UnreadAdaptorTest, MarkedMessagesMissingLocallyCountAsUnread) {
  Session* bob = sessions_.Make(L"bob@h");
  // The result for bob is his own 2 plus 1 for the mark on "gone", which makes 3. The mark on
  // "here" adds nothing, since that message is held locally.
  bob->unread = 2;
  bob->Add(L"here", 100);
  svc_->AddMark(L"bob@h", L"here", 100, 1);     // present: adds nothing
  svc_->AddMark(L"bob@h", L"gone", 200, 1);     // not in the local history: one more
  svc_->AddMark(L"bob@h", L"starred", 300, 2);  // not an unread mark
  svc_->AddMark(L"carol@h", L"x", 400, 1);      // another session
  EXPECT_EQ(adaptor_->GetSessionUnreadCount(L"bob@h"), 3);
  // A session with no local record counts each of its marks.
  EXPECT_EQ(adaptor_->GetSessionUnreadCount(L"carol@h"), 1);
  // This total counts unread marks and nothing else: here, gone and carol's x make 3. Whether the
  // message is held locally plays no part, and neither does bob's own count of 2.
  EXPECT_EQ(adaptor_->GetMarkedUnreadCount(), 3);

  // Without a container the count is 0, even though the marks are still there.
  adaptor_->SetChatSessionContainer(nullptr);
  EXPECT_EQ(adaptor_->GetSessionUnreadCount(L"bob@h"), 0);
}

TEST_F(UnreadAdaptorTest, MarksMatchMessagesBySessionAndServerTime) {
  Session* bob = sessions_.Make(L"bob@h");
  bob->Add(L"m1", 100);
  bob->Add(L"m2", 100);  // the same server time
  bob->Add(L"m3", 101);
  svc_->AddMark(L"bob@h", L"m1", 100, 1);
  svc_->AddMark(L"other@h", L"m3", 101, 1);  // the same time in another session does not count
  EXPECT_TRUE(adaptor_->IsMessageMarkedUnread(L"bob@h", L"m1"));
  // m2 has no mark of its own. It counts as marked because it shares the session and the time 100
  // with m1, and the guid is used only to look up the message's time.
  EXPECT_TRUE(adaptor_->IsMessageMarkedUnread(L"bob@h", L"m2"));
  EXPECT_FALSE(adaptor_->IsMessageMarkedUnread(L"bob@h", L"m3"));
  // For an unknown guid or session there is no message to take a time from, so the answer is no.
  EXPECT_FALSE(adaptor_->IsMessageMarkedUnread(L"bob@h", L"unknown"));
  EXPECT_FALSE(adaptor_->IsMessageMarkedUnread(L"nobody@h", L"m1"));
  // An undecodable entity: the marks cannot be read.
  svc_->extra.emplace_back(ns_orva_syncer::MakeSyncEntity<1>({CStringW(L"s")}));
  // One entity that cannot be decoded fails the whole query: m1, which was marked a moment ago, is
  // now reported as not marked.
  EXPECT_FALSE(adaptor_->IsMessageMarkedUnread(L"bob@h", L"m1"));
  // The list starts with one element so that a call which clears it before failing would be
  // noticed.
  std::vector<MessageSendInfo_s> out(1);
  EXPECT_EQ(adaptor_->GetSessionMarkedAsUnreaded(L"bob@h", out), 0);
  EXPECT_EQ(out.size(), 1u) << "a failed query leaves the output alone";
}

TEST_F(UnreadAdaptorTest, XMSDataStateEntries) {
  EXPECT_EQ(adaptor_->IsXMSDataReady(L"new@h"), 0);
  EXPECT_EQ(adaptor_->StateCount(), 1u);  // the query made the entry
  EXPECT_EQ(adaptor_->GetXMSDataState(L"other@h"), 0);
  EXPECT_EQ(adaptor_->StateCount(), 1u);  // this one makes none
  // An empty session id is ignored, so the number of entries stays at 1.
  adaptor_->SetXMSDataReady(L"");
  EXPECT_EQ(adaptor_->StateCount(), 1u);
  adaptor_->SetXMSDataReady(L"new@h");
  EXPECT_EQ(adaptor_->IsXMSDataReady(L"new@h"), 1);
  EXPECT_EQ(adaptor_->GetXMSDataState(L"new@h"), 1);
  EXPECT_EQ(adaptor_->GetXMSDataState(L""), 0);
}

TEST_F(UnreadAdaptorTest, MarksArrivingMakeEverySessionReadyAndTellTheUserInterface) {
  sessions_.Make(L"bob@h");
  svc_->AddMark(L"bob@h", L"m1", 100, 1);
  // Kind 3 counts as an unread mark just as kind 1 does, so 200 is in the expected map, while the
  // 400 of kind 2 is not.
  svc_->AddMark(L"bob@h", L"m2", 200, 3);
  svc_->AddMark(L"new@conference.h", L"m3", 300, 1);
  svc_->AddMark(L"bob@h", L"m4", 400, 2);  // starred only
  ASSERT_NE(svc_->listener, nullptr);
  svc_->listener->OnMarkUnreadDataReady();  // as the service does after applying a server change
  // The session was never asked about or set before, so readiness after the marks arrive holds for
  // ids without an entry too.
  EXPECT_EQ(adaptor_->IsXMSDataReady(L"never-seen@h"), 1);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"marked", "unread"}));
  EXPECT_EQ(ui_.marked, (std::map<CStringW, std::vector<int64_t>>{{L"bob@h", {100, 200}},
                                                                  {L"new@conference.h", {300}}}));
  // bob@h was there already; only the conference had a mark but no session, so it is the one that
  // gets created.
  EXPECT_EQ(sessions_.made, std::vector<std::string>{"new@conference.h"});
}

TEST_F(UnreadAdaptorTest, ForwardsReachTheManager) {
  adaptor_->MarkAsUnread(MessageSendInfo_s{L"m1", L"bob@h", 100});
  adaptor_->MarkAsReaded(MessageSendInfo_s{L"m1", L"bob@h", 100});
  adaptor_->UnMarkAllUnread(L"bob@h");
  ASSERT_EQ(svc_->local.size(), 3u);
  // Marking as unread is written as kind 1, while reading one message and clearing a whole session
  // are both written as kind 3.
  EXPECT_EQ(svc_->local[0].kind, 1);
  EXPECT_EQ(svc_->local[1].kind, 3);
  EXPECT_EQ(svc_->local[2].kind, 3);

  adaptor_->NotifyConnectionChanged();
  EXPECT_EQ(svc_->resets, 1);

  // The runner belongs to the test body and goes before the fixture's adaptor does, so the held
  // request has to be taken back by Uninit while the runner still exists.
  testing::HoldingRunner runner;
  adaptor_->GetMarkMessageMgr()->mgr->Init(&runner, nullptr, nullptr, nullptr);
  CStringW id;
  ASSERT_TRUE(adaptor_->GetMarkMessageMgr()->mgr->SyncMessages({}, id));
  adaptor_->Uninit();
  EXPECT_TRUE(runner.pending.empty());
  EXPECT_EQ(svc_->comm.cancels, 1);
  adaptor_->ResetMarks();
  // Resetting the marks cancels the sync again, even after Uninit has already done so once.
  EXPECT_EQ(svc_->comm.cancels, 2);
}

}  // namespace
}  // namespace ns_orva_messager
