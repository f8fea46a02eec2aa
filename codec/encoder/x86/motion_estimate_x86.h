// Optimised horizontal line search of the motion estimation (16x16 partitions only).
#pragma once

#include <cstdint>

#include "codec/encoder/motion_estimate.h"

namespace ns_avc {

// me_line_search_h_c for a 16x16 block with eight positions' SADs computed together (sad is
// not called). One stated difference: it stops only at a group whose best cost lies strictly
// below threshold (the plain routine also at equality); with threshold 0, as its caller
// passes, both give the same best cost and offset. Totals are kept in 32 bits, so no cost
// table can make them wrap. Reads the reference exactly over the candidates' blocks (no byte
// beyond the rightmost one); needs no alignment.
void me_line_search_h_16x16_sse41(int count, const uint8_t* src, int src_stride, const uint8_t* ref,
                                  int ref_stride, hvqBlockMeasure sad, const uint16_t* mv_cost, int x_index,
                                  int y_index, uint32_t threshold, uint32_t* best_cost, int* best_offset);

}  // namespace ns_avc
