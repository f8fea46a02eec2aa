// The file content manager over the caches alone: the web queries it sends through the
// recording file-info sink, the by-id refreshes and their tracker on the fake clock, the
// messenger operations it passes on, the copies it hands out, and the GIF check.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/FileInfoSync.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/testing/FileInfoSinkDouble.h"
#include "kestrinptappmodule/mmessager/testing/FileOperatorDouble.h"
#include "kestrinptappmodule/mmessager/testing/FileRows.h"
#include "kestrinptappmodule/mmessager/testing/MessageContainerStub.h"
#include "outside/websvc/file_list.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"
#include "tools/testing/files.h"

namespace ns_orva_messager {
namespace file_content_mgr_test {

using orva_data::FileDBRecord_s;
using orva_data::WebFileInfo_s;

const Jvt::CStringW kMe = L"me@orva.test";
const Jvt::CStringW kPeer = L"peer@orva.test";
const Jvt::CStringW kGroup = L"team@conference.orva.test";

// 2026-12-17 10:00:00 UTC.
constexpr int64_t kTenOClockUs = 1797501600LL * 1000000LL;

// Gives readable text in failure messages and lets ids be compared with plain string literals.
std::string U(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }
Jvt::CStringW Num(const wchar_t* prefix, int i) { return Jvt::CStringW(prefix) + Jvt::CStringW(std::to_wstring(i).c_str()); }

FileDBRecord_s MsgRow(const Jvt::CStringW& session, const Jvt::CStringW& msgId, const Jvt::CStringW& webId, int64_t ts) {
  return testing::MessageFileRow(session, msgId, webId, ts, kPeer);
}

// The kind is fixed at 1 and the extension is png, so these files count as images. Tests change
// the flags to mark a file as stale.
WebFileInfo_s WebRow(const Jvt::CStringW& webId, int64_t ts, uint64_t flags = 1) {
  return testing::WebFileRow(webId, kPeer, ts, 1, flags, L"png");
}

class FileContentMgrTest : public ::testing::Test {
 protected:
  // The sink takes the place of the web service and op_ serves as the searcher. fileOperator is
  // left unset on purpose: a test that wants the file operations to go through must set it itself.
  void SetUp() override {
    Util()->Attach(&sink_, kMe, nullptr);
    mgr_.provider->web->webSearcher = &op_;
  }
  // The cast is unchecked. It holds as long as the manager installs a FileInfoSyncUtil as the
  // delegate of its sync manager.
  FileInfoSyncUtil* Util() { return static_cast<FileInfoSyncUtil*>(mgr_.provider->web->syncMgr->delegate); }
  LocalFileContentProvider& Local() { return *mgr_.provider->local; }
  // A share info of the test's, with one action per sharee.
  COrvaFileShareInfo* ShareInfo(const Jvt::CStringW& id, const std::vector<Jvt::CStringW>& sharees, int64_t time) {
    auto info = std::make_unique<COrvaFileShareInfo>();
    info->webFileId = id;
    for (const Jvt::CStringW& s : sharees) {
      auto* a = new COrvaFileShareAction();
      a->sharee = s;
      a->shareTime = time;
      a->fileId = id;
      info->AddAction(a);
    }
    infos_.push_back(std::move(info));
    return infos_.back().get();
  }
  // The order is the order of sending, so a comparison also checks the sequence of the requests.
  std::vector<int32_t> SentActions() const {
    std::vector<int32_t> out;
    for (const FileInfoRequest_s& r : sink_.sent) out.push_back(r.action);
    return out;
  }

  // Declared first, so the fake clock is in place before the manager is built and is removed only
  // after it is gone.
  plat::clock::fake_clock clock_{1000, kTenOClockUs};
  std::vector<std::unique_ptr<COrvaFileShareInfo>> infos_;  // outlive the manager's caches
  testing::FileInfoSinkDouble sink_;
  testing::FileOperatorDouble op_;
  // Declared last and so destroyed first, while the sink, the searcher and the share infos it
  // points to still exist.
  MSGFileContentMgr mgr_;
};

TEST_F(FileContentMgrTest, WebQueriesByActionAndTheirRefusals) {
  WebFileContentProvider& web = *mgr_.provider->web;
  tqn::test::log_capture log;
  int32_t searched = 9;
  Jvt::CStringW reqId;
  WebFileQuery q;
  q.action = 0;
  // Two refusals that come before anything is sent: a negative count, then the action 1024. Both
  // leave searched at the 9 set above and nothing in the sink, so a caller must not read searched
  // as a fresh value after a refusal.
  q.count = -1;
  EXPECT_FALSE(web.QueryWebFiles(q, &searched, &reqId));
  q.count = 5;
  q.action = 1024;
  EXPECT_FALSE(web.QueryWebFiles(q, &searched, &reqId));
  EXPECT_EQ(9, searched);
  EXPECT_TRUE(sink_.sent.empty());

  q.action = 3;
  q.target = kMe;
  q.fileTypes = {1, 4, 5};
  EXPECT_TRUE(web.QueryWebFiles(q, &searched, &reqId));
  EXPECT_EQ(1, searched);
  EXPECT_EQ("req-1", U(reqId));
  EXPECT_EQ(1u, log.count("INFO", "[WebFileContentProvider::QueryWebFiles] invalid filter action."));
  EXPECT_EQ(1u, log.count("INFO", "[WebFileContentProvider::QueryWebFiles] query request sent result: success"));
  ASSERT_EQ(1u, sink_.sent.size());
  // The request carries file extensions and not type numbers: types 1, 4 and 5 are turned into the
  // four image extensions before sending.
  EXPECT_EQ((std::set<Jvt::CStringW>{L"gif", L"jpeg", L"jpg", L"png"}), sink_.sent[0].extensions);
  EXPECT_EQ(5, sink_.sent[0].count);

  // The by-id forms of the manager; an empty id sends nothing.
  EXPECT_FALSE(mgr_.SyncFileInfoByFileID(L"", &reqId));
  EXPECT_FALSE(mgr_.SyncFileInfoByFileID(L"", &reqId, 1));
  EXPECT_TRUE(mgr_.SyncFileInfoByFileID(L"w1", &reqId));
  EXPECT_TRUE(mgr_.SyncFileInfoByFileID2(L"w1", &reqId));
  EXPECT_TRUE(mgr_.SyncPrivateStickerFileByFileID(L"w1", &reqId));
  EXPECT_TRUE(mgr_.SyncFileInfoByFileID(L"w1", &reqId, 1));
  EXPECT_TRUE(mgr_.QueryMyStickers(&reqId));
  // After the first query with action 3, each form has its own action: 20 for the plain refresh,
  // 21 for the second form, 23 for the private sticker, 22 for the overload with a reason, and 4
  // for my stickers. The two calls with an empty id add nothing.
  EXPECT_EQ((std::vector<int32_t>{3, 20, 21, 23, 22, 4}), SentActions());
  EXPECT_EQ(L"w1", sink_.sent[4].fileId);
  EXPECT_EQ(1, sink_.sent[4].count);
  EXPECT_EQ(1024, sink_.sent[5].count);
  // The clock counts microseconds and the request milliseconds, hence the division. My stickers
  // are asked for up to the current time.
  EXPECT_EQ(kTenOClockUs / 1000, sink_.sent[5].fromTime);

  // Reason 1 again within half an hour: refused by the tracker, not sent.
  clock_.advance_ms(60 * 1000);
  // Only the action 22 request from a minute ago holds this one back. The other by-id requests for
  // w1 had gone out before that one and did not stop it.
  EXPECT_FALSE(mgr_.SyncFileInfoByFileID(L"w1", &reqId, 1));
  EXPECT_EQ(1u, log.count("INFO", "[WebFileContentProvider::QueryWebFiles] file action: 22 forbidden."));
  EXPECT_EQ(6u, sink_.sent.size());
  // Sign-out forgets.
  mgr_.provider->web->tracker->ClearHistory();
  // Accepted although the clock has not moved, so it is the cleared history and not the passing of
  // time that lets it through.
  EXPECT_TRUE(mgr_.SyncFileInfoByFileID(L"w1", &reqId, 1));

  // A refusing sink: sent, failed, still searched.
  sink_.refuse = true;
  // Set to 0 so that the 1 below must come from this call. A failed send still reports that the
  // web was searched, unlike the early refusals, which leave the value alone.
  searched = 0;
  q.action = 1;
  EXPECT_FALSE(web.QueryWebFiles(q, &searched, &reqId));
  EXPECT_EQ(1, searched);
}

TEST_F(FileContentMgrTest, SessionListsAskTheWebByKindAndDropUnsharedFiles) {
  // Six message files of a one-to-one session; four of their web files are shared.
  for (int i = 0; i < 6; ++i) {
    const Jvt::CStringW id = Num(L"w", i);
    Local().AddMsgFiles({MsgRow(kPeer, Num(L"m", i), id, 100 + i)});
    // Files 1, 2, 4 and 5 get a web file with a share to the peer. Files 0 and 3 have only their
    // message file and no share info.
    if (i % 3 != 0) {
      Local().AddWebFiles({WebRow(id, 100 + i)});
      Local().webFileCache[id]->SetShareInfo(ShareInfo(id, {kPeer}, 200 + i));
    }
  }
  tqn::test::log_capture log;
  FileContentList out;
  int32_t searched = 0;
  Jvt::CStringW reqId;
  EXPECT_TRUE(mgr_.QueryFilesForSession(out, &searched, &reqId, kPeer, 1000, 5));
  ASSERT_EQ(4u, out.size());
  for (const FileContentItem& item : out) EXPECT_NE("w0", U(item.webFileId));
  // One line each for w0 and w3. They were listed by the local query and then dropped because
  // their share time is 0, which leaves the four shared files.
  EXPECT_EQ(2u, log.count("INFO", "GetShareTime() return 0 at 2743"));
  ASSERT_EQ(1u, sink_.sent.size());
  // A one-to-one session is asked for with action 5. The request goes out even though the caches
  // already gave an answer, so the list returned here is the local one.
  EXPECT_EQ(5, sink_.sent[0].action);
  EXPECT_EQ(kPeer, sink_.sent[0].target);
  EXPECT_EQ(1u, log.count("INFO", "[MSGFileContentMgr::QueryFilesForSession] session: peer@orva.test, from time: 1000, "
                                  "returned count: 4 , web searched: 1 , reqID: req-1"));

  // A group session asks with action 2; a session list of count 3 over ten matching files
  // gives four.
  for (int i = 0; i < 10; ++i) {
    const Jvt::CStringW id = Num(L"g", i);
    Local().AddWebFiles({WebRow(id, 100 + i)});
    // Indexing is fine here because the line above has just cached the file. The shares name the
    // group, so none of these files belongs to the earlier session with the peer.
    Local().webFileCache[id]->SetShareInfo(ShareInfo(id, {kGroup}, 300 + i));
  }
  out.clear();
  EXPECT_TRUE(mgr_.QueryImagesForSession(out, &searched, &reqId, kGroup, 1000, 3));
  EXPECT_EQ(4u, out.size());
  EXPECT_EQ(2, sink_.sent.back().action);
  EXPECT_EQ((std::set<Jvt::CStringW>{L"gif", L"jpeg", L"jpg", L"png"}), sink_.sent.back().extensions);

  // An owned list is not filtered by shares.
  out.clear();
  Local().AddWebFiles({WebRow(L"plain", 50)});
  EXPECT_TRUE(mgr_.QueryOwnedFiles(out, &searched, &reqId, kPeer, 1000, 1));
  // One file for a count of 1, although the caches hold many files of this owner. The extra file
  // of a session list is not taken for an owned list.
  EXPECT_EQ(1u, out.size());
  EXPECT_EQ(0, sink_.sent.back().action);
  out.clear();
  mgr_.QueryFilesSharedWithMe(out, &searched, &reqId, kMe, 1000, 3);
  EXPECT_EQ(1, sink_.sent.back().action);
  // The person passed in is not sent on: for action 1 the target of the request stays empty.
  EXPECT_TRUE(sink_.sent.back().target.IsEmpty());
}

TEST_F(FileContentMgrTest, TheServicesAnswerReachesTheSyncUtilityByRequestId) {
  FileContentList out;
  int32_t searched = 0;
  Jvt::CStringW reqId;
  mgr_.QueryOwnedFiles(out, &searched, &reqId, kPeer, 9000, 10);
  ASSERT_EQ("req-1", U(reqId));
  KV_webservice::FileListAnswer answer;
  auto entry = std::make_shared<KV_webservice::FileListEntry>();
  entry->owner = kPeer;
  entry->fileName = L"a.png";
  entry->createTime = 5000;
  answer.entries[L"w1"] = entry;
  // An answer with a request id that was never given out returns 0 and does not reach the sink, so
  // the single answer checked below is that of the known request.
  EXPECT_EQ(0, mgr_.provider->web->ListFileInfoResponse(L"unknown", 0, &answer));
  EXPECT_EQ(7, mgr_.provider->web->ListFileInfoResponse(reqId, 0, &answer));
  ASSERT_EQ(1u, sink_.answers.size());
  // The sink receives the original request together with the files, so it can tell which query,
  // here the owned list with action 0, the answer belongs to.
  EXPECT_EQ(0, sink_.answers[0].request.action);
  ASSERT_EQ(1u, sink_.answers[0].files.size());
  EXPECT_EQ(L"w1", sink_.answers[0].files[0].webFileId);
}

TEST_F(FileContentMgrTest, ListedFilesWithStaleFlagsAreReadAgainById) {
  for (int i = 0; i < 5; ++i) {
    // Only f1 and f3 have the 0x2 bit, and those are the two that must be read again.
    Local().AddWebFiles({WebRow(Num(L"f", i), 100 + i, i == 1 || i == 3 ? 0x2 | 1 : 1)});
  }
  FileContentList items;
  for (int i = 0; i < 5; ++i) {
    FileContentItem item;
    // The items carry nothing but the id, so whether a file is stale has to be found from its
    // cached web file.
    item.webFileId = Num(L"f", i);
    items.push_back(item);
  }
  tqn::test::log_capture log;
  mgr_.provider->FetchFileInfoIfNeeded(items);
  ASSERT_EQ((std::vector<int32_t>{22, 22}), SentActions());
  EXPECT_EQ(L"f1", sink_.sent[0].fileId);
  EXPECT_EQ(L"f3", sink_.sent[1].fileId);
  // Again 100 ms later: the tracker holds both back.
  clock_.advance_ms(100);
  mgr_.provider->FetchFileInfoIfNeeded(items);
  EXPECT_EQ(2u, sink_.sent.size());
  // Being held back by the tracker is reported in the same way as a failed send. The line appears
  // once for f1, since the first round did send it.
  EXPECT_EQ(1u, log.count("INFO", "[FileContentProvider::FetchFileInfoIfNeeded] fetch file for file ID: f1 failed."));
}

TEST_F(FileContentMgrTest, OperationsPassTheirArgumentsOnOnlyWithAnOperator) {
  tqn::test::log_capture log;
  Jvt::CStringW out;
  int32_t value = 0;
  // Each operation has a quiet answer without an operator: 1 for the feature option and 0 for the
  // others. Nothing is logged, which the count at the end of this block checks.
  EXPECT_EQ(1, mgr_.GetFileFeatureOption());
  EXPECT_EQ(0, mgr_.UploadFile(L"/p", out));
  EXPECT_EQ(0, mgr_.DownloadFile(L"w1", L"/save", out));
  EXPECT_EQ(0, mgr_.DownloadImgPreview(L"w1", out));
  EXPECT_EQ(0, mgr_.DeleteFileByWebFileID(L"w1", out));
  EXPECT_EQ(0, mgr_.ShareFile(L"w1", kPeer, out));
  EXPECT_EQ(0, mgr_.UnshareFile(L"w1", {kPeer}, out));
  EXPECT_EQ(0, mgr_.RenameFileByWebFileID(L"w1", L"n", value));
  EXPECT_EQ(0u, log.count("INFO", "[MSGFileContentMgr::"));

  mgr_.fileOperator = &op_;
  EXPECT_EQ(2, mgr_.GetFileFeatureOption());
  EXPECT_EQ(1, mgr_.UploadFile(L"/p", out));
  EXPECT_EQ(5, mgr_.CancelUploadFile(L"r1", L"w1"));
  EXPECT_EQ(5, mgr_.DownloadFile(L"w1", L"/save", out));
  EXPECT_EQ(5, mgr_.DownloadImgPreview(L"w2", out));
  EXPECT_EQ(5, mgr_.DeleteFileByWebFileID(L"w3", out));
  EXPECT_EQ(1, mgr_.ForwardFileMsg(kPeer, L"m1", kGroup, out));
  // Sharing a web file uses the operator's forward call with two arguments, the file and the
  // receiver. Forwarding a message above uses the same name with three.
  EXPECT_EQ(1, mgr_.ShareFile(L"w4", kGroup, out));
  EXPECT_EQ(1, mgr_.UnshareFile(L"w5", {kPeer, kGroup}, out));
  EXPECT_EQ(1, mgr_.RenameFileByWebFileID(L"w6", L"new.txt", value));
  // The operator writes this value through the reference. It was still 0 after the rename without
  // an operator.
  EXPECT_EQ(77, value);
  EXPECT_EQ("out", U(out));
  // The complete list is compared, so it also shows that none of the calls made before the
  // operator was set has reached it, and that the later ones arrived in order.
  EXPECT_EQ((std::vector<std::string>{
                "GetAccountOption0200()", "FileOP_UploadFile(/p)", "FileOP_CancelUploadFile(r1,w1)",
                "FT_DownloadByWebFileID(w1,/save)", "PreviewDownload(w2)", "FileOP_DeleteFile(w3)",
                "FileOP_ForwardFileMsg(peer@orva.test,m1,team@conference.orva.test)",
                "FileOP_ForwardFileMsg(w4,team@conference.orva.test)",
                "FileOP_UnshareFile(w5,peer@orva.test,team@conference.orva.test)",
                "FileOP_RenameFileByWebFileID(w6,new.txt)"}),
            op_.calls);
  // DownloadFile was called twice with w1 but is logged once, because the call without an operator
  // writes no line.
  EXPECT_EQ(1u, log.count("INFO", "[MSGFileContentMgr::DownloadFile] download file:w1"));
  EXPECT_EQ(1u, log.count("INFO", "[MSGFileContentMgr::UnshareFile] unshare file:w5"));

  // The searches go to the messenger's searcher with the request's fields.
  FileSearchRequest r;
  r.sessionId = kGroup;
  r.sender = kPeer;
  r.keyword = L"plan";
  r.pageSize = 20;
  r.pageNum = 2;
  r.onlyImage = 1;
  Jvt::CStringW reqId;
  EXPECT_TRUE(mgr_.SearchAllFilesContent(r, &reqId));
  EXPECT_EQ("FileSearch_DoRequesetSearchAll(team@conference.orva.test,peer@orva.test,plan)", op_.calls.back());
  ASSERT_EQ(1u, op_.searches.size());
  EXPECT_EQ(20, op_.searches[0].pageSize);
  EXPECT_EQ(2, op_.searches[0].pageNumber);
  EXPECT_EQ(1u, log.count("INFO", "[MSGFileContentMgr::SearchAllFilesContent] session: team@conference.orva.test , "
                                  "sender: peer@orva.test , key word: plan , page num: 2 , page size: 20 , only img: "
                                  "true , only p2p: false , reqID: out"));
  // Searches depend on the web searcher and not on the file operator, which is still set at this
  // point. Without a searcher the call returns false.
  mgr_.provider->web->webSearcher = nullptr;
  EXPECT_FALSE(mgr_.SearchOwnedFilesContent(r, &reqId));
}

TEST_F(FileContentMgrTest, CopiesLeaveTheCachedFileAsItWas) {
  Local().AddWebFiles({WebRow(L"w1", 100)});
  IOrvaFile* cached = Local().webFileCache[L"w1"];
  cached->SetShareInfo(ShareInfo(L"w1", {kPeer}, 5));
  // Makes sure there is no download info, so that copying the file takes the path that logs its
  // absence.
  cached->SetDownloadInfo(nullptr);
  tqn::test::log_capture log;
  EXPECT_EQ(nullptr, mgr_.GetFileWithWebFileID(L"unknown"));
  // The manager hands out a copy, never the cached object. The caller owns the copy and must give
  // it back to DestroyFile.
  IOrvaFile* copy = mgr_.GetFileWithWebFileID(L"w1");
  ASSERT_NE(nullptr, copy);
  ASSERT_NE(cached, copy);
  EXPECT_EQ(1u, log.count("INFO", "no download info for file: w1"));
  copy->SetState(12);
  copy->SetFileName(L"changed.png");
  EXPECT_EQ(0, cached->GetState());
  EXPECT_EQ(Jvt::CStringW(L"w1.png"), cached->GetFileName());
  ASSERT_NE(nullptr, copy->shareInfo);
  // The share info is copied as well and not shared. Destroying the copy therefore cannot free the
  // info that the cached file still uses.
  EXPECT_NE(cached->shareInfo, copy->shareInfo);
  mgr_.DestroyFile(copy);  // the copy's own share info goes with it (LeakSanitizer)
  // A null file is allowed, so a caller can pass on the result of a failed lookup unchecked.
  mgr_.DestroyFile(nullptr);
  Local().AddMsgFiles({MsgRow(kPeer, L"m1", L"w1", 100)});
  IOrvaFile* msgCopy = mgr_.GetFileWithMessageID(kPeer, L"m1");
  ASSERT_NE(nullptr, msgCopy);
  EXPECT_EQ(L"m1", msgCopy->GetMessageId());
  mgr_.DestroyFile(msgCopy);
}

// The messages of the files, by message id.
class FileMessages final : public testing::MessageContainerStub {
 public:
  // The session is ignored: ids are unique within the test. The returned pointer still belongs to
  // byId, and an unknown id gives null.
  IOrvaMessage* GetMessage(const Jvt::CStringW&, const Jvt::CStringW& id) override {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second.get();
  }
  // Both lookups give the same answer, so the test does not depend on which of them the provider
  // uses.
  IOrvaMessage* FindMessage(const Jvt::CStringW& s, const Jvt::CStringW& id) override { return GetMessage(s, id); }
  IOrvaMessage* QueryMessageByServerTime(const Jvt::CStringW&, int64_t, int32_t) override { return nullptr; }
  IOrvaMessage* FindMessageByServerTime(const Jvt::CStringW&, int64_t) override { return nullptr; }
  IOrvaMessage* QueryMessageByXMPPGuid(const Jvt::CStringW&, const Jvt::CStringW&) override { return nullptr; }
  void SaveMessage(IOrvaMessage*) override {}
  void UpdateFileOfMessage(IOrvaFile*) override {}
  bool SetSessionText(const Jvt::CStringW&, const Jvt::CStringW&) override { return false; }
  bool GetSessionText(const Jvt::CStringW&, Jvt::CStringW&) override { return false; }
  std::map<Jvt::CStringW, std::unique_ptr<COrvaMessage>> byId;
};

TEST_F(FileContentMgrTest, FilesOfEncryptedMessagesCountButAreNotListed) {
  FileMessages messages;
  for (const wchar_t* id : {L"m1", L"m2", L"m3"}) messages.byId[id] = std::make_unique<COrvaMessage>(kPeer, nullptr, nullptr);
  // m1 has both the flag and a payload, m2 has neither, and m3 has the flag alone. Only the
  // combination keeps a file out of the list.
  messages.byId[L"m1"]->m_flags |= MessageFlag_E2E;
  messages.byId[L"m1"]->m_e2ePart.cipherText = L"sealed";
  messages.byId[L"m3"]->m_flags |= MessageFlag_E2E;  // no encrypted payload: listed
  Local().messageContainer = &messages;
  Local().AddMsgFiles({MsgRow(kPeer, L"m1", L"w1", 100), MsgRow(kPeer, L"m2", L"w2", 101), MsgRow(kPeer, L"m3", L"w3", 102)});
  SessionFileCriterion c;
  c.sessionId = kPeer;
  c.count = 3;  // enough with the encrypted one counted: no database (there is none) is asked
  c.fromTime = 1000;
  SetDefaultKindFilter(c.kindFilter);
  FileContentList out;
  ASSERT_TRUE(Local().QueryFilesData(c, out));
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ("w2", U(out[0].webFileId));
  EXPECT_EQ("w3", U(out[1].webFileId));
  // The container is a local of this test body and is gone before the manager, which is a member
  // of the fixture, so the provider must not keep pointing to it.
  Local().messageContainer = nullptr;
}

TEST(MSGFileInfoCheckerTest, GifByExtensionAndPlausibility) {
  MSGFileInfoChecker checker;
  struct Case {
    const wchar_t* path;
    bool gif;
  } cases[] = {{L"a.GIF", true}, {L"dir/b.gif", true}, {L"gif", false}, {L"a.gif.png", false}, {L"", false}};
  for (const Case& c : cases) EXPECT_EQ(c.gif, checker.IsGifFile(c.path)) << U(c.path);

  const std::string dir = tqn::test::tmp_path("gifs");
  ASSERT_EQ(0, tqn::test::sh("mkdir -p " + dir + " && convert-im6.q16 -size 1x1 xc:red " + dir + "/one.gif"));
  const std::string padded = dir + "/padded.gif";
  // The padded file is still a 1x1 GIF with a valid beginning, but it is filled up to 10240 bytes.
  // That is far too large for one pixel, so the size has to be judged against the picture and not
  // the header alone.
  ASSERT_EQ(0, tqn::test::sh("cp " + dir + "/one.gif " + padded + " && truncate -s 10240 " + padded));
  EXPECT_TRUE(checker.IsPlausibleGifFile(Jvt::CStringW(plat::text::utf8_to_wide(dir + "/one.gif"))));
  EXPECT_FALSE(checker.IsPlausibleGifFile(Jvt::CStringW(plat::text::utf8_to_wide(padded))));
  // No such file was made and its extension is not gif. The answer must be a plain false.
  EXPECT_FALSE(checker.IsPlausibleGifFile(Jvt::CStringW(plat::text::utf8_to_wide(dir + "/one.png"))));
}

}  // namespace file_content_mgr_test
}  // namespace ns_orva_messager
