// The vector forms of the FEC row arithmetic. Each output block is summed over every term in
// registers and stored once, so a parity row costs one pass over its sources and one store.
// A multiplication by c is either two 16-entry table lookups (low and high nibble, PSHUFB) or,
// where the processor has GFNI, one affine transform by c's bit matrix. The last block of a
// source or of the output goes through a zeroed buffer (c x 0 = 0), so no form reads or writes
// past a buffer and the bytes stay the portable form's.
#include "media/receive/fec_combine_forms.h"

#include "codec/util/simd_target.h"

#if HVQ_X86_KERNELS
#include <immintrin.h>

#include <cstring>
#endif

namespace Pelam {

#if HVQ_X86_KERNELS
namespace {

// Block sizes: four vectors summed side by side hide the latency of the lookups.
constexpr uint32_t kFecBlock16 = 64;
constexpr uint32_t kFecBlock32 = 128;
constexpr uint32_t kFecBlock64 = 256;

// The bytes of [at, at + block) of a source that ends (or an output that ends) before at + block,
// zero beyond.
inline const uint8_t* fec_tail(uint8_t* buffer, uint32_t block, const uint8_t* p, uint32_t count) {
  std::memset(buffer, 0, block);
  std::memcpy(buffer, p, count);
  return buffer;
}

HVQ_TARGET("ssse3") __attribute__((always_inline)) inline
__m128i fec_mul_nibbles_ssse3(__m128i v, __m128i low, __m128i high, __m128i mask) {
  const __m128i l = _mm_shuffle_epi8(low, _mm_and_si128(v, mask));
  const __m128i h = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi64(v, 4), mask));
  return _mm_xor_si128(l, h);
}

HVQ_TARGET("ssse3")
void fec_dot_ssse3(const FecTerm* terms, uint32_t count, uint8_t* out, uint32_t outLength, bool add) {
  const uint8_t* tables = FecNibbleTables();
  const __m128i mask = _mm_set1_epi8(0x0F);
  alignas(64) uint8_t tail[kFecBlock16];
  for (uint32_t at = 0; at < outLength; at += kFecBlock16) {
    const uint32_t left = outLength - at;
    __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
    if (add) {
      const uint8_t* p = left >= kFecBlock16 ? out + at : fec_tail(tail, kFecBlock16, out + at, left);
      a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
      a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    }
    for (uint32_t t = 0; t < count; ++t) {
      const FecTerm& term = terms[t];
      if (term.length <= at) continue;
      const uint32_t have = term.length - at;
      const uint8_t* p = have >= kFecBlock16 ? term.source + at : fec_tail(tail, kFecBlock16, term.source + at, have);
      __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
      __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
      if (term.coef != 1) {
        const uint8_t* table = tables + 32 * term.coef;
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16));
        v0 = fec_mul_nibbles_ssse3(v0, low, high, mask);
        v1 = fec_mul_nibbles_ssse3(v1, low, high, mask);
        v2 = fec_mul_nibbles_ssse3(v2, low, high, mask);
        v3 = fec_mul_nibbles_ssse3(v3, low, high, mask);
      }
      a0 = _mm_xor_si128(a0, v0);
      a1 = _mm_xor_si128(a1, v1);
      a2 = _mm_xor_si128(a2, v2);
      a3 = _mm_xor_si128(a3, v3);
    }
    uint8_t* q = left >= kFecBlock16 ? out + at : tail;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), a0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), a1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 32), a2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 48), a3);
    if (q == tail) std::memcpy(out + at, tail, left);
  }
}

HVQ_TARGET("avx2") __attribute__((always_inline)) inline
__m256i fec_mul_nibbles_avx2(__m256i v, __m256i low, __m256i high, __m256i mask) {
  const __m256i l = _mm256_shuffle_epi8(low, _mm256_and_si256(v, mask));
  const __m256i h = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi64(v, 4), mask));
  return _mm256_xor_si256(l, h);
}

HVQ_TARGET("avx2")
void fec_dot_avx2(const FecTerm* terms, uint32_t count, uint8_t* out, uint32_t outLength, bool add) {
  const uint8_t* tables = FecNibbleTables();
  const __m256i mask = _mm256_set1_epi8(0x0F);
  alignas(64) uint8_t tail[kFecBlock32];
  for (uint32_t at = 0; at < outLength; at += kFecBlock32) {
    const uint32_t left = outLength - at;
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    if (add) {
      const uint8_t* p = left >= kFecBlock32 ? out + at : fec_tail(tail, kFecBlock32, out + at, left);
      a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
      a3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
    }
    for (uint32_t t = 0; t < count; ++t) {
      const FecTerm& term = terms[t];
      if (term.length <= at) continue;
      const uint32_t have = term.length - at;
      const uint8_t* p = have >= kFecBlock32 ? term.source + at : fec_tail(tail, kFecBlock32, term.source + at, have);
      __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
      __m256i v3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
      if (term.coef != 1) {
        const uint8_t* table = tables + 32 * term.coef;
        const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
        const __m256i high =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16)));
        v0 = fec_mul_nibbles_avx2(v0, low, high, mask);
        v1 = fec_mul_nibbles_avx2(v1, low, high, mask);
        v2 = fec_mul_nibbles_avx2(v2, low, high, mask);
        v3 = fec_mul_nibbles_avx2(v3, low, high, mask);
      }
      a0 = _mm256_xor_si256(a0, v0);
      a1 = _mm256_xor_si256(a1, v1);
      a2 = _mm256_xor_si256(a2, v2);
      a3 = _mm256_xor_si256(a3, v3);
    }
    uint8_t* q = left >= kFecBlock32 ? out + at : tail;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), a0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32), a1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 64), a2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 96), a3);
    if (q == tail) std::memcpy(out + at, tail, left);
  }
}

HVQ_TARGET("gfni,avx2")
void fec_dot_gfni_avx2(const FecTerm* terms, uint32_t count, uint8_t* out, uint32_t outLength, bool add) {
  const uint64_t* matrices = FecBitMatrices();
  alignas(64) uint8_t tail[kFecBlock32];
  for (uint32_t at = 0; at < outLength; at += kFecBlock32) {
    const uint32_t left = outLength - at;
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    if (add) {
      const uint8_t* p = left >= kFecBlock32 ? out + at : fec_tail(tail, kFecBlock32, out + at, left);
      a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
      a3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
    }
    for (uint32_t t = 0; t < count; ++t) {
      const FecTerm& term = terms[t];
      if (term.length <= at) continue;
      const uint32_t have = term.length - at;
      const uint8_t* p = have >= kFecBlock32 ? term.source + at : fec_tail(tail, kFecBlock32, term.source + at, have);
      __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
      __m256i v3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
      if (term.coef != 1) {
        const __m256i m = _mm256_set1_epi64x(static_cast<long long>(matrices[term.coef]));
        v0 = _mm256_gf2p8affine_epi64_epi8(v0, m, 0);
        v1 = _mm256_gf2p8affine_epi64_epi8(v1, m, 0);
        v2 = _mm256_gf2p8affine_epi64_epi8(v2, m, 0);
        v3 = _mm256_gf2p8affine_epi64_epi8(v3, m, 0);
      }
      a0 = _mm256_xor_si256(a0, v0);
      a1 = _mm256_xor_si256(a1, v1);
      a2 = _mm256_xor_si256(a2, v2);
      a3 = _mm256_xor_si256(a3, v3);
    }
    uint8_t* q = left >= kFecBlock32 ? out + at : tail;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), a0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32), a1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 64), a2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 96), a3);
    if (q == tail) std::memcpy(out + at, tail, left);
  }
}

HVQ_TARGET("gfni,avx512f,avx512bw")
void fec_dot_gfni_avx512(const FecTerm* terms, uint32_t count, uint8_t* out, uint32_t outLength, bool add) {
  const uint64_t* matrices = FecBitMatrices();
  alignas(64) uint8_t tail[kFecBlock64];
  for (uint32_t at = 0; at < outLength; at += kFecBlock64) {
    const uint32_t left = outLength - at;
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0;
    if (add) {
      const uint8_t* p = left >= kFecBlock64 ? out + at : fec_tail(tail, kFecBlock64, out + at, left);
      a0 = _mm512_loadu_si512(p);
      a1 = _mm512_loadu_si512(p + 64);
      a2 = _mm512_loadu_si512(p + 128);
      a3 = _mm512_loadu_si512(p + 192);
    }
    for (uint32_t t = 0; t < count; ++t) {
      const FecTerm& term = terms[t];
      if (term.length <= at) continue;
      const uint32_t have = term.length - at;
      const uint8_t* p = have >= kFecBlock64 ? term.source + at : fec_tail(tail, kFecBlock64, term.source + at, have);
      __m512i v0 = _mm512_loadu_si512(p);
      __m512i v1 = _mm512_loadu_si512(p + 64);
      __m512i v2 = _mm512_loadu_si512(p + 128);
      __m512i v3 = _mm512_loadu_si512(p + 192);
      if (term.coef != 1) {
        const __m512i m = _mm512_set1_epi64(static_cast<long long>(matrices[term.coef]));
        v0 = _mm512_gf2p8affine_epi64_epi8(v0, m, 0);
        v1 = _mm512_gf2p8affine_epi64_epi8(v1, m, 0);
        v2 = _mm512_gf2p8affine_epi64_epi8(v2, m, 0);
        v3 = _mm512_gf2p8affine_epi64_epi8(v3, m, 0);
      }
      a0 = _mm512_xor_si512(a0, v0);
      a1 = _mm512_xor_si512(a1, v1);
      a2 = _mm512_xor_si512(a2, v2);
      a3 = _mm512_xor_si512(a3, v3);
    }
    uint8_t* q = left >= kFecBlock64 ? out + at : tail;
    _mm512_storeu_si512(q, a0);
    _mm512_storeu_si512(q + 64, a1);
    _mm512_storeu_si512(q + 128, a2);
    _mm512_storeu_si512(q + 192, a3);
    if (q == tail) std::memcpy(out + at, tail, left);
  }
}

// Several rows at once: each source vector is loaded once and multiplied into every row's
// accumulator. R is a constant so that the accumulators stay in registers.
template <uint32_t R>
HVQ_TARGET("ssse3")
void fec_rows_ssse3(const FecTerm* terms, uint32_t count, const uint8_t* coefs, uint8_t* const* outs,
                    uint32_t outLength, bool add) {
  const uint8_t* tables = FecNibbleTables();
  const __m128i mask = _mm_set1_epi8(0x0F);
  alignas(16) uint8_t tail[16];
  for (uint32_t at = 0; at < outLength; at += 16) {
    const uint32_t left = outLength - at;
    __m128i a[R];
#pragma GCC unroll 8
    for (uint32_t j = 0; j < R; ++j) {
      a[j] = _mm_setzero_si128();
      if (add) {
        const uint8_t* p = left >= 16 ? outs[j] + at : fec_tail(tail, 16, outs[j] + at, left);
        a[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      }
    }
    for (uint32_t t = 0; t < count; ++t) {
      const FecTerm& term = terms[t];
      if (term.length <= at) continue;
      const uint32_t have = term.length - at;
      const uint8_t* p = have >= 16 ? term.source + at : fec_tail(tail, 16, term.source + at, have);
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i lo = _mm_and_si128(v, mask);
      const __m128i hi = _mm_and_si128(_mm_srli_epi64(v, 4), mask);
      const uint8_t* c = coefs + t * R;
#pragma GCC unroll 8
      for (uint32_t j = 0; j < R; ++j) {
        const uint8_t* table = tables + 32 * c[j];
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16));
        a[j] = _mm_xor_si128(a[j], _mm_xor_si128(_mm_shuffle_epi8(low, lo), _mm_shuffle_epi8(high, hi)));
      }
    }
#pragma GCC unroll 8
    for (uint32_t j = 0; j < R; ++j) {
      if (left >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outs[j] + at), a[j]);
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(tail), a[j]);
        std::memcpy(outs[j] + at, tail, left);
      }
    }
  }
}

template <uint32_t R>
HVQ_TARGET("avx2")
void fec_rows_avx2(const FecTerm* terms, uint32_t count, const uint8_t* coefs, uint8_t* const* outs,
                   uint32_t outLength, bool add) {
  const uint8_t* tables = FecNibbleTables();
  const __m256i mask = _mm256_set1_epi8(0x0F);
  alignas(32) uint8_t tail[32];
  for (uint32_t at = 0; at < outLength; at += 32) {
    const uint32_t left = outLength - at;
    __m256i a[R];
#pragma GCC unroll 8
    for (uint32_t j = 0; j < R; ++j) {
      a[j] = _mm256_setzero_si256();
      if (add) {
        const uint8_t* p = left >= 32 ? outs[j] + at : fec_tail(tail, 32, outs[j] + at, left);
        a[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      }
    }
    for (uint32_t t = 0; t < count; ++t) {
      const FecTerm& term = terms[t];
      if (term.length <= at) continue;
      const uint32_t have = term.length - at;
      const uint8_t* p = have >= 32 ? term.source + at : fec_tail(tail, 32, term.source + at, have);
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i lo = _mm256_and_si256(v, mask);
      const __m256i hi = _mm256_and_si256(_mm256_srli_epi64(v, 4), mask);
      const uint8_t* c = coefs + t * R;
  #pragma GCC unroll 8
    for (uint32_t j = 0; j < R; ++j) {
        const uint8_t* table = tables + 32 * c[j];
        const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
        const __m256i high =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16)));
        a[j] = _mm256_xor_si256(a[j], _mm256_xor_si256(_mm256_shuffle_epi8(low, lo), _mm256_shuffle_epi8(high, hi)));
      }
    }
#pragma GCC unroll 8
    for (uint32_t j = 0; j < R; ++j) {
      if (left >= 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[j] + at), a[j]);
      } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail), a[j]);
        std::memcpy(outs[j] + at, tail, left);
      }
    }
  }
}

template <uint32_t R>
HVQ_TARGET("gfni,avx2")
void fec_rows_gfni_avx2(const FecTerm* terms, uint32_t count, const uint8_t* coefs, uint8_t* const* outs,
                        uint32_t outLength, bool add) {
  const uint64_t* matrices = FecBitMatrices();
  alignas(32) uint8_t tail[32];
  for (uint32_t at = 0; at < outLength; at += 32) {
    const uint32_t left = outLength - at;
    __m256i a[R];
#pragma GCC unroll 8
    for (uint32_t j = 0; j < R; ++j) {
      a[j] = _mm256_setzero_si256();
      if (add) {
        const uint8_t* p = left >= 32 ? outs[j] + at : fec_tail(tail, 32, outs[j] + at, left);
        a[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      }
    }
    for (uint32_t t = 0; t < count; ++t) {
      const FecTerm& term = terms[t];
      if (term.length <= at) continue;
      const uint32_t have = term.length - at;
      const uint8_t* p = have >= 32 ? term.source + at : fec_tail(tail, 32, term.source + at, have);
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const uint8_t* c = coefs + t * R;
  #pragma GCC unroll 8
    for (uint32_t j = 0; j < R; ++j) {
        const __m256i m = _mm256_set1_epi64x(static_cast<long long>(matrices[c[j]]));
        a[j] = _mm256_xor_si256(a[j], _mm256_gf2p8affine_epi64_epi8(v, m, 0));
      }
    }
#pragma GCC unroll 8
    for (uint32_t j = 0; j < R; ++j) {
      if (left >= 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[j] + at), a[j]);
      } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail), a[j]);
        std::memcpy(outs[j] + at, tail, left);
      }
    }
  }
}

template <uint32_t R>
HVQ_TARGET("gfni,avx512f,avx512bw")
void fec_rows_gfni_avx512(const FecTerm* terms, uint32_t count, const uint8_t* coefs, uint8_t* const* outs,
                          uint32_t outLength, bool add) {
  const uint64_t* matrices = FecBitMatrices();
  alignas(64) uint8_t tail[128];
  for (uint32_t at = 0; at < outLength; at += 128) {
    const uint32_t left = outLength - at;
    __m512i a[R], b[R];
#pragma GCC unroll 8
    for (uint32_t j = 0; j < R; ++j) {
      a[j] = b[j] = _mm512_setzero_si512();
      if (add) {
        const uint8_t* p = left >= 128 ? outs[j] + at : fec_tail(tail, 128, outs[j] + at, left);
        a[j] = _mm512_loadu_si512(p);
        b[j] = _mm512_loadu_si512(p + 64);
      }
    }
    for (uint32_t t = 0; t < count; ++t) {
      const FecTerm& term = terms[t];
      if (term.length <= at) continue;
      const uint32_t have = term.length - at;
      const uint8_t* p = have >= 128 ? term.source + at : fec_tail(tail, 128, term.source + at, have);
      const __m512i v = _mm512_loadu_si512(p);
      const __m512i w = _mm512_loadu_si512(p + 64);
      const uint8_t* c = coefs + t * R;
  #pragma GCC unroll 8
    for (uint32_t j = 0; j < R; ++j) {
        const __m512i m = _mm512_set1_epi64(static_cast<long long>(matrices[c[j]]));
        a[j] = _mm512_xor_si512(a[j], _mm512_gf2p8affine_epi64_epi8(v, m, 0));
        b[j] = _mm512_xor_si512(b[j], _mm512_gf2p8affine_epi64_epi8(w, m, 0));
      }
    }
#pragma GCC unroll 8
    for (uint32_t j = 0; j < R; ++j) {
      if (left >= 128) {
        _mm512_storeu_si512(outs[j] + at, a[j]);
        _mm512_storeu_si512(outs[j] + at + 64, b[j]);
      } else {
        _mm512_storeu_si512(tail, a[j]);
        _mm512_storeu_si512(tail + 64, b[j]);
        std::memcpy(outs[j] + at, tail, left);
      }
    }
  }
}

// The row count as a constant: one instance for each count up to kFecRowsAtOnce.
template <template <uint32_t> class K>
void fec_rows_by_count(const FecTerm* terms, uint32_t count, const uint8_t* coefs, uint32_t rows,
                       uint8_t* const* outs, uint32_t outLength, bool add) {
  switch (rows) {
    case 1: return K<1>::run(terms, count, coefs, outs, outLength, add);
    case 2: return K<2>::run(terms, count, coefs, outs, outLength, add);
    case 3: return K<3>::run(terms, count, coefs, outs, outLength, add);
    case 4: return K<4>::run(terms, count, coefs, outs, outLength, add);
    case 5: return K<5>::run(terms, count, coefs, outs, outLength, add);
    case 6: return K<6>::run(terms, count, coefs, outs, outLength, add);
    case 7: return K<7>::run(terms, count, coefs, outs, outLength, add);
    case 8: return K<8>::run(terms, count, coefs, outs, outLength, add);
    default: return;
  }
}
template <uint32_t R>
struct FecRowsSsse3 {
  static void run(const FecTerm* t, uint32_t n, const uint8_t* c, uint8_t* const* o, uint32_t l, bool add) {
    fec_rows_ssse3<R>(t, n, c, o, l, add);
  }
};
template <uint32_t R>
struct FecRowsAvx2 {
  static void run(const FecTerm* t, uint32_t n, const uint8_t* c, uint8_t* const* o, uint32_t l, bool add) {
    fec_rows_avx2<R>(t, n, c, o, l, add);
  }
};
template <uint32_t R>
struct FecRowsGfniAvx2 {
  static void run(const FecTerm* t, uint32_t n, const uint8_t* c, uint8_t* const* o, uint32_t l, bool add) {
    fec_rows_gfni_avx2<R>(t, n, c, o, l, add);
  }
};
template <uint32_t R>
struct FecRowsGfniAvx512 {
  static void run(const FecTerm* t, uint32_t n, const uint8_t* c, uint8_t* const* o, uint32_t l, bool add) {
    fec_rows_gfni_avx512<R>(t, n, c, o, l, add);
  }
};
static_assert(kFecRowsAtOnce == 8, "fec_rows_by_count has one case per row count");

}  // namespace

FecDotKernels FecX86Kernels() {
  FecDotKernels k;
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) {
    k.ssse3 = fec_dot_ssse3;
    k.ssse3Rows = fec_rows_by_count<FecRowsSsse3>;
  }
  if (__builtin_cpu_supports("avx2")) {
    k.avx2 = fec_dot_avx2;
    k.avx2Rows = fec_rows_by_count<FecRowsAvx2>;
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni")) {
    k.gfniAvx2 = fec_dot_gfni_avx2;
    k.gfniAvx2Rows = fec_rows_by_count<FecRowsGfniAvx2>;
  }
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("gfni")) {
    k.gfniAvx512 = fec_dot_gfni_avx512;
    k.gfniAvx512Rows = fec_rows_by_count<FecRowsGfniAvx512>;
  }
  return k;
}

#else

FecDotKernels FecX86Kernels() { return {}; }

#endif

}  // namespace Pelam
