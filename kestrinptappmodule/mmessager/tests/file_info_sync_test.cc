// The web file lists' sync by time windows: sync keys, requests and their answers through the
// recording sink, and the fetched windows of each list merged in a real messenger database file
// (through the recording database wrapper) on the fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/FileInfoSync.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "kestrinptappmodule/mmessager/testing/FailingMessengerDB.h"
#include "kestrinptappmodule/mmessager/testing/FileInfoSinkDouble.h"
#include "kestrinptappmodule/mmessager/testing/PTAppMessengerOverride.h"
#include "outside/websvc/file_list.h"
#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using KV_webservice::FileListAnswer;
using KV_webservice::FileListEntry;

const Jvt::CStringW kMe = L"me@orva.test";
const Jvt::CStringW kPeer = L"peer@orva.test";

std::shared_ptr<FileListEntry> Entry(const Jvt::CStringW& owner, int64_t created,
                                     std::vector<KV_webservice::FileListShare> shares = {}) {
  auto e = std::make_shared<FileListEntry>();
  e->owner = owner;
  e->fileName = L"f.png";
  e->extension = L"png";
  e->size = 5'000'000'000LL;
  e->createTime = created;
  e->auxValue = 42;
  e->shares = std::move(shares);
  e->attributes = {{L"a", 3}};
  return e;
}

FileInfoRequest Request(int32_t action, const Jvt::CStringW& target = {}, int64_t fromTime = 9000) {
  FileInfoRequest r;
  r.action = action;
  r.target = target;
  r.count = 30;
  r.fromTime = fromTime;
  return r;
}

int64_t NowMs() { return static_cast<int64_t>(Jvt::Time::MM_Now().ToTimeT()) * 1000; }

class FileInfoSyncTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    Start();
    db_ = std::make_unique<testing::FailingMessengerDB>(Db());
    model_->BindMsgDB(db_->db());
    util_.Attach(&sink_, kMe, model_.get());
  }
  void TearDown() override {
    model_->BindMsgDB(Db());
    DataModelFixture::TearDown();
  }
  // Sends the request and answers it with `answer`.
  int32_t SendAndAnswer(FileInfoRequest request, const FileListAnswer* answer, int32_t result = 0) {
    Jvt::CStringW id;
    int32_t noNeed = 9;
    EXPECT_TRUE(util_.FileInfo_DoRequest(request, &id, &noNeed));
    EXPECT_EQ(0, noNeed);
    return util_.FileInfo_ReponseReceived(id, result, answer);
  }
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    for (const std::string& c : db_->Calls()) {
      if (c.rfind("LoadFileSyncBlocks", 0) != 0) out.push_back(c);
    }
    return out;
  }

  plat::clock::fake_clock clock_;
  std::unique_ptr<testing::FailingMessengerDB> db_;
  testing::FileInfoSinkDouble sink_;
  FileInfoSyncUtil util_;
};

TEST(FileInfoSyncKeyTest, KeysByActionWithExtensionsInOrder) {
  FileInfoSyncUtil util;
  util.Attach(nullptr, kMe, nullptr);
  struct Case {
    int32_t action;
    std::vector<const wchar_t*> extensions;
    bool ok;
    const wchar_t* key;
  } cases[] = {
      {2, {L"png", L"jpg"}, true, L"team@conference.orva.test;jpg;png"},
      {0, {}, true, L"me@orva.test"},
      {1, {}, true, L"files_shared_with_me"},
      {3, {L"gif"}, true, L"list_all_files;gif"},
      {4, {}, true, L"fetch_private_stickers"},
      {5, {}, true, L"team@conference.orva.test"},
      {22, {}, true, L"web-1"},
      {7, {L"png"}, false, L";png"},
      {1024, {}, false, L""},
  };
  for (const Case& c : cases) {
    FileInfoRequest r = Request(c.action, L"team@conference.orva.test");
    r.fileId = L"web-1";
    for (const wchar_t* e : c.extensions) r.extensions.insert(e);
    Jvt::CStringW key;
    EXPECT_EQ(c.ok, util.GenerateJidColumnStrForReq(r, key)) << c.action;
    EXPECT_EQ(Jvt::CStringW(c.key), key) << c.action;
  }
}

TEST(FileInfoSyncKeyTest, NothingIsSentBeforeTheMessengerIsAttached) {
  FileInfoSyncUtil util;
  testing::FileInfoSinkDouble sink;
  FileInfoRequest r = Request(0);
  Jvt::CStringW id;
  int32_t noNeed = 9;
  tqn::test::log_capture log;
  EXPECT_FALSE(util.FileInfo_DoRequest(r, &id, &noNeed));
  {
    testing::ScopedPTAppMessenger none(nullptr);
    util.AttachMessenger();  // no messenger: nothing changes
  }
  EXPECT_FALSE(util.FileInfo_DoRequest(r, &id, &noNeed));
  util.Attach(&sink, Jvt::CStringW(), nullptr);  // a sink, still no JID
  EXPECT_FALSE(util.FileInfo_DoRequest(r, &id, &noNeed));
  EXPECT_EQ(9, noNeed);
  EXPECT_TRUE(sink.sent.empty());
  EXPECT_EQ(0u, log.count("INFO", "[FileInfoSyncUtil::FileInfo_DoRequest]"));

  // A messenger becomes the sink; its data model has no record of me, so my JID stays.
  util.Attach(&sink, kMe, nullptr);
  COrvaMessenger messenger;
  {
    testing::ScopedPTAppMessenger scoped(&messenger);
    util.AttachMessenger();
  }
  EXPECT_EQ(kMe, util.MyJid());
  EXPECT_FALSE(util.FileInfo_DoRequest(r, &id, &noNeed));  // the messenger does not send yet
  EXPECT_TRUE(sink.sent.empty());
  EXPECT_EQ(1u, log.count("INFO", "[FileInfoSyncUtil::FileInfo_DoRequest] action: 0 session:  myjid: me@orva.test max count: 30 from time: 9000 fileID: "));

  FileInfoRequest bad = Request(7);
  util.Attach(&sink, kMe, nullptr);
  EXPECT_FALSE(util.FileInfo_DoRequest(bad, &id, &noNeed));
  EXPECT_EQ(1u, log.count("INFO", "[FileInfoSyncUtil::FileInfo_DoRequest] GenerateJidColumnStrForReq failed."));
  EXPECT_TRUE(sink.sent.empty());
}

TEST(FileInfoSyncKeyTest, TheManagerOwnsItsUtility) {
  tqn::test::log_capture log;
  {
    MMFileInfoSyncMgr mgr;
    EXPECT_NE(nullptr, dynamic_cast<FileInfoSyncUtil*>(mgr.delegate));
  }
  EXPECT_EQ(1u, log.count("INFO", "ns_orva_messager::MMFileInfoSyncMgr::MMFileInfoSyncMgr -this-:"));
  EXPECT_EQ(1u, log.count("INFO", "ns_orva_messager::FileInfoSyncUtil::FileInfoSyncUtil -this-:"));
  EXPECT_EQ(1u, log.count("INFO", "ns_orva_messager::FileInfoSyncUtil::~FileInfoSyncUtil -this-:"));
  EXPECT_EQ(1u, log.count("INFO", "ns_orva_messager::MMFileInfoSyncMgr::~MMFileInfoSyncMgr -this-:"));
}

TEST(FileSyncHistoryBlockTest, IsDirtyAroundTheNewestRange) {
  plat::clock::fake_clock clock;
  FileSyncHistoryBlock block(L"k");
  int64_t cursor = 5;
  EXPECT_TRUE(block.IsDirty(&cursor));  // nothing fetched yet: from the next second
  EXPECT_EQ(GetServerTimeMsNextSecond(), cursor);

  block.SetSyncedRanges({{1, 1'000'000, 2'000'000}});
  struct Case {
    int64_t cursor;
    bool dirty;
    int64_t after;
    size_t ignoredLines;
  } cases[] = {
      {1'500'000, false, 1'500'000, 0},
      {1'000'000, true, 1'000'000, 0},
      {500'000, true, 1'000'000, 0},
      {2'000'000 + 3'660'000, true, 2'000'000 + 3'660'000, 0},
      {2'000'000 + 3'000'000, false, 2'000'000 + 3'000'000, 1},
  };
  for (const Case& c : cases) {
    tqn::test::log_capture log;
    int64_t at = c.cursor;
    EXPECT_EQ(c.dirty, block.IsDirty(&at)) << c.cursor;
    EXPECT_EQ(c.after, at) << c.cursor;
    EXPECT_EQ(c.ignoredLines, log.count("INFO", "[FileSyncHistoryBlock::IsDirty] already fetched, ignore this time."));
  }
}

TEST_F(FileInfoSyncTest, AWindowAcrossTwoRangesFoldsThemIntoOne) {
  const int32_t a = Db()->AddFileSyncBlock(L"k", {-1, 100, 200});
  const int32_t b = Db()->AddFileSyncBlock(L"k", {-1, 300, 400});
  ASSERT_GT(b, a);
  db_->Reset();
  util_.UpdateBlock(L"k", {-1, 150, 350}, 0);

  const FileSyncHistoryBlock* block = util_.FindBlock(L"k");
  ASSERT_NE(nullptr, block);
  ASSERT_EQ(1u, block->blocks.size());
  EXPECT_EQ(a, block->blocks[0].id);
  EXPECT_EQ(100, block->blocks[0].from);
  EXPECT_EQ(400, block->blocks[0].to);
  EXPECT_EQ(a, block->newest.id);
  const std::string A = std::to_string(a), B = std::to_string(b);
  const std::vector<std::string> want = {
      "UpdateFileSyncBlock(k," + A + ":100-350)", "UpdateFileSyncBlock(k," + B + ":100-400)",
      "UpdateFileSyncBlock(k," + A + ":100-400)", "DeleteFileSyncBlocks(k," + B + ":100-400)"};
  EXPECT_EQ(want, Writes());

  // A new utility reads the list back from the database.
  FileInfoSyncUtil again;
  again.Attach(&sink_, kMe, model_.get());
  int64_t cursor = 0;
  EXPECT_TRUE(again.GetCursor(L"k", &cursor));
  EXPECT_EQ(100, cursor);
  ASSERT_EQ(1u, again.FindBlock(L"k")->blocks.size());
  EXPECT_EQ(400, again.FindBlock(L"k")->blocks[0].to);
}

TEST_F(FileInfoSyncTest, InsideTouchingAndSeparateWindows) {
  const int32_t a = Db()->AddFileSyncBlock(L"k", {-1, 100, 200});
  const int32_t b = Db()->AddFileSyncBlock(L"k", {-1, 700, 800});
  db_->Reset();
  util_.UpdateBlock(L"k", {-1, 120, 180}, 0);
  EXPECT_TRUE(Writes().empty());

  util_.UpdateBlock(L"k", {-1, 200, 300}, 0);
  const std::string A = std::to_string(a);
  EXPECT_EQ(std::vector<std::string>{"UpdateFileSyncBlock(k," + A + ":100-300)"}, Writes());

  db_->Reset();
  util_.UpdateBlock(L"k", {-1, 500, 600}, 0);  // not later than the newest range
  const std::string next = std::to_string(std::max(a, b) + 1);
  EXPECT_EQ(std::vector<std::string>{"AddFileSyncBlock(k," + next + ":500-600)"}, Writes());
  const FileSyncHistoryBlock* block = util_.FindBlock(L"k");
  ASSERT_EQ(3u, block->blocks.size());
  EXPECT_EQ(b, block->newest.id);
  util_.UpdateBlock(L"k", {-1, 900, 1000}, 0);  // later: the newest
  EXPECT_EQ(1000, block->newest.to);

  // Every range kept in memory names its row: all four come back from the database.
  std::vector<SyncedRange> stored;
  Db()->LoadFileSyncBlocks(L"k", &stored);
  ASSERT_EQ(4u, stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(block->blocks[i].id, stored[i].id);
    EXPECT_EQ(block->blocks[i].from, stored[i].from);
    EXPECT_EQ(block->blocks[i].to, stored[i].to);
  }
}

TEST_F(FileInfoSyncTest, OwnedFilesAnswerWritesTheWindowFromTheOldestFile) {
  FileListAnswer answer;
  answer.nextTime = 2500;
  answer.entries[L"w2"] = Entry(kMe, 5000);
  answer.entries[L"w1"] = Entry(kMe, 3000, {{kPeer, 4000}});
  answer.entries[L"w3"] = nullptr;
  tqn::test::log_capture log;
  EXPECT_EQ(7, SendAndAnswer(Request(0, kPeer), &answer));

  EXPECT_EQ(std::vector<std::string>{"AddFileSyncBlock(me@orva.test,1:3000-9000)"}, Writes());
  ASSERT_EQ(1u, sink_.answers.size());
  const auto& got = sink_.answers[0];
  EXPECT_EQ(2500, got.nextTime);
  EXPECT_EQ(L"req-1", got.request.requestId);
  EXPECT_EQ(kMe, got.request.myJid);
  ASSERT_EQ(2u, got.files.size());
  EXPECT_EQ(L"w1", got.files[0].webFileId);
  EXPECT_EQ(5'000'000'000LL, got.files[0].fileSize);
  EXPECT_EQ(42, got.files[0].auxValue);
  ASSERT_EQ(1u, got.files[0].shares.size());
  EXPECT_EQ(4000, got.files[0].shares[0].time);
  ASSERT_EQ(1u, got.files[0].attributes.size());
  EXPECT_EQ(3, got.files[0].attributes[0].code);
  EXPECT_EQ(L"w2", got.files[1].webFileId);
  EXPECT_TRUE(util_.PendingRequests().empty());
  EXPECT_EQ(1u, log.count("INFO", "[FileInfoSyncUtil::FileInfo_DoRequest] sent action: 0 reqID: req-1"));
  EXPECT_EQ(1u, log.count("INFO", "[FileInfoSyncUtil::FileInfo_ReponseReceived] request action: 0next time: 2500"));
  EXPECT_EQ(1u, log.count("INFO", "[FileInfoSyncUtil::DebugLogForArrResponse] Response Start:"));
  EXPECT_EQ(1u, log.count("INFO", "web_file_id: w1, file_owner: me@orva.test, file_name: f.png, create_time: 3000"));
  EXPECT_EQ(1u, log.count("INFO", "sharee: peer@orva.test time: 4000"));
  EXPECT_EQ(1u, log.count("INFO", "[FileInfoSyncUtil::DebugLogForArrResponse] Response End."));

  // A second answer to the settled request is unknown.
  EXPECT_EQ(0, util_.FileInfo_ReponseReceived(L"req-1", 0, &answer));
  EXPECT_EQ(1u, log.count("INFO", "[FileInfoSyncUtil::FileInfo_ReponseReceived] can NOT find request with reqID: req-1"));
}

TEST_F(FileInfoSyncTest, ShareTimesAfterNowNeverStartAWindow) {
  const Jvt::CStringW kSession = L"team@conference.orva.test";
  const int64_t later = NowMs() + 3'600'000;
  FileListAnswer answer;
  answer.entries[L"w1"] = Entry(kPeer, 100, {{kSession, later}, {kSession, 4000}, {kPeer, 1000}});
  answer.entries[L"w2"] = Entry(kPeer, 100, {{kSession, 6000}});
  EXPECT_EQ(7, SendAndAnswer(Request(2, kSession), &answer));
  EXPECT_EQ(std::vector<std::string>{"AddFileSyncBlock(team@conference.orva.test,1:4000-9000)"}, Writes());

  // Only a future share to the session: the answer is dropped and stays pending.
  db_->Reset();
  FileListAnswer future;
  future.entries[L"w9"] = Entry(kPeer, 100, {{kSession, later}, {kPeer, later}, {L"other@orva.test", 10}});
  EXPECT_EQ(0, SendAndAnswer(Request(2, kSession), &future));
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(1u, sink_.answers.size());
  EXPECT_EQ(1u, util_.PendingRequests().count(L"req-2"));

  // A one-to-one session without a past share to either of us: no window, still passed on.
  EXPECT_EQ(7, SendAndAnswer(Request(5, kPeer), &future));
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(2u, sink_.answers.size());
  // With one, the earliest past share to me or the peer.
  EXPECT_EQ(7, SendAndAnswer(Request(5, kPeer), &answer));
  EXPECT_EQ(std::vector<std::string>{"AddFileSyncBlock(peer@orva.test,1:1000-9000)"}, Writes());
}

TEST_F(FileInfoSyncTest, AnswersOfSharedAndAllFilesNeedAShareTimeOrMyFile) {
  FileListAnswer noShares;
  noShares.entries[L"w1"] = Entry(kPeer, 2000);
  tqn::test::log_capture log;
  EXPECT_EQ(0, SendAndAnswer(Request(1), &noShares));
  EXPECT_EQ(0, SendAndAnswer(Request(3), &noShares));
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(sink_.answers.empty());
  EXPECT_EQ(1u, log.count("INFO", "[FileInfoSyncUtil::FileInfoWithOldestShareTime] get latest share time failed."));
  EXPECT_EQ(1u, log.count("INFO", "[FileInfoSyncUtil::FileInfoWithOldestTime] get latest share time failed."));

  FileListAnswer mixed;
  mixed.entries[L"w1"] = Entry(kPeer, 100, {{kMe, 5000}, {kPeer, 4500}});
  mixed.entries[L"w2"] = Entry(kMe, 3000);
  mixed.entries[L"w3"] = Entry(kPeer, 100);
  EXPECT_EQ(7, SendAndAnswer(Request(3), &mixed));  // my file's creation beats the share
  EXPECT_EQ(7, SendAndAnswer(Request(1), &mixed));  // the earliest share of any file
  const std::vector<std::string> want = {"AddFileSyncBlock(list_all_files,1:3000-9000)",
                                         "AddFileSyncBlock(files_shared_with_me,1:4500-9000)"};
  EXPECT_EQ(want, Writes());
}

TEST_F(FileInfoSyncTest, ErrorsStayPendingAndEmptyAnswersEndTheList) {
  FileListAnswer answer;
  answer.entries[L"w1"] = Entry(kPeer, 100, {{kMe, 4000}});
  EXPECT_EQ(7, SendAndAnswer(Request(1), &answer));

  FileInfoRequest r = Request(1, {}, 4000);
  Jvt::CStringW id;
  int32_t noNeed = 0;
  ASSERT_TRUE(util_.FileInfo_DoRequest(r, &id, &noNeed));
  db_->Reset();
  EXPECT_EQ(1, util_.FileInfo_ReponseReceived(id, 5, nullptr));
  EXPECT_EQ(1, util_.FileInfo_ReponseReceived(id, 6, nullptr));  // handled again
  ASSERT_EQ(2u, sink_.errors.size());
  EXPECT_EQ(5, sink_.errors[0].second);
  EXPECT_EQ(1, sink_.errors[0].first.action);
  EXPECT_EQ(id, sink_.errors[0].first.requestId);
  EXPECT_EQ(6, sink_.errors[1].second);
  EXPECT_TRUE(Writes().empty());

  // An empty answer: nothing older on the server, until a non-empty answer.
  tqn::test::log_capture log;
  EXPECT_EQ(7, util_.FileInfo_ReponseReceived(id, 0, nullptr));
  EXPECT_EQ(1u, log.count("INFO", "[FileInfoSyncUtil::FileInfo_ReponseReceived] response result length is 0, assume no more files info at server side."));
  int64_t cursor = 1;
  EXPECT_FALSE(util_.GetCursor(L"files_shared_with_me", &cursor));
  EXPECT_FALSE(util_.IsDirty(L"files_shared_with_me", &cursor));
  EXPECT_EQ(1u, log.count("INFO", "[FileSyncHistoryBlock::IsDirty] no more new."));
  answer.entries[L"w1"] = Entry(kPeer, 100, {{kMe, 2000}});
  EXPECT_EQ(7, SendAndAnswer(Request(1, {}, 4000), &answer));
  EXPECT_TRUE(util_.GetCursor(L"files_shared_with_me", &cursor));
  EXPECT_EQ(2000, cursor);
  EXPECT_TRUE(util_.IsDirty(L"files_shared_with_me", &cursor));

  // Stickers: an empty answer writes nothing, ends nothing, and is passed on.
  db_->Reset();
  sink_.answers.clear();
  FileListAnswer empty;
  EXPECT_EQ(7, SendAndAnswer(Request(4), &empty));
  EXPECT_TRUE(Writes().empty());
  ASSERT_EQ(1u, sink_.answers.size());
  EXPECT_TRUE(sink_.answers[0].files.empty());
  EXPECT_TRUE(util_.GetCursor(L"fetch_private_stickers", &cursor));
}

}  // namespace
}  // namespace ns_orva_messager
