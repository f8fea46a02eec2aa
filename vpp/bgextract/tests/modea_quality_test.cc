// Mode A region classification on generated clips over a green and a blue screen: after a
// start from the screen's colour, every frame's regions get their classes from the hue-matched
// reference region, and the classes of the blocks wholly inside the truth's background or
// person are measured. The figures are printed for the record; a clip fails only below floors
// that a broken stage misses by far. Also here: determinism over runs and worker counts, and a
// group record that cannot be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codec/util/cpu.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_region.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/tests/vpp_scenes.h"

namespace ns_vpp {
namespace {

using vpp_test::Backdrop;
using vpp_test::SceneSpec;

// Key tolerance 20, luma limits 24; bits 25 and 24: mode A chosen by the caller.
constexpr uint32_t kModeAFlags = 20u | (24u << 8) | (24u << 16) | (1u << 25) | (1u << 24);

std::unique_ptr<hvqCBackgroundExtraction> StartModeA(const vpp_test::SceneGenerator& gen, int cores = 0) {
  std::unique_ptr<vpp_test::CoreOverride> o;
  if (cores > 0) o = std::make_unique<vpp_test::CoreOverride>(cores);
  std::unique_ptr<hvqCBackgroundExtraction> e(
      static_cast<hvqCBackgroundExtraction*>(hvqCBackgroundExtraction::Create(ns_util::CpuFlags())));
  hvqBgKeyColor kc{};
  kc.uFlags = kModeAFlags;
  gen.KeyColour(kc.u8Rgb);
  EXPECT_EQ(e->SetParam(1, &kc), 0);
  EXPECT_EQ(e->mode_a(), 1);
  auto repl = vpp_test::SceneReplacement(0, gen.spec().width, gen.spec().height);
  EXPECT_EQ(e->SetParam(0, &repl->rec), 0);
  return e;
}

// The class of every block's region after a frame (255 for a block without a region).
std::vector<uint8_t> BlockClasses(const hvqCBackgroundExtraction& e) {
  const int n = e.block_cols() * e.block_rows();
  std::vector<uint8_t> out(static_cast<size_t>(n), 255);
  for (int i = 0; i < n; ++i) {
    const uint16_t r = e.blocks()[i].usRegion;
    if (r < e.regions().iCount) out[static_cast<size_t>(i)] = static_cast<uint8_t>(e.regions().pItems[r]->cls);
  }
  return out;
}

struct Figures {
  double agree_mean = 0, agree_worst = 1, bg0_mean = 0, bg0_worst = 1;
  int face_worst = 0;
  double face_mean = 0;
  int frames = 0;
};

// Truth of each block: 0 wholly background, 1 wholly person, 2 face (wholly skin), -1 mixed.
std::vector<int> BlockTruth(const vpp_test::SceneFrame& f, int cols, int rows) {
  const int w = f.width, h = f.height;
  std::vector<int> t(static_cast<size_t>(cols) * rows, -1);
  const double cx = 0.5 * w;
  for (int by = 0; by < rows; ++by) {
    for (int bx = 0; bx < cols; ++bx) {
      int lo = 255, hi = 0;
      for (int y = by * 16; y < by * 16 + 16; ++y) {
        for (int x = bx * 16; x < bx * 16 + 16; ++x) {
          const int a = (x < w && y < h) ? f.alpha[static_cast<size_t>(y) * w + x] : 0;
          lo = std::min(lo, a);
          hi = std::max(hi, a);
        }
      }
      int v = -1;
      if (hi == 0) v = 0;
      if (lo == 255) {
        v = 1;
        // The skin of the scene's person: below the hair, above the shoulders, near the axis.
        const double x0 = bx * 16 - cx, x1 = bx * 16 + 16 - cx;
        if (by * 16 >= 0.25 * h && by * 16 + 16 <= 0.45 * h && x0 > -0.09 * h && x1 < 0.09 * h) v = 2;
      }
      t[static_cast<size_t>(by) * cols + bx] = v;
    }
  }
  return t;
}

Figures RunClip(const SceneSpec& spec) {
  vpp_test::SceneGenerator gen(spec);
  auto e = StartModeA(gen);
  Figures fig;
  vpp_test::SceneFrame f;
  for (int i = 0; i < spec.frames; ++i) {
    gen.Render(i, &f);
    auto src = vpp_test::ScenePicture(f, I420);
    vpp_test::Pic out(I420, spec.width, spec.height);
    EXPECT_EQ(e->Process(&src->rec, &out.rec), 0);
    const int cols = e->block_cols(), rows = e->block_rows();
    const std::vector<uint8_t> cls = BlockClasses(*e);
    const std::vector<int> truth = BlockTruth(f, cols, rows);
    int64_t decided = 0, agree = 0, bg = 0, bg0 = 0;
    int face0 = 0;
    for (size_t b = 0; b < truth.size(); ++b) {
      if (truth[b] < 0) continue;
      const bool is_bg = truth[b] == 0;
      if (is_bg) {
        ++bg;
        bg0 += cls[b] == kBgClassBackground;
      }
      if (truth[b] == 2 && cls[b] == kBgClassBackground) ++face0;
      if (cls[b] == kBgClassBackground || cls[b] == kBgClassForeground) {
        ++decided;
        agree += (cls[b] == kBgClassBackground) == is_bg;
      }
    }
    const double a = decided ? static_cast<double>(agree) / decided : 0.0;
    const double b0 = bg ? static_cast<double>(bg0) / bg : 0.0;
    fig.agree_mean += a / spec.frames;
    fig.bg0_mean += b0 / spec.frames;
    fig.face_mean += static_cast<double>(face0) / spec.frames;
    fig.agree_worst = std::min(fig.agree_worst, a);
    fig.bg0_worst = std::min(fig.bg0_worst, b0);
    fig.face_worst = std::max(fig.face_worst, face0);
    ++fig.frames;
  }
  return fig;
}

struct Clip {
  const char* name;
  Backdrop backdrop;
  bool gradient_shadow, wrinkles, garment, clean;
};

class BgModeAClips : public ::testing::TestWithParam<Clip> {};

TEST_P(BgModeAClips, RegionClassesAgainstTheTruth) {
  const Clip& c = GetParam();
  SceneSpec spec;
  spec.backdrop = c.backdrop;
  spec.noise_sigma = 3.0;
  spec.gradient = spec.shadow = c.gradient_shadow;
  spec.wrinkles = c.wrinkles;
  spec.key_garment = c.garment;
  spec.frames = 30;
  const Figures f = RunClip(spec);
  std::printf("[mode A] %-16s decided blocks agreeing mean %.4f worst %.4f; truth background in class 0 "
              "mean %.4f worst %.4f; face blocks in class 0 mean %.2f worst %d\n",
              c.name, f.agree_mean, f.agree_worst, f.bg0_mean, f.bg0_worst, f.face_mean, f.face_worst);
  EXPECT_EQ(f.frames, 30);
  if (c.clean) {
    EXPECT_GE(f.agree_worst, 0.9);
    EXPECT_GE(f.bg0_worst, 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, BgModeAClips,
    ::testing::Values(Clip{"green", Backdrop::kGreenScreen, false, false, false, true},
                      Clip{"blue", Backdrop::kBlueScreen, false, false, false, true},
                      Clip{"green-lit-shadow", Backdrop::kGreenScreen, true, false, false, false},
                      Clip{"blue-lit-shadow", Backdrop::kBlueScreen, true, false, false, false},
                      Clip{"green-wrinkles", Backdrop::kGreenScreen, false, true, false, false},
                      Clip{"blue-wrinkles", Backdrop::kBlueScreen, false, true, false, false},
                      Clip{"green-garment", Backdrop::kGreenScreen, false, false, true, false},
                      Clip{"blue-garment", Backdrop::kBlueScreen, false, false, true, false}),
    [](const ::testing::TestParamInfo<Clip>& i) {
      std::string n = i.param.name;
      std::replace(n.begin(), n.end(), '-', '_');
      return n;
    });

// Everything a mode A frame leaves: block classes, the background colour, the colour trackers
// and the destination.
struct Snapshot {
  std::vector<uint8_t> classes, out;
  uint8_t pure[3];
  int tracked[3];
  bool operator==(const Snapshot& o) const {
    return classes == o.classes && out == o.out && std::equal(pure, pure + 3, o.pure) &&
           std::equal(tracked, tracked + 3, o.tracked);
  }
};

// One object's state after each frame of the clip (its frames drawn once for all the runs
// compared).
std::vector<Snapshot> RunForSnapshots(const vpp_test::SceneClip& clip, int cores) {
  const SceneSpec& spec = clip.generator().spec();
  auto e = StartModeA(clip.generator(), cores);
  std::vector<Snapshot> all;
  for (int i = 0; i < spec.frames; ++i) {
    auto src = clip.Picture(i);
    vpp_test::Pic out(I420, spec.width, spec.height);
    EXPECT_EQ(e->Process(&src->rec, &out.rec), 0);
    Snapshot s;
    s.classes = BlockClasses(*e);
    s.out = out.PackedAll();
    std::copy(e->pure_bg_rgb(), e->pure_bg_rgb() + 3, s.pure);
    for (int k = 0; k < 3; ++k) s.tracked[k] = e->colour_tracker(k).iMean;
    all.push_back(std::move(s));
  }
  return all;
}

TEST(BgModeA, IdenticalOverRunsAndWorkerCounts) {
  SceneSpec spec;
  spec.backdrop = Backdrop::kGreenScreen;
  spec.noise_sigma = 3.0;
  spec.gradient = spec.shadow = true;
  spec.moving = true;
  spec.frames = 6;
  const vpp_test::SceneClip clip(spec);
  const auto one = RunForSnapshots(clip, 1);
  const auto again = RunForSnapshots(clip, 1);
  const auto four = RunForSnapshots(clip, 4);
  ASSERT_EQ(one.size(), 6u);
  for (size_t i = 0; i < one.size(); ++i) {
    EXPECT_TRUE(one[i] == again[i]) << "frame " << i;
    EXPECT_TRUE(one[i] == four[i]) << "frame " << i;
  }
}

TEST(BgModeA, GroupRecordFailureStillComposesTheFrame) {
  // A green screen with patches that the seeds and the growth leave undecided: half-chroma
  // greens of the key's hue (level groups inside the hue window) and yellow-greens (groups
  // outside it), each patch apart from the others.
  SceneSpec spec;
  spec.backdrop = Backdrop::kGreenScreen;
  vpp_test::SceneGenerator gen(spec);
  vpp_test::SceneFrame f;
  f.width = spec.width;
  f.height = spec.height;
  const uint8_t screen[3] = {40, 170, 70}, half[3] = {66, 131, 81}, yellow[3] = {120, 160, 60};
  for (int k = 0; k < 3; ++k) f.rgb[k].assign(static_cast<size_t>(f.width) * f.height, screen[k]);
  for (int p = 0; p < 8; ++p) {
    const uint8_t* c = (p & 1) ? yellow : half;
    const int x0 = 96 + p * 144, y0 = 160 + (p % 3) * 160;
    for (int y = y0; y < y0 + 64; ++y) {
      for (int x = x0; x < x0 + 64; ++x) {
        for (int k = 0; k < 3; ++k) f.rgb[k][static_cast<size_t>(y) * f.width + x] = c[k];
      }
    }
  }
  auto src = vpp_test::ScenePicture(f, I420);
  // Unarmed, the second frame takes the blend record and one record per group.
  int64_t takes = 0;
  {
    auto e = StartModeA(gen);
    for (int i = 0; i < 2; ++i) {
      vpp_test::Pic out(I420, spec.width, spec.height);
      const int64_t before = e->allocator().calls();
      ASSERT_EQ(e->Process(&src->rec, &out.rec), 0);
      takes = e->allocator().calls() - before;
    }
  }
  ASSERT_GE(takes, 3);
  // Armed on the second frame (the first has grown every buffer): the blend record, a level
  // group, an off-window group. The frame is still composed.
  for (int nth = 1; nth <= takes; ++nth) {
    auto e = StartModeA(gen);
    for (int i = 0; i < 2; ++i) {
      vpp_test::Pic out(I420, spec.width, spec.height);
      if (i == 1) e->allocator().FailAt(nth);
      EXPECT_EQ(e->Process(&src->rec, &out.rec), 0) << nth;
      e->allocator().FailAt(0);
      EXPECT_EQ(e->bg_found(), 1) << nth;
    }
  }
}

}  // namespace
}  // namespace ns_vpp
