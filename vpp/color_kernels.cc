/*
 * Holds the plain C++ pixel conversions and builds the table through which the converter calls
 * them. The RGB routines unpack a pixel, apply BT.601 weights in integer arithmetic and pack the
 * result, with format and range fixed as template arguments so that the inner loops do not branch
 * on them. FillColorSpaceCvtKernels first enters the plain routines and then lays the SSE2 and
 * AVX2 sets over them according to the CPU flags. Range-dependent entries come in pairs, limited
 * then full, and the index functions return the start of a pair. Optimised sets must be installed
 * before a table is filled to have an effect on it.
 */
#include "vpp/color_kernels.h"

#include <cstring>

#include "codec/util/simd_target.h"
#include "codec/util/yuv_picture.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/color_kernels_x86.h"
#endif

namespace ns_vpp {

namespace {

// Limits a result to 0..255; without it the cast would wrap, turning 256 into 0.
inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

template <typename T>
inline T* At(T* p, int stride, int row) {
  // The offset is computed in pointer width, and a negative stride addresses rows upwards.
  return p + static_cast<ptrdiff_t>(row) * stride;
}

// A format that is not named counts as 2 bytes, so this may be used with the packed RGB formats
// only.
constexpr int BytesOf(uint32_t f) {
  return (f == BGR24 || f == RGB24) ? 3
         : (f == BGRX32 || f == XRGB32 || f == RGBX32 || f == XBGR32) ? 4
                                                                        : 2;
}

// Built from single bytes, low byte first, so the result does not depend on the byte order or
// alignment rules of the machine.
inline int Word(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline void PutWord(uint8_t* p, int w) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
}

// One pixel of a packed RGB format. 16-bit fields count as their bits moved to the top of the
// byte; on output they keep the top bits of each component.
template <uint32_t F>
inline void ReadRgb(const uint8_t* p, int* r, int* g, int* b) {
  // The low bits are left at 0 and not filled from the top ones, so a white RGB565 pixel, 0xffff,
  // reads as 248, 252, 248 and not 255 each.
  if constexpr (F == RGB565) {
    const int w = Word(p);
    *r = ((w >> 11) & 31) << 3, *g = ((w >> 5) & 63) << 2, *b = (w & 31) << 3;
  } else if constexpr (F == RGB555) {
    const int w = Word(p);
    *r = ((w >> 10) & 31) << 3, *g = ((w >> 5) & 31) << 3, *b = (w & 31) << 3;
  } else if constexpr (F == RGB444) {
    const int w = Word(p);
    *r = ((w >> 8) & 15) << 4, *g = ((w >> 4) & 15) << 4, *b = (w & 15) << 4;
  } else if constexpr (F == BGR565) {
    const int w = Word(p);
    *b = ((w >> 11) & 31) << 3, *g = ((w >> 5) & 63) << 2, *r = (w & 31) << 3;
  } else if constexpr (F == BGR555) {
    const int w = Word(p);
    *b = ((w >> 10) & 31) << 3, *g = ((w >> 5) & 31) << 3, *r = (w & 31) << 3;
  } else if constexpr (F == BGR444) {
    const int w = Word(p);
    *b = ((w >> 8) & 15) << 4, *g = ((w >> 4) & 15) << 4, *r = (w & 15) << 4;
  } else if constexpr (F == BGR24 || F == BGRX32) {
    *b = p[0], *g = p[1], *r = p[2];
  } else if constexpr (F == RGB24 || F == RGBX32) {
    *r = p[0], *g = p[1], *b = p[2];
  } else if constexpr (F == XRGB32) {
    *r = p[1], *g = p[2], *b = p[3];
  } else {  // XBGR32
    *b = p[1], *g = p[2], *r = p[3];
  }
}

template <uint32_t F>
inline void WriteRgb(uint8_t* p, int r, int g, int b) {
  // The fields are cut, not rounded: 255 becomes 31 in five bits and 7 becomes 0. Nothing is
  // masked, so each component must already lie in 0..255 or it would spill into the neighbouring
  // field.
  if constexpr (F == RGB565) {
    PutWord(p, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
  } else if constexpr (F == RGB555) {
    PutWord(p, ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
  } else if constexpr (F == RGB444) {
    PutWord(p, ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
  } else if constexpr (F == BGR565) {
    PutWord(p, ((b >> 3) << 11) | ((g >> 2) << 5) | (r >> 3));
  } else if constexpr (F == BGR555) {
    PutWord(p, ((b >> 3) << 10) | ((g >> 3) << 5) | (r >> 3));
  } else if constexpr (F == BGR444) {
    PutWord(p, ((b >> 4) << 8) | ((g >> 4) << 4) | (r >> 4));
  } else if constexpr (F == BGR24) {
    p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r);
  } else if constexpr (F == RGB24) {
    p[0] = static_cast<uint8_t>(r), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(b);
  } else if constexpr (F == BGRX32) {
    p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r);
    // The unused byte gets a fixed value, so the output does not carry over what the buffer held
    // before.
    p[3] = 0;
  } else if constexpr (F == RGBX32) {
    p[0] = static_cast<uint8_t>(r), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(b);
    p[3] = 0;
  } else if constexpr (F == XRGB32) {
    p[0] = 0, p[1] = static_cast<uint8_t>(r), p[2] = static_cast<uint8_t>(g);
    p[3] = static_cast<uint8_t>(b);
  } else {  // XBGR32
    p[0] = 0, p[1] = static_cast<uint8_t>(b), p[2] = static_cast<uint8_t>(g);
    p[3] = static_cast<uint8_t>(r);
  }
}

// BT.601 in units of 1/128 with a rounding term of 64.
template <int Full>
inline void YuvToRgb(int y, int u, int v, int* r, int* g, int* b) {
  // Chroma is centred on 128, so u = v = 128 adds nothing and gives grey. Full-range example: y
  // 100, u 128, v 228 gives r = (12800 + 17900 + 64) >> 7 = 240, g = (12800 - 9100 + 64) >> 7 = 29
  // and b = 12864 >> 7 = 100.
  const int du = u - 128, dv = v - 128;
  if constexpr (Full) {
    const int yy = 128 * y;
    *r = Clamp((yy + 179 * dv + 64) >> 7);
    *g = Clamp((yy - 44 * du - 91 * dv + 64) >> 7);
    *b = Clamp((yy + 227 * du + 64) >> 7);
  } else {
    // 149 / 128 stretches the 219 luma steps to 255: y 16 gives 0, and y 235 gives (149 * 219 +
    // 64) >> 7 = 255. Luma below 16 turns negative and is caught by Clamp.
    const int yy = 149 * (y - 16);
    *r = Clamp((yy + 204 * dv + 64) >> 7);
    *g = Clamp((yy - 50 * du - 104 * dv + 64) >> 7);
    *b = Clamp((yy + 258 * du + 64) >> 7);
  }
}

template <int Full>
inline uint8_t RgbToY(int r, int g, int b) {
  // The full-range weights add up to 256, so white stays 255 and no clamp is needed.
  if constexpr (Full) return static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
  // These weights add up to 220: white gives (56100 + 128) >> 8 = 219, plus 16 is 235, and black
  // gives 16. The result stays inside the limited range without a clamp.
  return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

// Pure blue gives a U term of (128 * 255 + 128) >> 8 = 128, and adding 128 would make 256, which
// wraps to 0. The upper end is therefore capped; the lowest possible term is -127, so the lower
// end needs no test.
inline uint8_t FullChroma(int c) { return static_cast<uint8_t>(c > 127 ? 255 : c + 128); }

// Chroma of a 2 by 2 block from the sums of its four pixels.
template <int Full>
inline void ChromaOfSums(int sr, int sg, int sb, uint8_t* u, uint8_t* v) {
  // The shift by 10 divides by 256 for the weights and by 4 for the pixels, so the average is
  // rounded once. Each set of weights adds up to zero, which makes any grey block exactly 128. In
  // the limited form the extremes are 16 and 240, so it needs no cap.
  if constexpr (Full) {
    *u = FullChroma((128 * sb - 85 * sg - 43 * sr + 512) >> 10);
    *v = FullChroma((128 * sr - 107 * sg - 21 * sb + 512) >> 10);
  } else {
    *u = static_cast<uint8_t>(((112 * sb - 74 * sg - 38 * sr + 512) >> 10) + 128);
    *v = static_cast<uint8_t>(((112 * sr - 94 * sg - 18 * sb + 512) >> 10) + 128);
  }
}

template <int Full>
inline void ChromaOfPixel(int r, int g, int b, uint8_t* u, uint8_t* v) {
  // The same weights as in ChromaOfSums for a single pixel, hence a shift of 8 and a rounding term
  // of 128.
  if constexpr (Full) {
    *u = FullChroma((128 * b - 85 * g - 43 * r + 128) >> 8);
    *v = FullChroma((128 * r - 107 * g - 21 * b + 128) >> 8);
  } else {
    *u = static_cast<uint8_t>(((112 * b - 74 * g - 38 * r + 128) >> 8) + 128);
    *v = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
  }
}

// The 4:2:0 walk from RGB: each row pair and column pair gives four Y and one U, V. A lone last
// column (odd width) counts its pixel twice in the sums.
template <int Full, typename Read>
inline void RgbTo420(Read read, uint8_t* y, uint8_t* u, uint8_t* v, int width, int rows,
                     int y_stride, int uv_stride) {
  // Works on whole row pairs; an odd last row is not converted.
  for (int i = 0; i < rows / 2; ++i) {
    uint8_t* y0 = At(y, y_stride, 2 * i);
    uint8_t* y1 = At(y, y_stride, 2 * i + 1);
    uint8_t* ur = At(u, uv_stride, i);
    uint8_t* vr = At(v, uv_stride, i);
    for (int j = 0; j < (width + 1) / 2; ++j) {
      // With width 5 the third block has x0 = 4 and x1 = 4, so both reads hit the same pixel and
      // the chroma row gets 3 samples.
      const int x0 = 2 * j, x1 = 2 * j + 1 < width ? 2 * j + 1 : 2 * j;
      int r[4], g[4], b[4];
      read(2 * i, x0, &r[0], &g[0], &b[0]);
      read(2 * i, x1, &r[1], &g[1], &b[1]);
      read(2 * i + 1, x0, &r[2], &g[2], &b[2]);
      read(2 * i + 1, x1, &r[3], &g[3], &b[3]);
      y0[x0] = RgbToY<Full>(r[0], g[0], b[0]);
      y1[x0] = RgbToY<Full>(r[2], g[2], b[2]);
      // In the lone column x1 equals x0, and its luma has already been written.
      if (x1 != x0) {
        y0[x1] = RgbToY<Full>(r[1], g[1], b[1]);
        y1[x1] = RgbToY<Full>(r[3], g[3], b[3]);
      }
      ChromaOfSums<Full>(r[0] + r[1] + r[2] + r[3], g[0] + g[1] + g[2] + g[3],
                         b[0] + b[1] + b[2] + b[3], &ur[j], &vr[j]);
    }
  }
}

// The 4:2:0 walk towards RGB: the chroma pair of a block serves its four pixels.
template <int Full, typename Write>
inline void YuvFrom420(Write write, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                       int width, int rows, int y_stride, int uv_stride) {
  // As in RgbTo420, rows are taken in pairs, so an odd last row is left untouched.
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* ur = At(u, uv_stride, i);
    const uint8_t* vr = At(v, uv_stride, i);
    for (int k = 0; k < 2; ++k) {
      const uint8_t* yr = At(y, y_stride, 2 * i + k);
      for (int x = 0; x < width; ++x) {
        int r, g, b;
        // x >> 1 gives pixels 0 and 1 sample 0, and pixels 2 and 3 sample 1. The chroma is
        // repeated, not interpolated.
        YuvToRgb<Full>(yr[x], ur[x >> 1], vr[x >> 1], &r, &g, &b);
        // The caller's function stores the pixel, which leaves this walk independent of the target
        // layout.
        write(2 * i + k, x, r, g, b);
      }
    }
  }
}

}  // namespace

// Does the work of RgbTo420 for a packed source, written out with row pointers and a separate tail
// so that the main loop has no test for an odd width.
template <uint32_t F, int Full>
void PackedToI420(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int width, int rows, int y_stride, int uv_stride) {
  constexpr int n = BytesOf(F);
  for (int i = 0; i < rows / 2; ++i) {
    // __restrict promises that these rows do not overlap, so source and target may not share
    // memory.
    const uint8_t* __restrict s0 = At(src, src_stride, 2 * i);
    const uint8_t* __restrict s1 = At(src, src_stride, 2 * i + 1);
    uint8_t* __restrict y0 = At(y, y_stride, 2 * i);
    uint8_t* __restrict y1 = At(y, y_stride, 2 * i + 1);
    uint8_t* __restrict ur = At(u, uv_stride, i);
    uint8_t* __restrict vr = At(v, uv_stride, i);
    const int pairs = width / 2;
    // The four pixels of a block are unpacked before the writes: each gives its own luma, and
    // their sums, at most 1020 per component, give one U and one V.
    for (int j = 0; j < pairs; ++j) {
      int r0, g0, b0, r1, g1, b1, r2, g2, b2, r3, g3, b3;
      ReadRgb<F>(s0 + (2 * j) * n, &r0, &g0, &b0);
      ReadRgb<F>(s0 + (2 * j + 1) * n, &r1, &g1, &b1);
      ReadRgb<F>(s1 + (2 * j) * n, &r2, &g2, &b2);
      ReadRgb<F>(s1 + (2 * j + 1) * n, &r3, &g3, &b3);
      y0[2 * j] = RgbToY<Full>(r0, g0, b0);
      y0[2 * j + 1] = RgbToY<Full>(r1, g1, b1);
      y1[2 * j] = RgbToY<Full>(r2, g2, b2);
      y1[2 * j + 1] = RgbToY<Full>(r3, g3, b3);
      ChromaOfSums<Full>(r0 + r1 + r2 + r3, g0 + g1 + g2 + g3, b0 + b1 + b2 + b3, &ur[j], &vr[j]);
    }
    if (width & 1) {  // a lone last column counts its pixel twice in the sums
      const int x = width - 1;
      int r0, g0, b0, r2, g2, b2;
      ReadRgb<F>(s0 + x * n, &r0, &g0, &b0);
      ReadRgb<F>(s1 + x * n, &r2, &g2, &b2);
      y0[x] = RgbToY<Full>(r0, g0, b0);
      y1[x] = RgbToY<Full>(r2, g2, b2);
      // Doubling the sum of the two pixels gives the four-pixel total that ChromaOfSums expects.
      // The sample goes just after those of the full pairs.
      ChromaOfSums<Full>(2 * (r0 + r2), 2 * (g0 + g2), 2 * (b0 + b2), &ur[pairs], &vr[pairs]);
    }
  }
}

// Every pixel keeps its own chroma, so rows are independent and odd sizes need no special case.
template <uint32_t F, int Full>
void PackedToI444(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u, uint8_t* v,
                  int width, int rows, int y_stride, int uv_stride) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = At(src, src_stride, i);
    uint8_t* yr = At(y, y_stride, i);
    uint8_t* ur = At(u, uv_stride, i);
    uint8_t* vr = At(v, uv_stride, i);
    for (int x = 0; x < width; ++x) {
      int r, g, b;
      // The step is fixed at 4 bytes, so this template fits the 4-byte formats only.
      ReadRgb<F>(s + 4 * x, &r, &g, &b);
      yr[x] = RgbToY<Full>(r, g, b);
      ChromaOfPixel<Full>(r, g, b, &ur[x], &vr[x]);
    }
  }
}

// Each chroma row serves two luma rows, and an odd last row is not written. The optimised forms
// may hand rows to this routine, so its arithmetic is the reference for theirs.
template <uint32_t F, int Full>
void I420ToPacked(uint8_t* dst, int dst_stride, const uint8_t* y, const uint8_t* u,
                  const uint8_t* v, int width, int rows, int y_stride, int uv_stride) {
  constexpr int n = BytesOf(F);
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* __restrict ur = At(u, uv_stride, i);
    const uint8_t* __restrict vr = At(v, uv_stride, i);
    for (int k = 0; k < 2; ++k) {
      const uint8_t* __restrict yr = At(y, y_stride, 2 * i + k);
      uint8_t* __restrict d = At(dst, dst_stride, 2 * i + k);
      for (int x = 0; x < width; ++x) {
        int r, g, b;
        // YuvToRgb returns clamped components, which WriteRgb needs because it does not mask them.
        YuvToRgb<Full>(yr[x], ur[x >> 1], vr[x >> 1], &r, &g, &b);
        WriteRgb<F>(d + x * n, r, g, b);
      }
    }
  }
}

// Unlike I420ToPacked, chroma is read at x and not at x >> 1, and the rows are not paired.
template <uint32_t F, int Full>
void I444ToPacked(uint8_t* dst, int dst_stride, const uint8_t* y, const uint8_t* u,
                  const uint8_t* v, int width, int rows, int y_stride, int uv_stride) {
  for (int i = 0; i < rows; ++i) {
    uint8_t* d = At(dst, dst_stride, i);
    const uint8_t* yr = At(y, y_stride, i);
    const uint8_t* ur = At(u, uv_stride, i);
    const uint8_t* vr = At(v, uv_stride, i);
    for (int x = 0; x < width; ++x) {
      int r, g, b;
      YuvToRgb<Full>(yr[x], ur[x], vr[x], &r, &g, &b);
      WriteRgb<F>(d + x * BytesOf(F), r, g, b);
    }
  }
}

namespace {
// Byte places of Y0, U, Y1, V in a 4-byte pair of a packed 4:2:2 format.
template <uint32_t F>
struct Places422 {
  // In each layout y1 is y0 + 2, which the luma loops of YuvPackedToI420 rely on. YUYV needs no
  // case of its own, as it shares the entry of YUY2.
  static constexpr int y0 = F == UYVY ? 1 : 0;
  static constexpr int y1 = F == UYVY ? 3 : 2;
  static constexpr int u = F == UYVY ? 0 : (F == YVYU ? 3 : 1);
  static constexpr int v = F == UYVY ? 2 : (F == YVYU ? 1 : 3);
};
}  // namespace

template <uint32_t F>
void YuvPackedToI420(const uint8_t* src, int src_stride, uint8_t* y, uint8_t* u, uint8_t* v,
                     int width, int rows, int y_stride, int uv_stride) {
  using P = Places422<F>;
  // Two source rows give one chroma row; an odd last row or last column is left out.
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* __restrict a = At(src, src_stride, 2 * i);
    const uint8_t* __restrict b = At(src, src_stride, 2 * i + 1);
    uint8_t* __restrict ya = At(y, y_stride, 2 * i);
    uint8_t* __restrict yb = At(y, y_stride, 2 * i + 1);
    uint8_t* __restrict ur = At(u, uv_stride, i);
    uint8_t* __restrict vr = At(v, uv_stride, i);
    // Luma of both rows, then the averaged chroma: three simple loops.
    const int pairs = width / 2;
    // One loop reads both lumas of a pair, since they lie 2 bytes apart: for UYVY, x = 3 reads
    // byte 7, the second luma of the second pair.
    for (int x = 0; x < 2 * pairs; ++x) ya[x] = a[2 * x + P::y0];
    for (int x = 0; x < 2 * pairs; ++x) yb[x] = b[2 * x + P::y0];
    for (int j = 0; j < pairs; ++j) {
      // The chroma of the two rows is averaged with halves rounded up: 10 and 11 give (10 + 11 +
      // 1) >> 1 = 11.
      ur[j] = static_cast<uint8_t>((a[4 * j + P::u] + b[4 * j + P::u] + 1) >> 1);
      vr[j] = static_cast<uint8_t>((a[4 * j + P::v] + b[4 * j + P::v] + 1) >> 1);
    }
  }
}

template <uint32_t F>
void I420ToYuvPacked(uint8_t* dst, int dst_stride, const uint8_t* y, const uint8_t* u,
                     const uint8_t* v, int width, int rows, int y_stride, int uv_stride) {
  using P = Places422<F>;
  // Both rows of a pair receive the same chroma. Converting back with YuvPackedToI420 therefore
  // returns it unchanged, as the average of two equal bytes is that byte.
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* __restrict ur = At(u, uv_stride, i);
    const uint8_t* __restrict vr = At(v, uv_stride, i);
    for (int k = 0; k < 2; ++k) {
      uint8_t* __restrict d = At(dst, dst_stride, 2 * i + k);
      const uint8_t* __restrict yr = At(y, y_stride, 2 * i + k);
      for (int j = 0; j < width / 2; ++j) {
        uint8_t* p = d + 4 * j;
        // Each group of 4 bytes holds two pixels, so an odd last column is not written.
        p[P::y0] = yr[2 * j];
        p[P::y1] = yr[2 * j + 1];
        p[P::u] = ur[j];
        p[P::v] = vr[j];
      }
    }
  }
}

// One routine works both ways: with join set the outputs advance by 2 bytes and the inputs by 1,
// otherwise the reverse. count is the number of samples per component, not bytes of the
// interleaved row.
void chroma_interleave_c(uint8_t* out_a, uint8_t* out_b, const uint8_t* in_a,
                         const uint8_t* in_b, int count, int rows, int out_stride,
                         int in_stride, int join) {
  for (int i = 0; i < rows; ++i) {
    uint8_t* oa = At(out_a, out_stride, i);
    uint8_t* ob = At(out_b, out_stride, i);
    const uint8_t* ia = At(in_a, in_stride, i);
    const uint8_t* ib = At(in_b, in_stride, i);
    if (join) {
      // The two targets are the bytes of one interleaved plane: write it pair by pair.
      if (ob == oa + 1 || oa == ob + 1) {
        // The lower of the two addresses becomes the base, and the inputs are ordered to match.
        // For NV21, out_a is one byte above out_b, so d is ob and the samples of in_b are written
        // first.
        uint8_t* __restrict d = ob == oa + 1 ? oa : ob;
        const uint8_t* __restrict first = ob == oa + 1 ? ia : ib;
        const uint8_t* __restrict second = ob == oa + 1 ? ib : ia;
        for (int k = 0; k < count; ++k) d[2 * k] = first[k], d[2 * k + 1] = second[k];
      } else {
        // Targets that are not neighbours are written on their own, each at every second byte.
        for (int k = 0; k < count; ++k) oa[2 * k] = ia[k], ob[2 * k] = ib[k];
      }
    } else {
      if (ib == ia + 1 || ia == ib + 1) {
        // The mirror of the joining case: neighbouring inputs are read as one row of pairs,
        // starting from the lower address.
        const uint8_t* __restrict s = ib == ia + 1 ? ia : ib;
        uint8_t* __restrict first = ib == ia + 1 ? oa : ob;
        uint8_t* __restrict second = ib == ia + 1 ? ob : oa;
        for (int k = 0; k < count; ++k) first[k] = s[2 * k], second[k] = s[2 * k + 1];
      } else {
        // Inputs that are not neighbours are each read at every second byte.
        for (int k = 0; k < count; ++k) oa[k] = ia[2 * k], ob[k] = ib[2 * k];
      }
    }
  }
}

template <int Full>
void I420ToPlanarRgb(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                     const uint8_t* u, const uint8_t* v, int width, int rows, int y_stride,
                     int uv_stride) {
  // Uses the common 4:2:0 walk and supplies just the store. The components arrive clamped, so the
  // casts lose nothing.
  YuvFrom420<Full>(
      [&](int row, int x, int rr, int gg, int bb) {
        At(r, dst_stride, row)[x] = static_cast<uint8_t>(rr);
        At(g, dst_stride, row)[x] = static_cast<uint8_t>(gg);
        At(b, dst_stride, row)[x] = static_cast<uint8_t>(bb);
      },
      y, u, v, width, rows, y_stride, uv_stride);
}

template <int Full>
void PlanarRgbToI420(const uint8_t* r, const uint8_t* g, const uint8_t* b, int src_stride,
                     uint8_t* y, uint8_t* u, uint8_t* v, int width, int rows, int y_stride,
                     int uv_stride) {
  // The counterpart of I420ToPlanarRgb: the walk does the arithmetic, and this function fetches
  // one pixel from the three planes, which share a stride.
  RgbTo420<Full>(
      [&](int row, int x, int* rr, int* gg, int* bb) {
        *rr = At(r, src_stride, row)[x];
        *gg = At(g, src_stride, row)[x];
        *bb = At(b, src_stride, row)[x];
      },
      y, u, v, width, rows, y_stride, uv_stride);
}

namespace {
// UFirst is 1 for U before V in the pair and 0 for the reverse. It is a template argument, so the
// choice costs nothing per pixel.
template <int Full, int UFirst>
void SemiToRgbp(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                const uint8_t* chroma, int width, int rows, int y_stride, int c_stride) {
  for (int i = 0; i < rows / 2; ++i) {
    const uint8_t* c = At(chroma, c_stride, i);
    for (int k = 0; k < 2; ++k) {
      const int row = 2 * i + k;
      const uint8_t* yr = At(y, y_stride, row);
      uint8_t* rr = At(r, dst_stride, row);
      uint8_t* gr = At(g, dst_stride, row);
      uint8_t* br = At(b, dst_stride, row);
      for (int x = 0; x < width; ++x) {
        // Clearing the low bit of x gives the start of the pair: pixels 4 and 5 both use bytes 4
        // and 5 of the chroma row.
        const uint8_t* pair = c + 2 * (x >> 1);
        const int cu = UFirst ? pair[0] : pair[1], cv = UFirst ? pair[1] : pair[0];
        int R, G, B;
        YuvToRgb<Full>(yr[x], cu, cv, &R, &G, &B);
        rr[x] = static_cast<uint8_t>(R), gr[x] = static_cast<uint8_t>(G), br[x] = static_cast<uint8_t>(B);
      }
    }
  }
}
}  // namespace

template <int Full>
void nv12_to_rgbp_c(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                    const uint8_t* chroma, int width, int rows, int y_stride, int c_stride) {
  SemiToRgbp<Full, 1>(r, g, b, dst_stride, y, chroma, width, rows, y_stride, c_stride);
}

template <int Full>
void nv21_to_rgbp_c(uint8_t* r, uint8_t* g, uint8_t* b, int dst_stride, const uint8_t* y,
                    const uint8_t* chroma, int width, int rows, int y_stride, int c_stride) {
  SemiToRgbp<Full, 0>(r, g, b, dst_stride, y, chroma, width, rows, y_stride, c_stride);
}

namespace {
// P0, P1 and P2 name the byte within a pixel that goes to the first, second and third target;
// Bytes is the size of a pixel.
template <int Bytes, int P0, int P1, int P2>
void Shuffle(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride, const uint8_t* src,
             int src_stride, int width, int rows) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = At(src, src_stride, i);
    uint8_t* a = At(d0, dst_stride, i);
    uint8_t* b = At(d1, dst_stride, i);
    uint8_t* c = At(d2, dst_stride, i);
    for (int x = 0; x < width; ++x) {
      a[x] = s[Bytes * x + P0];
      b[x] = s[Bytes * x + P1];
      c[x] = s[Bytes * x + P2];
    }
  }
}
}  // namespace

void bgr24_to_rgbp_c(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride, const uint8_t* src,
                     int src_stride, int width, int rows) {
  // Blue comes first in BGR24, so byte 2 goes to the first target to make it the red plane.
  Shuffle<3, 2, 1, 0>(d0, d1, d2, dst_stride, src, src_stride, width, rows);
}
void rgb24_to_rgbp_c(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride, const uint8_t* src,
                     int src_stride, int width, int rows) {
  Shuffle<3, 0, 1, 2>(d0, d1, d2, dst_stride, src, src_stride, width, rows);
}
void rgbx32_to_rgbp_c(uint8_t* d0, uint8_t* d1, uint8_t* d2, int dst_stride, const uint8_t* src,
                      int src_stride, int width, int rows) {
  // The fourth byte is dropped. The order of the targets decides which component goes where, so a
  // caller can use this for BGRX32 by passing them in reverse.
  Shuffle<4, 0, 1, 2>(d0, d1, d2, dst_stride, src, src_stride, width, rows);
}

void PlanarRgbToRgba(const uint8_t* r, const uint8_t* g, const uint8_t* b, int src_stride,
                     uint8_t* dst, int dst_stride, int width, int rows) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* rr = At(r, src_stride, i);
    const uint8_t* gr = At(g, src_stride, i);
    const uint8_t* br = At(b, src_stride, i);
    uint8_t* d = At(dst, dst_stride, i);
    for (int x = 0; x < width; ++x) {
      // The fourth byte is 255 here, whereas WriteRgb stores 0. When the result is read again as
      // RGBX32, ReadRgb ignores that byte.
      d[4 * x] = rr[x], d[4 * x + 1] = gr[x], d[4 * x + 2] = br[x], d[4 * x + 3] = 255;
    }
  }
}

// The instances the table holds, defined here for the optimised forms that hand rows to them.
#define HVQ_RGB_FORMAT(F)                                                                    \
  template void PackedToI420<F, 0>(const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, int, int, int, int); \
  template void PackedToI420<F, 1>(const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, int, int, int, int); \
  template void I420ToPacked<F, 0>(uint8_t*, int, const uint8_t*, const uint8_t*, const uint8_t*, int, int, int, int); \
  template void I420ToPacked<F, 1>(uint8_t*, int, const uint8_t*, const uint8_t*, const uint8_t*, int, int, int, int); \
  template void I444ToPacked<F, 0>(uint8_t*, int, const uint8_t*, const uint8_t*, const uint8_t*, int, int, int, int); \
  template void I444ToPacked<F, 1>(uint8_t*, int, const uint8_t*, const uint8_t*, const uint8_t*, int, int, int, int);
// The template bodies are in this source file, so other sources can link only to the instances
// named here. A new packed RGB format needs a line here, a place in the order tables below and a
// call in FillColorSpaceCvtKernels.
HVQ_RGB_FORMAT(RGB565)
HVQ_RGB_FORMAT(RGB555)
HVQ_RGB_FORMAT(RGB444)
HVQ_RGB_FORMAT(BGR24)
HVQ_RGB_FORMAT(BGRX32)
HVQ_RGB_FORMAT(XRGB32)
HVQ_RGB_FORMAT(BGR565)
HVQ_RGB_FORMAT(BGR555)
HVQ_RGB_FORMAT(RGB24)
HVQ_RGB_FORMAT(RGBX32)
HVQ_RGB_FORMAT(XBGR32)
HVQ_RGB_FORMAT(BGR444)
#undef HVQ_RGB_FORMAT
#define HVQ_RGB32_FORMAT(F)                                                                    \
  template void PackedToI444<F, 0>(const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, int, int, int, int); \
  template void PackedToI444<F, 1>(const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, int, int, int, int);
HVQ_RGB32_FORMAT(RGBX32)
HVQ_RGB32_FORMAT(BGRX32)
HVQ_RGB32_FORMAT(XRGB32)
HVQ_RGB32_FORMAT(XBGR32)
#undef HVQ_RGB32_FORMAT
template void YuvPackedToI420<YUY2>(const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, int, int, int, int);
// There is no instance for YUYV because Packed422Index maps it to the entry of YUY2.
template void YuvPackedToI420<YVYU>(const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, int, int, int, int);
template void YuvPackedToI420<UYVY>(const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, int, int, int, int);
template void I420ToYuvPacked<YUY2>(uint8_t*, int, const uint8_t*, const uint8_t*, const uint8_t*, int, int, int, int);
template void I420ToYuvPacked<YVYU>(uint8_t*, int, const uint8_t*, const uint8_t*, const uint8_t*, int, int, int, int);
template void I420ToYuvPacked<UYVY>(uint8_t*, int, const uint8_t*, const uint8_t*, const uint8_t*, int, int, int, int);
template void I420ToPlanarRgb<0>(uint8_t*, uint8_t*, uint8_t*, int, const uint8_t*, const uint8_t*, const uint8_t*, int, int, int, int);
template void I420ToPlanarRgb<1>(uint8_t*, uint8_t*, uint8_t*, int, const uint8_t*, const uint8_t*, const uint8_t*, int, int, int, int);
template void PlanarRgbToI420<0>(const uint8_t*, const uint8_t*, const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, int, int, int, int);
template void PlanarRgbToI420<1>(const uint8_t*, const uint8_t*, const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, int, int, int, int);
template void nv12_to_rgbp_c<0>(uint8_t*, uint8_t*, uint8_t*, int, const uint8_t*, const uint8_t*, int, int, int, int);
template void nv12_to_rgbp_c<1>(uint8_t*, uint8_t*, uint8_t*, int, const uint8_t*, const uint8_t*, int, int, int, int);
template void nv21_to_rgbp_c<0>(uint8_t*, uint8_t*, uint8_t*, int, const uint8_t*, const uint8_t*, int, int, int, int);
template void nv21_to_rgbp_c<1>(uint8_t*, uint8_t*, uint8_t*, int, const uint8_t*, const uint8_t*, int, int, int, int);

// ---- the table ----

namespace {

// Position i stands for table entries 2 * i and 2 * i + 1. Optimised sets are laid over the table
// by position, so a change of order here has to be made in those sets too.
constexpr uint32_t kPackedToI420Order[12] = {RGB24,  BGR24,  RGBX32, BGRX32, XRGB32, XBGR32,
                                             BGR565, BGR555, RGB565, RGB555, RGB444, BGR444};
// The order differs from the one above after the first six formats: BGR565 starts at entry 12
// there and at 14 here. The indexes of the two directions must not be mixed.
constexpr uint32_t kI420ToPackedOrder[12] = {RGB24,  BGR24,  RGBX32, BGRX32, XRGB32, XBGR32,
                                             BGR444, BGR565, BGR555, RGB565, RGB555, RGB444};
constexpr uint32_t kI444Order[4] = {RGBX32, BGRX32, XRGB32, XBGR32};

// Doubles the position because each format has a limited and a full entry. The result -1 must be
// tested before a range is added, or it would become 0 and select the wrong format.
int IndexIn(const uint32_t* order, int n, uint32_t format) {
  for (int i = 0; i < n; ++i) {
    if (order[i] == format) return 2 * i;
  }
  return -1;
}

template <uint32_t F>
void FillRgbFormat(ColorSpaceCvtKernels* t) {
  // F must be in both order tables; a missing format would give -1 and write in front of the
  // array.
  const int a = IndexIn(kPackedToI420Order, 12, F);
  t->PackedToI420[a] = PackedToI420<F, 0>;
  t->PackedToI420[a + 1] = PackedToI420<F, 1>;
  const int b = IndexIn(kI420ToPackedOrder, 12, F);
  t->I420ToPacked[b] = I420ToPacked<F, 0>;
  t->I420ToPacked[b + 1] = I420ToPacked<F, 1>;
  // I444ToPacked shares the order of I420ToPacked, which is why callers look up both with
  // I420ToPackedIndex.
  t->I444ToPacked[b] = I444ToPacked<F, 0>;
  t->I444ToPacked[b + 1] = I444ToPacked<F, 1>;
  // The other formats are not in kI444Order and have no PackedToI444 instance, so this part must
  // not be compiled for them.
  if constexpr (F == RGBX32 || F == BGRX32 || F == XRGB32 || F == XBGR32) {
    const int c = IndexIn(kI444Order, 4, F);
    t->PackedToI444[c] = PackedToI444<F, 0>;
    t->PackedToI444[c + 1] = PackedToI444<F, 1>;
  }
}

// Only the address is kept, so an installed set must stay alive as long as tables may be filled
// from it. Null means the built-in set is used.
const ColorSpaceCvtKernels* g_color_kernels_sse2 = nullptr;
const ColorSpaceCvtKernels* g_avx2 = nullptr;

// The sets built into this build (x86-64: the SSE2 and AVX2 forms of vpp/x86), used while no
// other set is installed.
const ColorSpaceCvtKernels* BuiltinColorKernels(uint32_t bit) {
#if HVQ_X86_KERNELS
  // A bit other than 0x2 yields the AVX2 set, so the function is meant for the two values that
  // FillColorSpaceCvtKernels passes.
  return bit == 0x2 ? &ColorSpaceCvtSse2() : &ColorSpaceCvtAvx2();
#else
  (void)bit;
  return nullptr;
#endif
}

// Copies every non-null pointer of an optimised set over the table.
void Overlay(const ColorSpaceCvtKernels* set, ColorSpaceCvtKernels* table) {
  // With no set to lay over, the table keeps its present routines.
  if (set == nullptr) return;
  // The table is handled as a flat list of 103 pointers. Adding or removing an entry stops the
  // build here until this count and the ones below are changed with it.
  static_assert(sizeof(ColorSpaceCvtKernels) == 103 * sizeof(void*));
  void* from[103];
  void* to[103];
  // Copying into plain arrays allows one loop over all entries without indexing past the end of a
  // member array.
  std::memcpy(from, set, sizeof(from));
  std::memcpy(to, table, sizeof(to));
  for (int i = 0; i < 103; ++i) {
    // A null entry leaves what is there: the plain routine, or the SSE2 one when the AVX2 set is
    // laid on top.
    if (from[i] != nullptr) to[i] = from[i];
  }
  std::memcpy(table, to, sizeof(to));
}

}  // namespace

// These lookups return the limited-range entry of a format, to which the caller adds 0 or 1 for
// the range, or -1 for a format without an entry.
int PackedToI420Index(uint32_t format) { return IndexIn(kPackedToI420Order, 12, format); }
int PackedToI444Index(uint32_t format) { return IndexIn(kI444Order, 4, format); }
int I420ToPackedIndex(uint32_t format) { return IndexIn(kI420ToPackedOrder, 12, format); }
// Not doubled, since these conversions only move bytes or average chroma and have no range
// variants.
int Packed422Index(uint32_t format) {
  switch (format) {
    case YUY2:
    case YUYV: return 0;
    case YVYU: return 1;
    case UYVY: return 2;
    default: return -1;
  }
}

// The 0 for other codes, RGBP among them, is a signal to the caller and not a size; AddressBytes
// handles RGBP before it asks here.
int RgbBytesPerPixel(uint32_t format) {
  switch (format) {
    case RGB565: case RGB555: case RGB444: case BGR565: case BGR555: case BGR444: return 2;
    case BGR24: case RGB24: return 3;
    case BGRX32: case XRGB32: case RGBX32: case XBGR32: return 4;
    default: return 0;
  }
}

void FillColorSpaceCvtKernels(uint32_t cpu_flags, ColorSpaceCvtKernels* t) {
  // Zeroing first makes an entry that is not filled below a null pointer instead of a stray
  // address.
  std::memset(static_cast<void*>(t), 0, sizeof(*t));
  FillRgbFormat<RGB565>(t);
  FillRgbFormat<RGB555>(t);
  FillRgbFormat<RGB444>(t);
  FillRgbFormat<BGR24>(t);
  FillRgbFormat<BGRX32>(t);
  FillRgbFormat<XRGB32>(t);
  FillRgbFormat<BGR565>(t);
  FillRgbFormat<BGR555>(t);
  FillRgbFormat<RGB24>(t);
  FillRgbFormat<RGBX32>(t);
  FillRgbFormat<XBGR32>(t);
  FillRgbFormat<BGR444>(t);
  t->YuvPackedToI420[0] = YuvPackedToI420<YUY2>;
  t->YuvPackedToI420[1] = YuvPackedToI420<YVYU>;
  t->YuvPackedToI420[2] = YuvPackedToI420<UYVY>;
  t->I420ToYuvPacked[0] = I420ToYuvPacked<YUY2>;
  t->I420ToYuvPacked[1] = I420ToYuvPacked<YVYU>;
  t->I420ToYuvPacked[2] = I420ToYuvPacked<UYVY>;
  // Both entries take the same routine because the order of the pointers passed in tells NV12 from
  // NV21. There are still two places, so an optimised set can supply a form for each.
  t->SplitChroma[0] = t->SplitChroma[1] = chroma_interleave_c;
  t->MergeChroma[0] = t->MergeChroma[1] = chroma_interleave_c;
  t->I420ToPlanarRgb[0] = I420ToPlanarRgb<0>;
  t->I420ToPlanarRgb[1] = I420ToPlanarRgb<1>;
  t->PlanarRgbToI420[0] = PlanarRgbToI420<0>;
  t->PlanarRgbToI420[1] = PlanarRgbToI420<1>;
  // The order is NV12 limited and full, then NV21 limited and full; the converter reaches the
  // second pair by adding 2.
  t->SemiPlanarToPlanarRgb[0] = nv12_to_rgbp_c<0>;
  t->SemiPlanarToPlanarRgb[1] = nv12_to_rgbp_c<1>;
  t->SemiPlanarToPlanarRgb[2] = nv21_to_rgbp_c<0>;
  t->SemiPlanarToPlanarRgb[3] = nv21_to_rgbp_c<1>;
  t->Downscale2to1 = Downscale2to1;
  t->PackedToPlanarRgb[0] = bgr24_to_rgbp_c;
  t->PackedToPlanarRgb[1] = rgb24_to_rgbp_c;
  t->PlanarRgbToRgba = PlanarRgbToRgba;
  // Serves both RGBX32 and BGRX32, as the caller orders the target planes.
  t->PackedToPlanarRgb32 = rgbx32_to_rgbp_c;
  // SSE2 goes on before AVX2, so where both sets have an entry and both flags are set, the AVX2
  // form wins. A CPU flag that is clear keeps its set out, even an installed one.
  if (cpu_flags & 0x2) Overlay(g_color_kernels_sse2 != nullptr ? g_color_kernels_sse2 : BuiltinColorKernels(0x2), t);
  if (cpu_flags & 0x80) Overlay(g_avx2 != nullptr ? g_avx2 : BuiltinColorKernels(0x80), t);
}

void InstallColorSpaceCvtKernels(const ColorSpaceCvtKernels* sse2,
                                 const ColorSpaceCvtKernels* avx2) {
  // Tables that are already filled hold their own copies and do not change. The pointers are
  // stored without a lock, so this should run before other threads fill tables; null brings back
  // the built-in set.
  g_color_kernels_sse2 = sse2;
  g_avx2 = avx2;
}

}  // namespace ns_vpp
