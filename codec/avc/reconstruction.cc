#include "codec/avc/reconstruction.h"

#include <cstring>
#include <new>

#include "codec/avc/x86/reconstruction_x86.h"
#include "codec/util/cpu.h"
#include "codec/util/memory.h"

namespace ns_avc {
namespace {

constexpr uint8_t kNorm4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                  {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
constexpr uint8_t kNorm8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                  {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                  {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
inline int Norm4(int m, int pos) {
  const int i = pos / 4, j = pos % 4;
  if (!(i & 1) && !(j & 1)) return kNorm4[m][0];
  if ((i & 1) && (j & 1)) return kNorm4[m][1];
  return kNorm4[m][2];
}
inline int Norm8(int m, int pos) {
  const int i = pos / 8, j = pos % 8;
  int k;
  if (i % 4 == 0 && j % 4 == 0) k = 0;
  else if ((i & 1) && (j & 1)) k = 1;
  else if (i % 4 == 2 && j % 4 == 2) k = 2;
  else if ((i % 4 == 0 && (j & 1)) || ((i & 1) && j % 4 == 0)) k = 3;
  else if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) k = 4;
  else k = 5;
  return kNorm8[m][k];
}

struct FlatTables {
  int32_t t4[52][16];
  int32_t t8[52][64];
  FlatTables() {
    for (int qp = 0; qp < 52; ++qp) {
      for (int p = 0; p < 16; ++p) t4[qp][p] = Norm4(qp % 6, p) << (qp / 6);
      for (int p = 0; p < 64; ++p) t8[qp][p] = Norm8(qp % 6, p) << (qp / 6);
    }
  }
};
const FlatTables& Flat() {
  static const FlatTables t;
  return t;
}

// Block index of the 4x4 block at raster position (row r, column c) of a macroblock.
constexpr uint8_t kBlockOfRaster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
// Which one-coefficient kernel: A when the scaled value shares a bit with the position's mask.
constexpr uint8_t kOneCoefMask[16] = {0, 1, 0, 1, 1, 3, 1, 3, 0, 1, 0, 1, 1, 3, 1, 3};

inline uint8_t Clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline int16_t Sat16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// ---- kernels

void AddDc(uint8_t* dst, int ds, const uint8_t* pred, int ps, int v) {
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) dst[y * ds + x] = Clip1(pred[y * ps + x] + v);
  }
}

void Idct4(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  int t[16];
  for (int i = 0; i < 4; ++i) {
    const int d0 = c[4 * i], d1 = c[4 * i + 1], d2 = c[4 * i + 2], d3 = c[4 * i + 3];
    const int e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, h = d1 + (d3 >> 1);
    t[4 * i] = e + h;
    t[4 * i + 1] = f + g;
    t[4 * i + 2] = f - g;
    t[4 * i + 3] = e - h;
  }
  for (int j = 0; j < 4; ++j) {
    const int d0 = t[j], d1 = t[4 + j], d2 = t[8 + j], d3 = t[12 + j];
    const int e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, h = d1 + (d3 >> 1);
    const int out[4] = {e + h, f + g, f - g, e - h};
    for (int i = 0; i < 4; ++i) dst[i * ds + j] = Clip1(pred[i * ps + j] + ((out[i] + 32) >> 6));
  }
}

void OneCoef(uint8_t* dst, int ds, const uint8_t* pred, int ps, int pos, int value) {
  int16_t c[16] = {};
  c[pos & 15] = static_cast<int16_t>(value);
  Idct4(dst, ds, pred, ps, c);
}

void Idct4Quad(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  for (int k = 0; k < 4; ++k) {
    const int off_d = (k >> 1) * 4 * ds + (k & 1) * 4, off_p = (k >> 1) * 4 * ps + (k & 1) * 4;
    Idct4(dst + off_d, ds, pred + off_p, ps, c + 16 * k);
  }
}

void AddDcQuadK(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int32_t* v) {
  for (int k = 0; k < 4; ++k) {
    AddDc(dst + (k >> 1) * 4 * ds + (k & 1) * 4, ds, pred + (k >> 1) * 4 * ps + (k & 1) * 4, ps, v[k]);
  }
}

void Idct8Line(const int* d, int* o) {
  const int a0 = d[0] + d[4], a4 = d[0] - d[4];
  const int a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
  const int b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
  const int a1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
  const int a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
  const int a5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
  const int a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  const int b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
  o[0] = b0 + b7;
  o[1] = b2 + b5;
  o[2] = b4 + b3;
  o[3] = b6 + b1;
  o[4] = b6 - b1;
  o[5] = b4 - b3;
  o[6] = b2 - b5;
  o[7] = b0 - b7;
}

void Idct8(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  int t[64];
  for (int i = 0; i < 8; ++i) {
    int d[8];
    for (int j = 0; j < 8; ++j) d[j] = c[8 * i + j];
    Idct8Line(d, t + 8 * i);
  }
  for (int j = 0; j < 8; ++j) {
    int d[8], o[8];
    for (int i = 0; i < 8; ++i) d[i] = t[8 * i + j];
    Idct8Line(d, o);
    for (int i = 0; i < 8; ++i) dst[i * ds + j] = Clip1(pred[i * ps + j] + ((o[i] + 32) >> 6));
  }
}

template <int N>
void ScaleMul(int16_t* c, const int32_t* t) {
  for (int i = 0; i < N; ++i) {
    if (c[i]) c[i] = Sat16(int64_t{c[i]} * t[i & 15]);
  }
}
void Scale8Flat(int16_t* c, const int32_t* t) {
  for (int i = 0; i < 64; ++i) {
    if (c[i]) c[i] = Sat16((int64_t{c[i]} * t[i] + 2) >> 2);
  }
}
template <int N>
void ScaleRound4(int16_t* c, const int32_t* t) {
  for (int i = 0; i < N; ++i) {
    if (c[i]) c[i] = Sat16((int64_t{c[i]} * t[i & 15] + 8) >> 4);
  }
}
void Scale8Round(int16_t* c, const int32_t* t) {
  for (int i = 0; i < 64; ++i) {
    if (c[i]) c[i] = Sat16((int64_t{c[i]} * t[i] + 32) >> 6);
  }
}

void LumaDcK(int16_t* out, const int16_t* in, int scale, int shift) {
  int f[16];
  for (int i = 0; i < 4; ++i) {
    const int a = in[4 * i], b = in[4 * i + 1], c = in[4 * i + 2], d = in[4 * i + 3];
    f[4 * i] = a + b + c + d;
    f[4 * i + 1] = a + b - c - d;
    f[4 * i + 2] = a - b - c + d;
    f[4 * i + 3] = a - b + c - d;
  }
  const int64_t round = shift > 0 ? int64_t{1} << (shift - 1) : 0;
  for (int j = 0; j < 4; ++j) {
    const int a = f[j], b = f[4 + j], c = f[8 + j], d = f[12 + j];
    const int g[4] = {a + b + c + d, a + b - c - d, a - b - c + d, a - b + c - d};
    for (int i = 0; i < 4; ++i) out[4 * i + j] = Sat16((int64_t{g[i]} * scale + round) >> shift);
  }
}

void ChromaDcK(int16_t* out, const int16_t* in, int scale, int shift) {
  const int f[4] = {in[0] + in[1] + in[2] + in[3], in[0] - in[1] + in[2] - in[3], in[0] + in[1] - in[2] - in[3],
                    in[0] - in[1] - in[2] + in[3]};
  for (int i = 0; i < 4; ++i) out[i] = Sat16((int64_t{f[i]} * scale) >> shift);
}

void Copy4(uint8_t* dst, int ds, const uint8_t* pred, int ps) {
  for (int y = 0; y < 4; ++y) std::memcpy(dst + y * ds, pred + y * ps, 4);
}

// ---- per-block path trampolines

void PathDc(hvqCReconstruction* r, uint8_t* d, int ds, const uint8_t* p, int ps, int qp, int dc_scaled) {
  r->DcOnly4x4(d, ds, p, ps, qp, dc_scaled);
}
void PathOne(hvqCReconstruction* r, uint8_t* d, int ds, const uint8_t* p, int ps, int qp, int) {
  r->OneCoef4x4(d, ds, p, ps, qp);
}
void PathFull(hvqCReconstruction* r, uint8_t* d, int ds, const uint8_t* p, int ps, int qp, int dc_scaled) {
  r->Full4x4(d, ds, p, ps, qp, dc_scaled);
}

inline int Off(int k, int stride) { return (k >> 1) * 4 * stride + (k & 1) * 4; }
inline int Off8(int q, int stride) { return (q >> 1) * 8 * stride + (q & 1) * 8; }

}  // namespace

// ---------------------------------------------------------------- the plain routines, by name

void recon_add_dc_4x4_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, int v) { AddDc(dst, ds, pred, ps, v); }
void recon_add_pattern_bias_4x4_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, int pos, int value) {
  OneCoef(dst, ds, pred, ps, pos, value);
}
void recon_add_pattern_4x4_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, int pos, int value) {
  OneCoef(dst, ds, pred, ps, pos, value);
}
void recon_idct4x4_add_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  Idct4(dst, ds, pred, ps, c);
}
void recon_idct4x4_add_quad_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  Idct4Quad(dst, ds, pred, ps, c);
}
void recon_add_dc_quad_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int32_t* v) {
  AddDcQuadK(dst, ds, pred, ps, v);
}
void recon_idct8x8_add_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  Idct8(dst, ds, pred, ps, c);
}
void dequant4x4_mul_c(int16_t* c, const int32_t* t) { ScaleMul<16>(c, t); }
void dequant4x4_mul_quad_c(int16_t* c, const int32_t* t) { ScaleMul<64>(c, t); }
void dequant8x8_round2_c(int16_t* c, const int32_t* t) { Scale8Flat(c, t); }
void dequant4x4_qm_round4_c(int16_t* c, const int32_t* t) { ScaleRound4<16>(c, t); }
void dequant4x4_qm_round4_quad_c(int16_t* c, const int32_t* t) { ScaleRound4<64>(c, t); }
void dequant8x8_qm_round6_c(int16_t* c, const int32_t* t) { Scale8Round(c, t); }
// The DC transforms round by the shift of their name; the callers pass that shift.
void dequant_dc4x4_round2_c(int16_t* out, const int16_t* in, int scale, int) { LumaDcK(out, in, scale, 2); }
void dequant_dc4x4_round6_c(int16_t* out, const int16_t* in, int scale, int) { LumaDcK(out, in, scale, 6); }
void dequant_dc2x2_shift1_c(int16_t* out, const int16_t* in, int scale, int) { ChromaDcK(out, in, scale, 1); }
void dequant_dc2x2_shift5_c(int16_t* out, const int16_t* in, int scale, int) { ChromaDcK(out, in, scale, 5); }

// ---------------------------------------------------------------- creation

void hvqCReconstruction::InstallPortable() {
  block_path[0] = PathDc;
  block_path[1] = PathOne;
  block_path[2] = PathFull;
  AddDc4x4 = recon_add_dc_4x4_c;
  AddOneCoefA = recon_add_pattern_bias_4x4_c;
  AddOneCoefB = recon_add_pattern_4x4_c;
  Idct4x4Add = recon_idct4x4_add_c;
  Idct4x4AddQuad = recon_idct4x4_add_quad_c;
  AddDcQuad = recon_add_dc_quad_c;
  Idct8x8Add = recon_idct8x8_add_c;
  Scale4x4 = dequant4x4_mul_c;
  Scale4x4Quad = dequant4x4_mul_quad_c;
  Scale8x8 = dequant8x8_round2_c;
  LumaDcLowQp = dequant_dc4x4_round2_c;
  LumaDcHighQp = dequant_dc4x4_round2_c;
  LumaDcOneCoefA = dequant_dc4x4_round2_c;
  LumaDcOneCoefB = dequant_dc4x4_round2_c;
  ChromaDcLowQp = dequant_dc2x2_shift1_c;
  ChromaDcHighQp = dequant_dc2x2_shift1_c;
}

// After the base table: the high-QP slots run the base table's multiplication kernels, as the
// base table finally chose them.
void hvqCReconstructionQm::InstallRangeKernels() {
  Scale4x4Low = dequant4x4_qm_round4_c;
  Scale4x4High = Scale4x4;
  Scale4x4QuadLow = dequant4x4_qm_round4_quad_c;
  Scale4x4QuadHigh = Scale4x4Quad;
  Scale8x8Low = dequant8x8_qm_round6_c;
  Scale8x8Mid = dequant8x8_qm_round6_c;
  Scale8x8High = dequant8x8_qm_round6_c;
  LumaDcLow = dequant_dc4x4_round6_c;
  ChromaDcLow = dequant_dc2x2_shift5_c;
}

hvq::Result hvqCReconstruction::Init(hvqCoefBlock* chroma_table, hvqCoefBlock* luma_table, void* alloc_context) {
  chroma_ = chroma_table;
  luma_ = luma_table;
  alloc_context_ = alloc_context;
  dc_out_ = static_cast<int16_t*>(ns_util::AlignedCalloc(16 * 2, 0, 0));
  scratch_ = static_cast<int16_t*>(ns_util::AlignedCalloc(32 * 2, 0, 0));
  (void)Flat();
  return dc_out_ && scratch_ ? 0 : kScratchAlloc;
}

hvqCReconstruction* hvqCReconstruction::Create(hvqCoefBlock* chroma_table, hvqCoefBlock* luma_table,
                                               void* alloc_context, uint32_t cpu_flags, bool use_qm) {
  hvqCReconstruction* r;
  hvqCReconstructionQm* qm = nullptr;
  if (use_qm) {
    qm = new (std::nothrow) hvqCReconstructionQm();
    r = qm;
  } else {
    r = new (std::nothrow) hvqCReconstruction();
  }
  if (!r) return nullptr;
  // The base table (plain, then SSE2, then AVX2 over it), then the scaling-matrix slots the
  // same way; their copies of base slots carry the base's final choice.
  r->InstallPortable();
#if HVQ_X86_KERNELS
  if (cpu_flags & ns_util::kCpuSse2) InstallReconstructionSse2(r);
  if (cpu_flags & ns_util::kCpuAvx2) InstallReconstructionAvx2(r);
#endif
  if (qm) {
    qm->InstallRangeKernels();
#if HVQ_X86_KERNELS
    if (cpu_flags & ns_util::kCpuSse2) InstallReconstructionQmSse2(qm);
    if (cpu_flags & ns_util::kCpuAvx2) InstallReconstructionQmAvx2(qm);
#endif
  }
  (void)cpu_flags;
  if (hvq::Failed(r->Init(chroma_table, luma_table, alloc_context))) {
    delete r;
    return nullptr;
  }
  return r;
}

hvqCReconstruction::~hvqCReconstruction() {
  ns_util::AlignedFree(dc_out_);
  ns_util::AlignedFree(scratch_);
}

hvqCReconstructionQm::~hvqCReconstructionQm() {
  ns_util::AlignedFree(tables4_);
  ns_util::AlignedFree(tables8_);
}

void hvqCReconstruction::SetScalingMatrices(hvq::Result* result, const uint8_t* const*, const uint8_t* const*) {
  if (result) *result = 0;
}

void hvqCReconstructionQm::SetScalingMatrices(hvq::Result* result, const uint8_t* const lists4x4[6],
                                              const uint8_t* const lists8x8[2]) {
  if (result) *result = 0;
  for (int l = 0; l < 6; ++l) {
    if (!lists4x4 || !lists4x4[l]) {
      if (result) *result = kQmNullList;
      return;
    }
  }
  uint8_t lists[sizeof(last_lists_)];
  for (int l = 0; l < 6; ++l) std::memcpy(lists + 16 * l, lists4x4[l], 16);
  for (int l = 0; l < 2; ++l) {
    if (lists8x8 && lists8x8[l]) std::memcpy(lists + 96 + 64 * l, lists8x8[l], 64);
    else std::memset(lists + 96 + 64 * l, 16, 64);
  }
  if (tables4_ && std::memcmp(lists, last_lists_, sizeof(lists)) == 0) return;
  if (!tables4_) {
    tables4_ = static_cast<int32_t*>(ns_util::AlignedMalloc(6 * 52 * 16 * 4, 0, 0));
    if (!tables4_) {
      if (result) *result = kQmAlloc1;
      return;
    }
    tables8_ = static_cast<int32_t*>(ns_util::AlignedMalloc(2 * 52 * 64 * 4, 0, 0));
    if (!tables8_) {
      ns_util::AlignedFree(tables4_);
      tables4_ = nullptr;
      if (result) *result = kQmAlloc2;
      return;
    }
  }
  std::memcpy(last_lists_, lists, sizeof(lists));
  for (int l = 0; l < 6; ++l) {
    for (int qp = 0; qp < 52; ++qp) {
      const int sh = qp / 6;
      for (int p = 0; p < 16; ++p) {
        const int ls = lists[16 * l + p] * Norm4(qp % 6, p);
        tables4_[(l * 52 + qp) * 16 + p] = qp < 24 ? ls << sh : ls << (sh - 4);
      }
    }
  }
  for (int l = 0; l < 2; ++l) {
    for (int qp = 0; qp < 52; ++qp) {
      for (int p = 0; p < 64; ++p) {
        tables8_[(l * 52 + qp) * 64 + p] = (lists[96 + 64 * l + p] * Norm8(qp % 6, p)) << (qp / 6);
      }
    }
  }
  cur4_ = tables4_;
  cur8_ = tables8_;
}

// ---------------------------------------------------------------- scale selection

const int32_t* hvqCReconstruction::Table4(int qp, ScaleFn* kernel, bool quad) const {
  *kernel = quad ? Scale4x4Quad : Scale4x4;
  return Flat().t4[qp];
}
const int32_t* hvqCReconstruction::Table8(int qp, ScaleFn* kernel) const {
  *kernel = Scale8x8;
  return Flat().t8[qp];
}
hvqCReconstruction::DcFn hvqCReconstruction::LumaDcKernel(int qp, int* scale, int* shift) const {
  *scale = Flat().t4[qp][0];
  *shift = 2;
  return qp <= 8 ? LumaDcLowQp : LumaDcHighQp;
}
hvqCReconstruction::DcFn hvqCReconstruction::ChromaDcKernel(int qpc, int* scale, int* shift) const {
  *scale = Flat().t4[qpc][0];
  *shift = 1;
  return qpc < 6 ? ChromaDcLowQp : ChromaDcHighQp;
}

void hvqCReconstructionQm::SelectLists(int list4, int list8) {
  if (!tables4_) return;
  if (list4 >= 0) cur4_ = tables4_ + list4 * 52 * 16;
  if (list8 >= 0) cur8_ = tables8_ + list8 * 52 * 64;
}
const int32_t* hvqCReconstructionQm::Table4(int qp, ScaleFn* kernel, bool quad) const {
  if (qp <= 23) *kernel = quad ? Scale4x4QuadLow : Scale4x4Low;
  else if (qp >= 48) *kernel = quad ? Scale4x4QuadHigh : Scale4x4High;
  else *kernel = quad ? Scale4x4Quad : Scale4x4;
  return cur4_ + qp * 16;
}
const int32_t* hvqCReconstructionQm::Table8(int qp, ScaleFn* kernel) const {
  *kernel = qp <= 17 ? Scale8x8Low : (qp <= 35 ? Scale8x8Mid : Scale8x8High);
  return cur8_ + qp * 64;
}
hvqCReconstruction::DcFn hvqCReconstructionQm::LumaDcKernel(int qp, int* scale, int* shift) const {
  *scale = cur4_[qp * 16];
  *shift = qp <= 23 ? 6 : 2;
  return qp <= 23 ? LumaDcLow : (qp <= 35 ? LumaDcLowQp : LumaDcHighQp);
}
hvqCReconstruction::DcFn hvqCReconstructionQm::ChromaDcKernel(int qpc, int* scale, int* shift) const {
  *scale = cur4_[qpc * 16];
  *shift = qpc <= 23 ? 5 : 1;
  return qpc <= 23 ? ChromaDcLow : (qpc <= 29 ? ChromaDcLowQp : ChromaDcHighQp);
}

// ---------------------------------------------------------------- block operations

void hvqCReconstruction::CopyArea8x8(uint8_t* dst, int ds, const uint8_t* pred, int ps) {
  for (int y = 0; y < 8; ++y) std::memcpy(dst + y * ds, pred + y * ps, 8);
}

void hvqCReconstruction::Full8x8(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp) {
  ScaleFn k;
  const int32_t* t = Table8(qp, &k);
  k(current_->coefs, t);
  Idct8x8Add(dst, ds, pred, ps, current_->coefs);
}

void hvqCReconstruction::Full4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp, int dc_scaled) {
  ScaleFn k;
  const int32_t* t = Table4(qp, &k, false);
  int16_t* c = current_->coefs;
  const int16_t dc = c[0];
  k(c, t);
  if (dc_scaled) c[0] = dc;
  Idct4x4Add(dst, ds, pred, ps, c);
}

void hvqCReconstruction::Full4x4Quad(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp) {
  ScaleFn k;
  const int32_t* t = Table4(qp, &k, true);
  k(current_->coefs, t);
  Idct4x4AddQuad(dst, ds, pred, ps, current_->coefs);
}

void hvqCReconstruction::Full4x4QuadKeepDc(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp) {
  ScaleFn k;
  const int32_t* t = Table4(qp, &k, true);
  int16_t* c = current_->coefs;
  const int16_t dc[4] = {c[0], c[16], c[32], c[48]};
  k(c, t);
  for (int i = 0; i < 4; ++i) c[16 * i] = dc[i];
  Idct4x4AddQuad(dst, ds, pred, ps, c);
}

void hvqCReconstruction::DcOnlyQuad(uint8_t* dst, int ds, const uint8_t* pred, int ps) {
  const int16_t* c = current_->coefs;
  const int32_t v[4] = {(c[0] + 32) >> 6, (c[16] + 32) >> 6, (c[32] + 32) >> 6, (c[48] + 32) >> 6};
  AddDcQuad(dst, ds, pred, ps, v);
}

void hvqCReconstruction::DcOnly4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp, int dc_scaled) {
  int16_t* c = current_->coefs;
  if (!dc_scaled) {
    ScaleFn k;
    const int32_t* t = Table4(qp, &k, false);
    k(c, t);
  }
  const int v = (c[0] + 32) >> 6;
  if (v == 0 && dst == pred) return;
  AddDc4x4(dst, ds, pred, ps, v);
}

void hvqCReconstruction::OneCoef4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp) {
  ScaleFn k;
  const int32_t* t = Table4(qp, &k, false);
  int16_t* c = current_->coefs;
  const int pos = current_->last_pos & 15;
  k(c, t);
  const int v = c[pos];
  (v & kOneCoefMask[pos] ? AddOneCoefA : AddOneCoefB)(dst, ds, pred, ps, pos, v);
}

void hvqCReconstruction::LumaDc(hvqCoefBlock* dc, int qp) {
  int scale, shift;
  DcFn k = LumaDcKernel(qp, &scale, &shift);
  int16_t* out = dc_out_;
  if (dc->nonzero == 1 && dc->last_pos == 0) {
    const int64_t round = int64_t{1} << (shift - 1);
    const int16_t v = Sat16((int64_t{dc->coefs[0]} * scale + round) >> shift);
    for (int i = 0; i < 16; ++i) out[i] = v;
  } else if (dc->nonzero == 1) {
    const int64_t scaled = int64_t{dc->coefs[dc->last_pos & 15]} * scale;
    ((scaled & 3) == 2 ? LumaDcOneCoefB : LumaDcOneCoefA)(out, dc->coefs, scale, shift);
  } else {
    k(out, dc->coefs, scale, shift);
  }
  for (int i = 0; i < 16; ++i) luma_[kBlockOfRaster[i]].coefs[0] = out[i];
}

void hvqCReconstruction::ChromaDc(hvqCoefBlock* dc, int qpc) {
  int scale, shift;
  DcFn k = ChromaDcKernel(qpc, &scale, &shift);
  k(dc_out_, dc->coefs, scale, shift);
  for (int i = 0; i < 4; ++i) (dc - 4 + i)->coefs[0] = dc_out_[i];
}

// ---------------------------------------------------------------- composed operations

// One 4x4 block (current block): s = 1 when its DC was scaled by a DC transform and is not 0.
void hvqCReconstruction::Block4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp, int s,
                                  bool dc_scaled) {
  const int n = current_->nonzero + s;
  if (n == 0) {
    if (dst != pred) Copy4(dst, ds, pred, ps);
    return;
  }
  if (n == 1) {
    const int path = (s || current_->last_pos == 0) ? 0 : 1;
    block_path[path](this, dst, ds, pred, ps, qp, dc_scaled ? 1 : 0);
    return;
  }
  block_path[2](this, dst, ds, pred, ps, qp, dc_scaled ? 1 : 0);
}

// The four 4x4 blocks of an 8x8 area, from first: one quad call when at least two are busy.
void hvqCReconstruction::Area4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, hvqCoefBlock* first, int qp,
                                 bool dc_scaled) {
  int busy = 0;
  for (int k = 0; k < 4; ++k) {
    const int s = dc_scaled && first[k].coefs[0] != 0 ? 1 : 0;
    busy += first[k].nonzero + s > 1 ? 1 : 0;
  }
  current_ = first;
  if (busy >= 2) {
    if (dc_scaled) Full4x4QuadKeepDc(dst, ds, pred, ps, qp);
    else Full4x4Quad(dst, ds, pred, ps, qp);
    return;
  }
  for (int k = 0; k < 4; ++k) {
    current_ = first + k;
    const int s = dc_scaled && first[k].coefs[0] != 0 ? 1 : 0;
    Block4x4(dst + Off(k, ds), ds, pred + Off(k, ps), ps, qp, s, dc_scaled);
  }
}

void hvqCReconstruction::InterArea(uint8_t* dst, int ds, const uint8_t* pred, int ps, int blk8, int qp,
                                   int transform8x8) {
  if (transform8x8) {
    current_ = &luma_[4 * blk8];
    Full8x8(dst, ds, pred, ps, qp);
    return;
  }
  Area4x4(dst, ds, pred, ps, &luma_[4 * blk8], qp, false);
}

void hvqCReconstruction::ReconLuma4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, int blk, int qp) {
  SelectLists(0, -1);
  current_ = &luma_[blk];
  Block4x4(dst, ds, pred, ps, qp, 0, false);
}

void hvqCReconstruction::ReconLuma8x8T(uint8_t* dst, int ds, const uint8_t* pred, int ps, int blk8, int qp) {
  SelectLists(-1, 0);
  current_ = &luma_[4 * blk8];
  Full8x8(dst, ds, pred, ps, qp);
}

void hvqCReconstruction::ReconLuma8x8Area(uint8_t* dst, int ds, const uint8_t* pred, int ps, int blk8, int qp,
                                          int transform8x8) {
  SelectLists(0, 0);
  InterArea(dst, ds, pred, ps, blk8, qp, transform8x8);
}

void hvqCReconstruction::ReconIntra16x16(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp,
                                         int ac_present) {
  SelectLists(0, -1);
  hvqCoefBlock* dc = &luma_[kLumaDcBlock];
  if (dc->nonzero) LumaDc(dc, qp);
  for (int q = 0; q < 4; ++q) {
    uint8_t* d = dst + Off8(q, ds);
    const uint8_t* p = pred + Off8(q, ps);
    hvqCoefBlock* first = &luma_[4 * q];
    if (!ac_present) {
      int live = 0;
      for (int k = 0; k < 4; ++k) live += ((first[k].coefs[0] + 32) >> 6) != 0 ? 1 : 0;
      current_ = first;
      if (live >= 2) {
        DcOnlyQuad(d, ds, p, ps);
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        current_ = first + k;
        DcOnly4x4(d + Off(k, ds), ds, p + Off(k, ps), ps, qp, 1);
      }
      continue;
    }
    Area4x4(d, ds, p, ps, first, qp, true);
  }
}

void hvqCReconstruction::ReconInterLuma(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp, int cbp_luma,
                                        int transform8x8) {
  SelectLists(3, 1);
  for (int q = 0; q < 4; ++q) {
    uint8_t* d = dst + Off8(q, ds);
    const uint8_t* p = pred + Off8(q, ps);
    if (cbp_luma & (1 << q)) InterArea(d, ds, p, ps, q, qp, transform8x8);
    else if (d != p) CopyArea8x8(d, ds, p, ps);
  }
}

void hvqCReconstruction::ReconChroma(uint8_t* dst, int ds, const uint8_t* pred, int ps, int table_offset, int qpc,
                                     int flags, int inter) {
  if (!(flags & 1)) {
    if (dst != pred) CopyArea8x8(dst, ds, pred, ps);
    return;
  }
  SelectLists((inter ? 3 : 0) + (table_offset == kChromaCr ? 2 : 1), -1);
  hvqCoefBlock* first = &chroma_[table_offset];
  hvqCoefBlock* dc = first + 4;
  if (dc->nonzero) ChromaDc(dc, qpc);
  if (flags & 2) {
    Area4x4(dst, ds, pred, ps, first, qpc, true);
    return;
  }
  int live = 0;
  for (int k = 0; k < 4; ++k) live += ((first[k].coefs[0] + 32) >> 6) != 0 ? 1 : 0;
  current_ = first;
  if (live >= 2) {
    DcOnlyQuad(dst, ds, pred, ps);
    return;
  }
  for (int k = 0; k < 4; ++k) {
    current_ = first + k;
    DcOnly4x4(dst + Off(k, ds), ds, pred + Off(k, ps), ps, qpc, 1);
  }
}

}  // namespace ns_avc
