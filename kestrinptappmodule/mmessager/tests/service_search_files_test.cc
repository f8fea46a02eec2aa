// The file search of the search manager over the signed-in messenger: local searches through the
// real database's file index, server searches through the web-service stand-in (each request's
// record as the module gets it, answers on the UI loop), the filters on the found files and the
// messenger storing every file it keeps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "kestrinptappmodule/search/SearchFileMgr.h"
#include "kestrinptappmodule/search/SearchMgr.h"
#include "kestrinptappmodule/search/testing/SearchPartDoubles.h"
#include "outside/websvc/file_list.h"
#include "outside/websvc/tests/download_result_sink.h"

namespace ns_orva_messager {
namespace service_search_files {

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// Follows file searches from the request to the report that the recording UI gets. A local search
// goes through the file index and comes back by OnSearchFileIndex into localFiles; a server search
// goes to the scripted web service, whose result ResultRoute hands to OnSearchFileWSResponse and
// so into fileContent. Some tests call these two entry points directly, to feed answers or ids
// that a real search would not give. The fixture's answer is what the server will return and sent
// is what it was asked. A test that binds the manager with a part left out must bind it again
// before it goes on.
constexpr int64_t kCutOff = 1530460800000;
// Lies after kCutOff, so the two form a real range for the my-notes search.
constexpr int64_t kErase = 1690000000000;

// The application object's part of the road: the module's file-content results to the search.
struct ResultRoute final : websvc_test::download_result_sink {
  explicit ResultRoute(SearchFileMgr* m) : mgr(m) {}
  // Runs on the pumped loop, when the web service delivers; the null answer of a failed request is
  // passed on as it is.
  int SinkSearchFileContent(const Jvt::CStringW& requestId, int32_t result, const void* answer) override {
    mgr->OnSearchFileWSResponse(requestId, result, answer);
    return 0;
  }
  SearchFileMgr* mgr;
};

class SearchFilesTest : public testing::ServiceLayerFixture {
 protected:
  // The base has to be set up first, because Bind uses its messenger and data model, and the web
  // service must exist before the sink is registered and the rule is set.
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    web = &UseWebService();
    web->GetMain()->RegisterSink(&route);
    Answer();
    Bind();
    mgr.SetSearchUI(&ui);
  }
  // Takes things down in the reverse order: the route is unregistered while the web service still
  // exists, and the manager lets go of the messenger and data model before the base ends them.
  void TearDown() override {
    web->GetMain()->UnregisterSink(&route);
    mgr.Uninit();
    ServiceLayerFixture::TearDown();
  }
  // Sets the manager's partners but not its listener, which is why a test that has called Uninit
  // must also call SetSearchUI again.
  void Bind() {
    mgr.Init(&retention, web, static_cast<SearchFileMgrDelegate*>(&messenger()), data(), &sink);
  }
  // The server answers every file-content search at the next pump with `answer` (as the fill
  // finds it then) and `code`; each request's record is noted in `sent`.
  void Answer(int code = 0) {
    outside::websvc::Script::rule rule;
    // The delay lets SearchFileContent return its id before the report comes, and gives the cancel
    // test a moment in which the search is still pending.
    rule.delivery = outside::websvc::Script::when::next_pump;
    // Code 0 sends the answer; another code, such as 4300, makes the request fail with that
    // number.
    rule.how = code == 0 ? outside::websvc::Script::answer::sent : outside::websvc::Script::answer::fail;
    rule.code = code;
    rule.fill = [this](KV_webservice::BaseRequest& r) {
      auto& call = static_cast<outside::websvc::FileCall&>(r);
      // Noted when the request is answered and not when it is sent, so a search cancelled before
      // the next pump leaves no record.
      sent.push_back(call.searched);
      call.contentSearch = answer;
    };
    web->script().On("SearchFileContent", rule);
  }
  // Sends a server search and waits for its report.
  Jvt::CStringW Search(const SearchFileContentParam_s& p) {
    Jvt::CStringW id;
    // Taken before the search is sent, so the wait also works when earlier reports are still in
    // the list: with two reports there it waits for the third.
    const size_t before = ui.fileContent.size();
    EXPECT_NE(0, mgr.SearchFileContent(p, id));
    EXPECT_TRUE(Pump([&] { return ui.fileContent.size() > before; }));
    return id;
  }
  static SearchFileContentParam_s Param(const Jvt::CStringW& keyword = L"plan") {
    SearchFileContentParam_s p;
    p.keyword = keyword;
    p.pageSize = 20;
    p.pageNum = 1;
    p.scope = 1;
    return p;
  }
  // Builds a file as the server lists it, with one share for each session given. The number of
  // shares matters to the filter, which treats a file shared to two sessions differently from one
  // shared to a single session.
  static std::shared_ptr<KV_webservice::SearchedWebFile> File(const Jvt::CStringW& id, const Jvt::CStringW& owner,
                                                              std::vector<Jvt::CStringW> sessions) {
    auto f = std::make_shared<KV_webservice::SearchedWebFile>();
    f->fileId = id;
    f->fileName = id + L".pdf";
    f->extension = L"pdf";
    // The owner travels in extraText; the filter rows that call a file mine or theirs differ in
    // this value.
    f->extraText = owner;
    f->size = 10;
    f->timestamp = 1700000000000;
    f->types = {1};
    for (const Jvt::CStringW& s : sessions) f->shares.push_back({s, 1700000000000});
    f->matchedText = L"the plan";
    // The range 4 to 8 marks the word plan in "the plan", with the end not included.
    f->matches = {{3, L"the plan", {{4, 8}}}};
    return f;
  }
  // The kind decides whether the filter hides this contact's files; the tests use 0 for an
  // ordinary contact and 2 for a hidden one.
  void AddBuddy(const Jvt::CStringW& jid, int32_t kind) {
    BuddyInfo_s info;
    info.jid = jid;
    info.kind = kind;
    ASSERT_NE(nullptr, data()->DoAddBuddy(info));
  }
  void SaveFile(const Jvt::CStringW& id, const Jvt::CStringW& name, int32_t type = 0) {
    orva_data::FileDBRecord_s row;
    // Both ids get the same value, so a result's fileId can be compared with the id the test
    // chose.
    row.messageFileId = id;
    row.webFileId = id;
    row.fileName = name;
    row.sessionId = L"peer@h";
    row.owner = L"peer@h";
    row.type = type;
    ASSERT_EQ(1, Db()->SaveMessageFile(row));
  }
  // Waits until every index search started before is answered (the database answers in order).
  void Drain() {
    struct Probe final : AsynFileIndexSearcher::Listener {
      void OnSearchFileIndex(const Jvt::CStringW&, std::vector<orva_data::FileIndexHit_s>*) override { done = true; }
      bool done = false;
    } probe;
    // Declared after the probe and so destroyed before it, because the searcher holds the probe's
    // address.
    AsynFileIndexSearcher searcher;
    searcher.InitDB(Db());
    searcher.SetListener(&probe);
    orva_data::SearchFileIndexParam_s q;
    q.keyword = L"probe";
    Jvt::CStringW id;
    ASSERT_EQ(1, searcher.SearchFileIndex(q, id));
    ASSERT_TRUE(Pump([&] { return probe.done; }));
  }
  // Reads the table itself, so it shows that a file was written and not just cached, which
  // GetWebFileByID would not tell.
  bool StoredInDatabase(const Jvt::CStringW& id) {
    std::vector<orva_data::WebFileInfo_s> rows;
    Db()->QueryAllWebFiles(&rows);
    for (const auto& r : rows) {
      if (r.webFileId == id) return true;
    }
    return false;
  }

  outside::websvc::WebService* web = nullptr;
  SearchFileMgr mgr;
  // Declared after the manager it points to, so the pointer is valid for the route's whole life.
  ResultRoute route{&mgr};
  testing::Retention retention;
  testing::FilterModeSink sink;
  testing::RecordingSearchUI ui;
  KV_webservice::FileContentSearchAnswer answer;
  std::vector<KV_webservice::FileContentSearchRequest_s> sent;
};

TEST_F(SearchFilesTest, ALocalSearchRunsOnTheRealIndexAndIsReportedWithItsRanges) {
  SaveFile(L"wf-1", L"Quarterly budget.xlsx");
  SaveFile(L"wf-2", L"notes.txt");
  SaveFile(L"wf-3", L"budget budget.pdf", 3);
  LocalSearchFileParam_s p;
  p.keyword = L"budget";
  // Refused: a session id, an empty keyword, a zero limit; nothing is pending then.
  struct Refusal {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing; each spoils one field of
    // a copy, and the other fields stay valid.
    void (*change)(LocalSearchFileParam_s&);
  };
  for (const Refusal& r : std::vector<Refusal>{{"session", [](LocalSearchFileParam_s& q) { q.sessionId = L"peer@h"; }},
                                               {"keyword", [](LocalSearchFileParam_s& q) { q.keyword = L""; }},
                                               {"limit", [](LocalSearchFileParam_s& q) { q.limit = 0; }}}) {
    SCOPED_TRACE(r.what);
    LocalSearchFileParam_s q = p;
    r.change(q);
    Jvt::CStringW id;
    EXPECT_EQ(0, mgr.LocalSearchFile(q, id));
  }
  Jvt::CStringW first, second;
  ASSERT_EQ(1, mgr.LocalSearchFile(p, first));
  p.fileType = 3;  // the type goes to the index unchanged
  // Started while the first is still under way, so the two reports must be matched to their
  // searches by id.
  ASSERT_EQ(1, mgr.LocalSearchFile(p, second));
  EXPECT_NE(first, second);
  ASSERT_TRUE(Pump([&] { return ui.localFiles.size() == 2; }));
  // Gives a surplus report time to arrive; the count is then checked again.
  PumpIdle();
  EXPECT_TRUE(ui.fileContent.empty());
  ASSERT_EQ(2u, ui.localFiles.size());
  EXPECT_EQ(first, ui.localFiles[0].requestId);
  const FileSearchResultSet_s& a = ui.localFiles[0].set;
  // The word is also in wf-3, but that file has type 3 and this search left the type at its
  // default, so just wf-1 counts.
  EXPECT_EQ(1, a.totalCount);
  ASSERT_EQ(1u, a.results.size());
  EXPECT_EQ(L"wf-1", a.results[0].fileId);
  EXPECT_EQ(L"budget", a.results[0].keyword);
  ASSERT_EQ(1u, a.results[0].matches.size());
  const FileMatchInfo_s& m = a.results[0].matches[0];
  EXPECT_EQ(1, m.kind);
  EXPECT_EQ(L"Quarterly budget.xlsx", m.text);
  // "Quarterly " is 10 characters long, so the 6 letters of budget run from 10 up to, but not
  // including, 16.
  EXPECT_EQ((Ranges{{10, 16}}), m.highlights);
  EXPECT_EQ(1, m.highlightState);
  EXPECT_EQ(second, ui.localFiles[1].requestId);
  ASSERT_EQ(1u, ui.localFiles[1].set.results.size());
  EXPECT_EQ(L"wf-3", ui.localFiles[1].set.results[0].fileId);
  // Both occurrences in "budget budget.pdf" are reported: 0 to 6, then 7 to 13 after the space.
  EXPECT_EQ((Ranges{{0, 6}, {7, 13}}), ui.localFiles[1].set.results[0].matches[0].highlights);
  // The two searches and the one refused for its zero limit.
  EXPECT_EQ(3u, log_.count("INFO", "[SearchFileMgr::LocalSearchFile] key word:6, session id: , send by: "));
  // The log line gives the length of the word, 6, in place of the word.
  EXPECT_EQ(0u, log_.count("INFO", "budget"));  // the search word never reaches the log
}

TEST_F(SearchFilesTest, LocalAnswersAreReportedOnlyWhileAListenerIsSet) {
  SaveFile(L"wf-1", L"plan.doc");
  LocalSearchFileParam_s p;
  p.keyword = L"plan";
  Jvt::CStringW id;
  // Three hits, one without a file id: two results, all three counted.
  std::vector<orva_data::FileIndexHit_s> hits = {
      {L"wf-a", L"plan a", L"0 0 0 4"}, {L"", L"plan b", L"0 0 0 4"}, {L"wf-c", L"plan c", L""}};
  ASSERT_EQ(1, mgr.LocalSearchFile(p, id));
  // Nothing is pumped after the search starts, so the reports counted below come from these direct
  // calls alone. The index's own answer for this id arrives later, in the Drain below, while no
  // listener is set.
  mgr.OnSearchFileIndex(id, &hits);
  ASSERT_EQ(1u, ui.localFiles.size());
  const FileSearchResultSet_s& set = ui.localFiles[0].set;
  // The hit without a file id counts in the total although it gives no result, so the total may be
  // larger than the list.
  EXPECT_EQ(3, set.totalCount);
  ASSERT_EQ(2u, set.results.size());
  EXPECT_EQ(L"wf-a", set.results[0].fileId);
  EXPECT_EQ((Ranges{{0, 4}}), set.results[0].matches[0].highlights);
  EXPECT_EQ(L"wf-c", set.results[1].fileId);
  EXPECT_EQ(L"plan", set.results[1].keyword);
  EXPECT_TRUE(set.results[1].matches[0].highlights.empty());  // no position list
  EXPECT_EQ(2, set.results[1].matches[0].highlightState);

  // An id never pending is still reported, with empty keywords; an answer without hits is empty.
  mgr.OnSearchFileIndex(L"stranger", &hits);
  mgr.OnSearchFileIndex(L"empty", nullptr);
  mgr.OnSearchFileIndex(L"", &hits);
  // Four direct calls have been made but there are three reports, because the answer with an empty
  // id is ignored.
  ASSERT_EQ(3u, ui.localFiles.size());
  EXPECT_EQ(L"stranger", ui.localFiles[1].requestId);
  ASSERT_EQ(2u, ui.localFiles[1].set.results.size());
  EXPECT_TRUE(ui.localFiles[1].set.results[0].keyword.IsEmpty());
  EXPECT_EQ(L"empty", ui.localFiles[2].requestId);
  EXPECT_TRUE(ui.localFiles[2].set.results.empty());
  EXPECT_EQ(0, ui.localFiles[2].set.totalCount);

  // Without a listener the real answer is dropped and its search stays pending.
  ui.localFiles.clear();
  mgr.SetSearchUI(nullptr);
  ASSERT_EQ(1, mgr.LocalSearchFile(p, id));
  // Makes sure that the real answer has come and gone before the listener is set again; otherwise
  // it could still be reported and the next check would fail.
  Drain();
  mgr.SetSearchUI(&ui);
  EXPECT_TRUE(ui.localFiles.empty());
  mgr.OnSearchFileIndex(id, &hits);
  ASSERT_EQ(1u, ui.localFiles.size());
  // The keyword comes from the pending entry, as the unknown id above got an empty one, so finding
  // it here proves that the dropped answer left the entry in place.
  EXPECT_EQ(L"plan", ui.localFiles[0].set.results[0].keyword);
}

TEST_F(SearchFilesTest, ServerSearchesSendTheirRecordsAndRefuseBadPages) {
  retention.eraseTime = kErase;
  struct Row {
    const char* what;
    SearchFileContentParam_s param;
    std::vector<Jvt::CStringW> extensions;
    int64_t fromTime;
  };
  SearchFileContentParam_s images = Param();
  // Turns into the list of four image extensions in the sent record; without the flag the list is
  // empty.
  images.imagesOnly = 1;
  SearchFileContentParam_s notes = Param();
  // Searching my own session is what moves the lower time bound from the erase time to kCutOff.
  notes.sessionId = me().jid;
  notes.scope = 2;
  notes.extraText = L"x";
  notes.option = 5;
  notes.sendBy = L"peer@h";
  SearchFileContentParam_s noKeyword = Param(L"");
  // Zero page values and an empty keyword are accepted and sent as they are; it takes a negative
  // value to be refused, as the end of this test shows.
  noKeyword.pageSize = 0;
  noKeyword.pageNum = 0;
  const std::vector<Row> rows = {
      {"plain", Param(), {}, kErase},
      {"images only", images, {L"jpg", L"jpeg", L"png", L"gif"}, kErase},
      {"my notes", notes, {}, kCutOff},
      {"no keyword, zero page", noKeyword, {}, kErase},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Emptied for each row, so that the one record found afterwards belongs to this row's search.
    sent.clear();
    Search(r.param);
    ASSERT_EQ(1u, sent.size());
    const KV_webservice::FileContentSearchRequest_s& q = sent[0];
    EXPECT_EQ(r.param.scope, q.scope);
    EXPECT_TRUE(q.text1.IsEmpty() && q.text2.IsEmpty());
    EXPECT_EQ(r.param.extraText, q.extraText);
    EXPECT_EQ(r.param.sessionId, q.sessionId);
    EXPECT_EQ(r.param.pageSize, q.pageSize);
    EXPECT_EQ(r.param.pageNum, q.pageNum);
    EXPECT_EQ(r.param.keyword, q.keyword);
    EXPECT_EQ(r.param.option, q.option);
    EXPECT_EQ(r.extensions, q.extensions);
    // An ordinary search starts at the erase time, 1690000000000, and the one in my own notes at
    // 1530460800000.
    EXPECT_EQ(r.fromTime, q.fromTime);
    // An ordinary search sends no upper bound; the timed my-notes search is the one that fills it.
    EXPECT_EQ(0, q.toTime);
    EXPECT_EQ(r.param.sendBy, q.sendBy);
  }
  // Without a retention source the lower bound is 0.
  sent.clear();
  // Binding again without Uninit keeps the listener, which Search needs, since it waits for the
  // report.
  mgr.Init(nullptr, web, &messenger(), data(), &sink);
  Search(Param());
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(0, sent[0].fromTime);

  // Negative page values, a refused creation or no module: 0, and nothing reaches the module.
  web->script().ClearCalls();
  SearchFileContentParam_s badSize = Param(), badPage = Param();
  badSize.pageSize = -1;
  badPage.pageNum = -1;
  Jvt::CStringW id;
  EXPECT_EQ(0, mgr.SearchFileContent(badSize, id));
  EXPECT_EQ(0, mgr.SearchFileContent(badPage, id));
  EXPECT_TRUE(web->script().Calls().empty());
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  web->script().On("CreateFileContentSearchRequest", refused);
  EXPECT_EQ(0, mgr.SearchFileContent(Param(), id));
  // The manager must not leave a request open in the module when the creation is refused.
  EXPECT_EQ(0u, web->OpenFileRequests());
  mgr.Init(&retention, nullptr, &messenger(), data(), &sink);
  EXPECT_EQ(0, mgr.SearchFileContent(Param(), id));
  EXPECT_EQ(0, mgr.SearchMyNotesFilesForTimedChat(L"plan", id));
  EXPECT_EQ(0, mgr.CancelSearchFileContent(L"any"));
  PumpIdle();
  EXPECT_EQ(5u, ui.fileContent.size());  // the four rows and the one without retention
}

TEST_F(SearchFilesTest, TheMyNotesSearchCoversTheTimeBeforeTheErasureAndIsAnsweredOnce) {
  Jvt::CStringW id;
  EXPECT_EQ(0, mgr.SearchMyNotesFilesForTimedChat(L"plan", id));  // no erase time
  retention.eraseTime = kErase;
  // Unlike an ordinary server search, this one refuses an empty keyword. The erase time is already
  // set here, so the keyword alone is the cause.
  EXPECT_EQ(0, mgr.SearchMyNotesFilesForTimedChat(L"", id));
  mgr.Init(&retention, web, &messenger(), nullptr, &sink);
  EXPECT_EQ(0, mgr.SearchMyNotesFilesForTimedChat(L"plan", id));
  mgr.Init(nullptr, web, &messenger(), data(), &sink);
  EXPECT_EQ(0, mgr.SearchMyNotesFilesForTimedChat(L"plan", id));
  EXPECT_TRUE(sent.empty());
  // Restores all the partners; the refusals above each left one of them out.
  Bind();

  ASSERT_EQ(1, mgr.SearchMyNotesFilesForTimedChat(L"plan", id));
  ASSERT_TRUE(Pump([&] { return ui.fileContent.size() == 1; }));
  ASSERT_EQ(1u, sent.size());
  const KV_webservice::FileContentSearchRequest_s& q = sent[0];
  EXPECT_EQ(1, q.scope);
  EXPECT_EQ(1, q.pageNum);
  EXPECT_EQ(99, q.pageSize);
  EXPECT_EQ(me().jid, q.sessionId);
  EXPECT_EQ(L"plan", q.keyword);
  EXPECT_EQ(1, q.option);
  EXPECT_EQ(me().jid, q.sendBy);
  // The range runs from 1530460800000 to 1690000000000, where an ordinary search begins, so
  // together the two cover the notes on both sides of the erase time.
  EXPECT_EQ(kCutOff, q.fromTime);
  EXPECT_EQ(kErase, q.toTime);
  EXPECT_TRUE(q.extensions.empty() && q.extraText.IsEmpty());
  EXPECT_EQ(1u, log_.count("INFO", "[SearchFileMgr::SearchMyNotesFilesForTimedChat] keyword: 4"));

  // Its answer asks for no further my-notes search and ends the id; an ordinary one asks for it.
  EXPECT_EQ(id, ui.fileContent[0].requestId);
  // The flag asks the UI to start the my-notes search as well. It has to be 0 in that search's own
  // answer, or each answer would lead to another search.
  EXPECT_EQ(0, ui.fileContent[0].set.needMyNotesTimedChat);
  const Jvt::CStringW ordinary = Search(Param());
  EXPECT_EQ(1, ui.fileContent[1].set.needMyNotesTimedChat);
  // The first answer removed the id from the my-notes searches, so a second one is handled as an
  // ordinary answer and sets the flag to 1.
  mgr.OnSearchFileWSResponse(id, 0, &answer);  // the same id again is no longer mine
  EXPECT_EQ(1, ui.fileContent[2].set.needMyNotesTimedChat);
  // Without an erase time nobody is asked to search the notes.
  retention.eraseTime = 0;
  // The same answer as before, but the flag depends on the erase time at the moment of the answer
  // and not at the time of the search.
  mgr.OnSearchFileWSResponse(ordinary, 0, &answer);
  EXPECT_EQ(0, ui.fileContent[3].set.needMyNotesTimedChat);
}

TEST_F(SearchFilesTest, AnswersAreFilteredStoredAndReportedWithTheServersCount) {
  retention.eraseTime = kErase;
  AddBuddy(L"peer@h", 0);
  AddBuddy(L"hidden@h", 2);
  const Jvt::CStringW me_ = me().jid;
  struct Row {
    const char* what;
    std::shared_ptr<KV_webservice::SearchedWebFile> file;
    bool keptInMode1;
    bool keptInMode2;
  };
  // A file shared to one contact or to my notes is judged by the kind of the people involved, and
  // kind 2 drops it. A file in a group, in two sessions or with an unknown contact is kept, even
  // where a kind 2 contact owns it or shares in it. Mode 2 also drops my own files in my notes,
  // the one row in which the modes differ.
  const std::vector<Row> rows = {
      {"mine in my notes", File(L"f-notes", me_, {me_}), true, false},
      {"mine to a buddy", File(L"f-peer", me_, {L"peer@h"}), true, true},
      {"mine to a buddy of kind 2", File(L"f-hidden", me_, {L"hidden@h"}), false, false},
      {"theirs, of kind 2, in my notes", File(L"f-theirs", L"hidden@h", {me_}), false, false},
      {"theirs, in my notes", File(L"f-peers", L"peer@h", {me_}), true, true},
      {"to a group", File(L"f-group", L"hidden@h", {L"room@conference.h"}), true, true},
      {"to two sessions", File(L"f-two", me_, {me_, L"hidden@h"}), true, true},
      {"unknown buddy", File(L"f-unknown", me_, {L"nobody@h"}), true, true},
  };
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    sink.mode = mode;
    answer = {};
    // Far more than the files listed, to show that the server's total is passed on unchanged: six
    // results are kept in mode 1 and five in mode 2.
    answer.totalCount = 500;
    for (const Row& r : rows) answer.results[r.file->fileId] = r.file;
    // An entry without a file has to be skipped, neither dereferenced nor reported.
    answer.results[L"null"] = nullptr;
    Search(Param());
    const FileSearchResultSet_s& set = ui.fileContent.back().set;
    EXPECT_EQ(0, ui.fileContent.back().result);
    EXPECT_EQ(500, set.totalCount);
    EXPECT_EQ(1, set.needMyNotesTimedChat);
    std::vector<Jvt::CStringW> kept, expected;
    for (const auto& r : set.results) kept.push_back(r.fileId);
    // Walks the answer's own container, so that the comparison also checks the order of the
    // results without assuming how the container sorts.
    for (const auto& [key, file] : answer.results) {
      for (const Row& r : rows) {
        if (r.file == file && (mode == 1 ? r.keptInMode1 : r.keptInMode2)) expected.push_back(r.file->fileId);
      }
    }
    EXPECT_EQ(expected, kept);
    for (const Row& r : rows) {
      const bool keep = mode == 1 ? r.keptInMode1 : r.keptInMode2;
      SCOPED_TRACE(r.what);
      // Every kept file is known to the messenger and written to the database as a web file.
      if (keep) {
        EXPECT_NE(nullptr, data()->GetWebFileByID(r.file->fileId));
        EXPECT_TRUE(StoredInDatabase(r.file->fileId));
      }
      // Checked in mode 1 alone, because the database is kept between the modes: f-notes is stored
      // in the first round and would still be found in the second, which drops it.
      if (mode == 1 && !keep) {
        EXPECT_EQ(nullptr, data()->GetWebFileByID(r.file->fileId));
        EXPECT_FALSE(StoredInDatabase(r.file->fileId));
      }
    }
    ASSERT_FALSE(set.results.empty());
    const FileSearchResult_s& first = set.results.front();
    // For a server result the keyword is the text the server matched, not the word typed, which
    // was "plan".
    EXPECT_EQ(L"the plan", first.keyword);
    ASSERT_EQ(1u, first.matches.size());
    EXPECT_EQ(3, first.matches[0].kind);
    EXPECT_EQ(L"the plan", first.matches[0].text);
    EXPECT_EQ((Ranges{{4, 8}}), first.matches[0].highlights);
    EXPECT_EQ(2, first.matches[0].highlightState);
  }
  // A file my notes filter drops in mode 2 is not stored then.
  EXPECT_FALSE(StoredInDatabase(L"f-hidden"));
}

TEST_F(SearchFilesTest, FailuresAndCancelsAreReportedAsTheyCame) {
  retention.eraseTime = kErase;
  // The answer holds a count and a file, so the empty set below shows that a failed request's
  // content is not used.
  answer.totalCount = 3;
  answer.results[L"a"] = File(L"a", L"peer@h", {L"peer@h"});
  Answer(4300);
  const Jvt::CStringW failed = Search(Param());
  EXPECT_EQ(failed, ui.fileContent[0].requestId);
  EXPECT_EQ(4300, ui.fileContent[0].result);
  EXPECT_TRUE(ui.fileContent[0].set.results.empty());
  EXPECT_EQ(0, ui.fileContent[0].set.totalCount);
  // The erase time is set, so a successful answer would have given 1; a failure doesn't start the
  // my-notes search.
  EXPECT_EQ(0, ui.fileContent[0].set.needMyNotesTimedChat);
  // No response object: -1 with an empty set.
  mgr.OnSearchFileWSResponse(L"r", 0, nullptr);
  // The code passed in was 0, but without an answer the UI gets -1, while the log line below still
  // shows the 0 that arrived.
  EXPECT_EQ(-1, ui.fileContent[1].result);
  EXPECT_TRUE(ui.fileContent[1].set.results.empty());
  EXPECT_EQ(1u, log_.count("INFO", "[SearchFileMgrImpl::OnSearchFileWSResponse], reqID:r, result0"));

  // A cancelled search is taken back from the module and never answered.
  Answer();
  sent.clear();
  Jvt::CStringW id;
  ASSERT_EQ(1, mgr.SearchFileContent(Param(), id));
  // An empty id cancels nothing and leaves the pending search alone, so the next line can still
  // cancel it.
  EXPECT_EQ(0, mgr.CancelSearchFileContent(L""));
  EXPECT_EQ(1, mgr.CancelSearchFileContent(id));
  EXPECT_EQ(0u, web->PendingCount());
  PumpIdle();
  // These are the two reports from above; the cancelled search has added none.
  EXPECT_EQ(2u, ui.fileContent.size());
  EXPECT_TRUE(sent.empty());
}

TEST_F(SearchFilesTest, UninitForgetsTheListenerAndModuleButKeepsPendingSearches) {
  retention.eraseTime = kErase;
  SaveFile(L"wf-1", L"plan.doc");
  LocalSearchFileParam_s p;
  p.keyword = L"plan";
  Jvt::CStringW local, notes, id;
  ASSERT_EQ(1, mgr.LocalSearchFile(p, local));
  // Both searches are started but not pumped, so Uninit meets them while their answers are still
  // to come.
  ASSERT_EQ(1, mgr.SearchMyNotesFilesForTimedChat(L"plan", notes));
  mgr.Uninit();
  // Nothing reaches the listener, the searches in flight are dropped and new ones refused.
  Drain();
  PumpIdle();
  EXPECT_TRUE(ui.localFiles.empty());
  EXPECT_TRUE(ui.fileContent.empty());
  // After Uninit there is no database to search and no module to ask, so both kinds of search
  // return 0.
  EXPECT_EQ(0, mgr.LocalSearchFile(p, id));
  EXPECT_EQ(0, mgr.SearchFileContent(Param(), id));
  // An answer that arrives without a listener must not use up the id; the last part of the test
  // depends on it.
  mgr.OnSearchFileWSResponse(notes, 0, &answer);
  EXPECT_TRUE(ui.fileContent.empty());

  // Bound again with the listener set again: the kept entries still count.
  Bind();
  mgr.SetSearchUI(&ui);
  std::vector<orva_data::FileIndexHit_s> hits = {{L"wf-1", L"plan.doc", L"0 0 0 4"}};
  mgr.OnSearchFileIndex(local, &hits);
  ASSERT_EQ(1u, ui.localFiles.size());
  EXPECT_EQ(L"plan", ui.localFiles[0].set.results[0].keyword);
  mgr.OnSearchFileWSResponse(notes, 0, &answer);
  ASSERT_EQ(1u, ui.fileContent.size());
  // The erase time is set, so an unknown id would give 1 here. The 0 shows that the id was still
  // known as a my-notes search after Uninit and a new binding.
  EXPECT_EQ(0, ui.fileContent[0].set.needMyNotesTimedChat);
  // A fresh search after binding again shows that the index is connected once more; the answers
  // above were fed by hand.
  ASSERT_EQ(1, mgr.LocalSearchFile(p, id));
  EXPECT_TRUE(Pump([&] { return ui.localFiles.size() == 2; }));
}

}  // namespace service_search_files
}  // namespace ns_orva_messager
