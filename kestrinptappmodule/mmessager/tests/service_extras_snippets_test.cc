// The last robot command (stored as one compact JSON line, read back by Python's json module,
// given only while its robot is installed) and the editing of a code snippet (the edited file
// uploaded as a new version; the file downloaded for editing into every message that carries
// it, the download's end stored or followed by a file-info sync), on the test user's signed-in
// messenger over the real data model and database and the web-service stand-in's file storage.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/file_storage.h"
#include "outside/websvc/script.h"
#include "tools/testing/files.h"
#include "tools/testing/hex.h"
#include "tools/testing/peer.h"

namespace ns_orva_messager::extras_snippets_test {
namespace {

using Jvt::CStringW;
using outside::websvc::Script;

std::string U8(const CStringW& text) { return std::string(Jvt::WideToUTF8(text.view()).view()); }
CStringW W(const std::string& text) { return Jvt::UTF8ToWide(text); }

constexpr int32_t kRobotsGroupType = 61;

// The application's file-content manager with its file-info syncs recorded ("id|reason").
class SyncRecordingContents : public MSGFileContentMgr {
 public:
  using MSGFileContentMgr::SyncFileInfoByFileID;
  bool SyncFileInfoByFileID(const CStringW& webFileId, CStringW* reqId, int32_t reason) override {
    syncs.push_back(U8(webFileId) + "|" + std::to_string(reason));
    if (reqId != nullptr) *reqId = L"sync-1";
    return true;
  }
  std::vector<std::string> syncs;
};

// My messenger with the application's file-content manager, the stand-in's file storage as
// the module's (its results back to the messenger on the UI loop) and a good connection.
class SnippetsTest : public testing::ServiceLayerFixture {
 protected:
  void SetUp() override {
    testing::MessengerFixture::SetUp();
    me_ = &AddUser("me");
    me_->fileContentMgr = &contents_;
    me_->Start();
    web = &UseWebService();
    me().util.fileStorage = web->GetFileStorage();
    web->file_storage().SetSink(&messenger());
    messenger().realFileStorage = true;
    messenger().connectionGood = true;
    web->script().ClearCalls();
  }
  void TearDown() override {
    outside::jvt::testing::set_free_disk_space(-1);
    ServiceLayerFixture::TearDown();
  }
  COrvaFileTransferManager* Transfers() {
    return messenger().member_as<COrvaFileTransferManager>(MessengerMember::FileTransferManager);
  }
  CMessengerBuddyGroup* Robots() {
    CMessengerBuddyGroup* group = data()->GetBuddyGroupByType(kRobotsGroupType, CStringW());
    return group != nullptr ? group : data()->CreateBuddyGroup(L"Robots", L"robots", kRobotsGroupType);
  }
  std::string StoredRobotCommand() {
    CStringW stored;
    EXPECT_NE(0, Db()->GetLastUsedRobotCommand(&stored));
    return U8(stored);
  }
  // A file message of the session, in the database only, whose file is the web file.
  void StoreFileMessage(const CStringW& session, const CStringW& messageId, const CStringW& webFileId) {
    StoreDBFileMessage(session, messageId, webFileId, session);
  }
  int CallCount(const std::string& op) {
    int n = 0;
    for (const Script::call& c : web->script().Calls()) n += c.op == op ? 1 : 0;
    return n;
  }
  orva_data::FileDBRecord_s StoredFile(const CStringW& messageId) {
    orva_data::FileDBRecord_s row;
    EXPECT_NE(0, Db()->QueryFileOfMessage(messageId, &row));
    return row;
  }

  SyncRecordingContents contents_;
  outside::websvc::WebService* web = nullptr;
};

// ---- the last robot command

// Outside the strings of a JSON text: no white space, and the one line feed at its end.
bool IsOneCompactLine(const std::string& text) {
  if (text.empty() || text.back() != '\n') return false;
  bool inString = false;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      if (c == '\n' || c == '\r') return false;
    } else if (c == '"') {
      inString = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return false;
    }
  }
  return !inString;
}

// The stored text is one compact line, exactly as the compact writer writes it for a plain
// command, and Python's json module reads back the three strings, also with quotes,
// backslashes, controls and text beyond the basic plane; an installed robot's command comes
// back unchanged.
TEST_F(SnippetsTest, TheRobotCommandIsStoredAsOneCompactLineThatPythonReadsBack) {
  struct Row {
    const char* name;
    RobotCommand_s command;
  } rows[] = {
      {"plain", {L"weather@robot.orva", L"/weather Berlin", L"Weather"}},
      {"quotes and backslashes", {L"q@robot.orva", L"say \"hi\" C:\\dir\\", L"a\"b\\"}},
      {"beyond the basic plane", {L"emoji@robot.orva", L"/\U0001F600 caf\u00e9", L"\u4e2d\u6587 \U0001F680"}},
      {"controls and an empty text", {L"ctl@robot.orva", L"line\nbreak\ttab\x01", L""}},
  };
  std::string cases;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_NE(0, messenger().SetLastUsedRobotCommand(r.command));
    const std::string text = StoredRobotCommand();
    EXPECT_TRUE(IsOneCompactLine(text)) << text;
    // The reader takes the members in key order.
    cases += tqn::test::to_hex("cmd") + "=" + tqn::test::to_hex(U8(r.command.cmd)) + "," + tqn::test::to_hex("jid") +
             "=" + tqn::test::to_hex(U8(r.command.jid)) + "," + tqn::test::to_hex("shortDes") + "=" +
             tqn::test::to_hex(U8(r.command.shortDes)) + "\t" + tqn::test::to_hex(text) + "\n";

    Robots()->AddBuddy(r.command.jid, 1);
    RobotCommand_s back;
    ASSERT_TRUE(messenger().GetLastUsedRobotCommand(back));
    EXPECT_EQ(r.command.jid, back.jid);
    EXPECT_EQ(r.command.cmd, back.cmd);
    EXPECT_EQ(r.command.shortDes, back.shortDes);
  }
  ASSERT_NE(0, messenger().SetLastUsedRobotCommand(rows[0].command));
  EXPECT_EQ("{\"cmd\":\"/weather Berlin\",\"jid\":\"weather@robot.orva\",\"shortDes\":\"Weather\"}\n",
            StoredRobotCommand());

  const std::string path = tqn::test::tmp_path("robot_commands.txt");
  ASSERT_TRUE(tqn::test::write_file(path, cases));
  EXPECT_EQ(0, tqn::test::run_program({PARLANE_PYTHON, PARLANE_JSON_READBACK, path}));
}

// A command whose robot is not (or no longer) in the robots group gives false and three empty
// strings; an unreadable stored text logs the parser's message (not the text) and gives false;
// nothing stored, or no database, gives false and stores nothing.
TEST_F(SnippetsTest, ACommandWithoutItsRobotOrAnUnreadableTextGivesNothing) {
  RobotCommand_s out{L"x", L"y", L"z"};
  EXPECT_FALSE(messenger().GetLastUsedRobotCommand(out));  // nothing stored yet
  EXPECT_EQ(CStringW(L"x"), out.jid);

  const RobotCommand_s command{L"gone@robot.orva", L"/secret-plan", L"Plan"};
  Robots()->AddBuddy(command.jid, 1);
  ASSERT_NE(0, messenger().SetLastUsedRobotCommand(command));
  ASSERT_TRUE(messenger().GetLastUsedRobotCommand(out));
  Robots()->RemoveBuddy(command.jid);
  out = command;
  EXPECT_FALSE(messenger().GetLastUsedRobotCommand(out));
  EXPECT_TRUE(out.jid.IsEmpty() && out.cmd.IsEmpty() && out.shortDes.IsEmpty());
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::GetLastUsedRobotCommand] robot not installed, jid:gone@robot.orva"));

  struct Row {
    const char* name;
    const wchar_t* stored;
    const char* line;
  } rows[] = {
      {"not JSON", L"{\"jid\":\"gone@robot.orva\",\"cmd\":\"/secret-plan",
       "[COrvaMessenger::GetLastUsedRobotCommand]parse json failed:"},
      {"not an object", L"[\"gone@robot.orva\"]", "[COrvaMessenger::GetLastUsedRobotCommand] robot not installed, jid:"},
      {"no strings", L"{\"jid\":7,\"cmd\":[]}", "[COrvaMessenger::GetLastUsedRobotCommand] robot not installed, jid:"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_NE(0, Db()->SetLastUsedRobotCommand(r.stored));
    const size_t before = log_.count("INFO", r.line);
    RobotCommand_s read;
    EXPECT_FALSE(messenger().GetLastUsedRobotCommand(read));
    EXPECT_TRUE(read.jid.IsEmpty() && read.cmd.IsEmpty() && read.shortDes.IsEmpty());
    EXPECT_EQ(before + 1, log_.count("INFO", r.line));
  }
  EXPECT_EQ(0u, log_.count("INFO", "/secret-plan"));

  COrvaMessenger bare;  // no data model, no database
  EXPECT_FALSE(bare.GetLastUsedRobotCommand(out));
  EXPECT_EQ(0, static_cast<IOrvaMessenger&>(bare).SetLastUsedRobotCommand(command));
}

// ---- code snippets: the edited file as a new version

// Exactly 512 MiB goes out as a new version of the file (path, file id, key text, extension,
// the words 0 and the edit's two, my JID) and is entered as a transfer under its request id,
// which the module's answer ends; one byte more is refused as too big, a missing file or a
// folder as invalid, an empty path as empty.
TEST_F(SnippetsTest, AnEditedSnippetIsUploadedAsANewVersionUpToTheLimit) {
  constexpr uintmax_t kLimit = 536870912;
  const std::string limit = tqn::test::tmp_path("limit.py");
  ASSERT_TRUE(tqn::test::write_file(limit, ""));
  std::filesystem::resize_file(limit, kLimit);  // sparse
  const std::string big = tqn::test::tmp_path("big.py");
  ASSERT_TRUE(tqn::test::write_file(big, ""));
  std::filesystem::resize_file(big, kLimit + 1);
  auto edit = [](const std::string& path) {
    CodeSnippetEdit_s e;
    e.word1 = 7;
    e.word2 = 9;
    e.localPath = W(path);
    e.fileId = L"snippet-file";
    e.keyText = L"session|message";
    return e;
  };
  IOrvaMessenger& table = messenger();
  Script::rule ends;
  ends.delivery = Script::when::next_pump;
  web->script().On("FileStorage.UploadNewVersion", ends);

  CStringW requestId;
  ASSERT_TRUE(table.UpdateCodeSnippet(edit(limit), requestId));
  ASSERT_EQ(1u, web->file_storage().uploads.size());
  const KV_webservice::FileUploadRecord& record = web->file_storage().uploads[0];
  EXPECT_EQ(W(limit), record.filePath);
  EXPECT_EQ(me().jid, record.requesterJid);
  EXPECT_EQ(CStringW(L"snippet-file"), record.fileId);
  EXPECT_EQ(CStringW(L"session|message"), record.keyText);
  EXPECT_EQ(CStringW(L"py"), record.extension);
  EXPECT_EQ(0, record.versionWord0);
  EXPECT_EQ(7, record.versionWord1);
  EXPECT_EQ(9, record.versionWord2);
  EXPECT_EQ(1, CallCount("FileStorage.UploadNewVersion"));
  EXPECT_FALSE(requestId.IsEmpty());
  EXPECT_EQ(1u, Transfers()->GetRunningTransferCount());
  EXPECT_TRUE(Transfers()->HasUploads());
  // The module's answer finds the transfer under its request id and ends it.
  ASSERT_TRUE(Pump([&] { return me().ui.count("UI_Slot112") == 1; }));
  EXPECT_EQ(0u, Transfers()->GetRunningTransferCount());

  struct Row {
    const char* name;
    std::string path;
    const char* line;
  } refused[] = {
      {"one byte more", big, "[COrvaMessenger::UpdateCodeSnippet] file size is too big:536870913"},
      {"missing", tqn::test::tmp_path("missing.py"), "[COrvaMessenger::UpdateCodeSnippet] file size is invalid:-1"},
      {"a folder", tqn::test::tmp_path(""), "[COrvaMessenger::UpdateCodeSnippet] file size is invalid:-1"},
      {"empty path", "", "[COrvaMessenger::UpdateCodeSnippet] path is empty"},
  };
  for (const Row& r : refused) {
    SCOPED_TRACE(r.name);
    const size_t before = log_.count("INFO", r.line);
    CStringW id;
    EXPECT_FALSE(table.UpdateCodeSnippet(edit(r.path), id));
    EXPECT_EQ(before + 1, log_.count("INFO", r.line));
  }
  EXPECT_EQ(1u, web->file_storage().uploads.size());
  EXPECT_EQ(0u, Transfers()->GetRunningTransferCount());

  // Without a good connection nothing goes out; a new version the module refuses enters no
  // transfer.
  messenger().connectionGood = false;
  EXPECT_FALSE(table.UpdateCodeSnippet(edit(limit), requestId));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::FileOP_UploadFile] xmpp connection no good."));
  messenger().connectionGood = true;
  Script::rule refuse;
  refuse.how = Script::answer::refused;
  web->script().On("FileStorage.UploadNewVersion", refuse);
  EXPECT_FALSE(table.UpdateCodeSnippet(edit(limit), requestId));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::UpdateCodeSnippet] edit file failed"));
  EXPECT_EQ(2, CallCount("FileStorage.UploadNewVersion"));
  EXPECT_EQ(0u, Transfers()->GetRunningTransferCount());
}

// ---- code snippets: the download for editing

// Each refusal answers false: a size of 0 (or an empty id or path) and a file no message
// carries leave the last error as it was; too little free space sets 22, a download the module
// refuses 1, and the message files keep their stored state; without the application link 5.
TEST_F(SnippetsTest, RefusedDownloadsForEditingAndTheirLastErrors) {
  const CStringW peer = L"peer.snippets@core.invalid";
  StoreFileMessage(peer, L"m1", L"w1");
  const CStringW target = W(tqn::test::tmp_path("edit.py"));
  Script::rule refuse;
  refuse.how = Script::answer::refused;
  struct Row {
    const char* name;
    CStringW fileId, path;
    int64_t size;
    std::function<void()> before;
    int32_t lastError;  // 3: left as it was
  } rows[] = {
      {"size 0", L"w1", target, 0, [] {}, 3},
      {"negative size", L"w1", target, -1, [] {}, 3},
      {"empty id", L"", target, 10, [] {}, 3},
      {"empty path", L"w1", L"", 10, [] {}, 3},
      {"no message carries it", L"w-none", target, 10, [] {}, 3},
      {"too little free space", L"w1", target, 11, [] { outside::jvt::testing::set_free_disk_space(10); }, 22},
      {"refused by the module",
       L"w1", target, 10,
       [&] {
         outside::jvt::testing::set_free_disk_space(-1);
         web->script().On("FileStorage.DownloadFile", refuse);
       },
       1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.before();
    messenger().SetLastError(3);
    EXPECT_FALSE(messenger().DownloadFileForEditFile(r.fileId, r.path, 0, r.size));
    EXPECT_EQ(r.lastError, messenger().GetLastError());
  }
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::DownloadFileForEditFile] cannot file in message file , id:w-none"));
  EXPECT_EQ(1, CallCount("FileStorage.DownloadFile"));  // only the refused one asked
  EXPECT_EQ(0, StoredFile(L"m1").state);
  EXPECT_EQ(0u, Transfers()->GetRunningTransferCount());

  COrvaMessenger unlinked;  // no application link
  EXPECT_FALSE(unlinked.DownloadFileForEditFile(L"w1", target, 0, 10));
  EXPECT_EQ(5, unlinked.GetLastError());
}

// An accepted download puts every message file of the id in state 10 with the target path
// (stored), leaves other files alone and enters one transfer; its successful end marks and
// stores each as downloaded (13) and tells the user interface per message; a failed one marks
// them failed (11) without storing, tells the user interface and starts one file-info sync
// with reason 1.
TEST_F(SnippetsTest, ADownloadForEditingMarksEveryMessageFileAndItsEndStoresOrSyncs) {
  const CStringW peer = L"peer.snippets@core.invalid";
  const CStringW other = L"other.snippets@core.invalid";
  StoreFileMessage(peer, L"m1", L"w1");
  StoreFileMessage(other, L"m2", L"w1");
  StoreFileMessage(peer, L"m3", L"w2");
  const CStringW target = W(tqn::test::tmp_path("edit.py"));
  Script::rule ends;
  ends.delivery = Script::when::next_pump;
  web->script().On("FileStorage.DownloadFile", ends);

  ASSERT_TRUE(messenger().DownloadFileForEditFile(L"w1", target, 0, 42));
  ASSERT_EQ(1u, web->file_storage().downloads.size());
  const KV_webservice::FileDownloadRecord& record = web->file_storage().downloads[0];
  EXPECT_EQ(CStringW(L"w1"), record.fileId);
  EXPECT_EQ(target, record.targetPath);
  EXPECT_EQ(1, record.checkPolicy);
  EXPECT_EQ(0, record.option1 + record.option2 + record.option3 + record.option4);
  for (const wchar_t* id : {L"m1", L"m2"}) {
    SCOPED_TRACE(U8(id));
    EXPECT_EQ(10, StoredFile(id).state);
    EXPECT_EQ(target, StoredFile(id).localPath);
  }
  EXPECT_EQ(0, StoredFile(L"m3").state);
  EXPECT_EQ(1u, Transfers()->GetRunningTransferCount());

  testing::RecordingMessengerUI& ui = me().ui;
  ASSERT_TRUE(Pump([&] { return ui.editDownloads.size() == 2; }));
  EXPECT_EQ((std::vector<std::string>{"202(" + U8(other) + ",m2,0)", "202(" + U8(peer) + ",m1,0)"}),
            ui.editDownloads);
  for (const wchar_t* id : {L"m1", L"m2"}) {
    SCOPED_TRACE(U8(id));
    EXPECT_EQ(13, StoredFile(id).state);
    EXPECT_EQ(target, StoredFile(id).localPath);
  }
  EXPECT_EQ(0u, Transfers()->GetRunningTransferCount());
  EXPECT_TRUE(contents_.syncs.empty());

  ends.how = Script::answer::fail;
  ends.code = 5;
  web->script().On("FileStorage.DownloadFile", ends);
  ASSERT_TRUE(messenger().DownloadFileForEditFile(L"w1", target, 0, 42));
  ASSERT_TRUE(Pump([&] { return ui.editDownloads.size() == 4; }));
  EXPECT_EQ("202(" + U8(peer) + ",m1,5)", ui.editDownloads[3]);
  for (const auto& [session, id] : {std::pair{other, L"m2"}, std::pair{peer, L"m1"}}) {
    SCOPED_TRACE(U8(id));
    EXPECT_EQ(11, messenger().GetMessageFile(session, id)->GetState());
    EXPECT_EQ(10, StoredFile(id).state);  // not stored
  }
  EXPECT_EQ((std::vector<std::string>{"w1|1"}), contents_.syncs);
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::OnFileDownloadForEditCodeSnippet] sync file info for file: w1 reqID: sync-1"));
  EXPECT_EQ(0u, Transfers()->GetRunningTransferCount());
}

}  // namespace
}  // namespace ns_orva_messager::extras_snippets_test
