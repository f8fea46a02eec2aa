/*
 * Builds inter-predicted blocks from a reference picture: luma at quarter-sample positions, chroma
 * at eighth-sample positions. Create allocates the scratch buffers, fills the weight table and the
 * function table with portable kernels, then lets x86 kernels replace slots by CPU flag. The
 * Interpolate methods choose a kernel from the width and the fractional offsets and check no
 * picture bounds. A block whose filter reaches past the picture is first copied out by the Fetch
 * methods, which repeat the border samples. Scratch memory belongs to the object, so two threads
 * must not interpolate through the same one at once.
 */
#include "codec/avc/inter_pred.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "codec/util/cpu.h"
#include "codec/util/memory.h"
#include "codec/avc/x86/inter_pred_x86.h"

namespace ns_avc {
namespace {

inline uint8_t InterPredClip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// The weights add up to 32, so one pass is normalised by (v + 16) >> 5 and two passes by (v + 512)
// >> 10. For 8-bit samples the result lies in -2550..10710, which is why an unrounded first pass
// fits int16_t.
inline int Tap(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }
inline int HTap(const uint8_t* s) { return Tap(s[-2], s[-1], s[0], s[1], s[2], s[3]); }
inline int VTap(const uint8_t* s, int ss) { return Tap(s[-2 * ss], s[-ss], s[0], s[ss], s[2 * ss], s[3 * ss]); }
// tmp_stride counts bytes, not int16_t values, hence the detour through a byte pointer.
inline int16_t* Row(int16_t* tmp, int tmp_stride, int y) {
  return reinterpret_cast<int16_t*>(reinterpret_cast<uint8_t*>(tmp) + static_cast<ptrdiff_t>(y) * tmp_stride);
}

// The plain routines form each output row in a local array and store it whole: the compiler
// then knows the row cannot overlap the source and may treat the row's samples together.
template <int W>
void Avg(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  // dst is input as well as output: it must already hold the first prediction. Halves round up, so
  // 10 and 11 give 11.
  for (int y = 0; y < h; ++y) {
    uint8_t* d = dst + y * ds;
    const uint8_t* s = src + y * ss;
    uint8_t out[W];
    for (int x = 0; x < W; ++x) out[x] = static_cast<uint8_t>((d[x] + s[x] + 1) >> 1);
    std::memcpy(d, out, W);
  }
}
template <int W>
void Copy(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  for (int y = 0; y < h; ++y) std::memcpy(dst + y * ds, src + y * ss, W);
}
}  // namespace

// The plain routines of the table, by name.
void mc_avg_w4_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) { Avg<4>(dst, ds, src, ss, h); }
void mc_avg_w8_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) { Avg<8>(dst, ds, src, ss, h); }
void mc_avg_w16_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) { Avg<16>(dst, ds, src, ss, h); }
void mc_copy_w4_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) { Copy<4>(dst, ds, src, ss, h); }
void mc_copy_w8_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) { Copy<8>(dst, ds, src, ss, h); }
void mc_copy_w16_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) { Copy<16>(dst, ds, src, ss, h); }

// Produces the half sample between columns x and x + 1. Each row reads two samples to the left of
// the block and three to its right, so a 16-wide block needs 21 readable columns.
template <int W>
void mc_luma_h_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  for (int y = 0; y < h; ++y) {
    uint8_t out[W];
    for (int x = 0; x < W; ++x) out[x] = InterPredClip1((HTap(src + y * ss + x) + 16) >> 5);
    std::memcpy(dst + y * ds, out, W);
  }
}
// The vertical counterpart reads two rows above the block and three below it, at the same columns
// as the output.
template <int W>
void mc_luma_v_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  for (int y = 0; y < h; ++y) {
    uint8_t out[W];
    for (int x = 0; x < W; ++x) out[x] = InterPredClip1((VTap(src + y * ss + x, ss) + 16) >> 5);
    std::memcpy(dst + y * ds, out, W);
  }
}
namespace {
// First pass of the centre positions: unrounded horizontal taps of rows -2 .. h + 2 into tmp
// (row y + 2 holds source row y).
template <int W>
void FirstPass(const uint8_t* src, int ss, int h, int16_t* tmp, int ts) {
  // The column filter for h output rows needs h + 5 input rows: h = 16 fills tmp rows 0..20.
  // Values stay unrounded here, because rounding between the passes would change the final sample.
  for (int y = -2; y < h + 3; ++y) {
    int16_t out[W];
    for (int x = 0; x < W; ++x) out[x] = static_cast<int16_t>(HTap(src + y * ss + x));
    std::memcpy(Row(tmp, ts, y + 2), out, sizeof(out));
  }
}
// Runs the column filter over tmp rows y..y + 5, so FirstPass must have filled them with the same
// stride. Rounding and clipping happen once, here: a flat area of 100 gives 3200 after the first
// pass, 102400 after the second, and (102400 + 512) >> 10 = 100.
inline int CentreAt(const int16_t* tmp, int ts, int y, int x) {
  const int16_t* c = Row(const_cast<int16_t*>(tmp), ts, y + 2) + x;
  // Pointer steps below count int16_t values, so the byte stride is halved.
  const int s = ts / 2;
  return InterPredClip1((Tap(c[-2 * s], c[-s], c[0], c[s], c[2 * s], c[3 * s]) + 512) >> 10);
}
}  // namespace
template <int W>
void mc_luma_hv_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int16_t* tmp, int ts) {
  FirstPass<W>(src, ss, h, tmp, ts);
  for (int y = 0; y < h; ++y) {
    uint8_t out[W];
    for (int x = 0; x < W; ++x) out[x] = static_cast<uint8_t>(CentreAt(tmp, ts, y, x));
    std::memcpy(dst + y * ds, out, W);
  }
}
namespace {
// i (K = 0) and k (K = 1): (j + h of column x + K + 1) >> 1.
template <int W, int K>
void QuarterV(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int16_t* tmp, int ts) {
  FirstPass<W>(src, ss, h, tmp, ts);
  for (int y = 0; y < h; ++y) {
    uint8_t out[W];
    for (int x = 0; x < W; ++x) {
      // The vertical half sample is rounded and clipped to 8 bits before it is averaged with the
      // centre value. Averaging the unrounded sums instead would give different samples.
      const int hv = InterPredClip1((VTap(src + y * ss + x + K, ss) + 16) >> 5);
      out[x] = static_cast<uint8_t>((CentreAt(tmp, ts, y, x) + hv + 1) >> 1);
    }
    std::memcpy(dst + y * ds, out, W);
  }
}
// f (Q = 0) and q (Q = 1): (j + b of row y + Q + 1) >> 1; b comes from the first pass.
template <int W, int Q>
void QuarterH(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int16_t* tmp, int ts) {
  FirstPass<W>(src, ss, h, tmp, ts);
  for (int y = 0; y < h; ++y) {
    // tmp already holds the horizontal taps, so b needs no second filter run over the source. With
    // Q = 1 and y = 0 this is tmp row 3, which holds source row 1.
    const int16_t* t = Row(tmp, ts, y + Q + 2);
    uint8_t out[W];
    for (int x = 0; x < W; ++x) {
      const int b = InterPredClip1((t[x] + 16) >> 5);
      out[x] = static_cast<uint8_t>((CentreAt(tmp, ts, y, x) + b + 1) >> 1);
    }
    std::memcpy(dst + y * ds, out, W);
  }
}
}  // namespace
template <int W>
void mc_luma_i_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int16_t* tmp, int ts) {
  QuarterV<W, 0>(dst, ds, src, ss, h, tmp, ts);
}
template <int W>
void mc_luma_k_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int16_t* tmp, int ts) {
  QuarterV<W, 1>(dst, ds, src, ss, h, tmp, ts);
}
template <int W>
void mc_luma_f_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int16_t* tmp, int ts) {
  QuarterH<W, 0>(dst, ds, src, ss, h, tmp, ts);
}
template <int W>
void mc_luma_q_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int16_t* tmp, int ts) {
  QuarterH<W, 1>(dst, ds, src, ss, h, tmp, ts);
}
// Weights the two neighbouring columns by 8 - dx and dx, so one column beyond the block must be
// readable. With dx = 2 and samples 100 and 140 the result is (600 + 280 + 4) >> 3 = 110. This
// equals the four-weight formula with dy = 0, so choosing this kernel changes speed, not output.
template <int W>
void mc_chroma_h_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int dx) {
  for (int y = 0; y < h; ++y) {
    uint8_t out[W];
    for (int x = 0; x < W; ++x) out[x] = static_cast<uint8_t>(((8 - dx) * src[y * ss + x] + dx * src[y * ss + x + 1] + 4) >> 3);
    std::memcpy(dst + y * ds, out, W);
  }
}
// Blends each row with the one below it, so h + 1 source rows must be readable.
template <int W>
void mc_chroma_v_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int dy) {
  for (int y = 0; y < h; ++y) {
    uint8_t out[W];
    for (int x = 0; x < W; ++x) out[x] = static_cast<uint8_t>(((8 - dy) * src[y * ss + x] + dy * src[(y + 1) * ss + x] + 4) >> 3);
    std::memcpy(dst + y * ds, out, W);
  }
}
// packed is an entry of weights_: from the low byte up, the weights of the sample itself, its
// right neighbour, the one below and the one below right. They add up to 64, hence + 32 and >> 6.
// The block needs one extra column and one extra row of source.
template <int W>
void mc_chroma_hv_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int h, int packed) {
  const uint32_t p = static_cast<uint32_t>(packed);
  const int a = p & 0xFF, b = (p >> 8) & 0xFF, c = (p >> 16) & 0xFF, d = p >> 24;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + y * ss;
    uint8_t out[W];
    for (int x = 0; x < W; ++x) out[x] = static_cast<uint8_t>((a * s[x] + b * s[x + 1] + c * s[x + ss] + d * s[x + ss + 1] + 32) >> 6);
    std::memcpy(dst + y * ds, out, W);
  }
}


// The widths the table serves.
#define HVQ_MC_BLOCK_AT(fn, w) template void fn<w>(uint8_t*, int, const uint8_t*, int, int);
#define HVQ_MC_TWOPASS_AT(fn, w) template void fn<w>(uint8_t*, int, const uint8_t*, int, int, int16_t*, int);
#define HVQ_MC_CHROMA_AT(fn, w) template void fn<w>(uint8_t*, int, const uint8_t*, int, int, int);
// The template bodies are visible only in this source file, so a width that other files link
// against needs its line here.
HVQ_MC_BLOCK_AT(mc_luma_h_c, 4)
HVQ_MC_BLOCK_AT(mc_luma_h_c, 8)
HVQ_MC_BLOCK_AT(mc_luma_h_c, 9)
HVQ_MC_BLOCK_AT(mc_luma_h_c, 16)
HVQ_MC_BLOCK_AT(mc_luma_h_c, 17)
HVQ_MC_BLOCK_AT(mc_luma_v_c, 4)
HVQ_MC_BLOCK_AT(mc_luma_v_c, 8)
HVQ_MC_BLOCK_AT(mc_luma_v_c, 16)
HVQ_MC_TWOPASS_AT(mc_luma_hv_c, 4)
HVQ_MC_TWOPASS_AT(mc_luma_hv_c, 8)
HVQ_MC_TWOPASS_AT(mc_luma_hv_c, 9)
HVQ_MC_TWOPASS_AT(mc_luma_hv_c, 16)
HVQ_MC_TWOPASS_AT(mc_luma_hv_c, 17)
HVQ_MC_TWOPASS_AT(mc_luma_i_c, 4)
HVQ_MC_TWOPASS_AT(mc_luma_i_c, 8)
HVQ_MC_TWOPASS_AT(mc_luma_i_c, 16)
HVQ_MC_TWOPASS_AT(mc_luma_k_c, 4)
HVQ_MC_TWOPASS_AT(mc_luma_k_c, 8)
HVQ_MC_TWOPASS_AT(mc_luma_k_c, 16)
HVQ_MC_TWOPASS_AT(mc_luma_f_c, 4)
HVQ_MC_TWOPASS_AT(mc_luma_f_c, 8)
HVQ_MC_TWOPASS_AT(mc_luma_f_c, 16)
HVQ_MC_TWOPASS_AT(mc_luma_q_c, 4)
HVQ_MC_TWOPASS_AT(mc_luma_q_c, 8)
HVQ_MC_TWOPASS_AT(mc_luma_q_c, 16)
HVQ_MC_CHROMA_AT(mc_chroma_h_c, 4)
HVQ_MC_CHROMA_AT(mc_chroma_h_c, 8)
HVQ_MC_CHROMA_AT(mc_chroma_v_c, 4)
HVQ_MC_CHROMA_AT(mc_chroma_v_c, 8)
HVQ_MC_CHROMA_AT(mc_chroma_hv_c, 4)
HVQ_MC_CHROMA_AT(mc_chroma_hv_c, 8)
#undef HVQ_MC_BLOCK_AT
#undef HVQ_MC_TWOPASS_AT
#undef HVQ_MC_CHROMA_AT

void hvqCInterPolate::InstallPortable() {
  mc_avg_w4 = mc_avg_w4_c;
  mc_avg_w8 = mc_avg_w8_c;
  mc_avg_w16 = mc_avg_w16_c;
  mc_copy_w4 = mc_copy_w4_c;
  mc_copy_w8 = mc_copy_w8_c;
  mc_copy_w16 = mc_copy_w16_c;
  mc_luma_h_w4 = mc_luma_h_c<4>;
  mc_luma_h_w8 = mc_luma_h_c<8>;
  mc_luma_h_w9 = mc_luma_h_c<9>;
  mc_luma_h_w16 = mc_luma_h_c<16>;
  mc_luma_h_w17 = mc_luma_h_c<17>;
  mc_luma_v_w4 = mc_luma_v_c<4>;
  mc_luma_v_w8 = mc_luma_v_c<8>;
  mc_luma_v_w16 = mc_luma_v_c<16>;
  mc_luma_hv_w4 = mc_luma_hv_c<4>;
  mc_luma_hv_w8 = mc_luma_hv_c<8>;
  mc_luma_hv_w9 = mc_luma_hv_c<9>;
  mc_luma_hv_w16 = mc_luma_hv_c<16>;
  mc_luma_hv_w17 = mc_luma_hv_c<17>;
  mc_luma_i_w4 = mc_luma_i_c<4>;
  mc_luma_k_w4 = mc_luma_k_c<4>;
  mc_luma_i_w8 = mc_luma_i_c<8>;
  mc_luma_k_w8 = mc_luma_k_c<8>;
  mc_luma_i_w16 = mc_luma_i_c<16>;
  mc_luma_k_w16 = mc_luma_k_c<16>;
  mc_luma_f_w4 = mc_luma_f_c<4>;
  mc_luma_q_w4 = mc_luma_q_c<4>;
  mc_luma_f_w8 = mc_luma_f_c<8>;
  mc_luma_q_w8 = mc_luma_q_c<8>;
  mc_luma_f_w16 = mc_luma_f_c<16>;
  mc_luma_q_w16 = mc_luma_q_c<16>;
  mc_chroma_h_w4 = mc_chroma_h_c<4>;
  mc_chroma_h_w8 = mc_chroma_h_c<8>;
  mc_chroma_v_w4 = mc_chroma_v_c<4>;
  mc_chroma_v_w8 = mc_chroma_v_c<8>;
  mc_chroma_hv_w4 = mc_chroma_hv_c<4>;
  mc_chroma_hv_w8 = mc_chroma_hv_c<8>;
}

// Returns an object the caller owns, or null when an allocation fails. A largest_width below 16,
// zero included, is treated as 16.
hvqCInterPolate* hvqCInterPolate::Create(hvq::Result* result, void* alloc_context, int largest_width,
                                         uint32_t cpu_flags) {
  if (result) *result = 0;
  hvqCInterPolate* p = new (std::nothrow) hvqCInterPolate();
  if (!p) return nullptr;
  p->alloc_context_ = alloc_context;
  for (int dy = 0; dy < 8; ++dy) {
    for (int dx = 0; dx < 8; ++dx) {
      // Entry 8 * dy + dx packs four bilinear weights into one word. For dx = 2, dy = 4 they are
      // 24, 8, 24 and 8, stored as 0x08180818. No weight exceeds 64, so none spills into the next
      // byte.
      p->weights_[8 * dy + dx] = static_cast<uint32_t>((8 - dx) * (8 - dy)) | static_cast<uint32_t>(dx * (8 - dy)) << 8 |
                                 static_cast<uint32_t>((8 - dx) * dy) << 16 | static_cast<uint32_t>(dx * dy) << 24;
    }
  }
  // Rounds up to a multiple of 16: 20 becomes 32. The minimum of 16 gives 24 rows of 24 values,
  // enough for the 21 rows of a 16-high first pass.
  const int w = largest_width < 16 ? 16 : (largest_width + 15) / 16 * 16;
  p->tmp_width_ = w + 8;  // rows of W + 8 values, W + 8 rows: the first pass needs height + 5
  p->tmp_ = static_cast<int16_t*>(ns_util::AlignedCalloc(int64_t{w + 8} * (w + 8) * 2, 0, 0));
  // 21 is a 16-sample luma block plus the five extra samples of the six-tap filter; 9 is an
  // 8-sample chroma block plus its one neighbour.
  p->edge_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(21 * 21 + 9 * 9 + 32, 0, 0));
  if (!p->tmp_ || !p->edge_) {
    if (result) *result = kBufferAlloc;
    // The destructor frees whichever buffer was obtained and passes null for the other.
    delete p;
    return nullptr;
  }
  p->luma_edge = p->edge_;
  // U shares its start with the luma block, so fetching U overwrites a luma block that is still in
  // use. U and V can be held together, since V begins at byte 441 and a 9 x 9 U block takes 81.
  p->chroma_edge_u = p->edge_;
  p->chroma_edge_v = p->edge_ + 21 * 21;
  // Must come before the x86 installers, or it would overwrite their kernels.
  p->InstallPortable();
  // Optimised kernels replace slots by flag: SSE2, then AVX2 over it.
#if HVQ_X86_KERNELS
  if (cpu_flags & ns_util::kCpuSse2) InstallInterPolateSse2(p);
  if (cpu_flags & ns_util::kCpuAvx2) InstallInterPolateAvx2(p);
#else
  (void)cpu_flags;
#endif
  return p;
}

hvqCInterPolate::~hvqCInterPolate() {
  // The luma and chroma edge pointers point into edge_ and must not be freed themselves.
  ns_util::AlignedFree(tmp_);
  ns_util::AlignedFree(edge_);
}

// Serves the quarter positions that are the average of two simpler samples. When dx or dy is 0 the
// other must be 1 or 3, otherwise both must be 1 or 3: a value of 2 would be handled like 1. The
// first prediction goes to dst, then avg blends the second into it, so the two steps cannot be
// swapped.
template <int W>
void hvqCInterPolate::LumaAveraged(const uint8_t* src, int ss, uint8_t* dst, int ds, int dx, int dy, int height) {
  const BlockFn avg = W == 16 ? mc_avg_w16 : (W == 8 ? mc_avg_w8 : mc_avg_w4);
  const BlockFn half_h = W == 16 ? mc_luma_h_w16 : (W == 8 ? mc_luma_h_w8 : mc_luma_h_w4);
  const BlockFn half_v = W == 16 ? mc_luma_v_w16 : (W == 8 ? mc_luma_v_w8 : mc_luma_v_w4);
  if (dx == 0) {
    // d, n: h averaged with the full sample above or below.
    half_v(dst, ds, src, ss, height);
    avg(dst, ds, dy == 3 ? src + ss : src, ss, height);
  } else if (dy == 0) {
    // a, c: b averaged with the full sample left or right.
    half_h(dst, ds, src, ss, height);
    avg(dst, ds, dx == 3 ? src + 1 : src, ss, height);
  } else {
    // e, g, p, r: b (or s) of the row above or below the position, h (or m) of the column left
    // or right.
    uint8_t* row = reinterpret_cast<uint8_t*>(tmp_);
    // The scratch buffer serves as a plain byte block with a 16-byte stride here; 16 rows take 256
    // bytes of at least 1152.
    half_h(row, 16, dy == 3 ? src + ss : src, ss, height);
    half_v(dst, ds, dx == 3 ? src + 1 : src, ss, height);
    avg(dst, ds, row, 16, height);
  }
}

template void hvqCInterPolate::LumaAveraged<4>(const uint8_t*, int, uint8_t*, int, int, int, int);
template void hvqCInterPolate::LumaAveraged<8>(const uint8_t*, int, uint8_t*, int, int, int, int);
template void hvqCInterPolate::LumaAveraged<16>(const uint8_t*, int, uint8_t*, int, int, int, int);

// Widths other than 16 and 8 are handled as 4. dx and dy are quarter-sample fractions; src points
// to the whole-sample position, and the filter's margin around it must be readable.
int hvqCInterPolate::InterpolateLuma(const uint8_t* src, int ss, uint8_t* dst, int ds, int dx, int dy, int width,
                                     int height) {
  if (width == 16) LumaAt<16>(src, ss, dst, ds, dx, dy, height);
  else if (width == 8) LumaAt<8>(src, ss, dst, ds, dx, dy, height);
  else LumaAt<4>(src, ss, dst, ds, dx, dy, height);
  return 0;
}

// dx and dy index weights_ and must be 0..7. Widths other than 2 and 8 are handled as 4.
int hvqCInterPolate::InterpolateChroma(int ds, const uint8_t* src, int ss, uint8_t* dst, int dx, int dy, int width,
                                       int height) {
  if (width == 2) {
    // Chroma of 4x4 partitions: portable only.
    const uint32_t p = weights_[8 * dy + dx];
    const int a = p & 0xFF, b = (p >> 8) & 0xFF, c = (p >> 16) & 0xFF, d = p >> 24;
    // No shortcut is taken for zero fractions, so the right column and the row below are read even
    // when their weights are 0. With dx = dy = 0 the weights are 64, 0, 0, 0 and the sample comes
    // out unchanged.
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = src + y * ss;
      for (int x = 0; x < 2; ++x) {
        dst[y * ds + x] = static_cast<uint8_t>((a * s[x] + b * s[x + 1] + c * s[x + ss] + d * s[x + ss + 1] + 32) >> 6);
      }
    }
    return 0;
  }
  const int k = width == 8 ? 1 : 0;
  // The order of the tests matters: the one-direction kernels are reached only when exactly one
  // fraction is zero, and the four-weight kernel when neither is.
  if (dx == 0 && dy == 0) (k ? mc_copy_w8 : mc_copy_w4)(dst, ds, src, ss, height);
  else if (dy == 0) (k ? mc_chroma_h_w8 : mc_chroma_h_w4)(dst, ds, src, ss, height, dx);
  else if (dx == 0) (k ? mc_chroma_v_w8 : mc_chroma_v_w4)(dst, ds, src, ss, height, dy);
  else (k ? mc_chroma_hv_w8 : mc_chroma_hv_w4)(dst, ds, src, ss, height, static_cast<int>(weights_[8 * dy + dx]));
  return 0;
}

int hvqCInterPolate::InterpolateChromaPair(int ds, const uint8_t* src_u, const uint8_t* src_v, int ss,
                                           uint8_t* dst_u, uint8_t* dst_v, int dx, int dy, int width, int height) {
  if (width == 8) {
    ChromaPairAt<8>(ds, src_u, src_v, ss, dst_u, dst_v, dx, dy, height);
  } else if (width == 4) {
    ChromaPairAt<4>(ds, src_u, src_v, ss, dst_u, dst_v, dx, dy, height);
  } else {
    // Width 2 has no paired kernel, so the planes are predicted one after the other. Both use the
    // same strides and fractions.
    InterpolateChroma(ds, src_u, ss, dst_u, dx, dy, width, height);
    InterpolateChroma(ds, src_v, ss, dst_v, dx, dy, width, height);
  }
  return 0;
}

// src is the address that position (x, y) would have, even when it lies outside the plane. The
// origin is recovered in unsigned integer arithmetic, where negative offsets wrap correctly: with
// ss = 100, x = -3 and y = -2 the offset is -203, so the origin is 203 bytes after src.
void hvqCInterPolate::FetchEdgeBlock(int x, int y, int pw, int ph, const uint8_t* src, int ss, uint8_t* dst, int ds,
                                     int width, int height) {
  // The plane's origin, without forming an address outside the plane first.
  const uint8_t* origin = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(src) -
                                                           static_cast<uintptr_t>(static_cast<intptr_t>(y) * ss + x));
  FetchPlaneBlock(origin, ss, pw, ph, x, y, width, height, dst, ds);
}

// Copies a width x height block at (x, y), replacing each coordinate outside the plane by the
// nearest one inside. pw and ph must be at least 1, or the clamp would yield index -1.
void hvqCInterPolate::FetchPlaneBlock(const uint8_t* plane, int ss, int pw, int ph, int x, int y, int width,
                                      int height, uint8_t* dst, int ds) {
  for (int r = 0; r < height; ++r) {
    int sy = y + r;
    // Clamped before the line address is formed, so plane is never indexed outside its rows. A
    // block entirely above the plane repeats row 0.
    sy = sy < 0 ? 0 : (sy >= ph ? ph - 1 : sy);
    const uint8_t* line = plane + static_cast<ptrdiff_t>(sy) * ss;
    uint8_t* o = dst + static_cast<ptrdiff_t>(r) * ds;
    for (int c = 0; c < width; ++c) {
      int sx = x + c;
      // With pw = 8, x = 6 and width = 4 the columns read are 6, 7, 7, 7.
      sx = sx < 0 ? 0 : (sx >= pw ? pw - 1 : sx);
      o[c] = line[sx];
    }
  }
}

}  // namespace ns_avc
