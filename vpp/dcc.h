// ns_vpp::hvqCDCC - method 16: enlarges a 4:2:0 picture to twice its width and height. Luma is
// enlarged edge-directed (the new samples between four source samples along the diagonal across
// which the picture changes least, by a four-tap cubic; the others along the axis across which
// it changes least); chroma bilinearly. The object times its own calls and tells callers
// whether the machine keeps up.
#pragma once

#include <cstdint>
#include <memory>

#include "vpp/algo_base.h"

namespace ns_vpp {

// (maps, map size, map pitch, source, source stride, width, rows): four maps, map k at
// maps + k * map_size: M0 |p(x,y) - p(x-1,y+1)|, M1 |p(x,y) - p(x+1,y+1)|, M2 |p(x,y) - p(x,y+1)|, M3
// |p(x,y) - p(x+1,y)|; entries without a neighbour are 0, and the last row is compared with
// itself (nothing below the rows is read).
using DccGradientsFn = void (*)(uint8_t* maps, int map_size, int pitch, const uint8_t* src,
                                int src_stride, int width, int rows);
// (target, target stride, source, source stride, width, rows, maps, map_size, pitch).
using DccLumaFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
                           int width, int rows, const uint8_t* maps, int map_size, int pitch);
// (target, target stride, source, source stride, width, rows): the 2x bilinear enlargement.
using Upscale2xFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
                             int width, int rows);

void DccGradients(uint8_t* maps, int map_size, int pitch, const uint8_t* src, int src_stride,
                  int width, int rows);
void DccUpscale2x(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
                  int width, int rows, const uint8_t* maps, int map_size, int pitch);
// Rows between two source rows and columns between two source columns take 9/3/3/1 of the four
// nearest samples ((... + 8) >> 4); the first and last rows take their nearest source row and
// the first and last columns their nearest source column, mixing the other direction 3:1
// ((3 near + far + 2) >> 2); the corners copy.
void UpsampleBilinear2x(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width,
                        int rows);
// Output columns [x0, x1) of UpsampleBilinear2x (column bands of face beautification's threads).
void face_upscale2x_columns(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
                            int width, int rows, int x0, int x1);

struct DccKernels {
  DccGradientsFn DccGradients = nullptr;
  DccLumaFn DccUpscale2x = nullptr;
  Upscale2xFn UpsampleBilinear2x = nullptr;
};

class hvqCDCC : public hvqIVppAlgoBase {
 public:
  // The machine flag is fixed here from the processor queries (through the CPU override).
  static hvqCDCC* Create(uint32_t cpu_flags);

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  // 0: 1 when the machine flag and the enabled flag are both set, else 0.
  hvq::Result GetParam(int type, void* out) override;

  // Counts one call of `ms` milliseconds; after more than 100 calls, more than a tenth slow
  // (over 3 ms) disables the method for good.
  void RecordCall(double ms);

  const DccKernels& kernels() const { return kernels_; }
  int machine_flag() const { return machine_flag_; }
  int enabled() const { return enabled_; }
  int calls() const { return calls_; }
  int slow_calls() const { return slow_calls_; }

 private:
  explicit hvqCDCC(uint32_t cpu_flags);
  DccKernels kernels_;
  std::unique_ptr<uint8_t[]> maps_;
  int n_ = 0;
  const double time_limit_ms_ = 3.0;
  const double slow_share_ = 0.1;
  int calls_ = 0;
  int slow_calls_ = 0;
  int enabled_ = 1;
  int machine_flag_ = 0;
};

}  // namespace ns_vpp
