// The encode controller on the fake clock: level fit, caps, hysteresis, the loss state machine,
// QP-driven reductions, encode-time and CPU rules, the temporal model, the custom level, and
// the records it builds, judged by the codec's own configuration object.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <initializer_list>
#include <memory>
#include <vector>

#include "codec/frontend/enc_config.h"
#include "media/receive/bitrate_model.h"
#include "media/send/encode_controller.h"
#include "media/send/h241_params.h"
#include "media/send/record_params.h"
#include "media/send/share_params.h"
#include "platform/clock/clock.h"
#include "platform/paths/paths.h"

namespace Pelam {
namespace {

// One spatial layer of a table row. MakeLevel is fed nested braces, so the member order is part of
// the tables: {640, 360, 30, 700000} is width, height, frames per second, bits per second.
struct LayerSpec {
  uint32_t width, height;
  float fps;
  uint32_t bitrate;
};

// Builds one table level from its layers, lowest first: the position in the list becomes the layer
// index. The index is not checked against the arrays, so the list must be no longer than the slots
// of an EncodeLevel.
EncodeLevel MakeLevel(std::initializer_list<LayerSpec> layers) {
  // Zeroing first leaves the slots past the last layer at 0, so two levels built from the same
  // list hold the same values.
  EncodeLevel lv{};
  uint32_t i = 0;
  for (const LayerSpec& l : layers) {
    lv.width[i] = l.width;
    lv.height[i] = l.height;
    lv.max_fps[i] = l.fps;
    // All three rate arrays get the same number, so a test's expected total does not depend on
    // which of them the controller reads.
    lv.bitrate[i] = lv.bitrate2[i] = lv.bitrate3[i] = l.bitrate;
    // A layer below 18 fps gets two temporal layers, otherwise three: 15 gives 2, 30 gives 3.
    // RecordFieldsFollowTheCodecLayout expects the same boundary from the controller for the frame
    // rate actually used.
    lv.temporal[i] = l.fps < 18.0f ? 2 : 3;
    ++i;
  }
  lv.layers = i;
  return lv;
}

// Ten levels of four sizes; resolution changes after levels 1, 3 and 6.
std::vector<EncodeLevel> CameraTable() {
  // Most expected levels below follow from these rates at the 60 % a fresh camera controller
  // starts with: 60000, 84000, 120000, 180000, 300000, 420000, 540000, 720000, 1080000 and 1500000
  // for levels 0 to 9. Changing a rate or a size here moves caps, drop targets and resolution
  // steps in many tests at once.
  return {
      MakeLevel({{160, 90, 15, 100000}}),
      MakeLevel({{160, 90, 30, 140000}}),
      MakeLevel({{320, 180, 15, 200000}}),
      MakeLevel({{320, 180, 30, 300000}}),
      MakeLevel({{640, 360, 15, 500000}}),
      MakeLevel({{640, 360, 30, 700000}}),
      MakeLevel({{640, 360, 30, 900000}}),
      MakeLevel({{1280, 720, 15, 1200000}}),
      MakeLevel({{1280, 720, 30, 1800000}}),
      MakeLevel({{1280, 720, 30, 2500000}}),
  };
}

// Levels of two and three spatial layers on the encoder's size ladder.
std::vector<EncodeLevel> LayeredTable() {
  // The lower layers stay at 15 fps under a 30 fps top layer, so one record has to carry different
  // frame rates and temporal layer counts side by side. Level 3 is the one with three layers.
  return {
      MakeLevel({{320, 180, 15, 200000}}),
      MakeLevel({{160, 90, 15, 80000}, {320, 180, 30, 300000}}),
      MakeLevel({{160, 90, 15, 80000}, {640, 360, 30, 700000}}),
      MakeLevel({{160, 90, 15, 80000}, {320, 180, 15, 200000}, {1280, 720, 30, 1500000}}),
  };
}

// Shared set-up of the camera tests. Tests that need special settings change the settings member
// before calling Start, since SetLevels receives it there.
class EncodeControllerTest : public ::testing::Test {
 protected:
  // Reset(0) selects the camera kind; the share tests use Reset(1).
  void SetUp() override { ctl.Reset(0); }

  // Levels, peer cap and source; returns the level of the first record.
  int32_t Start(const std::vector<EncodeLevel>& table, uint32_t bps, uint32_t w = 1280, uint32_t h = 720,
                float fps = 30.0f) {
    settings.requested_width = w;
    settings.requested_height = h;
    EXPECT_TRUE(ctl.SetLevels(table.data(), static_cast<uint32_t>(table.size()), &settings));
    // The last argument names the path: true is path 0, false is path 1. The second path is told a
    // rate only when the settings ask for two paths.
    ctl.SetBandwidth(bps, 0, true);
    if (settings.dual_path) ctl.SetBandwidth(bps, 0, false);
    // The peer cap is a level index, not a count, hence the minus one.
    ctl.SetMaxLevel(static_cast<uint32_t>(table.size()) - 1);
    ctl.SetSourceFormat(w, h, fps);
    EncodeParamRecord rec;
    // The inputs above only prepare a decision; the level is read after GetEncodeParams has handed
    // over a record. Tests that look for a later change call Apply for the same reason.
    EXPECT_TRUE(ctl.GetEncodeParams(&rec));
    return ctl.CurrentLevel();
  }

  // Takes over whatever the controller has decided and returns the resulting level. The result of
  // GetEncodeParams is dropped on purpose: false only says there is no new record, which is the
  // expected outcome where a test checks that a level holds.
  int32_t Apply() {
    EncodeParamRecord rec;
    ctl.GetEncodeParams(&rec);
    return ctl.CurrentLevel();
  }

  // Declared before ctl, so it is constructed first and destroyed last. The controller is handed
  // no pointer to it, yet advancing it moves the controller's time windows, so the fake clock has
  // to exist as long as ctl does.
  plat::clock::fake_clock clock{5000000};
  CEncodeController ctl;
  EncodeSessionSettings settings;
};

// Lets the codec's own configuration object judge a record for one usage, so a field combination
// the codec refuses fails here even if each single field looks right.
void ExpectCodecAccepts(const EncodeParamRecord& rec, uint32_t usage) {
  hvq::Result r = 0;
  std::unique_ptr<ns_avc::hvqCEncodeConfig> cfg(ns_avc::hvqCEncodeConfig::Create(nullptr, usage, &r));
  // The ASSERT leaves only this helper, not the calling test; the test is marked failed and runs
  // on.
  ASSERT_NE(cfg, nullptr);
  // SetParam takes a writable pointer. The copy keeps the caller's const record unchanged, and its
  // layer pointers refer to its own arrays, as the next test checks.
  EncodeParamRecord copy(rec);
  EXPECT_EQ(cfg->SetParam(1, &copy.common), 0u) << "usage " << usage;
}

// ---- the parameter object --------------------------------------------------------------------

TEST(EncodeParamRecordTest, CopiesPointAtTheirOwnLayersAndRates) {
  // A record refers to itself: common.layers points at layers, and each layer's temporal_rates
  // points at its row of rates. A memberwise copy would keep pointing into the source record and
  // dangle once that is gone.
  EncodeParamRecord a;
  a.common.spatial_layer_num = 2;
  a.layers[1].target_width = 640;
  a.rates[1][0] = 7.5f;
  // Copy construction and assignment are separate functions, so b and c cover one each and go
  // through the same checks.
  EncodeParamRecord b(a);
  EncodeParamRecord c;
  c = a;
  for (EncodeParamRecord* r : {&b, &c}) {
    EXPECT_EQ(r->common.layers, r->layers);
    for (int i = 0; i < kEncodeMaxLayers; ++i) EXPECT_EQ(r->layers[i].temporal_rates, r->rates[i]);
    EXPECT_EQ(r->common.layers[1].target_width, 640);
    EXPECT_EQ(r->common.layers[1].temporal_rates[0], 7.5f);
  }
  // Writing to the source after the copy shows the split: if b still pointed at a's rates it would
  // read 1.0 here.
  a.rates[1][0] = 1.0f;
  EXPECT_EQ(b.layers[1].temporal_rates[0], 7.5f);
}

// ---- the history monitor ---------------------------------------------------------------------

TEST(ActiveMonitorTest, WeightsByAgeRankAndForgetsOldRecords) {
  plat::clock::fake_clock clock(100000);
  active_monitor_t m;
  // An empty history gives an average of 0, which must come without a division by a zero weight
  // sum.
  EXPECT_EQ(m.Summarise().average, 0u);
  m.Push(0, 50, 30);  // not positive: ignored
  m.Push(-3, 50, 30);
  EXPECT_EQ(m.Count(), 0u);
  m.Push(100, 50, 30);  // above high
  // The order of the two pushes matters because the newest record has weight 1 and the one before
  // it 0.8. Pushed the other way round the average would be (100 + 8) / 1.8 = 60.
  m.Push(10, 50, 30);   // below low
  // (10 * 1 + 100 * 0.8) / 1.8 = 50
  auto s = m.Summarise();
  EXPECT_EQ(s.average, 50u);
  // The two fractions count records without weights: one of two above 50 and one of two below 30
  // give 0.5 each, while the average is weighted.
  EXPECT_DOUBLE_EQ(s.above_high, 0.5);
  EXPECT_DOUBLE_EQ(s.below_low, 0.5);
  // A record that is exactly 48000 ms old no longer counts.
  clock.advance_ms(48000);
  EXPECT_EQ(m.Summarise().average, 0u);
  // Only the newest 12 count.
  for (int i = 0; i < 30; ++i) m.Push(i < 18 ? 1000 : 40, 50, 30);
  // The 18 values of 1000 were pushed before the 12 values of 40. A thirteenth record in the
  // average would lift it above 40.
  EXPECT_EQ(m.Summarise().average, 40u);
  // Thirty pushes leave 24 records: the history holds more than the 12 that the summary uses.
  EXPECT_EQ(m.Count(), 24u);
}

// ---- configuration and its refusals ----------------------------------------------------------

TEST_F(EncodeControllerTest, SetLevelsRefusesMissingUnchangedAndUnsafeTables) {
  auto t = CameraTable();
  // These three refusals must store nothing, or the first valid call below would not start from an
  // empty controller.
  EXPECT_FALSE(ctl.SetLevels(nullptr, 3, &settings));
  EXPECT_FALSE(ctl.SetLevels(t.data(), 0, &settings));
  EXPECT_FALSE(ctl.SetLevels(t.data(), 3, nullptr));
  EXPECT_TRUE(ctl.SetLevels(t.data(), 10, &settings));
  EXPECT_FALSE(ctl.SetLevels(t.data(), 10, &settings));  // unchanged
  struct Row {
    const char* name;
    // A plain function pointer is enough because the edits capture nothing. Each one spoils a
    // fresh table in one way.
    void (*edit)(std::vector<EncodeLevel>*);
  } rows[] = {
      {"no layer", [](std::vector<EncodeLevel>* v) { (*v)[2].layers = 0; }},
      {"six layers", [](std::vector<EncodeLevel>* v) { (*v)[2].layers = 6; }},
      {"zero width", [](std::vector<EncodeLevel>* v) { (*v)[4].width[0] = 0; }},
      {"zero height", [](std::vector<EncodeLevel>* v) { (*v)[0].height[0] = 0; }},
      {"eleven resolutions",
       [](std::vector<EncodeLevel>* v) {
         v->clear();
         // Every level gets its own size, so each one ends a resolution step, and twelve levels
         // need more than the ten steps that fit.
         for (uint32_t i = 0; i < 12; ++i) v->push_back(MakeLevel({{160 + 16 * i, 90 + 8 * i, 30, 100000 + i}}));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting from a fresh table keeps the edits from piling up. The edited table also differs
    // from the stored one, so a refusal cannot come from the unchanged rule.
    auto bad = CameraTable();
    row.edit(&bad);
    EXPECT_FALSE(ctl.SetLevels(bad.data(), static_cast<uint32_t>(bad.size()), &settings));
    // A refused table must leave the stored ten levels in force; a partly copied table would show
    // up as another count.
    EXPECT_EQ(ctl.LevelCount(), 10u);  // nothing stored
  }
  // Ten resolutions still fit: the inserted steps go in only while there is room.
  std::vector<EncodeLevel> ten;
  for (uint32_t i = 0; i < 10; ++i) ten.push_back(MakeLevel({{160 + 16 * i, 90 + 8 * i, 30, 100000 + i}}));
  // The eleventh level repeats the last size and only raises the rate, so there are eleven levels
  // but still ten resolutions.
  ten.push_back(ten.back());
  ten.back().bitrate[0] += 1000;
  EXPECT_TRUE(ctl.SetLevels(ten.data(), 11, &settings));
  // The ten real steps fill the list, so neither the half step nor a middle step is added.
  EXPECT_EQ(ctl.ResolutionStepCount(), 10u);
}

// Resolution steps are the levels at which a size ends, and the CPU rules walk down and up this
// list. The same table is given to both kinds because they insert different extra steps.
TEST_F(EncodeControllerTest, ResolutionStepsGetHalfAndMiddleSteps) {
  auto t = CameraTable();
  ASSERT_TRUE(ctl.SetLevels(t.data(), 10, &settings));
  // Changes after 1, 3 and 6 and the last level; a half step 0; the camera kind inserts no
  // middle step between steps of the same top frame rate.
  std::vector<uint32_t> steps;
  for (uint32_t i = 0; i < ctl.ResolutionStepCount(); ++i) steps.push_back(ctl.ResolutionStep(i));
  // Step 0 is half of the first real step, 1 / 2 rounded down.
  EXPECT_EQ(steps, (std::vector<uint32_t>{0, 1, 3, 6, 9}));
  CEncodeController share;
  share.Reset(1);
  ASSERT_TRUE(share.SetLevels(t.data(), 10, &settings));
  steps.clear();
  for (uint32_t i = 0; i < share.ResolutionStepCount(); ++i) steps.push_back(share.ResolutionStep(i));
  // The share kind also gets the middle between neighbouring real steps, rounded down: (1 + 3) / 2
  // = 2, (3 + 6) / 2 = 4 and (6 + 9) / 2 = 7.
  EXPECT_EQ(steps, (std::vector<uint32_t>{0, 1, 2, 3, 4, 6, 7, 9}));
}

// ---- custom level ----------------------------------------------------------------------------

TEST_F(EncodeControllerTest, SmallSourceGetsOneCustomLayerAndALargerOneReturnsToTheTable) {
  auto t = CameraTable();
  ASSERT_TRUE(ctl.SetLevels(t.data(), 10, &settings));
  ctl.SetBandwidth(2000000, 0, true);
  ctl.SetMaxLevel(9);
  // 128x72 is smaller than level 0 with its 160x90, so no table level fits and the controller has
  // to make one up from the source size.
  ctl.SetSourceFormat(128, 72, 30.0f);
  EncodeParamRecord rec;
  ASSERT_TRUE(ctl.GetEncodeParams(&rec));
  ASSERT_EQ(rec.common.spatial_layer_num, 1);
  EXPECT_EQ(rec.layers[0].target_width, 128);
  EXPECT_EQ(rec.layers[0].target_height, 72);
  // The usable rate is 95 % of the report with nothing taken off for overhead: 1900000. The
  // division comes between the two multiplications, so the product stays inside 32 bits.
  const uint32_t r = 2000000u * 95 / 100 * 100 / 100;
  const uint32_t model = EncodeBitrateModel(1.0, 128, 72, 24.0);
  // The custom layer never gets more than 1.5 times what the model asks for at 24 fps, however
  // much bandwidth there is.
  const uint32_t expect_rate = std::min<uint32_t>(r, static_cast<uint32_t>(1.5 * model));
  EXPECT_EQ(static_cast<uint32_t>(rec.layers[0].bitrate), expect_rate);
  // The frame rate falls with the square of the rate share and is held between 3 and 24. Half the
  // model rate would give 24 * 0.25 = 6 fps; 1.5 times the model would give 54 and is cut to 24.
  const double fps = std::clamp(24.0 * std::pow(static_cast<double>(expect_rate) / model, 2.0), 3.0, 24.0);
  EXPECT_FLOAT_EQ(rec.layers[0].frame_rate, static_cast<float>(fps));
  // The low byte is 2 for a custom layer, where records made from a table level carry 3.
  EXPECT_EQ(rec.common.connect_mode & 0xFF, 2);
  ExpectCodecAccepts(rec, 0);
  EncodeStatus st;
  ctl.GetStatus(&st);
  EXPECT_TRUE(st.flags & kStatusCustomLevel);
  // Within 10 % of the last custom rate nothing is handed over.
  ctl.SetBandwidth(2100000, 0, true);
  EXPECT_FALSE(ctl.GetEncodeParams(&rec));
  // A low rate halves a source of 43200 pixels or more and lowers the frame rate.
  ctl.SetSourceFormat(300, 170, 30.0f);  // still below level 0 (160x90 fits, so not custom)
  ctl.SetSourceFormat(150, 300, 30.0f);  // width below 160: custom
  ctl.SetBandwidth(60000, 0, true);
  ASSERT_TRUE(ctl.GetEncodeParams(&rec));
  // 150x300 is 45000 pixels, so it is halved: 75 is rounded up to the even 76, and 150 is even
  // already.
  EXPECT_EQ(rec.layers[0].target_width, 76);
  EXPECT_EQ(rec.layers[0].target_height, 150);
  EXPECT_GE(rec.layers[0].frame_rate, 3.0f);
  // A source that fits level 0 leaves the custom state.
  ctl.SetBandwidth(3000000, 0, true);
  // The higher bandwidth was set before the source, so a table level fits when the custom state is
  // left.
  ctl.SetSourceFormat(1280, 720, 30.0f);
  ASSERT_TRUE(ctl.GetEncodeParams(&rec));
  ctl.GetStatus(&st);
  EXPECT_FALSE(st.flags & kStatusCustomLevel);
  // A negative level means that no table level is in use; LinkSim::Total relies on the same rule.
  EXPECT_GE(ctl.CurrentLevel(), 0);
  // The camera table has one layer per level, so width[0] is the top layer's width.
  EXPECT_EQ(rec.layers[rec.common.spatial_layer_num - 1].target_width,
            static_cast<int32_t>(t[ctl.CurrentLevel()].width[0]));
}

// ---- caps and fit ----------------------------------------------------------------------------

TEST_F(EncodeControllerTest, BandwidthCapUsesWorkingTotalsOverheadAndUtilisation) {
  // Start conservative: every layer runs at 60 % until QP says otherwise.
  Start(CameraTable(), 1000000);
  // 700000 * 60 % = 420000. Caps and drop targets work with these reduced totals, not with the
  // rates in the table.
  EXPECT_EQ(ctl.LevelTotal(5), 420000u);
  // usable = 1000000 * 95 % = 950000: level 7 (720000) fits, level 8 (1080000) does not.
  EXPECT_EQ(ctl.BandwidthCapLevel(), 7);
  EXPECT_EQ(ctl.CurrentLevel(), 7);
  // An overhead byte of 20 leaves 760000 * 95 % = 722000: still level 7; 30 % leaves level 6.
  ctl.AddDeliveryReport(1000, 1000, 300, 500, true);
  // The overhead is a percentage of the offered bytes: 300 of 1000.
  EXPECT_EQ(ctl.OverheadByte(true), 30u);
  // The cap is read after a new bandwidth call, which takes the measured overhead into account:
  // 1000000 * 70 % * 95 % = 665000, so level 6 (540000) fits and level 7 (720000) does not.
  ctl.SetBandwidth(1000000, 0, true);
  EXPECT_EQ(ctl.BandwidthCapLevel(), 6);
}

TEST_F(EncodeControllerTest, OverheadByteNeverExceeds85) {
  Start(CameraTable(), 1000000);
  // Each row holds offered bytes, overhead bytes and the expected percentage. 850 of 1000 meets
  // the limit exactly, 860 is the first value cut, and 9 of 10 shows that the limit applies to the
  // percentage and not to a byte count.
  const uint32_t cases[][3] = {{1000, 0, 0}, {1000, 850, 85}, {1000, 860, 85}, {1000, 5000, 85}, {10, 9, 85}};
  for (const auto& c : cases) {
    ctl.AddDeliveryReport(c[0], c[0], c[1], 500, true);
    EXPECT_EQ(ctl.OverheadByte(true), c[2]) << c[1];
  }
  // With nothing offered there is no percentage to form; the last value has to stay as it was.
  ctl.AddDeliveryReport(0, 0, 5000, 500, true);  // nothing offered: ignored
  EXPECT_EQ(ctl.OverheadByte(true), 85u);
}

// With two paths the level has to suit both, so the cap follows the lower rate and the delivery
// ratio combines both reports.
TEST_F(EncodeControllerTest, TheWeakerPathDecidesCapAndRatio) {
  settings.dual_path = 1;
  Start(CameraTable(), 3000000);
  EXPECT_EQ(ctl.BandwidthCapLevel(), 9);
  // Only path 1 changes. Its 950000 usable bits carry level 7, while path 0 alone would still
  // allow level 9.
  ctl.SetBandwidth(1000000, 0, false);
  EXPECT_EQ(ctl.BandwidthCapLevel(), 7);
  EXPECT_EQ(Apply(), 7);
  // Path 1 delivering 80 % and path 0 all: the product decides.
  ctl.AddDeliveryReport(1000, 1000, 0, 500, true);
  ctl.AddDeliveryReport(1000, 800, 0, 500, false);
  // 100 % * 80 % = 80 %.
  EXPECT_EQ(ctl.DeliveryRatio(2000), 80u);
}

// ---- the loss state machine ------------------------------------------------------------------

TEST_F(EncodeControllerTest, DeliveryRatioDecidesBadNeutralAndGood) {
  struct Row {
    uint32_t delivered;  // of 1000
    int32_t expect;      // level after the report, from level 5
  } rows[] = {
      {740, 4},  // 74: bad; target 420000 * 74 / 80 fits level 4
      {750, 5},  // 75: neutral
      {980, 5},  // 98: neutral, good needs more
      {990, 6},  // 99: good, one level up
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.delivered);
    // The row needs a clean start: without the Reset, Start would offer a table that is already
    // stored and SetLevels would refuse it, and the reports of the previous row would still count.
    ctl.Reset(0);
    Start(CameraTable(), 10000000);
    // Fixing level 5 and then releasing it sets the starting point. The bandwidth cap stays far
    // above, so only the delivery ratio can move the level afterwards.
    ctl.SetFixedLevel(5);
    ASSERT_EQ(Apply(), 5);
    ctl.SetFixedLevel(-1);
    // More than the 5000 ms window passes, so neither the start nor the forced level holds back
    // the decision.
    clock.advance_ms(6000);
    ctl.AddDeliveryReport(1000, row.delivered, 0, 500, true);
    // For 74 %, 420000 * 74 / 80 = 388500 lies between level 4 (300000) and level 5 (420000). For
    // 99 % the step up goes to level 6, which has the same size, so the longer wait for a
    // resolution change does not apply.
    EXPECT_EQ(Apply(), row.expect);
  }
}

TEST_F(EncodeControllerTest, GoodDeliveryWaitsLongerBelowAResolutionChange) {
  Start(CameraTable(), 10000000);
  ctl.SetFixedLevel(6);  // the next level is 1280x720: the 5000 ms window applies
  ASSERT_EQ(Apply(), 6);
  ctl.SetFixedLevel(-1);
  clock.advance_ms(6000);
  // Older poor reports inside 5000 ms keep the ratio at or below 98.
  ctl.AddDeliveryReport(1000, 900, 0, 500, true);
  // After 3 s both reports lie in the window: 1900 of 2000 bytes are 95 %, which is not above 98,
  // so the level waits.
  clock.advance_ms(3000);
  ctl.AddDeliveryReport(1000, 1000, 0, 500, true);
  EXPECT_EQ(Apply(), 6);
  // The poor report is now 5500 ms old and drops out, while the full one is 2500 ms old and still
  // counts. That leaves 100 % and allows the step to 1280x720.
  clock.advance_ms(2500);
  ctl.AddDeliveryReport(1000, 1000, 0, 500, true);
  EXPECT_EQ(Apply(), 7);
}

// The delivery ratio alone would ask for a far larger drop, so these numbers show the step limit
// of 4 at work, followed by the pause between two drops.
TEST_F(EncodeControllerTest, ABadDecisionDropsAtMostTheStepLimit) {
  EXPECT_EQ(Start(CameraTable(), 10000000), 9);
  clock.advance_ms(6000);
  ctl.AddDeliveryReport(1000, 100, 0, 500, true);
  // The target is 1500000 * 10 / 80 = 187500, which would fit level 3; the step limit stops the
  // drop at 9 - 4 = 5.
  EXPECT_EQ(Apply(), 5);
  // The next bad report within 500 ms of the step down holds.
  clock.advance_ms(400);
  ctl.AddDeliveryReport(1000, 100, 0, 500, true);
  EXPECT_EQ(Apply(), 5);
  // Together with the 400 ms above, 2500 ms have passed since the drop. That is past both the 500
  // ms pause and the 2000 ms hold of the resolution, which would otherwise keep the level at 4.
  clock.advance_ms(2100);
  ctl.AddDeliveryReport(1000, 100, 0, 500, true);
  // The target of 420000 * 10 / 80 = 52500 is below even level 0, so the limit decides again: 5 -
  // 4 = 1.
  EXPECT_EQ(Apply(), 1);
}

// The floor of a bad decision: a controller whose bandwidth cap stands far above its level.
class FloorProbe : public CEncodeController {
 public:
  // Writes the protected fields directly. It has to come after GetEncodeParams and right before
  // Decide, since a new bandwidth call would compute the cap again.
  void ForceCaps(int32_t bandwidth_cap, uint32_t step_limit) {
    bandwidth_cap_ = bandwidth_cap;
    step_limit_ = step_limit;
  }
  // Runs the decision alone with a given ratio, without a report that could change the cap or the
  // step limit first.
  void Decide(uint32_t ratio) { LevelDecision(1, ratio); }
};

TEST(EncodeControllerFloorTest, ABadDecisionNeverGoesBelowTheBandwidthCapMinus12) {
  plat::clock::fake_clock clock(5000000);
  std::vector<EncodeLevel> t;
  // Twenty levels of one size keep the resolution rules out of the result, so only the floor can
  // stop the drop.
  for (uint32_t i = 0; i < 20; ++i) t.push_back(MakeLevel({{640, 360, 30, 100000 + 50000 * i}}));
  FloorProbe p;
  p.Reset(0);
  EncodeSessionSettings s;
  ASSERT_TRUE(p.SetLevels(t.data(), 20, &s));
  p.SetBandwidth(100000000, 0, true);
  p.SetMaxLevel(19);
  p.SetSourceFormat(640, 360, 30.0f);
  EncodeParamRecord rec;
  ASSERT_TRUE(p.GetEncodeParams(&rec));
  ASSERT_EQ(p.CurrentLevel(), 19);
  // With a step limit of 19 the drop from level 19 could reach 0, and a ratio of 1 % asks for less
  // than level 0 carries. What remains is the floor: 17 - 12 = 5.
  p.ForceCaps(17, 19);
  p.Decide(1);
  // The candidate is read because Decide only chooses a level; no record has been taken that would
  // make it the current one.
  EXPECT_EQ(p.CandidateLevel(), 5);
}

TEST_F(EncodeControllerTest, CongestionDropsAfter500MsSinceTheLastStepDown) {
  Start(CameraTable(), 10000000);
  clock.advance_ms(6000);
  ctl.OnCongestion();  // bad with ratio 65: target 1500000 * 65 / 80 fits level 8
  // 1500000 * 65 / 80 = 1218750, so level 8 (1080000) is the highest that fits. No delivery report
  // is needed for this drop.
  EXPECT_EQ(Apply(), 8);
  clock.advance_ms(100);
  ctl.OnCongestion();
  // Without the 500 ms pause the second signal would aim at 1080000 * 65 / 80 = 877500 and end at
  // level 7.
  EXPECT_EQ(Apply(), 8);
}

TEST_F(EncodeControllerTest, WithinTwoSecondsOfAResolutionChangeTheResolutionHolds) {
  Start(CameraTable(), 10000000);
  clock.advance_ms(6000);
  // 9 -> 5: a bad drop changes the resolution (1280x720 to 640x360) and is taken.
  ctl.AddDeliveryReport(1000, 100, 0, 500, true);
  ASSERT_EQ(Apply(), 5);
  // Within 2000 ms a bad drop of 4 levels (5 -> 1) stays at 640x360: its lowest level 4.
  clock.advance_ms(600);
  ctl.AddDeliveryReport(1000, 100, 0, 500, true);
  EXPECT_EQ(Apply(), 4);
  // More than 4 levels away the drop is taken.
  CEncodeController far;
  far.Reset(0);
  std::vector<EncodeLevel> t;
  // Levels 0 to 5 are small and cheap, levels 6 to 11 large and far more expensive. The gap lets
  // one bandwidth value push the cap across the resolution change.
  for (uint32_t i = 0; i < 6; ++i) t.push_back(MakeLevel({{320, 180, 30, 100000 + 1000 * i}}));
  for (uint32_t i = 0; i < 6; ++i) t.push_back(MakeLevel({{640, 360, 30, 1000000 + 100000 * i}}));
  ASSERT_TRUE(far.SetLevels(t.data(), 12, &settings));
  far.SetBandwidth(100000000, 0, true);
  far.SetMaxLevel(11);
  far.SetSourceFormat(640, 360, 30.0f);
  EncodeParamRecord rec;
  ASSERT_TRUE(far.GetEncodeParams(&rec));
  ASSERT_EQ(far.CurrentLevel(), 11);
  // 600000 * 95 % = 570000 is just below level 6 (600000 at 60 %), so the cap falls to 5. The
  // clock has not moved, so the hold would apply if the distance were 4 or less.
  far.SetBandwidth(600000, 0, true);  // cap 5: 320x180, 6 levels away
  ASSERT_TRUE(far.GetEncodeParams(&rec));
  EXPECT_EQ(far.CurrentLevel(), 5);
  // A cap below the held level still wins (the hold is limited by the cap again).
  clock.advance_ms(600);
  ctl.SetBandwidth(250000, 0, true);  // cap level 3 (180000 of 237500)
  EXPECT_EQ(Apply(), 3);
  // After 2000 ms a drop of up to 4 levels may change the resolution again.
  clock.advance_ms(2100);
  // Raising the bandwidth takes the cap out of the way, so the next drop comes from the delivery
  // ratio alone.
  ctl.SetBandwidth(10000000, 0, true);
  ctl.AddDeliveryReport(1000, 100, 0, 500, true);
  // From level 3 the target is 180000 * 10 / 80 = 22500, less than level 0 needs. Level 0 is three
  // levels down, within the step limit, and the change to 160x90 is allowed again.
  EXPECT_EQ(Apply(), 0);
}

// After a large rise in bandwidth the controller need not climb one level at a time from the
// bottom: it jumps near the new cap and leaves the last four levels to the delivery rule.
TEST_F(EncodeControllerTest, SetBandwidthJumpsToFourBelowAFarCap) {
  EXPECT_EQ(Start(CameraTable(), 300000), 3);
  // 300000 * 95 % = 285000 allowed level 3. The 4000 ms put the start behind the 2000 ms hold,
  // since the jump from 3 to 5 changes the size.
  clock.advance_ms(4000);
  ctl.SetBandwidth(10000000, 0, true);
  EXPECT_EQ(Apply(), 5);  // cap 9: to 9 - 4
}

// ---- QP-driven reductions ----------------------------------------------------------------------

TEST_F(EncodeControllerTest, QpThresholdsBySizeClassAndContent) {
  struct Row {
    uint32_t w, h;
    uint32_t content;
    // The sizes are one per class: 14400, 57600 and 76800 pixels. The content setting shifts the
    // limits only for the two larger ones.
    uint8_t low, high;
  } rows[] = {
      {160, 90, 0, 19, 27},  {320, 180, 0, 20, 28}, {320, 240, 0, 26, 32},
      {160, 90, 1, 19, 27},  {320, 180, 1, 20, 27}, {320, 240, 1, 29, 34},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.w << "x" << row.h << " content " << row.content);
    for (int probe = 0; probe < 4; ++probe) {
      // probe 0: low QP at the low threshold (gives back), 1: one above it (holds),
      // 2: high QP at the high threshold (asks for more), 3: one below it (holds).
      CEncodeController c;
      c.Reset(0);
      EncodeSessionSettings s;
      s.content = row.content;
      // Two levels of the same size leave no resolution change to interfere. At 60 % they need
      // 60000 and 1200000, and 120000 * 95 % = 114000 lies between them.
      std::vector<EncodeLevel> t = {MakeLevel({{row.w, row.h, 30, 100000}}), MakeLevel({{row.w, row.h, 30, 2000000}})};
      ASSERT_TRUE(c.SetLevels(t.data(), 2, &s));
      c.SetBandwidth(120000, 0, true);  // level 0 fits, level 1 never: QP decides alone
      c.SetMaxLevel(1);
      c.SetSourceFormat(row.w, row.h, 30.0f);
      EncodeParamRecord rec;
      ASSERT_TRUE(c.GetEncodeParams(&rec));
      const uint8_t qp = probe == 0 ? row.low : probe == 1 ? row.low + 1 : probe == 2 ? row.high : row.high - 1;
      // Results are compared with the starting reduction, so the test does not depend on its
      // absolute value.
      const int32_t before = c.Reduction(0);
      for (int sec = 0; sec < 6; ++sec) {
        EncodedLayerInfo info;
        info.qp = qp;
        // Each pass sends three values over 1200 ms, so the six passes give 18 equal values over
        // 7.2 s and no mixed average can blur the threshold.
        for (int f = 0; f < 3; ++f) {
          c.OnLayerQp(&info, 1);
          clock.advance_ms(400);
        }
      }
      // The same bandwidth is set once more so that the collected QP values are taken into account
      // before the reduction is read.
      c.SetBandwidth(120000, 0, true);
      // A larger reduction means less bitrate. Low QP shows that quality is to spare and adds one
      // step; high QP takes one step away, which gives the layer more bitrate.
      const int32_t expect = probe == 0 ? before + 1 : probe == 2 ? before - 1 : before;
      EXPECT_EQ(c.Reduction(0), expect) << "probe " << probe;
    }
  }
}

// OnLayerQp walks the records in order and stops at the first one that is a key frame or has an
// impossible QP. The second record is good all along, so any effect in the first two parts would
// mean the walk went on.
TEST_F(EncodeControllerTest, KeyFramesAndBadQpEndTheScan) {
  std::vector<EncodeLevel> t = {MakeLevel({{320, 180, 30, 100000}}), MakeLevel({{320, 180, 30, 2000000}})};
  Start(t, 120000, 320, 180);
  ASSERT_EQ(ctl.CurrentLevel(), 0);
  EncodedLayerInfo recs[2];
  recs[0].qp = 40;
  recs[0].key_frame = 1;
  recs[1].qp = 40;
  const int32_t before = ctl.Reduction(0);
  // Twenty calls 300 ms apart cover 6 s, enough for a change of the reduction if the values
  // counted, as the last part shows.
  for (int i = 0; i < 20; ++i) {
    ctl.OnLayerQp(recs, 2);
    clock.advance_ms(300);
  }
  ctl.SetBandwidth(120000, 0, true);
  EXPECT_EQ(ctl.Reduction(0), before);
  recs[0].key_frame = 0;
  // H.264 quantisers for 8-bit video end at 51, so 52 is the first value out of range.
  recs[0].qp = 52;
  for (int i = 0; i < 20; ++i) {
    ctl.OnLayerQp(recs, 2);
    clock.advance_ms(300);
  }
  ctl.SetBandwidth(120000, 0, true);
  EXPECT_EQ(ctl.Reduction(0), before);
  recs[0].qp = 40;  // both records count now: the layer needs more bitrate
  for (int i = 0; i < 20; ++i) {
    ctl.OnLayerQp(recs, 2);
    clock.advance_ms(300);
  }
  ctl.SetBandwidth(120000, 0, true);
  // Against the threshold of 28 for 320x180, a QP of 40 is clearly high and takes one step of
  // reduction away.
  EXPECT_EQ(ctl.Reduction(0), before - 1);
}

// ---- encode time -----------------------------------------------------------------------------

TEST_F(EncodeControllerTest, EncodeTimeOverloadReducesStepByStepAndUnderloadRaises) {
  Start(CameraTable(), 100000000);
  // Ten calls 100 ms apart make one measuring period of a second, all with the same encode time,
  // so the average is the value itself.
  auto period = [&](uint32_t ms) {
    for (int i = 0; i < 10; ++i) {
      clock.advance_ms(100);
      ctl.OnEncodeTime(ms);
    }
  };
  // After a change the next 4 periods hold (5000 ms); the fifth acts again.
  auto hold_then = [&](uint32_t ms) {
    for (int i = 0; i < 4; ++i) period(ms);
    period(ms);
  };
  // The first call only opens the period. Without it each period below would end one call late and
  // the counts would be off by one.
  ctl.OnEncodeTime(10);  // starts the period
  for (int i = 0; i < 5; ++i) period(30);
  // Five heavy periods are not enough; the sixth in a row triggers the first reduction.
  EXPECT_EQ(ctl.OverloadCount(), 5u);
  EXPECT_EQ(ctl.Complexity(), 2u);
  period(30);  // sixth: reduce, complexity first
  EXPECT_EQ(ctl.OverloadCount(), 6u);
  EXPECT_EQ(ctl.Complexity(), 1u);
  // The first change restarts the wait, so these four periods count as overload but change
  // nothing.
  for (int i = 0; i < 4; ++i) period(30);
  EXPECT_EQ(ctl.Complexity(), 1u);  // held
  period(30);
  EXPECT_EQ(ctl.Complexity(), 0u);
  // Reductions come in a set order: complexity 2, 1, 0, then simplified rate control, then more
  // threads. A new measure inserted into the chain shifts every expectation from here on.
  hold_then(30);  // then simplified rate control for a top layer of 129600 pixels or more
  EXPECT_TRUE(ctl.SimplifiedRateControl());
  hold_then(30);  // load below 0.8 x limit: two threads more (from the core count 1,
                  // at most twice the cores)
  EXPECT_EQ(ctl.ThreadCount(), 2u);
  // Underload: more than 10 light periods raise, undoing in order.
  for (int i = 0; i < 10; ++i) period(10);
  EXPECT_EQ(ctl.UnderloadCount(), 10u);
  // One light period ends the overload run, so the two counters are never both running. The total
  // of overload seconds is kept apart and is checked at the end.
  EXPECT_EQ(ctl.OverloadCount(), 0u);
  EXPECT_TRUE(ctl.SimplifiedRateControl());
  // The eleventh light period is the first that raises quality again, so raising takes longer than
  // the six periods that reduce.
  period(10);
  EXPECT_FALSE(ctl.SimplifiedRateControl());
  hold_then(10);  // threads above the cores: two fewer, not below the cores
  EXPECT_EQ(ctl.ThreadCount(), 1u);
  hold_then(10);
  EXPECT_EQ(ctl.Complexity(), 1u);
  hold_then(10);
  EXPECT_EQ(ctl.Complexity(), 2u);
  EncodeStatus st;
  ctl.GetStatus(&st);
  // All heavy periods of the test add up: 5 + 1 + 4 + 1 + 5 + 5 = 21. The held ones count too, and
  // the light ones do not take any away.
  EXPECT_EQ(st.overload_seconds, 21);
}

// Between the two limits neither counter moves, which keeps the controller from swinging between a
// reduction and its undoing.
TEST_F(EncodeControllerTest, EncodeTimeCountsNeitherOverNorUnderInTheMiddle) {
  Start(CameraTable(), 100000000);
  ctl.OnEncodeTime(10);
  for (int i = 0; i < 10; ++i) {
    clock.advance_ms(100);
    ctl.OnEncodeTime(25);  // between 23 and 28
  }
  EXPECT_EQ(ctl.OverloadCount(), 0u);
  EXPECT_EQ(ctl.UnderloadCount(), 0u);
}

// ---- CPU reports -----------------------------------------------------------------------------

TEST_F(EncodeControllerTest, CpuStateTwoLowersTheCpuStepAndStateZeroRaisesIt) {
  Start(CameraTable(), 100000000);
  ASSERT_EQ(ctl.CurrentLevel(), 9);
  CpuReport r;
  r.state = 2;
  r.cores = 4;
  r.system_load = 50;
  r.process_load = 10;
  ctl.OnCpuReport(r);
  // The CPU cap walks the resolution steps 0, 1, 3, 6, 9 found by SetLevels, so one report moves
  // from 9 to 6 and not to 8.
  EXPECT_EQ(ctl.CpuStepLevel(), 6u);
  // The report sets only the cap; the level follows when the next record is taken.
  EXPECT_EQ(Apply(), 6);
  ctl.OnCpuReport(r);
  EXPECT_EQ(ctl.CpuStepLevel(), 3u);
  ctl.OnCpuReport(r);  // the first usable step (320x180) is the floor
  EXPECT_EQ(ctl.CpuStepLevel(), 3u);
  r.state = 0;
  ctl.OnCpuReport(r);
  // State 0 undoes one step per report, from 3 back to 6, and does not jump to the top.
  EXPECT_EQ(ctl.CpuStepLevel(), 6u);
}

// The controller keeps a history of this process's share of the system load, process_load /
// system_load. The first half shows the normal drop, the second the exception that keeps 640x360.
TEST_F(EncodeControllerTest, CameraKeepsItsStepAt640x360WhileThisProcessIsNotTheLoad) {
  Start(CameraTable(), 100000000);
  CpuReport r;
  r.state = 2;
  r.cores = 4;
  r.system_load = 60;
  r.process_load = 6;  // share 10 %
  ctl.OnCpuReport(r);
  ASSERT_EQ(ctl.CpuStepLevel(), 6u);
  Apply();
  // The share history must be mostly high for the exception: 20 % share is neither.
  ctl.OnCpuReport(r);
  EXPECT_EQ(ctl.CpuStepLevel(), 3u);

  // Now with most shares high and a low share average: the step from 640x360 holds.
  CEncodeController c;
  c.Reset(0);
  auto t = CameraTable();
  ASSERT_TRUE(c.SetLevels(t.data(), 10, &settings));
  c.SetBandwidth(100000000, 0, true);
  c.SetMaxLevel(9);
  c.SetSourceFormat(1280, 720, 30.0f);
  EncodeParamRecord rec;
  ASSERT_TRUE(c.GetEncodeParams(&rec));
  // Shares above 50 for the high fraction, then one very low for the average below 35.
  for (int i = 0; i < 5; ++i) {
    r.system_load = 60;
    r.process_load = 60;  // 100 %
    r.state = 1;
    // State 1 fills the share history without moving the step: the next report still starts from
    // level 9.
    c.OnCpuReport(r);
  }
  r.state = 2;
  r.process_load = 6;
  c.OnCpuReport(r);  // 9 -> 6 (1280x720 to 640x360)
  ASSERT_EQ(c.CpuStepLevel(), 6u);
  ASSERT_TRUE(c.GetEncodeParams(&rec));
  // With this report the shares seen are five of 100 % and two of 10 %, so most of them are high
  // although the newest are low.
  c.OnCpuReport(r);
  EXPECT_EQ(c.CpuStepLevel(), 6u);  // 640x360 to 320x180 is not taken
}

// ---- temporal model --------------------------------------------------------------------------

TEST_F(EncodeControllerTest, TemporalModelFramesInFlightAndFecBytes) {
  // Usage kind 2 switches the temporal model on; the status flag below confirms it before its
  // numbers are checked.
  settings.usage_kind = 2;
  std::vector<EncodeLevel> t = {MakeLevel({{640, 360, 30, 600000}}), MakeLevel({{1280, 720, 30, 2000000}})};
  Start(t, 100000000);
  EncodeStatus st;
  ctl.GetStatus(&st);
  EXPECT_TRUE(st.flags & kStatusTemporalMode);
  struct Row {
    uint32_t rtt;
    uint32_t frames;
    uint8_t base;
  } rows[] = {{0, 5, 1}, {50, 6, 1}, {100, 8, 2}, {400, 17, 4}, {1000, 35, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rtt);
    ctl.SetRoundTripTime(row.rtt);
    // The 150 ms are added to the round trip before rounding up: at 100 ms, 30 * 250 / 1000 = 7.5
    // gives 8 frames; at 0 ms, 4.5 gives 5. The expected base byte stops growing at 4, the same
    // for 17 and for 35 frames.
    EXPECT_EQ(ctl.FramesInFlight(), row.frames);  // ceil(30 * (rtt + 150) / 1000)
    EXPECT_EQ(ctl.TemporalFecByte(0), row.base);
  }
  // Without FEC nothing is lost, so one temporal layer scores best.
  EXPECT_EQ(ctl.TemporalLayerCount(), 1u);
  // 0xFF marks a temporal layer that the chosen structure does not use.
  EXPECT_EQ(ctl.TemporalFecByte(1), 0xFF);
  EXPECT_DOUBLE_EQ(ctl.BestEffectiveRate(), 30.0);
  // With FEC the loss of the level's rate lowers the effective rate; the bytes follow the
  // chosen layer count (middle 5, last 6).
  ctl.SetFecActive(true);
  ctl.SetFecLevel(9);
  ctl.SetRoundTripTime(300);
  // The comparison is kept loose on purpose: the checks below follow whatever layer count the
  // model picks, so tuning the model does not break them as long as the bytes match the count.
  EXPECT_LT(ctl.BestEffectiveRate(), 30.0);
  const uint32_t n = ctl.TemporalLayerCount();
  EXPECT_EQ(ctl.TemporalFecByte(1), n == 1 ? 0xFF : n == 2 ? 6 : 5);
  EXPECT_EQ(ctl.TemporalFecByte(2), n == 4 ? 6 : 0xFF);
  EncodeParamRecord rec;
  // Start ended on level 1, so forcing level 0 is a change and GetEncodeParams has a new record to
  // hand over.
  ctl.SetFixedLevel(0);
  ASSERT_TRUE(ctl.GetEncodeParams(&rec));
  // A count of 4 is carried by three temporal layers in the codec record, in line with the three
  // bytes used for it above.
  EXPECT_EQ(rec.layers[0].temporal_layer_num, n == 4 ? 3 : n == 2 ? 2 : 1);
  ExpectCodecAccepts(rec, 0);
}

// ---- records ---------------------------------------------------------------------------------

TEST_F(EncodeControllerTest, RecordFieldsFollowTheCodecLayout) {
  Start(LayeredTable(), 100000000, 1280, 720, 25.0f);
  EncodeParamRecord rec;
  // GetCurrentParams gives the record in force again. Start has already taken it through
  // GetEncodeParams, which would now return false because nothing has changed.
  ASSERT_TRUE(ctl.GetCurrentParams(&rec, nullptr));
  ASSERT_EQ(ctl.CurrentLevel(), 3);
  EXPECT_EQ(rec.common.layers, rec.layers);
  EXPECT_FLOAT_EQ(rec.common.source_frame_rate, 25.0f);
  EXPECT_FLOAT_EQ(rec.common.max_frame_rate, 25.0f);
  EXPECT_EQ(rec.common.connect_mode, 3);
  // The value is 0 for a source up to 1280x720, 1 for a larger one and 2 when the setting is
  // forced; the last two are checked further down.
  EXPECT_EQ(rec.common.source_level, 0u);
  EXPECT_EQ(rec.common.source_flags, 0u);
  EXPECT_EQ(rec.common.preproc_level, 2);
  EXPECT_EQ(rec.common.spatial_layer_num, 3);
  // The working level holds the rates after the reduction, so the bitrate check compares with what
  // is sent and not with the table.
  const EncodeLevel* lv = ctl.WorkingLevel(3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const hvqEncSpatialParam& l = rec.layers[i];
    EXPECT_EQ(l.target_width, static_cast<int32_t>(lv->width[i]));
    EXPECT_EQ(l.target_height, static_cast<int32_t>(lv->height[i]));
    // The source delivers 25 fps, so the top layer runs at 25 and not at 30, while the lower two
    // stay at their own limit of 15.
    EXPECT_FLOAT_EQ(l.frame_rate, std::min(25.0f, lv->max_fps[i]));
    EXPECT_EQ(l.codec_mode, 0);
    EXPECT_EQ(l.profile_idx, 2);
    EXPECT_EQ(l.level_idx, -1);
    EXPECT_EQ(l.mb_rate_floor, 0u);
    EXPECT_EQ(l.mb_rate_cap, 0u);
    EXPECT_EQ(l.temporal_layer_num, l.frame_rate >= 18.0f ? 3 : 2);
    // The pointer is filled in even though the camera kind supplies no rates; a first entry of 0
    // says that none are given.
    EXPECT_EQ(l.temporal_rates, rec.rates[i]);
    EXPECT_EQ(l.temporal_rates[0], 0.0f);  // camera: not given
    EXPECT_EQ(l.bitrate, static_cast<int32_t>(lv->bitrate[i]));
    EXPECT_EQ(l.fixqp, -1);
    EXPECT_EQ(l.qos_level, 1);
    EXPECT_EQ(l.complexity_level, 2);
    EXPECT_EQ(l.entropy_coding_mode, 0);
    EXPECT_EQ(l.random_access.period, 0);
    EXPECT_EQ(l.random_access.type, 0);
    EXPECT_EQ(l.random_access.fixqp, -1);
    EXPECT_EQ(l.ref_frame_num, 16);
    EXPECT_EQ(l.single_ref_used, 1);
    EXPECT_EQ(l.long_term_ref_enabled, 0);
    EXPECT_EQ(l.slice_bytes, 0);
    EXPECT_EQ(l.slice_num, 0);
  }
  ExpectCodecAccepts(rec, 0);
  ExpectCodecAccepts(rec, 1);
  // The QP-delta switch and a forced setting land in their fields.
  ctl.SetQpDeltaSwitch(true);
  ctl.SetForcedSetting(true);
  ASSERT_TRUE(ctl.GetEncodeParams(&rec));
  EXPECT_EQ(rec.layers[0].random_access.period, 30);
  EXPECT_EQ(rec.common.source_level, 2u);
  EXPECT_EQ(rec.common.source_flags, 0x8000u);
  ExpectCodecAccepts(rec, 0);
}

TEST_F(EncodeControllerTest, EveryLevelOfTheCameraTablesIsACodecRecord) {
  for (const auto& table : {CameraTable(), LayeredTable()}) {
    for (uint32_t usage : {0u, 1u}) {
      for (uint32_t level = 0; level < table.size(); ++level) {
        SCOPED_TRACE(::testing::Message() << "usage " << usage << " level " << level);
        // Each combination needs its own controller, since the same table would be refused a
        // second time as unchanged.
        CEncodeController c;
        c.Reset(0);
        EncodeSessionSettings s;
        s.usage_kind = usage;
        ASSERT_TRUE(c.SetLevels(table.data(), static_cast<uint32_t>(table.size()), &s));
        c.SetBandwidth(100000000, 0, true);
        c.SetMaxLevel(static_cast<uint32_t>(table.size()) - 1);
        // The source is larger than any level, and bandwidth and peer cap are wide open, so the
        // forced level is the only thing that decides.
        c.SetSourceFormat(1920, 1080, 30.0f);
        c.SetFixedLevel(static_cast<int32_t>(level));
        EncodeParamRecord rec;
        ASSERT_TRUE(c.GetEncodeParams(&rec));
        ASSERT_EQ(c.CurrentLevel(), static_cast<int32_t>(level));
        EXPECT_EQ(rec.common.source_level, 1u);  // a source above 1280x720
        ExpectCodecAccepts(rec, usage);
      }
    }
  }
}

// The status packs wide values into small fields. Rates are in units of 64000 bits per second,
// rounded up, and sizes in units of 16 pixels, so a reader has to scale them back.
TEST_F(EncodeControllerTest, StatusPacksCapsRatesAndSizes) {
  Start(CameraTable(), 1000000);
  EncodeStatus st;
  ctl.GetStatus(&st);
  EXPECT_EQ(st.level_count, 10);
  EXPECT_EQ(st.current_level, 7);
  EXPECT_EQ(st.bandwidth_cap, 7);
  EXPECT_EQ(st.peer_cap, 9);
  EXPECT_EQ(st.source_cap, 9);
  EXPECT_EQ(st.bandwidth[0], 16);   // 1000000 / 64000 rounded up
  EXPECT_EQ(st.bandwidth[1], 8);    // the default 512000
  EXPECT_EQ(st.max_bitrate, 255);
  // 1280 / 16 = 80 and 720 / 16 = 45, the size of level 7 in macroblocks.
  EXPECT_EQ(st.layer_width[0], 80);
  EXPECT_EQ(st.layer_height[0], 45);
  // 720000 / 64000 = 11.25, rounded up to 12. This is the reduced total of level 7, not the
  // 1200000 of the table.
  EXPECT_EQ(st.layer_bitrate[0], 12);  // 720000
  EXPECT_TRUE(st.flags & kStatusOwnerSwitch);
  EXPECT_FALSE(st.flags & kStatusShareKind);
}

// The dump is checked byte by byte: each unit is preceded by the four bytes 0, 0, 0, 1, and a
// second call continues the same file.
TEST_F(EncodeControllerTest, TheDumpAppendsStartCodedUnitsToTheUserTempFolder) {
  const uint8_t a[] = {0x67, 1, 2};
  const uint8_t b[] = {0x68, 3};
  const uint8_t* units[] = {a, b};
  const uint32_t sizes[] = {3, 2};
  // The file lands in the per-user temp folder; writing twice appends.
  const std::string path = plat::paths::user_temp_dir() + "/video_ab12_640x360_7.264";
  // A file left by an earlier run would be appended to and spoil the comparison, so it is removed
  // first.
  std::remove(path.c_str());
  EXPECT_TRUE(DumpEncodedFrame(0xab12, 640, 360, 7, units, sizes, 2));
  // The count of 1 limits the second call to the first unit, although the arrays hold two.
  EXPECT_TRUE(DumpEncodedFrame(0xab12, 640, 360, 7, units, sizes, 1));
  // A null unit list is refused and adds nothing: the bytes compared below are exactly those of
  // the first two calls.
  EXPECT_FALSE(DumpEncodedFrame(0xab12, 640, 360, 7, nullptr, sizes, 1));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<uint8_t> expect = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x67, 1, 2};
  EXPECT_EQ(bytes, expect);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The file may be read and written by its owner only; the mask drops the file type bits that
  // st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace Pelam

namespace Pelam {
namespace {

// ---- a simulated link ------------------------------------------------------------------------

// The level table the H.241 video set generates for 1280x720.
std::vector<EncodeLevel> LinkTable() {
  std::vector<EncodeLevel> t;
  std::vector<uint32_t> anchors;
  BuildH241LevelTable(1280, 720, false, &t, &anchors);
  return t;
}

// A closed loop around the controller: its level sets the offered bytes, the link cuts them to its
// capacity, and the reports feed the next decision. Each test must set clock, and give ctl its
// levels, before calling Run.
struct LinkSim {
  CEncodeController ctl;
  plat::clock::fake_clock* clock;
  uint32_t capacity[2] = {4000000, 4000000};
  // The capacity the controller has been told, kept apart from the real one. While the two differ,
  // the controller can notice a change only through its delivery reports.
  uint32_t told[2] = {0, 0};
  uint64_t change_at[2] = {0, 0};
  uint64_t now = 0;
  // Byte counts since the last report; Run clears them every 500 ms.
  uint64_t offered[2] = {0, 0}, delivered[2] = {0, 0};
  bool dual = false;
  std::vector<std::pair<uint64_t, int32_t>> changes;  // (time, new level)

  // Before the first record there is no level, so nothing is offered.
  uint32_t Total() const { return ctl.CurrentLevel() < 0 ? 0 : ctl.LevelTotal(ctl.CurrentLevel()); }
  // Changes only the link. Run passes the new value to the controller 1000 ms later, which
  // imitates a bandwidth estimate that lags behind.
  void SetCapacity(int path, uint32_t bps) {
    capacity[path] = bps;
    change_at[path] = now;
  }
  // Runs ms of simulated time in 100-ms steps.
  void Run(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 100) {
      clock->advance_ms(100);
      now += 100;
      const int paths = dual ? 2 : 1;
      // Both paths carry the whole stream, so each is offered the full total and the weaker one
      // loses more.
      for (int p = 0; p < paths; ++p) {
        // The sender offers the current total; the link carries at most its capacity.
        const uint64_t off = Total() / 8 / 10;
        offered[p] += off;
        // Bits per second divided by 8 and by 10 give bytes per step: a link of 1000000 carries
        // 12500 bytes in 100 ms. A level of 2000000 on it would be delivered at 50 %.
        delivered[p] += std::min<uint64_t>(off, capacity[p] / 8 / 10);
        if (told[p] != capacity[p] && now >= change_at[p] + 1000) {
          told[p] = capacity[p];
          ctl.SetBandwidth(capacity[p], 0, p == 0);
        }
        // The time starts at 0 and grows in steps of 100, so this holds at every fifth step and
        // matches the interval of 500 in the report.
        if (now % 500 == 0) {
          ctl.AddDeliveryReport(static_cast<uint32_t>(offered[p]), static_cast<uint32_t>(delivered[p]), 0, 500, p == 0);
          offered[p] = delivered[p] = 0;
        }
      }
      const int32_t before = ctl.CurrentLevel();
      EncodeParamRecord rec;
      // GetEncodeParams can hand over a record without a level change, for example after a new
      // rate, so the level is compared before a change is noted.
      if (ctl.GetEncodeParams(&rec) && ctl.CurrentLevel() != before) changes.emplace_back(now, ctl.CurrentLevel());
    }
  }
};

// Three phases: settle on 4000000, drop to 1000000 and stay within it, then return. The level
// reached in the first phase is the one expected again at the end.
TEST(EncodeControlLinkTest, ConvergesOnWhatTheLinkCarriesAndClimbsBackByTheGoodRule) {
  plat::clock::fake_clock clock(1000000);
  LinkSim sim;
  sim.clock = &clock;
  auto t = LinkTable();
  EncodeSessionSettings s;
  sim.ctl.Reset(0);
  ASSERT_TRUE(sim.ctl.SetLevels(t.data(), static_cast<uint32_t>(t.size()), &s));
  sim.ctl.SetBandwidth(4000000, 0, true);
  // The controller was told the rate directly, so told is set to match; otherwise Run would report
  // the same value once more.
  sim.told[0] = 4000000;
  sim.ctl.SetMaxLevel(static_cast<uint32_t>(t.size()) - 1);
  sim.ctl.SetSourceFormat(1280, 720, 30.0f);
  sim.Run(20000);
  ASSERT_LE(sim.Total(), 4000000u);
  const int32_t high = sim.ctl.CurrentLevel();

  sim.SetCapacity(0, 1000000);
  // These 10 s cover the one second in which the controller still believes in the old capacity,
  // plus the drops that follow.
  sim.Run(10000);
  EXPECT_LE(sim.Total(), 1000000u) << "level " << sim.ctl.CurrentLevel();
  bool always_fits = true;
  const size_t mark = sim.changes.size();
  for (int i = 0; i < 50; ++i) {
    sim.Run(1000);
    // The total is sampled once a second for 50 s, so a short climb above the link shows up even
    // if the level is right again at the end.
    always_fits = always_fits && sim.Total() <= 1000000u;
  }
  EXPECT_TRUE(always_fits);
  for (size_t i = mark; i < sim.changes.size(); ++i) EXPECT_LT(sim.changes[i].first, 1000000u + 40000 + 30000);
  // In the last 20 s no level change may occur: the controller must not keep trying the next level
  // on a link that cannot carry it.
  const uint64_t quiet_from = sim.now - 20000;
  for (const auto& c : sim.changes) EXPECT_LT(c.first, quiet_from) << "level " << c.second;

  // Back up: a jump to 4 below the cap at most, then one level at a time, each after the
  // good-delivery window.
  sim.changes.clear();
  const int32_t low = sim.ctl.CurrentLevel();
  sim.SetCapacity(0, 4000000);
  sim.Run(60000);
  EXPECT_EQ(sim.ctl.CurrentLevel(), high);
  int32_t prev = low;
  uint64_t prev_time = 0;
  for (const auto& c : sim.changes) {
    EXPECT_GT(c.second, prev);
    // Both levels have to be within four of the cap, which leaves out the first jump from far
    // below. From there on each change must be a single level and come at least 2000 ms after the
    // one before.
    if (c.second >= sim.ctl.BandwidthCapLevel() - 4 && prev >= sim.ctl.BandwidthCapLevel() - 4) {
      EXPECT_EQ(c.second, prev + 1);
      EXPECT_GE(c.first - prev_time, 2000u);
    }
    prev = c.second;
    prev_time = c.first;
  }
}

TEST(EncodeControlLinkTest, TwoPathsSettleUnderTheWeakerOne) {
  plat::clock::fake_clock clock(1000000);
  LinkSim sim;
  sim.clock = &clock;
  sim.dual = true;
  auto t = LinkTable();
  EncodeSessionSettings s;
  s.dual_path = 1;
  sim.ctl.Reset(0);
  ASSERT_TRUE(sim.ctl.SetLevels(t.data(), static_cast<uint32_t>(t.size()), &s));
  // The capacities are set at time 0 and told starts at 0, so the controller learns both rates
  // from Run after one second; until then it works with its defaults.
  sim.SetCapacity(0, 3000000);
  sim.SetCapacity(1, 1000000);
  sim.ctl.SetMaxLevel(static_cast<uint32_t>(t.size()) - 1);
  sim.ctl.SetSourceFormat(1280, 720, 30.0f);
  sim.Run(30000);
  EXPECT_LE(sim.Total(), 1000000u);
  const int32_t settled = sim.ctl.CurrentLevel();
  sim.Run(30000);
  // Another 30 s without any change in the link must end on the same level.
  EXPECT_EQ(sim.ctl.CurrentLevel(), settled);
  // The next level has to exceed 95 % of the weaker path. This rules out settling too low, which
  // the upper bound alone would accept.
  EXPECT_GT(sim.ctl.LevelTotal(settled + 1), 1000000u * 95 / 100)
      << "settled " << settled << " cap " << sim.ctl.BandwidthCapLevel() << " eff " << sim.ctl.EffectiveCap()
      << " ratio " << sim.ctl.DeliveryRatio(2000) << " " << sim.ctl.DeliveryRatio(5000) << " cand "
      << sim.ctl.CandidateLevel() << " changes " << ::testing::PrintToString(sim.changes);
}

}  // namespace
}  // namespace Pelam

namespace Pelam {
namespace {

// ---- recording layers ------------------------------------------------------------------------

// A camera record of one layer of the given size.
EncodeParamRecord CameraRecord(int32_t w, int32_t h, float fps) {
  // Fills in by hand the fields a camera record of the controller would have, so the recording
  // tests need no controller. The bitrate is the same for every size.
  EncodeParamRecord r;
  r.common.source_frame_rate = r.common.max_frame_rate = fps;
  r.common.connect_mode = 3;
  r.common.preproc_level = 2;
  r.common.spatial_layer_num = 1;
  hvqEncSpatialParam& l = r.layers[0];
  l.target_width = w;
  l.target_height = h;
  l.frame_rate = fps;
  l.profile_idx = 2;
  l.level_idx = -1;
  l.temporal_layer_num = 3;
  l.bitrate = 300000;
  l.fixqp = -1;
  l.qos_level = 1;
  l.complexity_level = 2;
  l.random_access = {0, 0, -1};
  l.ref_frame_num = 16;
  l.single_ref_used = 1;
  // The record is returned by value, which works only because a copy points at its own layers and
  // rates.
  return r;
}

// The recording layer is chosen from the size of the top layer, the source size, the CPU state and
// the usage. The rows sit on the limits: 256x224 is 57344 pixels and gets a layer in CPU state 2,
// while 320x180 is 57600 and does not.
TEST(RecordParamGenTest, RecordingLayerBySizeCpuStateAndUsage) {
  struct Row {
    const char* name;
    int32_t top_w, top_h;
    uint32_t src_w, src_h;
    uint32_t cpu;
    uint32_t usage;
    // A recording size of 0 also switches the loop to its other branch, where nothing may be
    // added.
    int32_t rec_w, rec_h;  // 0: no recording layer
    uint32_t mode;
  } rows[] = {
      {"cpu 2, at most 57599 pixels", 256, 224, 1280, 720, 2, 0, 320, 180, 2},
      {"cpu 2, 320x180 is not below 57600", 320, 180, 1280, 720, 2, 0, 0, 0, 0},
      {"small source, tiny top", 160, 90, 300, 170, 0, 0, 300, 170, 2},
      {"cpu 0, large source", 320, 180, 1280, 720, 0, 0, 640, 360, 1},
      {"cpu 0, source 129600", 320, 180, 480, 270, 0, 0, 480, 270, 1},
      {"top of 129600 pixels", 480, 270, 1280, 720, 0, 0, 0, 0, 0},
      {"usage 4", 160, 90, 1280, 720, 2, 4, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new generator per row, since Generate acts only on changed inputs and a shared one would
    // carry over the last row's state.
    CRecordParamGen gen;
    ASSERT_TRUE(gen.Reset());
    EncodeSessionSettings s;
    s.usage_kind = row.usage;
    gen.SetSessionSettings(nullptr, 0, &s);
    EncodeParamRecord base = CameraRecord(row.top_w, row.top_h, 30.0f);
    gen.SetBaseParams(&base);
    gen.SetSourceFormat(row.src_w, row.src_h, 30.0f);
    CpuReport cpu;
    cpu.state = row.cpu;
    gen.SetCpuState(cpu);
    // All inputs are set before the single Generate call, so their order does not show in the
    // result.
    gen.SetRecording(true);
    EncodeParamRecord out;
    const bool reconfigure = gen.Generate(&out);
    EXPECT_EQ(gen.Mode(), row.mode);
    if (row.rec_w == 0) {
      EXPECT_FALSE(reconfigure);
      EXPECT_EQ(gen.GetRecordParams(), nullptr);
      // Without a recording layer the only base layer is the top one; with one, index 1 takes over
      // that role.
      EXPECT_TRUE(gen.IsTopLayer(0));
      continue;
    }
    ASSERT_TRUE(reconfigure);
    // The recording layer is appended behind the base layers, so the indexes of the sent layers
    // stay as they were.
    ASSERT_EQ(out.common.spatial_layer_num, 2);
    const hvqEncSpatialParam& l = out.layers[1];
    EXPECT_EQ(l.target_width, row.rec_w);
    EXPECT_EQ(l.target_height, row.rec_h);
    // The small layer of mode 2 runs at 12 fps and the large one of mode 1 at 24, both below the
    // source's 30.
    EXPECT_FLOAT_EQ(l.frame_rate, row.mode == 2 ? 12.0f : 24.0f);
    EXPECT_EQ(l.bitrate, row.mode == 2 ? 220000 : 700000);
    EXPECT_EQ(l.temporal_layer_num, 1);
    EXPECT_EQ(l.qos_level, 2);
    EXPECT_EQ(l.complexity_level, 2);
    EXPECT_EQ(l.entropy_coding_mode, 0);
    EXPECT_EQ(l.random_access.period, 30);
    EXPECT_EQ(l.codec_mode, 0);
    EXPECT_EQ(l.profile_idx, 2);
    // The added layer needs its own rates row as well; a pointer copied from layer 0 would still
    // name row 0.
    EXPECT_EQ(l.temporal_rates, out.rates[1]);
    EXPECT_EQ(l.temporal_rates[0], 0.0f);
    EXPECT_TRUE(gen.IsRecordLayer(1));
    EXPECT_FALSE(gen.IsRecordLayer(0));
    EXPECT_TRUE(gen.IsTopLayer(1));
    ExpectCodecAccepts(out, 0);
    ExpectCodecAccepts(out, 1);
    // Nothing changes without a dirty input; switching recording off hands the base back.
    EXPECT_FALSE(gen.Generate(&out));
    gen.SetRecording(false);
    ASSERT_TRUE(gen.Generate(&out));
    EXPECT_EQ(out.common.spatial_layer_num, 1);
    EXPECT_EQ(gen.GetRecordParams(), nullptr);
    uint8_t keys[kEncodeMaxLayers];
    gen.TakeKeyFrameRequests(keys);
    uint8_t again[kEncodeMaxLayers];
    // Taking the requests clears them, so the second call must return only zeros. A caller that
    // drops the first answer has lost the requests.
    gen.TakeKeyFrameRequests(again);
    for (uint8_t k : again) EXPECT_EQ(k, 0);
  }
}

TEST(RecordParamGenTest, NoBaseOrNoSourceProducesNothing) {
  CRecordParamGen gen;
  ASSERT_TRUE(gen.Reset());
  gen.SetRecording(true);
  EncodeParamRecord out;
  // Recording is on, but without a base record there is nothing to add a layer to.
  EXPECT_FALSE(gen.Generate(&out));
  EncodeParamRecord base = CameraRecord(160, 90, 30.0f);
  gen.SetBaseParams(&base);
  // The base alone is not enough either, because the recording size depends on the source.
  EXPECT_FALSE(gen.Generate(&out));
  gen.SetSourceFormat(1280, 720, 30.0f);
  EXPECT_TRUE(gen.Generate(&out));
  // A new source rate caps the recording layer's rate at 24 (large layer).
  gen.SetSourceFormat(1280, 720, 15.0f);
  // min(15, 24) = 15, and the value is visible in the recording parameters without another
  // Generate call.
  EXPECT_FLOAT_EQ(gen.GetRecordParams()->layers[1].frame_rate, 15.0f);
}

TEST(RecordParamGenTest, ShareAnchorsAndTheMiddleAnchorLayer) {
  std::vector<EncodeLevel> t = {
      MakeLevel({{320, 180, 15, 200000}}),
      MakeLevel({{640, 360, 15, 600000}}),
      MakeLevel({{1280, 720, 15, 1500000}}),
  };
  CShareVideoRecordParamGen gen;
  ASSERT_TRUE(gen.Reset());
  EncodeSessionSettings s;
  s.usage_kind = 3;
  // The anchors are read from the level table, one per size, so here the middle one is the 640x360
  // level.
  gen.SetSessionSettings(t.data(), 3, &s);
  EXPECT_EQ(gen.AnchorCount(), 3u);
  EXPECT_EQ(gen.AnchorWidth(1), 640u);
  // Without a middle level the middle anchor is half the large one, rounded up to even.
  std::vector<EncodeLevel> t2 = {MakeLevel({{320, 180, 15, 200000}}), MakeLevel({{1278, 718, 15, 1500000}})};
  gen.SetSessionSettings(t2.data(), 2, &s);
  EXPECT_EQ(gen.AnchorCount(), 2u);
  // Half of 1278 is 639, rounded up to 640; half of 718 is 359, rounded up to 360. The count stays
  // at 2 because it names the sizes found in the table.
  EXPECT_EQ(gen.AnchorWidth(1), 640u);
  EXPECT_EQ(gen.AnchorHeight(1), 360u);
  // The first table is set again, so the rest of the test works with a real middle level.
  gen.SetSessionSettings(t.data(), 3, &s);
  // A base top no larger than the small anchor gets a layer of the middle anchor's size.
  EncodeParamRecord base = CameraRecord(320, 180, 30.0f);
  base.common.source_level = 1;
  base.layers[0].temporal_layer_num = 1;
  base.rates[0][0] = 30.0f;
  gen.SetBaseParams(&base);
  gen.SetSourceFormat(1280, 720, 30.0f);
  gen.SetRecording(true);
  EncodeParamRecord out;
  ASSERT_TRUE(gen.Generate(&out));
  ASSERT_EQ(out.common.spatial_layer_num, 2);
  EXPECT_EQ(out.layers[1].target_width, 640);
  // The source and the base run at 30 fps, but this layer is limited to 25, and its bitrate is the
  // model's value for that rate.
  EXPECT_FLOAT_EQ(out.layers[1].frame_rate, 25.0f);
  EXPECT_EQ(static_cast<uint32_t>(out.layers[1].bitrate), EncodeBitrateModel(1.5, 640, 360, 25.0f));
  // The share kind supplies temporal rates, unlike the camera layers above, where the first entry
  // is 0.
  EXPECT_FLOAT_EQ(out.layers[1].temporal_rates[0], 25.0f);
  ExpectCodecAccepts(out, 3);
  // CPU state 2 leaves the share stream without one.
  CpuReport cpu;
  cpu.state = 2;
  gen.SetCpuState(cpu);
  // The CPU state is a changed input, so Generate returns true and hands back the record without
  // the extra layer.
  ASSERT_TRUE(gen.Generate(&out));
  EXPECT_EQ(out.common.spatial_layer_num, 1);
}

// ---- the share-video controller -------------------------------------------------------------

std::vector<EncodeLevel> ShareTable() {
  // Four levels of two sizes, with the resolution change after level 1 and 15 and 30 fps for each
  // size. Tests use index 3 as the top level.
  return {
      MakeLevel({{640, 360, 15, 300000}}),
      MakeLevel({{640, 360, 30, 500000}}),
      MakeLevel({{1280, 720, 15, 900000}}),
      MakeLevel({{1280, 720, 30, 1400000}}),
  };
}

// Set-up for the share kind. Start resets the controller and stores the table in a member, since
// some tests look up its rates or load it into other controllers.
class ShareControllerTest : public ::testing::Test {
 protected:
  // Tests set share_layering or dual_path before this call. The ASSERTs end only Start on a
  // failure, so the calling test would run on with an unusable controller.
  void Start(uint32_t bps) {
    ctl.Reset(1);
    settings.usage_kind = 3;
    settings.requested_width = 1280;
    settings.requested_height = 720;
    table = ShareTable();
    ASSERT_TRUE(ctl.SetLevels(table.data(), static_cast<uint32_t>(table.size()), &settings));
    ctl.SetBandwidth(bps, 0, true);
    if (settings.dual_path) ctl.SetBandwidth(bps, 0, false);
    ctl.SetMaxLevel(3);
    ctl.SetSourceFormat(1280, 720, 30.0f);
    ASSERT_TRUE(ctl.GetEncodeParams(&rec));
  }
  // One report of path 0 over 500 ms. With 1000 bytes offered the argument reads as tenths of a
  // percent: 790 is 79 %.
  void Report(uint32_t delivered_of_1000) {
    ShareDeliveryReport r;
    r.offered = 1000;
    r.delivered = delivered_of_1000;
    r.interval_ms = 500;
    r.own = true;
    ctl.AddShareDeliveryReport(r);
  }

  plat::clock::fake_clock clock{5000000};
  CShareVideoController ctl;
  EncodeSessionSettings settings;
  std::vector<EncodeLevel> table;
  EncodeParamRecord rec;
};

TEST_F(ShareControllerTest, DefaultsAndRecordsForAMovieUsage) {
  Start(10000000);
  EXPECT_EQ(ctl.CurrentLevel(), 3);
  EXPECT_EQ(ctl.StepLimit(), 2u);
  // A 1280x720 source gives 1 here, where the camera record for the same size carries 0.
  EXPECT_EQ(rec.common.source_level, 1u);
  EXPECT_EQ(rec.layers[0].temporal_layer_num, 2);  // share temporal mode 0: two layers
  // With two temporal layers the base runs at half the layer's rate: 15 of 30.
  EXPECT_FLOAT_EQ(rec.layers[0].temporal_rates[0], 15.0f);
  EXPECT_FLOAT_EQ(rec.layers[0].temporal_rates[1], 30.0f);
  EXPECT_EQ(rec.layers[0].complexity_level, 2);
  ExpectCodecAccepts(rec, 2);
  ExpectCodecAccepts(rec, 3);
  EncodeStatus st;
  ctl.GetStatus(&st);
  EXPECT_TRUE(st.flags & kStatusShareKind);
}

TEST_F(ShareControllerTest, AnotherSourceSizeLeavesTheLevelAlone) {
  Start(10000000);
  // A source of another size is refused, and a refused source leaves no new record to take.
  EXPECT_FALSE(ctl.SetSourceFormat(640, 360, 30.0f));
  EXPECT_FALSE(ctl.GetEncodeParams(&rec));
  EXPECT_EQ(ctl.CurrentLevel(), 3);
  // 1279x719 rounds up to the negotiated size and is taken.
  EXPECT_TRUE(ctl.SetSourceFormat(1279, 719, 30.0f));
  ctl.GetEncodeParams(&rec);
  EXPECT_EQ(ctl.CurrentLevel(), 3);
}

// The degradation count lowers the frame rate in steps next to the level rules. It has its own
// 2000 ms pause in each direction, so each report below is placed just inside or just outside that
// pause.
TEST_F(ShareControllerTest, DegradationCountFollowsTheRatioAtMostOncePer2000Ms) {
  Start(10000000);
  clock.advance_ms(3000);
  Report(790);  // below 80: one more
  EXPECT_EQ(ctl.DegradationCount(), 1u);
  Report(700);  // within 2000 ms of the last raise
  EXPECT_EQ(ctl.DegradationCount(), 1u);
  // The pause is over, and the two earlier reports have left the 2000 ms window, so the next
  // report alone forms the ratio.
  clock.advance_ms(2100);
  Report(800);  // ratio over 2000 ms of the newest only: exactly 80 is neither
  EXPECT_EQ(ctl.DegradationCount(), 1u) << ctl.DeliveryRatio(2000);
  clock.advance_ms(2100);
  Report(700);
  EXPECT_EQ(ctl.DegradationCount(), 2u);
  ASSERT_TRUE(ctl.GetEncodeParams(&rec));
  // The frame rate follows the factor 0.7 of count 2.
  EXPECT_FLOAT_EQ(rec.layers[0].frame_rate, std::min(30.0f, table[ctl.CurrentLevel()].max_fps[0] * 0.7f));
  ExpectCodecAccepts(rec, 3);
  // At level 0 a full delivery lowers the count, at most once per 2000 ms.
  ctl.SetFixedLevel(0);
  ASSERT_TRUE(ctl.GetEncodeParams(&rec));
  // This moves the poor report out of the window and ends the pause since the last raise;
  // otherwise the full delivery would be averaged with 70 % and could not lower the count.
  clock.advance_ms(2100);
  Report(1000);
  EXPECT_EQ(ctl.DegradationCount(), 1u);
  clock.advance_ms(500);
  Report(1000);
  EXPECT_EQ(ctl.DegradationCount(), 1u);
  // With the 500 ms above, 2500 ms have passed since the last step, so the count may fall again.
  clock.advance_ms(2000);
  Report(1000);
  EXPECT_EQ(ctl.DegradationCount(), 0u);
}

TEST_F(ShareControllerTest, ABadDecisionDropsAtMostTwoLevels) {
  settings.dual_path = 1;
  Start(10000000);
  ASSERT_EQ(ctl.CurrentLevel(), 3);
  clock.advance_ms(6000);
  ShareDeliveryReport r;
  r.offered = 1000;
  r.delivered = 100;
  r.interval_ms = 500;
  r.own = false;  // another path's report: the step limit is 2
  ctl.AddShareDeliveryReport(r);
  EXPECT_EQ(ctl.StepLimit(), 2u);
  ctl.GetEncodeParams(&rec);
  // The ratio of 10 % would ask for much less, but the limit stops the drop at 3 - 2 = 1.
  EXPECT_EQ(ctl.CurrentLevel(), 1);
}

TEST_F(ShareControllerTest, OvershootSetsTheStepLimit) {
  // Start is used here to fill table and settings; the rows then work on controllers of their own,
  // because a report changes the step limit.
  Start(1000000);
  struct Row {
    uint32_t offered;  // bytes per 500 ms
    uint32_t limit;
    uint8_t fits;
  } rows[] = {{50000, 4, 1}, {62500, 1, 0}, {75000, 3, 0}};
  // Bytes per 500 ms become bits per second by * 8 * 2: 50000 is 800000 and fits into 1000000;
  // 62500 is exactly 1000000 and no longer counts as fitting; 75000 is 1200000, 20 % over, and
  // gets the larger step.
  for (const Row& row : rows) {
    CShareVideoController c;
    c.Reset(1);
    ASSERT_TRUE(c.SetLevels(table.data(), 4, &settings));
    c.SetBandwidth(1000000, 0, true);
    c.SetMaxLevel(3);
    ShareDeliveryReport r;
    r.offered = row.offered;
    r.delivered = row.offered;
    r.interval_ms = 500;
    r.own = true;
    // A start value that is neither 0 nor 1 shows that the controller wrote the answer.
    uint8_t fits = 9;
    r.rate_fits = &fits;
    c.AddShareDeliveryReport(r);
    EXPECT_EQ(c.StepLimit(), row.limit) << row.offered;
    EXPECT_EQ(fits, row.fits);
  }
}

TEST_F(ShareControllerTest, ShareLayersBuildTheSubRates) {
  settings.share_layering = 1;
  Start(10000000);
  const uint8_t all[] = {1, 1, 1};
  ctl.SetShareLayers(3, all);
  // A high limit keeps the HD rule from lowering the result, so only the switches decide.
  ctl.SetHdBitrateLimit(100000000);
  ASSERT_TRUE(ctl.GetEncodeParams(&rec));
  EXPECT_EQ(rec.layers[0].temporal_layer_num, 3);
  // The three switches stand for 1 fps, 5 fps and the full rate, and each active one becomes one
  // temporal layer.
  EXPECT_FLOAT_EQ(rec.layers[0].temporal_rates[0], 1.0f);
  EXPECT_FLOAT_EQ(rec.layers[0].temporal_rates[1], 5.0f);
  EXPECT_FLOAT_EQ(rec.layers[0].temporal_rates[2], 30.0f);
  ExpectCodecAccepts(rec, 3);
  const uint8_t slow[] = {1, 1, 0};
  ctl.SetShareLayers(3, slow);
  ASSERT_TRUE(ctl.GetEncodeParams(&rec));
  EXPECT_EQ(rec.layers[0].temporal_layer_num, 2);
  // With the full-rate switch off the highest remaining rate is 5, and the layer's own frame rate
  // has to follow it down.
  EXPECT_FLOAT_EQ(rec.layers[0].frame_rate, 5.0f);
  EXPECT_FLOAT_EQ(rec.layers[0].temporal_rates[1], 5.0f);
  ExpectCodecAccepts(rec, 3);
}

// ---- "video.cfg" ------------------------------------------------------------------------------

TEST(VideoConfigTest, SectionsKeysCommentsAndLimits) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/video_cfg_XXXXXX";
  // mkdtemp writes the final name into the string's own buffer, so dir holds the real path from
  // here on.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof(old)), nullptr);
  // ReadVideoConfig takes no path and reads video.cfg from the working directory, so the test
  // moves there and keeps the old directory to return to.
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  char v[20] = "untouched";
  EXPECT_FALSE(ReadVideoConfig("[video]", "width", v));  // no file
  {
    std::ofstream f("video.cfg", std::ios::binary);
    // The content has one trap per rule: a key before any section, a commented key, a line ending
    // in CR LF, a key given twice, a value longer than the buffer, and a key that belongs to a
    // later section.
    f << "width=111\n"
      << "[video]\n"
      << "#bitrate=5\n"
      << "height=720\r\n"
      << "width=1280\n"
      << "width=999\n"
      << "long=" << std::string(40, '7') << "\n"
      << "[as_codec]\n"
      << "as_ref_num=4\n"
      << "bitrate=300\n"
      << "[other]\n"
      << "as_width=5\n";
  }
  struct Row {
    const char* section;
    const char* key;
    const char* value;  // null: not found
  } rows[] = {
      {"[video]", "width", "1280"},
      {"[video]", "height", "720"},
      {"[video]", "bitrate", nullptr},  // only in a comment and in another section
      {"[video]", "as_ref_num", nullptr},
      {"[as_codec]", "as_ref_num", "4"},
      {"[as_codec]", "as_width", nullptr},  // after a line beginning with "["
      {"[video]", "long", "7777777777777777777"},
      {"[video]", "a_key_of_twenty_char", nullptr},
  };
  // Of the three width lines the first one inside [video] wins. The long value is cut to 19
  // characters, which with the final zero fill the 20-byte buffer.
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.section << " " << row.key);
    // The start text shows that a failed lookup leaves the caller's buffer alone, so callers can
    // put a default there first.
    char out[20] = "untouched";
    EXPECT_EQ(ReadVideoConfig(row.section, row.key, out), row.value != nullptr);
    EXPECT_STREQ(out, row.value ? row.value : "untouched");
  }
  // The file has to go before rmdir, which removes only empty directories.
  std::remove("video.cfg");
  ASSERT_EQ(::chdir(old), 0);
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace Pelam

namespace Pelam {
namespace {

// ---- share encode parameters ------------------------------------------------------------------

TEST(ShareParamsTest, ArithmeticHelpers) {
  EXPECT_EQ(RoundedSqrt(1e9, 0.0), 0u);
  // Values close to zero count as zero, not only zero itself.
  EXPECT_EQ(RoundedSqrt(1e9, 1e-7), 0u);
  EXPECT_EQ(RoundedSqrt(1e9, 65536.0), 256u);
  EXPECT_EQ(RoundedSqrt(1e9, 2.25), 2u);  // 1.5 rounds to 2
  // The first argument limits the second before the root is taken: the root of 100 is 10, where
  // 1000000 would give 1000.
  EXPECT_EQ(RoundedSqrt(100.0, 1e6), 10u);
  EXPECT_EQ(FloorLog2(1.0), 0u);
  EXPECT_EQ(FloorLog2(2.0), 1u);
  // 3.0 gives 2 although its logarithm is 1.58, and values below 1 give 0 and not a negative
  // number. Callers depend on both.
  EXPECT_EQ(FloorLog2(3.0), 2u);
  EXPECT_EQ(FloorLog2(4.0), 2u);
  EXPECT_EQ(FloorLog2(0.5), 0u);
}

TEST(ShareParamsTest, AsSetSizeRateAndTemporalLists) {
  struct Row {
    const char* name;
    // The first two switches stand for 1 and 5 fps, and the last one stands for the full rate
    // whatever the length of the list: {1, 0, 0, 0, 1} gives 1 and 15.
    std::vector<uint8_t> switches;
    uint8_t single;
    float fps;
    std::vector<float> rates;
    float layer_rate;
  } rows[] = {
      {"all three at 15", {1, 1, 1}, 0, 15.0f, {1, 5, 15}, 15.0f},
      {"full rate only", {0, 0, 1}, 0, 15.0f, {15}, 15.0f},
      {"1 and 5 only", {1, 1, 0}, 0, 15.0f, {1, 5}, 5.0f},
      {"long switch list", {1, 0, 0, 0, 1}, 0, 15.0f, {1, 15}, 15.0f},
      {"single layer", {1, 1, 1}, 1, 12.0f, {12}, 12.0f},
      {"slow source", {1, 1, 1}, 0, 0.05f, {0.1f, 0.1f, 0.1f}, 0.1f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASEncodeParams as;
    ShareParamSet set;
    // The odd size 1279x719 is rounded up to the even 1280x720 checked below. The rate has a lower
    // bound of 0.1, which the row with 0.05 fps reaches in every entry.
    as.SetSource(0, 1279, 719, row.fps);
    EXPECT_FALSE(as.Build(&set));  // no layer switch yet
    EXPECT_FALSE(as.GetCurrent(&set));
    as.SetLayerSwitches(static_cast<uint32_t>(row.switches.size()), row.switches.data());
    as.SetSingleLayer(row.single);
    ASSERT_TRUE(as.Build(&set));
    // Build reports only changes; GetCurrent still returns the set after that.
    EXPECT_FALSE(as.Build(&set));  // unchanged
    EXPECT_TRUE(as.GetCurrent(&set));
    EXPECT_EQ(set.common.connect_mode, 2);
    EXPECT_EQ(set.common.spatial_layer_num, 1);
    const hvqEncSpatialParam& l = set.layers[0];
    EXPECT_EQ(l.target_width, 1280);
    EXPECT_EQ(l.target_height, 720);
    ASSERT_EQ(l.temporal_layer_num, static_cast<int>(row.rates.size()));
    for (size_t k = 0; k < row.rates.size(); ++k) EXPECT_FLOAT_EQ(l.temporal_rates[k], row.rates[k]);
    EXPECT_FLOAT_EQ(l.frame_rate, row.layer_rate);
    // A bitrate of 0 goes together with the fixed quantiser of 30: this stream is controlled by
    // quality, not by rate.
    EXPECT_EQ(l.bitrate, 0);
    EXPECT_EQ(l.fixqp, 30);
    EXPECT_EQ(l.qos_level, 2);
    EXPECT_EQ(l.complexity_level, 2);
    EXPECT_EQ(l.random_access.type, 1);
    EXPECT_EQ(l.ref_frame_num, 16);
    EXPECT_EQ(l.single_ref_used, 0);
    EXPECT_EQ(l.long_term_ref_enabled, 1);
    ExpectCodecAccepts(set, 4);
    ExpectCodecAccepts(set, 5);
  }
  ASEncodeParams as;
  const uint8_t on[] = {1, 1, 1};
  as.SetLayerSwitches(3, on);
  as.SetSource(0, 640, 360, 15.0f);
  as.SetHighUsage(1);
  as.SetOptionA(1);
  as.SetOptionC(1);
  ShareParamSet set;
  ASSERT_TRUE(as.Build(&set));
  // 770 is 0x302: the low byte is the 2 of the plain case, with 0x300 added once the options are
  // set.
  EXPECT_EQ(set.common.connect_mode, 770);
  EXPECT_EQ(set.layers[0].random_access.period, 30);
  EXPECT_EQ(set.layers[0].random_access.type, 0);
  ExpectCodecAccepts(set, 4);
}

TEST(ShareParamsTest, DsFitsTheSourceAndFollowsBandwidth) {
  plat::clock::fake_clock clock(5000000);
  DSEncodeControl ds;
  ds.Init(0);
  ShareParamSet set;
  ds.SetSource(5120, 2880, 30.0f);
  EXPECT_FALSE(ds.Build(&set));  // no bandwidth yet
  ds.SetBandwidth(4000000);
  // 95 % of the reported 4000000, the same share as in the camera controller.
  EXPECT_EQ(ds.Target(), 3800000u);
  ASSERT_TRUE(ds.Build(&set));
  EXPECT_EQ(set.common.connect_mode, 0x4000);
  // 5120 is reduced to 4096, a factor of 0.8, and 2880 * 0.8 = 2304 keeps the aspect ratio.
  EXPECT_EQ(set.layers[0].target_width, 4096);
  EXPECT_EQ(set.layers[0].target_height, 2304);
  EXPECT_EQ(set.layers[0].level_idx, 16);
  EXPECT_EQ(set.layers[0].ref_frame_num, 1);
  EXPECT_EQ(set.layers[0].temporal_layer_num, 1);
  EXPECT_FLOAT_EQ(set.layers[0].temporal_rates[0], set.layers[0].frame_rate);
  EXPECT_GT(set.layers[0].bitrate, 0);
  ExpectCodecAccepts(set, 4);
  // A report within 5 % keeps the target for 2 s, then takes it.
  ds.SetBandwidth(4100000);
  // 4100000 * 95 % = 3895000 is only 2.5 % above the target. Small moves wait, so the encoder is
  // not set up again for noise in the estimate.
  EXPECT_EQ(ds.Target(), 3800000u);
  clock.advance_ms(2001);
  ds.SetBandwidth(4100000);
  // The new target needs a report after the 2 s have passed; the clock alone does not change it.
  EXPECT_EQ(ds.Target(), 3895000u);
  // Further than 5 % is taken at once.
  ds.SetBandwidth(2000000);
  EXPECT_EQ(ds.Target(), 1900000u);
  // Sizes that fit stay.
  ds.SetSource(1920, 1080, 30.0f);
  ASSERT_TRUE(ds.Build(&set));
  EXPECT_EQ(set.layers[0].target_width, 1920);
  ExpectCodecAccepts(set, 4);
}

TEST(ShareParamsTest, DsQualityLevelsAndCaps) {
  EXPECT_EQ(DSEncodeControl::QualityLevelOf(1000, 1000), 0);  // 30 fps equivalent
  EXPECT_EQ(DSEncodeControl::QualityLevelOf(1, 1000), 8);     // 1 fps
  // Half the rate is worth a quarter of 30 fps, because the ratio is squared: 30 * 0.5 * 0.5 =
  // 7.5. A higher quality level stands for a poorer stream, and its frame rate cap is lower.
  EXPECT_EQ(DSEncodeControl::QualityLevelOf(500, 1000), 6);   // 7.5 -> 8 -> 2.13 -> 2
  EXPECT_EQ(DSEncodeControl::QualityCap(0), 30u);
  EXPECT_EQ(DSEncodeControl::QualityCap(4), 15u);
  EXPECT_EQ(DSEncodeControl::QualityCap(7), 3u);
  EXPECT_EQ(DSEncodeControl::QualityCap(8), 1u);
}

TEST(ShareParamsTest, DsCongestionRateModeAndPacerReset) {
  plat::clock::fake_clock clock(5000000);
  DSEncodeControl ds;
  ds.Init(0);
  ds.SetBandwidth(500000);
  uint8_t reset = 9;
  // The output is written even when nothing was sent: the 9 set above becomes 0.
  ds.EvaluateSecond(0, 0, 0, 1000, &reset);  // nothing sent: nothing measured
  EXPECT_EQ(reset, 0);
  // 100000 bytes in 1000 ms are 800000 bits per second, above 1.5 * 500000 = 750000, which sets
  // rate mode 1. The target of 450000 is 500000 less the 10 % overhead.
  ds.EvaluateSecond(100000, 70000, 10000, 1000, &reset);  // 70 % in budget, 10 % FEC
  EXPECT_EQ(ds.CongestionLevel(), 1u);
  EXPECT_EQ(ds.OverheadPercent(), 10u);
  EXPECT_EQ(ds.RateMode(), 1u);  // 800 kbit/s sent over 1.5 x 500 kbit/s
  EXPECT_EQ(ds.Target(), 450000u);
  ds.EvaluateSecond(100000, 70000, 10000, 1000, &reset);  // within 1000 ms of the rise
  EXPECT_EQ(ds.CongestionLevel(), 1u);
  // The congestion level moves at most once in 1000 ms, so the clock has to pass that before the
  // next change can show.
  clock.advance_ms(1001);
  ds.EvaluateSecond(50000, 50000, 0, 1000, &reset);  // all in budget: falls; 400 kbit/s
  EXPECT_EQ(ds.CongestionLevel(), 0u);
  EXPECT_EQ(ds.RateMode(), 2u);
  EXPECT_EQ(reset, 0);
  clock.advance_ms(3000);
  // The pacer reset does not come with the switch to rate mode 2 but only in an evaluation 3000 ms
  // later.
  ds.EvaluateSecond(50000, 50000, 0, 1000, &reset);
  EXPECT_EQ(reset, 1);
}

TEST(ShareParamsTest, DsQuantiserMovesTheQualityLevel) {
  plat::clock::fake_clock clock(5000000);
  DSEncodeControl ds;
  ds.Init(0);
  ds.SetSource(1280, 720, 30.0f);
  ds.SetBandwidth(3000000);
  ShareParamSet set;
  ASSERT_TRUE(ds.Build(&set));
  const uint32_t start = ds.QualityLevel();
  ShareUnitRecordDs u;
  u.frame_kind = 40;  // the quantiser
  const uint32_t bytes[5] = {1000, 0, 0, 0, 0};
  // Twelve frames 100 ms apart cover more than one second, so at least one full second of
  // statistics is evaluated.
  for (int i = 0; i < 12; ++i) {
    ds.AddFrameStatistics(&u, 1, bytes);
    clock.advance_ms(100);
  }
  EXPECT_GT(ds.QualityLevel(), start);
  // A key unit or a quantiser above 51 counts nothing.
  const uint32_t level = ds.QualityLevel();
  u.frame_kind = 60;
  for (int i = 0; i < 12; ++i) {
    ds.AddFrameStatistics(&u, 1, bytes);
    clock.advance_ms(100);
  }
  EXPECT_EQ(ds.QualityLevel(), level);
  // A repeated key request switches the rate mode to 1.
  u.frame_kind = 28;
  // The quantiser is back in the valid range, so the repeat count is the only thing that can
  // switch the mode.
  u.repeat_count = 2;
  ds.AddFrameStatistics(&u, 1, bytes);
  EXPECT_EQ(ds.RateMode(), 1u);
}

// The table answers, for a frame of a given temporal layer, which receiver levels drop it: 15
// means drop, 0 means keep. Each level first chooses the highest temporal layer it wants.
TEST(ShareParamsTest, PriorityTableDropsLayersAboveEachLevelsChoice) {
  ShareParamSet set;
  set.common.spatial_layer_num = 1;
  set.layers[0].temporal_layer_num = 3;
  set.rates[0][0] = 1.0f;
  set.rates[0][1] = 5.0f;
  set.rates[0][2] = 30.0f;
  LayerPriorityTable t;
  // The entries start at 9, a value the table does not use, so an entry that was not written would
  // be noticed.
  uint8_t out[8] = {9, 9, 9};
  t.SetParams(true, &set);
  EXPECT_EQ(t.GetPriorities(out, 0, 2, false), 1u);
  EXPECT_EQ(out[0], 0);  // nothing computed before a level switch is on
  const uint8_t levels[] = {1, 1, 1};
  t.SetLevels(3, levels);
  ASSERT_EQ(t.GetPriorities(out, 0, 2, false), 3u);
  // A frame of temporal layer 2 is dropped for levels 0 and 1, which chose layers 0 and 1, and
  // kept for level 2.
  EXPECT_EQ(out[0], 15);
  EXPECT_EQ(out[1], 15);
  EXPECT_EQ(out[2], 0);
  ASSERT_EQ(t.GetPriorities(out, 0, 1, false), 3u);
  EXPECT_EQ(out[0], 15);
  // A frame of layer 1 is already wanted by level 1, so only level 0 drops it.
  EXPECT_EQ(out[1], 0);
  t.GetPriorities(out, 0, 2, true);
  EXPECT_EQ(out[0], 0);  // key frames are never dropped
  t.GetPriorities(out, 1, 2, false);
  EXPECT_EQ(out[0], 0);  // only layer 0 is filled
  EXPECT_EQ(t.Choice(0), 0u);
  EXPECT_EQ(t.Choice(1), 1u);
  EXPECT_EQ(t.Choice(2), 2u);
  // A level past the end gets the last level's choice.
  EXPECT_EQ(t.Choice(5), 2u);
  // With only a 30 fps layer every level takes it (nearest).
  set.layers[0].temporal_layer_num = 1;
  set.rates[0][0] = 30.0f;
  t.SetParams(true, &set);
  t.GetPriorities(out, 0, 0, false);
  EXPECT_EQ(out[0], 0);
}

}  // namespace
}  // namespace Pelam

namespace Pelam {
namespace {

// ---- H.241 stream parameters -----------------------------------------------------------------

TEST(H241Test, LevelCodesProfilesAndRows) {
  // The three lists belong together row by row. Row 1 is level 1b, which comes between 1 and 1.1
  // and has the idc 9 here, so the idcs do not rise steadily and cannot be searched as a sorted
  // list.
  const uint32_t codes[16] = {15, 19, 22, 29, 36, 43, 50, 57, 64, 71, 78, 85, 92, 99, 106, 113};
  const uint32_t idcs[16] = {10, 9, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51};
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(H241LevelCodeRow(codes[i]), i);
    EXPECT_EQ(H264LevelRow(i).level_idc, idcs[i]);
    EXPECT_EQ(H264LevelIdcRow(idcs[i]), i);
  }
  // An unknown code falls back to row 0, the lowest level, also for the direct neighbours of a
  // valid code.
  for (uint32_t bad : {0u, 14u, 16u, 114u, 0xFFFFu}) EXPECT_EQ(H241LevelCodeRow(bad), 0u) << bad;
  EXPECT_EQ(H264LevelRow(1).max_br, 128u);   // 1b
  EXPECT_EQ(H264LevelRow(4).max_fs, 396u);   // 1.3
  EXPECT_EQ(H264LevelRow(13).max_mbps, 522240u);  // 4.2 as the standard gives it
  struct Row {
    uint32_t value, idc;
  } rows[] = {{0x60, 66}, {0x40, 66}, {0x20, 77}, {0x10, 88}, {0x08, 100}, {0x04, 110},
              {0x02, 122}, {0x01, 244}, {100u << 16, 100}};
  // 0x60 has both the 0x40 and the 0x20 bit set and gives 66, so the 0x40 bit wins. A value in the
  // upper 16 bits is taken as the idc itself: 100 << 16 gives 100.
  for (const Row& r : rows) EXPECT_EQ(H241ProfileIdc(r.value), r.idc) << r.value;
}

TEST(H241Test, VideoSizeChoice) {
  VideoStreamParams v;
  v.Reset(0);
  v.SetCapability(0x40, 0);
  v.SetCapability(36, 1);  // level 1.3: MaxFS 396
  const H241Size hd{1280, 720};
  v.SetCandidateSizes(1, &hd);
  // 352x288 is 22 * 18 = 396 macroblocks, exactly the limit of level 1.3, while the candidate
  // needs 80 * 45 = 3600.
  EXPECT_EQ(v.ChooseSize().width, 352u);
  EXPECT_EQ(v.ChooseSize().height, 288u);
  // Custom MaxFS and MaxMBPS large enough let the candidate through.
  v.SetCapability(3600 * 30 / 500 + 1, 2);
  // Frame size is given in units of 256 macroblocks: 3600 / 256 is 14, and the added 1 makes 15 *
  // 256 = 3840, enough for the candidate. The macroblock rate above uses units of 500 in the same
  // way.
  v.SetCapability(3600 / 256 + 1, 3);
  v.SetCapability(3600 * 3 / 256 + 3, 4);
  EXPECT_EQ(v.ChooseSize().width, 1280u);
  // Without candidates the presets are walked while they fit: level 3.1 reaches 1280x720.
  VideoStreamParams w;
  w.Reset(0);
  w.SetCapability(0x40, 0);
  w.SetCapability(71, 1);
  EXPECT_EQ(w.ChooseSize().width, 1280u);
  w.SetCapability(57, 1);  // 2.2: 640x360 at 24 needs 920 x 24 = 22080 > 20250: 352x288
  EXPECT_EQ(w.ChooseSize().width, 352u);
}

TEST(H241Test, VideoRecordsAreCodecRecords) {
  plat::clock::fake_clock clock(5000000);
  struct Row {
    uint32_t profile, level;
    // Baseline, 0x40, comes with entropy value 1 and the other profiles with 0; Baseline has no
    // CABAC.
    int8_t profile_idx, entropy;
  } rows[] = {{0x40, 71, 0, 1}, {0x20, 85, 1, 0}, {0x08, 113, 2, 0}, {0x40, 36, 0, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    VideoStreamParams v;
    v.Reset(0);
    EncodeParamRecord rec;
    v.SetSourceFormat(1280, 720, 30.0f, 30.0f);
    // A source alone is not enough: without a profile and a level there are no limits to size the
    // stream by.
    EXPECT_FALSE(v.Generate(&rec));  // no profile or level yet
    v.SetCapability(row.profile, 0);
    v.SetCapability(row.level, 1);
    ASSERT_TRUE(v.Generate(&rec));
    EXPECT_EQ(rec.common.connect_mode, 0x3000);
    EXPECT_EQ(rec.common.source_level, 1u);
    EXPECT_EQ(rec.common.spatial_layer_num, 1);
    const hvqEncSpatialParam& l = rec.layers[0];
    EXPECT_EQ(l.profile_idx, row.profile_idx);
    EXPECT_EQ(l.entropy_coding_mode, row.entropy);
    // The codec field takes the row of the level table, not the H.241 code or the idc: code 71 is
    // row 9.
    EXPECT_EQ(l.level_idx, static_cast<int8_t>(H241LevelCodeRow(row.level)));
    EXPECT_EQ(l.temporal_layer_num, 1);
    EXPECT_EQ(l.qos_level, 2);
    EXPECT_EQ(l.complexity_level, 2);
    EXPECT_EQ(l.codec_mode, 0);
    EXPECT_EQ(l.slice_bytes, 1100);
    // The chosen size is an upper bound; the stream may be smaller but never wider.
    EXPECT_LE(static_cast<uint32_t>(l.target_width), v.ChosenSize().width);
    EXPECT_EQ(l.temporal_rates[0], 0.0f);
    EXPECT_GT(l.bitrate, 0);
    ExpectCodecAccepts(rec, 0);
    ExpectCodecAccepts(rec, 1);
  }
}

TEST(H241Test, ContentRecordsAndDegradation) {
  plat::clock::fake_clock clock(5000000);
  ContentStreamParams c;
  c.Reset(4);
  c.SetCapability(0x40, 0);
  c.SetCapability(85, 1);  // 4.0
  c.SetSourceFormat(1920, 1080, 30.0f);
  EncodeParamRecord rec;
  ASSERT_TRUE(c.Generate(&rec));
  EXPECT_EQ(rec.common.connect_mode, 0x3000);
  EXPECT_EQ(rec.layers[0].temporal_layer_num, 1);
  EXPECT_FLOAT_EQ(rec.layers[0].temporal_rates[0], rec.layers[0].frame_rate);
  EXPECT_EQ(rec.layers[0].qos_level, 1);
  EXPECT_EQ(rec.layers[0].entropy_coding_mode, 1);
  // Code 85 is level 4.0, and the bitrate starts at that level's limit of 20 Mbit/s.
  EXPECT_EQ(rec.layers[0].bitrate, 20000000);
  ExpectCodecAccepts(rec, 4);
  ExpectCodecAccepts(rec, 5);
  // A share of exactly 80 neither raises nor lowers; below 80 raises at most once a second.
  c.OnDeliveredShare(80, 100);
  EXPECT_EQ(c.DegradationCount(), 0u);
  c.OnDeliveredShare(79, 100);
  EXPECT_EQ(c.DegradationCount(), 1u);
  c.OnDeliveredShare(50, 100);
  EXPECT_EQ(c.DegradationCount(), 1u);
  // The raise at 79 started the one-second pause, so after 1001 ms the next raise is allowed, this
  // time through Degrade.
  clock.advance_ms(1001);
  c.Degrade(true, 100);
  EXPECT_EQ(c.DegradationCount(), 2u);
  c.OnDeliveredShare(80, 100);
  EXPECT_EQ(c.DegradationCount(), 2u);
  ASSERT_TRUE(c.Generate(&rec));
  EXPECT_EQ(rec.layers[0].bitrate, 16000000);  // factor 0.8 at count 2
  ExpectCodecAccepts(rec, 4);
  // The clock has not moved since the last raise, so the one-second pause applies to raising only;
  // a full share lowers the count at once.
  c.OnDeliveredShare(100, 100);
  EXPECT_EQ(c.DegradationCount(), 1u);
  // The size option and motion option pick other words and sizes; every record is valid.
  for (uint8_t size_opt : {0, 1}) {
    for (uint8_t motion : {0, 1}) {
      // Codes from the lowest level to the highest, combined with both options, so that every path
      // to a size goes through the codec's check.
      for (uint32_t level : {15u, 36u, 64u, 85u, 113u}) {
        SCOPED_TRACE(::testing::Message() << "size " << int{size_opt} << " motion " << int{motion} << " level " << level);
        ContentStreamParams k;
        k.Reset(4);
        k.SetCapability(0x08, 0);
        k.SetCapability(level, 1);
        k.SetSizeOption(size_opt);
        k.SetMotion(motion);
        k.SetSourceFormat(1600, 900, 30.0f);
        ASSERT_TRUE(k.Generate(&rec));
        EXPECT_EQ(rec.common.connect_mode, size_opt ? 0x3300 : 0x3000);
        // The macroblock rate is multiplied by 100 so that only the frame size can fail here;
        // frame_size is the one result this test judges.
        const H241Fit fit = H241SizeFit({H264LevelRow(H241LevelCodeRow(level)).max_mbps * 100ull,
                                         H264LevelRow(H241LevelCodeRow(level)).max_fs, 0, true, true},
                                        rec.layers[0].target_width, rec.layers[0].target_height, 1.0);
        // The lowest level is left out of the size check, but its record still has to be accepted
        // by the codec.
        if (level != 15) {
          EXPECT_TRUE(fit.frame_size) << rec.layers[0].target_width << "x" << rec.layers[0].target_height;
        }
        ExpectCodecAccepts(rec, 4);
      }
    }
  }
}

}  // namespace
}  // namespace Pelam
