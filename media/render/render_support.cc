/*
 * Provides the pixel and geometry work behind the render objects: row converters, guarded
 * wrappers, frame conversions, bitmap helpers and crop alignment. A frame conversion starts in
 * PlanesOf, which turns the frame description and a crop origin into plane pointers and signed
 * strides. A switch on the source format then picks a row worker or a call on the picture
 * converter. The guarded functions hand their rows to RunGuarded, whose lambda receives the row
 * count to process and whose outcome goes to the fault pointer. The one mutable global is the
 * injected test fault.
 */
#include "media/render/render_support.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "media/base/yuv_copy.h"
#include "media/engine/pixel_routines.h"
#include "media/render/guard.h"
#include "media/render/render_testing.h"

namespace Pelam {

// ---- fault injection ----

namespace {
// Rows to let through before the injected fault; -1 means that none is armed.
std::atomic<int> g_injected_rows{-1};

// The row index is widened before the multiplication, and the stride may be negative, as it is for
// bottom-up frames.
inline const uint8_t* Row(const uint8_t* p, int stride, int r) { return p + intptr_t(r) * stride; }
inline uint8_t* Row(uint8_t* p, int stride, int r) { return p + intptr_t(r) * stride; }

// Keeps the upper five bits of each channel and sets the top bit. Pure red gives 0xFC00, pure blue
// 0x801F.
inline uint16_t Pack555(uint8_t b, uint8_t g, uint8_t r) {
  return uint16_t(0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}
// Green keeps six bits here and there is no spare bit: pure red gives 0xF800, pure green 0x07E0.
inline uint16_t Pack565(uint8_t b, uint8_t g, uint8_t r) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }
// Writes the low byte first, one byte at a time, so the destination needs no alignment and the
// result does not depend on the host's byte order.
inline void Store16(uint8_t* d, uint16_t v) {
  d[0] = uint8_t(v);
  d[1] = uint8_t(v >> 8);
}
}  // namespace

void InjectGuardedFaultForTesting(int rows) { g_injected_rows.store(rows); }

bool TakeInjectedFault(int* rows) {
  // The exchange reads and disarms in one step, so an armed fault is taken once even when several
  // threads ask. Zero is a valid count, and *rows stays untouched when nothing is armed.
  const int r = g_injected_rows.exchange(-1);
  if (r < 0) return false;
  *rows = r;
  return true;
}

// ---- workers ----

void ExpandMask1To32(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = Row(src, srcStride, r);
    uint32_t* d = reinterpret_cast<uint32_t*>(Row(dst, dstStride, r));
    // The leftmost pixel is the highest bit of its byte: pixel 10 is bit 5 of byte 1. A set bit
    // becomes all ones, a clear one all zeros.
    for (int x = 0; x < width; ++x) d[x] = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFFFFFFFFu : 0u;
  }
}

void CopyRgb32Rows(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  // Copies the pixels of each row and not the stride, so padding bytes in the destination keep
  // their content. The fourth byte is carried over unchanged. Source and destination must not
  // overlap.
  for (int r = 0; r < rows; ++r) std::memcpy(Row(dst, dstStride, r), Row(src, srcStride, r), size_t(width) * 4);
}

namespace {
// Converting row copies: `in` source bytes per pixel, `out` destination bytes per pixel, and what
// one pixel becomes.
template <int in, int out, class Pixel>
void ConvertRows(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, Pixel pixel) {
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = Row(src, srcStride, r);
    uint8_t* d = Row(dst, dstStride, r);
    // The pointers advance by the template's pixel sizes, so one loop serves 24-bit and 32-bit
    // sources alike.
    for (int x = 0; x < width; ++x, s += in, d += out) pixel(s, d);
  }
}
// Drops a fourth source byte if there is one. The channel order stays as it is, which is why To32
// can build on it.
void To24(const uint8_t* s, uint8_t* d) {
  d[0] = s[0];
  d[1] = s[1];
  d[2] = s[2];
}
void To32(const uint8_t* s, uint8_t* d) {
  To24(s, d);
  // A 24-bit source has no alpha, so the pixel is made opaque.
  d[3] = 0xFF;
}
// Blue is the first byte in memory and red the third, matching the argument order of the pack
// functions.
void To555(const uint8_t* s, uint8_t* d) { Store16(d, Pack555(s[0], s[1], s[2])); }
void To565(const uint8_t* s, uint8_t* d) { Store16(d, Pack565(s[0], s[1], s[2])); }
}  // namespace

// The fourth byte of the source is lost, so going back through Rgb24ToRgb32 gives opaque pixels.
void Rgb32ToRgb24(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  ConvertRows<4, 3>(width, rows, src, srcStride, dst, dstStride, To24);
}
void Rgb32ToRgb555(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  ConvertRows<4, 2>(width, rows, src, srcStride, dst, dstStride, To555);
}
void Rgb32ToRgb565(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  ConvertRows<4, 2>(width, rows, src, srcStride, dst, dstStride, To565);
}
void Rgb24ToRgb32(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  ConvertRows<3, 4>(width, rows, src, srcStride, dst, dstStride, To32);
}

void CopyRgb24Rows(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  // Three bytes per pixel are copied; the padding that fills a row up to its stride is left alone.
  for (int r = 0; r < rows; ++r) std::memcpy(Row(dst, dstStride, r), Row(src, srcStride, r), size_t(width) * 3);
}



void Rgb24ToRgb555(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  ConvertRows<3, 2>(width, rows, src, srcStride, dst, dstStride, To555);
}
void Rgb24ToRgb565(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  ConvertRows<3, 2>(width, rows, src, srcStride, dst, dstStride, To565);
}

// Width counts two-byte units, which suits packed 4:2:2 rows, where a pixel takes two bytes on
// average.
void CopyRows16(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  for (int r = 0; r < rows; ++r) std::memcpy(Row(dst, dstStride, r), Row(src, srcStride, r), size_t(width) * 2);
}

// Turns YUY2 into UYVY and back: Y0 U Y1 V becomes U Y0 V Y1.
void SwapBytes16(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = Row(src, srcStride, r);
    uint8_t* d = Row(dst, dstStride, r);
    for (int x = 0; x < width; ++x, s += 2, d += 2) {
      // Both bytes are read before either is written, so converting a buffer onto itself works.
      const uint8_t a = s[0], b = s[1];
      d[0] = b;
      d[1] = a;
    }
  }
}

// ---- guarded copies ----

#define PELAM_GUARDED_ROWS(name, worker)                                                                           \
  void name(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int* fault) {     \
    RunGuarded(rows, fault, [&](int n) { worker(width, n, src, srcStride, dst, dstStride); });                         \
  }
// The expansions pass n, not rows, to the worker, so a shortened run touches the first n rows and
// nothing below them. A new wrapper needs a worker with this same parameter list.
PELAM_GUARDED_ROWS(GuardedExpandMask1To32, ExpandMask1To32)
PELAM_GUARDED_ROWS(GuardedCopyRgb32Rows, CopyRgb32Rows)
PELAM_GUARDED_ROWS(GuardedRgb32ToRgb24, Rgb32ToRgb24)
PELAM_GUARDED_ROWS(GuardedRgb32ToRgb555, Rgb32ToRgb555)
PELAM_GUARDED_ROWS(GuardedRgb32ToRgb565, Rgb32ToRgb565)
PELAM_GUARDED_ROWS(GuardedRgb24ToRgb32, Rgb24ToRgb32)
PELAM_GUARDED_ROWS(GuardedCopyRgb24Rows, CopyRgb24Rows)
PELAM_GUARDED_ROWS(GuardedRgb24ToRgb555, Rgb24ToRgb555)
PELAM_GUARDED_ROWS(GuardedRgb24ToRgb565, Rgb24ToRgb565)
PELAM_GUARDED_ROWS(GuardedCopyRows16, CopyRows16)
PELAM_GUARDED_ROWS(GuardedSwapBytes16, SwapBytes16)
#undef PELAM_GUARDED_ROWS

void GuardedCopyI420(int width, int height, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                     int srcStrideY, int srcStrideU, int srcStrideV, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV,
                     int dstStrideY, int dstStrideU, int dstStrideV, int* fault) {
  RunGuarded(height, fault, [&](int n) {
    // The helper takes its arguments in another order than this function: the luma target first,
    // the sources and their strides next, and the chroma targets after them.
    copy_yuv420_planes(dstY, srcY, srcU, srcV, srcStrideY, srcStrideU, srcStrideV, dstU, dstV, dstStrideY, dstStrideU,
                       dstStrideV, width, n);
  });
}

// Copies luma unchanged and interleaves the two chroma planes. One stride serves both source
// chroma planes, and one serves both destination planes.
void GuardedI420ToNv12(int width, int height, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                       int srcStrideY, int srcStrideC, uint8_t* dstY, uint8_t* dstUV, int dstStride, int* fault) {
  RunGuarded(height, fault, [&](int n) {
    for (int r = 0; r < n; ++r) std::memcpy(Row(dstY, dstStride, r), Row(srcY, srcStrideY, r), size_t(width));
    // Two luma rows share a chroma row, so n rows need n / 2 of them. Width and height are
    // expected to be even.
    for (int r = 0; r < n / 2; ++r) {
      const uint8_t* u = Row(srcU, srcStrideC, r);
      const uint8_t* v = Row(srcV, srcStrideC, r);
      uint8_t* d = Row(dstUV, dstStride, r);
      for (int x = 0; x < width / 2; ++x) {
        // U goes to the even bytes and V to the odd ones: sample 3 lands in bytes 6 and 7.
        d[2 * x] = u[x];
        d[2 * x + 1] = v[x];
      }
    }
  });
}

// All three planes have the full width and height, as in 4:4:4 data; subsampled planes would be
// read past their end.
void GuardedCopyPlanes3(int width, int height, const uint8_t* src0, const uint8_t* src1, const uint8_t* src2,
                        int srcStride0, int srcStride1, int srcStride2, uint8_t* dst0, uint8_t* dst1, uint8_t* dst2,
                        int dstStride0, int dstStride1, int dstStride2, int* fault) {
  RunGuarded(height, fault, [&](int n) {
    for (int r = 0; r < n; ++r) {
      std::memcpy(Row(dst0, dstStride0, r), Row(src0, srcStride0, r), size_t(width));
      std::memcpy(Row(dst1, dstStride1, r), Row(src1, srcStride1, r), size_t(width));
      std::memcpy(Row(dst2, dstStride2, r), Row(src2, srcStride2, r), size_t(width));
    }
  });
}

// Reduces chroma by taking the top left sample of each 2x2 block, without averaging. The three
// source planes share one stride.
void GuardedI444ToI420(int width, int height, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                       int srcStride, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstStrideY, int dstStrideC,
                       int* fault) {
  RunGuarded(height, fault, [&](int n) {
    for (int r = 0; r < n; ++r) std::memcpy(Row(dstY, dstStrideY, r), Row(srcY, srcStride, r), size_t(width));
    for (int r = 0; r < n / 2; ++r) {
      // Destination row 1 reads source row 2, and within it sample 3 reads source sample 6.
      const uint8_t* u = Row(srcU, srcStride, 2 * r);
      const uint8_t* v = Row(srcV, srcStride, 2 * r);
      uint8_t* du = Row(dstU, dstStrideC, r);
      uint8_t* dv = Row(dstV, dstStrideC, r);
      for (int x = 0; x < width / 2; ++x) {
        du[x] = u[2 * x];
        dv[x] = v[2 * x];
      }
    }
  });
}

void GuardedCopyNv12(int width, int height, const uint8_t* srcY, const uint8_t* srcUV, int srcStride, uint8_t* dstY,
                     uint8_t* dstUV, int dstStride, int* fault) {
  RunGuarded(height, fault, [&](int n) {
    for (int r = 0; r < n; ++r) std::memcpy(Row(dstY, dstStride, r), Row(srcY, srcStride, r), size_t(width));
    // A chroma row holds width / 2 pairs of two bytes, so it is as many bytes long as a luma row.
    for (int r = 0; r < n / 2; ++r) std::memcpy(Row(dstUV, dstStride, r), Row(srcUV, srcStride, r), size_t(width));
  });
}

namespace {
// Copies rows of `bytes` into rows of `dstBytes`, repeating the last `unit` bytes to the right, then
// repeats the last row down to dstRows.
void CopyPadded(const uint8_t* src, int srcStride, int bytes, int rows, uint8_t* dst, int dstStride, int dstBytes,
                int dstRows, int unit) {
  // With no row or no byte copied there is nothing to repeat, and the padding below would read
  // before the start of the data. Otherwise bytes must be at least unit.
  if (bytes <= 0 || rows <= 0) return;
  for (int r = 0; r < rows; ++r) {
    uint8_t* d = Row(dst, dstStride, r);
    std::memcpy(d, Row(src, srcStride, r), size_t(bytes));
    // With 6 bytes copied, 10 wanted and a unit of 2, bytes 4 and 5 are repeated at 6 and 8. A
    // remainder smaller than one unit is not written.
    for (int x = bytes; x + unit <= dstBytes; x += unit) std::memcpy(d + x, d + bytes - unit, size_t(unit));
  }
  // Runs after the right padding, so the repeated rows include it.
  for (int r = rows; r < dstRows; ++r) std::memcpy(Row(dst, dstStride, r), Row(dst, dstStride, rows - 1), size_t(dstBytes));
}
}  // namespace

void GuardedCopyNv12Padded(int width, int height, const uint8_t* srcY, const uint8_t* srcUV, int srcStride,
                           uint8_t* dstY, uint8_t* dstUV, int dstStride, int dstWidth, int dstHeight, int* fault) {
  RunGuarded(height, fault, [&](int n) {
    // A shortened run sets the target rows to n, which turns off the bottom padding; its last row
    // is not the picture's last row.
    CopyPadded(srcY, srcStride, width, n, dstY, dstStride, dstWidth, n == height ? dstHeight : n, 1);
    // The unit of two repeats a whole U, V pair. A unit of one would fill the right edge with V
    // alone.
    CopyPadded(srcUV, srcStride, width, n / 2, dstUV, dstStride, dstWidth, n == height ? dstHeight / 2 : n / 2, 2);
  });
}

// Rows come before width here, unlike in the neighbouring functions.
void GuardedCopyRows16PadRight(int rows, int width, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                               int rightPad, int bottomPad, int* fault) {
  // The bottom pad repeats the last row copied, so it follows only a complete copy.
  RunGuarded(rows, fault, [&](int n) {
    CopyRows16PadRight(n, width, src, srcStride, dst, dstStride, rightPad, n == rows ? bottomPad : 0);
  });
}

void GuardedCopyPacked422PadRight(int width, int height, const uint8_t* src, int srcStride, uint8_t* dst,
                                  int dstStride, int dstWidth, int dstHeight, int* fault) {
  RunGuarded(height, fault, [&](int n) {
    // At least one whole four-byte group is needed, since the padding is taken from the last group
    // of the row.
    if (width < 2 || n <= 0) return;
    // A group of four bytes holds two pixels: width 6 gives 12 bytes, and a target width of 8
    // gives 16, so one group is added.
    const int bytes = (width / 2) * 4, dstBytes = (dstWidth / 2) * 4;
    for (int r = 0; r < n; ++r) {
      uint8_t* d = Row(dst, dstStride, r);
      std::memcpy(d, Row(src, srcStride, r), size_t(bytes));
      uint8_t pad[4];
      std::memcpy(pad, d + bytes - 4, 4);
      pad[1] = pad[3];  // U Y0 V Y1: the last luma sample with the last chroma
      for (int x = bytes; x + 4 <= dstBytes; x += 4) std::memcpy(d + x, pad, 4);
    }
    // The condition on n makes this a loop that never starts after a shortened run. When it runs,
    // it copies the last row with its right padding.
    for (int r = n; n == height && r < dstHeight; ++r)
      std::memcpy(Row(dst, dstStride, r), Row(dst, dstStride, n - 1), size_t(dstBytes));
  });
}

void GuardedCopyI420Padded(int width, int height, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV,
                           int srcStrideY, int srcStrideC, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstStrideY,
                           int dstStrideC, int dstWidth, int dstHeight, int* fault) {
  RunGuarded(height, fault, [&](int n) {
    const bool all = n == height;
    CopyPadded(srcY, srcStrideY, width, n, dstY, dstStrideY, dstWidth, all ? dstHeight : n, 1);
    // Chroma uses half of each size, source and target alike, so the padded chroma planes line up
    // with the padded luma.
    CopyPadded(srcU, srcStrideC, width / 2, n / 2, dstU, dstStrideC, dstWidth / 2, all ? dstHeight / 2 : n / 2, 1);
    CopyPadded(srcV, srcStrideC, width / 2, n / 2, dstV, dstStrideC, dstWidth / 2, all ? dstHeight / 2 : n / 2, 1);
  });
}

// ---- frame planes ----

namespace {

// Points into the frame's own memory and owns nothing. Strides are negative for bottom-up frames,
// and entries beyond the format's plane count stay null.
struct FramePlanes {
  const uint8_t* p[3] = {nullptr, nullptr, nullptr};
  int stride[3] = {0, 0, 0};
};

// Rounds a row of 24-bit pixels up to a multiple of four bytes: 5 pixels are 15 bytes and give a
// stride of 16.
int Rgb24Stride(int s) { return ((s * 24 + 31) >> 3) & ~3; }

// The planes of a frame, each starting at its top row (bottom-up frames walk back from their last
// row), offset to the crop origin (x, y).
bool PlanesOf(const RenderFrameDesc* f, int x, int y, FramePlanes* out) {
  // False means that there are no usable planes; the conversions then return without writing, with
  // their fault already cleared.
  if (f == nullptr || f->data == nullptr || f->rowPixels <= 0) return false;
  // Pointer-sized integers keep the products below from overflowing int on large frames.
  const intptr_t S = f->rowPixels, H = f->height;
  const uint8_t* d = f->data;
  struct P {
    // Offset and stride are in bytes, the offset counted from the start of the frame data.
    intptr_t offset, stride, rows;
    // bpp is the number of bytes to step per sample, and a sub of 2 marks a plane with half the
    // columns and rows.
    int bpp, sub;
  } planes[3];
  int count = 1;
  switch (f->format) {
    case kRenderRgb32:
      planes[0] = {0, S * 4, H, 4, 1};
      break;
    case kRenderRgb24:
      planes[0] = {0, Rgb24Stride(int(S)), H, 3, 1};
      break;
    case kRenderI420:
    case kRenderYv12: {
      // The two formats differ just in which chroma plane comes first. For 640x480, I420 has U at
      // 307200 and V at 384000, and YV12 the reverse. Both end up as U in plane 1 and V in plane
      // 2.
      const intptr_t u = f->format == kRenderI420 ? S * H : S * H * 5 / 4;
      const intptr_t v = f->format == kRenderI420 ? S * H * 5 / 4 : S * H;
      planes[0] = {0, S, H, 1, 1};
      planes[1] = {u, S / 2, H / 2, 1, 2};
      planes[2] = {v, S / 2, H / 2, 1, 2};
      count = 3;
      break;
    }
    case kRenderYuy2:
    case kRenderUyvy:
      // One plane with two bytes per pixel. The crop x is not rounded here, so it must be even to
      // start at a whole U, V group.
      planes[0] = {0, S * 2, H, 2, 1};
      break;
    case kRenderNv12:
      planes[0] = {0, S, H, 1, 1};
      // A step of two bytes over half the columns: crop x 6 becomes pair 3, which starts at byte
      // 6.
      planes[1] = {S * H, S, H / 2, 2, 2};
      count = 2;
      break;
    case kRenderI444:
      planes[0] = {0, S, H, 1, 1};
      planes[1] = {S * H, S, H, 1, 1};
      planes[2] = {2 * S * H, S, H, 1, 1};
      count = 3;
      break;
    default:
      return false;
  }
  for (int i = 0; i < count; ++i) {
    const P& p = planes[i];
    const uint8_t* top = d + p.offset;
    intptr_t stride = p.stride;
    if (f->bottomUp) {
      // Each plane is turned over by itself. With 4 rows of 16 bytes, the top row is at 48 and the
      // stride becomes -16, so the next row is at 32.
      top += (p.rows - 1) * p.stride;
      stride = -stride;
    }
    // Halving drops the odd pixel, so an odd origin would shift chroma against luma; callers align
    // it first with AlignCropOrigin or AlignCropRect.
    const intptr_t px = p.sub == 2 ? x / 2 : x, py = p.sub == 2 ? y / 2 : y;
    out->p[i] = top + py * stride + px * p.bpp;
    out->stride[i] = int(stride);
  }
  return true;
}

}  // namespace

void ConvertFrameToI420(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dstY, uint8_t* dstU,
                        uint8_t* dstV, int strideY, int strideU, int strideV, int* fault) {
  // Cleared first, so the caller sees 0 on the paths that return before any conversion.
  if (fault) *fault = 0;
  FramePlanes p;
  if (!PlanesOf(f, x, y, &p)) return;
  switch (f->format) {
    case kRenderI420:
      GuardedCopyI420(w, h, p.p[0], p.p[1], p.p[2], p.stride[0], p.stride[1], p.stride[2], dstY, dstU, dstV, strideY,
                      strideU, strideV, fault);
      break;
    case kRenderYv12:  // planes in memory as Y, V, U; PlanesOf already named p[1] U and p[2] V
      GuardedCopyI420(w, h, p.p[0], p.p[1], p.p[2], p.stride[0], p.stride[1], p.stride[2], dstY, dstU, dstV, strideY,
                      strideU, strideV, fault);
      break;
    case kRenderI444:
      // strideU is used for both chroma planes, so the two must have the same pitch for this
      // source.
      GuardedI444ToI420(w, h, p.p[0], p.p[1], p.p[2], p.stride[0], dstY, dstU, dstV, strideY, strideU, fault);
      (void)strideV;
      break;
    // Other source formats write nothing. The surface lists further down offer planar targets just
    // for the sources handled here.
    default:
      break;
  }
}

void ConvertFrameToNv12(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dstY, uint8_t* dstUV, int stride,
                        int* fault) {
  if (fault) *fault = 0;
  FramePlanes p;
  if (!PlanesOf(f, x, y, &p)) return;
  switch (f->format) {
    case kRenderI420:
    case kRenderYv12:
      // The second stride stands for both chroma planes, which have equal strides in PlanesOf.
      GuardedI420ToNv12(w, h, p.p[0], p.p[1], p.p[2], p.stride[0], p.stride[1], dstY, dstUV, stride, fault);
      break;
    case kRenderNv12:
      GuardedCopyNv12(w, h, p.p[0], p.p[1], p.stride[0], dstY, dstUV, stride, fault);
      break;
    default:
      break;
  }
}

// ---- member conversions ----

namespace {
// The values index the worker tables in ConvertRgbTarget, so the order here and the order there
// must change together.
enum class Target { Rgb32, Rgb24, Rgb555, Rgb565 };

// Sends a frame to one of four RGB layouts. RGB sources are handled by row workers under
// RunGuarded; YUV sources go to the picture converter, which receives the fault pointer itself.
void ConvertRgbTarget(IRenderPictureConverter* c, const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst,
                      int dstStride, int* fault, Target t) {
  if (fault) *fault = 0;
  FramePlanes p;
  if (!PlanesOf(f, x, y, &p)) return;
  // Any videoRange other than 1 counts as full range. RGB sources ignore it.
  const int limited = f->videoRange == 1 ? 1 : 0;
  static const RowWorker from32[] = {CopyRgb32Rows, Rgb32ToRgb24,
                                     Rgb32ToRgb555, Rgb32ToRgb565};
  // Same order as from32, starting with the 32-bit target.
  static const RowWorker from24[] = {Rgb24ToRgb32, CopyRgb24Rows, Rgb24ToRgb555, Rgb24ToRgb565};
  const int ti = int(t);
  switch (f->format) {
    case kRenderRgb32:
      // The table index is the target and the row count comes from RunGuarded, so the lambda
      // passes n and not h.
      RunGuarded(h, fault, [&](int n) { from32[ti](w, n, p.p[0], p.stride[0], dst, dstStride); });
      return;
    case kRenderRgb24:
      RunGuarded(h, fault, [&](int n) { from24[ti](w, n, p.p[0], p.stride[0], dst, dstStride); });
      return;
    default:
      break;
  }
  // Checked after the RGB sources, which need no converter. Without one, a YUV frame leaves the
  // destination as it was.
  if (c == nullptr) return;
  switch (f->format) {
    case kRenderI444:
      switch (t) {
        case Target::Rgb32: c->I444ToRgb32(limited, p.p[0], p.p[1], p.p[2], p.stride[0], dst, dstStride, w, h, fault); break;
        case Target::Rgb24: c->I444ToRgb24(limited, p.p[0], p.p[1], p.p[2], p.stride[0], dst, dstStride, w, h, fault); break;
        case Target::Rgb555: c->I444ToRgb555(limited, p.p[0], p.p[1], p.p[2], p.stride[0], dst, dstStride, w, h, fault); break;
        case Target::Rgb565: c->I444ToRgb565(limited, p.p[0], p.p[1], p.p[2], p.stride[0], dst, dstStride, w, h, fault); break;
      }
      break;
    case kRenderI420:
    case kRenderYv12:
      switch (t) {
        case Target::Rgb32:
          // Luma and chroma strides are passed separately; the second one holds for U and V.
          c->I420ToRgb32(limited, p.p[0], p.p[1], p.p[2], p.stride[0], p.stride[1], dst, dstStride, w, h, fault);
          break;
        case Target::Rgb24:
          c->I420ToRgb24(limited, p.p[0], p.p[1], p.p[2], p.stride[0], p.stride[1], dst, dstStride, w, h, fault);
          break;
        case Target::Rgb555:
          c->I420ToRgb555(limited, p.p[0], p.p[1], p.p[2], p.stride[0], p.stride[1], dst, dstStride, w, h, fault);
          break;
        case Target::Rgb565:
          c->I420ToRgb565(limited, p.p[0], p.p[1], p.p[2], p.stride[0], p.stride[1], dst, dstStride, w, h, fault);
          break;
      }
      break;
    case kRenderYuy2:
      switch (t) {
        // Packed sources have a single plane, so one pointer and one stride describe them.
        case Target::Rgb32: c->Yuy2ToRgb32(limited, p.p[0], p.stride[0], dst, dstStride, w, h, fault); break;
        case Target::Rgb24: c->Yuy2ToRgb24(limited, p.p[0], p.stride[0], dst, dstStride, w, h, fault); break;
        case Target::Rgb555: c->Yuy2ToRgb555(limited, p.p[0], p.stride[0], dst, dstStride, w, h, fault); break;
        case Target::Rgb565: c->Yuy2ToRgb565(limited, p.p[0], p.stride[0], dst, dstStride, w, h, fault); break;
      }
      break;
    case kRenderUyvy:
      switch (t) {
        case Target::Rgb32: c->UyvyToRgb32(limited, p.p[0], p.stride[0], dst, dstStride, w, h, fault); break;
        case Target::Rgb24: c->UyvyToRgb24(limited, p.p[0], p.stride[0], dst, dstStride, w, h, fault); break;
        case Target::Rgb555: c->UyvyToRgb555(limited, p.p[0], p.stride[0], dst, dstStride, w, h, fault); break;
        case Target::Rgb565: c->UyvyToRgb565(limited, p.p[0], p.stride[0], dst, dstStride, w, h, fault); break;
      }
      break;
    case kRenderNv12:
      switch (t) {
        // Both planes of this format have the same stride, so it is passed once.
        case Target::Rgb32: c->Nv12ToRgb32(limited, p.p[0], p.p[1], p.stride[0], dst, dstStride, w, h, fault); break;
        case Target::Rgb24: c->Nv12ToRgb24(limited, p.p[0], p.p[1], p.stride[0], dst, dstStride, w, h, fault); break;
        case Target::Rgb555: c->Nv12ToRgb555(limited, p.p[0], p.p[1], p.stride[0], dst, dstStride, w, h, fault); break;
        case Target::Rgb565: c->Nv12ToRgb565(limited, p.p[0], p.p[1], p.stride[0], dst, dstStride, w, h, fault); break;
      }
      break;
    default:
      break;
  }
}

// Converts to a packed 4:2:2 layout, YUY2 when toYuy2 is set and UYVY otherwise. No range flag is
// involved, because the samples stay YUV.
void ConvertPackedTarget(IRenderPictureConverter* c, const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst,
                         int dstStride, int* fault, bool toYuy2) {
  if (fault) *fault = 0;
  FramePlanes p;
  if (!PlanesOf(f, x, y, &p)) return;
  switch (f->format) {
    case kRenderI420:
    case kRenderYv12:
      // The converter is needed for 4:2:0 sources alone; packed ones are copied or byte-swapped
      // without it.
      if (c == nullptr) return;
      if (toYuy2)
        c->I420ToYuy2(p.p[0], p.p[1], p.p[2], p.stride[0], p.stride[1], dst, dstStride, w, h, fault);
      else
        c->I420ToUyvy(p.p[0], p.p[1], p.p[2], p.stride[0], p.stride[1], dst, dstStride, w, h, fault);
      break;
    // A source in the wanted layout is copied; the other layout differs from it by a swap of every
    // byte pair.
    case kRenderYuy2:
      (toYuy2 ? GuardedCopyRows16 : GuardedSwapBytes16)(w, h, p.p[0], p.stride[0], dst, dstStride, fault);
      break;
    case kRenderUyvy:
      (toYuy2 ? GuardedSwapBytes16 : GuardedCopyRows16)(w, h, p.p[0], p.stride[0], dst, dstStride, fault);
      break;
    default:
      break;
  }
}
}  // namespace

// This and the members below add the object's own converter and a target to the shared functions;
// the frame, rectangle and fault rules are those of ConvertRgbTarget and ConvertPackedTarget.
void CRenderObjectBaseImp::ConvertFrameToRgb32(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst,
                                               int dstStride, int* fault) {
  ConvertRgbTarget(m_converter, f, x, y, w, h, dst, dstStride, fault, Target::Rgb32);
}
void CRenderObjectBaseImp::ConvertFrameToRgb24(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst,
                                               int dstStride, int* fault) {
  ConvertRgbTarget(m_converter, f, x, y, w, h, dst, dstStride, fault, Target::Rgb24);
}
void CRenderObjectBaseImp::ConvertFrameToRgb555(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst,
                                                int dstStride, int* fault) {
  ConvertRgbTarget(m_converter, f, x, y, w, h, dst, dstStride, fault, Target::Rgb555);
}
void CRenderObjectBaseImp::ConvertFrameToRgb565(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst,
                                                int dstStride, int* fault) {
  ConvertRgbTarget(m_converter, f, x, y, w, h, dst, dstStride, fault, Target::Rgb565);
}
void CRenderObjectBaseImp::ConvertFrameToYuy2(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst,
                                              int dstStride, int* fault) {
  ConvertPackedTarget(m_converter, f, x, y, w, h, dst, dstStride, fault, true);
}
void CRenderObjectBaseImp::ConvertFrameToUyvy(const RenderFrameDesc* f, int x, int y, int w, int h, uint8_t* dst,
                                              int dstStride, int* fault) {
  ConvertPackedTarget(m_converter, f, x, y, w, h, dst, dstStride, fault, false);
}

// ---- bitmaps ----

uint8_t* ReadBitmapBits(plat::win::bitmap_info_header* info, HBITMAP bitmap, int* virtualAlloc) {
  // Set to 0 on every path, since the buffer comes from new[] and is to be freed with delete[].
  if (virtualAlloc) *virtualAlloc = 0;
  if (info == nullptr || bitmap == nullptr) return nullptr;
  plat::win::hdc screen = plat::win::get_dc(0);
  if (screen == nullptr) return nullptr;
  uint8_t* buffer = nullptr;
  // The first call has no buffer and so fills in just the header, including the image size the
  // allocation needs. The second call fetches the pixels.
  if (plat::win::get_dibits(screen, bitmap, 0, 0, nullptr, info, plat::win::DIB_RGB_COLORS) && info->size_image > 0) {
    buffer = new (std::nothrow) uint8_t[info->size_image];
    // The height is negative for top-down bitmaps, but the row count must be positive.
    const int32_t rows = info->height < 0 ? -info->height : info->height;
    // Fewer rows than asked count as a failure, so a partly filled buffer is never returned.
    if (buffer && plat::win::get_dibits(screen, bitmap, 0, uint32_t(rows), buffer, info, plat::win::DIB_RGB_COLORS) !=
                      rows) {
      delete[] buffer;
      buffer = nullptr;
    }
  }
  plat::win::release_dc(0, screen);
  return buffer;
}

HBITMAP RenderFrameToBitmap(CRenderObjectBaseImp* object, const RenderFrameDesc* frame, const RenderCursorShape* shape,
                            const RECT* pointer) {
  if (object == nullptr || frame == nullptr || frame->cropWidth <= 0 || frame->cropHeight <= 0) return nullptr;
  namespace pw = plat::win;
  // The result is a top-down bitmap of exactly the crop's size, owned by the caller. The steps are
  // conversion, then the optional pointer; a failure in either deletes the bitmap and returns
  // null.
  const PelamRect crop{frame->cropX, frame->cropY, frame->cropWidth, frame->cropHeight};
  PelamRect shown;
  int aligned[2];
  AlignCropRect(frame->format, &crop, &shown, aligned);
  pw::hdc screen = pw::get_dc(0);
  pw::bitmap_info_header bi;
  bi.width = crop.width;
  bi.height = -crop.height;
  void* bits = nullptr;
  HBITMAP out = pw::create_dib_section(screen, &bi, pw::DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = out != nullptr;
  int fault = 0;
  // An odd origin or size in a subsampled format cannot be converted directly, so the aligned
  // rectangle goes to a temporary bitmap first. A crop of 101 columns at x 3 converts 102 columns
  // from x 2 and then copies from column 1.
  if (ok && (aligned[0] > crop.width || aligned[1] > crop.height)) {
    pw::bitmap_info_header ai;
    ai.width = aligned[0];
    ai.height = -aligned[1];
    void* abits = nullptr;
    HBITMAP tmp = pw::create_dib_section(screen, &ai, pw::DIB_RGB_COLORS, &abits, nullptr, 0);
    ok = tmp != nullptr;
    if (ok) {
      // Subtracting the shown offset brings the origin back to an even position.
      object->ConvertFrameToRgb32(frame, crop.x - shown.x, crop.y - shown.y, aligned[0], aligned[1],
                                  static_cast<uint8_t*>(abits), aligned[0] * 4, &fault);
      ok = fault == 0;
      // The row offset is counted in aligned pixels, because the temporary bitmap is wider than
      // the result.
      if (ok)
        CopyRgb32Rows(crop.width, crop.height, static_cast<uint8_t*>(abits) + (intptr_t(shown.y) * aligned[0] + shown.x) * 4,
                      aligned[0] * 4, static_cast<uint8_t*>(bits), crop.width * 4);
      pw::delete_object(tmp);
    }
  } else if (ok) {
    object->ConvertFrameToRgb32(frame, crop.x, crop.y, crop.width, crop.height, static_cast<uint8_t*>(bits),
                                crop.width * 4, &fault);
    ok = fault == 0;
  }
  // Both the shape and its rectangle are needed to draw the pointer; with either missing the frame
  // is returned without it.
  if (ok && shape != nullptr && pointer != nullptr) {
    pw::hicon icon = pw::create_icon(shape->instance, shape->width, shape->height, shape->planes, shape->bitsPerPixel,
                                     shape->andMask, shape->xorBits);
    ok = icon != nullptr;
    if (ok) {
      pw::hdc mem = pw::create_compatible_dc(screen);
      pw::hbitmap old = pw::select_bitmap(mem, out);
      ok = pw::draw_icon_ex(mem, pointer->left, pointer->top, icon, pointer->right - pointer->left,
                            pointer->bottom - pointer->top, 0, nullptr, pw::DI_NORMAL);
      // The bitmap must be selected out before the DC goes, so that the caller can select it into
      // another DC or delete it.
      pw::select_bitmap(mem, old);
      pw::delete_dc(mem);
      pw::destroy_icon(icon);
    }
  }
  pw::release_dc(0, screen);
  // Reached with a bitmap in hand when the conversion or the pointer failed.
  if (!ok && out) {
    pw::delete_object(out);
    out = nullptr;
  }
  return out;
}

// ---- formats and geometry ----

namespace {
constexpr uint32_t F(const char (&s)[5]) { return MakeFourcc(s[0], s[1], s[2], s[3]); }
// A 4:2:0 planar source can reach all of these through ConvertFrameToI420 or ConvertFrameToNv12.
const uint32_t kI420List[] = {F("I420"), F("IYUV"), F("YV12"), F("NV12"), F("IMC1"), F("IMC3"), F("IMC2"), F("IMC4")};
// The single entry matches the converters: ConvertFrameToI420 and ConvertPackedTarget have no case
// for an NV12 source.
const uint32_t kNv12List[] = {F("NV12")};
// The first four share the source's byte order and need a plain copy; the last four need the byte
// swap.
const uint32_t kYuy2List[] = {F("YUY2"), F("YUNV"), F("V422"), F("YUYV"), F("UYVY"), F("Y422"), F("UYNV"), F("HDYC")};
// NV12 is absent because ConvertFrameToNv12 has no case for this source.
const uint32_t kI444List[] = {F("I420"), F("IYUV"), F("YV12"), F("IMC1"), F("IMC3"), F("IMC2"), F("IMC4")};
// The same eight entries as for YUY2 with the two halves exchanged, so the layouts that need no
// swap come first again.
const uint32_t kUyvyList[] = {F("UYVY"), F("Y422"), F("UYNV"), F("HDYC"), F("YUY2"), F("YUNV"), F("V422"), F("YUYV")};
const uint32_t kSourceList[] = {F("I420"), F("YV12"), F("YUY2"), F("UYVY"), F("NV12"),
                                F("IMC1"), F("IMC3"), F("IMC2"), F("IMC4")};

// Zero means that any pixel may start a crop. Both other values lead AlignCropOrigin to align both
// axes.
int SubsamplingClass(int format) {
  if (format == 4 || format == 5 || (format >= 8 && format <= 12)) return 2;
  if (format == 6 || format == 7) return 1;
  return 0;
}
}  // namespace

// Points *out at a static list, which must not be freed, and returns its length. The lengths are
// written as literals, so they must follow any change to the lists. For an unknown code the result
// is 0 and *out is left alone.
int GetSurfaceFourccs(const uint32_t** out, uint32_t fourcc) {
  if (out == nullptr) return 0;
  if (fourcc == F("I420") || fourcc == F("YV12")) {
    *out = kI420List;
    return 8;
  }
  if (fourcc == F("NV12")) {
    *out = kNv12List;
    return 1;
  }
  if (fourcc == F("YUY2")) {
    *out = kYuy2List;
    return 8;
  }
  if (fourcc == F("I444")) {
    *out = kI444List;
    return 7;
  }
  if (fourcc == F("UYVY")) {
    *out = kUyvyList;
    return 8;
  }
  return 0;
}

int GetSourceFourccs(const uint32_t** out) {
  // The pointer is optional; the length is returned either way.
  if (out) *out = kSourceList;
  return 9;
}

void AlignCropRect(int format, const PelamRect* crop, PelamRect* shown, int alignedSize[2]) {
  if (format >= 4 && format <= 12) {
    *shown = PelamRect{crop->x & 1, crop->y & 1, crop->width, crop->height};
    // The odd origin pixel is added before rounding up: 101 columns at x 3 give 101 + 1 + 1 = 103,
    // rounded down to 102. An even origin with 100 columns stays at 100.
    alignedSize[0] = (crop->width + shown->x + 1) & ~1;
    alignedSize[1] = (crop->height + shown->y + 1) & ~1;
  } else {
    *shown = PelamRect{0, 0, crop->width, crop->height};
    alignedSize[0] = crop->width;
    alignedSize[1] = crop->height;
  }
}

void AlignCropOrigin(int size[2], int position[2], int crop[2], int formatA, int formatB) {
  // Either format being subsampled is enough to require alignment; with neither, the values stay
  // as they are.
  const int c = std::max(SubsamplingClass(formatA), SubsamplingClass(formatB));
  if (c == 0) return;
  for (int axis = 0; axis < 2; ++axis) {
    // Moves source and target back together, so each pixel keeps its place: crop 5, position 1,
    // size 4 become crop 4, position 0, size 5. Position can turn negative, which the caller has
    // to handle.
    if (crop[axis] & 1) {
      crop[axis] -= 1;
      position[axis] -= 1;
      size[axis] += 1;
    }
    // Done after the shift, so the size of 5 from such a case becomes 6. The result may reach past
    // the frame or bitmap by one pixel, and callers clamp it.
    size[axis] = (size[axis] + 1) & ~1;
  }
}

void RectToWinRect(const PelamRect* r, RECT* out) {
  // A negative extent starts at its last pixel, while a RECT ends one past it. With x 9 and width
  // -10, left is 10 and right is 0, which covers pixels 0 to 9 and keeps the mirroring visible as
  // left greater than right.
  if (r->width < 0) {
    out->left = r->x + 1;
    out->right = r->x + r->width + 1;
  } else {
    out->left = r->x;
    out->right = r->x + r->width;
  }
  if (r->height < 0) {
    out->top = r->y + 1;
    out->bottom = r->y + r->height + 1;
  } else {
    out->top = r->y;
    out->bottom = r->y + r->height;
  }
}

int TestBit(int n, const uint8_t* bits) {
  // Negative positions and a null array read as 0. There is no upper check, so n must lie inside
  // the array.
  if (n < 0 || bits == nullptr) return 0;
  // The highest bit of a byte comes first, as in ExpandMask1To32: n = 10 reads bit 5 of byte 1.
  return (bits[n / 8] >> (7 - n % 8)) & 1;
}

// Takes y before x, the reverse of the usual order.
void ApplyXform(const XFORM* x, float* y, float* xCoord) {
  // Both results need both old coordinates, so they are saved before the first one is overwritten.
  const float ox = *xCoord, oy = *y;
  *xCoord = ox * x->eM11 + oy * x->eM21 + x->eDx;
  *y = ox * x->eM12 + oy * x->eM22 + x->eDy;
}

// Touches just the offsets and leaves the rotation and mirroring part alone. The GDI draw uses it
// to fit an orientation transform to the size of the view.
void ScaleXformTranslation(XFORM* x, float a, float b) {
  x->eDx *= a;
  x->eDy *= b;
}

}  // namespace Pelam
