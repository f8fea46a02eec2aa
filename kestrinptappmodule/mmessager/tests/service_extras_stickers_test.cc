// The private sticker manager's operations on the test user's signed-in messenger over the real
// data model and database, with the web-service stand-in's file storage and file interface
// answering; a registered request is seen when the stand-in's completion reaches the sticker
// listener instead of the user interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"
#include "kestrinptappmodule/mmessager/testing/FileRows.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/websvc/script.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"

namespace ns_orva_messager::extras_stickers_test {
namespace {

using Jvt::CStringW;
using outside::websvc::Script;

CStringW W(const std::string& text) { return CStringW(plat::text::utf8_to_wide(text).c_str()); }
std::string U8(const CStringW& text) { return plat::text::wide_to_utf8(text.GetString()); }

constexpr uintmax_t kStickerLimit = 20623360;

// The sticker manager's side of the results: "<kind> <request id> <result>" per event.
class StickerEvents : public StickerOperationCallBack {
 public:
  void OnFetchStickersResp(const FileTransferEventInfo& r) override { Add("fetch", r); }
  void OnUploadStickerResp(const FileTransferEventInfo& r) override { Add("upload", r); }
  void OnSetStickerResp(const FileTransferEventInfo& r) override { Add("set", r); }
  void OnDiscardStickerResp(const FileTransferEventInfo& r) override { Add("discard", r); }
  void OnSendStickerResp(const FileTransferEventInfo& r) override { Add("send", r); }
  void OnDownloadStickerResp(const FileTransferEventInfo& r) override { Add("download", r); }
  void OnStickerNoticeTexts(const CStringW&, const CStringW&) override {}
  std::vector<std::string> events;

 private:
  void Add(const char* kind, const FileTransferEventInfo& r) {
    events.push_back(std::string(kind) + " " + U8(r.requestId) + " " + std::to_string(r.sticker.code));
  }
};

Script::rule Answered(const char* text = "") {
  Script::rule rule;
  rule.delivery = Script::when::next_pump;
  rule.text = text;
  return rule;
}

class ServiceStickersTest : public testing::ServiceLayerFixture {
 protected:
  void SetUp() override {
    testing::ServiceLayerFixture::SetUp();
    web = &UseRealFileStorage();
    messenger().connectionGood = true;
    messenger().SetPrivateStickerListener(&events_);
  }
  void TearDown() override {
    messenger().SetPrivateStickerListener(nullptr);
    testing::ServiceLayerFixture::TearDown();
  }
  StickerOperationDelegate& Delegate() { return messenger(); }
  StickerReqTracker* Tracker() { return messenger().member_as<StickerReqTracker>(MessengerMember::StickerReqTracker); }
  COrvaFileTransferManager* Transfers() {
    return messenger().member_as<COrvaFileTransferManager>(MessengerMember::FileTransferManager);
  }
  std::string SparseFile(const std::string& name, uintmax_t size) {
    const std::string path = tqn::test::tmp_path(name);
    EXPECT_TRUE(tqn::test::write_file(path, ""));
    std::filesystem::resize_file(path, size);
    return path;
  }
  size_t CallsOf(const std::string& op) {
    size_t n = 0;
    for (const Script::call& c : web->script().Calls()) n += c.op == op ? 1 : 0;
    return n;
  }
  std::string LastArgs(const std::string& op) {
    std::string args;
    for (const Script::call& c : web->script().Calls())
      if (c.op == op) args = c.args;
    return args;
  }
  void StoreWebFile(const CStringW& id) {
    ASSERT_NE(0, Db()->SaveWebFile(testing::WebFileRow(id, me().jid, 100, 0x10, 1, L"png")));
  }

  outside::websvc::WebService* web = nullptr;
  StickerEvents events_;
};

// Without a good connection the operations that change something on the server log their own
// line, answer 0 and neither send nor register anything.
TEST_F(ServiceStickersTest, WithoutAGoodConnectionNothingIsSent) {
  messenger().connectionGood = false;
  const std::string path = SparseFile("offline.png", 10);
  StickerItem_s sticker;
  sticker.fileId = L"wf-offline";
  CStringW out;
  struct Row {
    const char* line;
    std::function<int32_t()> run;
  } rows[] = {
      {"[COrvaMessenger::UploadAndMakePrivateSticker] xmpp connection no good.",
       [&] { return Delegate().UploadAndMakePrivateSticker(W(path), out); }},
      {"[COrvaMessenger::MakePrivateSticker] xmpp connection no good.",
       [&] { return Delegate().MakePrivateSticker(L"wf-offline", out); }},
      {"[COrvaMessenger::DiscardPrivateSticker] xmpp connection no good.",
       [&] { return Delegate().DiscardPrivateSticker(sticker, out); }},
      {"[COrvaMessenger::FileOP_ShareFile] xmpp connection no good.",
       [&] { return Delegate().FileOP_ShareFile(sticker, me().jid, out); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    const size_t before = log_.count("INFO", r.line);
    EXPECT_EQ(0, r.run());
    EXPECT_EQ(before + 1, log_.count("INFO", r.line));
  }
  EXPECT_TRUE(web->script().Calls().empty());
  EXPECT_EQ(0u, Tracker()->size());
  EXPECT_EQ(0u, Transfers()->GetRunningTransferCount());
}

// A sticker of exactly the limit goes out as kind 5 with an empty second text and picture flag 0
// (the raw file's), and its completion reaches the sticker listener: the upload was registered
// with the transfer manager and the tracker, and the new web file is stored as a sticker
// picture of its size. One byte more is refused with its line; a missing path is uploaded with
// size 0, as the operation states it; a refused upload registers nothing.
TEST_F(ServiceStickersTest, UploadLimitKindAndRegistration) {
  web->script().On("FileStorage.UploadFile", Answered("wf-sticker"));
  const std::string limit = SparseFile("limit.png", kStickerLimit);
  CStringW requestId;
  ASSERT_EQ(1, Delegate().UploadAndMakePrivateSticker(W(limit), requestId));
  ASSERT_EQ(1u, messenger().uploads.size());
  EXPECT_EQ(W(limit), messenger().uploads[0].filePath);
  EXPECT_TRUE(messenger().uploads[0].myJid.IsEmpty());
  const auto& records = web->file_storage().uploads;
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(5, records[0].uploadFileType);
  EXPECT_EQ(0, records[0].pictureOrAudio);
  EXPECT_EQ(1u, Transfers()->GetRunningTransferCount());
  EXPECT_EQ(1u, Tracker()->size());
  ASSERT_TRUE(Pump([&] { return !events_.events.empty(); }));
  EXPECT_EQ(std::vector<std::string>{"upload " + U8(requestId) + " 0"}, events_.events);
  EXPECT_EQ(0u, Tracker()->size());
  EXPECT_EQ(0, me().ui.count("UI_Slot099"));
  orva_data::WebFileInfo_s row;
  ASSERT_NE(0, Db()->QueryWebFile(L"wf-sticker", &row));
  EXPECT_EQ(kStickerLimit, row.fileSize);
  EXPECT_NE(0u, row.kind & 0x10);
  EXPECT_EQ(L"limit.png", row.fileName);

  const std::string big = SparseFile("big.png", kStickerLimit + 1);
  EXPECT_EQ(0, Delegate().UploadAndMakePrivateSticker(W(big), requestId));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::UploadAndMakePrivateSticker] file size is too big:20623361"));
  EXPECT_EQ(1u, records.size());

  // Kept as the operation states it: the module's answer tells the outcome.
  web->script().On("FileStorage.UploadFile", Script::rule());
  const std::string missing = tqn::test::tmp_path("missing.png");
  ASSERT_EQ(1, Delegate().UploadAndMakePrivateSticker(W(missing), requestId));
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(W(missing), records[1].filePath);
  EXPECT_EQ(1u, Tracker()->size());

  web->script().On("FileStorage.UploadFile", testing::RefusedRule());
  CStringW refusedId;
  EXPECT_EQ(0, Delegate().UploadAndMakePrivateSticker(W(limit), refusedId));
  EXPECT_EQ(0, Delegate().UploadAndMakePrivateSticker(L"", refusedId));
  EXPECT_EQ(1u, Tracker()->size());
  EXPECT_EQ(1u, Transfers()->GetRunningTransferCount());
}

// Making a sticker of an uploaded file sends the file-storage record {file id, 5, empty name}
// through the file interface, frees the request and registers nothing; without a file id or
// the module nothing is sent.
TEST_F(ServiceStickersTest, MakeSendsTheFileStorageRecordUntracked) {
  CStringW requestId;
  EXPECT_EQ(1, Delegate().MakePrivateSticker(L"wf-made", requestId));
  EXPECT_FALSE(requestId.IsEmpty());
  EXPECT_EQ("wf-made|5|", LastArgs("CreateFileStorageRequest"));
  EXPECT_EQ("FileStorage wf-made|5|", LastArgs("SendFileRequest"));
  EXPECT_EQ(0u, web->OpenFileRequests());
  EXPECT_EQ(0u, Tracker()->size());

  web->script().On("FileStorage", testing::RefusedRule());
  EXPECT_EQ(0, Delegate().MakePrivateSticker(L"wf-made", requestId));
  EXPECT_EQ(0u, web->OpenFileRequests());
  web->script().On("CreateFileStorageRequest", testing::RefusedRule());
  EXPECT_EQ(0, Delegate().MakePrivateSticker(L"wf-made", requestId));
  EXPECT_EQ(0, Delegate().MakePrivateSticker(L"", requestId));
  web->SetFileWebAPIPresent(false);
  EXPECT_EQ(0, Delegate().MakePrivateSticker(L"wf-made", requestId));
  web->SetFileWebAPIPresent(true);
  PTApp_SetServicesTestOverride(true, nullptr, nullptr);
  EXPECT_EQ(0, Delegate().MakePrivateSticker(L"wf-made", requestId));
  EXPECT_EQ(1u, log_.count("INFO", "GetKVWebService failed."));
  EXPECT_EQ(3u, CallsOf("CreateFileStorageRequest"));
  EXPECT_EQ(0u, Tracker()->size());
}

// A discard or a download that started is registered, so its completion goes to the sticker
// listener; a refused one registers nothing. A preview download answers 1 also when it starts
// nothing, and then registers nothing either. A sticker without a file id that is not a local
// picture is refused with its line.
TEST_F(ServiceStickersTest, DiscardAndDownloadAreTrackedWhenStarted) {
  StoreWebFile(L"wf-own");
  web->script().On("FileStorage.DeleteWebFile", Answered());
  web->script().On("FileStorage.DownloadFile", Answered());
  StickerItem_s sticker;
  sticker.fileId = L"wf-own";
  CStringW discardId, downloadId, previewId;
  ASSERT_EQ(1, Delegate().DiscardPrivateSticker(sticker, discardId));
  EXPECT_EQ("owner=" + U8(me().jid) + " file=wf-own", LastArgs("FileStorage.DeleteWebFile"));
  const std::string target = tqn::test::tmp_path("sticker-copy.png");
  ASSERT_EQ(1, Delegate().DownloadStickerFile(sticker, W(target), 0, downloadId));
  EXPECT_EQ(2u, Tracker()->size());
  ASSERT_TRUE(Pump([&] { return events_.events.size() == 2; }));
  EXPECT_EQ((std::vector<std::string>{"discard " + U8(discardId) + " 0", "download " + U8(downloadId) + " 0"}),
            events_.events);
  EXPECT_EQ(0, me().ui.count("UI_Slot095"));

  // The stored sticker is a picture: its preview download starts and is registered; one of a
  // file the messenger does not know starts nothing.
  EXPECT_EQ(1, Delegate().DownloadStickerFile(sticker, CStringW(), 1, previewId));
  EXPECT_FALSE(previewId.IsEmpty());
  EXPECT_EQ(1u, Tracker()->size());
  StickerItem_s unknown;
  unknown.fileId = L"wf-unknown";
  CStringW nothing;
  EXPECT_EQ(1, Delegate().DownloadStickerFile(unknown, CStringW(), 1, nothing));
  EXPECT_TRUE(nothing.IsEmpty());
  EXPECT_EQ(1u, Tracker()->size());

  web->script().On("FileStorage.DeleteWebFile", testing::RefusedRule());
  web->script().On("FileStorage.DownloadFile", testing::RefusedRule());
  EXPECT_EQ(0, Delegate().DiscardPrivateSticker(sticker, discardId));
  StickerItem_s other;
  other.fileId = L"wf-other";
  StoreWebFile(L"wf-other");
  EXPECT_EQ(0, Delegate().DownloadStickerFile(other, W(target), 0, downloadId));
  StickerItem_s empty;
  EXPECT_EQ(0, Delegate().DiscardPrivateSticker(empty, discardId));
  EXPECT_EQ(0, Delegate().DownloadStickerFile(empty, W(target), 0, downloadId));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::PrepareStickerMessageInput] sticker value invalid."));
  EXPECT_EQ(1u, Tracker()->size());
}

// Cancelling an upload cancels its transfer and the web request; one that no longer transfers
// logs so and still cancels the web request; both answer 1. An empty id answers 0.
TEST_F(ServiceStickersTest, CancelAlwaysCancelsTheWebRequest) {
  const std::string path = SparseFile("cancel.png", 10);
  CStringW requestId;
  ASSERT_EQ(1, Delegate().UploadAndMakePrivateSticker(W(path), requestId));
  ASSERT_EQ(1u, Transfers()->GetRunningTransferCount());
  const char* notTransferring = "[COrvaMessenger::CancelStickerUpload] Failed because of the file is not in transferring.";
  EXPECT_EQ(1, Delegate().CancelStickerUpload(requestId));
  EXPECT_EQ(0u, Transfers()->GetRunningTransferCount());
  EXPECT_EQ(0u, log_.count("INFO", notTransferring));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::CancelStickerUpload] reqID:" + U8(requestId)));
  EXPECT_EQ(1, Delegate().CancelStickerUpload(requestId));
  EXPECT_EQ(1u, log_.count("INFO", notTransferring));
  EXPECT_EQ(2, messenger().count("CancelRequest(" + U8(requestId) + ",1)"));
  EXPECT_EQ(2u, CallsOf("FileStorage.CancelFileRequest"));
  EXPECT_EQ(0, Delegate().CancelStickerUpload(CStringW()));
  EXPECT_EQ(2u, CallsOf("FileStorage.CancelFileRequest"));
}

// My JID is the signed-in user's.
TEST_F(ServiceStickersTest, MyJidIsTheSignedInUsers) {
  CStringW jid;
  EXPECT_EQ(1, Delegate().StickerDelegate_Slot01(jid));
  EXPECT_EQ(me().jid, jid);
}

}  // namespace
}  // namespace ns_orva_messager::extras_stickers_test
