// ns_vpp::hvqCCLAHE - method 9: raises the contrast of decoded pictures by one global,
// contrast-limited histogram equalisation of luma, with a guard against banding in smooth
// gradients and a temporal smoothing of the lookup table so that it does not flicker.
#pragma once

#include <cstdint>

#include "codec/util/thread_pool.h"
#include "vpp/algo_base.h"

namespace ns_vpp {

class hvqCCLAHE : public hvqIVppAlgoBase, public ns_util::hvqIThreadRoutine {
 public:
  static hvqCCLAHE* Create();
  ~hvqCCLAHE() override = default;

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  // 0x70001: the engine's worker-thread manager.
  hvq::Result SetParam(int type, void* value) override;
  // 0x80001: 1 (plane 0 only).
  hvq::Result GetParam(int type, void* out) override;
  hvq::Result Run(int job) override;

  struct Job {
    const uint8_t* src = nullptr;
    int src_stride = 0;
    int width = 0, height = 0;
    int first_row = 0, end_row = 0;
    int kind = 0;  // 0 histograms, 1 mapping
    uint8_t* dst = nullptr;     // mapping: the target rows
    int dst_stride = 0;
    uint32_t* levels = nullptr;  // histograms: the partial level histogram (256)
    uint32_t* pairs = nullptr;   // histograms: the partial pair histogram (256)
  };

  // Counts the level histogram (even rows and columns) and the pair histogram (samples 8
  // apart differing by 1) of rows [first_row, end_row); reads row end_row for the vertical
  // pairs that start 8 rows above it.
  static void CountHistograms(const Job& j);
  // The temporal smoothing: with S the squared distance of table and map over 16..235, the
  // table is kept while S <= 1280, else moves by min(1, S / 7680) towards the map.
  static void FollowMap(int32_t lut[256], const int32_t map[256]);

  const int32_t* lut() const { return lut_; }
  int thread_count() const { return thread_count_; }
  const Job& job(int i) const { return jobs_[i]; }

 private:
  hvqCCLAHE() : hvqIVppAlgoBase(9) {}
  hvq::Result Equalise(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int w,
                       int h);

  ns_util::hvqCThreadMgrWrapper wrapper_;
  Job jobs_[2];
  int32_t thread_count_ = 1;
  int32_t thread_switch_ = 1;
  int32_t lut_[256] = {};
  const float clip_factor_ = 0.4f;
  const int32_t black_ = 16;
  const int32_t white_ = 235;
  const int32_t banding_steps_ = 25;
};

}  // namespace ns_vpp
