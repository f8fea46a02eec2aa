// The wrapper's send road over the scripted client: the outgoing record built from a message,
// the hand-over to the IM or group-chat manager, the messages waiting for the server, and the
// host's activation and network notices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/testing/BuddyContainerDouble.h"
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"
#include "kestrinptappmodule/mmessager/tests/xmpp_wrapper_fixture.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager::wrapper_test {
namespace {

// Returns its own UTF-8 copy, so a kept record can still be compared after the manager's call has
// ended and the text it viewed is gone.
std::string Text(const tqn_xmpp::WText& t) { return Jvt::WideToUTF8(t.view()).GetString(); }

// The buddy container with my own record (the vCard manager over a profile source).
class SendBuddies final : public testing::BuddyContainerDouble {
 public:
  SendBuddies() {
    profile.jid = L"me@h";
    profile.phoneNumber = L"+100";
    profile.firstName = L"Ann";
    profile.lastName = L"Lee";
    profile.email = L"ann@mail.test";
    vcard.SetProfileSource(&profile);
  }
  // Without a vCard manager there is no own record to take the sender's name, phone and email
  // from. The tests use this state to make the senders answer 3.
  COrvaVCardMgr* GetVCardMgr() override { return withMyself ? &vcard : nullptr; }

  // Declared before the vCard manager, which holds its address: members are destroyed in reverse
  // order, so the profile outlives the manager that points to it.
  testing::MyProfileSourceDouble profile;
  COrvaVCardMgr vcard;
  bool withMyself = true;
};

// A message of the session, freed with its file at the end of the test.
struct OwnedMessage {
  explicit OwnedMessage(const Jvt::CStringW& session) : m(new COrvaMessage(session, nullptr, nullptr)) {}
  // The message and the file given to it with SetFile are freed here, so a test must not delete
  // either. Pass this struct by reference, as MakeText does; a copy would free the same message
  // twice.
  ~OwnedMessage() { COrvaMMXmppWrapper::FreeUnplacedMessage(m); }
  COrvaMessage* operator->() const { return m; }
  COrvaMessage* m;
};

class XmppWrapperSendTest : public XmppWrapperTest {
 protected:
  // The base SetUp has to run first, because it makes the client that takes the hook. From then on
  // each send or resend handed to the IM or group manager adds one entry to the list, with the
  // manager told apart by the group value.
  void SetUp() override {
    XmppWrapperTest::SetUp();
    client->onSend = [this](const tqn_xmpp::XmppMessageData& msg, bool group) { Keep(msg, group); };
    // This phone number is what the one-to-one records later carry as receiverInfo.
    buddies.Add(L"b@h")->SetPhoneNumber(L"+200");
  }
  // The fields of a record the tests compare, copied out of the manager's call.
  struct Sent {
    bool group = false;
    int32_t type = 0, fileKind = 0, outgoing = 0, isMyNote = 0, msgFlags = 0, msgFlagBit4 = 0, e2eStoreKind = 0;
    int32_t pictureFlag = 0, integrationKind = 0, integrationSize = 0, sessionValue = 0;
    int64_t supportLevel = 0;
    std::string to, from, body, messageId, resource, senderName, senderPhone, senderEmail, receiverInfo;
    std::string fileWebId, fileStorageId, fileSize, fileName, duration, e2eText, prevServerTime, serverTime;
    std::string pushText, giphyId, integrationFileId;
    std::vector<std::string> atList, historyBodies;
    size_t sessionList = 0;
  };
  void Keep(const tqn_xmpp::XmppMessageData& msg, bool group) {
    Sent s;
    s.group = group;
    s.type = msg.type;
    s.fileKind = msg.fileKind;
    s.outgoing = msg.outgoing;
    s.isMyNote = msg.isMyNote;
    s.msgFlags = msg.msgFlags;
    s.msgFlagBit4 = msg.msgFlagBit4;
    s.e2eStoreKind = msg.e2eStoreKind;
    s.pictureFlag = msg.pictureFlag;
    s.integrationKind = msg.integrationInfo.kind;
    s.integrationSize = msg.integrationInfo.size;
    // The first of the integration texts is the file id; the file test expects "drive-1" there
    // when the drive info is sent.
    s.integrationFileId = Text(msg.integrationInfo.texts[0]);
    s.sessionValue = msg.sessionExtra.value;
    s.supportLevel = msg.supportLevel;
    s.to = Text(msg.to);
    s.from = Text(msg.from);
    s.body = Text(msg.body);
    s.messageId = Text(msg.messageId);
    s.resource = Text(msg.resource);
    s.senderName = Text(msg.senderName);
    s.senderPhone = Text(msg.senderPhone);
    s.senderEmail = Text(msg.senderEmail);
    s.receiverInfo = Text(msg.receiverInfo);
    s.fileWebId = Text(msg.fileWebId);
    s.fileStorageId = Text(msg.fileStorageId);
    s.fileSize = Text(msg.fileSize);
    s.fileName = Text(msg.fileName);
    s.duration = Text(msg.duration);
    s.e2eText = Text(msg.e2eText);
    s.prevServerTime = Text(msg.prevServerTime);
    s.serverTime = Text(msg.serverTime);
    s.pushText = Text(msg.sessionExtra.pushText);
    s.giphyId = Text(msg.giphyId);
    // Only the length of the list is kept, so a test can check how many values went along but not
    // their contents.
    s.sessionList = msg.sessionExtra.list.size();
    for (const auto& at : msg.atList) s.atList.push_back(Text(at));
    for (const auto& h : msg.history) s.historyBodies.push_back(Text(h.body));
    sent.push_back(s);
  }
  // A one-to-one text from me to b@h.
  void MakeText(OwnedMessage& msg, const wchar_t* body = L"hello") {
    msg->m_type = MessageType_Text;
    msg->m_senderJid = L"me@h";
    msg->m_receiverJid = L"b@h";
    msg->m_body = body;
  }

  SendBuddies buddies;
  std::vector<Sent> sent;
};

TEST_F(XmppWrapperSendTest, ATextBecomesARecordOfItsFieldsAndWaitsWithTheClientsId) {
  OwnedMessage msg(L"b@h");
  MakeText(msg);
  msg->m_featureBits = 0x1234;
  msg->SetSendOption(true);
  msg->SetClientComposed(true);
  msg->SetIsMyNote(true);
  msg->m_atList = {L"c@h"};
  msg->m_embedded = {{L"one", L"A", L"a@h", 10}, {L"two", L"B", L"b@h", 20}};
  msg->m_prevServerTime = 1700000000123;
  msg->m_serverTime = L"1700000000999";
  msg->m_snsText = L"%1$@ says";
  msg->m_snsValues = {L"Ann"};
  msg->m_snsCount = 1;
  client->messageIds = {L"srv-1"};
  // The clock leaves its starting point before the send, so the waiting entry's time is seen to be
  // taken when the message is handed over. Nothing moves the clock afterwards, which is why the
  // time can be compared exactly with the present.
  clock.advance_ms(5000);

  EXPECT_EQ(w->SendIM(msg.m, &buddies), 0);
  ASSERT_EQ(sent.size(), 1u);
  const Sent& s = sent[0];
  EXPECT_FALSE(s.group);
  EXPECT_EQ(client->Count("IM.Send"), 1);
  // A one-to-one message has type 1 and a group message type 4. This is the type of the record,
  // separate from the message's own m_type, which decides the file kind instead.
  EXPECT_EQ(s.type, 1);
  EXPECT_EQ(s.to, "b@h");
  EXPECT_EQ(s.from, "me@h");
  EXPECT_EQ(s.body, "hello");
  EXPECT_EQ(s.outgoing, 1);
  // A plain text without a file still has a kind, 1. The kinds from 2 upwards appear in the file
  // table below.
  EXPECT_EQ(s.fileKind, 1);
  EXPECT_EQ(s.supportLevel, 0x1234);
  EXPECT_EQ(s.msgFlags, 1);
  EXPECT_EQ(s.msgFlagBit4, 1);
  EXPECT_EQ(s.isMyNote, 1);
  EXPECT_EQ(s.resource, "room");
  EXPECT_EQ(s.senderName, "Ann Lee");
  EXPECT_EQ(s.senderPhone, "+100");
  EXPECT_EQ(s.senderEmail, "ann@mail.test");
  EXPECT_EQ(s.receiverInfo, "+200");
  EXPECT_EQ(s.atList, (std::vector<std::string>{"c@h"}));
  EXPECT_EQ(s.historyBodies, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(s.prevServerTime, "1700000000123");
  EXPECT_EQ(s.serverTime, "1700000000999");
  EXPECT_EQ(s.pushText, "%1$@ says");
  // The list length comes from the one entry in m_snsValues and the value next to it from
  // m_snsCount, so both are 1 here for different reasons.
  EXPECT_EQ(s.sessionList, 1u);
  EXPECT_EQ(s.sessionValue, 1);
  EXPECT_EQ(s.e2eStoreKind, 0);
  // One lookup with the flag 1 served the whole record; the receiver's phone number came from it.
  EXPECT_EQ(buddies.lookupFlags, std::vector<int32_t>{1});

  // The client's id is the message's now, and the message waits for the server under it.
  EXPECT_EQ(msg->GetMessageID(), L"srv-1");
  PendingMessageInfo info;
  ASSERT_TRUE(w->TakePendingMessageInfo(L"srv-1", info));
  EXPECT_EQ(info.sessionId, L"b@h");
  EXPECT_EQ(info.sendTime, Jvt::Time::Now());
  // Taking an entry removes it, so a second answer from the server for the same id finds nothing.
  EXPECT_FALSE(w->TakePendingMessageInfo(L"srv-1", info));
}

TEST_F(XmppWrapperSendTest, TheSenderNameFallsBackToTheEmailThenThePhone) {
  struct Case {
    const wchar_t* first;
    const wchar_t* email;
    const char* name;
  } cases[] = {{L"Ann", L"ann@mail.test", "Ann Lee"}, {L"", L"ann@mail.test", "ann@mail.test"}, {L"", L"", "+100"}};
  for (const Case& c : cases) {
    buddies.profile.firstName = c.first;
    // The last name is emptied together with the first, because "Lee" alone would still be part of
    // a name and the fall-back to the email would not be reached.
    buddies.profile.lastName = c.first[0] ? L"Lee" : L"";
    buddies.profile.email = c.email;
    OwnedMessage msg(L"b@h");
    MakeText(msg);
    sent.clear();
    ASSERT_EQ(w->SendIM(msg.m, &buddies), 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].senderName, c.name) << c.name;
  }
}

TEST_F(XmppWrapperSendTest, AGroupMessageGoesToTheGroupChatManagerAddressedToTheGroup) {
  OwnedMessage msg(L"room@conference.h");
  MakeText(msg);
  // MakeText has set a one-to-one receiver, which is cleared here so that the group JID is the
  // only address. The record then goes to the group, has no receiver phone, and needs no buddy
  // lookup.
  msg->m_receiverJid = L"";
  msg->m_groupJid = L"room@conference.h";
  client->messageIds = {L"g-1", L"g-2"};
  EXPECT_EQ(w->SendIM(msg.m, &buddies), 0);
  EXPECT_EQ(w->ResendIM(msg.m, &buddies), 0);
  ASSERT_EQ(sent.size(), 2u);
  for (const Sent& s : sent) {
    EXPECT_TRUE(s.group);
    EXPECT_EQ(s.type, 4);
    EXPECT_EQ(s.to, "room@conference.h");
    EXPECT_EQ(s.receiverInfo, "");
  }
  EXPECT_EQ(client->Count("Group.Send"), 1);
  EXPECT_EQ(client->Count("Group.Resend"), 1);
  EXPECT_EQ(client->Count("IM.Send"), 0);
  // Without a receiver JID no buddy is looked up.
  EXPECT_EQ(buddies.lookups, 0);
}

TEST_F(XmppWrapperSendTest, FileFieldsFollowTheMessageType) {
  // Two things decide a row: the message type picks the kind, and the class of the file object
  // decides which extra fields can be read. Type 3 with a video file gives the id, the name and
  // the duration 7; the same type with a raw file gives the id alone.
  struct Case {
    int32_t type;
    int fileClass;  // 0 picture, 1 audio, 2 video, 3 raw, 4 snippet, 5 cloud
    bool noMessageFileId;
    bool e2e;
    int32_t kind;
    const char* webId;
    const char* storageId;
    const char* size;
    const char* name;
    const char* duration;
    int32_t integrationKind;
  } cases[] = {
      {1, 0, false, false, 3, "mf", "wf", "42", "a.jpg", "", 0},
      {5, 0, false, false, 12, "mf", "wf", "42", "a.jpg", "", 0},
      {6, 0, false, false, 13, "mf", "wf", "42", "a.jpg", "", 0},
      {2, 1, false, false, 4, "mf", "", "", "a.jpg", "7", 0},
      {3, 2, false, false, 2, "mf", "", "", "a.jpg", "7", 0},
      {3, 3, false, false, 2, "mf", "", "", "", "", 0},  // not a video object: the id alone
      {10, 3, false, false, 5, "mf", "wf", "42", "a.jpg", "", 0},
      {10, 0, false, false, 5, "mf", "wf", "", "a.jpg", "", 0},  // not a raw file: no size
      {13, 4, false, false, 14, "mf", "wf", "42", "a.jpg", "", 0},
      {13, 4, true, false, 14, "", "wf", "42", "a.jpg", "", 0},
      {15, 5, false, false, 16, "", "wf", "42", "a.jpg", "", 2},
      {15, 5, false, true, 16, "", "wf", "42", "a.jpg", "", 0},  // end-to-end: no drive info
      {12, 0, false, false, 17, "", "", "", "", "", 0},          // other types: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " class " << c.fileClass);
    OwnedMessage msg(L"b@h");
    MakeText(msg);
    msg->m_type = c.type;
    if (c.e2e) msg->m_flags |= MessageFlag_E2E;
    IOrvaFile* file = nullptr;
    switch (c.fileClass) {
      // The tag set here shows up as pictureFlag in the record, but only when the message type is
      // one of the picture types.
      case 0: {
        auto* p = new COrvaPictureFile(L"b@h", 1);
        p->pictureTag = 1;
        file = p;
        break;
      }
      case 1: {
        auto* a = new COrvaAudioFile(L"b@h");
        a->SetMediaLength(7);
        file = a;
        break;
      }
      case 2: {
        auto* v = new COrvaVideoFile(L"b@h");
        v->SetMediaLength(7);
        file = v;
        break;
      }
      case 3: file = new COrvaRawFile(L"b@h"); break;
      case 4: file = new COrvaCodeSnippetFile(L"b@h"); break;
      // The cloud file carries its drive details in its own info: type 2 becomes the integration
      // kind of the record. A message flagged as end-to-end leaves these details out, and the kind
      // stays 0.
      default: {
        auto* cloud = new COrvaIntegrationFile(L"b@h");
        cloud->info.type = 2;
        cloud->info.fileId = L"drive-1";
        cloud->info.fileSize = 42;
        file = cloud;
        break;
      }
    }
    // Without the message file id the record's fileWebId stays empty. The web file id does not
    // step in for it and still goes to fileStorageId.
    if (!c.noMessageFileId) file->SetMessageFileId(L"mf");
    file->SetWebFileId(L"wf");
    file->SetFileSize(42);
    file->SetFileName(L"a.jpg");
    msg->SetFile(file);
    sent.clear();
    client->messageIds = {L"f-1"};
    ASSERT_EQ(w->SendIM(msg.m, &buddies), 0);
    ASSERT_EQ(sent.size(), 1u);
    const Sent& s = sent[0];
    EXPECT_EQ(s.fileKind, c.kind);
    EXPECT_EQ(s.fileWebId, c.webId);
    EXPECT_EQ(s.fileStorageId, c.storageId);
    EXPECT_EQ(s.fileSize, c.size);
    EXPECT_EQ(s.fileName, c.name);
    EXPECT_EQ(s.duration, c.duration);
    // The flag is expected for a picture file under kinds 3, 12 and 13. The rows with kinds 5 and
    // 17 also hold a picture object, but their message types do not read its tag.
    EXPECT_EQ(s.pictureFlag, c.fileClass == 0 && c.kind != 5 && c.kind != 17 ? 1 : 0);
    EXPECT_EQ(s.integrationKind, c.integrationKind);
    EXPECT_EQ(s.integrationFileId, c.integrationKind != 0 ? "drive-1" : "");
    // SendIM gives the file the message's new id too.
    EXPECT_EQ(file->GetMessageId(), L"f-1");
  }
}

TEST_F(XmppWrapperSendTest, EncryptedBodiesSendTheCipherTextAndTheirStoreKind) {
  // The payload kind decides where the cipher text goes. Kind 5 replaces the body, with store kind
  // 35 for one person and 50 for a group; kind 9 leaves the body plain and puts the cipher text in
  // e2eText; kind 0 sends no cipher text at all.
  struct Case {
    bool group;
    int32_t partAKind;
    const char* body;
    int32_t storeKind;
    const char* e2eText;
  } cases[] = {
      {false, 5, "cipher", 35, ""}, {true, 5, "cipher", 50, ""}, {false, 9, "plain", 35, "cipher"},
      {false, 0, "plain", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.partAKind << " group " << c.group);
    OwnedMessage msg(c.group ? L"room@conference.h" : L"b@h");
    MakeText(msg, L"plain");
    if (c.group) msg->m_groupJid = L"room@conference.h";
    msg->m_e2ePayload.bodyKind = 0;
    msg->m_e2ePayload.partA.kind = c.partAKind;
    // Set in every row, also for kind 0, so that row shows that having a cipher text is not
    // enough: without a matching kind the plain body is sent.
    msg->m_e2eSendBody = L"cipher";
    sent.clear();
    ASSERT_EQ(w->SendIM(msg.m, &buddies), 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, c.body);
    EXPECT_EQ(sent[0].e2eStoreKind, c.storeKind);
    EXPECT_EQ(sent[0].e2eText, c.e2eText);
  }
}

TEST_F(XmppWrapperSendTest, TheFourSendersPickTheirSlotsAndOnlyThePlainOnesRenameTheFile) {
  IMMessageData gif;
  gif.gifId = L"gif-1";
  struct Case {
    int which;
    const char* slot;
    bool fileRenamed;
    const char* giphy;
  } cases[] = {{0, "IM.Send", true, ""}, {1, "IM.Send", false, "gif-1"}, {2, "IM.Resend", true, ""},
               {3, "IM.Resend", false, "gif-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    OwnedMessage msg(L"b@h");
    MakeText(msg);
    msg->m_type = MessageType_Giphy;
    auto* file = new COrvaPictureFile(L"b@h", 5);
    // A known old id makes it visible whether the file was renamed. The message takes the new id
    // in all four cases, while the file keeps "old" in the two that carry a GIF.
    file->SetMessageId(L"old");
    msg->SetFile(file);
    sent.clear();
    client->calls.clear();
    client->messageIds = {L"new"};
    int32_t result = 0;
    switch (c.which) {
      case 0: result = w->SendIM(msg.m, &buddies); break;
      case 1: result = w->SendIMForGiphy(msg.m, &buddies, gif); break;
      case 2: result = w->ResendIM(msg.m, &buddies); break;
      // The third argument selects the other ResendIM overload. It uses the same IM.Resend slot as
      // the plain one and differs in the GIF id it sends and in leaving the file's id alone.
      default: result = w->ResendIM(msg.m, &buddies, gif); break;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(client->Count(c.slot), 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].giphyId, c.giphy);
    EXPECT_EQ(msg->GetMessageID(), L"new");
    EXPECT_EQ(file->GetMessageId(), c.fileRenamed ? L"new" : L"old");
    // This also removes the entry, so the next round can track its message under the same id "new"
    // from an empty state.
    EXPECT_TRUE(w->TakePendingMessageInfo(L"new"));
  }
}

TEST_F(XmppWrapperSendTest, PendingMessagesKeepTheirFirstSendAndIgnoreEmptyIds) {
  OwnedMessage msg(L"b@h");
  MakeText(msg);
  clock.advance_ms(1000);
  client->messageIds = {L"same"};
  ASSERT_EQ(w->SendIM(msg.m, &buddies), 0);
  clock.advance_ms(4000);
  // A send uses up the scripted id, so it is given again for the resend. Using the same one makes
  // both calls meet in a single waiting entry.
  client->messageIds = {L"same"};
  ASSERT_EQ(w->ResendIM(msg.m, &buddies), 0);
  ASSERT_EQ(w->pendingMessages().size(), 1u);
  // The resend came 4000 ms after the first send, and the entry still has the first time. The wait
  // is therefore measured from the first hand-over, and a resend does not extend it.
  EXPECT_EQ(w->pendingMessages().at(L"same").sendTime, Jvt::Time::Now() - Jvt::TimeDelta::FromMilliseconds(4000));

  // A client that leaves the id empty: the message is not tracked.
  OwnedMessage other(L"b@h");
  MakeText(other);
  ASSERT_EQ(w->SendIM(other.m, &buddies), 0);
  EXPECT_EQ(w->pendingMessages().size(), 1u);
  PendingMessageInfo info;
  // An empty id and an unknown one both answer false and leave the list as it was, so a stray
  // answer from the server cannot remove another message.
  EXPECT_FALSE(w->TakePendingMessageInfo(L"", info));
  EXPECT_FALSE(w->TakePendingMessageInfo(L"unknown", info));
  EXPECT_EQ(w->pendingMessages().size(), 1u);
}

TEST_F(XmppWrapperSendTest, WhatCannotBeHandedOverAnswers3AndLeavesTheMessage) {
  OwnedMessage msg(L"b@h");
  MakeText(msg);
  // A local id is set beforehand to show that a send which stops early does not touch it. The
  // three causes are a null message, a null buddy container and no own record; in each case
  // nothing is sent or tracked.
  msg->m_messageId = L"local";
  EXPECT_EQ(w->SendIM(nullptr, &buddies), 3);
  EXPECT_EQ(w->SendIM(msg.m, nullptr), 3);
  buddies.withMyself = false;
  EXPECT_EQ(w->SendIM(msg.m, &buddies), 3);
  EXPECT_EQ(w->ResendIM(msg.m, &buddies), 3);
  buddies.withMyself = true;
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(msg->GetMessageID(), L"local");
  EXPECT_TRUE(w->pendingMessages().empty());

  // The client's own answer comes back as it is; the id it assigned is still taken.
  client->results["IM.Send"] = 13;
  client->messageIds = {L"refused"};
  // Here the client's number is passed on unchanged, so the caller sees 13 itself. The roster
  // operations differ: they reduce the manager's result to 0 or 1.
  EXPECT_EQ(w->SendIM(msg.m, &buddies), 13);
  EXPECT_EQ(msg->GetMessageID(), L"refused");
}

TEST_F(XmppWrapperSendTest, NoSentBodyReachesTheLog) {
  OwnedMessage msg(L"b@h");
  MakeText(msg, L"confidential-body-7f3a");
  // Kind 9 puts both the plain body and the cipher text into one record, so a single send can show
  // that neither of them is written to the log.
  msg->m_e2ePayload.partA.kind = 9;
  msg->m_e2eSendBody = L"cipher-body-7f3a";
  ASSERT_EQ(w->SendIM(msg.m, &buddies), 0);
  // The log line may give the length of the body but not its text: "confidential-body-7f3a" has 22
  // characters.
  EXPECT_GE(tqn::test::count_in_log("[COrvaMMXmppWrapper::SendIM] toJID= b@h type:0 message length=22"), 1);
  EXPECT_EQ(tqn::test::count_in_log("confidential-body-7f3a"), 0);
  EXPECT_EQ(tqn::test::count_in_log("cipher-body-7f3a"), 0);
}

TEST_F(XmppWrapperSendTest, FailingPendingMessagesFillsTheRetryListInKeyOrderOnlyWithTheMessenger) {
  // Added in the reverse of the expected order: m2 goes in first, yet m1 is reported first, which
  // shows that the list follows the ids and not the time of adding. The recorded lines name the
  // session before the id.
  w->AddPendingMessage(L"m2", L"s@h");
  w->AddPendingMessage(L"m1", L"t@h");
  // With no messenger there is nobody to take the failed messages, so both stay in the list. The
  // later call, made with the messenger set again, still finds them, and only then is the list
  // emptied.
  w->SetMessengerSink(nullptr);
  w->FailPendingMessages();
  EXPECT_EQ(w->pendingMessages().size(), 2u);
  w->SetMessengerSink(&sink);
  w->FailPendingMessages();
  EXPECT_EQ(sink.ArgsOf("AddMessageToRetryList"), (std::vector<std::string>{"t@h|m1", "s@h|m2"}));
  EXPECT_TRUE(w->pendingMessages().empty());
}

TEST_F(XmppWrapperSendTest, ActiveWhileConnectedPassesTheValueToTheClient) {
  SignOn();
  client->connectionState = 1;
  const int attempts = Attempts();
  // The application is made inactive first, so the next call is a real change to active. The 7
  // arrives at the client as 7 and is not reduced to 1.
  w->SetAppActive(0);
  w->NotifyAppActive(7);
  EXPECT_EQ(client->LastArgs("SetAppActive"), "7");
  // Compared with the count taken after the sign-on, because that may already have made an
  // attempt. Becoming active on a live connection must not start another.
  EXPECT_EQ(Attempts(), attempts);
  // The back-off starts over: one to three seconds, no retries counted.
  EXPECT_GE(w->reconnectInterval(), 1);
  EXPECT_LE(w->reconnectInterval(), 3);
  EXPECT_EQ(w->retryCount(), 0);
}

TEST_F(XmppWrapperSendTest, ActiveWhileDisconnectedSignsOnUnlessSomethingStandsInTheWay) {
  client->connectionState = 0;
  // The network flag is checked before an attempt is made: with it at 0, becoming active while
  // disconnected does nothing.
  w->SetNetworkAvailable(0);
  w->NotifyAppActive(1);
  EXPECT_EQ(Attempts(), 0);
  w->SetNetworkAvailable(1);
  w->NotifyAppActive(1);
  EXPECT_EQ(Attempts(), 1);
  // While disconnected the value is not given to the client; becoming active starts the sign-on
  // instead.
  EXPECT_EQ(client->Count("SetAppActive"), 0);
  // A connection attempt is running: no second one.
  w->NotifyAppActive(1);
  EXPECT_EQ(Attempts(), 1);
}

TEST_F(XmppWrapperSendTest, NetworkLostDuringAConnectionAttemptFailsPendingMessagesAndReports18) {
  // The sign-on is left unfinished on purpose, since the failure report below depends on an
  // attempt that is still running.
  ASSERT_EQ(w->DoSignOn(), 0);
  ASSERT_EQ(w->isConnecting(), 1);
  w->AddPendingMessage(L"m1", L"t@h");
  // True means that the network went down. The waiting messages go to the retry list, the
  // messenger is told 18, and the attempt no longer counts as running, so a later sign-on is not
  // blocked by it.
  w->NotifyNetworkDown(true);
  EXPECT_EQ(sink.ArgsOf("AddMessageToRetryList"), std::vector<std::string>{"t@h|m1"});
  EXPECT_EQ(sink.LastArgs("OnConnectReturn"), "18|0|");
  EXPECT_EQ(w->isConnecting(), 0);
  EXPECT_TRUE(w->pendingMessages().empty());

  // Lost while not connecting: only the flag changes.
  const int returns = sink.Count("OnConnectReturn");
  // A second loss has no attempt to end, and the number of connection results stays the same. The
  // messenger therefore hears of one failed attempt only once.
  w->NotifyNetworkDown(true);
  EXPECT_EQ(sink.Count("OnConnectReturn"), returns);

  // Back: the back-off is reset and a sign-on starts.
  const int attempts = Attempts();
  // False means that the network is back. This starts exactly one sign-on, counted from the value
  // read just before, and the number of retries is 0 again.
  w->NotifyNetworkDown(false);
  EXPECT_EQ(Attempts(), attempts + 1);
  EXPECT_EQ(w->retryCount(), 0);
}

}  // namespace
}  // namespace ns_orva_messager::wrapper_test
