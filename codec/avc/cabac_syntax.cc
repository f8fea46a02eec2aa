#include "codec/avc/cabac_syntax.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "codec/avc/nal.h"
#include "codec/avc/reconstruction.h"
#include "codec/util/cpu.h"
#include "codec/util/simd_target.h"

#define HVQ_SITE_BASE 0xC400

namespace ns_avc {

extern const int8_t kCabacInitMn[4][460][2];

namespace {

// Initial context bytes of every table set and QP, computed once for all readers.
struct InitTable {
  InitTable() {
    for (int qp = 0; qp < 52; ++qp) {
      for (int set = 0; set < 4; ++set) {
        for (int i = 0; i < kCabacContexts; ++i) {
          bytes[qp][set][i] =
              hvqCabacEngine::InitContext(kCabacInitMn[set][i][0], kCabacInitMn[set][i][1], qp);
        }
      }
    }
  }
  uint8_t bytes[52][4][kCabacContexts];
};

const InitTable& Init() {
  static const InitTable table;
  return table;
}

// ctxBlockCatOffset of coded_block_flag, significant_coeff_flag, last_significant_coeff_flag
// and coeff_abs_level_minus1 (clause 9.3.3.1.3, Table 9-40), with the ctxIdxOffsets added.
constexpr int kCbfBase[5] = {85, 89, 93, 97, 101};
constexpr int kSigBase[6] = {105, 120, 134, 149, 152, 402};
constexpr int kLastBase[6] = {166, 181, 195, 210, 213, 417};
constexpr int kLevelBase[6] = {227, 237, 247, 257, 266, 426};
constexpr int kMaxCoeff[6] = {16, 15, 16, 4, 15, 64};

// Caps of the unbounded binarizations: longer runs than these have no legal meaning.
constexpr int kMaxRefIdxBins = 32;
constexpr int kMaxQpDeltaBins = 53;   // |mb_qp_delta| <= 26
constexpr int kMaxExpGolombK = 24;    // an mvd or level suffix beyond 2^24

// BMI2 (shifts by a register without the flags, so without the count in cl) and LZCNT (the
// leading zeros in one step) shorten every decision's chain. The feature word decides the
// level (a processor with AVX2 has them in practice; a lower word keeps the plain road); the
// processor's own bits decide whether they are there.
bool TakeBmi2Road() {
#if HVQ_X86_KERNELS
  if ((ns_util::CpuFlags() & ns_util::kCpuAvx2) == 0) return false;
  uint32_t a, b, c, d;
  ns_util::Cpuid(0, &a, &b, &c, &d);
  if (a < 7) return false;
  ns_util::Cpuid(7, &a, &b, &c, &d);
  const bool bmi2 = (b & (1u << 8)) != 0;
  ns_util::Cpuid(0x80000000u, &a, &b, &c, &d);
  if (a < 0x80000001u) return false;
  ns_util::Cpuid(0x80000001u, &a, &b, &c, &d);
  const bool lzcnt = (c & (1u << 5)) != 0;
  return bmi2 && lzcnt;
#else
  return false;
#endif
}

}  // namespace

// ctxIdxInc of significant_coeff_flag and last_significant_coeff_flag of frame-coded 8x8
// blocks by scan position (Table 9-43).
const uint8_t kCabacSig8x8Inc[63] = {
    0,  1,  2,  3,  4,  5,  5,  4,  4,  3,  3,  4,  4,  4,  5,  5,  4,  4,  4,  4,  3,
    3,  6,  7,  7,  7,  8,  9,  10, 9,  8,  7,  7,  6,  11, 12, 13, 11, 6,  7,  8,  9,
    14, 10, 9,  8,  6,  11, 12, 13, 11, 6,  9,  14, 10, 9,  11, 12, 13, 11, 14, 10, 12};
const uint8_t kCabacLast8x8Inc[63] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8};

uint8_t CabacInitialContext(int table_set, int qp, int ctx_idx) {
  if (table_set < 0 || table_set > 3 || ctx_idx < 0 || ctx_idx >= kCabacContexts) return 0;
  if (qp < 0) qp = 0;
  if (qp > 51) qp = 51;
  return Init().bytes[qp][table_set][ctx_idx];
}

hvqCABACDecMBSyntax* hvqCABACDecMBSyntax::Create(hvq::Result* result, hvqMbContext* context,
                                                 hvqMbInfoCursor** cursor_holder,
                                                 bool screen_content) {
  hvqCABACDecMBSyntax* s = screen_content
                               ? new (std::nothrow) hvqScCABACDecMBSyntax(context, cursor_holder)
                               : new (std::nothrow) hvqCABACDecMBSyntax(context, cursor_holder);
  *result = s ? 0 : HVQ_FAIL(18);  // kind 0xFFEE: out of memory
  return s;
}

hvqCABACDecMBSyntax::hvqCABACDecMBSyntax(hvqMbContext* context, hvqMbInfoCursor** cursor_holder)
    : context_(context), cursor_holder_(cursor_holder), bmi2_(TakeBmi2Road()) {
  Init();
}

void hvqCABACDecMBSyntax::Fail() {
  failed_ = true;
  // Past the end: the slice loop sees an overrun and refuses the slice.
  const int64_t left = reader->BitsLeft();
  reader->SkipBits(static_cast<int>((left > 0 ? left : 0) + 40));  // past the end, read-ahead included
}

void hvqCABACDecMBSyntax::InitSlice(int table_set, int slice_qp) {
  if (table_set < 0 || table_set > 3) table_set = 3;
  if (slice_qp < 0) slice_qp = 0;
  if (slice_qp > 51) slice_qp = 51;
  std::memcpy(contexts_, Init().bytes[slice_qp][table_set], kCabacContexts);
  prev_qp_delta_nonzero_ = false;
  not_pcm_ = true;
  failed_ = false;
  reader->ByteAlign();
  engine_.Start(reader);
}

uint32_t hvqCABACDecMBSyntax::ReadIntraMbType(const int* ctx) {
  if (!Bin(ctx[0])) return 0;  // I_NxN
  if (engine_.DecodeTerminate()) return 25;  // I_PCM
  const uint32_t luma = Bin(ctx[1]);
  uint32_t chroma = Bin(ctx[2]);
  if (chroma) chroma += Bin(ctx[3]);
  const uint32_t pred = Bin(ctx[4]) << 1;
  return 1 + (pred | Bin(ctx[5])) + 4 * chroma + 12 * luma;
}

uint32_t hvqCABACDecMBSyntax::ReadMbType(int is_intra_slice) {
  uint32_t t;
  if (is_intra_slice) {
    const hvqMbInfoCursor& c = cur();
    int inc = 0;
    if (HasLeft() && c.mb_type[-1] != MB_I_4x4 && c.mb_type[-1] != MB_I_8x8) ++inc;
    if (HasTop() && c.mb_type[-Width()] != MB_I_4x4 && c.mb_type[-Width()] != MB_I_8x8) ++inc;
    const int ctx[6] = {3 + inc, 6, 7, 8, 9, 10};
    t = ReadIntraMbType(ctx);
    not_pcm_ = t != 25;
  } else if (!Bin(14)) {
    if (!Bin(15)) t = Bin(16) ? 3 : 0;   // 001 P_8x8, 000 P_L0_16x16
    else t = Bin(17) ? 1 : 2;            // 011 P_L0_L0_16x8, 010 P_L0_L0_8x16
    not_pcm_ = true;
  } else {
    static const int kCtx[6] = {17, 18, 19, 19, 20, 20};
    t = 5 + ReadIntraMbType(kCtx);
    not_pcm_ = t != 30;
  }
  if (!not_pcm_) prev_qp_delta_nonzero_ = false;
  return t;
}

void hvqCABACDecMBSyntax::ReadSubMbTypes(uint8_t* out4) {
  for (int i = 0; i < 4; ++i) {
    uint32_t v;
    if (Bin(21)) v = 0;
    else if (!Bin(22)) v = 1;
    else v = Bin(23) ? 2 : 3;
    out4[i] = static_cast<uint8_t>(v);
  }
}

uint32_t hvqCABACDecMBSyntax::ReadCbp() {
  const hvqMbInfoCursor& c = cur();
  const uint32_t avail = context_->neighbour_avail;
  // A missing neighbour reads as every luma quadrant coded (it raises no context) and chroma 0.
  const uint32_t left = (avail & kLeft) ? c.cbp[-1] : 0x0Fu;
  const uint32_t top = (avail & kTop) ? c.cbp[-Width()] : 0x0Fu;
  // Luma: one bin per 8x8 quadrant; a neighbour quadrant (left: +1, top: +2) counts when its bit
  // is clear. Quadrants 1..3 take their inner neighbours from the bins just read.
  uint8_t* const luma = contexts_ + 73;
  const uint32_t b0 = engine_.DecodeDecision(luma + ((~left >> 1) & 1) + 2 * ((~top >> 2) & 1));
  const uint32_t b1 = engine_.DecodeDecision(luma + (b0 ^ 1) + 2 * ((~top >> 3) & 1));
  const uint32_t b2 = engine_.DecodeDecision(luma + ((~left >> 3) & 1) + 2 * (b0 ^ 1));
  const uint32_t b3 = engine_.DecodeDecision(luma + (b2 ^ 1) + 2 * (b1 ^ 1));
  uint32_t cbp = b0 | b1 << 1 | b2 << 2 | b3 << 3;
  // Chroma: non-zero, then two.
  const uint32_t ca = (left >> 4) & 3, cb = (top >> 4) & 3;
  if (Bin(77 + (ca != 0) + 2 * (cb != 0))) {
    cbp |= (1 + Bin(77 + 4 + (ca == 2) + 2 * (cb == 2))) << 4;
  }
  if (cbp == 0) prev_qp_delta_nonzero_ = false;
  return cbp;
}

int32_t hvqCABACDecMBSyntax::ReadQpDelta() {
  int k = 0;
  if (Bin(60 + (prev_qp_delta_nonzero_ ? 1 : 0))) {
    k = 1;
    if (Bin(62)) {
      // The third and later bins share one context, kept in a register over the run.
      uint8_t more = contexts_[63];
      k = 2;
      while (engine_.DecodeDecision(&more)) {
        if (++k >= kMaxQpDeltaBins) {
          contexts_[63] = more;
          Fail();
          return INT32_MIN;
        }
      }
      contexts_[63] = more;
    }
  }
  prev_qp_delta_nonzero_ = k != 0;
  return (k & 1) ? (k + 1) / 2 : -(k / 2);
}

uint32_t hvqCABACDecMBSyntax::ReadTransform8x8Flag() {
  const hvqMbInfoCursor& c = cur();
  int inc = 0;
  if (HasLeft() && (c.cbf[-1] & kCbfTransform8x8)) ++inc;
  if (HasTop() && (c.cbf[-Width()] & kCbfTransform8x8)) ++inc;
  return Bin(399 + inc);
}

uint32_t hvqCABACDecMBSyntax::ReadRemIntraPredMode() {
  uint32_t v = Bin(69);
  v |= Bin(69) << 1;
  v |= Bin(69) << 2;
  return v;
}

uint32_t hvqCABACDecMBSyntax::ReadIntraChromaPredMode() {
  const hvqMbInfoCursor& c = cur();
  const int w = Width();
  int inc = 0;
  if (HasLeft() && IsIntraMb(c.mb_type[-1]) && c.mb_type[-1] != MB_I_PCM && c.chroma_mode[-1]) ++inc;
  if (HasTop() && IsIntraMb(c.mb_type[-w]) && c.mb_type[-w] != MB_I_PCM && c.chroma_mode[-w]) ++inc;
  if (!Bin(64 + inc)) return 0;
  if (!Bin(67)) return 1;
  return Bin(67) ? 3 : 2;
}

uint32_t hvqCABACDecMBSyntax::ReadRefIdx(int, int q) {
  if (!Bin(54 + CabacRefIdxInc(cur(), q & 3, Width(), HasLeft(), HasTop()))) return 0;
  if (!Bin(58)) return 1;
  // The third and later bins share one context, kept in a register over the run.
  uint8_t more = contexts_[59];
  uint32_t v = 2;
  while (engine_.DecodeDecision(&more)) {
    if (++v >= kMaxRefIdxBins) {
      contexts_[59] = more;
      Fail();
      return UINT32_MAX;
    }
  }
  contexts_[59] = more;
  return v;
}

void hvqCABACDecMBSyntax::ReadMvd(int blk, hvqMv* out) {
  int inc[2];
  CabacMvdInc(cur(), blk & 15, Width(), HasLeft(), HasTop(), inc);
  for (int comp = 0; comp < 2; ++comp) {
    const int base = comp ? 47 : 40;
    int32_t v = 0;
    if (Bin(base + inc[comp])) {
      // Truncated unary prefix up to 9, then an order-3 Exp-Golomb suffix.
      static const int kInc[8] = {3, 4, 5, 6, 6, 6, 6, 6};
      v = 1;
      while (v < 9 && Bin(base + kInc[v - 1])) ++v;
      if (v >= 9) {
        int k = 3;
        while (engine_.DecodeBypass()) {
          v += 1 << k;
          if (++k > kMaxExpGolombK) {
            Fail();
            v = 0;
            break;
          }
        }
        if (!failed_) {
          int32_t suffix = 0;
          while (k-- > 0) suffix = (suffix << 1) | static_cast<int32_t>(engine_.DecodeBypass());
          v += suffix;
        }
      }
      if (v > 32767) v = 32767;
      if (engine_.DecodeBypass()) v = -v;
    }
    if (comp) out->y = static_cast<int16_t>(v);
    else out->x = static_cast<int16_t>(v);
  }
}

namespace {

// ctxIdxInc of coded_block_flag (clause 9.3.3.1.1.9) of block index of category Cat from this
// macroblock's cbf word and the neighbours' words; *bit is the block's own bit.
template <int Cat>
HVQ_CABAC_INLINE uint32_t CbfInc(int index, uint32_t own, const hvqCbfNeighbours& nb, uint32_t* bit) {
  uint32_t a, b;
  if constexpr (Cat == kCatLumaDc || Cat == kCatChromaDc) {
    *bit = Cat == kCatLumaDc ? uint32_t{kCbfLumaDc} : uint32_t{kCbfChromaDc} << (index & 1);
    a = (nb.left & *bit) != 0;
    b = (nb.top & *bit) != 0;
  } else if constexpr (Cat == kCatChromaAc) {
    const int i = index & 3, x = i & 1, y = i >> 1;
    const uint32_t own_bit = uint32_t{kCbfChromaAc} << (4 * ((index >> 2) & 1) + i);
    *bit = own_bit;
    a = x ? (own & (own_bit >> 1)) != 0 : (nb.left & (own_bit << 1)) != 0;
    b = y ? (own & (own_bit >> 2)) != 0 : (nb.top & (own_bit << 2)) != 0;
  } else {
    const int blk = index & 15, x = blk & 3, y = blk >> 2;
    const uint32_t own_bit = 1u << blk;
    *bit = own_bit;
    a = x ? (own & (own_bit >> 1)) != 0 : (nb.left & (own_bit << 3)) != 0;
    b = y ? (own & (own_bit >> 4)) != 0 : (nb.top & (own_bit << 12)) != 0;
  }
  return a + 2 * b;
}

// ctxIdxInc of significant_coeff_flag and last_significant_coeff_flag at scan position i.
template <int Cat>
HVQ_CABAC_INLINE int SigInc(int i) {
  if constexpr (Cat == kCatLuma8x8) return kCabacSig8x8Inc[i];
  else if constexpr (Cat == kCatChromaDc) return i < 2 ? i : 2;
  else return i;
}
template <int Cat>
HVQ_CABAC_INLINE int LastInc(int i) {
  if constexpr (Cat == kCatLuma8x8) return kCabacLast8x8Inc[i];
  else return SigInc<Cat>(i);
}

}  // namespace

#if defined(__GNUC__)
#define HVQ_CABAC_INLINE_LAMBDA __attribute__((always_inline))  // also inside the BMI2 copies
// The steps' block loops unrolled: block positions, cbf bits and neighbour tests fold into the
// code.
#define HVQ_UNROLLED _Pragma("GCC unroll 16")
#else
#define HVQ_CABAC_INLINE_LAMBDA
#define HVQ_UNROLLED
#endif

namespace {

// The two kinds of block the block reader fills: a parser's block (hvqResidualBlock: the
// coefficients, the count and the last scan position) and a reconstruction table entry
// (hvqCoefBlock: the coefficients behind a pointer, the count and the raster position of the
// last coefficient). Size is the category's storage: a chroma DC entry holds 4 coefficients,
// a parser's block 16 at least (an 8x8 block 64).
HVQ_CABAC_INLINE int16_t* CoefsOf(hvqResidualBlock* b) { return b->coeff; }
HVQ_CABAC_INLINE int16_t* CoefsOf(hvqCoefBlock* b) { return b->coefs; }
template <int Cat>
constexpr int StoredCoefs(const hvqResidualBlock*) {
  return Cat == kCatLuma8x8 ? 64 : 16;
}
template <int Cat>
constexpr int StoredCoefs(const hvqCoefBlock*) {
  return Cat == kCatLuma8x8 ? 64 : Cat == kCatChromaDc ? 4 : 16;
}
// count coefficients, the last at scan position scan_last (the block's own numbering, AC
// blocks from 1) and raster position raster_last.
HVQ_CABAC_INLINE void EndBlock(hvqResidualBlock* b, int count, int scan_last, int) {
  b->total = static_cast<uint8_t>(count);
  b->last = static_cast<uint8_t>(scan_last);
}
HVQ_CABAC_INLINE void EndBlock(hvqCoefBlock* b, int count, int, int raster_last) {
  b->nonzero = static_cast<uint8_t>(count);
  b->last_pos = static_cast<uint8_t>(raster_last);
}
// An empty block of a category whose coded_block_flag is clear (never an 8x8 block).
template <int Cat, class Dest>
HVQ_CABAC_INLINE void EmptyBlock(Dest* b) {
  std::memset(CoefsOf(b), 0, StoredCoefs<Cat>(b) * sizeof(int16_t));
  EndBlock(b, 0, 0, 0);
}

}  // namespace

// The coded_block_flag is read here, inlined into the residual parser's loops; only a coded
// block goes on to the block reader.
template <int Cat, class Dest>
HVQ_CABAC_INLINE bool hvqCABACDecMBSyntax::BlockCoded(hvqCabacEngine& e, Dest* block, int index,
                                                      const hvqCbfNeighbours& nb, uint32_t* own) {
  if constexpr (Cat != kCatLuma8x8) {
    uint32_t bit;
    const uint32_t inc = CbfInc<Cat>(index, *own, nb, &bit);
    if (!e.DecodeDecisionApart(&contexts_[kCbfBase[Cat] + inc])) {
      EmptyBlock<Cat>(block);
      return false;
    }
    *own |= bit;
  }
  return true;
}

template <int Cat>
HVQ_CABAC_INLINE hvq::Result hvqCABACDecMBSyntax::ReadCategoryBlock(hvqResidualBlock* block,
                                                                    int index,
                                                                    const hvqCbfNeighbours& nb) {
  if (!BlockCoded<Cat>(engine_, block, index, nb, &cur().cbf[0])) return 0;
  return ReadCodedBlock<Cat, false>(block);
}

template <int Cat, class Dest>
HVQ_CABAC_INLINE hvq::Result hvqCABACDecMBSyntax::ReadStepBlock(Dest* block, int index,
                                                                const hvqCbfNeighbours& nb, uint32_t* own) {
  if (!BlockCoded<Cat>(engine_, block, index, nb, own)) return 0;
  return bmi2_ ? ReadCodedBlockBmi2<Cat>(block) : ReadCodedBlock<Cat, true>(block);
}

template <int Cat, bool kBmi2, class Dest>
HVQ_CABAC_INLINE hvq::Result hvqCABACDecMBSyntax::ReadStepBlockOn(hvqCabacEngine& e, Dest* block, int index,
                                                                  const hvqCbfNeighbours& nb, uint32_t* own) {
  if (!BlockCoded<Cat>(e, block, index, nb, own)) return 0;
  engine_ = e;
  const hvq::Result r = kBmi2 ? ReadCodedBlockBmi2<Cat>(block) : ReadCodedBlock<Cat, true>(block);
  e = engine_;
  return r;
}

template <int Cat, class Dest>
hvq::Result hvqCABACDecMBSyntax::ReadRasterBlock(Dest* block, int index, const hvqCbfNeighbours& nb) {
  uint32_t own = cur().cbf[0];
  const hvq::Result r = ReadStepBlock<Cat>(block, index, nb, &own);
  cur().cbf[0] = own;
  return r;
}

// On an engine the caller holds in a local (so that its range, offset and bit count stay in
// registers across the block's bins) and writes back. The category is a constant here: block
// size, context offsets and increments fold into the code.
template <int Cat, bool Raster, class Dest>
HVQ_CABAC_INLINE hvq::Result hvqCABACDecMBSyntax::CodedBlock(hvqCabacEngine& e, Dest* block) {
  constexpr int n = kMaxCoeff[Cat];
  constexpr int stored = StoredCoefs<Cat>(static_cast<Dest*>(nullptr));
  int16_t* const coefs = CoefsOf(block);
  // Cleared 16 coefficients at a time: a compiler turns one clear of the whole 8x8 block into
  // a string store, whose start-up costs more than the stores themselves.
  if constexpr (stored < 16) {
    std::memset(coefs, 0, stored * sizeof(int16_t));
  } else {
    for (int k = 0; k < stored; k += 16) std::memset(coefs + k, 0, 16 * sizeof(int16_t));
  }
  EndBlock(block, 0, 0, 0);
  uint8_t* const ctx = contexts_;
  // Significance map.
  uint8_t positions[64];
  int count = 0;
  uint8_t* const sig = ctx + kSigBase[Cat];
  uint8_t* const last = ctx + kLastBase[Cat];
  constexpr int start = (Cat == kCatLumaAc || Cat == kCatChromaAc) ? 1 : 0;
  // Where the coefficient of scan position i (from start) is stored.
  const auto place = [](int i) -> uint8_t {
    if constexpr (!Raster || Cat == kCatChromaDc) return static_cast<uint8_t>(i);
    else if constexpr (Cat == kCatLuma8x8) return kZigzag8x8[i];
    else return kZigzag4x4[i + start];
  };
  int i = 0;
  for (; i < n - 1; ++i) {
    if (e.DecodeDecisionApart(sig + SigInc<Cat>(i))) {
      positions[count++] = place(i);
      if (e.DecodeDecisionApart(last + LastInc<Cat>(i))) break;
    }
  }
  if (i == n - 1) positions[count++] = place(n - 1);
  // Levels, last coefficient first. coeff_abs_level_minus1's first bin takes context 1 + the
  // number of levels 1 so far (at most 4) while no level was greater, then context 0; its
  // further bins context 5 + the number of greater levels so far (capped). So the levels are
  // read in two loops, each with its context pointers in registers: the run of 1s up to the
  // first greater level, then the rest.
  uint8_t* const level = ctx + kLevelBase[Cat];
  uint8_t* const first_cap = level + 4;
  uint8_t* const more_cap = level + 5 + (Cat == kCatChromaDc ? 3 : 4);
  int16_t* const coeff = coefs + (Raster ? 0 : start);
  // A level of magnitude mag with the sign bin sign (a bypass bin, most often straight after
  // a decision).
  const auto put = [&](int k, int32_t mag, uint32_t sign) HVQ_CABAC_INLINE_LAMBDA {
    const int32_t minus = -static_cast<int32_t>(sign);
    coeff[positions[k]] = static_cast<int16_t>((mag ^ minus) - minus);
  };
  int k = count - 1;
  uint8_t* first = level + 1;
  for (; k >= 0; --k) {
    if (e.DecodeDecisionApart(first)) break;
    first += first < first_cap;
    put(k, 1, e.DecodeBypassAfterDecision());
  }
  uint8_t* more = level + 5;
  while (k >= 0) {
    // A level greater than 1: its unary bins, then an escape suffix from 15.
    int32_t abs_minus1 = 1;
    while (abs_minus1 < 14 && e.DecodeDecisionApart(more)) ++abs_minus1;
    if (abs_minus1 >= 14) {
      int k_eg = 0;
      while (e.DecodeBypass()) {
        abs_minus1 += 1 << k_eg;
        if (++k_eg > kMaxExpGolombK) {
          return HVQ_FAIL(kKindCabacCode);
        }
      }
      int32_t suffix = 0;
      while (k_eg-- > 0) suffix = (suffix << 1) | static_cast<int32_t>(e.DecodeBypass());
      abs_minus1 += suffix;
      if (abs_minus1 >= 32767) {  // beyond any 16-bit level
        return HVQ_FAIL(kKindCabacCode);
      }
    }
    more += more < more_cap;
    if (abs_minus1 < 14) {
      put(k, abs_minus1 + 1, e.DecodeBypassAfterDecision());
    } else {
      put(k, abs_minus1 + 1, e.DecodeBypass());  // after the escape suffix
    }
    // Levels 1 after it, up to the next greater one.
    while (--k >= 0 && !e.DecodeDecisionApart(level)) put(k, 1, e.DecodeBypassAfterDecision());
  }
  EndBlock(block, count, start + i, place(i));
  return 0;
}

template <int Cat, bool Raster, class Dest>
hvq::Result hvqCABACDecMBSyntax::ReadCodedBlock(Dest* block) {
  hvqCabacEngine e = engine_;
  const hvq::Result r = CodedBlock<Cat, Raster>(e, block);
  engine_ = e;
  return r;
}

template <int Cat, class Dest>
HVQ_TARGET("bmi2,lzcnt")
hvq::Result hvqCABACDecMBSyntax::ReadCodedBlockBmi2(Dest* block) {
  hvqCabacEngine e = engine_;
  const hvq::Result r = CodedBlock<Cat, true>(e, block);
  engine_ = e;
  return r;
}

// Out-of-line copies of the residual steps' block reads for callers outside this file (the
// steps themselves inline them).
template hvq::Result hvqCABACDecMBSyntax::ReadRasterBlock<kCatLumaDc>(hvqResidualBlock*, int, const hvqCbfNeighbours&);
template hvq::Result hvqCABACDecMBSyntax::ReadRasterBlock<kCatLumaAc>(hvqResidualBlock*, int, const hvqCbfNeighbours&);
template hvq::Result hvqCABACDecMBSyntax::ReadRasterBlock<kCatLuma4x4>(hvqResidualBlock*, int, const hvqCbfNeighbours&);
template hvq::Result hvqCABACDecMBSyntax::ReadRasterBlock<kCatChromaDc>(hvqResidualBlock*, int, const hvqCbfNeighbours&);
template hvq::Result hvqCABACDecMBSyntax::ReadRasterBlock<kCatChromaAc>(hvqResidualBlock*, int, const hvqCbfNeighbours&);
template hvq::Result hvqCABACDecMBSyntax::ReadRasterBlock<kCatLuma8x8>(hvqResidualBlock*, int, const hvqCbfNeighbours&);
template hvq::Result hvqCABACDecMBSyntax::ReadRasterBlock<kCatLumaDc>(hvqCoefBlock*, int, const hvqCbfNeighbours&);
template hvq::Result hvqCABACDecMBSyntax::ReadRasterBlock<kCatLumaAc>(hvqCoefBlock*, int, const hvqCbfNeighbours&);
template hvq::Result hvqCABACDecMBSyntax::ReadRasterBlock<kCatLuma4x4>(hvqCoefBlock*, int, const hvqCbfNeighbours&);
template hvq::Result hvqCABACDecMBSyntax::ReadRasterBlock<kCatChromaDc>(hvqCoefBlock*, int, const hvqCbfNeighbours&);
template hvq::Result hvqCABACDecMBSyntax::ReadRasterBlock<kCatChromaAc>(hvqCoefBlock*, int, const hvqCbfNeighbours&);
template hvq::Result hvqCABACDecMBSyntax::ReadRasterBlock<kCatLuma8x8>(hvqCoefBlock*, int, const hvqCbfNeighbours&);

hvq::Result hvqCABACDecMBSyntax::ReadResidualBlock(hvqResidualBlock* block, int cat, int index,
                                                   uint32_t mb_flags) {
  switch (cat) {
    case kCatLumaDc: return ReadCategoryBlock<kCatLumaDc>(block, index, CbfNeighbours(mb_flags));
    case kCatLumaAc: return ReadCategoryBlock<kCatLumaAc>(block, index, CbfNeighbours(mb_flags));
    case kCatLuma4x4: return ReadCategoryBlock<kCatLuma4x4>(block, index, CbfNeighbours(mb_flags));
    case kCatChromaDc: return ReadCategoryBlock<kCatChromaDc>(block, index, CbfNeighbours(mb_flags));
    case kCatChromaAc: return ReadCategoryBlock<kCatChromaAc>(block, index, CbfNeighbours(mb_flags));
    case kCatLuma8x8: return ReadCategoryBlock<kCatLuma8x8>(block, index, CbfNeighbours(mb_flags));
    default:
      ClearBlock(block);
      return HVQ_FAIL(kKindCabacCode);
  }
}

// ---------------------------------------------------------------- screen content

void hvqScCABACDecMBSyntax::InitSlice(int table_set, int slice_qp) {
  text_contexts_[0] = 68;  // pStateIdx 34, MPS 0
  text_contexts_[1] = 9;   // pStateIdx 4, MPS 1
  text_contexts_[2] = 89;  // pStateIdx 44, MPS 1
  hvqCABACDecMBSyntax::InitSlice(table_set, slice_qp);
}

uint32_t hvqScCABACDecMBSyntax::ReadBypassBits(int n) {
  uint32_t v = 0;
  for (int i = 0; i < n && i < 32; ++i) v = (v << 1) | engine_.DecodeBypass();
  return v;
}

int32_t hvqScCABACDecMBSyntax::ReadBypassSe() {
  hvqScCabacRaw raw(&engine_);
  const int32_t v = raw.ReadBypassSe();
  if (raw.bad_code()) Fail();
  return v;
}

uint32_t hvqScCABACDecMBSyntax::ReadIntraMbType(const int* ctx) {
  if (text_enabled_) {
    const hvqMbInfoCursor& c = cur();
    int inc = 0;
    if (HasLeft() && c.mb_type[-1] == MB_TEXT) ++inc;
    if (HasTop() && c.mb_type[-Width()] == MB_TEXT) ++inc;
    if (engine_.DecodeDecision(&text_contexts_[inc])) return 26;
  }
  return hvqCABACDecMBSyntax::ReadIntraMbType(ctx);
}

// ---------------------------------------------------------------- residual parser

namespace {

// Moves a block read in scan order to the raster positions of the residual steps.
template <int Cat>
void ScanToRaster(hvqResidualBlock* block) {
  if constexpr (Cat == kCatChromaDc) {
    (void)block;
  } else {
    constexpr int n = Cat == kCatLuma8x8 ? 64 : 16;
    const uint8_t* const scan = Cat == kCatLuma8x8 ? kZigzag8x8 : kZigzag4x4;
    int16_t scanned[n];
    std::memcpy(scanned, block->coeff, sizeof(scanned));
    for (int k = 0; k < n; ++k) block->coeff[scan[k]] = scanned[k];
  }
}

// A block read through the interface (in scan order) as the steps leave it: raster positions
// in a parser's block, or a table entry (the count and the raster position of the last
// coefficient).
template <int Cat>
void CabacFromInterface(hvqResidualBlock* block, hvqResidualBlock* out) {
  (void)out;  // the block itself
  ScanToRaster<Cat>(block);
}
template <int Cat>
void CabacFromInterface(hvqResidualBlock* block, hvqCoefBlock* out) {
  ScanToRaster<Cat>(block);
  constexpr int stored = Cat == kCatLuma8x8 ? 64 : Cat == kCatChromaDc ? 4 : 16;
  std::memcpy(out->coefs, block->coeff, stored * sizeof(int16_t));
  out->nonzero = block->total;
  const int last = block->last < stored - 1 ? block->last : stored - 1;
  const uint8_t raster = Cat == kCatLuma8x8 ? kZigzag8x8[last] : Cat == kCatChromaDc ? last : kZigzag4x4[last];
  out->last_pos = block->total != 0 ? raster : 0;
}

// Where the steps leave the blocks: the parser's own blocks (every block of a step written,
// the ones without coefficients cleared) or the reconstruction's tables (blocks the
// reconstruction does not read left as they are: the luma blocks of an uncoded quadrant
// outside Intra 16x16 and, with no chroma coefficients, both chroma planes). A failed read
// leaves the tables part-written (the macroblock is not reconstructed).
template <bool kTables>
struct CabacStepBlocks;

template <>
struct CabacStepBlocks<false> {
  hvqMbCoefficients* c;
  // Luma 4x4 block at raster index blk, number k in block order.
  hvqResidualBlock* Luma(int blk, int) const { return &c->luma[blk]; }
  hvqResidualBlock* LumaDc() const { return &c->luma_dc; }
  // The 8x8 block of quadrant q, whose first 4x4 block is at raster index first.
  hvqResidualBlock* Luma8x8(int first, int) const { return &c->luma[first]; }
  hvqResidualBlock* ChromaDc(int comp) const { return &c->chroma_dc[comp]; }
  hvqResidualBlock* ChromaAc(int comp, int i) const { return &c->chroma_ac[4 * comp + i]; }
  void UncodedQuadrant(int first) const {
    for (int blk : {first, first + 1, first + 4, first + 5}) ClearBlock(&c->luma[blk]);
  }
  void EmptyLuma(int blk, int) const { ClearBlock(&c->luma[blk]); }
  void NoChromaDc(int comp) const { ClearBlock(&c->chroma_dc[comp]); }
  void NoChromaAc(int comp, int i, bool) const { ClearBlock(&c->chroma_ac[4 * comp + i]); }
  static uint8_t Total(const hvqResidualBlock* b) { return b->total; }
};

template <>
struct CabacStepBlocks<true> {
  hvqCoefBlock* luma;
  hvqCoefBlock* chroma;
  hvqCoefBlock* Luma(int, int k) const { return &luma[k]; }
  hvqCoefBlock* LumaDc() const { return &luma[kLumaDcBlock]; }
  hvqCoefBlock* Luma8x8(int, int q) const { return &luma[4 * q]; }
  hvqCoefBlock* ChromaDc(int comp) const { return &chroma[5 * comp + 4]; }
  hvqCoefBlock* ChromaAc(int comp, int i) const { return &chroma[5 * comp + i]; }
  void UncodedQuadrant(int) const {}
  void EmptyLuma(int, int k) const { Clear(&luma[k]); }
  void NoChromaDc(int) const {}
  void NoChromaAc(int comp, int i, bool dc_coded) const {
    if (dc_coded) Clear(&chroma[5 * comp + i]);
  }
  static uint8_t Total(const hvqCoefBlock* b) { return b->nonzero; }
  static void Clear(hvqCoefBlock* b) {
    std::memset(b->coefs, 0, 16 * sizeof(int16_t));
    b->nonzero = 0;
    b->last_pos = 0;
  }
};

template <bool kTables>
HVQ_CABAC_INLINE CabacStepBlocks<kTables> CabacStepsOut(hvqMbCoefficients* c, hvqCoefBlock* luma, hvqCoefBlock* chroma) {
  if constexpr (kTables) {
    return CabacStepBlocks<true>{luma, chroma};
  } else {
    return CabacStepBlocks<false>{c};
  }
}

// The steps' block reads, by the reader the parser has: any reader through the interface; the
// CABAC reader with its engine where it is (the parser's own blocks); or, for the tables, the
// CABAC reader's engine held in registers over the whole step, the step compiled on the
// reader's road (plain, or BMI2 and LZCNT) and a coded block handed to the block reader of
// that road with the engine. Each reads one block of category Cat against the macroblock's
// cbf word *own. (The block reader inlined into the steps instead ran out of registers in its
// bin loops.)
class CabacInterfaceBlocks {
 public:
  CabacInterfaceBlocks(hvqIDecMBSyntax* syntax, uint32_t* cbf_word) : syntax_(syntax), cbf_word_(cbf_word) {}
  template <int Cat, class Dest>
  hvq::Result Read(Dest* block, int index, const hvqCbfNeighbours&, uint32_t flags, uint32_t* own) {
    // The interface's reader keeps the cbf word in the plane itself.
    *cbf_word_ = *own;
    hvqResidualBlock scan;
    hvqResidualBlock* read = &scan;
    if constexpr (std::is_same_v<Dest, hvqResidualBlock>) read = block;
    const hvq::Result r = syntax_->ReadResidualBlock(read, Cat, index, flags);
    *own = *cbf_word_;
    if (!hvq::Failed(r)) CabacFromInterface<Cat>(read, block);
    return r;
  }

 private:
  hvqIDecMBSyntax* syntax_;
  uint32_t* cbf_word_;
};

class CabacReaderBlocks {
 public:
  explicit CabacReaderBlocks(hvqCABACDecMBSyntax* cabac) : cabac_(cabac) {}
  template <int Cat, class Dest>
  HVQ_CABAC_INLINE hvq::Result Read(Dest* block, int index, const hvqCbfNeighbours& nb, uint32_t, uint32_t* own) {
    return cabac_->ReadStepBlock<Cat>(block, index, nb, own);
  }

 private:
  hvqCABACDecMBSyntax* cabac_;
};

template <bool kBmi2>
class CabacEngineBlocks {
 public:
  explicit CabacEngineBlocks(hvqCABACDecMBSyntax* cabac) : cabac_(cabac), e_(cabac->engine()) {}
  ~CabacEngineBlocks() { cabac_->engine() = e_; }
  CabacEngineBlocks(const CabacEngineBlocks&) = delete;
  CabacEngineBlocks& operator=(const CabacEngineBlocks&) = delete;
  template <int Cat, class Dest>
  HVQ_CABAC_INLINE hvq::Result Read(Dest* block, int index, const hvqCbfNeighbours& nb, uint32_t, uint32_t* own) {
    return cabac_->ReadStepBlockOn<Cat, kBmi2>(e_, block, index, nb, own);
  }

 private:
  hvqCABACDecMBSyntax* cabac_;
  hvqCabacEngine e_;
};

// Runs a step body on one road, the macroblock's cbf word held in a local over the step and
// stored once, at the end or at a failure, as block-by-block updates leave it.
template <class Blocks, class Steps>
HVQ_CABAC_INLINE hvq::Result CabacStepsOn(Blocks& rd, uint32_t* cbf_word, Steps& steps) {
  uint32_t own = *cbf_word;
  const hvq::Result r = steps(rd, &own);
  *cbf_word = own;
  return r;
}
template <class Steps>
__attribute__((noinline)) hvq::Result StepsOnInterface(hvqIDecMBSyntax* syntax, uint32_t* cbf_word, Steps& steps) {
  CabacInterfaceBlocks rd(syntax, cbf_word);
  return CabacStepsOn(rd, cbf_word, steps);
}
template <class Steps>
__attribute__((noinline)) hvq::Result StepsOnReader(hvqCABACDecMBSyntax* cabac, uint32_t* cbf_word, Steps& steps) {
  CabacReaderBlocks rd(cabac);
  return CabacStepsOn(rd, cbf_word, steps);
}
template <class Steps>
__attribute__((noinline)) hvq::Result StepsOnEngine(hvqCABACDecMBSyntax* cabac, uint32_t* cbf_word, Steps& steps) {
  CabacEngineBlocks<false> rd(cabac);
  return CabacStepsOn(rd, cbf_word, steps);
}
template <class Steps>
__attribute__((noinline)) HVQ_TARGET("bmi2,lzcnt") hvq::Result StepsOnEngineBmi2(hvqCABACDecMBSyntax* cabac,
                                                                            uint32_t* cbf_word, Steps& steps) {
  CabacEngineBlocks<true> rd(cabac);
  return CabacStepsOn(rd, cbf_word, steps);
}

}  // namespace

template <class Steps>
hvq::Result hvqCResidualCABACParser::Run(Steps&& steps) {
  uint32_t* const cbf_word = &cur().cbf[0];
  if (cabac_ == nullptr) return StepsOnInterface(syntax_, cbf_word, steps);
  if (!writes_tables()) return StepsOnReader(cabac_, cbf_word, steps);
  return cabac_->bmi2_road() ? StepsOnEngineBmi2(cabac_, cbf_word, steps) : StepsOnEngine(cabac_, cbf_word, steps);
}

template <bool kTables, class Blocks>
HVQ_CABAC_INLINE hvq::Result hvqCResidualCABACParser::Intra16x16Steps(const hvqResidualState& s, Blocks& rd,
                                                                      uint32_t* own) {
  uint8_t* const nz = cur().nz_count[0];
  std::memset(nz, 0, 16);
  const CabacStepBlocks<kTables> out = CabacStepsOut<kTables>(coeff_, luma_table_, chroma_table_);
  const bool ac = s.cbp_luma != 0;
  const uint32_t flags = mb_flags_ | kResidualIntraMb;
  const hvqCbfNeighbours nb = Neighbours(flags);
  hvq::Result r = rd.template Read<kCatLumaDc>(out.LumaDc(), 0, nb, flags, own);
  if (hvq::Failed(r)) return r;
  HVQ_UNROLLED
  for (int k = 0; k < 16; ++k) {
    const int blk = 4 * kBlkY[k] + kBlkX[k];
    if (ac) {
      auto* const b = out.Luma(blk, k);
      r = rd.template Read<kCatLumaAc>(b, blk, nb, flags, own);
      if (hvq::Failed(r)) return r;
      nz[blk] = out.Total(b);
    } else {
      out.EmptyLuma(blk, k);
    }
  }
  return 0;
}

template <bool kTables, class Blocks>
HVQ_CABAC_INLINE hvq::Result hvqCResidualCABACParser::LumaSteps(const hvqResidualState& s, Blocks& rd, uint32_t* own) {
  uint8_t* const nz = cur().nz_count[0];
  std::memset(nz, 0, 16);
  const CabacStepBlocks<kTables> out = CabacStepsOut<kTables>(coeff_, luma_table_, chroma_table_);
  const uint32_t cbp_luma = s.cbp_luma;
  const bool t8 = s.transform8x8 != 0;
  const uint32_t flags = mb_flags_;
  const hvqCbfNeighbours nb = Neighbours(flags);
  HVQ_UNROLLED
  for (int q = 0; q < 4; ++q) {
    const int qx = (q & 1) * 2, qy = (q >> 1) * 2;
    const int first = 4 * qy + qx;
    if (!(cbp_luma & (1u << q))) {
      out.UncodedQuadrant(first);
      continue;
    }
    if (t8) {
      auto* const b8 = out.Luma8x8(first, q);
      const hvq::Result r = rd.template Read<kCatLuma8x8>(b8, q, nb, flags, own);
      if (hvq::Failed(r)) return r;
      // The 8x8 block stands for its four 4x4 blocks in the neighbour contexts.
      const uint8_t total = out.Total(b8);
      for (int blk : {first, first + 1, first + 4, first + 5}) nz[blk] = total;
      *own |= 0x33u << first;
    } else {
      HVQ_UNROLLED
      for (int k = 0; k < 4; ++k) {
        const int blk = first + (k & 1) + 4 * (k >> 1);
        auto* const b = out.Luma(blk, 4 * q + k);
        const hvq::Result r = rd.template Read<kCatLuma4x4>(b, blk, nb, flags, own);
        if (hvq::Failed(r)) return r;
        nz[blk] = out.Total(b);
      }
    }
  }
  return 0;
}

template <bool kTables, class Blocks>
HVQ_CABAC_INLINE hvq::Result hvqCResidualCABACParser::ChromaSteps(const hvqResidualState& s, Blocks& rd,
                                                                  uint32_t* own) {
  uint8_t* const nz = cur().nz_count[0];
  std::memset(nz + 16, 0, 8);
  const CabacStepBlocks<kTables> out = CabacStepsOut<kTables>(coeff_, luma_table_, chroma_table_);
  const int cbp_chroma = s.cbp_chroma;
  const uint32_t flags = mb_flags_;
  const hvqCbfNeighbours nb = Neighbours(flags);
  HVQ_UNROLLED
  for (int comp = 0; comp < 2; ++comp) {
    if (cbp_chroma & 3) {
      const hvq::Result r = rd.template Read<kCatChromaDc>(out.ChromaDc(comp), comp, nb, flags, own);
      if (hvq::Failed(r)) return r;
    } else {
      out.NoChromaDc(comp);
    }
  }
  HVQ_UNROLLED
  for (int i = 0; i < 8; ++i) {
    const int comp = i >> 2;
    if (cbp_chroma == 2) {
      auto* const b = out.ChromaAc(comp, i & 3);
      const hvq::Result r = rd.template Read<kCatChromaAc>(b, i, nb, flags, own);
      if (hvq::Failed(r)) return r;
      nz[16 + i] = out.Total(b);
    } else {
      out.NoChromaAc(comp, i & 3, cbp_chroma != 0);
    }
  }
  return 0;
}

// The steps' bodies on the road Run picks: the parser's own blocks on the reader roads, the
// tables on the others.
hvq::Result hvqCResidualCABACParser::ParseIntra16x16(const hvqResidualState& s) {
  const bool tables = writes_tables();
  return Run([&](auto& rd, uint32_t* own) HVQ_CABAC_INLINE_LAMBDA {
    if constexpr (std::is_same_v<std::decay_t<decltype(rd)>, CabacReaderBlocks>) return Intra16x16Steps<false>(s, rd, own);
    else if constexpr (!std::is_same_v<std::decay_t<decltype(rd)>, CabacInterfaceBlocks>) return Intra16x16Steps<true>(s, rd, own);
    else return tables ? Intra16x16Steps<true>(s, rd, own) : Intra16x16Steps<false>(s, rd, own);
  });
}

hvq::Result hvqCResidualCABACParser::ParseLuma(const hvqResidualState& s) {
  const bool tables = writes_tables();
  return Run([&](auto& rd, uint32_t* own) HVQ_CABAC_INLINE_LAMBDA {
    if constexpr (std::is_same_v<std::decay_t<decltype(rd)>, CabacReaderBlocks>) return LumaSteps<false>(s, rd, own);
    else if constexpr (!std::is_same_v<std::decay_t<decltype(rd)>, CabacInterfaceBlocks>) return LumaSteps<true>(s, rd, own);
    else return tables ? LumaSteps<true>(s, rd, own) : LumaSteps<false>(s, rd, own);
  });
}

hvq::Result hvqCResidualCABACParser::ParseChroma(const hvqResidualState& s) {
  const bool tables = writes_tables();
  return Run([&](auto& rd, uint32_t* own) HVQ_CABAC_INLINE_LAMBDA {
    if constexpr (std::is_same_v<std::decay_t<decltype(rd)>, CabacReaderBlocks>) return ChromaSteps<false>(s, rd, own);
    else if constexpr (!std::is_same_v<std::decay_t<decltype(rd)>, CabacInterfaceBlocks>) return ChromaSteps<true>(s, rd, own);
    else return tables ? ChromaSteps<true>(s, rd, own) : ChromaSteps<false>(s, rd, own);
  });
}

}  // namespace ns_avc

#undef HVQ_CABAC_INLINE_LAMBDA
#undef HVQ_UNROLLED
#undef HVQ_SITE_BASE
