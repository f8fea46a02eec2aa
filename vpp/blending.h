// ns_vpp::hvqCBlending - method 7: lays an overlay with an alpha plane (format OVERLAY: alpha
// plane, then luma plane in plane 0; 4:2:0 chroma in planes 1 and 2) over an I420 background
// in place, at the placement of the overlay's parameter block (six 32-bit words: two unused,
// then x, y, width, height), scaling the overlay first when its size differs.
#pragma once

#include <cstdint>

#include "vpp/algo_base.h"

namespace ns_vpp {

class hvqCBilinear;
class hvqCUpsample;

// The placement block the media engine hands over (24 bytes).
struct BlendPlacement {
  int32_t reserved[2];
  int32_t x, y, width, height;
};

class hvqCBlending : public hvqIVppAlgoBase {
 public:
  static hvqCBlending* Create(uint32_t cpu_flags);
  ~hvqCBlending() override;

  // The background (second record) is read and written.
  hvq::Result Process(hvqVppPicture* overlay, hvqVppPicture* background) override;

  // Nearest-neighbour scaling of plane 0 from the source view's region into the target's.
  static void ScaleNearest(const hvqVppPicture& src, const hvqVppPicture& dst);
  // Composites colour view `colour` with alpha plane `alpha` (row pitch: colour's first
  // stride) into `background` at the placement.
  static void Composite(const uint8_t* alpha, hvqVppPicture* background,
                        const hvqVppPicture& colour, const BlendPlacement& p);

  const hvqVppPicture& scratch() const { return scratch_; }
  hvqCBilinear* scaler() const { return scaler_; }
  hvqCUpsample* resampler() const { return resampler_; }

 private:
  hvqCBlending() : hvqIVppAlgoBase(7) {}
  hvq::Result PrepareScratch(const BlendPlacement& p);

  hvqCBilinear* scaler_ = nullptr;
  hvqCUpsample* resampler_ = nullptr;
  hvqVppPicture scratch_ = {};
};

}  // namespace ns_vpp
