// The extraction's region seam driven by a known mask (tests and the benchmark): it stands in
// for the mode's region selection and classification, so that the pixel path (statistics,
// regions, mask, refinement, composition) runs on what the truth says. Every region that is not
// busy gets class 0 or 1 by the majority of its pixels; the background is the largest region
// the truth calls background.
#pragma once

#include <cstdint>
#include <vector>

#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_region.h"

namespace vpp_test {

struct TruthSeam {
  const uint8_t* mask = nullptr;  // 255 person, 0 background; stride width
  int width = 0, height = 0;
  int calls = 0;

  void Attach(ns_vpp::hvqCBackgroundExtraction* e) { e->SetRegionSeamForTest(&TruthSeam::Hook, this); }

  static uint16_t Hook(void* context, ns_vpp::hvqCBackgroundExtraction* e) {
    auto* self = static_cast<TruthSeam*>(context);
    ++self->calls;
    const auto& list = e->regions();
    const int cols = e->block_cols();
    uint16_t best = 0xffff;
    uint32_t best_size = 0;
    for (int i = 0; i < list.iCount; ++i) {
      ns_vpp::hvqBgRegion* r = list.pItems[i];
      if (r->cls == ns_vpp::kBgClassExcluded) continue;
      int64_t person = 0, all = 0;
      for (uint32_t run : r->runs) {
        const int row = ns_vpp::BgRunRow(run), first = ns_vpp::BgRunCol(run), len = ns_vpp::BgRunLen(run);
        for (int c = first; c < first + len; ++c) {
          for (int y = row * 16; y < row * 16 + 16 && y < self->height; ++y) {
            for (int x = c * 16; x < c * 16 + 16 && x < self->width; ++x) {
              person += self->mask[static_cast<int64_t>(y) * self->width + x] != 0;
              ++all;
            }
          }
        }
      }
      (void)cols;
      r->cls = 2 * person > all ? ns_vpp::kBgClassForeground : ns_vpp::kBgClassBackground;
      if (r->cls == ns_vpp::kBgClassBackground && r->size > best_size) {
        best_size = r->size;
        best = static_cast<uint16_t>(i);
      }
    }
    return best;
  }
};

}  // namespace vpp_test
