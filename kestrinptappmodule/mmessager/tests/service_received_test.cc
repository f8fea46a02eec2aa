// Messages a message-service result delivers through the wrapper (IOrvaMMXmppSink slots 20 and
// 21), on the test user's signed-in messenger over the real data model and database: what is
// stored, revived or replaced, read back from the database, and the history adaptor told once
// per announced message, so that a page completes once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {
namespace received_test {
namespace {

using M = MessengerMember;
using Jvt::CStringW;

// Delivers hand-made messages to the messenger and then compares the database row, the cached
// object, the UI state changes and the log lines. The fixture first creates a contact and a
// session for one peer, because a message of an unknown session is dropped. Made builds an
// incoming object, Stored seeds a copy of it, and Context fills the record whose time and request
// id ReadyLines later looks for in the log. The table rows share one messenger and one database,
// so each row uses a message id of its own. The last test follows a tracked request through an
// adaptor listener.
constexpr const wchar_t* kPeer = L"ann@svc.invalid";

class ServiceReceivedTest : public testing::ServiceLayerFixture {
 protected:
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    BuddyInfo_s buddy;
    buddy.jid = kPeer;
    // The peer has to be a known contact, so that the table row with an unknown sender differs
    // from the others in just that point.
    ASSERT_NE(nullptr, data()->AddOrUpdateBuddy(buddy, 0, 0, 0));
    int32_t created = 0;
    ASSERT_NE(nullptr, data()->GetOrCreateSession(created, kPeer));
  }
  IOrvaMMXmppSink& Sink() { return messenger(); }
  XMSHistoryMessageAdaptor* Adaptor() { return messenger().member_as<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor); }

  // A text message as the wrapper makes it.
  COrvaMessage* Made(const CStringW& session, const CStringW& sender, const CStringW& id, const CStringW& body,
                     int64_t serverTime) {
    // EXPECT is used here because a gtest ASSERT can't stand in a function that returns a value;
    // the null return below then hands the failure to the caller.
    auto* m = dynamic_cast<COrvaMessage*>(Sink().MakeMessage(session, 1));
    EXPECT_NE(nullptr, m);
    if (m == nullptr) return nullptr;
    m->m_messageId = id;
    m->m_senderJid = sender;
    // The receiver is the other side of the sender: a message of my own in the peer's session goes
    // to the peer, one from the peer or a stranger goes to me.
    m->m_receiverJid = sender == me().jid ? session : me().jid;
    m->m_type = MessageType_Text;
    m->m_state = 2;
    m->m_body = body;
    // The server time is a thousandth of the internal value: 1700000000101 becomes
    // 1700000000101000. The row written by hand for m-dbonly keeps the same relation between its
    // two time fields.
    m->m_messageTime = Jvt::Time::FromInternalValue(serverTime * 1000);
    m->SetServerTime(serverTime);
    return m;
  }
  // A message that is in the cache and the database already.
  COrvaMessage* Stored(const CStringW& id, const CStringW& body, int32_t state, int64_t serverTime) {
    COrvaMessage* m = Made(kPeer, kPeer, id, body, serverTime);
    // Set before AddMessage, so that the written row carries the state too. Made alone would leave
    // it at 2.
    m->m_state = state;
    int32_t changed = 0;
    EXPECT_TRUE(data()->AddMessage(m, changed, 1));
    return m;
  }
  // The type and sub-type choose the road in SyncMessageReceived: 4 with 0 replaces a stored copy,
  // while 4 with 3 and 2 with 0 are treated as ordinary synced messages. The function overwrites
  // every field that varies between calls, so one record can be used again.
  static void Context(tqn_xmpp::XmppMessageData& record, const char* requestId, int64_t time, int32_t type,
                      int32_t subType) {
    record.bpMark = 2;
    record.xmsContext.requestId = requestId;
    record.xmsContext.messageTime = time;
    record.xmsContext.requestType = type;
    record.xmsContext.requestSubType = subType;
    record.xmsContext.requestWord = 6;
  }
  // The time is part of the searched text because request ids can be prefixes of each other: the
  // second table row has id 91 and the eleventh has 910, but their times differ.
  size_t ReadyLines(int64_t time, const std::string& requestId) const {
    return log_.count("INFO", "[XMSHistoryMessageAdaptor::MessageReady] msg time: " + std::to_string(time) +
                                  ", req id:" + requestId);
  }
  // A query that finds nothing leaves the record as constructed, so an empty messageId means that
  // no such row exists. It reads the fixture's database directly and not through the data model's
  // cache.
  orva_data::MessageDBRecordEx_s StoredRow(const CStringW& id) {
    orva_data::MessageDBRecordEx_s row;
    Db()->QueryMessageByGuid(id, &row);
    return row;
  }
  bool HasSendInfo(const CStringW& id) {
    std::vector<orva_data::MessageSendInfo_s> rows;
    Db()->QueryAllMessageSendInfos(&rows);
    for (const auto& r : rows)
      if (r.messageId == id) return true;
    return false;
  }
};

// One table over the slot's roads; every row ends in exactly one MessageReady with the
// context's time and request id.
TEST_F(ServiceReceivedTest, EachSyncedMessageIsStoredRevivedOrReplacedAndReportedOnce) {
  // The loop runs before, make, the delivery and check in that order. The lambdas capture by
  // reference, so check sees the incoming pointer that the loop has just set.
  struct Row {
    const char* name;
    std::function<void()> before;          // what is stored already
    std::function<COrvaMessage*()> make;   // the incoming message
    int32_t type, subType;
    // The value is 1 in the rows where the incoming object is kept and 0 where it is not. Checks
    // of rows with 0 must not touch incoming, as the object may be freed by then.
    int32_t result;
    std::function<void()> check;
  };
  const CStringW me_ = me().jid;
  COrvaMessage* incoming = nullptr;
  const std::vector<Row> rows = {
      {"a new message is stored with its file and download info", [&] {
         // Saved before the delivery, under the same web file id as the message's file, so that
         // the delivery has a stored download record to attach.
         orva_data::FileDownloadInfoDBRecord_s info;
         info.webFileId = L"w-new";
         info.text1 = L"stored path";
         info.state = 2;
         ASSERT_TRUE(Db()->SaveDownloadInfo(info));
       },
       [&] {
         COrvaMessage* m = Made(kPeer, kPeer, L"m-new", L"hello", 1700000000101);
         auto* file = new COrvaRawFile(kPeer);
         file->SetMessageId(L"m-new");
         file->SetWebFileId(L"w-new");
         file->messageFileId = L"mf-new";
         file->fileName = L"notes.txt";
         m->m_type = MessageType_OtherFile;
         m->SetFile(file);
         return m;
       },
       2, 0, 1, [&] {
         EXPECT_EQ(StoredRow(L"m-new").body, CStringW(L"hello"));
         EXPECT_EQ(data()->FindMessage(kPeer, L"m-new"), incoming);
         ASSERT_NE(incoming->PeekFile(), nullptr);
         EXPECT_EQ(incoming->PeekFile()->GetDownloadInfo(), data()->GetFileDownloadInfo(L"w-new"));
         std::vector<orva_data::FileDBRecord_s> files;
         Db()->QueryAllMessageFiles(&files);
         bool found = false;
         for (const auto& f : files) found = found || (f.messageId == L"m-new" && f.webFileId == L"w-new");
         EXPECT_TRUE(found) << "the file row";
       }},
      {"a copy whose stored state is 4 revives it as sent", [&] {
         // The sender is changed on the cached object after storing, so the stored copy counts as
         // my own message that is in state 4.
         Stored(L"m-failed", L"mine", 4, 1700000000102)->m_senderJid = me_;
         ASSERT_TRUE(Pump([&] { return data()->AddMessageSendInfo(L"m-failed", kPeer, 0, 5); }));
         // Proves that the send info was there, since its absence after the delivery would
         // otherwise say nothing.
         ASSERT_TRUE(HasSendInfo(L"m-failed"));
       },
       [&] {
         COrvaMessage* m = Made(kPeer, me_, L"m-failed", L"mine", 1700000000102);
         m->SetFile(new COrvaRawFile(kPeer));  // freed with it
         return m;
       },
       2, 0, 0, [&] {
         EXPECT_EQ(StoredRow(L"m-failed").state, 2);
         EXPECT_EQ(data()->FindMessage(kPeer, L"m-failed")->GetMessageState(), 2);
         EXPECT_FALSE(HasSendInfo(L"m-failed"));
         using SC = testing::RecordingMessengerUI::StateChange;
         // The whole list is compared, so a second notification or one for another message fails
         // as well.
         EXPECT_EQ(me().ui.stateChanges, (std::vector<SC>{{kPeer, L"m-failed", 0}}));
       }},
      {"a copy in another state stays as it is", [&] { Stored(L"m-sent", L"old", 2, 1700000000103); },
       [&] { return Made(kPeer, kPeer, L"m-sent", L"new", 1700000000103); }, 2, 0, 0, [&] {
         // The incoming copy has a different body, so the old text shows that the row was not
         // overwritten.
         EXPECT_EQ(StoredRow(L"m-sent").body, CStringW(L"old"));
         EXPECT_TRUE(me().ui.stateChanges.empty());
       }},
      {"a message of my own is stored as outgoing and read", [] {},
       [&] { return Made(kPeer, me_, L"m-mine", L"from my phone", 1700000000104); }, 2, 0, 1, [&] {
         const auto row = StoredRow(L"m-mine");
         EXPECT_EQ(row.isMine, 1);
         // The peer of an outgoing message is the session's other side, not the sender.
         EXPECT_EQ(row.peerJid, CStringW(kPeer));
         EXPECT_FALSE(incoming->IsUnread());
       }},
      {"an ordinary sender unknown here becomes a contact", [] {},
       [&] { return Made(kPeer, L"stranger@svc.invalid", L"m-stranger", L"hi", 1700000000105); }, 2, 0, 1,
       [&] { EXPECT_NE(data()->GetBuddyByJID(L"stranger@svc.invalid", 0), nullptr); }},
      {"a personal note is stored without a sender lookup", [] {},
       [&] {
         // The sender is unknown, as in the row before, but the note flag must keep it from being
         // added as a contact.
         COrvaMessage* m = Made(kPeer, L"ghost@svc.invalid", L"m-note", L"note", 1700000000106);
         m->SetIsMyNote(true);
         return m;
       },
       2, 0, 1, [&] {
         EXPECT_EQ(StoredRow(L"m-note").body, CStringW(L"note"));
         EXPECT_EQ(data()->GetBuddyByJID(L"ghost@svc.invalid", 0), nullptr);
       }},
      {"a message of an unknown session is dropped", [] {},
       [&] { return Made(L"nobody@svc.invalid", L"nobody@svc.invalid", L"m-lost", L"x", 1700000000107); }, 2, 0, 0,
       [&] { EXPECT_TRUE(StoredRow(L"m-lost").messageId.IsEmpty()); }},
      {"the unsupported-message query replaces the stored row in place",
       [&] { Stored(L"m-unsup", L"old", 2, 1700000000108)->SetPrevMessageTime(77); },
       [&] { return Made(kPeer, kPeer, L"m-unsup", L"now readable", 1700000000108); }, 4, 0, 1, [&] {
         EXPECT_EQ(StoredRow(L"m-unsup").body, CStringW(L"now readable"));
         EXPECT_EQ(data()->FindMessage(kPeer, L"m-unsup"), incoming);
         // The 77 was set on the old cached object, so finding it here shows that the replacement
         // takes over the previous message's time.
         EXPECT_EQ(incoming->GetPrevMessageServerTime(), 77);
       }},
      {"a copy only in the database is replaced and the new object cached",
       [&] {
         // Written straight to the database, past the data model, so that the cache knows nothing
         // of the message; the null lookup at the end confirms it.
         orva_data::MessageDBRecordEx_s row;
         row.sessionId = kPeer;
         row.peerJid = kPeer;
         row.messageId = L"m-dbonly";
         row.body = L"old";
         row.state = 2;
         row.messageTime = 1700000000111000;
         row.serverTime = L"1700000000111";
         ASSERT_TRUE(Db()->AddMessage(row));
         ASSERT_EQ(data()->FindMessage(kPeer, L"m-dbonly"), nullptr);
       },
       [&] { return Made(kPeer, kPeer, L"m-dbonly", L"now readable", 1700000000111); }, 4, 0, 1, [&] {
         EXPECT_EQ(StoredRow(L"m-dbonly").body, CStringW(L"now readable"));
         EXPECT_EQ(data()->FindMessage(kPeer, L"m-dbonly"), incoming) << "owned by the cache (LeakSanitizer)";
       }},
      {"type 4 with a sub-type is an ordinary synced message", [&] { Stored(L"m-sub", L"old", 2, 1700000000109); },
       [&] { return Made(kPeer, kPeer, L"m-sub", L"new", 1700000000109); }, 4, 3, 0,
       [&] { EXPECT_EQ(StoredRow(L"m-sub").body, CStringW(L"old")); }},
      {"a refused database write takes the failure path and keeps the stored copy",
       [&] {
         Stored(L"m-refused", L"old", 2, 1700000000110);
         // Bound after Stored, so that the old copy is in the real database and just the update
         // meets the recorder, which is told to fail it.
         data()->BindMsgDB(Recorder().db());
         Recorder().FailCall("UpdateMessage");
       },
       [&] {
         COrvaMessage* m = Made(kPeer, kPeer, L"m-refused", L"new", 1700000000110);
         m->SetFile(new COrvaRawFile(kPeer));  // freed with it
         return m;
       },
       4, 0, 0, [&] {
         // Puts the real database back, so that a row added after this one would not write to the
         // recorder.
         data()->BindMsgDB(Db());
         EXPECT_EQ(StoredRow(L"m-refused").body, CStringW(L"old"));
         EXPECT_EQ(data()->FindMessage(kPeer, L"m-refused")->GetBody(), CStringW(L"old"));
         EXPECT_EQ(log_.count("INFO", "[COrvaMessenger::HandleProcessUnsupportMessageFail] Error! Failed to update message to DB!"), 1u);
       }},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared for each row, because the checks compare the whole list or expect it to be empty.
    me().ui.stateChanges.clear();
    row.before();
    incoming = row.make();
    ASSERT_NE(nullptr, incoming);
    const int64_t time = 1800000000000 + n;
    // The counter moves on here, after the time has been read, so both values of a row share one
    // number: the first row has 1800000000000 and 90, the second 1800000000001 and 91.
    const std::string requestId = "9" + std::to_string(n++);
    tqn_xmpp::XmppMessageData record;
    Context(record, requestId.c_str(), time, row.type, row.subType);
    // The call takes over the message: it ends in the cache or is freed, so the test doesn't
    // delete it in either case.
    EXPECT_EQ(row.result, Sink().SyncMessageReceived(incoming, L"Ann Ay", L"+1", L"ann@mail.test", record));
    EXPECT_EQ(ReadyLines(time, requestId), 1u);
    row.check();
  }
}

// A null message tells nobody; the unsupported-message step's null message still completes the
// page; a dropped message reports its context.
TEST_F(ServiceReceivedTest, NullAndDroppedMessagesReportAsTheirRoadsSay) {
  tqn_xmpp::XmppMessageData record;
  Context(record, "41", 1800000000041, 2, 0);
  EXPECT_EQ(0, Sink().SyncMessageReceived(nullptr, L"", L"", L"", record));
  // Counts the bare tag, whatever the time and id. It has to run before the two steps below, which
  // both write such a line.
  EXPECT_EQ(0u, log_.count("INFO", "[XMSHistoryMessageAdaptor::MessageReady]"));

  XMSMessageID_s key;
  key.kind = 4;
  key.requestId = "42";
  tqn_xmpp::XMSMessageContext context;
  context.messageTime = 1800000000042;
  // Called directly, because SyncMessageReceived returns early for a null message. The context has
  // no request id here, so the expected line must take 42 from the key and the time from the
  // context.
  EXPECT_EQ(0, messenger().ProcessUnsupportMessage(nullptr, key, context));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::ProcessUnsupportMessage] Error! pMsg is NULL"));
  EXPECT_EQ(1u, ReadyLines(1800000000042, "42"));

  Context(record, "43", 1800000000043, 2, 0);
  EXPECT_EQ(1, Sink().SyncMessageDropped(record));
  EXPECT_EQ(1u, ReadyLines(1800000000043, "43"));
}

// A tracked page of three messages, the middle one dropped by the wrapper and the last one a
// duplicate: the adaptor hears of each once and finishes the request once.
TEST_F(ServiceReceivedTest, APageWithADroppedMessageCompletesOnce) {
  // Keeps one entry per event, so the length of the list is the number of times the request was
  // finished.
  struct Listener : EventListener {
    void OnEvent(const XMSAdaptorEvent_s& e) override { events.push_back(e.sessionId); }
    std::vector<CStringW> events;
  } listener;
  XMSHistoryMessageAdaptor* adaptor = Adaptor();
  ASSERT_NE(adaptor, nullptr);
  adaptor->GetListenerMgr()->AddListener(XMSRequest_Search, &listener);
  // Already stored, which makes the third delivery a duplicate that returns 0 but still has to
  // count for the page.
  Stored(L"p-3", L"kept", 2, 1700000000303);
  const int64_t times[] = {1700000000301, 1700000000302, 1700000000303};
  for (int i = 0; i < 3; ++i) {
    XMSMessageParam_s param;
    param.key.kind = XMSRequest_Search;
    param.key.requestId = "77";
    param.sessionId = kPeer;
    param.isLast = i == 2 ? 1 : 0;
    // Each stanza's id and t value match the message delivered later: the first is p-1 with
    // 1700000000301, the time that deliver puts into its context.
    param.stanza = Jvt::CStringA(("<message id='p-" + std::to_string(i + 1) + "'><qmext t='" +
                                  std::to_string(times[i]) + "'/></message>").c_str());
    adaptor->TrackMessage(param);
  }
  ASSERT_TRUE(adaptor->IsTracking("77"));
  // A null message stands for one that the wrapper dropped, so just its record is handed on, with
  // the same request id and its place's time.
  auto deliver = [&](int i, COrvaMessage* m) {
    tqn_xmpp::XmppMessageData record;
    Context(record, "77", times[i], XMSRequest_Search, 0);
    if (m == nullptr) return Sink().SyncMessageDropped(record);
    return Sink().SyncMessageReceived(m, L"", L"", L"", record);
  };
  EXPECT_EQ(1, deliver(0, Made(kPeer, kPeer, L"p-1", L"one", times[0])));
  EXPECT_EQ(1, deliver(1, nullptr));
  // Two of the three messages are reported by now, one stored and one dropped, and the request
  // must still be open.
  EXPECT_TRUE(listener.events.empty());
  EXPECT_EQ(0, deliver(2, Made(kPeer, kPeer, L"p-3", L"three", times[2])));
  EXPECT_EQ(listener.events, std::vector<CStringW>{kPeer});
  EXPECT_FALSE(adaptor->IsTracking("77"));
  EXPECT_EQ(1u, log_.count("INFO", "[XMSHistoryMessageAdaptor::RequestDone] req:77"));
  // The listener is a local object and the adaptor holds its address, so it has to be removed
  // before the test returns.
  adaptor->GetListenerMgr()->RemoveListener(XMSRequest_Search, &listener);
}

}  // namespace
}  // namespace received_test
}  // namespace ns_orva_messager
