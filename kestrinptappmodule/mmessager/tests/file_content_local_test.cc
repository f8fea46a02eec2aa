// The local file caches and the list queries over them, on a real messenger database file
// through the recording database wrapper, with the data model's file events forwarded to the
// provider.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/LocalFileContentProvider.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "kestrinptappmodule/mmessager/testing/FailingMessengerDB.h"
#include "kestrinptappmodule/mmessager/testing/FileRows.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace file_content_local_test {

using orva_data::FileDBRecord_s;
using orva_data::WebFileInfo_s;

const Jvt::CStringW kPeer = L"peer@orva.test";
const Jvt::CStringW kGroup = L"team@conference.orva.test";

// Arguments run session, message id, web file id, then time. The owner defaults to kPeer, so a row
// counts as someone else's file unless a test names another owner.
FileDBRecord_s MsgRow(const Jvt::CStringW& session, const Jvt::CStringW& msgId, const Jvt::CStringW& webId,
                      int64_t ts, const Jvt::CStringW& owner = kPeer) {
  return testing::MessageFileRow(session, msgId, webId, ts, owner);
}

// Flags stay at 1 and the extension at txt, so tests here vary only the id, owner, time and kind.
// Times and ids matter most, because the lists below are cut by the first and often ordered by the
// second.
WebFileInfo_s WebRow(const Jvt::CStringW& webId, const Jvt::CStringW& owner, int64_t ts, uint64_t kind = 1) {
  return testing::WebFileRow(webId, owner, ts, kind, 1, L"txt");
}

// The ASSERT inside returns from this helper only. A failed insert marks the test as failed, but
// the calling lambda carries on with its next statement.
void Share(orva_data::IOrvaMessengerDB* db, const Jvt::CStringW& webId, const Jvt::CStringW& sharee, int64_t time) {
  orva_data::FileShareInfoDBRecord_s s;
  s.webFileId = webId;
  s.firstText = sharee;
  s.shareTime = time;
  ASSERT_TRUE(db->AddShareAction(s));
}

// Keeps the order of the list and any repeated id, so comparing the result with a vector checks
// sorting and duplicates as well as membership.
std::vector<std::string> Ids(const FileContentList& items) {
  std::vector<std::string> out;
  for (const FileContentItem& i : items) out.push_back(testing::DataModelFixture::U(i.webFileId));
  return out;
}

class LocalFileTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    SetOrvaFileFactory(OrvaFileMakers());
  }
  // The recording wrapper is made only after Start has returned, so the rows that prepare writes
  // are never among the recorded calls. Model and provider are then given the same wrapper, which
  // makes rec_->Calls() cover the reads of both. Events are forwarded last, once local_ has its
  // database and containers. An empty function is accepted when a test needs no rows.
  void Begin(const std::function<void(DB*)>& prepare) {
    Start(prepare);
    rec_ = std::make_unique<testing::FailingMessengerDB>(Db());
    model_->BindMsgDB(rec_->db());
    local_.db = rec_->db();
    local_.fileInfoContainer = model_.get();
    local_.messageContainer = model_.get();
    fileEvents_.forward = &local_;
  }
  // The order matters. Forwarding stops first, so that no event reaches the caches while they are
  // emptied. The caches go next, while the model that owns the infos their files point to is still
  // alive. The model is then put back on the plain database, because rec_ belongs to this derived
  // class and is destroyed before the members of the base fixture. model_ is null if a test never
  // called Begin.
  void TearDown() override {
    fileEvents_.forward = nullptr;
    local_.ClearCaches();
    if (model_) model_->BindMsgDB(Db());
    DataModelFixture::TearDown();
  }
  // The reads of the provider's own database roles.
  std::vector<std::string> Reads() const {
    std::vector<std::string> out;
    for (const std::string& c : rec_->Calls()) {
      // The opening bracket is part of the comparison, so QueryWebFiles does not also match a call
      // of QueryWebFilesByOwner, and a recorded call is taken at most once. Calls of other roles,
      // such as the model's own reads through the same wrapper, are left out.
      for (const char* role : {"QueryFileOfMessage", "QueryFilesOfSession", "QueryFilesByType", "QuerySharesToSession",
                               "QueryWebFiles", "QueryWebFilesByOwner", "QueryAllMessageFiles", "QueryAllWebFiles"}) {
        if (c.rfind(std::string(role) + "(", 0) == 0) out.push_back(c);
      }
    }
    return out;
  }

  // Declared before local_ and so destroyed after it, since local_.db points into this wrapper.
  std::unique_ptr<testing::FailingMessengerDB> rec_;
  LocalFileContentProvider local_;
};

TEST(LocalFileRulesTest, ExtensionsAndCacheKeys) {
  // Only the image types contribute here: 1, 4 and 5 give the four extensions, while 3 and 100
  // give none, as the next check shows. The result is a set, so types that share an extension do
  // not repeat it.
  EXPECT_EQ((std::set<Jvt::CStringW>{L"gif", L"jpeg", L"jpg", L"png"}), ExtensionsOfTypes({1, 2, 4, 5, 100}));
  EXPECT_TRUE(ExtensionsOfTypes({3, 100}).empty());
  std::unique_ptr<IOrvaFile> msg(CreateFileFromMessageRow(MsgRow(kPeer, L"m1", L"w1", 5), nullptr));
  std::unique_ptr<IOrvaFile> web(CreateOrvaFileObject(WebRow(L"w1", kPeer, 5), nullptr));
  // Both files carry web file id w1, yet the message file is keyed by its message id and the web
  // file by its web file id. Two messages with the same web file therefore get separate keys.
  EXPECT_EQ(Jvt::CStringW(L"m1"), FileCacheKey(msg.get()));
  EXPECT_EQ(Jvt::CStringW(L"w1"), FileCacheKey(web.get()));
  // An origin that is neither a message file nor a web file has no key. The empty string is the
  // answer for it, even though the file still has its web file id.
  web->SetOrigin(7);
  EXPECT_TRUE(FileCacheKey(web.get()).IsEmpty());
  // The filter is replaced, not extended: the 9 put in beforehand is gone afterwards. The
  // comparison is of vectors, so the order 2, 1 is checked too.
  std::vector<int32_t> kinds{9};
  SetDefaultKindFilter(kinds);
  EXPECT_EQ((std::vector<int32_t>{2, 1}), kinds);
}

TEST_F(LocalFileTest, LookupsLoadOnceAndTheCachesKeepTheirObjects) {
  Begin([](DB* db) {
    ASSERT_TRUE(db->SaveMessageFile(MsgRow(kPeer, L"m1", L"w1", 100)));
    ASSERT_TRUE(db->SaveWebFile(WebRow(L"w2", kPeer, 200)));
  });
  tqn::test::log_capture log;
  EXPECT_EQ(nullptr, local_.GetFileWithMessageID(L"", L""));
  // An empty session still looks in the cache but cannot load.
  EXPECT_EQ(nullptr, local_.GetFileWithMessageID(L"", L"m1"));
  EXPECT_TRUE(Reads().empty());
  IOrvaFile* m1 = local_.GetFileWithMessageID(kPeer, L"m1");
  ASSERT_NE(nullptr, m1);
  // Two misses name m1: the lookup with the empty session and the first one with kPeer. The second
  // came on to the database and cached the file, so the lookup below hits and returns the same
  // pointer.
  EXPECT_EQ(2u, log.count("INFO", "cannot find file obj for msg ID: m1 in web file cache."));
  EXPECT_EQ(m1, local_.GetFileWithMessageID(kPeer, L"m1"));
  // The database returns the cached message again: not re-created.
  EXPECT_TRUE(local_.LoadMsgFileByMessageID(L"m1", kPeer));
  EXPECT_EQ(m1, local_.GetFileWithMessageID(kPeer, L"m1"));
  EXPECT_NE(nullptr, m1->GetDownloadInfo());  // completed

  // By web file id: the probe never reads, the lookup falls back on the database.
  EXPECT_EQ(m1, local_.ProbeFileWithWebFileID(L"w1"));
  // Clears the calls recorded for m1, so that Reads() below speaks of w2 alone.
  rec_->Reset();
  EXPECT_EQ(nullptr, local_.ProbeFileWithWebFileID(L"w2"));
  EXPECT_TRUE(Reads().empty());
  IOrvaFile* w2 = local_.GetFileWithWebFileID(L"w2");
  ASSERT_NE(nullptr, w2);
  // The whole list is compared, so this also proves that the fallback is a single read: the
  // message file tables are not searched for w2 first.
  EXPECT_EQ((std::vector<std::string>{"QueryWebFiles(w2,1024,_)"}), Reads());
  EXPECT_EQ(w2, local_.ProbeFileWithWebFileID(L"w2"));
  EXPECT_EQ(nullptr, local_.GetFileWithWebFileID(L"nowhere"));
  EXPECT_EQ(1u, log.count("INFO", "[LocalFileContentProvider::GetFileWithWebFileID] cannot find file obj for file ID: "
                                  "nowhere in web file and msg file cache."));

  // Without a database every load fails quietly.
  local_.db = nullptr;
  EXPECT_FALSE(local_.LoadWebFileByID(L"w9"));
  EXPECT_FALSE(local_.LoadMsgFileByMessageID(L"m9", kPeer));
}

TEST_F(LocalFileTest, APublicOwnerTakesTheOwnerOfTheMessageFile) {
  Begin({});
  struct Case {
    const wchar_t* owner;
    const wchar_t* expected;
  } cases[] = {
      {L"_public_channel", L"alice@orva.test"},
      {L"x_public_", L"x_public_"},
      {L"bob@orva.test", L"bob@orva.test"},
  };
  // Gives each case its own ids (pub0, pub1, pub2), so the files cached for one case cannot answer
  // the lookup of the next.
  int n = 0;
  for (const Case& c : cases) {
    const Jvt::CStringW id = L"pub" + Jvt::CStringW(std::to_wstring(n++).c_str());
    local_.AddWebFiles({WebRow(id, c.owner, 10, 0x10 | 1)});
    local_.AddMsgFiles({MsgRow(L"a@orva.test", id + L"-a", id, 10, L"zed@orva.test"),
                        MsgRow(L"b@orva.test", id + L"-b", id, 10, L"alice@orva.test")});
    IOrvaFile* file = local_.GetFileWithWebFileID(id);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(Jvt::CStringW(c.expected), file->GetOwnerJid()) << U(c.owner);
  }
}

TEST_F(LocalFileTest, EventsKeepEveryCachedFileOnLiveInfos) {
  Begin([](DB* db) { Share(db, L"w1", kPeer, 50); });
  local_.AddWebFiles({WebRow(L"w1", myJid_, 40)});
  // The two message files sit in different sessions but carry the same web file id as the web file
  // above, so one share info has to serve three cached objects across both caches.
  local_.AddMsgFiles({MsgRow(kPeer, L"m1", L"w1", 41), MsgRow(L"other@orva.test", L"m2", L"w1", 42)});
  IOrvaFile* web = local_.ProbeFileWithWebFileID(L"w1");
  IOrvaFile* m1 = local_.GetFileWithMessageID(kPeer, L"m1");
  IOrvaFile* m2 = local_.GetFileWithMessageID(L"other@orva.test", L"m2");
  ASSERT_TRUE(web && m1 && m2);
  // The model owns this info and the cached files only point to it. The same address in the files
  // shows that they are bound to the live object and not to copies.
  COrvaFileShareInfo* info = model_->GetFileShareInfo(L"w1", 1024);
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(info, web->GetShareInfo());
  EXPECT_EQ(info, m2->GetShareInfo());

  tqn::test::log_capture log;
  // A null info must be ignored. Were it taken as a match for files without an info, or read
  // through, the call would do harm before the real detach below.
  local_.OnShareInfoDetached(nullptr);
  // Every cached file that points to the info has to let go of it, in the web cache and in each
  // session of the message cache, because the owner may free it afterwards. A file passed over
  // would be left with a dangling pointer.
  local_.OnShareInfoDetached(info);
  EXPECT_EQ(nullptr, web->GetShareInfo());
  EXPECT_EQ(nullptr, m1->GetShareInfo());
  EXPECT_EQ(nullptr, m2->GetShareInfo());
  // Only the provider was told of the detach, so the model still holds the same info. The change
  // event names the web file id, and the files are bound again by looking the info up.
  local_.OnShareInfoChanged(L"w1");
  EXPECT_EQ(info, m1->GetShareInfo());

  // The data model's own changes reach the caches.
  local_.OnFileAdded(MsgRow(kPeer, L"m1", L"w1", 41));
  EXPECT_EQ(1u, log.count("INFO", "[LocalFileContentProvider::AddMsgFile] file data with file ID: w1already exists."));
  FileDBRecord_s renamed = MsgRow(kPeer, L"m1", L"w1", 41);
  renamed.fileName = L"renamed.txt";
  // The cached object is changed in place: m1, taken before the update, shows the new name.
  local_.OnFileUpdated(renamed);
  EXPECT_EQ(Jvt::CStringW(L"renamed.txt"), m1->GetFileName());
  local_.OnFileDeleted(MsgRow(L"other@orva.test", L"m2", L"w1", 42));
  // This looks at the outer map, keyed by session. m2 was the only file of its session, so
  // removing it must take the emptied session entry away as well.
  EXPECT_EQ(0u, local_.msgFileCache.count(L"other@orva.test"));
  local_.OnWebFileUpdated(WebRow(L"w1", myJid_, 43));
  EXPECT_EQ(43, local_.ProbeFileWithWebFileID(L"w1")->GetTimestamp());
  local_.OnWebFileAdded(WebRow(L"w1", myJid_, 44));
  EXPECT_EQ(1u, log.count("INFO", "[LocalFileContentProvider::AddWebFile] file data with file ID: w1already exists."));
  local_.OnFileWiped(L"w1");
  EXPECT_EQ(0u, local_.webFileCache.count(L"w1"));
  // The wipe has already removed w1 from the web cache, so this deletion finds nothing. It is
  // logged and otherwise ignored, which means the two events may both arrive for one file.
  local_.OnWebFilesDeleted(L"w1");
  EXPECT_EQ(1u, log.count("INFO", "[LocalFileContentProvider::DeleteWebFile] file data with file ID: w1does NOT exist."));

  // Through the data model: a web file stored, its share info replaced and wiped.
  IOrvaFile* stored = CreateOrvaFileObject(WebRow(L"w5", myJid_, 60), nullptr);
  // From here the handlers are no longer called by hand. The model raises the event itself and
  // fileEvents_ passes it to local_, which is why w5 appears in the cache.
  ASSERT_TRUE(model_->AddWebFile(stored));
  ASSERT_EQ(1u, local_.webFileCache.count(L"w5"));
  local_.AddMsgFiles({MsgRow(kPeer, L"m5", L"w5", 61)});
  ASSERT_NE(nullptr, local_.GetFileWithMessageID(kPeer, L"m5"));
  // Wiping the web file drops it from the web cache, while the message file m5 with the same web
  // file id stays cached. Its info pointers are the ones at risk, as the infos of w5 are replaced
  // or freed.
  ASSERT_TRUE(model_->WipeWebFileInfoByID(L"w5"));
  EXPECT_EQ(0u, local_.webFileCache.count(L"w5"));
  // Indexing would insert a null entry if m5 had gone, so the null check that follows is what
  // proves the file is still there.
  IOrvaFile* m5 = local_.msgFileCache[kPeer][L"m5"];
  ASSERT_NE(nullptr, m5);
  // Every info still bound is the data model's live one (AddressSanitizer reads it).
  if (m5->shareInfo != nullptr) {
    EXPECT_EQ(L"w5", m5->shareInfo->GetWebFileId());
  }
  if (m5->downloadInfo != nullptr) {
    EXPECT_EQ(L"w5", m5->downloadInfo->GetWebFileId());
  }
}

TEST_F(LocalFileTest, SharedLoadLeavesOutWebFilesOfOtherKindsWithTheirMessageFiles) {
  Begin([](DB* db) {
    ASSERT_TRUE(db->SaveWebFile(WebRow(L"k4", kPeer, 100, 4)));
    ASSERT_TRUE(db->SaveWebFile(WebRow(L"k2", kPeer, 100, 2)));
    ASSERT_TRUE(db->SaveMessageFile(MsgRow(kPeer, L"m4", L"k4", 90)));
    ASSERT_TRUE(db->SaveMessageFile(MsgRow(kPeer, L"m2", L"k2", 90)));
  });
  // With an empty kind filter no web file is taken into the cache, and both message files are
  // kept, whatever the kind of their web files.
  ASSERT_TRUE(local_.LoadFilesForSharedQuery({}, {}, myJid_, 1000, 10));
  EXPECT_TRUE(local_.webFileCache.empty());
  EXPECT_EQ(2u, local_.msgFileCache[kPeer].size());
  // Needed because m4 was cached by the load above. Without it the check that m4 is absent would
  // see the older entry.
  local_.ClearCaches();
  ASSERT_TRUE(local_.LoadFilesForSharedQuery({}, {2, 1}, myJid_, 1000, 10));
  EXPECT_EQ(1u, local_.webFileCache.count(L"k2"));
  EXPECT_EQ(0u, local_.webFileCache.count(L"k4"));
  // k4 has kind 4, which the filter 2, 1 does not include, so its message file m4 is dropped too,
  // even though the message row itself matches. m2 stays because k2 has kind 2.
  EXPECT_EQ(0u, local_.msgFileCache[kPeer].count(L"m4"));
  EXPECT_EQ(1u, local_.msgFileCache[kPeer].count(L"m2"));
}

TEST_F(LocalFileTest, SessionListsTakeCountPlusOneAndAnswerFromTheCachesOnceFilled) {
  Begin([](DB* db) {
    for (int i = 0; i < 10; ++i) {
      const Jvt::CStringW n(std::to_wstring(i).c_str());
      ASSERT_TRUE(db->SaveMessageFile(MsgRow(kPeer, L"m" + n, L"w" + n, 1000 + i)));
    }
  });
  SessionFileCriterion c;
  c.sessionId = kPeer;
  c.count = 3;
  // Later than the newest row at 1009, so the time leaves all ten files in and only the count
  // limits the list.
  c.fromTime = 5000;
  SetDefaultKindFilter(c.kindFilter);
  tqn::test::log_capture log;
  FileContentList first;
  ASSERT_TRUE(local_.QueryFilesData(c, first));
  // The database gives the newest three, listed in cache-key order.
  EXPECT_EQ((std::vector<std::string>{"w7", "w8", "w9"}), Ids(first));
  EXPECT_EQ(1u, log.count("INFO", "SQL query needed: yes"));
  // Calls() is checked below rather than Reads(), so the second answer must come without any
  // database call, including reads of the model. The three files cached by the first query equal
  // the count of 3, and that is enough.
  rec_->Reset();
  FileContentList second;
  ASSERT_TRUE(local_.QueryFilesData(c, second));
  EXPECT_EQ(Ids(first), Ids(second));
  EXPECT_EQ(1u, log.count("INFO", "SQL query needed: no"));
  EXPECT_TRUE(rec_->Calls().empty());

  // With all ten cached (without share infos, so by their times) a list of three takes four.
  local_.ClearCaches();
  // Cleared before the files are added, so that none of them gets a share info and each is listed
  // by its own time.
  local_.fileInfoContainer = nullptr;
  for (int i = 0; i < 10; ++i) {
    const Jvt::CStringW n(std::to_wstring(i).c_str());
    local_.AddMsgFiles({MsgRow(kPeer, L"m" + n, L"w" + n, 1000 + i)});
  }
  FileContentList four;
  ASSERT_TRUE(local_.QueryFilesData(c, four));
  // The same criterion that gave three files from the database gives four here: a session list
  // filled from the caches takes count plus one, so the newest are w6 to w9, in key order.
  EXPECT_EQ((std::vector<std::string>{"w6", "w7", "w8", "w9"}), Ids(four));
  EXPECT_TRUE(rec_->Calls().empty());

  // Count 0 reads nothing and lists at most one file.
  c.count = 0;
  FileContentList none;
  ASSERT_TRUE(local_.QueryFilesData(c, none));
  EXPECT_LE(none.size(), 1u);
  EXPECT_TRUE(rec_->Calls().empty());

  // A session list needs a session. Without one the query returns false and logs a warning instead
  // of giving an empty success.
  c.sessionId = L"";
  EXPECT_FALSE(local_.QueryFilesData(c, none));
  EXPECT_EQ(1u, log.count("WARNING", "[LocalFileContentProvider::QueryFilesData] SessionFileCriterion NOT valid."));
}

TEST_F(LocalFileTest, AGroupListShowsTheWebFileAndMyNotesOnlyMyOwnSelfShares) {
  Begin([&](DB* db) {
    ASSERT_TRUE(db->SaveMessageFile(MsgRow(kGroup, L"g1", L"gw1", 100)));
    ASSERT_TRUE(db->SaveWebFile(WebRow(L"gw1", kPeer, 100)));
    // The group list needs more than the web file row: the file is linked to the group and also
    // shared with it at 110. The message file g1 carries the same web file id, so the list has two
    // candidates for one file.
    ASSERT_TRUE(db->AddWebFileLink(L"gw1", kGroup));
    Share(db, L"gw1", kGroup, 110);
    // Mine, shared only to myself; and mine shared to myself and a peer.
    ASSERT_TRUE(db->SaveWebFile(WebRow(L"self", myJid_, 200)));
    Share(db, L"self", myJid_, 210);
    ASSERT_TRUE(db->SaveWebFile(WebRow(L"both", myJid_, 300)));
    Share(db, L"both", myJid_, 310);
    Share(db, L"both", kPeer, 320);
  });
  SessionFileCriterion c;
  c.sessionId = kGroup;
  c.count = 10;
  c.fromTime = 1000;
  SetDefaultKindFilter(c.kindFilter);
  FileContentList group;
  ASSERT_TRUE(local_.QueryFilesData(c, group));
  ASSERT_EQ(1u, group.size());
  EXPECT_EQ("gw1", U(group[0].webFileId));
  EXPECT_TRUE(group[0].messageId.IsEmpty());  // the web file, not the message file

  // My notes: only my files shared to myself alone.
  local_.AddWebFiles({WebRow(L"self", myJid_, 200), WebRow(L"both", myJid_, 300)});
  c.sessionId = myJid_;
  FileContentList notes;
  ASSERT_TRUE(local_.QueryFilesData(c, notes));
  EXPECT_EQ((std::vector<std::string>{"self"}), Ids(notes));

  // List mode 2 hides it from the owned list, and the all-files list names each file once.
  OwnerShipCriterion mine;
  mine.ownerJid = myJid_;
  mine.count = 10;
  mine.fromTime = 1000;
  SetDefaultKindFilter(mine.kindFilter);
  FileContentList owned;
  ASSERT_TRUE(local_.QueryMyFilesData(mine, owned));
  EXPECT_EQ((std::vector<std::string>{"both", "self"}), Ids(owned));
  local_.listMode = 2;
  // The same list object is used again, so it is emptied to leave only the answer of the second
  // mode.
  owned.clear();
  ASSERT_TRUE(local_.QueryMyFilesData(mine, owned));
  EXPECT_EQ((std::vector<std::string>{"both"}), Ids(owned));
  // Mode 2 would also leave "self" out, and the expected lists below contain it.
  local_.listMode = 1;
  FileContentList all;
  ASSERT_TRUE(local_.QueryAllFilesData(all, 1000, 10, false));
  // Newest first by the earliest share: both (310), self (210), gw1 (110).
  EXPECT_EQ((std::vector<std::string>{"both", "self", "gw1"}), Ids(all));
  FileContentList two;
  // Two files for a count of 2: this list stops at the count and does not take one more, as a
  // session list from the caches does.
  ASSERT_TRUE(local_.QueryAllFilesData(two, 1000, 2, false));
  EXPECT_EQ((std::vector<std::string>{"both", "self"}), Ids(two));
}

TEST_F(LocalFileTest, SharedListsStopAtTheCountAndSortTiesKeepKeyOrder) {
  Begin({});
  local_.fileInfoContainer = nullptr;  // no share infos: listed by their own times
  std::vector<WebFileInfo_s> rows;
  for (int i = 0; i < 10; ++i) rows.push_back(WebRow(L"s" + Jvt::CStringW(std::to_wstring(i).c_str()), kPeer, 100 + i));
  local_.AddWebFiles(rows);
  local_.db = nullptr;  // the caches must do
  FileContentList shared;
  ASSERT_TRUE(local_.QuerySharedFilesData({}, myJid_, 1000, 3, shared));
  // The newest three of s0 to s9, listed by key. A count of 3 gives exactly three files here, even
  // with all ten cached.
  EXPECT_EQ((std::vector<std::string>{"s7", "s8", "s9"}), Ids(shared));

  FileMap same;
  for (auto& [key, file] : local_.webFileCache) {
    // With one time for all ten files the sort has nothing to go by, so the order of the map must
    // survive: s0 first and s9 last. The map only borrows the files, which still belong to the
    // cache.
    file->SetTimestamp(5);
    same[key] = file;
  }
  std::vector<IOrvaFile*> sorted = LocalFileContentProvider::SortFilesByTime(same);
  ASSERT_EQ(10u, sorted.size());
  EXPECT_EQ(Jvt::CStringW(L"s0"), sorted.front()->GetWebFileId());
  EXPECT_EQ(Jvt::CStringW(L"s9"), sorted.back()->GetWebFileId());
}


// Generated message files and web files against a reference computed by Python's sqlite3 module
// over the same database file: every list with every cached file at hand.
class LocalFileReferenceTest : public LocalFileTest {
 protected:
  static Jvt::CStringW N(const wchar_t* prefix, int i) {
    return Jvt::CStringW(prefix) + Jvt::CStringW(std::to_wstring(i).c_str());
  }
  // Valid for 0 to 19: 18 peers, then the group, then my own notes. Callers take the index modulo
  // 20 to reach all of them, or modulo 18 to get peers only.
  Jvt::CStringW SessionAt(int k) const {
    if (k == 18) return kGroup;
    if (k == 19) return myJid_;
    return N(L"p", k) + L"@orva.test";
  }
  // All rows follow from the loop index and nothing is random, so a failing id can be worked out
  // by hand and a run can be repeated exactly.
  void Generate(DB* db) {
    for (int k = 0; k < 18; ++k) {  // the peers are contacts: their sessions hold messages
      orva_data::BuddyDBRecord_s b;
      b.jid = SessionAt(k);
      ASSERT_TRUE(db->SaveBuddy(b));
    }
    const wchar_t* exts[] = {L"png", L"jpg", L"txt", L"gif", L"pdf"};
    for (int j = 0; j < 1000; ++j) {
      const Jvt::CStringW id = N(L"w", j);
      const bool mine = j % 3 == 0;
      // Kind 4 wins over the odd and even rule: file 4 and file 13 get 4, file 5 gets 1 and file 6
      // gets 2.
      const uint64_t kind = j % 9 == 4 ? 4 : (j % 2 != 0 ? 1 : 2);
      const int64_t ts = 1000000 + j * 20;
      WebFileInfo_s w = testing::WebFileRow(id, mine ? myJid_ : SessionAt(j % 18), ts, kind, 1, exts[j % 5]);
      ASSERT_TRUE(db->SaveWebFile(w));
      // Holds for multiples of 33 (0, 33, 66 and so on). The continue skips the other shares and
      // the group link, so these files stay shared with me alone.
      if (mine && j % 11 == 0) {
        Share(db, id, myJid_, ts + 5);  // shared only to myself
        continue;
      }
      Share(db, id, SessionAt(j % 20), ts + 5);
      if (SessionAt(j % 20) == kGroup) {
        ASSERT_TRUE(db->AddWebFileLink(id, kGroup));
      }
      // Adds a second sharee two units after the first. File 35 goes first to peer 15 and then to
      // the group. The group link is written only with a first share, so the group also has shares
      // without a link.
      if (j % 7 == 0) Share(db, id, SessionAt((j + 3) % 20), ts + 7);
    }
    // Every other message carries one of the web files (and its owner), the others a file of
    // their own.
    const int32_t types[] = {100, 1, 4, 5, 100};
    for (int i = 0; i < 2000; ++i) {
      const bool web = i % 2 == 0;
      // For even i the rule repeats the one for web file i / 2, so a message and its web file
      // agree on the owner. For example, message 12 carries w6, which is mine because 6 is a
      // multiple of 3. Odd messages carry files x1, x3 and so on, which have no web file row.
      const Jvt::CStringW owner =
          web ? (i / 2 % 3 == 0 ? myJid_ : SessionAt(i / 2 % 18)) : (i % 4 == 1 ? myJid_ : SessionAt(i % 18));
      FileDBRecord_s m = testing::MessageFileRow(SessionAt(i % 20), N(L"m", i), web ? N(L"w", i / 2) : N(L"x", i),
                                                 1000000 + i * 20 + 10, owner);
      m.type = types[i % 5];
      if (i % 97 == 0) m.fileSize = 0;  // not listable
      ASSERT_TRUE(db->SaveMessageFile(m));
    }
  }
  struct Query {
    std::string what;
    Jvt::CStringW who;
    int64_t fromTime;
    uint32_t count;
    int32_t listMode;
    std::set<int32_t> types;
  };
  // One tab-separated line per query, read by the reference script and also printed when a
  // comparison fails. The order of the fields is therefore a contract with the script. An empty
  // person or an empty type set still leaves its field in place.
  std::string Line(const Query& q) const {
    std::string types;
    for (int32_t t : q.types) types += (types.empty() ? "" : ",") + std::to_string(t);
    return q.what + "\t" + U(q.who) + "\t" + std::to_string(q.fromTime) + "\t" + std::to_string(q.count) + "\t" +
           std::to_string(q.listMode) + "\t" + types;
  }
  // The list mode is set on each call because it lives on the shared provider and would otherwise
  // carry over from the previous query. Failures use EXPECT, as ASSERT cannot be used in a
  // function that returns a value.
  std::string Run(const Query& q) {
    local_.listMode = q.listMode;
    FileContentList out;
    if (q.what == "session") {
      SessionFileCriterion c;
      c.sessionId = q.who;
      c.fromTime = q.fromTime;
      c.count = q.count;
      c.fileTypes = q.types;
      SetDefaultKindFilter(c.kindFilter);
      EXPECT_TRUE(local_.QueryFilesData(c, out));
    } else if (q.what == "owned") {
      OwnerShipCriterion c;
      c.ownerJid = q.who;
      c.fromTime = q.fromTime;
      c.count = q.count;
      c.fileTypes = q.types;
      SetDefaultKindFilter(c.kindFilter);
      EXPECT_TRUE(local_.QueryMyFilesData(c, out));
    } else if (q.what == "shared") {
      EXPECT_TRUE(local_.QuerySharedFilesData(q.types, q.who, q.fromTime, q.count, out));
    } else {
      // The list of all files takes no type set, only a yes or no for images, so any non-empty set
      // asks for images.
      EXPECT_TRUE(local_.QueryAllFilesData(out, q.fromTime, q.count, !q.types.empty()));
    }
    std::string ids;
    for (const FileContentItem& item : out) ids += (ids.empty() ? "" : " ") + U(item.webFileId);
    return ids;
  }
};

TEST_F(LocalFileReferenceTest, EveryListMatchesTheReferenceOverTheSameFile) {
  Begin([&](DB* db) { Generate(db); });
  // Every file of the database cached, as after the lists of a long session.
  std::vector<FileDBRecord_s> msgRows;
  std::vector<WebFileInfo_s> webRows;
  ASSERT_NE(0, Db()->QueryAllMessageFiles(&msgRows));
  ASSERT_NE(0, Db()->QueryAllWebFiles(&webRows));
  ASSERT_EQ(2000u, msgRows.size());
  ASSERT_EQ(1000u, webRows.size());
  // The messages of some files of the one-to-one sessions, through the data model: end-to-end
  // with their encrypted payload (never listed), end-to-end without a payload and plain
  // (listed).
  int32_t changed = 0;
  for (int i = 0; i < 400; i += 5) {
    if (i % 20 >= 18) continue;
    int32_t created = 0;
    int32_t isGroup = 0;
    COrvaMessage* m = model_->MakeMessage(created, SessionAt(i % 20), isGroup);
    ASSERT_NE(nullptr, m);
    // The id ties the message to the file row that Generate wrote under the same id. For i = 20
    // that is m20 in session 0, carrying w10.
    m->m_messageId = N(L"m", i);
    m->m_type = 0;
    m->m_body = L"file";
    m->SetServerTime(1000000 + i);
    // Every tenth message is marked end-to-end, and every twentieth also has a payload: m0 and m20
    // are sealed, m10 and m30 are marked without a payload, m5 and m15 are plain.
    if (i % 10 == 0) m->m_flags |= MessageFlag_E2E;
    if (i % 20 == 0) m->m_e2ePart.cipherText = L"sealed";
    ASSERT_TRUE(model_->AddMessage(m, changed, 0)) << i;
  }
  local_.AddMsgFiles(msgRows);
  local_.AddWebFiles(webRows);

  const std::set<int32_t> images{1, 4, 5};
  std::vector<Query> queries;
  // The first time lies after all the web files, whose shares end before 1020000, but it cuts the
  // message files after m1249. The second lies after everything. Of the counts, 150 is more than
  // the 100 message files each session has.
  for (int64_t from : {int64_t{1025000}, int64_t{9000000000}}) {
    for (uint32_t count : {1u, 40u, 150u}) {
      for (const std::set<int32_t>& types : {std::set<int32_t>{}, images}) {
        for (int k = 0; k < 20; ++k) {
          if (types.empty() || k % 6 == 0) queries.push_back({"session", SessionAt(k), from, count, 1, types});
        }
        queries.push_back({"session", kGroup, from, count, 2, types});
        queries.push_back({"session", myJid_, from, count, 2, types});
        for (int32_t mode : {1, 2}) {
          queries.push_back({"owned", myJid_, from, count, mode, types});
          queries.push_back({"owned", SessionAt(5), from, count, mode, types});
          queries.push_back({"shared", myJid_, from, count, mode, types});
          queries.push_back({"all", L"", from, count, mode, types});
        }
      }
    }
  }
  std::string text;
  for (const Query& q : queries) text += Line(q) + "\n";
  const std::string file = tqn::test::tmp_path("file_list_queries.txt");
  ASSERT_TRUE(tqn::test::write_file(file, text));
  // Error output is merged into the answer, so when the script fails the size check below prints
  // its message.
  const std::string answer = tqn::test::sh_out(std::string(MM_PYTHON) + " " + MM_FILE_LIST_REFERENCE + " '" + path_ +
                                               "' '" + U(myJid_) + "' '" + file + "' 2>&1");
  const std::vector<std::string> expected = tqn::test::log_lines(answer);
  // Answers are matched to queries by position only, so a missing line would shift all the later
  // ones. The test stops here in that case.
  ASSERT_EQ(queries.size(), expected.size()) << answer;
  size_t nonEmpty = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    const std::string got = Run(queries[i]);
    EXPECT_EQ(expected[i], got) << Line(queries[i]);
    if (!got.empty()) ++nonEmpty;
  }
  // The owned, shared-with-me and all-files lists again, each from empty caches: the database
  // reads take the files these lists show first (filtered before they are counted, newest by
  // share time), so the lists are the same.
  for (size_t i = 0; i < queries.size(); ++i) {
    // Session lists cannot be compared this way: from full caches they may hold one file more than
    // the count, while a list just read from the database holds the count.
    if (queries[i].what == "session") continue;
    local_.ClearCaches();
    const std::string got = Run(queries[i]);
    EXPECT_EQ(expected[i], got) << "fresh " << Line(queries[i]);
  }
  // Guards against a test that passes by comparing empty lists with empty lists.
  EXPECT_GT(nonEmpty, queries.size() / 2);
  // The encrypted message m20 (file w10) is left out of its session's list; m10 (w5), end-to-end
  // without a payload, is listed.
  const std::string p0 = " " + Run({"session", SessionAt(0), 9000000000, 150, 1, {}}) + " ";
  const std::string p10 = " " + Run({"session", SessionAt(10), 9000000000, 150, 1, {}}) + " ";
  EXPECT_EQ(std::string::npos, p0.find(" w10 "));
  EXPECT_NE(std::string::npos, p0.find(" w200 "));  // m400, no message
  EXPECT_NE(std::string::npos, p10.find(" w5 "));
}

}  // namespace file_content_local_test
}  // namespace ns_orva_messager
