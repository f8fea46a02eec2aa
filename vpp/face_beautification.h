// ns_vpp::hvqCFaceBeautification - method 15: smooths skin in camera pictures. Luma is halved,
// smoothed at half resolution by edge-aware recursive filters (forwards and backwards along
// rows, then along columns, guided by the half picture itself: they smooth across small changes
// and towards darker samples and stop at strong brightening edges), enlarged again and blended
// with the source by a weight that falls with the difference, plus a light sharpening term.
// Chroma is copied. The filter strengths follow from the picture size.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "codec/util/thread_pool.h"
#include "vpp/algo_base.h"
#include "vpp/dcc.h"

namespace ns_vpp {

// (source, source stride, target, target stride, width groups, row groups): the 2:1 reduction.
using FaceDownscaleFn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst,
                                 int dst_stride, int width, int rows);
// (half picture, its stride, transposed copy, its stride, A, B, their pitch, width, rows):
// T[x][y] = G[y][x]; A[x][y] = B[x][y] = G[y][x] << 7.
using FaceTransposeWidenFn = void (*)(const uint8_t* g, int g_stride, uint8_t* t, int t_stride,
                                      int16_t* a, int16_t* b, int ab_pitch, int width, int rows);
// (plane, pitch, guide, guide pitch, samples a line, lines, first, second, backward): the
// recursion runs from line to line (from the last line back with `backward`), each line
// pulled towards the one filtered before it.
using FaceRecursiveFn = void (*)(int16_t* v, int v_pitch, const uint8_t* g, int g_pitch,
                                 int length, int lines, int first, int second, int backward);
// The same reading `in` and writing `out` (the starting line copied).
using FaceRecursiveCopyFn = void (*)(int16_t* out, int out_pitch, const int16_t* in,
                                     int in_pitch, const uint8_t* g, int g_pitch, int length,
                                     int lines, int first, int second, int backward);
// (result, its pitch, A, B, their pitch, samples a line, lines): R[j][i] = (A[i][j] + B[i][j] +
// 1) >> 1, turned back to the picture orientation.
using FaceAverageTransposeFn = void (*)(int16_t* r, int r_pitch, const int16_t* a,
                                        const int16_t* b, int ab_pitch, int length, int lines);
// (half picture, stride, A, B, pitch, width, rows): min(255, (A + B + 128) >> 8).
using FaceCombineFn = void (*)(uint8_t* g, int g_stride, const int16_t* a, const int16_t* b,
                               int ab_pitch, int width, int rows);
// (target, stride, source, stride, smoothed, stride, width, rows, blend table of three
// (base, slope) pairs, sharpening gain): every sample of the rectangle; reads the source's four
// neighbours around it.
using FaceBlendFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
                             const uint8_t* smooth, int smooth_stride, int width, int rows,
                             const int16_t* table, int gain);

void TransposeWiden(const uint8_t* g, int g_stride, uint8_t* t, int t_stride, int16_t* a,
                    int16_t* b, int ab_pitch, int width, int rows);
void RecursiveSmooth(int16_t* v, int v_pitch, const uint8_t* g, int g_pitch, int length,
                     int lines, int first, int second, int backward);
void RecursiveSmoothCopy(int16_t* out, int out_pitch, const int16_t* in, int in_pitch,
                         const uint8_t* g, int g_pitch, int length, int lines, int first,
                         int second, int backward);
void AverageTranspose16(int16_t* r, int r_pitch, const int16_t* a, const int16_t* b,
                        int ab_pitch, int length, int lines);
void AverageTo8(uint8_t* g, int g_stride, const int16_t* a, const int16_t* b, int ab_pitch,
                int width, int rows);
void BlendDetail(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
                 const uint8_t* smooth, int smooth_stride, int width, int rows,
                 const int16_t* table, int gain);

struct FaceKernels {
  FaceDownscaleFn Downscale2to1 = nullptr;
  Upscale2xFn Upsample2x = nullptr;
  FaceTransposeWidenFn TransposeWiden = nullptr;
  FaceRecursiveFn RecursiveSmooth = nullptr;
  FaceRecursiveCopyFn RecursiveSmoothCopy = nullptr;
  FaceAverageTransposeFn AverageTranspose16 = nullptr;
  FaceCombineFn AverageTo8 = nullptr;
  FaceBlendFn BlendDetail = nullptr;
};
// The optimised sets by flag bit: 0x2 (SSE2), 0x10 (SSE4.1), 0x80 (AVX2); null entries keep the
// earlier routine.
void InstallFaceKernels(const FaceKernels* sse2, const FaceKernels* sse41,
                        const FaceKernels* avx2);

// The strengths of a region size.
struct FaceParams {
  int16_t row_pair[2];
  int16_t column_pair[2];
  int16_t blend[6];  // (base, slope) for differences below 16, below 32, from 32 on
};
FaceParams ComputeFaceParams(int width, int height);

class hvqCFaceBeautification : public hvqIVppAlgoBase, public ns_util::hvqIThreadRoutine {
 public:
  static hvqCFaceBeautification* Create(uint32_t cpu_flags);
  ~hvqCFaceBeautification() override = default;

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  // 0x70001: the engine's worker-thread manager.
  hvq::Result SetParam(int type, void* value) override;
  hvq::Result Run(int job) override;

  struct Job {
    const uint8_t* src = nullptr;  // luma at the region origin
    int src_stride = 0;
    uint8_t* dst = nullptr;
    int dst_stride = 0;
    int begin = 0, end = 0;  // half-resolution rows (round 1) or columns (rounds 2 and 3)
    int round = 0;
    int band = 0;
  };

  const FaceKernels& kernels() const { return kernels_; }
  const FaceParams& params() const { return params_; }
  int thread_count() const { return thread_count_; }

 private:
  explicit hvqCFaceBeautification(uint32_t cpu_flags);
  hvq::Result MakeBuffers(int w, int h);
  void RowRound(const Job& j);     // halve, transpose, row passes, average back
  void ColumnRound(const Job& j);  // column passes, combine
  void BlendRound(const Job& j);   // enlarge, blend

  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };
  using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

  FaceKernels kernels_;
  Buffer half_, transposed_, a_, b_, result_, enlarged_;
  int64_t made_for_ = 0;  // height x width x 3 / 2 of the buffers
  const int16_t gain_ = 18;
  FaceParams params_{};
  int param_w_ = 0, param_h_ = 0;
  int w_ = 0, h_ = 0;  // region size of the current call
  ns_util::hvqCThreadMgrWrapper wrapper_;
  int32_t thread_count_ = 1;
  int32_t thread_switch_ = 1;
  Job jobs_[8];
};

}  // namespace ns_vpp
