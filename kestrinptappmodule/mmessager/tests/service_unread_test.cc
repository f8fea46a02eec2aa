// The retention erase time as the server sends it and the starred-message reads, on the test
// user's signed-in messenger over the real data model; the mark-message manager is a double
// with a fixed list of starred entries, put in the unread adaptor's cell for the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMarkInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"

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

}  // namespace
}  // namespace unread_test
}  // namespace ns_orva_messager
