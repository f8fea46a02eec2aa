#include "codec/avc/deblock.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "codec/avc/dec_kernels.h"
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

inline int Clip3(int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); }

// Macroblocks a row job filters before it looks at the row above again, by picture width.
int ChunkFor(int mb_width) {
  const int w = mb_width * 16;
  if (w < 640) return 1;
  if (w <= 1280) return 4;
  if (w <= 2560) return 8;
  return 16;
}

}  // namespace

int ChromaQpOf(int qp, int offset) { return kChromaQp[Clip3(0, 51, qp + offset)]; }

hvqCDeblock* hvqCDeblock::Create(ns_util::hvqCThreadMgrWrapper* threads) {
  return new (std::nothrow) hvqCDeblock(threads);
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

void hvqCDeblock::FillSettings(int pos, int count, uint8_t idc, uint8_t offset_a, uint8_t offset_b) {
  std::memset(idc_ + pos, idc, static_cast<size_t>(count));
  std::memset(offset_a_ + pos, offset_a, static_cast<size_t>(count));
  std::memset(offset_b_ + pos, offset_b, static_cast<size_t>(count));
}

void hvqCDeblock::FillChromaOffsets(int pos, int count, uint8_t cb, uint8_t cr) {
  for (int i = pos; i < pos + count; ++i) {
    chroma_offset_[2 * i] = cb;
    chroma_offset_[2 * i + 1] = cr;
  }
}

void hvqCDeblock::FilterMb(uint8_t* ly, uint8_t* lu, uint8_t* lv, const uint8_t* qp, int pos) {
  if (idc_[pos] == 1) return;
  const hvqDecKernels& k = DecKernels();
  const int ys = luma_stride_, cs = chroma_stride_;
  const int off_a = offset_a_[pos] - 12, off_b = offset_b_[pos] - 12;
  const uint8_t* rec = strengths_ + static_cast<size_t>(pos) * 32;
  const int qp_q = qp[0];
  for (int dir = 0; dir < 2; ++dir) {  // 0: vertical edges, 1: horizontal edges
    for (int e = 0; e < 4; ++e) {
      uint8_t bs[4];
      std::memcpy(bs, rec + dir * 16 + e * 4, 4);
      uint32_t word;
      std::memcpy(&word, bs, 4);
      if (word == 0) continue;
      const int qp_p = e == 0 ? (dir ? qp[-mb_width_] : qp[-1]) : qp_q;
      const int qav = (qp_p + qp_q + 1) >> 1;
      const int ia = Clip3(0, 51, qav + off_a), ib = Clip3(0, 51, qav + off_b);
      int8_t tc0[4];
      for (int i = 0; i < 4; ++i) tc0[i] = bs[i] ? kTc0[ia][std::min<int>(bs[i], 3) - 1] : 0;
      const int step = dir ? ys : 1, line = dir ? 1 : ys;
      uint8_t* pix = dir ? ly + 4 * e * ys : ly + 4 * e;
      if (kAlpha[ia] && kBeta[ib]) k.deblock_luma(pix, step, line, kAlpha[ia], kBeta[ib], bs, tc0);
      if (e & 1) continue;
      for (int c = 0; c < 2; ++c) {
        const int offset = chroma_offset_[2 * pos + c] - 12;
        const int cav = (ChromaQpOf(qp_p, offset) + ChromaQpOf(qp_q, offset) + 1) >> 1;
        const int ca = Clip3(0, 51, cav + off_a), cb = Clip3(0, 51, cav + off_b);
        if (!kAlpha[ca] || !kBeta[cb]) continue;
        int8_t ctc[4];
        for (int i = 0; i < 4; ++i) ctc[i] = bs[i] ? kTc0[ca][std::min<int>(bs[i], 3) - 1] : 0;
        uint8_t* base = c ? lv : lu;
        const int cstep = dir ? cs : 1, cline = dir ? 1 : cs;
        uint8_t* cpix = dir ? base + 2 * e * cs : base + 2 * e;
        k.deblock_chroma(cpix, cstep, cline, kAlpha[ca], kBeta[cb], bs, ctc);
      }
    }
  }
}

void hvqCDeblock::FilterMbRow(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* qp, int first) {
  for (int i = 0; i < mb_width_; ++i) FilterMb(y + 16 * i, u + 8 * i, v + 8 * i, qp + i, first + i);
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

}  // namespace ns_avc
