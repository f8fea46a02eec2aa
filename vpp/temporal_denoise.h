// ns_vpp::hvqCTemporalDenoise - method 20 ("temporal_denoise"): averages each 4:2:0 camera
// picture with up to four earlier ones where their smoothed samples stay within per-block
// thresholds. The object watches the stream (sparse block differences, one picture in five),
// decides picture by picture whether it is noisy enough (Analyse, the option slot, reached
// through the engine's SetOption with id 20), follows a load governor (SetParam type 3) and
// keeps a ring of five padded input frames and five smoothed frames.
#pragma once

#include <cstdint>

#include "codec/util/thread_pool.h"
#include "vpp/algo_base.h"

namespace ns_vpp {

// (a, a stride, b, b stride): the sum of absolute differences of a 16x16 block >> 4, of an 8x8
// block >> 2.
using DenoiseSadFn = int (*)(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride);
int BlockSad16x16(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride);
int BlockSad8x8(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride);

// (source, target, temporary row of width + 5 entries, width, rows, stride): the 5x5 box mean
// (sum * 2621 >> 16) with running column sums; reads two rows and columns around the area.
using BoxBlurFn = void (*)(const uint8_t* src, uint8_t* dst, int16_t* tmp, int width, int rows,
                           int stride);
void BoxMean5x5(const uint8_t* src, uint8_t* dst, int16_t* tmp, int width, int rows,
                int stride);

// The arguments of the temporal average of one band.
struct TemporalAverageArgs {
  const uint8_t* in[5][3] = {};      // input frames 0-4 (luma, first, second chroma)
  const uint8_t* smooth[5][3] = {};  // smoothed frames 0-4
  int stride = 0;                    // padded luma stride (chroma: half of it)
  // Threshold maps (one entry per 16x16 luma or 8x8 chroma block) at the band's first block row.
  const uint8_t* thr_y = nullptr;
  const uint8_t* thr_u = nullptr;
  const uint8_t* thr_v = nullptr;
  int thr_stride = 0;  // threshold entries per row of blocks
  uint8_t* out_y = nullptr;
  uint8_t* out_u = nullptr;
  uint8_t* out_v = nullptr;
  int out_y_stride = 0;
  int out_u_stride = 0;
  int out_v_stride = 0;
  int width = 0;  // luma columns, a multiple of 16
  int rows = 0;   // luma rows, even
  const int32_t* div = nullptr;  // DivTable: floor(65536 / w) at index w for w = 4..14

  // Plane p (0 luma, 1 and 2 the chroma planes) of the thresholds and of the destination.
  const uint8_t*& thr(int p) { return p == 0 ? thr_y : (p == 1 ? thr_u : thr_v); }
  uint8_t*& out(int p) { return p == 0 ? out_y : (p == 1 ? out_u : out_v); }
  uint8_t* out(int p) const { return p == 0 ? out_y : (p == 1 ? out_u : out_v); }
  int& out_stride(int p) { return p == 0 ? out_y_stride : (p == 1 ? out_u_stride : out_v_stride); }
};
using TemporalAverageFn = void (*)(const TemporalAverageArgs& a);
void TemporalBlend(const TemporalAverageArgs& a);

// The four-slot table.
struct TemporalDenoiseKernels {
  DenoiseSadFn BlockSad16x16 = nullptr;
  DenoiseSadFn BlockSad8x8 = nullptr;
  BoxBlurFn BoxMean5x5 = nullptr;
  TemporalAverageFn TemporalBlend = nullptr;
};
// The optimised sets (SSE2 by flag 0x2, then AVX2 by 0x80); null entries keep what is there.
// Installed once at start-up, before any object is made.
void InstallTemporalDenoiseKernels(const TemporalDenoiseKernels* sse2,
                                   const TemporalDenoiseKernels* avx2);

// The division table: entry n = floor(65536 / n) for n = 4..14, 0 for n = 0..3.
extern const int32_t DivTable[15];
extern const uint8_t kTdThreshold[13];

// One per 16x16 luma block in each of the three plane arrays.
struct TdBlockRecord {
  int32_t x = 0;
  int32_t y = 0;
  int32_t position = 0;  // x + padded stride of the plane * y
  uint8_t ring[33] = {};
  uint8_t histogram[256] = {};  // of the last 32 values
  uint8_t large_count = 0;      // values of 240 or more among the last 32
  int32_t sum = 0;
  int32_t average = 0;
  int32_t middle = 0;
};

// SetParam type 3.
struct TdLoadParam {
  int32_t unused = 0;
  int32_t load = 0;
  uint8_t reset = 0;
};

class hvqCTemporalDenoise : public hvqIVppAlgoBase, public ns_util::hvqIThreadRoutine {
 public:
  // hvqCTemporalDenoiseX86 when the flag word's bits 0xf0000 are exactly 0x10000.
  static hvqCTemporalDenoise* Create(uint32_t cpu_flags);
  ~hvqCTemporalDenoise() override;

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  hvq::Result SetParam(int type, void* value) override;
  // The option slot: Analyse (type 0, picture, int32_t** out).
  hvq::Result Option(int type, void* value, void* extra) override;
  hvq::Result Run(int job) override;

  // Writes **out: 1 when the picture should be denoised, 2 when not.
  hvq::Result Analyse(int type, const hvqVppPicture* picture, int32_t** out);

  hvq::Result EnsureBuffers(int w, int h);
  void LoadFrame(const hvqVppPicture* s, int r0, int r1);
  void BlockStats(const hvqVppPicture* s, int r0, int r1);
  void EstimateNoise();
  void UpdateActivity();
  void SmoothNoiseMaps(int r0, int r1);
  void BlurFrame(int t, int r0, int r1);
  void TemporalAverage(hvqVppPicture* d, int r0, int r1);
  void CopyRows(int r1, int r0, const hvqVppPicture* s, hvqVppPicture* d);
  // Stores a (0 repeats the value at the previous position) at the ring position and updates
  // the record; returns the block's noise value.
  static int UpdateRecord(TdBlockRecord* rec, int value, int ring_pos, int next_pos,
                          int prev_pos);

  struct Job {
    const hvqVppPicture* src = nullptr;
    hvqVppPicture* dst = nullptr;
    int32_t first_row = 0;
    int32_t end_row = 0;
    int32_t kind = 0;
    int32_t thread_index = 0;
  };

  // Read-outs for tests and the benchmark.
  int fast_cpu() const { return fast_cpu_; }
  int analysed() const { return analysed_; }
  int load_enable() const { return load_enable_; }
  int active() const { return active_; }
  int thread_count() const { return thread_count_; }
  uint64_t picture_counter() const { return picture_counter_; }
  uint64_t on_run() const { return on_run_; }
  uint64_t active_run() const { return active_run_; }
  int noise_threshold() const { return noise_threshold_; }
  int high_mark() const { return high_mark_; }
  int low_mark() const { return low_mark_; }
  int noise_level() const { return noise_level_; }
  int width() const { return w_; }
  int height() const { return h_; }
  int blocks_per_row() const { return bpr_; }
  int block_rows() const { return block_rows_; }
  const Job& job(int i) const { return jobs_[i]; }
  const TdBlockRecord* records(int plane) const { return records_[plane]; }
  const uint8_t* noise_map(int plane) const { return noise_[plane]; }
  const uint8_t* threshold_map(int plane) const { return thresh_[plane]; }
  const TemporalDenoiseKernels& kernels() const { return kernels_; }
  // Origin of plane p of input frame k (0 current).
  const uint8_t* input_origin(int k, int p) const { return Origin(in_[k], p); }

 protected:
  explicit hvqCTemporalDenoise(uint32_t cpu_flags);
  void ClassifyCpu();
  void FreeBuffers();
  uint8_t* Origin(uint8_t* frame, int p) const;
  hvq::Result RunBands(int kind, const hvqVppPicture* s, hvqVppPicture* d, hvq::Result no_pool);
  void FilterBand(int t, const hvqVppPicture* s, hvqVppPicture* d, int r0, int r1);

  int32_t fast_cpu_ = 0;
  int32_t analysed_ = 0;
  int32_t enable_ = 1;
  int32_t load_enable_ = 1;
  int32_t noise_adaptation_ = 1;
  int32_t history_advanced_ = 0;
  int32_t active_ = 0;
  int32_t thread_count_ = 1;
  int32_t thread_switch_ = 1;
  ns_util::hvqCThreadMgrWrapper wrapper_;
  Job jobs_[ns_util::hvqCThreadMgr::kMaxWorkers];
  uint64_t picture_counter_ = 0;
  uint64_t on_run_ = 0;
  uint64_t quiet_ = 0;
  uint64_t noisy_ = 0;
  uint64_t low_load_ = 0;
  uint64_t high_load_ = 0;
  uint64_t active_run_ = 0;
  int32_t noise_threshold_ = 5;
  int32_t high_mark_ = 65;
  int32_t low_mark_ = 50;
  // Geometry of the current pictures.
  int32_t w_ = 0, h_ = 0, wa_ = 0, ha_ = 0;
  int32_t stride_ = 0, padded_h_ = 0;  // luma; chroma halves both
  // What the buffers were made for: each buffer is sized by its own measure (frames by the
  // padded area, the row buffer by the stride, the per-block maps by the block count), so a
  // picture is served from them only when it fits every one.
  int64_t capacity_ = 0;
  int32_t stride_capacity_ = 0;
  int32_t block_capacity_ = 0;
  int32_t bpr_ = 0, block_rows_ = 0, block_count_ = 0;
  int32_t chroma_aw_ = 0, chroma_ah_ = 0;
  uint8_t* in_[5] = {};
  uint8_t* smooth_[5] = {};
  TdBlockRecord* records_[3] = {};
  int32_t ring_pos_ = 0, next_ring_pos_ = 1, prev_ring_pos_ = 32;
  uint8_t* noise_[3] = {};
  uint8_t* thresh_[3] = {};
  int16_t* tmp_rows_ = nullptr;  // eight rows of stride_ entries
  int32_t noise_level_ = 0;
  int32_t noise_avg_[3] = {};
  TemporalDenoiseKernels kernels_;
  // The answer of the analysis in use (2 until a picture is analysed).
  int32_t answer_ = 2;
};

class hvqCTemporalDenoiseX86 : public hvqCTemporalDenoise {
 public:
  explicit hvqCTemporalDenoiseX86(uint32_t cpu_flags);
};

}  // namespace ns_vpp
