// The web file list in step with the server: the file-info sync's requests through the
// web-service stand-in's file interface (its call log holds each record in field order), the
// answers stored in the real messenger data and database and reported per kind, failures,
// attachment-info requests, unshares and the clean-up of files nobody shares with me any more.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/FileInfoSync.h"
#include "kestrinptappmodule/mmessager/WebFileContentProvider.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/PrivateStickerMgrImp.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/websvc/file_list.h"
#include "outside/websvc/tests/download_result_sink.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace service_files_sync {

using M = MessengerMember;
using outside::websvc::Script;

// Both helpers pass their text on as a zero-terminated string, so whatever follows an embedded
// zero character would be dropped. The ids and JIDs used here contain none.
std::string U(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.GetString()); }
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }

// SetUp stores this as the erase time, and it comes back as the last field of most list requests.
// It is later than kMyNotesStart, so the row of kind 5 with my own JID proves that the notes'
// start replaces the erase time: taking the later of the two would give 1600000000000 there.
constexpr int64_t kEraseTime = 1600000000000;
constexpr int64_t kMyNotesStart = 1530460800000;

// The sticker manager's place: only the sticker-list answers matter here.
class StickerFetches : public StickerOperationCallBack {
 public:
  // Keeps a copy of the event, so a test can read it after the messenger's call has returned. The
  // other answers are ignored, which means events counts sticker-list answers only.
  void OnFetchStickersResp(const FileTransferEventInfo& e) override { events.push_back(e); }
  void OnUploadStickerResp(const FileTransferEventInfo&) override {}
  void OnSetStickerResp(const FileTransferEventInfo&) override {}
  void OnDiscardStickerResp(const FileTransferEventInfo&) override {}
  void OnSendStickerResp(const FileTransferEventInfo&) override {}
  void OnDownloadStickerResp(const FileTransferEventInfo&) override {}
  void OnStickerNoticeTexts(const Jvt::CStringW&, const Jvt::CStringW&) override {}
  std::vector<FileTransferEventInfo> events;
};

// Runs the real messenger against the scripted file interface, with a sticker listener attached
// and a known erase time. Tests either send requests and read the script's call log, or hand
// answers straight to the messenger and compare the user interface's events, the data in memory
// and the database rows.
class FilesSyncTest : public testing::ServiceLayerFixture {
 protected:
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    web = &UseWebService();
    // The messenger reports list answers, even those meant for the user interface, only while a
    // sticker listener is set. Without this line the event checks of the tests below would find
    // nothing.
    messenger().SetPrivateStickerListener(&stickers);
    messenger().member_as<OutdatedHistoryData>(M::OutdatedHistoryData)->StoreEraseTime(kEraseTime, Jvt::Time());
    Jvt::CStringW jid;
    // Only the account text is kept from this call. Account() needs its length to predict how the
    // call log prints that field.
    messenger().GetMyJidAndToken(jid, account);
    // Comes last, so that calls made while the fixture was being set up do not count in a test's
    // expectations.
    web->script().ClearCalls();
  }
  void TearDown() override {
    // The listener is a member of this fixture and the messenger was given its plain address, so
    // it is detached before the base class takes its own things down.
    messenger().SetPrivateStickerListener(nullptr);
    ServiceLayerFixture::TearDown();
  }
  std::vector<std::string> Logged() const {
    std::vector<std::string> out;
    for (const Script::call& c : web->script().Calls()) out.push_back(c.op + " " + c.args);
    return out;
  }
  std::string Me() const { return U(me_->jid); }
  // The call log shows the account as a length instead of its text: a value of length 5 is
  // expected as "<5 bytes>".
  std::string Account() const { return "<" + std::to_string(account.GetLength()) + " bytes>"; }
  // Builds one record of a server answer. The name follows from the id, so "a0" is listed as
  // "a0.png"; each number in codes becomes one attribute with an empty text.
  static FileInfo Listed(const std::string& id, const std::string& owner,
                         std::vector<FileInfoShare_s> shares = {}, std::vector<int32_t> codes = {}) {
    FileInfo f;
    f.webFileId = W(id);
    f.fileOwner = W(owner);
    f.fileName = W(id + ".png");
    f.extension = L"png";
    f.fileSize = 12;
    f.createTime = 1700000000000;
    f.shares = std::move(shares);
    for (int32_t c : codes) f.attributes.push_back({L"", c});
    return f;
  }
  // A web file of the database with its share actions (sharee, time).
  void StoreWebFile(const std::string& id, const std::string& owner,
                    const std::vector<std::pair<std::string, int64_t>>& shares) {
    // The objects are put together from the inside out: actions into the share info, the info into
    // the file, and the file into the data last. AddWebFile is the one call that stores anything
    // here, so the shares have to be in place before it. Nothing is deleted here; each object is
    // handed to its holder.
    auto* file = new COrvaRawFile(Jvt::CStringW());
    file->SetWebFileId(W(id));
    file->SetOwnerJid(W(owner));
    file->SetFileName(W(id + ".txt"));
    auto* info = new COrvaFileShareInfo;
    // Created even when shares is empty. Such a file has share info that lists nobody, which
    // differs from a file whose share info is null.
    info->SetFileID(W(id));
    for (const auto& [sharee, time] : shares) {
      auto* a = new COrvaFileShareAction;
      a->SetFileId(W(id));
      a->SetSharee(W(sharee));
      a->SetShareTime(time);
      info->AddShareAction(a);
    }
    file->SetShareInfo(info);
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would run
    // on without the file.
    ASSERT_TRUE(data()->AddWebFile(file));
  }
  // Asks the database itself and not the data in memory. A row counts only if the query reports
  // success and also filled in the id.
  bool InDatabase(const std::string& id) {
    orva_data::WebFileInfo_s row;
    return Db()->QueryWebFile(W(id), &row) != 0 && !row.webFileId.IsEmpty();
  }

  // Points at the web service the base fixture hands out in SetUp; it is not deleted here.
  outside::websvc::WebService* web = nullptr;
  StickerFetches stickers;
  Jvt::CStringW account;
};

// Each kind's requirement, request and lower time bound, through the file interface.
TEST_F(FilesSyncTest, EachKindSendsItsRequestWithItsFieldsAndLowerBound) {
  struct Row {
    int32_t kind;
    std::string target, secondText, fileId;
    std::string create;  // "" : refused, nothing created
  };
  const std::string mine = Me();
  // The part the list requests share: count, start time and extensions. The request is given png
  // before gif and the log is expected to show gif,png, so the extensions come out sorted and not
  // in the order given.
  const std::string list = "|30,1700000000000|gif,png|";
  // Kind 0 is refused without the second text, kinds 2 and 5 without a target, and 1024 although
  // every text is filled. Kind 2 puts its target into two fields, 3 and 5 into the second of them
  // only. Kind 4 has the lower bound 0, so the erase time does not limit it. Kinds 20 and 23 send
  // the file id alone.
  const std::vector<Row> rows = {
      {0, "", "", "", ""},
      {0, "", mine, "", "CreateListFileInfoRequest 0|" + mine + "|" + Account() + "||" + list + std::to_string(kEraseTime)},
      {1, "", "", "", "CreateListFileInfoRequest 1|" + mine + "|" + Account() + "||" + list + std::to_string(kEraseTime)},
      {2, "", "", "", ""},
      {2, "s2@h", "", "",
       "CreateListFileInfoRequest 2|" + mine + "|" + Account() + "|s2@h|s2@h" + list + std::to_string(kEraseTime)},
      {3, "o@h", "", "", "CreateListFileInfoRequest 3|" + mine + "|" + Account() + "||o@h" + list + std::to_string(kEraseTime)},
      {4, "", "", "", "CreateListFileInfoRequest 4|" + mine + "|" + Account() + "||" + list + "0"},
      {5, "", "", "", ""},
      {5, "s5@h", "", "", "CreateListFileInfoRequest 5|" + mine + "|" + Account() + "||s5@h" + list + std::to_string(kEraseTime)},
      {5, mine, "", "", "CreateListFileInfoRequest 5|" + mine + "|" + Account() + "||" + mine + list + std::to_string(kMyNotesStart)},
      {20, "", "", "wf-20", "CreateListFileByIDRequest wf-20"},
      {23, "", "", "wf-23", "CreateListFileByIDRequest wf-23"},
      {1024, "x@h", mine, "wf", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.kind) + " target " + r.target + " second " + r.secondText);
    // Cleared for each row, so that logged[0] and logged[1] below belong to this row's request.
    web->script().ClearCalls();
    FileInfoRequest_s request;
    request.action = r.kind;
    request.target = W(r.target);
    // Just the rows of kind 0 and 1024 fill this. The other kinds leave it empty and their
    // requests still carry my JID, which the messenger therefore supplies itself.
    request.myJid = W(r.secondText);
    request.fileId = W(r.fileId);
    request.count = 30;
    request.fromTime = 1700000000000;
    request.extensions = {L"png", L"gif"};
    Jvt::CStringW id;
    const int32_t sent = static_cast<FileInfoSyncDataSink&>(messenger()).FileInfo_DoRequest(request, id);
    const std::vector<std::string> logged = Logged();
    // A refused kind answers 0 before the interface is touched: the log holds not even an attempt
    // to create a request.
    if (r.create.empty()) {
      EXPECT_EQ(0, sent);
      EXPECT_TRUE(logged.empty());
      continue;
    }
    EXPECT_EQ(1, sent);
    EXPECT_FALSE(id.IsEmpty());
    // One call creates the request and the next sends it. The second is compared by its beginning
    // only; rfind with position 0 tests for a prefix.
    ASSERT_EQ(2u, logged.size());
    EXPECT_EQ(r.create, logged[0]);
    EXPECT_EQ(0u, logged[1].rfind("SendFileRequest List", 0)) << logged[1];
    // Counts requests that were created and are still open. Sending must leave none behind.
    EXPECT_EQ(0u, web->OpenFileRequests());
  }
}

// Takes the road away from its far end to its near end: first creation is refused, then the file
// interface is absent, then the application. Nothing is put back between the stages, so each new
// log line also shows that the nearer check comes before the farther one. Each line is expected
// once in the whole test, as every stage adds its own text to the same log.
TEST_F(FilesSyncTest, RequestsWithoutTheApplicationTheModuleOrACreatedRequestLogAndSendNothing) {
  FileInfoRequest_s list;
  list.action = 1;
  FileInfoRequest_s one;
  one.action = 21;
  one.fileId = L"wf-1";
  Jvt::CStringW id;
  auto& sink = static_cast<FileInfoSyncDataSink&>(messenger());
  const Script::rule refused = testing::RefusedRule();
  web->script().On("CreateListFileInfoRequest", refused);
  web->script().On("CreateListFileByIDRequest", refused);
  web->script().On("CreateListFileAttachInfoRequest", refused);
  EXPECT_EQ(0, sink.FileInfo_DoRequest(list, id));
  EXPECT_EQ(0, sink.FileInfo_DoRequest(one, id));
  EXPECT_EQ(0, messenger().SyncFileAttachInfoByID(L"wf-1", id));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::FileInfo_DoRequest] CreateListFileInfoRequest failed."));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::FileInfo_DoRequest] CreateListFileByIDRequest failed."));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::SyncFileAttachInfoByID] CreateListFileAttachInfoRequest failed."));

  // The refusing rules are still set, yet the expected line is now the one about the web service:
  // the interface is looked up before a request is created.
  web->SetFileWebAPIPresent(false);
  EXPECT_EQ(0, sink.FileInfo_DoRequest(list, id));
  EXPECT_EQ(0, messenger().SyncFileAttachInfoByID(L"wf-1", id));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::FileInfo_DoRequest] GetKVWebService failed."));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::SyncFileAttachInfoByID] GetKVWebService failed."));
  // From here on the messenger finds no application, which it checks before it asks for the web
  // service.
  PTApp_SetServicesTestOverride(false, nullptr, nullptr);
  EXPECT_EQ(0, sink.FileInfo_DoRequest(list, id));
  EXPECT_EQ(0, messenger().SyncFileAttachInfoByID(L"wf-1", id));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::FileInfo_DoRequest] CKVPTApp::GetInstanc() return NULL."));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::SyncFileAttachInfoByID] CKVPTApp::GetInstanc() return NULL."));
  // Covers all stages together: no failed attempt may leave a created request open.
  EXPECT_EQ(0u, web->OpenFileRequests());
}

// Answers: every kind's event with the stored files' ids and the paging words, the sticker
// list's event, and the one-file events only for one plain result.
TEST_F(FilesSyncTest, AnswersAreStoredAndReportedByKind) {
  struct Row {
    int32_t kind;
    std::vector<FileInfo> files;
    std::string event;  // "" none
    std::vector<std::string> ids;
  };
  const std::string mine = Me();
  // Kind 3 has no files and still reports, with an empty id list. Among the one-file kinds only 20
  // gives an event here: 21 brings a file with an attribute, 22 brings two files, and 23 gives
  // none even for a single plain file.
  const std::vector<Row> rows = {
      {0, {Listed("a0", mine), Listed("b0", "o@h", {{L"s@h", 5}})}, "NotifyWebFileListResult", {"a0", "b0"}},
      {1, {Listed("a1", "o@h")}, "NotifyWebFileListResult", {"a1"}},
      {2, {Listed("a2", "o@h", {{L"s2@h", 5}})}, "NotifySessionWebFileListResult", {"a2"}},
      {3, {}, "NotifyWebFileListResult", {}},
      {5, {Listed("a5", "o@h", {{L"s5@h", 5}})}, "NotifySessionWebFileListResult", {"a5"}},
      {20, {Listed("a20", "o@h")}, "NotifyWebFileInfoResult", {"a20"}},
      {21, {Listed("a21", "o@h", {}, {5})}, "", {}},
      {22, {Listed("a22", "o@h"), Listed("b22", "o@h")}, "", {}},
      {23, {Listed("a23", "o@h")}, "", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    me().ui.calls.clear();
    me().ui.webFileEvents.clear();
    FileInfoRequest_s request;
    request.action = r.kind;
    // Kinds 2 and 5 ask about one session, and the files of their rows are shared with that same
    // session.
    request.target = r.kind == 2 ? L"s2@h" : r.kind == 5 ? L"s5@h" : L"";
    request.count = 30;
    request.fromTime = 1700000000000;
    // The last argument, 77, is the paging value of the answer; it must reappear as the third
    // number of the event, behind the request's count and start time.
    EXPECT_EQ(1, static_cast<FileInfoSyncDataSink&>(messenger()).FileInfo_ProcessResponse(request, r.files, 77));
    // Checked before the event, because the files have to be stored for the kinds that report
    // nothing as well.
    for (const FileInfo& f : r.files) EXPECT_TRUE(InDatabase(U(f.webFileId))) << U(f.webFileId);
    if (r.event.empty()) {
      EXPECT_TRUE(me().ui.webFileEvents.empty());
      continue;
    }
    // Compares the whole call list, so a second or a different notification fails as well as a
    // lacking one.
    ASSERT_EQ(std::vector<std::string>{r.event}, me().ui.calls);
    const auto& e = me().ui.webFileEvents.front();
    std::vector<std::string> ids;
    for (const Jvt::CStringW& id : e.fileIds) ids.push_back(U(id));
    EXPECT_EQ(r.ids, ids);
    EXPECT_EQ(r.kind, e.kind);
    // The paging numbers and the session are compared for the list kinds only; for kind 20 the id
    // and the kind are enough.
    if (r.kind < 20) {
      EXPECT_EQ((std::vector<int64_t>{30, 1700000000000, 77, 0}), e.numbers);
      EXPECT_EQ(U(request.target), U(e.sessionId));
    }
  }
  // Kind 4 goes to the sticker manager: {1, 1, request text, one entry per file, error 0}.
  FileInfoRequest_s request;
  request.action = 4;
  request.requestId = L"stickers-1";
  me().ui.calls.clear();
  static_cast<FileInfoSyncDataSink&>(messenger()).FileInfo_ProcessResponse(
      request, {Listed("s1", "o@h"), Listed("s2", "o@h")}, 0);
  ASSERT_EQ(1u, stickers.events.size());
  const FileTransferEventInfo& e = stickers.events.front();
  EXPECT_EQ(1, e.source);
  EXPECT_EQ(1, e.kind);
  EXPECT_EQ(L"stickers-1", e.requestId);
  EXPECT_EQ(0, e.sticker.code);
  ASSERT_EQ(2u, e.stickers.size());
  EXPECT_EQ(L"s1", e.stickers[0].text1);
  EXPECT_EQ(L"s2", e.stickers[1].text1);
  EXPECT_TRUE(me().ui.calls.empty());
  // Without the sticker manager nothing is reported, but the answer is stored.
  messenger().SetPrivateStickerListener(nullptr);
  // Kind 1 was reported to the user interface in the loop above. With the listener gone the same
  // kind is silent, so the listener decides about these events too.
  request.action = 1;
  static_cast<FileInfoSyncDataSink&>(messenger()).FileInfo_ProcessResponse(request, {Listed("quiet", "o@h")}, 0);
  EXPECT_TRUE(me().ui.calls.empty());
  EXPECT_TRUE(InDatabase("quiet"));
}

// Attribute code n sets bit n-1 of the file's kind word: 1, 2 and 7 give 0x01 + 0x02 + 0x40 =
// 0x43. Code 11 does not follow that pattern: the file listed with 2 and 11 ends with 0x80 alone,
// so the bit of code 2 is not kept either.
TEST_F(FilesSyncTest, AttributeKindsBecomeTypeBitsAndACloudDriveFileAsksItsAttachments) {
  auto& sink = static_cast<FileInfoSyncDataSink&>(messenger());
  FileInfoRequest_s request;
  request.action = 1;
  sink.FileInfo_ProcessResponse(request, {Listed("bits", "o@h", {}, {1, 2, 7}), Listed("drive", "o@h", {}, {2, 11})}, 0);
  IOrvaFile* bits = data()->GetWebFileByID(L"bits");
  ASSERT_NE(nullptr, bits);
  EXPECT_EQ(0x43u, bits->webFileKind);
  IOrvaFile* drive = data()->GetWebFileByID(L"drive");
  ASSERT_NE(nullptr, drive);
  EXPECT_EQ(0x80u, drive->webFileKind);
  EXPECT_NE(nullptr, drive->AsIntegrationFile());
  // The lambda filters the log down to the creating calls, leaving out the sends. Only the drive
  // file asks for its attachments; the file named bits has none to ask for.
  EXPECT_EQ(std::vector<std::string>{"CreateListFileAttachInfoRequest drive"},
            [&] {
              std::vector<std::string> creates;
              for (const std::string& l : Logged())
                if (l.rfind("Create", 0) == 0) creates.push_back(l);
              return creates;
            }());
  // While that request is pending a second one is not sent.
  Jvt::CStringW id;
  // No answer has been delivered yet, so the messenger still counts the request for this file as
  // running and answers 0.
  EXPECT_EQ(0, messenger().SyncFileAttachInfoByID(L"drive", id));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::SyncFileAttachInfoByID] request is doing, file id: drive"));
  // Counts again over the whole log, as the refused second call must not have created a request
  // before it gave up.
  size_t creates = 0;
  for (const std::string& l : Logged()) creates += l.rfind("CreateListFileAttachInfoRequest", 0) == 0 ? 1 : 0;
  EXPECT_EQ(1u, creates);
}

// The application's place: the module's list and attachment answers go to the messenger.
class FileAnswers : public websvc_test::download_result_sink {
 public:
  // Holds the messenger by reference and passes id, result and the untyped answer on unchanged, so
  // the messenger must outlive this object.
  explicit FileAnswers(COrvaMessenger& m) : messenger(m) {}
  int SinkListFileInfo(const Jvt::CStringW& id, int32_t result, const void* answer) override {
    messenger.WSResponse_ListFileInfo(id, result, answer);
    return 0;
  }
  int SinkListFileAttachInfo(const Jvt::CStringW& id, int32_t result, const void* answer) override {
    messenger.WSResponse_ListFileAttachInfo(id, result, answer);
    return 0;
  }
  COrvaMessenger& messenger;
};

// The attachment request of a cloud-drive file through the module: answered, the file has its
// drive's record and a new request may go out again.
TEST_F(FilesSyncTest, AnAttachmentAnswerThroughTheModuleEndsThePendingRequest) {
  FileAnswers sink(messenger());
  web->RegisterSink(&sink);
  Script::rule answer;
  // The answer waits for the next pass of the loop. Until Pump runs, the request stays pending.
  answer.delivery = Script::when::next_pump;
  answer.fill = [](KV_webservice::BaseRequest& r) {
    auto& call = static_cast<outside::websvc::FileCall&>(r);
    call.attachInfo.fileId = L"drive";
    // Each item is a group, a name and a value. The text "2" under type becomes the number 2 in
    // the file's integration info, and the value under id becomes its fileId.
    call.attachInfo.items = {{L"extfile", L"type", L"2"}, {L"extfile", L"id", L"drive-file-7"}};
  };
  web->script().On("ListFileAttachInfo", answer);
  FileInfoRequest_s request;
  request.action = 1;
  // Code 11 makes the file a drive file, and storing it sends the attachment request that the rule
  // above answers.
  static_cast<FileInfoSyncDataSink&>(messenger()).FileInfo_ProcessResponse(request, {Listed("drive", "o@h", {}, {11})}, 0);
  ASSERT_TRUE(Pump([&] { return data()->GetWebFileByID(L"drive")->GetIntegrationInfo().type == 2; }));
  EXPECT_EQ(L"drive-file-7", data()->GetWebFileByID(L"drive")->GetIntegrationInfo().fileId);
  Jvt::CStringW id;
  // An accepted request shows that the answer removed the pending mark; while the first one was
  // running, this call would have answered 0.
  EXPECT_EQ(1, messenger().SyncFileAttachInfoByID(L"drive", id));
  EXPECT_FALSE(id.IsEmpty());
  // A listed copy of a file whose drive record is stored takes that record.
  web->script().ClearCalls();
  static_cast<FileInfoSyncDataSink&>(messenger()).FileInfo_ProcessResponse(request, {Listed("drive", "o@h", {}, {11})}, 0);
  // The log was cleared before the second listing, so any such call found here would come from
  // that listing.
  for (const Script::call& c : web->script().Calls()) EXPECT_NE("CreateListFileAttachInfoRequest", c.op);
  // The sink is a local object, so it has to be taken out of the service before the test returns.
  web->UnregisterSink(&sink);
}

// The whole road with the application's file-content manager: its web provider's query goes out
// through the file interface, the module answers on the UI loop, the sync utility hands the
// answer back and the file is stored and reported; a one-file failure with 4300 wipes it.
class FilesSyncRoadTest : public testing::ServiceLayerFixture {
 protected:
  // The user gets the address of the fixture's own manager, so the one the messenger works with
  // and the one the tests query are the same object.
  void BeforeStart(testing::MessengerUser& user) override { user.fileContentMgr = &content_; }
  void SetUp() override {
    testing::ServiceLayerFixture::SetUp();
    web = &UseWebService();
    // The sync utility sits several objects deep and is held there by a more general type. The
    // cast finds the concrete one, and the ASSERT stops the set-up if the chain ends in something
    // else.
    auto* util = dynamic_cast<FileInfoSyncUtil*>(content_.provider->web->syncMgr->delegate);
    ASSERT_NE(nullptr, util);
    // Joins the two halves: the utility learns which messenger gets the answers, whose JID the
    // requests are for and which data it works on.
    util->Attach(&messenger(), me().jid, data());
  }
  MSGFileContentMgr content_;
  outside::websvc::WebService* web = nullptr;
};

TEST_F(FilesSyncRoadTest, AQueriedPageComesBackThroughTheModuleIntoTheDataAndTheUserInterface) {
  FileAnswers sink(messenger());
  web->RegisterSink(&sink);
  Script::rule page;
  page.delivery = Script::when::next_pump;
  page.fill = [](KV_webservice::BaseRequest& r) {
    auto& call = static_cast<outside::websvc::FileCall&>(r);
    auto entry = std::make_shared<KV_webservice::FileListEntry>();
    entry->owner = L"o@h";
    entry->fileName = L"plan.pdf";
    entry->extension = L"pdf";
    entry->size = 300;
    entry->createTime = 1700000000000;
    entry->shares = {{L"s@h", 1700000001000}};
    // The file id is the key of the map; the entry itself does not carry it.
    call.list.entries[L"wf-road"] = entry;
    call.list.nextTime = 5;
  };
  web->script().On("ListFileInfo", page);
  WebFileQuery q;
  q.action = 2;
  q.target = L"s@h";
  q.count = 10;
  q.fromTime = 1800000000000;
  Jvt::CStringW requestId;
  int32_t searched = 0;
  // Success only means that the query went out. The rule delivers the page at the next pass of the
  // loop, so the file is looked for under Pump.
  ASSERT_TRUE(content_.provider->web->QueryWebFiles(q, &searched, &requestId));
  // Without a sticker manager nothing is told; the file is stored all the same.
  ASSERT_TRUE(Pump([&] { return data()->GetWebFileByID(L"wf-road") != nullptr; }));
  EXPECT_EQ(L"plan.pdf", data()->GetWebFileByID(L"wf-road")->GetFileName());
  EXPECT_EQ(std::vector<Jvt::CStringW>{L"s@h"}, StoredSharees(L"wf-road"));

  // A failure is acted on while the sticker manager listens too.
  StickerFetches stickers;
  // This listener is local to the test, so it is detached again at the end, before it goes out of
  // scope.
  messenger().SetPrivateStickerListener(&stickers);
  Script::rule gone;
  gone.how = Script::answer::fail;
  gone.code = 4300;
  // A query for one file uses another operation than the page query, so this rule does not replace
  // the one set for ListFileInfo.
  web->script().On("ListFileByID", gone);
  // Starts from an empty query, so that the session, count and time of the page query do not
  // travel along.
  q = WebFileQuery();
  q.action = 21;
  q.fileId = L"wf-road";
  ASSERT_TRUE(content_.provider->web->QueryWebFiles(q, &searched, &requestId));
  ASSERT_TRUE(Pump([&] { return data()->GetWebFileByID(L"wf-road") == nullptr; }));
  orva_data::WebFileInfo_s row;
  // The wipe has to reach the database as well as the memory. A missing row and a row without an
  // id both count as gone.
  EXPECT_TRUE(Db()->QueryWebFile(L"wf-road", &row) == 0 || row.webFileId.IsEmpty());
  messenger().SetPrivateStickerListener(nullptr);
  web->UnregisterSink(&sink);
}

TEST_F(FilesSyncTest, MyNotesOnlyFilesAndOldMyNotesSharesAreLeftOut) {
  const std::string mine = Me();
  auto& sink = static_cast<FileInfoSyncDataSink&>(messenger());
  SignInOptionRecord_s o;
  o.settingsPresent = true;
  o.optionWordPresent = true;
  // With this option bit a file of mine that is shared with nobody but myself is left out of the
  // answer.
  o.optionWord = 0x80;
  messenger().SetSignInOptions(o);
  FileInfoRequest_s request;
  request.action = 1;
  sink.FileInfo_ProcessResponse(request,
                                {Listed("notes-only", mine, {{W(mine), 5}}), Listed("notes-and-bob", mine, {{W(mine), 5}, {L"bob@h", 6}}),
                                 Listed("theirs", "o@h", {{W(mine), 5}})},
                                0);
  ASSERT_EQ(1u, me().ui.webFileEvents.size());
  std::vector<std::string> ids;
  for (const Jvt::CStringW& id : me().ui.webFileEvents.front().fileIds) ids.push_back(U(id));
  EXPECT_EQ((std::vector<std::string>{"notes-and-bob", "theirs"}), ids);
  // The file is not just hidden from the event; it is not stored either.
  EXPECT_FALSE(InDatabase("notes-only"));
  EXPECT_TRUE(InDatabase("notes-and-bob"));

  // My notes list nothing shared into them before they existed.
  messenger().SetSignInOptions(SignInOptionRecord_s());
  me().ui.webFileEvents.clear();
  request.action = 5;
  request.target = W(mine);
  // The bound is inclusive: a share one unit before kMyNotesStart drops the file, a share exactly
  // at it keeps the file.
  sink.FileInfo_ProcessResponse(request,
                                {Listed("before", "o@h", {{W(mine), kMyNotesStart - 1}}), Listed("at", "o@h", {{W(mine), kMyNotesStart}})},
                                0);
  ASSERT_EQ(1u, me().ui.webFileEvents.size());
  ASSERT_EQ(1u, me().ui.webFileEvents.front().fileIds.size());
  EXPECT_EQ(L"at", me().ui.webFileEvents.front().fileIds.front());
  EXPECT_FALSE(InDatabase("before"));
  EXPECT_TRUE(InDatabase("at"));
}

TEST_F(FilesSyncTest, FailuresReachTheirEventAndAGoneFileIsWipedOnlyForOneFileKinds) {
  struct Row {
    int32_t kind;
    int32_t error;
    std::string event;
    bool wiped;
    const char* line;
  };
  // The same error 4300 leaves the file alone for the list kind 0 and wipes it for the one-file
  // kind 21. Error 4304 for kind 23 only writes a line, and kind 20, which reports its success,
  // stays silent on failure.
  const std::vector<Row> rows = {
      {0, 4300, "NotifyWebFileListResult", false, nullptr},
      {2, 9, "NotifySessionWebFileListResult", false, nullptr},
      {4, 7, "", false, nullptr},
      {21, 4300, "", true, nullptr},
      {23, 4304, "", false, "[COrvaMessenger::FileInfo_ResponseError] can not find file in server: gone"},
      {20, 12, "", false, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.kind) + "/" + std::to_string(r.error));
    // The wiping row removes the file, so it is stored anew for the rows behind it; otherwise they
    // would find it missing and look like wipes.
    if (data()->GetWebFileByID(L"gone") == nullptr) StoreWebFile("gone", "o@h", {});
    me().ui.calls.clear();
    me().ui.webFileEvents.clear();
    stickers.events.clear();
    FileInfoRequest_s request;
    request.action = r.kind;
    request.target = L"s@h";
    request.fileId = L"gone";
    request.requestId = L"req";
    request.count = 3;
    static_cast<FileInfoSyncDataSink&>(messenger()).FileInfo_ResponseError(request, r.error);
    // Memory and database are compared with the same flag, so a file removed from only one of them
    // fails the row.
    EXPECT_EQ(r.wiped, data()->GetWebFileByID(L"gone") == nullptr);
    EXPECT_EQ(r.wiped, !InDatabase("gone"));
    if (r.line != nullptr) {
      EXPECT_EQ(1u, log_.count("INFO", r.line));
    }
    // A failed sticker list still reaches its listener, with the error code and no entries, so the
    // one who asked learns of the end.
    if (r.kind == 4) {
      ASSERT_EQ(1u, stickers.events.size());
      EXPECT_EQ(r.error, stickers.events.front().sticker.code);
      EXPECT_TRUE(stickers.events.front().stickers.empty());
    }
    if (r.event.empty()) {
      EXPECT_TRUE(me().ui.calls.empty());
      continue;
    }
    ASSERT_EQ(std::vector<std::string>{r.event}, me().ui.calls);
    EXPECT_EQ(r.error, me().ui.webFileEvents.front().error);
    EXPECT_TRUE(me().ui.webFileEvents.front().fileIds.empty());
    // The first number is the request's count, 3. No start time was set and a failure brings no
    // next page, so the rest are 0.
    EXPECT_EQ((std::vector<int64_t>{3, 0, 0, 0}), me().ui.webFileEvents.front().numbers);
  }
}

// An empty file id and an unknown file answer false, while an empty session list answers true and
// changes nothing. Of the three sessions named later, other@h has no share, so two actions are
// deleted and s2@h remains.
TEST_F(FilesSyncTest, UnsharingDeletesOnlyTheNamedSessionsShareActions) {
  StoreWebFile("shared", "o@h", {{"s1@h", 1}, {"s2@h", 2}, {"s3@h", 3}});
  EXPECT_FALSE(messenger().ApplyUnshareData(L"", {L"s1@h"}));
  EXPECT_TRUE(messenger().ApplyUnshareData(L"shared", {}));
  EXPECT_FALSE(messenger().ApplyUnshareData(L"unknown", {L"s1@h"}));
  EXPECT_TRUE(messenger().ApplyUnshareData(L"shared", {L"s1@h", L"s3@h", L"other@h"}));
  EXPECT_EQ(std::vector<Jvt::CStringW>{L"s2@h"}, StoredSharees(L"shared"));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::ApplyUnshareData] 2 share actions to delete."));
  // A file whose share info was not loaded gets one.
  StoreWebFile("bare", "o@h", {{"s1@h", 1}});
  data()->GetWebFileByID(L"bare")->SetShareInfo(nullptr);
  // The share exists only in the database at this point, so the messenger has to load it before it
  // can delete it.
  EXPECT_TRUE(messenger().ApplyUnshareData(L"bare", {L"s1@h"}));
  EXPECT_TRUE(StoredSharees(L"bare").empty());
  EXPECT_NE(nullptr, data()->GetWebFileByID(L"bare")->GetShareInfo());
}

// A file is dropped only if it is not mine and has no share left. The return value does not tell
// whether that happened: it is 0 for an empty id and 1 for the unknown, the dropped and the kept
// files alike, so the data and the database are checked.
TEST_F(FilesSyncTest, AFileNobodySharesWithMeAnyMoreIsDroppedMineAndSharedOnesStay) {
  StoreWebFile("foreign", "o@h", {});
  StoreWebFile("mine", Me(), {});
  StoreWebFile("still", "o@h", {{"s@h", 1}});
  EXPECT_EQ(0, messenger().DropForeignWebFileInfo(L""));
  EXPECT_EQ(1, messenger().DropForeignWebFileInfo(L"unknown"));
  EXPECT_EQ(1, messenger().DropForeignWebFileInfo(L"foreign"));
  EXPECT_EQ(1, messenger().DropForeignWebFileInfo(L"mine"));
  EXPECT_EQ(1, messenger().DropForeignWebFileInfo(L"still"));
  EXPECT_EQ(nullptr, data()->GetWebFileByID(L"foreign"));
  EXPECT_FALSE(InDatabase("foreign"));
  EXPECT_TRUE(InDatabase("mine"));
  EXPECT_TRUE(InDatabase("still"));
}

// Shows the slots by their effect: 04 links a file to a session, 05 removes one link, 06 lists the
// sessions and 07, called with 0, leaves none. No web file named wf is stored, so the links do not
// depend on one.
TEST_F(FilesSyncTest, TheWebFileLinkSlotsPassToTheDatabase) {
  auto& sink = static_cast<FileInfoSyncDataSink&>(messenger());
  EXPECT_NE(0, sink.FileInfoSyncSink_Slot04(L"wf", L"s1@h"));
  EXPECT_NE(0, sink.FileInfoSyncSink_Slot04(L"wf", L"s2@h"));
  EXPECT_NE(0, sink.FileInfoSyncSink_Slot05(L"wf", L"s1@h"));
  std::vector<Jvt::CStringW> sessions;
  sink.FileInfoSyncSink_Slot06(L"wf", &sessions);
  EXPECT_EQ(std::vector<Jvt::CStringW>{L"s2@h"}, sessions);
  sink.FileInfoSyncSink_Slot07(L"wf", 0);
  // Emptied before the second read, so that s2@h from the first read cannot be taken for a link
  // that survived.
  sessions.clear();
  sink.FileInfoSyncSink_Slot06(L"wf", &sessions);
  EXPECT_TRUE(sessions.empty());
}

}  // namespace service_files_sync
}  // namespace ns_orva_messager
