// The messenger's version-2 end-to-end steps that stay on this device, on the test user's
// signed-in messenger over the real data model and database, the E2E context answered by a
// scripted one: key-binding results, decrypting with local keys, storing a decrypted preview
// (only inside the session's folder), the receivers' check when a session becomes active and the
// preview rule of outgoing pictures. Every decrypted text and key of these tests carries a marker
// that no log line may hold.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MSGE2EV2Records.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedE2EContext.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace e2e_local_test {
namespace {

namespace fs = std::filesystem;
using Jvt::CStringA;
using Jvt::CStringW;

// Carried by every plain text and key the scripted context hands out.
constexpr char kSecretMarker[] = "LOCALSECRET7Q";

const CStringW kPeer(L"pat@e2e.invalid");
const CStringW kGroup(L"crew@conference.e2e.invalid");

std::string U8(const CStringW& s) { return plat::text::wide_to_utf8(s.view()); }
CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }

// Every entry below the folder, as paths relative to it.
std::set<std::string> Tree(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    out.insert(fs::relative(it->path(), folder).string());
  }
  return out;
}

class E2ELocalTest : public testing::E2EServiceFixture {
 protected:
  void SetUp() override {
    E2EServiceFixture::SetUp();
    AddBuddy(kPeer);
    AddGroup(kGroup, 0x10);
  }
  void TearDown() override {
    EXPECT_EQ(tqn::test::memory_log().find(kSecretMarker), std::string::npos) << "a secret reached the log";
    E2EServiceFixture::TearDown();
  }

  // A received version-2 message of the session under the key, stored in the data model and
  // the database; a picture (type 1) carries a picture file with an encrypted preview.
  COrvaMessage* AddV2Message(const CStringW& session, const std::string& id, int32_t type, int32_t state,
                             const std::string& keyId) {
    int32_t created = 0, isGroup = 0, changed = 0;
    COrvaMessage* m = data()->MakeMessage(created, session, isGroup);
    EXPECT_NE(nullptr, m);
    if (m == nullptr) return nullptr;
    m->m_messageId = W(id);
    m->m_type = type;
    m->m_state = state;
    m->m_senderJid = kPeer;
    m->m_serverTime = L"1000";
    m->m_messageTime = Jvt::Time::Now();
    m->m_flags |= MessageFlag_E2E;
    m->m_e2ePart.cipherText = L"c1p43r";
    m->m_e2ePart.v2SenderText = "csn-pat";
    if (type == MessageType_PictureJpeg || type == MessageType_OtherFile) {
      m->m_e2ePart.keyText2 = CStringA(keyId);
      m->m_e2ePart.v2FileText1 = "iv-text";
      if (type == MessageType_PictureJpeg) {
        m->m_e2ePart.v2FileText2 = "a1b2c3";  // the encrypted preview
        m->m_e2ePart.v2FileText3 = "png";
      }
      IOrvaFile* file = type == MessageType_PictureJpeg ? static_cast<IOrvaFile*>(new COrvaPictureFile(session, 1))
                                                        : static_cast<IOrvaFile*>(new COrvaRawFile(session));
      file->SetMessageId(W(id));
      file->SetSessionId(session);
      file->SetMessageFileId(W("obj-" + id));
      file->SetWebFileId(W("wf-" + id));
      file->SetFileName(L"shot.jpg");
      EXPECT_TRUE(data()->SaveFile(file));
      m->SetFile(file);
    } else {
      m->m_e2ePart.keyText1 = CStringA(keyId);
      m->m_e2ePart.keyText2 = "k2";
      m->m_e2ePart.keyText3 = "k3";
    }
    EXPECT_TRUE(data()->AddMessage(m, changed, 1));
    EXPECT_EQ(1, data()->WriteMessageRow(m));
    return m;
  }
  orva_data::MessageDBRecordEx_s Row(const std::string& id) {
    orva_data::MessageDBRecordEx_s row;
    EXPECT_EQ(1, Db()->QueryMessageByGuid(W(id), &row)) << id;
    return row;
  }
  orva_data::FileDBRecord_s FileRow(const std::string& id) {
    orva_data::FileDBRecord_s row;
    Db()->QueryFileOfMessage(W(id), &row);
    return row;
  }
  std::set<CStringW> SendInfoIds() {
    std::vector<orva_data::MessageSendInfo_s> rows;
    Db()->QueryAllMessageSendInfos(&rows);
    std::set<CStringW> out;
    for (const auto& r : rows) out.insert(r.messageId);
    return out;
  }
  void AddSendInfo(COrvaMessage* m) {
    // The send infos are read in the background after sign-in.
    ASSERT_TRUE(Pump([&] { return data()->EnsureMessageSendInfosParsed(); }));
    ASSERT_TRUE(data()->AddMessageSendInfo(m->GetMessageID(), m->GetSessionID(), 1, m->GetMessageTime().ToInternalValue()));
  }
  std::vector<testing::RecordingMessengerUI::StateChange>& States() { return me().ui.e2eStateChanges; }
  fs::path SessionFolder(const CStringW& session) {
    CStringW folder;
    EXPECT_EQ(1, messenger().GetSessionFileFolder(folder, session));
    return fs::path(U8(folder));
  }
};

// ---- key binding

TEST_F(E2ELocalTest, AFailedBindingMovesEveryMessageOfTheKeyTo12AndALaterSuccessReturnsOnlyThoseTo2) {
  COrvaMessage* sent = AddV2Message(kPeer, "kb-sent", MessageType_Text, 2, "key-a");
  COrvaMessage* decrypted = AddV2Message(kPeer, "kb-seven", MessageType_Text, 7, "key-a");
  COrvaMessage* other = AddV2Message(kPeer, "kb-other", MessageType_Text, 2, "key-b");
  for (COrvaMessage* m : {sent, decrypted, other}) AddSendInfo(m);
  ASSERT_EQ(3u, SendInfoIds().size());
  States().clear();

  messenger().E2Ev2_KeyBindingReturn(0, kPeer, L"key-a");
  EXPECT_EQ(12, Row("kb-sent").state);
  EXPECT_EQ(12, Row("kb-seven").state);  // whatever its state
  EXPECT_EQ(2, Row("kb-other").state);
  EXPECT_EQ((std::set<CStringW>{L"kb-other"}), SendInfoIds());
  using Change = testing::RecordingMessengerUI::StateChange;
  EXPECT_EQ((std::vector<Change>{{kPeer, L"kb-sent", 12}, {kPeer, L"kb-seven", 12}}), States());

  // One message of the key is back in 7 meanwhile: only the 12s go back to 2.
  decrypted->SetMessageState(7);
  ASSERT_EQ(1, data()->WriteMessageRow(decrypted));
  States().clear();
  messenger().E2Ev2_KeyBindingReturn(1, kPeer, L"key-a");
  EXPECT_EQ(2, Row("kb-sent").state);
  EXPECT_EQ(7, Row("kb-seven").state);
  EXPECT_EQ((std::vector<Change>{{kPeer, L"kb-sent", 2}}), States());
  EXPECT_EQ(1u, log_.count("WARNING", "[COrvaMessenger::E2Ev2_KeyBindingReturn] Session:" + U8(kPeer) +
                                          " KeyID:key-a Success:0"));
}

TEST_F(E2ELocalTest, ABindingResultForAnUnknownSessionChangesNothing) {
  AddV2Message(kPeer, "kb-keep", MessageType_Text, 2, "key-a");
  States().clear();
  messenger().E2Ev2_KeyBindingReturn(0, L"nobody@e2e.invalid", L"key-a");
  EXPECT_EQ(2, Row("kb-keep").state);
  EXPECT_TRUE(States().empty());
}

// ---- local decoding

// The local form never asks for a key: 33 is final (the message is marked undecryptable), any
// other failure changes nothing; a file message's preview is decrypted under its file key and
// stored, the continuation on.
TEST_F(E2ELocalTest, LocalDecodingSettlesOnlyOnSuccessOr33) {
  struct Case {
    const char* id;
    int32_t type;
    int result;
    int32_t answer;
    int32_t state;  // stored afterwards
  } rows[] = {
      {"ld-text-ok", MessageType_Text, 0, 1, 7},
      {"ld-text-33", MessageType_Text, 33, 1, 8},
      {"ld-file-33", MessageType_OtherFile, 33, 1, 8},
      {"ld-text-37", MessageType_Text, 37, 0, 3},
      {"ld-file-1", MessageType_OtherFile, 1, 0, 3},
  };
  ctx_.v2DecodeDefault = {0, W(std::string("plain ") + kSecretMarker)};
  for (const Case& r : rows) {
    SCOPED_TRACE(r.id);
    COrvaMessage* m = AddV2Message(kPeer, r.id, r.type, 3, "key-l");
    ctx_.v2DecodeDefault.result = r.result;
    ctx_.v2FileDecodeDefault.result = r.result;
    ctx_.calls.clear();
    EXPECT_EQ(r.answer, messenger().E2Ev2_TryDecodeMessageLocalOnly(static_cast<IOrvaMessage*>(m)));
    const std::string op = r.type == MessageType_Text ? "E2Ev2_DecodeMessage" : "E2Ev2_DecodeFileMessage";
    ASSERT_FALSE(ctx_.calls.empty());
    EXPECT_EQ(op + " " + U8(kPeer) + " " + U8(kPeer) + " 1", ctx_.calls[0]);  // local keys only
    EXPECT_EQ(0, ctx_.Count("RequestKeyForMessage"));
    EXPECT_EQ(r.state, Row(r.id).state);
    EXPECT_EQ(r.state, m->GetMessageState());
    EXPECT_EQ(1u, log_.count("INFO", std::string("[COrvaMessenger::E2Ev2_TryDecodeMessageLocalOnly] for msg:") + r.id +
                                         " Type:" + std::to_string(r.type) + " Key:key-l Return:" +
                                         std::to_string(r.result)));
  }
  EXPECT_EQ(W(std::string("plain ") + kSecretMarker), data()->FindSessionMessage(kPeer, L"ld-text-ok")->GetBody());
  // A message the message itself will not retry (a text already decrypted) is not decoded.
  COrvaMessage* done = AddV2Message(kPeer, "ld-seven", MessageType_Text, 7, "key-l");
  ctx_.calls.clear();
  EXPECT_EQ(0, messenger().E2Ev2_TryDecodeMessageLocalOnly(static_cast<IOrvaMessage*>(done)));
  EXPECT_EQ(0, messenger().E2Ev2_TryDecodeMessageLocalOnly(static_cast<IOrvaMessage*>(nullptr)));
  EXPECT_TRUE(ctx_.calls.empty());
}

TEST_F(E2ELocalTest, AFileMessagesPreviewIsStoredUnderItsFileKey) {
  messenger().realPreviewStore = true;
  COrvaMessage* m = AddV2Message(kPeer, "ld-pic", MessageType_PictureJpeg, 3, "key-p");
  ctx_.v2FileDecodeDefault = {0, CStringA(std::string("filekey-") + kSecretMarker), W(std::string("shot-") + kSecretMarker)};
  ctx_.previewBytes = CStringA(std::string("\x89PNG preview bytes ") + kSecretMarker);
  EXPECT_EQ(1, messenger().E2Ev2_TryDecodeMessageLocalOnly(static_cast<IOrvaMessage*>(m)));
  // The preview is decrypted with the file key and the key information (lengths only).
  EXPECT_EQ(1, ctx_.Count("E2Ev2_DecodeImagePreview <6> <" + std::to_string(8 + sizeof(kSecretMarker) - 1) + "> <7>"));
  const orva_data::FileDBRecord_s file = FileRow("ld-pic");
  ASSERT_FALSE(file.previewPath.IsEmpty());
  EXPECT_EQ(1, file.previewDownloaded);
  EXPECT_EQ(".png", fs::path(U8(file.previewPath)).extension().string());
  EXPECT_EQ(ctx_.previewBytes.str(), tqn::test::read_file(U8(file.previewPath)));
  auto* picture = m->PeekFile()->AsPictureFile();
  EXPECT_EQ(16, picture->GetState());
  EXPECT_TRUE(Row("ld-pic").e2e.v2FileText2.IsEmpty());
  EXPECT_EQ(7, Row("ld-pic").state);
  EXPECT_TRUE(encryptedPreview(m->m_e2ePayload).IsEmpty());
  // A preview that cannot be decrypted is logged and not stored; the message's result stands.
  COrvaMessage* bad = AddV2Message(kPeer, "ld-pic-bad", MessageType_PictureJpeg, 3, "key-p");
  ctx_.previewResult = 4;
  EXPECT_EQ(1, messenger().E2Ev2_TryDecodeMessageLocalOnly(static_cast<IOrvaMessage*>(bad)));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::E2Ev2_TryDecodeMessageLocalOnly] failed to decode preview."));
  EXPECT_TRUE(FileRow("ld-pic-bad").previewPath.IsEmpty());
  EXPECT_EQ(CStringA("a1b2c3"), Row("ld-pic-bad").e2e.v2FileText2);
}

// The list form skips null entries, tells the user interface of each settled message when asked
// to, and answers 1 only when some message ended decrypted.
TEST_F(E2ELocalTest, TheListFormSkipsNullsAndAnswersWhetherOneEndedDecrypted) {
  COrvaMessage* a = AddV2Message(kPeer, "lf-a", MessageType_Text, 3, "key-f");
  COrvaMessage* b = AddV2Message(kPeer, "lf-b", MessageType_Text, 11, "key-f");
  COrvaMessage* c = AddV2Message(kPeer, "lf-c", MessageType_Text, 13, "key-f");
  ctx_.v2DecodeDefault = {37, {}};
  EXPECT_EQ(0, messenger().E2Ev2_TryDecodeMessageLocalOnly({}, 1));
  States().clear();
  EXPECT_EQ(0, messenger().E2Ev2_TryDecodeMessageLocalOnly({a, nullptr, b}, 1));
  EXPECT_EQ(2, ctx_.Count("E2Ev2_DecodeMessage"));
  EXPECT_TRUE(States().empty());
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::E2Ev2_TryDecodeMessageLocalOnly] count:3"));
  // One final failure alone answers 0; with a decrypted one 1. Each settled message is told
  // when notify is set, not otherwise.
  ctx_.v2Decode = [&](const tqn_xmpp::MessageBodyData&, const CStringW&, int) {
    const int n = ctx_.Count("E2Ev2_DecodeMessage");
    return testing::ScriptedE2EContext::Decode{n == 3 ? 33 : 0, W(std::string("text ") + kSecretMarker)};
  };
  EXPECT_EQ(1, messenger().E2Ev2_TryDecodeMessageLocalOnly({a, b, c}, 1));
  using Change = testing::RecordingMessengerUI::StateChange;
  EXPECT_EQ((std::vector<Change>{{kPeer, L"lf-a", 8}, {kPeer, L"lf-b", 7}, {kPeer, L"lf-c", 7}}), States());
  COrvaMessage* d = AddV2Message(kPeer, "lf-d", MessageType_Text, 3, "key-f");
  ctx_.v2Decode = nullptr;
  ctx_.v2DecodeDefault = {33, {}};
  States().clear();
  EXPECT_EQ(0, messenger().E2Ev2_TryDecodeMessageLocalOnly({d}, 0));
  EXPECT_EQ(8, Row("lf-d").state);
  EXPECT_TRUE(States().empty());
}

// ---- storing a decrypted preview (mended: written before the row changes, only inside the
// session's folder, a new private file)

TEST_F(E2ELocalTest, ARecordedExtensionNeverLeavesTheSessionsFolder) {
  const fs::path folder = SessionFolder(kPeer);
  const fs::path dataFolder = folder.parent_path();
  const char* extensions[] = {"../../x", "a/b", "p\\q", "png:x", "abcdef", ""};
  int n = 0;
  for (const char* ext : extensions) {
    SCOPED_TRACE(ext);
    const std::string id = "ps-" + std::to_string(++n);
    COrvaMessage* m = AddV2Message(kPeer, id, MessageType_PictureJpeg, 7, "key-s");
    previewExtension(m->m_e2ePayload) = CStringA(ext);
    encryptedPreview(m->m_e2ePayload) = "a1b2c3";
    const std::set<std::string> parentBefore = Tree(dataFolder.parent_path().parent_path());
    const std::set<std::string> before = Tree(folder);
    messenger().COrvaMessenger::SaveDecodedPreview({'p', 'i', 'x'}, m, 0);
    std::set<std::string> added;
    for (const std::string& entry : Tree(folder))
      if (before.count(entry) == 0) added.insert(entry);
    ASSERT_EQ(1u, added.size());
    const fs::path stored = folder / *added.begin();
    EXPECT_EQ(".jpg", stored.extension().string());
    EXPECT_EQ(38u + 4u, stored.filename().string().size());  // a GUID in braces and the default extension
    EXPECT_EQ("pix", tqn::test::read_file(stored.string()));
    struct stat st {};
    ASSERT_EQ(0, ::lstat(stored.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    // Nothing else appeared anywhere around the user's data.
    std::set<std::string> parentAfter = Tree(dataFolder.parent_path().parent_path());
    std::set<std::string> newOutside;
    for (const std::string& entry : parentAfter)
      if (parentBefore.count(entry) == 0) newOutside.insert(entry);
    EXPECT_EQ(1u, newOutside.size());
    EXPECT_EQ(U8(m->PeekFile()->AsPictureFile()->GetPicturePreviewPath()), stored.string());
    EXPECT_EQ(16, m->PeekFile()->AsPictureFile()->GetState());
  }
}

TEST_F(E2ELocalTest, APreviewThatCannotBeWrittenKeepsTheEncryptedOneAndFails) {
  const fs::path folder = SessionFolder(kGroup);
  COrvaMessage* m = AddV2Message(kGroup, "pf-1", MessageType_PictureJpeg, 7, "key-s");
  encryptedPreview(m->m_e2ePayload) = "a1b2c3";
  // The session's folder is a regular file: opening inside it fails, for root too.
  fs::remove_all(folder);
  ASSERT_TRUE(tqn::test::write_file(folder.string(), std::string("not a folder")));
  messenger().COrvaMessenger::SaveDecodedPreview({'p', 'i', 'x'}, m, 1);
  EXPECT_EQ(15, m->PeekFile()->AsPictureFile()->GetState());
  EXPECT_TRUE(m->PeekFile()->AsPictureFile()->GetPicturePreviewPath().IsEmpty());
  EXPECT_EQ(CStringA("a1b2c3"), Row("pf-1").e2e.v2FileText2);
  EXPECT_EQ(CStringA("a1b2c3"), encryptedPreview(m->m_e2ePayload));
  EXPECT_EQ(0, FileRow("pf-1").previewDownloaded);
  EXPECT_EQ(1u, log_.count("ERROR", "[COrvaMessenger::SaveDecodedPreview] failed to store the preview of msg:pf-1"));
  fs::remove(folder);
  // Empty bytes and a file without a preview object store nothing.
  COrvaMessage* raw = AddV2Message(kGroup, "pf-raw", MessageType_OtherFile, 7, "key-s");
  const std::set<std::string> before = Tree(SessionFolder(kGroup));
  messenger().COrvaMessenger::SaveDecodedPreview({}, m, 1);
  messenger().COrvaMessenger::SaveDecodedPreview({'x'}, raw, 1);
  EXPECT_EQ(before, Tree(SessionFolder(kGroup)));
}

// ---- the receivers' check when a session becomes active

TEST_F(E2ELocalTest, ActivatingASessionChecksItsReceiversWhenThePolicyTheBuddyOrTheGroupAsks) {
  AddBuddy(L"plain@e2e.invalid");
  AddBuddy(L"strict@e2e.invalid");
  auto* strict = dynamic_cast<COrvaBuddy*>(data()->GetBuddyByJID(L"strict@e2e.invalid", 1));
  ASSERT_NE(nullptr, strict);
  orva_data::BuddyDBRecord_s row;
  strict->WriteTo(&row);
  row.flags |= 1;  // the buddy's own E2E setting is 2
  strict->ReadFrom(row);
  AddGroup(L"e2e@conference.e2e.invalid", 0x1, {L"a@e2e.invalid", L"b@e2e.invalid"});
  AddGroup(L"open@conference.e2e.invalid", 0x10, {L"a@e2e.invalid"});
  int32_t created = 0;
  for (const wchar_t* id : {L"plain@e2e.invalid", L"strict@e2e.invalid", L"e2e@conference.e2e.invalid",
                            L"open@conference.e2e.invalid"}) {
    ASSERT_NE(nullptr, data()->GetOrCreateSession(created, id));
  }
  const std::string me8 = U8(me().jid);
  struct Case {
    int32_t policy;
    const wchar_t* session;
    int32_t answer;
    std::string check;  // the receivers' check, "" for none
  } rows[] = {
      {0, L"plain@e2e.invalid", 0, ""},
      {0, L"strict@e2e.invalid", 1, "E2Ev2_CheckReceiverList strict@e2e.invalid " + me8 + ",strict@e2e.invalid 0"},
      {2, L"plain@e2e.invalid", 1, "E2Ev2_CheckReceiverList plain@e2e.invalid " + me8 + ",plain@e2e.invalid 0"},
      {0, L"e2e@conference.e2e.invalid", 1,
       "E2Ev2_CheckReceiverList e2e@conference.e2e.invalid a@e2e.invalid,b@e2e.invalid 0"},
      {0, L"open@conference.e2e.invalid", 0, ""},
      {2, L"open@conference.e2e.invalid", 1, "E2Ev2_CheckReceiverList open@conference.e2e.invalid a@e2e.invalid 0"},
      {2, L"", 0, ""},
  };
  for (const Case& r : rows) {
    SCOPED_TRACE(U8(r.session) + " policy " + std::to_string(r.policy));
    messenger().e2eSetting = r.policy;
    ctx_.calls.clear();
    EXPECT_EQ(r.answer, messenger().COrvaMessenger::NotifySessionAsActive(r.session));
    EXPECT_EQ(r.check.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.check}, ctx_.calls);
  }
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::NotifySessionAsActive] SessionID:strict@e2e.invalid need_check_certs:1"));
}

TEST_F(E2ELocalTest, AGroupWithoutMembersWaitsOnceHoweverOftenItIsActivated) {
  AddGroup(kGroup, 0x1);
  int32_t created = 0;
  ASSERT_NE(nullptr, data()->GetOrCreateSession(created, kGroup));
  messenger().PendingCertRequestGroups().clear();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0, messenger().COrvaMessenger::NotifySessionAsActive(kGroup));
  EXPECT_EQ(std::vector<CStringW>{kGroup}, messenger().PendingCertRequestGroups());
  EXPECT_EQ(0, ctx_.Count("E2Ev2_CheckReceiverList"));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::NotifySessionAsActive] hasn't downloaded buddies. SessionId:" +
                                       U8(kGroup)));
}

// ---- the preview rule of outgoing pictures

TEST_F(E2ELocalTest, OnlyAPictureWithAPreviewOfAtMost61440BytesGetsAnEncryptedPreview) {
  std::vector<uint8_t> bytes(61441, 0x5a);
  struct Case {
    int32_t type;
    int32_t length;
    bool withData;
    bool answer;
    const char* line;
  } rows[] = {
      {1, 61440, true, true, nullptr},
      {5, 1, true, true, nullptr},
      {6, 61441, true, false, "[COrvaMessenger::E2Ev2_ShouldGenImagePreview] preview size exceeds limit. size:61441"},
      {1, -1, true, false, "[COrvaMessenger::E2Ev2_ShouldGenImagePreview] preview size exceeds limit. size:4294967295"},
      {10, 100, true, false, "[COrvaMessenger::E2Ev2_ShouldGenImagePreview] NOT an image."},
      {1, 0, true, false, "[COrvaMessenger::E2Ev2_ShouldGenImagePreview] no image preview in message input."},
      {1, 100, false, false, "[COrvaMessenger::E2Ev2_ShouldGenImagePreview] no image preview in message input."},
  };
  for (const Case& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + "/" + std::to_string(r.length));
    tqn::test::log_capture log;
    SendMessageRequest_s request;
    request.type = r.type;
    request.previewData = r.withData ? bytes.data() : nullptr;
    request.previewLength = r.length;
    EXPECT_EQ(r.answer, messenger().COrvaMessenger::E2Ev2_ShouldGenImagePreview(request));
    if (r.line != nullptr) {
      EXPECT_EQ(1u, log.count("INFO", r.line));
    }
  }
}

}  // namespace
}  // namespace e2e_local_test
}  // namespace ns_orva_messager
