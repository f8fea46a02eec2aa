// SSE4.1 routine of hvqCIntraPred: the 16-sample top filter inserts its end samples as single
// bytes.
#include <immintrin.h>

#include "codec/avc/intra_pred.h"
#include "codec/avc/x86/intra_pred_x86.h"

// Filters the sixteen samples above an 8x8 block, repeating top[7] where the top-right ones are
// unavailable. The installer replaces a single slot, which the SSE2 installer also writes, so it
// has to run after that one.
#define SSE41 HVQ_TARGET("sse4.1")

namespace ns_avc {

SSE41 void intra8x8_filter_top16_sse41(uint8_t* s, int avail, const uint8_t*, int, const uint8_t* top,
                                       const uint8_t* tl) {
  __m128i p;
  int last;
  if (avail & 0x20) {
    p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    last = top[15];
  } else {
    p = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)), _mm_set1_epi8(static_cast<char>(top[7])));
    last = top[7];
  }
  // The insert overwrites the byte vacated by the shift; with bit 0x10 clear it takes top[0] and
  // tl is not read.
  const __m128i before = _mm_insert_epi8(_mm_slli_si128(p, 1), (avail & 0x10) ? *tl : top[0], 0);
  const __m128i after = _mm_insert_epi8(_mm_srli_si128(p, 1), last, 15);
  const __m128i half = _mm_sub_epi8(_mm_avg_epu8(before, after), _mm_and_si128(_mm_xor_si128(before, after), _mm_set1_epi8(1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s), _mm_avg_epu8(p, half));
}

void InstallIntraPredSse41(hvqCIntraPred* p) { p->intra8x8_filter_top16 = intra8x8_filter_top16_sse41; }

}  // namespace ns_avc
