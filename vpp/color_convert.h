// ns_vpp::hvqCColorSpaceCvt - method 1 ("color_convert"): converts the region of a source
// picture into the equal-size region of a target picture of another format, in the limited or
// the full BT.601 range. A conversion goes through a hub (I420, I444 or RGBP) in at most two
// steps with scratch planes between them; the rows are cut into slices run on the worker pool
// when the picture is larger than 640 by 368; a source tagged with the other range is moved to
// the wanted range by a colour adaption step.
#pragma once

#include <cstdint>

#include "codec/util/thread_pool.h"
#include "vpp/algo_base.h"
#include "vpp/color_adaption.h"
#include "vpp/color_kernels.h"

namespace ns_vpp {

class hvqCColorSpaceCvt : public hvqIVppAlgoBase, public ns_util::hvqIThreadRoutine {
 public:
  static constexpr int kMaxSlices = 8;
  static constexpr int kMaxStages = 4;

  // One slice of one stage: planes at the slice's first row, strides (each plane its own; the
  // chroma planes of a two-chroma-plane format share stride 1, the planes of RGBP stride 0),
  // format, width and rows.
  struct SliceRecord {
    uint8_t* plane[3];
    int32_t stride[3];
    uint32_t format;
    int32_t width;
    int32_t rows;
  };

  static hvqCColorSpaceCvt* Create(uint32_t cpu_flags);
  ~hvqCColorSpaceCvt() override;

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  hvq::Result SetParam(int type, void* value) override;
  // The I420-to-RGB step (target planes and strides, width, rows, target format, source planes
  // and strides), through which the stage runner reaches that conversion.
  virtual hvq::Result I420ToRgb(uint8_t* const dst[3], const int32_t dst_stride[3], int width,
                                int rows, uint32_t format, uint8_t* const src[3],
                                const int32_t src_stride[3]);
  // Runs every stage of one slice.
  hvq::Result Run(int slice) override;

  int32_t range_mode() const { return RangeSelector; }
  int adaption_mode() const { return adaption_mode_; }
  int slice_count() const { return slices_; }
  int stage_count() const { return stages_; }
  int configured_threads() const { return configured_threads_; }
  int64_t scratch_capacity() const { return scratch_capacity_; }
  const SliceRecord& stage_record(int stage, int slice) const { return plan_[stage][slice]; }
  const ColorSpaceCvtKernels& kernels() const { return kernels_; }
  const hvqCColorAdaption* adaption() const { return adaption_; }

 private:
  explicit hvqCColorSpaceCvt(uint32_t cpu_flags);

  hvq::Result PrepareScratch(int w, int h, bool need_i420, bool need_rgbx, bool need_adapt);
  hvq::Result Step(const SliceRecord& from, const SliceRecord& to);
  hvq::Result YuvToI420(const SliceRecord& from, const SliceRecord& to);
  hvq::Result I420ToYuv(const SliceRecord& from, const SliceRecord& to);

  int32_t RangeSelector = 1;
  uint8_t* scratch_ = nullptr;
  int64_t scratch_capacity_ = 0;
  uint8_t* i420_[3] = {};
  uint8_t* adapt_[3] = {};
  uint8_t* rgbx_ = nullptr;
  ColorSpaceCvtKernels kernels_;
  hvqCColorAdaption* adaption_ = nullptr;
  int adaption_mode_ = -1;
  uint32_t cpu_flags_;
  ns_util::hvqCThreadMgrWrapper wrapper_;
  int threading_ = 1;
  int configured_threads_ = 1;
  int default_threads_ = 1;
  int slices_ = 1;
  int stages_ = 2;
  SliceRecord plan_[kMaxStages][kMaxSlices] = {};
  hvq::Result slice_result_[kMaxSlices] = {};
};

}  // namespace ns_vpp
