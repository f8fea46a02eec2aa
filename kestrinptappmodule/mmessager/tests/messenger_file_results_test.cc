// The messenger as the web file service's sink and as the receiver of the file web-service
// results: uploads that send their messages or queue them, downloads that complete attachments
// and web files, deletions that revoke every carrying message before any local deletion, updates
// that edit the carrying messages, shares that bind and send the waiting message, and the small
// results (attachment infos, unshare, rename, searches, the cloud-drive picker's answer).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "kestrinptappmodule/mmessager/testing/PumpUntil.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/file_list.h"
#include "outside/xenlink/xmpp_records.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace file_results_test {
namespace {

using M = MessengerMember;
using testing::MessengerUser;
using testing::SizedFile;

std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s)); }

// The two peers sort as b before c. The update test relies on that to tell the data's order by
// session id from the order in which messages were made.
constexpr const wchar_t* kPeer = L"b@core.invalid";
constexpr const wchar_t* kOther = L"c@core.invalid";

// The user interface with the file slots' arguments kept, in one list with the wire sends
// ("slot|args..." and "wire|...").
class FileUI : public testing::RecordingMessengerUI {
 public:
  // Keeps a reference to a list owned by the fixture. The wire hook, the content manager and the
  // sticker listener write to the same list, which is how tests can compare the order of events
  // across them.
  explicit FileUI(std::vector<std::string>& events) : events(events) {}
  void UI_Slot070(const Jvt::CStringW& s, const Jvt::CStringW& m, int32_t r) override {
    events.push_back("70|" + U8(s) + "|" + U8(m) + "|" + std::to_string(r));
  }
  // The transfer parameters are not recorded; the entry holds just the message's key and the
  // result.
  void UI_Slot083(const FileTransferParam_s&, const SessionMessageKey_s& key, int32_t r) override {
    events.push_back("83|" + U8(key.sessionId) + "|" + U8(key.messageId) + "|" + std::to_string(r));
  }
  void UI_Slot095(const Jvt::CStringW& q, const Jvt::CStringW& f, int32_t r) override {
    events.push_back("95|" + U8(q) + "|" + U8(f) + "|" + std::to_string(r));
  }
  void UI_Slot096(const Jvt::CStringW& q, const Jvt::CStringW& f, const Jvt::CStringW&, const Jvt::CStringW& s,
                  const Jvt::CStringW& m, int32_t status) override {
    events.push_back("96|" + U8(q) + "|" + U8(f) + "|" + U8(s) + "|" + U8(m) + "|" + std::to_string(status));
  }
  void UI_Slot099(const Jvt::CStringW& q, const Jvt::CStringW& f, int32_t r) override {
    events.push_back("99|" + U8(q) + "|" + U8(f) + "|" + std::to_string(r));
  }
  void UI_Slot100(const Jvt::CStringW& q, const Jvt::CStringW& f, int32_t r) override {
    events.push_back("100|" + U8(q) + "|" + U8(f) + "|" + std::to_string(r));
  }
  void UI_Slot106(int32_t r, const Jvt::CStringW& q, const Jvt::CStringW& f, const Jvt::CStringW& n) override {
    events.push_back("106|" + std::to_string(r) + "|" + U8(q) + "|" + U8(f) + "|" + U8(n));
  }
  void UI_Slot110(const Jvt::CStringW& s, const Jvt::CStringW& m) override {
    events.push_back("110|" + U8(s) + "|" + U8(m));
  }
  // Appends one "session/message" part per key in the order received, so a test sees the order of
  // the carriers as well as their number.
  void UI_Slot112(const Jvt::CStringW& q, const Jvt::CStringW& f, int32_t r,
                  const std::vector<SessionMessageKey_s>& keys) override {
    std::string e = "112|" + U8(q) + "|" + U8(f) + "|" + std::to_string(r);
    for (const auto& k : keys) e += "|" + U8(k.sessionId) + "/" + U8(k.messageId);
    events.push_back(e);
  }
  // Records the size of the result list and not its contents. A test that needs the hits
  // themselves has to keep the list as slot 155 does with its info.
  void UI_Slot114(const Jvt::CStringW& q, int32_t r, const std::vector<FileContentSearchResult_s>& l) override {
    events.push_back("114|" + U8(q) + "|" + std::to_string(r) + "|" + std::to_string(l.size()));
  }
  void UI_Slot115(const Jvt::CStringW& q, int32_t r, const std::vector<ContentSearchResult_s>& l) override {
    events.push_back("115|" + U8(q) + "|" + std::to_string(r) + "|" + std::to_string(l.size()));
  }
  void UI_Slot155(const Jvt::CStringW& context, const IntegrationFileInfo& info) override {
    events.push_back("155|" + U8(context) + "|" + std::to_string(info.type));
    // The event text holds only the context and the type. The whole info is kept for checks of the
    // name, id, address and size, and the next call overwrites it.
    lastIntegration = info;
  }
  void UI_Slot158(const Jvt::CStringW& q, const Jvt::CStringW& f, int32_t r) override {
    events.push_back("158|" + U8(q) + "|" + U8(f) + "|" + std::to_string(r));
  }
  std::vector<std::string>& events;
  IntegrationFileInfo lastIntegration;
};

// The file content manager's syncs ("sync|id|reason", "sticker-sync|id").
class SyncRecordingContentMgr : public MSGFileContentMgr {
 public:
  explicit SyncRecordingContentMgr(std::vector<std::string>& events) : events(events) {}
  using MSGFileContentMgr::SyncFileInfoByFileID;
  // Records the request instead of sending it and always reports success, with the same made-up
  // request id each time. The number at the end of the event is the reason passed by the caller,
  // and tests use it to tell the syncs apart.
  bool SyncFileInfoByFileID(const Jvt::CStringW& id, Jvt::CStringW* reqId, int32_t reason) override {
    if (reqId != nullptr) *reqId = L"sync-1";
    events.push_back("sync|" + U8(id) + "|" + std::to_string(reason));
    return true;
  }
  bool SyncPrivateStickerFileByFileID(const Jvt::CStringW& id, Jvt::CStringW*) override {
    events.push_back("sticker-sync|" + U8(id));
    return true;
  }
  std::vector<std::string>& events;
};

// The private-sticker listener: "slot|source|kind|result|file id".
class StickerEvents : public StickerOperationCallBack {
 public:
  explicit StickerEvents(std::vector<std::string>& events) : events(events) {}
  // The file id sits in a different member depending on the kind: kind 2 has it in newSticker, the
  // others in sticker. The result code is read from sticker in both cases. An upload thus gives
  // "sticker-upload|1|2|0|web-s": source 1, kind 2, code 0.
  void Keep(const char* slot, const FileTransferEventInfo& e) {
    const Jvt::CStringW id = e.kind == 2 ? e.newSticker.text1 : e.sticker.text1;
    events.push_back(std::string("sticker-") + slot + "|" + std::to_string(e.source) + "|" + std::to_string(e.kind) +
                     "|" + std::to_string(e.sticker.code) + "|" + U8(id));
  }
  void OnFetchStickersResp(const FileTransferEventInfo& e) override { Keep("fetch", e); }
  void OnUploadStickerResp(const FileTransferEventInfo& e) override { Keep("upload", e); }
  void OnSetStickerResp(const FileTransferEventInfo& e) override { Keep("set", e); }
  void OnDiscardStickerResp(const FileTransferEventInfo& e) override { Keep("discard", e); }
  void OnSendStickerResp(const FileTransferEventInfo& e) override { Keep("send", e); }
  void OnDownloadStickerResp(const FileTransferEventInfo& e) override { Keep("download", e); }
  void OnStickerNoticeTexts(const Jvt::CStringW&, const Jvt::CStringW&) override {}
  std::vector<std::string>& events;
};

// Drives the messenger through its public result calls and compares one list of events. A user is
// made by Started, a file message by SentFile or UploadedPicture, and the service's answer is then
// given by hand through Sink.
class FileResultsTest : public testing::MessengerFixture {
 protected:
  void SetUp() override { UseFakeClock(true); }

  // The order matters: the crypto utility and the content manager are put in place before Start,
  // while the UI, the sticker listener and the wire hook need the messenger and client that exist
  // after it.
  MessengerUser& Started(const std::string& name, bool withCrypto = true) {
    Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
    MessengerUser& u = AddUser(name);
    // Without this the user runs with no crypto utility, which the cloud-drive test uses to see a
    // file name arrive undecoded.
    if (withCrypto) u.util.cryptoUtil = crypto_.get();
    u.fileContentMgr = &contents_;
    u.Start();
    u.messenger->SetMsgUI(&ui_);
    u.messenger->SetPrivateStickerListener(&stickers_);
    // One hook sees every message that goes out and sorts it by its contents: a revoke target
    // makes it a revoke, an edit target an edit, and anything else is an ordinary message. In the
    // last case the two file ids are recorded side by side.
    u.client->onSend = [this](const tqn_xmpp::XmppMessageData& msg, bool) {
      if (!msg.revoke.messageId.IsEmpty()) {
        events_.push_back("wire-revoke|" + U8(msg.revoke.messageId));
      } else if (!msg.edit.messageId.IsEmpty()) {
        events_.push_back("wire-edit|" + U8(msg.edit.messageId) + "|" + U8(msg.edit.fileId) + "|" +
                          U8(msg.edit.newBody));
      } else {
        events_.push_back("wire|" + U8(msg.messageId) + "|" + U8(msg.fileWebId) + "|" + U8(msg.fileStorageId));
      }
    };
    for (const wchar_t* jid : {kPeer, kOther}) {
      BuddyInfo_s buddy;
      buddy.jid = jid;
      // This function returns a reference, so it cannot use ASSERT, which needs a void function. A
      // failure here is recorded and the set-up goes on.
      EXPECT_NE(nullptr, Data(u)->AddOrUpdateBuddy(buddy, 0, 0, 0));
    }
    // Waits until the send infos are loaded, because later checks read a message's send flag from
    // them.
    EXPECT_TRUE(testing::SendInfosLoaded(*loop, *Data(u)));
    return u;
  }
  static COrvaMessengerData* Data(MessengerUser& u) { return u.messenger->member_as<COrvaMessengerData>(M::MessengerData); }
  static COrvaFileTransferManager* Transfers(MessengerUser& u) {
    return u.messenger->member_as<COrvaFileTransferManager>(M::FileTransferManager);
  }
  static COrvaAutoRequestHelper* Queue(MessengerUser& u) {
    return u.messenger->member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper);
  }
  static KV_webservice::IOrvaFileServiceSink& Sink(MessengerUser& u) { return *u.messenger; }
  // A transfer of a web file (its content when `content`) registered under the request id.
  static void WebFileTransfer(MessengerUser& u, const wchar_t* requestId, const wchar_t* fileId, int64_t size,
                              int32_t content) {
    // Registers the transfer that a later result looks up by the same request id. The content
    // value becomes isDownload: 1 for a content download, 0 for an update.
    FileTransferParam_s param;
    param.fileId = fileId;
    param.isDownload = content;
    param.size = size;
    Transfers(u)->AddTransfer(requestId, param, static_cast<uint64_t>(size));
  }
  static COrvaMessage* Stored(MessengerUser& u, const Jvt::CStringW& session, const Jvt::CStringW& id) {
    // Gives null both when the message is not found and when it is of another class, so tests
    // check the pointer before they read from it.
    return dynamic_cast<COrvaMessage*>(Data(u)->FindMessage(session, id));
  }
  // A message with an attachment sent to the session: its id (the upload's request id is
  // the last upload's "up-N").
  Jvt::CStringW SentFile(MessengerUser& u, const Jvt::CStringW& session, int32_t type, const std::string& name) {
    // Goes through the messenger's normal send call, which starts an upload of a 4096-byte file.
    // The message is not on the wire when this returns; that needs the upload's result.
    SendMessageRequest_s r;
    r.sessionId = session;
    r.type = type;
    r.localPath = W(SizedFile(name, 4096));
    SendMessageResult_s result;
    u.Use();
    EXPECT_EQ(0, static_cast<IMUCSink&>(*u.messenger).SendMessageInput(result, r));
    // The send call returns several texts, and index 1 is the new message's id.
    return result.s[1];
  }
  static Jvt::CStringW LastUpload(MessengerUser& u) {
    // The id is derived from the number of uploads so far: after the third it is "up-3". It
    // therefore has to be read before another file is sent.
    return W("up-" + std::to_string(u.messenger->uploads.size()));
  }
  // A picture to the session, uploaded as the web file: its id; the message got a server time.
  Jvt::CStringW UploadedPicture(MessengerUser& u, const Jvt::CStringW& session, const wchar_t* webFileId,
                                const std::string& name) {
    // Sends a picture and at once reports its upload as successful, which ties the message to the
    // web file. Calling it twice with the same web file id gives two carriers of one file.
    const Jvt::CStringW id = SentFile(u, session, 1, name);
    EXPECT_EQ(0, Sink(u).MM_OnUploadFile(LastUpload(u), 0, W("obj-" + name), webFileId, 4096));
    // Sets the server time by hand, since no server in the test confirms the message.
    if (COrvaMessage* m = Stored(u, session, id)) m->m_serverTime = L"1000";
    return id;
  }
  // Filters by the beginning of the text, so the prefix "wire" also matches "wire-revoke" and
  // "wire-edit" entries.
  std::vector<std::string> Events(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : events_)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }

  // Declared before the three recorders because they bind a reference to it when they are
  // constructed, and members are initialised in order of declaration.
  std::vector<std::string> events_;
  FileUI ui_{events_};
  SyncRecordingContentMgr contents_{events_};
  StickerEvents stickers_{events_};
  std::shared_ptr<Jvt::IOrvaCryptoUtil> crypto_ = outside::jvt::testing::new_crypto_util();
};

// ---- uploads

TEST_F(FileResultsTest, UploadResultsTheQueueOwnsOrNobodyKnowsStopEarly) {
  // An upload result can belong to the automatic request queue, to a transfer, or to nobody. The
  // first and the last must end before a message or the UI is touched.
  MessengerUser& u = Started("uploadowners");
  FileTransferParam_s param;
  param.fileId = L"kept.bin";
  param.file = new COrvaRawFile(Jvt::CStringW());
  Transfers(u)->AddTransfer(L"auto-1", param, 10);
  // The entry's presence under the request id is what marks the result as the queue's; the null
  // value is enough for that.
  Queue(u)->inflight[L"auto-1"] = nullptr;
  tqn::test::log_capture log;
  EXPECT_EQ(0, Sink(u).MM_OnUploadFile(L"auto-1", 0, L"obj", L"web-1", 10));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::MM_OnUploadFile] End, it's an auto-request"));
  // The transfer was registered under the same id and is still running, so the check for the queue
  // comes before the transfer manager is told of the result.
  EXPECT_EQ(1u, Transfers(u)->GetRunningTransferCount()) << "the transfer manager never saw it";
  EXPECT_EQ(0, Sink(u).MM_OnUploadFile(L"nobody", 0, L"obj", L"web-1", 10));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::MM_OnUploadFile] End, failed due to cannot find request from local"));
  EXPECT_TRUE(events_.empty());
  // The transfer's own end frees its file.
  Queue(u)->inflight.erase(L"auto-1");
  // With the queue's entry gone, the same call now reaches the transfer and ends it, which also
  // releases the file object made above.
  EXPECT_EQ(0, Sink(u).MM_OnUploadFile(L"auto-1", 0, L"obj", L"web-1", 10));
}

// A finished upload that belongs to no message becomes a web file of mine. Its download info is
// filled from the local copy, so the file need not be fetched again.
TEST_F(FileResultsTest, AnUploadWithoutMessageAddsTheWebFileWithItsDownloadInfo) {
  MessengerUser& u = Started("uploadweb");
  const std::string path = SizedFile("mine.png", 4096);
  struct Case {
    const wchar_t* request;
    const wchar_t* webFileId;
    bool sticker;
    const char* expected;
  } cases[] = {{L"up-web", L"web-w", false, "99|up-web|web-w|0"},
               {L"up-sticker", L"web-s", true, "sticker-upload|1|2|0|web-s"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.request));
    events_.clear();
    // The picture is made without a session and without a message id. It is handed to the transfer
    // and must not be deleted by the test.
    auto* picture = new COrvaPictureFile(Jvt::CStringW(), 1);
    picture->SetLocalPath(W(path));
    picture->SetFileSize(4096);
    picture->SetFileName(L"mine.png");
    FileTransferParam_s param;
    param.file = picture;
    param.fileId = L"mine.png";
    Transfers(u)->AddTransfer(c.request, param, 4096);
    // Tracking the request is the only difference between the two cases. It sends the result to
    // the sticker listener in place of slot 99.
    if (c.sticker) u.messenger->member_as<StickerReqTracker>(M::StickerReqTracker)->Track(c.request);
    EXPECT_EQ(0, Sink(u).MM_OnUploadFile(c.request, 0, L"obj", c.webFileId, 4096));
    EXPECT_EQ(std::vector<std::string>{c.expected}, events_);
    IOrvaFile* web = Data(u)->GetWebFileByID(c.webFileId);
    ASSERT_NE(nullptr, web);
    EXPECT_EQ(u.jid, web->GetOwnerJid());
    EXPECT_GT(web->GetTimestamp(), 0);
    COrvaFileDownloadInfo* info = Data(u)->GetFileDownloadInfo(c.webFileId);
    ASSERT_NE(nullptr, info);
    // The uploaded file already lies on disk, so the info starts out as downloaded: its path is
    // the local one, state 4, all 4096 bytes transferred, and the picture serves as its own
    // preview.
    EXPECT_EQ(W(path), info->localPath);
    EXPECT_EQ(1, info->isDownloaded);
    EXPECT_EQ(4, info->state);
    EXPECT_EQ(4096u, info->transferredSize);
    EXPECT_EQ(W(path), info->previewPath);
    EXPECT_EQ(1, info->isPreviewDownloaded);
  }
}

// The attachment is stored in the same way whether or not there is a connection; only the last
// step differs. Online the message goes to the wire, offline it waits as one more request in the
// queue.
TEST_F(FileResultsTest, AMessageUploadStoresBothIdsAndSendsTheMessageOrQueuesItOffline) {
  MessengerUser& u = Started("uploadmsg");
  for (bool connected : {true, false}) {
    SCOPED_TRACE(connected);
    events_.clear();
    u.client->connectionState = connected ? 1 : 0;
    const Jvt::CStringW id = SentFile(u, kPeer, 1, connected ? "on.jpg" : "off.jpg");
    // Counted after the send and before the upload result, so that the difference shows what the
    // result alone adds.
    const size_t queued = Queue(u)->requests.size();
    ASSERT_EQ(0, Sink(u).MM_OnUploadFile(LastUpload(u), 0, L"obj-key", L"web-file-1", 4096));
    COrvaMessage* m = Stored(u, kPeer, id);
    ASSERT_NE(nullptr, m);
    IOrvaFile* file = m->PeekFile();
    ASSERT_NE(nullptr, file);
    // An upload returns two ids and both must be kept: the object key becomes the message file id,
    // and the other the web file id by which later deletions, updates and downloads find the
    // message.
    EXPECT_EQ(L"obj-key", file->GetMessageFileId());
    EXPECT_EQ(L"web-file-1", file->GetWebFileId());
    EXPECT_EQ(4, file->GetState());
    EXPECT_EQ(1, m->GetMessageState());
    EXPECT_EQ(1, testing::SendInfoFlag(*Data(u), id));
    ASSERT_FALSE(events_.empty());
    // The UI hears of the finished upload as the first event, before the message itself goes out.
    EXPECT_EQ("83|" + U8(kPeer) + "|" + U8(id) + "|0", events_[0]);
    if (connected) {
      // The message carries both ids, the object key in the first file field and the web file id
      // in the second.
      EXPECT_EQ(std::vector<std::string>{"wire|" + U8(id) + "|obj-key|web-file-1"}, Events("wire"));
      EXPECT_EQ(queued, Queue(u)->requests.size());
    } else {
      EXPECT_TRUE(Events("wire").empty());
      EXPECT_EQ(queued + 1, Queue(u)->requests.size());
    }
    // The upload's transfer is over.
    EXPECT_FALSE(Transfers(u)->IsMessageFileTransferring(SessionMessageKey_s{id, kPeer}));
  }
}

// The attachment's type decides what a failed upload means. A raw file (type 10) fails its message
// and tells the UI, while a picture (type 1) is put into the queue to be tried again and nobody is
// told.
TEST_F(FileResultsTest, AFailedRawFileUploadFailsTheMessageAndAFailedPictureIsQueuedSilently) {
  MessengerUser& u = Started("uploadfail");
  u.client->connectionState = 1;
  const Jvt::CStringW raw = SentFile(u, kPeer, 10, "raw.bin");
  EXPECT_EQ(0, Sink(u).MM_OnUploadFile(LastUpload(u), 7, L"", L"", 1000));
  COrvaMessage* m = Stored(u, kPeer, raw);
  ASSERT_NE(nullptr, m);
  // The message goes to state 4 and its file to state 2. The size reported with the failure, 1000
  // of 4096 bytes, is kept as the amount transferred, and the send flag drops to 0.
  EXPECT_EQ(4, m->GetMessageState());
  EXPECT_EQ(2, m->PeekFile()->GetState());
  EXPECT_EQ(1000u, m->PeekFile()->GetTransferredSize());
  EXPECT_EQ(0, testing::SendInfoFlag(*Data(u), raw));
  EXPECT_EQ(std::vector<std::string>{"83|" + U8(kPeer) + "|" + U8(raw) + "|7"}, events_);

  events_.clear();
  const Jvt::CStringW picture = SentFile(u, kPeer, 1, "again.jpg");
  const size_t queued = Queue(u)->requests.size();
  EXPECT_EQ(0, Sink(u).MM_OnUploadFile(LastUpload(u), 7, L"", L"", 0));
  // No slot 83 and no wire event: a listener waiting for the end of this upload hears nothing
  // until the queued request has run.
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(queued + 1, Queue(u)->requests.size());
  // The file is in state 2, just as for the raw file, although the message is not reported as
  // failed. The file's state alone does not show whether a retry is waiting.
  EXPECT_EQ(2, Stored(u, kPeer, picture)->PeekFile()->GetState());
  EXPECT_TRUE(Events("wire").empty());
}

// ---- downloads

TEST_F(FileResultsTest, AWebFileContentDownloadAnnouncesEveryMessageOfEverySessionCarryingIt) {
  // One web file can hang on messages in several sessions. A content download belongs to the file,
  // so each message carrying it has to be announced, not just one.
  MessengerUser& u = Started("contentdl");
  const Jvt::CStringW a = UploadedPicture(u, kPeer, L"web-c", "c1.jpg");
  const Jvt::CStringW b = UploadedPicture(u, kOther, L"web-c", "c2.jpg");
  const std::string saved = SizedFile("content.jpg", 4096);
  for (int32_t result : {0, 3}) {
    SCOPED_TRACE(result);
    events_.clear();
    // Registered anew in each pass, because the result of the first pass ends the transfer under
    // this request id.
    WebFileTransfer(u, L"dl-c", L"web-c", 4096, 1);
    EXPECT_EQ(1, Sink(u).MM_OnDownloadFile(L"dl-c", result, 0, W(saved)));
    // The web file's own result (slot 100) comes first, then slot 70 once for each carrier, b@
    // before c@. With result 3 only slot 100 is called, since no message gained any content.
    std::vector<std::string> expected{"100|dl-c|web-c|" + std::to_string(result)};
    if (result == 0) {
      expected.push_back("70|" + U8(kPeer) + "|" + U8(a) + "|0");
      expected.push_back("70|" + U8(kOther) + "|" + U8(b) + "|0");
    }
    EXPECT_EQ(expected, events_);
  }
}

TEST_F(FileResultsTest, AMessageFileDownloadCompletesOrFailsTheAttachment) {
  MessengerUser& u = Started("msgdl");
  const Jvt::CStringW id = UploadedPicture(u, kPeer, L"web-m", "m.jpg");
  const std::string saved = SizedFile("m-saved.jpg", 4096);
  // The key takes the message id first and the session second, the opposite of the order in which
  // the event texts show them.
  const SessionMessageKey_s key{id, kPeer};
  for (int32_t result : {0, 5}) {
    SCOPED_TRACE(result);
    events_.clear();
    // Unlike the web file transfer of the previous test, this one is bound to a single message, so
    // slot 100 is not called and just this message is announced.
    Transfers(u)->AddMessageFileTransfer(L"dl-m", key, 4096, 1, 0);
    EXPECT_EQ(1, Sink(u).MM_OnDownloadFile(L"dl-m", result, 0, W(saved)));
    IOrvaFile* file = Stored(u, kPeer, id)->PeekFile();
    if (result == 0) {
      // A completed download sets the attachment to state 13 and its path to the saved file.
      EXPECT_EQ(13, file->GetState());
      EXPECT_EQ(W(saved), file->GetLocalPath());
      EXPECT_EQ(std::vector<std::string>{"70|" + U8(kPeer) + "|" + U8(id) + "|0"}, events_);
    } else {
      EXPECT_EQ(11, file->GetState());
      // A failure sets state 11 and asks for a sync of the web file with reason 1 before the UI
      // hears the result. The second pass starts from the attachment that the first one completed,
      // so a failure also overrides the finished state.
      EXPECT_EQ((std::vector<std::string>{"sync|web-m|1", "70|" + U8(kPeer) + "|" + U8(id) + "|5"}), events_);
    }
  }
}

// ---- deletions

TEST_F(FileResultsTest, ASuccessfulDeletionRevokesEveryCarrierBeforeDeletingAnyThenWipesTheFile) {
  // Two messages in two sessions and one web file share the id. A successful deletion has to clear
  // all of them, and in a fixed order.
  MessengerUser& u = Started("deletion");
  u.client->connectionState = 1;
  const Jvt::CStringW a = UploadedPicture(u, kPeer, L"web-del", "d1.jpg");
  const Jvt::CStringW b = UploadedPicture(u, kOther, L"web-del", "d2.jpg");
  auto* web = new COrvaRawFile(Jvt::CStringW());
  web->SetWebFileId(L"web-del");
  web->SetFileName(L"d.jpg");
  // The web file is handed over to the data, which is why the test holds no further claim on it
  // and looks it up by id at the end.
  ASSERT_TRUE(Data(u)->AddWebFile(web));
  // The two uploads above have left events of their own, which would spoil the comparison of the
  // whole list.
  events_.clear();
  EXPECT_EQ(0, Sink(u).MM_OnDeleteFile(L"del-1", 0, L"web-del"));
  // Both revokes go out before the first local deletion. A revoke is built from the stored
  // message, so deleting the messages of one session before the other is revoked would mix the two
  // steps. The request's own result, slot 95, comes last, when nothing is left to clean up.
  EXPECT_EQ((std::vector<std::string>{"wire-revoke|" + U8(a), "wire-revoke|" + U8(b), "110|" + U8(kPeer) + "|" + U8(a),
                                      "110|" + U8(kOther) + "|" + U8(b), "95|del-1|web-del|0"}),
            events_);
  EXPECT_EQ(nullptr, Data(u)->FindMessage(kPeer, a));
  EXPECT_EQ(nullptr, Data(u)->FindMessage(kOther, b));
  std::vector<orva_data::FileDBRecord_s> rows;
  // The records that link messages to the file are gone as well. If they stayed, a later look-up
  // by this id would lead to messages that no longer exist.
  Data(u)->GetFileRecordsByFileID(rows, L"web-del");
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(nullptr, Data(u)->GetWebFileByID(L"web-del"));
  // Nothing carries it any more.
  EXPECT_FALSE(u.messenger->WipeFileInfo(L"web-del"));
}

TEST_F(FileResultsTest, AFailedDeletionAsksASyncAndClearsTheMarkAndStickerDeletionsGoToTheListener) {
  // When the service refuses a deletion the local file must stay usable: it is synced again with
  // reason 3, its mark is taken off, and the result is still reported.
  MessengerUser& u = Started("deletefail");
  auto* web = new COrvaRawFile(Jvt::CStringW());
  web->SetWebFileId(L"web-x");
  // Bit 0x4 is the mark of a deletion under way. It is set by hand here, as the test starts with
  // the answer and not with the request.
  web->webFlags |= 0x4;
  ASSERT_TRUE(Data(u)->AddWebFile(web));
  EXPECT_EQ(0, Sink(u).MM_OnDeleteFile(L"del-x", 9, L"web-x"));
  EXPECT_EQ((std::vector<std::string>{"sync|web-x|3", "95|del-x|web-x|9"}), events_);
  ASSERT_NE(nullptr, Data(u)->GetWebFileByID(L"web-x"));
  EXPECT_EQ(0u, Data(u)->GetWebFileByID(L"web-x")->webFlags & 0x4);

  events_.clear();
  u.messenger->member_as<StickerReqTracker>(M::StickerReqTracker)->Track(L"del-s");
  EXPECT_EQ(0, Sink(u).MM_OnDeleteFile(L"del-s", 9, L"web-x"));
  // The tracked request swaps slot 95 for the sticker listener, while the sync stays the same.
  // Kind 4 takes its file id from the sticker member.
  EXPECT_EQ((std::vector<std::string>{"sync|web-x|3", "sticker-discard|1|4|9|web-x"}), events_);
}

TEST_F(FileResultsTest, PerSessionRoadsAnswerForSessionsWithoutTheFile) {
  // Revoking and wiping answer differently for a session that does not carry the file: the revoke
  // reports false, whereas the wipe reports true because there is nothing left to remove.
  MessengerUser& u = Started("persession");
  u.client->connectionState = 1;
  const Jvt::CStringW a = UploadedPicture(u, kPeer, L"web-p", "p.jpg");
  EXPECT_FALSE(u.messenger->RevokeFileMessageForSession(L"web-p", kOther));
  EXPECT_TRUE(u.messenger->WipeFileInfoForOneSession(L"web-p", kOther));
  EXPECT_FALSE(u.messenger->RevokeFileMessageForSession(L"", kPeer));
  EXPECT_FALSE(u.messenger->WipeFileInfoForOneSession(L"web-p", L""));
  // An empty list of sessions counts as success, since no session in it could fail.
  EXPECT_TRUE(u.messenger->RevokeFileMessages({}, L"web-p"));
  EXPECT_FALSE(u.messenger->WipeFileInfoForSession({kPeer}, L""));
  events_.clear();
  // The sessions that carry it: a silent revoke, then a local deletion that tells the UI.
  EXPECT_FALSE(u.messenger->RevokeFileMessages({kOther, kPeer}, L"web-p"));
  EXPECT_EQ(std::vector<std::string>{"wire-revoke|" + U8(a)}, events_);
  // Wiping deletes the message locally and tells the UI through slot 110, which the revoke above
  // did not do.
  EXPECT_TRUE(u.messenger->WipeFileInfoForSession({kPeer}, L"web-p"));
  EXPECT_EQ(nullptr, Data(u)->FindMessage(kPeer, a));
  EXPECT_EQ("110|" + U8(kPeer) + "|" + U8(a), events_.back());
}

TEST_F(FileResultsTest, FileStatusSyncEventsReachTheStickerListener) {
  // Notices about a file's status arrive without a request of this client. The listener gets them
  // with source 2, where answers to its own requests have source 1.
  MessengerUser& u = Started("statussync");
  tqn_xmpp::FileNotifyParam record;
  record.text2 = L"web-st";
  // These three entries lead to one sticker sync followed by two set events. The deletion notice
  // below uses the same record and gives a single discard event.
  record.list1 = {L"5", L"2", L"5"};
  EXPECT_EQ(0, u.messenger->NotifyFileStatusUpdated(record));
  EXPECT_EQ(0, u.messenger->NotifyFileStatusDeleted(record));
  EXPECT_EQ((std::vector<std::string>{"sticker-sync|web-st", "sticker-set|2|3|0|web-st", "sticker-set|2|3|0|web-st",
                                      "sticker-discard|2|4|0|web-st"}),
            events_);
  events_.clear();
  // Without a listener the messenger must cope with null: the set and discard events vanish, but
  // the sync is still requested.
  u.messenger->SetPrivateStickerListener(nullptr);
  EXPECT_EQ(0, u.messenger->NotifyFileStatusUpdated(record));
  EXPECT_EQ(0, u.messenger->NotifyFileStatusDeleted(record));
  EXPECT_EQ(std::vector<std::string>{"sticker-sync|web-st"}, events_);
}

// ---- updates

TEST_F(FileResultsTest, AnUpdateEditsEveryCarrierInTheDatasOrderAndReportsTheirKeys) {
  // After a web file's content is updated, the messages carrying it are edited so that their
  // receivers learn of it. The messages are put into the data directly, with no upload involved.
  MessengerUser& u = Started("update");
  u.client->connectionState = 1;
  std::vector<Jvt::CStringW> ids;
  // The messages are made for c@ first and b@ second, the reverse of the order expected later, so
  // that the result cannot match by order of creation.
  for (const wchar_t* session : {kOther, kPeer}) {
    int32_t created = 0, isGroup = 0, changed = 0;
    COrvaMessage* m = Data(u)->MakeMessage(created, session, isGroup);
    ASSERT_NE(nullptr, m);
    m->m_type = MessageType_CodeSnippet;
    m->m_state = 2;
    m->m_senderJid = u.jid;
    m->m_body = L"snippet";
    m->m_serverTime = L"1000";
    m->m_messageTime = Jvt::Time::Now();
    auto* file = new COrvaCodeSnippetFile(session);
    file->SetMessageId(m->GetMessageID());
    file->SetWebFileId(L"web-snip");
    // The message takes the file over, and the file already holds the message's id and the web
    // file id that ties it to the update.
    m->SetFile(file);
    ids.push_back(m->GetMessageID());
    ASSERT_TRUE(Data(u)->AddMessage(m, changed, 1));
    // Adding the message does not replace this call: the attachment is saved separately, and the
    // carriers are looked up by their file.
    ASSERT_TRUE(Data(u)->SaveMessageFile(m));
  }
  for (int32_t result : {0, 4}) {
    SCOPED_TRACE(result);
    events_.clear();
    // The 0 registers the transfer as something other than a download. It is repeated in each pass
    // because a result uses the transfer up.
    WebFileTransfer(u, L"upd-1", L"web-snip", 12, 0);
    EXPECT_EQ(0, Sink(u).MM_OnUpdateFile(L"upd-1", result, L"web-snip"));
    if (result == 0) {
      // The data lists by session id: b@ before c@.
      EXPECT_EQ((std::vector<std::string>{"wire-edit|" + U8(ids[1]) + "|web-snip|snippet",
                                          "wire-edit|" + U8(ids[0]) + "|web-snip|snippet",
                                          "112|upd-1|web-snip|0|" + U8(kPeer) + "/" + U8(ids[1]) + "|" + U8(kOther) +
                                              "/" + U8(ids[0])}),
                events_);
    } else {
      // A failed update edits nothing and reports no keys, so the UI can tell from the result that
      // no message has changed.
      EXPECT_EQ(std::vector<std::string>{"112|upd-1|web-snip|4"}, events_);
    }
  }
}

// ---- shares

class ShareResultsTest : public FileResultsTest {
 protected:
  // A share of a web file to the peer: the message's id and the share's request id.
  std::pair<Jvt::CStringW, Jvt::CStringW> Shared(MessengerUser& u, const wchar_t* webFileId, int32_t kind = 1) {
    // Sends a message whose attachment is an existing web file, so the service is asked to share
    // it and nothing is uploaded. The message waits until WSResponse_ShareFile is called with the
    // returned request id.
    SendMessageRequest_s r;
    r.sessionId = kPeer;
    r.type = 1;
    r.share.sourceKind = kind;
    r.share.webFileId = webFileId;
    r.share.targetSessionId = kPeer;
    r.share.fileName = L"shared.png";
    r.share.fileSize = L"77";
    SendMessageResult_s result;
    u.Use();
    EXPECT_EQ(0, static_cast<IMUCSink&>(*u.messenger).SendMessageInput(result, r));
    // Of the texts returned by the send call, index 1 is the message's id and index 3 the share's
    // request id.
    return {result.s[1], result.s[3]};
  }
  static FileShareMessageTracker* Tracker(MessengerUser& u) {
    return u.messenger->member_as<FileShareMessageTracker>(M::FileShareMessageTracker);
  }
};

TEST_F(ShareResultsTest, AShareBindsTheAttachmentAndSendsOrQueuesTheMessage) {
  // A successful share answers with the id of a new web file. The waiting message is bound to that
  // file and then goes out, or into the queue when there is no connection.
  MessengerUser& u = Started("share");
  for (bool connected : {true, false}) {
    SCOPED_TRACE(connected);
    events_.clear();
    u.client->connectionState = connected ? 1 : 0;
    const auto [id, request] = Shared(u, L"web-src");
    // Taken after the share was requested, so the difference below counts only what its answer
    // queues.
    const size_t queued = Queue(u)->requests.size();
    KV_webservice::FileActionAnswer answer;
    answer.fileId = connected ? L"web-new-1" : L"web-new-2";
    u.messenger->WSResponse_ShareFile(request, 0, &answer);
    COrvaMessage* m = Stored(u, kPeer, id);
    ASSERT_NE(nullptr, m);
    // The attachment ends up with the id from the answer and not with web-src, the file that was
    // shared.
    EXPECT_EQ(answer.fileId, m->PeekFile()->GetWebFileId());
    EXPECT_EQ(4, m->PeekFile()->GetState());
    EXPECT_NE(nullptr, m->PeekFile()->GetDownloadInfo());
    EXPECT_EQ(1, m->GetMessageState());
    EXPECT_EQ(1, testing::SendInfoFlag(*Data(u), id));
    FileShareRequestInfo_s record;
    // The record is looked up after the answer was handled. It now also names the new file, and it
    // must not be dropped just because the service has replied.
    ASSERT_TRUE(Tracker(u)->Get(request, record)) << "the record stays until the message is delivered";
    EXPECT_EQ(answer.fileId, record.sharedFileId);
    EXPECT_EQ(id, record.message.messageId);
    const std::string sync = "sync|" + U8(answer.fileId) + "|2";
    if (connected) {
      EXPECT_EQ((std::vector<std::string>{sync, "wire|" + U8(id) + "||" + U8(answer.fileId)}), events_);
    } else {
      // Offline the new file is synced twice with reason 2, where the connected case asks once and
      // then sends.
      EXPECT_EQ((std::vector<std::string>{sync, sync}), events_);
      EXPECT_EQ(queued + 1, Queue(u)->requests.size());
    }
  }
}

TEST_F(ShareResultsTest, AFailedShareReportsDeletesTheMessageAndAStickerShareAsksNoEarlySync) {
  // Covers the ends of a share that sends nothing: a refusal by the service, an answer whose
  // message has been deleted meanwhile, and an answer to an unknown request.
  MessengerUser& u = Started("sharefail");
  const auto [id, request] = Shared(u, L"web-src");
  KV_webservice::FileActionAnswer answer;
  answer.fileId = L"web-f";
  u.messenger->WSResponse_ShareFile(request, 5, &answer);
  // The UI gets -1 and not the service's code 5, together with the id of the source file. After
  // that the message is deleted, and a second sync follows the one made at the start.
  EXPECT_EQ((std::vector<std::string>{"sync|web-f|2", "96|" + U8(request) + "|web-src|" + U8(kPeer) + "|" + U8(id) + "|-1",
                                      "110|" + U8(kPeer) + "|" + U8(id), "sync|web-f|2"}),
            events_);
  EXPECT_EQ(nullptr, Data(u)->FindMessage(kPeer, id));
  // A failed share leaves no record behind, unlike a successful one, whose record stays until
  // delivery.
  EXPECT_FALSE(u.messenger->IsFileShareMessageTracked(id, kPeer));

  // Records whose message is gone: a file share syncs its new file once, a sticker share never.
  for (int32_t kind : {1, 3}) {
    SCOPED_TRACE(kind);
    events_.clear();
    FileShareRequestInfo_s record;
    record.requestId = L"share-gone";
    record.webFileId = L"web-src";
    record.targetSessionId = kPeer;
    record.kind = kind;
    record.message = SessionMessageKey_s{L"no-such-message", kPeer};
    // The record is entered by hand with a message id that does not exist, which stands for a
    // message deleted while the share was running.
    ASSERT_TRUE(Tracker(u)->Track(record.requestId, record));
    u.messenger->WSResponse_ShareFile(L"share-gone", 0, &answer);
    // Kind 3 is the sticker share and asks for no sync at this stage. Kind 1 syncs once, as there
    // is no message to bind or send.
    EXPECT_EQ(kind == 3 ? std::vector<std::string>{} : std::vector<std::string>{"sync|web-f|2"}, events_);
  }
  // An unknown share changes nothing.
  events_.clear();
  u.messenger->WSResponse_ShareFile(L"share-unknown", 0, &answer);
  EXPECT_TRUE(events_.empty());
}

TEST_F(ShareResultsTest, DuplicatingADownloadInfoNeedsBothIdsAndCopiesTheSource) {
  MessengerUser& u = Started("duplicate");
  // Equal ids count as success although no info was set up for them: source and target are already
  // the same.
  EXPECT_TRUE(u.messenger->DuplicateFileDownloadInfo(L"same", L"same"));
  EXPECT_FALSE(u.messenger->DuplicateFileDownloadInfo(L"", L"target"));
  EXPECT_FALSE(u.messenger->DuplicateFileDownloadInfo(L"source", L""));
  // Nothing was stored under this id before, and the look-up still gives an info. A non-null
  // result is therefore no proof that a copy was made, which is why the path is compared at the
  // end.
  COrvaFileDownloadInfo* source = Data(u)->GetFileDownloadInfo(L"web-dsrc");
  ASSERT_NE(nullptr, source);
  source->SetLocalPath(L"/nowhere/copy.bin");
  EXPECT_TRUE(u.messenger->DuplicateFileDownloadInfo(L"web-dsrc", L"web-dtgt"));
  COrvaFileDownloadInfo* copy = Data(u)->GetFileDownloadInfo(L"web-dtgt");
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(L"/nowhere/copy.bin", copy->GetLocalPath());
}

// ---- the small results

TEST_F(FileResultsTest, AttachInfosFillAnIntegrationFileOnlyOnce) {
  // The attachment infos arrive as a flat list of group, key and value. They describe a
  // cloud-drive file and are taken over once; later lists for the same file are ignored.
  MessengerUser& u = Started("attachinfo");
  auto* tracker = u.messenger->member_as<SyncFileAttachRequestTracker>(M::SyncFileAttachRequestTracker);
  auto* web = new COrvaIntegrationFile(Jvt::CStringW());
  web->SetWebFileId(L"web-i");
  ASSERT_TRUE(Data(u)->AddWebFile(web));
  KV_webservice::FileAttachInfoAnswer list;
  list.fileId = L"web-i";
  // Only entries of the group "extfile" count, so the type 3 under "other" does not override the
  // 2, and the unknown key is passed over. The size 4294967298 is 2^32 + 2, which leaves 2 when
  // cut to 32 bits.
  list.items = {{L"extfile", L"type", L"2"},    {L"extfile", L"id", L"drive-7"}, {L"extfile", L"n", L"plan.docx"},
                {L"extfile", L"s", L"4294967298"}, {L"other", L"type", L"3"},     {L"extfile", L"unknown", L"x"}};
  tqn::test::log_capture log;
  // This request was not tracked, so the list is dropped although it names a file that exists.
  u.messenger->WSResponse_ListFileAttachInfo(L"att-0", 0, &list);
  EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::WSResponse_ListFileAttachInfo], can not find request"));
  EXPECT_TRUE(events_.empty());

  // Ties the request id to the web file. Each answer below needs its own entry.
  tracker->Track(L"att-1", L"web-i");
  u.messenger->WSResponse_ListFileAttachInfo(L"att-1", 0, &list);
  EXPECT_EQ(std::vector<std::string>{"158|att-1|web-i|0"}, events_);
  IntegrationFileInfo info = Data(u)->GetWebFileByID(L"web-i")->GetIntegrationInfo();
  EXPECT_EQ(2, info.type);
  EXPECT_EQ(L"drive-7", info.fileId);
  EXPECT_EQ(L"plan.docx", info.fileName);
  EXPECT_EQ(2, info.fileSize) << "the low 32 bits";

  // Set already: nothing changes and nobody hears.
  events_.clear();
  tracker->Track(L"att-2", L"web-i");
  list.items = {{L"extfile", L"type", L"4"}};
  // The file already has an integration type, so the 4 is not applied and slot 158 stays silent. A
  // caller cannot count on one event per successful answer.
  u.messenger->WSResponse_ListFileAttachInfo(L"att-2", 0, &list);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(2, Data(u)->GetWebFileByID(L"web-i")->GetIntegrationInfo().type);
  // A failure reports the list's file id.
  tracker->Track(L"att-3", L"web-i");
  // A failure is reported even though the file's info is already filled in; the check for an
  // earlier type applies to successful answers.
  u.messenger->WSResponse_ListFileAttachInfo(L"att-3", 6, &list);
  EXPECT_EQ(std::vector<std::string>{"158|att-3|web-i|6"}, events_);
}

TEST_F(FileResultsTest, UnshareAndRenameClearTheirMarksAndRenameAlwaysReports) {
  MessengerUser& u = Started("marks");
  auto* web = new COrvaRawFile(Jvt::CStringW());
  web->SetWebFileId(L"web-r");
  web->SetFileName(L"old.txt");
  // Both marks are set together, so that each answer can be seen to clear its own bit and leave
  // the other: 0x8 belongs to unsharing and 0x2 to renaming.
  web->webFlags |= 0x2 | 0x8;
  ASSERT_TRUE(Data(u)->AddWebFile(web));
  KV_webservice::FileActionAnswer answer;
  answer.fileId = L"web-r";
  // The mark goes although the unshare failed with 3, because the request is over either way. No
  // event follows; both entries compared at the end come from the renames.
  u.messenger->WSResponse_UnshareFile(L"un-1", 3, &answer);
  EXPECT_EQ(0u, web->webFlags & 0x8);
  EXPECT_NE(0u, web->webFlags & 0x2);
  answer.fileName = L"new.txt";
  u.messenger->WSResponse_RenameFile(L"rn-1", 0, &answer);
  EXPECT_EQ(0u, web->webFlags & 0x2);
  // The web file belongs to the data, and the pointer kept from above still shows the change, so
  // the rename alters the object in place.
  EXPECT_EQ(L"new.txt", web->GetFileName());
  // A failed rename reports the answer's name with the error code 8, in the same form as a
  // successful one.
  u.messenger->WSResponse_RenameFile(L"rn-2", 8, &answer);
  EXPECT_EQ((std::vector<std::string>{"106|0|rn-1|web-r|new.txt", "106|8|rn-2|web-r|new.txt"}), events_);
}

TEST_F(FileResultsTest, SearchResultsWithoutAnAnswer) {
  // A missing answer must not be dereferenced and still has to reach the UI. The file search turns
  // it into -1 whatever the result was, while the message search passes the result on, 0 or 12.
  MessengerUser& u = Started("search");
  u.messenger->WSResponse_SearchFileContent(L"fs-1", 0, nullptr);
  u.messenger->WSResponse_SearchMessageContent(L"ms-1", 0, nullptr);
  u.messenger->WSResponse_SearchFileContent(L"fs-2", 12, nullptr);
  u.messenger->WSResponse_SearchMessageContent(L"ms-2", 12, nullptr);
  EXPECT_EQ((std::vector<std::string>{"114|fs-1|-1|0", "115|ms-1|0|0", "114|fs-2|-1|0", "115|ms-2|12|0"}), events_);
}

TEST_F(FileResultsTest, CloudDriveProviderKeysAreExactAndCaseSensitive) {
  MessengerUser& u = Started("providers");
  COrvaMessenger& messenger = *u.messenger;
  // The key is compared as it stands, without folding case or trimming: "box" is type 4, but "Box"
  // and "box " with a trailing blank are unknown and give 0.
  const std::pair<const wchar_t*, int32_t> cases[] = {{L"dropbox", 1}, {L"onedrive", 2}, {L"gdrive", 3}, {L"box", 4},
                                                      {L"Box", 0},     {L"box ", 0},     {L"", 0}};
  for (const auto& [key, type] : cases) EXPECT_EQ(type, messenger.GetFileIntegrationType(key)) << U8(key);
}

TEST_F(FileResultsTest, TheCloudDrivePickersAnswerNeedsItsNonceAndStoresTheNameDecoded) {
  // Chosen to need quoting in several ways: blanks, a slash, a percent sign and letters that take
  // two bytes in UTF-8. The inequality check below makes sure that the quoted form really differs,
  // otherwise the decoding would prove nothing.
  const std::string name = "Plan B/\xc3\xa9t\xc3\xa9 100%.docx";
  const std::string quoted = testing::PythonQuoted(name);
  ASSERT_NE(name, quoted);
  for (bool withUtility : {true, false}) {
    SCOPED_TRACE(withUtility);
    // Each pass uses a user of its own, one with the crypto utility and one without it.
    MessengerUser& u = Started(withUtility ? "drivedecoded" : "driveraw", withUtility);
    events_.clear();
    // A reference to the messenger's own table, so the entry made here is the one the answer looks
    // up, and the last check sees it removed.
    auto& nonces = u.messenger->PendingFileIntegrationNonces();
    // The nonce stands for a picker that was opened earlier and keeps what the answer itself does
    // not say: the provider type 3 and the caller's context.
    nonces[L"n-1"] = {3, L"ctx-1"};
    tqn::test::log_capture log;
    // An answer without a nonce and one with an unknown nonce are both refused with an error of
    // their own. Neither may use up the waiting entry, which the third answer still needs.
    u.messenger->WSResponse_FileIntegration({{L"fileId", L"f"}});
    u.messenger->WSResponse_FileIntegration({{L"cnonce", L"n-unknown"}});
    EXPECT_EQ(1u, log.count("ERROR", "[COrvaMessenger::WSResponse_FileIntegration], find cnonce from kvs failed"));
    EXPECT_EQ(1u, log.count("ERROR", "[COrvaMessenger::WSResponse_FileIntegration], find nonce from sessions failed"));
    EXPECT_TRUE(events_.empty());
    u.messenger->WSResponse_FileIntegration({{L"cnonce", L"n-1"},
                                             {L"fileId", L"drive-1"},
                                             {L"downloadUrl", L"https://drive.invalid/d"},
                                             {L"fileName", W(quoted)},
                                             {L"fileSize", L"4096"}});
    // Type and context come from the entry stored under the nonce, since the answer's fields
    // contain neither.
    EXPECT_EQ(std::vector<std::string>{"155|ctx-1|3"}, events_);
    // The decoding depends on the crypto utility. Without one the name is kept in its quoted form,
    // and the answer is still delivered.
    EXPECT_EQ(withUtility ? W(name) : W(quoted), ui_.lastIntegration.fileName);
    EXPECT_EQ(L"drive-1", ui_.lastIntegration.fileId);
    EXPECT_EQ(L"https://drive.invalid/d", ui_.lastIntegration.downloadUrl);
    EXPECT_EQ(4096, ui_.lastIntegration.fileSize);
    EXPECT_TRUE(nonces.empty()) << "an answered nonce is used up";
  }
}

}  // namespace
}  // namespace file_results_test
}  // namespace ns_orva_messager
