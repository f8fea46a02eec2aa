// Fixed-rule coding helpers of the transcoder's macroblock encoder: the flat intra coding of
// background macroblocks, the skip check next to margins, and the static flag every decoded
// picture keeps per macroblock.
#pragma once

#include <cstdint>

namespace ns_avc {

// A background macroblock of an I slice coded as Intra 16x16 without search. Modes are the
// syntax values (luma: 0 vertical, 1 horizontal, 2 DC; chroma: 0 DC, 1 horizontal,
// 2 vertical).
struct hvqFlatIntra16x16 {
  int32_t qp;
  int32_t luma_mode;
  int32_t chroma_mode;
  int16_t luma_dc_level;     // the one level at DC position 0 of the luma DC block
  int16_t chroma_dc[2][4];   // Cb and Cr DC levels, 2x2 raster
  int32_t chroma_cbp;        // 0 or 1 (DC only)
  bool residual;             // false: the reconstruction is the prediction
};

// top_background / left_background: that neighbour is available (same slice, inside the
// picture) and a background macroblock. Without one of them the macroblock is DC predicted
// with a DC-only residual that reconstructs exactly to luma 0 and chroma 128: with an
// available neighbour (pred_luma_dc = the predicted DC value of the available side,
// pred_chroma_dc = each chroma 4x4 block's predicted DC) at QP 10, with none at QP 34.
hvqFlatIntra16x16 CodeFlatIntra16x16(bool top_background, bool left_background, bool any_neighbour,
                                     int running_qp, int pred_luma_dc, const int pred_chroma_dc[2][4]);

// Chroma DC levels that, at a chroma QP of 10, add 128 - pred_dc[i] to each 4x4 block: the 2x2
// Hadamard transform of the differences.
void CodeChromaDc2x2(const int pred_dc[4], int16_t levels[4]);

// True when an input skip at macroblock (mb_x, mb_y) of the input picture must be decided anew:
// its vector (quarter samples) brings the block within 3 samples of the input's left or top
// edge where a margin lies on that side, or beyond the input width - 19 (height - 19) where a
// right (bottom) margin lies; the output predicts from the margin there, the input from its
// replicated edge.
bool CheckSkipAtEdge(int mb_x, int mb_y, int mv_x, int mv_y, int input_width, int input_height,
                     int left, int top, int right, int bottom);

// Static flag of a decoded macroblock: 1 for text (kind 12); for a skip (kind 5 or 13) with
// hint 1 the reference's flag at the same place, with another non-zero hint 1 when every
// macroblock the block displaced by its vector touches lies inside the picture and is static
// in the reference; 0 otherwise. ref_flags null: no reference flags (0).
uint32_t StaticFlagOf(int kind, int hint, const uint32_t* ref_flags, int width_mbs, int height_mbs,
                      int mb_x, int mb_y, int mv_x, int mv_y);

// Whether the input's motion of an inter macroblock (kinds 0 to 5 and 13) can be re-used in the
// output. Not when the output's first reference is not the twin of the input's (correspondence
// false) or a region covers the macroblock (status 2 or more). Every vector (16, raster order of
// the 4x4 blocks, quarter samples) must lie within +-4 x mv_range_v for kinds 0 to 5; per 8x8
// block, with the reuse switch a reference index above 0 forbids re-use, and the block's
// displaced area from (x - 3, y - 3) to (x + 11, y + 11) (clamped to the picture) must not
// touch a macroblock where that reference's status map shows a region (status 2 or more).
// A reference index without a map (beyond ref_count or null) forbids re-use too.
bool CanReuseMotion(int kind, const int16_t mv[16][2], const int8_t ref_idx[4], int mb_x, int mb_y,
                    int width_mbs, int height_mbs, uint32_t mb_status,
                    const uint32_t* const* ref_maps, int ref_count, int mv_range_v, bool reuse_switch,
                    bool correspondence);

}  // namespace ns_avc
