// The variable-length code tables of H.264 clause 9.2 as bit strings: the decoder expands them
// into lookup tables, the encoder's CAVLC writer into codes and lengths.
#pragma once

#include <cstdint>

namespace ns_avc {

struct hvqCavlcCode {
  const char* bits;
  uint16_t value;
};

// coeff_token values: TrailingOnes << 5 | TotalCoeff.
constexpr uint16_t CavlcToken(int trailing_ones, int total_coeff) {
  return static_cast<uint16_t>(trailing_ones << 5 | total_coeff);
}

extern const hvqCavlcCode kCoeffToken0[62];        // 0 <= nC < 2
extern const hvqCavlcCode kCoeffToken1[62];        // 2 <= nC < 4
extern const hvqCavlcCode kCoeffToken2[62];        // 4 <= nC < 8
extern const hvqCavlcCode kCoeffTokenChromaDc[14]; // nC = -1
extern const hvqCavlcCode kTotalZeros[15][16];     // by TotalCoeff 1..15
extern const int kTotalZerosCount[15];
extern const hvqCavlcCode kTotalZerosDc[3][4];     // chroma DC, by TotalCoeff 1..3
extern const int kTotalZerosDcCount[3];
extern const hvqCavlcCode kRunBefore[7][15];       // by zerosLeft 1..6 and above
extern const int kRunBeforeCount[7];

}  // namespace ns_avc
