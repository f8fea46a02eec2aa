// The data model's message files on real messenger database files: loading through the file
// factory, saving, updating and deleting with what reaches the file and the file-event
// distributor, and that no cached message keeps a freed file.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/DataFileDoubles.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using testing::DataFileDouble;

// Tests of single operations on message files, web files and their records. A case either puts
// rows straight into the database through FilesDb(), to see what the model loads, or passes
// doubles to the model and reads the rows back. The factory of doubles has to be installed before
// the model loads anything, since loaded objects come from it and the tests cast them to the
// double types. Ownership is followed throughout: kept objects belong to the model, refused ones
// to the test, and the Alive counters show what was freed.
orva_data::IOrvaMessengerDB* FilesDb() { return Jvt::msgdb::instance(); }

class MessageFilesTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    Start([](DB* db) { SaveBuddies(db, {L"ann@h"}); });
    // Stops here if Start failed fatally, since the rest would run on an incomplete fixture.
    if (HasFatalFailure()) return;
    DataFileDouble::Install();
    // Static counters shared between tests; they start at zero so that teardown judges this test
    // alone.
    DataFileDouble::Alive() = 0;
    testing::DownloadInfoDouble::Alive() = 0;
    testing::ShareInfoDouble::Alive() = 0;
  }
  void TearDown() override {
    // Comes first because the kept objects are freed here; the counts below would otherwise still
    // include them.
    DataModelFixture::TearDown();
    SetOrvaFileFactory(OrvaFileMakers());  // the product's makers for the suites that follow
    EXPECT_EQ(DataFileDouble::Alive(), 0);  // the data model frees every file it keeps
    EXPECT_EQ(testing::DownloadInfoDouble::Alive(), 0);
    EXPECT_EQ(testing::ShareInfoDouble::Alive(), 0);
  }

  // Stored message-file rows with this file id (sqlite3 on the file).
  std::string StoredCount(const std::string& fileId) {
    const std::vector<std::string> rows = Sql("SELECT count(*) FROM rec WHERE fam=10 AND k1='" + fileId + "'");
    // The count is returned as text, "0" or "1". An empty answer gives an empty string, which
    // matches neither, so a failed query cannot pass for "no rows".
    return rows.empty() ? std::string() : rows[0];
  }
  // Origin 1 makes it a message file. The web file id is empty unless given, which leaves the file
  // unconnected to any web file.
  static DataFileDouble* File(const CStringW& fileId, const CStringW& messageId, const CStringW& sessionId,
                              const CStringW& webFileId = CStringW()) {
    auto* f = new DataFileDouble(1);
    f->row.messageFileId = fileId;
    f->row.messageId = messageId;
    f->row.sessionId = sessionId;
    f->row.webFileId = webFileId;
    f->fileName = L"a.png";
    return f;
  }
  // A cached message of ann@h; its object.
  COrvaMessage* Cached(bool e2eV2 = false) {
    int32_t created = 0;
    int32_t isGroup = 0;
    COrvaMessage* m = model_->MakeMessage(created, L"ann@h", isGroup);
    if (!m) return nullptr;
    m->m_senderJid = myJid_;
    m->m_receiverJid = L"ann@h";
    m->m_state = 2;
    m->m_type = 1;
    m->m_body = L"pic";
    m->m_messageTime = Jvt::Time::Now();
    // Sets both the flag and the sender text before the message is added, so the cached message
    // already counts as E2E v2 when a file is saved for it.
    if (e2eV2) {
      m->m_flags |= MessageFlag_E2E;
      m->m_e2ePart.v2SenderText = "sender";
    }
    int32_t changed = 0;
    // The model owns the message only if this succeeds; after a failure it has to be freed here.
    if (!model_->AddMessage(m, changed, 1)) {
      COrvaMessage::DeleteObject(m);
      return nullptr;
    }
    return m;
  }
};

// The row is written behind the model's back, so the object can only come from a database read
// followed by the factory.
TEST_F(MessageFilesTest, LoadFileOfMessageMakesTheStoredRowThroughTheFactory) {
  orva_data::FileDBRecord_s row;
  row.messageFileId = L"f1";
  row.messageId = L"m1";
  row.sessionId = L"ann@h";
  row.fileName = L"one.png";
  ASSERT_TRUE(FilesDb()->SaveMessageFile(row));

  IOrvaFile* file = model_->LoadFileOfMessage(L"m1");
  ASSERT_NE(file, nullptr);
  auto* loaded = static_cast<DataFileDouble*>(DataFileOf(file));
  EXPECT_TRUE(loaded->loaded);
  EXPECT_EQ(loaded->GetMessageID(), CStringW(L"m1"));
  EXPECT_EQ(file->GetFileName(), CStringW(L"one.png"));
  // A file loaded this way is not kept by the model: the caller has to destroy it, or the teardown
  // count would be 1.
  loaded->Destroy();

  EXPECT_EQ(model_->LoadFileOfMessage(L""), nullptr);
  EXPECT_EQ(model_->LoadFileOfMessage(L"m9"), nullptr);
  // Replaces the doubles with an empty factory. The row for m1 still exists, so the null result
  // comes from the missing maker.
  SetOrvaFileFactory({});
  EXPECT_EQ(model_->LoadFileOfMessage(L"m1"), nullptr);  // an empty hook makes nothing
}

TEST_F(MessageFilesTest, SaveFileWritesKeepsAndAnnouncesExceptForACachedE2EV2Message) {
  DataFileDouble* plain = File(L"f1", L"m1", L"ann@h");
  ASSERT_TRUE(model_->SaveFile(plain));
  EXPECT_EQ(StoredCount("f1"), "1");
  EXPECT_EQ(fileEvents_.events, (std::vector<std::string>{"file added"}));

  // The message must be in the cache before the file is saved, because its kind decides whether an
  // event is raised.
  COrvaMessage* v2 = Cached(true);
  ASSERT_NE(v2, nullptr);
  ASSERT_TRUE(v2->IsE2EV2Message());
  fileEvents_.events.clear();
  ASSERT_TRUE(model_->SaveFile(File(L"f2", v2->GetMessageID(), L"ann@h")));
  EXPECT_EQ(StoredCount("f2"), "1");
  // Only the announcement is left out; the row was written and the file is kept as usual.
  EXPECT_TRUE(fileEvents_.events.empty());

  // Refused: nothing written, nothing kept (the caller still owns the object).
  DataFileDouble* failing = File(L"f3", L"m3", L"ann@h");
  // Two different reasons to refuse: the object cannot export its row, and the row has no message
  // id.
  failing->exportFails = true;
  EXPECT_FALSE(model_->SaveFile(failing));
  DataFileDouble* noMessage = File(L"f4", L"", L"ann@h");
  EXPECT_FALSE(model_->SaveFile(noMessage));
  EXPECT_FALSE(model_->SaveFile(nullptr));
  EXPECT_EQ(StoredCount("f3"), "0");
  EXPECT_EQ(StoredCount("f4"), "0");
  delete failing;
  delete noMessage;
}

// UpdateFile answers 0 both when it writes and when it ignores the file, so the test tells the two
// apart by the row, the events and the log.
TEST_F(MessageFilesTest, UpdateFileWritesAMessageFileAndIgnoresAWebFile) {
  DataFileDouble* file = File(L"f1", L"m1", L"ann@h");
  ASSERT_TRUE(model_->SaveFile(file));
  file->fileName = L"renamed.png";
  EXPECT_EQ(model_->UpdateFile(file), 0);
  orva_data::FileDBRecord_s back;
  ASSERT_TRUE(FilesDb()->QueryFileOfMessage(L"m1", &back));
  EXPECT_EQ(back.fileName, CStringW(L"renamed.png"));
  EXPECT_EQ(fileEvents_.events, (std::vector<std::string>{"file added", "file updated"}));

  // On the stack, which only works because the model ignores it and never takes it over.
  DataFileDouble web(2);
  web.row.messageFileId = L"w1";
  web.row.messageId = L"m2";
  tqn::test::log_capture log;
  EXPECT_EQ(model_->UpdateFile(&web), 0);
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::UpdateFile] Updating a none message file, ignored."), 1u);
  EXPECT_EQ(StoredCount("w1"), "0");
  EXPECT_EQ(fileEvents_.events.size(), 2u);
}

TEST_F(MessageFilesTest, DeletingAFileFreesItAndItsMessageLetsGo) {
  COrvaMessage* m = Cached();
  ASSERT_NE(m, nullptr);
  DataFileDouble* file = File(L"f1", m->GetMessageID(), L"ann@h");
  ASSERT_TRUE(model_->SaveFile(file));
  // Links the message to the kept object. This is the pointer that must be cleared when the file
  // is freed.
  m->SetFile(file);
  ASSERT_EQ(DataFileDouble::Alive(), 1);

  model_->DeleteFileByMessageID(m->GetMessageID());
  EXPECT_EQ(StoredCount("f1"), "0");
  EXPECT_EQ(m->PeekFile(), nullptr);
  EXPECT_EQ(DataFileDouble::Alive(), 0);
  EXPECT_EQ(fileEvents_.events, (std::vector<std::string>{"file added", "file deleted"}));

  // In memory only: the row stays.
  DataFileDouble* second = File(L"f2", m->GetMessageID(), L"ann@h");
  // The same message id can be used again, since the delete above removed the first file from the
  // row and from memory.
  ASSERT_TRUE(model_->SaveFile(second));
  m->SetFile(second);
  EXPECT_TRUE(model_->RemoveFileOfMessage(m->GetMessageID()));
  EXPECT_EQ(StoredCount("f2"), "1");
  EXPECT_EQ(m->PeekFile(), nullptr);
  EXPECT_EQ(DataFileDouble::Alive(), 0);
  // Nothing to remove still counts as success.
  EXPECT_TRUE(model_->RemoveFileOfMessage(L"nothing kept"));

  // Saving another object for the same message frees the one kept before.
  ASSERT_TRUE(model_->SaveFile(File(L"f3", L"m7", L"ann@h")));
  // Same file id and message id but a new object. The first one is freed by the model, so a caller
  // must not hold on to a pointer across such a save.
  ASSERT_TRUE(model_->SaveFile(File(L"f3", L"m7", L"ann@h")));
  EXPECT_EQ(DataFileDouble::Alive(), 1);
}

TEST_F(MessageFilesTest, MessageIdsOfAWebFileAreGroupedBySession) {
  ASSERT_TRUE(model_->SaveFile(File(L"f1", L"m1", L"ann@h", L"w1")));
  ASSERT_TRUE(model_->SaveFile(File(L"f2", L"m2", L"ann@h", L"w1")));
  ASSERT_TRUE(model_->SaveFile(File(L"f3", L"m3", L"bob@h", L"w1")));
  ASSERT_TRUE(model_->SaveFile(File(L"f4", L"m4", L"ann@h", L"w2")));
  // A file without a session belongs to no group, so m5 is missing from the result although its
  // web file matches.
  ASSERT_TRUE(model_->SaveFile(File(L"f5", L"m5", L"", L"w1")));
  std::map<CStringW, std::vector<CStringW>> out;
  model_->GetMessageIDsOfWebFileBySession(out, L"w1");
  EXPECT_EQ(out, (std::map<CStringW, std::vector<CStringW>>{{L"ann@h", {L"m1", L"m2"}}, {L"bob@h", {L"m3"}}}));
  out.clear();
  // An empty web file id matches nothing, not even files that have no web file id themselves.
  model_->GetMessageIDsOfWebFileBySession(out, L"");
  EXPECT_TRUE(out.empty());
}

// The first call reads the row, builds the object and announces it; the second finds it in memory.
// The single event proves that only one load took place.
TEST_F(MessageFilesTest, GetWebFileByIDLoadsOneStoredRowOnceAndAnnouncesIt) {
  orva_data::WebFileInfo_s row;
  row.webFileId = L"w1";
  row.fileName = L"doc.pdf";
  ASSERT_TRUE(FilesDb()->SaveWebFile(row));

  IOrvaFile* file = model_->GetWebFileByID(L"w1");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(DataFileOf(file)->GetOrigin(), 2);
  EXPECT_EQ(file->GetFileName(), CStringW(L"doc.pdf"));
  EXPECT_EQ(model_->GetWebFileByID(L"w1"), file);  // kept: no second load, no second event
  EXPECT_EQ(fileEvents_.events, (std::vector<std::string>{"web file added"}));
  EXPECT_EQ(model_->GetWebFileByID(L"w9"), nullptr);
  EXPECT_EQ(model_->GetWebFileByID(L""), nullptr);
  // The unknown and the empty id created no objects.
  EXPECT_EQ(DataFileDouble::Alive(), 1);
}

TEST_F(MessageFilesTest, DeleteWebFilesExistedByIDDeletesOnlyAStoredRow) {
  orva_data::WebFileInfo_s row;
  row.webFileId = L"w1";
  ASSERT_TRUE(FilesDb()->SaveWebFile(row));
  tqn::test::log_capture log;
  EXPECT_TRUE(model_->DeleteWebFilesExistedByID(L"w1"));
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam=11"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::DeleteWebFilesExistedByID] delete existed data for file ID: w1"), 1u);
  EXPECT_EQ(fileEvents_.events, (std::vector<std::string>{"web files deleted:w1"}));
  // The row is gone after the first call, so the same id now answers false and raises no second
  // event.
  EXPECT_FALSE(model_->DeleteWebFilesExistedByID(L"w1"));
  EXPECT_FALSE(model_->DeleteWebFilesExistedByID(L""));
  EXPECT_EQ(fileEvents_.events.size(), 1u);
}

// A state stored as running cannot still be running when it is read back, so 1 becomes 3 and 10
// becomes 12; the other states, 2 and 13, pass unchanged.
TEST_F(MessageFilesTest, DownloadInfoReadsStoredRunningStatesAsInterrupted) {
  struct Case {
    const wchar_t* id;
    int32_t stored;
    int32_t read;
  } cases[] = {{L"w1", 1, 3}, {L"w10", 10, 12}, {L"w2", 2, 2}, {L"w13", 13, 13}};
  for (const Case& c : cases) {
    orva_data::FileDownloadInfoDBRecord_s row;
    row.webFileId = c.id;
    row.text1 = L"local";
    row.state = c.stored;
    // Stored directly, so the model has no object yet and has to read each row.
    ASSERT_TRUE(FilesDb()->SaveDownloadInfo(row));
  }
  for (const Case& c : cases) {
    auto* info = static_cast<testing::DownloadInfoDouble*>(model_->GetFileDownloadInfo(c.id));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->row.state, c.read) << c.stored;
    EXPECT_EQ(info->row.text1, CStringW(L"local"));
    // The second request returns the same object, so the state is converted once and not again on
    // each read.
    EXPECT_EQ(model_->GetFileDownloadInfo(c.id), info);  // kept
  }
  // No row: an empty info for the id, kept as well.
  COrvaFileDownloadInfo* fresh = model_->GetFileDownloadInfo(L"w99");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetWebFileID(), CStringW(L"w99"));
  EXPECT_EQ(model_->GetFileDownloadInfo(L""), nullptr);
  // Four infos from the cases plus the empty one for w99; the empty id made none.
  EXPECT_EQ(testing::DownloadInfoDouble::Alive(), 5);
}

// A web file object with its row (the caller owns it until the data model keeps it).
DataFileDouble* Web(const CStringW& id, const CStringW& name) {
  // No owner is set here, unlike a file the model duplicates, which gets one.
  auto* f = new DataFileDouble(2);
  f->row.webFileId = id;
  f->webRow.webFileId = id;
  f->webRow.fileName = name;
  f->fileName = name;
  return f;
}

std::string StoredWebName(const CStringW& id) {
  orva_data::WebFileInfo_s row;
  // A marker that no test uses as a file name, so a missing row is not mistaken for a row with an
  // empty name.
  if (!FilesDb()->QueryWebFile(id, &row)) return "<none>";
  return plat::text::wide_to_utf8(row.fileName.view());
}

// Memory decides whether an id is taken. A row that exists only in the database is deleted and
// replaced, while an object in memory makes the add fail and leaves row and object alone.
TEST_F(MessageFilesTest, AddWebFileKeepsANewIdAndRefusesAKeptOne) {
  orva_data::WebFileInfo_s stale;
  stale.webFileId = L"w1";
  stale.fileName = L"stale";
  ASSERT_TRUE(FilesDb()->SaveWebFile(stale));  // stored but not in memory: replaced
  DataFileDouble* first = Web(L"w1", L"first");
  ASSERT_TRUE(model_->AddWebFile(first));
  EXPECT_EQ(StoredWebName(L"w1"), "first");
  EXPECT_EQ(model_->GetWebFileByID(L"w1"), first);
  // The test attached no download info; adding the web file did.
  EXPECT_NE(first->GetDownloadInfo(), nullptr);
  EXPECT_EQ(fileEvents_.events,
            (std::vector<std::string>{"web files deleted:w1", "download info changed:w1", "web file added"}));

  DataFileDouble* second = Web(L"w1", L"second");
  tqn::test::log_capture log;
  EXPECT_FALSE(model_->AddWebFile(second));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::AddWebFile] already existed file obj with same file ID."), 1u);
  EXPECT_EQ(StoredWebName(L"w1"), "first");
  EXPECT_EQ(model_->GetWebFileByID(L"w1"), first);
  // Refused objects stay with the caller.
  delete second;
}

// Three things decide the outcome: whether the id is kept in memory, whether the web parts differ,
// and the action. Actions 2 and 5 protect only a file that is already in memory.
TEST_F(MessageFilesTest, OverrideAddWebFileKeepsAListedFileForActionsTwoAndFive) {
  DataFileDouble* kept = Web(L"w1", L"kept");
  ASSERT_TRUE(model_->AddWebFile(kept));
  fileEvents_.events.clear();
  for (int32_t action : {2, 5}) {
    DataFileDouble* other = Web(L"w1", L"other");
    EXPECT_FALSE(model_->OverrideAddWebFile(action, other)) << action;
    delete other;
  }
  EXPECT_EQ(StoredWebName(L"w1"), "kept");
  EXPECT_EQ(model_->GetWebFileByID(L"w1"), kept);
  EXPECT_TRUE(fileEvents_.events.empty());

  // An equal web part: nothing to do, the caller keeps its object.
  DataFileDouble* same = Web(L"w1", L"kept");
  tqn::test::log_capture log;
  // Action 1 would allow a replacement, so it is the equal contents that stop this one.
  EXPECT_FALSE(model_->OverrideAddWebFile(1, same));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::OverrideWebFile] web part info equals, no need to override."), 1u);
  delete same;

  // Any other action replaces the kept object (freed) and the row.
  DataFileDouble* newer = Web(L"w1", L"newer");
  EXPECT_TRUE(model_->OverrideAddWebFile(1, newer));
  EXPECT_EQ(model_->GetWebFileByID(L"w1"), newer);
  EXPECT_EQ(StoredWebName(L"w1"), "newer");
  // The refused attempts above left no events, so the list holds the one replacement.
  EXPECT_EQ(fileEvents_.events, (std::vector<std::string>{"web file updated"}));
  // The old object was freed during the replacement; kept must not be used from here on.
  EXPECT_EQ(DataFileDouble::Alive(), 1);

  // Neither kept nor stored: added, whatever the action.
  DataFileDouble* fresh = Web(L"w2", L"fresh");
  EXPECT_TRUE(model_->OverrideAddWebFile(5, fresh));
  EXPECT_EQ(model_->GetWebFileByID(L"w2"), fresh);
  EXPECT_EQ(StoredWebName(L"w2"), "fresh");

  // Stored only: loaded, then overridden whatever the action.
  orva_data::WebFileInfo_s row;
  row.webFileId = L"w3";
  row.fileName = L"old";
  ASSERT_TRUE(FilesDb()->SaveWebFile(row));
  DataFileDouble* listed = Web(L"w3", L"listed");
  // Action 2 would protect a kept file, but w3 was only a row. It is loaded for the override and
  // then replaced.
  EXPECT_TRUE(model_->OverrideAddWebFile(2, listed));
  EXPECT_EQ(model_->GetWebFileByID(L"w3"), listed);
  EXPECT_EQ(StoredWebName(L"w3"), "listed");
  // newer, fresh and listed; the object loaded for w3 was freed when listed took its place.
  EXPECT_EQ(DataFileDouble::Alive(), 3);
}

// An update needs three things: web origin, a known id, and the very object the model keeps. Each
// refusal has its own log line, and the stored name stays "kept" through all of them.
TEST_F(MessageFilesTest, WebFileUpdatesRefuseWhatIsNotTheKeptWebFile) {
  DataFileDouble message(1);
  message.row.webFileId = L"w1";
  tqn::test::log_capture log;
  EXPECT_FALSE(model_->UpdateWebFile(&message));
  EXPECT_FALSE(model_->OverrideWebFile(&message));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::UpdateWebFile] updating none web file, ignored."), 1u);
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::OverrideWebFile] updating none web file, ignored."), 1u);

  DataFileDouble* kept = Web(L"w1", L"kept");
  ASSERT_TRUE(model_->AddWebFile(kept));
  // Same id, other object: a matching id alone is not enough.
  DataFileDouble* stranger = Web(L"w1", L"stranger");
  EXPECT_FALSE(model_->UpdateWebFile(stranger));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::UpdateWebFile] cannot find this file object to be updated."), 1u);
  DataFileDouble* unknown = Web(L"w9", L"x");
  EXPECT_FALSE(model_->UpdateWebFile(unknown));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::UpdateWebFile] file not found: w9"), 1u);
  EXPECT_EQ(StoredWebName(L"w1"), "kept");
  delete stranger;
  delete unknown;
}

TEST_F(MessageFilesTest, MessagesOfAWebFileComeFromMemoryAndTheFile) {
  // Kept: m1 (ann@h). Stored only: m2 (ann@h), m3 (bob@h). Another web file: m4.
  ASSERT_TRUE(model_->SaveFile(File(L"f1", L"m1", L"ann@h", L"w1")));
  // Rows without objects in memory. f4 shares the session but belongs to w2, so it shows that the
  // queries filter by web file.
  for (auto [fid, mid, sid, wid] : {std::tuple{L"f2", L"m2", L"ann@h", L"w1"}, std::tuple{L"f3", L"m3", L"bob@h", L"w1"},
                                    std::tuple{L"f4", L"m4", L"ann@h", L"w2"}}) {
    orva_data::FileDBRecord_s row;
    row.messageFileId = fid;
    row.messageId = mid;
    row.sessionId = sid;
    row.webFileId = wid;
    ASSERT_TRUE(FilesDb()->SaveMessageFile(row));
  }
  std::vector<CStringW> ids;
  ASSERT_TRUE(model_->QueryMessageIDsOfFileInSession(L"ann@h", L"w1", ids));
  // The kept file m1 comes first and the stored-only m2 after it; bob@h's m3 is filtered out by
  // session.
  EXPECT_EQ(ids, (std::vector<CStringW>{L"m1", L"m2"}));  // m1 once, though kept and stored
  EXPECT_FALSE(model_->QueryMessageIDsOfFileInSession(L"", L"w1", ids));

  // Messages m2, m3 are not stored: nothing loads, only the kept file answers.
  std::map<CStringW, std::vector<CStringW>> out;
  ASSERT_TRUE(model_->QueryMessagesByWebFileID(L"w1", out));
  EXPECT_EQ(out, (std::map<CStringW, std::vector<CStringW>>{{L"ann@h", {L"m1"}}}));
  EXPECT_FALSE(model_->QueryMessagesByWebFileID(L"", out));

  // Deleting by web file: every row of w1 leaves the file, the kept object is freed.
  fileEvents_.events.clear();
  WebFileKey_s key;
  key.webFileId = L"w1";
  // Nonzero when something was deleted; the empty key further down gives 0.
  EXPECT_NE(model_->DeleteFileByWebFileID(key), 0);
  // Four counts joined in order: f1, f2 and f3 have no row left, and f4, which belongs to w2,
  // still has its one.
  EXPECT_EQ(StoredCount("f1") + StoredCount("f2") + StoredCount("f3") + StoredCount("f4"), "0001");
  // Three rows went but only f1 was an object in memory, so there is a single event.
  EXPECT_EQ(fileEvents_.events, (std::vector<std::string>{"file deleted"}));
  EXPECT_EQ(DataFileDouble::Alive(), 0);
  EXPECT_EQ(model_->DeleteFileByWebFileID(WebFileKey_s{}), 0);
}

// One call has to reach two message files, their rows and the web file. The cases run in order on
// the same objects: the second, with an empty path, relies on the path the first one set.
TEST_F(MessageFilesTest, LocalStateOfAWebFileReachesEveryMessageFileAndTheWebFile) {
  DataFileDouble* picture = File(L"f1", L"m1", L"ann@h", L"w1");
  // Made a picture because the preview mark is checked on it; the other file keeps the default
  // kind.
  picture->kind = DataFileDouble::Kind::Picture;
  DataFileDouble* other = File(L"f2", L"m2", L"bob@h", L"w1");
  ASSERT_TRUE(model_->SaveFile(picture));
  ASSERT_TRUE(model_->SaveFile(other));
  DataFileDouble* web = Web(L"w1", L"doc");
  ASSERT_TRUE(model_->AddWebFile(web));

  struct Case {
    const wchar_t* path;
    int32_t state;
    bool mark;
  } cases[] = {{L"/data/w1.png", 13, true}, {L"", 0, false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(model_->UpdateWebFileLocalState(L"w1", L"text", 42, c.path));
    for (const wchar_t* mid : {L"m1", L"m2"}) {
      orva_data::FileDBRecord_s row;
      ASSERT_TRUE(FilesDb()->QueryFileOfMessage(mid, &row));
      EXPECT_EQ(row.state, c.state) << c.state;
      EXPECT_EQ(row.fileSize, 42);
      EXPECT_EQ(row.localPath, CStringW(L"/data/w1.png"));  // an empty path keeps the last one
    }
    EXPECT_EQ(picture->previewDownloaded, c.mark);
    EXPECT_EQ(other->fileText, CStringW(L"text"));
    EXPECT_EQ(web->fileText, CStringW(L"text"));
    EXPECT_EQ(web->fileSize, 42u);
  }
  // Nothing for an empty id, an empty text or a zero size.
  EXPECT_FALSE(model_->UpdateWebFileLocalState(L"w1", L"", 42, L"/p"));
  EXPECT_FALSE(model_->UpdateWebFileLocalState(L"w1", L"t", 0, L"/p"));
  EXPECT_FALSE(model_->UpdateWebFileLocalState(L"", L"t", 42, L"/p"));
  // The three refused calls carried "/p", and none of it reached the file.
  EXPECT_EQ(other->localPath, CStringW(L"/data/w1.png"));
}

// Answers true only for a real change, so setting the same key twice gives true and then false.
TEST_F(MessageFilesTest, SetWebFileKeyChangesOnlyAKeptWebFileWithANewKey) {
  DataFileDouble* web = Web(L"w1", L"doc");
  ASSERT_TRUE(model_->AddWebFile(web));
  WebFileKey_s key;
  key.webFileId = L"w1";
  key.key = "k1";
  EXPECT_TRUE(model_->SetWebFileKey(L"w1", key));
  EXPECT_EQ(web->key.key, Jvt::CStringA("k1"));
  EXPECT_FALSE(model_->SetWebFileKey(L"w1", key));  // equal
  EXPECT_FALSE(model_->SetWebFileKey(L"w9", key));  // unknown
  EXPECT_FALSE(model_->SetWebFileKey(L"w1", WebFileKey_s{}));  // empty
}

// Both web files get the same download state, so the differing result comes from the file type
// alone: type 2 is refused and type 1 is copied.
TEST_F(MessageFilesTest, DuplicateFileDownloadInfoCopiesPicturesOnlyAsMine) {
  DataFileDouble* audio = Web(L"wa", L"voice");
  audio->fileType = 2;
  DataFileDouble* picture = Web(L"wp", L"photo");
  picture->fileType = 1;
  ASSERT_TRUE(model_->AddWebFile(audio));
  ASSERT_TRUE(model_->AddWebFile(picture));
  for (const wchar_t* id : {L"wa", L"wp"}) {
    // The state and the text are set on the object in memory only; the copy is expected to take
    // them from there.
    auto* info = static_cast<testing::DownloadInfoDouble*>(model_->GetFileDownloadInfo(id));
    ASSERT_NE(info, nullptr);
    info->row.state = 13;
    info->row.text1 = L"/data/copy";
  }

  EXPECT_FALSE(model_->DuplicateFileDownloadInfo(L"wa", L"wa2"));
  // A refused copy leaves nothing behind, neither an object nor a row.
  EXPECT_EQ(model_->GetWebFileByID(L"wa2"), nullptr);
  EXPECT_EQ(StoredWebName(L"wa2"), "<none>");

  ASSERT_TRUE(model_->DuplicateFileDownloadInfo(L"wp", L"wp2"));
  auto* copy = static_cast<DataFileDouble*>(DataFileOf(model_->GetWebFileByID(L"wp2")));
  ASSERT_NE(copy, nullptr);
  // The source has no owner; the copy belongs to the user's own id.
  EXPECT_EQ(copy->webRow.owner, myJid_);
  EXPECT_GT(copy->webRow.timestamp, 0);
  // The new timestamp is a whole multiple of 1000.
  EXPECT_EQ(copy->webRow.timestamp % 1000, 0);
  EXPECT_EQ(StoredWebName(L"wp2"), "photo");
  auto* copied = static_cast<testing::DownloadInfoDouble*>(copy->GetDownloadInfo());
  ASSERT_NE(copied, nullptr);
  // Everything checked here matches the source except the id, which has to name the target or the
  // info would be filed under the wrong web file.
  EXPECT_EQ(copied->row.webFileId, CStringW(L"wp2"));
  EXPECT_EQ(copied->row.state, 13);
  EXPECT_EQ(copied->row.text1, CStringW(L"/data/copy"));
  EXPECT_EQ(model_->GetFileDownloadInfo(L"wp2"), copied);  // kept under the target id

  EXPECT_FALSE(model_->DuplicateFileDownloadInfo(L"", L"wp3"));
  EXPECT_FALSE(model_->DuplicateFileDownloadInfo(L"w-none", L"wp3"));
  // The audio, the picture and the one copy.
  EXPECT_EQ(DataFileDouble::Alive(), 3);
}

// Only the id, the first text and the time vary; the last text is the same in all rows, so it
// never causes a difference in the comparison.
orva_data::FileShareInfoDBRecord_s ShareRow(const wchar_t* id, const wchar_t* first, int64_t time) {
  orva_data::FileShareInfoDBRecord_s r;
  r.webFileId = id;
  r.firstText = first;
  r.shareTime = time;
  r.lastText = L"last";
  return r;
}

TEST_F(MessageFilesTest, ShareInfoIsBuiltFromItsRowsUpToTheLimitAndCompared) {
  ASSERT_TRUE(FilesDb()->SaveShareInfos(
      L"w1", {ShareRow(L"w1", L"ann@h", 1), ShareRow(L"w1", L"bob@h", 2), ShareRow(L"w1", L"cid@h", 3)}));
  // Three rows are stored and the limit is 2, so the info gets two actions.
  COrvaFileShareInfo* two = model_->GetFileShareInfo(L"w1", 2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->GetFileID(), CStringW(L"w1"));
  EXPECT_EQ(two->GetShareActions().size(), 2u);
  // The limit matters only when the info is first built. Later calls return the kept object with
  // its two actions, even with a limit of 1024.
  EXPECT_EQ(model_->GetFileShareInfo(L"w1", 1024), two);  // kept
  // An id without rows gives an empty info instead of null, so callers can use the result without
  // a special case.
  COrvaFileShareInfo* none = model_->GetFileShareInfo(L"w9", 1024);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetFileID(), CStringW(L"w9"));
  EXPECT_TRUE(none->GetShareActions().empty());

  // Infos for comparing only; the model never keeps them, so the unique_ptr frees them at the end
  // of the test.
  auto make = [](std::initializer_list<orva_data::FileShareInfoDBRecord_s> rows) {
    auto info = std::make_unique<testing::ShareInfoDouble>();
    info->fileId = L"w1";
    for (const auto& r : rows) {
      auto* a = new testing::ShareActionDouble;
      a->row = r;
      info->actions.push_back(a);
    }
    return info;
  };
  auto a = make({ShareRow(L"w1", L"ann@h", 1), ShareRow(L"w1", L"bob@h", 2)});
  auto sameOtherOrder = make({ShareRow(L"w1", L"bob@h", 2), ShareRow(L"w1", L"ann@h", 1)});
  auto otherTime = make({ShareRow(L"w1", L"ann@h", 1), ShareRow(L"w1", L"bob@h", 5)});
  auto fewer = make({ShareRow(L"w1", L"ann@h", 1)});
  // The order of the actions does not count, while a different time (2 against 5), a missing
  // action or another file id does.
  EXPECT_TRUE(model_->ShareInfoEquals(a.get(), sameOtherOrder.get()));
  EXPECT_FALSE(model_->ShareInfoEquals(a.get(), otherTime.get()));
  EXPECT_FALSE(model_->ShareInfoEquals(a.get(), fewer.get()));
  // Changed only after the equal comparison above, so the id is now the one difference.
  sameOtherOrder->fileId = L"w2";
  EXPECT_FALSE(model_->ShareInfoEquals(a.get(), sameOtherOrder.get()));
}

TEST_F(MessageFilesTest, RemoveFileFromStickerListDeletesTheStoredWebFile) {
  orva_data::WebFileInfo_s row;
  row.webFileId = L"s1";
  row.fileName = L"smile";
  ASSERT_TRUE(FilesDb()->SaveWebFile(row));
  EXPECT_TRUE(model_->RemoveFileFromStickerList(L"s1"));
  // The stored web file row itself is gone, not just an entry in a list.
  EXPECT_EQ(StoredWebName(L"s1"), "<none>");
  EXPECT_FALSE(model_->RemoveFileFromStickerList(L""));
}

// One download info is shared by a web file and a message file, so wiping it has to clear both
// pointers before the object is freed; otherwise the one left out would dangle.
TEST_F(MessageFilesTest, WipingRecordsDetachesThemFromEveryFileBeforeFreeing) {
  DataFileDouble* web = Web(L"w1", L"doc");
  ASSERT_TRUE(model_->AddWebFile(web));
  DataFileDouble* file = File(L"f1", L"m1", L"ann@h", L"w1");
  ASSERT_TRUE(model_->SaveFile(file));
  COrvaFileDownloadInfo* download = model_->GetFileDownloadInfo(L"w1");
  ASSERT_EQ(web->GetDownloadInfo(), download);
  file->SetDownloadInfo(download);
  // Stored before GetFileShareInfo is called, so the info is built from this row.
  ASSERT_TRUE(FilesDb()->SaveShareInfos(L"w1", {ShareRow(L"w1", L"ann@h", 1)}));
  COrvaFileShareInfo* share = model_->GetFileShareInfo(L"w1", 1024);
  // Reading a share info does not attach it to the web file, so the test does that itself.
  web->SetShareInfo(share);
  orva_data::FileDownloadInfoDBRecord_s row;
  row.webFileId = L"w1";
  // Makes sure a row exists, so that its absence at the end is the work of the wipe.
  ASSERT_TRUE(FilesDb()->SaveDownloadInfo(row));
  fileEvents_.events.clear();

  EXPECT_TRUE(model_->WipeFileDownloadInfo(L"w1"));
  EXPECT_TRUE(model_->WipeFileShareInfo(L"w1"));
  EXPECT_EQ(web->GetDownloadInfo(), nullptr);
  EXPECT_EQ(file->GetDownloadInfo(), nullptr);
  EXPECT_EQ(web->GetShareInfo(), nullptr);
  // Freed at the wipe and not left for teardown.
  EXPECT_EQ(testing::DownloadInfoDouble::Alive(), 0);
  EXPECT_EQ(testing::ShareInfoDouble::Alive(), 0);
  // One event per wiped record, although the download info was detached from two files.
  EXPECT_EQ(fileEvents_.events, (std::vector<std::string>{"download info detached", "share info detached"}));
  orva_data::FileDownloadInfoDBRecord_s back;
  EXPECT_FALSE(FilesDb()->QueryDownloadInfo(L"w1", &back));
  std::vector<orva_data::FileShareInfoDBRecord_s> shares;
  FilesDb()->QueryShareInfos(L"w1", &shares);
  EXPECT_TRUE(shares.empty());
  EXPECT_FALSE(model_->WipeFileDownloadInfo(L""));
  EXPECT_FALSE(model_->WipeFileShareInfo(L""));
}

}  // namespace
}  // namespace ns_orva_messager
