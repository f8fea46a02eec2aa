// The codes a written 4x4 mask block leaves for the object's region decisions. The portable
// kernels and their SIMD forms share them: their summaries must be the same bits.
#pragma once

#include <cstdint>

namespace ns_vpp {

// Code of four mask values: 0 when their sum is below 16, 1 above 1004, else 2.
inline uint32_t BgEdgeCode(int s) { return s < 16 ? 0u : (s > 1004 ? 1u : 2u); }

// The 32-bit summary of a written 4x4 mask block (rows of four, row 0 on top).
inline uint32_t BgBlockSummary(const uint8_t v[16]) {
  int top = 0, bottom = 0, left = 0, right = 0, all = 0, low = 0;
  for (int i = 0; i < 4; ++i) {
    top += v[i];
    bottom += v[12 + i];
    left += v[4 * i];
    right += v[4 * i + 3];
  }
  for (int i = 0; i < 16; ++i) {
    all += v[i];
    low += v[i] < 16;
  }
  const uint32_t whole = all == 0 ? 0u : (all == 4080 ? 1u : 2u);
  return BgEdgeCode(bottom) | BgEdgeCode(top) << 2 | BgEdgeCode(right) << 4 | BgEdgeCode(left) << 6 | whole << 8 |
         static_cast<uint32_t>(low) << 16;
}

// Left column, right column, top row, bottom row codes of a 4x4 result.
inline void BgApplySummary(const uint8_t v[16], uint8_t* summary) {
  int top = 0, bottom = 0, left = 0, right = 0;
  for (int i = 0; i < 4; ++i) {
    top += v[i];
    bottom += v[12 + i];
    left += v[4 * i];
    right += v[4 * i + 3];
  }
  summary[0] = static_cast<uint8_t>(BgEdgeCode(left));
  summary[1] = static_cast<uint8_t>(BgEdgeCode(right));
  summary[2] = static_cast<uint8_t>(BgEdgeCode(top));
  summary[3] = static_cast<uint8_t>(BgEdgeCode(bottom));
}

}  // namespace ns_vpp
