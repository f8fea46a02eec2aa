#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <utility>

#include "codec/util/x86/sse2_access.h"
#include "vpp/x86/upsample_x86.h"

namespace ns_vpp {

namespace {

namespace s2 = ns_util::sse2;

// Eight outputs of the vertical pass. Each 16x16-bit product is split into its signed high
// half and unsigned low half, summed apart in 32-bit lanes: sum = hi * 65536 + lo exactly, so
// with t = hi + (lo >> 16) + 8 (the 524288 rounding term) the twin's tests become t < 0 (0),
// t >= 4096 (255) and t >> 4 otherwise, whatever the weights and samples.
template <int Taps>
inline __m128i UpVEight(const int16_t* src, const __m128i* w, int pitch) {
  const __m128i zero = _mm_setzero_si128();
  __m128i hi0 = zero, hi1 = zero, lo0 = zero, lo1 = zero;
  for (int k = 0; k < Taps; ++k) {
    const __m128i x = s2::Load16(src + static_cast<ptrdiff_t>(k) * pitch);
    const __m128i h = _mm_mulhi_epi16(x, w[k]);
    const __m128i l = _mm_mullo_epi16(x, w[k]);
    hi0 = _mm_add_epi32(hi0, _mm_srai_epi32(_mm_unpacklo_epi16(h, h), 16));
    hi1 = _mm_add_epi32(hi1, _mm_srai_epi32(_mm_unpackhi_epi16(h, h), 16));
    lo0 = _mm_add_epi32(lo0, _mm_unpacklo_epi16(l, zero));
    lo1 = _mm_add_epi32(lo1, _mm_unpackhi_epi16(l, zero));
  }
  const __m128i eight = _mm_set1_epi32(8);
  const __m128i t0 = _mm_add_epi32(_mm_add_epi32(hi0, _mm_srli_epi32(lo0, 16)), eight);
  const __m128i t1 = _mm_add_epi32(_mm_add_epi32(hi1, _mm_srli_epi32(lo1, 16)), eight);
  const __m128i v = _mm_packs_epi32(_mm_srai_epi32(t0, 4), _mm_srai_epi32(t1, 4));
  return _mm_packus_epi16(v, v);
}

template <int Taps>
void UpVRows(const int16_t* src, const int16_t* coefs, uint8_t* dst, int count, int pitch) {
  if (count < 8) {
    UpsampleVertical(src, coefs, dst, count, pitch, Taps);
    return;
  }
  __m128i w[Taps];
  for (int k = 0; k < Taps; ++k) w[k] = _mm_set1_epi16(coefs[k]);
  int i = 0;
  for (; i + 8 <= count; i += 8) s2::Store8(dst + i, UpVEight<Taps>(src + i, w, pitch));
  // The last eight outputs again (the same values) rather than a scalar tail.
  if (i < count) s2::Store8(dst + count - 8, UpVEight<Taps>(src + count - 8, w, pitch));
}

// The window of one row (Taps pixels of Bytes bytes, W bytes in all) in up to three registers,
// loaded with accesses sized to it (nothing beyond the twin's taps is read); the rest is zero.
template <int W>
inline void UpHLoad(const uint8_t* s, __m128i r[3]) {
  r[0] = r[1] = r[2] = _mm_setzero_si128();
  if constexpr (W == 4) {
    r[0] = s2::Load4(s);
  } else if constexpr (W == 8) {
    r[0] = s2::Load8(s);
  } else if constexpr (W == 12) {
    r[0] = _mm_unpacklo_epi64(s2::Load8(s), s2::Load4(s + 8));
  } else if constexpr (W == 16) {
    r[0] = s2::Load16(s);
  } else if constexpr (W == 24) {
    r[0] = s2::Load16(s);
    r[1] = s2::Load8(s + 16);
  } else if constexpr (W == 32) {
    r[0] = s2::Load16(s);
    r[1] = s2::Load16(s + 16);
  } else if constexpr (W == 36) {
    r[0] = s2::Load16(s);
    r[1] = s2::Load16(s + 16);
    r[2] = s2::Load4(s + 32);
  } else {
    static_assert(W == 48);
    r[0] = s2::Load16(s);
    r[1] = s2::Load16(s + 16);
    r[2] = s2::Load16(s + 32);
  }
}

// The eight window bytes from byte At, widened to 16 bits.
template <int At>
inline __m128i UpHWords(const __m128i r[3]) {
  constexpr int R = At / 16, O = At % 16;
  __m128i v;
  if constexpr (O == 0) {
    v = r[R];
  } else if constexpr (O <= 8) {
    v = _mm_srli_si128(r[R], O);
  } else {
    v = _mm_or_si128(_mm_srli_si128(r[R], O), _mm_slli_si128(r[R + 1], 16 - O));
  }
  return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}

inline int16_t UpHResult(int32_t sum) { return static_cast<int16_t>((sum + 128) >> 8); }

inline int32_t UpHSum4(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// One-byte pixels: the window's samples against the weights by pairwise multiply-adds.
template <int Taps>
void UpH1(const uint8_t* src, const int16_t* coefs, int16_t* dst, int rows, int src_stride,
          int pitch) {
  alignas(16) int16_t c[16] = {};
  std::memcpy(c, coefs, Taps * sizeof(int16_t));
  const __m128i c0 = _mm_load_si128(reinterpret_cast<const __m128i*>(c));
  const __m128i c1 = _mm_load_si128(reinterpret_cast<const __m128i*>(c + 8));
  for (int r = 0; r < rows; ++r) {
    __m128i win[3];
    UpHLoad<Taps>(src + static_cast<ptrdiff_t>(r) * src_stride, win);
    __m128i acc = _mm_madd_epi16(UpHWords<0>(win), c0);
    if constexpr (Taps > 8) acc = _mm_add_epi32(acc, _mm_madd_epi16(UpHWords<8>(win), c1));
    dst[static_cast<ptrdiff_t>(r) * pitch] = UpHResult(UpHSum4(acc));
  }
}

// The two pixels from byte At, channel by channel side by side.
template <int At, int Bytes>
inline __m128i UpHPairs(const __m128i win[3]) {
  const __m128i v = UpHWords<At>(win);
  return _mm_unpacklo_epi16(v, _mm_srli_si128(v, 2 * Bytes));
}

// Three- and four-byte pixels: each pair of taps interleaved channel by channel (first pixel's
// channel c beside the second's), so one multiply-add gives that pair's share of every channel.
template <int Taps, int Bytes>
void UpHN(const uint8_t* src, const int16_t* coefs, int16_t* dst, int rows, int src_stride,
          int pitch) {
  __m128i w[Taps / 2];
  for (int k = 0; k < Taps / 2; ++k) {
    const uint32_t pair = (static_cast<uint32_t>(static_cast<uint16_t>(coefs[2 * k + 1])) << 16) |
                          static_cast<uint16_t>(coefs[2 * k]);
    // A three-byte pixel leaves the fourth lane pair to the next pixel's bytes: weight 0.
    w[k] = Bytes == 4 ? _mm_set1_epi32(static_cast<int>(pair))
                      : _mm_setr_epi32(static_cast<int>(pair), static_cast<int>(pair),
                                       static_cast<int>(pair), 0);
  }
  for (int r = 0; r < rows; ++r) {
    __m128i win[3];
    UpHLoad<Taps * Bytes>(src + static_cast<ptrdiff_t>(r) * src_stride, win);
    __m128i acc = _mm_setzero_si128();
    [&]<int... K>(std::integer_sequence<int, K...>) {
      ((acc = _mm_add_epi32(acc, _mm_madd_epi16(UpHPairs<2 * K * Bytes, Bytes>(win), w[K]))), ...);
    }(std::make_integer_sequence<int, Taps / 2>());
    acc = _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(128)), 8);
    // The low 16 bits of each result, as the twin stores them.
    acc = _mm_srai_epi32(_mm_slli_epi32(acc, 16), 16);
    const __m128i out = _mm_packs_epi32(acc, acc);
    int16_t* d = dst + static_cast<ptrdiff_t>(r) * pitch;
    if (Bytes == 4) {
      s2::Store8(d, out);
    } else {
      s2::Store4(d, out);
      d[2] = static_cast<int16_t>(_mm_extract_epi16(out, 2));
    }
  }
}

}  // namespace

void UpsampleV4_SSE2(const int16_t* src, const int16_t* coefs, uint8_t* dst, int count,
                     int pitch, int) {
  UpVRows<4>(src, coefs, dst, count, pitch);
}
void UpsampleV8_SSE2(const int16_t* src, const int16_t* coefs, uint8_t* dst, int count,
                     int pitch, int) {
  UpVRows<8>(src, coefs, dst, count, pitch);
}
void UpsampleV12_SSE2(const int16_t* src, const int16_t* coefs, uint8_t* dst, int count,
                      int pitch, int) {
  UpVRows<12>(src, coefs, dst, count, pitch);
}

#define HVQ_RESAMPLE_H_DEF(name, body)                                                         \
  void name(const uint8_t* src, const int16_t* coefs, int16_t* dst, int rows, int src_stride,  \
            int pitch, int, int) {                                                             \
    body(src, coefs, dst, rows, src_stride, pitch);                                            \
  }
HVQ_RESAMPLE_H_DEF(UpsampleH4x1_SSE2, UpH1<4>)
HVQ_RESAMPLE_H_DEF(UpsampleH8x1_SSE2, UpH1<8>)
HVQ_RESAMPLE_H_DEF(UpsampleH12x1_SSE2, UpH1<12>)
HVQ_RESAMPLE_H_DEF(UpsampleH4x3_SSE2, (UpHN<4, 3>))
HVQ_RESAMPLE_H_DEF(UpsampleH8x3_SSE2, (UpHN<8, 3>))
HVQ_RESAMPLE_H_DEF(UpsampleH12x3_SSE2, (UpHN<12, 3>))
HVQ_RESAMPLE_H_DEF(UpsampleH4x4_SSE2, (UpHN<4, 4>))
HVQ_RESAMPLE_H_DEF(UpsampleH8x4_SSE2, (UpHN<8, 4>))
HVQ_RESAMPLE_H_DEF(UpsampleH12x4_SSE2, (UpHN<12, 4>))
#undef HVQ_RESAMPLE_H_DEF

const UpsampleKernels& UpsampleSse2() {
  static const UpsampleKernels set = [] {
    UpsampleKernels k;
    k.v[0] = UpsampleV4_SSE2;
    k.v[1] = UpsampleV8_SSE2;
    k.v[2] = UpsampleV12_SSE2;
    const ResampleHFn h[9] = {UpsampleH4x1_SSE2,  UpsampleH4x3_SSE2,  UpsampleH4x4_SSE2,
                              UpsampleH8x1_SSE2,  UpsampleH8x3_SSE2,  UpsampleH8x4_SSE2,
                              UpsampleH12x1_SSE2, UpsampleH12x3_SSE2, UpsampleH12x4_SSE2};
    for (int i = 0; i < 9; ++i) k.h[i] = h[i];
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
