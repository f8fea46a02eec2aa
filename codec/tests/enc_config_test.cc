// The encoder configuration: the caller's records and their checks, parameter derivation, the
// configuration file (written by Python's configparser) and the per-frame control on the test
// clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "codec/tests/encoder_fixture.h"
#include "codec/util/timing.h"
#include "platform/clock/clock.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace codec_test {
namespace {

using ns_avc::hvqCEncodeConfig;

// Hands ownership to the caller. A failed Create is recorded as a test failure but still returns,
// since EXPECT does not leave the function.
std::unique_ptr<hvqCEncodeConfig> MakeConfig(uint32_t usage) {
  hvq::Result r = 0;
  std::unique_ptr<hvqCEncodeConfig> c(hvqCEncodeConfig::Create(nullptr, usage, &r));
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(r, 0u);
  return c;
}

// The tests compare only this part of a result, so the expected values in the tables are short
// codes and 0 stands for success.
uint32_t Kind(hvq::Result r) { return hvq::KindOf(r); }

// ---- validation -------------------------------------------------------------------------------

struct ValidationRow {
  const char* name;
  uint32_t usage;
  // Runs on a record that ValidParams has already filled for the usage, so a row needs to state
  // only how it departs from a valid record.
  std::function<void(EncParams*)> edit;
  uint32_t kind;  // 0: accepted
};

// Sets up layer 1 only; layer 0 stays as ValidParams left it.
void TwoLayers(EncParams* p) {
  p->c.spatial_layer_num = 2;
  p->Layer(1, 640, 480, 30);
}

// Selects connect mode 3 and writes the layers in the order given, without sorting, so a row can
// also describe a ladder that descends.
void Multipoint(EncParams* p, std::initializer_list<std::pair<int, int>> sizes) {
  p->c.connect_mode = 3;
  p->c.spatial_layer_num = static_cast<int>(sizes.size());
  int i = 0;
  for (auto [w, h] : sizes) p->Layer(i++, w, h, 30);
}

// In connect_mode the low byte is the mode, the next hex digit the option and the top digit the
// variant. 0x1302, used further down, is therefore mode 2 with option 3 and variant 1.
void Recording(EncParams* p) {
  p->c.connect_mode = 0x2001;  // mode 1, variant 2
}

// Rows come in two groups: limits on single fields first, then rules that tie a field to the usage
// or the connect mode. Several rules share one code, so a row that tests one of them has to keep
// the others satisfied.
const ValidationRow kValidation[] = {
    {"valid camera record", 0, [](EncParams*) {}, 0},
    {"max_frame_rate above the source rate", 0, [](EncParams* p) { p->c.max_frame_rate = 31; },
     0xffaa},
    {"NaN source rate", 0, [](EncParams* p) { p->c.source_frame_rate = std::nanf(""); }, 0xffaa},
    {"connect mode 4", 0, [](EncParams* p) { p->c.connect_mode = 4; }, 0xffb8},
    {"source level 3", 0, [](EncParams* p) { p->c.source_level = 3; }, 0xffb7},
    {"source level 2 without the processed flag", 0,
     [](EncParams* p) { p->c.source_level = 2; }, 0xffb7},
    {"preproc level 1 for a movie usage", 2, [](EncParams* p) { p->c.preproc_level = 1; },
     0xffb6},
    {"preproc level 1 for a camera usage", 0, [](EncParams* p) { p->c.preproc_level = 1; }, 0},
    {"usage 4 with two layers", 4, [](EncParams* p) { TwoLayers(p); }, 0xffb5},
    {"usage 0, connect mode 2, two layers", 0, [](EncParams* p) { TwoLayers(p); }, 0xffb5},
    {"six layers", 0, [](EncParams* p) { p->c.spatial_layer_num = 6; }, 0xffb5},
    {"odd width", 0, [](EncParams* p) { p->l[0].target_width = 641; }, 0xffb4},
    {"zero height", 0, [](EncParams* p) { p->l[0].target_height = 0; }, 0xffb4},
    {"ladder 320x240, 640x480, 1280x720", 0,
     [](EncParams* p) { Multipoint(p, {{320, 240}, {640, 480}, {1280, 720}}); }, 0},
    {"ladder 640x480, 320x240", 0, [](EncParams* p) { Multipoint(p, {{640, 480}, {320, 240}}); },
     0},
    {"ladder 3840x2160 then another layer", 0,
     [](EncParams* p) { Multipoint(p, {{3840, 2160}, {320, 240}}); }, 0xffb4},
    {"ladder single 4096x2176", 0, [](EncParams* p) { Multipoint(p, {{4096, 2176}}); }, 0xffb4},
    {"device 4096x2304", 0, [](EncParams* p) { DeviceParams(p, 4096, 2304); }, 0},
    {"device 4112x2304", 0, [](EncParams* p) { DeviceParams(p, 4112, 2304); }, 0xffb4},
    {"device 4096x2304 with 5 references", 0,
     [](EncParams* p) {
       DeviceParams(p, 4096, 2304);
       // 4096x2304 is 256 x 144 = 36864 macroblocks, and 184320 / 36864 = 5, so five references
       // use up the budget exactly. The next row asks for one more.
       p->l[0].ref_frame_num = 5;
     },
     0},
    {"device 4096x2304 with 6 references (budget 5)", 0,
     [](EncParams* p) {
       DeviceParams(p, 4096, 2304);
       p->l[0].ref_frame_num = 6;
     },
     0xffac},
    {"layer rate above the source rate", 0, [](EncParams* p) { p->l[0].frame_rate = 31; },
     0xffaa},
    {"layer rate 0", 0, [](EncParams* p) { p->l[0].frame_rate = 0; }, 0xffaa},
    {"codec mode 3", 0, [](EncParams* p) { p->l[0].codec_mode = 3; }, 0xffb3},
    {"profile 3", 0, [](EncParams* p) { p->l[0].profile_idx = 3; }, 0xffb2},
    {"level 17", 0, [](EncParams* p) { p->l[0].level_idx = 17; }, 0xffb1},
    {"four temporal layers", 0, [](EncParams* p) { p->l[0].temporal_layer_num = 4; }, 0xffab},
    {"six temporal layers (copy refuses)", 0, [](EncParams* p) { p->l[0].temporal_layer_num = 6; },
     0xffab},
    {"movie rate list starting with 0", 2,
     [](EncParams* p) {
       // The last rate still equals the layer's 30 Hz, so the refusal comes from the zero and not
       // from the rule about the last rate.
       p->SetRates(0, {0, 30});
     },
     0xffab},
    {"rate list whose last rate is not the layer rate", 2,
     [](EncParams* p) { p->SetRates(0, {15, 25}); }, 0xffab},
    {"movie rate list", 2, [](EncParams* p) { p->SetRates(0, {15, 30}); }, 0},
    {"bit rate with a fixed QP", 0, [](EncParams* p) { p->l[0].bitrate = 100000; }, 0xffa6},
    {"fixed QP 52", 0, [](EncParams* p) { p->l[0].fixqp = 52; }, 0xffa6},
    {"negative bit rate", 0,
     [](EncParams* p) {
       p->l[0].bitrate = -1;
       // The fixed QP is switched off because a bit rate next to a fixed QP is refused with the
       // same code; this leaves the negative value as the only cause.
       p->l[0].fixqp = -1;
     },
     0xffa6},
    {"QoS 0 for a screen usage", 4, [](EncParams* p) { p->l[0].qos_level = 0; }, 0xffb0},
    {"complexity 1 for a screen usage", 4, [](EncParams* p) { p->l[0].complexity_level = 1; },
     0xffaf},
    {"Baseline with CABAC", 0, [](EncParams* p) { p->l[0].profile_idx = 0; }, 0xffae},
    {"Baseline with CAVLC", 0,
     [](EncParams* p) {
       p->l[0].profile_idx = 0;
       // Baseline has no CABAC, so the entropy mode has to move to 1 (CAVLC) together with the
       // profile; the row before shows the profile change alone being refused.
       p->l[0].entropy_coding_mode = 1;
     },
     0},
    {"entropy mode 2", 0, [](EncParams* p) { p->l[0].entropy_coding_mode = 2; }, 0xffae},
    {"negative random-access period", 0, [](EncParams* p) { p->l[0].random_access.period = -1; },
     0xffa9},
    {"random-access type 2", 0, [](EncParams* p) { p->l[0].random_access.type = 2; }, 0xffa9},
    {"random-access QP 52", 0, [](EncParams* p) { p->l[0].random_access.fixqp = 52; }, 0xffa9},
    {"no reference frames", 0, [](EncParams* p) { p->l[0].ref_frame_num = 0; }, 0xffac},
    {"17 reference frames", 0, [](EncParams* p) { p->l[0].ref_frame_num = 17; }, 0xffac},
    {"screen: references below temporal layers + 2 with long-term references", 4,
     [](EncParams* p) { p->l[0].ref_frame_num = 2; }, 0xffac},
    {"camera: long-term references need two references", 0,
     [](EncParams* p) {
       p->l[0].long_term_ref_enabled = 1;
       p->l[0].ref_frame_num = 1;
     },
     0xffac},
    {"one reference without single_ref_used", 0,
     [](EncParams* p) {
       p->l[0].ref_frame_num = 1;
       // The code is the one for reference flags, 0xffa8, and not 0xffac for the count: a single
       // reference is turned down here because of the cleared flag.
       p->l[0].single_ref_used = 0;
     },
     0xffa8},
    {"slice bytes and slice count", 0,
     [](EncParams* p) {
       p->l[0].slice_bytes = 1200;
       // Either limit is accepted alone, as the derivation rows with slice_num 6 and slice_bytes
       // 1100 show; together they exclude each other.
       p->l[0].slice_num = 2;
     },
     0xffa7},
    {"negative slice count", 0, [](EncParams* p) { p->l[0].slice_num = -1; }, 0xffa7},
    // cross-checks
    {"movie usage under connect mode 0", 2,
     [](EncParams* p) { DeviceParams(p, 640, 480); }, 0xffb8},
    {"screen usage under connect mode 3", 4, [](EncParams* p) { p->c.connect_mode = 3; }, 0xffb8},
    {"option and variant both set", 0, [](EncParams* p) { p->c.connect_mode = 0x1302; }, 0xffb8},
    {"option 3 with variant 3 under mode 2", 0, [](EncParams* p) { p->c.connect_mode = 0x3302; },
     0xffb8},
    {"device with variant 1", 0,
     [](EncParams* p) {
       DeviceParams(p, 640, 480);
       // Mode 0 with variant 1. The mode itself allows a variant: 0x4000 is accepted in
       // RecoveryAndKeyFrameRequests.
       p->c.connect_mode = 0x1000;
     },
     0xffb8},
    {"recording with variant 3", 0, [](EncParams* p) { p->c.connect_mode = 0x3001; }, 0xffb8},
    {"point to point with variant 1", 0, [](EncParams* p) { p->c.connect_mode = 0x1002; },
     0xffb8},
    {"point to point with option 1", 0, [](EncParams* p) { p->c.connect_mode = 0x0102; }, 0xffb8},
    {"movie usage with source level 0", 2, [](EncParams* p) { p->c.source_level = 0; }, 0xffb7},
    {"camera under mode 2 with source level 0", 0, [](EncParams* p) { p->c.source_level = 0; },
     0},
    {"screen usage asking for hardware", 4, [](EncParams* p) { p->l[0].codec_mode = 1; },
     0xffb3},
    {"recording asking for hardware", 0,
     [](EncParams* p) {
       Recording(p);
       p->l[0].codec_mode = 1;
     },
     0xffb3},
    {"recording with Main profile", 0,
     [](EncParams* p) {
       Recording(p);
       // Main is refused for recording, although the profile index itself is in range; only the
       // connect mode makes the difference.
       p->l[0].profile_idx = 1;
     },
     0xffb2},
    {"device with an automatic level", 0,
     [](EncParams* p) { DeviceParams(p, 640, 480, -1); }, 0xffb1},
    {"macroblock-rate floor under mode 2", 0, [](EncParams* p) { p->l[0].mb_rate_floor = 1000; },
     0xffad},
    {"device cap below the level's rate", 0,
     [](EncParams* p) {
       DeviceParams(p, 640, 480, 9);
       p->l[0].mb_rate_floor = 1000;
       // Level index 9 is level 3.1, which allows 108000 macroblocks per second, such as 3600
       // macroblocks at 30 Hz. The cap lies one below that, and a cap of exactly 108000 passes two
       // rows further down.
       p->l[0].mb_rate_cap = 107999;
     },
     0xffad},
    {"device cap without floor", 0,
     [](EncParams* p) {
       DeviceParams(p, 640, 480, 9);
       // This cap is high enough for the level, so the row isolates the other rule: a cap needs a
       // floor beside it.
       p->l[0].mb_rate_cap = 108000;
     },
     0xffad},
    {"device cap at the level's rate", 0,
     [](EncParams* p) {
       DeviceParams(p, 640, 480, 9);
       p->l[0].mb_rate_floor = 1000;
       p->l[0].mb_rate_cap = 108000;
     },
     0},
    {"device with two temporal layers", 0,
     [](EncParams* p) {
       DeviceParams(p, 640, 480);
       p->l[0].temporal_layer_num = 2;
     },
     0xffab},
    {"camera with a rate list", 0, [](EncParams* p) { p->SetRates(0, {30}); }, 0xffab},
    {"screen without a rate list", 4,
     [](EncParams* p) {
       // A screen record normally carries a rate list. A camera is the opposite case, refused in
       // the row above for having one.
       p->has_rates[0] = false;
     },
     0xffab},
    {"screen with a bit rate under mode 2", 4,
     [](EncParams* p) {
       p->l[0].bitrate = 500000;
       // Clearing the fixed QP keeps the bit rate valid as such, so what remains to be refused is
       // rate control for a screen under mode 2.
       p->l[0].fixqp = -1;
     },
     0xffa6},
    {"recording with QoS 1", 0,
     [](EncParams* p) {
       Recording(p);
       p->l[0].qos_level = 1;
     },
     0xffb0},
    {"device with complexity 1", 0,
     [](EncParams* p) {
       DeviceParams(p, 640, 480);
       p->l[0].complexity_level = 1;
     },
     0xffaf},
    {"camera with an I-picture random access", 0,
     [](EncParams* p) {
       p->l[0].random_access.period = 10;
       // Type 1 is refused for a camera but accepted for a screen, which
       // RandomAccessPeriodGivesAnIdrOrADueMark relies on.
       p->l[0].random_access.type = 1;
     },
     0xffa9},
    {"screen under mode 2 without long-term references", 4,
     [](EncParams* p) { p->l[0].long_term_ref_enabled = 0; }, 0xffa8},
    {"camera under mode 3 with long-term references", 0,
     [](EncParams* p) {
       Multipoint(p, {{640, 480}});
       // The same flag is accepted for a camera under mode 2, as the derivation row with interval
       // 22 shows; mode 3 is what rules it out.
       p->l[0].long_term_ref_enabled = 1;
     },
     0xffa8},
    {"camera without single_ref_used", 0, [](EncParams* p) { p->l[0].single_ref_used = 0; },
     0xffa8},
    {"screen source rate above the fastest layer", 4,
     [](EncParams* p) {
       p->c.source_frame_rate = 60;
       // Lowering the maximum to 30 keeps it within the source rate. The conflict left is a 60 Hz
       // source with no layer that fast.
       p->c.max_frame_rate = 30;
     },
     0xffaa},
};

// Every row gets a fresh configuration, so a request stored by one row cannot influence the next.
// SetParam type 1 takes the whole record.
TEST(EncConfigValidation, Table) {
  for (const ValidationRow& row : kValidation) {
    SCOPED_TRACE(row.name);
    auto cfg = MakeConfig(row.usage);
    EncParams p;
    ValidParams(&p, row.usage);
    row.edit(&p);
    const hvq::Result r = cfg->SetParam(1, p.get());
    EXPECT_EQ(Kind(r), row.kind) << std::hex << r;
  }
}

TEST(EncConfigValidation, ScreenLayerLosesTemporalLayersUntilTheBudgetSuffices) {
  auto cfg = MakeConfig(4);
  EncParams p;
  ValidParams(&p, 4, 3200, 2400, 30);  // 30000 macroblocks: budget 184320 / 30000 = 6
  p.SetRates(0, {10, 20, 30});
  // Six references equal the budget, so the count is not refused. The layer gives up temporal
  // layers instead, until the references cover them.
  p.l[0].ref_frame_num = 6;
  ASSERT_EQ(cfg->SetParam(1, p.get()), 0u);
  EXPECT_EQ(cfg->ref_budget_[0], 6);
  const hvqEncSpatialParam& l = cfg->req_layer_[0];
  EXPECT_EQ(l.temporal_layer_num, 2);  // 6 < 3 + 3 + 1, then 6 >= 2 + 3 + 1
  // The slowest rate, 10, is the one dropped. The list moves down to {20, 30}, and its last entry
  // remains the layer's own rate.
  EXPECT_EQ(l.temporal_rates[0], 20.0f);
  EXPECT_EQ(l.temporal_rates[1], 30.0f);
  EXPECT_EQ(l.long_term_ref_enabled, 1);
}

// The three indices follow different criteria: layer 2 has the largest picture, layer 1 keeps the
// highest rate at 30 Hz and layer 0 is the slowest at 15 Hz.
TEST(EncConfigValidation, LargestFastestSlowestAndSourceFlags) {
  auto cfg = MakeConfig(0);
  EncParams p;
  ValidParams(&p, 0);
  Multipoint(&p, {{320, 240}, {640, 480}, {1280, 720}});
  p.l[0].frame_rate = 15;
  p.l[2].frame_rate = 25;
  p.c.source_level = 2;
  // Source level 2 is accepted only with this flag; the validation table has the refusal without
  // it. After the call the flag is found in source_flags_, and the stored request has 0.
  p.c.source_flags = 0x8000;
  ASSERT_EQ(cfg->SetParam(1, p.get()), 0u);
  EXPECT_EQ(cfg->largest_, 2);
  EXPECT_EQ(cfg->fastest_, 1);
  EXPECT_EQ(cfg->slowest_, 0);
  EXPECT_EQ(cfg->source_flags_, 0x8000u);
  EXPECT_EQ(cfg->requested_.source_flags, 0u);
}

// 241 is the first whole rate above the limit. It is tried both through the full record (type 1)
// and through the rate change (type 6), so the two paths must agree.
TEST(EncConfigValidation, SynthesisedClockRefusesRatesAbove240OnlyUnderTheExpertSwitch) {
  for (uint32_t expert : {0u, 1u}) {
    auto cfg = MakeConfig(0);
    // Set before SetParam, because the check made inside that call depends on it.
    cfg->expert_ = expert;
    EncParams p;
    ValidParams(&p, 0, 640, 480, 241);
    EXPECT_EQ(Kind(cfg->SetParam(1, p.get())), expert ? 0xffaau : 0u);
    float rates[3] = {241, 241, 241};
    EXPECT_EQ(Kind(cfg->SetParam(6, rates)), expert ? 0xffaau : 0u);
  }
}

TEST(EncConfigValidation, FrameRateChangeResizeAndRequests) {
  auto cfg = MakeConfig(0);
  EncParams p;
  ValidParams(&p, 0);
  ASSERT_EQ(cfg->SetParam(1, p.get()), 0u);
  // The third entry is the rate of layer 0, as the check below shows; a NaN in the first entry is
  // refused as well.
  float rates[3] = {30, 30, 15};
  EXPECT_EQ(cfg->SetParam(6, rates), 0u);
  EXPECT_EQ(cfg->req_layer_[0].frame_rate, 15.0f);
  float bad[3] = {30, 30, 31};
  EXPECT_EQ(Kind(cfg->SetParam(6, bad)), 0xffaau);
  EXPECT_EQ(cfg->req_layer_[0].frame_rate, 31.0f);  // stored before the check
  float nan[3] = {std::nanf(""), 30, 30};
  EXPECT_EQ(Kind(cfg->SetParam(6, nan)), 0xffaau);
  // A resize is only for recording streams.
  hvqEncResizeRequest resize{};
  resize.width = 320;
  resize.height = 240;
  resize.ref_frame_num = 2;
  EXPECT_EQ(Kind(cfg->SetParam(11, &resize)), 0xfff5u);
  // Layer indices and unknown types.
  int32_t index[3] = {5, 0, 0};
  EXPECT_EQ(Kind(cfg->SetParam(5, index)), 0xffbau);
  EXPECT_EQ(Kind(cfg->SetParam(7, index)), 0xffc0u);
  // The second entry is the temporal layer. A layer has at most three of them, so 3 is one past
  // the last valid index.
  int32_t recovery[3] = {0, 3, 0};
  EXPECT_EQ(Kind(cfg->SetParam(2, recovery)), 0xffbau);  // temporal layer 3

  auto rec = MakeConfig(0);
  EncParams r;
  ValidParams(&r, 0);
  Recording(&r);
  ASSERT_EQ(rec->SetParam(1, r.get()), 0u);
  EXPECT_EQ(rec->SetParam(11, &resize), 0u);
  EXPECT_EQ(rec->req_layer_[0].target_width, 320);
  resize.width = 321;
  EXPECT_EQ(Kind(rec->SetParam(11, &resize)), 0xffb4u);
  // The width goes back to a valid value first, so that the zero reference count is the only thing
  // left to refuse.
  resize.width = 320;
  resize.ref_frame_num = 0;
  EXPECT_EQ(Kind(rec->SetParam(11, &resize)), 0xffacu);
  // Recovery requests of types 2, 3 and 20 do not exist for recording streams. They get the same
  // code as a resize outside recording.
  for (uint32_t type : {2u, 3u, 20u}) {
    int32_t rec_args[3] = {0, 0, 0};
    EXPECT_EQ(Kind(rec->SetParam(type, rec_args)), 0xfff5u) << type;
  }
}

// ---- derivation -------------------------------------------------------------------------------

struct DeriveRow {
  const char* name;
  uint32_t usage;
  int cores;
  const char* brand;
  std::function<void(EncParams*)> edit;
  std::function<void(const hvqCEncodeConfig&)> check;
};

// Runs the three steps in the order they depend on: store the request, supply a picture, derive.
// The picture has the size of the last layer, so no scaling comes in for a single layer. A failed
// ASSERT leaves only this helper, and the row's check still runs.
void Derive(hvqCEncodeConfig* cfg, EncParams* p) {
  ASSERT_EQ(cfg->SetParam(1, p->get()), 0u);
  const hvqEncSpatialParam& last = p->l[p->c.spatial_layer_num - 1];
  TestPicture pic(last.target_width, last.target_height);
  ASSERT_EQ(cfg->TakePicture(pic.get()), 0u);
  ASSERT_EQ(cfg->Reconfigure(), 0u);
}

// ValidParams has to come first, because it fills the record in which the two levels are then
// replaced.
void Qos1(EncParams* p, int w, int h, int complexity) {
  ValidParams(p, 0, w, h);
  p->l[0].qos_level = 1;
  p->l[0].complexity_level = complexity;
}

// The level rows sit on the borders of the H.264 level limits, and the QoS rows change one input
// at a time: size, complexity, core count or processor brand.
const DeriveRow kDerive[] = {
    {"1280x720 at 30 Hz: level 3.1", 0, 2, "", [](EncParams* p) { ValidParams(p, 0, 1280, 720); },
     [](const hvqCEncodeConfig& c) {
       // 1280x720 is 3600 macroblocks, at 30 Hz 108000 per second, exactly the limit of level 3.1.
       // Index 9 stands for it in the schedule and 31 in the layer. The 60 Hz row doubles the rate
       // to 216000, the limit of level 3.2.
       EXPECT_EQ(c.sched_[0].level_index, 9);
       EXPECT_EQ(c.layer_[0].level_idc, 31);
       EXPECT_EQ(c.layer_[0].profile_idc, 100);
       EXPECT_EQ(c.layer_[0].num_ref_frames, 4);
     }},
    {"1280x720 at 60 Hz: level 3.2", 0, 2, "",
     [](EncParams* p) { ValidParams(p, 0, 1280, 720, 60); },
     [](const hvqCEncodeConfig& c) { EXPECT_EQ(c.layer_[0].level_idc, 32); }},
    {"Baseline 1920x1088: level 4", 0, 2, "",
     [](EncParams* p) {
       ValidParams(p, 0, 1920, 1088);
       p->l[0].profile_idx = 0;
       p->l[0].entropy_coding_mode = 1;
       // Level 4 allows 20000 units of 1200 bits per second for Baseline, which is 24000000. The
       // next row adds a single bit per second and so moves to level 4.1.
       p->l[0].bitrate = 20000 * 1200;
       p->l[0].fixqp = -1;
     },
     [](const hvqCEncodeConfig& c) {
       EXPECT_EQ(c.layer_[0].level_idc, 40);
       EXPECT_EQ(c.layer_[0].profile_idc, 66);
       EXPECT_EQ(c.layer_[0].cavlc, 1);
     }},
    {"Baseline 1920x1088 above 24 Mbit/s: level 4.1", 0, 2, "",
     [](EncParams* p) {
       ValidParams(p, 0, 1920, 1088);
       p->l[0].profile_idx = 0;
       p->l[0].entropy_coding_mode = 1;
       p->l[0].bitrate = 20000 * 1200 + 1;
       p->l[0].fixqp = -1;
     },
     [](const hvqCEncodeConfig& c) {
       EXPECT_EQ(c.layer_[0].level_idc, 41);
       EXPECT_EQ(c.layer_[0].bitrate, 24000001);
       // A bit rate selects mode 1; with a fixed QP rc_mode is 0, as in the row for 320x240.
       EXPECT_EQ(c.layer_[0].rc_mode, 1);
     }},
    {"QoS 1, 320x240: MD and ME 5", 0, 2, "", [](EncParams* p) { Qos1(p, 320, 240, 2); },
     [](const hvqCEncodeConfig& c) {
       EXPECT_EQ(c.layer_[0].md_level, 5);
       EXPECT_EQ(c.layer_[0].me_level, 5);
       EXPECT_EQ(c.layer_[0].aq, 2);
       EXPECT_EQ(c.layer_[0].rc_mode, 0);  // fixed QP
       EXPECT_EQ(c.layer_[0].sharpen, 1);
     }},
    {"QoS 1, 320x240, complexity 0: capped at 3", 0, 2, "",
     [](EncParams* p) { Qos1(p, 320, 240, 0); },
     [](const hvqCEncodeConfig& c) {
       EXPECT_EQ(c.layer_[0].md_level, 3);
       EXPECT_EQ(c.layer_[0].me_level, 3);
       // The saved copy keeps the level 5 that the picture size gives; the cap of complexity 0
       // shows only in the layer in use.
       EXPECT_EQ(c.layer_saved_[0].md_level, 5);
     }},
    {"QoS 1, 640x480, two-core Intel: 4", 0, 2, "Intel(R) Core(TM) i5",
     [](EncParams* p) { Qos1(p, 640, 480, 2); },
     [](const hvqCEncodeConfig& c) {
       // The maker is recognised from the brand string. The next row writes it in capitals and
       // still gets the higher level that the other maker misses with the same four cores.
       EXPECT_EQ(c.intel_, 1);
       EXPECT_EQ(c.layer_[0].md_level, 4);
     }},
    {"QoS 1, 640x480, four-core Intel: 5", 0, 4, "Genuine INTEL processor",
     [](EncParams* p) { Qos1(p, 640, 480, 2); },
     [](const hvqCEncodeConfig& c) { EXPECT_EQ(c.layer_[0].md_level, 5); }},
    {"QoS 1, 640x480, four-core other maker: 4", 0, 4, "Some Other CPU",
     [](EncParams* p) { Qos1(p, 640, 480, 2); },
     [](const hvqCEncodeConfig& c) {
       EXPECT_EQ(c.intel_, 0);
       EXPECT_EQ(c.layer_[0].md_level, 4);
     }},
    {"two cores, 640x360: one slice", 0, 2, "", [](EncParams* p) { ValidParams(p, 0, 640, 360); },
     [](const hvqCEncodeConfig& c) {
       // A picture this small stays in one slice although two threads are available. The same
       // machine splits 1280x720 in two.
       EXPECT_EQ(c.layer_[0].slices.slice_num, 1);
       EXPECT_EQ(c.layer_[0].slices.thread_num, 2);
       EXPECT_EQ(c.layer_[0].slices.slice_mode, 0);
     }},
    {"two cores, 1280x720: two slices", 0, 2, "",
     [](EncParams* p) { ValidParams(p, 0, 1280, 720); },
     [](const hvqCEncodeConfig& c) {
       EXPECT_EQ(c.layer_[0].slices.slice_num, 2);
       EXPECT_EQ(c.layer_[0].slices.thread_num, 2);
       EXPECT_EQ(c.layer_[0].slices.slice_mode, 1);
     }},
    {"one core, 1280x720: one slice, one thread", 0, 1, "",
     [](EncParams* p) { ValidParams(p, 0, 1280, 720); },
     [](const hvqCEncodeConfig& c) {
       EXPECT_EQ(c.layer_[0].slices.slice_num, 1);
       EXPECT_EQ(c.layer_[0].slices.thread_num, 1);
     }},
    {"slice count given: capped by the thread count", 0, 2, "",
     [](EncParams* p) {
       ValidParams(p, 0, 1280, 720);
       p->l[0].slice_num = 6;
     },
     [](const hvqCEncodeConfig& c) {
       // The request for six slices is cut to the 4 in threads_, not to the two cores of the
       // machine.
       EXPECT_EQ(c.threads_, 4);
       EXPECT_EQ(c.layer_[0].slices.slice_num, 4);
     }},
    {"slice bytes", 0, 2, "",
     [](EncParams* p) {
       ValidParams(p, 0, 1280, 720);
       p->l[0].slice_bytes = 1100;
     },
     [](const hvqCEncodeConfig& c) {
       // The modes seen in these rows are 0 for a single slice, 1 for a slice count and 2 for a
       // byte limit.
       EXPECT_EQ(c.layer_[0].slices.slice_mode, 2);
       EXPECT_EQ(c.layer_[0].slices.max_slice_bytes, 1100);
     }},
    {"long-term references, two temporal layers at 30 Hz: interval 22", 0, 2, "",
     [](EncParams* p) {
       ValidParams(p, 0);
       p->l[0].temporal_layer_num = 2;
       p->l[0].long_term_ref_enabled = 1;
     },
     [](const hvqCEncodeConfig& c) {
       EXPECT_EQ(c.layer_[0].ltr_interval, 22);
       EXPECT_EQ(c.layer_[0].ltr_count_minus1, 2);  // min(3, 4 - 1) - 1
     }},
    {"screen layer under mode 2", 4, 2, "", [](EncParams* p) { ValidParams(p, 4, 1280, 720); },
     [](const hvqCEncodeConfig& c) {
       const auto& l = c.layer_[0];
       EXPECT_EQ(l.ltr_interval, 8);
       // Four references, less one, give three long-term ones; the second subtraction is there
       // because the field stores the count minus 1.
       EXPECT_EQ(l.ltr_count_minus1, 4 - 1 - 1);
       EXPECT_EQ(l.md_level, 5);
       EXPECT_EQ(l.mv_range, 1024);
       EXPECT_EQ(l.md_quality_b, 1);
       EXPECT_EQ(l.qmatrix, 1);
       EXPECT_EQ(l.idr_reencoding, 1);
       EXPECT_EQ(l.md_non_standard, 1);
       EXPECT_EQ(l.temporal_qp, 0);
       // The rate is stored with ten fractional bits, so 30 Hz becomes 30 x 1024 = 30720.
       EXPECT_EQ(l.temporal_rate_q10[0], 30 * 1024);
       EXPECT_EQ(c.seq_.content_detect, 1);
       EXPECT_EQ(c.seq_.detect_complx, 2);
       EXPECT_EQ(c.seq_.scroll_active, 1);
       EXPECT_EQ(c.seq_.color_convert, 1);
     }},
    {"device mode rate control", 0, 2, "", [](EncParams* p) { DeviceParams(p, 640, 480, 9); },
     [](const hvqCEncodeConfig& c) {
       const auto& l = c.layer_[0];
       EXPECT_EQ(l.max_qp_delta, 8);
       EXPECT_EQ(l.intra_qp_delta, 6);
       // Also with ten fractional bits: 1228 / 1024 is about 1.2.
       EXPECT_EQ(l.time_budget_q10, 1228);
       EXPECT_EQ(l.rc_flags, 2 | 1 | 8);
       EXPECT_EQ(l.level_idc, 31);
       EXPECT_EQ(l.device_mode, 1);
       EXPECT_EQ(c.seq_.spatial_denoise, 0);  // source level 1 under mode 0
     }},
};

TEST(EncDerivation, Table) {
  for (const DeriveRow& row : kDerive) {
    SCOPED_TRACE(row.name);
    // Lives for the whole iteration and is created before the configuration, so creation and
    // derivation both see the row's cores and brand. It ends before the next row sets its own.
    CoreOverride cores(row.cores, row.brand);
    auto cfg = MakeConfig(row.usage);
    EncParams p;
    row.edit(&p);
    Derive(cfg.get(), &p);
    row.check(*cfg);
  }
}

TEST(EncDerivation, SequenceScaleAndDenoise) {
  CoreOverride cores(2, "");
  auto cfg = MakeConfig(0);
  EncParams p;
  ValidParams(&p, 0, 640, 360);
  p.c.source_level = 0;
  ASSERT_EQ(cfg->SetParam(1, p.get()), 0u);
  // The picture is twice the layer's size, unlike in Derive, so that a scale other than 1 has to
  // be worked out.
  TestPicture pic(1280, 720);
  ASSERT_EQ(cfg->TakePicture(pic.get()), 0u);
  ASSERT_EQ(cfg->Reconfigure(), 0u);
  // The scale has 16 fractional bits: 640 / 1280 = 0.5, and 0.5 x 65536 = 32768.
  EXPECT_EQ(cfg->seq_.scale_q16, 32768);
  // 360 is not a multiple of 16, so 22.5 macroblock rows round up to 23 and 23 x 16 = 368 lines
  // are coded. The target height keeps the 360 that were asked for.
  EXPECT_EQ(cfg->seq_.coded_height, 368);
  EXPECT_EQ(cfg->seq_.target_height, 360);
  EXPECT_EQ(cfg->seq_.spatial_denoise, 1);
  EXPECT_EQ(cfg->layer_[0].src_width, 1280);
  EXPECT_EQ(cfg->layer_[0].coded_height, 368);
}

// ---- configuration file -------------------------------------------------------------------------

// Writes an ini with Python's configparser (interpolation off) and returns its path.
std::string WriteIni(const std::string& name, const std::string& sections) {
  const std::string script = tqn::test::tmp_path(name + ".py");
  const std::string ini = tqn::test::tmp_path(name + ".cfg");
  tqn::test::write_file(script,
                        "import configparser, sys\n"
                        "c = configparser.ConfigParser(interpolation=None)\n"
                        "c.read_dict(" + sections + ")\n"
                        "with open(sys.argv[1], 'w') as f:\n"
                        "    c.write(f)\n");
  // A failed run is only recorded here; the path is returned in any case, and the reading that
  // follows then works with whatever is there.
  EXPECT_EQ(tqn::test::sh("/usr/bin/python3 " + script + " " + ini), 0);
  return ini;
}

// Compares field by field, because the rate lists are pointers: two equal records point to
// different arrays, so the contents are compared and not the addresses.
void ExpectSameRecord(const hvqEncCommonParam& a, const hvqEncCommonParam& b) {
  EXPECT_EQ(a.source_frame_rate, b.source_frame_rate);
  EXPECT_EQ(a.max_frame_rate, b.max_frame_rate);
  EXPECT_EQ(a.connect_mode, b.connect_mode);
  EXPECT_EQ(a.source_level, b.source_level);
  EXPECT_EQ(a.source_flags, b.source_flags);
  EXPECT_EQ(a.preproc_level, b.preproc_level);
  // Has to be an ASSERT: the loop below indexes both records by this count, and with different
  // counts it would compare layers that one of them does not have.
  ASSERT_EQ(a.spatial_layer_num, b.spatial_layer_num);
  for (int i = 0; i < a.spatial_layer_num; ++i) {
    SCOPED_TRACE(i);
    const hvqEncSpatialParam &x = a.layers[i], &y = b.layers[i];
    EXPECT_EQ(x.target_width, y.target_width);
    EXPECT_EQ(x.target_height, y.target_height);
    EXPECT_EQ(x.frame_rate, y.frame_rate);
    EXPECT_EQ(x.codec_mode, y.codec_mode);
    EXPECT_EQ(x.profile_idx, y.profile_idx);
    EXPECT_EQ(x.level_idx, y.level_idx);
    EXPECT_EQ(x.temporal_layer_num, y.temporal_layer_num);
    for (int k = 0; k < x.temporal_layer_num; ++k) {
      EXPECT_EQ(x.temporal_rates[k], y.temporal_rates[k]) << k;
    }
    EXPECT_EQ(x.bitrate, y.bitrate);
    EXPECT_EQ(x.fixqp, y.fixqp);
    EXPECT_EQ(x.qos_level, y.qos_level);
    EXPECT_EQ(x.complexity_level, y.complexity_level);
    EXPECT_EQ(x.entropy_coding_mode, y.entropy_coding_mode);
    EXPECT_EQ(x.random_access.period, y.random_access.period);
    EXPECT_EQ(x.random_access.type, y.random_access.type);
    EXPECT_EQ(x.random_access.fixqp, y.random_access.fixqp);
    EXPECT_EQ(x.ref_frame_num, y.ref_frame_num);
    EXPECT_EQ(x.single_ref_used, y.single_ref_used);
    EXPECT_EQ(x.long_term_ref_enabled, y.long_term_ref_enabled);
    EXPECT_EQ(x.slice_bytes, y.slice_bytes);
    EXPECT_EQ(x.slice_num, y.slice_num);
  }
}

// Returns the sections of layer n as a piece of a dict literal; the comma at its end is legal in
// Python, so pieces can simply be appended. Symbolic names, a hexadecimal '0x10' and an octal
// '010' are used on purpose, so the reader has to handle each form.
std::string LayerSections(int n, int w, int h, float fps, const std::string& extra_temporal) {
  const std::string s = "'section_enc_spatial_" + std::to_string(n);
  return s + "': {'target_width': '" + std::to_string(w) + "', 'target_height': '" +
         std::to_string(h) + "', 'frame_rate': '" + std::to_string(fps) +
         "', 'codec_mode': 'CODEC_MODE_SOFTWARE', 'profile_idx': 'PROFILE_IDX_MAIN', "
         "'level_idx': '-1', 'temporal_layer_num': '2', 'bitrate': '1500000', 'fixqp': '-1', "
         "'qos_level': 'QOS_LEVEL_SMOOTH_BITRATES', 'complexity_level': "
         "'COMPLEXITY_LEVEL_MEDIUM', 'entropy_coding_mode': 'ENTROPY_CODE_CAVLC'}, " +
         s + "_temporal_0': {'frame_rate': '" + extra_temporal + "'}, " + s +
         "_temporal_1': {'frame_rate': '" + std::to_string(fps) + "'}, " + s +
         "_random_access': {'period': '0x10', 'type': '0', 'fixqp': '-1'}, " + s +
         "_reference_frame': {'ref_frame_num': '010', 'single_ref_used': '1', "
         "'long_term_ref_enabled': '0'}, " +
         s + "_slice_info': {'slice_bytes': '0', 'slice_num': '2'}, ";
}

// Builds by hand the layer that LayerSections describes in text. The two belong together: a value
// changed in one has to be changed in the other, or the comparison fails.
void FileLayer(EncParams* p, int i, int w, int h, float fps, float t0) {
  p->Layer(i, w, h, fps);
  hvqEncSpatialParam& l = p->l[i];
  l.profile_idx = 1;
  l.bitrate = 1500000;
  l.fixqp = -1;
  l.qos_level = 1;
  l.complexity_level = 1;
  l.entropy_coding_mode = 1;
  // The period is 16 because the file says '0x10'.
  l.random_access = {16, 0, -1};
  l.ref_frame_num = 8;  // "010" is octal
  l.single_ref_used = 1;
  l.slice_num = 2;
  p->SetRates(i, {t0, fps});
}

TEST(EncConfigFile, OneAndThreeLayersMatchTheRecord) {
  for (int layers : {1, 3}) {
    SCOPED_TRACE(layers);
    const int sizes[3][2] = {{320, 240}, {640, 480}, {1280, 720}};
    std::string dict =
        "{'section_basic': {'source_width': '1280', 'source_height': '720', "
        "'source_frame_rate': '25'}, 'section_enc_common': {'connect_mode': "
        "'CONNECT_POINT_TO_MULTIPOINT', 'source_level': 'SOURCE_LEVEL_HIGH_QUALITY', "
        "'preproc_level': 'PROC_LEVEL_HIGH_QUALITY', 'spatial_layer_num': '" +
        std::to_string(layers) + "'}, ";
    EncParams want;
    // The file names only a source rate; the reader is expected to use it for the maximum rate
    // too.
    want.c.source_frame_rate = want.c.max_frame_rate = 25;
    want.c.connect_mode = 3;
    want.c.source_level = 1;
    want.c.preproc_level = 2;
    want.c.spatial_layer_num = layers;
    // A single layer takes the last size, 1280x720, which equals the source size in the file;
    // three layers take all sizes in ascending order.
    const int first = layers == 1 ? 2 : 0;
    for (int i = 0; i < layers; ++i) {
      const int w = sizes[first + i][0], h = sizes[first + i][1];
      dict += LayerSections(i, w, h, 25, "12.5");
      FileLayer(&want, i, w, h, 25, 12.5f);
    }
    dict += "}";
    const std::string ini = WriteIni("enc" + std::to_string(layers), dict);

    EncParams got;
    hvqEncCommonParam* rec = got.get();
    // The reader stores temporal rates through these pointers, so each layer needs its array
    // attached before the call. The loop covers all five layers, since the count is known only
    // after reading.
    for (int i = 0; i < 5; ++i) got.l[i].temporal_rates = got.rates[i];
    ns_avc::hvqCEncoderWrapper* enc = ns_avc::hvqCEncoderWrapper::Create(2);
    ASSERT_NE(enc, nullptr);
    // Option 5 takes the path as its input and the address of the record pointer as its output.
    // Going through the wrapper also checks the way a caller reaches the reader.
    EXPECT_EQ(enc->SetOption(5, const_cast<char*>(ini.c_str()), &rec), 0u);
    // The record and its rate arrays belong to got, so they can still be compared after the
    // encoder is gone.
    delete enc;
    ExpectSameRecord(*rec, *want.get());

    // The record read from the file is accepted as the built one is.
    auto a = MakeConfig(2);
    auto b = MakeConfig(2);
    EXPECT_EQ(a->SetParam(1, rec), b->SetParam(1, want.get()));
  }
}

// With no layer section the reader makes up one layer from the basic section: its size is the
// source size, 800x600, and its rate the default source rate of 30.
TEST(EncConfigFile, MissingLayerSectionGivesTheDefaults) {
  const std::string ini = WriteIni(
      "basic", "{'section_basic': {'source_width': '800', 'source_height': '600'}}");
  EncParams got;
  hvqEncCommonParam* rec = got.get();
  for (int i = 0; i < 5; ++i) got.l[i].temporal_rates = got.rates[i];
  hvqCEncodeConfig::ReadConfigFile(ini.c_str(), rec);
  EXPECT_EQ(rec->spatial_layer_num, 1);
  EXPECT_EQ(rec->source_frame_rate, 30.0f);
  EXPECT_EQ(rec->connect_mode, 3);
  const hvqEncSpatialParam& l = rec->layers[0];
  EXPECT_EQ(l.target_width, 800);
  EXPECT_EQ(l.target_height, 600);
  EXPECT_EQ(l.frame_rate, 30.0f);
  EXPECT_EQ(l.profile_idx, 2);
  EXPECT_EQ(l.level_idx, -1);
  EXPECT_EQ(l.fixqp, 24);
  EXPECT_EQ(l.qos_level, 2);
  EXPECT_EQ(l.complexity_level, 2);
  EXPECT_EQ(l.entropy_coding_mode, 0);
  EXPECT_EQ(l.random_access.period, 320);
  EXPECT_EQ(l.ref_frame_num, 16);

  // A missing file: the defaults, and the option still answers 0.
  EncParams none;
  hvqEncCommonParam* rec2 = none.get();
  for (int i = 0; i < 5; ++i) none.l[i].temporal_rates = none.rates[i];
  ns_avc::hvqCEncoderWrapper* enc = ns_avc::hvqCEncoderWrapper::Create(0);
  const std::string missing = tqn::test::tmp_path("no-such.cfg");
  EXPECT_EQ(enc->SetOption(5, const_cast<char*>(missing.c_str()), &rec2), 0u);
  delete enc;
  EXPECT_EQ(rec2->layers[0].ref_frame_num, 16);
  // Without a file there is no source size to take over, so the width stays 0 while the other
  // defaults are filled in.
  EXPECT_EQ(rec2->layers[0].target_width, 0);
}

// ---- per-frame control on the test clock --------------------------------------------------------

// Pictures every 1/30 s: picture k at the start tick plus round(k * 1000 / 30) ms.
struct Clocked {
  plat::clock::fake_clock clock;
  uint64_t start = 1000;
  // Adding 15 before dividing by 30 rounds to the nearest millisecond: pictures 1, 2 and 3 come
  // 33, 67 and 100 ms after the start.
  void At(int k) { clock.set_tick_ms(start + (static_cast<uint64_t>(k) * 1000 + 15) / 30); }
};

// One full cycle in the order the configuration needs. KeepAlive comes last, so a repeat it
// requests is served in the next call. In these tests the result is 2 for an IDR picture, 0 for a
// P picture, 4 for a repeat and -1 when the layer skips the picture.
int Picture(hvqCEncodeConfig* cfg, LayerDriver* d, TestPicture* pic) {
  EXPECT_EQ(cfg->TakePicture(pic->get()), 0u);
  EXPECT_EQ(cfg->Reconfigure(), 0u);
  const int type = d->Step();
  cfg->EndEncode();
  cfg->KeepAlive();
  return type;
}

TEST(EncFrameControl, TenHertzLayerCodesEveryThirdPictureAndReanchorsAfter60) {
  Clocked t;
  auto cfg = MakeConfig(0);
  EncParams p;
  ValidParams(&p, 0);
  p.l[0].frame_rate = 10;
  ASSERT_EQ(cfg->SetParam(1, p.get()), 0u);
  TestPicture pic(640, 480);
  LayerDriver d{cfg.get()};
  int coded = 0;
  for (int k = 0; k <= 180; ++k) {
    t.At(k);
    const int type = Picture(cfg.get(), &d, &pic);
    EXPECT_EQ(type >= 0, k % 3 == 0) << k;
    coded += type >= 0;
  }
  // Pictures 0, 3, 6 up to 180 are coded, which makes 180 / 3 + 1 = 61.
  EXPECT_EQ(coded, 61);
  EXPECT_EQ(cfg->sched_[0].anchor, 0u);  // the 61st coded frame cleared it
  // By the old rhythm the next coded picture would be 183. Coding 181 at once shows that the
  // schedule starts again from the picture at hand.
  t.At(181);
  EXPECT_GE(Picture(cfg.get(), &d, &pic), 0);  // re-anchored: coded at once
  // The anchor is in microseconds: picture 181 comes at 181000 / 30 = 6033 ms after the start,
  // which gives (1000 + 6033) x 1000.
  EXPECT_EQ(cfg->sched_[0].anchor, (t.start + 6033) * 1000);
}

TEST(EncFrameControl, TwentyFourHertzLayerSkipsTheFifthPicture) {
  Clocked t;
  auto cfg = MakeConfig(0);
  EncParams p;
  ValidParams(&p, 0);
  p.l[0].frame_rate = 24;
  ASSERT_EQ(cfg->SetParam(1, p.get()), 0u);
  TestPicture pic(640, 480);
  LayerDriver d{cfg.get()};
  // Pictures 0 to 4 supply five layer frames. The sixth is due at 5 / 24 s = 208 ms; picture 5 at
  // 167 ms is 41 ms early and is skipped, picture 6 at 200 ms is only 8 ms early and is coded.
  const bool want[7] = {true, true, true, true, true, false, true};
  for (int k = 0; k < 7; ++k) {
    t.At(k);
    EXPECT_EQ(Picture(cfg.get(), &d, &pic) >= 0, want[k]) << k;
  }
}

TEST(EncFrameControl, ScreenLayerWithoutRegionsIsSkippedUntilTheKeepAliveRepeat) {
  Clocked t;
  auto cfg = MakeConfig(4);
  EncParams p;
  ValidParams(&p, 4);
  ASSERT_EQ(cfg->SetParam(1, p.get()), 0u);
  TestPicture pic(640, 480);
  LayerDriver d{cfg.get()};
  pic.Regions(1);
  t.At(0);
  EXPECT_EQ(Picture(cfg.get(), &d, &pic), 2);
  pic.Regions(0);
  // Declared outside the loop because its final value, 30, is the time of the next check.
  int k = 1;
  for (; k < 30; ++k) {
    t.At(k);
    EXPECT_EQ(Picture(cfg.get(), &d, &pic), -1) << k;
    EXPECT_EQ(cfg->sched_[0].repeat_requested, 0) << k;
  }
  t.At(k);  // 1 s after the base-layer frame
  // The picture that completes the second is itself still skipped; it only raises the request,
  // since KeepAlive runs at the end of the cycle.
  EXPECT_EQ(Picture(cfg.get(), &d, &pic), -1);
  EXPECT_EQ(cfg->sched_[0].repeat_requested, 1);
  t.At(++k);
  EXPECT_EQ(Picture(cfg.get(), &d, &pic), 4);  // the repeat picture
  EXPECT_EQ(cfg->sched_[0].repeat_requested, 0);
}

TEST(EncFrameControl, RandomAccessPeriodGivesAnIdrOrADueMark) {
  for (uint8_t type : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(type));
    Clocked t;
    // Type 1 needs the screen usage, because a camera with an I-picture random access is refused.
    const uint32_t usage = type == 0 ? 0 : 4;
    auto cfg = MakeConfig(usage);
    EncParams p;
    ValidParams(&p, usage);
    p.l[0].random_access.period = 320;
    p.l[0].random_access.type = type;
    ASSERT_EQ(cfg->SetParam(1, p.get()), 0u);
    TestPicture pic(640, 480);
    // A screen picture without changed regions would be skipped, and the loop below expects a P
    // picture every time.
    pic.Regions(usage == 4 ? 1 : 0);
    LayerDriver d{cfg.get()};
    // The period counts seconds: 320 s at 30 pictures per second puts the next random access at
    // picture 9600.
    const int last = 320 * 30;
    for (int k = 0; k < last; ++k) {
      t.At(k);
      const int ft = Picture(cfg.get(), &d, &pic);
      ASSERT_EQ(ft, k == 0 ? 2 : 0) << k;
    }
    t.At(last);
    const int ft = Picture(cfg.get(), &d, &pic);
    if (type == 0) {
      EXPECT_EQ(ft, 2);
    } else {
      EXPECT_EQ(ft, 0);
      // With type 1 the picture is still coded as P; the schedule only notes that a key picture is
      // due.
      EXPECT_EQ(cfg->sched_[0].key_due, 2);
    }
  }
}

TEST(EncFrameControl, MovieRepeatOnTheTopTemporalLayer) {
  Clocked t;
  auto cfg = MakeConfig(2);
  EncParams p;
  ValidParams(&p, 2);
  // Two temporal layers alternate between positions 0 and 1. A picture without regions becomes a
  // repeat only at position 1, while position 0 still codes a P picture for the base layer.
  p.l[0].temporal_layer_num = 2;
  ASSERT_EQ(cfg->SetParam(1, p.get()), 0u);
  TestPicture pic(640, 480);
  LayerDriver d{cfg.get()};
  t.At(0);
  EXPECT_EQ(Picture(cfg.get(), &d, &pic), 2);  // pattern position 0 after the IDR: tid 0 next
  t.At(1);
  EXPECT_EQ(Picture(cfg.get(), &d, &pic), 4);  // position 1: top temporal layer, no regions
  EXPECT_EQ(d.last_tid, 1);
  t.At(2);
  EXPECT_EQ(Picture(cfg.get(), &d, &pic), 0);  // position 0 again: base layer codes a P
  pic.Regions(1);
  t.At(3);
  EXPECT_EQ(Picture(cfg.get(), &d, &pic), 0);  // regions reported: no repeat
}

// Applies the request types to the same list of long-term references: type 2 and type 20 for
// recovery, type 3 for recovery by frame number and type 4 for a key frame.
TEST(EncFrameControl, RecoveryAndKeyFrameRequests) {
  auto cfg = MakeConfig(0);
  EncParams p;
  ValidParams(&p, 0);
  p.l[0].long_term_ref_enabled = 1;
  ASSERT_EQ(cfg->SetParam(1, p.get()), 0u);
  TestPicture pic(640, 480);
  ASSERT_EQ(cfg->TakePicture(pic.get()), 0u);
  ASSERT_EQ(cfg->Reconfigure(), 0u);
  // Each entry starts with its frame number and temporal layer. Frame 20 belongs to temporal layer
  // 1, so only 10 and 30 count as base-layer references.
  ns_avc::hvqEncLtrEntry list[3] = {{10, 0, 0}, {20, 1, 0}, {30, 0, 0}};
  auto& l = cfg->layer_[0];
  // No picture has been encoded, so the test fills in by hand the list and the last frame number
  // that requests are checked against.
  l.ltr_list = list;
  l.ltr_list_count = 3;
  cfg->sched_[0].last_frame_id = 40;

  int32_t two[3] = {0, 0, 25};
  ASSERT_EQ(cfg->SetParam(2, two), 0u);
  EXPECT_EQ(l.recovery_tid, 1);
  EXPECT_EQ(l.recovery_frame_num, 25);
  // Frame 20 does come before 25 but is not in the base layer, so the choice falls back to frame
  // 10 at index 0.
  EXPECT_EQ(l.ltr_ref_index, 0);  // 30 is after 25
  EXPECT_EQ(cfg->sched_[0].recovery_requested, 1);
  // Requests stay set until they are cleared; without this the checks after the next call could
  // pass on leftovers.
  cfg->ClearRequests(0);

  int32_t twenty[1] = {0};
  ASSERT_EQ(cfg->SetParam(20, twenty), 0u);
  EXPECT_EQ(l.recovery_tid, 1);
  EXPECT_EQ(l.ltr_ref_index, 2);       // the newest base-layer entry
  EXPECT_EQ(l.recovery_frame_num, 2);  // its index
  cfg->ClearRequests(0);

  int32_t three[2] = {0, 30};
  ASSERT_EQ(cfg->SetParam(3, three), 0u);  // camera usage: a key frame
  EXPECT_EQ(cfg->sched_[0].key_requested, 1);
  EXPECT_EQ(cfg->sched_[0].recovery_requested, 0);
  EXPECT_EQ(l.recovery_by_frame, 0);

  // Screen usage: recovery by frame number.
  auto sc = MakeConfig(4);
  EncParams s;
  ValidParams(&s, 4);
  ASSERT_EQ(sc->SetParam(1, s.get()), 0u);
  ASSERT_EQ(sc->TakePicture(pic.get()), 0u);
  ASSERT_EQ(sc->Reconfigure(), 0u);
  sc->layer_[0].ltr_list = list;
  sc->layer_[0].ltr_list_count = 3;
  sc->sched_[0].last_frame_id = 40;
  int32_t frame30[2] = {0, 30};
  ASSERT_EQ(sc->SetParam(3, frame30), 0u);
  EXPECT_EQ(sc->layer_[0].recovery_by_frame, 1);
  EXPECT_EQ(sc->layer_[0].recovery_frame, 30);
  // Index 2 is the entry that holds frame 30. The same request made a key frame in the camera
  // configuration above.
  EXPECT_EQ(sc->layer_[0].ltr_ref_index, 2);
  EXPECT_EQ(sc->sched_[0].recovery_requested, 1);

  // Key frames under connect mode 0 variant 4 raise the intra QP: 2 x min(count, 3).
  auto dev = MakeConfig(0);
  EncParams d;
  DeviceParams(&d, 640, 480, 9);
  // Set after DeviceParams, which chooses the connect mode itself; the value keeps mode 0 and adds
  // variant 4.
  d.c.connect_mode = 0x4000;
  ASSERT_EQ(dev->SetParam(1, d.get()), 0u);
  // The count of 5 shows the cap: 2 x min(5, 3) = 6, and not 10.
  for (auto [count, delta] : {std::pair{1, 2}, {2, 4}, {5, 6}}) {
    int32_t four[2] = {0, count};
    ASSERT_EQ(dev->SetParam(4, four), 0u);
    EXPECT_EQ(dev->layer_[0].intra_extra_qp_delta, delta);
    EXPECT_EQ(dev->sched_[0].key_requested, 1);
  }
  // The same type of request outside variant 4 must leave the QP alone, whatever its count.
  int32_t four[2] = {0, 3};
  ASSERT_EQ(cfg->SetParam(4, four), 0u);
  EXPECT_EQ(cfg->layer_[0].intra_extra_qp_delta, 0);
}

TEST(EncFrameControl, SlotsOfTheMultipointLadder) {
  auto cfg = MakeConfig(0);
  EncParams p;
  ValidParams(&p, 0);
  Multipoint(&p, {{320, 240}, {640, 480}, {1280, 720}});
  ASSERT_EQ(cfg->SetParam(1, p.get()), 0u);
  TestPicture pic(1280, 720);
  ASSERT_EQ(cfg->TakePicture(pic.get()), 0u);
  ASSERT_EQ(cfg->Reconfigure(), 0u);
  EXPECT_EQ(cfg->pending_, 1u);
  // The three layers take slots 1 to 3. Slots 0 and 4 stay at state 0.
  const uint8_t first[5] = {0, 2, 2, 2, 0};
  for (int s = 0; s < 5; ++s) EXPECT_EQ(cfg->slots_[s].state, first[s]) << s;
  // Closes the first encode, so the second record is compared with a ladder that has been applied.
  cfg->EndEncode();
  EncParams q;
  ValidParams(&q, 0);
  // Drops the middle layer, so 1280x720 moves from layer 2 to layer 1 while it keeps slot 3. Slots
  // go with the picture size, layers with the position in the record.
  Multipoint(&q, {{320, 240}, {1280, 720}});
  ASSERT_EQ(cfg->SetParam(1, q.get()), 0u);
  ASSERT_EQ(cfg->TakePicture(pic.get()), 0u);
  ASSERT_EQ(cfg->Reconfigure(), 0u);
  EXPECT_EQ(cfg->pending_, 0u);
  EXPECT_EQ(cfg->slots_[1].state, ns_avc::kSlotUnchanged);
  EXPECT_EQ(cfg->slots_[2].state, ns_avc::kSlotRemoved);  // the walk passed over 640x480
  EXPECT_EQ(cfg->slots_[2].in_use, 0);
  // The slot's size did not change. It counts as resized because the comparison is made by layer
  // index, and layer 1 was 640x480 before.
  EXPECT_EQ(cfg->slots_[3].state, ns_avc::kSlotResized);  // layer 1 against applied 640x480
  EXPECT_EQ(cfg->slots_[3].layer, 1);
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

TEST(EncFrameControl, SyntheticClockCountsFramesInsteadOfTime) {
  plat::clock::fake_clock clock;  // never moved: the expert switch's clock counts pictures
  auto cfg = MakeConfig(0);
  // Has to be set before the first SetParam, because the choice of clock affects the checks and
  // the schedule from then on.
  cfg->expert_ = 1;
  EncParams p;
  ValidParams(&p, 0);
  p.l[0].frame_rate = 10;
  ASSERT_EQ(cfg->SetParam(1, p.get()), 0u);
  TestPicture pic(640, 480);
  LayerDriver d{cfg.get()};
  // Whatever the expert switch prints during the run is caught and dropped, so it does not clutter
  // the test output.
  testing::internal::CaptureStdout();
  for (int k = 0; k < 70; ++k) {
    // The wall clock stands still, yet every third picture is coded as for a 10 Hz layer fed at 30
    // Hz, so time has to come from the picture count.
    EXPECT_EQ(Picture(cfg.get(), &d, &pic) >= 0, k % 3 == 0) << k;
  }
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(cfg->layer_[0].rc_flags & 4, 4);
}

TEST(EncFrameControl, MacroblockInformationAttachesForOneEncode) {
  auto cfg = MakeConfig(0);
  EncParams p;
  ValidParams(&p, 0);
  Recording(&p);
  ASSERT_EQ(cfg->SetParam(1, p.get()), 0u);
  int32_t record[4] = {};
  // Option 2 attaches the slot and has to come first: option 3 only adds to an attached slot, as
  // the refusal at the end of the test shows.
  ASSERT_EQ(cfg->SetOption(2, record, nullptr), 0u);
  ASSERT_NE(cfg->mb_slot_, nullptr);
  uintptr_t secondary[3] = {1, 2, 3};
  ASSERT_EQ(cfg->SetOption(3, secondary, nullptr), 0u);
  // The slot keeps the caller's pointer and not a copy, so the array has to live until the encode
  // ends.
  EXPECT_EQ(cfg->mb_slot_->secondary, secondary);
  // Attached: a recording record is refused, the reference count must be 3..11.
  EXPECT_EQ(Kind(cfg->SetParam(1, p.get())), 0xfff5u);
  TestPicture pic(640, 480);
  // Set before TakePicture, which carries the rotation into the slot; Reconfigure then passes it
  // on to the sequence.
  pic.info.rotation = 1;
  ASSERT_EQ(cfg->TakePicture(pic.get()), 0u);
  EXPECT_EQ(cfg->mb_slot_->rotation, 1u);
  ASSERT_EQ(cfg->Reconfigure(), 0u);
  EXPECT_EQ(cfg->layer_[0].md_level, 1);  // QoS 2 with macroblock information
  EXPECT_EQ(cfg->seq_.rotate, 1);
  ASSERT_EQ(cfg->UpdateMbInfo(), 0u);
  // 640 / 16 = 40 and 480 / 16 = 30 macroblocks, 1200 in total.
  EXPECT_EQ(cfg->mb_slot_->mb_width, 40);
  EXPECT_EQ(cfg->mb_slot_->mb_height, 30);
  EXPECT_EQ(cfg->helper_->target()->mb_count, 1200u);
  cfg->EndEncode();
  // EndEncode detaches the slot, so the information holds for one encode and has to be attached
  // again for the next.
  EXPECT_EQ(cfg->mb_slot_, nullptr);
  EXPECT_EQ(Kind(cfg->SetOption(3, secondary, nullptr)), 0xfff5u);
}

TEST(EncoderDump, PictureAndBytesFiles) {
  uint8_t y[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8}, u[2] = {9, 10}, v[2] = {11, 12};
  hvqVideoPicture pic{};
  pic.plane[0] = y;
  pic.plane[1] = u;
  pic.plane[2] = v;
  pic.width = 4;
  pic.height = 2;
  pic.regionWidth = 4;
  pic.regionHeight = 2;
  // Each stride equals the width of its plane, so the file is expected to hold the 8 + 2 + 2
  // samples back to back, Y, then U, then V.
  pic.stride[0] = 4;
  pic.stride[1] = pic.stride[2] = 2;
  pic.format = 1280;
  const std::string a = tqn::test::tmp_path("dump.yuv");
  // Both dump functions return nonzero on success and 0 when the file cannot be opened, the
  // reverse of the result codes used elsewhere in these tests.
  EXPECT_NE(ns_avc::WritePictureFile(a.c_str(), &pic), 0);
  EXPECT_EQ(tqn::test::read_file(a), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12));
  EXPECT_EQ(ns_avc::WritePictureFile(tqn::test::tmp_path("no/such/dir/x").c_str(), &pic), 0);
  uint8_t bytes[3] = {0, 1, 2};
  ns_util::hvqBufferDesc buffer{bytes, 0, 3};
  const std::string b = tqn::test::tmp_path("dump.bin");
  EXPECT_NE(ns_avc::WriteBytesFile(&buffer, b.c_str()), 0);
  // The length is passed explicitly because the data starts with a zero byte, at which a plain C
  // string would end.
  EXPECT_EQ(tqn::test::read_file(b), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(ns_avc::WriteBytesFile(&buffer, tqn::test::tmp_path("no/such/dir/y").c_str()), 0);
}

TEST(EncoderDump, TimerCheckInterval) {
  // Created before the timer, so that the timer's starting point already comes from the fake
  // clock.
  plat::clock::fake_clock clock;
  ns_util::hvqCTimer timer;
  clock.advance_ms(100);
  EXPECT_EQ(timer.CheckInterval(100), 0);  // exactly 100 ms: not more
  clock.advance_ms(101);
  EXPECT_EQ(timer.CheckInterval(100), 1);
  // No time has passed since the restart, and 0 is not more than 0: the comparison stays strict
  // for an interval of zero as well.
  EXPECT_EQ(timer.CheckInterval(0), 0);  // restarted by the previous call
}

}  // namespace
}  // namespace codec_test
