// ns_avc::hvqCDecPostprocess - turns a decoded picture into the caller's output picture: the
// post-processing tools active for the picture (PostDeblock, Deringing, ContrastEnhance,
// Sharpen; VPP methods 8, 18, 9, 10) and then the final conversion (method 1, or 12 for chroma
// up-sampling) on the video processor, writing into a buffer taken from the caller's pool.
//
// Intermediate pictures are owned, persist between pictures and are reallocated only when the
// size changes; a luma-only method's output shares its input's chroma planes. A failed tool
// falls back to the plain conversion of the input when the input and output crops agree.
#pragma once

#include <cstdint>

#include "codec/api/hvq_codec.h"
#include "codec/util/yuv_picture.h"

namespace ns_util {
class hvqCAllocator;
class hvqCVppLoader;
}

namespace ns_avc {

struct hvqPostprocBlock;
struct hvqDeringParam;

class hvqCDecPostprocess {
 public:
  static constexpr int kMaxStages = 8;
  struct Stage {
    hvqPictureRecord in;
    hvqPictureRecord out;
    int method;
  };

  // Kind 0xFFBC when the loader has no processor, 0xFFEE when the object cannot be made.
  static hvqCDecPostprocess* Create(ns_util::hvqCVppLoader* loader, ns_util::hvqCAllocator* allocator,
                                    hvq::Result* status);
  virtual ~hvqCDecPostprocess();
  hvqCDecPostprocess(const hvqCDecPostprocess&) = delete;
  hvqCDecPostprocess& operator=(const hvqCDecPostprocess&) = delete;

  void SetBlock(const hvqPostprocBlock* block) { block_ = block; }
  void SetDeringParam(hvqDeringParam* param) { dering_ = param; }
  // Plans the stages, takes the output buffer and runs them: 0 or the failing kind. A failure
  // after the buffer was taken gives it back to the pool.
  hvq::Result Run(hvqPictureRecord* in, hvqPictureRecord* out);
  // Takes a buffer for a width x height (even) picture in the output's format and lays the
  // output record out: planes, the 16-rounded size, crop 0, 0, width, height.
  hvq::Result AllocOutput(hvqPictureRecord* out, int width, int height);
  // With the decoder's own native pool (one buffer), the last output's buffer goes back before
  // the next is taken; a caller's pool keeps every buffer it handed out until the caller
  // releases it.
  void ReleaseLastOutput();

  int planned() const { return planned_; }
  const Stage& stage(int i) const { return stages_[i]; }
  const hvqPictureRecord& intermediate(int i) const { return inter_[i]; }

 private:
  hvqCDecPostprocess() = default;
  hvq::Result Plan(const hvqPictureRecord& in, hvqPictureRecord* out);
  int FinalMethod() const;

  ns_util::hvqCAllocator* allocator_ = nullptr;
  const hvqPostprocBlock* block_ = nullptr;
  hvqDeringParam* dering_ = nullptr;
  hvqIVpp* vpp_ = nullptr;
  Stage stages_[kMaxStages] = {};
  hvqPictureRecord inter_[kMaxStages] = {};
  int planned_ = 0;
  uintptr_t last_output_ = 0;  // native pool only
};

}  // namespace ns_avc
