// Measured quality of the pixel path (statistics, regions, mask, refinement, composition) with
// the truth seam standing in for region selection and classification: 1280 x 720 clips of 30
// frames over plain and textured backdrops with camera noise. The figures are printed for the
// record; the test fails only below floors that a broken stage misses by far.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "codec/util/cpu.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/tests/bg_truth_seam.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/tests/vpp_scenes.h"

namespace ns_vpp {
namespace {

struct ClipFigures {
  double iou_mean = 0, iou_worst = 1, err_mean = 0, err_worst = 0, band_mean = 0, band_worst = 0;
  int iou_worst_frame = 0, err_worst_frame = 0, band_worst_frame = 0;
};

ClipFigures MeasureClip(vpp_test::Backdrop backdrop) {
  vpp_test::SceneSpec spec;
  spec.backdrop = backdrop;
  spec.noise_sigma = 3.0;  // a still person: the frames differ by the camera noise
  spec.frames = 30;
  vpp_test::SceneGenerator gen(spec);
  const int w = spec.width, h = spec.height;
  uint8_t key[3];
  gen.KeyColour(key);
  // Two objects in lockstep: one over black, one over white.
  std::unique_ptr<hvqCBackgroundExtraction> e[2];
  vpp_test::TruthSeam seam;
  seam.width = w;
  seam.height = h;
  for (int k = 0; k < 2; ++k) {
    e[k].reset(static_cast<hvqCBackgroundExtraction*>(hvqCBackgroundExtraction::Create(ns_util::CpuFlags())));
    hvqBgKeyColor kc{};
    kc.uFlags = 20u | (24u << 8) | (24u << 16) | (1u << 25);
    for (int c = 0; c < 3; ++c) kc.u8Rgb[c] = key[c];
    EXPECT_EQ(e[k]->SetParam(1, &kc), 0);
    auto repl = vpp_test::SceneReplacement(k, w, h);
    EXPECT_EQ(e[k]->SetParam(0, &repl->rec), 0);
    seam.Attach(e[k].get());
  }
  ClipFigures fig;
  vpp_test::SceneFrame f;
  for (int i = 0; i < spec.frames; ++i) {
    gen.Render(i, &f);
    seam.mask = f.mask.data();
    auto src = vpp_test::ScenePicture(f, I420);
    vpp_test::Pic out[2] = {vpp_test::Pic(I420, w, h), vpp_test::Pic(I420, w, h)};
    for (int k = 0; k < 2; ++k) EXPECT_EQ(e[k]->Process(&src->rec, &out[k].rec), 0);
    const std::vector<uint8_t> alpha = vpp_test::RecoverAlpha(out[0], out[1], w, h);
    const double iou = vpp_test::MaskIoU(alpha, f.mask);
    const double err = vpp_test::MeanAlphaError(alpha, f.alpha);
    const double band = vpp_test::MeanAlphaError(alpha, f.alpha, vpp_test::EdgeBand(f.mask, w, h, 4));
    fig.iou_mean += iou / spec.frames;
    fig.err_mean += err / spec.frames;
    fig.band_mean += band / spec.frames;
    if (iou < fig.iou_worst) fig.iou_worst = iou, fig.iou_worst_frame = i;
    if (err > fig.err_worst) fig.err_worst = err, fig.err_worst_frame = i;
    if (band > fig.band_worst) fig.band_worst = band, fig.band_worst_frame = i;
  }
  return fig;
}

TEST(BgQuality, SeamClipsOverPlainAndTexturedBackdrops) {
  struct Clip {
    const char* name;
    vpp_test::Backdrop backdrop;
    bool plain;
  };
  const Clip clips[] = {{"grey", vpp_test::Backdrop::kGrey, true},
                        {"beige", vpp_test::Backdrop::kBeige, true},
                        {"weave", vpp_test::Backdrop::kWeave, false},
                        {"mottle", vpp_test::Backdrop::kMottle, false},
                        {"wrinkles", vpp_test::Backdrop::kWrinkles, false}};
  for (const auto& c : clips) {
    SCOPED_TRACE(c.name);
    const ClipFigures f = MeasureClip(c.backdrop);
    std::printf("[quality] %-8s IoU mean %.4f worst %.4f (frame %d); |alpha error| frame mean %.2f worst %.2f "
                "(frame %d), edge band mean %.2f worst %.2f (frame %d)\n",
                c.name, f.iou_mean, f.iou_worst, f.iou_worst_frame, f.err_mean, f.err_worst, f.err_worst_frame,
                f.band_mean, f.band_worst, f.band_worst_frame);
    if (c.plain) {
      EXPECT_GE(f.iou_worst, 0.85);
      EXPECT_LE(f.err_worst, 12.0);
    }
  }
}

}  // namespace
}  // namespace ns_vpp
