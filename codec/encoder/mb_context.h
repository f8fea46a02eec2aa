// The macroblock encoder's per-slice-worker context: the neighbour count cache of the CAVLC
// writer, the picture and slice facts the per-macroblock steps read, the decided macroblock's
// parameters and its coded block pattern. It embeds codec I's neighbour record, so the shared
// neighbour access (availability, predictors, the encoder's cost predictions) serves it as it
// serves the decoder.
#pragma once

#include <cstdint>

#include "codec/avc/mb_info.h"

namespace ns_avc {

// The encoder's per-macroblock planes and cursor are the decoder's: one data model for both.
using hvqEncMbPlanes = hvqMbInfoPlanes;
using hvqEncMbCursor = hvqMbInfoCursor;

// Unavailable neighbour in the count cache.
inline constexpr uint8_t kNcUnavailable = 64;

struct hvqEncMbContext {
  // Count cache, eight entries per row. Luma: row 0 columns 4-7 the top neighbour's bottom row,
  // column 3 of rows 1-4 the left neighbour's right column, rows 1-4 columns 4-7 the current
  // macroblock. Chroma reuses columns 0-2: Cb rows 0-2, Cr rows 3-5.
  uint8_t nz_cache[6][8] = {};
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t width_mbs = 0;
  uint8_t transform_8x8_mode = 0;
  int8_t chroma_qp_offset = 0;
  int32_t slice_num = 0;
  uint8_t num_ref_idx_active = 1;
  int8_t qpPrev = 0;
  int32_t qpDeltaNonZero = 0;
  uint8_t* recon[3] = {};
  int32_t recon_stride = 0;
  int32_t ref_list_index = 0;
  uint8_t subMbType[4] = {};
  int32_t skipRun = 0;
  uint8_t* decisionType = nullptr;
  uint8_t* staticFlag = nullptr;
  uint32_t skipFlag = 0;
  uint8_t* scSkipKind = nullptr;
  uint8_t intra16Mode = 0;
  uint8_t chromaMode = 0;
  int32_t usePredMode[16] = {};
  int32_t remMode[16] = {};
  uint8_t cbp = 0;
  uint8_t cbp_luma = 0;
  uint8_t cbp_chroma = 0;
  uint32_t allow8x8 = 0;
  uint8_t transform8x8 = 0;
  // The bottom-row counts of the row above at this column (four counts, byte i = column i).
  uint32_t* bottom_counts = nullptr;
  uint8_t* topLineLuma = nullptr;
  uint8_t* topLineCb = nullptr;
  uint8_t* topLineCr = nullptr;
  // The predictions the decision leaves (luma and both chroma planes, 8 samples wide); they may
  // be the reconstructed picture itself.
  uint8_t* pred_luma = nullptr;
  int32_t pred_luma_stride = 0;
  uint8_t* pred_chroma[2] = {};
  int32_t pred_chroma_stride = 0;
  // Source of the macroblock; the chroma planes have half the luma stride, as the reconstructed
  // picture's do.
  const uint8_t* src_luma = nullptr;
  const uint8_t* src_chroma[2] = {};
  int32_t src_stride = 0;
  int16_t mvdList[28][2] = {};
  // Background detection of the picture (one static-map byte per macroblock, null: none), the
  // long-term background reference's capture flags (null: none), the coding kind, and the
  // macroblock's samples in the current source picture where the background path may write
  // (luma and both chroma planes at src_stride and half of it; null: read-only).
  const uint8_t* static_map = nullptr;
  const int32_t* capture_flags = nullptr;
  uint8_t coding_kind = 0;
  uint8_t* src_write[3] = {};
  // The picture statistics' four 8x8 activities per macroblock (table 0: the SADs of its 8x8
  // blocks against the reference source picture; null: measured against reference 0 by the
  // decision).
  const uint16_t (*quadrant_activity)[4] = nullptr;
  // Guided decision (level 1): the current macroblock's hint block and hint record, and the
  // flag that forbids P_Skip.
  const void* hint_block = nullptr;
  const void* hint_record = nullptr;
  uint8_t no_skip = 0;
  // Screen content: the current macroblock's entries of the per-macroblock maps the
  // screen-content slice loop keeps (its hvqEncScMbInputs; null in the camera loop).
  const void* sc_inputs = nullptr;
  // Neighbour availability (neighbour_avail), position and the access's encoder pointers.
  hvqMbContext mb;
  // The shared fields under the names the macroblock code uses.
  uint8_t& neighbourAvail() { return mb.neighbour_avail; }
};

}  // namespace ns_avc
