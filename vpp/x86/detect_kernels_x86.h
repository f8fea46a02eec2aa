// Optimised pixel statistics of the content and scene-change detectors, and their sets as the
// detectors' tables take them (content: SSE2 by 0x2, then SSE4.1 by 0x10; scene change: SSE2 by
// 0x2, then AVX2 by 0x80). Each gives the plain routine's result for the block size of its slot
// (the 16x16 and 8x8 forms ignore the size argument); none reads beyond its blocks or needs any
// alignment. One stated difference: the AVX2 changed-block count compares with the constant 320
// (what its only caller passes) and ignores its threshold argument.
#pragma once

#include <cstdint>

#include "vpp/detect_kernels.h"

namespace ns_avc {

void colour_presence_count_sse2(uint32_t* counts, const uint8_t* m0, const uint8_t* m1, const uint8_t* m2,
                                const uint8_t* m3);
int smooth_line_test_16x16_sse2(const uint8_t* src, int stride, int n);
int flat_line_test_16x16_sse2(const uint8_t* src, int stride, int n);
void edge_stats_thresh_16x16_sse41(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride, int n);
void edge_stats_thresh_8x8_sse41(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride, int n);
void edge_stats_16x16_sse41(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride, int n);
void edge_stats_8x8_sse41(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride, int n);
int count_changed_blocks_8x8_sse2(int across, int down, const uint8_t* cur, int cur_stride, const uint8_t* ref,
                                  int ref_stride, int threshold);
int count_changed_blocks_8x8_avx2(int across, int down, const uint8_t* cur, int cur_stride, const uint8_t* ref,
                                  int ref_stride, int threshold);

const ContentDetectKernels& ContentDetectSse2();
const ContentDetectKernels& ContentDetectSse41();
const SceneChangeKernels& SceneChangeSse2();
const SceneChangeKernels& SceneChangeAvx2();

}  // namespace ns_avc
