// ns_avc::hvqCSceneChangeDetect - the encoder's scene-change detector (preprocessing step
// 0x80004): a picture starts a new scene when at least 85 % of its 8x8 luma blocks differ
// clearly from the reference, unless a uniform brightness change explains it (a fade): then
// the reference is rescaled by the brightness ratio and compared again against 80 %. Made by
// the encoder directly (not through the engine's method table).
#pragma once

#include <cstdint>

#include "codec/util/weighted_predict.h"
#include "vpp/algo_base.h"
#include "vpp/detect_kernels.h"

namespace ns_avc {

class hvqCSceneChangeDetect : public ns_vpp::hvqIVppAlgoBase {
 public:
  static constexpr int32_t kMethodId = 0x80004;
  static constexpr hvq::Result kNullValue = 0xffafffbfu;
  static constexpr hvq::Result kBadSetType = 0xff9effbbu;
  static constexpr hvq::Result kNullOut = 0xff95ffbfu;
  static constexpr hvq::Result kBadGetType = 0xff8affbbu;
  static constexpr hvq::Result kBufferAlloc = 0xff56fff0u;
  // Process without a reference or a current picture, or with a null luma plane.
  static constexpr hvq::Result kNoReference = 0xff52ffbfu;
  // A reference whose region size differs from the current picture's, a region outside its
  // picture, or a reference luma stride that is negative or narrower than the region.
  static constexpr hvq::Result kBadGeometry = 0xff4fffbdu;
  static constexpr int kBlockThreshold = 320;

  // Reads the process-wide CPU flag word; null when either allocation fails.
  static hvqCSceneChangeDetect* Create();
  ~hvqCSceneChangeDetect() override;

  // The target is not used.
  hvq::Result Process(hvqVppPicture* cur, hvqVppPicture* target) override;
  // Type 0: the reference picture (kept by pointer); type 1: pointer to the brightness-test
  // switch (non-zero enables it).
  hvq::Result SetParam(int type, void* value) override;
  // Type 2: the result (1 scene change, 0 not).
  hvq::Result GetParam(int type, void* out) override;

  const SceneChangeKernels& kernels() const { return kernels_; }
  // The brightness weight of the last Process (1/32 units), 0 when it was not computed.
  int32_t last_weight() const { return last_weight_; }
  // The thresholds for bw x bh blocks: 85 % and 80 % (single-precision factors).
  static int32_t Threshold85(int bw, int bh);
  static int32_t Threshold80(int bw, int bh);

 private:
  explicit hvqCSceneChangeDetect(uint32_t cpu_flags);

  SceneChangeKernels kernels_;
  int32_t result_ = 0;
  const hvqVppPicture* ref_ = nullptr;
  int32_t brightness_ = 0;
  hvqCWeightedPredict* wp_ = nullptr;
  uint8_t* weighted_ = nullptr;
  int64_t weighted_size_ = 0;
  int32_t last_weight_ = 0;
};

}  // namespace ns_avc
