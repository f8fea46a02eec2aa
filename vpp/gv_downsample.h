// ns_vpp::hvqCGvdownsample - method 17 ("gv_downsample"): reduces a picture for a small view.
// A 16:9 source wider than 640 is first reduced to a 640x360 intermediate with the bilinear
// scaler, then brought to the target size by the cubic resampler; a 16:9 source of at most 640
// goes to the resampler directly, any other shape through the bilinear scaler alone.
#pragma once

#include <cstdint>

#include "vpp/algo_base.h"

namespace ns_vpp {

class hvqCBilinear;
class hvqCUpsample;

class hvqCGvdownsample : public hvqIVppAlgoBase {
 public:
  static hvqCGvdownsample* Create(uint32_t cpu_flags);
  ~hvqCGvdownsample() override;

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;

  const hvqVppPicture& intermediate() const { return inter_; }
  int64_t intermediate_size() const { return inter_size_; }

 private:
  hvqCGvdownsample() : hvqIVppAlgoBase(17) {}

  hvqCBilinear* scaler_ = nullptr;
  hvqCUpsample* resampler_ = nullptr;
  hvqVppPicture inter_ = {};
  int64_t inter_size_ = 0;
  int32_t inter_region_[4] = {};
};

}  // namespace ns_vpp
