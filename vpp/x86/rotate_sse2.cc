#include <emmintrin.h>

#include <cstddef>

#include "codec/util/x86/sse2_access.h"
#include "vpp/x86/rotate_x86.h"

namespace ns_vpp {

namespace {

namespace s2 = ns_util::sse2;

inline const uint8_t* RotRow(const uint8_t* p, int stride, int row) { return p + static_cast<ptrdiff_t>(row) * stride; }
inline uint8_t* RotRow(uint8_t* p, int stride, int row) { return p + static_cast<ptrdiff_t>(row) * stride; }

// 16x16 bytes transposed in place: four rounds of interleaving register i with i + 8, each
// round moving one bit of the row index into the byte index.
inline void RotTranspose16(__m128i r[16]) {
  for (int round = 0; round < 4; ++round) {
    __m128i t[16];
    for (int i = 0; i < 8; ++i) {
      t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
      t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
    }
    for (int i = 0; i < 16; ++i) r[i] = t[i];
  }
}

// 8x8 bytes (low halves of r[0..7]): columns 2j and 2j + 1 land in the halves of c[j].
inline void RotTranspose8(const __m128i r[8], __m128i c[4]) {
  const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
  const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
  c[0] = _mm_unpacklo_epi32(b0, b2);
  c[1] = _mm_unpackhi_epi32(b0, b2);
  c[2] = _mm_unpacklo_epi32(b1, b3);
  c[3] = _mm_unpackhi_epi32(b1, b3);
}

// Quarter turns by blocks. For 90 degrees the rows of a block are taken bottom first, so each
// transposed row is a target row piece (target row x, columns H - 16 - y0 ...); for 270 degrees
// top first, target row W - 1 - x, columns y0 ....
template <bool Clockwise>
void RotQuarter16(const uint8_t* src, uint8_t* dst, int width, int height, int ss, int ds) {
  for (int y0 = 0; y0 < height; y0 += 16) {
    for (int x0 = 0; x0 < width; x0 += 16) {
      __m128i r[16];
      for (int i = 0; i < 16; ++i) {
        const int y = Clockwise ? y0 + 15 - i : y0 + i;
        r[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(RotRow(src, ss, y) + x0));
      }
      RotTranspose16(r);
      for (int j = 0; j < 16; ++j) {
        uint8_t* d = Clockwise ? RotRow(dst, ds, x0 + j) + (height - 16 - y0)
                               : RotRow(dst, ds, width - 1 - x0 - j) + y0;
        _mm_store_si128(reinterpret_cast<__m128i*>(d), r[j]);
      }
    }
  }
}

template <bool Clockwise>
void RotQuarter8(const uint8_t* src, uint8_t* dst, int width, int height, int ss, int ds) {
  for (int y0 = 0; y0 < height; y0 += 8) {
    for (int x0 = 0; x0 < width; x0 += 8) {
      __m128i r[8], c[4];
      for (int i = 0; i < 8; ++i) r[i] = s2::Load8(RotRow(src, ss, Clockwise ? y0 + 7 - i : y0 + i) + x0);
      RotTranspose8(r, c);
      for (int j = 0; j < 8; ++j) {
        uint8_t* d = Clockwise ? RotRow(dst, ds, x0 + j) + (height - 8 - y0) : RotRow(dst, ds, width - 1 - x0 - j) + y0;
        s2::Store8(d, (j & 1) ? _mm_unpackhi_epi64(c[j / 2], c[j / 2]) : c[j / 2]);
      }
    }
  }
}

// Byte order of a 16-byte piece reversed: words reversed in each half, halves swapped, then
// the two bytes of every word swapped.
inline __m128i RotReverse16(__m128i v) {
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
  v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
inline __m128i RotReverse8(__m128i v) {
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

}  // namespace

void Rotate90Plane_SSE2(const uint8_t* src, uint8_t* dst, int width, int height, int ss, int ds) {
  if ((width & 15) || (height & 15)) return rotate_90_c(src, dst, width, height, ss, ds);
  RotQuarter16<true>(src, dst, width, height, ss, ds);
}
void Rotate270Plane_SSE2(const uint8_t* src, uint8_t* dst, int width, int height, int ss, int ds) {
  if ((width & 15) || (height & 15)) return rotate_270_c(src, dst, width, height, ss, ds);
  RotQuarter16<false>(src, dst, width, height, ss, ds);
}
void Rotate90Chroma_SSE2(const uint8_t* src, uint8_t* dst, int width, int height, int ss, int ds) {
  if ((width & 7) || (height & 7)) return rotate_90_c(src, dst, width, height, ss, ds);
  RotQuarter8<true>(src, dst, width, height, ss, ds);
}
void Rotate270Chroma_SSE2(const uint8_t* src, uint8_t* dst, int width, int height, int ss, int ds) {
  if ((width & 7) || (height & 7)) return rotate_270_c(src, dst, width, height, ss, ds);
  RotQuarter8<false>(src, dst, width, height, ss, ds);
}

void Rotate180Plane_SSE2(const uint8_t* src, uint8_t* dst, int width, int height, int ss, int ds) {
  if (width & 15) return rotate_180_c(src, dst, width, height, ss, ds);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = RotRow(src, ss, y);
    uint8_t* d = RotRow(dst, ds, height - 1 - y) + width - 16;
    for (int x = 0; x < width; x += 16) {
      _mm_store_si128(reinterpret_cast<__m128i*>(d - x),
                      RotReverse16(_mm_load_si128(reinterpret_cast<const __m128i*>(s + x))));
    }
  }
}
void Rotate180Chroma_SSE2(const uint8_t* src, uint8_t* dst, int width, int height, int ss, int ds) {
  if (width & 7) return rotate_180_c(src, dst, width, height, ss, ds);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = RotRow(src, ss, y);
    uint8_t* d = RotRow(dst, ds, height - 1 - y) + width - 8;
    for (int x = 0; x < width; x += 8) s2::Store8(d - x, RotReverse8(s2::Load8(s + x)));
  }
}

const RotateKernels& RotateSse2() {
  static const RotateKernels set = [] {
    RotateKernels k;
    k = {Rotate90Plane_SSE2,  Rotate90Chroma_SSE2,  Rotate180Plane_SSE2,
         Rotate180Chroma_SSE2, Rotate270Plane_SSE2, Rotate270Chroma_SSE2};
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
