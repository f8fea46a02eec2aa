/*
 * Gathers luma statistics for a band of 16x16 macroblocks, optionally against a reference plane.
 * One template, Band, does all the work; the bits of its kSet parameter decide at compile time
 * which statistics are computed and stored. Each exported function puts its table pointers in an
 * Outputs, then runs Band with the matching mask. Table entries are written in raster order from
 * the band's first macroblock, while the SAD total is added to the caller's value.
 */
#include <cstddef>

#include "codec/encoder/x86/pic_stats_x86.h"
#include "codec/util/x86/sse2_access.h"

namespace ns_avc {

using namespace ns_util::sse2;

namespace {

// Band uses a pointer only when its bit is set in kSet: sad and total 0x01, ssd 0x02, sum 0x04, sq
// 0x08, diff 0x10, peak 0x20, changed 0x40. A wrapper must therefore fill in every pointer its
// mask selects; the others may stay null.
struct Outputs {
  uint32_t* total = nullptr;
  hvqStatSad8x8* sad = nullptr;
  hvqStatSsd* ssd = nullptr;
  hvqStatSum* sum = nullptr;
  hvqStatSqSum* sq = nullptr;
  hvqStatDiff8x8* diff = nullptr;
  hvqStatPeak8x8* peak = nullptr;
  hvqStatChanged* changed = nullptr;
};

// Adds the four 32-bit lanes: the first step folds the upper pair onto the lower, the second folds
// the remaining two neighbours.
int32_t Sum4(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}
uint8_t Max8(__m128i v) {  // the largest of the low eight bytes
  // Each shift folds the upper half of what is left onto the lower, so the maximum ends in the
  // lowest byte; the cast drops the leftovers above it.
  v = _mm_max_epu8(v, _mm_srli_epi64(v, 32));
  v = _mm_max_epu8(v, _mm_srli_epi64(v, 16));
  v = _mm_max_epu8(v, _mm_srli_epi64(v, 8));
  return static_cast<uint8_t>(_mm_cvtsi128_si32(v));
}

// One macroblock per step in two halves of eight rows (top quarters, then bottom quarters):
// quarter SADs and sums by sums of absolute differences, |cur - ref| as saturating differences
// both ways, squares by multiply-adds of zero-extended words into 32-bit lanes, signed
// differences in 16-bit column lanes (at most 8 x 255 each), maxima with byte maxima, hits of
// the threshold as byte counters (at most 16 each).
template <uint32_t kSet>
void Band(const uint8_t* cur, int cs, const uint8_t* ref, int rs, int columns, int rows, const Outputs& o,
          uint32_t threshold) {
  const __m128i zero = Zero(), ones = _mm_set1_epi16(1);
  // An absolute difference never exceeds 255, so the limit is clamped to fit a byte lane.
  const __m128i thr = _mm_set1_epi8(static_cast<char>(threshold > 255 ? 255 : threshold));
  uint32_t band_total = 0;
  size_t mb = 0;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < columns; ++col, ++mb) {
      // These four cover the whole macroblock, so they are cleared here; the quarter accumulators
      // below restart with each half.
      __m128i sum = zero, sq = zero, ssd = zero, hits = zero;
      uint32_t sad_mb = 0;
      for (int h = 0; h < 2; ++h) {
        __m128i sad = zero, dl = zero, dr = zero, peak = zero;
        for (int y = 0; y < 8; ++y) {
          const ptrdiff_t line = static_cast<ptrdiff_t>(row * 16 + h * 8 + y);
          const __m128i c = Load16(cur + line * cs + col * 16);
          if constexpr ((kSet & 0x0C) != 0) {
            // A SAD against zero is a plain byte sum, giving one total per eight-column half.
            sum = _mm_add_epi64(sum, _mm_sad_epu8(c, zero));
            const __m128i lo = _mm_unpacklo_epi8(c, zero), hi = _mm_unpackhi_epi8(c, zero);
            // Over a full macroblock the squares reach at most 256 x 65025 = 16646400, so the
            // 32-bit lanes and their sum cannot overflow.
            sq = _mm_add_epi32(sq, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
          }
          // 0x73 joins the bits that need the reference. Without them ref is never read, which
          // lets the sum kernel pass null.
          if constexpr ((kSet & 0x73) != 0) {
            const __m128i r = Load16(ref + line * rs + col * 16);
            // One of the two saturating differences is 0 in each byte: for 10 and 200 they give 0
            // and 190, and the OR keeps 190.
            const __m128i ad = _mm_or_si128(_mm_subs_epu8(c, r), _mm_subs_epu8(r, c));
            if constexpr ((kSet & 0x01) != 0) sad = _mm_add_epi64(sad, _mm_sad_epu8(c, r));
            if constexpr ((kSet & 0x02) != 0) {
              const __m128i lo = _mm_unpacklo_epi8(ad, zero), hi = _mm_unpackhi_epi8(ad, zero);
              ssd = _mm_add_epi32(ssd, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
            }
            if constexpr ((kSet & 0x10) != 0) {
              dl = _mm_add_epi16(dl, _mm_sub_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(r, zero)));
              dr = _mm_add_epi16(dr, _mm_sub_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(r, zero)));
            }
            if constexpr ((kSet & 0x20) != 0) peak = _mm_max_epu8(peak, ad);
            // The maximum equals ad exactly when ad >= thr, and subtracting the resulting 0xFF
            // adds 1. With thr 5, a difference of 7 or 5 counts and 3 does not; thr 0 counts every
            // pixel.
            if constexpr ((kSet & 0x40) != 0) hits = _mm_sub_epi8(hits, _mm_cmpeq_epi8(_mm_max_epu8(ad, thr), ad));
          }
        }
        if constexpr ((kSet & 0x01) != 0) {
          const uint32_t left = static_cast<uint32_t>(_mm_cvtsi128_si32(sad));
          const uint32_t right = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sad, 8)));
          // Quarters are stored top left, top right, bottom left, bottom right. A quarter SAD is
          // at most 64 x 255 = 16320, so 16 bits hold it.
          o.sad[mb].sad[2 * h] = static_cast<uint16_t>(left);
          o.sad[mb].sad[2 * h + 1] = static_cast<uint16_t>(right);
          sad_mb += left + right;
        }
        if constexpr ((kSet & 0x10) != 0) {
          // Multiplying by ones adds neighbouring signed words into 32-bit lanes before Sum4. The
          // result lies within -16320 to 16320 and fits int16_t.
          o.diff[mb].sum[2 * h] = static_cast<int16_t>(Sum4(_mm_madd_epi16(dl, ones)));
          o.diff[mb].sum[2 * h + 1] = static_cast<int16_t>(Sum4(_mm_madd_epi16(dr, ones)));
        }
        if constexpr ((kSet & 0x20) != 0) {
          o.peak[mb].peak[2 * h] = Max8(peak);
          o.peak[mb].peak[2 * h + 1] = Max8(_mm_srli_si128(peak, 8));
        }
      }
      band_total += sad_mb;
      if constexpr ((kSet & 0x02) != 0) o.ssd[mb] = Sum4(ssd);
      if constexpr ((kSet & 0x04) != 0) {
        // The largest sum, 256 x 255 = 65280, still fits 16 bits.
        o.sum[mb] = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_add_epi32(sum, _mm_srli_si128(sum, 8))));
      }
      if constexpr ((kSet & 0x08) != 0) o.sq[mb] = Sum4(sq);
      if constexpr ((kSet & 0x40) != 0) {
        // Adds up the sixteen byte counters; the count is at most 256, one per pixel.
        const __m128i n = _mm_sad_epu8(hits, zero);
        o.changed[mb] = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_add_epi32(n, _mm_srli_si128(n, 8))));
      }
    }
  }
  // Added rather than stored, so the caller must set the total's starting value.
  if constexpr ((kSet & 0x01) != 0) *o.total += band_total;
}

}  // namespace

void pic_stats_sad_16x16_sse2(const uint8_t* cur, int cs, const uint8_t* ref, int rs, int columns, int rows,
                              uint32_t* total, hvqStatSad8x8* sad) {
  Outputs o;
  o.total = total, o.sad = sad;
  Band<0x01>(cur, cs, ref, rs, columns, rows, o, 0);
}
// Needs no reference and reports no total: mask 0x0C selects only the sums and squared sums.
void pic_stats_sum_16x16_sse2(const uint8_t* cur, int cs, int columns, int rows, hvqStatSum* sum, hvqStatSqSum* sq) {
  Outputs o;
  o.sum = sum, o.sq = sq;
  Band<0x0C>(cur, cs, nullptr, 0, columns, rows, o, 0);
}
void pic_stats_sad_ssd_16x16_sse2(const uint8_t* cur, int cs, const uint8_t* ref, int rs, int columns, int rows,
                                  uint32_t* total, hvqStatSad8x8* sad, hvqStatSum* sum, hvqStatSqSum* sq,
                                  hvqStatSsd* ssd) {
  Outputs o;
  o.total = total, o.sad = sad, o.sum = sum, o.sq = sq, o.ssd = ssd;
  Band<0x0F>(cur, cs, ref, rs, columns, rows, o, 0);
}
// Only the low byte of threshold takes part, so the clamp in Band changes nothing for values
// coming from here.
void pic_stats_diff_16x16_sse2(const uint8_t* cur, int cs, const uint8_t* ref, int rs, int columns, int rows,
                               uint32_t* total, hvqStatSad8x8* sad, hvqStatDiff8x8* diff, hvqStatPeak8x8* peak,
                               hvqStatChanged* changed, uint32_t threshold) {
  Outputs o;
  o.total = total, o.sad = sad, o.diff = diff, o.peak = peak, o.changed = changed;
  Band<0x71>(cur, cs, ref, rs, columns, rows, o, threshold & 0xFF);
}
void pic_stats_sum_diff_16x16_sse2(const uint8_t* cur, int cs, const uint8_t* ref, int rs, int columns, int rows,
                                   uint32_t* total, hvqStatSad8x8* sad, hvqStatSum* sum, hvqStatSqSum* sq,
                                   hvqStatDiff8x8* diff, hvqStatPeak8x8* peak, hvqStatChanged* changed,
                                   uint32_t threshold) {
  Outputs o;
  o.total = total, o.sad = sad, o.sum = sum, o.sq = sq, o.diff = diff, o.peak = peak, o.changed = changed;
  Band<0x7D>(cur, cs, ref, rs, columns, rows, o, threshold & 0xFF);
}
void pic_stats_all_16x16_sse2(const uint8_t* cur, int cs, const uint8_t* ref, int rs, int columns, int rows,
                              uint32_t* total, hvqStatSad8x8* sad, hvqStatSum* sum, hvqStatSqSum* sq, hvqStatSsd* ssd,
                              hvqStatDiff8x8* diff, hvqStatPeak8x8* peak, hvqStatChanged* changed,
                              uint32_t threshold) {
  Outputs o;
  o.total = total, o.sad = sad, o.sum = sum, o.sq = sq, o.ssd = ssd, o.diff = diff, o.peak = peak,
  o.changed = changed;
  Band<0x7F>(cur, cs, ref, rs, columns, rows, o, threshold & 0xFF);
}

}  // namespace ns_avc
