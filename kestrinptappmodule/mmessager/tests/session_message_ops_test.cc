// A chat session's single-message operations on real database files: deletions keep the last
// message and the unread count consistent, revokes lower the count once, a timed chat's expiry
// leaves the row, acknowledgements move end-to-end states (cached or only stored), and the
// requests reach the messenger with their values in its order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using DB = orva_data::IOrvaMessengerDB;

class SessionMessageOpsTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    Start([](DB* db) { SaveBuddies(db, {L"ann@h"}); });
    int32_t created = 0;
    session_ = model_->GetOrCreateSession(created, L"ann@h");
    ASSERT_NE(session_, nullptr);
  }

  // An incoming unread message added to the cache, the session and the database.
  COrvaMessage* Add(int64_t seconds, int32_t state = 3) {
    int32_t created = 0;
    int32_t isGroup = 0;
    COrvaMessage* m = model_->MakeMessage(created, L"ann@h", isGroup);
    EXPECT_NE(m, nullptr);
    if (m == nullptr) return nullptr;
    m->m_senderJid = L"ann@h";
    m->m_receiverJid = myJid_;
    m->m_type = 0;
    m->m_state = state;
    m->m_body = L"hi";
    m->m_messageTime = Jvt::Time::FromTimeT(static_cast<time_t>(seconds));
    m->SetServerTime(seconds * 1000);
    int32_t changed = 0;
    EXPECT_TRUE(model_->AddMessage(m, changed, 1));
    return m;
  }
  // A row of ann@h that was never loaded.
  void StoreOnly(const wchar_t* id, int64_t serverMs, int32_t state = 3) {
    orva_data::MessageDBRecordEx_s row;
    row.messageId = id;
    row.peerJid = L"ann@h";
    row.isMine = 0;
    row.type = 0;
    row.state = state;
    row.serverTime = CStringW(std::to_wstring(serverMs));
    row.messageTime = serverMs * 1000;
    ASSERT_TRUE(Db()->AddMessage(row));
  }
  int32_t StoredState(const CStringW& id) {
    orva_data::MessageDBRecordEx_s row;
    if (!Db()->QueryMessageByGuid(id, &row)) return -1;
    return row.state;
  }
  std::vector<std::string> Rows() { return Sql("SELECT mid FROM msg WHERE session='ann@h' ORDER BY time"); }

  COrvaChatSession* session_ = nullptr;
};

TEST_F(SessionMessageOpsTest, DeletingTheLastMessageMakesTheNewestRemainingOneLast) {
  COrvaMessage* a = Add(100);
  COrvaMessage* b = Add(200);
  COrvaMessage* c = Add(300);
  const CStringW aId = a->GetMessageID(), bId = b->GetMessageID(), cId = c->GetMessageID();
  ASSERT_EQ(session_->GetLastMessageId(), cId);
  sink_.calls.clear();

  EXPECT_TRUE(session_->DeleteMessage(cId));
  EXPECT_EQ(session_->GetLastMessageId(), bId);
  EXPECT_EQ(session_->GetLastMessageTime(), Jvt::Time::FromTimeT(200));
  EXPECT_EQ(session_->GetCachedMessageIds(), (std::vector<CStringW>{aId, bId}));
  EXPECT_EQ(session_->GetUnreadMessageCount(), 2);
  EXPECT_EQ(sink_.Calls("SyncSessionToDB"), std::vector<std::string>{"SyncSessionToDB:ann@h:1:0"});
  EXPECT_EQ(sink_.Calls("DeleteOneMessageOfSession").size(), 1u);
  EXPECT_EQ(Rows(), (std::vector<std::string>{U(aId), U(bId)}));

  // A middle message leaves the last one alone.
  sink_.calls.clear();
  EXPECT_TRUE(session_->RemoveMessage(aId, 1));
  EXPECT_EQ(session_->GetLastMessageId(), bId);
  EXPECT_EQ(sink_.Calls("SyncSessionToDB"), std::vector<std::string>{"SyncSessionToDB:ann@h:0:0"});
  EXPECT_TRUE(sink_.Calls("DeleteOneMessageOfSession").empty()) << "a removal does not notify";

  // The last one of all leaves the session without a last message.
  EXPECT_TRUE(session_->DeleteMessage(bId));
  EXPECT_TRUE(session_->GetLastMessageId().IsEmpty());
  EXPECT_EQ(session_->GetLastMessageTime(), Jvt::Time());
  EXPECT_EQ(session_->GetUnreadMessageCount(), 0);
  EXPECT_TRUE(Rows().empty());
}

TEST_F(SessionMessageOpsTest, AUserDeletionAndARevokeOfOneUnreadMessageLowerTheCountOnce) {
  Add(100);
  COrvaMessage* b = Add(200);
  const CStringW bId = b->GetMessageID();
  session_->InitReadedTime(50 * 1000);
  ASSERT_EQ(session_->GetUnreadMessageCount(), 2);

  EXPECT_TRUE(session_->DeleteMessage(bId));
  EXPECT_EQ(session_->GetUnreadMessageCount(), 1);
  EXPECT_TRUE(session_->MinusUnreadDueToDeleteBefore(bId));
  session_->OnRevokeMessage(bId, L"200000", 0, 0);
  EXPECT_EQ(session_->GetUnreadMessageCount(), 1);
  EXPECT_FALSE(session_->MinusUnreadDueToDeleteBefore(L""));
}

TEST_F(SessionMessageOpsTest, RevokesOfMessagesThatWereNeverLoaded) {
  struct Case {
    const char* name;
    const wchar_t* serverTime;
    int32_t offline;
    int32_t history;
    bool answer;
    uint32_t countAfter;
    bool rowGone;
    bool stored;
  };
  // Read up to 1,000,000 ms; the stored message is at 5,000,000 ms.
  const Case cases[] = {
      {"later than the read time", L"5000000", 0, 0, true, 2, true, true},
      {"offline", L"5000000", 1, 0, true, 3, true, false},
      {"from history", L"5000000", 0, 1, true, 3, true, false},
      {"before the read time", L"900000", 0, 0, true, 3, true, false},
      {"server time 0", L"0", 0, 0, false, 3, false, false},
      {"server time not a number", L"soon", 0, 0, false, 3, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CStringW id(L"gone" + std::to_wstring(n++));
    StoreOnly(id.GetString(), 5000000);
    session_->InitUnreadCount(3);
    session_->InitReadedTime(1000000);
    sink_.calls.clear();

    EXPECT_EQ(session_->OnRevokeMessage(id, c.serverTime, c.offline, c.history), c.answer);
    EXPECT_EQ(static_cast<uint32_t>(session_->GetUnreadMessageCount()), c.countAfter);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM msg WHERE mid='" + U(id) + "'"),
              std::vector<std::string>{c.rowGone ? "0" : "1"});
    EXPECT_EQ(sink_.Calls("SyncSessionToDB").size(), c.stored ? 1u : 0u);
  }
}

TEST_F(SessionMessageOpsTest, ARevokeOfALoadedUnreadMessageDeletesItAndLowersTheCount) {
  COrvaMessage* a = Add(100);
  COrvaMessage* b = Add(200);
  const CStringW aId = a->GetMessageID(), bId = b->GetMessageID();
  session_->InitReadedTime(50 * 1000);
  sink_.calls.clear();

  EXPECT_TRUE(session_->OnRevokeMessage(bId, L"200000", 0, 0));
  EXPECT_EQ(session_->GetUnreadMessageCount(), 1);
  EXPECT_EQ(session_->GetLastMessageId(), aId);
  EXPECT_EQ(Rows(), std::vector<std::string>{U(aId)});
  EXPECT_TRUE(sink_.Calls("DeleteOneMessageOfSession").empty()) << "the messenger reports a revoke itself";
}

TEST_F(SessionMessageOpsTest, ATimedChatExpiryOfTheLastMessageEmptiesItAndKeepsTheRow) {
  COrvaMessage* a = Add(100);
  COrvaMessage* b = Add(200);
  const CStringW aId = a->GetMessageID(), bId = b->GetMessageID();
  sink_.calls.clear();

  session_->DeleteMessageForTimedChat(bId);
  EXPECT_TRUE(session_->GetLastMessageId().IsEmpty()) << "no older message takes its place";
  EXPECT_EQ(session_->GetLastMessageTime(), Jvt::Time());
  EXPECT_EQ(session_->GetCachedMessageIds(), std::vector<CStringW>{aId});
  EXPECT_EQ(session_->GetUnreadMessageCount(), 2) << "the count is not touched";
  EXPECT_EQ(model_->FindMessage(L"ann@h", bId), nullptr);
  EXPECT_EQ(Rows(), (std::vector<std::string>{U(aId), U(bId)}));
  EXPECT_EQ(sink_.Calls("SyncSessionToDB"), std::vector<std::string>{"SyncSessionToDB:ann@h:1:0"});

  // An older one leaves the last message and stores nothing.
  sink_.calls.clear();
  session_->SetLastMessageId(L"other");
  session_->DeleteMessageForTimedChat(aId);
  EXPECT_EQ(session_->GetLastMessageId(), CStringW(L"other"));
  EXPECT_TRUE(sink_.Calls("SyncSessionToDB").empty());
}

TEST_F(SessionMessageOpsTest, AcknowledgementsMoveEndToEndStates) {
  struct Case {
    int32_t state;
    int32_t code;
    int32_t after;
    bool reported;
  };
  const Case cases[] = {
      {9, 0, 7, true},  {9, 2, 9, false}, {9, 1, 9, false}, {7, 1, 7, false}, {7, 2, 7, false},
      {8, 1, 9, true},  {8, 0, 7, true},  {8, 5, 8, false}, {3, 5, 8, true},  {11, 1, 9, true},
  };
  int64_t seconds = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " code " + std::to_string(c.code));
    COrvaMessage* m = Add(seconds++, c.state);
    const CStringW id = m->GetMessageID();
    IOrvaMessage* out = nullptr;
    session_->UpdateE2EStateByXMPPGuid(c.code, L"", id, out);
    EXPECT_EQ(m->GetMessageState(), c.after);
    EXPECT_EQ(out, c.reported ? m : nullptr);
    EXPECT_EQ(StoredState(id), c.reported ? c.after : c.state);
  }
}

TEST_F(SessionMessageOpsTest, AnAcknowledgementOfAnUncachedMessageSetsTheStoredState) {
  StoreOnly(L"old", 5000, 9);
  IOrvaMessage* out = nullptr;
  session_->UpdateE2EStateByXMPPGuid(0, L"", L"old", out);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(StoredState(L"old"), 7);
  EXPECT_EQ(model_->FindMessage(L"ann@h", L"old"), nullptr) << "not loaded for it";
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM msg WHERE mid='old'"), std::vector<std::string>{"1"});

  // An empty guid does nothing.
  session_->UpdateE2EStateByXMPPGuid(2, L"", L"", out);
  EXPECT_EQ(StoredState(L"old"), 7);
}

TEST_F(SessionMessageOpsTest, AGroupMessageRecordsTheMembersState) {
  COrvaMessage* m = Add(100, 9);
  m->m_groupJid = L"team@conference.h";
  IOrvaMessage* out = nullptr;
  session_->UpdateE2EStateByXMPPGuid(1, L"bob@h", m->GetMessageID(), out);
  session_->UpdateE2EStateByXMPPGuid(0, L"cid@h", m->GetMessageID(), out);
  ASSERT_EQ(m->m_memberStates.size(), 2u);
  EXPECT_EQ(m->m_memberStates[0].jid, CStringW(L"bob@h"));
  EXPECT_EQ(m->m_memberStates[0].state, 9);
  EXPECT_EQ(m->m_memberStates[1].state, 7);
  EXPECT_EQ(m->GetMessageState(), 7);
}

TEST_F(SessionMessageOpsTest, RequestsReachTheMessengerInItsOrder) {
  COrvaMessage* m = Add(100);
  const CStringW id = m->GetMessageID();
  sink_.calls.clear();

  EXPECT_EQ(session_->SendAddonCommand(L"poll", 1, 2, 0), 0);
  session_->SendAddonCommandDefault(L"vote", 5, 6);
  session_->SendAddonCommand(L"", 1, 2, 0);
  EXPECT_EQ(sink_.Calls("DoSendAddonCommand"),
            (std::vector<std::string>{"DoSendAddonCommand:ann@h:poll:2:1:0", "DoSendAddonCommand:ann@h:vote:6:5:1"}));

  session_->RevokeMessageByXMPPGuid(id, 3);
  session_->RevokeMessageByXMPPGuid(L"", 3);
  session_->EditMessageByXMPPGuid(id);
  session_->EditMessageByXMPPGuid(L"");
  EXPECT_EQ(sink_.Calls("DoRevokeMessage"), std::vector<std::string>{"DoRevokeMessage:ann@h:" + U(id) + ":3"});
  EXPECT_EQ(sink_.Calls("DoEditMessage"), std::vector<std::string>{"DoEditMessage:ann@h:" + U(id)});
  EXPECT_EQ(model_->FindMessage(L"ann@h", id), m) << "a revoke request deletes nothing";

  session_->ResendPendingMessage(id, 1);
  session_->ResendGiphyMessage(id);
  session_->DownloadFileForMessage(id, L"/x");
  session_->ForwardValueToPeer(4);
  session_->CheckAutoDownloadForMessage(id);
  session_->CheckAutoDownloadForMessage(L"unknown");
  EXPECT_EQ(sink_.Calls("ResendPendingMessageForSession"),
            std::vector<std::string>{"ResendPendingMessageForSession:ann@h:" + U(id)});
  EXPECT_EQ(sink_.Calls("ResendGiphyMessageForSession").size(), 1u);
  EXPECT_EQ(sink_.Calls("DownloadFileForMessageForSession").size(), 1u);
  EXPECT_EQ(sink_.Calls("SendValueToPeer"), std::vector<std::string>{"SendValueToPeer:ann@h:4"});
  EXPECT_EQ(sink_.Calls("MessagesNeedCheckAutoDownload"), std::vector<std::string>{"MessagesNeedCheckAutoDownload:1"});
}

TEST_F(SessionMessageOpsTest, FindsCachedMessagesByGuid) {
  COrvaMessage* a = Add(100);
  COrvaMessage* b = Add(200);
  EXPECT_EQ(session_->FindCachedMessageByXMPPGuid(b->GetMessageID()), b);
  EXPECT_EQ(session_->FindCachedMessageByXMPPGuid(a->GetMessageID()), a);
  StoreOnly(L"stored", 50000);
  EXPECT_EQ(session_->FindCachedMessageByXMPPGuid(L"stored"), nullptr) << "the cache only";
  EXPECT_EQ(session_->FindCachedMessageByXMPPGuid(L""), nullptr);
}

TEST_F(SessionMessageOpsTest, MessagesWaitingForAKey) {
  std::vector<COrvaMessage*> made;
  int64_t seconds = 100;
  for (const auto& [state, key] : std::vector<std::pair<int32_t, const char*>>{
           {3, "K"}, {7, "K"}, {11, "K"}, {13, "K"}, {11, "other"}}) {
    COrvaMessage* m = Add(seconds++, state);
    m->m_flags |= MessageFlag_E2E;
    m->m_e2ePart.v2SenderText = "sender";
    m->m_e2ePart.keyText1 = key;
    made.push_back(m);
  }
  COrvaMessage* v1 = Add(seconds++, 11);  // no version-2 part
  v1->m_flags |= MessageFlag_E2E;
  v1->m_e2ePart.keyText1 = "K";

  E2EKeyResponse_s key;
  key.keyId = L"K";
  std::vector<IOrvaMessage*> out;
  session_->E2Ev2_OnKeyResponsed(key, out);
  EXPECT_EQ(out, (std::vector<IOrvaMessage*>{made[0], made[2], made[3]}));
  out.clear();
  session_->GetMessagesWaitingForKey(key, out);
  EXPECT_EQ(out, (std::vector<IOrvaMessage*>{made[0], made[1], made[2], made[3]}));
  out.clear();
  session_->E2Ev2_OnKeyResponsed(E2EKeyResponse_s{}, out);
  EXPECT_TRUE(out.empty());
}

TEST_F(SessionMessageOpsTest, DeletingEverythingGoesToTheMessenger) {
  Add(100);
  sink_.calls.clear();
  EXPECT_FALSE(session_->InternalDeleteMessage(L"", 1, 1)) << "the double answers 0";
  EXPECT_EQ(sink_.Calls("ClearAllMessagesOfSession"), std::vector<std::string>{"ClearAllMessagesOfSession:ann@h"});
  EXPECT_EQ(session_->GetUnreadMessageCount(), 0);
  EXPECT_FALSE(session_->InternalDeleteMessage(L"", 0, 1));
  EXPECT_EQ(sink_.Calls("ClearAllMessagesOfSession").size(), 1u);
}

}  // namespace
}  // namespace ns_orva_messager
