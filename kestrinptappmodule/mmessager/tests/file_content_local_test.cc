// The local file caches and the list queries over them, on a real messenger database file
// through the recording database wrapper, with the data model's file events forwarded to the
// provider.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/LocalFileContentProvider.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "kestrinptappmodule/mmessager/testing/FailingMessengerDB.h"
#include "kestrinptappmodule/mmessager/testing/FileRows.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace file_content_local_test {

using orva_data::FileDBRecord_s;
using orva_data::WebFileInfo_s;

const Jvt::CStringW kPeer = L"peer@orva.test";
const Jvt::CStringW kGroup = L"team@conference.orva.test";

FileDBRecord_s MsgRow(const Jvt::CStringW& session, const Jvt::CStringW& msgId, const Jvt::CStringW& webId,
                      int64_t ts, const Jvt::CStringW& owner = kPeer) {
  return testing::MessageFileRow(session, msgId, webId, ts, owner);
}

WebFileInfo_s WebRow(const Jvt::CStringW& webId, const Jvt::CStringW& owner, int64_t ts, uint64_t kind = 1) {
  return testing::WebFileRow(webId, owner, ts, kind, 1, L"txt");
}

void Share(orva_data::IOrvaMessengerDB* db, const Jvt::CStringW& webId, const Jvt::CStringW& sharee, int64_t time) {
  orva_data::FileShareInfoDBRecord_s s;
  s.webFileId = webId;
  s.firstText = sharee;
  s.shareTime = time;
  ASSERT_TRUE(db->AddShareAction(s));
}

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
  void Begin(const std::function<void(DB*)>& prepare) {
    Start(prepare);
    rec_ = std::make_unique<testing::FailingMessengerDB>(Db());
    model_->BindMsgDB(rec_->db());
    local_.db = rec_->db();
    local_.fileInfoContainer = model_.get();
    local_.messageContainer = model_.get();
    fileEvents_.forward = &local_;
  }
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
      for (const char* role : {"QueryFileOfMessage", "QueryFilesOfSession", "QueryFilesByType", "QuerySharesToSession",
                               "QueryWebFiles", "QueryWebFilesByOwner", "QueryAllMessageFiles", "QueryAllWebFiles"}) {
        if (c.rfind(std::string(role) + "(", 0) == 0) out.push_back(c);
      }
    }
    return out;
  }

  std::unique_ptr<testing::FailingMessengerDB> rec_;
  LocalFileContentProvider local_;
};

TEST(LocalFileRulesTest, ExtensionsAndCacheKeys) {
  EXPECT_EQ((std::set<Jvt::CStringW>{L"gif", L"jpeg", L"jpg", L"png"}), ExtensionsOfTypes({1, 2, 4, 5, 100}));
  EXPECT_TRUE(ExtensionsOfTypes({3, 100}).empty());
  std::unique_ptr<IOrvaFile> msg(CreateFileFromMessageRow(MsgRow(kPeer, L"m1", L"w1", 5), nullptr));
  std::unique_ptr<IOrvaFile> web(CreateOrvaFileObject(WebRow(L"w1", kPeer, 5), nullptr));
  EXPECT_EQ(Jvt::CStringW(L"m1"), FileCacheKey(msg.get()));
  EXPECT_EQ(Jvt::CStringW(L"w1"), FileCacheKey(web.get()));
  web->SetOrigin(7);
  EXPECT_TRUE(FileCacheKey(web.get()).IsEmpty());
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
  EXPECT_EQ(2u, log.count("INFO", "cannot find file obj for msg ID: m1 in web file cache."));
  EXPECT_EQ(m1, local_.GetFileWithMessageID(kPeer, L"m1"));
  // The database returns the cached message again: not re-created.
  EXPECT_TRUE(local_.LoadMsgFileByMessageID(L"m1", kPeer));
  EXPECT_EQ(m1, local_.GetFileWithMessageID(kPeer, L"m1"));
  EXPECT_NE(nullptr, m1->GetDownloadInfo());  // completed

  // By web file id: the probe never reads, the lookup falls back on the database.
  EXPECT_EQ(m1, local_.ProbeFileWithWebFileID(L"w1"));
  rec_->Reset();
  EXPECT_EQ(nullptr, local_.ProbeFileWithWebFileID(L"w2"));
  EXPECT_TRUE(Reads().empty());
  IOrvaFile* w2 = local_.GetFileWithWebFileID(L"w2");
  ASSERT_NE(nullptr, w2);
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
  local_.AddMsgFiles({MsgRow(kPeer, L"m1", L"w1", 41), MsgRow(L"other@orva.test", L"m2", L"w1", 42)});
  IOrvaFile* web = local_.ProbeFileWithWebFileID(L"w1");
  IOrvaFile* m1 = local_.GetFileWithMessageID(kPeer, L"m1");
  IOrvaFile* m2 = local_.GetFileWithMessageID(L"other@orva.test", L"m2");
  ASSERT_TRUE(web && m1 && m2);
  COrvaFileShareInfo* info = model_->GetFileShareInfo(L"w1", 1024);
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(info, web->GetShareInfo());
  EXPECT_EQ(info, m2->GetShareInfo());

  tqn::test::log_capture log;
  local_.OnShareInfoDetached(nullptr);
  local_.OnShareInfoDetached(info);
  EXPECT_EQ(nullptr, web->GetShareInfo());
  EXPECT_EQ(nullptr, m1->GetShareInfo());
  EXPECT_EQ(nullptr, m2->GetShareInfo());
  local_.OnShareInfoChanged(L"w1");
  EXPECT_EQ(info, m1->GetShareInfo());

  // The data model's own changes reach the caches.
  local_.OnFileAdded(MsgRow(kPeer, L"m1", L"w1", 41));
  EXPECT_EQ(1u, log.count("INFO", "[LocalFileContentProvider::AddMsgFile] file data with file ID: w1already exists."));
  FileDBRecord_s renamed = MsgRow(kPeer, L"m1", L"w1", 41);
  renamed.fileName = L"renamed.txt";
  local_.OnFileUpdated(renamed);
  EXPECT_EQ(Jvt::CStringW(L"renamed.txt"), m1->GetFileName());
  local_.OnFileDeleted(MsgRow(L"other@orva.test", L"m2", L"w1", 42));
  EXPECT_EQ(0u, local_.msgFileCache.count(L"other@orva.test"));
  local_.OnWebFileUpdated(WebRow(L"w1", myJid_, 43));
  EXPECT_EQ(43, local_.ProbeFileWithWebFileID(L"w1")->GetTimestamp());
  local_.OnWebFileAdded(WebRow(L"w1", myJid_, 44));
  EXPECT_EQ(1u, log.count("INFO", "[LocalFileContentProvider::AddWebFile] file data with file ID: w1already exists."));
  local_.OnFileWiped(L"w1");
  EXPECT_EQ(0u, local_.webFileCache.count(L"w1"));
  local_.OnWebFilesDeleted(L"w1");
  EXPECT_EQ(1u, log.count("INFO", "[LocalFileContentProvider::DeleteWebFile] file data with file ID: w1does NOT exist."));

  // Through the data model: a web file stored, its share info replaced and wiped.
  IOrvaFile* stored = CreateOrvaFileObject(WebRow(L"w5", myJid_, 60), nullptr);
  ASSERT_TRUE(model_->AddWebFile(stored));
  ASSERT_EQ(1u, local_.webFileCache.count(L"w5"));
  local_.AddMsgFiles({MsgRow(kPeer, L"m5", L"w5", 61)});
  ASSERT_NE(nullptr, local_.GetFileWithMessageID(kPeer, L"m5"));
  ASSERT_TRUE(model_->WipeWebFileInfoByID(L"w5"));
  EXPECT_EQ(0u, local_.webFileCache.count(L"w5"));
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
  ASSERT_TRUE(local_.LoadFilesForSharedQuery({}, {}, myJid_, 1000, 10));
  EXPECT_TRUE(local_.webFileCache.empty());
  EXPECT_EQ(2u, local_.msgFileCache[kPeer].size());
  local_.ClearCaches();
  ASSERT_TRUE(local_.LoadFilesForSharedQuery({}, {2, 1}, myJid_, 1000, 10));
  EXPECT_EQ(1u, local_.webFileCache.count(L"k2"));
  EXPECT_EQ(0u, local_.webFileCache.count(L"k4"));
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
  c.fromTime = 5000;
  SetDefaultKindFilter(c.kindFilter);
  tqn::test::log_capture log;
  FileContentList first;
  ASSERT_TRUE(local_.QueryFilesData(c, first));
  // The database gives the newest three, listed in cache-key order.
  EXPECT_EQ((std::vector<std::string>{"w7", "w8", "w9"}), Ids(first));
  EXPECT_EQ(1u, log.count("INFO", "SQL query needed: yes"));
  rec_->Reset();
  FileContentList second;
  ASSERT_TRUE(local_.QueryFilesData(c, second));
  EXPECT_EQ(Ids(first), Ids(second));
  EXPECT_EQ(1u, log.count("INFO", "SQL query needed: no"));
  EXPECT_TRUE(rec_->Calls().empty());

  // With all ten cached (without share infos, so by their times) a list of three takes four.
  local_.ClearCaches();
  local_.fileInfoContainer = nullptr;
  for (int i = 0; i < 10; ++i) {
    const Jvt::CStringW n(std::to_wstring(i).c_str());
    local_.AddMsgFiles({MsgRow(kPeer, L"m" + n, L"w" + n, 1000 + i)});
  }
  FileContentList four;
  ASSERT_TRUE(local_.QueryFilesData(c, four));
  EXPECT_EQ((std::vector<std::string>{"w6", "w7", "w8", "w9"}), Ids(four));
  EXPECT_TRUE(rec_->Calls().empty());

  // Count 0 reads nothing and lists at most one file.
  c.count = 0;
  FileContentList none;
  ASSERT_TRUE(local_.QueryFilesData(c, none));
  EXPECT_LE(none.size(), 1u);
  EXPECT_TRUE(rec_->Calls().empty());

  c.sessionId = L"";
  EXPECT_FALSE(local_.QueryFilesData(c, none));
  EXPECT_EQ(1u, log.count("WARNING", "[LocalFileContentProvider::QueryFilesData] SessionFileCriterion NOT valid."));
}

TEST_F(LocalFileTest, AGroupListShowsTheWebFileAndMyNotesOnlyMyOwnSelfShares) {
  Begin([&](DB* db) {
    ASSERT_TRUE(db->SaveMessageFile(MsgRow(kGroup, L"g1", L"gw1", 100)));
    ASSERT_TRUE(db->SaveWebFile(WebRow(L"gw1", kPeer, 100)));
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
  owned.clear();
  ASSERT_TRUE(local_.QueryMyFilesData(mine, owned));
  EXPECT_EQ((std::vector<std::string>{"both"}), Ids(owned));
  local_.listMode = 1;
  FileContentList all;
  ASSERT_TRUE(local_.QueryAllFilesData(all, 1000, 10, false));
  // Newest first by the earliest share: both (310), self (210), gw1 (110).
  EXPECT_EQ((std::vector<std::string>{"both", "self", "gw1"}), Ids(all));
  FileContentList two;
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
  EXPECT_EQ((std::vector<std::string>{"s7", "s8", "s9"}), Ids(shared));

  FileMap same;
  for (auto& [key, file] : local_.webFileCache) {
    file->SetTimestamp(5);
    same[key] = file;
  }
  std::vector<IOrvaFile*> sorted = LocalFileContentProvider::SortFilesByTime(same);
  ASSERT_EQ(10u, sorted.size());
  EXPECT_EQ(Jvt::CStringW(L"s0"), sorted.front()->GetWebFileId());
  EXPECT_EQ(Jvt::CStringW(L"s9"), sorted.back()->GetWebFileId());
}

}  // namespace file_content_local_test
}  // namespace ns_orva_messager
