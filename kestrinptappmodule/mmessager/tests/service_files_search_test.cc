// What the server reports about files as the messenger's records: file-status sync actions as
// related-info records, files a server search found stored in the real messenger data and
// database, and the file-content search answer as the listeners' result set.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "outside/websvc/file_list.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace service_files_search {

std::string U(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.GetString()); }
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }

class FilesSearchTest : public testing::ServiceLayerFixture {
 protected:
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    web = &UseWebService();
    me().util.cryptoUtil = web->GetMain()->GetWebServiceUtility();
  }
  void TearDown() override {
    me().util.cryptoUtil = nullptr;
    ServiceLayerFixture::TearDown();
  }
  static tqn_xmpp::FileNotifyParam Action(int32_t type, std::vector<Jvt::CStringW> sessions = {}) {
    tqn_xmpp::FileNotifyParam a;
    a.kind = type;
    a.text1 = L"actor@h";
    a.text2 = L"wf-1";
    a.text3 = L"report%20final.pdf";
    a.text4 = L"msg-1";
    a.text5 = L"1699999999000";
    a.value232 = 1700000000000;
    a.list2 = std::move(sessions);
    return a;
  }
  static KV_webservice::SearchedWebFile Found(const std::string& id, std::vector<int32_t> types,
                                              std::vector<KV_webservice::SearchedFileShare> shares = {}) {
    KV_webservice::SearchedWebFile f;
    f.fileId = W(id);
    f.fileName = W(id + ".png");
    f.extension = L"png";
    f.extraText = L"owner@h";
    f.size = 42;
    f.timestamp = 1700000000000;
    f.second = 9;
    f.types = std::move(types);
    f.shares = std::move(shares);
    return f;
  }
  int32_t Store(const KV_webservice::SearchedWebFile& f) {
    return static_cast<SearchFileMgrDelegate&>(messenger()).StoreFileInfoForSearchFile(&f);
  }

  outside::websvc::WebService* web = nullptr;
};

TEST_F(FilesSearchTest, SyncActionsMapToTheirActionsWithTheirFields) {
  struct Row {
    int32_t type;
    int32_t action;
    bool result;
  };
  for (const Row& r : std::vector<Row>{{0, 0, false}, {1, 1, true}, {2, 2, true}, {7, 3, false}, {5, -1, false}}) {
    SCOPED_TRACE(r.type);
    FileActionInfo_s info;
    EXPECT_EQ(r.result, messenger().CollectSyncedFileRelatedInfo(Action(r.type), info));
    EXPECT_EQ(r.action, info._action);
    EXPECT_EQ(L"actor@h", info._action_owner);
    EXPECT_EQ(L"wf-1", info._file_id);
    EXPECT_EQ(L"report final.pdf", info._file_name);
    EXPECT_EQ(L"msg-1", info._msg_id);
    EXPECT_EQ(1700000000000, info._time);
    EXPECT_EQ(1699999999000, info._prev_msg_time);
  }
  // An invalid action leaves the record as it was.
  FileActionInfo_s untouched;
  tqn_xmpp::FileNotifyParam invalid = Action(1);
  invalid.text2 = L"";
  EXPECT_FALSE(messenger().CollectSyncedFileRelatedInfo(invalid, untouched));
  EXPECT_EQ(-1, untouched._action);
  EXPECT_TRUE(untouched._file_id.IsEmpty());
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::CollectSyncedFileRelatedInfo] param invalid."));
}

TEST_F(FilesSearchTest, AnUnshareNamingMeRecordsTheActorAndABadNameIsLeftEmpty) {
  FileActionInfo_s info;
  ASSERT_TRUE(messenger().CollectSyncedFileRelatedInfo(Action(2, {me().jid, L"s@h"}), info));
  EXPECT_EQ((std::set<Jvt::CStringW>{L"actor@h", L"s@h"}), info._related_sessions);

  tqn_xmpp::FileNotifyParam broken = Action(0);
  broken.text3 = L"bad%zzname";
  FileActionInfo_s named;
  messenger().CollectSyncedFileRelatedInfo(broken, named);
  EXPECT_TRUE(named._file_name.IsEmpty());
  // Without the decoding service the name is taken as sent.
  me().util.cryptoUtil = nullptr;
  FileActionInfo_s raw;
  messenger().CollectSyncedFileRelatedInfo(broken, raw);
  EXPECT_EQ(L"bad%zzname", raw._file_name);
}

TEST_F(FilesSearchTest, ADeletedFilesRelatedSessionsAreThoseHoldingItsMessages) {
  FileActionInfo_s info;
  EXPECT_TRUE(messenger().CollectSyncedFileRelatedInfo(Action(1), info));
  EXPECT_TRUE(info._related_sessions.empty());  // no message carries it
}

TEST_F(FilesSearchTest, ASearchedFileIsStoredAsNewWithItsTypeBitsAndShares) {
  auto& delegate = static_cast<SearchFileMgrDelegate&>(messenger());
  EXPECT_EQ(0, delegate.StoreFileInfoForSearchFile(nullptr));
  EXPECT_EQ(1, Store(Found("pic", {2, 3}, {{L"s1@h", 5}, {L"s2@h", 6}})));
  IOrvaFile* pic = data()->GetWebFileByID(L"pic");
  ASSERT_NE(nullptr, pic);
  EXPECT_EQ(0x6u, pic->webFileKind);
  EXPECT_EQ(42u, pic->GetFileSize());
  EXPECT_EQ(L"owner@h", pic->GetOwnerJid());
  EXPECT_EQ((std::vector<Jvt::CStringW>{L"s1@h", L"s2@h"}), StoredSharees(L"pic"));

  // Types {2, 11}: a cloud-drive object with that bit alone; its attachments are asked for.
  web->script().ClearCalls();
  EXPECT_EQ(1, Store(Found("drive", {2, 11})));
  IOrvaFile* drive = data()->GetWebFileByID(L"drive");
  ASSERT_NE(nullptr, drive);
  EXPECT_EQ(0x80u, drive->webFileKind);
  EXPECT_NE(nullptr, drive->AsIntegrationFile());
  ASSERT_FALSE(web->script().Calls().empty());
  EXPECT_EQ("CreateListFileAttachInfoRequest", web->script().Calls().front().op);

  // Without shares: stored without share info; refreshing from such a result changes nothing.
  EXPECT_EQ(1, Store(Found("lonely", {1})));
  EXPECT_TRUE(StoredSharees(L"lonely").empty());
  EXPECT_EQ(0, messenger().RefreshSearchedFileShareInfo(Found("pic", {2})));
  EXPECT_EQ((std::vector<Jvt::CStringW>{L"s1@h", L"s2@h"}), StoredSharees(L"pic"));
}

TEST_F(FilesSearchTest, AStoredSharedFileOnlyHasItsSharesRefreshed) {
  auto& delegate = static_cast<SearchFileMgrDelegate&>(messenger());
  ASSERT_EQ(1, Store(Found("doc", {1}, {{L"s1@h", 5}})));
  KV_webservice::SearchedWebFile again = Found("doc", {2}, {{L"s2@h", 7}, {L"s3@h", 8}});
  again.fileName = L"renamed.png";
  EXPECT_EQ(1, delegate.StoreFileInfoForSearchFile(&again));
  EXPECT_EQ((std::vector<Jvt::CStringW>{L"s2@h", L"s3@h"}), StoredSharees(L"doc"));
  IOrvaFile* doc = data()->GetWebFileByID(L"doc");
  ASSERT_NE(nullptr, doc);
  EXPECT_EQ(L"doc.png", doc->GetFileName());  // the stored record itself stays
  EXPECT_EQ(0x1u, doc->webFileKind);
}

TEST_F(FilesSearchTest, TheSearchAnswerBecomesTheResultSetSkippingNullEntries) {
  KV_webservice::FileContentSearchAnswer answer;
  answer.totalCount = 5000000000;
  auto a = std::make_shared<KV_webservice::SearchedWebFile>(Found("a", {1}));
  a->matchedText = L"budget";
  a->matches = {{3, L"the budget", {{4, 10}}}, {1, L"budgets", {{0, 6}, {0, 7}}}};
  auto b = std::make_shared<KV_webservice::SearchedWebFile>(Found("b", {1}));
  b->matchedText = L"plan";
  answer.results[L"a"] = a;
  answer.results[L"b"] = b;
  answer.results[L"ab"] = nullptr;
  FileSearchResultSet_s set;
  EXPECT_EQ(1, messenger().ParseFileContentSearchResponse(&answer, set));
  EXPECT_EQ(5000000000, set.totalCount);
  ASSERT_EQ(2u, set.results.size());
  EXPECT_EQ(L"a", set.results[0].fileId);
  EXPECT_EQ(L"budget", set.results[0].keyword);
  ASSERT_EQ(2u, set.results[0].matches.size());
  EXPECT_EQ(3, set.results[0].matches[0].kind);
  EXPECT_EQ(L"the budget", set.results[0].matches[0].text);
  EXPECT_EQ((std::vector<std::pair<int64_t, int64_t>>{{4, 10}}), set.results[0].matches[0].highlights);
  EXPECT_EQ(2, set.results[0].matches[0].highlightState);
  EXPECT_EQ((std::vector<std::pair<int64_t, int64_t>>{{0, 6}, {0, 7}}), set.results[0].matches[1].highlights);
  EXPECT_EQ(L"b", set.results[1].fileId);
  EXPECT_TRUE(set.results[1].matches.empty());
  EXPECT_EQ(0, set.needMyNotesTimedChat);
}

}  // namespace service_files_search
}  // namespace ns_orva_messager
