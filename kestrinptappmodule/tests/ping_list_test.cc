// The ping-list manager: eviction, the provider's answers, the bounded fetches, the saved list,
// and the probing thread beside the UI thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kestrinptappmodule/p2p/OrvaPingListManager.h"
#include "kestrinptappmodule/p2p/P2PInterfaces.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/testing.h"

namespace {

Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(std::wstring(s.begin(), s.end())); }

std::vector<std::wstring> Addresses(COrvaPingListManagerImpl& m) {
  std::vector<Jvt::CStringW> list;
  m.GetList(&list);
  std::vector<std::wstring> out;
  for (const auto& a : list) out.push_back(a.str());
  return out;
}

class Sink final : public IOrvaPingListSink {
 public:
  int RequestPingList(Jvt::CStringW* requestId) override {
    ++calls;
    if (answer == 0) return 0;
    *requestId = W("req" + std::to_string(calls));
    return 1;
  }
  int answer = 0;
  int calls = 0;
};

class PingListTest : public ::testing::Test {
 protected:
  void SetUp() override { outside::jvt::testing::set_in_memory_store(true); }
  void TearDown() override { outside::jvt::testing::set_in_memory_store(false); }
};

TEST_F(PingListTest, EleventhAddressEvictsFirstFlagZeroElseOldest) {
  COrvaPingListManagerImpl m;
  for (int i = 0; i < 10; ++i) m.Add(W("10.0.0." + std::to_string(i)));
  m.Add(W("10.0.0.3"));  // already listed: nothing
  ASSERT_EQ(Addresses(m).size(), 10u);

  m.SetFlagForTesting(W("10.0.0.4"), 0);
  m.Add(W("10.0.0.10"));
  std::vector<std::wstring> list = Addresses(m);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(std::count(list.begin(), list.end(), L"10.0.0.4"), 0);
  EXPECT_EQ(list.front(), L"10.0.0.0");
  EXPECT_EQ(list.back(), L"10.0.0.10");

  m.Add(W("10.0.0.11"));  // every flag 1 now: the oldest goes
  list = Addresses(m);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), L"10.0.0.1");
  EXPECT_EQ(list.back(), L"10.0.0.11");
  for (const auto& e : m.EntriesForTesting()) EXPECT_EQ(e.flag, 1);
}

TEST_F(PingListTest, ParseSkipsEmptyPartsAndCountsAnEmptyListAsAFailure) {
  COrvaPingListManagerImpl m;
  m.Parse(W(";a;;b;a;"));
  EXPECT_EQ(Addresses(m), (std::vector<std::wstring>{L"a", L"b"}));
  EXPECT_EQ(m.GetFailureCount(), 0);
  m.Parse(Jvt::CStringW());
  EXPECT_EQ(m.GetFailureCount(), 1);
  m.Remove(Jvt::CStringW());
  m.Remove(W("zz"));
  m.Remove(W("a"));
  EXPECT_EQ(Addresses(m), (std::vector<std::wstring>{L"b"}));
}

TEST_F(PingListTest, OneEntryFailsGetFirstTwoAndWantsAFetchUnlessOneIsPending) {
  COrvaPingListManagerImpl m;
  m.Add(W("a"));
  Jvt::CStringW first, second;
  m.SetPendingRequestId(W("r1"));
  EXPECT_EQ(m.GetFirstTwo(&first, &second), 0);
  EXPECT_EQ(m.NeedFetchForTesting(), 0);
  m.SetPendingRequestId(Jvt::CStringW());
  EXPECT_EQ(m.GetFirstTwo(&first, &second), 0);
  EXPECT_EQ(m.NeedFetchForTesting(), 1);

  m.Add(W("b"));
  m.Add(W("c"));
  ASSERT_EQ(m.GetFirstTwo(&first, &second), 1);
  EXPECT_EQ(first.str(), L"a");
  EXPECT_EQ(second.str(), L"b");
}

TEST_F(PingListTest, FourFailedFetchesStopFetching) {
  COrvaPingListManagerImpl m;
  Sink sink;
  m.Fetch();  // no sink: nothing
  m.NotifyAfterInit(&sink);
  m.Fetch();  // nothing wanted
  EXPECT_EQ(sink.calls, 0);

  Jvt::CStringW a, b;
  m.GetFirstTwo(&a, &b);
  for (int i = 0; i < 6; ++i) m.Fetch();
  // A refused request leaves the fetch wanted; each one counts.
  EXPECT_EQ(sink.calls, 4);
  EXPECT_EQ(m.GetFailureCount(), 4);
  EXPECT_EQ(m.NeedFetchForTesting(), 1);
}

TEST_F(PingListTest, AcceptedFetchKeepsItsRequestIdUntilTheResult) {
  COrvaPingListManagerImpl m;
  Sink sink;
  sink.answer = 1;
  m.NotifyAfterInit(&sink);
  Jvt::CStringW a, b;
  m.GetFirstTwo(&a, &b);
  m.Fetch();
  m.Fetch();  // a request is in flight
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(m.GetPendingRequestId().str(), L"req1");
  EXPECT_EQ(m.NeedFetchForTesting(), 0);
  m.GetFirstTwo(&a, &b);  // pending: no new wish
  EXPECT_EQ(m.NeedFetchForTesting(), 0);
}

TEST_F(PingListTest, SavedListEndsWithSemicolonAndReadsBack) {
  {
    COrvaPingListManagerImpl m;
    m.Parse(W("a;b"));
    m.SaveAndClear();
    EXPECT_TRUE(Addresses(m).empty());
  }
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  ASSERT_NE(props, nullptr);
  Jvt::CStringW saved;
  ASSERT_EQ(props->GetStringValue(L"com.orva.client.qclist", &saved, L"OrvaChat"), 1);
  EXPECT_EQ(saved.str(), L"a;b;");

  COrvaPingListManagerImpl again;
  Sink sink;
  again.NotifyAfterInit(&sink);
  EXPECT_EQ(Addresses(again), (std::vector<std::wstring>{L"a", L"b"}));
}

// The probing thread reads and prunes the list while the UI thread fills it.
TEST_F(PingListTest, ProbingThreadBesideUIThread) {
  COrvaPingListManagerImpl m;
  std::atomic<bool> done{false};
  std::thread prober([&] {
    Jvt::CStringW first, second;
    while (!done.load()) {
      if (m.GetFirstTwo(&first, &second) != 0) m.Remove(second);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    m.Add(W("h" + std::to_string(i % 30)));
    if (i % 50 == 0) m.Parse(W("p1;p2;p3;"));
  }
  done.store(true);
  prober.join();
  EXPECT_LE(Addresses(m).size(), 10u);
}

}  // namespace
