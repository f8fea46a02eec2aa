// The extraction's bands on worker threads: a 1280 x 720 clip on four workers gives exactly the
// statistics, lists, regions, classes, masks and frames of the same clip on one thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/util/cpu.h"
#include "codec/util/thread_pool.h"
#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_region.h"
#include "vpp/bgextract/tests/bg_truth_seam.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/tests/vpp_scenes.h"

namespace ns_vpp {
namespace {

// Everything a frame leaves behind that must not depend on the thread count.
struct FrameRecord {
  // Values are flattened into bytes so that two runs can be compared with plain vector equality.
  std::vector<uint8_t> stats, busy, regions, classes, mask, output, later_busy;
  // Kept apart from the byte vectors because it is meant to differ between the runs: 4 against 1.
  int threads = 0;
};

// mode_a: a green screen keyed in mode A (spill correction, block-level filter), else a beige
// wall in mode B. own_classes: mode A's own region selection and classification decide the
// regions (else the truth seam does).
std::vector<FrameRecord> RunClip(int cores, uint32_t source_format, bool mode_a = false, bool own_classes = false) {
  std::unique_ptr<hvqCBackgroundExtraction> e;
  {
    // The override lives only around Create, so the extractor has to settle its thread count
    // there; the frames are processed after it has gone.
    vpp_test::CoreOverride cpu(cores);
    e.reset(static_cast<hvqCBackgroundExtraction*>(hvqCBackgroundExtraction::Create(ns_util::CpuFlags())));
  }
  hvqBgKeyColor k{};
  // Packs 20, 24 and 24 into the low three bytes and sets bit 25 in both modes. The word is
  // 0x02181814 without mode A and 0x03181814 with it.
  k.uFlags = 20u | (24u << 8) | (24u << 16) | (1u << 25) | (mode_a ? 1u << 24 : 0u);
  vpp_test::SceneSpec spec;
  spec.backdrop = mode_a ? vpp_test::Backdrop::kGreenScreen : vpp_test::Backdrop::kBeige;
  spec.spill = mode_a ? 0.3 : 0.0;
  {
    // The key colour is taken before motion and noise are put into the spec, so it comes from the
    // still, noise-free scene.
    vpp_test::SceneGenerator key_of(spec);
    key_of.KeyColour(k.u8Rgb);
  }
  EXPECT_EQ(e->SetParam(1, &k), 0);
  EXPECT_EQ(e->mode_a(), mode_a ? 1 : 0);
  spec.moving = true;
  spec.noise_sigma = 3.0;
  spec.frames = 3;
  vpp_test::SceneGenerator gen(spec);
  vpp_test::SceneFrame f;
  vpp_test::TruthSeam seam;
  seam.width = spec.width;
  seam.height = spec.height;
  if (!own_classes) seam.Attach(e.get());
  std::vector<FrameRecord> out;
  for (int i = 0; i < spec.frames; ++i) {
    gen.Render(i, &f);
    // Set again for each frame, after Render has filled the mask and before Process, because the
    // seam holds only a pointer into f.
    seam.mask = f.mask.data();
    auto src = vpp_test::ScenePicture(f, source_format);
    vpp_test::Pic dst(I420, 1280, 720);
    EXPECT_EQ(e->Process(&src->rec, &dst.rec), 0);
    if (mode_a && !own_classes) {
      EXPECT_EQ(e->spill_fix(), 1);
      // The count is cumulative, one run per frame. On the second frame it must be 2, which also
      // shows that the CollectBlockStats call ending the first frame added no run.
      EXPECT_EQ(e->block_filter_runs(), i + 1);
    }
    FrameRecord r;
    r.threads = e->multi_thread() ? e->thread_num() : 1;
    const int n = e->block_cols() * e->block_rows();
    const hvqBgBlock* b = e->blocks();
    for (int j = 0; j < n; ++j) {
      r.stats.insert(r.stats.end(), b[j].u8MeanRgb, b[j].u8MeanRgb + 3);
      r.stats.push_back(static_cast<uint8_t>(b[j].usSpreadY));
      r.stats.push_back(static_cast<uint8_t>(b[j].usSpreadC));
      r.stats.push_back(b[j].u8Busy);
      r.classes.push_back(b[j].u8Class);
      r.classes.push_back(b[j].u8Code[0]);
      r.classes.push_back(static_cast<uint8_t>(b[j].iAlpha));
    }
    for (int j = 0; j < e->busy_blocks().iCount; ++j) {
      // Stored as an index from the first block, because raw pointers would differ between two
      // extractors. Two bytes keep the order and position: block 300 becomes 44, 1.
      const int at = static_cast<int>(e->busy_blocks().pItems[j] - b);
      r.busy.push_back(static_cast<uint8_t>(at));
      r.busy.push_back(static_cast<uint8_t>(at >> 8));
    }
    for (int j = 0; j < e->regions().iCount; ++j) {
      const hvqBgRegion* g = e->regions().pItems[j];
      r.regions.push_back(static_cast<uint8_t>(g->size));
      r.regions.push_back(static_cast<uint8_t>(g->cls));
      for (uint32_t run : g->runs) r.regions.insert(r.regions.end(), {uint8_t(run), uint8_t(run >> 8), uint8_t(run >> 16)});
      // Neighbours are recorded by index in list order, so a different order fails the comparison
      // even when the set is the same.
      for (const hvqBgRegion* nb : g->neighbours) r.regions.push_back(static_cast<uint8_t>(nb->index));
    }
    for (int y = 0; y < 720; ++y) {
      // Copies only the 1280 visible bytes of each row, leaving any stride padding out of the
      // comparison.
      const uint8_t* row = e->mask() + static_cast<int64_t>(y) * e->mask_stride();
      r.mask.insert(r.mask.end(), row, row + 1280);
    }
    r.output = dst.PackedAll();
    // The strongly busy list of the statistics alone, in raster order.
    EXPECT_EQ(e->CollectBlockStats(), 0);
    for (int j = 0; j < e->busy_blocks().iCount; ++j) {
      const int at = static_cast<int>(e->busy_blocks().pItems[j] - b);
      r.later_busy.push_back(static_cast<uint8_t>(at));
      r.later_busy.push_back(static_cast<uint8_t>(at >> 8));
    }
    out.push_back(std::move(r));
  }
  return out;
}

TEST(BgThreads, FourWorkersEqualOneThread) {
  struct Case {
    uint32_t format;
    bool mode_a;
    bool own_classes;
  };
  for (const Case c : {Case{I420, false, false}, Case{NV12, false, false}, Case{I420, true, false},
                       Case{I420, true, true}}) {
    SCOPED_TRACE(c.format);
    SCOPED_TRACE(c.mode_a);
    SCOPED_TRACE(c.own_classes);
    // Equal results would prove nothing if the threaded run did its work inline, so the job
    // counter must rise during it.
    const int64_t jobs_before = ns_util::ThreadJobsHandedOver();
    const auto threaded = RunClip(8, c.format, c.mode_a, c.own_classes);
    EXPECT_GT(ns_util::ThreadJobsHandedOver(), jobs_before);
    const auto single = RunClip(1, c.format, c.mode_a, c.own_classes);
    // Stops here on a length mismatch, since the loop indexes both vectors by the size of the
    // first.
    ASSERT_EQ(threaded.size(), single.size());
    for (size_t i = 0; i < threaded.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(threaded[i].threads, 4);
      EXPECT_EQ(single[i].threads, 1);
      EXPECT_EQ(threaded[i].stats, single[i].stats);
      EXPECT_EQ(threaded[i].busy, single[i].busy);
      EXPECT_EQ(threaded[i].later_busy, single[i].later_busy);
      EXPECT_EQ(threaded[i].regions, single[i].regions);
      EXPECT_EQ(threaded[i].classes, single[i].classes);
      EXPECT_EQ(threaded[i].mask, single[i].mask);
      EXPECT_EQ(threaded[i].output, single[i].output);
    }
  }
}

}  // namespace
}  // namespace ns_vpp
