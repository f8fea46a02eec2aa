// A test double of CVideoProcess's colour conversions over libyuv: BT.601 limited range for
// colour mode 1, full range otherwise. Never shipped.
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <vector>

#include "media/base/video_process.h"

namespace Pelam {

namespace {
// Mode 1 is the one value compared, so 0, 2 and negative modes share the full-range constants and
// no mode is refused.
const libyuv::YuvConstants* Matrix(int colourMode) {
  return colourMode == 1 ? &libyuv::kYuvI601Constants : &libyuv::kYuvJPEGConstants;
}

// Packed 4:2:2 through planar 4:2:2, so both ranges are available.
bool Packed422(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride, int width, int height,
               bool uyvy) {
  // Checked before the size arithmetic, because a negative width cast to size_t would ask the
  // vectors for a huge size. It also refuses negative heights, which libyuv takes as a request to
  // flip the picture.
  if (width <= 0 || height <= 0) return false;
  // Rounded up so that an odd width keeps the chroma of its last column: width 5 gives 3 samples
  // per row. 4:2:2 halves chroma across rows only, so u and v still have one row per picture row.
  const int cw = (width + 1) / 2;
  std::vector<uint8_t> y(size_t(width) * height), u(size_t(cw) * height), v(size_t(cw) * height);
  // Both calls fill the same three tightly packed planes and return 0 on success; they differ only
  // in the byte order they read.
  const int r = uyvy ? libyuv::UYVYToI422(src, stride, y.data(), width, u.data(), cw, v.data(), cw, width, height)
                     : libyuv::YUY2ToI422(src, stride, y.data(), width, u.data(), cw, v.data(), cw, width, height);
  if (r != 0) return false;
  return libyuv::I422ToARGBMatrix(y.data(), width, u.data(), cw, v.data(), cw, dst, dstStride, Matrix(colourMode),
                                  width, height) == 0;
}
}  // namespace

CVideoProcess::CVideoProcess() = default;
CVideoProcess::~CVideoProcess() = default;
// Has nothing to set up, so it cannot fail; the conversions below work without reading m_tryState.
bool CVideoProcess::Ensure() {
  m_tryState = 1;
  return true;
}
const char* CVideoProcess::ImplementationName() { return "libyuv test double"; }

// One stride serves all three planes, since 4:4:4 chroma is as wide as luma.
bool CVideoProcess::ConvertI444ToRgb32(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v, int stride,
                                       uint8_t* dst, int dstStride, int width, int height) {
  return libyuv::I444ToARGBMatrix(y, stride, u, stride, v, stride, dst, dstStride, Matrix(colourMode), width, height) ==
         0;
}

bool CVideoProcess::ConvertI420ToRgb32(int colourMode, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                       int yStride, int chromaStride, uint8_t* dst, int dstStride, int width,
                                       int height) {
  return libyuv::I420ToARGBMatrix(y, yStride, u, chromaStride, v, chromaStride, dst, dstStride, Matrix(colourMode),
                                  width, height) == 0;
}

bool CVideoProcess::ConvertYuyvToRgb32(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride,
                                       int width, int height) {
  return Packed422(colourMode, src, stride, dst, dstStride, width, height, false);
}

bool CVideoProcess::ConvertUyvyToRgb32(int colourMode, const uint8_t* src, int stride, uint8_t* dst, int dstStride,
                                       int width, int height) {
  return Packed422(colourMode, src, stride, dst, dstStride, width, height, true);
}

// Luma and interleaved chroma share one stride: at width 16 a chroma row holds 8 UV pairs, again
// 16 bytes.
bool CVideoProcess::ConvertNv12ToRgb32(int colourMode, const uint8_t* y, const uint8_t* uv, int stride, uint8_t* dst,
                                       int dstStride, int width, int height) {
  return libyuv::NV12ToARGBMatrix(y, stride, uv, stride, dst, dstStride, Matrix(colourMode), width, height) == 0;
}

}  // namespace Pelam
