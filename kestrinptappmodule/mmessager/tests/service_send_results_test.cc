// The send results of revoke, edit and add-on command messages, the handlers the send road
// offers a sent or failed XMPP id first, on the test user's signed-in messenger over the real data
// model and database: each tracked XMPP id completes once, the revoked message leaves its
// session, the edit is written, and the user interface or the add-on handler hears the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {
namespace send_results_test {
namespace {

using M = MessengerMember;
using Jvt::CStringW;

// Serves both as the buddy's JID and as the id of the one-to-one session, so every helper below
// looks in the same place.
constexpr const wchar_t* kPeer = L"ann@core.invalid";

class RecordingAddonHandler : public IAddonCommandHandler {
 public:
  // Refusing is the default; the answer decides whether the user interface is told as well.
  bool accept = false;
  std::vector<std::string> calls;
  bool OnCommandSendResult(int32_t sent, const CStringW& xmppId, int32_t flag) override {
    // Written as id, sent, flag, which is not the parameter order: a successful "ad-2" with flag 1
    // becomes "ad-2,1,1".
    calls.push_back(testing::ScriptedArg(xmppId) + "," + std::to_string(sent) + "," + std::to_string(flag));
    return accept;
  }
};

class ServiceSendResultsTest : public testing::ServiceLayerFixture {
 protected:
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    BuddyInfo_s buddy;
    buddy.jid = kPeer;
    ASSERT_NE(nullptr, data()->AddOrUpdateBuddy(buddy, 0, 0, 0));
    int32_t created = 0;
    ASSERT_NE(nullptr, data()->GetOrCreateSession(created, kPeer));
  }
  void TearDown() override {
    // The messenger may still point to a handler that was a local of the test body, so it is
    // detached before the base tear-down works with the messenger.
    messenger().SetAddonCommandHandler(nullptr);
    ServiceLayerFixture::TearDown();
  }
  IOrvaMMXmppSink& Sink() { return messenger(); }

  // My sent text message, stored in the session and the database.
  COrvaMessage* Stored(const CStringW& id, int32_t type, int64_t serverTime) {
    // MakeMessage hands back an interface pointer, while the fields set below belong to the
    // concrete class, hence the cast and the null check.
    auto* m = dynamic_cast<COrvaMessage*>(Sink().MakeMessage(kPeer, 1));
    EXPECT_NE(nullptr, m);
    if (m == nullptr) return nullptr;
    m->m_messageId = id;
    m->m_senderJid = me().jid;
    m->m_receiverJid = kPeer;
    m->m_type = type;
    m->m_state = 2;
    m->m_body = L"before";
    // `serverTime` is in milliseconds and the internal value in microseconds: 1700000000100
    // becomes 1700000000100000. SetServerTime takes the milliseconds as they are.
    m->m_messageTime = Jvt::Time::FromInternalValue(serverTime * 1000);
    m->SetServerTime(serverTime);
    int32_t changed = 0;
    // Adding comes last, so that the session and the database receive the finished fields. It is
    // an EXPECT because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(data()->AddMessage(m, changed, 1));
    return m;
  }
  orva_data::MessageDBRecordEx_s Row(const CStringW& id) {
    orva_data::MessageDBRecordEx_s row;
    // The query's result is not looked at: for an unknown id the row keeps its defaults, and the
    // edit test relies on its empty messageId.
    Db()->QueryMessageByGuid(id, &row);
    return row;
  }
  IOrvaMessage* InSession(const CStringW& id) {
    COrvaChatSession* s = data()->FindChatSessionByID(kPeer);
    // Null means either that the session or that the message is not there.
    return s != nullptr ? s->GetMessageById(id) : nullptr;
  }
  // Puts the tracker in the state that a revoke request under way would leave: the XMPP id leads
  // to the session, the message and the kind. A failed ASSERT in here ends only this helper, not
  // the test that called it.
  void TrackRevoke(const CStringW& xmppId, const CStringW& messageId, int32_t kind) {
    MessageRef_s ref;
    ref.sessionId = kPeer;
    ref.messageId = messageId;
    ref.kind = kind;
    ASSERT_TRUE(messenger().member_as<RevokeMsgReqTracker>(M::RevokeMsgReqTracker)->Track(xmppId, ref));
  }
  void TrackEdit(const CStringW& xmppId, const CStringW& messageId) {
    EditRequestRecord record;
    record.sessionId = kPeer;
    record.messageId = messageId;
    record.newText = L"after";
    tqn_xmpp::XmppExtensionItem item;
    item.values[0] = 1;
    item.text1 = L"bold";
    record.extensions = {item};
    record.atList = {L"bob@core.invalid"};
    ASSERT_TRUE(messenger().member_as<EditMsgReqTracker>(M::EditMsgReqTracker)->Track(xmppId, record));
  }
  void TrackAddon(const CStringW& xmppId) {
    // Indexing creates the entry, so the id counts as tracked from here on, even before the key's
    // first text is filled in.
    StringTriple_s& key = messenger().member_as<AddonCommandMsgTracker>(M::AddonCommandMsgTracker)->Entries()[xmppId];
    key.s[0] = L"/help";
  }
};

TEST_F(ServiceSendResultsTest, RevokeRemovesTheStoredMessageAndTellsTheInterfaceOnce) {
  ASSERT_NE(nullptr, Stored(L"m-1", MessageType_Text, 1700000000100));
  TrackRevoke(L"rv-1", L"m-1", 0);
  EXPECT_TRUE(messenger().OnRevokeRequestSent(L"rv-1", L"1700000000900", L"1700000000800"));
  EXPECT_EQ(nullptr, InSession(L"m-1"));
  ASSERT_EQ(me().ui.revokeResults.size(), 1u);
  const auto& [notice, found] = me().ui.revokeResults.back();
  EXPECT_EQ(found, 1);
  EXPECT_EQ(notice.actorJid, me().jid);
  EXPECT_EQ(notice.senderJid, me().jid);
  // The type and the message time come from the stored message, although it has left the session
  // by now. The next test shows what takes their place when there is no message.
  EXPECT_EQ(notice.messageType, MessageType_Text);
  EXPECT_EQ(notice.sessionId, CStringW(kPeer));
  EXPECT_EQ(notice.messageId, CStringW(L"m-1"));
  EXPECT_EQ(notice.messageTime, 1700000000100);
  EXPECT_GT(notice.actionTime, 0);
  EXPECT_EQ(notice.requestMessageId, CStringW(L"rv-1"));
  // The two decimal strings of the call arrive as numbers, the second argument here and the third
  // in time3. actionTime is neither of them and is only checked to be positive.
  EXPECT_EQ(notice.actionTime2, 1700000000900);
  EXPECT_EQ(notice.time3, 1700000000800);
  // The same id again is not a revoke any more: nothing more is told.
  EXPECT_FALSE(messenger().OnRevokeRequestSent(L"rv-1", L"1700000000900", L"1700000000800"));
  EXPECT_FALSE(messenger().OnRevokeRequestSent(L"", L"1", L"1"));
  EXPECT_EQ(me().ui.revokeResults.size(), 1u);
}

TEST_F(ServiceSendResultsTest, RevokeOfAGoneMessageAndOfNonZeroKind) {
  TrackRevoke(L"rv-gone", L"m-gone", 0);
  EXPECT_TRUE(messenger().OnRevokeRequestSent(L"rv-gone", L"5", L"4"));
  ASSERT_EQ(me().ui.revokeResults.size(), 1u);
  // Without a stored message the notice carries type 100 and time 0. The second value of the pair
  // is still 1, so it does not tell whether the message existed.
  EXPECT_EQ(me().ui.revokeResults.back().first.messageType, 100);
  EXPECT_EQ(me().ui.revokeResults.back().first.messageTime, 0);
  EXPECT_EQ(me().ui.revokeResults.back().second, 1);

  ASSERT_NE(nullptr, Stored(L"m-2", MessageType_Text, 1700000000200));
  TrackRevoke(L"rv-quiet", L"m-2", 1);
  EXPECT_TRUE(messenger().OnRevokeRequestSent(L"rv-quiet", L"5", L"4"));
  EXPECT_EQ(nullptr, InSession(L"m-2"));
  // Kind 1 removes the message just the same but leaves the interface untold: the one result is
  // still that of "rv-gone".
  EXPECT_EQ(me().ui.revokeResults.size(), 1u);
}

TEST_F(ServiceSendResultsTest, EditIsAppliedAndWrittenAndAGoneMessageIsConsumed) {
  ASSERT_NE(nullptr, Stored(L"m-3", MessageType_Text, 1700000000300));
  TrackEdit(L"ed-1", L"m-3");
  EXPECT_TRUE(messenger().IsEditMessageSent(L"ed-1"));
  const orva_data::MessageDBRecordEx_s row = Row(L"m-3");
  EXPECT_EQ(row.body, CStringW(L"after"));
  // Each JID is followed by a semicolon, the last one too, so a single mention ends in ";".
  EXPECT_EQ(row.atList, CStringW(L"bob@core.invalid;"));
  EXPECT_EQ(row.extensions.size(), 1u);
  EXPECT_GT(row.editTime, 0);
  // The mentions went on to the at-event processing.
  EXPECT_EQ(log_.count("INFO", "[COrvaMessenger::DoAtEvent]vecMessageAtList.size:1"), 1u);
  ASSERT_EQ(me().ui.editResults.size(), 1u);
  EXPECT_EQ(me().ui.editResults.back().first.messageId, CStringW(L"m-3"));
  // This is the time of the original message in milliseconds, not the time of the edit.
  EXPECT_EQ(me().ui.editResults.back().first.messageTime, 1700000000300);
  EXPECT_EQ(me().ui.editResults.back().first.actorJid, me().jid);
  EXPECT_EQ(me().ui.editResults.back().second, 1);

  // The message is gone: consumed, nothing written.
  TrackEdit(L"ed-2", L"m-missing");
  EXPECT_TRUE(messenger().IsEditMessageSent(L"ed-2"));
  EXPECT_EQ(log_.count("INFO", "[COrvaMessenger::IsEditMessageSent] no msg found, ignore this request."), 1u);
  EXPECT_EQ(me().ui.editResults.size(), 1u);
  EXPECT_TRUE(Row(L"m-missing").messageId.IsEmpty());
  // Completed once.
  EXPECT_FALSE(messenger().IsEditMessageSent(L"ed-2"));
  EXPECT_FALSE(messenger().IsEditMessageSent(L"ed-1"));
  // Still 1: a completed id is turned away before the message is looked up. An empty id, tried
  // next, has a log line of its own.
  EXPECT_EQ(log_.count("INFO", "[COrvaMessenger::IsEditMessageSent] no msg found, ignore this request."), 1u);
  EXPECT_FALSE(messenger().IsEditMessageSent(L""));
  EXPECT_EQ(log_.count("INFO", "[COrvaMessenger::IsEditMessageSent] param is invalid"), 1u);
}

TEST_F(ServiceSendResultsTest, AddonCommandResultGoesToTheHandlerFirst) {
  RecordingAddonHandler handler;
  struct Case {
    const char* what;
    bool withHandler, accept, sent;
    // The interface is passed over only when a handler is set and accepts. Whether the sending
    // succeeded plays no part in that.
    bool uiTold;
  };
  const Case cases[] = {
      {"no handler, sent", false, false, true, true},
      {"handler refuses, sent", true, false, true, true},
      {"handler accepts, sent", true, true, true, false},
      {"handler accepts, failed", true, true, false, false},
      {"no handler, failed", false, false, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh id for each case, "ad-1" to "ad-5", since an id completes only once.
    const CStringW id = CStringW(L"ad-") + CStringW(std::to_wstring(++n).c_str());
    TrackAddon(id);
    handler.accept = c.accept;
    handler.calls.clear();
    messenger().SetAddonCommandHandler(c.withHandler ? &handler : nullptr);
    // The results pile up over the cases, so each case is judged by the difference: after the
    // first two there are 2, and the third, accepted by the handler, leaves it at 2.
    const size_t told = me().ui.addonResults.size();
    // True means that the id belonged to an add-on command. It is the answer for a failed sending
    // and for a refusing handler as well.
    EXPECT_TRUE(messenger().OnAddonCommandSent(id, c.sent ? 1 : 0));
    if (c.withHandler) {
      // The fourth case gives "ad-4,0,1": the middle number follows the result, while the last
      // stays 1 in every case.
      EXPECT_EQ(handler.calls, (std::vector<std::string>{testing::ScriptedArg(id) + "," + (c.sent ? "1" : "0") + ",1"}));
    }
    ASSERT_EQ(me().ui.addonResults.size(), told + (c.uiTold ? 1 : 0));
    if (c.uiTold) {
      EXPECT_EQ(me().ui.addonResults.back(), std::make_pair(id, c.sent ? 1 : 0));
    }
    // Completed once.
    handler.calls.clear();
    // The handler is still set as it was for the case, so its empty list shows that the record is
    // gone, not that nobody was listening.
    EXPECT_FALSE(messenger().OnAddonCommandSent(id, 0));
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(me().ui.addonResults.size(), told + (c.uiTold ? 1 : 0));
  }
  // A revoke's id is not an add-on command's: its record stays for the revoke handler.
  TrackRevoke(L"rv-f", L"m-x", 0);
  // Each kind of request has its own tracker. Asking the wrong one must not use up the record, or
  // the revoke on the next line would answer false.
  EXPECT_FALSE(messenger().OnAddonCommandSent(L"rv-f", 0));
  EXPECT_TRUE(messenger().OnRevokeRequestSent(L"rv-f", L"1", L"0"));
}

}  // namespace
}  // namespace send_results_test
}  // namespace ns_orva_messager
