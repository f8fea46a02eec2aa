// Optimised forms of post-deblocking: the table's SSE2 five-tap filter (flag 0x2; the horizontal
// 15-sample filter keeps its portable routine, which the kernel bench shows faster than an SSE2
// form of it was) and the vertical 15-sample kernel hvqCPostDeblockX86::SmoothVertical calls
// directly. Both take any alignment, width and stride (unaligned accesses), give their twins'
// bytes and read only what their twins read. Rows wider than the forms' row copy (kPdRowLimit)
// go to the twins.
#pragma once

#include <cstdint>

#include "vpp/post_deblock.h"

namespace ns_vpp {

constexpr int kPdRowLimit = 8192;

void SigmaSmooth5_SSE2(const uint8_t* src, uint8_t* dst, int src_stride, int dst_stride, int rows, int columns,
                       int threshold);
// AdaptiveMeanColumns's results, each written 8 rows above its own: the result of row r lands in
// row r - 8 (rows -8 .. rows - 9 written), so that no window ever reads a filtered sample and no
// ring is needed. The caller moves the rows back down (hvqCPostDeblockX86::SmoothVertical).
void AdaptiveMeanColumns_SSE2(uint8_t* plane, int stride, int rows, int columns, int threshold);

const PostDeblockKernels& PostDeblockSse2();

}  // namespace ns_vpp
