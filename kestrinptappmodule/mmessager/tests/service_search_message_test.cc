// The message search on the test user's signed-in messenger: local searches over the real
// database's index (messages written through its API) with the highlight ranges of each hit,
// the filters and the pending searches; the context reads of the message loader; the server
// searches through the web-service stand-in, whose script keeps each request's record and
// answers with scripted responses on the UI loop, to a recording search listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "kestrinptappmodule/search/SearchMessageMgr.h"
#include "kestrinptappmodule/search/SearchMgr.h"
#include "kestrinptappmodule/search/testing/SearchPartDoubles.h"
#include "outside/websvc/tests/download_result_sink.h"
#include "platform/text/text.h"

namespace ns_orva_messager::search_message_test {
namespace {

using Jvt::CStringW;
using KV_webservice::MessageContentSearchItem;
using KV_webservice::MessageContentSearchResponse;
using outside::websvc::Script;
using Ranges = std::vector<SearchHighlightRange>;

// Narrow text for test traces and for comparing ids with the script's call records, which hold
// plain strings.
std::string U8(const CStringW& text) { return plat::text::wide_to_utf8(text.view()); }

struct FilterModeSink final : ISearchMgrSink {
  int32_t GetMyNotesFilterMode() override { return mode; }
  // The tables below use two values: with 1 one's own notes stay in the server results, with 2
  // they are dropped.
  int32_t mode = 1;
};

struct Retention final : IOutdatedHistoryData {
  int64_t GetEraseTime() override { return eraseTime; }
  // The cut-off in milliseconds. 0 stands for no cut-off: searches then start from time 0 and the
  // my-notes search for the time before it is refused.
  int64_t eraseTime = 0;
};

// The module's message-content results, handed to the message search as the application
// object does.
struct ContentResultSink final : websvc_test::download_result_sink {
  int SinkSearchMessageContent(const CStringW& id, int32_t result, const void* answer) override {
    // The id, code and answer go on unchanged, so a null answer or an error code is judged by the
    // manager, not here.
    if (mgr != nullptr) mgr->OnSearchMessageWSResponse(id, result, answer);
    return 0;
  }
  // Borrowed. The fixture sets it before registering the sink, so no answer can find it null while
  // a test runs.
  SearchMessageMgr* mgr = nullptr;
};

// The code-point ranges of `keyword` in `body`, found ignoring case, adjacent ones joined.
Ranges KeywordRanges(const CStringW& body, const CStringW& keyword) {
  // Works on copies, so the stored body keeps its case. The offsets are wchar_t indexes, which are
  // code points where wchar_t is 32 bits wide.
  std::wstring b(body.view()), k(keyword.view());
  // Lowering goes character by character and never changes the length, so an offset found in the
  // copy is valid in the original body.
  for (auto* s : {&b, &k})
    for (wchar_t& c : *s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  Ranges out;
  // The next search starts behind the last hit, so hits never overlap. The keyword must not be
  // empty: a step of size 0 would find the same place forever.
  for (size_t at = b.find(k); at != std::wstring::npos; at = b.find(k, at + k.size())) {
    const auto start = static_cast<int64_t>(at), end = static_cast<int64_t>(at + k.size());
    // Ranges are half open, so two hits touch when one ends where the next starts. A two-letter
    // keyword found at 0 and at 2 gives {0, 2} and then grows it to {0, 4}, which is how the
    // decoder joins touching positions too.
    if (!out.empty() && out.back().second == start) {
      out.back().second = end;
    } else {
      out.emplace_back(start, end);
    }
  }
  return out;
}

// Binds one real message search to the signed-in messenger's database, the scripted web service
// and a recording listener. Each test starts a search, pumps the loop until a report arrives and
// then compares the recorded report.
class SearchMessageTest : public testing::ServiceLayerFixture {
 protected:
  // One-to-one conversations use the peer's jid as the session id, group messages use the group's
  // jid. The tests rely on the three jids being different to tell sessions from senders.
  const CStringW kPeer = L"peer.search@core.invalid";
  const CStringW kOther = L"other.search@core.invalid";
  const CStringW kGroup = L"room.search@conference.core.invalid";

  // The base runs first because data() and the web service come from it. The result sink gets its
  // manager before it is registered, and the listener is set before Init, which leaves it in place
  // just as Uninit does.
  void SetUp() override {
    ServiceLayerFixture::SetUp();
    web = &UseWebService();
    results.mgr = &mgr;
    web->RegisterSink(&results);
    mgr.SetSearchUI(&ui);
    // The retention object supplies the cut-off time, the web service takes the server searches,
    // the sink answers the notes filter mode, and the messenger data fills two of the parameters.
    // All are borrowed and must outlive the binding.
    mgr.Init(&retention, web, data(), &sink, data());
  }
  // The manager is unbound while the database and web service still exist, and the base goes last.
  // Some tests have already called Uninit themselves, so a second call has to be harmless.
  void TearDown() override {
    mgr.Uninit();
    web->UnregisterSink(&results);
    ServiceLayerFixture::TearDown();
  }

  CStringW MyJid() { return me().jid; }
  // Assigns a fresh recorder into the same object, so the listener pointer held by the manager
  // stays good. Reports fetched earlier through pointers or references are gone afterwards.
  void ClearReports() { ui = testing::RecordingSearchUI(); }
  using MessageReport = testing::RecordingSearchUI::Report<MessageSearchResultSet_s>;

  // What a search result should show for a stored message, kept apart from the database row so
  // that the expectations do not come from the code under test.
  struct Stored {
    CStringW id;
    CStringW session;
    CStringW sender;
    CStringW body;
    // The server time where the row has one, otherwise the local message time.
    int64_t time = 0;  // ms
  };
  // A message row written through the database's API and indexed: one-to-one with `peer`
  // (mine or theirs), or in `group` from `peer`.
  Stored Store(const CStringW& id, const CStringW& peer, const CStringW& group, bool mine, const CStringW& body,
               int64_t serverMs, const CStringW& senderName = L"") {
    // The message row and the index row are written separately. They must agree on session and
    // message id, because a hit of the index is matched to its row by these two.
    orva_data::MessageDBRecordEx_s row;
    row.messageId = id;
    row.peerJid = peer;
    row.groupJid = group;
    row.isMine = mine ? 1 : 0;
    row.type = 0;
    row.state = 2;
    row.body = body;
    row.senderName = senderName;
    // The local time is in microseconds and 7 ms later than the server time, so a result that took
    // the wrong one shows. For a server time of 1700000000001 it is 1700000000008000.
    row.messageTime = (serverMs + 7) * 1000;
    // With 0 the server time stays empty, and the result has to fall back on the local time: 7000
    // microseconds, thus 7 ms.
    if (serverMs != 0) row.serverTime = Jvt::Int64ToStringW(serverMs);
    row.sessionId = group.IsEmpty() ? peer : group;
    // The sender is the user for own messages even in a group, where the row's peer may name
    // someone else. The sender filter test depends on this.
    Stored s{id, row.sessionId, mine ? MyJid() : peer, body, serverMs != 0 ? serverMs : serverMs + 7};
    // EXPECT rather than ASSERT, since gtest's fatal checks need a function that returns void.
    EXPECT_NE(0, Db()->AddMessage(row));
    orva_data::LocalSearchIndexRow_s index;
    index.sessionId = s.session;
    index.messageId = id;
    index.senderJid = s.sender;
    index.body = body;
    index.time = s.time;
    EXPECT_NE(0, Db()->AddMessagesToLocalSearchIndex({index}));
    return s;
  }

  // Starts a local search and waits for its report.
  const MessageReport* SearchLocally(const LocalSearchMessageParam_s& param) {
    // Null stands for every failure: a refused search, no report in time, a report of another kind
    // or one under another id. Callers assert on the pointer before they use it.
    CStringW id;
    if (mgr.LocalSearchMessage(param, id) != 1) return nullptr;
    // The count is taken after the search has started, so the wait works only because reports
    // arrive from the pumped loop and not from inside the call.
    const size_t before = ui.order.size();
    if (!Pump([&] { return ui.order.size() > before; })) return nullptr;
    if (ui.order.back() != "local message") return nullptr;
    const auto& r = ui.localMessages.back();
    // The pointer leads into the recorder, so it should be used before the next search or
    // ClearReports.
    return r.requestId == id ? &r : nullptr;
  }
  LocalSearchMessageParam_s Local(const CStringW& keyword, const CStringW& session = L"", const CStringW& by = L"") {
    // The limit keeps its default, which is accepted. An empty session or sender means no filter
    // on it.
    LocalSearchMessageParam_s p;
    p.keyword = keyword;
    p.sessionId = session;
    p.sendBy = by;
    return p;
  }

  // The next message-content searches are answered at the next pump with `response` and `code`.
  void Answer(const MessageContentSearchResponse& response, int code = 0) {
    // The rule stays in force for every later search until it is replaced, so one call can serve a
    // whole table of searches.
    Script::rule rule;
    rule.how = code == 0 ? Script::answer::sent : Script::answer::fail;
    rule.code = code;
    // Delivery waits for the next pump, so the caller already holds the request id when the answer
    // arrives, and a cancel can still come first.
    rule.delivery = Script::when::next_pump;
    // The response is captured by value because the rule runs after the argument may have gone.
    // The cast is right only for the operation the rule is registered under, whose requests are
    // file calls.
    rule.fill = [response](KV_webservice::BaseRequest& r) {
      static_cast<outside::websvc::FileCall&>(r).messageSearch = response;
    };
    web->script().On("SearchMessageContent", rule);
  }
  // Sends a server search and waits for its report.
  const MessageReport* SearchOnServer(const SearchMessageContentParam_s& param) {
    // Works as the local counterpart does: start, remember the report count, pump, then check kind
    // and id. An answer with an error code still counts as a report, so the caller has to look at
    // its result.
    CStringW id;
    if (mgr.SearchMessageContent(param, id) == 0) return nullptr;
    const size_t before = ui.order.size();
    if (!Pump([&] { return ui.order.size() > before; })) return nullptr;
    if (ui.order.back() != "message content") return nullptr;
    const auto& r = ui.messageContent.back();
    return r.requestId == id ? &r : nullptr;
  }
  SearchMessageContentParam_s Content(const CStringW& keyword) {
    // A first page of 20 without filters. The scope keeps its default, so the paging expectations
    // below depend on the scope in the response.
    SearchMessageContentParam_s p;
    p.keyword = keyword;
    p.pageSize = 20;
    p.pageNum = 1;
    return p;
  }
  // Finds the buddy or adds it first, so calling it twice for one jid adds nothing the second
  // time. The user's own jid is never added, only looked up. The result is null if the buddy is
  // missing or of another class.
  COrvaBuddy* Buddy(const CStringW& jid) {
    if (jid != MyJid() && data()->GetBuddyByJID(jid, 0) == nullptr) {
      BuddyInfo_s info;
      info.jid = jid;
      data()->DoAddBuddy(info);
    }
    return dynamic_cast<COrvaBuddy*>(data()->GetBuddyByJID(jid, 0));
  }

  // Borrowed from the base fixture and set in SetUp.
  outside::websvc::WebService* web = nullptr;
  ContentResultSink results;
  testing::RecordingSearchUI ui;
  FilterModeSink sink;
  Retention retention;
  // Declared last and so destroyed first, while the listener, sink and retention objects it points
  // to are still alive.
  SearchMessageMgr mgr;
};

// --- the highlight decoding ---

TEST(SearchHighlightsTest, PositionListsAsATable) {
  // The largest end a range can hold, used for the rows at the overflow limit.
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  // A list consists of groups of four numbers, of which the last two are start and length. "0 0 5
  // 3 0 0 8 2" gives 5 to 8 and 8 to 10, which touch and become {5, 10}; with 9 instead of 8 there
  // is a gap and both stay. In the last row the first group just fits, since 9223372036854775800 +
  // 7 is the maximum, but the second does not, and the whole list is refused.
  struct Case {
    const wchar_t* list;
    bool decoded;
    Ranges ranges;
  } cases[] = {
      {L"0 0 5 3 0 0 8 2", true, {{5, 10}}},
      {L"0 0 5 3 0 0 9 2", true, {{5, 8}, {9, 11}}},
      {L"0 0 5 3 0 0 8 2 0 0 10 1 0 0 20 4", true, {{5, 11}, {20, 24}}},
      {L"1 7 0 4", true, {{0, 4}}},
      {L"  0 0 5 3   0 0 8 2 ", true, {{5, 10}}},  // stray blanks are no numbers
      {L"+0 +0 +5 +3", true, {{5, 8}}},
      {L"0 0 5 3 0 0", false, {}},  // six numbers: no whole groups
      {L"0 0 5", false, {}},
      {L"", false, {}},
      {L"   ", false, {}},
      {L"0 0 -5 3", false, {}},
      {L"0 0 5 -3", false, {}},
      {L"0 0 x 3", false, {}},
      {L"0 0 5\t3 0 0", false, {}},
      {L"0 0 5 3 0 0 8 2x", false, {}},
      {L"0 0 99999999999999999999 1", false, {}},
      {L"0 0 9223372036854775807 0", true, {{kMax, kMax}}},
      {L"0 0 9223372036854775807 1", false, {}},  // the end would not fit
      {L"0 0 9223372036854775800 7 0 0 9223372036854775807 1", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.list));
    // The entry already present has to survive in both outcomes: a good list adds behind it, and a
    // refused list adds nothing, not even the groups read before the bad one.
    Ranges got = {{-1, -1}};  // decoded ranges are appended
    // Starts at 2 because a refused list must leave the state alone, while a decoded one sets it
    // to 1.
    int32_t state = 2;
    EXPECT_EQ(c.decoded, DecodeSearchHighlights(c.list, got, state));
    Ranges want = {{-1, -1}};
    want.insert(want.end(), c.ranges.begin(), c.ranges.end());
    EXPECT_EQ(want, got);
    EXPECT_EQ(c.decoded ? 1 : 2, state);
  }
}

// --- local search ---

// Each body holds the keyword as a whole word; every result's ranges are the keyword's
// code-point positions in the stored body, found ignoring case, and the results keep the order
// of the index hits.
TEST_F(SearchMessageTest, LocalMessageSearchOnTheRealIndex) {
  // The bodies cover one hit, two hits, mixed case, characters beyond the 16-bit range before the
  // hit, and a word inside text without blanks.
  struct Body {
    const wchar_t* keyword;
    const wchar_t* body;
  } bodies[] = {
      {L"lantern", L"the lantern is lit"},
      {L"lantern", L"lantern, then another lantern"},
      {L"lantern", L"A LANTERN in capitals and a Lantern"},
      {L"lantern", L"\U0001F600 \U0001D400 lantern after astral characters"},
      {L"\u4e16\u754c", L"\u6211\u4eec\u7684\u4e16\u754c\u5f88\u5927"},
      {L"\u4e16\u754c", L"\u4e16\u754c"},
  };
  std::vector<Stored> stored;
  int n = 0;
  for (const Body& b : bodies) {
    const CStringW id = Jvt::IntToStringW(++n);
    // Even numbers become own one-to-one messages with a server time, odd ones group messages from
    // the other user without one. Both sessions, both senders and both time sources thus pass
    // through the same search.
    stored.push_back(n % 2 == 0 ? Store(L"m" + id, kPeer, L"", true, b.body, 1700000000000 + n, L"name" + id)
                                : Store(L"m" + id, kOther, kGroup, false, b.body, 0, L"name" + id));
  }
  // Matches neither keyword, so it would show up as a surplus result if the index returned too
  // much.
  Store(L"unrelated", kPeer, L"", false, L"no such word here", 1700000000100);

  // The first keyword has four bodies and the second two, so each search must also leave out the
  // other's messages.
  for (const CStringW& keyword : {CStringW(L"lantern"), CStringW(L"\u4e16\u754c")}) {
    SCOPED_TRACE(U8(keyword));
    const auto* report = SearchLocally(Local(keyword));
    ASSERT_NE(nullptr, report);
    // Points into the stored list, which no longer grows from here on.
    std::vector<const Stored*> want;
    for (size_t i = 0; i < stored.size(); ++i)
      if (keyword == bodies[i].keyword) want.push_back(&stored[i]);
    const MessageSearchResultSet_s& set = report->set;
    ASSERT_EQ(want.size(), set.results.size());
    EXPECT_EQ(static_cast<int64_t>(want.size()), set.totalCount);
    for (size_t i = 0; i < want.size(); ++i) {
      const MessageSearchResult_s& r = set.results[i];
      SCOPED_TRACE(U8(want[i]->body));
      EXPECT_EQ(want[i]->id, r.messageId);
      EXPECT_EQ(want[i]->session, r.sessionId);
      EXPECT_EQ(want[i]->sender, r.sendBy);
      EXPECT_EQ(want[i]->body, r.body);
      EXPECT_EQ(want[i]->time, r.time);
      EXPECT_EQ(keyword, r.keyword);
      // The extra text is the sender name. Mid(1) cuts the "m" off the id, so "m3" expects
      // "name3".
      EXPECT_EQ(L"name" + want[i]->id.Mid(1), r.extraText);
      // With the astral characters the hit is at {4, 11}: two characters and two blanks come
      // before it. Counting 16-bit units would give 6 as the start.
      EXPECT_EQ(KeywordRanges(want[i]->body, keyword), r.highlights);
      // 1 says that the index positions were decoded into ranges.
      EXPECT_EQ(1, r.highlightState);
      EXPECT_EQ(4, r.resultValue);
    }
  }
  // A search word is conversation content: the log carries its length.
  EXPECT_EQ(1u, log_.count("INFO", "[SearchMessageMgrImpl::LocalSearchMessage] key word:7, session id: , send by: "));
  // Neither the keyword nor a message body may appear in the log.
  EXPECT_EQ(0u, log_.count("INFO", "lantern"));
}

// The session and sender filters keep exactly the results of that session or sender.
TEST_F(SearchMessageTest, SessionAndSenderFiltersDropExactlyTheOthers) {
  // Four rows for the four combinations of own or received and one-to-one or group, so that each
  // filter has something to keep and something to drop.
  const Stored fromPeer = Store(L"f1", kPeer, L"", false, L"apple one", 1700000000001);
  const Stored toPeer = Store(L"f2", kPeer, L"", true, L"apple two", 1700000000002);
  const Stored inGroup = Store(L"f3", kOther, kGroup, false, L"apple three", 1700000000003);
  // The row names kPeer, but the sender is the user. That is why the filter on the group and kPeer
  // keeps nothing in the last case.
  const Stored mineInGroup = Store(L"f4", kPeer, kGroup, true, L"apple four", 1700000000004);
  struct Case {
    CStringW session, by;
    std::vector<const Stored*> kept;
  } cases[] = {
      {L"", L"", {&fromPeer, &toPeer, &inGroup, &mineInGroup}},
      {kPeer, L"", {&fromPeer, &toPeer}},
      {kGroup, L"", {&inGroup, &mineInGroup}},
      {L"", MyJid(), {&toPeer, &mineInGroup}},
      {L"", kOther, {&inGroup}},
      {kPeer, MyJid(), {&toPeer}},
      {kGroup, kPeer, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("session " + U8(c.session) + " by " + U8(c.by));
    const auto* report = SearchLocally(Local(L"apple", c.session, c.by));
    ASSERT_NE(nullptr, report);
    std::vector<CStringW> got, want;
    for (const auto& r : report->set.results) got.push_back(r.messageId);
    for (const Stored* s : c.kept) want.push_back(s->id);
    // Compares the order as well as the members, so a filter may not rearrange the hits.
    EXPECT_EQ(want, got);
    // The total counts what is left after filtering, not the hits before it.
    EXPECT_EQ(static_cast<int64_t>(want.size()), report->set.totalCount);
  }
}

// Answers the index never gives: the manager's own filters after the index, hits whose session
// or row is missing from the map, hits for an id that is not pending, and no listener.
TEST_F(SearchMessageTest, AnswersAreBuiltFromTheMapAndOnlyForPendingSearches) {
  // Builds a database row by hand, so the answer can hold combinations that a stored message would
  // not give.
  auto row = [&](const CStringW& id, const CStringW& peer, const CStringW& group, bool mine) {
    orva_data::MessageDBRecordEx_s r;
    r.messageId = id;
    r.peerJid = peer;
    r.groupJid = group;
    r.isMine = mine ? 1 : 0;
    r.body = L"body of " + id;
    // Text that is no number must be treated like a missing server time, so the result takes the
    // local time: 1700000000123456 microseconds become 1700000000123 ms.
    r.serverTime = L"not a number";
    r.messageTime = 1700000000123456;
    return r;
  };
  // Rows are found by session id and then message id. Both steps can fail, and the hits below try
  // each.
  orva_data::MessageSessionResult map;
  map[kPeer][L"a"] = row(L"a", kPeer, L"", false);
  map[kPeer][L"b"] = row(L"b", kPeer, L"", true);
  map[kGroup][L"c"] = row(L"c", kOther, kGroup, false);
  auto hit = [](const CStringW& session, const CStringW& id, const CStringW& positions) {
    return orva_data::MessageIndexHit_s{session, id, L"body", positions};
  };
  // The second hit names an unknown session and the third an unknown message, and both are
  // skipped. The rest must come out as c, a, b, the order of the hits and not that of the map.
  std::vector<orva_data::MessageIndexHit_s> hits = {
      hit(kGroup, L"c", L"0 0 8 1"),   hit(L"gone@core.invalid", L"a", L"0 0 0 1"),
      hit(kPeer, L"missing", L"0 0 0 1"), hit(kPeer, L"a", L"0 0 2 3 0 0 5 1"),
      hit(kPeer, L"b", L"0 0 5 3 0 0")};

  // A pending search whose database read is dropped, so that only the crafted answer comes.
  auto pending = [&](const LocalSearchMessageParam_s& p) {
    CStringW id;
    // The search has to be accepted first, because its filters are remembered under the id and
    // applied when the answer comes.
    EXPECT_EQ(1, mgr.LocalSearchMessage(p, id));
    // Reset drops the running read, and InitDB binds the searcher to the database again so that
    // the next search is accepted.
    mgr.indexSearcher()->Reset();
    mgr.indexSearcher()->InitDB(Db());
    return id;
  };
  struct Case {
    CStringW session, by;
    std::vector<CStringW> kept;
  } cases[] = {{L"", L"", {L"c", L"a", L"b"}}, {kPeer, L"", {L"a", L"b"}}, {L"", kOther, {L"c"}},
               {L"", MyJid(), {L"b"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("session " + U8(c.session) + " by " + U8(c.by));
    const CStringW id = pending(Local(L"body", c.session, c.by));
    // Cleared before the crafted answer, so the count of 1 below covers that answer alone.
    ClearReports();
    mgr.OnSearchMsgIndex(id, &hits, &map);
    ASSERT_EQ(1u, ui.order.size());
    std::vector<CStringW> got;
    for (const auto& r : ui.localMessages[0].set.results) got.push_back(r.messageId);
    EXPECT_EQ(c.kept, got);
    EXPECT_EQ(static_cast<int64_t>(c.kept.size()), ui.localMessages[0].set.totalCount);
    // A reported search is taken off the pending list, which is what makes the repeated answer
    // below go unheard.
    EXPECT_EQ(0u, mgr.pendingLocalSearches());
    // The same answer again: the id is no longer pending and has hits, so nothing is reported.
    mgr.OnSearchMsgIndex(id, &hits, &map);
    EXPECT_EQ(1u, ui.order.size());
  }
  ClearReports();
  mgr.OnSearchMsgIndex(pending(Local(L"body")), &hits, &map);
  ASSERT_EQ(1u, ui.order.size());
  const auto& results = ui.localMessages[0].set.results;
  ASSERT_EQ(3u, results.size());
  EXPECT_EQ(kGroup, results[0].sessionId);
  EXPECT_EQ(kOther, results[0].sendBy);
  EXPECT_EQ(MyJid(), results[2].sendBy);
  EXPECT_EQ(1700000000123, results[1].time) << "no server time: the local time in ms";
  // Positions 2 with length 3 and 5 with length 1 touch, so 2 to 5 and 5 to 6 become one range.
  EXPECT_EQ((Ranges{{2, 6}}), results[1].highlights);
  EXPECT_EQ(Ranges{}, results[2].highlights) << "six numbers decode nothing";
  // 2 marks highlights that were not decoded. The result itself is still reported.
  EXPECT_EQ(2, results[2].highlightState);

  // An id never pending: reported empty without hits, not at all with hits; an empty id never.
  ClearReports();
  // Of the four calls below only the middle two give a report: the first has hits for an unknown
  // id and the last has an empty id.
  std::vector<orva_data::MessageIndexHit_s> none;
  mgr.OnSearchMsgIndex(L"never", &hits, &map);
  mgr.OnSearchMsgIndex(L"never", &none, &map);
  mgr.OnSearchMsgIndex(L"never-null", nullptr, nullptr);
  mgr.OnSearchMsgIndex(L"", &none, &map);
  ASSERT_EQ(2u, ui.order.size());
  EXPECT_EQ(L"never", ui.localMessages[0].requestId);
  EXPECT_EQ(L"never-null", ui.localMessages[1].requestId);
  for (const auto& r : ui.localMessages) EXPECT_TRUE(r.set.results.empty() && r.set.totalCount == 0);

  // No listener: nothing is reported and the entry stays; without a buddy container or with an
  // empty map the set is empty.
  ClearReports();
  // The id is needed twice: for the answer nobody hears and for a later one that must still find
  // the entry.
  const CStringW quiet = pending(Local(L"body"));
  mgr.SetSearchUI(nullptr);
  mgr.OnSearchMsgIndex(quiet, &hits, &map);
  EXPECT_EQ(1u, mgr.pendingLocalSearches());
  mgr.SetSearchUI(&ui);
  orva_data::MessageSessionResult empty;
  // The entry has outlived the unheard answer, so this one is reported. Each hit misses its
  // session in the empty map and is dropped.
  mgr.OnSearchMsgIndex(quiet, &hits, &empty);
  ASSERT_EQ(1u, ui.order.size());
  EXPECT_TRUE(ui.localMessages[0].set.results.empty());
  EXPECT_EQ(0, ui.localMessages[0].set.totalCount);
}

TEST_F(SearchMessageTest, TwoLocalSearchesAreEachReportedUnderTheirOwnId) {
  // The first body holds both words and the second only one, so the searches give one and two hits
  // and a mix-up of ids would be noticed.
  Store(L"p1", kPeer, L"", false, L"plum and pear", 1700000000001);
  Store(L"p2", kPeer, L"", false, L"only plum", 1700000000002);
  CStringW first, second;
  ASSERT_EQ(1, mgr.LocalSearchMessage(Local(L"pear"), first));
  ASSERT_EQ(1, mgr.LocalSearchMessage(Local(L"plum"), second));
  EXPECT_NE(first, second);
  // Both are accepted before anything is pumped, so a second search does not replace the first.
  EXPECT_EQ(2u, mgr.pendingLocalSearches());
  ASSERT_TRUE(Pump([&] { return ui.order.size() == 2; }));
  // The database answers in the order the searches started.
  EXPECT_EQ(first, ui.localMessages[0].requestId);
  EXPECT_EQ(second, ui.localMessages[1].requestId);
  EXPECT_EQ(1u, ui.localMessages[0].set.results.size());
  EXPECT_EQ(2u, ui.localMessages[1].set.results.size());
  EXPECT_EQ(L"plum", ui.localMessages[1].set.results[1].keyword);
  EXPECT_EQ(0u, mgr.pendingLocalSearches());

  // A search with no hits is reported empty under its id.
  const auto* nothing = SearchLocally(Local(L"cherry"));
  ASSERT_NE(nullptr, nothing);
  EXPECT_TRUE(nothing->set.results.empty());

  // No listener: the answer is dropped and its entry stays (until the manager is unbound).
  mgr.SetSearchUI(nullptr);
  CStringW unheard;
  ASSERT_EQ(1, mgr.LocalSearchMessage(Local(L"pear"), unheard));
  // Reuses the variable, so from here it holds the id of the context read. The local search stays
  // pending under its own id.
  ASSERT_EQ(1, mgr.QueryMessagesCtx(unheard, kPeer, std::numeric_limits<int64_t>::max(), 5));
  // An unheard answer leaves no trace to wait for. This listener belongs to a later read on the
  // same database, and as reads are answered in starting order, its answer shows that the earlier
  // ones are done.
  struct Fence final : AsynMessageIndexSearcher::Listener {
    void OnSearchMsgIndex(const CStringW&, std::vector<orva_data::MessageIndexHit_s>*,
                          orva_data::MessageSessionResult*) override {
      answered = true;
    }
    bool answered = false;
  } fence;
  // A searcher of its own, so that its answer goes to the fence and not to the manager. It is
  // declared after its listener and therefore destroyed before it.
  AsynMessageIndexSearcher after;
  after.InitDB(Db());
  after.SetListener(&fence);
  orva_data::SearchMessageIndexParam_s p;
  p.keyword = L"pear";
  CStringW fenceId;
  ASSERT_NE(0, after.SearchMessageIndex(p, fenceId));
  ASSERT_TRUE(Pump([&] { return fence.answered; }));
  PumpIdle();
  // The three reports are those of pear, plum and cherry. Nothing was added while no listener was
  // set.
  EXPECT_EQ(3u, ui.order.size());
  EXPECT_EQ(1u, mgr.pendingLocalSearches());
  EXPECT_EQ(1u, mgr.pendingContextReads());
  // Unbinding drops both and keeps the listener.
  mgr.SetSearchUI(&ui);
  mgr.Uninit();
  EXPECT_EQ(0u, mgr.pendingLocalSearches());
  EXPECT_EQ(0u, mgr.pendingContextReads());
  EXPECT_EQ(&ui, mgr.searchUI());
}

TEST_F(SearchMessageTest, RefusedLocalSearchesAndContextReads) {
  CStringW id;
  // A correct keyword with a limit of 0, so the refusal can only come from the limit.
  LocalSearchMessageParam_s zero = Local(L"pear");
  zero.limit = 0;
  EXPECT_EQ(0, mgr.LocalSearchMessage(Local(L""), id));
  EXPECT_EQ(0, mgr.LocalSearchMessage(zero, id));
  LocalSearchMessageParam_s one = Local(L"pear");
  one.limit = 1;
  EXPECT_EQ(1, mgr.LocalSearchMessage(one, id)) << "the limit only refuses 0";
  // Each of the three calls spoils one argument: the empty session, the zero time, the zero count.
  EXPECT_EQ(0, mgr.QueryMessagesCtx(id, L"", 5, 5));
  EXPECT_EQ(0, mgr.QueryMessagesCtx(id, kPeer, 0, 5));
  EXPECT_EQ(0, mgr.QueryMessagesCtx(id, kPeer, 5, 0));
  // Unbound: every search refuses.
  mgr.Uninit();
  EXPECT_EQ(0, mgr.LocalSearchMessage(Local(L"pear"), id));
  EXPECT_EQ(0, mgr.QueryMessagesCtx(id, kPeer, 5, 5));
  EXPECT_EQ(0, mgr.SearchMessageContent(Content(L"pear"), id));
  EXPECT_EQ(0, mgr.CancelSearchMessageContent(L"any"));
  // The search with limit 1 had been accepted and was still waiting, so Uninit must have removed
  // it.
  EXPECT_EQ(0u, mgr.pendingLocalSearches());
}

// The context read reports the session's message ids in the map's order, puts the messages in
// the message container and ignores answers to reads others started.
TEST_F(SearchMessageTest, ContextReadReportsTheSessionsIdsInMapOrder) {
  Buddy(kPeer);
  // Stored out of order on purpose. The report must list c1, c2, c3, and x1 of the other session
  // must not appear.
  Store(L"c3", kPeer, L"", false, L"third", 1700000000003);
  Store(L"c1", kPeer, L"", true, L"first", 1700000000001);
  Store(L"c2", kPeer, L"", false, L"second", 1700000000002);
  Store(L"x1", kOther, L"", false, L"elsewhere", 1700000000004);
  CStringW id;
  ASSERT_EQ(1, mgr.QueryMessagesCtx(id, kPeer, std::numeric_limits<int64_t>::max(), 10));
  EXPECT_FALSE(id.IsEmpty());
  ASSERT_TRUE(Pump([&] { return !ui.order.empty(); }));
  // One read gives one report with all ids, not one report per message.
  ASSERT_EQ(1u, ui.order.size());
  EXPECT_EQ("context", ui.order[0]);
  EXPECT_EQ(id, ui.contexts[0].requestId);
  EXPECT_EQ((std::vector<CStringW>{L"c1", L"c2", L"c3"}), ui.contexts[0].messageIds);
  EXPECT_NE(nullptr, data()->FindMessage(kPeer, L"c2")) << "the loaded messages reach the container";

  // Loads of other users of a loader, and a pending read whose answer lacks the session.
  orva_data::MessageSessionResult other;
  // Holds only the first peer's session. It serves as the answer to a foreign id and as the answer
  // to a read of another session.
  other[kPeer][L"c1"] = orva_data::MessageDBRecordEx_s();
  mgr.OnMessagesLoaded(L"someone-else", &other);
  EXPECT_EQ(1u, ui.order.size());
  // This starts a real read as well. The crafted answer below comes first and uses up the pending
  // entry, so the real one finds none.
  ASSERT_EQ(1, mgr.QueryMessagesCtx(id, kOther, std::numeric_limits<int64_t>::max(), 10));
  mgr.OnMessagesLoaded(id, &other);
  ASSERT_EQ(2u, ui.order.size());
  EXPECT_TRUE(ui.contexts[1].messageIds.empty());
  PumpIdle();
  EXPECT_EQ(2u, ui.order.size()) << "the real answer came for an id no longer pending";
}

// --- server search ---

TEST_F(SearchMessageTest, ServerSearchRecordsAndRefusals) {
  // The values are type, flag, jid and text. The last filter has no jid but is valid, because a
  // filter is refused only if both texts are empty or its type is 0.
  SessionFilter_s mine{2, 1, MyJid(), L""};
  SessionFilter_s peer{1, 0, kPeer, L""};
  SessionFilter_s textOnly{3, 0, L"", L"words"};
  struct Refusal {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing.
    void (*change)(SearchMessageContentParam_s&);
  } refusals[] = {
      {"negative page size", [](SearchMessageContentParam_s& p) { p.pageSize = -1; }},
      {"negative page number", [](SearchMessageContentParam_s& p) { p.pageNum = -1; }},
      {"empty keyword", [](SearchMessageContentParam_s& p) { p.keyword.Empty(); }},
      {"filter of type 0", [](SearchMessageContentParam_s& p) { p.filters.push_back({0, 0, L"a@b", L""}); }},
      {"filter without texts", [](SearchMessageContentParam_s& p) { p.filters.push_back({1, 0, L"", L""}); }},
  };
  CStringW id;
  for (const Refusal& r : refusals) {
    SearchMessageContentParam_s p = Content(L"pear");
    // A good filter stands in front, so one bad filter among good ones is shown to refuse the
    // whole search.
    p.filters.push_back(peer);
    r.change(p);
    EXPECT_EQ(0, mgr.SearchMessageContent(p, id)) << r.name;
  }
  // Refused searches must stop before the web service, not be turned down by it.
  EXPECT_TRUE(web->MessageContentSearches().empty());

  // The start time is normally the cut-off. Only a search whose single filter is the user's own
  // jid starts at kMyNotesFromTime, whether the cut-off is 0 or 5000. With a second filter it is
  // 5000 again.
  struct Sent {
    std::vector<SessionFilter_s> filters;
    int64_t eraseTime;
    int64_t fromTime;
  } sent[] = {
      {{}, 0, 0},
      {{}, 5000, 5000},
      {{peer}, 5000, 5000},
      {{mine}, 5000, kMyNotesFromTime},
      {{mine}, 0, kMyNotesFromTime},
      {{textOnly}, 5000, 5000},
      {{mine, peer}, 5000, 5000},
  };
  for (const Sent& s : sent) {
    retention.eraseTime = s.eraseTime;
    SearchMessageContentParam_s p = Content(L"pear");
    p.pageSize = 0;  // 0 is allowed
    p.pageNum = 3;
    p.filters = s.filters;
    p.sendBy = kPeer;
    p.searchTime = 11;
    p.lastRecordTime = 12;
    p.scope = 2;
    CStringW sentId;
    ASSERT_EQ(1, mgr.SearchMessageContent(p, sentId));
    EXPECT_FALSE(sentId.IsEmpty());
    // Refers to the record of the search just sent, which is read before the next one starts.
    const MessageContentSearchRequest_s& r = web->MessageContentSearches().back();
    SCOPED_TRACE(std::to_string(s.filters.size()) + " filters, erase time " + std::to_string(s.eraseTime));
    EXPECT_EQ(L"pear", r.keyword);
    EXPECT_EQ(0, r.pageSize);
    EXPECT_EQ(3, r.pageNum);
    ASSERT_EQ(s.filters.size(), r.filters.size());
    for (size_t i = 0; i < s.filters.size(); ++i) {
      EXPECT_EQ(s.filters[i].type, r.filters[i].type);
      EXPECT_EQ(s.filters[i].flag, r.filters[i].flag);
      EXPECT_EQ(s.filters[i].jid, r.filters[i].jid);
      EXPECT_EQ(s.filters[i].text, r.filters[i].text);
    }
    EXPECT_EQ(kPeer, r.sendBy);
    EXPECT_EQ(s.fromTime, r.fromTime);
    // Plain searches leave the end time at 0. The my-notes search further down puts the cut-off
    // there.
    EXPECT_EQ(0, r.toTime);
    EXPECT_EQ(11, r.searchTime);
    EXPECT_EQ(12, r.lastRecordTime);
    EXPECT_EQ(2, r.scope);
  }
  EXPECT_EQ(0u, web->OpenFileRequests()) << "every created request is freed";

  // The my-notes search for the time before the cut-off.
  retention.eraseTime = 0;
  EXPECT_EQ(0, mgr.SearchMyNotesMessageForTimedChat(L"pear", id)) << "no cut-off";
  retention.eraseTime = 1600000000000;
  EXPECT_EQ(0, mgr.SearchMyNotesMessageForTimedChat(L"", id));
  // The two refused calls must have sent nothing, and the accepted one exactly one request more.
  const size_t before = web->MessageContentSearches().size();
  ASSERT_EQ(1, mgr.SearchMyNotesMessageForTimedChat(L"pear", id));
  ASSERT_EQ(before + 1, web->MessageContentSearches().size());
  const MessageContentSearchRequest_s& notes = web->MessageContentSearches().back();
  EXPECT_EQ(L"pear", notes.keyword);
  EXPECT_EQ(99, notes.pageSize);
  EXPECT_EQ(1, notes.pageNum);
  EXPECT_EQ(MyJid(), notes.sendBy);
  ASSERT_EQ(1u, notes.filters.size());
  EXPECT_EQ(2, notes.filters[0].type);
  EXPECT_EQ(1, notes.filters[0].flag);
  EXPECT_EQ(MyJid(), notes.filters[0].jid);
  EXPECT_TRUE(notes.filters[0].text.IsEmpty());
  // The search covers the span from kMyNotesFromTime up to the cut-off, the part that ordinary
  // searches starting at the cut-off leave out.
  EXPECT_EQ(kMyNotesFromTime, notes.fromTime);
  EXPECT_EQ(1600000000000, notes.toTime);
  EXPECT_EQ(0, notes.searchTime);
  EXPECT_EQ(0, notes.lastRecordTime);
  EXPECT_EQ(0, notes.scope);

  // The module refusing the creation or the send.
  Script::rule refused;
  refused.how = Script::answer::refused;
  web->script().On("CreateMessageContentSearchRequest", refused);
  EXPECT_EQ(0, mgr.SearchMessageContent(Content(L"pear"), id));
  // A default rule lets the creation succeed again, so that the next refusal comes from the send.
  web->script().On("CreateMessageContentSearchRequest", Script::rule());
  web->script().On("SearchMessageContent", refused);
  EXPECT_EQ(0, mgr.SearchMessageContent(Content(L"pear"), id));
  // The request created before the refused send has to be freed as well, since no answer will come
  // to do it.
  EXPECT_EQ(0u, web->OpenFileRequests());
  // The keyword reaches the log by its length only.
  EXPECT_EQ(0u, log_.count("INFO", "keyword: pear"));
  // At least one line is asked for, without fixing how many of the three calls write it. 4 is the
  // length of "pear".
  EXPECT_LE(1u, log_.count("INFO", "[SearchMessageMgrImpl::SearchMyNotesMessageForTimedChat] keyword: 4"));
}

TEST_F(SearchMessageTest, ServerResponsesPagingAsATable) {
  // In scope 1 the end of the pages is not the end of the search: it reports more, moves to scope
  // 2 and marks the switch. In scope 2 the end is final, and the my-notes search is asked for only
  // if there is a cut-off. Other scopes give 0 throughout, even if the server says there is more.
  struct Case {
    int32_t scope;
    bool more;
    int64_t eraseTime;
    int32_t hasMore, nextScope, scopeSwitched, needMyNotes;
  } cases[] = {
      {1, true, 0, 1, 1, 0, 0},     {1, false, 0, 1, 2, 1, 0},    {1, false, 5000, 1, 2, 1, 0},
      {2, true, 5000, 1, 2, 0, 0},  {2, false, 0, 0, 2, 0, 0},    {2, false, 5000, 0, 2, 0, 1},
      {3, false, 5000, 0, 0, 0, 0}, {0, true, 5000, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("scope " + std::to_string(c.scope) + (c.more ? " with more" : " without more") + ", erase time " +
                 std::to_string(c.eraseTime));
    // Set before the search, as the need for the my-notes search depends on the cut-off.
    retention.eraseTime = c.eraseTime;
    MessageContentSearchResponse::Fields f;
    f.totalCount = 77;
    f.text1 = L"first";
    f.text2 = L"second";
    f.searchTime = 1700000000555;
    f.lastRecordTime = 1700000000444;
    f.hasMore = c.more;
    f.scope = c.scope;
    // Without items the paging values must still reach the report.
    Answer(MessageContentSearchResponse(f, {}));
    const auto* report = SearchOnServer(Content(L"pear"));
    ASSERT_NE(nullptr, report);
    const MessageSearchResultSet_s& set = report->set;
    EXPECT_EQ(0, report->result);
    EXPECT_TRUE(set.results.empty());
    EXPECT_EQ(77, set.totalCount);
    EXPECT_EQ(L"first", set.responseInfo1);
    EXPECT_EQ(L"second", set.responseInfo2);
    EXPECT_EQ(1700000000555, set.searchTime);
    EXPECT_EQ(1700000000444, set.lastRecordTime);
    EXPECT_EQ(c.hasMore, set.hasMore);
    EXPECT_EQ(c.nextScope, set.nextScope);
    EXPECT_EQ(c.scopeSwitched, set.scopeSwitched);
    EXPECT_EQ(c.needMyNotes, set.needMyNotesTimedChat);
  }
  EXPECT_LE(1u, log_.count("INFO", "[SearchMessageMgr::ParseMessageContentSearchResposne] no result."));
}

// Which server items are kept and in which session: one's own notes before the cut-off, the
// my-notes filter mode, one's own buddy kind, a one-to-one buddy of kind 2, a group.
TEST_F(SearchMessageTest, ServerItemsFilteredAndPlacedAsATable) {
  const CStringW kHidden = L"hidden.search@core.invalid";
  Buddy(kPeer);
  // A buddy of kind 2 has its one-to-one messages dropped but not those it sends to a group.
  Buddy(kHidden)->SetKind(2);
  auto item = [](const wchar_t* id, const CStringW& from, const CStringW& to, int64_t time) {
    MessageContentSearchItem::Fields f;
    f.messageId = id;
    f.senderJid = from;
    // The receiver decides the session: for a message to the user it is the sender's jid,
    // otherwise the receiver's, be it a peer or a group.
    f.receiverJid = to;
    f.time = time;
    f.matchedText = L"match " + CStringW(id);
    f.body = L"body " + CStringW(id);
    f.extraText = L"extra " + CStringW(id);
    f.highlights = {{1, 2}, {4, 9}};
    f.value = 17;
    return std::make_shared<const MessageContentSearchItem>(f);
  };
  // The first two lie on either side of the limit: one millisecond before kMyNotesFromTime is
  // dropped, the limit itself is kept. The null entry must be skipped without ending the loop over
  // the items.
  const std::vector<std::shared_ptr<const MessageContentSearchItem>> items = {
      item(L"old-note", MyJid(), MyJid(), kMyNotesFromTime - 1),
      item(L"note", MyJid(), MyJid(), kMyNotesFromTime),
      nullptr,
      item(L"received", kPeer, MyJid(), 1700000000000),
      item(L"sent", MyJid(), kPeer, 1700000000001),
      item(L"hidden", kHidden, MyJid(), 1700000000002),
      item(L"group", kHidden, kGroup, 1700000000003),
  };
  MessageContentSearchResponse::Fields f;
  f.totalCount = 42;
  f.scope = 1;
  f.hasMore = true;
  Answer(MessageContentSearchResponse(f, items));

  struct Case {
    const char* name;
    // Mode 2 and own kind 2 each drop the remaining note independently, and neither touches the
    // messages exchanged with others.
    int32_t mode;
    int32_t myKind;
    std::vector<std::pair<CStringW, CStringW>> kept;  // message id, session id
  } cases[] = {
      {"notes shown", 1, 0, {{L"note", MyJid()}, {L"received", kPeer}, {L"sent", kPeer}, {L"group", kGroup}}},
      {"notes filtered out", 2, 0, {{L"received", kPeer}, {L"sent", kPeer}, {L"group", kGroup}}},
      {"my own kind 2", 1, 2, {{L"received", kPeer}, {L"sent", kPeer}, {L"group", kGroup}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink.mode = c.mode;
    // Mode and kind outlast a case, so each case sets both before it searches.
    Buddy(MyJid())->SetKind(c.myKind);
    const auto* report = SearchOnServer(Content(L"pear"));
    ASSERT_NE(nullptr, report);
    std::vector<std::pair<CStringW, CStringW>> got;
    for (const auto& r : report->set.results) got.emplace_back(r.messageId, r.sessionId);
    EXPECT_EQ(c.kept, got);
    EXPECT_EQ(42, report->set.totalCount) << "the server's total, whatever was dropped";
    for (const auto& r : report->set.results) {
      const std::wstring id(r.messageId.view());
      EXPECT_EQ(L"match " + r.messageId, r.keyword);
      EXPECT_EQ(L"body " + r.messageId, r.body);
      EXPECT_EQ(L"extra " + r.messageId, r.extraText);
      EXPECT_EQ((Ranges{{1, 2}, {4, 9}}), r.highlights);
      // Server results carry their ranges ready made and have state 2, while ranges decoded from
      // the index positions have state 1.
      EXPECT_EQ(2, r.highlightState);
      EXPECT_EQ(17, r.resultValue);
    }
    // This message is kept in all three cases. It shows that the sender stays the user although
    // the session is the peer's.
    const auto sent = std::find_if(report->set.results.begin(), report->set.results.end(),
                                   [](const MessageSearchResult_s& r) { return r.messageId == L"sent"; });
    ASSERT_NE(report->set.results.end(), sent);
    EXPECT_EQ(MyJid(), sent->sendBy);
    EXPECT_EQ(1700000000001, sent->time);
  }
  EXPECT_LE(1u, log_.count("INFO", "[SearchMessageMgr::ParseMessageContentSearchResposne] filter old muc  dirty data, "
                                   "message id:old-note"));
  EXPECT_LE(1u, log_.count("INFO", "[SearchMessageMgr::NeedFilterMyNotesResult] filter my notes result"));
  // The count in the log is that of the delivered items, including the null entry and those
  // dropped later.
  EXPECT_LE(1u, log_.count("INFO", "[SearchMessageMgr::ParseMessageContentSearchResposne] 7 results."));
}

TEST_F(SearchMessageTest, ServerErrorsNullResponsesAndCancel) {
  // A failing search is reported with its code and an empty set.
  MessageContentSearchResponse::Fields f;
  f.totalCount = 3;
  f.scope = 2;
  MessageContentSearchItem::Fields one;
  // A complete item in a failing response, which would be kept if the manager read the response
  // despite the error code.
  one.messageId = L"m";
  one.receiverJid = kPeer;
  one.time = 1700000000000;
  Answer(MessageContentSearchResponse(f, {std::make_shared<const MessageContentSearchItem>(one)}), 4300);
  const auto* failed = SearchOnServer(Content(L"pear"));
  ASSERT_NE(nullptr, failed);
  EXPECT_EQ(4300, failed->result);
  EXPECT_TRUE(failed->set.results.empty());
  EXPECT_EQ(0, failed->set.totalCount);
  // The response says scope 2, but the paging values of a failed search stay at 0.
  EXPECT_EQ(0, failed->set.nextScope);

  // No response object: reported with the code and an empty set.
  ClearReports();
  mgr.OnSearchMessageWSResponse(L"null-0", 0, nullptr);
  mgr.OnSearchMessageWSResponse(L"null-9", 9, nullptr);
  // Neither id was ever sent, yet both are reported: unlike local answers, server answers are not
  // checked against a pending list here.
  ASSERT_EQ(2u, ui.order.size());
  EXPECT_EQ(0, ui.messageContent[0].result);
  EXPECT_EQ(9, ui.messageContent[1].result);
  for (const auto& r : ui.messageContent) EXPECT_TRUE(r.set.results.empty() && r.set.totalCount == 0);
  EXPECT_EQ(1u, log_.count("INFO", "[SearchMessageMgrImpl::OnSearchMessageWSResponse], reqID:null-9, result9, "
                                   "response is null"));

  // No listener: nothing is reported.
  mgr.SetSearchUI(nullptr);
  mgr.OnSearchMessageWSResponse(L"unheard", 0, nullptr);
  mgr.SetSearchUI(&ui);
  EXPECT_EQ(2u, ui.order.size());

  // A cancel takes the request back with 1: its answer never comes.
  Answer(MessageContentSearchResponse(f, {}));
  CStringW id;
  ASSERT_EQ(1, mgr.SearchMessageContent(Content(L"pear"), id));
  // The answer waits for the next pump, so there is still a request to take back.
  EXPECT_EQ(1u, web->PendingCount());
  EXPECT_EQ(1, mgr.CancelSearchMessageContent(id));
  EXPECT_EQ(0u, web->PendingCount());
  EXPECT_EQ(0, mgr.CancelSearchMessageContent(L""));
  // Gives a leftover answer the chance to arrive, so the unchanged count below means something.
  PumpIdle();
  EXPECT_EQ(2u, ui.order.size());
  // The web service's own record has to show that this very request was taken back, with the flag
  // 1.
  bool taken = false;
  for (const auto& call : web->script().Calls())
    if (call.op == "TakeRequest" && call.args == U8(id) + " flag=1") taken = true;
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace ns_orva_messager::search_message_test
