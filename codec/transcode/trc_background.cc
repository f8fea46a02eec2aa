/*
 * Takes per-macroblock coding decisions by fixed rules instead of a search. The functions keep no
 * state and work from their arguments alone; the flat intra coder calls the 2x2 chroma transform
 * for its residual. The motion checks turn quarter-sample vectors into whole sample positions,
 * then compare these with picture edges or look them up in per-macroblock maps.
 */
#include "codec/transcode/trc_background.h"

#include <algorithm>

namespace ns_avc {

// The transform is not normalised: its inverse yields four times each difference, which
// dequantisation at chroma QP 10 scales back. Four predictions of 100 differ by 28 and give levels
// 112, 0, 0, 0.
void CodeChromaDc2x2(const int d[4], int16_t c[4]) {
  const int d0 = 128 - d[0], d1 = 128 - d[1], d2 = 128 - d[2], d3 = 128 - d[3];
  c[0] = static_cast<int16_t>(d0 + d1 + d2 + d3);
  c[1] = static_cast<int16_t>(d0 - d1 + d2 - d3);
  c[2] = static_cast<int16_t>(d0 + d1 - d2 - d3);
  c[3] = static_cast<int16_t>(d0 - d1 - d2 + d3);
}

hvqFlatIntra16x16 CodeFlatIntra16x16(bool top_background, bool left_background, bool any_neighbour,
                                     int running_qp, int pred_luma_dc,
                                     const int pred_chroma_dc[2][4]) {
  hvqFlatIntra16x16 m{};
  // Vertical prediction repeats the black row above, so no residual is needed and the QP does not
  // change. Top wins when both neighbours are background.
  if (top_background) {
    m.qp = running_qp;
    m.luma_mode = 0;
    m.chroma_mode = 2;
    return m;
  }
  if (left_background) {
    m.qp = running_qp;
    m.luma_mode = 1;
    m.chroma_mode = 1;
    return m;
  }
  m.luma_mode = 2;
  m.chroma_mode = 0;
  m.residual = true;
  if (!any_neighbour) {
    // Prediction 128 everywhere: one DC level of -64 at QP 34 makes luma 0; chroma stays 128.
    m.qp = 34;
    m.luma_dc_level = -64;
    return m;
  }
  // At QP 10 a luma DC level of -8p takes every sample from p to exactly 0.
  m.qp = 10;
  // The clamp keeps the level between -2040 and 0; p = 100 gives -800.
  const int p = pred_luma_dc < 0 ? 0 : (pred_luma_dc > 255 ? 255 : pred_luma_dc);
  m.luma_dc_level = static_cast<int16_t>(-8 * p);
  for (int c = 0; c < 2; ++c) {
    int clamped[4];
    for (int i = 0; i < 4; ++i) {
      // Null predictions count as 128, which gives zero levels and leaves chroma_cbp at 0.
      const int v = pred_chroma_dc ? pred_chroma_dc[c][i] : 128;
      clamped[i] = v < 0 ? 0 : (v > 255 ? 255 : v);
    }
    CodeChromaDc2x2(clamped, m.chroma_dc[c]);
    for (int16_t level : m.chroma_dc[c]) {
      if (level != 0) m.chroma_cbp = 1;
    }
  }
  return m;
}

bool CheckSkipAtEdge(int mb_x, int mb_y, int mv_x, int mv_y, int iw, int ih, int left, int top,
                     int right, int bottom) {
  const int64_t x = int64_t{mb_x} * 16 + (mv_x >> 2);
  const int64_t y = int64_t{mb_y} * 16 + (mv_y >> 2);
  // Interpolation reads up to x + 18, so with iw = 64 and a right margin x = 45 gives false and x
  // = 46 true.
  return (left > 0 && x < 3) || (top > 0 && y < 3) || (right > 0 && x > int64_t{iw} - 19) ||
         (bottom > 0 && y > int64_t{ih} - 19);
}

uint32_t StaticFlagOf(int kind, int hint, const uint32_t* ref, int w, int h, int mb_x, int mb_y,
                      int mv_x, int mv_y) {
  if (kind == 12) return 1;
  if ((kind != 5 && kind != 13) || hint == 0 || ref == nullptr) return 0;
  if (mb_x < 0 || mb_y < 0 || mb_x >= w || mb_y >= h) return 0;
  if (hint == 1) return ref[mb_y * w + mb_x] ? 1 : 0;
  const int64_t px = int64_t{mb_x} * 16 + (mv_x >> 2), py = int64_t{mb_y} * 16 + (mv_y >> 2);
  // Tested before the division, which rounds toward zero and would turn -1 into macroblock 0.
  if (px < 0 || py < 0) return 0;
  const int64_t x0 = px / 16, y0 = py / 16;
  // With mb_x = 2 and mv_x = -6, px is 30, so columns 1 and 2 must both be static.
  const int64_t x1 = x0 + (px % 16 ? 1 : 0), y1 = y0 + (py % 16 ? 1 : 0);
  if (x1 >= w || y1 >= h) return 0;
  for (int64_t y = y0; y <= y1; ++y) {
    for (int64_t x = x0; x <= x1; ++x) {
      if (!ref[y * w + x]) return 0;
    }
  }
  return 1;
}

bool CanReuseMotion(int kind, const int16_t mv[16][2], const int8_t ref_idx[4], int mb_x, int mb_y,
                    int w, int h, uint32_t mb_status, const uint32_t* const* ref_maps, int ref_count,
                    int mv_range_v, bool reuse_switch, bool correspondence) {
  if (!correspondence || (mb_status & 15) >= 2) return false;
  if (mv == nullptr || ref_idx == nullptr || ref_maps == nullptr || w < 1 || h < 1) return false;
  if (kind >= 0 && kind <= 5) {
    const int limit = 4 * mv_range_v;
    for (int i = 0; i < 16; ++i) {
      if (mv[i][0] < -limit || mv[i][0] > limit || mv[i][1] < -limit || mv[i][1] > limit) return false;
    }
  }
  const int64_t max_x = int64_t{w} * 16 - 1, max_y = int64_t{h} * 16 - 1;
  for (int b = 0; b < 4; ++b) {
    const int ref = ref_idx[b];
    if (reuse_switch && ref > 0) return false;
    if (ref < 0 || ref >= ref_count || ref_maps[ref] == nullptr) return false;
    const int16_t* v = mv[(b / 2) * 8 + (b % 2) * 2];
    const int64_t x = int64_t{mb_x} * 16 + (b % 2) * 8 + (v[0] >> 2);
    const int64_t y = int64_t{mb_y} * 16 + (b / 2) * 8 + (v[1] >> 2);
    const int64_t x0 = std::clamp<int64_t>(x - 3, 0, max_x), x1 = std::clamp<int64_t>(x + 11, 0, max_x);
    const int64_t y0 = std::clamp<int64_t>(y - 3, 0, max_y), y1 = std::clamp<int64_t>(y + 11, 0, max_y);
    const uint32_t* map = ref_maps[ref];
    // The window is 15 samples each way, so it touches at most two macroblocks per direction and
    // its corners reach all of them.
    for (int64_t cy : {y0 / 16, y1 / 16}) {
      for (int64_t cx : {x0 / 16, x1 / 16}) {
        if ((map[cy * w + cx] & 15) >= 2) return false;
      }
    }
  }
  return true;
}

}  // namespace ns_avc
