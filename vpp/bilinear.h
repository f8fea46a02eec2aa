// ns_vpp::hvqCBilinear - method 3 ("downsample"): scales the region of a source picture to the
// region of a target picture. Seven exact reduction ratios of planar 8-bit pictures take small
// block filters; every other ratio, the packed 4-byte formats and NV12 to the packed 4:4:4
// layout take the general bilinear path. Targets above 640 by 368 in area are cut into bands
// of rows run on the codec's worker pool.
//
// Sources are read only inside their picture: output samples whose filter taps fall outside it
// (the first and last columns and rows when scaling up, the last ones at ratio 1) take the
// edge sample and row instead.
#pragma once

#include <cstdint>

#include "codec/util/thread_pool.h"
#include "vpp/algo_base.h"
#include "vpp/scale_kernels.h"

namespace ns_vpp {

class hvqCBilinear : public hvqIVppAlgoBase, public ns_util::hvqIThreadRoutine {
 public:
  static hvqCBilinear* Create(uint32_t cpu_flags);
  ~hvqCBilinear() override;

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  hvq::Result SetParam(int type, void* value) override;
  // Runs the scaler body on the band of job `job`.
  hvq::Result Run(int job) override;

  uint32_t ratio_mask() const { return ratio_mask_; }
  const BilinearKernels& kernels() const { return kernels_; }
  int thread_count() const { return thread_count_; }
  // The band of a job of the last threaded call: first row and row count.
  int band_rows(int job) const { return jobs_[job].h; }
  int band_first_row(int job) const { return jobs_[job].y; }

  // The fixed-point constants of one kind of samples.
  struct SampleKind {
    int xbits, ybits, unitx, unity, bytes;
  };
  static const SampleKind kKinds[4];

  // Where a picture's planes lie: plane pointers at the picture's origin, strides, extents in
  // samples, region origin in samples of each plane.
  struct PlaneGeo {
    uint8_t* base[3];
    int stride[3];
    int64_t w[3], h[3];
    int64_t ox[3], oy[3];
  };
  struct FormatInfo {
    int planes;
    int csx, csy;   // chroma shifts
    int bytes;      // bytes a sample of plane 0 (1, or 4 for the packed formats)
    int path;       // 0 planar 4:2:0, 1 NV12 to XYUV, 2 three full planes, 3 packed 4-byte
  };

 private:
  explicit hvqCBilinear(uint32_t cpu_flags);

  struct Job {
    const PlaneGeo* src = nullptr;
    const PlaneGeo* dst = nullptr;  // dst base is already moved to the region origin
    const FormatInfo* fmt = nullptr;
    int x = 0, y = 0, w = 0, h = 0;
  };

  void Body(const Job& job);
  hvq::Result FixedRatio(const Job& job);
  void General(const Job& job);
  // One plane through a general kernel over the rectangle (x, y, w, h) of target samples of
  // that plane.
  void PlacePlane(int kind, int plane, const Job& job, int64_t step_x, int64_t step_y, int x,
                  int y, int w, int h, uint8_t* dst, int dst_stride, int dst_bytes,
                  const uint8_t* luma, int luma_pitch);

  int thread_count_ = 1;
  int allow_threads_ = 1;
  ns_util::hvqCThreadMgrWrapper wrapper_;
  Job jobs_[ns_util::hvqCThreadMgr::kMaxWorkers];
  uint32_t ratio_mask_ = 0xffffffffu;
  BilinearKernels kernels_;
  uint8_t* luma_ = nullptr;
  int64_t luma_size_ = 0;
  // Per call: source ratios and the general steps.
  float rx_ = 1.0f, ry_ = 1.0f;
  int src_w_ = 0, src_h_ = 0, dst_w_ = 0, dst_h_ = 0;
};

}  // namespace ns_vpp
