// Pelam::CVideoProcess - the one way engine code converts, scales and rotates pictures: one
// typed operation per algorithm and format pair over the video processing library's object.
//
// Only the declarations rendering needs are here so far; the operations are defined with the
// rest of the helper. Colour mode 1 selects limited-range BT.601, any other value full range
// (media/render/render_formats.h turns range words into it; a frame's colour-space word is
// never passed as a colour mode).
#pragma once

#include <cstdint>

namespace Pelam {

class CVideoHelper {};

class CVideoProcess : public CVideoHelper {
 public:
  CVideoProcess();
  virtual ~CVideoProcess();
  CVideoProcess(const CVideoProcess&) = delete;
  CVideoProcess& operator=(const CVideoProcess&) = delete;

  // Makes sure the library object exists; false when it cannot be had.
  virtual bool Ensure();

  // YUV to 32-bit BGRA (fourth byte 255), width x height pixels; strides in bytes (a negative
  // destination stride writes bottom-up from the given first row).
  bool ConvertI444ToRgb32(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride,
                          uint8_t* dst, int dstStride, int width, int height);
  bool ConvertI420ToRgb32(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v, int yStride,
                          int chromaStride, uint8_t* dst, int dstStride, int width, int height);
  bool ConvertYuyvToRgb32(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                          int height);
  // The name the frame formats use for the same operation.
  bool ConvertYuy2ToRgb32(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                          int height) {
    return ConvertYuyvToRgb32(colourMode, src, stride, dst, dstStride, width, height);
  }
  bool ConvertUyvyToRgb32(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width,
                          int height);
  bool ConvertNv12ToRgb32(int colourMode, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst,
                          int dstStride, int width, int height);

  // Which implementation runs (for benchmarks and logs).
  static const char* ImplementationName();

 protected:
  int32_t m_tryState = 0;       // 0 not yet tried, 1 tried since the last reset
  void* m_pVpp = nullptr;       // the library object
  uint32_t m_hLibrary = 0;      // the library handle from the module manager
};

}  // namespace Pelam
