// Mode A from end to end on generated 1280 x 720 clips over a green and a blue screen: each
// frame's classification, key analysis and threshold table decide the alpha of every pixel, and
// the alpha recovered from two objects in lockstep (over black and over white) is measured
// against the scene's truth. Clips start from the screen's colour (set parameter 1, mode A
// given) and from their first frame (type 3, and type 2 with the seed on the screen), the
// start types' objects side by side over one drawing of the clip. The figures are printed for
// the record; a clip fails only below floors that a broken stage misses by far. Also here: a
// frame without a background region composed with the kept table, and identical frames over
// runs, worker counts and kernel flag words.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/util/cpu.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/tests/bg_test_objects.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/tests/vpp_scenes.h"

namespace ns_vpp {
namespace {

using vpp_test::Backdrop;
using vpp_test::Pic;
using vpp_test::SceneSpec;

// Key tolerance 20, luma limits 24; bits 25 and 24: mode A chosen by the caller.
constexpr uint32_t kModeAFlags = 20u | (24u << 8) | (24u << 16) | (1u << 25) | (1u << 24);

using bg_test::KernelFlagWords;
using bg_test::MakeObject;

// Starts an object: type 1 from the screen's colour, 2 from the seed point (x, y) of the first
// frame, 3 automatically from the first frame.
void Start(hvqCBackgroundExtraction* e, const vpp_test::SceneGenerator& gen, const vpp_test::SceneFrame& first,
           int type, int x = 0, int y = 0) {
  if (type == 1) {
    hvqBgKeyColor kc{};
    kc.uFlags = kModeAFlags;
    gen.KeyColour(kc.u8Rgb);
    ASSERT_EQ(e->SetParam(1, &kc), 0);
    return;
  }
  Pic ref(RGBP, first.width, first.height);
  for (int k = 0; k < 3; ++k) ref.Load(k, first.rgb[k].data());
  hvqBgSeedInfo seed{};
  seed.iX = x;
  seed.iY = y;
  ref.rec.paramBlock = &seed;
  ref.rec.paramBlockSize = sizeof(hvqBgSeedInfo);
  ASSERT_EQ(e->SetParam(type, &ref.rec), 0);
}

struct ClipResult {
  std::vector<double> iou, err, band;  // per frame after the fifth
  double flicker = 0;                  // mean share of mask pixels changing between frames
  double src_excess = 0, out_excess = 0;  // key-channel excess inside the truth edge
  int mode_a = 0;
};

// The key channel's excess over the other two: green for a green screen, blue for a blue one.
double KeyExcess(const std::vector<uint8_t> rgb[3], const std::vector<uint8_t>& where, int key_ch) {
  int64_t sum = 0, n = 0;
  for (size_t i = 0; i < where.size(); ++i) {
    if (!where[i]) continue;
    int other = 0;
    for (int k = 0; k < 3; ++k) {
      if (k != key_ch) other = std::max(other, int{rgb[k][i]});
    }
    sum += std::max(0, int{rgb[key_ch][i]} - other);
    ++n;
  }
  return n == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(n);
}

// Runs a clip through two objects in lockstep (over black and over white) per start type and
// measures each pair; the types' pairs share the clip's frames, which are drawn once. A type 2
// start is seeded at (seed_x, seed_y).
std::vector<ClipResult> RunClips(const SceneSpec& spec, const std::vector<int>& start_types, int seed_x = 0,
                                 int seed_y = 0) {
  vpp_test::SceneGenerator gen(spec);
  const int w = spec.width, h = spec.height;
  const int key_ch = spec.backdrop == Backdrop::kBlueScreen ? 2 : 1;
  const size_t types = start_types.size();
  vpp_test::SceneFrame f;
  gen.Render(0, &f);
  std::vector<std::array<std::unique_ptr<hvqCBackgroundExtraction>, 2>> e(types);
  std::vector<ClipResult> r(types);
  for (size_t t = 0; t < types; ++t) {
    for (int k = 0; k < 2; ++k) {
      e[t][k] = MakeObject();
      Start(e[t][k].get(), gen, f, start_types[t], seed_x, seed_y);
      auto repl = vpp_test::SceneReplacement(k, w, h);
      EXPECT_EQ(e[t][k]->SetParam(0, &repl->rec), 0);
    }
    r[t].mode_a = e[t][0]->mode_a();
  }
  std::vector<std::vector<uint8_t>> last_mask(types);
  std::vector<int> pairs(types, 0), spill_frames(types, 0);
  for (int i = 0; i < spec.frames; ++i) {
    gen.Render(i, &f);
    auto src = vpp_test::ScenePicture(f, I420);
    const std::vector<uint8_t> truth_band = i <= 4 ? std::vector<uint8_t>() : vpp_test::EdgeBand(f.mask, w, h, 4);
    const bool spill_frame = i > 4 && spec.spill > 0.0 && i % 10 == 5;
    std::vector<uint8_t> s_rgb[3];
    if (spill_frame) vpp_test::SceneRgb(*src, w, h, s_rgb);
    for (size_t t = 0; t < types; ++t) {
      Pic out[2] = {Pic(I420, w, h), Pic(I420, w, h)};
      for (int k = 0; k < 2; ++k) EXPECT_EQ(e[t][k]->Process(&src->rec, &out[k].rec), 0);
      const std::vector<uint8_t> alpha = vpp_test::RecoverAlpha(out[0], out[1], w, h);
      if (i <= 4) continue;
      r[t].iou.push_back(vpp_test::MaskIoU(alpha, f.mask));
      r[t].err.push_back(vpp_test::MeanAlphaError(alpha, f.alpha));
      r[t].band.push_back(vpp_test::MeanAlphaError(alpha, f.alpha, truth_band));
      std::vector<uint8_t> mask(alpha.size());
      for (size_t j = 0; j < alpha.size(); ++j) mask[j] = alpha[j] >= 128 ? 255 : 0;
      if (!last_mask[t].empty()) {
        r[t].flicker += vpp_test::Flicker(last_mask[t], mask);
        ++pairs[t];
      }
      last_mask[t] = std::move(mask);
      if (spill_frame) {
        // The person's own colour in the band inside the truth edge, where the output keeps the
        // person: over black it is alpha times that colour, over white the rest is white.
        std::vector<uint8_t> o_rgb[3];
        vpp_test::SceneRgb(out[0], w, h, o_rgb);
        std::vector<uint8_t> where(truth_band.size(), 0);
        std::vector<uint8_t> fg[3];
        for (int k = 0; k < 3; ++k) fg[k].assign(truth_band.size(), 0);
        for (size_t j = 0; j < truth_band.size(); ++j) {
          if (!truth_band[j] || !f.mask[j] || alpha[j] < 128) continue;
          where[j] = 1;
          const double a = alpha[j] / 255.0;
          for (int k = 0; k < 3; ++k) fg[k][j] = vpp_test::SceneByte(o_rgb[k][j] / a);
        }
        r[t].src_excess += KeyExcess(s_rgb, where, key_ch);
        r[t].out_excess += KeyExcess(fg, where, key_ch);
        ++spill_frames[t];
      }
    }
  }
  for (size_t t = 0; t < types; ++t) {
    if (pairs[t] > 0) r[t].flicker /= pairs[t];
    if (spill_frames[t] > 0) {
      r[t].src_excess /= spill_frames[t];
      r[t].out_excess /= spill_frames[t];
    }
  }
  return r;
}

double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

// A clip and the start types whose objects run over it side by side (its frames drawn once).
struct Clip {
  const char* name;
  SceneSpec spec;
  std::vector<int> starts;
  bool clean;  // the IoU and error floors apply
};

SceneSpec Screen(Backdrop b, int frames) {
  SceneSpec s;
  s.backdrop = b;
  s.noise_sigma = 3.0;
  s.moving = true;
  s.frames = frames;
  return s;
}

std::vector<Clip> Clips() {
  std::vector<Clip> clips;
  for (Backdrop b : {Backdrop::kGreenScreen, Backdrop::kBlueScreen}) {
    const bool green = b == Backdrop::kGreenScreen;
    // The green clip also starts from the seed point (type 2).
    clips.push_back({green ? "green" : "blue", Screen(b, 60), green ? std::vector<int>{1, 3, 2} : std::vector<int>{1, 3},
                     true});
    Clip hard{green ? "green-hard" : "blue-hard", Screen(b, 90), {1}, false};
    hard.spec.wrinkles = hard.spec.gradient = hard.spec.shadow = hard.spec.key_garment = true;
    hard.spec.gain_drift = 0.1;
    hard.spec.temp_drift = 0.08;
    clips.push_back(hard);
    Clip spill{green ? "green-spill" : "blue-spill", Screen(b, 60), {1}, false};
    spill.spec.spill = 0.25;
    clips.push_back(spill);
  }
  Clip still{"green-still", Screen(Backdrop::kGreenScreen, 60), {1}, true};
  still.spec.moving = false;
  clips.push_back(still);
  return clips;
}

// The figures of one start type over a clip, printed for the record, and its floors.
void Check(const Clip& c, int start, const ClipResult& r) {
  ASSERT_FALSE(r.iou.empty());
  EXPECT_EQ(r.mode_a, 1);
  const size_t wi = std::min_element(r.iou.begin(), r.iou.end()) - r.iou.begin();
  const size_t we = std::max_element(r.err.begin(), r.err.end()) - r.err.begin();
  const size_t wb = std::max_element(r.band.begin(), r.band.end()) - r.band.begin();
  std::printf("[mode A] %-12s start %d, %d frames: IoU mean %.4f worst %.4f (frame %zu); |alpha error| frame mean "
              "%.2f worst %.2f (frame %zu), edge band mean %.2f worst %.2f (frame %zu)",
              c.name, start, c.spec.frames, Mean(r.iou), r.iou[wi], wi + 5, Mean(r.err), r.err[we], we + 5,
              Mean(r.band), r.band[wb], wb + 5);
  if (c.spec.spill > 0.0) std::printf("; key excess inside the edge source %.2f output %.2f", r.src_excess, r.out_excess);
  if (!c.spec.moving) std::printf("; flicker %.4f", r.flicker);
  std::printf("\n");
  if (c.clean) {
    for (size_t i = 0; i < r.iou.size(); ++i) {
      EXPECT_GE(r.iou[i], 0.85) << "frame " << i + 5;
      EXPECT_LE(r.err[i], 12.0) << "frame " << i + 5;
    }
  }
  if (!c.spec.moving) {
    EXPECT_LE(r.flicker, 0.05);
  }
  if (c.spec.spill > 0.0) {
    EXPECT_LE(r.out_excess, r.src_excess);
  }
}

class BgModeAEndToEnd : public ::testing::TestWithParam<Clip> {};

TEST_P(BgModeAEndToEnd, AlphaAgainstTheTruth) {
  const Clip& c = GetParam();
  // A type 2 start is seeded in the screen's top-left area, away from the person.
  const std::vector<ClipResult> results = RunClips(c.spec, c.starts, 40, 40);
  for (size_t t = 0; t < c.starts.size(); ++t) {
    SCOPED_TRACE("start type " + std::to_string(c.starts[t]));
    Check(c, c.starts[t], results[t]);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, BgModeAEndToEnd, ::testing::ValuesIn(Clips()),
                         [](const ::testing::TestParamInfo<Clip>& i) {
                           std::string n = i.param.name;
                           for (int start : i.param.starts) n += "_start" + std::to_string(start);
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

TEST(BgModeA, FrameWithoutBackgroundRegionIsComposedWithTheKeptTable) {
  SceneSpec spec = Screen(Backdrop::kGreenScreen, 4);
  vpp_test::SceneGenerator gen(spec);
  const int w = spec.width, h = spec.height;
  // The person covering the screen: 4 x 4 dots of the screen's colour between the shirt's, so
  // that every block is busy and no colour region is found.
  vpp_test::SceneFrame cover;
  cover.width = w;
  cover.height = h;
  const uint8_t screen[3] = {40, 170, 70}, shirt[3] = {44, 62, 118};
  for (int k = 0; k < 3; ++k) cover.rgb[k].assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = (((x >> 2) + (y >> 2)) & 1) ? screen : shirt;
      for (int k = 0; k < 3; ++k) cover.rgb[k][static_cast<size_t>(y) * w + x] = c[k];
    }
  }
  auto covered = vpp_test::ScenePicture(cover, I420);
  vpp_test::SceneFrame f;
  gen.Render(0, &f);
  // With a table from earlier frames, over black and over white differ where the dots key out.
  std::unique_ptr<hvqCBackgroundExtraction> e[2];
  for (int k = 0; k < 2; ++k) {
    e[k] = MakeObject();
    Start(e[k].get(), gen, f, 1);
    auto repl = vpp_test::SceneReplacement(k, w, h);
    ASSERT_EQ(e[k]->SetParam(0, &repl->rec), 0);
  }
  for (int i = 0; i < spec.frames; ++i) {
    gen.Render(i, &f);
    auto src = vpp_test::ScenePicture(f, I420);
    for (int k = 0; k < 2; ++k) {
      Pic out(I420, w, h);
      ASSERT_EQ(e[k]->Process(&src->rec, &out.rec), 0);
    }
  }
  Pic out[2] = {Pic(I420, w, h), Pic(I420, w, h)};
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(e[k]->Process(&covered->rec, &out[k].rec), 0);
    EXPECT_EQ(e[k]->bg_found(), 0);
  }
  const std::vector<uint8_t> alpha = vpp_test::RecoverAlpha(out[0], out[1], w, h);
  int64_t keyed = 0;
  for (uint8_t a : alpha) keyed += a < 128;
  EXPECT_GT(keyed, static_cast<int64_t>(w) * h / 8);
  // Without a table (the first frame after a start) the same frame goes through unchanged.
  auto fresh = MakeObject();
  Start(fresh.get(), gen, f, 1);
  auto repl = vpp_test::SceneReplacement(0, w, h);
  ASSERT_EQ(fresh->SetParam(0, &repl->rec), 0);
  Pic plain(I420, w, h);
  ASSERT_EQ(fresh->Process(&covered->rec, &plain.rec), 0);
  EXPECT_EQ(fresh->bg_found(), 0);
  EXPECT_EQ(plain.PackedAll(), covered->PackedAll());
}

// Every output of one object over the clip (its frames drawn once for all the runs compared).
std::vector<uint8_t> RunOutputs(const vpp_test::SceneClip& clip, int cores, uint32_t cpu_flags = ns_util::CpuFlags()) {
  const SceneSpec& spec = clip.generator().spec();
  auto e = MakeObject(cores, cpu_flags);
  Start(e.get(), clip.generator(), clip.frame(0), 1);
  auto repl = vpp_test::SceneReplacement(2, spec.width, spec.height);
  EXPECT_EQ(e->SetParam(0, &repl->rec), 0);
  std::vector<uint8_t> all;
  for (int i = 0; i < spec.frames; ++i) {
    auto src = clip.Picture(i);
    Pic out(I420, spec.width, spec.height);
    EXPECT_EQ(e->Process(&src->rec, &out.rec), 0);
    const auto packed = out.PackedAll();
    all.insert(all.end(), packed.begin(), packed.end());
  }
  return all;
}

TEST(BgModeA, FramesIdenticalOverRunsAndWorkerCounts) {
  SceneSpec spec = Screen(Backdrop::kGreenScreen, 8);
  spec.gradient = spec.shadow = true;
  spec.spill = 0.25;
  const vpp_test::SceneClip clip(spec);
  const auto one = RunOutputs(clip, 1);
  EXPECT_EQ(RunOutputs(clip, 1), one);
  EXPECT_EQ(RunOutputs(clip, 4), one);
}

TEST(BgModeA, EveryKernelFlagWordGivesTheSameFrames) {
  for (Backdrop b : {Backdrop::kGreenScreen, Backdrop::kBlueScreen}) {
    SceneSpec spec = Screen(b, 3);
    spec.gradient = spec.shadow = true;
    spec.spill = 0.25;
    const vpp_test::SceneClip clip(spec);
    const auto portable = RunOutputs(clip, 1, 0u);
    for (uint32_t word : KernelFlagWords()) {
      for (int cores : {1, 4}) {
        if (word == 0 && cores == 1) continue;  // the reference itself
        EXPECT_TRUE(RunOutputs(clip, cores, word) == portable)
            << "flag word 0x" << std::hex << word << std::dec << ", " << cores << " workers";
      }
    }
  }
}

}  // namespace
}  // namespace ns_vpp
