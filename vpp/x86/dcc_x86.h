// Optimised forms of DCC's table: by flag 0x2 the SSE2 gradient maps, luma enlargement and
// chroma doubling (the face beautification routine), by 0x10 the SSE4.1 luma enlargement, by
// 0x80 the AVX2 gradient maps and luma enlargement (the chroma entry keeps its SSE2 form). The
// gradient forms serve widths that are multiples of 16 (others go to the twin) and read only the
// rows' bytes; the luma forms serve even heights of 6 and more and widths that are multiples of
// 16 (heights 2 and 4 and every other shape go to the twin). The luma forms vectorise the inner
// diagonal and axial stages over 8 (AVX2: 16) source columns with the tests divided by 5, 20
// or 25 so that every sum and product fits unsigned 16-bit lanes; the border rows and columns
// are the twin's own arithmetic. They never read the maps' cells the twin leaves unread.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/dcc.h"

namespace ns_vpp {

void DccGradients_SSE2(uint8_t* maps, int map_size, int pitch, const uint8_t* src, int src_stride, int width, int rows);
void DccUpscale2x_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int rows,
                       const uint8_t* maps, int map_size, int pitch);
HVQ_TARGET("sse4.1")
void DccUpscale2x_SSE41(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int rows,
                        const uint8_t* maps, int map_size, int pitch);
HVQ_TARGET("avx2")
void DccGradients_AVX2(uint8_t* maps, int map_size, int pitch, const uint8_t* src, int src_stride, int width, int rows);
HVQ_TARGET("avx2")
void DccUpscale2x_AVX2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int rows,
                       const uint8_t* maps, int map_size, int pitch);

// The border samples of the enlargement (everything but the inner diagonal and axial stages),
// computed as DccUpscale2x computes them, with the stages handed to `stages` in the
// twin's order: stage 0 the diagonal row of source row y, stage 1 the axial even row of y, stage
// 2 the axial odd row of y.
struct DccStages {
  void (*diagonal)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int y,
                   const uint8_t* maps, int map_size, int pitch);
  void (*axial_even)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int y,
                     const uint8_t* maps, int map_size, int pitch);
  void (*axial_odd)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int y,
                    const uint8_t* maps, int map_size, int pitch);
};
void dcc_upscale2x_luma_by_stages(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width,
                                  int rows, const uint8_t* maps, int map_size, int pitch, const DccStages& stages);

const DccKernels& DccSse2();
const DccKernels& DccSse41();
const DccKernels& DccAvx2();

}  // namespace ns_vpp
