// SSE2 routines of hvqCWeightedPredict.
#include <emmintrin.h>

#include <cstring>

#include "codec/util/weighted_predict.h"
#include "codec/util/x86/weighted_predict_x86.h"
#include "codec/util/x86/sse2_access.h"

namespace ns_avc {
namespace {

using namespace ns_util::sse2;

inline uint8_t Clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Eight samples (16-bit lanes) times a 16-bit weight, plus a 32-bit term, shifted right by
// shift (a count register), plus a 32-bit offset; packed back to 16-bit lanes with saturation.
inline __m128i WeighEight(__m128i s, __m128i w, __m128i round, __m128i shift, __m128i offset) {
  // The low and high product halves are interleaved below into full 32-bit products: 200 x 300 =
  // 60000 would not fit a signed 16-bit lane.
  const __m128i lo = _mm_mullo_epi16(s, w), hi = _mm_mulhi_epi16(s, w);
  // The arithmetic shift rounds negative products down as the plain routine does: sample 10,
  // weight -20, round 16, shift 5 gives -184 >> 5 = -6.
  const __m128i a = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), shift), offset);
  const __m128i b = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), shift), offset);
  // Saturating to 16 bits loses nothing, because the callers' unsigned pack clips to 0..255
  // anyway: 40000 becomes 32767, then 255. The two packs together do the work of Clip1.
  return _mm_packs_epi32(a, b);
}
// Clamps instead of truncating, since a plain cast would turn 40000 into -25536 and flip the sign
// of the weight.
inline int16_t Weight16(int w) { return static_cast<int16_t>(w < -32768 ? -32768 : (w > 32767 ? 32767 : w)); }

template <int W>
void Block(uint8_t* dst, int ds, const uint8_t* src, int ss, int height, int log_wd, int weight, int offset) {
  const __m128i w = _mm_set1_epi16(Weight16(weight));
  const __m128i round = _mm_set1_epi32(log_wd > 0 ? 1 << (log_wd - 1) : 0);
  // The shift count is known only at run time, so it sits in a register and applies to all lanes
  // alike.
  const __m128i shift = _mm_cvtsi32_si128(log_wd), off = _mm_set1_epi32(offset);
  for (int y = 0; y < height; ++y, dst += ds, src += ss) {
    if constexpr (W == 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
      // Interleaving with zero widens the unsigned bytes to 16 bits, low eight samples here and
      // high eight next.
      const __m128i a = WeighEight(_mm_unpacklo_epi8(v, Zero()), w, round, shift, off);
      const __m128i b = WeighEight(_mm_unpackhi_epi8(v, Zero()), w, round, shift, off);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(a, b));
    } else if constexpr (W == 8) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
      const __m128i a = WeighEight(_mm_unpacklo_epi8(v, Zero()), w, round, shift, off);
      // The vector is packed with itself only to fill the register; just the low eight bytes are
      // stored.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(a, a));
    } else {
      int32_t x;
      // Exactly four bytes are read and written, so neighbours of a 4-wide block stay untouched.
      std::memcpy(&x, src, 4);
      const __m128i a = WeighEight(_mm_unpacklo_epi8(_mm_cvtsi32_si128(x), Zero()), w, round, shift, off);
      x = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
      std::memcpy(dst, &x, 4);
    }
  }
}

}  // namespace

uint32_t wp_plane_sum_sse2(const uint8_t* src, int stride, int width, int height) {
  uint32_t total = 0;
  for (int y = 0; y < height; ++y, src += stride) {
    __m128i acc = Zero();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      // The sum of absolute differences against zero adds up eight bytes in each 64-bit half, at
      // most 2040 per half and step.
      acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)), Zero()));
    }
    if (x + 8 <= width) {
      acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x)), Zero()));
      x += 8;
    }
    // Adds the two halves. Their low 32 bits suffice, as the total is kept modulo 2^32 like the
    // plain routine's.
    uint32_t row = static_cast<uint32_t>(_mm_cvtsi128_si32(acc)) + static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
    for (; x < width; ++x) row += src[x];
    total += row;
  }
  return total;
}

void wp_plane_scale_sse2(uint8_t* dst, const uint8_t* src, int stride, int width, int height, int weight, int shift) {
  const __m128i w = _mm_set1_epi16(Weight16(weight));
  // Kept as a plain integer as well, so the one-by-one tail rounds like the vectors. The shift
  // must be at least 1.
  const int r = 1 << (shift - 1);
  const __m128i round = _mm_set1_epi32(r), count = _mm_cvtsi32_si128(shift), off = Zero();
  for (int y = 0; y < height; ++y, dst += stride, src += stride) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
      const __m128i a = WeighEight(_mm_unpacklo_epi8(v, Zero()), w, round, count, off);
      const __m128i b = WeighEight(_mm_unpackhi_epi8(v, Zero()), w, round, count, off);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(a, b));
    }
    // Fewer than 16 samples are left, so one step of eight is enough: a width of 29 goes as 16, 8
    // and 5 single samples.
    if (x + 8 <= width) {
      const __m128i a = WeighEight(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x)), Zero()), w,
                                   round, count, off);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(a, a));
      x += 8;
    }
    for (; x < width; ++x) dst[x] = Clip1((weight * src[x] + r) >> shift);
  }
}

void wp_block_w4_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int l, int w, int o) { Block<4>(d, ds, s, ss, h, l, w, o); }
void wp_block_w8_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int l, int w, int o) { Block<8>(d, ds, s, ss, h, l, w, o); }
void wp_block_w16_sse2(uint8_t* d, int ds, const uint8_t* s, int ss, int h, int l, int w, int o) { Block<16>(d, ds, s, ss, h, l, w, o); }

// Replaces all five slots without testing the CPU, so the caller checks the SSE2 flag first.
void InstallWeightedPredictSse2(hvqCWeightedPredict* p) {
  p->SumBlock = wp_plane_sum_sse2;
  p->ScaleBlock = wp_plane_scale_sse2;
  p->WeightW4 = wp_block_w4_sse2;
  p->WeightW8 = wp_block_w8_sse2;
  p->WeightW16 = wp_block_w16_sse2;
}

}  // namespace ns_avc
