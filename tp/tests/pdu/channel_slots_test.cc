#include "tp/channel_slots.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace tqn {
namespace {

TEST(ChannelSlots, PreparedRangeThenFreshNumbersSkipTheEnd) {
  channel_slots_t slots;
  const uint32_t start = slots.start();
  // q_rand gives 0..32767; masked to 24 bits and 0 replaced by 1.
  EXPECT_GE(start, 1u);
  EXPECT_LE(start, 32767u);
  for (uint32_t i = 0; i < channel_slots_t::kPrepared; ++i) ASSERT_EQ(slots.acquire(), start + i);
  EXPECT_EQ(slots.acquire(), start + channel_slots_t::kPrepared + 1);
  EXPECT_EQ(slots.acquire(), start + channel_slots_t::kPrepared + 2);
}

TEST(ChannelSlots, ReleasedNumbersComeBackFirstInOrderAndOnce) {
  channel_slots_t slots;
  for (uint32_t i = 0; i < channel_slots_t::kPrepared; ++i) slots.acquire();
  slots.release(7);
  slots.release(3);
  slots.release(7);
  slots.release(0);  // never issued: ignored
  EXPECT_EQ(slots.acquire(), 7u);
  EXPECT_EQ(slots.acquire(), 3u);
  EXPECT_NE(slots.acquire(), 7u);
}

TEST(ChannelSlots, ConcurrentAcquireGivesDistinctNonZeroNumbers) {
  channel_slots_t slots;
  std::vector<std::vector<uint32_t>> got(4);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const uint32_t n = slots.acquire();
        got[t].push_back(n);
        if (i % 3 == 0) slots.release(n);
      }
    });
  }
  for (auto& t : ts) t.join();
  // Numbers that were kept (never released) were handed out to one caller only.
  std::set<uint32_t> kept;
  for (auto& v : got) {
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_NE(v[i], 0u);
      if (i % 3 != 0) {
        EXPECT_TRUE(kept.insert(v[i]).second) << v[i];
      }
    }
  }
}

}  // namespace
}  // namespace tqn
