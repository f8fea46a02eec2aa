// Mode B from end to end on generated clips: the region selection, thresholds, clusters,
// classification and statistics of each frame decide the mask, and the recovered alpha is
// measured against the scene's truth. Every clip runs after a start from the backdrop's colour
// (set parameter 1) and, separately, after an automatic start on its first frame (type 3).
// The figures are printed for the record; a clip fails only below floors that a broken stage
// misses by far. Also here: the starts from reference pictures, and determinism over threads,
// runs and kernel flag words.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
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

constexpr uint32_t kStartFlags = 20u | (24u << 8) | (24u << 16) | (1u << 25);

using bg_test::KernelFlagWords;
using bg_test::MakeObject;

std::unique_ptr<Pic> Planar(const vpp_test::SceneFrame& f) {
  auto p = std::make_unique<Pic>(RGBP, f.width, f.height);
  for (int k = 0; k < 3; ++k) p->Load(k, f.rgb[k].data());
  return p;
}

hvq::Result StartFrom(hvqCBackgroundExtraction* e, Pic* pic, int type, int x, int y, hvqBgSeedInfo* seed) {
  *seed = hvqBgSeedInfo{};
  seed->iX = x;
  seed->iY = y;
  pic->rec.paramBlock = seed;
  pic->rec.paramBlockSize = sizeof(hvqBgSeedInfo);
  const hvq::Result rc = e->SetParam(type, &pic->rec);
  pic->rec.paramBlock = nullptr;
  pic->rec.paramBlockSize = 0;
  return rc;
}

struct ClipResult {
  // Per frame after the fifth.
  std::vector<double> iou, err, band;
  double flicker = 0;  // mean share of pixels whose mask changes from frame to frame
  bool mode_a = false;  // the automatic start found a keyable backdrop (its frames are mode A's)
  std::vector<uint8_t> outputs;  // every destination, packed (determinism checks)
};

// Runs a clip through two objects in lockstep (over black and over white) per start type and
// measures each pair; the types' pairs share the clip's frames, which are drawn once (or taken
// from `clip`, drawn once for several runs of the same short clip).
std::vector<ClipResult> RunClips(const SceneSpec& spec, const std::vector<int>& start_types, int cores = 0,
                                 bool keep_outputs = false, uint32_t cpu_flags = ns_util::CpuFlags(),
                                 const vpp_test::SceneClip* clip = nullptr) {
  std::optional<vpp_test::SceneGenerator> own_gen;
  if (!clip) own_gen.emplace(spec);
  const vpp_test::SceneGenerator& gen = clip ? clip->generator() : *own_gen;
  const int w = spec.width, h = spec.height;
  const size_t types = start_types.size();
  std::vector<std::array<std::unique_ptr<hvqCBackgroundExtraction>, 2>> e(types);
  std::vector<ClipResult> r(types);
  vpp_test::SceneFrame own_frame;
  if (!clip) gen.Render(0, &own_frame);
  const vpp_test::SceneFrame& first = clip ? clip->frame(0) : own_frame;
  for (size_t t = 0; t < types; ++t) {
    const int start_type = start_types[t];
    for (int k = 0; k < 2; ++k) {
      e[t][k] = MakeObject(cores, cpu_flags);
      if (start_type == 1) {
        hvqBgKeyColor kc{};
        kc.uFlags = kStartFlags;
        gen.KeyColour(kc.u8Rgb);
        EXPECT_EQ(e[t][k]->SetParam(1, &kc), 0);
      } else {
        auto ref = Planar(first);
        hvqBgSeedInfo seed;
        EXPECT_EQ(StartFrom(e[t][k].get(), ref.get(), 3, 0, 0, &seed), 0);
      }
      if (start_type == 1) {
        EXPECT_EQ(e[t][k]->mode_a(), 0);
      }
      if (e[t][k]->mode_a()) {
        r[t].mode_a = true;  // this type's pair runs no frames
        e[t][0].reset();
        e[t][1].reset();
        break;
      }
      auto repl = vpp_test::SceneReplacement(k, w, h);
      EXPECT_EQ(e[t][k]->SetParam(0, &repl->rec), 0);
    }
  }
  std::vector<std::vector<uint8_t>> last_mask(types);
  std::vector<int> flicker_pairs(types, 0);
  for (int i = 0; i < spec.frames; ++i) {
    if (!clip) gen.Render(i, &own_frame);
    const vpp_test::SceneFrame& f = clip ? clip->frame(i) : own_frame;
    auto src = clip ? clip->Picture(i) : vpp_test::ScenePicture(f, I420);
    const std::vector<uint8_t> truth_band = i <= 4 ? std::vector<uint8_t>() : vpp_test::EdgeBand(f.mask, w, h, 4);
    for (size_t t = 0; t < types; ++t) {
      if (r[t].mode_a) continue;
      // The destination holds whole blocks; the measures read the picture's own area.
      const int w16 = (w + 15) & ~15, h16 = (h + 15) & ~15;
      Pic out[2] = {Pic(I420, w16, h16), Pic(I420, w16, h16)};
      for (int k = 0; k < 2; ++k) EXPECT_EQ(e[t][k]->Process(&src->rec, &out[k].rec), 0);
      if (keep_outputs) {
        for (int k = 0; k < 2; ++k) {
          const auto packed = out[k].PackedAll();
          r[t].outputs.insert(r[t].outputs.end(), packed.begin(), packed.end());
        }
      }
      const std::vector<uint8_t> alpha = vpp_test::RecoverAlpha(out[0], out[1], w, h);
      if (i <= 4) continue;
      r[t].iou.push_back(vpp_test::MaskIoU(alpha, f.mask));
      r[t].err.push_back(vpp_test::MeanAlphaError(alpha, f.alpha));
      r[t].band.push_back(vpp_test::MeanAlphaError(alpha, f.alpha, truth_band));
      std::vector<uint8_t> mask(alpha.size());
      for (size_t j = 0; j < alpha.size(); ++j) mask[j] = alpha[j] >= 128 ? 255 : 0;
      if (!last_mask[t].empty()) {
        r[t].flicker += vpp_test::Flicker(last_mask[t], mask);
        ++flicker_pairs[t];
      }
      last_mask[t] = std::move(mask);
    }
  }
  for (size_t t = 0; t < types; ++t) {
    if (flicker_pairs[t] > 0) r[t].flicker /= flicker_pairs[t];
  }
  return r;
}

ClipResult RunClip(const SceneSpec& spec, int start_type, int cores = 0, bool keep_outputs = false,
                   uint32_t cpu_flags = ns_util::CpuFlags(), const vpp_test::SceneClip* clip = nullptr) {
  return RunClips(spec, {start_type}, cores, keep_outputs, cpu_flags, clip)[0];
}

double Mean(const std::vector<double>& v, size_t from = 0) {
  double s = 0;
  for (size_t i = from; i < v.size(); ++i) s += v[i];
  return v.size() > from ? s / static_cast<double>(v.size() - from) : 0;
}

struct Clip {
  const char* name;
  SceneSpec spec;
  bool plain;  // the floors apply
};

SceneSpec Spec(Backdrop b, int frames = 20, int w = 1280, int h = 720) {
  SceneSpec s;
  s.backdrop = b;
  s.noise_sigma = 3.0;
  s.moving = true;
  s.frames = frames;
  s.width = w;
  s.height = h;
  return s;
}

// Prints a clip's figures after one start type and checks them against the floors.
void Report(const Clip& c, int start_type, const ClipResult& r, bool drift) {
  if (r.mode_a) {
    // A saturated backdrop (chroma above 35) is a pure key: the start chooses mode A.
    std::printf("[mode B] %-14s %dx%d start %d: keyable backdrop, mode A chosen\n", c.name, c.spec.width,
                c.spec.height, start_type);
    return;
  }
  ASSERT_FALSE(r.iou.empty());
  const size_t worst_iou = std::min_element(r.iou.begin(), r.iou.end()) - r.iou.begin();
  const size_t worst_err = std::max_element(r.err.begin(), r.err.end()) - r.err.begin();
  const size_t worst_band = std::max_element(r.band.begin(), r.band.end()) - r.band.begin();
  std::printf("[mode B] %-14s %dx%d start %d: IoU mean %.4f worst %.4f (frame %zu); |alpha error| frame mean "
              "%.2f worst %.2f (frame %zu), edge band mean %.2f worst %.2f (frame %zu)",
              c.name, c.spec.width, c.spec.height, start_type, Mean(r.iou), r.iou[worst_iou], worst_iou + 5,
              Mean(r.err), r.err[worst_err], worst_err + 5, Mean(r.band), r.band[worst_band], worst_band + 5);
  if (drift && r.iou.size() >= 10) {
    std::printf("; last ten frames IoU %.4f |alpha error| %.2f", Mean(r.iou, r.iou.size() - 10),
                Mean(r.err, r.err.size() - 10));
  }
  if (!c.spec.moving) std::printf("; flicker %.4f", r.flicker);
  std::printf("\n");
  if (c.plain) {
    for (size_t i = 0; i < r.iou.size(); ++i) {
      EXPECT_GE(r.iou[i], 0.85) << "frame " << i + 5;
      EXPECT_LE(r.err[i], 12.0) << "frame " << i + 5;
    }
  }
  if (!c.spec.moving) {
    EXPECT_LE(r.flicker, 0.05);
  }
}

// Measures the clip after each start type (one pass over its frames) and prints and checks each.
void MeasureAndPrint(const Clip& c, const std::vector<int>& start_types, bool drift = false) {
  SCOPED_TRACE(c.name);
  const std::vector<ClipResult> results = RunClips(c.spec, start_types);
  for (size_t t = 0; t < start_types.size(); ++t) Report(c, start_types[t], results[t], drift);
}

std::vector<Clip> PlainClips() {
  std::vector<Clip> clips = {{"grey", Spec(Backdrop::kGrey), true},
                             {"beige", Spec(Backdrop::kBeige), true},
                             {"white", Spec(Backdrop::kWhite), true},
                             {"dark", Spec(Backdrop::kDark), true},
                             {"grey 640", Spec(Backdrop::kGrey, 20, 640, 360), true},
                             {"beige 640", Spec(Backdrop::kBeige, 20, 640, 360), true}};
  Clip still{"still grey", Spec(Backdrop::kGrey), true};
  still.spec.moving = false;
  clips.push_back(still);
  return clips;
}

std::vector<Clip> HardClips() {
  Clip lit{"gradient+shadow", Spec(Backdrop::kGrey), false};
  lit.spec.gradient = true;
  lit.spec.shadow = true;
  return {{"weave", Spec(Backdrop::kWeave), false},
          {"mottle", Spec(Backdrop::kMottle), false},
          {"wrinkles", Spec(Backdrop::kWrinkles), false},
          lit};
}

TEST(BgModeB, PlainBackdropsAfterAKeyColourStart) {
  for (const Clip& c : PlainClips()) MeasureAndPrint(c, {1});
}

TEST(BgModeB, PlainBackdropsAfterAnAutomaticStart) {
  for (const Clip& c : PlainClips()) MeasureAndPrint(c, {3});
}

TEST(BgModeB, TexturedAndLitBackdrops) {
  for (const Clip& c : HardClips()) MeasureAndPrint(c, {1, 3});
}

TEST(BgModeB, GainDriftOverNinetyFrames) {
  Clip c{"gain -12%", Spec(Backdrop::kGrey, 90), true};
  c.spec.gain_drift = -0.12;
  MeasureAndPrint(c, {1, 3}, true);
}

TEST(BgModeB, OneAndFourWorkersAndTwoRunsGiveTheSameFrames) {
  SceneSpec s = Spec(Backdrop::kBeige, 8);
  const vpp_test::SceneClip clip(s);
  const ClipResult one = RunClip(s, 1, 1, true, ns_util::CpuFlags(), &clip);
  const ClipResult four = RunClip(s, 1, 4, true, ns_util::CpuFlags(), &clip);
  const ClipResult again = RunClip(s, 1, 4, true, ns_util::CpuFlags(), &clip);
  ASSERT_FALSE(one.outputs.empty());
  EXPECT_TRUE(one.outputs == four.outputs);
  EXPECT_TRUE(four.outputs == again.outputs);
}

TEST(BgModeB, EveryKernelFlagWordGivesTheSameFrames) {
  SceneSpec s = Spec(Backdrop::kBeige, 5);
  s.noise_sigma = 2.0;
  const vpp_test::SceneClip clip(s);
  const ClipResult portable = RunClip(s, 1, 1, true, 0u, &clip);
  ASSERT_FALSE(portable.outputs.empty());
  for (uint32_t word : KernelFlagWords()) {
    for (int cores : {1, 4}) {
      if (word == 0 && cores == 1) continue;  // the reference itself
      const ClipResult r = RunClip(s, 1, cores, true, word, &clip);
      EXPECT_TRUE(r.outputs == portable.outputs) << "flag word 0x" << std::hex << word << std::dec << ", " << cores
                                                 << " workers";
    }
  }
}

// ---- starts from a reference picture ----

TEST(BgModeBStarts, AutomaticStartOnAGreyWallAndItsKeyWordAsAKeyColour) {
  SceneSpec s = Spec(Backdrop::kGrey, 20);
  vpp_test::SceneGenerator gen(s);
  vpp_test::SceneFrame f;
  gen.Render(0, &f);
  auto ref = Planar(f);
  auto started = MakeObject();
  hvqBgSeedInfo seed;
  ASSERT_EQ(StartFrom(started.get(), ref.get(), 3, 0, 0, &seed), 0);
  EXPECT_EQ(started->ready(), 1);
  EXPECT_EQ(started->mode_a(), 0);
  EXPECT_NE(seed.uResult & (1u << 25), 0u);
  EXPECT_EQ(seed.uResult & (1u << 24), 0u);
  EXPECT_EQ(seed.uResult & (1u << 27), 0u);
  // The key colour against the backdrop's mean where the truth shows no person.
  double sum[3] = {};
  int64_t n = 0;
  for (size_t i = 0; i < f.alpha.size(); ++i) {
    if (f.alpha[i] != 0) continue;
    for (int k = 0; k < 3; ++k) sum[k] += f.rgb[k][i];
    ++n;
  }
  int d[3];
  for (int k = 0; k < 3; ++k) d[k] = seed.u8Rgb[k] - static_cast<int>(std::lround(sum[k] / static_cast<double>(n)));
  const int luma = (d[0] + d[1] + d[2] + 2) >> 2;
  const int c0 = (2 * d[0] - d[1] - d[2] + 2) >> 2, c1 = (2 * d[1] - d[2] - d[0] + 2) >> 2,
            c2 = (2 * d[2] - d[1] - d[0] + 2) >> 2;
  EXPECT_LE(std::sqrt(c0 * c0 + c1 * c1 + c2 * c2), 6.0);
  EXPECT_LE(std::abs(luma), 6);
  // The pair given back as a key colour: the same mode and running means.
  auto given = MakeObject();
  hvqBgKeyColor kc{};
  kc.uFlags = seed.uResult;
  std::memcpy(kc.u8Rgb, seed.u8Rgb, 3);
  ASSERT_EQ(given->SetParam(1, &kc), 0);
  EXPECT_EQ(given->mode_a(), started->mode_a());
  EXPECT_EQ(given->SeedResultWord(given->mode_a()), started->SeedResultWord(started->mode_a()));
  // Both objects on the clip.
  for (int way = 0; way < 2; ++way) {
    std::unique_ptr<hvqCBackgroundExtraction> e[2];
    for (int k = 0; k < 2; ++k) {
      e[k] = MakeObject();
      if (way == 0) {
        ASSERT_EQ(StartFrom(e[k].get(), ref.get(), 3, 0, 0, &seed), 0);
      } else {
        ASSERT_EQ(e[k]->SetParam(1, &kc), 0);
      }
      auto repl = vpp_test::SceneReplacement(k, s.width, s.height);
      ASSERT_EQ(e[k]->SetParam(0, &repl->rec), 0);
    }
    double iou = 0;
    int frames = 0;
    for (int i = 0; i < s.frames; ++i) {
      gen.Render(i, &f);
      auto src = vpp_test::ScenePicture(f, I420);
      Pic out[2] = {Pic(I420, s.width, s.height), Pic(I420, s.width, s.height)};
      for (int k = 0; k < 2; ++k) ASSERT_EQ(e[k]->Process(&src->rec, &out[k].rec), 0);
      if (i <= 4) continue;
      iou += vpp_test::MaskIoU(vpp_test::RecoverAlpha(out[0], out[1], s.width, s.height), f.mask);
      ++frames;
    }
    std::printf("[mode B] %s object: IoU mean %.4f\n", way == 0 ? "started (type 3)" : "given (type 1)",
                iou / frames);
  }
}

TEST(BgModeBStarts, AutomaticStartOnAGreenScreenChoosesModeA) {
  SceneSpec s = Spec(Backdrop::kGreenScreen, 1);
  vpp_test::SceneGenerator gen(s);
  vpp_test::SceneFrame f;
  gen.Render(0, &f);
  auto ref = Planar(f);
  auto e = MakeObject();
  hvqBgSeedInfo seed;
  ASSERT_EQ(StartFrom(e.get(), ref.get(), 3, 0, 0, &seed), 0);
  EXPECT_EQ(e->mode_a(), 1);
  EXPECT_NE(seed.uResult & (1u << 24), 0u);
  EXPECT_NE(seed.uResult & (1u << 27), 0u);
  EXPECT_GT(seed.u8Rgb[1], seed.u8Rgb[0]);
  EXPECT_GT(seed.u8Rgb[1], seed.u8Rgb[2]);
}

TEST(BgModeBStarts, PointStartOnTheWallAndInABusyRegion) {
  SceneSpec s = Spec(Backdrop::kGrey, 1);
  s.noise_sigma = 0.0;
  vpp_test::SceneGenerator gen(s);
  vpp_test::SceneFrame f;
  gen.Render(0, &f);
  auto ref = Planar(f);
  // A busy patch of coloured noise in the top-right corner.
  vpp_test::SceneRng rng(7);
  for (int y = 32; y < 96; ++y) {
    for (int x = 1120; x < 1184; ++x) {
      for (int k = 0; k < 3; ++k) ref->row(k, y)[x] = static_cast<uint8_t>(rng.Next() & 0xff);
    }
  }
  auto e = MakeObject();
  hvqBgSeedInfo seed;
  ASSERT_EQ(StartFrom(e.get(), ref.get(), 2, 40, 40, &seed), 0);
  uint8_t wall[3];
  gen.KeyColour(wall);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(seed.u8Rgb[k], wall[k], 1) << k;
  EXPECT_EQ(e->mode_a(), 0);
  ASSERT_EQ(StartFrom(e.get(), ref.get(), 2, 1150, 60, &seed), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(seed.u8Rgb[k], ref->row(k, 60)[1150]) << k;
}

TEST(BgModeBStarts, ColouredNoiseHasNoRegion) {
  Pic noise(RGBP, 640, 360);
  vpp_test::SceneRng rng(11);
  for (int k = 0; k < 3; ++k) {
    for (int y = 0; y < 360; ++y) {
      for (int x = 0; x < 640; ++x) noise.row(k, y)[x] = static_cast<uint8_t>(rng.Next() & 0xff);
    }
  }
  auto e = MakeObject();
  hvqBgSeedInfo seed;
  EXPECT_EQ(static_cast<uint32_t>(StartFrom(e.get(), &noise, 3, 0, 0, &seed)), 0xfc5bfff8u);
  EXPECT_EQ(e->ready(), 0);
}

}  // namespace
}  // namespace ns_vpp
