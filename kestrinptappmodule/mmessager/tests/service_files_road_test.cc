// The automatic-request road through the real messenger: a received picture message makes the
// real automatic-request helper ask for its preview through the messenger's file storage; the
// web-service stand-in downloads it from a loopback Python http.server peer, and the result comes
// back through the messenger's file-service handler to the helper. An upload of the send road goes
// through the same storage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/websvc/file_storage.h"
#include "outside/websvc/tests/script_peer.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"

namespace ns_orva_messager::testing {
namespace {

using M = MessengerMember;

std::string Utf8Of(const Jvt::CStringW& text) { return plat::text::wide_to_utf8(text.view()); }

// The bytes the peer serves for /file/<n>: its block of 251 bytes repeated.
std::vector<uint8_t> PeerPattern(size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(((i % 251) * 7 + 3) & 0xFF));
  return out;
}

class FilesRoadTest : public ServiceLayerFixture {
 protected:
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    web = &UseWebService();
    me().util.fileStorage = web->GetFileStorage();
    web->file_storage().SetSink(&messenger());
    messenger().realFileStorage = true;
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
      out.push_back(Utf8Of(d.fileId) + " " + Utf8Of(d.requesterJid) + " preview=" + std::to_string(d.option2));
    return out;
  }

  static constexpr const wchar_t* kPeer = L"peer@core.invalid";
  outside::websvc::WebService* web = nullptr;
};

TEST_F(FilesRoadTest, AReceivedPicturesPreviewComesFromThePeerThroughTheRealHelper) {
  websvc_test::script_peer peer(WEBSVC_HTTP_PEER, "road", {});
  ASSERT_NE(0, peer.port());
  web->file_storage().SetDownloadSource("http://127.0.0.1:" + std::to_string(peer.port()) + "/");

  // The peer serves 64 bytes for this file id.
  COrvaMessage* m = ReceivedPicture(L"pic-1", L"file/64");
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(1, messenger().count("PreparePreviewDownload(pic-1)"));
  const std::string me_ = Utf8Of(me().jid);
  EXPECT_EQ(std::vector<std::string>{"file/64 " + me_ + " preview=1"}, StorageDownloads());
  ASSERT_TRUE(Pump([&] { return !me().ui.previewResults.empty(); }));
  EXPECT_EQ((std::vector<std::pair<Jvt::CStringW, int32_t>>{{L"pic-1", 0}}), me().ui.previewResults);
  auto* picture = m->PeekFile()->AsPictureFile();
  ASSERT_NE(nullptr, picture);
  EXPECT_TRUE(picture->IsPicturePreviewDownloaded());
  EXPECT_EQ(PeerPattern(64), tqn::test::read_bytes(Utf8Of(picture->GetPicturePreviewPath())));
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
