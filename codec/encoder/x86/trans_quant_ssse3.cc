// SSSE3 routines of hvqCEncTransQuant: the 8x8 quantiser with the absolute-value and
// sign-transfer instructions, and the scans with byte shuffles (one per source register that an
// output register draws from).
#include <immintrin.h>

#include <utility>

#include "codec/encoder/trans_quant.h"
#include "codec/encoder/x86/trans_quant_x86.h"

#define SSSE3 HVQ_TARGET("ssse3")

namespace ns_avc {
namespace {

constexpr uint8_t kZz4[16] = {0, 4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15};
constexpr uint8_t kZz8[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
                              33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
                              28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
                              23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// Byte-shuffle masks of a word permutation of n words held in n / 8 registers: mask[o][s] picks
// from source register s the words of output register o (0x80 elsewhere); used[o] has bit s
// when register s contributes.
template <int N>
struct ShuffleMasks {
  alignas(16) uint8_t mask[N / 8][N / 8][16];
  uint8_t used[N / 8];
  constexpr explicit ShuffleMasks(const uint8_t* order) : mask(), used() {
    for (int o = 0; o < N / 8; ++o) {
      for (int s = 0; s < N / 8; ++s) {
        for (int l = 0; l < 8; ++l) {
          const int idx = order[8 * o + l];
          const bool here = idx / 8 == s;
          mask[o][s][2 * l] = here ? static_cast<uint8_t>(2 * (idx % 8)) : 0x80;
          mask[o][s][2 * l + 1] = here ? static_cast<uint8_t>(2 * (idx % 8) + 1) : 0x80;
          if (here) used[o] = static_cast<uint8_t>(used[o] | (1 << s));
        }
      }
    }
  }
};
constexpr ShuffleMasks<16> kMask4(kZz4);
constexpr ShuffleMasks<64> kMask8(kZz8);

SSSE3 inline __m128i Mask(const uint8_t* m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

}  // namespace

SSSE3 int quant_8x8_ssse3(int16_t coef[64], const uint16_t mf[64], const uint16_t bias[64]) {
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + i));
    const __m128i s = _mm_add_epi16(_mm_abs_epi16(c), _mm_loadu_si128(reinterpret_cast<const __m128i*>(bias + i)));
    const __m128i q = _mm_mulhi_epu16(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + i)));
    acc = _mm_or_si128(acc, q);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + i), _mm_sign_epi16(q, c));
  }
  acc = _mm_or_si128(acc, _mm_srli_si128(acc, 8));
  acc = _mm_or_si128(acc, _mm_srli_si128(acc, 4));
  acc = _mm_or_si128(acc, _mm_srli_si128(acc, 2));
  return _mm_cvtsi128_si32(acc) & 0xFFFF;
}

SSSE3 void zigzag_4x4_ssse3(int16_t dst[16], const int16_t src[16]) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8));
  for (int o = 0; o < 2; ++o) {
    const __m128i v = _mm_or_si128(_mm_shuffle_epi8(lo, Mask(kMask4.mask[o][0])), _mm_shuffle_epi8(hi, Mask(kMask4.mask[o][1])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8 * o), v);
  }
}

namespace {

// Output register O: the shuffles of the source registers it draws from, chosen at compile time.
template <int O, int... S>
SSSE3 inline __m128i Gather8x8(const __m128i* r, std::integer_sequence<int, S...>) {
  __m128i v = _mm_setzero_si128();
  ((v = (kMask8.used[O] >> S & 1) ? _mm_or_si128(v, _mm_shuffle_epi8(r[S], Mask(kMask8.mask[O][S]))) : v), ...);
  return v;
}
template <int... O>
SSSE3 inline void Scan8x8(int16_t* dst, const __m128i* r, std::integer_sequence<int, O...>) {
  (_mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8 * O), Gather8x8<O>(r, std::make_integer_sequence<int, 8>())), ...);
}

}  // namespace

SSSE3 void zigzag_8x8_ssse3(int16_t dst[64], const int16_t src[64], const uint8_t*) {
  __m128i r[8];
  for (int s = 0; s < 8; ++s) r[s] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * s));
  Scan8x8(dst, r, std::make_integer_sequence<int, 8>());
}

void InstallTransQuantSsse3(hvqTransQuantKernels* k) {
  k->Quant8x8 = quant_8x8_ssse3;
  k->Zigzag4x4 = zigzag_4x4_ssse3;
  k->Zigzag8x8 = zigzag_8x8_ssse3;
}

}  // namespace ns_avc
