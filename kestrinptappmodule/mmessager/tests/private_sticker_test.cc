// The private sticker manager with its sync service and transactions: the file content manager
// over the messenger data on a real database file, the messenger's sticker operations, the user
// interface's callback and the file-info sink as recording doubles, the host's log captured.
// Uploads and makes with their placeholders, the 8 MiB limit, discards, sends and downloads,
// the results the messenger core hands back from this client and from other devices, and a
// restart over the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/FileInfoSync.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"
#include "kestrinptappmodule/mmessager/PrivateStickerParts.h"
#include "kestrinptappmodule/mmessager/StickerTransactions.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "kestrinptappmodule/mmessager/testing/FileInfoSinkDouble.h"
#include "kestrinptappmodule/mmessager/testing/FileRows.h"
#include "kestrinptappmodule/sync/PrivateStickerSyncService.h"
#include "outside/jvt/testing.h"
#include "outside/websvc/file_list.h"

namespace ns_orva_messager {
namespace private_sticker_test {

using V = std::vector<std::string>;

constexpr int kStickerFamily = 25;  // the sticker rows of the record table
constexpr uint64_t kLimit = 8388608;  // 8 MiB

std::string U(const Jvt::CStringW& s) { return testing::DataModelFixture::U(s); }

std::string Describe(const std::vector<CodeTextPair>& stickers) {
  std::string out;
  for (const CodeTextPair& s : stickers) {
    out += (out.empty() ? "" : ",") + std::to_string(s.code) + ":" + U(s.text1);
  }
  return out;
}

CodeTextPair Sticker(const wchar_t* id, int32_t code = 0) {
  CodeTextPair s;
  s.code = code;
  s.text1 = id;
  return s;
}

// The messenger's sticker operations: each recorded; a started request answers "<op>-<n>".
class RecordingDelegate : public StickerOperationDelegate {
 public:
  int32_t StickerDelegate_Slot01(Jvt::CStringW&) override { return 0; }
  int32_t FileOP_ShareFile(const StickerItem_s& sticker, const Jvt::CStringW& receiver, Jvt::CStringW& out) override {
    return Start("Share(" + Item(sticker) + "," + U(receiver) + ")", "share", out);
  }
  int32_t UploadAndMakePrivateSticker(const Jvt::CStringW&, Jvt::CStringW& out) override {
    return Start("Upload", "up", out);
  }
  int32_t MakePrivateSticker(const Jvt::CStringW& fileId, Jvt::CStringW& out) override {
    return Start("Make(" + U(fileId) + ")", "mk", out);
  }
  int32_t DiscardPrivateSticker(const StickerItem_s& sticker, Jvt::CStringW& out) override {
    return Start("Discard(" + Item(sticker) + ")", "dc", out);
  }
  int32_t DownloadStickerFile(const StickerItem_s& sticker, const Jvt::CStringW& savePath, int32_t preview,
                              Jvt::CStringW& out) override {
    return Start("Download(" + Item(sticker) + "," + U(savePath) + "," + std::to_string(preview) + ")", "dl", out);
  }
  int32_t CancelStickerUpload(const Jvt::CStringW& requestId) override {
    calls.push_back("Cancel(" + U(requestId) + ")");
    return 1;
  }
  V calls;
  int32_t answer = 1;

 private:
  static std::string Item(const StickerItem_s& s) { return std::to_string(s.kind) + ":" + U(s.fileId); }
  int32_t Start(const std::string& call, const char* prefix, Jvt::CStringW& out) {
    calls.push_back(call);
    if (answer == 0) return 0;
    out = Jvt::CStringW(plat::text::utf8_to_wide(std::string(prefix) + "-" + std::to_string(calls.size())));
    return answer;
  }
};

class RecordingUI : public PrivateStickerUICallBack {
 public:
  void OnNewStickerUploaded(const Jvt::CStringW& id, int32_t result, const CodeTextPair& s) override {
    calls.push_back("Uploaded(" + U(id) + "," + std::to_string(result) + "," + Describe({s}) + ")");
  }
  void OnStickerSet(int32_t result, const Jvt::CStringW& source, const CodeTextPair& s) override {
    calls.push_back("Set(" + std::to_string(result) + "," + U(source) + "," + Describe({s}) + ")");
  }
  void OnStickerDiscarded(int32_t result, const CodeTextPair& s) override {
    calls.push_back("Discarded(" + std::to_string(result) + "," + Describe({s}) + ")");
  }
  void OnStickerSent(const Jvt::CStringW& id, int32_t result, const StickerSentTexts& t) override {
    calls.push_back("Sent(" + U(id) + "," + std::to_string(result) + "," + U(t.text1) + "," + U(t.text2) + ")");
  }
  void OnStickersChanged() override { calls.push_back("Changed"); }
  void OnStickerDownloaded(const Jvt::CStringW& id, int32_t result) override {
    calls.push_back("Downloaded(" + U(id) + "," + std::to_string(result) + ")");
  }
  void OnStickerNotice(const Jvt::CStringW& a, const Jvt::CStringW& b) override {
    calls.push_back("Notice(" + U(a) + "," + U(b) + ")");
  }
  V calls;
};

class Duplicate : public KV_webservice::IDuplicateFileResponse {
 public:
  Duplicate(const wchar_t* newId, const wchar_t* origId) : newId_(newId), origId_(origId) {}
  Jvt::CStringW GetNewFileID() const override { return newId_; }
  Jvt::CStringW GetOrigFileID() const override { return origId_; }

 private:
  Jvt::CStringW newId_, origId_;
};

FileTransferEventInfo Resp(int32_t source, int32_t kind, const wchar_t* requestId = L"", int32_t result = 0) {
  FileTransferEventInfo r;
  r.source = source;
  r.kind = kind;
  r.requestId = requestId;
  r.sticker.code = result;
  return r;
}

class StickerMgrTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    SetOrvaFileFactory(OrvaFileMakers());
    outside::jvt::testing::set_log_capture([this](int, const char* line) { logs_.emplace_back(line); });
  }
  void TearDown() override {
    mgr_.reset();
    if (files_) files_->provider->local->ClearCaches();
    files_.reset();
    outside::jvt::testing::set_log_capture(nullptr);
    DataModelFixture::TearDown();
  }
  // Signs me in on a file with web files w1 (a picture), big (8 MiB) and under (one byte less),
  // then makes the content manager and the sticker manager as the application does.
  void Begin() {
    Start([](DB* db) {
      orva_data::WebFileInfo_s w1 = testing::WebFileRow(L"w1", L"peer@orva.test", 100, 1, 1, L"png");
      orva_data::WebFileInfo_s big = testing::WebFileRow(L"big", L"peer@orva.test", 200, 1, 1, L"png");
      big.fileSize = kLimit;
      orva_data::WebFileInfo_s under = testing::WebFileRow(L"under", L"peer@orva.test", 300, 1, 1, L"png");
      under.fileSize = kLimit - 1;
      for (const auto& w : {w1, big, under}) ASSERT_TRUE(db->SaveWebFile(w));
    });
    files_ = std::make_unique<MSGFileContentMgr>();
    LocalFileContentProvider& local = *files_->provider->local;
    local.db = Db();
    local.fileInfoContainer = model_.get();
    local.messageContainer = model_.get();
    static_cast<FileInfoSyncUtil*>(files_->provider->web->syncMgr->delegate)->Attach(&infoSink_, myJid_, nullptr);
    mgr_ = NewManager();
  }
  std::unique_ptr<PrivateStickerMgrImp> NewManager() {
    auto mgr = std::make_unique<PrivateStickerMgrImp>();
    mgr->Init(files_.get());
    mgr->SetOperationDelegate(&delegate_);
    mgr->RegisterUICallBack(&ui_);
    return mgr;
  }
  std::string Stickers(int32_t* ret = nullptr) {
    std::vector<CodeTextPair> list;
    const int32_t r = mgr_->GetStickers(list);
    if (ret != nullptr) *ret = r;
    return Describe(list);
  }
  std::string StoreRows() {
    std::string out;
    for (const std::string& k : Keys(kStickerFamily)) out += (out.empty() ? "" : ",") + k;
    return out;
  }
  int Logged(const std::string& text) const {
    int n = 0;
    for (const std::string& l : logs_) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // A sparse file of `size` bytes in the test's own temp folder.
  std::string FileOf(uint64_t size, const char* name) {
    const std::filesystem::path p = std::filesystem::temp_directory_path() / name;
    { std::ofstream(p.string()); }
    std::filesystem::resize_file(p, size);
    return p.string();
  }
  ns_orva_syncer::PrivateStickerSyncService& Service() { return *mgr_->syncService; }
  // Makes w1 a sticker under `newId` as the messenger core reports the set.
  void MakeW1(const wchar_t* newId) {
    ASSERT_EQ(mgr_->MakePrivateSticker(L"w1"), 1);
    Duplicate answer(newId, L"w1");
    FileTransferEventInfo set = Resp(1, 3, L"mk-1");
    set.makeStickerResponse = &answer;
    mgr_->OnSetStickerResp(set);
  }

  std::vector<std::string> logs_;
  RecordingDelegate delegate_;
  RecordingUI ui_;
  testing::FileInfoSinkDouble infoSink_;
  std::unique_ptr<MSGFileContentMgr> files_;
  std::unique_ptr<PrivateStickerMgrImp> mgr_;
};

TEST_F(StickerMgrTest, PartsAreMadeAndDestroyedInTheirOrders) {
  {
    PrivateStickerMgrImp mgr;
    EXPECT_NE(mgr.GetSyncService(), nullptr);
  }
  V life;
  for (const std::string& l : logs_) {
    const auto at = l.find(" -this-:");
    if (at != std::string::npos && l.find("ns_orva_messager::") != std::string::npos) {
      life.push_back(l.substr(l.find("ns_orva_messager::") + 18, at - l.find("ns_orva_messager::") - 18));
    }
  }
  EXPECT_EQ(life, (V{"FakeStickerMgr::FakeStickerMgr", "FakeStickerProvider::FakeStickerProvider",
                     "StickerRequestTracker::StickerRequestTracker", "StickerReqFilter::StickerReqFilter",
                     "PrivateStickerMgrImp::PrivateStickerMgrImp", "PrivateStickerMgrImp::~PrivateStickerMgrImp",
                     "FakeStickerMgr::~FakeStickerMgr", "FakeStickerProvider::~FakeStickerProvider",
                     "StickerRequestTracker::~StickerRequestTracker", "StickerReqFilter::~StickerReqFilter"}));
}

TEST_F(StickerMgrTest, AnUploadShowsAPlaceholderUntilItsResultAddsTheNewSticker) {
  Begin();
  ASSERT_EQ(Stickers(), "");
  FileTransferEventInfo other = Resp(2, 3);
  other.syncSticker = Sticker(L"s0");
  mgr_->OnSetStickerResp(other);
  ui_.calls.clear();
  Jvt::CStringW req;
  const std::string under = FileOf(kLimit - 1, "under.png");
  EXPECT_EQ(mgr_->UploadAndMakePrivateSticker(Jvt::CStringW(plat::text::utf8_to_wide(under)), req), 1);
  EXPECT_EQ(U(req), "up-1");
  std::vector<CodeTextPair> list;
  ASSERT_EQ(mgr_->GetStickers(list), 1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Describe({list[0]}), "0:s0");
  EXPECT_EQ(list.back().code, 1);
  EXPECT_EQ(U(list.back().text2), under);
  EXPECT_EQ(mgr_->requestTracker->size(), 1u);
  EXPECT_EQ(ui_.calls, V{"Changed"});

  // Exactly 8 MiB is refused and starts nothing.
  const std::string at = FileOf(kLimit, "at.png");
  EXPECT_EQ(mgr_->UploadAndMakePrivateSticker(Jvt::CStringW(plat::text::utf8_to_wide(at)), req), 5);
  EXPECT_EQ(Logged("[PrivateStickerMgrImp::UploadAndMakePrivateSticker] file size exceeds limit: "), 1);
  EXPECT_EQ(delegate_.calls, V{"Upload"});
  Jvt::CStringW none;
  EXPECT_EQ(mgr_->UploadAndMakePrivateSticker(L"", none), 0);

  // The result: the placeholder goes, the new sticker comes through the service.
  ui_.calls.clear();
  FileTransferEventInfo result = Resp(1, 2, L"up-1");
  result.newSticker = Sticker(L"new-up");
  mgr_->OnUploadStickerResp(result);
  EXPECT_EQ(Stickers(), "0:s0,0:new-up");
  EXPECT_EQ(StoreRows(), "new-up,s0");
  EXPECT_EQ(mgr_->requestTracker->size(), 0u);
  EXPECT_EQ(ui_.calls, (V{"Changed", "Uploaded(up-1,0,0:new-up)"}));
}

TEST_F(StickerMgrTest, MakingAWebFileAStickerRunsOneWriteAndTheSetResultReplacesItsPlaceholder) {
  Begin();
  ASSERT_EQ(Stickers(), "");
  EXPECT_EQ(mgr_->MakePrivateSticker(L"w1"), 1);
  EXPECT_EQ(Logged("ns_orva_messager::WriteTransaction::WriteTransaction"), 1);
  EXPECT_EQ(Logged("ns_orva_messager::WriteTransaction::~WriteTransaction"), 1);
  // One Add of kind 1 with the web file id, stored at once: the set request and its placeholder.
  EXPECT_EQ(delegate_.calls, V{"Make(w1)"});
  EXPECT_EQ(Stickers(), "2:w1");
  ASSERT_EQ(Service().data()->added.size(), 1u);
  EXPECT_EQ(U(Service().data()->added[0]), "w1");
  EXPECT_EQ(mgr_->MakePrivateSticker(L"w1"), 2);
  EXPECT_EQ(Logged("[PrivateStickerMgrImp::MakePrivateSticker] already a fake sticker for file: w1"), 1);

  // The source's download information is there to be copied.
  ASSERT_NE(model_->GetFileDownloadInfo(L"w1"), nullptr);
  ui_.calls.clear();
  Duplicate answer(L"w1s", L"w1");
  FileTransferEventInfo set = Resp(1, 3, L"mk-1");
  set.makeStickerResponse = &answer;
  mgr_->OnSetStickerResp(set);
  EXPECT_EQ(Stickers(), "0:w1s");
  EXPECT_EQ(StoreRows(), "w1s");
  EXPECT_TRUE(Service().data()->added.empty());
  EXPECT_EQ(ui_.calls, (V{"Changed", "Set(0,w1,0:w1s)"}));
  EXPECT_NE(model_->GetFileDownloadInfo(L"w1s"), nullptr);  // duplicated in the data model
  ASSERT_FALSE(infoSink_.sent.empty());
  EXPECT_EQ(infoSink_.sent.back().action, 23);
  EXPECT_EQ(U(infoSink_.sent.back().fileId), "w1s");

  // Now a private sticker; 8 MiB is too large; an unknown file passes the size check.
  EXPECT_EQ(mgr_->MakePrivateSticker(L"w1s"), 2);
  EXPECT_EQ(Logged("[PrivateStickerMgrImp::MakePrivateSticker] already a private sticker for file: w1s"), 1);
  EXPECT_EQ(mgr_->MakePrivateSticker(L"big"), 5);
  EXPECT_EQ(Logged("[PrivateStickerMgrImp::MakePrivateSticker] file size is :8388608 for file: big, exceeds limit."), 1);
  EXPECT_EQ(mgr_->MakePrivateSticker(L"under"), 1);
  EXPECT_EQ(mgr_->MakePrivateSticker(L"nowhere"), 1);
  EXPECT_EQ(Logged("[WriteTransaction::Work] no files to work on."), 1);
  EXPECT_EQ(mgr_->MakePrivateSticker(L""), 0);
}

TEST_F(StickerMgrTest, DiscardsOfPlaceholdersUnknownAndPrivateStickers) {
  Begin();
  MakeW1(L"w1s");
  ASSERT_EQ(Stickers(), "0:w1s");
  delegate_.calls.clear();
  ui_.calls.clear();

  // A placeholder only: 3. An unknown sticker: the delete runs, nothing to work on, 1.
  Jvt::CStringW makeId;
  ASSERT_EQ(mgr_->SetPrivateSticker(L"under", makeId), 1);
  EXPECT_EQ(mgr_->DiscardPrivateSticker(Sticker(L"under", 2)), 3);
  EXPECT_EQ(Logged("[PrivateStickerMgrImp::DiscardPrivateSticker] sticker not found: under"), 1);
  EXPECT_EQ(mgr_->DiscardPrivateSticker(Sticker(L"ghost")), 1);
  EXPECT_EQ(Logged("[WriteTransaction::Work] no files to work on."), 1);

  // A private sticker whose file the content manager knows: its discard goes out.
  ASSERT_NE(model_->GetWebFileByID(L"w1s"), nullptr);
  EXPECT_EQ(mgr_->DiscardPrivateSticker(Sticker(L"w1s")), 1);
  EXPECT_EQ(delegate_.calls, (V{"Make(under)", "Discard(0:w1s)"}));
  EXPECT_EQ(Stickers(), "2:under");
  // Its result removes it from the store and tells the user interface.
  FileTransferEventInfo discarded = Resp(1, 4, L"dc-2");
  discarded.sticker.text1 = L"w1s";
  mgr_->OnDiscardStickerResp(discarded);
  EXPECT_EQ(StoreRows(), "");
  EXPECT_EQ(ui_.calls.back(), "Discarded(0,0:w1s)");
}

TEST_F(StickerMgrTest, DiscardingAnUploadingPlaceholderCancelsItsUpload) {
  Begin();
  ASSERT_EQ(Stickers(), "");
  Jvt::CStringW req;
  ASSERT_EQ(mgr_->UploadAndMakePrivateSticker(Jvt::CStringW(plat::text::utf8_to_wide(FileOf(10, "a.png"))), req), 1);
  std::vector<CodeTextPair> list;
  mgr_->GetStickers(list);
  ASSERT_EQ(list.size(), 1u);
  Jvt::CStringW discardId;
  EXPECT_EQ(mgr_->SetDiscardSticker(list[0], discardId), 1);
  EXPECT_EQ(delegate_.calls, (V{"Upload", "Cancel(up-1)"}));
  EXPECT_EQ(Stickers(), "");
}

TEST_F(StickerMgrTest, SendingAPlaceholderIsAllowedDownloadingOneIsNot) {
  Begin();
  MakeW1(L"w1s");
  Jvt::CStringW out;
  ASSERT_EQ(mgr_->SetPrivateSticker(L"under", out), 1);
  delegate_.calls.clear();
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t answer;
    const char* delegateCall;  // null: none
  };
  const Case cases[] = {
      {"send placeholder", [&] { return mgr_->SendSticker(Sticker(L"under", 2), L"bob@h", out); }, 1, "Share(2:under,bob@h)"},
      {"send sticker", [&] { return mgr_->SendSticker(Sticker(L"w1s"), L"bob@h", out); }, 1, "Share(0:w1s,bob@h)"},
      {"send unknown", [&] { return mgr_->SendSticker(Sticker(L"ghost"), L"bob@h", out); }, 3, nullptr},
      {"send nowhere", [&] { return mgr_->SendSticker(Sticker(L"w1s"), L"", out); }, 0, nullptr},
      {"download placeholder", [&] { return mgr_->DownloadSticker(Sticker(L"under", 2), L"/d/x.png", out); }, 3, nullptr},
      {"download sticker", [&] { return mgr_->DownloadSticker(Sticker(L"w1s"), L"/d/x.png", out); }, 1, "Download(0:w1s,/d/x.png,0)"},
      {"preview sticker", [&] { return mgr_->DownloadStickerPreview(Sticker(L"w1s"), out); }, 1, "Download(0:w1s,,1)"},
      {"preview placeholder", [&] { return mgr_->DownloadStickerPreview(Sticker(L"under", 2), out); }, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delegate_.calls.clear();
    EXPECT_EQ(c.call(), c.answer);
    EXPECT_EQ(delegate_.calls, c.delegateCall != nullptr ? V{c.delegateCall} : V{});
  }
  EXPECT_EQ(Logged("[PrivateStickerMgrImp::SendSticker] NOT a sticker."), 1);
  EXPECT_EQ(Logged("[PrivateStickerMgrImp::DownloadSticker] NOT a sticker."), 1);
  EXPECT_EQ(Logged("[PrivateStickerMgrImp::DownloadStickerPreview] NOT a sticker."), 1);
  // A delegate that starts nothing answers 0.
  delegate_.answer = 0;
  EXPECT_EQ(mgr_->DownloadSticker(Sticker(L"w1s"), L"/d/x.png", out), 0);
}

TEST_F(StickerMgrTest, ChangesFromAnotherDeviceAreAppliedAsServerChanges) {
  Begin();
  MakeW1(L"w1s");
  delegate_.calls.clear();
  ui_.calls.clear();
  FileTransferEventInfo set = Resp(2, 3);
  set.syncSticker = Sticker(L"other");
  mgr_->OnSetStickerResp(set);
  EXPECT_EQ(Stickers(), "0:w1s,0:other");
  EXPECT_EQ(StoreRows(), "other,w1s");  // by key
  FileTransferEventInfo discard = Resp(2, 4);
  discard.syncSticker = Sticker(L"w1s");
  mgr_->OnDiscardStickerResp(discard);
  EXPECT_EQ(Stickers(), "0:other");
  EXPECT_EQ(StoreRows(), "other");
  // No store follows from them, and the user interface only refreshes.
  EXPECT_FALSE(Service().data()->HasPendingChanges());
  EXPECT_TRUE(delegate_.calls.empty());
  EXPECT_EQ(ui_.calls, (V{"Changed", "Changed"}));

  // Results from sync of sends and downloads reach no callback; local ones do.
  ui_.calls.clear();
  mgr_->OnDownloadStickerResp(Resp(2, 6, L"dl-1"));
  mgr_->OnDownloadStickerResp(Resp(2, 7, L"dl-2"));
  mgr_->OnSendStickerResp(Resp(2, 5, L"share-3"));
  EXPECT_TRUE(ui_.calls.empty());
  mgr_->OnDownloadStickerResp(Resp(1, 7, L"dl-4", 9));
  FileTransferEventInfo sent = Resp(1, 5, L"share-5");
  sent.text1 = L"a";
  sent.text2 = L"b";
  mgr_->OnSendStickerResp(sent);
  mgr_->OnStickerNoticeTexts(L"n1", L"");
  mgr_->OnStickerNoticeTexts(L"n1", L"n2");
  // A response without a kind or source is not taken.
  mgr_->OnFetchStickersResp(Resp(0, 1));
  mgr_->OnDownloadStickerResp(Resp(1, 0));
  EXPECT_EQ(ui_.calls, (V{"Downloaded(dl-4,9)", "Sent(share-5,0,a,b)", "Notice(n1,n2)"}));
  EXPECT_EQ(Logged("[ReadTransaction::HandleDownloadResult] source sync."), 2);
  EXPECT_EQ(Logged("[ReadTransaction::HandleSendSticker] source sync."), 1);
}

TEST_F(StickerMgrTest, AFetchResultReplacesTheListAndTheListSurvivesARestart) {
  Begin();
  ASSERT_EQ(Stickers(), "");
  EXPECT_EQ(Service().SyncIfDue(), 1);  // the first fetch: the content manager's query of my stickers
  ASSERT_FALSE(infoSink_.sent.empty());
  EXPECT_EQ(infoSink_.sent.back().action, 4);
  FileTransferEventInfo fetched = Resp(1, 1, L"req-1");
  fetched.stickers = {Sticker(L"s2"), Sticker(L"s1"), Sticker(L"s2")};
  ui_.calls.clear();
  mgr_->OnFetchStickersResp(fetched);
  EXPECT_EQ(Stickers(), "0:s1,0:s2");
  EXPECT_EQ(StoreRows(), "s1,s2");
  EXPECT_EQ(ui_.calls, V{"Changed"});

  // A new manager over the same database file holds the same list.
  mgr_ = NewManager();
  EXPECT_EQ(Stickers(), "0:s1,0:s2");
}

TEST_F(StickerMgrTest, WithoutAnEntityGetStickersAnswersZeroAndKeepsTheCallersList) {
  Begin();
  PrivateStickerMgrImp unbound;  // never bound to a database: no entity
  Jvt::CStringW out;
  unbound.SetOperationDelegate(&delegate_);
  ASSERT_EQ(unbound.SetPrivateSticker(L"w1", out), 1);  // a placeholder exists
  std::vector<CodeTextPair> list{Sticker(L"keep")};
  EXPECT_EQ(unbound.GetStickers(list), 0);
  EXPECT_EQ(Describe(list), "0:keep");
}

TEST_F(StickerMgrTest, ASetWithoutItsDuplicateResponseRemovesNoPlaceholder) {
  Begin();
  ASSERT_EQ(mgr_->MakePrivateSticker(L"w1"), 1);
  ui_.calls.clear();
  {
    const ReadTransaction t(Resp(1, 3, L"mk-1"), mgr_->syncService, files_.get(), &ui_, mgr_->fakeStickers);
    EXPECT_EQ(t.result(), 0);
  }
  EXPECT_EQ(Logged("[ReadTransaction::HandleSetSticker] _duplicate_resp is NULL."), 1);
  EXPECT_EQ(Stickers(), "2:w1");
  EXPECT_TRUE(ui_.calls.empty());
  // A response without kind or source is not valid; another source of kind 3 does nothing.
  {
    const ReadTransaction t(Resp(1, 0), mgr_->syncService, files_.get(), &ui_, mgr_->fakeStickers);
    EXPECT_EQ(t.result(), 0);
    const ReadTransaction u(Resp(3, 3), mgr_->syncService, files_.get(), &ui_, mgr_->fakeStickers);
    EXPECT_EQ(u.result(), 0);
  }
  EXPECT_EQ(Logged("[ReadTransaction::Work] resp NOT valid."), 1);
  EXPECT_EQ(Stickers(), "2:w1");
}

TEST_F(StickerMgrTest, AWriteForAnUnknownWebFileChangesNothing) {
  Begin();
  ASSERT_EQ(Stickers(), "");
  {
    const WriteTransaction t({Jvt::CStringW(L"nowhere")}, ns_orva_syncer::Add, files_.get(), mgr_->syncService);
    EXPECT_EQ(t.result(), 1);
  }
  EXPECT_EQ(Logged("[WriteTransaction::Work] no files to work on."), 1);
  EXPECT_FALSE(Service().data()->HasPendingChanges());
  EXPECT_TRUE(delegate_.calls.empty());
  {
    const WriteTransaction t({Jvt::CStringW(L"w1")}, ns_orva_syncer::Add, files_.get(), nullptr);
    EXPECT_EQ(t.result(), 0);
  }
}

}  // namespace private_sticker_test
}  // namespace ns_orva_messager
