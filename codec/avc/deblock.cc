#include "codec/avc/deblock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "codec/avc/mb_info.h"
#include "codec/avc/x86/deblock_x86.h"
#include "codec/util/cpu.h"
#include "codec/util/memory.h"

namespace ns_avc {
namespace {

constexpr uint8_t kChromaQp[52] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                   18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33,
                                   34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};
constexpr uint8_t kAlpha[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   4,   4,
                                5,  6,  7,  8,  9,  10, 12, 13, 15, 17,  20,  22,  25,  28,  32,  36,  40,  45,
                                50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
constexpr uint8_t kBeta[52] = {0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,
                               2, 3, 3, 3, 3, 4, 4, 4, 6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                               11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
constexpr int8_t kTc0[52][3] = {
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 1, 1}, {0, 1, 1}, {1, 1, 1},
    {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 2}, {1, 1, 2}, {1, 1, 2}, {1, 1, 2}, {1, 2, 3},
    {1, 2, 3}, {2, 2, 3}, {2, 2, 4}, {2, 3, 4}, {2, 3, 4}, {3, 3, 5}, {3, 4, 6}, {3, 4, 6},
    {4, 5, 7}, {4, 5, 8}, {4, 6, 9}, {5, 7, 10}, {6, 8, 11}, {6, 8, 13}, {7, 10, 14}, {8, 11, 16},
    {9, 12, 18}, {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

constexpr int Clip3(int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); }
inline uint8_t Clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Macroblocks a row job filters before it looks at the row above again, by picture width.
int ChunkFor(int mb_width) {
  const int w = mb_width * 16;
  if (w < 640) return 1;
  if (w <= 1280) return 4;
  if (w <= 2560) return 8;
  return 16;
}


// ---- edge filters (pix at q0 of the first line; step crosses the edge, line moves along it)

inline void LumaLineWeak(uint8_t* q, int step, int alpha, int beta, int c0) {
  const int p0 = q[-step], p1 = q[-2 * step], p2 = q[-3 * step];
  const int q0 = q[0], q1 = q[step], q2 = q[2 * step];
  if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
  const int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
  const int tc = c0 + (ap < beta) + (aq < beta);
  const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
  q[-step] = Clip1(p0 + delta);
  q[0] = Clip1(q0 - delta);
  if (ap < beta) q[-2 * step] = static_cast<uint8_t>(p1 + Clip3(-c0, c0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 * 2)) >> 1));
  if (aq < beta) q[step] = static_cast<uint8_t>(q1 + Clip3(-c0, c0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 * 2)) >> 1));
}

inline void LumaLineStrong(uint8_t* q, int step, int alpha, int beta) {
  const int p0 = q[-step], p1 = q[-2 * step], p2 = q[-3 * step];
  const int q0 = q[0], q1 = q[step], q2 = q[2 * step];
  if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
  const int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
  const int p3 = q[-4 * step], q3 = q[3 * step];
  const bool small = std::abs(p0 - q0) < ((alpha >> 2) + 2);
  if (ap < beta && small) {
    q[-step] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    q[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
    q[-3 * step] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  if (aq < beta && small) {
    q[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    q[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
    q[2 * step] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

inline void ChromaLineWeak(uint8_t* q, int step, int alpha, int beta, int tc) {
  const int p0 = q[-step], p1 = q[-2 * step], q0 = q[0], q1 = q[step];
  if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
  const int delta = Clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
  q[-step] = Clip1(p0 + delta);
  q[0] = Clip1(q0 - delta);
}

inline void ChromaLineStrong(uint8_t* q, int step, int alpha, int beta) {
  const int p0 = q[-step], p1 = q[-2 * step], q0 = q[0], q1 = q[step];
  if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
  q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
}

template <bool Vertical>
void LumaEdge4(uint8_t* pix, int stride, int alpha, int beta) {
  const int step = Vertical ? 1 : stride, line = Vertical ? stride : 1;
  for (int i = 0; i < 16; ++i) LumaLineStrong(pix + i * line, step, alpha, beta);
}
template <bool Vertical>
void LumaEdge(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0) {
  const int step = Vertical ? 1 : stride, line = Vertical ? stride : 1;
  for (int i = 0; i < 16; ++i) {
    if (tc0[i >> 2] != 255) LumaLineWeak(pix + i * line, step, alpha, beta, tc0[i >> 2]);
  }
}
// One chroma plane, 8 lines.
inline void ChromaPlane4(uint8_t* pix, int step, int line, int alpha, int beta) {
  for (int i = 0; i < 8; ++i) ChromaLineStrong(pix + i * line, step, alpha, beta);
}
inline void ChromaPlane(uint8_t* pix, int step, int line, int alpha, int beta, const uint8_t* tc0) {
  for (int i = 0; i < 8; ++i) {
    if (tc0[i >> 1] != 255) ChromaLineWeak(pix + i * line, step, alpha, beta, tc0[i >> 1] + 1);
  }
}
template <bool Vertical>
void ChromaEdge4(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta) {
  const int step = Vertical ? 1 : stride, line = Vertical ? stride : 1;
  ChromaPlane4(cb, step, line, alpha, beta);
  ChromaPlane4(cr, step, line, alpha, beta);
}
template <bool Vertical>
void ChromaEdge(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0) {
  const int step = Vertical ? 1 : stride, line = Vertical ? stride : 1;
  ChromaPlane(cb, step, line, alpha, beta, tc0);
  ChromaPlane(cr, step, line, alpha, beta, tc0);
}

// ---- boundary strengths (blocks by raster index)

inline uint8_t MotionStrength(uint32_t coded_q, uint32_t coded_p, int bq, int bp, const hvqMv* mv_q,
                              const hvqMv* mv_p, const void* const* ref_q, const void* const* ref_p) {
  if (((coded_q >> bq) | (coded_p >> bp)) & 1) return 2;
  const int qq = (bq / 8) * 2 + (bq % 4) / 2, qp = (bp / 8) * 2 + (bp % 4) / 2;
  const hvqMv a = mv_p[bp], b = mv_q[bq];
  return ref_p[qp] != ref_q[qq] || std::abs(a.x - b.x) >= 4 || std::abs(a.y - b.y) >= 4 ? 1 : 0;
}

}  // namespace

// ---- the plain routines of the table, by name

void deblock_bs_nnz_c(uint8_t* rec, uint32_t coded) {
  for (int dir = 0; dir < 2; ++dir) {
    for (int e = 1; e < 4; ++e) {
      for (int i = 0; i < 4; ++i) {
        const int bq = dir == 0 ? 4 * i + e : 4 * e + i, bp = dir == 0 ? bq - 1 : bq - 4;
        rec[dir * 16 + e * 4 + i] = ((coded >> bq) | (coded >> bp)) & 1 ? 2 : 0;
      }
    }
  }
}

void deblock_bs_inter_c(uint8_t* rec, uint32_t coded, const hvqMv* mv, const void* const* ref) {
  for (int dir = 0; dir < 2; ++dir) {
    for (int e = 1; e < 4; ++e) {
      for (int i = 0; i < 4; ++i) {
        const int bq = dir == 0 ? 4 * i + e : 4 * e + i, bp = dir == 0 ? bq - 1 : bq - 4;
        rec[dir * 16 + e * 4 + i] = MotionStrength(coded, coded, bq, bp, mv, mv, ref, ref);
      }
    }
  }
}

void deblock_bs_left_edge_c(uint8_t* out, uint32_t coded_q, uint32_t coded_p, const hvqMv* mv_q, const hvqMv* mv_p,
              const void* const* ref_q, const void* const* ref_p) {
  for (int i = 0; i < 4; ++i) out[i] = MotionStrength(coded_q, coded_p, 4 * i, 4 * i + 3, mv_q, mv_p, ref_q, ref_p);
}

void deblock_bs_top_edge_c(uint8_t* out, uint32_t coded_q, uint32_t coded_p, const hvqMv* mv_q, const hvqMv* mv_p,
             const void* const* ref_q, const void* const* ref_p) {
  for (int i = 0; i < 4; ++i) out[i] = MotionStrength(coded_q, coded_p, i, 12 + i, mv_q, mv_p, ref_q, ref_p);
}


void deblock_luma_v_strong_c(uint8_t* pix, int stride, int alpha, int beta) {
  LumaEdge4<true>(pix, stride, alpha, beta);
}
void deblock_luma_h_strong_c(uint8_t* pix, int stride, int alpha, int beta) {
  LumaEdge4<false>(pix, stride, alpha, beta);
}
void deblock_luma_v_normal_c(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0) {
  LumaEdge<true>(pix, stride, alpha, beta, tc0);
}
void deblock_luma_h_normal_c(uint8_t* pix, int stride, int alpha, int beta, const uint8_t* tc0) {
  LumaEdge<false>(pix, stride, alpha, beta, tc0);
}
void deblock_chroma_v_strong_c(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta) {
  ChromaEdge4<true>(cb, cr, stride, alpha, beta);
}
void deblock_chroma_h_strong_c(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta) {
  ChromaEdge4<false>(cb, cr, stride, alpha, beta);
}
void deblock_chroma_v_normal_c(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0) {
  ChromaEdge<true>(cb, cr, stride, alpha, beta, tc0);
}
void deblock_chroma_h_normal_c(uint8_t* cb, uint8_t* cr, int stride, int alpha, int beta, const uint8_t* tc0) {
  ChromaEdge<false>(cb, cr, stride, alpha, beta, tc0);
}

int ChromaQpOf(int qp, int offset) { return kChromaQp[Clip3(0, 51, qp + offset)]; }

hvqCDeblock* hvqCDeblock::Create(void* alloc_context, uint32_t cpu_flags, ns_util::hvqCThreadMgrWrapper* threads) {
  hvqCDeblock* d = new (std::nothrow) hvqCDeblock(threads);
  if (!d) return nullptr;
  d->alloc_context_ = alloc_context;
  d->deblock_bs_nnz = deblock_bs_nnz_c;
  d->deblock_bs_inter = deblock_bs_inter_c;
  d->deblock_luma_v_strong = deblock_luma_v_strong_c;
  d->deblock_luma_h_strong = deblock_luma_h_strong_c;
  d->deblock_luma_v_normal = deblock_luma_v_normal_c;
  d->deblock_luma_h_normal = deblock_luma_h_normal_c;
  d->deblock_chroma_v_strong = deblock_chroma_v_strong_c;
  d->deblock_chroma_h_strong = deblock_chroma_h_strong_c;
  d->deblock_chroma_v_normal = deblock_chroma_v_normal_c;
  d->deblock_chroma_h_normal = deblock_chroma_h_normal_c;
  d->deblock_bs_left_edge = deblock_bs_left_edge_c;
  d->deblock_bs_top_edge = deblock_bs_top_edge_c;
  // SSE2 replaces every slot, AVX2 then the eight edge filters and the
  // four strength slots.
#if HVQ_X86_KERNELS
  if (cpu_flags & ns_util::kCpuSse2) InstallDeblockSse2(d);
  if (cpu_flags & ns_util::kCpuAvx2) InstallDeblockAvx2(d);
#else
  (void)cpu_flags;
#endif
  // The border routines are the pictures' own choice (by the process flag word), whatever level
  // the kernel table is built for.
  d->side_border_[0] = d->side_border_[1] = ns_util::ExtendSideBordersC;
  d->top_bottom_border_[0] = d->top_bottom_border_[1] = ns_util::ExtendTopBottomBordersC;
#if defined(__x86_64__)
  if (ns_util::CpuFlags() & ns_util::kCpuSse2) {
    d->side_border_[0] = ns_util::ExtendSideBordersLumaSse2;
    d->side_border_[1] = ns_util::ExtendSideBordersChromaSse2;
    d->top_bottom_border_[0] = ns_util::ExtendTopBottomBordersLumaSse2;
    d->top_bottom_border_[1] = ns_util::ExtendTopBottomBordersChromaSse2;
  }
#endif
  return d;
}

hvqCDeblock::~hvqCDeblock() {
  Stop();  // row jobs still waiting give up before the buffers go
  FreeBuffers();
}

void hvqCDeblock::FreeBuffers() {
  ns_util::AlignedFree(strengths_);
  ns_util::AlignedFree(idc_);
  ns_util::AlignedFree(offset_a_);
  ns_util::AlignedFree(offset_b_);
  ns_util::AlignedFree(chroma_offset_);
  delete[] progress_;
  strengths_ = idc_ = offset_a_ = offset_b_ = chroma_offset_ = nullptr;
  progress_ = nullptr;
  capacity_ = 0;
  job_rows_ = 0;
}

hvq::Result hvqCDeblock::AllocBuffers(int n) {
  FreeBuffers();
  if (n <= 0) return kAllocFailed;
  strengths_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(int64_t{n} * 32, 0, 0));
  idc_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(n, 0, 0));
  offset_a_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(n, 0, 0));
  offset_b_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(n, 0, 0));
  chroma_offset_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(int64_t{n} * 2, 0, 0));
  progress_ = new (std::nothrow) std::atomic<int32_t>[static_cast<size_t>(n)];
  if (!strengths_ || !idc_ || !offset_a_ || !offset_b_ || !chroma_offset_ || !progress_) {
    FreeBuffers();
    return kAllocFailed;
  }
  capacity_ = n;
  return 0;
}

namespace {

// tC0 by indexA and bS (0: the segment is skipped, 255; bS 4 as bS 3).
struct Tc0Rows {
  uint8_t row[52][5];
  constexpr Tc0Rows() : row() {
    for (int i = 0; i < 52; ++i) {
      row[i][0] = 255;
      for (int b = 1; b < 5; ++b) row[i][b] = static_cast<uint8_t>(kTc0[i][(b < 3 ? b : 3) - 1]);
    }
  }
};
constexpr Tc0Rows kTc0Rows;

// Filter thresholds of one edge: alpha, beta and the tC0 row for luma, and (worked out only
// for an edge that has chroma samples) for each chroma plane.
struct EdgeParams {
  int qp_p, qp_q;
  int alpha, beta, c_alpha[2], c_beta[2];
  const uint8_t* tc0;
  const uint8_t* c_tc0[2];
  bool c_set;
};

// The threshold tables by QP plus a stored offset (the offset + 12, a byte), clipped as the
// index is: entry i holds the value at index i - 12 clipped to 0..51, for every QP and stored
// offset a byte can hold.
struct OffsetTables {
  uint8_t alpha[512], beta[512], index[512], chroma_qp[512];
  constexpr OffsetTables() : alpha(), beta(), index(), chroma_qp() {
    for (int i = 0; i < 512; ++i) {
      const int at = Clip3(0, 51, i - 12);
      alpha[i] = kAlpha[at];
      beta[i] = kBeta[at];
      index[i] = static_cast<uint8_t>(at);
      chroma_qp[i] = kChromaQp[at];
    }
  }
};
constexpr OffsetTables kByOffset;

// oa, ob: FilterOffsetA + 12 and FilterOffsetB + 12.
inline void LumaParamsFor(int qp_p, int qp_q, int oa, int ob, EdgeParams* e) {
  const int qav = (qp_p + qp_q + 1) >> 1;
  e->qp_p = qp_p;
  e->qp_q = qp_q;
  e->alpha = kByOffset.alpha[qav + oa];
  e->beta = kByOffset.beta[qav + ob];
  e->tc0 = kTc0Rows.row[kByOffset.index[qav + oa]];
  e->c_set = false;
}

// oc: the planes' chroma_qp_index_offset + 12; planes 1: both chroma planes have one QP offset,
// so plane 0's thresholds serve both.
inline void ChromaParamsFor(int oa, int ob, const int* oc, int planes, EdgeParams* e) {
  for (int c = 0; c < planes; ++c) {
    // Both sides of one QP (every internal edge) average to that side's chroma QP.
    const int cq = kByOffset.chroma_qp[e->qp_q + oc[c]];
    const int cav = e->qp_p == e->qp_q ? cq : (kByOffset.chroma_qp[e->qp_p + oc[c]] + cq + 1) >> 1;
    e->c_alpha[c] = kByOffset.alpha[cav + oa];
    e->c_beta[c] = kByOffset.beta[cav + ob];
    e->c_tc0[c] = kTc0Rows.row[kByOffset.index[cav + oa]];
  }
  e->c_set = true;
}

// Bit 4k set where word k of the record (the strengths of one edge: vertical edges 0..3, then
// horizontal edges 0..3) is not zero. Strengths are below 128: adding 127 to a byte sets its
// top bit exactly when it is not zero, and one multiplication gathers the eight top bits.
inline uint32_t EdgesOf(const uint8_t* rec) {
  uint64_t q[4];
  std::memcpy(q, rec, 32);
  uint32_t bytes = 0;  // bit i: byte i of the record is not zero
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    const uint64_t top = (q[j] + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull;
    bytes |= static_cast<uint32_t>(((top >> 7) * 0x0102040810204080ull) >> 56) << (8 * j);
  }
  return (bytes | bytes >> 1 | bytes >> 2 | bytes >> 3) & 0x11111111u;
}

// Whether the macroblock of record rec has an edge to filter.
inline uint32_t HasEdges(const uint8_t* rec) {
  uint64_t w[4];
  std::memcpy(w, rec, 32);
  return (w[0] | w[1] | w[2] | w[3]) != 0;
}

// Bit k set where the macroblock of record k of the n (up to 8) from rec has an edge to filter.
inline uint32_t MbsWithEdges(const uint8_t* rec, int n) {
  uint32_t mbs = 0;
  if (n == 8) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) mbs |= HasEdges(rec + 32 * k) << k;
  } else {
    for (int k = 0; k < n; ++k) mbs |= HasEdges(rec + 32 * k) << k;
  }
  return mbs;
}

}  // namespace

// The edges of one macroblock in the standard's order (vertical ones left to right, then the
// horizontal ones top down), each luma edge followed by its chroma edge where it has one.
inline __attribute__((always_inline)) void hvqCDeblock::FilterMbEdges(uint8_t* ly, uint8_t* lu, uint8_t* lv,
                                                                        const uint8_t* qp, int pos, uint32_t edges) {
  const uint8_t* rec = strengths_ + static_cast<size_t>(pos) * 32;
  const int ys = luma_stride_, cs = chroma_stride_;
  const int off_a = offset_a_[pos], off_b = offset_b_[pos];  // offsets + 12
  const int qp_q = qp[0];
  const int off_c[2] = {chroma_offset_[2 * pos], chroma_offset_[2 * pos + 1]};
  const int c_planes = off_c[0] == off_c[1] ? 1 : 2;
  // The internal edges share the macroblock's own QP on both sides, and so does a macroblock
  // edge whose neighbour has the same QP.
  EdgeParams inner, outer;
  bool inner_set = false;
  // Edge e of direction Dir (0: a vertical edge, 1: a horizontal one).
  auto filter_edge = [&]<int Dir>(int e) __attribute__((always_inline)) {
    const uint8_t* bs = rec + 16 * Dir + 4 * e;
    uint32_t word;
    std::memcpy(&word, bs, 4);
    const bool strong = word == 0x04040404u;
    EdgeParams* p = &inner;
    const int qp_p = e == 0 ? qp[Dir ? -mb_width_ : -1] : qp_q;
    if (qp_p != qp_q) {
      LumaParamsFor(qp_p, qp_q, off_a, off_b, &outer);
      p = &outer;
    } else if (!inner_set) {
      LumaParamsFor(qp_q, qp_q, off_a, off_b, &inner);
      inner_set = true;
    }
    uint8_t* pix = ly + 4 * e * (Dir ? ys : 1);
    if (p->alpha && p->beta) {
      if (strong) {
        (Dir ? deblock_luma_h_strong : deblock_luma_v_strong)(pix, ys, p->alpha, p->beta);
      } else {
        const uint8_t tc0[4] = {p->tc0[bs[0]], p->tc0[bs[1]], p->tc0[bs[2]], p->tc0[bs[3]]};
        (Dir ? deblock_luma_h_normal : deblock_luma_v_normal)(pix, ys, p->alpha, p->beta, tc0);
      }
    }
    if (e & 1) return;
    if (!p->c_set) ChromaParamsFor(off_a, off_b, off_c, c_planes, p);
    const int at = 2 * e * (Dir ? cs : 1);
    uint8_t* cb = lu + at;
    uint8_t* cr = lv + at;
    if (c_planes == 1) {
      if (!p->c_alpha[0] || !p->c_beta[0]) return;
      if (strong) {
        (Dir ? deblock_chroma_h_strong : deblock_chroma_v_strong)(cb, cr, cs, p->c_alpha[0], p->c_beta[0]);
      } else {
        const uint8_t* t = p->c_tc0[0];
        const uint8_t ctc[4] = {t[bs[0]], t[bs[1]], t[bs[2]], t[bs[3]]};
        (Dir ? deblock_chroma_h_normal : deblock_chroma_v_normal)(cb, cr, cs, p->c_alpha[0], p->c_beta[0], ctc);
      }
      return;
    }
    // Cb and Cr with different QP offsets: one plane at a time.
    const int step = Dir ? cs : 1, line = Dir ? 1 : cs;
    for (int c = 0; c < 2; ++c) {
      if (!p->c_alpha[c] || !p->c_beta[c]) continue;
      if (strong) {
        ChromaPlane4(c ? cr : cb, step, line, p->c_alpha[c], p->c_beta[c]);
      } else {
        const uint8_t* t = p->c_tc0[c];
        const uint8_t ctc[4] = {t[bs[0]], t[bs[1]], t[bs[2]], t[bs[3]]};
        ChromaPlane(c ? cr : cb, step, line, p->c_alpha[c], p->c_beta[c], ctc);
      }
    }
  };
  // The vertical edges (bits 0, 4, 8, 12) left to right, then the horizontal ones top down.
  for (uint32_t v = edges & 0xFFFFu; v != 0; v &= v - 1) filter_edge.template operator()<0>(__builtin_ctz(v) >> 2);
  for (uint32_t h = edges >> 16; h != 0; h &= h - 1) filter_edge.template operator()<1>(__builtin_ctz(h) >> 2);
}

void hvqCDeblock::FilterMb(uint8_t* ly, uint8_t* lu, uint8_t* lv, const uint8_t* qp, int pos) {
  if (idc_[pos] == 1) return;
  const uint32_t edges = EdgesOf(strengths_ + static_cast<size_t>(pos) * 32);
  if (edges != 0) FilterMbEdges(ly, lu, lv, qp, pos, edges);
}

void hvqCDeblock::FilterMbRow(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* qp, int first) {
  // The row touches 19 luma and twice 11 chroma lines at once, more streams than the hardware
  // follows: the cache lines of the next four macroblocks after these four are fetched ahead
  // (luma), and those of the eight after these eight (chroma), when they have an edge to filter.
  // Most macroblocks of a P picture have none: the records of eight macroblocks are tested at
  // once, without branches, and only the macroblocks with an edge are visited.
  const int ys = luma_stride_, cs = chroma_stride_, w = mb_width_;
  const uint8_t* const recs = strengths_ + static_cast<size_t>(first) * 32;
  uint32_t mbs = MbsWithEdges(recs, std::min(8, w));
  for (int g = 0; g < w; g += 8) {
    const uint32_t next = g + 8 < w ? MbsWithEdges(recs + static_cast<size_t>(g + 8) * 32, std::min(8, w - g - 8)) : 0;
    if ((mbs & 0xF0) != 0) {
      const uint8_t* ahead = y + 16 * (g + 4);
      for (int line = -3; line < 16; ++line) __builtin_prefetch(ahead + line * ys, 1);
    }
    if (next != 0) {
      for (const uint8_t* plane : {u, v}) {
        const uint8_t* ahead = plane + 8 * (g + 8);
        for (int line = -3; line < 8; ++line) __builtin_prefetch(ahead + line * cs, 1);
      }
    }
    for (uint32_t half = 0; half < 2; ++half) {
      uint32_t todo = (mbs >> (4 * half)) & 0xF;
      while (todo != 0) {
        const int i = g + 4 * static_cast<int>(half) + __builtin_ctz(todo);
        todo &= todo - 1;
        const int pos = first + i;
        if (idc_[pos] == 1) continue;
        FilterMbEdges(y + 16 * i, u + 8 * i, v + 8 * i, qp + i, pos, EdgesOf(recs + static_cast<size_t>(i) * 32));
      }
      if (half == 0 && (next & 0xF) != 0) {
        const uint8_t* ahead = y + 16 * (g + 8);
        for (int line = -3; line < 16; ++line) __builtin_prefetch(ahead + line * ys, 1);
      }
    }
    mbs = next;
  }
}

void hvqCDeblock::FilterRows(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* qp, int count) {
  for (int r = 0; r < count; ++r) {
    FilterMbRow(y, u, v, qp, r * mb_width_);
    y += 16 * luma_stride_;
    u += 8 * chroma_stride_;
    v += 8 * chroma_stride_;
    qp += mb_width_;
  }
}

void hvqCDeblock::SetRowJobs(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* qp, int rows) {
  job_y_ = y;
  job_u_ = u;
  job_v_ = v;
  job_qp_ = qp;
  job_rows_ = std::min(rows, mb_width_ > 0 ? capacity_ / mb_width_ : 0);
  for (int r = 0; r < job_rows_; ++r) progress_[r].store(-1, std::memory_order_relaxed);
}

hvq::Result hvqCDeblock::Run(int arg) {
  if (!job_y_ || !job_u_ || !job_v_ || !job_qp_ || arg < 0 || arg >= job_rows_) return kNullJob;
  const int r = arg, w = mb_width_, chunk = ChunkFor(w);
  uint8_t* y = job_y_ + static_cast<size_t>(r) * 16 * luma_stride_;
  uint8_t* u = job_u_ + static_cast<size_t>(r) * 8 * chroma_stride_;
  uint8_t* v = job_v_ + static_cast<size_t>(r) * 8 * chroma_stride_;
  const uint8_t* qp = job_qp_ + static_cast<size_t>(r) * w;
  for (int i = 0; i < w; ++i) {
    // Filtering this row changes the bottom lines of the row above, whose next macroblock's
    // left edge reads them: wait until the row above is past this chunk.
    if (i % chunk == 0 && r > 0) {
      const int need = std::min(w, i + chunk);
      while (progress_[r - 1].load(std::memory_order_acquire) < need) {
        if (stop_.load(std::memory_order_acquire)) return kStopped;
        std::this_thread::yield();
      }
    }
    FilterMb(y + 16 * i, u + 8 * i, v + 8 * i, qp + i, r * w + i);
    progress_[r].store(i, std::memory_order_release);
  }
  progress_[r].store(w, std::memory_order_release);
  return 0;
}

void hvqCDeblock::StartLoopRows(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* qp, int rows,
                                const hvqStrengthInputs& in) {
  loop_in_ = in;
  loop_y_ = y;
  loop_u_ = u;
  loop_v_ = v;
  loop_qp_ = qp;
  loop_rows_ = std::min(rows, mb_width_ > 0 ? capacity_ / mb_width_ : 0);
  loop_filtered_ = 0;
  loop_complete_ = 0;
  loop_live_ = false;
  border_width_ = border_height_ = border_lines_ = 0;
  border_done_ = false;
}

void hvqCDeblock::SetLoopBorders(int width, int height) {
  const bool on = loop_y_ && width > 0 && height > 0;
  border_width_ = on ? width : 0;
  border_height_ = on ? height : 0;
  border_lines_ = 0;
  border_done_ = false;
}

void hvqCDeblock::ExtendLoopSides(int luma_end) {
  const int end = std::min(luma_end, border_height_);
  if (end <= border_lines_) return;
  side_border_[0](loop_y_, border_width_, border_lines_, end, luma_stride_, 32);
  for (uint8_t* plane : {loop_u_, loop_v_}) {
    side_border_[1](plane, border_width_ / 2, border_lines_ / 2, end / 2, chroma_stride_, 16);
  }
  border_lines_ = end;
}

bool hvqCDeblock::RowComplete(int row) const {
  const int32_t* id = loop_in_.planes->slice_id + static_cast<size_t>(row) * mb_width_;
  // A slice is one raster run: a row that begins and ends in the same slice lies in it whole.
  if (id[0] != 0 && id[0] == id[mb_width_ - 1]) return true;
  for (int i = 0; i < mb_width_; ++i) {
    if (id[i] == 0) return false;
  }
  return true;
}

hvq::Result hvqCDeblock::FilterReadyRows(bool all) {
  if (!loop_y_ || !loop_in_.planes) return 0;
  const int w = mb_width_;
  if (all) loop_complete_ = loop_rows_;
  while (loop_complete_ < loop_rows_ && RowComplete(loop_complete_)) ++loop_complete_;
  // The last decoded row waits for the row below it (the picture's last row for the end).
  const int ready = all ? loop_rows_ : loop_complete_ - 1;
  for (; loop_filtered_ < ready; ++loop_filtered_) {
    const int r = loop_filtered_, first = r * w;
    const int32_t* id = loop_in_.planes->slice_id + first;
    // From the first macroblock of the row above (of this row for the first) to the last of
    // this row in one slice (a raster run): no edge of the row faces another slice.
    const bool one_slice = id[w - 1] != 0 && id[w - 1] == (r > 0 ? id[-w] : id[0]);
    for (int i = 0; i < w && !one_slice; ++i) {
      if ((i > 0 && id[i - 1] != id[i]) || (r > 0 && id[i - w] != id[i])) {
        const hvq::Result res = CalcEdgeStrengthRow(first + i, loop_in_, 1);
        if (hvq::Failed(res)) return res;
      }
    }
    FilterMbRow(loop_y_ + static_cast<size_t>(r) * 16 * luma_stride_, loop_u_ + static_cast<size_t>(r) * 8 * chroma_stride_,
                loop_v_ + static_cast<size_t>(r) * 8 * chroma_stride_, loop_qp_ + first, first);
    // The top edges of the row below change at most its three luma lines and one chroma line
    // above it (and read four and two): the lines above those are final.
    if (border_width_ > 0) ExtendLoopSides(16 * r + 12);
  }
  if (all && border_width_ > 0 && !border_done_) {
    ExtendLoopSides(border_height_);
    top_bottom_border_[0](loop_y_, border_width_, border_height_, luma_stride_, 32, 32);
    for (uint8_t* plane : {loop_u_, loop_v_}) {
      top_bottom_border_[1](plane, border_width_ / 2, border_height_ / 2, chroma_stride_, 16, 16);
    }
    border_done_ = true;
  }
  return 0;
}

// ---------------------------------------------------------------- boundary strengths

// Inlined into both callers: the strength step of every macroblock runs it twice.
inline __attribute__((always_inline)) void hvqCDeblock::MbEdgeStrength(const hvqStrengthInputs& in, int mb, int np,
                                                                         int dir, uint8_t* out) const {
  const hvqMbInfoPlanes& planes = *in.planes;
  const uint8_t tq = planes.mb_type[mb], tp = planes.mb_type[np];
  if (IsIntraMb(tq) || IsIntraMb(tp)) {
    std::memset(out, 4, 4);
    return;
  }
  // Two macroblocks of one motion each (one vector, one reference) and no coefficients: the
  // four segments share one strength, 1 where the references or the vectors differ.
  const uint32_t cq = in.coded[mb], cp = in.coded[np];
  if ((cq | cp) == 0 && (tq == MB_P_SKIP || tq == MB_P_16x16) && (tp == MB_P_SKIP || tp == MB_P_16x16)) {
    const hvqMv a = planes.mv[np][0], b = planes.mv[mb][0];
    const bool differ = in.ref_pic[np * 4] != in.ref_pic[mb * 4] || std::abs(a.x - b.x) >= 4 || std::abs(a.y - b.y) >= 4;
    std::memset(out, differ ? 1 : 0, 4);
    return;
  }
  (dir ? deblock_bs_top_edge : deblock_bs_left_edge)(out, cq, cp, planes.mv[mb], planes.mv[np], in.ref_pic + mb * 4,
                                                     in.ref_pic + np * 4);
}

void hvqCDeblock::CalcMbStrength(int mb, int mb_y, const hvqStrengthInputs& in, int transform_8x8, int mb_x,
                                 int first_mb) {
  uint8_t* rec = strength(mb);
  std::memset(rec, 0, 32);
  if (idc_[mb] == 1) return;
  const hvqMbInfoPlanes& planes = *in.planes;
  const uint8_t type = planes.mb_type[mb];
  if (mb_x > 0 && mb - 1 >= first_mb) MbEdgeStrength(in, mb, mb - 1, 0, rec);
  if (mb_y > 0 && mb - mb_width_ >= first_mb) MbEdgeStrength(in, mb, mb - mb_width_, 1, rec + 16);
  const uint32_t coded = in.coded[mb];
  if (IsIntraMb(type)) {
    for (int dir = 0; dir < 2; ++dir) std::memset(rec + dir * 16 + 4, 3, 12);
  } else if (type == MB_P_16x16) {
    if (coded != 0) deblock_bs_nnz(rec, coded);  // one motion vector and reference
  } else if (type != MB_P_SKIP) {                // P_Skip: no coefficients, one vector
    deblock_bs_inter(rec, coded, planes.mv[mb], in.ref_pic + mb * 4);
  }
  if (transform_8x8) {
    for (int dir = 0; dir < 2; ++dir) {
      std::memset(rec + dir * 16 + 4, 0, 4);
      std::memset(rec + dir * 16 + 12, 0, 4);
    }
  }
}

hvq::Result hvqCDeblock::CalcEdgeStrengthRow(int first, const hvqStrengthInputs& in, int count) {
  if (first < 0 || count < 0 || first + count > capacity_ || mb_width_ <= 0) return kOutOfRange;
  const hvqMbInfoPlanes& planes = *in.planes;
  for (int mb = first; mb < first + count; ++mb) {
    if (planes.slice_id[mb] == 0 || idc_[mb] != 0) continue;
    uint8_t* rec = strength(mb);
    const int mx = mb % mb_width_, my = mb / mb_width_;
    if (mb == first && mx > 0 && planes.slice_id[mb - 1] != 0) MbEdgeStrength(in, mb, mb - 1, 0, rec);
    if (my > 0 && planes.slice_id[mb - mb_width_] != 0) MbEdgeStrength(in, mb, mb - mb_width_, 1, rec + 16);
  }
  return 0;
}

}  // namespace ns_avc
