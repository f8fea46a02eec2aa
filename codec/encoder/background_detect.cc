/*
 * Marks the macroblocks that stayed the same as in the reference picture and estimates the
 * picture's noise. Detect settles some frame types with a uniform map; for the others it checks
 * the inputs, stores the plane pointers and runs Classify, then BuildMap. Classify fills one
 * record per macroblock from the statistics and a direct chroma check, and BuildMap compares each
 * record with its neighbours to write the final map. The noise estimate depends on the value given
 * to set_activity, so that call belongs before Detect.
 */
#include "codec/encoder/background_detect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/frontend/enc_config.h"
#include "codec/util/cpu.h"
#include "codec/util/memory.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "codec/encoder/x86/background_detect_x86.h"
#endif

#define HVQ_SITE_BASE 0xBD00

namespace ns_avc {

void bg_block_diff_8x8_c(int32_t* sum_abs, int32_t* abs_sum, int32_t* max_abs, int32_t* count,
                         int32_t quad_sum[4], const uint8_t* pix_a, const uint8_t* pix_b,
                         int stride, uint32_t threshold) {
  // The peak starts from the caller's value, so max_abs must be initialised before the call; the
  // other results are overwritten.
  int32_t sa = 0, peak = *max_abs, n = 0;
  for (int q = 0; q < 4; ++q) {
    const int x0 = (q & 1) * 4, y0 = (q >> 1) * 4;
    int32_t qs = 0;
    for (int y = 0; y < 4; ++y) {
      const int64_t off = static_cast<int64_t>(y0 + y) * stride + x0;
      for (int x = 0; x < 4; ++x) {
        const int d = pix_b[off + x] - pix_a[off + x];
        const int a = d < 0 ? -d : d;
        // Signed differences cancel here but not in the absolute sum: 32 samples at +5 and 32 at
        // -5 give a sum_abs of 320 and an abs_sum of 0.
        qs += d;
        sa += a;
        if (a > peak) peak = a;
        if (static_cast<uint32_t>(a) >= threshold) ++n;
      }
    }
    quad_sum[q] = qs;
  }
  *sum_abs = sa;
  *abs_sum = std::abs(quad_sum[0] + quad_sum[1] + quad_sum[2] + quad_sum[3]);
  *max_abs = peak;
  *count = n;
}

hvq::Result hvqCBackgroundDetect::Create(hvqCBackgroundDetect** out, uint32_t memory_context) {
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  *out = new (std::nothrow) hvqCBackgroundDetect(memory_context);
  return *out != nullptr ? 0 : HVQ_FAIL(hvq::kObjectAlloc);
}

// The chroma measure: the plain routine, then the SSE2 one with flag 0x2 of the process-wide
// word.
hvqCBackgroundDetect::hvqCBackgroundDetect(uint32_t memory_context)
    : memory_context_(memory_context) {
  const uint32_t flags = ns_util::CpuFlags();
  chroma_measure_ = bg_block_diff_8x8_c;
#if HVQ_X86_KERNELS
  if (flags & ns_util::kCpuSse2) chroma_measure_ = bg_block_diff_8x8_sse2;
#else
  (void)flags;
#endif
}

hvqCBackgroundDetect::~hvqCBackgroundDetect() { FreeArrays(); }

void hvqCBackgroundDetect::FreeArrays() {
  ns_util::AlignedFree(records_);
  ns_util::AlignedFree(static_map_);
  records_ = nullptr;
  static_map_ = nullptr;
}

hvq::Result hvqCBackgroundDetect::Init(const hvqEncLayerConfig& settings, int width,
                                       int height) {
  FreeArrays();
  mode_ = settings.bgd;
  width_mbs_ = width > 0 ? width / 16 : 0;
  height_mbs_ = height > 0 ? height / 16 : 0;
  mb_count_ = width_mbs_ * height_mbs_;
  static_share_ = 0;
  // Without mode 1 there are no arrays, and static_map() returns null.
  if (mode_ != 1) return 0;
  records_ = static_cast<MbRecord*>(
      ns_util::AlignedCalloc(static_cast<int64_t>(mb_count_) * sizeof(MbRecord) + 32,
                             memory_context_, 0));
  static_map_ =
      static_cast<uint8_t*>(ns_util::AlignedCalloc(mb_count_ + 32, memory_context_, 0));
  if (records_ == nullptr || static_map_ == nullptr) {
    FreeArrays();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  return 0;
}

// Clears only the map; the records, the share and the noise level keep their values.
void hvqCBackgroundDetect::Reset() {
  if (static_map_ != nullptr) std::memset(static_map_, 0, mb_count_);
}

bool hvqCBackgroundDetect::ChromaPasses(int col, int row) const {
  const int64_t off = static_cast<int64_t>(row) * 8 * chroma_stride_ + col * 8;
  int32_t a[2], d[2], m[2], n[2], quad[4];
  const uint8_t* src[2] = {src_u_, src_v_};
  const uint8_t* ref[2] = {ref_u_, ref_v_};
  bool moved = false;
  for (int p = 0; p < 2; ++p) {
    // The measuring routine only ever raises this value, so it has to start at 0.
    m[p] = 0;
    chroma_measure_(&a[p], &d[p], &m[p], &n[p], quad, ref[p] + off, src[p] + off,
                    chroma_stride_, change_threshold_);
    // A plane counts as moved when its differences nearly all have one sign, average more than
    // half a level and peak at 4 or more. Sixteen samples at +4 give a = d = 64, and 64 * 31 / 32
    // = 62 is below 64, so they count as moved; evenly mixed noise does not.
    if (static_cast<int64_t>(a[p]) * 31 / 32 < d[p] && a[p] > 32 && m[p] >= 4) moved = true;
  }
  if (moved) return false;
  // The two planes must differ by similar amounts, within a factor of two. Sums of 40 and 90 fail,
  // since 80 < 90, unless no sample in either plane reached the change threshold.
  if ((2 * a[1] >= a[0] && 2 * a[0] >= a[1]) || n[0] + n[1] == 0) return true;
  return false;
}

// Sum of source - reference along one edge of the macroblock's 8x8 chroma block in one plane
// pair: side 0 left column, 1 right column, 2 top row, 3 bottom row.
int hvqCBackgroundDetect::EdgeSum(const uint8_t* src, const uint8_t* ref, int col, int row,
                                  int side) const {
  const int64_t base = static_cast<int64_t>(row) * 8 * chroma_stride_ + col * 8;
  int sum = 0;
  for (int i = 0; i < 8; ++i) {
    int64_t off;
    switch (side) {
      case 0: off = base + static_cast<int64_t>(i) * chroma_stride_; break;
      case 1: off = base + static_cast<int64_t>(i) * chroma_stride_ + 7; break;
      case 2: off = base + i; break;
      default: off = base + 7LL * chroma_stride_ + i; break;
    }
    // The sum is signed, so noise along the edge tends to cancel while a steady shift adds up: 5
    // levels over 8 samples give 40, above BuildMap's limit of 32.
    sum += src[off] - ref[off];
  }
  return sum;
}

// Needs the plane pointers, the chroma stride and the change threshold that Detect stores, because
// ChromaPasses reads them.
void hvqCBackgroundDetect::Classify(const hvqCPicStats* stats) {
  const hvqStatSad8x8* t0 = stats->sad8x8();
  const hvqStatDiff8x8* t4 = stats->diff8x8();
  const hvqStatPeak8x8* t5 = stats->peak8x8();
  const hvqStatChanged* t6 = stats->changed();
  for (int mb = 0; mb < mb_count_; ++mb) {
    MbRecord& r = records_[mb];
    int32_t s = 0, g = 0, lo = 0, hi = 0, p = 0, lp = 255;
    for (int b = 0; b < 4; ++b) {
      s += t0[mb].sad[b];
      const int32_t d = t4[mb].sum[b];
      g += d;
      if (b == 0 || d < lo) lo = b == 0 ? d : std::min(lo, d);
      if (b == 0 || d > hi) hi = b == 0 ? d : std::max(hi, d);
      p = std::max<int32_t>(p, t5[mb].peak[b]);
      lp = std::min<int32_t>(lp, t5[mb].peak[b]);
    }
    g = std::abs(g);
    const int32_t w = hi - lo;
    r.abs_sum = static_cast<uint16_t>(std::min(g, 0xFFFF));
    r.sad = static_cast<uint16_t>(std::min(s, 0xFFFF));
    r.spread = static_cast<uint16_t>(std::min(w, 0xFFFF));
    r.peak = static_cast<uint8_t>(p);
    r.low_peak = static_cast<uint8_t>(lp);
    r.candidate = 0;
    r.chroma_moved = 0;
    const int32_t c = t6[mb];
    if (p < 64 && c < 16) {
      int cand = 0;
      // Very small differences pass at once. Otherwise the limit on the net sum g tightens as the
      // SAD grows, because a one-sided difference suggests real change: at s = 400 g must be below
      // 300, and at s = 600 it must still be below 300.
      if (p <= 3 && s <= 256) {
        cand = 1;
      } else if ((s / 8 >= w || w <= 128) && s < 1024) {
        if (s <= 128) {
          cand = 1;
        } else if (s < 512) {
          cand = g < 3 * s / 4;
        } else {
          cand = 2 * g < s;
        }
      }
      if (cand) {
        if (ChromaPasses(mb % width_mbs_, mb / width_mbs_)) {
          r.candidate = 1;
        } else {
          // Recorded apart from a luma failure so that BuildMap does not fill this macroblock in
          // from its static neighbours.
          r.chroma_moved = 1;
        }
      }
    }
  }
  // The noise level: the mean SAD of the macroblocks quieter than the frame's average.
  const uint32_t m = mb_count_ > 0 ? activity_ / static_cast<uint32_t>(mb_count_) : 0;
  uint64_t sum = 0, n = 0;
  for (int mb = 0; mb < mb_count_; ++mb) {
    // The comparison is strict, so equal SADs can leave nothing to average and give 0. With an
    // activity of 800 over four macroblocks m is 200; SADs of 100, 140, 260 and 300 then give (100
    // + 140) / 2 = 120.
    if (records_[mb].sad < m) {
      sum += records_[mb].sad;
      ++n;
    }
  }
  noise_level_ = n != 0 ? static_cast<uint16_t>(sum / n) : 0;
}

// Neighbours are read from the records and not from the map being written, so a decision here does
// not spread to the next macroblock.
void hvqCBackgroundDetect::BuildMap() {
  const int w = width_mbs_, h = height_mbs_;
  auto at = [&](int x, int y) -> const MbRecord& { return records_[y * w + x]; };
  // A missing neighbour is the macroblock itself; a missing diagonal one the vertical
  // neighbour on its side (or, missing too, the macroblock itself).
  auto nb = [&](int x, int y, int dx, int dy) -> const MbRecord& {
    // Each coordinate falls back on its own: in the left column a diagonal lookup lands on the
    // macroblock above or below, in the top row on the one to the left or right.
    int nx = x + dx, ny = y + dy;
    if (ny < 0 || ny >= h) ny = y;
    if (nx < 0 || nx >= w) nx = x;
    return at(nx, ny);
  };
  // This order must match EdgeSum's side numbers (left, right, top, bottom), since one index
  // serves both.
  static constexpr int kFour[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  static constexpr int kDiag[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  int64_t count = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const MbRecord& r = at(x, y);
      uint8_t value = r.candidate;
      int k = 0;
      for (const auto& o : kFour) k += nb(x, y, o[0], o[1]).candidate;
      // A candidate with a noticeable SAD needs support: with at most one candidate neighbour it
      // is dropped, with four it stays, and in between its chroma edges facing non-candidates must
      // show no steady shift.
      if (r.candidate && r.sad > 128) {
        if (k <= 1) {
          value = 0;
        } else if (k < 4) {
          for (int side = 0; side < 4 && value; ++side) {
            if (nb(x, y, kFour[side][0], kFour[side][1]).candidate) continue;
            if (std::abs(EdgeSum(src_v_, ref_v_, x, y, side)) > 32 ||
                std::abs(EdgeSum(src_u_, ref_u_, x, y, side)) > 32) {
              value = 0;
            }
          }
        }
      } else if (!r.candidate && !r.chroma_moved && r.spread <= 128) {
        int64_t cand_sad = 0;
        int max_non = 0, max_cand = 0;
        for (const auto& o : kFour) {
          const MbRecord& n = nb(x, y, o[0], o[1]);
          if (n.candidate) {
            cand_sad += n.sad;
            max_cand = std::max<int>(max_cand, n.peak);
          } else {
            max_non = std::max<int>(max_non, n.peak);
          }
        }
        int all = k;
        for (const auto& o : kDiag) all += nb(x, y, o[0], o[1]).candidate;
        // A macroblock clearly noisier than its candidate neighbours stays non-static. With three
        // neighbours at SAD 100 the left side is 450, so an own SAD of 151 (453) is refused and
        // 150 is not.
        if (3 * cand_sad / 2 < static_cast<int64_t>(k) * r.sad) {
          value = 0;
        } else if (all == 8) {
          value = 1;
        } else if (k == 3) {
          bool pass = true;
          // Only an uneven macroblock is examined further. It is refused when its peaks resemble
          // the non-candidate neighbour more than the candidates, as change reaching in from that
          // side would.
          if (2 * r.low_peak < r.peak) {
            if (4 * r.low_peak < max_non ||
                (2 * max_cand < r.peak && 3 * max_non / 2 >= r.peak)) {
              pass = false;
            }
          }
          value = pass ? 1 : 0;
        }
      }
      static_map_[y * w + x] = value;
      count += value;
      // The macroblock above, once its lower neighbour is known, is looked at again.
      if (y >= 2 && x >= 1 && x <= w - 2) {
        const MbRecord& up = at(x, y - 1);
        if (up.candidate && up.sad > 128) {
          int around = 0;
          for (const auto& o : kFour) around += nb(x, y - 1, o[0], o[1]).candidate;
          if (around < 2) static_map_[(y - 1) * w + x] = 0;
        }
      }
    }
  }
  // A percentage rounded to nearest: 3 static macroblocks of 8 give (8 + 600) / 16 = 38.
  static_share_ =
      mb_count_ > 0 ? static_cast<int32_t>((mb_count_ + count * 200) / (2LL * mb_count_)) : 0;
}

hvq::Result hvqCBackgroundDetect::Detect(const hvqAnalysisPicture* reference,
                                         const hvqCPicStats* stats,
                                         const hvqEncLayerConfig& settings,
                                         hvqAnalysisPicture* source) {
  if (settings.bgd != mode_) {
    const hvq::Result r = Init(settings, width_mbs_ * 16, height_mbs_ * 16);
    if (hvq::Failed(r)) return r;
  }
  // The early returns below leave the share at 0, including the one that fills the map with 1.
  static_share_ = 0;
  if (mode_ != 1) return 0;
  if (source == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // These frame types and type 4 return before the reference is looked at, so it may be null for
  // them, and the source's noise level is left as it was.
  if (source->frame_type == 2 || source->frame_type == 3) {
    std::memset(static_map_, 0, mb_count_);
    return 0;
  }
  if (source->frame_type == 4) {
    std::memset(static_map_, 1, mb_count_);
    return 0;
  }
  if (reference == nullptr || stats == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // One stride and one offset address both pictures, so their layouts must be identical. The size
  // must also match the last Init, which sized the map and the records.
  if (source->width != reference->width || source->height != reference->height ||
      source->luma_stride != reference->luma_stride ||
      source->chroma_stride != reference->chroma_stride ||
      source->width / 16 != width_mbs_ || source->height / 16 != height_mbs_) {
    return HVQ_FAIL(hvq::kSize);
  }
  // The tables must be there and cover this picture.
  if (stats->sad8x8() == nullptr || stats->diff8x8() == nullptr ||
      stats->peak8x8() == nullptr || stats->changed() == nullptr ||
      static_cast<int32_t>(stats->width_mbs()) != width_mbs_ ||
      static_cast<int32_t>(stats->height_mbs()) != height_mbs_) {
    return HVQ_FAIL(hvq::kNotReady);
  }
  src_y_ = source->y;
  src_u_ = source->u;
  src_v_ = source->v;
  ref_y_ = reference->y;
  ref_u_ = reference->u;
  ref_v_ = reference->v;
  luma_stride_ = source->luma_stride;
  chroma_stride_ = source->chroma_stride;
  stats_ = stats;
  // Must come before Classify, whose chroma check counts samples against this threshold.
  change_threshold_ = static_cast<uint16_t>(ChangeThreshold(reference->noise_level));
  Classify(stats);
  BuildMap();
  // When no macroblock gave an estimate, the reference's noise level is carried forward, so the
  // next threshold still rests on a measured value where there was one.
  source->noise_level = noise_level_ != 0 ? noise_level_ : reference->noise_level;
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
