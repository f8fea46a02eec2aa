// Sample kernels of the H.264 decoder: intra prediction, motion-compensated interpolation,
// weighted prediction, inverse transforms and the deblocking edge filters.
//
// Every kernel is reached through hvqDecKernels, a table filled with the portable kernels
// here; optimised twins replace entries by CPU feature and must stay bit-exact with them.
#pragma once

#include <cstdint>

namespace ns_avc {

// Neighbour samples of an intra block of size n (4, 8 or 16): top[0] is the corner p[-1,-1],
// top[1 + x] is p[x,-1] (x < 2n for 4x4 and 8x8), left[1 + y] is p[-1,y] (left[0] = corner).
struct hvqIntraEdge {
  uint8_t top[33];
  uint8_t left[17];
  bool has_top = false;
  bool has_left = false;
  bool has_corner = false;
  bool has_top_right = false;
};

struct hvqDecKernels {
  // Intra prediction into dst (stride); mode per H.264 Intra4x4/8x8PredMode numbering.
  // 8x8 filters its edge itself.
  void (*intra4x4)(uint8_t* dst, int stride, int mode, const hvqIntraEdge& e);
  void (*intra8x8)(uint8_t* dst, int stride, int mode, const hvqIntraEdge& e);
  void (*intra16x16)(uint8_t* dst, int stride, int mode, const hvqIntraEdge& e);
  void (*intra_chroma)(uint8_t* dst, int stride, int mode, const hvqIntraEdge& e);
  // Quarter-sample luma interpolation of a w x h block; src points at the integer sample of
  // the block's origin and is readable from 2 columns/rows before to 3 after the block.
  void (*luma_mc)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w, int h,
                  int fx, int fy);
  // Eighth-sample chroma interpolation; src readable one column/row past the block.
  void (*chroma_mc)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int w,
                    int h, int fx, int fy);
  // Explicit weighted prediction of one block in place.
  void (*weight)(uint8_t* block, int stride, int w, int h, int log_wd, int weight, int offset);
  // Inverse transforms of dequantised coefficients (raster order), added to dst and clipped.
  void (*idct4x4_add)(uint8_t* dst, int stride, int16_t* coeff);
  void (*idct8x8_add)(uint8_t* dst, int stride, int16_t* coeff);
  // Deblocking of one edge: pix points at q0 of the first line; step crosses the edge (1 for
  // a vertical edge, stride for a horizontal one), line moves along it. bs[i] and tc0[i]
  // apply to lines i*lines_per_bs .. (i+1)*lines_per_bs - 1 (luma 4, chroma 2).
  void (*deblock_luma)(uint8_t* pix, int step, int line, int alpha, int beta, const uint8_t* bs,
                       const int8_t* tc0);
  void (*deblock_chroma)(uint8_t* pix, int step, int line, int alpha, int beta,
                         const uint8_t* bs, const int8_t* tc0);
};

// The portable kernels.
const hvqDecKernels& PortableDecKernels();
// The table the decoder uses (portable until optimised kernels are installed).
const hvqDecKernels& DecKernels();
void InstallDecKernels(const hvqDecKernels& kernels);

}  // namespace ns_avc
