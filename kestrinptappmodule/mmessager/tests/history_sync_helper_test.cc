// The history sync helper: requests and their outcomes, the synced ranges of sessions merged and
// mirrored in a real messenger database file (rows read back with the sqlite3 program), and the
// version-text routines.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using orva_data::HistoryBlock_s;

// Runs the history sync helper against a real database through a sink double. A request goes out
// through the sink and is kept under the id that comes back; RequestDone and
// LastHistoryMessageReceived then settle it, and the range it covered is merged into the session's
// blocks, in memory and in the database alike. Tests therefore look at three places: the helper's
// session, the stored rows, and the calls the sink recorded. Rows are stored before the helper
// first uses a session. The version-text tests at the end need none of this.
const wchar_t kPeer[] = L"peer@orva.test";

// Narrow text lets ids be compared with plain literals and printed readably when a check fails.
std::string N(const CStringW& s) { return Jvt::WideToUTF8(s.view()).str(); }

// Tests pass id -1 for a range that has no database row yet.
HistoryBlock_s Block(int32_t id, int64_t begin, int64_t end) {
  HistoryBlock_s b;
  b.id = id;
  b.begin = begin;
  b.end = end;
  return b;
}

// The messenger's side: block operations go to the signed-in database file, requests are
// answered as a test sets, and every completion is recorded.
class SyncSinkDouble : public IOrvaMSGDataSyncSink {
 public:
  // Keeps only whether an item and a result were passed, not the pointers, so a check made later
  // doesn't depend on how long the helper keeps those objects.
  struct Completion {
    std::string requestId;
    bool withItem = false;
    bool withResult = false;
    int32_t error = 0;
    int32_t count = 0;
  };
  int32_t sendAnswer = 0;
  // Every request gets this same id until a test changes it. The helper finds requests by id, so a
  // test with several open at once must set a new one before each.
  std::wstring nextId = L"req-1";
  std::vector<HistoryRequest_s> sent;
  std::vector<Completion> completions;
  // These count calls, whether or not the database accepted them; the rows themselves are checked
  // through Stored().
  int adds = 0;
  int deletes = 0;
  int updates = 0;

  // The id is handed out even when sendAnswer is a refusal, so a test can tell a helper that looks
  // at the answer from one that looks at the id.
  int32_t SendHistoryRequest(const HistoryRequest_s& request, CStringW& outRequestId) override {
    sent.push_back(request);
    outRequestId = CStringW(nextId);
    return sendAnswer;
  }
  void HistoryMessage_ConfirmReqComplete(const CStringW& requestId, const HistoryRequestItem_s* item,
                                         const HistoryResultItem_s* result, int32_t error, int32_t count) override {
    completions.push_back({Jvt::WideToUTF8(requestId.view()).str(), item != nullptr, result != nullptr, error, count});
  }
  // Reads aren't counted, so the three counters stay at zero as long as nothing is written.
  int32_t QueryHistoryBlocks(const CStringW& s, std::vector<HistoryBlock_s>& out) override {
    return Jvt::msgdb::instance()->QueryHistoryBlocks(s, &out);
  }
  int32_t DeleteHistoryBlocks(const CStringW& s, const std::vector<HistoryBlock_s>& blocks) override {
    ++deletes;
    return Jvt::msgdb::instance()->DeleteHistoryBlocks(s, blocks);
  }
  // The database's answer is passed on unchanged because it carries the new row's id, which the
  // helper needs for later updates.
  int32_t AddHistoryBlock(const CStringW& s, const HistoryBlock_s& b) override {
    ++adds;
    return Jvt::msgdb::instance()->AddHistoryBlock(s, b);
  }
  int32_t UpdateHistoryBlock(const CStringW& s, const HistoryBlock_s& b) override {
    ++updates;
    return Jvt::msgdb::instance()->UpdateHistoryBlock(s, b);
  }
};

class HistorySyncHelperTest : public testing::DataModelFixture {
 protected:
  // Stored blocks of the peer's session, as the database reads them back.
  std::vector<HistoryBlock_s> Stored() {
    // Asks the database directly, past both helper and sink, so it shows what was really stored
    // and leaves the counters alone.
    std::vector<HistoryBlock_s> out;
    Jvt::msgdb::instance()->QueryHistoryBlocks(CStringW(kPeer), &out);
    return out;
  }
  // Writes a row without the helper knowing and returns its id.
  int32_t StoreBlock(int64_t begin, int64_t end) {
    return Jvt::msgdb::instance()->AddHistoryBlock(CStringW(kPeer), Block(-1, begin, end));
  }
  // The default of 50 is the page size against which the number of returned messages is judged.
  HistoryRequestItem_s Item(int64_t end, int32_t max = 50) {
    HistoryRequestItem_s item;
    item.sessionId = kPeer;
    item.end = end;
    item.maxCount = max;
    return item;
  }
  HistoryResultItem_s Result(int32_t count, int64_t begin, int64_t end) {
    HistoryResultItem_s r;
    r.sessionId = kPeer;
    r.count = count;
    r.begin = begin;
    r.end = end;
    return r;
  }

  // Members are built in this order and destroyed in reverse: the fake time is in place before the
  // helper exists, and the sink the helper points to outlives it.
  plat::clock::fake_clock clock_;  // now: 1615107907.042 s
  SyncSinkDouble sink_;
  COrvaMessageHistorySyncHelper helper_{&sink_};
};

TEST_F(HistorySyncHelperTest, ABridgingRangeFoldsTwoStoredBlocksIntoTheFirst) {
  Start();
  const int32_t first = StoreBlock(10, 20);
  const int32_t second = StoreBlock(30, 40);
  // Real row ids are positive, so the id checks below can't be met by a block that still has -1.
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);

  // The range 20 to 30 only touches its neighbours, ending where one starts and starting where the
  // other ends. Touching is enough to join, so 10-20, 20-30 and 30-40 become 10-40.
  helper_.MergeSessionBlock(kPeer, Block(-1, 20, 30), 0);

  const SessionHistoryBlock* s = helper_.FindSession(kPeer);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Blocks().size(), 1u);
  EXPECT_EQ(s->Blocks()[0].id, first);
  EXPECT_EQ(s->Blocks()[0].begin, 10);
  EXPECT_EQ(s->Blocks()[0].end, 40);
  EXPECT_EQ(s->NewestBlock().id, first);
  // No add means the first row was widened in place, not deleted and written anew.
  EXPECT_EQ(sink_.adds, 0);
  const std::vector<HistoryBlock_s> rows = Stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, first);
  EXPECT_EQ(rows[0].begin, 10);
  EXPECT_EQ(rows[0].end, 40);
  // Counting the rows with SQL would also reveal a folded block that the query no longer returns
  // but that was never deleted.
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam=17"), std::vector<std::string>{"1"});
}

TEST_F(HistorySyncHelperTest, RangesThatAddNothingChangeNothing) {
  Start();
  const int32_t id = StoreBlock(100, 200);
  // The same range, one inside it, and one sharing its start. All three run on one helper, so a
  // change made by an early case would show in the later ones.
  for (const auto& [begin, end] : std::vector<std::pair<int64_t, int64_t>>{{100, 200}, {120, 180}, {100, 150}}) {
    helper_.MergeSessionBlock(kPeer, Block(-1, begin, end), 0);
    const SessionHistoryBlock* s = helper_.FindSession(kPeer);
    ASSERT_EQ(s->Blocks().size(), 1u) << begin << "-" << end;
    EXPECT_EQ(s->Blocks()[0].begin, 100);
    EXPECT_EQ(s->Blocks()[0].end, 200);
  }
  // The database isn't even rewritten with equal values.
  EXPECT_EQ(sink_.adds + sink_.updates + sink_.deletes, 0);
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0].id, id);
}

TEST_F(HistorySyncHelperTest, WideningTable) {
  // Stored [100,200]; the merged range; the stored range afterwards.
  const std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t>> cases = {
      {200, 300, 100, 300},  // touches the end
      {50, 100, 50, 200},    // touches the start
      {50, 150, 50, 200},    // overlaps the start
      {50, 250, 50, 250},    // covers it
      {150, 250, 100, 250},  // overlaps the end
  };
  Start();
  for (const auto& [begin, end, wantBegin, wantEnd] : cases) {
    // Each case must start from the single row 100-200, so the row widened by the previous case
    // goes first.
    Jvt::msgdb::instance()->DeleteHistoryBlocks(CStringW(kPeer), Stored());
    const int32_t id = StoreBlock(100, 200);
    // A new helper per case, since helper_ would still hold the previous case's blocks in memory
    // while the rows were replaced beneath it.
    COrvaMessageHistorySyncHelper helper(&sink_);
    helper.MergeSessionBlock(kPeer, Block(-1, begin, end), 0);
    const std::vector<HistoryBlock_s> rows = Stored();
    ASSERT_EQ(rows.size(), 1u) << begin << "-" << end;
    // Whichever side grows, the row keeps its id; even 50-250, which covers the old block
    // entirely, doesn't replace it.
    EXPECT_EQ(rows[0].id, id);
    EXPECT_EQ(rows[0].begin, wantBegin) << begin << "-" << end;
    EXPECT_EQ(rows[0].end, wantEnd) << begin << "-" << end;
    EXPECT_EQ(helper.FindSession(kPeer)->NewestBlock().end, wantEnd);
  }
}

TEST_F(HistorySyncHelperTest, ASeparateRangeIsAddedUnderTheDatabasesIdAndBecomesNewest) {
  Start();
  StoreBlock(100, 200);
  // There is a gap between 200 and 500, and history in that gap hasn't been fetched, so the two
  // ranges must stay apart.
  helper_.MergeSessionBlock(kPeer, Block(-1, 500, 600), 0);
  const std::vector<HistoryBlock_s> rows = Stored();
  ASSERT_EQ(rows.size(), 2u);
  const SessionHistoryBlock* s = helper_.FindSession(kPeer);
  ASSERT_EQ(s->Blocks().size(), 2u);
  // The id in memory is the row's, so a later widening updates that row.
  EXPECT_EQ(s->Blocks()[1].id, rows[1].id);
  EXPECT_EQ(s->NewestBlock().end, 600);
  // Touches the end of the added block. If memory still held -1 for it, the row would not be found
  // and would stay at 600.
  helper_.MergeSessionBlock(kPeer, Block(-1, 600, 700), 0);
  EXPECT_EQ(Stored()[1].end, 700);
}

TEST_F(HistorySyncHelperTest, InvalidRangesNeverMerge) {
  Start();
  SessionHistoryBlock blocks(kPeer);
  // A range needs a begin above zero and an end strictly after it. These three break that with a
  // zero begin, an empty range and a reversed one.
  for (const HistoryBlock_s& b : {Block(-1, 0, 50), Block(-1, 50, 50), Block(-1, 60, 40)}) {
    EXPECT_FALSE(IsValidHistoryBlock(b));
    EXPECT_FALSE(blocks.MergeBlock(b, &sink_));
  }
  // The range is valid here, but without a sink it couldn't be stored, so it isn't kept in memory
  // either.
  EXPECT_FALSE(blocks.MergeBlock(Block(-1, 10, 20), nullptr));
  EXPECT_TRUE(blocks.Blocks().empty());
  EXPECT_TRUE(Stored().empty());
}

TEST_F(HistorySyncHelperTest, NewestBlockIsTheValidOneWithTheLatestEnd) {
  SessionHistoryBlock blocks(kPeer);
  // Block 2 has the latest end, 500, but its begin of 0 makes it invalid. Blocks 1 and 3 then tie
  // at 90, and the earlier in the list wins.
  blocks.SetSyncedRanges({Block(1, 10, 90), Block(2, 0, 500), Block(3, 50, 90), Block(4, 20, 80)});
  EXPECT_EQ(blocks.NewestBlock().id, 1);  // the first of equal ends; an invalid block never
  blocks.SetSyncedRanges({});
  // With no valid block the result is an empty one, to be recognised by id -1.
  EXPECT_EQ(blocks.NewestBlock().id, -1);
  EXPECT_EQ(blocks.NewestBlock().end, 0);
}

TEST_F(HistorySyncHelperTest, AnEmptyResultCompletesTheSession) {
  Start();
  CStringW id;
  ASSERT_TRUE(helper_.RequestFor(Item(5000), id));
  EXPECT_EQ(N(id), "req-1");
  ASSERT_EQ(sink_.sent.size(), 1u);
  EXPECT_EQ(sink_.sent[0].kind, 0);

  // The result has no end of its own, so the stored range runs from its begin, 1000, to the end
  // asked for, 5000. That records the stretch as synced although it held no messages.
  EXPECT_TRUE(helper_.RequestDone(id, 0, {Result(0, 1000, 0)}));
  ASSERT_EQ(sink_.completions.size(), 1u);
  EXPECT_TRUE(sink_.completions[0].withResult);
  EXPECT_EQ(sink_.completions[0].count, 0);
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0].begin, 1000);
  EXPECT_EQ(Stored()[0].end, 5000);
  int64_t t = 0;
  // False means there is nothing older left to ask for: 0 messages is fewer than the 50 requested.
  EXPECT_FALSE(helper_.GetHistoryEndTime(kPeer, t));
  // No message will follow an empty result, so the request is closed at once. It stays in the map,
  // marked as handled.
  EXPECT_TRUE(helper_.PendingRequests().at(id).handled);
}

TEST_F(HistorySyncHelperTest, ASessionIsCompleteWhenFewerThanTheMaximumCame) {
  Start();
  // The boundary is the maximum itself: 49 of 50 means the server ran out, while a full 50 may
  // have more behind it.
  for (const auto& [count, complete] : std::vector<std::pair<int32_t, bool>>{{49, true}, {50, false}}) {
    Jvt::msgdb::instance()->DeleteHistoryBlocks(CStringW(kPeer), Stored());
    COrvaMessageHistorySyncHelper helper(&sink_);
    CStringW id;
    ASSERT_TRUE(helper.RequestFor(Item(9000), id));
    // Messages arrive: the request stays open until the last one.
    EXPECT_TRUE(helper.RequestDone(id, 0, {Result(count, 4000, 8000)}));
    EXPECT_EQ(helper.PendingRequests().at(id).handled, 0);
    // The result only announces the messages. This call closes the request, and the session's
    // state is checked after it.
    EXPECT_TRUE(helper.LastHistoryMessageReceived(id));
    int64_t t = 0;
    EXPECT_EQ(helper.GetHistoryEndTime(kPeer, t), !complete) << count;
    if (!complete) {
      // The start of the synced range, which is where the next, older page has to end.
      EXPECT_EQ(t, 4000);
    }
    EXPECT_EQ(helper.FindSession(kPeer)->IsComplete(), complete);
  }
}

TEST_F(HistorySyncHelperTest, RequestsThatAreNotKept) {
  Start();
  CStringW id;
  sink_.nextId = L"";
  // Without an id no later answer could be matched to the request, so it counts as failed.
  EXPECT_FALSE(helper_.RequestFor(Item(100), id));  // an empty id, even with result 0
  sink_.nextId = L"req-2";
  sink_.sendAnswer = 10;
  EXPECT_FALSE(helper_.RequestFor(Item(100), id));  // refused
  EXPECT_TRUE(helper_.PendingRequests().empty());
  // A delete request is kept whatever the answer, as long as an id came back.
  EXPECT_TRUE(helper_.RequestToDeleteMessage(Item(100), id));
  EXPECT_EQ(helper_.DeleteRequests().size(), 1u);
  EXPECT_EQ(sink_.sent.back().kind, 1);
  // The delete request is found and settled, but no completion is reported for it, unlike a
  // history request.
  EXPECT_TRUE(helper_.RequestDone(id, 0, {Result(0, 1, 2)}));
  EXPECT_TRUE(sink_.completions.empty());
  EXPECT_FALSE(helper_.RequestDone(CStringW(L"unknown"), 0, {}));
  HistoryRequestItem_s noSession = Item(100);
  noSession.sessionId.Empty();
  EXPECT_FALSE(helper_.RequestFor(noSession, id));
}

TEST_F(HistorySyncHelperTest, FailPendingRequestsReportsEachOnce) {
  Start();
  CStringW arrived;
  CStringW asked;
  CStringW finished;
  sink_.nextId = L"arrived";
  ASSERT_TRUE(helper_.RequestFor(Item(100), arrived));
  sink_.nextId = L"asked";
  ASSERT_TRUE(helper_.RequestFor(Item(200), asked));
  sink_.nextId = L"finished";
  ASSERT_TRUE(helper_.RequestFor(Item(300), finished));
  // The three requests are now in different stages: one answered with messages still due, one
  // without an answer, one closed.
  helper_.RequestDone(arrived, 0, {Result(20, 10, 90)});                // messages coming
  helper_.RequestDone(finished, 0, {Result(20, 10, 90)});
  helper_.LastHistoryMessageReceived(finished);                           // handled
  // Leaves out whatever completions were reported before the failure, so only those it causes are
  // examined.
  const size_t before = sink_.completions.size();

  helper_.FailPendingRequests();
  // The second call must find nothing left to report; otherwise the count below would be more than
  // two.
  helper_.FailPendingRequests();

  std::vector<SyncSinkDouble::Completion> failed(sink_.completions.begin() + before, sink_.completions.end());
  // "arrived" fails with what the server began answering; "asked", which had no answer at all,
  // fails with its request (the link that would bring its answer is gone); "finished" is not
  // told again.
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].requestId, "arrived");
  EXPECT_EQ(failed[0].error, 10);
  EXPECT_TRUE(failed[0].withResult);
  EXPECT_EQ(failed[0].count, 20);
  EXPECT_EQ(failed[1].requestId, "asked");
  EXPECT_EQ(failed[1].error, 10);
  EXPECT_TRUE(failed[1].withItem);
  EXPECT_FALSE(failed[1].withResult);
  EXPECT_EQ(failed[1].count, 0);
}

TEST_F(HistorySyncHelperTest, RequestTimeFollowsTheNewestBlock) {
  Start();
  StoreBlock(4000, 8000);
  // t is both input and output: the time the caller has in mind goes in, and the time to request
  // from comes out.
  int64_t t = 9000;
  EXPECT_FALSE(helper_.GetHistoryRequestTime(kPeer, t));  // at or after the newest block's start
  t = 3000;
  EXPECT_TRUE(helper_.GetHistoryRequestTime(kPeer, t));
  // 3000 lies before the newest block, 4000-8000, so the time moves up to that block's start.
  EXPECT_EQ(t, 4000);
  // A session without blocks starts from the next second.
  t = 5;
  EXPECT_TRUE(helper_.GetHistoryRequestTime(CStringW(L"other@orva.test"), t));
  // The clock stands at 1615107907.042 s, so the next full second is 1615107908, given in
  // milliseconds. The 5 passed in has no influence.
  EXPECT_EQ(t, 1'615'107'908'000);
  // The next second of the service's clock: with the server's clock ahead of the local one (the
  // time of the sign-on), a message the server stamped just now lies inside the first page.
  Jvt::Time::MM_InitWithServerTime(Jvt::Time::Now() + Jvt::TimeDelta::FromMilliseconds(90'500));
  t = 5;
  EXPECT_TRUE(helper_.GetHistoryRequestTime(CStringW(L"other@orva.test"), t));
  // Puts the server offset back before the checks, since it is global and would shift the time in
  // later tests.
  outside::jvt::testing::reset_server_time();
  // 907.042 plus 90.5 gives 997.542, and the next full second is 998.
  EXPECT_EQ(t, 1'615'107'998'000);
  EXPECT_TRUE(helper_.ClearSessionHistory(kPeer));
  EXPECT_TRUE(Stored().empty());
  // Clearing removes the session from the helper altogether instead of leaving one with no blocks.
  EXPECT_EQ(helper_.FindSession(kPeer), nullptr);
}

TEST(MSGDataSyncUtilTest, SplitAtColonTable) {
  // The split is at the first colon, so "7:9:11" leaves "9:11" on the right. The left part may be
  // empty but the right may not: ":9" passes and "7:" fails, while "7::" passes because its right
  // part is a colon.
  const std::vector<std::tuple<const wchar_t*, bool, const wchar_t*, const wchar_t*>> cases = {
      {L"7:9", true, L"7", L"9"},       {L"7:9:11", true, L"7", L"9:11"}, {L":9", true, L"", L"9"},
      {L"7:", false, L"", L""},         {L"79", false, L"", L""},         {L"", false, L"", L""},
      {L"7::", true, L"7", L":"},
  };
  for (const auto& [text, ok, left, right] : cases) {
    CStringW l;
    CStringW r;
    EXPECT_EQ(COrvaMSGDataSyncUtil::SplitAtColon(CStringW(text), l, r), ok) << Jvt::WideToUTF8(text).str();
    // After a failure the two outputs carry no promise, so they aren't looked at.
    if (ok) {
      EXPECT_EQ(l.view(), std::wstring_view(left));
      EXPECT_EQ(r.view(), std::wstring_view(right));
    }
  }
}

TEST(MSGDataSyncUtilTest, ParseVersionDiffTable) {
  // The text has the base first and the new version second, while the function returns the new one
  // first: "7:9" gives 9, then 7. Each part must be a number to its last character, so "9x" fails,
  // and one above the largest 64-bit value is refused rather than wrapped.
  const std::vector<std::tuple<const wchar_t*, bool, int64_t, int64_t>> cases = {
      {L"7:9", true, 9, 7},
      {L"-1:1700000000123", true, 1700000000123, -1},
      {L"7:", false, 0, 0},
      {L"x:9", false, 0, 0},
      {L"7:9x", false, 0, 0},
      {L"9223372036854775807:0", true, 0, 9223372036854775807},
      {L"9223372036854775808:0", false, 0, 0},
  };
  for (const auto& [text, ok, wantNew, wantBase] : cases) {
    int64_t next = 0;
    int64_t base = 0;
    EXPECT_EQ(COrvaMSGDataSyncUtil::ParseVersionDiff(CStringW(text), next, base), ok) << Jvt::WideToUTF8(text).str();
    if (ok) {
      EXPECT_EQ(next, wantNew);
      EXPECT_EQ(base, wantBase);
    }
  }
  int64_t v = 0;
  // An empty text is an error, not version 0.
  EXPECT_FALSE(COrvaMSGDataSyncUtil::ParseVersionString(CStringW(), v));
  EXPECT_EQ(COrvaMSGDataSyncUtil::Int64ToWideString(-42).view(), std::wstring_view(L"-42"));
}

}  // namespace
}  // namespace ns_orva_messager
