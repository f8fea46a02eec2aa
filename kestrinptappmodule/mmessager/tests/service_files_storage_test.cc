// The messenger's file-storage requests over the web-service stand-in's file storage: the last
// error of an upload that cannot reach the module, the file-transfer policy and the routes of
// the downloads, the cancel and the running-transfer test, and the automatic-request road
// through the real messenger against a loopback http.server peer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/jvt/policy.h"
#include "outside/websvc/file_storage.h"
#include "outside/websvc/tests/script_peer.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"

namespace ns_orva_messager::testing {
namespace {

using M = MessengerMember;
using outside::websvc::Script;

std::string Utf8Text(const Jvt::CStringW& text) { return plat::text::wide_to_utf8(text.view()); }

class FilesStorageTest : public ServiceLayerFixture {
 protected:
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    web = &UseRealFileStorage();
    web->script().ClearCalls();
  }
  void TearDown() override {
    Jvt::UpdateUserSettingAsBoolean(40, false, 0);
    ServiceLayerFixture::TearDown();
  }
  COrvaFileTransferManager* Transfers() { return messenger().member_as<COrvaFileTransferManager>(M::FileTransferManager); }
  // The names of the file-storage calls the script saw.
  std::vector<std::string> StorageCalls() const {
    std::vector<std::string> out;
    for (const Script::call& c : web->script().Calls())
      if (c.op.rfind("FileStorage.", 0) == 0) out.push_back(c.op.substr(12) + " " + c.args);
    return out;
  }
  outside::websvc::WebService* web = nullptr;
};

SendMessageParam_s Upload(const char* path) {
  SendMessageParam_s upload;
  upload.filePath = Jvt::UTF8ToWide(path);
  upload.sessionId = L"buddy@orva";
  upload.messageId = L"m-1";
  upload.uploadFileType = 2;
  return upload;
}

// Without the application link an upload leaves 1, without the file storage 3, each with its
// log line; downloads, links and cancels answer 0 and leave the last error as it was.
TEST_F(FilesStorageTest, UploadsKeepTheLastErrorOfTheirReachAndTheOthersAnswerZero) {
  Jvt::CStringW id;
  DownloadFileParam_s download;
  download.messageFileId = L"MF";
  download.targetPath = L"/tmp/x.png";
  auto others = [&](IMMAutoRequestSink& sink, ICancelRequestDelegate& cancel) {
    EXPECT_EQ(0, sink.FS_DownloadFile(download, id));
    EXPECT_EQ(0, sink.FS_DownloadPicPreview(download, id));
    EXPECT_EQ(0, sink.FS_DownloadPreviewByID(L"WF", L"/tmp/y.png", id));
    EXPECT_EQ(0, sink.FS_DownloadAttachment(L"WF", L"/tmp/y.png", id));
    EXPECT_EQ(0, sink.FS_GetPublicDownloadLink(L"s@conf", L"WF", 10, id));
    EXPECT_EQ(0, cancel.CancelRequest(L"fs-1", 1));
    EXPECT_TRUE(id.IsEmpty());
  };
  {
    COrvaMessenger unlinked;  // no application link
    IMMAutoRequestSink& sink = unlinked;
    EXPECT_EQ(0, sink.FS_UploadFile(Upload("/tmp/a.png"), id));
    EXPECT_EQ(1, unlinked.GetLastError());
    EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::SetLastError] Error:1"));
    unlinked.ClearLastError();
    EXPECT_EQ(0, unlinked.GetLastError());
    EXPECT_EQ(0, sink.FS_UploadNewVersion(Upload("/tmp/a.png"), id));
    EXPECT_EQ(1, unlinked.GetLastError());
    unlinked.ClearLastError();
    others(unlinked, unlinked);
    EXPECT_EQ(0, unlinked.GetLastError());
  }
  me().util.hasFileWebService = false;
  EXPECT_EQ(0, messenger().FS_UploadFile(Upload("/tmp/a.png"), id));
  EXPECT_EQ(3, messenger().GetLastError());
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::SetLastError] Error:3"));
  others(messenger(), messenger());
  EXPECT_EQ(3, messenger().GetLastError());
  messenger().ClearLastError();
  EXPECT_EQ(0, messenger().FS_UploadNewVersion(Upload("/tmp/a.png"), id));
  EXPECT_EQ(3, messenger().GetLastError());
  messenger().ClearLastError();
  EXPECT_TRUE(StorageCalls().empty());

  // With the module: an upload carries my JID and the transfer manager; a new version my JID
  // only; the cancel answers the module's result.
  me().util.hasFileWebService = true;
  ASSERT_EQ(1, messenger().FS_UploadFile(Upload("/tmp/a.png"), id));
  EXPECT_EQ("fs-1", Utf8Text(id));
  ASSERT_EQ(1, messenger().FS_UploadNewVersion(Upload("/tmp/b.txt"), id));
  const auto& uploads = web->file_storage().uploads;
  ASSERT_EQ(2u, uploads.size());
  EXPECT_EQ(me().jid, uploads[0].requesterJid);
  EXPECT_EQ(static_cast<KV_webservice::IQPAdvDownloadingProgress*>(Transfers()), uploads[0].progress);
  EXPECT_EQ(2, uploads[0].uploadFileType);
  EXPECT_EQ(me().jid, uploads[1].requesterJid);
  EXPECT_EQ(nullptr, uploads[1].progress);
  EXPECT_EQ(1, messenger().CancelRequest(L"fs-1", 2));
  web->script().On("FileStorage.CancelFileRequest", RefusedRule());
  EXPECT_EQ(0, messenger().CancelRequest(L"fs-1", 2));
  web->script().On("FileStorage.UploadFile", RefusedRule());
  EXPECT_EQ(0, messenger().FS_UploadFile(Upload("/tmp/a.png"), id));
  EXPECT_EQ(0, messenger().GetLastError());
  EXPECT_EQ((std::vector<std::string>{
                "UploadFile path=/tmp/a.png requester=" + Utf8Text(me().jid) +
                    " session=buddy@orva message=m-1 offset=0 pictureOrAudio=0 type=2 attachments=0 encrypted=0 "
                    "key=<0 bytes> keyInfo=<0 bytes> progress=1",
                "UploadNewVersion path=/tmp/b.txt requester=" + Utf8Text(me().jid) +
                    " session=buddy@orva message=m-1 offset=0 pictureOrAudio=0 type=2 attachments=0 encrypted=0 "
                    "key=<0 bytes> keyInfo=<0 bytes> progress=0",
                "CancelFileRequest fs-1 reason=2", "CancelFileRequest fs-1 reason=2",
                "UploadFile path=/tmp/a.png requester=" + Utf8Text(me().jid) +
                    " session=buddy@orva message=m-1 offset=0 pictureOrAudio=0 type=2 attachments=0 encrypted=0 "
                    "key=<0 bytes> keyInfo=<0 bytes> progress=1"}),
            StorageCalls());
}

// The running-transfer test follows the transfer manager's running total.
TEST_F(FilesStorageTest, FileTransferInProgressFollowsTheRunningTransfers) {
  IOrvaMessenger& table = messenger();
  EXPECT_EQ(0, table.IsFileTransferInProgress());
  FileTransferParam_s transfer;
  transfer.fileId = L"WF";
  transfer.isDownload = 1;
  transfer.size = 100;
  Transfers()->AddTransfer(L"r-1", transfer, 100);
  Transfers()->AddTransfer(L"r-2", transfer, 100);
  EXPECT_EQ(1, table.IsFileTransferInProgress());
  ASSERT_TRUE(Transfers()->FinishTransferByRequestId(L"r-1", 0));
  EXPECT_EQ(1, table.IsFileTransferInProgress());
  ASSERT_TRUE(Transfers()->FinishTransferByRequestId(L"r-2", 0));
  EXPECT_EQ(0, table.IsFileTransferInProgress());
  COrvaMessenger bare;
  EXPECT_EQ(0, bare.IsFileTransferInProgress());
}

// The policy and the routes of the three downloads, one row per situation: "blocked" (nothing
// sent, the operation's level-3 line), "download <options> <progress>" (the module's record) or
// "attachment" (the attachment download of the record's file and target).
TEST_F(FilesStorageTest, PolicyAndRoutingOfTheDownloads) {
  struct Row {
    const char* name;
    bool policyBit, loaded, disabled, check, attachment, e2e;
    const char* file;     // FS_DownloadFile
    const char* preview;  // FS_DownloadPicPreview
    const char* byId;     // FS_DownloadPreviewByID
  };
  const Row rows[] = {
      {"nothing set", false, false, false, true, false, false, "download 1,0,1,1 1", "download 0,1,0,1 0",
       "download 0,1,0,1 0"},
      {"restricted and disabled", true, true, true, true, false, false, "blocked", "blocked", "blocked"},
      {"restricted and disabled, no check asked", true, true, true, false, false, false, "download 1,0,1,1 1",
       "download 0,1,0,1 0", "blocked"},
      {"restricted, the application allows", true, true, false, true, false, false, "download 1,0,1,1 1",
       "download 0,1,0,1 0", "download 0,1,0,1 0"},
      {"restricted before the options are loaded", true, false, true, true, false, false, "download 1,0,1,1 1",
       "download 0,1,0,1 0", "download 0,1,0,1 0"},
      {"disabled without the web policy", false, true, true, true, false, false, "download 1,0,1,1 1",
       "download 0,1,0,1 0", "download 0,1,0,1 0"},
      {"attachment interface", false, false, false, true, true, false, "download 1,0,1,1 1", "attachment",
       "attachment"},
      {"attachment interface, encrypted", false, false, false, true, true, true, "download 1,0,1,1 1",
       "download 0,0,0,1 0", "attachment"},
      {"encrypted", false, false, false, true, false, true, "download 1,0,1,1 1", "download 0,0,0,1 0",
       "download 0,1,0,1 0"},
      {"attachment interface, blocked", true, true, true, true, true, false, "blocked", "blocked", "blocked"},
  };
  const std::string myJid = Utf8Text(me().jid);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    me().util.webPolicyWord = row.policyBit ? 0x20 : 0;
    me().util.optionsLoaded = row.loaded ? 1 : 0;
    ASSERT_TRUE(Jvt::UpdateUserSettingAsBoolean(40, row.disabled, 0));
    SignInOptionRecord_s options;
    options.settingsPresent = options.optionWordPresent = true;
    options.optionWord = row.attachment ? 0x10 : 0;
    messenger().SetSignInOptions(options);
    DownloadFileParam_s download;
    download.messageFileId = L"MF";
    download.targetPath = L"/files/pic.png";
    download.rawFile = 1;
    download.pictureOrAudio = 1;
    download.flag5 = 1;
    download.checkTransferPolicy = row.check ? 1 : 0;
    if (row.e2e) download.fileKey = "key";
    const struct {
      const char* op;
      const char* expected;
      std::function<int32_t(Jvt::CStringW&)> call;
      const char* fileId;
      const char* target;
    } ops[] = {
        {"FS_DownloadFile", row.file, [&](Jvt::CStringW& id) { return messenger().FS_DownloadFile(download, id); },
         "MF", "/files/pic.png"},
        {"FS_DownloadPicPreview", row.preview,
         [&](Jvt::CStringW& id) { return messenger().FS_DownloadPicPreview(download, id); }, "MF", "/files/pic.png"},
        {"FS_DownloadPreviewByID", row.byId,
         [&](Jvt::CStringW& id) { return messenger().FS_DownloadPreviewByID(L"WF", L"/files/prev.jpeg", id); }, "WF",
         "/files/prev.jpeg"},
    };
    for (const auto& op : ops) {
      SCOPED_TRACE(op.op);
      web->script().ClearCalls();
      web->file_storage().downloads.clear();
      web->file_storage().attachments.clear();
      tqn::test::log_capture lines;
      Jvt::CStringW id;
      const int32_t started = op.call(id);
      const std::string expected = op.expected;
      const std::string blockedLine =
          std::string("[COrvaMessenger::") + op.op + "] File transfer is disable, file id:" + op.fileId;
      if (expected == "blocked") {
        EXPECT_EQ(0, started);
        EXPECT_TRUE(StorageCalls().empty());
        EXPECT_EQ(1u, lines.count("ERROR", blockedLine));
        continue;
      }
      EXPECT_EQ(1, started);
      EXPECT_EQ(0u, Utf8Text(id).rfind("fs-", 0));
      EXPECT_EQ(0u, lines.count("ERROR", "File transfer is disable"));
      if (expected == "attachment") {
        ASSERT_EQ(1u, web->file_storage().attachments.size());
        EXPECT_TRUE(web->file_storage().downloads.empty());
        const KV_webservice::AttachmentDownloadRecord& a = web->file_storage().attachments[0];
        EXPECT_EQ(myJid, Utf8Text(a.requesterJid));
        EXPECT_TRUE(a.reserved.IsEmpty());
        EXPECT_EQ(op.target, Utf8Text(a.targetPath));
        EXPECT_EQ(op.fileId, Utf8Text(a.fileId));
        EXPECT_EQ(1, a.value1);
        EXPECT_EQ(1, a.value2);
        EXPECT_EQ(std::string(op.target).substr(std::string(op.target).rfind('.') + 1), Utf8Text(a.extension));
        EXPECT_EQ(1u, lines.count("INFO", std::string("[COrvaMessenger::") + op.op +
                                              "] download preview by attachment interface"));
        EXPECT_EQ(1u, lines.count("INFO", std::string("[COrvaMessenger::FS_DownloadAttachment] download attachment, "
                                                      "fileID: ") +
                                              op.fileId + ", targetPath:" + op.target + ", reqID" + Utf8Text(id)));
        continue;
      }
      ASSERT_EQ(1u, web->file_storage().downloads.size());
      const KV_webservice::FileDownloadRecord& d = web->file_storage().downloads[0];
      const std::string seen = "download " + std::to_string(d.option1) + "," + std::to_string(d.option2) + "," +
                               std::to_string(d.option3) + "," + std::to_string(d.option4) + " " +
                               (d.progress != nullptr ? "1" : "0");
      EXPECT_EQ(expected, seen);
      if (d.progress != nullptr) {
        EXPECT_EQ(static_cast<KV_webservice::IQPAdvDownloadingProgress*>(Transfers()), d.progress);
      }
      EXPECT_EQ(myJid, Utf8Text(d.requesterJid));
      EXPECT_EQ(op.fileId, Utf8Text(d.fileId));
      EXPECT_EQ(op.target, Utf8Text(d.targetPath));
      const bool keyed = row.e2e && std::string(op.op) != "FS_DownloadPreviewByID";
      EXPECT_EQ(keyed ? "key" : "", std::string(d.fileKey.GetString()));
    }
  }
}

// A link request carries my JID, the session, the file and the expiry, and its log line.
TEST_F(FilesStorageTest, PublicLinkRequestsCarryMyJidAndTheExpiry) {
  Jvt::CStringW id;
  ASSERT_EQ(1, messenger().FS_GetPublicDownloadLink(L"room@conference.orva", L"WF-7", 1767225600000, id));
  EXPECT_EQ("fs-1", Utf8Text(id));
  EXPECT_EQ((std::vector<std::string>{"GetPublicDownloadLink requester=" + Utf8Text(me().jid) +
                                      " session=room@conference.orva file=WF-7 expiry=1767225600000"}),
            StorageCalls());
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::FS_GetPublicDownloadLink] request, sessionID:room@conference.orva, "
                                   "fileID: WF-7, expiredTime:1767225600000"));
  web->script().On("FileStorage.GetPublicDownloadLink", RefusedRule());
  EXPECT_EQ(0, messenger().FS_GetPublicDownloadLink(L"room@conference.orva", L"WF-7", 1, id));
}

// A web file's deletion by id goes to the storage with my JID; the storage's answer comes back
// at the next pass of the loop and the messenger handles it: the user interface is told either
// way, a failure takes the file's delete-pending mark away again (and asks for the file's state).
TEST_F(FilesStorageTest, ADeletionByIdIsAnsweredThroughTheStorageAndHandled) {
  struct Row {
    int code;
    bool markAfter;
  } rows[] = {{0, true}, {9, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    auto* file = new COrvaRawFile(Jvt::CStringW());
    const Jvt::CStringW fileId = Jvt::UTF8ToWide("web-del-" + std::to_string(row.code));
    file->SetWebFileId(fileId);
    ASSERT_TRUE(data()->AddWebFile(file));
    Script::rule answer;
    answer.delivery = Script::when::next_pump;
    answer.code = row.code;
    web->script().On("FileStorage.DeleteWebFile", answer);
    me().ui.deletions.clear();
    Jvt::CStringW id;
    ASSERT_NE(0, messenger().FT_DeleteFileByID(fileId, id));
    EXPECT_TRUE(data()->GetWebFileByID(fileId)->TestWebFlag4());
    ASSERT_TRUE(Pump([&] { return !me().ui.deletions.empty(); }));
    EXPECT_EQ((std::vector<std::string>{Utf8Text(id) + "|" + Utf8Text(fileId) + "|" + std::to_string(row.code)}),
              me().ui.deletions);
    ASSERT_NE(nullptr, data()->GetWebFileByID(fileId));
    EXPECT_EQ(row.markAfter, data()->GetWebFileByID(fileId)->TestWebFlag4());
  }
  EXPECT_EQ((std::vector<std::string>{"DeleteWebFile owner=" + Utf8Text(me().jid) + " file=web-del-0",
                                      "DeleteWebFile owner=" + Utf8Text(me().jid) + " file=web-del-9"}),
            StorageCalls());
}

// A cancelled request tells its sink nothing: of two uploads the storage answers at the next
// pass, the one the messenger cancels (with its reason) never reaches the upload result, the
// other does.
TEST_F(FilesStorageTest, ACancelledRequestsResultNeverComes) {
  Script::rule answer;
  answer.delivery = Script::when::next_pump;
  answer.code = 1;
  web->script().On("FileStorage.UploadFile", answer);
  Jvt::CStringW cancelled, kept;
  ASSERT_EQ(1, messenger().FS_UploadFile(Upload("/tmp/a.png"), cancelled));
  ASSERT_EQ(1, messenger().FS_UploadFile(Upload("/tmp/b.png"), kept));
  EXPECT_EQ(1, messenger().CancelRequest(cancelled, 1));
  const std::string result = "[COrvaMessenger::MM_OnUploadFile] reqID:";
  ASSERT_TRUE(Pump([&] { return log_.count("INFO", result + Utf8Text(kept)) == 1; }));
  PumpIdle();
  EXPECT_EQ(0u, log_.count("INFO", result + Utf8Text(cancelled)));
  EXPECT_EQ("CancelFileRequest " + Utf8Text(cancelled) + " reason=1", StorageCalls()[2]);
}

// A decoded preview goes to the preview store, which is told not to continue the automatic
// download: the caller reports the preview itself.
TEST_F(FilesStorageTest, ADecodedPreviewIsStoredWithoutContinuingTheAutomaticDownload) {
  IMMAutoRequestSink& sink = messenger();
  sink.FS_StoreDecodedPreview({'p', 'i', 'x'}, nullptr, L"jpg");
  EXPECT_EQ(1, messenger().count("SaveDecodedPreview(3,0)"));
}

// The bytes the peer serves for /file/<n>: its block of 251 bytes repeated.
std::vector<uint8_t> PeerPattern(size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(((i % 251) * 7 + 3) & 0xFF));
  return out;
}

// The road of the automatic requests through the real messenger: a received picture message
// makes the real automatic-request helper ask for its preview through the file storage; the
// stand-in downloads it from a loopback Python http.server peer and the result comes back
// through the messenger's file-service handler to the helper.
class FilesRoadTest : public FilesStorageTest {
 protected:
  void SetUp() override {
    FilesStorageTest::SetUp();
    messenger().realPreviewDownload = true;
    BuddyInfo_s buddy;
    buddy.jid = kPeer;
    ASSERT_NE(nullptr, data()->AddOrUpdateBuddy(buddy, 0, 0, 0));
  }
  COrvaAutoRequestHelper* Helper() { return messenger().member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper); }
  // A picture message from the peer, its file stored under the message file id, received as a
  // stored message (whose picture is not downloaded at once), then shown: the chat session asks
  // the messenger to check its automatic download.
  COrvaMessage* ReceivedPicture(const Jvt::CStringW& id, const Jvt::CStringW& messageFileId) {
    auto* m = dynamic_cast<COrvaMessage*>(static_cast<IOrvaMMXmppSink&>(messenger()).MakeMessage(kPeer, 1));
    EXPECT_NE(nullptr, m);
    if (m == nullptr) return nullptr;
    m->m_messageId = id;
    m->m_senderJid = kPeer;
    m->m_receiverJid = me().jid;
    m->m_type = MessageType_PictureJpeg;
    m->m_state = 2;
    m->m_messageTime = Jvt::Time::Now();
    m->SetServerTime(Jvt::Time::Now().ToInternalValue() / 1000);
    auto* picture = new COrvaPictureFile(kPeer, 1);
    picture->SetMessageId(id);
    picture->SetMessageFileId(messageFileId);
    picture->SetFileName(L"holiday.jpg");
    picture->SetFileSize(64);
    m->SetFile(picture);
    m->m_offline = 1;
    me().Use();
    EXPECT_EQ(1, static_cast<IOrvaMMXmppSink&>(messenger()).E2E_HandleMessageReceived(m, L"", L"", L"", 0));
    COrvaChatSession* session = data()->FindChatSessionByID(kPeer);
    EXPECT_NE(nullptr, session);
    if (session != nullptr) session->CheckAutoDownloadForMessage(id);
    return m;
  }
  // The stored file row of the message.
  orva_data::FileDBRecord_s StoredFile(const Jvt::CStringW& id) {
    orva_data::FileDBRecord_s row;
    EXPECT_TRUE(Db()->QueryFileOfMessage(id, &row));
    return row;
  }
  std::vector<std::string> StorageDownloads() const {
    std::vector<std::string> out;
    for (const KV_webservice::FileDownloadRecord& d : web->file_storage().downloads)
      out.push_back(Utf8Text(d.fileId) + " " + Utf8Text(d.requesterJid) + " preview=" + std::to_string(d.option2));
    return out;
  }

  static constexpr const wchar_t* kPeer = L"peer@core.invalid";
};

TEST_F(FilesRoadTest, AReceivedPicturesPreviewComesFromThePeerThroughTheRealHelper) {
  websvc_test::script_peer peer(WEBSVC_HTTP_PEER, "road", {});
  ASSERT_NE(0, peer.port());
  web->file_storage().SetDownloadSource("http://127.0.0.1:" + std::to_string(peer.port()) + "/");

  // The peer serves 64 bytes for this file id.
  COrvaMessage* m = ReceivedPicture(L"pic-1", L"file/64");
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(1, messenger().count("PreparePreviewDownload(pic-1)"));
  const std::string me_ = Utf8Text(me().jid);
  EXPECT_EQ(std::vector<std::string>{"file/64 " + me_ + " preview=1"}, StorageDownloads());
  ASSERT_TRUE(Pump([&] { return !me().ui.previewResults.empty(); }));
  EXPECT_EQ((std::vector<std::pair<Jvt::CStringW, int32_t>>{{L"pic-1", 0}}), me().ui.previewResults);
  auto* picture = m->PeekFile()->AsPictureFile();
  ASSERT_NE(nullptr, picture);
  EXPECT_TRUE(picture->IsPicturePreviewDownloaded());
  EXPECT_EQ(PeerPattern(64), tqn::test::read_bytes(Utf8Text(picture->GetPicturePreviewPath())));
  const orva_data::FileDBRecord_s row = StoredFile(L"pic-1");
  EXPECT_EQ(16, row.state);
  EXPECT_EQ(1, row.previewDownloaded);
  EXPECT_EQ(picture->GetPicturePreviewPath(), row.previewPath);
  EXPECT_TRUE(Helper()->requests.empty());

  // A peer serving 0 bytes: the empty preview counts as a failure, the helper tries once more
  // on its next pass and then gives up with the time-out code.
  me().ui.previewResults.clear();
  web->file_storage().downloads.clear();
  COrvaMessage* empty = ReceivedPicture(L"pic-2", L"file/0");
  ASSERT_NE(nullptr, empty);
  ASSERT_TRUE(Pump([&] { return !Helper()->requests.empty() && Helper()->requests[0]->state == AutoRequestState_DownloadFailed; }));
  EXPECT_TRUE(me().ui.previewResults.empty());
  Helper()->ProcessRequests(Jvt::Time::Now());
  EXPECT_EQ(2u, web->file_storage().downloads.size());
  ASSERT_TRUE(Pump([&] { return !me().ui.previewResults.empty(); }));
  EXPECT_EQ((std::vector<std::pair<Jvt::CStringW, int32_t>>{{L"pic-2", 5003}}), me().ui.previewResults);
  EXPECT_FALSE(empty->PeekFile()->AsPictureFile()->IsPicturePreviewDownloaded());
  EXPECT_TRUE(Helper()->requests.empty());
}

// A file the send road uploads goes to the module's storage with my JID and the transfer
// manager as its progress receiver.
TEST_F(FilesRoadTest, AnUploadOfTheSendRoadReachesTheStorageWithMyJidAndTheTransferManager) {
  SendMessageRequest_s request;
  request.sessionId = kPeer;
  request.type = 1;
  request.localPath = Jvt::UTF8ToWide(SizedFile("beach.png", 4096));
  SendMessageResult_s result;
  me().Use();
  ASSERT_EQ(0, static_cast<IMUCSink&>(messenger()).SendMessageInput(result, request));
  const auto& uploads = web->file_storage().uploads;
  ASSERT_EQ(1u, uploads.size());
  EXPECT_EQ(me().jid, uploads[0].requesterJid);
  EXPECT_EQ(request.localPath, uploads[0].filePath);
  EXPECT_EQ(Jvt::CStringW(kPeer), uploads[0].sessionId);
  EXPECT_EQ(result.s[1], uploads[0].messageId);
  EXPECT_EQ(static_cast<KV_webservice::IQPAdvDownloadingProgress*>(
                messenger().member_as<COrvaFileTransferManager>(M::FileTransferManager)),
            uploads[0].progress);
}

}  // namespace
}  // namespace ns_orva_messager::testing
