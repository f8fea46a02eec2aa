// The pixel statistics of the encoder's content and scene-change detectors: edge statistics of a
// block, the smooth- and flat-line tests, the colour-presence counts and the changed-block count.
// Each detector holds a table of them, filled at creation with the portable routines and then
// with the optimised sets its CPU flag bits allow (later sets win slot by slot).
#pragma once

#include <cstdint>

namespace ns_avc {

// Steps between neighbouring samples in one direction: their sum, how many there are and the
// largest (four bytes in this order).
struct EdgeRecord {
  uint16_t sum;
  uint8_t count;
  uint8_t largest;
};
static_assert(sizeof(EdgeRecord) == 4);

// (horizontal record, vertical record, source, stride, n): statistics of an n x n block.
using EdgeStatsFn = void (*)(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride, int n);
// Every step: sum, non-zero count, largest.
void edge_stats_c(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride, int n);
// Sum and count of the steps of 2 or more; the largest over all steps.
void edge_stats_thresh_c(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride, int n);

// (source, stride, n): 1 when a row or a column of the n x n block is a line of the kind.
using LineTestFn = int (*)(const uint8_t* src, int stride, int n);
// No step above 1 along the line; rows first, then columns.
int smooth_line_test_c(const uint8_t* src, int stride, int n);
// No step at all (the line holds one value).
int flat_line_test_c(const uint8_t* src, int stride, int n);

// (counts[5], maps 0-3 of 256 entries of 0 or 1): adds the ones of each map to counts[0..3] and
// the entries that are one in any map to counts[4].
using ColourCountFn = void (*)(uint32_t* counts, const uint8_t* m0, const uint8_t* m1, const uint8_t* m2,
                               const uint8_t* m3);
void colour_presence_count_c(uint32_t* counts, const uint8_t* m0, const uint8_t* m1, const uint8_t* m2,
                             const uint8_t* m3);

// Sum of absolute differences of a 4x4 block pair.
uint32_t block_sad_4x4_c(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride);
// (blocks across, blocks down, current, current stride, reference, reference stride, threshold):
// the 8x8 blocks whose difference sum (four 4x4 sums) is above the threshold.
using CountChangedFn = int (*)(int across, int down, const uint8_t* cur, int cur_stride, const uint8_t* ref,
                               int ref_stride, int threshold);
int count_changed_blocks_8x8_c(int across, int down, const uint8_t* cur, int cur_stride, const uint8_t* ref,
                               int ref_stride, int threshold);

// The content detector's table, in slot order.
struct ContentDetectKernels {
  ColourCountFn colour_count = nullptr;
  LineTestFn smooth_line_16x16 = nullptr;
  LineTestFn flat_line_16x16 = nullptr;
  EdgeStatsFn edge_thresh_16x16 = nullptr;
  EdgeStatsFn edge_thresh_8x8 = nullptr;
  EdgeStatsFn edge_16x16 = nullptr;
  EdgeStatsFn edge_8x8 = nullptr;
};
// The scene-change detector's one slot.
struct SceneChangeKernels {
  CountChangedFn count_changed_8x8 = nullptr;
};

// The optimised sets (content: SSE2 by 0x2, then SSE4.1 by 0x10; scene change: SSE2 by 0x2,
// then AVX2 by 0x80); null entries keep what is there. A null set stands for the set built in
// (on x86-64 the kernels of vpp/x86, elsewhere none). Installed before any detector is made.
void InstallContentDetectKernels(const ContentDetectKernels* sse2, const ContentDetectKernels* sse41);
void InstallSceneChangeKernels(const SceneChangeKernels* sse2, const SceneChangeKernels* avx2);

// Fill a table as the detectors' constructors do for a flag word.
void FillContentDetectKernels(uint32_t cpu_flags, ContentDetectKernels* t);
void FillSceneChangeKernels(uint32_t cpu_flags, SceneChangeKernels* t);

}  // namespace ns_avc
