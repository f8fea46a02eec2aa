// The encoder core over a clip for what only a whole run shows: rate control reaching its bit
// rate on the fake clock, skip requests and the raised minimum QP when the target is far too
// low, and no heap allocation per frame once the first GOP is coded.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codec/encoder/rate_control.h"
#include "codec/tests/enc_core_clip.h"
#include "platform/clock/clock.h"
#include "tools/testing/alloc_count.h"

namespace codec_test {
namespace {

using namespace ns_avc;

constexpr int kW = 640, kH = 360, kFps = 30;

// The camera-like clip of the rate-control runs: two seconds, played back and forth.
const std::vector<uint8_t>& RcClip() {
  static const std::vector<uint8_t> clip = MakeClip(Clip::kPlasma, kW, kH, 60, kFps);
  return clip;
}

hvqEncLayerConfig RcLayer(int mode, int bitrate) {
  hvqEncLayerConfig cfg;
  EXPECT_TRUE(DeriveLayer(0, kW, kH, -1, bitrate, &cfg));
  cfg.rc_mode = mode;
  cfg.rc_flags = 0;  // the system clock (the fake one), no skips
  cfg.wp = cfg.wp_copy = 0;
  cfg.bgd_ltr = 0;
  cfg.sequence_start = 1;
  return cfg;
}

class EncCoreRateControl : public ::testing::TestWithParam<int> {};

// Ten seconds at 500 kbit/s with an IDR picture every two seconds: the whole run within 10 %
// of the target, every two-second window after the first within 25 %.
TEST_P(EncCoreRateControl, MeetsTheBitRateOverTenSeconds) {
  const int target = 500000;
  plat::clock::fake_clock clock;
  ClipCore run(RcLayer(GetParam(), target), &RcClip(), kW, kH);
  run.KeepNothing();
  ASSERT_TRUE(run.Init(false));
  std::vector<int64_t> bits;
  for (int f = 0; f < 10 * kFps; ++f) {
    ASSERT_EQ(run.Frame(f % (2 * kFps) == 0 ? 2 : 0), 0u) << "frame " << f;
    bits.push_back(int64_t{run.frame_bytes()} * 8);
    clock.advance_us(1000000 / kFps + (f % 3 == 2 ? 1 : 0));  // 1/30 s, kept exact every third frame
  }
  int64_t total = 0;
  for (int64_t b : bits) total += b;
  EXPECT_NEAR(static_cast<double>(total), 10.0 * target, 0.10 * 10.0 * target);
  for (int w = 1; w < 5; ++w) {
    int64_t window = 0;
    for (int f = w * 2 * kFps; f < (w + 1) * 2 * kFps; ++f) window += bits[f];
    EXPECT_NEAR(static_cast<double>(window), 2.0 * target, 0.25 * 2.0 * target) << "window " << w;
  }
}

// With skips allowed and a target far below what the clip needs, the rate control asks for
// skipped frames and raises its minimum QP.
TEST_P(EncCoreRateControl, SkipsAndARaisedFloorBelowWhatTheClipNeeds) {
  plat::clock::fake_clock clock;
  hvqEncLayerConfig cfg = RcLayer(GetParam(), 30000);
  cfg.rc_flags = 1;
  // Skips are granted only at an average QP of 36 or more: the derivation's ceiling of 36 for
  // this usage would leave that to chance, the device derivation's +8 does not.
  cfg.max_qp_delta = 8;
  ClipCore run(cfg, &RcClip(), kW, kH);
  run.KeepNothing();
  ASSERT_TRUE(run.Init(false));
  ASSERT_EQ(run.Frame(2), 0u);
  const int floor = run.core().rate_control()->GetQpLimits()[kLimitMinQp];
  int skips_asked = 0, highest_floor = floor;
  for (int f = 1; f < 40; ++f) {
    clock.advance_us(1000000 / kFps);
    if (run.config().rc_skip_count > 0) {
      // What the session does: the frame is not coded.
      ++skips_asked;
      --run.config().rc_skip_count;
      continue;
    }
    ASSERT_EQ(run.Frame(0), 0u) << "frame " << f;
    highest_floor = std::max<int>(highest_floor, run.core().rate_control()->GetQpLimits()[kLimitMinQp]);
  }
  EXPECT_GT(skips_asked, 0);
  EXPECT_GT(highest_floor, floor);
}

INSTANTIATE_TEST_SUITE_P(Modes, EncCoreRateControl, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return "mode" + std::to_string(i.param); });

// After the first GOP no frame allocates: the pools, lists, slice buffers, side arrays and the
// worker pool are sized by Init and the first pictures.
TEST(EncCoreAllocation, NothingIsAllocatedPerFrameAfterTheFirstGop) {
  struct Row {
    const char* name;
    int cabac, slices, bytes, qp, layers;
  } rows[] = {{"cabac_4_slices", 1, 4, 0, 26, 1}, {"cavlc_byte_limit_rc", 0, 2, 600, -1, 1},
              {"cabac_layers3", 1, 1, 0, 28, 3}};
  const std::vector<uint8_t> clip = MakeClip(Clip::kPlasma, 176, 144, 24);
  tqn::test::allocation_count allocations;
  ASSERT_TRUE(allocations.sees_allocations());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    hvqEncLayerConfig cfg;
    ASSERT_TRUE(DeriveLayer(0, 176, 144, row.qp, 300000, &cfg));
    cfg.profile_idc = 100;
    cfg.cavlc = row.cabac ? 0 : 1;
    cfg.wp = cfg.wp_copy = 0;
    cfg.bgd_ltr = 0;
    cfg.aq = 1;
    cfg.bgd = 1;
    cfg.sequence_start = 1;
    cfg.temporal_layers = row.layers;
    cfg.num_ref_frames = std::max(cfg.num_ref_frames, 2);
    cfg.slices.slice_num = cfg.slices.thread_num = row.slices;
    cfg.slices.slice_mode = row.bytes > 0 ? 2 : 1;
    cfg.slices.max_slice_bytes = row.bytes;
    ClipCore run(cfg, &clip, 176, 144);
    run.KeepNothing();
    ASSERT_TRUE(run.Init(true));  // the reconstruction copied out too
    static const int three[] = {0, 2, 1, 2};
    for (int f = 0; f < 24; ++f) {
      const bool measured = f >= 8;
      if (measured) allocations.start();
      const hvq::Result r = run.Frame(f % 8 == 0 ? 2 : 0, row.layers == 3 ? three[f % 4] : 0);
      const long made = measured ? allocations.stop() : 0;
      ASSERT_EQ(r, 0u) << "frame " << f;
      EXPECT_EQ(made, 0) << "frame " << f;
    }
  }
}

}  // namespace
}  // namespace codec_test
