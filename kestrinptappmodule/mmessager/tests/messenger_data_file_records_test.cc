// The data model's download and share records on real messenger database files: wiping a web
// file (its local copies only inside the user data folder), the conflict and equality rules,
// share rows written all or nothing (a database that fails one call), the record queries, and a
// scripted sequence after each step of which the file maps are consistent and the file-event
// distributor heard exactly the events each operation raises.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/DataFileDoubles.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "kestrinptappmodule/mmessager/testing/FailingMessengerDB.h"
#include "kestrinptappmodule/mmessager/testing/FileMapsChecker.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using testing::DataFileDouble;
using testing::DownloadInfoDouble;
using testing::ShareActionDouble;
using testing::ShareInfoDouble;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Tests that drive one data model through the fixture and look at its effects from four sides: the
// returned value, the rows read back through Db(), the names collected in fileEvents_, and the
// captured log. Doubles built by the helpers below are handed to the model, which owns an object
// once it keeps it; a refused one normally stays with the test, which deletes it. Db() reaches the
// real database directly, so stored rows can be checked even while the model talks to the failing
// wrapper. Events pile up across calls, so tests clear them just before the step they judge.
orva_data::IOrvaMessengerDB* Db() { return Jvt::msgdb::instance(); }

std::string N(const CStringW& w) { return plat::text::wide_to_utf8(w.view()); }
CStringW W(const std::string& s) { return CStringW(plat::text::utf8_to_wide(s)); }

// The last text is fixed, so two rows built with the same id, session and time are equal and a
// test controls a difference through the three arguments alone.
orva_data::FileShareInfoDBRecord_s ShareRow(const wchar_t* id, const wchar_t* session, int64_t time) {
  orva_data::FileShareInfoDBRecord_s r;
  r.webFileId = id;
  r.firstText = session;
  r.shareTime = time;
  r.lastText = L"last";
  return r;
}

// A share info of the id with one action per row (the caller owns it until the model keeps it).
ShareInfoDouble* Share(const wchar_t* id, std::initializer_list<orva_data::FileShareInfoDBRecord_s> rows) {
  auto* info = new ShareInfoDouble;
  info->fileId = id;
  // The rows keep whatever web file id they came with, so an info "w1" can carry actions that
  // still name "x".
  for (const auto& r : rows) info->actions.push_back(new ShareActionDouble(r));
  return info;
}

// Builds an info with only the id and the state set. Until the model accepts it, the test has to
// delete it.
DownloadInfoDouble* Download(const wchar_t* id, int32_t state) {
  auto* info = new DownloadInfoDouble;
  info->row.webFileId = id;
  info->row.state = state;
  return info;
}

// A web file (picture) shared by `owner`.
DataFileDouble* Web(const CStringW& id, const CStringW& name, const CStringW& owner = L"ann@h") {
  // Origin 2 marks a web file; MessageFile below uses 1. The model's update calls ignore a file of
  // the wrong origin.
  auto* f = new DataFileDouble(2, DataFileDouble::Kind::Picture);
  f->fileType = 1;
  // Id and name are each set in two places, so the object and the web row it is stored as agree
  // from the start.
  f->row.webFileId = id;
  f->webRow.webFileId = id;
  f->webRow.fileName = name;
  f->webRow.owner = owner;
  f->fileName = name;
  return f;
}

// The session is fixed to ann@h. The web file id is what ties a message file to the web file,
// download info and share info of the same id.
DataFileDouble* MessageFile(const wchar_t* fileId, const CStringW& messageId, const wchar_t* webFileId) {
  auto* f = new DataFileDouble(1);
  f->row.messageFileId = fileId;
  f->row.messageId = messageId;
  f->row.sessionId = L"ann@h";
  f->row.webFileId = webFileId;
  f->fileName = L"a.png";
  return f;
}

// Reads each action through WriteToRecord, so it shows the id the action holds now. That makes a
// rebuild visible: "x:ann@h" before storing becomes "w1:ann@h" after it.
Strings Sessions(const COrvaFileShareInfo* info) {
  Strings out;
  for (const COrvaFileShareAction* a : info->GetShareActions()) {
    orva_data::FileShareInfoDBRecord_s r;
    a->WriteToRecord(r);
    out.push_back(N(r.webFileId) + ":" + N(r.firstText));
  }
  return out;
}

// Same "id:session" format as Sessions, but taken from the database. The query's result is
// ignored, so no rows and a failed query both give an empty list.
Strings StoredShares(const wchar_t* id) {
  std::vector<orva_data::FileShareInfoDBRecord_s> rows;
  Db()->QueryShareInfos(id, &rows);
  Strings out;
  for (const auto& r : rows) out.push_back(N(r.webFileId) + ":" + N(r.firstText));
  return out;
}

class FileRecordsTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    Start([](DB* db) { SaveBuddies(db, {L"ann@h"}); });
    // A fatal assertion inside Start only leaves Start itself; without this check the setup would
    // carry on with a half-built fixture.
    if (HasFatalFailure()) return;
    DataFileDouble::Install();
    // The counters are shared by all tests in the process, so they restart at zero here and the
    // teardown counts only this test's objects.
    DataFileDouble::Alive() = 0;
    DownloadInfoDouble::Alive() = 0;
    ShareInfoDouble::Alive() = 0;
    // Wraps the real database but is not yet used by the model; calls made before BindFailing
    // neither fail nor appear in Calls().
    failing_ = std::make_unique<testing::FailingMessengerDB>(Db());
  }
  void TearDown() override {
    // Has to run before the counters are read: the kept objects are freed here, and counting
    // earlier would report them as leaks.
    DataModelFixture::TearDown();
    SetOrvaFileFactory(OrvaFileMakers());  // the product's makers for the suites that follow
    EXPECT_EQ(DataFileDouble::Alive(), 0);  // the data model frees every object it keeps
    EXPECT_EQ(DownloadInfoDouble::Alive(), 0);
    EXPECT_EQ(ShareInfoDouble::Alive(), 0);
  }
  // The model's own calls go through the failing wrapper from now on.
  void BindFailing() { model_->BindMsgDB(failing_->db()); }
  bool KeptShare(const COrvaFileShareInfo* info) {
    // Searches the map by pointer and never dereferences info. Asking GetFileShareInfo instead
    // would change the answer, because it makes and keeps an empty info for an unknown id.
    for (const auto& entry : model_->GetFileMapsView().shareInfos)
      if (entry.second == info) return true;
    return false;
  }
  bool KeptDownload(const COrvaFileDownloadInfo* info) {
    // By pointer for the same reason: GetFileDownloadInfo also creates and keeps an info when it
    // finds none.
    for (const auto& entry : model_->GetFileMapsView().downloadInfos)
      if (entry.second == info) return true;
    return false;
  }
  int32_t StoredDownloadState(const wchar_t* id) {
    orva_data::FileDownloadInfoDBRecord_s row;
    // -1 stands for "no row"; no test here stores a negative state, so the two cannot be confused.
    return Db()->QueryDownloadInfo(id, &row) ? row.state : -1;
  }
  bool WebRowStored(const CStringW& id) {
    orva_data::WebFileInfo_s row;
    return Db()->QueryWebFile(id, &row) != 0;
  }
  // A cached message of ann@h.
  COrvaMessage* Cached() {
    int32_t created = 0;
    int32_t isGroup = 0;
    COrvaMessage* m = model_->MakeMessage(created, L"ann@h", isGroup);
    if (!m) return nullptr;
    m->m_senderJid = L"ann@h";
    m->m_receiverJid = myJid_;
    m->m_state = 2;
    m->m_type = 1;
    m->m_body = L"pic";
    m->m_messageTime = Jvt::Time::Now();
    int32_t changed = 0;
    // Ownership changes hands here. Once added, the message belongs to the model; if adding fails
    // it is still ours and must be freed through DeleteObject.
    if (!model_->AddMessage(m, changed, 1)) {
      COrvaMessage::DeleteObject(m);
      return nullptr;
    }
    return m;
  }

  // Destroyed with the fixture object, after TearDown has finished, so a model still bound to the
  // wrapper has a live database during the base teardown.
  std::unique_ptr<testing::FailingMessengerDB> failing_;
};

// --- wiping a web file ---

TEST_F(FileRecordsTest, WipingAnotherUsersWebFileDeletesItsLocalCopiesInsideTheDataFolderOnly) {
  CStringW folderText;
  ASSERT_TRUE(Db()->GetUserDataFolder(&folderText));
  const fs::path folder = fs::path(N(folderText));
  const fs::path outside = fs::path(tqn::test::tmp_path("outside-files"));
  fs::create_directories(outside);
  fs::create_directories(folder / "files");
  // The link is made before its target exists, which is allowed; the target is written further
  // down.
  fs::create_symlink(outside / "linked.bin", folder / "files" / "link.bin");
  // Joined as plain text to keep the ".." in the path: with a folder text of /u/data/ it becomes
  // /u/data/../escape.bin, which is /u/escape.bin although it begins with the folder's own name.
  const std::string escape = N(folderText) + "../escape.bin";  // names a file beside the folder

  struct Case {
    const char* id;
    std::string local;  // created before the wipe
    std::string preview;
    // True gives the web file to myJid_ as owner; a wipe leaves the local copies of one's own
    // files alone even inside the folder.
    bool mine;
    // The expected result for both the local file and, where there is one, the preview.
    bool deleted;
  } cases[] = {
      {"other", (folder / "files/a.bin").string(), (folder / "files/a.prev").string(), false, true},
      {"dotted-inside", (folder / "files/sub/../b.bin").string(), "", false, true},
      {"mine", (folder / "files/c.bin").string(), (folder / "files/c.prev").string(), true, false},
      {"absolute-outside", (outside / "d.bin").string(), (outside / "d.prev").string(), false, false},
      {"dotted-outside", escape, "", false, false},
      {"link-out", (folder / "files/link.bin").string(), "", false, false},
  };
  ASSERT_TRUE(tqn::test::write_file((outside / "linked.bin").string(), "target"));
  for (const Case& c : cases) {
    // For "dotted-inside" the parent is files/sub/.., so this also creates files/sub; without that
    // directory the path could not be opened.
    fs::create_directories(fs::path(c.local).parent_path());
    // Writing through the link would overwrite the outside file, whose text "target" is compared
    // at the end.
    if (c.local.find("link.bin") == std::string::npos) {
      ASSERT_TRUE(tqn::test::write_file(c.local, "data")) << c.id;
    }
    if (!c.preview.empty()) {
      ASSERT_TRUE(tqn::test::write_file(c.preview, "preview")) << c.id;
    }
    DataFileDouble* web = Web(W(c.id), L"pic", c.mine ? myJid_ : CStringW(L"ann@h"));
    web->localPath = W(c.local);
    web->previewPath = W(c.preview);
    ASSERT_TRUE(model_->AddWebFile(web)) << c.id;
  }

  for (const Case& c : cases) {
    fileEvents_.events.clear();
    // A fresh capture per case, so the counts below cover a single wipe.
    tqn::test::log_capture log;
    ASSERT_TRUE(model_->WipeWebFileInfoByID(W(c.id))) << c.id;
    // exists() follows links, so for "link-out" this says that the target outside is still there;
    // the link itself is checked after the loop.
    EXPECT_EQ(fs::exists(c.local), !c.deleted) << c.id;
    if (!c.preview.empty()) {
      EXPECT_EQ(fs::exists(c.preview), !c.deleted) << c.id;
    }
    // The log line carries the path as it was set, dots included, and not a resolved form.
    const size_t refused = log.count("INFO", "[COrvaMessengerData::WipeWebFileInfoByID] left a file outside the user "
                                             "data folder: " + c.local);
    // One refusal is expected only where a deletion was wanted and held back. For "mine" nothing
    // is attempted, so nothing is logged. For "absolute-outside" the searched text ends in the
    // local path, so a line about the preview would not be counted.
    EXPECT_EQ(refused, !c.deleted && !c.mine ? 1u : 0u) << c.id;
    // No download info was set by the test, yet one is detached: AddWebFile attaches an info to
    // each web file it keeps.
    EXPECT_EQ(fileEvents_.events, (Strings{"web files deleted:" + std::string(c.id), "download info detached"})) << c.id;
    EXPECT_FALSE(WebRowStored(W(c.id))) << c.id;
    EXPECT_EQ(StoredDownloadState(W(c.id)), -1) << c.id;
    EXPECT_EQ(testing::CheckFileMaps(*model_), Strings{}) << c.id;
  }
  EXPECT_TRUE(fs::is_symlink(folder / "files/link.bin"));
  EXPECT_EQ(tqn::test::read_file((outside / "linked.bin").string()), "target");
  // Each wipe frees its web file, so none is left even before teardown.
  EXPECT_EQ(DataFileDouble::Alive(), 0);
  // The wipe rightly left this file, and it lies beside the data folder, so the test removes it
  // itself.
  fs::remove(escape);
}

// Fails the first database step, then the three after it. The order matters: while the web file
// row stands nothing else may be touched, but once it is gone the remaining failures no longer
// change the answer.
TEST_F(FileRecordsTest, AWipeStopsOnlyWhenTheWebFileRowCannotBeDeleted) {
  DataFileDouble* web = Web(L"w1", L"doc");
  web->shareInfo = Share(L"w1", {ShareRow(L"w1", L"ann@h", 1)});
  ASSERT_TRUE(model_->AddWebFile(web));
  // Bound only after the web file was added, so the setup runs on the plain database.
  BindFailing();
  fileEvents_.events.clear();

  failing_->FailCall("DeleteWebFile");
  tqn::test::log_capture log;
  EXPECT_FALSE(model_->WipeWebFileInfoByID(L"w1"));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::WipeWebFileInfoByID] delete web file by ID failed: w1"), 1u);
  // The very same pointer comes back, so the object was not dropped and loaded again.
  EXPECT_EQ(model_->GetWebFileByID(L"w1"), web);
  EXPECT_TRUE(fileEvents_.events.empty());

  // The later steps' failures are logged; the wipe still answers true.
  failing_->Reset();
  for (const char* op : {"RemoveStickerFile", "DeleteShareInfos", "DeleteDownloadInfo"}) failing_->FailCall(op);
  EXPECT_TRUE(model_->WipeWebFileInfoByID(L"w1"));
  for (const char* line : {"remove file from stickers failed: w1", "wipe file share info failed: w1",
                           "wipe file download info failed: w1"})
    EXPECT_EQ(log.count("INFO", std::string("[COrvaMessengerData::WipeWebFileInfoByID] ") + line), 1u) << line;
  // No "detached" events, since neither the share info nor the download info was removed.
  EXPECT_EQ(fileEvents_.events, Strings{"web files deleted:w1"});
  EXPECT_EQ(StoredShares(L"w1"), Strings{"w1:ann@h"});  // the records stay, in memory as well
  EXPECT_EQ(model_->GetFileMapsView().shareInfos.size(), 1u);
  EXPECT_EQ(testing::CheckFileMaps(*model_), Strings{});

  EXPECT_FALSE(model_->WipeWebFileInfoByID(L""));
}

// --- download infos ---

TEST_F(FileRecordsTest, ADownloadInfoIsStoredOnceAndAnotherObjectForItsIdConflicts) {
  DownloadInfoDouble* info = Download(L"w1", 2);
  ASSERT_TRUE(model_->AddDownloadInfo(info));
  EXPECT_EQ(StoredDownloadState(L"w1"), 2);
  EXPECT_EQ(model_->GetFileDownloadInfo(L"w1"), info);

  DownloadInfoDouble* other = Download(L"w1", 9);
  tqn::test::log_capture log;
  EXPECT_FALSE(model_->AddDownloadInfo(other));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::AddDownloadInfo] download info already existed for file:w1"), 1u);
  // Both lines appear because adding an id that is already kept goes on into the update, and the
  // update finds the conflict.
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::UpdateDownloadInfo] file object conflict for the this file ID w1"),
            1u);
  EXPECT_EQ(StoredDownloadState(L"w1"), 2);
  EXPECT_EQ(model_->GetFileDownloadInfo(L"w1"), info);
  // Refused, so the model never took it.
  delete other;

  // The kept object itself: its row is deleted and added again.
  BindFailing();
  // Changing the kept object alters memory only; the row still says 2 until the next call writes
  // it.
  info->row.state = 13;
  EXPECT_TRUE(model_->AddDownloadInfo(info));
  EXPECT_EQ(StoredDownloadState(L"w1"), 13);
  // Delete comes before save, and exactly once each.
  EXPECT_EQ(failing_->Calls(), (Strings{"DeleteDownloadInfo(w1)", "SaveDownloadInfo(_)"}));

  // A failed delete writes nothing more.
  failing_->FailCall("DeleteDownloadInfo");
  info->row.state = 4;
  EXPECT_FALSE(model_->UpdateDownloadInfo(info));
  // The row keeps 13 although the object in memory now says 4: when the delete fails the save is
  // not tried.
  EXPECT_EQ(StoredDownloadState(L"w1"), 13);
  failing_->Reset();

  DownloadInfoDouble* unknown = Download(L"w9", 1);
  EXPECT_FALSE(model_->UpdateDownloadInfo(unknown));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::UpdateDownloadInfo] download info for file:w9not existed."), 1u);
  // The database refuses a new one: not kept.
  failing_->FailCall("SaveDownloadInfo");
  // The same object as above, now offered as new. The save fails, so it must not enter the map
  // either, or memory would hold an info with no row.
  EXPECT_FALSE(model_->AddDownloadInfo(unknown));
  EXPECT_FALSE(KeptDownload(unknown));
  delete unknown;
  EXPECT_FALSE(model_->AddDownloadInfo(nullptr));
}

// The file itself is never saved, so the model works from the object passed in and the web file id
// of its download info.
TEST_F(FileRecordsTest, AFilesDownloadInfoIsAnnouncedWhenWritten) {
  DataFileDouble* file = MessageFile(L"f1", L"m1", L"w1");
  file->downloadInfo = Download(L"w1", 2);
  ASSERT_TRUE(model_->AddFileDownloadInfo(file));
  EXPECT_EQ(fileEvents_.events, Strings{"download info changed:w1"});

  fileEvents_.events.clear();
  tqn::test::log_capture log;
  // The kept info is changed through the file's pointer; the update then has to write that state,
  // here 13, to the row.
  static_cast<DownloadInfoDouble*>(file->downloadInfo)->row.state = 13;
  model_->UpdateFileDownloadInfo(file);
  EXPECT_EQ(StoredDownloadState(L"w1"), 13);
  EXPECT_EQ(fileEvents_.events, Strings{"download info changed:w1"});
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::UpdateFileDownloadInfo] download info for file: w1"), 1u);

  DataFileDouble* bare = MessageFile(L"f2", L"m2", L"w2");
  EXPECT_FALSE(model_->AddFileDownloadInfo(bare));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::AddFileDownloadInfo] download info for file: w2is null."), 1u);
  // Still only the event from the update; a file without an info announces nothing.
  EXPECT_EQ(fileEvents_.events.size(), 1u);
  delete bare;
  delete file;  // its info stays kept
}

// --- share infos ---

TEST_F(FileRecordsTest, AShareInfoIsStoredOneRowPerActionWithItsActionsRebuilt) {
  // The actions' rows name another id: the rows are stored under the info's id.
  ShareInfoDouble* info = Share(L"w1", {ShareRow(L"x", L"ann@h", 1), ShareRow(L"x", L"bob@h", 2)});
  tqn::test::log_capture log;
  ASSERT_TRUE(model_->AddShareInfo(info));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::AddShareInfo] file ID: w1"), 1u);
  EXPECT_EQ(StoredShares(L"w1"), (Strings{"w1:ann@h", "w1:bob@h"}));
  // The info now holds actions that name "w1", built from the stored rows, in the order given.
  EXPECT_EQ(Sessions(info), (Strings{"w1:ann@h", "w1:bob@h"}));
  EXPECT_TRUE(KeptShare(info));
  EXPECT_EQ(model_->GetFileShareInfo(L"w1", 1024), info);

  // Without an id the info cannot be turned into rows, so it fails before anything is stored.
  ShareInfoDouble* noId = Share(L"", {ShareRow(L"x", L"ann@h", 1)});
  EXPECT_FALSE(model_->AddShareInfo(noId));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::AddShareInfo] ImpFileShareInfoToData failed."), 1u);
  delete noId;
  EXPECT_FALSE(model_->AddShareInfo(nullptr));
}

TEST_F(FileRecordsTest, WhenTheSecondOfThreeShareRowsFailsNothingIsKeptOrRebuilt) {
  BindFailing();
  // Only the second AddShareAction call fails: ann@h is written, bob@h is refused, and the row of
  // ann@h has to be taken back.
  failing_->FailCall("AddShareAction", 2);
  ShareInfoDouble* info =
      Share(L"w1", {ShareRow(L"x", L"ann@h", 1), ShareRow(L"x", L"bob@h", 2), ShareRow(L"x", L"cid@h", 3)});
  // A copy of the pointers, so the comparison below tells whether the action objects were replaced
  // and not just whether their contents look alike.
  const std::vector<COrvaFileShareAction*> before = info->actions;
  tqn::test::log_capture log;
  EXPECT_FALSE(model_->AddShareInfo(info));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::AddShareInfo] add file share info failed."), 1u);
  EXPECT_FALSE(KeptShare(info));
  EXPECT_EQ(info->actions, before);  // the same objects, untouched
  EXPECT_EQ(Sessions(info), (Strings{"x:ann@h", "x:bob@h", "x:cid@h"}));
  EXPECT_EQ(failing_->CallsOf("AddShareAction").size(), 2u);  // the third is not tried
  EXPECT_EQ(StoredShares(L"w1"), Strings{});              // the first row went again
  delete info;
}

// Compares two ways to offer a new share info. UpdateShareInfo leaves a refused object with the
// caller, while OverrideFileShareInfo takes it over and frees it even when it answers false.
TEST_F(FileRecordsTest, AnEqualNewShareInfoIsRefusedAndOverridingFreesIt) {
  ShareInfoDouble* stored = Share(L"w1", {ShareRow(L"w1", L"ann@h", 1), ShareRow(L"w1", L"bob@h", 2)});
  ASSERT_TRUE(model_->AddShareInfo(stored));
  DataFileDouble* web = Web(L"w1", L"doc");
  // The object the model already keeps, so adding the web file meets no conflict.
  web->shareInfo = stored;
  ASSERT_TRUE(model_->AddWebFile(web));
  fileEvents_.events.clear();

  // Equal, in another order.
  ShareInfoDouble* equal = Share(L"w1", {ShareRow(L"w1", L"bob@h", 2), ShareRow(L"w1", L"ann@h", 1)});
  tqn::test::log_capture log;
  // Equal contents give false for a foreign object and true for the kept one, though both log that
  // no update is needed.
  EXPECT_FALSE(model_->UpdateShareInfo(equal));
  EXPECT_TRUE(model_->UpdateShareInfo(stored));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::UpdateShareInfo] no need to update."), 2u);
  const int alive = ShareInfoDouble::Alive();
  // equal must not be used or deleted after this line.
  EXPECT_FALSE(model_->OverrideFileShareInfo(equal));  // frees it
  EXPECT_EQ(ShareInfoDouble::Alive(), alive - 1);
  EXPECT_TRUE(KeptShare(stored));
  EXPECT_EQ(web->shareInfo, stored);
  EXPECT_TRUE(fileEvents_.events.empty());

  // A different one replaces it: the files let go of the old one first.
  ShareInfoDouble* wider = Share(L"w1", {ShareRow(L"w1", L"ann@h", 1), ShareRow(L"w1", L"cid@h", 3)});
  EXPECT_TRUE(model_->OverrideFileShareInfo(wider));
  EXPECT_EQ(fileEvents_.events, (Strings{"share info detached", "share info changed:w1"}));
  // The web file let go of the old info but was not handed the new one; whoever needs it must ask
  // the model for it.
  EXPECT_EQ(web->shareInfo, nullptr);
  EXPECT_TRUE(KeptShare(wider));
  EXPECT_EQ(StoredShares(L"w1"), (Strings{"w1:ann@h", "w1:cid@h"}));
  EXPECT_EQ(testing::CheckFileMaps(*model_), Strings{});

  // The stored rows cannot be deleted: nothing changes.
  BindFailing();
  failing_->FailCall("DeleteShareInfos");
  ShareInfoDouble* third = Share(L"w1", {ShareRow(L"w1", L"dan@h", 4)});
  EXPECT_FALSE(model_->UpdateShareInfo(third));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::UpdateShareInfo] delete file share info for file: w1failed."), 1u);
  // Deleting the old rows comes first, so a failure there leaves both the kept object and its two
  // rows as they were.
  EXPECT_TRUE(KeptShare(wider));
  EXPECT_EQ(StoredShares(L"w1"), (Strings{"w1:ann@h", "w1:cid@h"}));
  delete third;

  // An info with no actions and an id never stored: an update does not turn into an add.
  ShareInfoDouble* unknown = Share(L"w9", {});
  EXPECT_FALSE(model_->UpdateShareInfo(unknown));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData::UpdateShareInfo] cannot find share info for file:w9"), 1u);
  delete unknown;
}

TEST_F(FileRecordsTest, RemovingAShareActionDeletesItsRowAndTheWebFilesAction) {
  DataFileDouble* web = Web(L"w1", L"doc");
  web->shareInfo = Share(L"w1", {ShareRow(L"w1", L"ann@h", 1), ShareRow(L"w1", L"bob@h", 2)});
  ASSERT_TRUE(model_->AddWebFile(web));
  ASSERT_EQ(StoredShares(L"w1"), (Strings{"w1:ann@h", "w1:bob@h"}));

  // A separate object on the stack, matched by its row values and not by address. The model must
  // neither keep nor free it.
  ShareActionDouble copy(ShareRow(L"w1", L"ann@h", 1));
  EXPECT_TRUE(model_->RemoveShareAction(&copy));
  EXPECT_EQ(StoredShares(L"w1"), Strings{"w1:bob@h"});
  // The action of ann@h is also gone from the info that the web file holds, so memory and database
  // still agree.
  EXPECT_EQ(Sessions(web->GetShareInfo()), Strings{"w1:bob@h"});
  EXPECT_FALSE(model_->RemoveShareAction(&copy));  // no such row any more
  ShareActionDouble noId(ShareRow(L"", L"bob@h", 2));
  EXPECT_FALSE(model_->RemoveShareAction(&noId));
  EXPECT_FALSE(model_->RemoveShareAction(nullptr));
}

// --- web files with their records ---

TEST_F(FileRecordsTest, UpdateWebFileAnswersWhetherTheRowAndTheRecordsWereWritten) {
  DataFileDouble* web = Web(L"w1", L"doc");
  ASSERT_TRUE(model_->AddWebFile(web));
  fileEvents_.events.clear();
  web->webRow.fileName = L"renamed";
  EXPECT_TRUE(model_->UpdateWebFile(web));  // no share info: nothing to write for it
  EXPECT_EQ(fileEvents_.events, (Strings{"web file updated", "download info changed:w1"}));

  web->shareInfo = Share(L"w1", {ShareRow(L"w1", L"ann@h", 1)});
  EXPECT_TRUE(model_->UpdateWebFile(web));
  EXPECT_EQ(StoredShares(L"w1"), Strings{"w1:ann@h"});
  // An equal share info of another object is not taken.
  COrvaFileShareInfo* kept = web->GetShareInfo();
  web->shareInfo = Share(L"w1", {ShareRow(L"w1", L"ann@h", 1)});
  EXPECT_FALSE(model_->UpdateWebFile(web));
  // The equal object was refused and is still ours. Restoring the kept one keeps the web file from
  // pointing at freed memory.
  delete web->shareInfo;
  web->shareInfo = kept;

  BindFailing();
  failing_->FailCall("SaveWebFile");
  fileEvents_.events.clear();
  EXPECT_FALSE(model_->UpdateWebFile(web));
  // Only "web file updated" is missing: the failed row save does not stop the records from being
  // written and announced.
  EXPECT_EQ(fileEvents_.events, (Strings{"download info changed:w1", "share info changed:w1"}));
}

TEST_F(FileRecordsTest, StoringAListOfWebFilesFreesWhatCannotBeStored) {
  DataFileDouble* kept = Web(L"w1", L"kept");
  ASSERT_TRUE(model_->AddWebFile(kept));
  orva_data::FileDownloadInfoDBRecord_s row;
  row.webFileId = L"w2";
  // A running state with no object in memory; when the model loads it for w2 it turns 1 into 3.
  row.state = 1;
  ASSERT_TRUE(Db()->SaveDownloadInfo(row));

  DataFileDouble* listedAgain = Web(L"w1", L"listed");
  DataFileDouble* fresh = Web(L"w2", L"fresh");
  // Covers in one list a copy of a kept id, a null, a new id, the kept object itself, and a
  // pointer listed twice that must not be freed twice.
  std::vector<IOrvaFile*> files{listedAgain, nullptr, fresh, kept, listedAgain};
  // The action is 2, for which an already kept web file wins over a listed one.
  EXPECT_TRUE(model_->OverrideAddWebFiles(2, files));
  // The listed copy of a kept web file is freed (once, though listed twice); the kept object
  // handed in again stays.
  EXPECT_EQ(files, (std::vector<IOrvaFile*>{nullptr, fresh, kept}));
  EXPECT_EQ(DataFileDouble::Alive(), 2);
  EXPECT_EQ(model_->GetWebFileByID(L"w2"), fresh);
  ASSERT_NE(fresh->downloadInfo, nullptr);  // the stored one, a running state read as interrupted
  EXPECT_EQ(static_cast<DownloadInfoDouble*>(fresh->downloadInfo)->row.state, 3);
  EXPECT_EQ(testing::CheckFileMaps(*model_), Strings{});
}

// For each query one id is in memory and the other only in the database. The wrapper is bound
// without any failure, purely to record which calls get through.
TEST_F(FileRecordsTest, RecordQueriesAnswerFromMemoryBeforeTheDatabase) {
  ASSERT_TRUE(model_->SaveFile(MessageFile(L"f1", L"m1", L"w1")));
  orva_data::FileDBRecord_s stored;
  stored.messageFileId = L"f2";
  stored.messageId = L"m2";
  stored.webFileId = L"w2";
  ASSERT_TRUE(Db()->SaveMessageFile(stored));
  ASSERT_TRUE(model_->AddWebFile(Web(L"w1", L"kept")));
  orva_data::WebFileInfo_s web;
  web.webFileId = L"w2";
  web.fileName = L"stored";
  ASSERT_TRUE(Db()->SaveWebFile(web));
  BindFailing();

  std::vector<orva_data::FileDBRecord_s> files;
  // The id passed is the web file's, not the message file's: w1 finds the message file f1.
  EXPECT_TRUE(model_->GetFileRecordsByFileID(files, L"w1"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].messageFileId, CStringW(L"f1"));
  files.clear();
  EXPECT_TRUE(model_->GetFileRecordsByFileID(files, L"w2"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].messageFileId, CStringW(L"f2"));

  std::vector<orva_data::WebFileInfo_s> webs;
  EXPECT_TRUE(model_->GetWebFileRecordsByID(webs, L"w1"));
  ASSERT_EQ(webs.size(), 1u);
  EXPECT_EQ(webs[0].fileName, CStringW(L"kept"));
  // Empty because the kept object answered; the database was not asked.
  EXPECT_EQ(failing_->CallsOf("QueryWebFiles"), Strings{});
  webs.clear();
  EXPECT_TRUE(model_->GetWebFileRecordsByID(webs, L"w2"));
  ASSERT_EQ(webs.size(), 1u);
  EXPECT_EQ(webs[0].fileName, CStringW(L"stored"));
  EXPECT_EQ(failing_->CallsOf("QueryWebFiles"), Strings{"QueryWebFiles(w2,1024,_)"});
  EXPECT_FALSE(model_->GetWebFileRecordsByID(webs, L""));
  EXPECT_FALSE(model_->GetFileRecordsByFileID(files, L""));
}

// --- a scripted sequence ---

TEST_F(FileRecordsTest, AfterEveryStepOfASequenceTheMapsHoldEachObjectOnceAndNothingFreed) {
  COrvaMessage* message = Cached();
  ASSERT_NE(message, nullptr);
  DataFileDouble* f1 = MessageFile(L"f1", message->GetMessageID(), L"w1");
  DataFileDouble* web = Web(L"w1", L"photo");
  web->shareInfo = Share(L"w1", {ShareRow(L"w1", L"ann@h", 1)});

  struct Step {
    const char* name;
    std::function<void()> run;
    // Compared as a whole list, so an extra event or a changed order fails the step too.
    Strings events;
  };
  const Step steps[] = {
      {"save a message file",
       [&] {
         ASSERT_TRUE(model_->SaveFile(f1));
         message->SetFile(f1);
       },
       {"file added"}},
      {"add a web file with a share info",
       [&] { ASSERT_TRUE(model_->AddWebFile(web)); },
       {"download info changed:w1", "share info changed:w1", "web file added"}},
      {"the message file takes the download info and is updated",
       [&] {
         // The info the model made when the web file was added; from here two files point at one
         // object, and both must let go when it is wiped.
         f1->SetDownloadInfo(model_->GetFileDownloadInfo(L"w1"));
         model_->UpdateFile(f1);
       },
       {"file updated", "download info changed:w1"}},
      {"update the web file",
       [&] { ASSERT_TRUE(model_->UpdateWebFile(web)); },
       {"web file updated", "download info changed:w1", "share info changed:w1"}},
      {"override it with another object and share info",
       [&] {
         DataFileDouble* newer = Web(L"w1", L"photo 2");
         newer->shareInfo = Share(L"w1", {ShareRow(L"w1", L"ann@h", 1), ShareRow(L"w1", L"bob@h", 2)});
         ASSERT_TRUE(model_->OverrideAddWebFile(1, newer));
         // The override freed the previous object, so the variable moves on to the one now kept.
         web = newer;
       },
       {"web file updated", "share info detached", "share info changed:w1"}},
      {"duplicate its download info",
       [&] { ASSERT_TRUE(model_->DuplicateFileDownloadInfo(L"w1", L"w1c")); },
       {"download info changed:w1c", "web file added"}},
      {"wipe the duplicate", [&] { ASSERT_TRUE(model_->WipeWebFileInfoByID(L"w1c")); },
       {"web files deleted:w1c", "download info detached"}},
      {"detach the download info by wiping it", [&] { ASSERT_TRUE(model_->WipeFileDownloadInfo(L"w1")); },
       {"download info detached"}},
      {"delete the message files of the web file",
       [&] {
         WebFileKey_s key;
         key.webFileId = L"w1";
         ASSERT_NE(model_->DeleteFileByWebFileID(key), 0);
         // The file is freed by the delete, so a message still pointing at it would dangle.
         EXPECT_EQ(message->PeekFile(), nullptr);
       },
       {"file deleted"}},
      {"save and delete a file by its message",
       [&] {
         DataFileDouble* f2 = MessageFile(L"f2", message->GetMessageID(), L"w1");
         ASSERT_TRUE(model_->SaveFile(f2));
         message->SetFile(f2);
         model_->DeleteFileByMessageID(message->GetMessageID());
         EXPECT_EQ(message->PeekFile(), nullptr);
       },
       {"file added", "file deleted"}},
      {"wipe the web file", [&] { ASSERT_TRUE(model_->WipeWebFileInfoByID(L"w1")); },
       {"web files deleted:w1", "share info detached"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    fileEvents_.events.clear();
    step.run();
    // An assertion inside a step only returns from its lambda; this stops the sequence before
    // later steps run on a broken state.
    if (HasFatalFailure()) return;
    EXPECT_EQ(fileEvents_.events, step.events);
    EXPECT_EQ(testing::CheckFileMaps(*model_), Strings{});
  }
  // By now the script has wiped or deleted everything it added, so the count is zero before
  // teardown frees anything.
  EXPECT_EQ(DataFileDouble::Alive(), 0);
  EXPECT_EQ(ShareInfoDouble::Alive(), 0);
}

}  // namespace
}  // namespace ns_orva_messager
