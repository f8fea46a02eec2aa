// The local message search: 100,000 stored and indexed messages in 200 sessions, 1,000 of them
// holding the keyword, searched through LocalSearchMessage until the search listener is told the
// 1,000 results with their highlight ranges, beside the database's own SearchMessageIndex answer
// for the same keyword (the hits and their rows) without the search manager. Aim: at most 1.3x.
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/mmessager/bench_db.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/search/SearchMessageMgr.h"
#include "kestrinptappmodule/search/SearchMgr.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/messenger_db.h"

namespace {

using Jvt::CStringW;
using mmessager_bench::Db;

constexpr int kSessions = 200;
constexpr int kPerSession = 500;
// It divides kPerSession evenly, so the hits are spread alike: each session holds five, at i = 0,
// 100, 200, 300 and 400.
constexpr int kHitEvery = 100;  // 1,000 of the 100,000 hold the keyword
// In milliseconds; message n is stamped n milliseconds later, so no two messages share a time.
constexpr int64_t kFirstMs = 1600000000000;
const CStringW kMyJid = L"bench-search@x";
const CStringW kKeyword = L"lighthouse";

CStringW Session(int s) { return CStringW(L"peer" + std::to_wstring(s) + L"@x"); }

// Both benchmarks call this, so either can run alone under a filter; the static flag lets only the
// first call in a process do the work.
void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  Db()->SignOff();
  mmessager_bench::OpenDb(kMyJid);
  std::vector<orva_data::MessageDBRecordEx_s> probe;
  // Sessions are filled in ascending order, so a row in the last one shows that an earlier run
  // already filled this file. Returning then keeps the same message ids from being added again.
  Db()->QueryMessages(Session(kSessions - 1), &probe, 0, 1);
  if (!probe.empty()) return;
  // Stays in scope until the function returns, so every insert and every index batch below falls
  // within this one block.
  Jvt::COrvaCurrMessengerDBTransactionBlock block;
  std::vector<orva_data::LocalSearchIndexRow_s> index;
  index.reserve(kPerSession);
  for (int s = 0; s < kSessions; ++s) {
    const CStringW session = Session(s);
    // Clearing keeps the capacity, so the single reserve above serves all the sessions.
    index.clear();
    for (int i = 0; i < kPerSession; ++i) {
      // A running number over all sessions: s = 3, i = 100 gives n = 1600. The message id, the
      // time and the choice of body all derive from it, which keeps ids unique across sessions.
      const int n = s * kPerSession + i;
      const int64_t ms = kFirstMs + n;
      orva_data::MessageDBRecordEx_s row;
      row.sessionId = session;
      row.peerJid = session;
      row.isMine = i % 2;
      row.messageId = CStringW(L"m" + std::to_wstring(n));
      row.type = 0;
      row.state = 2;
      // The hit body holds the keyword exactly once; the range check in BM_LocalSearchMessage
      // relies on that.
      row.body = CStringW(n % kHitEvery == 0 ? L"the old lighthouse keeps its light on the rocks, number " + std::to_wstring(n)
                                             : L"an ordinary message body about the weather, number " + std::to_wstring(n));
      // The same instant goes out in two units: microseconds here, milliseconds in serverTime and
      // in the index row. For n = 1600 that is 1600000001600000 and 1600000001600.
      row.messageTime = ms * 1000;
      row.serverTime = Jvt::Int64ToStringW(ms);
      Db()->AddMessage(row);
      orva_data::LocalSearchIndexRow_s ix;
      ix.sessionId = session;
      ix.messageId = row.messageId;
      // Odd i are my own messages and even i the peer's; as hits fall on multiples of 100, every
      // hit has the peer as sender.
      ix.senderJid = row.isMine != 0 ? kMyJid : session;
      ix.body = row.body;
      ix.time = ms;
      index.push_back(ix);
    }
    // One batch of 500 rows per session, carrying the ids and bodies just stored.
    Db()->AddMessagesToLocalSearchIndex(index);
  }
}

// My JID, all the local search asks of the data model.
struct MyJidOnly final : ns_orva_messager::IOrvaBuddyContainer {
  CStringW GetMyJID() override { return kMyJid; }
  ns_orva_messager::IOrvaBuddy* GetBuddyByJID(const CStringW&, int32_t) override { return nullptr; }
  ns_orva_messager::IOrvaBuddy* GetBuddyByPhoneNumber(const CStringW&) override { return nullptr; }
  ns_orva_messager::IOrvaBuddy* GetBuddyBySecondPhoneNumber(const CStringW&) override { return nullptr; }
  ns_orva_messager::IOrvaBuddy* FindBuddyWithPbxNumber(OrvaPhoneNumber::IQMPhoneNumberHelper*,
                                                       const CStringW&) override {
    return nullptr;
  }
  void FindBuddyWithNumber(const CStringW&, OrvaPhoneNumber::IQMPhoneNumberHelper*,
                           std::vector<ns_orva_messager::BuddyNumberMatch>&) override {}
  ns_orva_messager::COrvaVCardMgr* GetVCardMgr() override { return nullptr; }
  bool IsSameOrgBuddy(const CStringW&) override { return false; }
  bool IsNotSameOrgUnitReally(const CStringW&) override { return false; }
  bool GetTPV2Options(int64_t&) override { return false; }
  bool SetTPV2Options(int64_t) override { return false; }
};

// Each report overwrites the totals of the one before, while the report count only grows; the
// benchmark waits on that count.
struct Listener final : ns_orva_messager::ISearchMgrUI {
  void OnSearchMessageContentResult(const CStringW&, int32_t, const ns_orva_messager::MessageSearchResultSet_s&) override {}
  void OnQueryMessagesCtxResult(const CStringW&, const std::vector<CStringW>&) override {}
  void OnSearchFileContentResult(const CStringW&, int32_t, const ns_orva_messager::FileSearchResultSet_s&) override {}
  void OnLocalSearchMessageResult(const CStringW&, const ns_orva_messager::MessageSearchResultSet_s& set) override {
    ++reports;
    results = set.results.size();
    ranges = 0;
    for (const auto& r : set.results) ranges += r.highlights.size();
  }
  void OnLocalSearchFileResult(const CStringW&, const ns_orva_messager::FileSearchResultSet_s&) override {}
  int reports = 0;
  size_t results = 0, ranges = 0;
};

// Setup stays outside the timed loop. The message loop is declared first, so it outlives the
// manager, the listener and the buddies.
void BM_LocalSearchMessage(benchmark::State& state) {
  Prepare();
  Jvt::MessageLoop loop;
  MyJidOnly buddies;
  Listener listener;
  ns_orva_messager::SearchMessageMgr mgr;
  mgr.Init(nullptr, nullptr, &buddies, nullptr, nullptr);
  mgr.indexSearcher()->InitDB(Db());  // no client data in a benchmark
  mgr.SetSearchUI(&listener);
  ns_orva_messager::LocalSearchMessageParam_s param;
  param.keyword = kKeyword;
  for (auto _ : state) {
    // Read before the search starts, so that a report delivered during the call itself still ends
    // the wait below.
    const int before = listener.reports;
    CStringW id;
    // An id of 0 means no search was started, so waiting for its report would be pointless.
    if (mgr.LocalSearchMessage(param, id) == 0) {
      state.SkipWithError("the search was refused");
      break;
    }
    while (listener.reports == before) loop.RunOnce(5);
  }
  // 200 * 500 / 100 = 1,000 results are expected, with one range each. The totals are those of the
  // last report.
  if (listener.results != kSessions * kPerSession / kHitEvery || listener.ranges != listener.results)
    state.SkipWithError("not every hit became a result with its range");
  // Also reached after a refused search, since the break leaves only the loop; the listener and
  // the buddies are still alive here.
  mgr.Uninit();
}

// The database's own answer: the hits and their rows, counted.
struct RawSearch final : orva_data::ISearchMessageIndexCallBack {
  // A null hit list counts as zero found, which the check after the loop then reports.
  int OnSearchMessageIndexResult(const CStringW&, std::vector<orva_data::MessageIndexHit_s>* hits,
                                 orva_data::MessageSessionResult* sessions) override {
    ++answers;
    found = hits != nullptr ? hits->size() : 0;
    benchmark::DoNotOptimize(sessions);
    return 1;
  }
  int answers = 0;
  size_t found = 0;
};

// Waits in the same way as BM_LocalSearchMessage, on the same rows and keyword, so the two times
// differ by what the search manager adds.
void BM_SearchMessageIndex(benchmark::State& state) {
  Prepare();
  Jvt::MessageLoop loop;
  RawSearch raw;
  orva_data::SearchMessageIndexParam_s param;
  param.keyword = kKeyword;
  for (auto _ : state) {
    const int before = raw.answers;
    CStringW id;
    if (Db()->SearchMessageIndex(param, &id, &raw) == 0) {
      state.SkipWithError("the search was refused");
      break;
    }
    while (raw.answers == before) loop.RunOnce(5);
  }
  if (raw.found != kSessions * kPerSession / kHitEvery) state.SkipWithError("not every hit came");
}

}  // namespace

// Wall-clock time includes the waiting in the message loop, which CPU time would leave out. It
// also adds "/real_time" to the benchmark's name, and the names given in main must match that.
BENCHMARK(BM_LocalSearchMessage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchMessageIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  return bench::run_and_print_ratios(argc, argv,
                                     {{"local message search vs the index (aim <= 1.3)", "BM_LocalSearchMessage/real_time",
                                       "BM_SearchMessageIndex/real_time"}},
                                     "LocalSearchMessage");
}
