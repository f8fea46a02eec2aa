// The file operations of the messenger (upload, cancel, delete, forward, share, unshare, rename)
// on the test user's signed-in messenger over the real data model and database, with the
// web-service stand-in's file interface recording every request with its record's fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/testing/FileRows.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/websvc/script.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"

namespace ns_orva_messager::files_ops_test {
namespace {

using Jvt::CStringW;
using outside::websvc::Script;

CStringW W(const std::string& text) { return CStringW(plat::text::utf8_to_wide(text).c_str()); }
std::string U8(const CStringW& text) { return plat::text::wide_to_utf8(text.GetString()); }

class ServiceFilesOpsTest : public testing::E2EServiceFixture {
 protected:
  const CStringW kPeer = L"peer.ops@core.invalid";

  void SetUp() override {
    testing::E2EServiceFixture::SetUp();
    AddBuddy(kPeer);
    UseWebService();
    me().util.token = L"account-text";
    messenger().connectionGood = true;
  }
  void StoreWebFile(const CStringW& id, uint64_t kind, const CStringW& ext = L"pdf") {
    ASSERT_NE(0, Db()->SaveWebFile(testing::WebFileRow(id, kPeer, 100, kind, 1, ext)));
  }
  // The arguments of every logged call of the operation.
  std::vector<std::string> Calls(const std::string& op) {
    std::vector<std::string> out;
    for (const Script::call& c : web_.script().Calls())
      if (c.op == op) out.push_back(c.args);
    return out;
  }
  std::string MyJid() { return U8(data()->GetMyJID()); }
  COrvaFileTransferManager* Transfers() {
    return messenger().member_as<COrvaFileTransferManager>(MessengerMember::FileTransferManager);
  }
  // The share record as the stand-in logs it (the account text by its length).
  std::string ShareArgs(const std::string& sessions, const std::string& id, int unshare, int type, int sticker) {
    return "<12 bytes>|" + MyJid() + "|" + sessions + "|" + id + "|" + std::to_string(unshare) + "|" +
           std::to_string(type) + "|" + std::to_string(sticker);
  }
  uint64_t StoredFlags(const CStringW& id) {
    orva_data::WebFileInfo_s row;
    EXPECT_NE(0, Db()->QueryWebFile(id, &row));
    return row.flags;
  }
  // A stored message of the peer's session carrying a file of the web file.
  void StoreFileMessage(const CStringW& msgId, const CStringW& webId) {
    int32_t created = 0, isGroup = 0, changed = 0;
    COrvaMessage* m = data()->MakeMessage(created, kPeer, isGroup);
    ASSERT_NE(nullptr, m);
    m->m_messageId = msgId;
    m->m_type = MessageType_OtherFile;
    m->m_senderJid = kPeer;
    m->m_messageTime = Jvt::Time::Now();
    if (!webId.IsEmpty()) {
      auto* file = new COrvaRawFile(kPeer);
      file->SetMessageId(msgId);
      file->SetMessageFileId(L"mf-" + msgId);
      file->SetWebFileId(webId);
      file->SetFileName(L"notes.pdf");
      ASSERT_TRUE(data()->SaveFile(file));
      m->SetFile(file);
    }
    ASSERT_TRUE(data()->AddMessage(m, changed, 1));
  }
};

// Without a good connection every operation that changes something on the server logs its own
// line and sends nothing.
TEST_F(ServiceFilesOpsTest, WithoutAGoodConnectionNothingIsSent) {
  StoreWebFile(L"w1", 0x1);
  StoreFileMessage(L"m1", L"w1");
  messenger().connectionGood = false;
  const std::string path = tqn::test::tmp_path("a.txt");
  ASSERT_TRUE(tqn::test::write_file(path, "text"));
  COrvaRawFile file(kPeer);
  file.SetWebFileId(L"w1");
  StickerItem_s sticker;
  sticker.fileId = L"w1";
  CStringW out;
  int32_t value = 0;
  struct Row {
    const char* line;
    std::function<bool()> run;
  } rows[] = {
      {"[COrvaMessenger::FileOP_UploadFile] xmpp connection no good.",
       [&] { return messenger().FileOP_UploadFile(W(path), out); }},
      {"[COrvaMessenger::FileOP_DeleteFile] xmpp connection no good.",
       [&] { return messenger().FileOP_DeleteFile(L"w1", out) != 0; }},
      {"[COrvaMessenger::FileOP_ForwardFileMsg] xmpp connection no good.",
       [&] { return messenger().FileOP_ForwardFileMsg(kPeer, L"m1", kPeer, out); }},
      {"[COrvaMessenger::FileOP_ForwardFileMsg] xmpp connection no good.",
       [&] { return messenger().FileOP_ForwardFileMsg(L"w1", kPeer, out); }},
      {"[COrvaMessenger::DoShareSticker] xmpp connection no good.",
       [&] { return messenger().COrvaMessenger::DoShareSticker(sticker, kPeer, out) != 0; }},
      {"[COrvaMessenger::DoShareFile] xmpp connection no good.",
       [&] { return messenger().COrvaMessenger::DoShareFile(&file, {kPeer}, out) != 0; }},
      {"[COrvaMessenger::FileOP_UnshareFile] xmpp connection no good.",
       [&] { return messenger().FileOP_UnshareFile(L"w1", {kPeer}, out); }},
      {"[COrvaMessenger::FileOP_RenameFileByWebFileID] xmpp connection no good.",
       [&] { return messenger().FileOP_RenameFileByWebFileID(L"w1", L"new.pdf", value); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    const size_t before = log_.count("INFO", r.line);
    EXPECT_FALSE(r.run());
    EXPECT_EQ(before + 1, log_.count("INFO", r.line));
  }
  EXPECT_TRUE(web_.script().Calls().empty());
  EXPECT_TRUE(messenger().uploads.empty());
  EXPECT_EQ(0, messenger().count("SendMessage"));
  EXPECT_EQ(0u, web_.OpenFileRequests());
}

// Over the stand-in's file storage: an upload of exactly 512 MiB reaches the module's record
// with my JID, the path and the file type of its extension (2 for a picture, 1 for anything
// else) and is registered as a transfer under the module's request id; one byte more is refused
// before anything is sent; a path that names no file reads as size 0 and its upload still goes
// out (the module's answer tells the outcome).
TEST_F(ServiceFilesOpsTest, UploadSizesAndTypes) {
  UseRealFileStorage();
  constexpr intmax_t kLimit = 536870912;
  constexpr intmax_t kMissing = -1;
  struct Row {
    const char* name;
    intmax_t size;     // kMissing: no file at the path
    int32_t fileType;  // 0: refused as too big
  } rows[] = {{"limit.PNG", kLimit, 2}, {"b.jpeg", 10, 2},          {"c.GIF", 10, 2},
              {"d.webp", 10, 1},        {"e.txt", kLimit, 1},       {"big.png", kLimit + 1, 0},
              {"big.txt", kLimit + 1, 0}, {"missing.txt", kMissing, 1}, {"missing.png", kMissing, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = tqn::test::tmp_path(r.name);
    if (r.size != kMissing) {
      ASSERT_TRUE(tqn::test::write_file(path, ""));
      std::filesystem::resize_file(path, static_cast<uintmax_t>(r.size));  // sparse
    }
    web_.script().ClearCalls();
    const uint64_t running = Transfers()->GetRunningTransferCount();
    const std::string tooBig = "[COrvaMessenger::FileOP_UploadFile] file size is too big:" + std::to_string(r.size);
    const size_t refusals = log_.count("INFO", tooBig);
    CStringW requestId;
    const bool started = messenger().FileOP_UploadFile(W(path), requestId);
    if (r.fileType == 0) {
      EXPECT_FALSE(started);
      EXPECT_EQ(refusals + 1, log_.count("INFO", tooBig));
      EXPECT_TRUE(Calls("FileStorage.UploadFile").empty());
      EXPECT_EQ(running, Transfers()->GetRunningTransferCount());
      continue;
    }
    ASSERT_TRUE(started);
    const std::vector<std::string> seen = Calls("FileStorage.UploadFile");
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(0u, seen[0].rfind("path=" + path + " requester=" + MyJid() + " ", 0)) << seen[0];
    EXPECT_NE(std::string::npos, seen[0].find(" type=" + std::to_string(r.fileType) + " ")) << seen[0];
    EXPECT_EQ(static_cast<KV_webservice::IQPAdvDownloadingProgress*>(Transfers()),
              web_.file_storage().uploads.back().progress);
    EXPECT_EQ(0u, U8(requestId).rfind("fs-", 0));
    EXPECT_EQ(running + 1, Transfers()->GetRunningTransferCount());
    EXPECT_TRUE(Transfers()->HasUploads());
    EXPECT_TRUE(Transfers()->FinishTransferByRequestId(requestId, 0));
  }

  // Nothing to upload, or the module refuses: no transfer.
  web_.script().ClearCalls();
  CStringW requestId;
  EXPECT_FALSE(messenger().FileOP_UploadFile(L"", requestId));
  EXPECT_TRUE(Calls("FileStorage.UploadFile").empty());
  web_.script().On("FileStorage.UploadFile", testing::RefusedRule());
  const uint64_t running = Transfers()->GetRunningTransferCount();
  EXPECT_FALSE(messenger().FileOP_UploadFile(W(tqn::test::tmp_path("missing.txt")), requestId));
  EXPECT_EQ(1u, Calls("FileStorage.UploadFile").size());
  EXPECT_EQ(running, Transfers()->GetRunningTransferCount());
}

// Forwarding a file message finds the session, the message and its file (or logs which is
// missing) and sends a share message of kind 2 through `SendMessage`; by web file id, kind 1.
TEST_F(ServiceFilesOpsTest, ForwardingSendsAShareMessage) {
  StoreWebFile(L"w-fwd", 0x1);
  StoreFileMessage(L"m-file", L"w-fwd");
  StoreFileMessage(L"m-text", L"");
  const CStringW target = L"room.ops@conference.core.invalid";
  AddGroup(target, 0, {me().jid, kPeer});
  CStringW out;
  struct Row {
    const char* name;
    CStringW session, message, target;
    const char* line;
  } missing[] = {
      {"no target", kPeer, L"m-file", L"", "[COrvaMessenger::FileOP_ForwardFileMsg] param NOT valid."},
      {"no session", L"nobody@core.invalid", L"m-file", target,
       "[COrvaMessenger::FileOP_ForwardFileMsg] cannot find session."},
      {"no message", kPeer, L"m-none", target, "[COrvaMessenger::FileOP_ForwardFileMsg] cannot find session."},
      {"no file", kPeer, L"m-text", target, "[COrvaMessenger::FileOP_ForwardFileMsg] cannot find file."},
  };
  for (const Row& r : missing) {
    SCOPED_TRACE(r.name);
    const size_t before = log_.count("INFO", r.line);
    EXPECT_FALSE(messenger().FileOP_ForwardFileMsg(r.session, r.message, r.target, out));
    EXPECT_EQ(before + 1, log_.count("INFO", r.line));
  }
  EXPECT_EQ(0, messenger().count("SendMessage"));

  EXPECT_TRUE(messenger().FileOP_ForwardFileMsg(kPeer, L"m-file", target, out));
  ASSERT_EQ(1u, messenger().sentInputs.size());
  const SendFileParam_s& byMessage = messenger().sentInputs[0];
  EXPECT_EQ(2, byMessage.share.sourceKind);
  EXPECT_EQ(CStringW(L"w-fwd"), byMessage.share.webFileId);
  EXPECT_EQ(target, byMessage.sessionId);
  EXPECT_EQ(CStringW(L"m-file"), byMessage.share.sourceMessage.messageId);
  EXPECT_EQ(kPeer, byMessage.share.sourceMessage.sessionId);
  EXPECT_EQ(MessageType_OtherFile, byMessage.type);
  EXPECT_EQ(1, messenger().count("DoShareFile(w-fwd)"));
  EXPECT_FALSE(out.IsEmpty());

  EXPECT_TRUE(messenger().FileOP_ForwardFileMsg(L"w-fwd", target, out));
  ASSERT_EQ(2u, messenger().sentInputs.size());
  EXPECT_EQ(1, messenger().sentInputs[1].share.sourceKind);
  EXPECT_FALSE(messenger().FileOP_ForwardFileMsg(L"", target, out));
  EXPECT_FALSE(messenger().FileOP_ForwardFileMsg(L"w-fwd", L"", out));
  EXPECT_EQ(2u, messenger().sentInputs.size());
}

// The share request's file type follows the known web file's bits in their order, else the
// file object's own type; a sticker is type 5 with the sticker flag.
TEST_F(ServiceFilesOpsTest, ShareRequestsCarryTheirRecord) {
  struct Row {
    const char* id;
    uint64_t bits;  // 0xFFFF: no web file
    int32_t type;
  } rows[] = {{"s-both", 0x1 | 0x2, 2}, {"s-file", 0x1, 1},    {"s-av", 0x4, 3},     {"s-second", 0x10, 2},
              {"s-code", 0x40, 7},      {"s-cloud", 0x80, 11}, {"s-bare", 0x8, 0},   {"s-unknown", 0xFFFF, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    if (r.bits != 0xFFFF) StoreWebFile(W(r.id), r.bits);
    COrvaPictureFile file(kPeer, 4);
    file.SetWebFileId(W(r.id));
    CStringW requestId;
    EXPECT_EQ(1, messenger().COrvaMessenger::DoShareFile(&file, {kPeer, L"room@conference.core.invalid"}, requestId));
    EXPECT_FALSE(requestId.IsEmpty());
    ASSERT_FALSE(Calls("CreateShareFileRequest").empty());
    EXPECT_EQ(ShareArgs(U8(kPeer) + ",room@conference.core.invalid", r.id, 0, r.type, 0),
              Calls("CreateShareFileRequest").back());
  }
  EXPECT_EQ(0u, web_.OpenFileRequests());

  COrvaRawFile unnamed(kPeer);
  CStringW requestId;
  const size_t invalid = log_.count("INFO", "[COrvaMessenger::DoShareFile] param NOT valid.");
  EXPECT_EQ(0, messenger().COrvaMessenger::DoShareFile(&unnamed, {kPeer}, requestId));
  unnamed.SetWebFileId(L"s-file");
  EXPECT_EQ(0, messenger().COrvaMessenger::DoShareFile(&unnamed, {}, requestId));
  EXPECT_EQ(invalid + 2, log_.count("INFO", "[COrvaMessenger::DoShareFile] param NOT valid."));

  web_.script().On("CreateShareFileRequest", testing::RefusedRule());
  EXPECT_EQ(0, messenger().COrvaMessenger::DoShareFile(&unnamed, {kPeer}, requestId));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::DoShareFile] create web req failed."));
  web_.script().On("CreateShareFileRequest", Script::rule{});

  StickerItem_s sticker;
  sticker.fileId = L"s-file";
  EXPECT_EQ(1, messenger().COrvaMessenger::DoShareSticker(sticker, kPeer, requestId));
  EXPECT_EQ(ShareArgs(U8(kPeer), "s-file", 0, 5, 1), Calls("CreateShareFileRequest").back());
  web_.script().On("ShareFile", testing::RefusedRule());
  EXPECT_EQ(0, messenger().COrvaMessenger::DoShareSticker(sticker, kPeer, requestId));
  EXPECT_EQ(0u, web_.OpenFileRequests());

  // Without the module's file interface nothing is asked.
  web_.SetFileWebAPIPresent(false);
  const size_t creations = Calls("CreateShareFileRequest").size();
  EXPECT_EQ(0, messenger().COrvaMessenger::DoShareSticker(sticker, kPeer, requestId));
  EXPECT_EQ(0, messenger().COrvaMessenger::DoShareFile(&unnamed, {kPeer}, requestId));
  EXPECT_EQ(creations, Calls("CreateShareFileRequest").size());
}

// An unshare goes out with unshare 1 and type 0, enters its pending record and marks the web
// file in the database; an empty session list or a refused send leaves everything as it was.
TEST_F(ServiceFilesOpsTest, UnshareKeepsItsPendingRecordAndMarksTheFile) {
  StoreWebFile(L"u1", 0x1);
  CStringW requestId;
  const size_t invalid = log_.count("INFO", "[COrvaMessenger::FileOP_UnshareFile] param NOT valid.");
  EXPECT_FALSE(messenger().FileOP_UnshareFile(L"u1", {}, requestId));
  EXPECT_EQ(invalid + 1, log_.count("INFO", "[COrvaMessenger::FileOP_UnshareFile] param NOT valid."));
  EXPECT_TRUE(web_.script().Calls().empty());

  web_.script().On("UnshareFile", testing::RefusedRule());
  EXPECT_FALSE(messenger().FileOP_UnshareFile(L"u1", {kPeer}, requestId));
  EXPECT_TRUE(messenger().PendingFileActions().empty());
  EXPECT_EQ(0u, StoredFlags(L"u1") & 0x8);

  web_.script().On("UnshareFile", Script::rule{});
  EXPECT_TRUE(messenger().FileOP_UnshareFile(L"u1", {kPeer, L"room@conference.core.invalid"}, requestId));
  EXPECT_EQ(ShareArgs(U8(kPeer) + ",room@conference.core.invalid", "u1", 1, 0, 0),
            Calls("CreateShareFileRequest").back());
  ASSERT_EQ(1u, messenger().PendingFileActions().count(requestId));
  const UnshareFileParam_s& pending = messenger().PendingFileActions().at(requestId);
  EXPECT_EQ(CStringW(L"u1"), pending.fileId);
  EXPECT_EQ((std::set<CStringW>{kPeer, L"room@conference.core.invalid"}), pending.texts);
  EXPECT_EQ(1, pending.value1);
  EXPECT_EQ(0, pending.value2);
  EXPECT_NE(0u, StoredFlags(L"u1") & 0x8);
  EXPECT_EQ(0u, web_.OpenFileRequests());

  // A file the messenger does not know still has its request and pending record.
  EXPECT_TRUE(messenger().FileOP_UnshareFile(L"u-unknown", {kPeer}, requestId));
  EXPECT_EQ(1u, messenger().PendingFileActions().count(requestId));
}

// A rename goes out with my JID, the id and the new name and marks the web file in the database.
TEST_F(ServiceFilesOpsTest, RenameMarksTheFile) {
  StoreWebFile(L"r1", 0x1);
  int32_t value = 0;
  web_.script().On("RenameFile", testing::RefusedRule());
  EXPECT_FALSE(messenger().FileOP_RenameFileByWebFileID(L"r1", L"new.pdf", value));
  EXPECT_EQ(0u, StoredFlags(L"r1") & 0x2);
  web_.script().On("RenameFile", Script::rule{});
  EXPECT_TRUE(messenger().FileOP_RenameFileByWebFileID(L"r1", L"new.pdf", value));
  ASSERT_FALSE(Calls("CreateRenameFileRequest").empty());
  EXPECT_EQ(MyJid() + "|r1|new.pdf", Calls("CreateRenameFileRequest").back());
  EXPECT_NE(0u, StoredFlags(L"r1") & 0x2);
  EXPECT_FALSE(messenger().FileOP_RenameFileByWebFileID(L"r1", L"", value));
  EXPECT_EQ(0u, web_.OpenFileRequests());
}

// Cancelling always resets a known web file's transfer state in the database and answers 1,
// also for a request no transfer knows; the file-storage request is cancelled with reason 1.
TEST_F(ServiceFilesOpsTest, CancelResetsTheWebFile) {
  StoreWebFile(L"c1", 0x1);
  IOrvaFile* web = data()->GetWebFileByID(L"c1");
  ASSERT_NE(nullptr, web);
  if (web->GetDownloadInfo() == nullptr) web->SetDownloadInfo(data()->GetFileDownloadInfo(L"c1"));
  web->SetState(5);
  ASSERT_TRUE(data()->UpdateWebFile(web));
  orva_data::FileDownloadInfoDBRecord_s row;
  ASSERT_NE(0, Db()->QueryDownloadInfo(L"c1", &row));
  ASSERT_EQ(5, row.state);

  const std::string notRunningLine =
      "[COrvaMessenger::FileOP_CancelUploadFile] Failed because of the file is not in transferring.";
  const size_t notRunning = log_.count("INFO", notRunningLine);
  EXPECT_EQ(1, messenger().FileOP_CancelUploadFile(L"req-unknown", L"c1"));
  EXPECT_EQ(notRunning + 1, log_.count("INFO", notRunningLine));
  EXPECT_EQ(1, messenger().count("CancelRequest(req-unknown,1)"));
  EXPECT_EQ(0, data()->GetWebFileByID(L"c1")->GetState());
  ASSERT_NE(0, Db()->QueryDownloadInfo(L"c1", &row));
  EXPECT_EQ(0, row.state);

  EXPECT_EQ(1, messenger().FileOP_CancelUploadFile(L"req-2", L"c-unknown"));
  EXPECT_EQ(0, messenger().FileOP_CancelUploadFile(L"", L"c1"));
}

// The preview download of a web file answers 1 whatever it finds; only a picture web file is
// queued with the automatic-request helper, whose download goes out to the module's file
// storage as a preview (options 0,1,0,1, no progress receiver) under the id handed back. A
// second ask while that preview is on its way joins it instead of downloading again.
TEST_F(ServiceFilesOpsTest, PreviewDownloadQueuesPicturesWithTheHelper) {
  UseRealFileStorage();
  StoreWebFile(L"p-doc", 0x1);
  StoreWebFile(L"p-pic", 0x2, L"png");
  struct Row {
    const wchar_t* id;
    bool downloads;
  } rows[] = {{L"", false}, {L"p-unknown", false}, {L"p-doc", false}, {L"p-pic", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(U8(r.id));
    web_.script().ClearCalls();
    web_.file_storage().downloads.clear();
    CStringW requestId;
    EXPECT_EQ(1, messenger().FileContentOperator_Slot05(r.id, requestId));
    if (!r.downloads) {
      EXPECT_TRUE(requestId.IsEmpty());
      EXPECT_TRUE(Calls("FileStorage.DownloadFile").empty());
      continue;
    }
    ASSERT_EQ(1u, web_.file_storage().downloads.size());
    const std::string target = U8(web_.file_storage().downloads[0].targetPath);
    EXPECT_FALSE(target.empty());
    EXPECT_EQ(std::vector<std::string>{"file=" + U8(r.id) + " path=" + target + " requester=" + MyJid() +
                                       " progress=0 options=0,1,0,1 checkPolicy=1 key=<0 bytes> keyInfo=<0 bytes> "
                                       "offset=0"},
              Calls("FileStorage.DownloadFile"));
    EXPECT_EQ(0u, U8(requestId).rfind("fs-", 0));
  }

  CStringW joined;
  EXPECT_EQ(1, messenger().FileContentOperator_Slot05(L"p-pic", joined));
  EXPECT_FALSE(joined.IsEmpty());
  EXPECT_EQ(1u, web_.file_storage().downloads.size());
}

}  // namespace
}  // namespace ns_orva_messager::files_ops_test
