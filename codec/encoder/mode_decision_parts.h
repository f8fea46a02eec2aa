// The inter partitions the mode decisions walk: for each P type (16x16, 16x8, 8x16, 8x8) its
// first entry and count in one table of partition rectangles in 4x4-block units, and the
// motion-vector prediction shape of a type. Shared by the searching and the guided decisions.
#pragma once

#include "codec/encoder/mode_decision.h"

namespace ns_avc::mode_parts {

struct PartGeom {
  int x4, y4, w4, h4;
};
inline constexpr int kFirst[4] = {0, 1, 3, 5};
inline constexpr int kCount[4] = {1, 2, 2, 4};
inline constexpr PartGeom kGeom[9] = {{0, 0, 4, 4}, {0, 0, 4, 2}, {0, 2, 4, 2},
                                      {0, 0, 2, 4}, {2, 0, 2, 4}, {0, 0, 2, 2},
                                      {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 2, 2}};
inline int ShapeOf(int type) {
  return type == 1   ? hvqCMbAccess::kShape16x8
         : type == 2 ? hvqCMbAccess::kShape8x16
                     : hvqCMbAccess::kShapeGeneral;
}

}  // namespace ns_avc::mode_parts
