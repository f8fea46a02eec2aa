// The send budget's thresholds and charges, and the layer priority map's choices.
#include <gtest/gtest.h>

#include <vector>

#include "media/send/send_budget.h"

namespace Pelam {
namespace {

TEST(SendBudgetTest, ThresholdsFollowRateAndFactor) {
  SendBudget budget;
  struct Case {
    uint32_t priority, threshold;
  };
  for (const Case& c : std::vector<Case>{{0, 64000}, {1, 45714}, {2, 43428}, {7, 32000}, {13, 18285}, {14, 16000}}) {
    EXPECT_EQ(budget.Threshold(c.priority), c.threshold) << c.priority;
  }
  EXPECT_EQ(budget.Threshold(15), 0u);
  budget.SetRate(1000000);
  EXPECT_EQ(budget.Threshold(0), 125000u);
  EXPECT_EQ(budget.Threshold(14), 31250u);
  budget.SetFactor(2.0f);
  EXPECT_EQ(budget.Threshold(0), 250000u);
  budget.SetRate(0);
  EXPECT_EQ(budget.Threshold(0), 0u);
}

TEST(SendBudgetTest, ChargesDrainAndFailures) {
  SendBudget budget;  // 512000 bit/s: 64 bytes a millisecond
  struct Step {
    uint32_t now, bytes, priority;
    bool always;
    int result;
    uint64_t level;  // after the charge
  };
  const std::vector<Step> steps = {
      {1000, 20000, 14, false, 0, 20000},   // empty bucket
      {1000, 20000, 14, false, 1, 20000},   // 20000 > 16000: fails, not charged
      {1000, 20000, 7, false, 0, 40000},    // 20000 <= 32000
      {1000, 30000, 1, false, 0, 70000},    // 40000 <= 45714
      {1000, 1000, 1, true, 1, 71000},      // fails, charged all the same
      {1000, 1000, 0, false, 1, 72000},     // priority 0 is always charged
      {1100, 100, 15, false, 0, 65600},     // drained by 6400; priority 15 untested, uncharged
      {1200, 100, 0, false, 0, 59300},      // drained to 59200, below 64000: passes
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    EXPECT_EQ(budget.Charge(s.now, s.bytes, s.priority, s.always), s.result) << i;
    EXPECT_EQ(budget.Level(), s.level) << i;
  }
  // More than 1500 ms without a charge empties the bucket.
  EXPECT_EQ(budget.Charge(2701, 10, 14, false), 0);
  EXPECT_EQ(budget.Level(), 10u);
}

EncodeParamRecord ThreeLayers() {
  EncodeParamRecord r;
  r.common.source_frame_rate = 30;
  r.common.spatial_layer_num = 3;
  const int32_t sizes[3][2] = {{320, 180}, {640, 360}, {1280, 720}};
  for (int i = 0; i < 3; ++i) {
    r.layers[i].target_width = sizes[i][0];
    r.layers[i].target_height = sizes[i][1];
    r.layers[i].frame_rate = 30;
    r.layers[i].temporal_layer_num = 3;
    r.layers[i].bitrate = 100000 * (i + 1);
  }
  return r;
}

TEST(LayerPriorityMapTest, ReceiversChooseLayersAndTemporalDepth) {
  LayerPriorityMap map;
  map.SetParams(ThreeLayers());
  EXPECT_TRUE(map.Built());
  uint8_t p = 0;
  EXPECT_FALSE(map.Priority(0, 0, &p));  // no receivers: no priority
  const VideoReceiverInfo rx[3] = {{300, 200, 20, 0}, {600, 350, 10, 0}, {1280, 720, 30, 0}};
  ASSERT_TRUE(map.SetReceivers(rx, 3));
  EXPECT_EQ(std::vector<int>({map.ChosenLayer(0), map.ChosenLayer(1), map.ChosenLayer(2)}), (std::vector<int>{0, 1, 2}));
  // Receiver 2 takes all three temporal layers of layer 2: 0, 5, 10. Receiver 1 (10 fps of 30)
  // only the first: 0 then 15. Receiver 0 (20 fps) two: 0, 7, 15.
  struct Case {
    uint32_t layer, temporal;
    std::vector<uint8_t> nibbles;
  };
  for (const Case& c : std::vector<Case>{{2, 0, {15, 15, 0}},
                                         {2, 1, {15, 15, 5}},
                                         {2, 2, {15, 15, 10}},
                                         {1, 0, {15, 0, 15}},
                                         {1, 1, {15, 15, 15}},
                                         {0, 1, {7, 15, 15}},
                                         {0, 2, {15, 15, 15}},
                                         {0, 3, {15, 15, 15}}}) {
    uint8_t got[8] = {};
    ASSERT_EQ(map.Lookup(c.layer, c.temporal, got), 3u);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 3), c.nibbles) << c.layer << "/" << c.temporal;
  }
  ASSERT_TRUE(map.Priority(2, 1, &p));
  EXPECT_EQ(p, 5);
  // Key frames for a receiver size: the layer of the last receiver that fits.
  EXPECT_EQ(map.ReceiverKeyLayer(640, 360), 1);
  EXPECT_EQ(map.ReceiverKeyLayer(1920, 1080), 2);
  EXPECT_EQ(map.ReceiverKeyLayer(100, 100), 0);  // none fits: the first receiver's
  // Counts of 0 and 9 leave the receivers alone; more than 5 overrides are ignored.
  EXPECT_FALSE(map.SetReceivers(rx, 0));
  std::vector<VideoReceiverInfo> nine(9, VideoReceiverInfo{320, 180, 30, 0});
  EXPECT_FALSE(map.SetReceivers(nine.data(), 9));
  EXPECT_EQ(map.ReceiverCount(), 3u);
  const uint8_t six[6] = {1, 0, 0, 0, 0, 0};
  EXPECT_FALSE(map.SetOverride(six, 6));
  EXPECT_EQ(map.ChosenLayer(0), 0);
  // Receiver 0 takes receiver 2's size (the highest layer within it) and receiver 2 receiver
  // 1's; entries naming themselves or nobody are skipped.
  const uint8_t list[3] = {2, 1, 7};
  ASSERT_TRUE(map.SetOverride(list, 3));
  EXPECT_EQ(std::vector<int>({map.ChosenLayer(0), map.ChosenLayer(1), map.ChosenLayer(2)}), (std::vector<int>{2, 1, 2}));
  const uint8_t down[3] = {0, 0, 1};
  ASSERT_TRUE(map.SetOverride(down, 3));  // 600x350 holds only the 320x180 layer
  EXPECT_EQ(std::vector<int>({map.ChosenLayer(0), map.ChosenLayer(1), map.ChosenLayer(2)}), (std::vector<int>{0, 0, 0}));
}

TEST(LayerPriorityMapTest, FitWithinAndTies) {
  LayerPriorityMap map;
  EncodeParamRecord r = ThreeLayers();
  // Layers 0 and 1 equally far from the receiver: the nearer rate wins, then the higher bitrate.
  r.layers[1].target_width = 320;
  r.layers[1].target_height = 180;
  r.layers[1].frame_rate = 15;
  map.SetParams(r);
  const VideoReceiverInfo rx[2] = {{320, 180, 15, 0}, {320, 180, 30, 0}};
  ASSERT_TRUE(map.SetReceivers(rx, 2));
  EXPECT_EQ(map.ChosenLayer(0), 1);
  EXPECT_EQ(map.ChosenLayer(1), 0);
  r.layers[1].frame_rate = 30;
  map.SetRates(r);
  EXPECT_EQ(map.ChosenLayer(0), 1);  // same rate: the higher bitrate
  // Fit within: the highest layer inside the receiver; layer 0's nibbles start at 15 / (c + 2).
  map.SetParams(ThreeLayers());
  const VideoReceiverInfo small[1] = {{700, 400, 30, 0}};
  ASSERT_TRUE(map.SetReceivers(small, 1));
  map.SetFitWithin(true);
  EXPECT_EQ(map.ChosenLayer(0), 1);
  const VideoReceiverInfo tiny[1] = {{100, 100, 30, 0}};
  ASSERT_TRUE(map.SetReceivers(tiny, 1));
  EXPECT_EQ(map.ChosenLayer(0), 0);
  uint8_t got[3] = {};
  for (uint32_t t = 0; t < 3; ++t) map.Lookup(0, t, &got[t]);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 3), (std::vector<uint8_t>{3, 6, 9}));
  uint8_t key = 9;
  map.Lookup(0, 2, &key, true);
  EXPECT_EQ(key, 0);
}

}  // namespace
}  // namespace Pelam
