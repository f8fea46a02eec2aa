// The encoders' bit-rate model: the rate a picture size and frame rate need at a quality factor.
// The quality assessment of the receive channels and the encode control share this one formula.
#pragma once

#include <cstdint>

namespace Pelam {

// q x 1800000 x sqrt(fps / 30) x e ^ (0.025 x log2 e + 0.8), e = width x height / 921600
// (1280 x 720 is 1), truncated; 0 for an empty picture or a rate that is not positive.
uint32_t EncodeBitrateModel(double q, uint32_t width, uint32_t height, double fps);

}  // namespace Pelam
