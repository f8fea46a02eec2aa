// Share and sticker message inputs: the send input of a file the messenger already knows and of
// a sticker, filled from the stored web-file and message-file records and the forwarded message,
// on the test user's signed-in messenger over the real data model; and the type helpers of the
// send path.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/testing/FileRows.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"

namespace ns_orva_messager::files_share_test {
namespace {

using Jvt::CStringW;

CStringW W(const std::string& text) { return CStringW(plat::text::utf8_to_wide(text).c_str()); }
std::string U8(const CStringW& text) { return plat::text::wide_to_utf8(text.GetString()); }

TEST(FileTypeHelpersTest, EachHelperMapsItsTable) {
  struct ExtRow {
    const wchar_t* ext;
    int32_t type;
  } exts[] = {{L"jpg", 1}, {L"JPG", 1}, {L"jpeg", 1}, {L"JpEg", 1}, {L"png", 5}, {L"PNG", 5}, {L"gif", 6},
              {L"GIF", 6}, {L"webp", 10}, {L"", 10}, {L"jpg ", 10},
              // Only ASCII letters fold: a dotted capital I is no "i".
              {L"G\u0130F", 10}};
  for (const auto& r : exts) EXPECT_EQ(r.type, MessageTypeFromExtension(r.ext)) << U8(r.ext);

  const std::pair<int32_t, int32_t> records[] = {{1, 1},   {4, 5},  {5, 6}, {6, 13}, {128, 15},
                                                 {100, 10}, {2, 100}, {0, 100}, {7, 100}};
  for (const auto& [in, out] : records) EXPECT_EQ(out, MessageTypeFromFileRecordType(in)) << in;

  const std::pair<int32_t, int32_t> attachments[] = {{5, 4}, {6, 5}, {13, 6}, {15, 7}, {10, 100}};
  for (const auto& [in, out] : attachments) {
    int32_t got = -1;
    EXPECT_TRUE(AttachmentTypeFromMessageType(in, got)) << in;
    EXPECT_EQ(out, got) << in;
  }
  for (int32_t refused : {0, 1, 2, 3, 100}) {
    int32_t got = -1;
    EXPECT_FALSE(AttachmentTypeFromMessageType(refused, got)) << refused;
    EXPECT_EQ(-1, got) << refused;
  }

  EXPECT_STREQ("jpg", ExtensionFromPictureKind(1));
  EXPECT_STREQ("png", ExtensionFromPictureKind(4));
  EXPECT_STREQ("gif", ExtensionFromPictureKind(5));
  EXPECT_STREQ("", ExtensionFromPictureKind(2));

  const std::pair<int32_t, uint64_t> bits[] = {{0, 0x4},  {1, 0x20},  {2, 0x80},   {5, 0x10}, {6, 0x40},
                                               {10, 0x8}, {13, 0x400}, {15, 0x800}, {3, 0},    {100, 0}};
  for (const auto& [in, out] : bits) EXPECT_EQ(out, ContentBitOfMessageType(in)) << in;
}

class ServiceFilesShareTest : public testing::E2EServiceFixture {
 protected:
  const CStringW kPeer = L"peer.share@core.invalid";

  void SetUp() override {
    testing::E2EServiceFixture::SetUp();
    AddBuddy(kPeer);
  }
  // A web-file row of the id with the type bits and extension, name "<id>.<ext>", size 20.
  void StoreWebFile(const CStringW& id, uint64_t kind, const CStringW& ext, const CStringW& integration = L"") {
    orva_data::WebFileInfo_s row = testing::WebFileRow(id, kPeer, 100, kind, 1, ext);
    row.integrationJson = integration;
    ASSERT_NE(0, Db()->SaveWebFile(row));
  }
  // A message-file row of the web file: type, name "<msg>.txt", size 10, path string "mf-<msg>".
  void StoreMessageFile(const CStringW& webId, const CStringW& msgId, int32_t type) {
    orva_data::FileDBRecord_s row = testing::MessageFileRow(kPeer, msgId, webId, 100, kPeer);
    row.type = type;
    ASSERT_NE(0, Db()->SaveMessageFile(row));
  }
  // A stored message of the peer's session with its type and flags, and a file (for a cloud-drive
  // message one with a drive record).
  void StoreMessage(const CStringW& msgId, int32_t type, uint32_t flags = 0) {
    int32_t created = 0, isGroup = 0, changed = 0;
    COrvaMessage* m = data()->MakeMessage(created, kPeer, isGroup);
    ASSERT_NE(nullptr, m);
    m->m_messageId = msgId;
    m->m_type = type;
    m->m_flags |= flags;
    m->m_senderJid = kPeer;
    m->m_messageTime = Jvt::Time::Now();
    if (type == MessageType_CloudDriveFile) {
      auto* file = new COrvaIntegrationFile(kPeer);
      file->SetMessageId(msgId);
      file->info.type = 3;
      file->info.fileId = L"drive-1";
      file->SetSessionId(kPeer);
      file->SetMessageFileId(L"mf-" + msgId);
      ASSERT_TRUE(data()->SaveFile(file));
      m->SetFile(file);
    }
    ASSERT_TRUE(data()->AddMessage(m, changed, 1));
  }
  CStringW MyJid() { return data()->GetMyJID(); }
};

// The share input over each kind of stored record, with its texts and its outcome.
TEST_F(ServiceFilesShareTest, ShareInputsFollowTheStoredRecords) {
  const std::string cloudJson = "{\"t\":2,\"id\":\"d-9\",\"n\":\"plan.docx\"}";
  StoreWebFile(L"w-note", 0x2, L"png");
  StoreWebFile(L"w-raw", 0x1, L"pdf");
  StoreMessage(L"m-png", MessageType_PicturePng, MessageFlag_SendOption);
  StoreWebFile(L"w-av", 0x4, L"mp4");
  StoreMessage(L"m-audio", MessageType_Audio);
  StoreWebFile(L"w-both", 0x1, L"pdf");
  StoreMessageFile(L"w-both", L"m-both", 100);
  StoreMessageFile(L"w-msg", L"m-msg", 4);
  StoreWebFile(L"w-cloud", 0x80, L"docx");
  StoreWebFile(L"w-cloud-info", 0x80, L"docx", W(cloudJson));
  StoreMessage(L"m-cloud", MessageType_CloudDriveFile);
  StoreWebFile(L"w-caps", 0x2, L"JPEG");
  StoreWebFile(L"w-second", 0x10, L"Gif");
  StoreWebFile(L"w-webp", 0x2, L"webp");
  StoreWebFile(L"w-snippet", 0x40, L"cc");

  struct Row {
    const char* name;
    const wchar_t* fileId;
    const wchar_t* receiver;  // null: my JID
    const wchar_t* sourceMessage;
    bool ok;
    int32_t type;
    int32_t myNote, sticker;
    const wchar_t* fileName;
    const wchar_t* size;
    const wchar_t* pathText;
    int32_t fileType;  // the file part's, from the forwarded message
    int32_t driveType;
    const char* log;
  } rows[] = {
      {"to myself", L"w-note", nullptr, L"", true, 5, 1, 0, L"w-note.png", L"20", L"", 0, 0,
       "share to myself, regard it as my note."},
      {"the stored message's type wins", L"w-raw", L"", L"m-png", true, 5, 0, 1, L"w-raw.pdf", L"20", L"", 2, 0,
       "Prepare Done Succeed, web File."},
      {"audio or video alone", L"w-av", L"", L"", true, 0, 0, 0, L"w-av.mp4", L"20", L"", 0, 0, ""},
      {"audio or video by its message", L"w-av", L"", L"m-audio", true, 2, 0, 0, L"w-av.mp4", L"20", L"", 3, 0, ""},
      {"web and message file", L"w-both", L"", L"", true, 10, 0, 0, L"w-both.pdf", L"20", L"mf-m-both", 0, 0, ""},
      {"message file only", L"w-msg", L"", L"", true, 5, 0, 0, L"m-msg.txt", L"10", L"mf-m-msg", 0, 0,
       "Prepare Done Succeed, message file."},
      {"cloud drive without its record", L"w-cloud", L"", L"", false, 15, 0, 0, L"w-cloud.docx", L"20", L"", 0, 0,
       ""},
      {"cloud drive, record of the web file", L"w-cloud-info", L"", L"", true, 15, 0, 0, L"w-cloud-info.docx",
       L"20", L"", 0, 2, ""},
      {"cloud drive, record of the message", L"w-cloud", L"", L"m-cloud", true, 15, 0, 0, L"w-cloud.docx", L"20",
       L"", 11, 3, ""},
      {"extension in capitals", L"w-caps", L"", L"", true, 1, 0, 0, L"w-caps.JPEG", L"20", L"", 0, 0, ""},
      {"second image kind", L"w-second", L"", L"", true, 6, 0, 0, L"w-second.Gif", L"20", L"", 0, 0, ""},
      {"unlisted extension", L"w-webp", L"", L"", true, 10, 0, 0, L"w-webp.webp", L"20", L"", 0, 0, ""},
      {"code snippet", L"w-snippet", L"", L"", true, 13, 0, 0, L"w-snippet.cc", L"20", L"", 0, 0, ""},
      {"no record", L"w-none", L"", L"", false, 0, 0, 0, L"", L"", L"", 0, 0, ""},
      {"no file id", L"", L"", L"", false, 0, 0, 0, L"", L"", L"", 0, 0, "invalid input."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CStringW receiver = r.receiver == nullptr ? MyJid() : CStringW(r.receiver);
    if (receiver.IsEmpty()) receiver = kPeer;
    FileItemInfo_s share;
    share.sourceKind = 1;
    share.fileId = r.fileId;
    share.receiver = receiver;
    share.sourceMessageId = r.sourceMessage;
    if (!share.sourceMessageId.IsEmpty()) share.sourceSessionId = kPeer;
    const size_t logged = *r.log != '\0' ? log_.count("INFO", r.log) : 0;
    SendFileParam_s input;
    EXPECT_EQ(r.ok, messenger().PrepareShareMsgInput(input, share));
    if (*r.log != '\0') {
      EXPECT_EQ(logged + 1, log_.count("INFO", r.log));
    }
    EXPECT_EQ(r.type, input.type);
    EXPECT_EQ(r.myNote, input.isMyNote);
    EXPECT_EQ(r.sticker, input.flag20);
    EXPECT_EQ(CStringW(r.fileName), input.share.fileName);
    EXPECT_EQ(CStringW(r.size), input.share.fileSize);
    EXPECT_EQ(CStringW(r.pathText), input.share.fileId2);
    EXPECT_EQ(r.fileType, input.share.fallbackFileType);
    EXPECT_EQ(r.driveType, input.extFileInfo.type);
    EXPECT_EQ(share.sourceMessageId, input.share.sourceMessage.messageId);
    if (!input.share.fileName.IsEmpty()) {
      EXPECT_EQ(receiver, input.sessionId);
      EXPECT_EQ(receiver, input.share.targetSessionId);
      EXPECT_EQ(MyJid(), input.share.ownerJid);
      EXPECT_EQ(share.fileId, input.share.webFileId);
      EXPECT_EQ(1, input.share.sourceKind);
    }
  }
}

// The sticker input of each kind, with and without a web-file record; a file sent again as a
// sticker uploads the kept copy only while it exists with content.
TEST_F(ServiceFilesShareTest, StickerInputsFollowTheirKind) {
  const std::string kept = tqn::test::tmp_path("kept.png");
  const std::string emptyCopy = tqn::test::tmp_path("empty.png");
  ASSERT_TRUE(tqn::test::write_file(kept, "picture"));
  ASSERT_TRUE(tqn::test::write_file(emptyCopy, ""));
  StoreWebFile(L"s-web", 0x10, L"GIF");
  StoreWebFile(L"s-kept", 0x2, L"png");
  StoreWebFile(L"s-empty", 0x2, L"png");
  StoreWebFile(L"s-unmarked", 0x2, L"png");
  StoreMessageFile(L"s-msg", L"m-sticker", 5);
  const struct {
    const wchar_t* id;
    const std::string* copy;
    int32_t marked;
  } infos[] = {{L"s-kept", &kept, 1}, {L"s-empty", &emptyCopy, 1}, {L"s-unmarked", &kept, 0}, {L"s-msg", &kept, 1}};
  for (const auto& i : infos) {
    COrvaFileDownloadInfo* info = data()->GetFileDownloadInfo(i.id);
    ASSERT_NE(nullptr, info);
    info->localPath = L"/default/" + CStringW(i.id);
    info->previewPath = W(*i.copy);
    info->isPreviewDownloaded = i.marked;
  }

  struct Row {
    const char* name;
    int32_t kind;
    const wchar_t* id;
    const wchar_t* localPath;
    const wchar_t* receiver;
    bool ok;
    int32_t type, sticker, e2e, sourceKind;
    CStringW upload;
    const char* log;
  } rows[] = {
      {"stored sticker", 0, L"s-web", L"", L"r", true, 6, 1, 1, 3, L"", "Prepare Done succeed."},
      {"stored sticker unknown", 0, L"s-none", L"", L"r", false, 0, 0, 1, 0, L"",
       "cannot find web file for sticker id: s-none"},
      {"local picture already listed", 1, L"s-web", L"/pics/a.png", L"r", false, 0, 0, 1, 0, L"",
       "impossible! uploading a file which is already in web file table."},
      {"local picture", 1, L"", L"/pics/a.PNG", L"r", true, 5, 0, 0, 0, L"/pics/a.PNG", "Prepare Done succeed."},
      {"file again, kept copy", 2, L"s-kept", L"", L"r", true, 5, 0, 0, 0, W(kept), ""},
      {"file again, empty copy", 2, L"s-empty", L"", L"r", true, 5, 0, 0, 0, L"/default/s-empty", ""},
      {"file again, copy not marked", 2, L"s-unmarked", L"", L"r", true, 5, 0, 0, 0, L"/default/s-unmarked", ""},
      {"file again by its message file", 2, L"s-msg", L"", L"r", true, 6, 0, 0, 0, W(kept), ""},
      {"file again unknown", 2, L"s-nothing", L"", L"r", false, 0, 0, 1, 0, L"", "Prepare Done failed."},
      {"no id", 0, L"", L"", L"r", false, 0, 0, 1, 0, L"", "sticker value invalid."},
      {"no receiver", 0, L"s-web", L"", L"", false, 0, 0, 1, 0, L"", "no receiver."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CStringW receiver = CStringW(r.receiver).IsEmpty() ? CStringW() : kPeer;
    StickerItem_s sticker;
    sticker.kind = r.kind;
    sticker.fileId = r.id;
    sticker.localPath = r.localPath;
    const size_t logged = *r.log != '\0' ? log_.count("INFO", r.log) : 0;
    SendFileParam_s input;
    input.isE2E = 1;
    EXPECT_EQ(r.ok, messenger().PrepareStickerMessageInput(sticker, input, receiver));
    if (*r.log != '\0') {
      EXPECT_EQ(logged + 1, log_.count("INFO", r.log));
    }
    EXPECT_EQ(r.type, input.type);
    EXPECT_EQ(r.sticker, input.flag20);
    EXPECT_EQ(r.e2e, input.isE2E);
    EXPECT_EQ(r.sourceKind, input.share.sourceKind);
    EXPECT_EQ(r.upload, input.localPath);
    if (r.ok) {
      EXPECT_EQ(kPeer, input.sessionId);
    }
    if (r.ok && r.kind == 0) {
      EXPECT_EQ(CStringW(L"s-web.GIF"), input.share.fileName);
      EXPECT_EQ(CStringW(L"20"), input.share.fileSize);
      EXPECT_EQ(CStringW(L"s-web"), input.share.webFileId);
      EXPECT_EQ(kPeer, input.share.targetSessionId);
      EXPECT_EQ(MyJid(), input.share.ownerJid);
    }
  }
}

// The sticker delegate's share: refused without a good connection (its own line) or without a
// file id or receiver; otherwise the sticker goes through `SendMessage`, to myself as a note.
TEST_F(ServiceFilesShareTest, StickerShareSendsThroughSendMessage) {
  StoreWebFile(L"s-web", 0x10, L"gif");
  StickerItem_s sticker;
  sticker.kind = 0;
  sticker.fileId = L"s-web";
  CStringW out;

  messenger().connectionGood = false;
  const size_t noGood = log_.count("INFO", "[COrvaMessenger::FileOP_ShareFile] xmpp connection no good.");
  EXPECT_EQ(0, messenger().FileOP_ShareFile(sticker, kPeer, out));
  EXPECT_EQ(noGood + 1, log_.count("INFO", "[COrvaMessenger::FileOP_ShareFile] xmpp connection no good."));
  EXPECT_EQ(0, messenger().count("SendMessage"));

  messenger().connectionGood = true;
  EXPECT_EQ(0, messenger().FileOP_ShareFile(sticker, L"", out));
  StickerItem_s unnamed = sticker;
  unnamed.fileId = L"";
  EXPECT_EQ(0, messenger().FileOP_ShareFile(unnamed, kPeer, out));
  EXPECT_EQ(0, messenger().count("SendMessage"));

  EXPECT_EQ(1, messenger().FileOP_ShareFile(sticker, kPeer, out));
  ASSERT_EQ(1u, messenger().sentInputs.size());
  EXPECT_EQ(1, messenger().count("DoShareSticker(s-web)"));
  EXPECT_EQ(0, messenger().sentInputs[0].isMyNote);
  EXPECT_EQ(1, messenger().sentInputs[0].flag20);
  EXPECT_FALSE(out.IsEmpty());

  const size_t toMe = log_.count("INFO", "[COrvaMessenger::DoSendSticker] share to myself, regard it as my note.");
  EXPECT_EQ(1, messenger().FileOP_ShareFile(sticker, MyJid(), out));
  ASSERT_EQ(2u, messenger().sentInputs.size());
  EXPECT_EQ(1, messenger().sentInputs[1].isMyNote);
  EXPECT_EQ(toMe + 1, log_.count("INFO", "[COrvaMessenger::DoSendSticker] share to myself, regard it as my note."));

  // The send road refusing the share is a refused sticker.
  messenger().refuseShare = true;
  EXPECT_EQ(0, messenger().FileOP_ShareFile(sticker, kPeer, out));
}

}  // namespace
}  // namespace ns_orva_messager::files_share_test
