// The messenger's send preparation from its entry (IMUCSink slot 18) on: refusals that make
// nothing, attachments with their size limits, uploads and shares, the hand-over to the wrapper
// over the scripted client, the store into the real IM data, embedded entries, and the texts,
// masks and notices the road attaches. LeakSanitizer watches every failure row.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/testing/ChannelListenerNotificationMgr.h"
#include "kestrinptappmodule/mmessager/testing/E2EDevices.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "kestrinptappmodule/mmessager/testing/PumpUntil.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/testing.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace send_test {
namespace {

using M = MessengerMember;
using testing::MessengerUser;
using testing::SizedFile;

// U8 and W convert between the wide strings of the messenger and UTF-8. The recorders below keep
// UTF-8, so whole lists of notices can be compared with plain string literals.
std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s)); }


// The user interface with the state notices' arguments kept.
class SendUI : public testing::RecordingMessengerUI {
 public:
  void Indicate_MessageStateChanged(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                    int32_t state) override {
    // Kept as "session|message|state". The last number is the notice's own code and not the
    // message's state: an accepted send gives 0 while the stored message is in state 1, and a
    // failed one gives -1 while the message is in state 4.
    states.push_back(U8(sessionId) + "|" + U8(messageId) + "|" + std::to_string(state));
    // The base still records the call, so tests can count this notice by name as well.
    RecordingMessengerUI::Indicate_MessageStateChanged(sessionId, messageId, state);
  }
  void UI_Slot096(const Jvt::CStringW& shareRequestId, const Jvt::CStringW& webFileId,
                  const Jvt::CStringW& targetSessionId, const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                  int32_t status) override {
    // The last field is the share's outcome, 0 for success and -1 for failure. Tests that check
    // only the outcome read it from the end of the string.
    shares.push_back(U8(shareRequestId) + "|" + U8(webFileId) + "|" + U8(targetSessionId) + "|" + U8(sessionId) +
                     "|" + U8(messageId) + "|" + std::to_string(status));
  }
  void Indicate_RevokeMessageResult(const RevokeNotice_s& notice, int32_t success) override {
    // The fields are the revoked message's id, its type, the id of the revoke request and the
    // success flag. The request has an id of its own, so two different ids appear in one entry.
    revokes.push_back(U8(notice.messageId) + "|" + std::to_string(notice.messageType) + "|" +
                      U8(notice.requestMessageId) + "|" + std::to_string(success));
  }
  void Indicate_EditMessageResult(const EditNotice_s& notice, int32_t success) override {
    edits.push_back(U8(notice.messageId) + "|" + std::to_string(success));
  }
  void NotifyChatUnavailable(const Jvt::CStringW& sessionId, int32_t reason) override {
    // Refused chats and refused calls go into the same list, told apart by their first word, so a
    // test can check their order among each other.
    unavailable.push_back("chat|" + U8(sessionId) + "|" + std::to_string(reason));
  }
  void NotifyCallUnavailable(const CallUnavailable_s& info) override {
    unavailable.push_back("call|" + U8(info.sessionId) + "|" + std::to_string(info.reason) + "|" +
                          std::to_string(info.meetingNumber));
  }
  std::vector<std::string> states;
  std::vector<std::string> shares;
  std::vector<std::string> revokes, edits, unavailable;
};

// The metrics' count of sent messages: "kind|e2e" each.
class SentCountingBroker : public MetricsCacheBroker {
 public:
  // Only messages of direction 2 are counted and null is ignored. A plain picture gives "1|plain",
  // an encrypted file "10|e2e".
  void CountMessage(const MetricsMessage* message) override {
    if (message != nullptr && message->direction == 2)
      counted.push_back(std::to_string(message->kind) + "|" + (message->e2e ? "e2e" : "plain"));
  }
  std::vector<std::string> counted;
};

// The file content manager's information syncs, by storage id.
class SyncRecordingContentMgr : public MSGFileContentMgr {
 public:
  using MSGFileContentMgr::SyncFileInfoByFileID;
  // Overriding one overload hides the others of that name, which the using declaration brings
  // back. The request id is left untouched and the sync is reported as started.
  bool SyncFileInfoByFileID(const Jvt::CStringW& webFileId, Jvt::CStringW* reqId) override {
    (void)reqId;
    synced.push_back(U8(webFileId));
    return true;
  }
  std::vector<std::string> synced;
};

// The private-sticker manager's side for the messenger's results: the sent-sticker notice and
// the send results ("requestId|result|session|message").
class StickerResults : public StickerOperationCallBack {
 public:
  void OnFetchStickersResp(const FileTransferEventInfo&) override { calls.push_back("fetch"); }
  void OnUploadStickerResp(const FileTransferEventInfo&) override { calls.push_back("upload"); }
  void OnSetStickerResp(const FileTransferEventInfo&) override { calls.push_back("set"); }
  void OnDiscardStickerResp(const FileTransferEventInfo&) override { calls.push_back("discard"); }
  // A sent sticker keeps more than a word because its result carries the request id, the code and
  // where it went. Success gives "sent 1/5 request|0|session|message"; a failure has the code -1
  // and both texts empty.
  void OnSendStickerResp(const FileTransferEventInfo& e) override {
    calls.push_back("sent " + std::to_string(e.source) + "/" + std::to_string(e.kind) + " " + U8(e.requestId) + "|" +
                    std::to_string(e.sticker.code) + "|" + U8(e.text1) + "|" + U8(e.text2));
  }
  void OnDownloadStickerResp(const FileTransferEventInfo&) override { calls.push_back("download"); }
  void OnStickerNoticeTexts(const Jvt::CStringW& text1, const Jvt::CStringW& text2) override {
    calls.push_back("notice " + U8(text1) + "|" + U8(text2));
  }
  std::vector<std::string> calls;
};

class MessengerSendTest : public testing::MessengerFixture {
 protected:
  void SetUp() override { UseFakeClock(true); }

  // With companions: the crypto utility (the end-to-end context works), the metrics, the file
  // content manager and a notification manager with its channel listener.
  MessengerUser& Started(const std::string& name, bool withCompanions = false) {
    // The thread's loop (an earlier suite may have made it): database answers arrive on it.
    Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
    // The first and last name give the "Ann Lee" of the notification texts. Names and companions
    // are put on the user before Start, while the user interface is handed over after it.
    MessengerUser& u = AddUser(name);
    u.util.firstName = L"Ann";
    u.util.lastName = L"Lee";
    // Tests that expect an encryption to fail start without the companions, since the crypto
    // utility is one of them.
    if (withCompanions) {
      u.util.cryptoUtil = crypto_.get();
      u.metricsBroker = &broker_;
      u.fileContentMgr = &contents_;
      u.notificationMgr = &notifications_;
    }
    u.Start();
    u.messenger->SetMsgUI(&ui_);
    // The function returns a reference, so ASSERT cannot be used here. When the peer cannot be
    // added the failure is reported and the test goes on.
    EXPECT_TRUE(testing::AddPeerAndLoadSendInfos(u, *loop, peer_));
    return u;
  }
  static COrvaMessengerData* Data(MessengerUser& u) { return u.messenger->member_as<COrvaMessengerData>(M::MessengerData); }
  // Makes the user the current one before entering through the IMUCSink interface. The answers
  // seen in these tests: 0 for a prepared or sent message, 5 for an unusable request, 20 for an
  // empty file, 21 for one too large, 1 when nothing is kept, and the client's own code when the
  // wire refuses.
  static int32_t Send(MessengerUser& u, const SendMessageRequest_s& request, SendMessageResult_s& result) {
    u.Use();
    return static_cast<IMUCSink&>(*u.messenger).SendMessageInput(result, request);
  }
  static int32_t Send(MessengerUser& u, const SendMessageRequest_s& request) {
    SendMessageResult_s ignored;
    return Send(u, request, ignored);
  }
  // Only the session and the body are set. Tests turn the request into a file, note, share or
  // encrypted send by changing further fields, and an attachment goes with an empty body.
  static SendMessageRequest_s Text(const Jvt::CStringW& session, const wchar_t* body = L"hello") {
    SendMessageRequest_s r;
    r.sessionId = session;
    r.body = body;
    return r;
  }
  // A file already on the server shared with the peer (kind 1).
  SendMessageRequest_s SharedFile(const wchar_t* webFileId) const {
    // There is no local path, so nothing is uploaded: the share source alone says where the file
    // comes from.
    SendMessageRequest_s r = Text(peer_, L"");
    r.type = 10;
    r.share.sourceKind = 1;
    r.share.webFileId = webFileId;
    r.share.targetSessionId = peer_;
    return r;
  }
  // The message's send-info flag, -1 without a row.
  static int SendInfoFlag(MessengerUser& u, const Jvt::CStringW& messageId) {
    // The flag reads 1 while the message is on its way or queued and 0 once it failed. The -1 for
    // a missing row keeps "no row" apart from "failed".
    return testing::SendInfoFlag(*Data(u), messageId);
  }
  // Counts rows whatever their flag, so a failed message that waits for a resend still counts.
  static size_t SendInfoCount(MessengerUser& u) {
    std::vector<orva_data::MessageSendInfo_s> infos;
    std::vector<int32_t> flags;
    Data(u)->GetAllMessageSendInfos(infos, flags);
    return infos.size();
  }
  // Null when the session has no such message or the entry is not a COrvaMessage. The tests change
  // the returned message in place and never free it.
  COrvaMessage* Stored(MessengerUser& u, const Jvt::CStringW& session, const Jvt::CStringW& id) {
    return dynamic_cast<COrvaMessage*>(Data(u)->FindMessage(session, id));
  }
  // An end-to-end invitation to the peer, connected, with a conversation key of mine; the client
  // gives the send the id.
  SendMessageRequest_s InvitationOnAKey(MessengerUser& u, const wchar_t* id, const wchar_t* shown,
                                        const wchar_t* plain) {
    EXPECT_NE(nullptr, WithConversationKey(u, peer_));
    u.client->connectionState = 1;
    // The ids given to the client are handed out to the messages it sends. Fixing the id
    // beforehand lets the test name the message in a later server answer.
    u.client->messageIds = {id};
    SendMessageRequest_s r = Text(peer_, shown);
    r.isE2EInvitation = 1;
    r.e2ePlainText = plain;
    return r;
  }
  // A text to the peer put on the wire under the id and not yet answered by the server: its
  // stored message, null (with a failure) when it went otherwise.
  COrvaMessage* SentUnanswered(MessengerUser& u, const wchar_t* id) {
    // Connected first: with the link down the message would go into the automatic requests and not
    // wait at the wrapper for the server.
    u.client->connectionState = 1;
    u.client->messageIds = {id};
    EXPECT_EQ(0, Send(u, Text(peer_)));
    COrvaMessage* stored = Stored(u, peer_, id);
    EXPECT_NE(nullptr, stored);
    // Exactly one message may be waiting, so call this helper on a user that has nothing else
    // unanswered.
    EXPECT_EQ(1u, u.wrapper()->pendingMessages().size());
    return stored;
  }

  // A V2 conversation key of mine for the session in the user's end-to-end context.
  // The context is signed in as this device and ready: my certificate of the suites' test CA
  // stored in my database with its CSN.
  static CMSGE2EContext* WithConversationKey(MessengerUser& u, const Jvt::CStringW& session) {
    // Returns null after reporting a failure when the context, its sink or the database is not
    // there. Callers therefore assert the result before they send anything encrypted.
    auto* e2e = u.messenger->member_as<CMSGE2EContext>(M::E2EContext);
    EXPECT_NE(nullptr, e2e);
    if (e2e == nullptr || e2e->sink == nullptr || e2e->sink->E2E_GetDBAPI() == nullptr) return nullptr;
    EXPECT_NE(nullptr, e2e->crypto);
    u.Use();
    // The device is set up once for each user. A second call for another session skips this block
    // and only makes the key.
    if (e2e->GetMyState() != MyE2EState_Ready) {
      // The root certificates are replaced by the test CA alone, since the device certificate
      // below is issued by it.
      e2e->certStore.rootCerts.clear();
      e2e->InitRootCerts({Jvt::CStringA(testing::E2ECA().pem.c_str())});
      // The order matters: the context is first bound to my JID and this device, then the
      // certificate with its keys and its CSN go into the database, and only then is the
      // certificate store loaded. The state is checked to be ready at the end of the block.
      EXPECT_EQ(1, e2e->ResetFor(u.jid, L"res-1", L"random-1", L"client-1", L"client-1", 0));
      const tqn::test::issued_cert cert = testing::E2EDeviceCert(U8(u.jid), "send-" + TestName());
      IMessengerE2EDBAPI* db = e2e->sink->E2E_GetDBAPI();
      EXPECT_EQ(1, db->StoreMyCertAndKeys(tqn::test::read_file(cert.cert_file).c_str(),
                                          tqn::test::read_file(cert.key_file).c_str(), testing::kE2EDevicePass));
      EXPECT_TRUE(db->SetE2Ev2MyCSN(L"csn-client-1", Jvt::Time::MM_Now().ToTimeT()));
      EXPECT_EQ(1, e2e->InitUserCertStore());
      EXPECT_EQ(MyE2EState_Ready, e2e->GetMyState());
    }
    // Runs for each call, also on a context that was ready before, because the key belongs to one
    // session.
    EXPECT_EQ(1, e2e->CreateKeyForSession(session, 0, Jvt::CStringW(), 1));
    return e2e;
  }
  // The preview the message's encrypted part carries, opened with the upload's file key.
  std::string OpenedPreview(const COrvaMessage* message, const SendMessageParam_s& upload) {
    // The preview is decoded with the key of the upload and the key information of the message
    // body. That works only if picture and preview were encrypted under the same file key, so a
    // match proves both. When decoding fails, the EXPECT reports it and the returned text will not
    // match.
    Jvt::CStringA bytes;
    const tqn_xmpp::MessageBodyData& body = message->m_e2ePayload;
    EXPECT_EQ(0, CMSGE2EContext::E2Ev2_DecodeImagePreview(crypto_.get(), encryptedPreview(body), upload.fileKey,
                                                          fileKeyInfo(body), bytes));
    return std::string(bytes.view());
  }

  // Handed to each started user by Started, so the notices of a whole test end up in one object.
  SendUI ui_;
  const Jvt::CStringW peer_ = L"b@core.invalid";
  // The fixture owns the utility; a user with companions gets the bare pointer and must not free
  // it.
  std::shared_ptr<Jvt::IOrvaCryptoUtil> crypto_ = outside::jvt::testing::new_crypto_util();
  SentCountingBroker broker_;
  SyncRecordingContentMgr contents_;
  testing::ChannelListenerNotificationMgr notifications_;
};

// ---- refusals

TEST_F(MessengerSendTest, RefusalsAnswer5AndMakeNothing) {
  // The three requests are turned down before anything is made: no message id, no send-info row,
  // no stored message.
  MessengerUser& u = Started("refuse");
  struct Case {
    const char* name;
    SendMessageRequest_s request;
  } cases[] = {
      {"empty session", Text(L"")},
      {"my own JID without the note flag", Text(u.jid)},
      {"no attachment and an empty body", Text(peer_, L"")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extension shows who owns it after a refusal. A stored message would take it over, but a
    // refused request leaves it with the caller, so the test deletes it itself at the end of each
    // round.
    auto* extension = new CMessageExtension();
    c.request.extension = extension;
    SendMessageResult_s result;
    EXPECT_EQ(5, Send(u, c.request, result));
    EXPECT_EQ(L"", result.s[1]);
    EXPECT_EQ(0u, SendInfoCount(u));
    EXPECT_EQ(0, u.messenger->count("InsertMessageAndNotify"));
    // Still the caller's to free (AddressSanitizer sees a double free).
    delete extension;
  }
}

// The same JID that is refused above goes through once the request is marked as a note. The stored
// message then has me as the receiver.
TEST_F(MessengerSendTest, TheFirstNoteSetsTheMyNotesFlagAndLaterOnesLeaveIt) {
  MessengerUser& u = Started("notes");
  ASSERT_EQ(0, Data(u)->GetMyNotesFlag());
  SendMessageRequest_s note = Text(u.jid, L"remember");
  note.isMyNote = 1;
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, note, result));
  EXPECT_NE(0, Data(u)->GetMyNotesFlag());
  COrvaMessage* stored = Stored(u, u.jid, result.s[1]);
  ASSERT_NE(nullptr, stored);
  EXPECT_TRUE(stored->IsMyNote());
  EXPECT_EQ(u.jid, stored->GetReceiverJID());
  // The second note runs with the flag already set and must leave it set, not toggle it.
  ASSERT_EQ(0, Send(u, note));
  EXPECT_NE(0, Data(u)->GetMyNotesFlag());
}

// The answer 1 is no sign here that nothing happened: the client got exactly one send. What is
// missing is the local trace, as neither a message nor a send-info row is kept.
TEST_F(MessengerSendTest, ATypeWithoutAttachmentThatIsNotTextIsSentAndLeavesNothingBehind) {
  MessengerUser& u = Started("gif");
  u.client->connectionState = 1;
  SendMessageRequest_s r = Text(peer_, L"gif-body");
  r.type = 12;
  EXPECT_EQ(1, Send(u, r));
  EXPECT_EQ(1, u.client->Count("IM.Send"));
  EXPECT_EQ(0u, SendInfoCount(u));
  EXPECT_EQ(0, u.messenger->count("InsertMessageAndNotify"));
}

// The largest size accepted is 536870912 bytes, which is 512 times 1024 times 1024. One byte more
// answers 21, and an empty file answers 20.
TEST_F(MessengerSendTest, LocalFileSizesAreCheckedAtTheLimits) {
  MessengerUser& u = Started("sizes");
  struct Case {
    int64_t size;
    int32_t result;
  } cases[] = {{536870912, 0}, {536870913, 21}, {0, 20}};
  IOrvaMessenger& table = *u.messenger;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The last error stays until it is cleared. Without this a code left by an earlier case could
    // be mistaken for the one checked here.
    table.ClearLastError();
    SendMessageRequest_s r = Text(peer_, L"");
    r.type = 10;
    r.localPath = W(SizedFile("file-" + std::to_string(c.size) + ".bin", c.size));
    SendMessageResult_s result;
    EXPECT_EQ(c.result, Send(u, r, result));
    EXPECT_EQ(c.result, table.GetLastError());
    if (c.result == 0) {
      COrvaMessage* stored = Stored(u, peer_, result.s[1]);
      ASSERT_NE(nullptr, stored);
      ASSERT_NE(nullptr, stored->PeekFile());
      // The size comes from the file on disk, since the request gives only the path.
      EXPECT_EQ(static_cast<uint64_t>(c.size), stored->PeekFile()->GetFileSize());
    }
  }
  // One row in total: the accepted file has it, and the two refused ones left none.
  EXPECT_EQ(1u, SendInfoCount(u));
}

// Each request carries both a local path and a web file id, so the source kind alone decides the
// road: 0 uploads the local file and 1 to 3 share one. Both roads are told to refuse.
TEST_F(MessengerSendTest, RefusedUploadsSharesAndStickersAnswer1WithLastError1) {
  MessengerUser& u = Started("refused");
  const std::string path = SizedFile("pic.jpg", 100);
  struct Case {
    int32_t sourceKind;
  } cases[] = {{0}, {1}, {2}, {3}};
  u.messenger->refuseUpload = true;
  u.messenger->refuseShare = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sourceKind);
    // Cleared in each round, so the 1 read afterwards must come from this round's refusal.
    u.messenger->ClearLastError();
    SendMessageRequest_s r = Text(peer_, L"");
    r.type = 1;
    r.localPath = W(path);
    r.share.sourceKind = c.sourceKind;
    r.share.webFileId = L"web-1";
    EXPECT_EQ(1, Send(u, r));
    EXPECT_EQ(1, u.messenger->GetLastError());
  }
  EXPECT_EQ(0u, SendInfoCount(u));
  EXPECT_EQ(0, u.messenger->count("InsertMessageAndNotify"));
}

// The exact code is left open, but it may be neither 0, the success, nor 1, the answer of a
// refused upload. As after any refusal, the caller keeps the extension and frees it.
TEST_F(MessengerSendTest, AFailedEncodingGivesItsCodeAndLeavesTheExtensionWithTheCaller) {
  MessengerUser& u = Started("e2efail");
  SendMessageRequest_s r = Text(peer_, L"secret");
  r.isE2E = 1;
  auto* extension = new CMessageExtension();
  r.extension = extension;
  const int32_t code = Send(u, r);
  EXPECT_NE(0, code);
  EXPECT_NE(1, code);
  EXPECT_EQ(0u, SendInfoCount(u));
  EXPECT_EQ(0, u.messenger->count("InsertMessageAndNotify"));
  delete extension;
}

TEST_F(MessengerSendTest, AWireResultOf13StoresNothingAndLeavesNoSendInfo) {
  MessengerUser& u = Started("wire13");
  u.client->connectionState = 1;
  // The client is scripted to refuse the send with 13. The messenger passes that number on and
  // must not leave a send-info row for a message nobody can resend.
  u.client->results["IM.Send"] = 13;
  EXPECT_EQ(13, Send(u, Text(peer_)));
  EXPECT_EQ(0u, SendInfoCount(u));
  EXPECT_EQ(0, u.messenger->count("InsertMessageAndNotify"));
}

// ---- success

TEST_F(MessengerSendTest, ATextIsStoredSendingWithItsSendInfoAndReported) {
  MessengerUser& u = Started("text");
  u.client->connectionState = 1;
  u.client->messageIds = {L"wire-1"};
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, Text(peer_, L"hello there"), result));
  // The result strings by place: 0 is the session and 1 the message's id; 2 is the same id for
  // this text. Place 3 holds the upload's or share's request id in the tests further down.
  EXPECT_EQ(U8(peer_), U8(result.s[0]));
  EXPECT_EQ(L"wire-1", result.s[1]);
  EXPECT_EQ(L"wire-1", result.s[2]);
  COrvaMessage* stored = Stored(u, peer_, L"wire-1");
  ASSERT_NE(nullptr, stored);
  // State 1 means the message is on its way. It becomes 2 once the server acknowledged it and 4
  // when it failed.
  EXPECT_EQ(1, stored->GetMessageState());
  EXPECT_EQ(L"hello there", stored->GetBody());
  EXPECT_TRUE(stored->IsClientComposed());
  EXPECT_EQ(u.jid, stored->GetSenderJID());
  // The 4 is the mask that the content table further down gives for an unencrypted message of type
  // 0.
  EXPECT_EQ(4u, stored->m_featureBits);
  EXPECT_EQ(L"Ann Lee", stored->m_notifyText);
  EXPECT_EQ(1u, SendInfoCount(u));
  EXPECT_EQ(std::vector<std::string>{U8(peer_) + "|wire-1|0"}, ui_.states);
  // On the wire: nothing waits in the automatic requests, and the wrapper waits for the server.
  EXPECT_EQ(1u, u.wrapper()->pendingMessages().count(L"wire-1"));
}

// One message id has to appear in three places, in the upload, in the stored message and in the
// transfer manager, because a picture waits for its upload and the later steps find it by that id.
TEST_F(MessengerSendTest, ALocalPictureStartsItsUploadAndRegistersTheTransfer) {
  MessengerUser& u = Started("picture");
  u.client->connectionState = 1;
  SendMessageRequest_s r = Text(peer_, L"");
  r.type = 1;
  r.localPath = W(SizedFile("photo.jpg", 4096));
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, r, result));
  EXPECT_EQ(L"up-1", result.s[3]);
  ASSERT_EQ(1u, u.messenger->uploads.size());
  EXPECT_EQ(2, u.messenger->uploads[0].uploadFileType);
  EXPECT_EQ(result.s[1], u.messenger->uploads[0].messageId);
  COrvaMessage* stored = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, stored);
  ASSERT_NE(nullptr, stored->PeekFile());
  EXPECT_EQ(1, stored->PeekFile()->GetState());
  EXPECT_EQ(L"photo.jpg", stored->PeekFile()->GetFileName());
  // Upload type 2 sets bit 2 in the file's kind, as the file type table further down shows. Only
  // this bit is tested, so other bits may be set as well.
  EXPECT_EQ(2u, stored->PeekFile()->webFileKind & 2u);
  // Not on the wire before the upload ends.
  EXPECT_EQ(0, u.client->Count("IM.Send"));
  EXPECT_EQ(1u, SendInfoCount(u));
  // The transfer is looked up by message id and session together, in that order.
  auto* transfers = u.messenger->member_as<COrvaFileTransferManager>(M::FileTransferManager);
  EXPECT_TRUE(transfers->IsMessageFileTransferring(SessionMessageKey_s{result.s[1], peer_}));
  EXPECT_EQ(std::vector<std::string>{U8(peer_) + "|" + U8(result.s[1]) + "|0"}, ui_.states);
}

TEST_F(MessengerSendTest, SharesAreTrackedWithTheirKinds) {
  MessengerUser& u = Started("shares");
  auto* tracker = u.messenger->member_as<FileShareMessageTracker>(M::FileShareMessageTracker);
  // The three share sources take the same road and differ in the kind the tracker notes. The
  // sources are 1, 2 and 3, and the tracker must give back the same number.
  for (int32_t kind : {1, 2, 3}) {
    SCOPED_TRACE(kind);
    SendMessageRequest_s r = Text(peer_, L"");
    r.type = 1;
    r.share.sourceKind = kind;
    r.share.webFileId = L"web-7";
    r.share.targetSessionId = peer_;
    r.share.fileName = L"shared.png";
    // The size of a shared file is given as text, since there is no local file to measure. The
    // stored file must have it as the number 77.
    r.share.fileSize = L"77";
    SendMessageResult_s result;
    ASSERT_EQ(0, Send(u, r, result));
    EXPECT_FALSE(result.s[3].IsEmpty());
    FileShareRequestInfo_s info;
    // The tracker finds the request by the message, and its request id is the one the sender got
    // back. Both directions are needed later, when the result arrives for the message and is
    // reported by request.
    ASSERT_TRUE(tracker->FindByMessage(SessionMessageKey_s{result.s[1], peer_}, info));
    EXPECT_EQ(kind, info.kind);
    EXPECT_EQ(result.s[3], info.requestId);
    EXPECT_EQ(L"web-7", info.webFileId);
    EXPECT_TRUE(u.messenger->IsFileShareMessageTracked(result.s[1], peer_));
    COrvaMessage* stored = Stored(u, peer_, result.s[1]);
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(77u, stored->PeekFile()->GetFileSize());
  }
  EXPECT_TRUE(u.messenger->uploads.empty());
}

TEST_F(MessengerSendTest, AFailedShareReportsMinusOneOnceAndForgetsTheRecord) {
  MessengerUser& u = Started("sharefail");
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, SharedFile(L"web-9"), result));
  COrvaMessage* stored = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, stored);
  // The last argument is the success flag. A 0 is reported to the user interface as the status -1.
  u.messenger->CompleteFileShareMessage(result.s[1], stored, 0);
  EXPECT_EQ(std::vector<std::string>{U8(result.s[3]) + "|web-9|" + U8(peer_) + "|" + U8(peer_) + "|" +
                                     U8(result.s[1]) + "|-1"},
            ui_.shares);
  // A failed share does not fail the message by itself: it stays in state 1 here. Whoever reports
  // the loss of the message sets the failed state separately.
  EXPECT_EQ(1, stored->GetMessageState());
  // The first completion dropped the record, so this one, although it says success, finds nothing
  // to report and the list stays at one entry.
  u.messenger->CompleteFileShareMessage(result.s[1], stored, 1);
  EXPECT_EQ(1u, ui_.shares.size());
  EXPECT_FALSE(u.messenger->IsFileShareMessageTracked(result.s[1], peer_));
}

// On success the message goes to state 2 at the same moment as its send-info row disappears, so
// nothing is left that a resend could pick up. The notice ends with the status 0.
TEST_F(MessengerSendTest, ASucceededShareMarksTheMessageSentAndDropsItsSendInfo) {
  MessengerUser& u = Started("shareok");
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, SharedFile(L"web-9"), result));
  ASSERT_EQ(1u, SendInfoCount(u));
  COrvaMessage* stored = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, stored);
  u.messenger->CompleteFileShareMessage(result.s[1], stored, 1);
  EXPECT_EQ(2, stored->GetMessageState());
  EXPECT_EQ(0u, SendInfoCount(u));
  ASSERT_EQ(1u, ui_.shares.size());
  EXPECT_EQ('0', ui_.shares[0].back());
}

TEST_F(MessengerSendTest, EmbeddedEntriesAreStoredAsSentMessagesAndTheCarrierIsNot) {
  MessengerUser& u = Started("embedded");
  // The shift is added to the times of the embedded entries when they are stored: 1000 becomes
  // 4600, 2000 becomes 5600 and 3000 becomes 6600.
  u.messenger->localTimeShift = 3600;
  SendMessageRequest_s r = Text(peer_, L"carrier");
  r.embeddedMessages.entries = {{L"one", L"Cy", L"c@core.invalid", 1000},
                                {L"two", L"Di", L"d@core.invalid", 2000},
                                {L"three", L"Ed", L"e@core.invalid", 3000}};
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, r, result));
  // The carrier gets an id in the result, yet no message exists under it. The three entries are
  // stored in its place, each with its own sender.
  EXPECT_EQ(nullptr, Stored(u, peer_, result.s[1]));
  EXPECT_EQ(0u, SendInfoCount(u));
  EXPECT_EQ(3, u.messenger->count("InsertMessageAndNotify"));
  int32_t created = 0;
  IOrvaChatSession* session = Data(u)->GetOrCreateSession(created, peer_);
  ASSERT_NE(nullptr, session);
  std::vector<std::string> seen;
  for (int32_t i = 0; i < session->GetMessageCount(); ++i) {
    auto* m = dynamic_cast<COrvaMessage*>(session->GetMessageAt(i));
    ASSERT_NE(nullptr, m);
    // The entries count as sent right away, so they need no send-info row and no answer from the
    // server.
    EXPECT_EQ(2, m->GetMessageState());
    seen.push_back(U8(m->GetBody()) + "|" + U8(m->GetSenderJID()) + "|" + U8(m->GetSenderName()) + "|" +
                   std::to_string(m->GetMessageTime().ToTimeT()));
  }
  // Sorted by text so the check does not depend on the order inside the session; alphabetically
  // "three" comes before "two".
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ((std::vector<std::string>{"one|c@core.invalid|Cy|4600", "three|e@core.invalid|Ed|6600",
                                      "two|d@core.invalid|Di|5600"}),
            seen);
}

// ---- tables

TEST(SendTablesTest, ContentAndFileTypeMasks) {
  // The two columns are the masks for a plain message and for an encrypted one with a file. The
  // second is the first plus bit 2: type 1 has 32 and 34, and type 12, which has no plain bit, has
  // 0 and 2.
  struct Mask {
    int32_t type;
    uint64_t plain, encryptedWithFile;
  } masks[] = {{0, 4, 6}, {1, 32, 34}, {2, 128, 130}, {5, 16, 18}, {6, 64, 66}, {10, 8, 10}, {13, 1024, 1026},
               {15, 2048, 2050}, {12, 0, 2}};
  for (const Mask& m : masks) {
    EXPECT_EQ(m.plain, COrvaMessenger::ContentMaskOf(m.type, false, false)) << m.type;
    EXPECT_EQ(m.encryptedWithFile, COrvaMessenger::ContentMaskOf(m.type, true, true)) << m.type;
    // An encrypted message without a file gives 1 for each type, so the mask does not reveal the
    // type.
    EXPECT_EQ(1u, COrvaMessenger::ContentMaskOf(m.type, true, false)) << m.type;
  }
  // File types with a bit, and three without: 0, 8 and 100 must leave the mask as it was.
  struct Bit {
    int32_t fileType;
    uint64_t bit;
  } bits[] = {{1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 32}, {7, 64}, {11, 128}, {0, 0}, {8, 0}, {100, 0}};
  for (const Bit& b : bits) {
    COrvaRawFile file(L"s@h");
    // The file starts with a foreign bit set. Type 3 must turn 0x1000 into 0x1004, adding its bit
    // without wiping what is there.
    file.webFileKind = 0x1000;
    COrvaMessenger::SetFileTypeMask(&file, b.fileType);
    EXPECT_EQ(0x1000u | b.bit, file.webFileKind) << b.fileType;
  }
}

TEST(SendTablesTest, SentFileNotifyTexts) {
  // The texts start with a space because they are put directly behind the sender's name. Types 0
  // and 15 have no text, which leaves the name alone.
  struct Row {
    int32_t type;
    const wchar_t* text;
  } rows[] = {{1, L" has sent you an image"}, {5, L" has sent you an image"}, {6, L" has sent you an image"},
              {12, L" has sent you an image"}, {2, L" has sent you an audio"}, {3, L" has sent you a video"},
              {10, L" has sent you a file"}, {13, L" has sent you a code snippet"}, {0, L""}, {15, L""}};
  for (const Row& r : rows) EXPECT_EQ(Jvt::CStringW(r.text), COrvaMessenger::GetSentFileNotifyText(r.type)) << r.type;
}

TEST_F(MessengerSendTest, ExtFileItemsComeInOrderAndOnlyWhenSet) {
  MessengerUser& u = Started("extfile");
  IntegrationFileInfo info;
  std::vector<StringTriple_s> items;
  // Information with nothing set adds no item at all, not items with empty values.
  u.messenger->MakeExtFileAttachments(info, items);
  EXPECT_TRUE(items.empty());
  info.type = 3;
  info.fileId = L"f1";
  info.downloadUrl = L"https://dl.invalid/x";
  info.fileName = L"x.pdf";
  info.fileSize = 42;
  u.messenger->MakeExtFileAttachments(info, items);
  std::vector<std::string> flat;
  // Each triple holds the value, the word "extfile" and the key, in this order; they are turned
  // round here to read as key=value@extfile. The file size 42 becomes the item "s=42@extfile".
  for (const StringTriple_s& t : items) flat.push_back(U8(t.s[2]) + "=" + U8(t.s[0]) + "@" + U8(t.s[1]));
  EXPECT_EQ((std::vector<std::string>{"type=3@extfile", "id=f1@extfile", "dl=https://dl.invalid/x@extfile",
                                      "n=x.pdf@extfile", "s=42@extfile"}),
            flat);
}

// The messages here are made but never placed in a session, so the data does not own them. The
// test must free each through FreeUnplacedMessage when it is done.
TEST_F(MessengerSendTest, NotificationTextsAndSnsVariants) {
  MessengerUser& u = Started("sns");
  // A display name: the name and the type's text; a text message the name alone.
  COrvaMessage* audio = u.messenger->MakeOutgoingMessage(peer_, peer_, 2, 1);
  ASSERT_NE(nullptr, audio);
  EXPECT_EQ(L"Ann Lee has sent you an audio", audio->m_notifyText);
  COrvaMessage* gif = u.messenger->MakeOutgoingMessage(peer_, peer_, 12, 1);
  EXPECT_EQ(L"Ann Lee has sent you an image", gif->m_notifyText);
  COrvaMessage* text = u.messenger->MakeOutgoingMessage(peer_, peer_, 0, 1);
  EXPECT_EQ(L"Ann Lee", text->m_notifyText);

  // A group text whose group is missing: its key, no arguments, index -1.
  text->m_groupJid = L"lost@conference.core.invalid";
  u.messenger->PrepSNSInfo(text, COrvaMessenger::SNSVariant::GroupText);
  EXPECT_EQ(L"%1$@ in %2$@: %3$@", text->m_snsText);
  EXPECT_TRUE(text->m_snsValues.empty());
  EXPECT_EQ(-1, text->m_snsCount);
  // Encrypted one-to-one: the sender alone.
  audio->m_groupJid.Empty();
  // Without a group JID the encrypted text needs one value, the sender's name, and says nothing of
  // the content.
  u.messenger->PrepSNSInfo(audio, COrvaMessenger::SNSVariant::Encrypted);
  EXPECT_EQ(L"%1$@ sent you an encrypted message", audio->m_snsText);
  EXPECT_EQ(std::vector<Jvt::CStringW>{L"Ann Lee"}, audio->m_snsValues);
  for (COrvaMessage* m : {audio, gif, text}) COrvaMMXmppWrapper::FreeUnplacedMessage(m);

  // Without a display name every type reads "You received an image.".
  u.util.firstName.Empty();
  u.util.lastName.Empty();
  COrvaMessage* nameless = u.messenger->MakeOutgoingMessage(peer_, peer_, 0, 1);
  ASSERT_NE(nullptr, nameless);
  EXPECT_EQ(L"You received an image.", nameless->m_notifyText);
  COrvaMMXmppWrapper::FreeUnplacedMessage(nameless);
}

TEST_F(MessengerSendTest, TheLastOfflineMessageOfASessionOrOfTheLoginIsAnnounced) {
  MessengerUser& u = Started("offline");
  // A notice is due when an index has reached its sum: 3 of 3 in the session raises slot 73, and 5
  // of 5 in the login raises slot 74. In the row with 0 of 0 the two are equal too, but a sum of
  // zero means there is nothing to announce.
  struct Row {
    int32_t sessionIndex, sessionSum, loginIndex, loginSum;
    int slot73, slot74;
  } rows[] = {{3, 3, 0, 0, 1, 0}, {2, 3, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 3, 5, 5, 0, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.sessionIndex << "/" << r.sessionSum << " " << r.loginIndex << "/" << r.loginSum);
    COrvaMessage* m = u.messenger->MakeOutgoingMessage(peer_, peer_, 0, 1);
    ASSERT_NE(nullptr, m);
    m->m_offline = 1;
    m->m_currentIndex = r.sessionIndex;
    m->m_sessionSum = r.sessionSum;
    m->m_offlineIndex = r.loginIndex;
    m->m_offlineSum = r.loginSum;
    ui_.calls.clear();
    // The qualified name calls the function of COrvaMessenger itself and skips any override in the
    // test messenger.
    u.messenger->COrvaMessenger::HandleSessionOfflineMessageStatus(m);
    EXPECT_EQ(r.slot73, ui_.count("UI_Slot073"));
    EXPECT_EQ(r.slot74, ui_.count("UI_Slot074"));
    COrvaMMXmppWrapper::FreeUnplacedMessage(m);
  }
}

TEST_F(MessengerSendTest, NoSentBodyReachesTheLog) {
  MessengerUser& u = Started("nolog");
  u.client->connectionState = 1;
  // The words are unlike anything the messenger writes by itself, so a single hit in the log would
  // have to come from the body. The message goes on the wire, so the whole send road is covered.
  ASSERT_EQ(0, Send(u, Text(peer_, L"unlogged-words-91c2")));
  EXPECT_EQ(0, tqn::test::count_in_log("unlogged-words-91c2"));
}

// ---- delivery results

TEST_F(MessengerSendTest, TheServersAcknowledgementMakesTheMessageSent) {
  MessengerUser& u = Started("acked");
  u.client->connectionState = 1;
  u.client->messageIds = {L"w-1"};
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, Text(peer_), result));
  // The send gave its own notice with 0. It is cleared so that the one checked below can only come
  // from the acknowledgement.
  ui_.states.clear();
  // The arguments are the message id, the server's time, the server time of the message before it
  // and the sent count. The first time is stored as text and the second as a number,
  // 1699999999000.
  static_cast<IOrvaMMXmppSink&>(*u.messenger).OnMessageSent(L"w-1", L"1700000000123", L"1699999999000", L"1");
  COrvaMessage* stored = Stored(u, peer_, L"w-1");
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(2, stored->GetMessageState());
  EXPECT_EQ(L"1700000000123", stored->m_serverTime);
  EXPECT_EQ(1699999999000, stored->GetPrevMessageServerTime());
  EXPECT_EQ(0u, SendInfoCount(u));
  EXPECT_EQ(std::vector<std::string>{U8(peer_) + "|w-1|0"}, ui_.states);
  EXPECT_EQ(1, u.messenger->count("SetRecentChat(" + U8(peer_) + ",1)"));
  EXPECT_TRUE(u.wrapper()->pendingMessages().empty());
  // A second acknowledgement finds nothing waiting.
  static_cast<IOrvaMMXmppSink&>(*u.messenger).OnMessageSent(L"w-1", L"1700000000999", L"", L"1");
  EXPECT_EQ(L"1700000000123", stored->m_serverTime);
  EXPECT_EQ(1u, ui_.states.size());
}

TEST_F(MessengerSendTest, AnAcknowledgedShareCompletesTheShareInsteadOfTheStateChange) {
  MessengerUser& u = Started("ackshare");
  u.client->connectionState = 1;
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, SharedFile(L"web-3"), result));
  // The share's upload ended: the message goes on the wire.
  COrvaMessage* stored = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, stored);
  // The client must give the send the id the message already has. With another id the
  // acknowledgement below would not belong to the stored message.
  u.client->messageIds = {result.s[1]};
  ASSERT_EQ(0, u.wrapper()->SendIM(stored, Data(u)));
  ui_.states.clear();
  static_cast<IOrvaMMXmppSink&>(*u.messenger).OnMessageSent(result.s[1], L"5", L"4", L"1");
  // A shared message reports its end through the share notice alone. Its state still becomes 2,
  // but the usual state notice is left out.
  EXPECT_EQ(1u, ui_.shares.size());
  EXPECT_TRUE(ui_.states.empty());
  EXPECT_EQ(2, stored->GetMessageState());
  EXPECT_FALSE(u.messenger->IsFileShareMessageTracked(result.s[1], peer_));
}

TEST_F(MessengerSendTest, ALostMessageFailsWithItsSendInfoKeptForTheResend) {
  MessengerUser& u = Started("lost");
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, SharedFile(L"web-4"), result));
  ui_.states.clear();
  // The message was never on the wire; a loss is handled by session and message id alone.
  static_cast<IOrvaMMXmppSink&>(*u.messenger).OnMessageSendFailed(peer_, result.s[1]);
  COrvaMessage* stored = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, stored);
  // Failed, but the send-info row stays with its flag at 0. This is how the message is found again
  // as one that can be resent.
  EXPECT_EQ(4, stored->GetMessageState());
  // The share failed first, then the message.
  ASSERT_EQ(1u, ui_.shares.size());
  EXPECT_EQ("-1", ui_.shares[0].substr(ui_.shares[0].size() - 2));
  EXPECT_EQ(std::vector<std::string>{U8(peer_) + "|" + U8(result.s[1]) + "|-1"}, ui_.states);
  std::vector<orva_data::MessageSendInfo_s> unflagged;
  Data(u)->GetUnflaggedMessageSendInfos(unflagged);
  ASSERT_EQ(1u, unflagged.size());
  EXPECT_EQ(result.s[1], unflagged[0].messageId);
  // Either id empty: nothing.
  static_cast<IOrvaMMXmppSink&>(*u.messenger).OnMessageSendFailed(L"", result.s[1]);
  static_cast<IOrvaMMXmppSink&>(*u.messenger).OnMessageSendFailed(peer_, L"");
  EXPECT_EQ(1u, ui_.states.size());
}

TEST_F(MessengerSendTest, LostRevokeAndEditRequestsAreReportedToTheirOwners) {
  MessengerUser& u = Started("lostreq");
  auto& sink = static_cast<IOrvaMMXmppSink&>(*u.messenger);
  // Revoke and edit requests travel under ids of their own. When such an id is reported lost, its
  // tracker has to be asked first, as no chat message with that id need exist.
  auto* revokes = u.messenger->member_as<RevokeMsgReqTracker>(M::RevokeMsgReqTracker);
  auto* edits = u.messenger->member_as<EditMsgReqTracker>(M::EditMsgReqTracker);
  SendMessageResult_s sent;
  ASSERT_EQ(0, Send(u, Text(peer_, L"to revoke"), sent));

  // Reported: the revoked message's type, 100 when it is not here; then the tracker forgets it.
  ASSERT_TRUE(revokes->Track(L"rv-1", MessageRef_s{peer_, sent.s[1], 0}));
  // The message to revoke is not stored under this id, so its type cannot be read and the notice
  // carries 100.
  ASSERT_TRUE(revokes->Track(L"rv-2", MessageRef_s{peer_, L"elsewhere", 0}));
  sink.OnMessageSendFailed(peer_, L"rv-1");
  sink.OnMessageSendFailed(peer_, L"rv-2");
  // The second report for rv-1 finds no record any more. The list checked next therefore has two
  // entries and not three.
  sink.OnMessageSendFailed(peer_, L"rv-1");
  EXPECT_EQ((std::vector<std::string>{U8(sent.s[1]) + "|0|rv-1|0", "elsewhere|100|rv-2|0"}), ui_.revokes);
  // A silent one is dropped unreported; its id goes on (to an unknown message: nothing).
  ASSERT_TRUE(revokes->Track(L"rv-3", MessageRef_s{peer_, sent.s[1], 1}));
  sink.OnMessageSendFailed(peer_, L"rv-3");
  EXPECT_EQ(2u, ui_.revokes.size());
  EXPECT_TRUE(ui_.states.size() == 1u);  // the send's own notice only

  // An edit: its pending copy leaves the session, the owner hears 0.
  COrvaMessage* copy = u.messenger->MakeOutgoingMessage(peer_, peer_, 0, 1);
  ASSERT_NE(nullptr, copy);
  copy->m_messageId = L"ed-1";
  copy->m_body = L"edited";
  int32_t changed = 0;
  // The edited copy sits in the session under the request's id while the edit is under way. After
  // the loss it has to be gone, or the edited text would stay visible beside the original.
  ASSERT_TRUE(Data(u)->AddMessage(copy, changed, 1));
  EditRequestRecord edit;
  edit.sessionId = peer_;
  edit.messageId = sent.s[1];
  ASSERT_TRUE(edits->Track(L"ed-1", edit));
  sink.OnMessageSendFailed(peer_, L"ed-1");
  EXPECT_EQ(std::vector<std::string>{U8(sent.s[1]) + "|0"}, ui_.edits);
  EXPECT_EQ(nullptr, Data(u)->FindMessage(peer_, L"ed-1"));
  // The original message is not touched by the lost edit; it is still in the state its own send
  // left it in.
  EXPECT_EQ(1, Stored(u, peer_, sent.s[1])->GetMessageState());
}

TEST(DeliveryTablesTest, ErrorStatesGiveTheirReasons) {
  // One error state and the reason it gives for a chat message, a revoke, an edit and a call
  // invitation. State 6 has four different reasons, states 7 and 8 set only the call apart, and
  // the unlisted states 1 and 9 give 0, no reason.
  struct Row {
    int32_t state;
    int32_t chat, revoke, edit, call;
  } rows[] = {{2, 1, 1, 1, 1}, {3, 11, 11, 11, 11}, {4, 3, 3, 3, 3}, {5, 2, 2, 2, 2},
              {6, 4, 9, 10, 6}, {7, 5, 5, 5, 8},   {8, 5, 5, 5, 8},   {1, 0, 0, 0, 0}, {9, 0, 0, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.state);
    // The three flags stand for call, revoke and edit, in that order; with none set the reason is
    // the one for a chat message.
    EXPECT_EQ(r.chat, COrvaMessenger::ErrorStateToReason(r.state, false, false, false));
    EXPECT_EQ(r.revoke, COrvaMessenger::ErrorStateToReason(r.state, false, true, false));
    EXPECT_EQ(r.edit, COrvaMessenger::ErrorStateToReason(r.state, false, false, true));
    EXPECT_EQ(r.call, COrvaMessenger::ErrorStateToReason(r.state, true, false, false));
  }
}

TEST_F(MessengerSendTest, RefusedMessages) {
  MessengerUser& u = Started("refusedmsg");
  u.client->connectionState = 1;
  auto& sink = static_cast<IOrvaMMXmppSink&>(*u.messenger);

  // A group session is not handled, not even its wait for the server.
  u.client->messageIds = {L"g-1"};
  // Sent through the wrapper directly and freed right after, so it is never stored. The wait for
  // the server goes by the id and outlives the message.
  COrvaMessage* room = u.messenger->MakeOutgoingMessage(peer_, peer_, 0, 1);
  ASSERT_NE(nullptr, room);
  ASSERT_EQ(0, u.wrapper()->SendIM(room, Data(u)));
  COrvaMMXmppWrapper::FreeUnplacedMessage(room);
  {
    tqn_xmpp::XmppMessageData record;
    record.messageId = L"g-1";
    record.errorState = 2;
    sink.OnMessageError(L"r@conference.core.invalid", record);
  }
  // The refusal came for a group's JID, so even the pending entry stays. For the peer's refusals
  // below the entry is removed.
  EXPECT_EQ(1u, u.wrapper()->pendingMessages().count(L"g-1"));
  EXPECT_TRUE(ui_.unavailable.empty());

  // State 7 for a peer not blocked: the message fails and the peer is blocked, no reason.
  u.client->messageIds = {L"m-7"};
  ASSERT_EQ(0, Send(u, Text(peer_)));
  {
    tqn_xmpp::XmppMessageData record;
    record.messageId = L"m-7";
    record.errorState = 7;
    sink.OnMessageError(peer_, record);
  }
  ASSERT_NE(nullptr, Stored(u, peer_, L"m-7"));
  EXPECT_EQ(4, Stored(u, peer_, L"m-7")->GetMessageState());
  // The block goes to the server (the list holds it once the server stored it).
  EXPECT_EQ(1, u.messenger->count("SyncBlockListTick"));
  EXPECT_TRUE(ui_.unavailable.empty());
  EXPECT_EQ(0u, u.wrapper()->pendingMessages().count(L"m-7"));

  // Blocked: the same refusal reports reason 5, 8 for an invitation with its meeting number.
  Data(u)->GetBlockUserData().SilentAddBlockUser(peer_);
  ASSERT_TRUE(u.messenger->IsUserBlocked(peer_));
  u.client->messageIds = {L"m-8"};
  ASSERT_EQ(0, Send(u, Text(peer_)));
  {
    tqn_xmpp::XmppMessageData record;
    record.messageId = L"m-8";
    record.errorState = 7;
    sink.OnMessageError(peer_, record);
    record.messageId = L"call-1";
    // The record is reused: the message id is replaced and the invitation part added. With an
    // action set, the refusal goes out as a call notice with the reason 8, where the chat message
    // had 5.
    record.callInvite.action = 1;
    // The meeting number is the third part between the semicolons, here 123456789. A text that
    // cannot be read this way, like the "nonsense" below, still gives a notice, with the number 0.
    record.callInvite.rawText = "a;b;123456789;6;1;s;d;n;text";
    sink.OnMessageError(peer_, record);
    record.messageId = L"call-2";
    record.callInvite.rawText = "nonsense";
    sink.OnMessageError(peer_, record);
  }
  EXPECT_EQ((std::vector<std::string>{"chat|" + U8(peer_) + "|5", "call|" + U8(peer_) + "|8|123456789",
                                      "call|" + U8(peer_) + "|8|0"}),
            ui_.unavailable);
  EXPECT_EQ(4, Stored(u, peer_, L"m-8")->GetMessageState());
  // A refused message must not keep a server time, since the server never took it.
  EXPECT_TRUE(Stored(u, peer_, L"m-8")->m_serverTime.IsEmpty());

  // A refused edit whose message is not stored here still reports 10; a refused chat message
  // that is not stored reports nothing.
  ui_.unavailable.clear();
  {
    tqn_xmpp::XmppMessageData record;
    record.messageId = L"edit-1";
    record.errorState = 6;
    // Naming a message in the edit part turns the refusal into one of an edit, so state 6 gives
    // 10. The plain record after it has the same state but no stored message, and is dropped
    // without a notice.
    record.edit.messageId = L"m-8";
    record.edit.messageTime = L"5";
    sink.OnMessageError(peer_, record);
    tqn_xmpp::XmppMessageData plain;
    plain.messageId = L"gone-1";
    plain.errorState = 6;
    sink.OnMessageError(peer_, plain);
  }
  EXPECT_EQ(std::vector<std::string>{"chat|" + U8(peer_) + "|10"}, ui_.unavailable);
}

TEST_F(MessengerSendTest, AGroupsSyncedInformationIsAnnouncedAndAGroupWithoutMembersLeavesTheWaitingList) {
  MessengerUser& u = Started("mucsynced");
  // The accessor returns the list itself, so assigning to it fills the messenger's own waiting
  // list. No group of this id was added to the data, so no members are known.
  u.messenger->PendingCertRequestGroups() = {L"g@conference.core.invalid"};
  static_cast<IOrvaMMXmppSink&>(*u.messenger).OnMUCGroupInfoSynced(L"g@conference.core.invalid");
  EXPECT_EQ(1, ui_.count("NotifyGroupInfoSynced"));
  // The announcement goes out, but without members the request cannot go on yet, so the group is
  // still in the list. An empty id afterwards does not even give an announcement.
  EXPECT_EQ(1u, u.messenger->PendingCertRequestGroups().size());
  static_cast<IOrvaMMXmppSink&>(*u.messenger).OnMUCGroupInfoSynced(L"");
  EXPECT_EQ(1, ui_.count("NotifyGroupInfoSynced"));
}

// ---- short-cuts and system messages

TEST_F(MessengerSendTest, ShortCutsFillTheirRequests) {
  MessengerUser& u = Started("shortcuts");
  IOrvaMessenger& table = *u.messenger;
  const Jvt::CStringW picture = W(SizedFile("short.jpg", 500));
  const Jvt::CStringW big = W(SizedFile("short-big.bin", 536870913));
  // A short-cut with its expected answer and what is stored afterwards. The bool answers are
  // turned into 1 and 0 to share a column with SendFile, whose 0 means success, so read the
  // expected value together with the stored type.
  struct Row {
    const char* name;
    std::function<int32_t(Jvt::CStringW&)> send;
    int32_t expected;  // the answer: 1 true / 0 false, or SendFile's code
    int32_t storedType;  // -1: nothing stored
    bool note;
  };
  const Jvt::CStringW room = L"";
  const std::vector<Row> rows = {
      {"audio to a peer", [&](Jvt::CStringW& id) { return table.SendAudio(L"", peer_, picture, 7, id) ? 1 : 0; }, 1, 2,
       false},
      {"audio to my JID", [&](Jvt::CStringW& id) { return table.SendAudio(L"", u.jid, picture, 7, id) ? 1 : 0; }, 0, -1,
       false},
      {"video to my JID", [&](Jvt::CStringW& id) { return table.SendVideo(L"", u.jid, picture, 7, id) ? 1 : 0; }, 0, -1,
       false},
      {"picture to my notes", [&](Jvt::CStringW& id) { return table.SendPicture(L"", u.jid, picture, id) ? 1 : 0; }, 1,
       1, true},
      {"picture of type 6", [&](Jvt::CStringW& id) { return table.SendPicture(L"", peer_, picture, id, 6) ? 1 : 0; },
       1, 6, false},
      {"file to my notes", [&](Jvt::CStringW& id) { return table.SendFile(L"", u.jid, picture, id); }, 0, 10, true},
      {"a file too big", [&](Jvt::CStringW& id) { return table.SendFile(L"", peer_, big, id); }, 21, -1, false},
      {"text", [&](Jvt::CStringW& id) { return table.SendTextMessage(L"", peer_, L"hi", id, {peer_}, nullptr) ? 1 : 0; },
       1, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The id goes in with an old value on purpose. After a failed call it must come back empty, or
    // a caller could take the old id for a sent message.
    Jvt::CStringW id = L"left-over";
    EXPECT_EQ(r.expected, r.send(id));
    if (r.storedType < 0) {
      EXPECT_EQ(L"", id);
      continue;
    }
    // Notes are stored in the session of my own JID, the rest in the peer's.
    const Jvt::CStringW session = r.note ? u.jid : peer_;
    COrvaMessage* stored = Stored(u, session, id);
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(r.storedType, stored->GetMessageType());
    EXPECT_EQ(r.note, stored->IsMyNote());
  }
  // Only the text goes through the service layer's entry; it carries its mention list.
  EXPECT_EQ(1, u.messenger->count("SendMessage"));
}

TEST_F(MessengerSendTest, ATextToABuddyIsStoredAsAPlainTextOrRefused) {
  MessengerUser& u = Started("tobuddy");
  BuddyInfo_s info;
  info.jid = peer_;
  info.firstName = L"Peer";
  IOrvaBuddy* buddy = Data(u)->AddOrUpdateBuddy(info, 0, 0, 0);
  ASSERT_NE(nullptr, buddy);
  // The counts are compared with the number of rows before the calls, so the test does not rely on
  // starting from none. A missing buddy or an empty text answers 0 and adds no row; a real text
  // answers 1 and adds one.
  const size_t before = SendInfoCount(u);
  EXPECT_EQ(0, u.messenger->SendTextToBuddy(nullptr, L"hi"));
  EXPECT_EQ(0, u.messenger->SendTextToBuddy(buddy, L""));
  EXPECT_EQ(before, SendInfoCount(u));
  EXPECT_EQ(1, u.messenger->SendTextToBuddy(buddy, L"see you at ten"));
  EXPECT_EQ(before + 1, SendInfoCount(u));
}

TEST_F(MessengerSendTest, TheGroupIdWinsOverAReceiver) {
  MessengerUser& u = Started("groupwins");
  Jvt::CStringW id;
  // No session can be made for an unknown room: nothing is sent to the peer either.
  EXPECT_FALSE(u.messenger->SendPicture(L"lost@conference.core.invalid", peer_, W(SizedFile("g.jpg", 50)), id));
  EXPECT_EQ(L"", id);
  EXPECT_EQ(0u, SendInfoCount(u));
}

TEST_F(MessengerSendTest, MessageExtensionsAreMadeAndFreedOnlyWhenTheyAreOurs) {
  MessengerUser& u = Started("extensions");
  IOrvaMessenger& table = *u.messenger;
  IMessageExtension* made = table.CreateMessageExtension();
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(0, made->GetCount());
  // Null is accepted and does nothing, so callers need not check before they release.
  table.DestroyMessageExtension(nullptr);
  table.DestroyMessageExtension(made);  // LeakSanitizer: freed
  // A text sent with an extension: the stored message owns it (freed with it).
  Jvt::CStringW id;
  // After a successful send the extension belongs to the stored message. The caller must not
  // destroy it as well.
  ASSERT_TRUE(table.SendTextMessage(L"", peer_, L"with items", id, {}, table.CreateMessageExtension()));
  EXPECT_NE(nullptr, Stored(u, peer_, id)->GetMessageExtension());
  EXPECT_EQ(u.jid, u.messenger->GetMyJid());
}

TEST_F(MessengerSendTest, SystemMessages) {
  MessengerUser& u = Started("system");
  IOrvaMessenger& table = *u.messenger;
  const Jvt::Time server = Jvt::Time::MM_Now();
  // The same moment in milliseconds, at whole seconds. The offsets below are added to it: 86400000
  // milliseconds are one day.
  const int64_t nowMs = static_cast<int64_t>(server.ToTimeT()) * 1000;
  Jvt::CStringW id;
  // Neither a group nor a receiver is given, so there is no session to put the message into.
  EXPECT_FALSE(table.InsertSystemMessage(L"", L"", L"x", server, 50, 1, id, 0, 0));

  // Two days ahead passes; four days ahead fails with its log.
  tqn::test::log_capture log;
  id = L"two-days";
  // A server time two days ahead is still accepted, four days ahead is not. The limit lies
  // somewhere between, and the rejected message must not be stored.
  EXPECT_TRUE(table.InsertSystemMessage(L"", peer_, L"x", server, 50, 1, id, nowMs + 2 * 86400000LL, 0));
  id = L"four-days";
  EXPECT_FALSE(table.InsertSystemMessage(L"", peer_, L"x", server, 50, 1, id, nowMs + 4 * 86400000LL, 0));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::InsertSystemMessage] big error,tmServerside is invalid."));
  EXPECT_EQ(nullptr, Stored(u, peer_, L"four-days"));

  // An empty id gets a GUID back; a zero time stamps the server time's seconds times 1000.
  id.Empty();
  ui_.calls.clear();
  // The time is passed as 0, so the stored text must be the seconds of the server time with three
  // zeros, as in nowMs. The 77 is kept as the server time of the message before.
  ASSERT_TRUE(table.InsertSystemMessage(L"", peer_, L"joined", server, 53, 1, id, 0, 77));
  EXPECT_FALSE(id.IsEmpty());
  COrvaMessage* stored = Stored(u, peer_, id);
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(53, stored->GetMessageType());
  // A system message has nothing to wait for: it is in state 2 from the start. Type 53 also raises
  // no notice of a new message.
  EXPECT_EQ(2, stored->GetMessageState());
  EXPECT_EQ(Jvt::CStringW(std::to_wstring(nowMs).c_str()), stored->m_serverTime);
  EXPECT_EQ(77, stored->GetPrevMessageServerTime());
  EXPECT_EQ(peer_, stored->GetSenderJID());
  EXPECT_EQ(0, ui_.count("Indicate_NewMessageReceived"));

  // Type 55 raises slot 51 (or the re-sort) and then 75; type 50 from the buddy raises 75.
  ui_.calls.clear();
  id.Empty();
  ASSERT_TRUE(table.InsertSystemMessage(L"", peer_, L"left", server, 55, 1, id, 0, 0));
  EXPECT_EQ(1, ui_.count("Indicate_NewMessageReceived"));
  // The call differs from the one of type 53 in type and text, yet the sender is now me and not
  // the peer, so the type has a say in the direction.
  EXPECT_EQ(u.jid, Stored(u, peer_, id)->GetSenderJID());  // from me
  id.Empty();
  ASSERT_TRUE(table.InsertSystemMessage(L"", peer_, L"hello", server, 50, 0, id, 0, 0));
  // The calls were not cleared in between: one notice is from type 55 and one from type 50.
  EXPECT_EQ(2, ui_.count("Indicate_NewMessageReceived"));
  COrvaMessage* fromBuddy = Stored(u, peer_, id);
  ASSERT_NE(nullptr, fromBuddy);
  EXPECT_EQ(peer_, fromBuddy->GetSenderJID());
  EXPECT_EQ(u.jid, fromBuddy->GetReceiverJID());
  EXPECT_TRUE(fromBuddy->IsUnread());
}


// ---- resending

TEST_F(MessengerSendTest, TheRetryListQueuesAFoundMessageOnceAndIgnoresTheRest) {
  MessengerUser& u = Started("retry");
  u.client->connectionState = 1;
  u.client->messageIds = {L"r-1"};
  ASSERT_EQ(0, Send(u, Text(peer_)));
  COrvaMessage* stored = Stored(u, peer_, L"r-1");
  ASSERT_NE(nullptr, stored);
  // Puts the message into the state of a failed send, with the flag of its send info at 0, which
  // is what the retry starts from.
  stored->SetMessageState(4);
  Data(u)->UpdateMessageSendInfo(L"r-1", 0, stored->GetMessageTime().ToInternalValue());
  auto& sink = static_cast<IOrvaMMXmppSink&>(*u.messenger);
  tqn::test::log_capture log;
  // Either id empty, or no such message: nothing.
  sink.AddMessageToRetryList(L"", L"r-1");
  sink.AddMessageToRetryList(peer_, L"");
  sink.AddMessageToRetryList(peer_, L"r-unknown");
  EXPECT_EQ(4, stored->GetMessageState());
  EXPECT_EQ(0, stored->m_autoRequestPending);
  EXPECT_EQ(1, tqn::test::count_in_log("[COrvaMessenger::AddMessageToRetryList] cannot find session:" + U8(peer_) +
                                       " msg:r-unknown"));
  // Queuing moves three things together: the state back to 1, the mark for the automatic requests
  // to 1 and the send-info flag to 1.
  sink.AddMessageToRetryList(peer_, L"r-1");
  EXPECT_EQ(1, stored->GetMessageState());
  EXPECT_EQ(1, stored->m_autoRequestPending);
  EXPECT_EQ(1, SendInfoFlag(u, L"r-1"));
  // Already queued: the state and send info the test sets stay.
  stored->SetMessageState(4);
  Data(u)->UpdateMessageSendInfo(L"r-1", 0, stored->GetMessageTime().ToInternalValue());
  sink.AddMessageToRetryList(peer_, L"r-1");
  EXPECT_EQ(4, stored->GetMessageState());
  EXPECT_EQ(0, SendInfoFlag(u, L"r-1"));
}

// The connection goes while the server has not answered a message: it is failed at once (state
// 4, its send info no longer sending, the failure notice) and waits for the user's resend; nothing
// queues it.
// A lost connection's unanswered message is not lost with it: it stays on its way and goes out
// again under its id once the messenger is signed on again; a sign-out meanwhile fails it.
TEST_F(MessengerSendTest, ALostConnectionsUnansweredMessageIsSentAgainAfterTheNextSignOn) {
  MessengerUser& u = Started("lostconn");
  COrvaMessage* stored = SentUnanswered(u, L"c-1");
  ASSERT_NE(nullptr, stored);
  ui_.states.clear();
  // The client must already say it is offline when the wrapper hears of the loss, or the handling
  // would see a live connection.
  u.client->connectionState = 0;
  u.wrapper()->OnNetworkDisconnected(tqn_xmpp::kDiscConnectionLost, 0);
  // The wait for the server is over, but the message is neither failed nor announced: it keeps
  // state 1 and is held for the next sign-on.
  EXPECT_TRUE(u.wrapper()->pendingMessages().empty());
  EXPECT_EQ(1, stored->GetMessageState());
  EXPECT_TRUE(ui_.states.empty());
  // Signed on again: the same message, the same id, through the resend.
  u.client->connectionState = 1;
  // The calls so far include the first send. Cleared here, they show only what the new sign-on
  // does.
  u.client->calls.clear();
  u.messenger->OnConnectReturn(0, Jvt::Time::Now(), Jvt::CStringA());
  size_t resent = 0;
  // rfind with position 0 tests whether the call starts with the text, and the comparison adds 1
  // for each that does. Exactly one resend is allowed, or the peer would get the message twice.
  for (const std::string& c : u.client->calls) resent += c.rfind("IM.Resend", 0) == 0;
  EXPECT_EQ(1u, resent);
  EXPECT_EQ(1, stored->GetMessageState());
  EXPECT_EQ(CStringW(L"c-1"), stored->GetMessageID());
  // After the resend the message waits for the server again under its old id, so a late answer
  // still finds it.
  EXPECT_EQ(1u, u.wrapper()->pendingMessages().count(L"c-1"));
}

TEST_F(MessengerSendTest, ALostConnectionsUnansweredMessageFailsWithASignOut) {
  MessengerUser& u = Started("lostsignout");
  COrvaMessage* stored = SentUnanswered(u, L"d-1");
  ASSERT_NE(nullptr, stored);
  ui_.states.clear();
  u.client->connectionState = 0;
  u.wrapper()->OnNetworkDisconnected(tqn_xmpp::kDiscConnectionLost, 0);
  EXPECT_EQ(1, stored->GetMessageState());
  // Up to this call the message still counts as on its way. Now it fails like any other: state 4,
  // send-info flag 0 and one notice with -1.
  u.wrapper()->ReportMessagesToResendFailed();  // what the sign-out does first
  EXPECT_EQ(4, stored->GetMessageState());
  EXPECT_EQ(0, SendInfoFlag(u, L"d-1"));
  EXPECT_EQ(std::vector<std::string>{U8(peer_) + "|d-1|-1"}, ui_.states);
}

// The network goes down while a connection attempt runs: the unanswered message waits in the
// automatic requests for the link, and fails when the link stays down.
TEST_F(MessengerSendTest, AnUnansweredMessageIsQueuedWhenTheNetworkGoesDownWhileConnectingThenFails) {
  MessengerUser& u = Started("lostlink");
  COrvaMessage* stored = SentUnanswered(u, L"l-1");
  ASSERT_NE(nullptr, stored);
  u.client->connectionState = 0;
  // What the network's loss during a connection attempt does with the unanswered messages.
  u.wrapper()->FailPendingMessages();
  EXPECT_TRUE(u.wrapper()->pendingMessages().empty());
  EXPECT_EQ(1, stored->GetMessageState());
  EXPECT_EQ(1, stored->m_autoRequestPending);
  EXPECT_EQ(1, SendInfoFlag(u, L"l-1"));
  // The queue gives a send ten seconds; the link stays down.
  auto* queue = u.messenger->member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper);
  ASSERT_TRUE(queue->IsReady());
  // The clock is the test's own. Eleven seconds are just past the limit, and the queue notices
  // that only when its heartbeat runs, which the test has to call by hand.
  clock_->advance_ms(11000);
  queue->OnHeartBeat(Jvt::Time::Now());
  EXPECT_EQ(4, stored->GetMessageState());
  EXPECT_EQ(0, SendInfoFlag(u, L"l-1"));
}

TEST_F(MessengerSendTest, ResendingOnlyRetriesTheKeyBindingOfAMessageWaitingOnIt) {
  MessengerUser& u = Started("bind");
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, Text(peer_), result));
  COrvaMessage* stored = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, stored);
  // State 12 stands for a message that waits for its key to be bound. A resend in this state must
  // go to the binding and not to the wire.
  stored->SetMessageState(12);
  Data(u)->UpdateMessageSendInfo(result.s[1], 0, stored->GetMessageTime().ToInternalValue());
  tqn::test::log_capture log;
  auto& sink = static_cast<IOrvaChatSessionSink&>(*u.messenger);
  // No key to bind: the binding refuses, and nothing else happens.
  EXPECT_FALSE(sink.ResendPendingMessageForSession(Data(u)->FindChatSessionByID(peer_), result.s[1], L""));
  EXPECT_EQ(12, stored->GetMessageState());
  EXPECT_EQ(0, SendInfoFlag(u, result.s[1]));
  EXPECT_EQ(1, tqn::test::count_in_log("[COrvaMessenger::ResendPendingMessageForSession] E2Ev2_RetryBindKey return:"));
}

TEST_F(MessengerSendTest, ResendingARefusedGroupMessageAfterLeavingTheGroupChangesNothing) {
  MessengerUser& u = Started("left");
  const Jvt::CStringW group = L"g1@conference.core.invalid";
  IOrvaGroup* known = Data(u)->AddOrUpdateGroup(u.jid, group, L"G", L"1", 0, 0);
  ASSERT_NE(nullptr, known);
  ASSERT_TRUE(Data(u)->AddGroupMember(group, peer_));
  ASSERT_FALSE(known->AmIInGroup());
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, Text(group), result));
  COrvaMessage* stored = Stored(u, group, result.s[1]);
  ASSERT_NE(nullptr, stored);
  stored->m_groupJid = group;
  stored->SetMessageState(5);
  // Remembered and not assumed, because the test asks only that the resend leaves the flag alone.
  const int flag = SendInfoFlag(u, result.s[1]);
  ui_.states.clear();
  auto& sink = static_cast<IOrvaChatSessionSink&>(*u.messenger);
  IOrvaChatSession* session = Data(u)->FindChatSessionByID(group);
  // The answer is true although nothing is sent: the request was dealt with. The user interface
  // gets a notice with 0 for each of the two calls, and the message stays in state 5.
  EXPECT_TRUE(sink.ResendPendingMessageForSession(session, result.s[1], L""));
  EXPECT_TRUE(sink.ResendGiphyMessageForSession(session, result.s[1]));
  EXPECT_EQ(5, stored->GetMessageState());
  EXPECT_EQ(flag, SendInfoFlag(u, result.s[1]));
  const std::string notice = U8(group) + "|" + U8(result.s[1]) + "|0";
  EXPECT_EQ((std::vector<std::string>{notice, notice}), ui_.states);
  // Back in the group, the message goes again.
  ASSERT_TRUE(Data(u)->AddGroupMember(group, u.jid));
  EXPECT_TRUE(sink.ResendPendingMessageForSession(session, result.s[1], L""));
  EXPECT_EQ(1, stored->GetMessageState());
}

TEST_F(MessengerSendTest, ResendingATextSendsItOrQueuesItWhileTheLinkIsDown) {
  MessengerUser& u = Started("resendtext");
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, Text(peer_), result));
  COrvaMessage* stored = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, stored);
  auto& sink = static_cast<IOrvaChatSessionSink&>(*u.messenger);
  IOrvaChatSession* session = Data(u)->FindChatSessionByID(peer_);
  // Not found, or no session: false.
  EXPECT_FALSE(sink.ResendPendingMessageForSession(session, L"no-such-id", L""));
  EXPECT_FALSE(sink.ResendPendingMessageForSession(nullptr, result.s[1], L""));
  // The send queued it already (the link was down); the queue gives up on it.
  stored->m_autoRequestPending = 0;
  stored->SetMessageState(4);
  ui_.states.clear();
  // Offline, the resend answers true, puts the message into the queue and announces it with 0. The
  // client must not have been asked to resend.
  EXPECT_TRUE(sink.ResendPendingMessageForSession(session, result.s[1], L""));
  EXPECT_EQ(1, stored->GetMessageState());
  EXPECT_EQ(1, stored->m_autoRequestPending);
  EXPECT_EQ(1, SendInfoFlag(u, result.s[1]));
  EXPECT_EQ(std::vector<std::string>{U8(peer_) + "|" + U8(result.s[1]) + "|0"}, ui_.states);
  EXPECT_EQ(0, u.client->Count("IM.Resend"));
  // Connected: on the wire again.
  u.client->connectionState = 1;
  stored->SetMessageState(4);
  EXPECT_TRUE(sink.ResendPendingMessageForSession(session, result.s[1], L""));
  EXPECT_EQ(1, u.client->Count("IM.Resend"));
  EXPECT_EQ(1, stored->GetMessageState());
  EXPECT_EQ(1, SendInfoFlag(u, result.s[1]));
  // A GIF resend without a cached item goes with an empty one.
  stored->SetMessageState(4);
  // Names a GIF that is not in the cache. The resend still goes out, and the count rises to 2.
  stored->m_giphyInfo = L"gif-not-cached";
  EXPECT_TRUE(sink.ResendGiphyMessageForSession(session, result.s[1]));
  EXPECT_EQ(2, u.client->Count("IM.Resend"));
  EXPECT_EQ(1, stored->GetMessageState());
}

TEST_F(MessengerSendTest, AFailedReencodingLeavesState10AndAnswersTrue) {
  MessengerUser& u = Started("reencode");
  u.client->connectionState = 1;
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, Text(peer_), result));
  COrvaMessage* stored = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, stored);
  // An encrypted text of a conversation without a session key: the encoding fails.
  stored->m_flags |= MessageFlag_E2E;
  stored->SetMessageState(4);
  const int resendsBefore = u.client->Count("IM.Resend");
  ui_.states.clear();
  auto& sink = static_cast<IOrvaChatSessionSink&>(*u.messenger);
  EXPECT_TRUE(sink.ResendPendingMessageForSession(Data(u)->FindChatSessionByID(peer_), result.s[1], L"plain"));
  // State 10 is kept for a failed encoding, unlike 4 for a lost message. The plain text is stored
  // with the message so that it can be encoded later, and the client gets no resend. True means
  // here only that the request was handled.
  EXPECT_EQ(10, stored->GetMessageState());
  EXPECT_EQ(L"plain", stored->m_e2eSendBody);
  EXPECT_EQ(0, SendInfoFlag(u, result.s[1]));
  EXPECT_EQ(resendsBefore, u.client->Count("IM.Resend"));
  EXPECT_EQ(1u, ui_.states.size());
}

TEST_F(MessengerSendTest, ResendingAFileRestartsItsUploadWhereItCan) {
  MessengerUser& u = Started("resendfile");
  auto& sink = static_cast<IOrvaChatSessionSink&>(*u.messenger);
  IOrvaChatSession* session = nullptr;
  // A raw file sent once; its upload then stopped with the bytes transferred.
  auto fileMessage = [&](const std::string& name, int64_t size) {
    SendMessageRequest_s r = Text(peer_, L"");
    r.type = 10;
    r.localPath = W(SizedFile(name, size));
    SendMessageResult_s result;
    EXPECT_EQ(0, Send(u, r, result));
    session = Data(u)->FindChatSessionByID(peer_);
    COrvaMessage* m = Stored(u, peer_, result.s[1]);
    if (m != nullptr) m->SetMessageState(4);
    return m;
  };
  // An upload that got further than 1048576 bytes resumes that many bytes earlier: 3000000 minus
  // 1048576 is 1951424. Up to and including that size it resumes exactly where it stopped, as the
  // other two cases show.
  struct Case {
    uint64_t transferred;
    int64_t resume;
  } cases[] = {{3000000, 1951424}, {800000, 800000}, {1048576, 1048576}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transferred);
    COrvaMessage* m = fileMessage("raw-" + std::to_string(c.transferred) + ".bin", 4000000);
    ASSERT_NE(nullptr, m);
    ASSERT_NE(nullptr, m->PeekFile());
    // While the upload runs, only the failed state and its send info are written.
    ui_.states.clear();
    const size_t uploads = u.messenger->uploads.size();
    // The file is still uploading, so a second upload for the same message must not start. The
    // answer is true, with no notice and the same number of uploads.
    EXPECT_TRUE(sink.ResendPendingMessageForSession(session, m->GetMessageID(), L""));
    EXPECT_EQ(4, m->GetMessageState());
    EXPECT_EQ(0, SendInfoFlag(u, m->GetMessageID()));
    EXPECT_EQ(uploads, u.messenger->uploads.size());
    EXPECT_TRUE(ui_.states.empty());
    // Stopped: it resumes.
    m->PeekFile()->SetState(4);
    m->PeekFile()->SetTransferredSize(c.transferred);
    EXPECT_TRUE(sink.ResendPendingMessageForSession(session, m->GetMessageID(), L""));
    ASSERT_EQ(uploads + 1, u.messenger->uploads.size());
    EXPECT_EQ(c.resume, u.messenger->uploads.back().resumeOffset);
    EXPECT_EQ(m->GetMessageID(), u.messenger->uploads.back().messageId);
    EXPECT_EQ(1, m->PeekFile()->GetState());
    // The message and its file both go back to state 1, and this time the resend is announced.
    EXPECT_EQ(1, m->GetMessageState());
    EXPECT_EQ(1, SendInfoFlag(u, m->GetMessageID()));
    EXPECT_EQ(std::vector<std::string>{U8(peer_) + "|" + U8(m->GetMessageID()) + "|0"}, ui_.states);
  }
  // A file emptied since, a refused upload, a missing local path: false, left failed.
  COrvaMessage* m = fileMessage("emptied.bin", 100);
  ASSERT_NE(nullptr, m);
  m->PeekFile()->SetState(4);
  // The file is emptied on disk while the message still knows the old size, so the refusal shows
  // that the size is measured again before the upload.
  ASSERT_EQ(0, truncate(U8(m->PeekFile()->GetLocalPath()).c_str(), 0));
  EXPECT_FALSE(sink.ResendPendingMessageForSession(session, m->GetMessageID(), L""));
  EXPECT_EQ(4, m->GetMessageState());
  // The content is restored, so the next refusal comes from the upload and not from the empty
  // file.
  ASSERT_EQ(0, truncate(U8(m->PeekFile()->GetLocalPath()).c_str(), 100));
  u.messenger->refuseUpload = true;
  EXPECT_FALSE(sink.ResendPendingMessageForSession(session, m->GetMessageID(), L""));
  EXPECT_EQ(4, m->GetMessageState());
  m->PeekFile()->SetLocalPath(L"");
  EXPECT_FALSE(sink.ResendPendingMessageForSession(session, m->GetMessageID(), L""));
}

TEST_F(MessengerSendTest, AnEncryptedPictureResendNeedsAnEncryptedPictureAndItsFileKey) {
  MessengerUser& u = Started("e2eimage");
  auto& sink = static_cast<IOrvaChatSessionSink&>(*u.messenger);
  SendMessageRequest_s r = Text(peer_, L"");
  r.type = 1;
  r.localPath = W(SizedFile("photo.jpg", 5000));
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, r, result));
  COrvaMessage* picture = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, picture);
  IOrvaChatSession* session = Data(u)->FindChatSessionByID(peer_);
  // The preview points at these bytes and does not say that it owns them, so they must live as
  // long as it is used. The last field is the picture format.
  const uint8_t bytes[] = {1, 2, 3};
  const ImagePreview_s preview{bytes, sizeof bytes, 1};
  // Not encrypted: refused before anything changes.
  picture->SetMessageState(4);
  EXPECT_FALSE(sink.ResendPendingE2EImageMessage(session, result.s[1], L"p", preview));
  // The empty body shows that the check for encryption comes before the text is stored with the
  // message.
  EXPECT_EQ(L"", picture->m_e2eSendBody);
  picture->m_flags |= MessageFlag_E2E | MessageFlag_E2EFileKey;
  // Waiting on the key binding: only the binding is retried.
  picture->SetMessageState(12);
  tqn::test::log_capture log;
  EXPECT_FALSE(sink.ResendPendingE2EImageMessage(session, result.s[1], L"p", preview));
  EXPECT_EQ(12, picture->GetMessageState());
  EXPECT_EQ(L"p", picture->m_e2eSendBody);
  EXPECT_EQ(1, tqn::test::count_in_log("[COrvaMessenger::ResendPendingE2EImageMessage] E2Ev2_RetryBindKey return:"));
  // No conversation key: the file's encryption fails, the message stays failed, nothing uploads.
  picture->SetMessageState(4);
  // The upload has to count as stopped as well, or the call could end at the running upload before
  // it reaches the encryption.
  picture->PeekFile()->SetState(4);
  const size_t uploads = u.messenger->uploads.size();
  EXPECT_FALSE(sink.ResendPendingE2EImageMessage(session, result.s[1], L"p", preview));
  EXPECT_EQ(4, picture->GetMessageState());
  EXPECT_EQ(0, SendInfoFlag(u, result.s[1]));
  EXPECT_EQ(uploads, u.messenger->uploads.size());
  EXPECT_EQ(1, tqn::test::count_in_log(
                   "[COrvaMessenger::ResendPendingE2EImageMessage] Error, fail to send e2e file message, error:"));
  // Not a picture: refused.
  SendMessageRequest_s raw = Text(peer_, L"");
  raw.type = 10;
  raw.localPath = W(SizedFile("raw.bin", 5000));
  ASSERT_EQ(0, Send(u, raw, result));
  COrvaMessage* file = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, file);
  // Both encryption flags are set, so the type 10 is the one thing left that can refuse it. The
  // body must stay empty here too.
  file->m_flags |= MessageFlag_E2E | MessageFlag_E2EFileKey;
  file->SetMessageState(4);
  EXPECT_FALSE(sink.ResendPendingE2EImageMessage(session, result.s[1], L"p", preview));
  EXPECT_EQ(L"", file->m_e2eSendBody);
}

// ---- end-to-end sends (a conversation key of mine in the user's context)

TEST_F(MessengerSendTest, AnInvitationIsPreparedSentAndDeletedNeverStored) {
  MessengerUser& u = Started("invite", true);
  SendMessageRequest_s r = InvitationOnAKey(u, L"inv-1", L"shown-text", L"join me");
  // Shows who owns the extension on the one road where a message is made, sent and deleted at
  // once.
  auto* extension = new CMessageExtension();
  r.extension = extension;
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, r, result));
  EXPECT_EQ(1, u.client->Count("IM.Send"));
  EXPECT_EQ(0, u.messenger->count("InsertMessageAndNotify"));
  EXPECT_EQ(nullptr, Stored(u, peer_, L"inv-1"));
  EXPECT_EQ(0u, SendInfoCount(u));
  // No id is given back, because there is no stored message that it could name. The client still
  // sent one message.
  EXPECT_EQ(L"", result.s[1]);
  EXPECT_TRUE(ui_.states.empty());
  // The wire still waits for its acknowledgement; the deleted message leaves the caller's
  // extension with the caller (AddressSanitizer sees a double free, LeakSanitizer a leak).
  EXPECT_EQ(1u, u.wrapper()->pendingMessages().count(L"inv-1"));
  delete extension;
}

// At 16 bytes and below nothing is uploaded although the send answers 0: message and file are
// kept, and the log says that no upload is done. From 17 bytes on the upload starts.
TEST_F(MessengerSendTest, AnEncryptedFileOf16BytesIsNotUploadedAndOneOf17BytesIs) {
  MessengerUser& u = Started("e2esmall", true);
  u.client->connectionState = 1;
  ASSERT_NE(nullptr, WithConversationKey(u, peer_));
  struct Case {
    int64_t size;
    bool uploaded;
  } cases[] = {{16, false}, {17, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    SendMessageRequest_s r = Text(peer_, L"");
    r.type = 10;
    r.isE2E = 1;
    r.e2ePlainText = L"a file";
    r.localPath = W(SizedFile("e2e-" + std::to_string(c.size) + ".bin", c.size));
    const size_t uploads = u.messenger->uploads.size();
    tqn::test::log_capture log;
    SendMessageResult_s result;
    ASSERT_EQ(0, Send(u, r, result));
    COrvaMessage* stored = Stored(u, peer_, result.s[1]);
    ASSERT_NE(nullptr, stored);
    ASSERT_NE(nullptr, stored->PeekFile());
    EXPECT_TRUE(stored->IsE2EMessage());
    EXPECT_EQ(1, stored->GetMessageState());
    // Even the file that is never uploaded keeps its send-info row flagged as sending.
    EXPECT_EQ(1, SendInfoFlag(u, result.s[1]));
    // Neither waits on the wire: the file goes first (or, this small, never).
    EXPECT_EQ(0, u.client->Count("IM.Send"));
    EXPECT_EQ(c.uploaded ? 0u : 1u,
              log.count("INFO", "[COrvaMessenger::ProcessSendMessage_Prepare] won't do upload for this file."));
    ASSERT_EQ(uploads + (c.uploaded ? 1 : 0), u.messenger->uploads.size());
    if (c.uploaded) {
      const SendMessageParam_s& up = u.messenger->uploads.back();
      EXPECT_EQ(1, up.isEncrypted);
      // An encrypted file uploads as type 6, where the plain picture in the earlier test used 2.
      EXPECT_EQ(6, up.uploadFileType);
      EXPECT_FALSE(up.fileKey.IsEmpty());
      // The key information in the message and in the upload must be the same, since the receiver
      // opens the uploaded file with what the message tells him.
      EXPECT_EQ(fileKeyInfo(stored->m_e2ePayload), up.fileKeyInfo);
      EXPECT_EQ(1, stored->PeekFile()->GetState());
      EXPECT_EQ(up.messageId, result.s[1]);
    } else {
      // The file stays in state 13, the state of a complete local file; with an upload it is in
      // state 1.
      EXPECT_EQ(13, stored->PeekFile()->GetState());
    }
  }
}

TEST_F(MessengerSendTest, AnEncryptedPictureCarriesItsPreviewUnderTheFileKey) {
  MessengerUser& u = Started("e2epreview", true);
  ASSERT_NE(nullptr, WithConversationKey(u, peer_));
  // The first byte is not ASCII, so the preview must be handled as bytes and not as text. The hex
  // escape ends before the P, which is no hex digit.
  const std::string preview = "\x89PNG preview of the picture";
  // A picture type with a preview format and the file extension it leads to: 4 gives png, 1 jpg
  // and 5 gif. The unknown format 9 has no extension, but its preview is still carried. The last
  // case is 61441 bytes, one more than 60 times 1024, and is dropped.
  struct Case {
    int32_t type, format;
    const char* extension;
    int32_t length;  // 0: the preview's own
    bool carried;
  } cases[] = {
      {5, 4, "png", 0, true},
      {1, 1, "jpg", 0, true},
      {6, 5, "gif", 0, true},
      {1, 9, "", 0, true},
      // Too large for a preview (the service layer's limit): the picture goes without one.
      {1, 1, "", 61441, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type * 100 + c.format);
    const std::string bytes = c.length != 0 ? std::string(static_cast<size_t>(c.length), 'p') : preview;
    SendMessageRequest_s r = Text(peer_, L"");
    r.type = c.type;
    r.isE2E = 1;
    r.localPath = W(SizedFile("preview-" + std::to_string(c.type) + ".img", 4000));
    // The request only points at the bytes, so the string has to stay alive until the send has
    // returned.
    r.previewData = reinterpret_cast<const uint8_t*>(bytes.data());
    r.previewLength = static_cast<int32_t>(bytes.size());
    r.previewFormat = c.format;
    SendMessageResult_s result;
    ASSERT_EQ(0, Send(u, r, result));
    COrvaMessage* stored = Stored(u, peer_, result.s[1]);
    ASSERT_NE(nullptr, stored);
    ASSERT_FALSE(u.messenger->uploads.empty());
    EXPECT_EQ(c.extension, std::string(previewExtension(stored->m_e2ePayload).view()));
    if (c.carried) {
      // Opening the preview with the key of this message's own upload also shows that the two were
      // not encrypted under different keys.
      EXPECT_EQ(bytes, OpenedPreview(stored, u.messenger->uploads.back()));
    } else {
      EXPECT_TRUE(encryptedPreview(stored->m_e2ePayload).IsEmpty());
    }
  }
  // The plain content of the preview must not turn up in the log, whichever case ran.
  EXPECT_EQ(0, tqn::test::count_in_log("preview of the picture"));
}

// ---- stickers

TEST_F(MessengerSendTest, ASentStickerIsBoundToItsShareInformationAndReachesTheStickerManager) {
  MessengerUser& u = Started("sticker");
  StickerResults stickers;
  // The manager is called from within the send, so it has to be registered before.
  u.messenger->SetPrivateStickerListener(&stickers);
  SendMessageRequest_s r = Text(peer_, L"");
  r.type = 1;
  // Share source 3 is a sticker. It is sent as a picture message of type 1, and only this number
  // leads its results to the sticker manager.
  r.share.sourceKind = 3;
  r.share.webFileId = L"sticker-7";
  r.share.targetSessionId = peer_;
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, r, result));
  COrvaMessage* stored = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, stored);
  ASSERT_NE(nullptr, stored->PeekFile());
  // The two pointers are compared, so the file must refer to the very object the data holds and
  // not to a copy. The next line rules out that both are null.
  EXPECT_EQ(Data(u)->GetFileShareInfo(L"sticker-7", 1024), stored->PeekFile()->GetShareInfo());
  EXPECT_NE(nullptr, stored->PeekFile()->GetShareInfo());
  EXPECT_EQ(std::vector<std::string>{"notice " + U8(peer_) + "|" + U8(result.s[1])}, stickers.calls);
  // The share's result goes to the sticker manager, not to the user interface's share slots;
  // a second result finds nothing.
  stickers.calls.clear();
  // Two results for one share: the first is reported and uses up the record, so the failure after
  // it must leave no trace in the list.
  u.messenger->CompleteFileShareMessage(result.s[1], stored, 1);
  u.messenger->CompleteFileShareMessage(result.s[1], stored, 0);
  EXPECT_EQ(std::vector<std::string>{"sent 1/5 " + U8(result.s[3]) + "|0|" + U8(peer_) + "|" + U8(result.s[1])},
            stickers.calls);
  EXPECT_TRUE(ui_.shares.empty());
  EXPECT_EQ(2, stored->GetMessageState());
  // A failed one reports -1 without where it went; without the manager nothing breaks.
  ASSERT_EQ(0, Send(u, r, result));
  stored = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, stored);
  stickers.calls.clear();
  u.messenger->CompleteFileShareMessage(result.s[1], stored, 0);
  EXPECT_EQ(std::vector<std::string>{"sent 1/5 " + U8(result.s[3]) + "|-1||"}, stickers.calls);
  // With no manager registered the result has nobody to go to, but the share must still be
  // forgotten, as the check on the tracker shows.
  u.messenger->SetPrivateStickerListener(nullptr);
  ASSERT_EQ(0, Send(u, r, result));
  stored = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, stored);
  u.messenger->CompleteFileShareMessage(result.s[1], stored, 0);
  EXPECT_FALSE(u.messenger->IsFileShareMessageTracked(result.s[1], peer_));
  // Sign-off forgets the manager (the application hands it over again at every sign-in).
  u.messenger->SetPrivateStickerListener(&stickers);
  // The messenger keeps only a pointer, and the sign-off clears it, so the manager may go away
  // afterwards without being called again.
  u.messenger->SignOff();
  EXPECT_EQ(nullptr, u.messenger->GetPrivateStickerListener());
}

TEST_F(MessengerSendTest, ALocalFileStartsAsACompleteLocalFile) {
  MessengerUser& u = Started("complete");
  SendMessageRequest_s r = Text(peer_, L"");
  r.type = 10;
  r.localPath = W(SizedFile("complete.bin", 300));
  u.messenger->refuseUpload = true;
  PreparedSendMessage_s prepared;
  r.share.sourceKind = 0;
  u.Use();
  // Called directly, which leaves out the rest of the send: no message is made and no upload
  // begins. The file is seen as it is before its first upload, in state 13, with all 300 bytes
  // counted as transferred.
  ASSERT_EQ(0, u.messenger->MakeSendingFile(r, prepared));
  ASSERT_NE(nullptr, prepared.attachment);
  EXPECT_EQ(13, prepared.attachment->GetState());
  EXPECT_TRUE(prepared.attachment->IsDownloaded());
  EXPECT_EQ(300u, prepared.attachment->GetTransferredSize());
  // No message took over the attachment, so the prepared send has to release it.
  prepared.Release();
}

// ---- delivery results: the owners an id can stand for

TEST_F(MessengerSendTest, ADeliveredKeyRequestAnswersTheKeyOnlyWhenNoDeviceGotIt) {
  MessengerUser& u = Started("keyreq", true);
  u.client->connectionState = 1;
  auto* e2e = u.messenger->member_as<CMSGE2EContext>(M::E2EContext);
  ASSERT_NE(nullptr, e2e);
  // The sent count as the server gives it, and whether the key counts as answered. "0" and an
  // empty text both mean that no device got the request, so waiting for an answer would be
  // pointless; "3" leaves the request open.
  struct Case {
    const wchar_t* sentCount;
    bool answered;
  } cases[] = {{L"0", true}, {L"", true}, {L"3", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.sentCount));
    const Jvt::CStringW id = W("ka-" + std::to_string(++n));
    const std::string key = "key-" + std::to_string(n);
    u.client->messageIds = {id};
    // An ordinary text puts the id on the wire. It also leaves a stored message under the same id,
    // which later shows that the ordinary road was not taken.
    ASSERT_EQ(0, Send(u, Text(peer_)));
    SentE2EAction action;
    action.target = peer_;
    action.body.bodyKind = 1;
    actionType(action.body) = kE2Ev2KeyRequest;
    keyId(action.body) = key.c_str();
    // Entered by hand under the id of the text, so the acknowledgement could belong to either. The
    // context is asked first and wins.
    e2e->sentActions[id] = action;
    ui_.states.clear();
    static_cast<IOrvaMMXmppSink&>(*u.messenger).OnMessageSent(id, L"5", L"4", c.sentCount);
    EXPECT_EQ(c.answered ? 1 : 0, u.messenger->count("E2Ev2_KeyResponsed(" + key + ",0,,1)"));
    EXPECT_EQ(0u, e2e->sentActions.count(id));
    // The context claimed the id: the ordinary road is not taken.
    EXPECT_TRUE(ui_.states.empty());
    // Still on its way: the acknowledgement was used up by the key request and did not mark the
    // message as sent.
    EXPECT_EQ(1, Stored(u, peer_, id)->GetMessageState());
  }
  // Each of the two unanswered keys was reported once, counted again after the last case to show
  // that nothing was added later.
  EXPECT_EQ(2, u.messenger->count("E2Ev2_KeyResponsed(key-1,0,,1)") + u.messenger->count("E2Ev2_KeyResponsed(key-2,0,,1)"));
}

TEST_F(MessengerSendTest, AnIdOfNoMessageIsAnInvitationSentAsAMessage) {
  MessengerUser& u = Started("inviteack", true);
  // An invitation goes on the wire and is never kept: its id names no message.
  SendMessageRequest_s r = InvitationOnAKey(u, L"call-1", L"invitation", L"invitation");
  ASSERT_EQ(0, Send(u, r));
  ui_.calls.clear();
  auto& sink = static_cast<IOrvaMMXmppSink&>(*u.messenger);
  sink.OnMessageSent(L"call-1", L"5", L"4", L"1");
  // With no stored message under the id, the acknowledgement goes to the channel listener as a
  // sent invitation with the code 0. The chat's own notices and the recent chat stay untouched.
  EXPECT_EQ(std::vector<std::string>{"OnInviteSent(0,call-1)"}, notifications_.listener.calls);
  EXPECT_TRUE(ui_.calls.empty());
  EXPECT_EQ(0, u.messenger->count("SetRecentChat(" + U8(peer_) + ",1)"));
  // Lost: 10.
  notifications_.listener.calls.clear();
  // This id was never sent in the test. That it names no message is enough to treat the loss as
  // one of an invitation, and the listener gets the code 10.
  sink.OnMessageSendFailed(peer_, L"call-2");
  EXPECT_EQ(std::vector<std::string>{"OnInviteSent(10,call-2)"}, notifications_.listener.calls);
  EXPECT_TRUE(ui_.calls.empty());
}

TEST_F(MessengerSendTest, AnOrdinaryDeliveryIsCountedAndSyncsItsFileUnlessVoiceOrEncrypted) {
  MessengerUser& u = Started("metrics", true);
  u.client->connectionState = 1;
  // The message type, whether it is encrypted, the entry expected from the metrics and whether the
  // file's information is fetched. Type 2 has a file too but is not synced, and neither is an
  // encrypted one.
  struct Case {
    int32_t type;
    bool encrypted;
    const char* counted;
    bool synced;
  } cases[] = {
      {0, false, "0|plain", false},   // no file
      {1, false, "1|plain", true},    // a picture
      {10, false, "10|plain", true},  // a file
      {2, false, "2|plain", false},   // a voice message
      {10, true, "10|e2e", false},    // an encrypted file
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + (c.encrypted ? " encrypted" : ""));
    SendMessageRequest_s r = Text(peer_, c.type == 0 ? L"hello" : L"");
    r.type = c.type;
    if (c.type != 0) r.localPath = W(SizedFile("m-" + std::to_string(++n) + ".bin", 100));
    SendMessageResult_s result;
    ASSERT_EQ(0, Send(u, r, result));
    COrvaMessage* stored = Stored(u, peer_, result.s[1]);
    ASSERT_NE(nullptr, stored);
    const std::string webFileId = "wf-" + U8(result.s[1]);
    // The uploads never finish here, so the storage id that a finished one would bring is set by
    // hand. A text has no file and skips this.
    if (IOrvaFile* file = stored->PeekFile()) file->SetWebFileId(W(webFileId));
    // Marked after the send, so that the send runs without encryption and only the delivery sees
    // an encrypted message.
    if (c.encrypted) stored->m_flags |= MessageFlag_E2E;
    // A text went on the wire with the send itself. Sending it again here would leave two waits
    // for one message.
    if (c.type != 0) {
      // The upload ended: the message goes on the wire.
      u.client->messageIds = {result.s[1]};
      ASSERT_EQ(0, u.wrapper()->SendIM(stored, Data(u)));
    }
    broker_.counted.clear();
    contents_.synced.clear();
    static_cast<IOrvaMMXmppSink&>(*u.messenger).OnMessageSent(result.s[1], L"5", L"4", L"1");
    EXPECT_EQ(2, stored->GetMessageState());
    EXPECT_EQ(std::vector<std::string>{c.counted}, broker_.counted);
    EXPECT_EQ(c.synced ? std::vector<std::string>{webFileId} : std::vector<std::string>{}, contents_.synced);
  }
  EXPECT_TRUE(notifications_.listener.calls.empty());
}

TEST_F(MessengerSendTest, ASyncedGroupWithMembersLetsAPendingCertificateRequestGo) {
  MessengerUser& u = Started("certwait");
  const Jvt::CStringW withSession = L"gs@conference.core.invalid";
  const Jvt::CStringW without = L"gn@conference.core.invalid";
  for (const Jvt::CStringW& g : {withSession, without}) {
    ASSERT_NE(nullptr, Data(u)->AddOrUpdateGroup(u.jid, g, L"G", L"1", 0, 0));
    ASSERT_TRUE(Data(u)->AddGroupMember(g, peer_));
  }
  // Sending to the first group is what makes sure it has a session. The second group must have
  // none, so one that came with adding the group is removed below.
  ASSERT_EQ(0, Send(u, Text(withSession)));  // the group's chat session exists from here
  ASSERT_NE(nullptr, Data(u)->FindChatSessionByID(withSession));
  if (Data(u)->FindChatSessionByID(without) != nullptr) {
    ASSERT_TRUE(Data(u)->RemoveSession(without));
  }
  ASSERT_EQ(nullptr, Data(u)->FindChatSessionByID(without));
  u.messenger->PendingCertRequestGroups() = {withSession, without, L"other@conference.core.invalid"};
  tqn::test::log_capture log;
  auto& sink = static_cast<IOrvaMMXmppSink&>(*u.messenger);
  // Called twice: the first call lets the request go and takes the group off the list, and the
  // second finds nothing waiting. The session is therefore activated once.
  sink.OnMUCGroupInfoSynced(withSession);
  sink.OnMUCGroupInfoSynced(withSession);
  EXPECT_EQ(1, u.messenger->count("NotifySessionAsActive(" + U8(withSession) + ")"));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::OnMUCGroupInfoSynced] find pending cert request. GroupID:" +
                                      U8(withSession)));
  // Without a session the request cannot go; the group leaves the list all the same.
  sink.OnMUCGroupInfoSynced(without);
  EXPECT_EQ(0, u.messenger->count("NotifySessionAsActive(" + U8(without) + ")"));
  EXPECT_EQ(1u, log.count("ERROR", "[COrvaMessenger::OnMUCGroupInfoSynced] groupId:" + U8(without) + " error happened."));
  // Both synced groups are gone from the list, the one that worked and the one that did not. The
  // third was never synced and must still wait.
  EXPECT_EQ(std::vector<Jvt::CStringW>{L"other@conference.core.invalid"}, u.messenger->PendingCertRequestGroups());
  // Announced once for each of the three calls, whatever became of the waiting request.
  EXPECT_EQ(3, ui_.count("NotifyGroupInfoSynced"));
}

// ---- system messages

TEST_F(MessengerSendTest, AGroupEntryForAGroupWithoutSessionIsHeldBackAndItsMembersAsked) {
  MessengerUser& u = Started("heldback");
  u.client->connectionState = 1;
  const Jvt::CStringW group = L"unknown@conference.core.invalid";
  IOrvaMessenger& table = *u.messenger;
  ui_.calls.clear();
  Jvt::CStringW id;
  // Marks where the client's calls of the sign-in end, so that only requests made by the insertion
  // are searched.
  const size_t before = u.client->calls.size();
  // The insertion answers true and gives an id although the entry is not shown yet, so the caller
  // cannot tell from the answer that it is held back.
  ASSERT_TRUE(table.InsertSystemMessage(group, peer_, L"joined", Jvt::Time::MM_Now(), 51, 0, id, 0, 0));
  EXPECT_FALSE(id.IsEmpty());
  EXPECT_EQ(0, ui_.count("Indicate_NewMessageReceived"));
  // Held back until the group is known: no notice yet, its members asked for.
  const std::vector<std::string> asked(u.client->calls.begin() + static_cast<std::ptrdiff_t>(before),
                                       u.client->calls.end());
  EXPECT_EQ(1, std::count(asked.begin(), asked.end(), "Group.RequestMemberList " + U8(group) + "|0|0"));
}

// ---- resending with a conversation key

TEST_F(MessengerSendTest, EncryptedResendsEncodeAgainAndGoOut) {
  MessengerUser& u = Started("e2eresend", true);
  ASSERT_NE(nullptr, WithConversationKey(u, peer_));
  u.client->connectionState = 1;
  auto& sink = static_cast<IOrvaChatSessionSink&>(*u.messenger);
  // A failed encrypted text: encoded again from the plain body and resent.
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, Text(peer_), result));
  COrvaMessage* text = Stored(u, peer_, result.s[1]);
  ASSERT_NE(nullptr, text);
  IOrvaChatSession* session = Data(u)->FindChatSessionByID(peer_);
  // The text went out plain and is marked as encrypted only now, so the payload checked below can
  // come from the resend alone.
  text->m_flags |= MessageFlag_E2E;
  text->SetMessageState(4);
  const int resends = u.client->Count("IM.Resend");
  EXPECT_TRUE(sink.ResendPendingMessageForSession(session, result.s[1], L"plain again"));
  EXPECT_EQ(1, text->GetMessageState());
  EXPECT_EQ(resends + 1, u.client->Count("IM.Resend"));
  // The new payload holds a ciphered text, made from the plain body handed to the resend and not
  // from the one sent first.
  EXPECT_EQ(kE2Ev2CipheredText, actionType(text->m_e2ePayload));
  EXPECT_EQ(1, SendInfoFlag(u, result.s[1]));

  // An encrypted file message of the type whose send and upload failed.
  auto failedFile = [&](int32_t type, const std::string& name) -> COrvaMessage* {
    SendMessageRequest_s r = Text(peer_, L"");
    r.type = type;
    r.localPath = W(SizedFile(name, 5000));
    EXPECT_EQ(0, Send(u, r, result));
    COrvaMessage* m = Stored(u, peer_, result.s[1]);
    if (m == nullptr || m->PeekFile() == nullptr) return nullptr;
    m->m_flags |= MessageFlag_E2E | MessageFlag_E2EFileKey;
    m->SetMessageState(4);
    m->PeekFile()->SetState(4);
    return m;
  };
  // A failed encrypted file: a new file key, the upload again, encrypted.
  COrvaMessage* file = failedFile(10, "e2e-resend.bin");
  ASSERT_NE(nullptr, file);
  size_t uploads = u.messenger->uploads.size();
  // A file is not resent on the wire but uploaded again. The upload must carry the same key
  // information as the message, or the receiver could not open the file.
  EXPECT_TRUE(sink.ResendPendingMessageForSession(session, result.s[1], L""));
  ASSERT_EQ(uploads + 1, u.messenger->uploads.size());
  EXPECT_EQ(1, u.messenger->uploads.back().isEncrypted);
  EXPECT_FALSE(u.messenger->uploads.back().fileKey.IsEmpty());
  EXPECT_EQ(fileKeyInfo(file->m_e2ePayload), u.messenger->uploads.back().fileKeyInfo);
  EXPECT_EQ(1, file->GetMessageState());
  EXPECT_EQ(1, file->PeekFile()->GetState());

  // A failed encrypted picture: uploaded again with a new preview under the new key.
  COrvaMessage* picture = failedFile(1, "e2e-resend.jpg");
  ASSERT_NE(nullptr, picture);
  const std::string bytes = "resent preview bytes";
  // The preview points into the string above it, which lives until the end of the test. Format 4
  // gives the extension png, as in the table of previews.
  const ImagePreview_s preview{reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), 4};
  uploads = u.messenger->uploads.size();
  EXPECT_TRUE(sink.ResendPendingE2EImageMessage(session, result.s[1], L"a picture", preview));
  ASSERT_EQ(uploads + 1, u.messenger->uploads.size());
  EXPECT_EQ(6, u.messenger->uploads.back().uploadFileType);
  // The preview opens with the key of the newest upload, which shows that it was encrypted anew
  // and not taken over from an earlier attempt.
  EXPECT_EQ(bytes, OpenedPreview(picture, u.messenger->uploads.back()));
  EXPECT_EQ("png", std::string(previewExtension(picture->m_e2ePayload).view()));
  EXPECT_EQ(L"a picture", picture->m_e2eSendBody);
  EXPECT_EQ(1, picture->GetMessageState());
}

TEST_F(MessengerSendTest, AnEncryptedPictureResendInAGroupIAmNotInChangesNothing) {
  MessengerUser& u = Started("e2eleft", true);
  const Jvt::CStringW group = L"gp@conference.core.invalid";
  IOrvaGroup* known = Data(u)->AddOrUpdateGroup(u.jid, group, L"G", L"1", 0, 0);
  ASSERT_NE(nullptr, known);
  ASSERT_TRUE(Data(u)->AddGroupMember(group, peer_));
  ASSERT_FALSE(known->AmIInGroup());
  SendMessageRequest_s pic = Text(group, L"");
  pic.type = 1;
  pic.localPath = W(SizedFile("left.jpg", 5000));
  SendMessageResult_s result;
  ASSERT_EQ(0, Send(u, pic, result));
  COrvaMessage* picture = Stored(u, group, result.s[1]);
  ASSERT_NE(nullptr, picture);
  picture->m_groupJid = group;
  picture->m_flags |= MessageFlag_E2E | MessageFlag_E2EFileKey;
  picture->SetMessageState(5);
  const size_t uploads = u.messenger->uploads.size();
  ui_.states.clear();
  const uint8_t bytes[] = {1, 2};
  auto& sink = static_cast<IOrvaChatSessionSink&>(*u.messenger);
  // As with texts, the answer is true and one notice with 0 goes out, while the message stays in
  // state 5 and no upload starts.
  EXPECT_TRUE(sink.ResendPendingE2EImageMessage(Data(u)->FindChatSessionByID(group), result.s[1], L"p",
                                                ImagePreview_s{bytes, sizeof bytes, 1}));
  EXPECT_EQ(5, picture->GetMessageState());
  EXPECT_EQ(uploads, u.messenger->uploads.size());
  EXPECT_EQ(std::vector<std::string>{U8(group) + "|" + U8(result.s[1]) + "|0"}, ui_.states);
}

}  // namespace
}  // namespace send_test
}  // namespace ns_orva_messager
