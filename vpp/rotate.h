// ns_vpp::hvqCRotate - method 2 ("rotate"): turns a planar picture by 90, 180 or 270 degrees
// clockwise (type 0 sets the code 1, 2 or 3; 0 is none). 4:2:0 pictures turn their chroma
// planes at half size, I444 and RGBP all three planes at full size.
#pragma once

#include <cstdint>

#include "vpp/algo_base.h"

namespace ns_vpp {

// (source plane, target plane, width, height, source stride, target stride); sizes in samples
// of the source, strides in bytes.
using RotateFn = void (*)(const uint8_t* src, uint8_t* dst, int width, int height,
                          int src_stride, int dst_stride);

// Target row x, column H - 1 - y receives source (x, y).
void rotate_90_c(const uint8_t* src, uint8_t* dst, int width, int height, int src_stride,
                 int dst_stride);
// Target row H - 1 - y, column W - 1 - x receives source (x, y).
void rotate_180_c(const uint8_t* src, uint8_t* dst, int width, int height, int src_stride,
                  int dst_stride);
// Target row W - 1 - x, column y receives source (x, y).
void rotate_270_c(const uint8_t* src, uint8_t* dst, int width, int height, int src_stride,
                  int dst_stride);

// Six entries, two per turn: the plane entry (luma and full-size chroma planes) and the chroma
// entry (the half-size chroma planes of 4:2:0). Rotation code c (1 90, 2 180, 3 270 degrees
// clockwise) takes entries 2c - 1 and 2c; one plain routine serves both entries of a turn.
struct RotateKernels {
  RotateFn Rotate90Plane = nullptr;
  RotateFn Rotate90Chroma = nullptr;
  RotateFn Rotate180Plane = nullptr;
  RotateFn Rotate180Chroma = nullptr;
  RotateFn Rotate270Plane = nullptr;
  RotateFn Rotate270Chroma = nullptr;

  // The plane and the chroma entry of a code; null for codes without entries.
  RotateFn Plane(int code) const {
    return code == 1 ? Rotate90Plane : code == 2 ? Rotate180Plane : code == 3 ? Rotate270Plane : nullptr;
  }
  RotateFn Chroma(int code) const {
    return code == 1 ? Rotate90Chroma : code == 2 ? Rotate180Chroma : code == 3 ? Rotate270Chroma : nullptr;
  }
};
// The optimised sets (SSE2 for all six entries, SSSE3 for code 2); null entries keep what is
// there. Installed once at start-up, before any rotation object is made.
void InstallRotateKernels(const RotateKernels* sse2, const RotateKernels* ssse3);

class hvqCRotate : public hvqIVppAlgoBase {
 public:
  static hvqCRotate* Create(uint32_t cpu_flags);
  // Fills a caller-provided object (made with the default constructor): method 2, code 0, the
  // kernel table by the flags.
  static void Init(hvqCRotate* object, uint32_t cpu_flags);
  hvqCRotate() : hvqIVppAlgoBase(2) {}

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  hvq::Result SetParam(int type, void* value) override;

  int32_t code() const { return code_; }
  const RotateKernels& kernels() const { return kernels_; }
  // Test seam: the routines the last Process ran on planes 0, 1 and 2.
  RotateFn routine(int plane) const { return used_[plane]; }

 private:
  RotateKernels kernels_;
  int32_t code_ = 0;
  RotateFn used_[3] = {};
};

}  // namespace ns_vpp
