// The messenger's end-to-end receive hooks on the test user's signed-in messenger over the real
// data model and database: the E2E context's operations answered by a scripted context, the two
// queues of messages waiting for their key, the key answers and the heartbeat's sweep on the
// fake clock. Every plain text and key the scripted context hands out carries a marker that no
// log line of the suite may hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedE2EContext.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager {
namespace e2e_receive_test {
namespace {

using M = MessengerMember;
using Jvt::CStringA;
using Jvt::CStringW;
using testing::RecordingMessengerUI;
using testing::ScriptedE2EContext;

constexpr const wchar_t* kPeer = L"ann@svc.invalid";
constexpr const wchar_t* kOther = L"bob@svc.invalid";
// In every plain text and key material of the suite.
constexpr const char* kMark = "PLAINMARK";
// Holds kMark, so a log line that prints a decrypted body makes the check in TearDown fail.
const CStringW kPlain = L"hello PLAINMARK";

// Picks how Encrypted fills the message's body part: by thread and key owner (V1), by key id
// (V2Text, V2File), or not at all (Plain).
enum class Kind { V1, V2Text, V2File, Plain };

// ctx_ plays the E2E context. A test sets its answers, drives the messenger through Real(), then
// compares the two queues, the message in memory, its database row and what the UI was told.
class E2EReceiveTest : public testing::E2EServiceFixture {
 protected:
  void SetUp() override {
    E2EServiceFixture::SetUp();
    for (const wchar_t* jid : {kPeer, kOther}) {
      AddBuddy(jid);
      int32_t created = 0;
      // Both sessions exist before a test starts, since retries and key answers look messages up
      // by session id.
      ASSERT_NE(nullptr, data()->GetOrCreateSession(created, jid));
    }
    messenger().realE2EReceive = true;
  }
  void TearDown() override {
    // Runs before the base teardown and covers the whole test, so it also catches a leak in a test
    // whose own expectations all passed.
    for (const char* level : {"DEBUG", "INFO", "WARNING", "ERROR"}) EXPECT_EQ(log_.count(level, kMark), 0u) << level;
    E2EServiceFixture::TearDown();
  }

  RecordingMessengerUI& Ui() { return me().ui; }
  COrvaMessenger& Real() { return messenger(); }

  // A received encrypted message of the peer in state 3, not stored. Version 1 waits under its
  // thread (`key`) for the key of `owner`; version 2 under `key`.
  COrvaMessage* Encrypted(const CStringW& id, Kind kind, const CStringA& key, const CStringA& owner = "owner-a",
                          const CStringW& session = kPeer) {
    // The message belongs to the caller until Stored hands it to the data model. A test that does
    // not store it deletes it itself.
    auto* m = dynamic_cast<COrvaMessage*>(static_cast<IOrvaMMXmppSink&>(messenger()).MakeMessage(session, 1));
    EXPECT_NE(nullptr, m);
    if (m == nullptr) return nullptr;
    m->m_messageId = id;
    m->m_senderJid = session;
    m->m_receiverJid = me().jid;
    m->m_type = kind == Kind::V2File ? 15 : MessageType_Text;
    // States seen in these tests: 3 is received and still encrypted, 7 decrypted, 8 undecryptable,
    // 11 a key fetch that failed or a wait that expired, 13 a failed fetch answered with
    // noReceiver set.
    m->m_state = 3;
    m->m_messageTime = Jvt::Time::Now();
    // Derived from m_messageTime rather than from a second clock reading, so the two times of a
    // message agree.
    m->SetServerTime(m->m_messageTime.ToInternalValue() / 1000);
    tqn_xmpp::MessageBodyData p;
    switch (kind) {
      case Kind::V1:
        p.bodyKind = 0;
        p.partA.kind = 5;
        p.partA.pairFirst = "cipher";
        p.partA.pairSecond = "iv";
        // The owner is what E2E_OnKeyArrived compares with its second argument. Two messages of
        // one thread can therefore wait for different keys.
        p.partA.key.text1 = owner;
        // The thread is the queue's key for version 1, so a message made with "thread-1" is found
        // by Waiting(L"thread-1").
        p.common[7] = Jvt::UTF8ToWide(key.view());
        break;
      case Kind::V2Text: {
        p.bodyKind = 1;
        p.partB.kind = 20;
        // As the encoder writes it: the sealed text's three strings in the item, the key's id
        // beside them.
        tqn_xmpp::MessageBodyExtItem item;
        // An empty key also empties the first two strings and leaves only the iv, which gives the
        // "v2 without a key" case: nothing to queue under, answer 5.
        item.text1 = key.IsEmpty() ? L"" : L"cipher";
        item.text2 = key.IsEmpty() ? L"" : L"tag";
        item.text3 = L"iv";
        p.partB.items.push_back(item);
        // For version 2 this id is the queue's key, the counterpart of the thread in version 1.
        p.partB.n28 = key;
        p.partB.n60 = "sender-csn";
        break;
      }
      case Kind::V2File:
        p.bodyKind = 1;
        p.partB.kind = 23;
        p.partB.tail[0] = "file-key-info";
        p.partB.n28 = key;
        p.partB.n60 = "sender-csn";
        p.partB.n92 = "1797000000000";
        break;
      case Kind::Plain:
        break;
    }
    // A Plain message never gets an encrypted part, which is how the messenger tells that it must
    // not ask the context about it.
    if (kind != Kind::Plain) m->InitE2EPart(p);
    return m;
  }
  // Stored in the cache and the database.
  COrvaMessage* Stored(COrvaMessage* m) {
    int32_t changed = 0;
    // The data model keeps this same object. A test can go on changing m_state through the
    // returned pointer, and the row keeps its old value until something writes it again.
    EXPECT_TRUE(data()->AddMessage(m, changed, 1));
    return m;
  }
  // Reads the database and not the cached message, so a test can tell a change that was stored
  // from one made in memory only.
  orva_data::MessageDBRecordEx_s StoredRow(const CStringW& id) {
    orva_data::MessageDBRecordEx_s row;
    Db()->QueryMessageByGuid(id, &row);
    return row;
  }
  // The message ids queued under the key, and the decoding queue's ids in order.
  std::vector<std::string> Waiting(const CStringW& key) {
    std::vector<std::string> out;
    // Uses find and not operator[], which would create an entry for a key that is only being
    // looked at and spoil the checks that count a key's entries. A key without an entry and a key
    // whose entry is empty both give an empty list. Ids come out sorted, not in order of arrival:
    // a1, b1, a2 queued in that order read back as a1, a2, b1.
    auto it = Real().E2ENoKeyQueue().find(key);
    if (it != Real().E2ENoKeyQueue().end())
      for (const auto& entry : it->second) out.push_back(Jvt::WideToUTF8(entry.first.view()).GetString());
    return out;
  }
  // Unlike Waiting, this covers all keys at once and keeps the order in which messages were
  // queued.
  std::vector<std::string> Decoding() {
    std::vector<std::string> out;
    for (const E2EPendingMessage& r : Real().E2EDecodingQueue()) out.push_back(Jvt::WideToUTF8(r.messageId.view()).GetString());
    return out;
  }
  using States = std::vector<RecordingMessengerUI::StateChange>;
  static RecordingMessengerUI::StateChange Told(const CStringW& id, int32_t state, const CStringW& session = kPeer) {
    return {session, id, state};
  }
};

using Strings = std::vector<std::string>;

TEST_F(E2EReceiveTest, ContextOperationsGoToTheMemberUnlessATestSetsAnother) {
  auto* member = messenger().member_as<CMSGE2EContext>(M::E2EContext);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(messenger().E2EContextOps(), &ctx_);
  // Null does not switch the operations off. It makes the messenger fall back to its own context
  // member.
  messenger().SetE2EContextOps(nullptr);
  EXPECT_EQ(messenger().E2EContextOps(), static_cast<IMessengerE2EContextOps*>(member));
  messenger().SetE2EContextOps(&ctx_);
}

// What a received message's decode gives: its state, body, need-wait, the queues, the context's
// requests and acknowledgements, and the stored row once the messenger core stores it.
TEST_F(E2EReceiveTest, ReceivedMessageFollowsTheDecodeResult) {
  // decode, myState and keyRequestSent script the context; the fields after them are the expected
  // outcome.
  struct Row {
    const char* name;
    Kind kind;
    CStringA key;
    ScriptedE2EContext::Decode decode;
    int myState;
    int keyRequestSent;
    int32_t result, needWait, state;
    bool queued;
    int requests, acks;
    CStringW body;
  };
  // Decode answer 37 means that the key is missing; other non-zero answers are final failures and
  // are returned as they are. Being queued and needWait are separate: in "request not sent" the
  // version-1 message gets 37, its key request answers 0, so it goes to state 8 and is
  // acknowledged with needWait 0, yet it stays queued.
  const std::vector<Row> rows = {
      {"v2 decrypted", Kind::V2Text, "k-a", {0, kPlain}, 1, 1, 0, 0, 7, false, 0, 0, kPlain},
      {"v1 decrypted", Kind::V1, "t-a", {0, kPlain}, 1, 1, 0, 0, 7, false, 0, 0, kPlain},
      {"v2 waits for its key", Kind::V2Text, "k-b", {37, {}}, 1, 1, 0, 1, 3, true, 0, 0, L"cipher body"},
      {"v1 waits, key requested in my state 1", Kind::V1, "t-b", {37, {}}, 1, 1, 0, 1, 3, true, 1, 0, L"cipher body"},
      {"v1 waits, request not sent: undecryptable", Kind::V1, "t-c", {37, {}}, 1, 0, 0, 0, 8, true, 1, 1,
       L"cipher body"},
      {"v1 waits, no request in my state 0", Kind::V1, "t-d", {37, {}}, 0, 1, 0, 0, 3, true, 0, 0, L"cipher body"},
      {"v2 fails: undecryptable, no acknowledgement", Kind::V2Text, "k-c", {31, {}}, 1, 1, 31, 0, 8, false, 0, 0,
       L"cipher body"},
      {"v1 fails: acknowledged to the sender", Kind::V1, "t-e", {33, {}}, 1, 1, 33, 0, 8, false, 0, 1, L"cipher body"},
      {"v2 without a key: not queued", Kind::V2Text, "", {37, {}}, 1, 1, 5, 1, 3, false, 0, 0, L"cipher body"},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CStringW id = CStringW(L"m") + Jvt::IntToStringW(++n);
    // Count adds up over all recorded calls, so without clearing, a row would also count the
    // requests and acknowledgements of the rows before it.
    ctx_.calls.clear();
    ctx_.decodeByMessage[id] = r.decode;
    ctx_.myState = r.myState;
    ctx_.keyRequestSent = r.keyRequestSent;
    COrvaMessage* m = Encrypted(id, r.kind, r.key);
    m->m_body = L"cipher body";
    int32_t needWait = 0;
    EXPECT_EQ(Real().E2E_DecodeReceivedMessage(m, needWait), r.result);
    EXPECT_EQ(needWait, r.needWait);
    EXPECT_EQ(m->GetMessageState(), r.state);
    EXPECT_EQ(m->GetBody(), r.body);
    EXPECT_EQ(ctx_.Count("DecodeMessage"), 1);
    EXPECT_EQ(ctx_.Count("RequestKeyForMessage"), r.requests);
    EXPECT_EQ(ctx_.Count("AckMessage"), r.acks);
    const CStringW key = Jvt::UTF8ToWide(r.key.view());
    const std::string idText = Jvt::WideToUTF8(id.view()).GetString();
    // For the row without a key this looks under the empty key, which shows that the message was
    // not filed there either.
    EXPECT_EQ(Waiting(key), r.queued ? Strings{idText} : Strings{});
    EXPECT_EQ(Decoding().size(), static_cast<size_t>(r.queued ? 1 : 0));
    // The messenger core stores it as it is now.
    Stored(m);
    const auto row = StoredRow(id);
    EXPECT_EQ(row.state, r.state);
    EXPECT_EQ(row.body, r.body);
    // Out of the queues again for the next row.
    Real().E2Ev2_KeyResponsed(key, 0, {}, 0);
    // This dequeue looks only at version-1 keys, while the failed key answer above empties what
    // waits under a version-2 key. Both are needed, because the check on the decoding queue's size
    // expects no leftovers from earlier rows.
    Real().E2E_DequeNoKeyMessage(m);
  }
  // A message whose body part is not encrypted is not the context's.
  ctx_.calls.clear();
  COrvaMessage* plain = Encrypted(L"plain", Kind::Plain, "");
  int32_t needWait = 0;
  EXPECT_EQ(Real().E2E_DecodeReceivedMessage(plain, needWait), 0);
  EXPECT_EQ(ctx_.Count("DecodeMessage"), 0);
  Stored(plain);
}

TEST_F(E2EReceiveTest, DecryptedFileMessageTakesItsCloudFileInfoAndKeepsItsBody) {
  COrvaIntegrationFile file(kPeer);
  COrvaMessage* m = Encrypted(L"f1", Kind::V2File, "fk-1");
  m->m_body = L"file name";
  m->SetFile(&file);
  // The JSON describes the cloud file: t becomes the type, id the file id and s the size. The name
  // in it carries the mark, so logging the JSON would be noticed too. The plain text passed last
  // must not replace the body of a file message.
  Real().E2E_MessageDecode_Success(m, LR"({"t":3,"id":"cf-9","n":"plan.PLAINMARK","s":42})", kPlain);
  EXPECT_EQ(m->GetMessageState(), 7);
  EXPECT_EQ(m->GetBody(), L"file name");
  EXPECT_EQ(file.info.type, 3);
  EXPECT_EQ(file.info.fileId, L"cf-9");
  EXPECT_EQ(file.info.fileSize, 42);
  EXPECT_FALSE(m->m_e2ePart.keyText2.IsEmpty()) << "a file message keeps its file key data";
  // The file is a local object, so the message lets go of it before being deleted.
  m->SetFile(nullptr);
  delete m;
  // A text message drops its encrypted part once decrypted.
  COrvaMessage* text = Encrypted(L"t1", Kind::V2Text, "k-1");
  Real().E2E_MessageDecode_Success(text, {}, kPlain);
  EXPECT_EQ(text->GetBody(), kPlain);
  EXPECT_TRUE(text->m_e2ePart.keyText1.IsEmpty());
  delete text;
}

// Once one version-2 message waits under a key, a decode of the next one could only miss as well.
// The messenger queues it directly and still reports needWait 1.
TEST_F(E2EReceiveTest, SecondVersion2MessageOfAWaitingKeyIsQueuedWithoutADecode) {
  ctx_.decodeDefault = {37, {}};
  int32_t needWait = 0;
  COrvaMessage* first = Stored(Encrypted(L"a1", Kind::V2Text, "k-1"));
  EXPECT_EQ(Real().E2E_DecodeReceivedMessage(first, needWait), 0);
  COrvaMessage* second = Stored(Encrypted(L"a2", Kind::V2Text, "k-1"));
  // Reset so that the 1 expected below can only come from the second call.
  needWait = 0;
  EXPECT_EQ(Real().E2E_DecodeReceivedMessage(second, needWait), 0);
  EXPECT_EQ(needWait, 1);
  // One decode for two messages: the one made for a1.
  EXPECT_EQ(ctx_.Count("DecodeMessage"), 1);
  EXPECT_EQ(Waiting(L"k-1"), (Strings{"a1", "a2"}));
  EXPECT_EQ(Decoding(), (Strings{"a1", "a2"}));
  EXPECT_EQ(Real().E2E_TryDecodeMessage(kPeer, L"a2"), 37) << "a retry waits as well";
}

// Queuing again is harmless: it answers 0, logs the fact and leaves one entry in each queue. Only
// a null message is an error, 5.
TEST_F(E2EReceiveTest, MessageIsQueuedOncePerKey) {
  COrvaMessage* m = Stored(Encrypted(L"d1", Kind::V2Text, "k-1"));
  EXPECT_EQ(Real().E2E_EnqueNoKeyMessage(m), 0);
  EXPECT_EQ(Real().E2E_EnqueNoKeyMessage(m), 0);
  EXPECT_EQ(log_.count("INFO", "[COrvaMessenger::E2E_EnqueNoKeyMessage] Message already in queue, KeyID:k-1 MSGID:d1"),
            1u);
  EXPECT_EQ(Waiting(L"k-1"), Strings{"d1"});
  EXPECT_EQ(Decoding(), Strings{"d1"});
  EXPECT_EQ(Real().E2E_EnqueNoKeyMessage(nullptr), 5);
}

TEST_F(E2EReceiveTest, Version1KeyDecryptsTheMessagesOfItsOwnerOnly) {
  ctx_.decodeDefault = {37, {}};
  COrvaMessage* a1 = Stored(Encrypted(L"a1", Kind::V1, "thread-1", "owner-a"));
  COrvaMessage* b1 = Stored(Encrypted(L"b1", Kind::V1, "thread-1", "owner-b"));
  COrvaMessage* a2 = Stored(Encrypted(L"a2", Kind::V1, "thread-1", "owner-a"));
  // Queued as a1, b1, a2, so the two messages of owner-a are not neighbours and the answer for
  // that owner has to pass over b1.
  for (COrvaMessage* m : {a1, b1, a2}) ASSERT_EQ(Real().E2E_EnqueNoKeyMessage(m), 0);
  // An error, an empty id or an unknown key change nothing.
  Real().E2E_OnKeyArrived(L"thread-1", L"owner-a", 6);
  Real().E2E_OnKeyArrived(L"thread-1", L"", 0);
  Real().E2E_OnKeyArrived(L"thread-9", L"owner-a", 0);
  // None of the three calls got as far as a decode, so a bad answer costs the waiting messages
  // nothing.
  EXPECT_EQ(ctx_.Count("DecodeMessage"), 0);
  EXPECT_EQ(Waiting(L"thread-1"), (Strings{"a1", "a2", "b1"}));

  ctx_.decodeDefault = {0, kPlain};
  // a1 and a2 match the owner and are decoded, stored and told to the UI. b1 waits in the same
  // thread but for owner-b, so it keeps its place in both queues.
  Real().E2E_OnKeyArrived(L"thread-1", L"owner-a", 0);
  EXPECT_EQ(Waiting(L"thread-1"), Strings{"b1"});
  EXPECT_EQ(Decoding(), Strings{"b1"});
  EXPECT_EQ(StoredRow(L"a1").state, 7);
  EXPECT_EQ(StoredRow(L"a2").body, kPlain);
  EXPECT_EQ(StoredRow(L"b1").state, 3);
  EXPECT_EQ(Ui().e2eStateChanges, (States{Told(L"a1", 7), Told(L"a2", 7)}));
}

TEST_F(E2EReceiveTest, PendingVersion1MessagesAskForTheirKeysAgain) {
  ctx_.decodeDefault = {37, {}};
  COrvaMessage* sent = Stored(Encrypted(L"s1", Kind::V1, "thread-1"));
  COrvaMessage* unsent = Stored(Encrypted(L"u1", Kind::V1, "thread-1"));
  // Its id reads v1, but this is the version-2 message. It is here to show that it gets no key
  // request.
  COrvaMessage* v2 = Stored(Encrypted(L"v1", Kind::V2Text, "k-1"));
  for (COrvaMessage* m : {sent, unsent, v2}) ASSERT_EQ(Real().E2E_EnqueNoKeyMessage(m), 0);
  // Answer 0 means that the request did not go out. No key can be expected then, so u1 turns
  // undecryptable and its sender gets an acknowledgement.
  ctx_.keyRequestByMessage[L"u1"] = 0;
  Real().E2E_RequestKeysForPendingMessages();
  // Two requests for three queued messages: s1 and u1.
  EXPECT_EQ(ctx_.Count("RequestKeyForMessage"), 2);
  EXPECT_EQ(sent->GetMessageState(), 3);
  EXPECT_EQ(unsent->GetMessageState(), 8);
  EXPECT_EQ(ctx_.Count("AckMessage u1"), 1);
  EXPECT_EQ(Waiting(L"thread-1"), (Strings{"s1", "u1"})) << "nothing leaves the queue";
}

TEST_F(E2EReceiveTest, SuccessfulVersion2KeyThatStillMissesKeepsTheEntry) {
  ctx_.decodeDefault = {37, {}};
  COrvaMessage* m = Stored(Encrypted(L"w1", Kind::V2Text, "k-1"));
  ASSERT_EQ(Real().E2E_EnqueNoKeyMessage(m), 0);
  // The fetch succeeded, yet the decode still answers 37. The call returns the number of messages
  // decrypted, here 0, and w1 stays queued for a later answer.
  EXPECT_EQ(Real().E2Ev2_KeyResponsed(L"k-1", 1, kPeer, 0), 0);
  EXPECT_EQ(Waiting(L"k-1"), Strings{"w1"});
  EXPECT_EQ(Decoding(), Strings{"w1"});
  EXPECT_EQ(log_.count("INFO", "[COrvaAutoRequestHelper::E2EKeyResponded] session:" + std::string("ann@svc.invalid")),
            1u);

  ctx_.decodeDefault = {0, kPlain};
  EXPECT_EQ(Real().E2Ev2_KeyResponsed(L"k-1", 1, kPeer, 0), 1);
  EXPECT_EQ(StoredRow(L"w1").state, 7);
  EXPECT_EQ(StoredRow(L"w1").body, kPlain);
  EXPECT_TRUE(Waiting(L"k-1").empty());
  EXPECT_TRUE(Decoding().empty());
  // Because an emptied key keeps its entry, the pending check has to look at what waits under the
  // key and not at whether the key is present.
  EXPECT_FALSE(Real().E2Ev2_HasPendingE2EMessagesForKey(L"k-1"));
  EXPECT_EQ(Real().E2ENoKeyQueue().count(L"k-1"), 1u) << "the key keeps its empty entry";
  EXPECT_EQ(Ui().e2eStateChanges, States{Told(L"w1", 7)});
}

TEST_F(E2EReceiveTest, FailedVersion2FetchMovesWaitingMessagesAndEmptiesBothQueues) {
  for (const int32_t noReceiver : {0, 1}) {
    SCOPED_TRACE(noReceiver);
    const int32_t failed = noReceiver != 0 ? 13 : 11;
    // The prefix keeps the ids of the two passes apart (f1 to f4, then n1 to n4), as both passes
    // store into the same session.
    const CStringW p = noReceiver != 0 ? L"n" : L"f";
    COrvaMessage* waiting = Stored(Encrypted(p + L"1", Kind::V2Text, "k-1"));
    COrvaMessage* decrypted = Stored(Encrypted(p + L"2", Kind::V2Text, "k-1"));
    COrvaMessage* undecryptable = Stored(Encrypted(p + L"3", Kind::V2Text, "k-1"));
    COrvaMessage* already = Stored(Encrypted(p + L"4", Kind::V2Text, "k-1"));
    for (COrvaMessage* m : {waiting, decrypted, undecryptable, already}) ASSERT_EQ(Real().E2E_EnqueNoKeyMessage(m), 0);
    // The states change only after queuing, as if the messages had been settled while they waited.
    // The failed answer may then move only the one still in 3.
    decrypted->m_state = 7;
    undecryptable->m_state = 8;
    // Already in the state the failure would give, so it leaves the queues without a second notice
    // to the UI.
    already->m_state = failed;
    Ui().e2eStateChanges.clear();
    // With noReceiver 0 the waiting message goes to 11, with 1 to 13. No decode is tried, since
    // there is no key.
    EXPECT_EQ(Real().E2Ev2_KeyResponsed(L"k-1", 0, {}, noReceiver), 0);
    EXPECT_EQ(waiting->GetMessageState(), failed);
    EXPECT_EQ(StoredRow(p + L"1").state, 3) << "the new state is the message's in memory; its row waits for a decode";
    EXPECT_EQ(decrypted->GetMessageState(), 7);
    EXPECT_EQ(undecryptable->GetMessageState(), 8);
    EXPECT_EQ(Ui().e2eStateChanges, States{Told(p + L"1", failed)});
    EXPECT_TRUE(Waiting(L"k-1").empty());
    EXPECT_TRUE(Decoding().empty());
    EXPECT_EQ(ctx_.Count("DecodeMessage"), 0);
  }
}

TEST_F(E2EReceiveTest, SuccessfulVersion2KeyDecryptsTheSessionsWaitingMessagesLocally) {
  // Stored earlier, not queued: a failed fetch left it in 11; the key now came.
  COrvaMessage* earlier = Stored(Encrypted(L"e1", Kind::V2Text, "k-1"));
  earlier->m_state = 11;
  // Writes 11 to the row as well, so the 7 read back later proves that the key answer stored its
  // result.
  ASSERT_EQ(data()->UpdateMessage(earlier, 0), 1);
  // This pass over the session's own messages is answered by v2DecodeDefault. Queued messages take
  // decodeDefault instead.
  ctx_.v2DecodeDefault = {0, kPlain};
  // Returns 1 although nothing was queued: messages that an earlier failure left in 11 are picked
  // up too.
  EXPECT_EQ(Real().E2Ev2_KeyResponsed(L"k-1", 1, kPeer, 0), 1);
  EXPECT_EQ(earlier->GetMessageState(), 7);
  EXPECT_EQ(StoredRow(L"e1").state, 7);
  EXPECT_EQ(log_.count("INFO", "[COrvaMessenger::E2Ev2_KeyResponsed] Need decrypt message count is:1 for key:k-1 in "
                               "session:ann@svc.invalid   bkidDecryptMsgSucceed:1"),
            1u);
}

TEST_F(E2EReceiveTest, RetryAnswersByTheMessagesState) {
  struct Row {
    const char* name;
    const wchar_t* id;
    int32_t state;
    ScriptedE2EContext::Decode decode;
    int32_t result;
  };
  // A state of 0 means that no message is made, which gives the unknown id its answer 3. State 7
  // answers 0 at once and state 2 is refused with 5, while 8 and 11 are decoded again and return
  // the context's answer.
  const std::vector<Row> rows = {
      {"unknown message", L"none", 0, {}, 3},
      {"already decrypted", L"r1", 7, {}, 0},
      {"cannot be retried", L"r2", 2, {}, 5},
      {"decrypted now", L"r3", 8, {0, kPlain}, 0},
      {"waits for its key", L"r4", 11, {37, {}}, 37},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.state != 0) {
      COrvaMessage* m = Stored(Encrypted(r.id, Kind::V1, "thread-1"));
      // Set after storing, so the row still holds 3. The last check of the test relies on that.
      m->m_state = r.state;
      ctx_.decodeByMessage[r.id] = r.decode;
    }
    EXPECT_EQ(Real().E2E_TryDecodeMessage(kPeer, r.id), r.result);
  }
  EXPECT_EQ(Real().E2E_TryDecodeMessage(kPeer, L"r3"), 0) << "decrypted stays decrypted";
  EXPECT_EQ(StoredRow(L"r3").state, 3) << "a retry changes the message in memory only";
}

TEST_F(E2EReceiveTest, SenderOfAPendingKeyIsTheFirstQueuedMessageWithAKnownSender) {
  COrvaMessage* nobody = Stored(Encrypted(L"a1", Kind::V2Text, "k-1"));
  nobody->m_senderJid = L"";
  COrvaMessage* bob = Stored(Encrypted(L"a2", Kind::V2Text, "k-1", "owner-a", kOther));
  COrvaMessage* ann = Stored(Encrypted(L"a3", Kind::V2Text, "k-1"));
  COrvaMessage* gone = Encrypted(L"a0", Kind::V2Text, "k-1");
  // Entries are tried in id order: a0 has no message any more, a1 has no sender, a2 is bob's and
  // ends the search before ann's a3.
  for (COrvaMessage* m : {nobody, bob, ann, gone}) ASSERT_EQ(Real().E2E_EnqueNoKeyMessage(m), 0);
  // a0 was never stored, so deleting it leaves a queue entry whose message can no longer be found.
  // The queue holds on to ids and must cope with that.
  delete gone;
  // A leftover value shows that the output is overwritten on success and emptied when nothing is
  // found.
  CStringW senders = L"stale";
  EXPECT_EQ(Real().E2Ev2_FindMessageSenderForPendingKey(L"k-1", senders), 1);
  // Only the part of the address before the @ is returned.
  EXPECT_EQ(senders, L"bob");
  EXPECT_EQ(Real().E2Ev2_FindMessageSenderForPendingKey(L"k-2", senders), 0);
  EXPECT_EQ(senders, L"");
}

// A message the messenger core dropped after it was queued (version 2: its dequeue looks only
// at the version-1 key) is skipped by its key's answer and by the sweep.
TEST_F(E2EReceiveTest, DroppedVersion2MessageIsSkippedByItsKeysAnswerAndBySweep) {
  // In place before anything is queued, so the entries take their time from the fake clock and the
  // sweep below can age them.
  plat::clock::fake_clock clock;
  ctx_.decodeDefault = {37, {}};
  for (const wchar_t* id : {L"x1", L"x2"}) {
    // id is a plain pointer, so one side is wrapped in a CStringW to compare text and not
    // addresses. x1 waits under k-1 for the key answer, x2 under k-2 for the sweep.
    COrvaMessage* m = Encrypted(id, Kind::V2Text, id == CStringW(L"x1") ? "k-1" : "k-2");
    int32_t needWait = 0;
    ASSERT_EQ(Real().E2E_DecodeReceivedMessage(m, needWait), 0);
    // Answers 0 but leaves a version-2 entry in place, which is what lets the queue outlive the
    // message deleted next.
    EXPECT_EQ(Real().E2E_DequeNoKeyMessage(m), 0);
    delete m;
  }
  EXPECT_EQ(Decoding(), (Strings{"x1", "x2"}));
  EXPECT_EQ(Real().E2Ev2_KeyResponsed(L"k-1", 1, kPeer, 0), 0);
  EXPECT_EQ(log_.count("WARNING", "[COrvaMessenger::E2Ev2_KeyResponsed] Failed to find message for session:" +
                                      std::string("ann@svc.invalid GUID:x1")),
            1u);
  EXPECT_EQ(Decoding(), Strings{"x2"});
  clock.advance_ms(7000);
  Real().E2Ev2_SweepDecodingQueue(Jvt::Time::Now());
  EXPECT_TRUE(Decoding().empty());
  EXPECT_TRUE(Waiting(L"k-2").empty());
  // With no message left there is no state to change, so neither path tells the UI anything.
  EXPECT_TRUE(Ui().e2eStateChanges.empty());
}

TEST_F(E2EReceiveTest, DroppedVersion1MessageLeavesBothQueues) {
  COrvaMessage* m = Encrypted(L"y1", Kind::V1, "thread-1");
  ASSERT_EQ(Real().E2E_EnqueNoKeyMessage(m), 0);
  // For version 1 the dequeue does clear both queues, so the message can be deleted without
  // leaving an entry behind. The thread itself keeps an empty entry.
  EXPECT_EQ(Real().E2E_DequeNoKeyMessage(m), 0);
  EXPECT_TRUE(Waiting(L"thread-1").empty());
  EXPECT_TRUE(Decoding().empty());
  EXPECT_EQ(Real().E2ENoKeyQueue().count(L"thread-1"), 1u);
  EXPECT_EQ(Real().E2E_DequeNoKeyMessage(nullptr), 5);
  delete m;
}

TEST_F(E2EReceiveTest, SweepExpiresEntriesSevenWholeSecondsOld) {
  plat::clock::fake_clock clock;
  const Jvt::Time start = Jvt::Time::Now();
  COrvaMessage* waiting = Stored(Encrypted(L"s1", Kind::V2Text, "k-1"));
  COrvaMessage* decrypted = Stored(Encrypted(L"s2", Kind::V2Text, "k-1"));
  for (COrvaMessage* m : {waiting, decrypted}) ASSERT_EQ(Real().E2E_EnqueNoKeyMessage(m), 0);
  // s3 is queued one second after the others, so a sweep at start + 7 s finds it only 6 s old.
  clock.advance_ms(1000);
  COrvaMessage* younger = Stored(Encrypted(L"s3", Kind::V2Text, "k-1"));
  ASSERT_EQ(Real().E2E_EnqueNoKeyMessage(younger), 0);
  // A message decrypted while it waited still leaves the queues when its time is up, but keeps
  // state 7 and is not reported.
  decrypted->m_state = 7;

  // The clock stepped back expires nothing; 6.999 s is not yet 7 whole seconds.
  Real().E2Ev2_SweepDecodingQueue(start - Jvt::TimeDelta::FromSeconds(60));
  // The age is cut to whole seconds: 6,999,000 microseconds count as 6.
  Real().E2Ev2_SweepDecodingQueue(start + Jvt::TimeDelta::FromMicroseconds(6999000));
  EXPECT_EQ(Decoding(), (Strings{"s1", "s2", "s3"}));

  // s1 and s2 are now exactly 7 s old and expire. Only s1, still in state 3, moves to 11 and is
  // told to the UI.
  Real().E2Ev2_SweepDecodingQueue(start + Jvt::TimeDelta::FromSeconds(7));
  EXPECT_EQ(Decoding(), Strings{"s3"});
  EXPECT_EQ(Waiting(L"k-1"), Strings{"s3"});
  EXPECT_EQ(waiting->GetMessageState(), 11);
  EXPECT_EQ(StoredRow(L"s1").state, 3) << "the row is not rewritten";
  EXPECT_EQ(decrypted->GetMessageState(), 7);
  EXPECT_EQ(Ui().e2eStateChanges, States{Told(L"s1", 11)});

  // The heartbeat sweeps on every tick with the current time.
  clock.advance_ms(7000);
  // The clock stands 8 s after start, which makes s3 exactly 7 s old, so this one tick is enough
  // to expire it.
  messenger().HeartBeat();
  EXPECT_TRUE(Decoding().empty());
  EXPECT_EQ(younger->GetMessageState(), 11);
}

}  // namespace
}  // namespace e2e_receive_test
}  // namespace ns_orva_messager
