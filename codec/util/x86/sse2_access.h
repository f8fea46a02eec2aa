// Unaligned 16-, 8- and 4-byte loads and stores of the SSE2 kernels (x86-64 baseline, so every
// file that includes this compiles it alike). 4-byte accesses go through memcpy: never through a
// cast pointer, which would break the alignment and aliasing rules.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace ns_util::sse2 {

inline __m128i Zero() { return _mm_setzero_si128(); }
inline __m128i Load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i Load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline __m128i Load4(const void* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void Store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline void Store8(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
inline void Store4(void* p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}

}  // namespace ns_util::sse2
