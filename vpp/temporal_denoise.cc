/*
 * Reduces noise in I420 pictures by averaging each with up to four earlier ones where their
 * blurred copies agree. Analyse rotates the five-picture history, measures block differences
 * against the previous picture, estimates the noise and answers 1 (filter) or 2 (pass through).
 * Process uses that answer, running Analyse itself when none is pending, and either copies the
 * picture or derives thresholds, blurs and blends. Both passes can run in bands of block rows; the
 * first must finish everywhere before the second starts, because blurring and threshold smoothing
 * read rows of neighbouring bands.
 */
#include "vpp/temporal_denoise.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/util/cpu.h"
#include "codec/util/memory.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/temporal_denoise_x86.h"
#endif

namespace ns_vpp {

namespace {

constexpr hvq::Result kAnalyseArgCode = 0xff66ffbfu;
constexpr hvq::Result kPictureCode = 0xff58ffbdu;
constexpr hvq::Result kMemoryCode = 0xfd59ffefu;
constexpr hvq::Result kAnalyseNoPoolCode = 0xfcd6ffbfu;
constexpr hvq::Result kProcessPictureCode = 0xfee4ffbdu;
constexpr hvq::Result kProcessNoPoolCode = 0xfc9dffbfu;
constexpr hvq::Result kTemporalNullValueCode = 0xfeb8ffbfu;
constexpr hvq::Result kTemporalUnknownTypeCode = 0xfe7fffbbu;
constexpr hvq::Result kBadKindCode = 0xfe59ffc0u;
constexpr hvq::Result kNullJobCode = 0xfe76ffbfu;

// Active pictures in a row needed before Analyse answers 1. FilterBand copies the first four after
// that, so from a fresh start blending begins with the 32nd picture.
constexpr int kWarmPictures = 28;
// Regions with more rows than this get answer 2 without being loaded or measured.
constexpr int kMaxRows = 721;

// Read when an hvqCTemporalDenoiseX86 is constructed, so a later install does not alter existing
// objects.
const TemporalDenoiseKernels* g_temporal_denoise_sse2 = nullptr;
const TemporalDenoiseKernels* g_temporal_denoise_avx2 = nullptr;

// Replaces entry by entry: a routine missing from the set leaves the one already chosen in place.
void Take(TemporalDenoiseKernels* k, const TemporalDenoiseKernels* set) {
  if (set == nullptr) return;
  if (set->BlockSad16x16) k->BlockSad16x16 = set->BlockSad16x16;
  if (set->BlockSad8x8) k->BlockSad8x8 = set->BlockSad8x8;
  if (set->BoxMean5x5) k->BoxMean5x5 = set->BoxMean5x5;
  if (set->TemporalBlend) k->TemporalBlend = set->TemporalBlend;
}

// Blocks the sparse watch measures: every seventh block of every fifth block row.
bool Sparse(int i, int bpr) { return (i / bpr) % 5 == 0 && i % 7 == 0; }

bool ThreePlaneI420(const hvqVppPicture& p) {
  return p.plane[0] != nullptr && p.plane[1] != nullptr && p.plane[2] != nullptr &&
         p.format == I420;
}

int SadN(const uint8_t* a, int as, const uint8_t* b, int bs, int n) {
  int sum = 0;
  for (int y = 0; y < n; ++y) {
    const uint8_t* ra = a + static_cast<ptrdiff_t>(y) * as;
    const uint8_t* rb = b + static_cast<ptrdiff_t>(y) * bs;
    for (int x = 0; x < n; ++x) sum += std::abs(ra[x] - rb[x]);
  }
  return sum;
}

}  // namespace

// floor(65536 / w) for a weight sum w, which lets TemporalBlend divide by multiplying. The sum
// runs from 4 (current picture alone) to 14 (all five), so the first four entries are not used.
const int32_t DivTable[15] = {0, 0, 0, 0, 16384, 13107, 10922, 9362, 8192, 7281, 6553, 5957, 5461, 5041, 4681};
// Largest difference allowed between blurred samples, indexed by a block's smoothed noise.
// SmoothNoiseMaps caps the index at 12, the last entry.
const uint8_t kTdThreshold[13] = {3, 4, 4, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};

void InstallTemporalDenoiseKernels(const TemporalDenoiseKernels* sse2,
                                   const TemporalDenoiseKernels* avx2) {
  g_temporal_denoise_sse2 = sse2;
  g_temporal_denoise_avx2 = avx2;
}

// A mean difference of 1 per sample gives 256 >> 4 = 16. BlockSad8x8 gives 64 >> 2 = 16 for the
// same difference, so luma and chroma records share one scale.
int BlockSad16x16(const uint8_t* a, int as, const uint8_t* b, int bs) {
  return SadN(a, as, b, bs, 16) >> 4;
}

int BlockSad8x8(const uint8_t* a, int as, const uint8_t* b, int bs) {
  return SadN(a, as, b, bs, 8) >> 2;
}

// Keeps in tmp the sum of five rows for each column and slides a five-column window over those
// sums. Moving down a row adds the row entering and subtracts the row leaving. The source must be
// readable two rows above and below, two columns to the left and three to the right; the third
// right-hand column enters the running sum only after the last output. tmp needs width + 5
// entries.
void BoxMean5x5(const uint8_t* src, uint8_t* dst, int16_t* tmp, int width, int rows,
                int stride) {
  std::memset(tmp, 0, sizeof(int16_t) * static_cast<size_t>(width + 5));
  for (int r = -2; r <= 2; ++r) {
    const uint8_t* row = src + static_cast<ptrdiff_t>(r) * stride - 2;
    for (int e = 0; e < width + 5; ++e) tmp[e] = static_cast<int16_t>(tmp[e] + row[e]);
  }
  for (int y = 0; y < rows; ++y) {
    uint8_t* out = dst + static_cast<ptrdiff_t>(y) * stride;
    int run = tmp[0] + tmp[1] + tmp[2] + tmp[3] + tmp[4];
    for (int j = 0; j < width; ++j) {
      // 2621 / 65536 is just under 1/25, so a flat 100 gives (2500 * 2621) >> 16 = 99. Blurred
      // samples are compared only with other blurred samples, so both sides carry this rounding.
      out[j] = static_cast<uint8_t>((run * 2621) >> 16);
      run += tmp[j + 5] - tmp[j];
    }
    if (y == rows - 1) break;  // the next rows' sums are not needed
    const uint8_t* below = src + static_cast<ptrdiff_t>(y + 3) * stride - 2;
    const uint8_t* above = src + static_cast<ptrdiff_t>(y - 2) * stride - 2;
    for (int e = 0; e < width + 5; ++e) {
      tmp[e] = static_cast<int16_t>(tmp[e] + below[e] - above[e]);
    }
  }
}

// Handles a 2x2 luma group with its U and V sample as one unit. An older picture joins the average
// only if all six blurred samples lie within the thresholds of the current ones; the averaged
// values themselves come from the unblurred pictures. One threshold entry covers 16x16 luma or 8x8
// chroma samples.
void TemporalBlend(const TemporalAverageArgs& a) {
  const int ls = a.stride, cs = a.stride / 2;
  for (int i = 0; i < a.rows / 2; ++i) {
    const int map_row = (2 * i) / 16;
    const uint8_t* tl = a.thr_y + static_cast<ptrdiff_t>(map_row) * a.thr_stride;
    const uint8_t* tu = a.thr_u + static_cast<ptrdiff_t>(map_row) * a.thr_stride;
    const uint8_t* tv = a.thr_v + static_cast<ptrdiff_t>(map_row) * a.thr_stride;
    const ptrdiff_t l0 = static_cast<ptrdiff_t>(2 * i) * ls, l1 = l0 + ls;
    const ptrdiff_t c = static_cast<ptrdiff_t>(i) * cs;
    uint8_t* d0 = a.out_y + static_cast<ptrdiff_t>(2 * i) * a.out_y_stride;
    uint8_t* d1 = d0 + a.out_y_stride;
    uint8_t* du = a.out_u + static_cast<ptrdiff_t>(i) * a.out_u_stride;
    uint8_t* dv = a.out_v + static_cast<ptrdiff_t>(i) * a.out_v_stride;
    for (int j = 0; j < a.width / 2; ++j) {
      const int Tl = tl[j >> 3], Tu = tu[j >> 3], Tv = tv[j >> 3];
      const ptrdiff_t x = 2 * j;
      const uint8_t* s0 = a.smooth[0][0];
      const int s00 = s0[l0 + x], s01 = s0[l0 + x + 1], s10 = s0[l1 + x], s11 = s0[l1 + x + 1];
      const int su = a.smooth[0][1][c + j], sv = a.smooth[0][2][c + j];
      const uint8_t* i0 = a.in[0][0];
      int q00 = 4 * i0[l0 + x], q01 = 4 * i0[l0 + x + 1], q10 = 4 * i0[l1 + x],
          q11 = 4 * i0[l1 + x + 1];
      int qu = 4 * a.in[0][1][c + j], qv = 4 * a.in[0][2][c + j];
      int w = 4;
      for (int k = 1; k <= 4; ++k) {
        const uint8_t* sk = a.smooth[k][0];
        if (std::abs(sk[l0 + x] - s00) > Tl || std::abs(sk[l0 + x + 1] - s01) > Tl ||
            std::abs(sk[l1 + x] - s10) > Tl || std::abs(sk[l1 + x + 1] - s11) > Tl ||
            std::abs(a.smooth[k][1][c + j] - su) > Tu ||
            std::abs(a.smooth[k][2][c + j] - sv) > Tv) {
          // A mismatch drops this picture alone; still older ones are tested and may contribute.
          continue;
        }
        // The older pictures weigh 4, 3, 2 and 1 from newest to oldest. If only the second fails,
        // the sum is 4 + 4 + 2 + 1 = 11.
        const int n = 5 - k;
        const uint8_t* ik = a.in[k][0];
        q00 += n * ik[l0 + x];
        q01 += n * ik[l0 + x + 1];
        q10 += n * ik[l1 + x];
        q11 += n * ik[l1 + x + 1];
        qu += n * a.in[k][1][c + j];
        qv += n * a.in[k][2][c + j];
        w += n;
      }
      // Adding half the weight rounds the quotient: with w = 11 and all samples at 100, (1100 + 5)
      // * 5957 >> 16 = 100.
      const int half = w >> 1, rc = a.div[w];
      d0[x] = static_cast<uint8_t>(((q00 + half) * rc) >> 16);
      d0[x + 1] = static_cast<uint8_t>(((q01 + half) * rc) >> 16);
      d1[x] = static_cast<uint8_t>(((q10 + half) * rc) >> 16);
      d1[x + 1] = static_cast<uint8_t>(((q11 + half) * rc) >> 16);
      du[j] = static_cast<uint8_t>(((qu + half) * rc) >> 16);
      dv[j] = static_cast<uint8_t>(((qv + half) * rc) >> 16);
    }
  }
}

hvqCTemporalDenoise* hvqCTemporalDenoise::Create(uint32_t cpu_flags) {
  // Bits 16 to 19 of the flags must hold exactly 1 to get the subclass that can take optimised
  // kernels; other values get the portable routines.
  if ((cpu_flags & 0xf0000u) == 0x10000u) {
    return new (std::nothrow) hvqCTemporalDenoiseX86(cpu_flags);
  }
  return new (std::nothrow) hvqCTemporalDenoise(cpu_flags);
}

hvqCTemporalDenoise::hvqCTemporalDenoise(uint32_t cpu_flags) : hvqIVppAlgoBase(20) {
  (void)cpu_flags;
  kernels_.BlockSad16x16 = BlockSad16x16;
  kernels_.BlockSad8x8 = BlockSad8x8;
  kernels_.BoxMean5x5 = BoxMean5x5;
  kernels_.TemporalBlend = TemporalBlend;
  ClassifyCpu();
}

hvqCTemporalDenoiseX86::hvqCTemporalDenoiseX86(uint32_t cpu_flags)
    : hvqCTemporalDenoise(cpu_flags) {
  // The installed sets, else the ones built in (x86-64: the forms of vpp/x86).
  const TemporalDenoiseKernels* sse2 = g_temporal_denoise_sse2;
  const TemporalDenoiseKernels* avx2 = g_temporal_denoise_avx2;
#if HVQ_X86_KERNELS
  if (sse2 == nullptr) sse2 = &TemporalDenoiseSse2();
  if (avx2 == nullptr) avx2 = &TemporalDenoiseAvx2();
#endif
  // The base constructor has already set the portable routines. AVX2 comes last and so replaces
  // SSE2 entries where both apply.
  if (cpu_flags & 0x2) Take(&kernels_, sse2);
  if (cpu_flags & 0x80) Take(&kernels_, avx2);
}

hvqCTemporalDenoise::~hvqCTemporalDenoise() { FreeBuffers(); }

// Sorts the machine into fast or not from its brand string, core count and, in one case, clock
// rate. Without a brand string it counts as not fast.
void hvqCTemporalDenoise::ClassifyCpu() {
  char brand[49] = {};
  int fast = 0;
  if (hvq::Succeeded(ns_util::GetCpuBrandString(brand, 48))) {
    brand[48] = '\0';
    for (char& ch : brand) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto has = [&](const char* word) { return std::strstr(brand, word) != nullptr; };
    if (has("intel")) {
      int cores = ns_util::GetPhysicalCoreCount();
      if (cores <= 0) cores = ns_util::GetProcessorCount();
      if (cores < 1) cores = 1;
      int model = 0, low_power = 0;
      // Reads up to four characters after the first dash as the model number, so "-4770" gives
      // 4770. A letter y among them or directly after them marks a low-power part, which is not
      // classed as fast.
      const char* dash = std::strchr(brand, '-');
      if (dash != nullptr) {
        const size_t left = std::strlen(dash + 1);
        for (size_t k = 0; k < 4 && k < left; ++k) {
          const char ch = dash[1 + k];
          if (ch >= '0' && ch <= '9') model = model * 10 + (ch - '0');
          if (ch == 'y') low_power = 1;
        }
        if (left >= 5 && dash[5] == 'y') low_power = 1;
      }
      const bool i7 = has("i7"), i5 = has("i5");
      fast = !has("atom") && !low_power &&
             (cores >= 6 || (cores > 3 && (has("xeon") || has("i9") || (i7 && model >= 4000) ||
                                            (i5 && model > 5999))));
    } else {
      int processors = ns_util::GetProcessorCount();
      if (processors < 1) processors = 1;
      float ghz = 0.0f;
      // The clock decides only for six or seven processors: more are fast in any case, fewer are
      // not.
      if (processors > 5 && processors <= 7) ns_util::GetCpuGHz(&ghz);
      fast = processors > 7 || (processors > 5 && ghz >= 3.0f);
    }
  }
  // A fast machine starts filtering at a lower noise level and tolerates a higher load before
  // SetParam switches the filter off.
  fast_cpu_ = fast;
  noise_threshold_ = fast ? 3 : 5;
  high_mark_ = fast ? 80 : 65;
  low_mark_ = fast ? 70 : 50;
}

hvq::Result hvqCTemporalDenoise::SetParam(int type, void* value) {
  if (value == nullptr) return kTemporalNullValueCode;
  if (type == 3) {
    const TdLoadParam* p = static_cast<const TdLoadParam*>(value);
    if (p->reset != 0) noise_threshold_ = 5;
    // A load between the two marks changes neither counter, so it does not break a run. Each
    // counter clears the other, so they cannot both pass 4.
    if (p->load < low_mark_) {
      ++low_load_;
      high_load_ = 0;
    } else if (p->load > high_mark_) {
      ++high_load_;
      low_load_ = 0;
    }
    // The fifth high report turns filtering off and the fifth low one turns it on again, which
    // keeps a single peak from toggling it.
    if (high_load_ > 4) {
      load_enable_ = 0;
    } else if (low_load_ > 4) {
      load_enable_ = 1;
    }
    return 0;
  }
  if (type == kParamThreadMgr) {
    wrapper_.Share(static_cast<const ns_util::hvqCThreadMgrWrapper*>(value));
    return 0;
  }
  // Accepted without effect, so a caller that sends this value to the object gets no error.
  if (type == kParamSharedValue) return 0;
  return kTemporalUnknownTypeCode;
}

// Generic entry to Analyse: extra is the address of a pointer to the caller's answer, not the
// address of the answer itself.
hvq::Result hvqCTemporalDenoise::Option(int type, void* value, void* extra) {
  return Analyse(type, static_cast<const hvqVppPicture*>(value), static_cast<int32_t**>(extra));
}

void hvqCTemporalDenoise::FreeBuffers() {
  for (int k = 0; k < 5; ++k) {
    ns_util::AlignedFree(in_[k]);
    ns_util::AlignedFree(smooth_[k]);
    in_[k] = smooth_[k] = nullptr;
  }
  for (int p = 0; p < 3; ++p) {
    ns_util::AlignedFree(records_[p]);
    ns_util::AlignedFree(noise_[p]);
    ns_util::AlignedFree(thresh_[p]);
    records_[p] = nullptr;
    noise_[p] = thresh_[p] = nullptr;
  }
  ns_util::AlignedFree(tmp_rows_);
  tmp_rows_ = nullptr;
  capacity_ = 0;
  stride_capacity_ = 0;
  block_capacity_ = 0;
  // Zero sizes defeat the early return in EnsureBuffers, so the next picture allocates again after
  // a failure.
  w_ = h_ = 0;
}

// Returns the first picture sample of a plane, inside its border. A frame holds luma, then U, then
// V, each chroma plane taking a quarter of the luma area. At 640x360 the stride is 704 and the
// area 704 * 432 = 304128, and luma starts at 32 * 704 + 32 = 22560. The layout depends on stride_
// and padded_h_, so EnsureBuffers must have run.
uint8_t* hvqCTemporalDenoise::Origin(uint8_t* frame, int p) const {
  const int64_t area = int64_t{stride_} * padded_h_;
  if (p == 0) return frame + 32 * int64_t{stride_} + 32;
  uint8_t* first = frame + area + 16 * int64_t{stride_ / 2} + 16;
  return p == 1 ? first : first + area / 4;
}

// Prepares all history for a picture size. An unchanged size returns at once and keeps the
// history; a new size restarts it, reusing the memory when area, stride and block count all fit.
hvq::Result hvqCTemporalDenoise::EnsureBuffers(int w, int h) {
  if (w == w_ && h == h_) return 0;
  const int wa = (w + 15) & ~15, ha = (h + 15) & ~15;
  const int stride = wa + 64, padded_h = ha + 64;
  const int bpr = (w + 15) >> 4, block_rows = (h + 15) >> 4;
  const int count = bpr * block_rows;
  const int64_t area = int64_t{stride} * padded_h;
  const int64_t frame_bytes = area * 3 / 2;
  // A wider but lower picture fits the old area but not the old row buffer or block maps.
  if (capacity_ < area || stride_capacity_ < stride || block_capacity_ < count) {
    FreeBuffers();
    bool ok = true;
    for (int k = 0; k < 5 && ok; ++k) {
      in_[k] = static_cast<uint8_t*>(ns_util::AlignedCalloc(frame_bytes, 0, 0xB201));
      smooth_[k] = static_cast<uint8_t*>(ns_util::AlignedCalloc(frame_bytes, 0, 0xB202));
      ok = in_[k] != nullptr && smooth_[k] != nullptr;
    }
    // Room for eight rows of stride 16-bit sums; BlurFrame gives each thread its own row, so bands
    // do not overwrite one another's sums.
    tmp_rows_ = static_cast<int16_t*>(ns_util::AlignedCalloc(16 * int64_t{stride}, 0, 0xB203));
    ok = ok && tmp_rows_ != nullptr;
    for (int p = 0; p < 3 && ok; ++p) {
      records_[p] = static_cast<TdBlockRecord*>(
          ns_util::AlignedCalloc(int64_t{count} * int64_t{sizeof(TdBlockRecord)}, 0, 0xB204));
      noise_[p] = static_cast<uint8_t*>(ns_util::AlignedCalloc(count, 0, 0xB205));
      thresh_[p] = static_cast<uint8_t*>(ns_util::AlignedCalloc(count, 0, 0xB206));
      ok = records_[p] != nullptr && noise_[p] != nullptr && thresh_[p] != nullptr;
    }
    if (!ok) {
      FreeBuffers();
      return kMemoryCode;
    }
    capacity_ = area;
    stride_capacity_ = stride;
    block_capacity_ = count;
  } else {
    // Old contents were laid out for another stride and block grid, so they are cleared before
    // reuse.
    for (int k = 0; k < 5; ++k) {
      std::memset(in_[k], 0, static_cast<size_t>(frame_bytes));
      std::memset(smooth_[k], 0, static_cast<size_t>(frame_bytes));
    }
    std::memset(tmp_rows_, 0, static_cast<size_t>(16) * stride);
    for (int p = 0; p < 3; ++p) {
      std::memset(static_cast<void*>(records_[p]), 0, static_cast<size_t>(count) * sizeof(TdBlockRecord));
      std::memset(noise_[p], 0, static_cast<size_t>(count));
      std::memset(thresh_[p], 0, static_cast<size_t>(count));
    }
  }
  w_ = w;
  h_ = h;
  wa_ = wa;
  ha_ = ha;
  stride_ = stride;
  padded_h_ = padded_h;
  bpr_ = bpr;
  block_rows_ = block_rows;
  block_count_ = count;
  chroma_aw_ = 8 * bpr;
  chroma_ah_ = 8 * block_rows;
  // A size change restarts the picture count and the quiet and noisy runs, since the earlier
  // measurements no longer describe these blocks.
  picture_counter_ = on_run_ = quiet_ = noisy_ = 0;
  for (int p = 0; p < 3; ++p) {
    const int unit = p == 0 ? 16 : 8;
    const int ps = p == 0 ? stride : stride / 2;
    for (int i = 0; i < count; ++i) {
      TdBlockRecord* r = new (&records_[p][i]) TdBlockRecord();
      r->x = unit * (i % bpr);
      r->y = unit * (i / bpr);
      r->position = r->x + ps * r->y;
      // The new record's window stands for 32 readings of zero; the histogram has to agree with
      // it, because UpdateRecord takes one reading out for each one it adds.
      r->histogram[0] = 32;
    }
  }
  return 0;
}

// Copies block rows r0 to r1 into the newest history frame and extends the edges, so that the
// block measures and the 5x5 blur can read past the picture.
void hvqCTemporalDenoise::LoadFrame(const hvqVppPicture* s, int r0, int r1) {
  // While filtering is inactive, one picture in five is loaded. Counter 3 is chosen because
  // BlockStats measures the next picture, counter 4, against it.
  if (!(active_ != 0 || picture_counter_ % 5 == 3)) return;
  const int last_y = std::min(16 * r1, h_);
  for (int p = 0; p < 3; ++p) {
    const int k = p == 0 ? 0 : 1;
    const int ps = stride_ >> k, border = p == 0 ? 32 : 16;
    const int w = w_ >> k, aligned_w = p == 0 ? wa_ : chroma_aw_;
    const int h = h_ >> k, aligned_h = p == 0 ? ha_ : chroma_ah_;
    const int y0 = (16 * r0) >> k, y1 = last_y >> k;
    uint8_t* o = Origin(in_[0], p);
    const int ss = s->stride[p];
    const uint8_t* sp = s->plane[p] + static_cast<ptrdiff_t>(s->regionY >> k) * ss +
                        (s->regionX >> k);
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = o + static_cast<ptrdiff_t>(y) * ps;
      std::memcpy(row, sp + static_cast<ptrdiff_t>(y) * ss, static_cast<size_t>(w));
      // Repeats the last sample to two columns beyond the aligned width: at width 100, aligned to
      // 112, it writes 14 bytes, columns 100 to 113.
      std::memset(row + w, row[w - 1], static_cast<size_t>(aligned_w + 2 - w));
      row[-1] = row[-2] = row[0];
    }
    // Only the band holding row 0 can extend upwards. The blur of that row reads two rows above
    // it.
    if (r0 == 0) {
      for (int y : {-1, -2}) {
        std::memcpy(o + static_cast<ptrdiff_t>(y) * ps - border, o - border,
                    static_cast<size_t>(ps));
      }
    }
    if (r1 == block_rows_) {
      const uint8_t* last = o + static_cast<ptrdiff_t>(h - 1) * ps - border;
      // Fills the partial last block row and two more rows for the blur, from the last real row,
      // which belongs to this band.
      for (int y = h; y <= aligned_h + 1; ++y) {
        std::memcpy(o + static_cast<ptrdiff_t>(y) * ps - border, last, static_cast<size_t>(ps));
      }
    }
  }
}

// Adds one block reading to a sliding window of 32 and returns the block's noise, or 0 when the
// readings are too uneven to tell. The ring has 33 slots: the new value goes to ring_pos while the
// one at next_pos, now 32 readings old, leaves the sums.
int hvqCTemporalDenoise::UpdateRecord(TdBlockRecord* rec, int value, int ring_pos, int next_pos,
                                      int prev_pos) {
  // A zero difference, as from a repeated picture, says nothing about noise, so the previous
  // reading is used again. Larger values are capped to fit a byte and the 256 levels.
  const int a = value == 0 ? rec->ring[prev_pos] : std::min(value, 255);
  rec->ring[ring_pos] = static_cast<uint8_t>(a);
  const int c = rec->ring[next_pos];
  const int m = rec->middle;
  --rec->histogram[c];
  ++rec->histogram[a];
  rec->sum += a - c;
  rec->average = rec->sum >> 5;
  // The middle is the level of the 17th smallest reading. The histogram is searched again only
  // when the entering and leaving values lie on opposite sides of it or its own level has emptied.
  if ((a > m && c < m) || (a < m && c > m) || (c == m && rec->histogram[c] == 0)) {
    int cumulative = 0, level = 0;
    for (; level < 255; ++level) {
      cumulative += rec->histogram[level];
      if (cumulative > 16) break;
    }
    rec->middle = level;
  }
  rec->large_count = static_cast<uint8_t>(rec->large_count + (a >= 240) - (c >= 240));
  // More than two readings of 240 or above suggest motion rather than noise. The forced 255 and
  // 200 differ by more than 5, so the result is 0. Once such a reading leaves and one below 200
  // enters, the crossing test finds the real middle again.
  if (rec->large_count > 2) {
    rec->average = 255;
    rec->middle = 200;
  }
  // Average 40 and middle 38 are close enough and give 40 >> 3 = 5; average 40 and middle 30 give
  // 0.
  return std::abs(rec->average - rec->middle) > 5 ? 0 : rec->average >> 3;
}

// Measures blocks against the previous picture and stores their noise. When active it covers every
// block of the band from the padded copies, reading only rows this band has just loaded; when
// inactive it takes a sparse sample every fifth picture, straight from the source.
void hvqCTemporalDenoise::BlockStats(const hvqVppPicture* s, int r0, int r1) {
  bool sparse = false;
  if (active_ != 0) {
    // Only the band starting at row 0 touches the shared counters, so they advance once per
    // picture however many bands run.
    if (r0 == 0) {
      ++active_run_;
      history_advanced_ = 1;
    }
  } else {
    if (r0 == 0) active_run_ = 0;
    if (picture_counter_ % 5 != 4) return;
    if (r0 == 0) history_advanced_ = 1;
    sparse = true;
  }
  const int cs = stride_ / 2;
  const uint8_t* f1[3] = {Origin(in_[1], 0), Origin(in_[1], 1), Origin(in_[1], 2)};
  const uint8_t* f0[3] = {Origin(in_[0], 0), Origin(in_[0], 1), Origin(in_[0], 2)};
  for (int i = r0 * bpr_; i < r1 * bpr_ && i < block_count_; ++i) {
    int v[3];
    if (!sparse) {
      const int lp = records_[0][i].position;
      v[0] = kernels_.BlockSad16x16(f0[0] + lp, stride_, f1[0] + lp, stride_);
      for (int p = 1; p <= 2; ++p) {
        const int cp = records_[p][i].position;
        v[p] = kernels_.BlockSad8x8(f0[p] + cp, cs, f1[p] + cp, cs);
      }
    } else {
      if (!Sparse(i, bpr_)) continue;
      for (int p = 0; p < 3; ++p) {
        const int k = p == 0 ? 0 : 1;
        const int lim = p == 0 ? 17 : 9;
        // The source has no padding, so the block is moved inwards to fit: at width 100, the luma
        // block at x = 96 is measured at 83. The history side uses the same shifted position.
        const int x = std::min(records_[p][i].x, (w_ >> k) - lim);
        const int y = std::min(records_[p][i].y, (h_ >> k) - lim);
        const int ss = s->stride[p];
        const uint8_t* sp = s->plane[p] +
                            static_cast<ptrdiff_t>((s->regionY >> k) + y) * ss +
                            (s->regionX >> k) + x;
        const uint8_t* hp = f1[p] + static_cast<ptrdiff_t>(y) * (stride_ >> k) + x;
        v[p] = p == 0 ? kernels_.BlockSad16x16(sp, ss, hp, stride_) : kernels_.BlockSad8x8(sp, ss, hp, cs);
      }
    }
    for (int p = 0; p < 3; ++p) {
      noise_[p][i] = static_cast<uint8_t>(
          UpdateRecord(&records_[p][i], v[p], ring_pos_, next_ring_pos_, prev_ring_pos_));
    }
  }
}

// Averages the non-zero block values of each plane and takes the noisiest plane as the picture's
// level. Runs after all bands are done and before the picture counter moves, so the sparse
// pictures here are those BlockStats measured.
void hvqCTemporalDenoise::EstimateNoise() {
  bool all = true;
  int minimum = block_count_ >> 3;
  // Until more than 32 active pictures have passed, the windows may still hold older readings, so
  // only the sparse blocks are used. These are about one in 35, and the minimum shrinks with them.
  if (active_ == 0 || active_run_ <= 32) {
    all = false;
    minimum = (block_count_ / 35) >> 3;
  }
  if (all || picture_counter_ % 5 == 4) {
    for (int p = 0; p < 3; ++p) {
      int count = 0, sum = 0;
      for (int i = 0; i < block_count_; ++i) {
        if (!all && !Sparse(i, bpr_)) continue;
        if (noise_[p][i] != 0) {
          ++count;
          sum += noise_[p][i];
        }
      }
      // More than an eighth of the examined blocks must give a reading, else the old average
      // stays. A 40 x 23 grid needs more than 115 blocks in full mode and more than 3 in sparse
      // mode.
      if (count > minimum) noise_avg_[p] = sum / count;
    }
  }
  noise_level_ = std::max({noise_avg_[0], noise_avg_[1], noise_avg_[2]});
  if (noise_adaptation_ != 0) {
    UpdateActivity();
  } else {
    active_ = 1;
  }
}

// Switches the filter between active and inactive. The long runs keep it from flickering when the
// noise hovers around the threshold.
void hvqCTemporalDenoise::UpdateActivity() {
  // True for counters 159 to 163, where the current level alone decides; at other times it takes
  // 150 equal verdicts in a row.
  if ((picture_counter_ + 1) / 5 == 32) active_ = noise_level_ >= noise_threshold_ ? 1 : 0;
  if (noise_level_ < noise_threshold_) {
    ++quiet_;
    noisy_ = 0;
  } else {
    ++noisy_;
    quiet_ = 0;
  }
  if (quiet_ >= 150) {
    active_ = 0;
  } else if (noisy_ >= 150) {
    active_ = 1;
  }
}

// Splits the block rows among the pool's workers and waits for all of them. Each worker finds its
// band in jobs_, so those entries must not change before the wait ends.
hvq::Result hvqCTemporalDenoise::RunBands(int kind, const hvqVppPicture* s, hvqVppPicture* d,
                                          hvq::Result no_pool) {
  const int n = thread_count_;
  ns_util::hvqCThreadMgr* pool = wrapper_.GetThreadMgr(n, nullptr);
  if (pool == nullptr) return no_pool;
  const int per = block_rows_ / n;
  for (int i = 0; i < n; ++i) {
    Job& j = jobs_[i];
    j.src = s;
    j.dst = d;
    j.first_row = i * per;
    // The last band takes the remainder: 23 rows on 4 threads become 5, 5, 5 and 8.
    j.end_row = i == n - 1 ? block_rows_ : (i + 1) * per;
    j.kind = kind;
    j.thread_index = i;
    const hvq::Result r = pool->Run(this, i);
    if (hvq::Failed(r)) {
      // Bands already started still use the pictures and buffers, so they must finish before the
      // error is returned.
      pool->WaitAll();
      pool->TakeResult();
      return r;
    }
  }
  const hvq::Result r = pool->WaitAll();
  const int band = pool->TakeResult();
  return hvq::Failed(r) ? r : static_cast<hvq::Result>(band);
}

// Called by the pool with the index given in RunBands. Loading and measuring share one job, since
// a band's measures depend on no other band of the new picture.
hvq::Result hvqCTemporalDenoise::Run(int job) {
  if (job < 0 || job >= ns_util::hvqCThreadMgr::kMaxWorkers) return kNullJobCode;
  const Job& j = jobs_[job];
  if (j.kind == 0) {
    LoadFrame(j.src, j.first_row, j.end_row);
    BlockStats(j.src, j.first_row, j.end_row);
    return 0;
  }
  if (j.kind == 1) {
    FilterBand(j.thread_index, j.src, j.dst, j.first_row, j.end_row);
    return 0;
  }
  return kBadKindCode;
}

// Takes each picture into the history and decides whether Process should filter it. Early exits
// answer 2, so the caller can read the answer even when an error comes back.
hvq::Result hvqCTemporalDenoise::Analyse(int type, const hvqVppPicture* pic, int32_t** out) {
  if (type != 0 || pic == nullptr || out == nullptr || *out == nullptr) return kAnalyseArgCode;
  int32_t* answer = *out;
  // A picture whose region leaves its planes is refused like one without planes.
  if (!ThreePlaneI420(*pic) || pic->regionWidth < 64 || pic->regionHeight < 64 ||
      RegionOutside(*pic)) {
    *answer = answer_ = 2;
    // Marks the picture as handled, so a refusal here still counts as its analysis.
    analysed_ = 1;
    return kPictureCode;
  }
  if (enable_ == 0 || load_enable_ == 0 || pic->regionHeight > kMaxRows) {
    *answer = answer_ = 2;
    analysed_ = 1;
    return 0;
  }
  hvq::Result r = EnsureBuffers(pic->regionWidth, pic->regionHeight);
  if (hvq::Failed(r)) {
    *answer = answer_ = 2;
    return r;
  }
  thread_count_ = 1;
  if (thread_switch_ != 0) thread_count_ = wrapper_.SetThreadNum(8, 640, 360, wa_, ha_);
  // Each band needs at least one block row and each worker a slot in jobs_.
  thread_count_ = std::clamp(thread_count_, 1, std::min(ns_util::hvqCThreadMgr::kMaxWorkers,
                                                        block_rows_));
  uint8_t* oldest_in = in_[4];
  uint8_t* oldest_smooth = smooth_[4];
  // Moves pointers, not samples. The oldest frame becomes the buffer for the new picture, so what
  // it held is given up.
  for (int k = 4; k > 0; --k) {
    in_[k] = in_[k - 1];
    smooth_[k] = smooth_[k - 1];
  }
  in_[0] = oldest_in;
  smooth_[0] = oldest_smooth;
  if (thread_count_ <= 1) {
    LoadFrame(pic, 0, block_rows_);
    BlockStats(pic, 0, block_rows_);
    r = 0;
  } else {
    r = RunBands(0, pic, nullptr, kAnalyseNoPoolCode);
  }
  if (hvq::Failed(r)) {
    // The ring does not move after a failure, and the picture counter stays too.
    history_advanced_ = 0;
    *answer = answer_ = 2;
    return r;
  }
  // Bands share the ring positions, so they move once, after every band has finished, and only if
  // this picture was measured.
  if (history_advanced_ != 0) {
    prev_ring_pos_ = ring_pos_;
    ring_pos_ = (ring_pos_ + 1) % 33;
    next_ring_pos_ = (ring_pos_ + 1) % 33;
    history_advanced_ = 0;
  }
  EstimateNoise();
  // EstimateNoise may just have changed active_, so the new state decides this very picture.
  if (active_ == 0 || active_run_ < kWarmPictures) {
    on_run_ = 0;
    answer_ = 2;
  } else {
    ++on_run_;
    answer_ = 1;
  }
  *answer = answer_;
  ++picture_counter_;
  analysed_ = 1;
  return r;
}

// Turns the raw noise map into blend thresholds for block rows r0 to r1. It reads noise rows of
// the neighbouring bands but writes to a separate map, so the averages use unsmoothed values
// whatever the order of the bands.
void hvqCTemporalDenoise::SmoothNoiseMaps(int r0, int r1) {
  // Until 32 pictures are counted, the length of a record's window, the thresholds stay as
  // EnsureBuffers left them.
  if (picture_counter_ < 32) return;
  const int b = bpr_, last = block_rows_ - 1;
  for (int p = 0; p < 3; ++p) {
    const uint8_t* N = noise_[p];
    uint8_t* T = thresh_[p];
    const auto n = [&](int i, int j) { return int{N[i * b + j]}; };
    for (int i = r0; i < r1; ++i) {
      uint8_t* t = T + static_cast<ptrdiff_t>(i) * b;
      if (i != 0 && i != last) {
        t[0] = static_cast<uint8_t>(((n(i - 1, 0) + n(i, 0) + n(i + 1, 0)) * 21845) >> 16);
        for (int j = 1; j <= b - 2; ++j) {
          int sum = 0;
          for (int di = -1; di <= 1; ++di) sum += n(i + di, j - 1) + n(i + di, j) + n(i + di, j + 1);
          // 7281 / 65536 stands for 1/9 and 21845 / 65536 for 1/3, both rounded down: nine blocks
          // of 5 give (45 * 7281) >> 16 = 4, hence threshold 6.
          t[j] = static_cast<uint8_t>((sum * 7281) >> 16);
        }
        if (b > 1) {
          t[b - 1] = static_cast<uint8_t>(
              ((n(i - 1, b - 1) + n(i, b - 1) + n(i + 1, b - 1)) * 21845) >> 16);
        }
      } else {
        // The first and last block rows average along the row only, and their corner blocks keep
        // their own value.
        t[0] = N[i * b];
        t[b - 1] = N[i * b + b - 1];
        for (int j = 1; j <= b - 2; ++j) {
          t[j] = static_cast<uint8_t>(((n(i, j - 1) + n(i, j) + n(i, j + 1)) * 21845) >> 16);
        }
      }
      for (int j = 0; j < b; ++j) t[j] = kTdThreshold[std::min<int>(t[j], 12)];
    }
  }
}

// Blurs the newest frame for one band. Its first and last rows read two rows of the adjoining
// bands, which the load pass has completed.
void hvqCTemporalDenoise::BlurFrame(int t, int r0, int r1) {
  int16_t* tmp = tmp_rows_ + static_cast<ptrdiff_t>(t) * stride_;
  const int lw = wa_, cw = (chroma_aw_ + 15) & ~15;
  kernels_.BoxMean5x5(Origin(in_[0], 0) + static_cast<ptrdiff_t>(16 * r0) * stride_,
                      Origin(smooth_[0], 0) + static_cast<ptrdiff_t>(16 * r0) * stride_, tmp, lw,
                      16 * (r1 - r0), stride_);
  const int cs = stride_ / 2;
  for (int p = 1; p <= 2; ++p) {
    kernels_.BoxMean5x5(Origin(in_[0], p) + static_cast<ptrdiff_t>(8 * r0) * cs,
                        Origin(smooth_[0], p) + static_cast<ptrdiff_t>(8 * r0) * cs, tmp, cw,
                        8 * (r1 - r0), cs);
  }
}

void hvqCTemporalDenoise::TemporalAverage(hvqVppPicture* d, int r0, int r1) {
  TemporalAverageArgs a;
  const int cs = stride_ / 2;
  for (int k = 0; k < 5; ++k) {
    for (int p = 0; p < 3; ++p) {
      const ptrdiff_t off = p == 0 ? static_cast<ptrdiff_t>(16 * r0) * stride_
                                   : static_cast<ptrdiff_t>(8 * r0) * cs;
      a.in[k][p] = Origin(in_[k], p) + off;
      a.smooth[k][p] = Origin(smooth_[k], p) + off;
    }
  }
  a.stride = stride_;
  for (int p = 0; p < 3; ++p) {
    // Rows inside the blend count from zero, so maps, history and target are all advanced to the
    // band's first row here.
    a.thr(p) = thresh_[p] + static_cast<ptrdiff_t>(r0) * bpr_;
    const int k = p == 0 ? 0 : 1;
    const int ds = d->stride[p];
    a.out(p) = d->plane[p] + static_cast<ptrdiff_t>((d->regionY >> k) + ((16 * r0) >> k)) * ds +
               (d->regionX >> k);
    a.out_stride(p) = ds;
  }
  a.thr_stride = bpr_;
  // Limits the blend to whole 16-sample columns; FilterBand copies what is left.
  a.width = w_ & ~15;
  a.rows = std::min(h_, 16 * r1) - 16 * r0;
  a.div = DivTable;
  kernels_.TemporalBlend(a);
}

// Takes the end row before the start row. Rows count in blocks of 16, and the end is cut to the
// region height.
void hvqCTemporalDenoise::CopyRows(int r1, int r0, const hvqVppPicture* s, hvqVppPicture* d) {
  const int64_t end = std::min<int64_t>(16 * int64_t{r1}, s->regionHeight);
  for (int p = 0; p < 3; ++p) {
    const int k = p == 0 ? 0 : 1;
    const int w = s->regionWidth >> k;
    const int64_t y0 = (16 * int64_t{r0}) >> k, y1 = end >> k;
    const int ss = s->stride[p], ds = d->stride[p];
    const uint8_t* sp = s->plane[p] + static_cast<ptrdiff_t>(s->regionY >> k) * ss + (s->regionX >> k);
    uint8_t* dp = d->plane[p] + static_cast<ptrdiff_t>(d->regionY >> k) * ds + (d->regionX >> k);
    for (int64_t y = y0; y < y1; ++y) {
      std::memcpy(dp + static_cast<ptrdiff_t>(y) * ds, sp + static_cast<ptrdiff_t>(y) * ss,
                  static_cast<size_t>(w));
    }
  }
}

void hvqCTemporalDenoise::FilterBand(int t, const hvqVppPicture* s, hvqVppPicture* d, int r0,
                                     int r1) {
  SmoothNoiseMaps(r0, r1);
  BlurFrame(t, r0, r1);
  // Blurring has run even though the picture is only copied. By the fifth picture of the run all
  // five blurred frames are in place, which the blend needs for its comparisons.
  if (on_run_ <= 4) {
    CopyRows(r1, r0, s, d);
    return;
  }
  TemporalAverage(d, r0, r1);
  // The average covers the columns below the width rounded down to 16; the rest of each row
  // comes from the source, so no column of the region is left unwritten.
  const int w16 = w_ & ~15;
  // At width 100 the blend covers 96 columns, leaving 4 luma and 2 chroma samples per row to copy.
  if (w16 == w_) return;
  const int y_end = std::min(h_, 16 * r1);
  for (int p = 0; p < 3; ++p) {
    const int k = p == 0 ? 0 : 1;
    const int x0 = w16 >> k, n = (w_ >> k) - x0;
    const int ss = s->stride[p], ds = d->stride[p];
    for (int y = (16 * r0) >> k; y < (y_end >> k); ++y) {
      std::memcpy(d->plane[p] + static_cast<ptrdiff_t>((d->regionY >> k) + y) * ds +
                      (d->regionX >> k) + x0,
                  s->plane[p] + static_cast<ptrdiff_t>((s->regionY >> k) + y) * ss +
                      (s->regionX >> k) + x0,
                  static_cast<size_t>(n));
    }
  }
}

hvq::Result hvqCTemporalDenoise::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  const auto usable = [](const hvqVppPicture* p) {
    return p != nullptr && ThreePlaneI420(*p) && p->regionWidth >= 64 && p->regionHeight >= 64 &&
           p->width >= 64 && p->height >= 64 && !RegionOutside(*p) &&
           ((p->regionWidth | p->regionHeight) & 1) == 0;
  };
  if (!usable(src) || !usable(dst) || src->regionWidth != dst->regionWidth ||
      src->regionHeight != dst->regionHeight) {
    return kProcessPictureCode;
  }
  hvq::Result r = 0;
  // An analysis of another picture size cannot drive this one: analyse afresh.
  if (analysed_ == 0 || src->regionWidth != w_ || src->regionHeight != h_) {
    int32_t answer = 2;
    int32_t* out = &answer;
    r = Analyse(0, src, &out);
  }
  // Each analysis serves one Process call; without a new Analyse the next call makes its own.
  analysed_ = 0;
  // A refused or unanalysed picture passes through.
  if (answer_ != 1 || hvq::Failed(r)) {
    // 65535 block rows exceed any height that reaches this point, so CopyRows cuts the end to the
    // region and copies the whole picture.
    CopyRows(65535, 0, src, dst);
    return r;
  }
  if (thread_count_ <= 1) {
    FilterBand(0, src, dst, 0, block_rows_);
    return 0;
  }
  // Analyse fixed the thread count for this picture, so the filter pass uses the same bands as the
  // load pass.
  return RunBands(1, src, dst, kProcessNoPoolCode);
}

}  // namespace ns_vpp
