// The messenger's older content-search entry points: the file-content manager's web searcher and
// the user interface's message-content search hand their input to the application's search
// manager (a recording one here, through the messenger utility), and the messenger reads a
// message-content answer for its own result handler.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "kestrinptappmodule/search/SearchFileMgr.h"
#include "kestrinptappmodule/search/SearchMessageMgr.h"
#include "kestrinptappmodule/search/SearchMgr.h"
#include "outside/websvc/content_search.h"

namespace ns_orva_messager {
namespace service_search_requests {

// Notes the two content searches it is handed and answers `answer`, the id "req-<n>".
struct RecordingSearchMgr final : ISearchMgr {
  int32_t SearchMessageContent(const SearchMessageContentParam_s& param, Jvt::CStringW& outRequestId) override {
    messages.push_back(param);
    return Answer(outRequestId);
  }
  int32_t SearchFileContent(const SearchFileContentParam_s& param, Jvt::CStringW& outRequestId) override {
    files.push_back(param);
    return Answer(outRequestId);
  }
  // Both searches draw on the same counter, so ids follow the order of accepted requests: a first
  // search gets "req-1", the next "req-2", whichever kind they are. With `answer` at 0 neither the
  // counter nor the caller's string is touched, which lets a test see that a refused search leaves
  // its id empty.
  int32_t Answer(Jvt::CStringW& outRequestId) {
    if (answer != 0) outRequestId = Jvt::CStringW(L"req-") + Jvt::CStringW(std::to_wstring(++sent));
    return answer;
  }
  // The overrides from here on only satisfy the interface. They record nothing, so a search
  // wrongly routed to one of them would show up as a missing entry in `messages` or `files`.
  int32_t QueryMessagesCtx(Jvt::CStringW&, const Jvt::CStringW&, int64_t, int32_t) override { return 0; }
  int32_t SearchMyNotesMessageForTimedChat(const Jvt::CStringW&, Jvt::CStringW&) override { return 0; }
  int32_t CancelSearchMessageContent(const Jvt::CStringW&) override { return 0; }
  int32_t SearchMyNotesFilesForTimedChat(const Jvt::CStringW&, Jvt::CStringW&) override { return 0; }
  int32_t CancelSearchFileContent(const Jvt::CStringW&) override { return 0; }
  int32_t LocalSearchMessage(const LocalSearchMessageParam_s&, Jvt::CStringW&) override { return 0; }
  int32_t LocalSearchFile(const LocalSearchFileParam_s&, Jvt::CStringW&) override { return 0; }
  void SetSearchUI(ISearchMgrUI*) override {}
  int32_t AddSearchItem(const SearchItem_s&) override { return 0; }
  int32_t GetSearchItems(std::list<SearchItem_s>&) override { return 0; }
  void RemoveSearchItem(const SearchItem_s&) override {}
  int32_t ClearSearchItems() override { return 0; }

  int32_t answer = 1;
  int sent = 0;
  std::vector<SearchMessageContentParam_s> messages;
  std::vector<SearchFileContentParam_s> files;
};

class SearchRequestsTest : public testing::ServiceLayerFixture {
 protected:
  // The base set-up runs first because the two lines after it already use me() and messenger().
  // The connection is marked good here because the file searches answer 0 without it.
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    me().util.searchMgr = &mgr;
    messenger().connectionGood = true;
  }
  void TearDown() override {
    // The utility holds a plain pointer to `mgr`, which is destroyed with this class, before the
    // base fixture part, so the pointer is dropped here.
    me().util.searchMgr = nullptr;
    ServiceLayerFixture::TearDown();
  }
  // Returning the messenger by its base makes the tests call the file searches through the
  // FileContentWebSearcher interface.
  FileContentWebSearcher& searcher() { return messenger(); }

  RecordingSearchMgr mgr;
};

TEST_F(SearchRequestsTest, TheTwoFileSearchesHandTheirInputOnInTheirScope) {
  FileSearchInput_s input;
  // The text fields all differ, so a value copied into the wrong one fails a check below.
  input.extraText = L"x";
  input.sessionId = L"peer@h";
  input.keyword = L"plan";
  input.pageSize = 0;  // allowed
  input.pageNumber = 2;
  input.imagesOnly = 1;
  input.option = 7;
  Jvt::CStringW personal, all;
  // The personal search goes first, so it is files[0] and takes "req-1"; the loop below relies on
  // this order.
  EXPECT_EQ(1, searcher().FileSearch_DoRequestSearchPersonal(input, personal));
  EXPECT_EQ(1, searcher().FileSearch_DoRequesetSearchAll(input, all));
  EXPECT_EQ(L"req-1", personal);
  EXPECT_EQ(L"req-2", all);
  ASSERT_EQ(2u, mgr.files.size());
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const SearchFileContentParam_s& p = mgr.files[i];
    // Scope is the one field that depends on the entry point: 2 for the personal search, 1 for the
    // search over all.
    EXPECT_EQ(i == 0 ? 2 : 1, p.scope);
    EXPECT_EQ(L"x", p.extraText);
    EXPECT_EQ(L"peer@h", p.sessionId);
    EXPECT_EQ(L"plan", p.keyword);
    EXPECT_EQ(0, p.pageSize);
    EXPECT_EQ(2, p.pageNum);
    EXPECT_EQ(1, p.imagesOnly);
    EXPECT_EQ(7, p.option);
    // The input was given no sender, and none may be filled in on the way.
    EXPECT_TRUE(p.sendBy.IsEmpty());
  }
  // The manager's refusal is the answer.
  mgr.answer = 0;
  Jvt::CStringW none;
  EXPECT_EQ(0, searcher().FileSearch_DoRequesetSearchAll(input, none));
  EXPECT_TRUE(none.IsEmpty());
}

// Each row starts from an input that would be accepted and breaks one condition, so the refusal
// can only come from that condition.
TEST_F(SearchRequestsTest, FileSearchesAreRefusedWithoutConnectionManagerOrValidPage) {
  struct Row {
    const char* what;
    std::function<void(FileSearchInput_s&)> change;
    // Null where the row makes no claim about logging.
    const char* line;  // logged by both searches
  };
  const std::vector<Row> rows = {
      {"page number -1", [](FileSearchInput_s& in) { in.pageNumber = -1; }, nullptr},
      {"page size -1", [](FileSearchInput_s& in) { in.pageSize = -1; }, nullptr},
      {"no manager", [this](FileSearchInput_s&) { me().util.searchMgr = nullptr; }, nullptr},
      {"connection down", [this](FileSearchInput_s&) { messenger().connectionGood = false; },
       "xmpp connection no good."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FileSearchInput_s input;
    input.keyword = L"plan";
    input.pageSize = 10;
    // The change runs after the good values are set; otherwise they would overwrite the -1 of the
    // first two rows or hide it.
    r.change(input);
    Jvt::CStringW id;
    EXPECT_EQ(0, searcher().FileSearch_DoRequestSearchPersonal(input, id));
    EXPECT_EQ(0, searcher().FileSearch_DoRequesetSearchAll(input, id));
    EXPECT_TRUE(id.IsEmpty());
    if (r.line != nullptr) {
      // Each search must log the line exactly once under its own method name, so the two texts
      // differ only in their prefix.
      EXPECT_EQ(1u, log_.count("INFO", std::string("[COrvaMessenger::FileSearch_DoRequestSearchPersonal] ") + r.line));
      EXPECT_EQ(1u, log_.count("INFO", std::string("[COrvaMessenger::FileSearch_DoRequesetSearchAll] ") + r.line));
    }
    // Two rows change state that outlives the row. Without this reset, the connection row would
    // also run without a manager and could be refused for the wrong reason.
    me().util.searchMgr = &mgr;
    messenger().connectionGood = true;
  }
  EXPECT_TRUE(mgr.files.empty());
}

TEST_F(SearchRequestsTest, TheMessageSearchHandsOnKeywordPageAndFiltersInOrder) {
  IOrvaMessenger& table = messenger();  // its place 289
  MessageSearchInput_s input;
  input.keyword = L"budget";
  input.pageSize = 30;
  input.pageNumber = 4;
  // The members are type, flag, JID and text. Type 2 stands before type 1 on purpose: a copy that
  // sorted the filters would fail the checks on p.filters below.
  input.filters = {{2, 1, me().jid, L""}, {1, 0, L"", L"text"}};
  Jvt::CStringW id;
  EXPECT_EQ(1, table.RequestMessageContentSearch(input, id));
  EXPECT_EQ(L"req-1", id);
  ASSERT_EQ(1u, mgr.messages.size());
  const SearchMessageContentParam_s& p = mgr.messages[0];
  EXPECT_EQ(L"budget", p.keyword);
  EXPECT_EQ(30, p.pageSize);
  EXPECT_EQ(4, p.pageNum);
  ASSERT_EQ(2u, p.filters.size());
  EXPECT_EQ(2, p.filters[0].type);
  EXPECT_EQ(1, p.filters[0].flag);
  EXPECT_EQ(me().jid, p.filters[0].jid);
  EXPECT_EQ(1, p.filters[1].type);
  EXPECT_EQ(L"text", p.filters[1].text);
  // These four have no source in the input and must keep their empty or zero values. Scope stays 0
  // here, unlike the 1 and 2 of the file searches.
  EXPECT_TRUE(p.sendBy.IsEmpty());
  EXPECT_EQ(0, p.searchTime);
  EXPECT_EQ(0, p.lastRecordTime);
  EXPECT_EQ(0, p.scope);
  // The manager checks the input; the messenger needs only the manager (not even a connection).
  messenger().connectionGood = false;
  // A page number of -1 makes the file searches answer 0, but here it is passed on, and the
  // recording manager accepts whatever it gets.
  input.pageNumber = -1;
  EXPECT_EQ(1, table.RequestMessageContentSearch(input, id));
  me().util.searchMgr = nullptr;
  EXPECT_EQ(0, table.RequestMessageContentSearch(input, id));
  // Two entries: the first request and the one with page -1. The call without a manager added
  // none.
  EXPECT_EQ(2u, mgr.messages.size());
}

TEST_F(SearchRequestsTest, TheMessengersOwnReadingKeepsEveryItemUnderItsReceiver) {
  using Item = KV_webservice::MessageContentSearchItem;
  // Builds an item in which only the ids, the JIDs and the time vary; the text, highlights and
  // value are the same for each.
  auto item = [](Jvt::CStringW id, Jvt::CStringW sender, Jvt::CStringW receiver, int64_t time) {
    Item::Fields f;
    f.messageId = id;
    f.senderJid = sender;
    f.receiverJid = receiver;
    f.time = time;
    f.body = L"the budget";
    f.matchedText = L"budget";
    f.extraText = L"extra";
    // The first pair marks "budget" in "the budget", from offset 4 up to but not including 10. The
    // second lies beyond the ten characters of the body, so the reading has to copy pairs without
    // checking them against the text.
    f.highlights = {{4, 10}, {20, 26}};
    f.value = 9;
    return std::make_shared<const Item>(std::move(f));
  };
  KV_webservice::MessageContentSearchResponse::Fields fields;
  // Far from the number of items below, so a total counted from the list instead of read from this
  // field would be noticed.
  fields.totalCount = 77;
  fields.hasMore = true;
  fields.scope = 1;
  const KV_webservice::MessageContentSearchResponse response(
      fields, {item(L"m1", L"peer@h", me().jid, 1700000000000), nullptr,
               item(L"m2", me().jid, me().jid, 1530460799999),  // old, in my notes
               item(L"m3", L"peer@h", L"room@conference.h", 1700000000001)});
  ContentSearchResultSet_s set;
  ASSERT_TRUE(messenger().ParseMessageContentSearchResposne(&response, set));
  EXPECT_EQ(77, set.totalCount);
  // The null entry in second place is skipped, so m2 moves up to results[1] and m3 to results[2].
  ASSERT_EQ(3u, set.results.size());
  // Received by me: my own JID, where the search manager would name the sender's chat.
  EXPECT_EQ(L"m1", set.results[0].messageId);
  EXPECT_EQ(me().jid, set.results[0].sessionId);
  EXPECT_EQ(L"peer@h", set.results[0].senderJid);
  EXPECT_EQ(L"the budget", set.results[0].body);
  EXPECT_EQ(1700000000000, set.results[0].time);
  EXPECT_EQ(L"budget", set.results[0].matchedText);
  EXPECT_EQ(L"extra", set.results[0].extraText);
  EXPECT_EQ((std::vector<std::pair<int64_t, int64_t>>{{4, 10}, {20, 26}}), set.results[0].highlights);
  EXPECT_EQ(L"m2", set.results[1].messageId);  // nothing is filtered
  EXPECT_EQ(L"room@conference.h", set.results[2].sessionId);
  // The logged number is the size of the received list, null entry included, hence 4 although
  // three results were kept.
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::ParseMessageContentSearchResposne] 4 results."));

  ContentSearchResultSet_s empty;
  const KV_webservice::MessageContentSearchResponse none(fields, {});
  EXPECT_TRUE(messenger().ParseMessageContentSearchResposne(&none, empty));
  // The total is taken over even when the list is empty, so a caller can see 77 matches with no
  // results.
  EXPECT_EQ(77, empty.totalCount);
  EXPECT_TRUE(empty.results.empty());
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::ParseMessageContentSearchResposne] no result."));
  EXPECT_FALSE(messenger().ParseMessageContentSearchResposne(nullptr, empty));
}

}  // namespace service_search_requests
}  // namespace ns_orva_messager
