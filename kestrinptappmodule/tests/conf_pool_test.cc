// The pre-scheduled meeting pool as the conference-instance manager runs it, on the fake clock:
// its requests with their waiting rules, the clean-up of old and future items with the saved
// lists, and the clears that release every item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/confinstance/PreScheduleConfPool.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/tests/conf_mgr_test_support.h"
#include "outside/jvt/extra_stores.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/meeting_item.h"
#include "platform/clock/clock.h"

namespace {

using outside::websvc::MeetingItem;

// The application's side of the pool's two calls: requests answered with fresh ids (or
// refused), items released and freed.
class PoolAppSink : public conf_test::RecordingMgrSinkBase {
 public:
  using RecordingMgrSinkBase::RecordingMgrSinkBase;
  std::vector<int32_t> requests;
  std::vector<KV_webservice::IMeetingItem*> released;
  int accept = 1;

  int RequestPreScheduledMeetings(Jvt::CStringW* id, int32_t count) override {
    requests.push_back(count);
    if (accept == 0) return 0;
    *id = Jvt::CStringW(L"pre-" + std::to_wstring(requests.size()));
    return 1;
  }
  int ReleaseMeetingItem(KV_webservice::IMeetingItem* item) override {
    released.push_back(item);
    if (item != nullptr) item->Release();
    return 1;
  }
  int IsPreloadBlocked() override { return 1; }  // no meeting process in these tests
};

class ConfPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mgr_.SetProcessStarterForTesting([](int32_t, int32_t*, ConfProcessInfo*) { return false; });
    mgr_.Init(&sink_, nullptr, nullptr);
  }
  void TearDown() override { mgr_.ClearPreScheduledPool(); }

  PreScheduleConfPool& pool() { return mgr_.PoolForTesting(); }
  static int64_t Now() { return static_cast<int64_t>(Jvt::Time::Now().ToTimeT()); }
  // A meeting item of the pool, its time that many seconds from now.
  static MeetingItem* Item(int64_t number, int64_t offsetSeconds) {
    auto* item = new MeetingItem();
    item->SetMeetingNumber(number);
    item->SetMeetingID(Jvt::CStringW(L"mid-" + std::to_wstring(number)));
    item->SetStartTime(Now() + offsetSeconds);
    return item;
  }
  // One periodic run of the manager after the clock moved on.
  void Run(int64_t ms) {
    clock_.advance_ms(ms);
    mgr_.OnIdle();
  }
  static std::vector<int64_t> Numbers(const std::vector<Jvt::MeetingListEntry>& list) {
    std::vector<int64_t> n;
    for (const auto& e : list) n.push_back(e.meetingNumber);
    return n;
  }

  plat::clock::fake_clock clock_;
  std::vector<std::string> log_;
  PoolAppSink sink_{&log_};
  CTQNConfInstanceMgrImpl mgr_;
};

constexpr int64_t kMinute = 60 * 1000;

// With a target of 2 and nothing pending, the first run asks for 2; while that id waits the
// next hour asks nothing; 60 minutes after the request a new one goes out. Idle ticks within
// 500 ms of a run do not run the pool.
TEST_F(ConfPoolTest, RequestsWaitForThePendingOneUpToAnHour) {
  pool().SetTargetSizeForTesting(2);
  Run(600);
  ASSERT_EQ(sink_.requests, std::vector<int32_t>{2});
  ASSERT_EQ(pool().PendingRequestsForTesting().size(), 1u);
  EXPECT_EQ(std::string(Jvt::WideToUTF8(pool().PendingRequestsForTesting()[0].view()).GetString()),
            "pre-1");
  const uint32_t runs = pool().IdleRunsForTesting();
  mgr_.OnIdle();  // no periodic run yet
  EXPECT_EQ(pool().IdleRunsForTesting(), runs);
  for (int i = 0; i < 5; ++i) Run(10 * kMinute);
  Run(9 * kMinute + 59 * 1000);  // 59 min 59 s after the request
  EXPECT_EQ(sink_.requests.size(), 1u);
  Run(1000);
  EXPECT_EQ(sink_.requests, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(pool().PendingRequestsForTesting().size(), 2u);
}

// A refused request leaves nothing pending; the next one waits 30 seconds. A full pool asks
// nothing; one item short asks for one.
TEST_F(ConfPoolTest, RefusedRequestsAreRepeatedAfterThirtySeconds) {
  sink_.accept = 0;
  pool().SetTargetSizeForTesting(2);
  Run(600);
  ASSERT_EQ(sink_.requests.size(), 1u);
  EXPECT_TRUE(pool().PendingRequestsForTesting().empty());
  Run(29 * 1000);
  EXPECT_EQ(sink_.requests.size(), 1u);
  Run(1000);
  EXPECT_EQ(sink_.requests.size(), 2u);

  sink_.accept = 1;
  pool().AddFirstItemForTesting(Item(1, -60));
  pool().AddFirstItemForTesting(Item(2, -60));
  Run(kMinute);
  EXPECT_EQ(sink_.requests.size(), 2u);
  sink_.released.clear();
  mgr_.ClearPreScheduledPool();
  EXPECT_EQ(sink_.released.size(), 2u);
  Run(kMinute);  // an empty pool 60 s after the last request: asks for the full target
  EXPECT_EQ(sink_.requests.back(), 2);
}

// Items 23 hours old, in the future or null are released, one 22 h 59 min old stays; each list
// that lost an item is saved to the meeting-list store. Two runs 10 minutes apart clean up
// once; 30 minutes after the clean-up the next one runs.
TEST_F(ConfPoolTest, CleanUpReleasesOldAndFutureItemsAndSavesTheLists) {
  Jvt::IQMMeetingListData* store = Jvt::GetMeetingListData();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->SaveFirstList({}));
  ASSERT_TRUE(store->SaveSecondList({}));
  MeetingItem* young = Item(11, -(22 * 3600 + 59 * 60));
  MeetingItem* old = Item(12, -23 * 3600);
  MeetingItem* future = Item(13, 1);
  MeetingItem* fresh = Item(14, -60);
  MeetingItem* second = Item(21, -3600);
  pool().AddFirstItemForTesting(young);
  pool().AddFirstItemForTesting(old);
  pool().AddFirstItemForTesting(future);
  pool().AddFirstItemForTesting(fresh);
  pool().AddSecondItemForTesting(nullptr);
  pool().AddSecondItemForTesting(second);

  Run(600);
  // The null entry went to the manager's release too, which passes nothing on for it.
  EXPECT_EQ(sink_.released, (std::vector<KV_webservice::IMeetingItem*>{old, future}));
  EXPECT_EQ(pool().FirstListForTesting(),
            (std::vector<KV_webservice::IMeetingItem*>{young, fresh}));
  EXPECT_EQ(pool().SecondListForTesting(), std::vector<KV_webservice::IMeetingItem*>{second});
  EXPECT_TRUE(sink_.requests.empty());  // the target stays 0
  std::vector<Jvt::MeetingListEntry> saved;
  ASSERT_TRUE(store->LoadFirstList(&saved));
  EXPECT_EQ(Numbers(saved), (std::vector<int64_t>{11, 14}));
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(std::string(Jvt::WideToUTF8(saved[1].meetingId.view()).GetString()), "mid-14");
  EXPECT_EQ(saved[1].time, *fresh->GetStartTime());
  EXPECT_FALSE(saved[1].data.IsEmpty());
  ASSERT_TRUE(store->LoadSecondList(&saved));
  EXPECT_EQ(Numbers(saved), std::vector<int64_t>{21});

  // A list that lost nothing is not saved again.
  ASSERT_TRUE(store->SaveSecondList({}));
  MeetingItem* later = Item(15, 3600);
  pool().AddFirstItemForTesting(later);
  Run(10 * kMinute);
  EXPECT_EQ(sink_.released.size(), 2u);
  Run(20 * kMinute);  // by now the 22 h 59 min item has aged past 23 hours too
  EXPECT_EQ(sink_.released,
            (std::vector<KV_webservice::IMeetingItem*>{old, future, young, later}));
  ASSERT_TRUE(store->LoadFirstList(&saved));
  EXPECT_EQ(Numbers(saved), std::vector<int64_t>{14});
  ASSERT_TRUE(store->LoadSecondList(&saved));
  EXPECT_TRUE(saved.empty());
}

// Clear (the sign-out's and the web sign-in's request, and Uninit) releases every item of the
// first list, then of the second, drops the pending ids and leaves the store as it was.
TEST_F(ConfPoolTest, ClearReleasesEveryItemAndLeavesTheStore) {
  Jvt::IQMMeetingListData* store = Jvt::GetMeetingListData();
  ASSERT_NE(store, nullptr);
  std::vector<Jvt::MeetingListEntry> kept(1);
  kept[0].meetingNumber = 77;
  ASSERT_TRUE(store->SaveFirstList(kept));
  pool().SetTargetSizeForTesting(3);
  Run(600);
  ASSERT_EQ(pool().PendingRequestsForTesting().size(), 1u);
  MeetingItem* a = Item(1, -60);
  MeetingItem* b = Item(2, -60);
  MeetingItem* c = Item(3, -60);
  pool().AddFirstItemForTesting(a);
  pool().AddFirstItemForTesting(b);
  pool().AddSecondItemForTesting(c);
  mgr_.ClearPreScheduledPool();
  EXPECT_EQ(sink_.released, (std::vector<KV_webservice::IMeetingItem*>{a, b, c}));
  EXPECT_TRUE(pool().FirstListForTesting().empty());
  EXPECT_TRUE(pool().SecondListForTesting().empty());
  EXPECT_TRUE(pool().PendingRequestsForTesting().empty());
  std::vector<Jvt::MeetingListEntry> saved;
  ASSERT_TRUE(store->LoadFirstList(&saved));
  EXPECT_EQ(Numbers(saved), std::vector<int64_t>{77});

  MeetingItem* d = Item(4, -60);
  pool().AddSecondItemForTesting(d);
  mgr_.Uninit();
  EXPECT_EQ(sink_.released.back(), d);
  EXPECT_TRUE(pool().SecondListForTesting().empty());
}

// Without a sink the pool does nothing; its destruction releases nothing.
TEST(PreScheduleConfPoolTest, WithoutASinkAndAtDestruction) {
  plat::clock::fake_clock clock;
  std::vector<std::string> log;
  PoolAppSink sink(&log);
  MeetingItem item;
  {
    PreScheduleConfPool pool;
    pool.SetTargetSizeForTesting(1);
    pool.AddFirstItemForTesting(nullptr);
    pool.OnIdle();
    pool.Clear();
    EXPECT_EQ(pool.FirstListForTesting().size(), 1u);
    EXPECT_TRUE(sink.requests.empty());
    class Direct : public IQPPreScheduleConfPoolSink {
     public:
      explicit Direct(PoolAppSink* s) : s_(s) {}
      void OnPoolEvent() override {}
      int RequestPreScheduledMeetings(Jvt::CStringW* id, int32_t n) override {
        return s_->RequestPreScheduledMeetings(id, n);
      }
      void ReleaseMeetingItem(KV_webservice::IMeetingItem* i) override {
        s_->released.push_back(i);
      }

     private:
      PoolAppSink* s_;
    } direct(&sink);
    pool.SetSink(&direct);
    pool.AddSecondItemForTesting(&item);
  }
  EXPECT_TRUE(sink.released.empty());
}

}  // namespace
