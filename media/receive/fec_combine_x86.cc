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

// The loops below are written once over a small set of vector operations per instruction set
// (`Ops`). A loop is always inlined into a function that carries its set's target, and the
// operations take their vectors by reference, so each set's code is compiled only inside
// functions targeted for it: the SSSE3 form never holds an AVX instruction.

// The bytes of [at, at + block) of a source that ends (or an output that ends) before at + block,
// zero beyond.
inline const uint8_t* fec_tail(uint8_t* buffer, uint32_t block, const uint8_t* p, uint32_t count) {
  std::memset(buffer, 0, block);
  std::memcpy(buffer, p, count);
  return buffer;
}

// The vectors of each width: V, its bytes, and zero / load / store / a ^= v.
struct FecVectors16 {  // SSE2, which every x86-64 processor has
  using V = __m128i;
  static constexpr uint32_t kBytes = 16;
  static void zero(V& v) { v = _mm_setzero_si128(); }
  static void load(V& v, const uint8_t* p) { v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(uint8_t* p, const V& v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static void add(V& a, const V& v) { a = _mm_xor_si128(a, v); }
};
struct FecVectors32 {
  using V = __m256i;
  static constexpr uint32_t kBytes = 32;
  HVQ_TARGET("avx2") static void zero(V& v) { v = _mm256_setzero_si256(); }
  HVQ_TARGET("avx2") static void load(V& v, const uint8_t* p) {
    v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  HVQ_TARGET("avx2") static void store(uint8_t* p, const V& v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  HVQ_TARGET("avx2") static void add(V& a, const V& v) { a = _mm256_xor_si256(a, v); }
};
struct FecVectors64 {
  using V = __m512i;
  static constexpr uint32_t kBytes = 64;
  HVQ_TARGET("avx512f") static void zero(V& v) { v = _mm512_setzero_si512(); }
  HVQ_TARGET("avx512f") static void load(V& v, const uint8_t* p) { v = _mm512_loadu_si512(p); }
  HVQ_TARGET("avx512f") static void store(uint8_t* p, const V& v) { _mm512_storeu_si512(p, v); }
  HVQ_TARGET("avx512f") static void add(V& a, const V& v) { a = _mm512_xor_si512(a, v); }
};

// The multiplications. Coef: what multiplying by one coefficient needs, from the tables. Split:
// a source vector made ready for any coefficient (its nibbles, or itself), so that several rows
// share the work. product: out = c x v.
struct FecSsse3 : FecVectors16 {
  struct Coef {
    V low, high;
  };
  struct Split {
    V lo, hi;
  };
  static const uint8_t* tables() { return FecNibbleTables(); }
  static void coef(Coef& c, const uint8_t* tables, uint8_t value) {
    const uint8_t* table = tables + 32 * value;
    c.low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
    c.high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16));
  }
  static void split(Split& s, const V& v) {
    const __m128i mask = _mm_set1_epi8(0x0F);
    s.lo = _mm_and_si128(v, mask);
    s.hi = _mm_and_si128(_mm_srli_epi64(v, 4), mask);
  }
  HVQ_TARGET("ssse3") static void product(V& out, const Split& s, const Coef& c) {
    out = _mm_xor_si128(_mm_shuffle_epi8(c.low, s.lo), _mm_shuffle_epi8(c.high, s.hi));
  }
};
struct FecAvx2 : FecVectors32 {
  struct Coef {
    V low, high;
  };
  struct Split {
    V lo, hi;
  };
  static const uint8_t* tables() { return FecNibbleTables(); }
  HVQ_TARGET("avx2") static void coef(Coef& c, const uint8_t* tables, uint8_t value) {
    const uint8_t* table = tables + 32 * value;
    c.low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
    c.high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16)));
  }
  HVQ_TARGET("avx2") static void split(Split& s, const V& v) {
    const __m256i mask = _mm256_set1_epi8(0x0F);
    s.lo = _mm256_and_si256(v, mask);
    s.hi = _mm256_and_si256(_mm256_srli_epi64(v, 4), mask);
  }
  HVQ_TARGET("avx2") static void product(V& out, const Split& s, const Coef& c) {
    out = _mm256_xor_si256(_mm256_shuffle_epi8(c.low, s.lo), _mm256_shuffle_epi8(c.high, s.hi));
  }
};
struct FecGfniAvx2 : FecVectors32 {
  using Coef = V;
  using Split = V;
  static const uint64_t* tables() { return FecBitMatrices(); }
  HVQ_TARGET("avx2") static void coef(Coef& c, const uint64_t* matrices, uint8_t value) {
    c = _mm256_set1_epi64x(static_cast<long long>(matrices[value]));
  }
  static void split(Split& s, const V& v) { s = v; }
  HVQ_TARGET("gfni,avx2") static void product(V& out, const Split& s, const Coef& c) {
    out = _mm256_gf2p8affine_epi64_epi8(s, c, 0);
  }
};
struct FecGfniAvx512 : FecVectors64 {
  using Coef = V;
  using Split = V;
  static const uint64_t* tables() { return FecBitMatrices(); }
  HVQ_TARGET("avx512f") static void coef(Coef& c, const uint64_t* matrices, uint8_t value) {
    c = _mm512_set1_epi64(static_cast<long long>(matrices[value]));
  }
  static void split(Split& s, const V& v) { s = v; }
  HVQ_TARGET("gfni,avx512f,avx512bw") static void product(V& out, const Split& s, const Coef& c) {
    out = _mm512_gf2p8affine_epi64_epi8(s, c, 0);
  }
};

// One row: blocks of four vectors summed side by side, which hides the latency of the lookups.
template <class Ops>
__attribute__((always_inline)) inline void fec_dot(const FecTerm* terms, uint32_t count, uint8_t* out,
                                                   uint32_t outLength, bool add) {
  using V = typename Ops::V;
  constexpr uint32_t kStep = Ops::kBytes;
  constexpr uint32_t kBlock = 4 * kStep;
  const auto tables = Ops::tables();
  alignas(64) uint8_t tail[kBlock];
  for (uint32_t at = 0; at < outLength; at += kBlock) {
    const uint32_t left = outLength - at;
    V a[4];
#pragma GCC unroll 4
    for (uint32_t i = 0; i < 4; ++i) Ops::zero(a[i]);
    if (add) {
      const uint8_t* p = left >= kBlock ? out + at : fec_tail(tail, kBlock, out + at, left);
#pragma GCC unroll 4
      for (uint32_t i = 0; i < 4; ++i) Ops::load(a[i], p + i * kStep);
    }
    for (uint32_t t = 0; t < count; ++t) {
      const FecTerm& term = terms[t];
      if (term.length <= at) continue;
      const uint32_t have = term.length - at;
      const uint8_t* p = have >= kBlock ? term.source + at : fec_tail(tail, kBlock, term.source + at, have);
      V v[4];
#pragma GCC unroll 4
      for (uint32_t i = 0; i < 4; ++i) Ops::load(v[i], p + i * kStep);
      if (term.coef != 1) [[likely]] {
        typename Ops::Coef c;
        Ops::coef(c, tables, term.coef);
#pragma GCC unroll 4
        for (uint32_t i = 0; i < 4; ++i) {
          typename Ops::Split s;
          Ops::split(s, v[i]);
          Ops::product(v[i], s, c);
        }
      }
#pragma GCC unroll 4
      for (uint32_t i = 0; i < 4; ++i) Ops::add(a[i], v[i]);
    }
    uint8_t* q = left >= kBlock ? out + at : tail;
#pragma GCC unroll 4
    for (uint32_t i = 0; i < 4; ++i) Ops::store(q + i * kStep, a[i]);
    if (q == tail) std::memcpy(out + at, tail, left);
  }
}

// Several rows at once: each source vector is loaded once and multiplied into every row's
// accumulators. R (rows) and N (vectors a step) are constants so that the accumulators stay in
// registers.
template <class Ops, uint32_t N, uint32_t R>
__attribute__((always_inline)) inline void fec_rows(const FecTerm* terms, uint32_t count, const uint8_t* coefs,
                                                    uint8_t* const* outs, uint32_t outLength, bool add) {
  using V = typename Ops::V;
  constexpr uint32_t kStep = Ops::kBytes;
  constexpr uint32_t kBlock = N * kStep;
  const auto tables = Ops::tables();
  alignas(64) uint8_t tail[kBlock];
  for (uint32_t at = 0; at < outLength; at += kBlock) {
    const uint32_t left = outLength - at;
    V a[R][N];
#pragma GCC unroll 8
    for (uint32_t j = 0; j < R; ++j) {
#pragma GCC unroll 2
      for (uint32_t i = 0; i < N; ++i) Ops::zero(a[j][i]);
      if (add) {
        const uint8_t* p = left >= kBlock ? outs[j] + at : fec_tail(tail, kBlock, outs[j] + at, left);
#pragma GCC unroll 2
        for (uint32_t i = 0; i < N; ++i) Ops::load(a[j][i], p + i * kStep);
      }
    }
    for (uint32_t t = 0; t < count; ++t) {
      const FecTerm& term = terms[t];
      if (term.length <= at) continue;
      const uint32_t have = term.length - at;
      const uint8_t* p = have >= kBlock ? term.source + at : fec_tail(tail, kBlock, term.source + at, have);
      typename Ops::Split s[N];
#pragma GCC unroll 2
      for (uint32_t i = 0; i < N; ++i) {
        V v;
        Ops::load(v, p + i * kStep);
        Ops::split(s[i], v);
      }
      const uint8_t* c = coefs + t * R;
#pragma GCC unroll 8
      for (uint32_t j = 0; j < R; ++j) {
        typename Ops::Coef coef;
        Ops::coef(coef, tables, c[j]);
#pragma GCC unroll 2
        for (uint32_t i = 0; i < N; ++i) {
          V product;
          Ops::product(product, s[i], coef);
          Ops::add(a[j][i], product);
        }
      }
    }
#pragma GCC unroll 8
    for (uint32_t j = 0; j < R; ++j) {
      uint8_t* q = left >= kBlock ? outs[j] + at : tail;
#pragma GCC unroll 2
      for (uint32_t i = 0; i < N; ++i) Ops::store(q + i * kStep, a[j][i]);
      if (q == tail) std::memcpy(outs[j] + at, tail, left);
    }
  }
}

// Each form's entry points: the loops inlined into functions targeted for its instruction set
// (a target is a literal, not a template argument, hence the macro).
#define FEC_FORM(Name, isa, Ops, vectors)                                                                        \
  struct Name {                                                                                                  \
    HVQ_TARGET(isa)                                                                                              \
    __attribute__((flatten)) static void dot(const FecTerm* t, uint32_t n, uint8_t* o, uint32_t l, bool add) {   \
      fec_dot<Ops>(t, n, o, l, add);                                                                             \
    }                                                                                                            \
    template <uint32_t R>                                                                                        \
    HVQ_TARGET(isa)                                                                                              \
    __attribute__((flatten)) static void rows(const FecTerm* t, uint32_t n, const uint8_t* c, uint8_t* const* o, \
                                              uint32_t l, bool add) {                                            \
      fec_rows<Ops, vectors, R>(t, n, c, o, l, add);                                                             \
    }                                                                                                            \
  }
FEC_FORM(FecFormSsse3, "ssse3", FecSsse3, 1);
FEC_FORM(FecFormAvx2, "avx2", FecAvx2, 1);
FEC_FORM(FecFormGfniAvx2, "gfni,avx2", FecGfniAvx2, 1);
// Two vectors a step: 128 bytes, as many as the narrower forms' four-vector blocks take.
FEC_FORM(FecFormGfniAvx512, "gfni,avx512f,avx512bw", FecGfniAvx512, 2);
#undef FEC_FORM

// The row count as a constant: one instance for each count up to kFecRowsAtOnce.
template <class Form>
void fec_rows_by_count(const FecTerm* terms, uint32_t count, const uint8_t* coefs, uint32_t rows,
                       uint8_t* const* outs, uint32_t outLength, bool add) {
  switch (rows) {
    case 1: return Form::template rows<1>(terms, count, coefs, outs, outLength, add);
    case 2: return Form::template rows<2>(terms, count, coefs, outs, outLength, add);
    case 3: return Form::template rows<3>(terms, count, coefs, outs, outLength, add);
    case 4: return Form::template rows<4>(terms, count, coefs, outs, outLength, add);
    case 5: return Form::template rows<5>(terms, count, coefs, outs, outLength, add);
    case 6: return Form::template rows<6>(terms, count, coefs, outs, outLength, add);
    case 7: return Form::template rows<7>(terms, count, coefs, outs, outLength, add);
    case 8: return Form::template rows<8>(terms, count, coefs, outs, outLength, add);
    default: return;
  }
}
static_assert(kFecRowsAtOnce == 8, "fec_rows_by_count has one case per row count");

}  // namespace

FecDotKernels FecX86Kernels() {
  FecDotKernels k;
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) {
    k.ssse3 = FecFormSsse3::dot;
    k.ssse3Rows = fec_rows_by_count<FecFormSsse3>;
  }
  if (__builtin_cpu_supports("avx2")) {
    k.avx2 = FecFormAvx2::dot;
    k.avx2Rows = fec_rows_by_count<FecFormAvx2>;
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni")) {
    k.gfniAvx2 = FecFormGfniAvx2::dot;
    k.gfniAvx2Rows = fec_rows_by_count<FecFormGfniAvx2>;
  }
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("gfni")) {
    k.gfniAvx512 = FecFormGfniAvx512::dot;
    k.gfniAvx512Rows = fec_rows_by_count<FecFormGfniAvx512>;
  }
  return k;
}

#else

FecDotKernels FecX86Kernels() { return {}; }

#endif

}  // namespace Pelam
