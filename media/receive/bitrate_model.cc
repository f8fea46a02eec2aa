/*
 * Scales a base rate by quality, frame rate and picture area, and limits the result to 32 bits.
 */
#include "media/receive/bitrate_model.h"

#include <cmath>

namespace Pelam {

uint32_t EncodeBitrateModel(double q, uint32_t width, uint32_t height, double fps) {
  // The negated comparisons also turn NaN into 0.
  if (width == 0 || height == 0 || !(fps > 0) || !(q > 0)) return 0;
  const double e = static_cast<double>(width) * height / 921600.0;
  const double rate = q * 1800000.0 * std::sqrt(fps / 30.0) * std::pow(e, 0.025 * std::log2(e) + 0.8);
  if (!(rate < 4294967295.0)) return 4294967295u;
  return static_cast<uint32_t>(rate);
}

}  // namespace Pelam
