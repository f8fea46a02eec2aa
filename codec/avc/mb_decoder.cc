#include "codec/avc/mb_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>

#include "codec/avc/cabac_syntax.h"
#include "codec/avc/deblock.h"
#include "codec/avc/inter_pred.h"
#include "codec/avc/intra_pred.h"
#include "codec/avc/mb_decoder_parts.h"
#include "codec/util/memory.h"
#include "codec/util/weighted_predict.h"

#define HVQ_SITE_BASE 0xD000

namespace ns_avc {
namespace {

inline int ChromaQp(int qp, int offset) { return ChromaQpOf(qp, offset); }

// Column and row of macroblock mb: those the context holds when mb is the macroblock entered
// last (every step of a macroblock asks, and a division each time was a visible share of the
// decode), else by division.
inline void MbXY(const hvqMbContext& c, int width, int mb, int* x, int* y) {
  if (c.mb_x < width && c.mb_y * width + c.mb_x == mb) {
    *x = c.mb_x;
    *y = c.mb_y;
    return;
  }
  *x = mb % width;
  *y = mb / width;
}

// Column and row of macroblock mb being entered: the next one of a raster run steps from the
// last one entered (the context's), any other by division.
inline void StepPosition(const hvqMbContext& c, int width, int mb, int* x, int* y) {
  if (c.mb_x < width && c.mb_y * width + c.mb_x + 1 == mb) {
    *x = c.mb_x + 1;
    *y = c.mb_y;
    if (*x == width) {
      *x = 0;
      ++*y;
    }
    return;
  }
  *x = mb % width;
  *y = mb / width;
}

// Bit i set where byte i of x is not zero (the low seven bits of a byte carry into its top bit
// without reaching the next byte; the multiply gathers the eight top bits).
inline uint32_t NonzeroBytes(uint64_t x) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t top = (((x & kLow7) + kLow7) | x) & ~kLow7;
  return static_cast<uint32_t>(((top >> 7) * 0x0102040810204080ull) >> 56);
}

// Sets the w4 x h4 blocks at block (x4, y4) of a macroblock's sixteen vectors to v, a row of
// blocks at a time in 64- or 32-bit words (vector by vector, the 16-bit component stores were
// a visible share of skipped macroblocks).
inline void FillVectors(hvqMv* plane, int x4, int y4, int w4, int h4, hvqMv v) {
  static_assert(sizeof(hvqMv) == 4, "a vector is two 16-bit components");
  uint32_t one;
  std::memcpy(&one, &v, 4);
  const uint64_t two = one | uint64_t{one} << 32;
  for (int yy = y4; yy < y4 + h4; ++yy) {
    hvqMv* row = plane + 4 * yy + x4;
    if (w4 == 4) {
      std::memcpy(row, &two, 8);
      std::memcpy(row + 2, &two, 8);
    } else if (w4 == 2) {
      std::memcpy(row, &two, 8);
    } else {
      std::memcpy(row, &one, 4);
    }
  }
}

}  // namespace


hvqCMbDecoder::hvqCMbDecoder(hvqMbInfoPlanes* planes) : planes_(*planes) {}

hvqCMbDecoder::~hvqCMbDecoder() {
  DestroyParts();
  FreeLineBuffers();
}

hvqCMbDecoder* hvqCMbDecoder::Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags) {
  if (planes == nullptr) return nullptr;
  hvqCMbDecoder* d = new (std::nothrow) hvqCMbDecoder(planes);
  if (d && hvq::Failed(d->CreateParts(cpu_flags))) {
    delete d;
    return nullptr;
  }
  return d;
}

hvq::Result hvqCMbDecoder::CreateParts(uint32_t flags, bool screen_content, bool parse_only) {
  parts_.reset(new (std::nothrow) Parts);
  if (!parts_) return HVQ_FAIL(hvq::kBufferAlloc);
  Parts& w = *parts_;
  hvq::Result r = 0;
  w.access.reset(hvqCMbAccess::Create(&r, &w.ctx, &w.cursor_ptr));
  if (screen_content) {
    w.cavlc.reset(new (std::nothrow) hvqScCAVLCDecMBSyntax());
  } else {
    w.cavlc.reset(new (std::nothrow) hvqCAVLCDecMBSyntax());
  }
  if (!w.cavlc) return HVQ_FAIL(hvq::kObjectAlloc);
  w.residual = std::make_unique<hvqCResidualCAVLCParser>(&w.ctx, &w.cursor_ptr, w.cavlc.get(), &w.coeff);
  w.cabac.reset(hvqCABACDecMBSyntax::Create(&r, &w.ctx, &w.cursor_ptr, screen_content));
  if (w.cabac) {
    w.cabac_residual = std::make_unique<hvqCResidualCABACParser>(&w.ctx, &w.cursor_ptr, w.cabac.get(), &w.coeff);
  }
  for (int k = 0; k < 17; ++k) w.luma_tab[k].coefs = w.luma_coefs + 16 * k;
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < 5; ++k) w.chroma_tab[5 * c + k].coefs = w.chroma_coefs + 68 * c + 16 * k;
  }
  w.residual->set_tables(w.luma_tab, w.chroma_tab);
  if (w.cabac_residual) w.cabac_residual->set_tables(w.luma_tab, w.chroma_tab);
  w.residual->set_counts_only(parse_only);
  w.intra.reset(hvqCIntraPred::Create(nullptr, flags));
  if (parse_only) {
    if (!w.access || !w.cabac || !w.cabac_residual || !w.intra) return HVQ_FAIL(hvq::kObjectAlloc);
    return 0;
  }
  w.inter.reset(hvqCInterPolate::Create(&r, nullptr, 16, flags));
  w.weight.reset(hvqCWeightedPredict::Create(flags, &r));
  w.recon.reset(hvqCReconstruction::Create(w.chroma_tab, w.luma_tab, nullptr, flags, false));
  w.recon_qm.reset(hvqCReconstruction::Create(w.chroma_tab, w.luma_tab, nullptr, flags, true));
  w.recon_cur = w.recon.get();
  if (!w.access || !w.cabac || !w.intra || !w.inter || !w.weight || !w.recon || !w.recon_qm) {
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  return 0;
}

void hvqCMbDecoder::DestroyParts() { parts_.reset(); }

hvq::Result hvqCMbDecoder::SetPictureSize(const hvqDecPictureState& state) {
  state_ = state;
  deblock_ = state.deblock;
  t8x8_ = state.t8x8;
  mb_slice_ = state.mb_slice;
  ref_pic_ = state.ref_pic;
  coded_ = state.coded;
  mb_width_ = state.mb_width;
  mb_height_ = state.mb_height;
  mb_count_ = state.mb_count;
  parts_->ctx.mb_width = static_cast<uint16_t>(mb_width_);
  // The planes may be new: PositionMb sets the cursor anew for the first macroblock.
  static_cast<hvqMbInfoPlaneSet&>(parts_->cursor) = hvqMbInfoPlaneSet{};
  return AllocLineBuffers(mb_width_ * 16);
}

void hvqCMbDecoder::FreeLineBuffers() {
  for (uint8_t*& line : top_lines_) {
    ns_util::AlignedFree(line);
    line = nullptr;
  }
  ns_util::AlignedFree(top_count_line_);
  top_count_line_ = nullptr;
}

hvq::Result hvqCMbDecoder::AllocLineBuffers(int width) {
  FreeLineBuffers();
  if (width < 0) return HVQ_FAIL(hvq::kBufferAlloc);
  top_lines_[0] = static_cast<uint8_t*>(ns_util::AlignedCalloc(width + 16, 0, 0));
  top_lines_[1] = static_cast<uint8_t*>(ns_util::AlignedCalloc(width / 2 + 16, 0, 0));
  top_lines_[2] = static_cast<uint8_t*>(ns_util::AlignedCalloc(width / 2 + 16, 0, 0));
  top_count_line_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(width / 4 + 16, 0, 0));
  if (!top_lines_[0] || !top_lines_[1] || !top_lines_[2] || !top_count_line_) {
    FreeLineBuffers();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  return 0;
}

void hvqCMbDecoder::SelectEntropy(int cabac, int) { cabac_ = cabac != 0; }

void hvqCMbDecoder::InitSliceContexts(int set, int qp) { parts_->cabac->InitSlice(set, qp); }

hvq::Result hvqCMbDecoder::SetScalingMatrices(const hvqCPpsNal& pps) {
  Parts& w = *parts_;
  w.recon_cur = w.recon.get();
  // The PPS carries the SPS's lists when it has none of its own.
  if (const hvqScalingLists* lists = pps.scaling.get()) {
    const uint8_t* l4[6];
    const uint8_t* l8[2] = {lists->list8x8[0], lists->list8x8[1]};
    for (int i = 0; i < 6; ++i) l4[i] = lists->list4x4[i];
    hvq::Result r = 0;
    w.recon_qm->SetScalingMatrices(&r, l4, l8);
    if (hvq::Failed(r)) return r;
    w.recon_cur = w.recon_qm.get();
  }
  return 0;
}

hvq::Result hvqCMbDecoder::PositionMb(hvqDecSliceRec& s, int mb) { return EnterMb<false, false>(s, mb); }

template <bool kSkip, bool kNext>
__attribute__((always_inline)) inline hvq::Result hvqCMbDecoder::EnterMb(hvqDecSliceRec& s, int mb) {
  Parts& w = *parts_;
  if (mb < 0 || mb >= s.end_mb || mb >= mb_count_) return HVQ_FAIL(kKindMbAddress);
  // The plane pointers in locals: the byte stores below may alias anything, and through the
  // planes reference every store made the next plane pointer a reload.
  const hvqMbInfoPlanes& pl = planes_;
  int32_t* const slice_id = pl.slice_id;
  if (slice_id[mb] != 0) return HVQ_FAIL(kKindMbTwice);
  const int first = s.header->first_mb_in_slice;
  const int mw = mb_width_;
  int x, y;
  if constexpr (kNext) {
    x = w.ctx.mb_x + 1;
    y = w.ctx.mb_y;
    if (x == mw) {
      x = 0;
      ++y;
    }
  } else {
    StepPosition(w.ctx, mw, mb, &x, &y);
  }
  w.ctx.mb_x = static_cast<uint16_t>(x);
  w.ctx.mb_y = static_cast<uint16_t>(y);
  // The next macroblock of a raster run steps the cursor from the one entered last; any other
  // is set anew. (SetPictureSize clears the cursor, so a cursor that is set points into these
  // planes.)
  hvqMbInfoCursor& cursor = w.cursor;
  if (kNext || (cursor.slice_id != nullptr && cursor.slice_id + 1 == slice_id + mb)) {
    cursor.Step(true);
  } else {
    cursor.SetAddress(pl, mb);
  }
  uint32_t* const cbp = pl.cbp;
  uint32_t* const cbf = pl.cbf;
  uint8_t* const chroma_mode = pl.chroma_mode;
  hvqMv* const mv = pl.mv[mb];
  hvqMv* const mvd = pl.mvd[mb];
  uint8_t* const nz = pl.nz_count[mb];
  int32_t* const mb_slice = mb_slice_;
  uint8_t* const t8x8 = t8x8_;
  slice_id[mb] = static_cast<int32_t>(s.index) + 1;
  mb_slice[mb] = static_cast<int32_t>(s.index);
  // Same slice by address: slices are raster runs. The first macroblock is not negative, so an
  // address test that holds puts the neighbour inside the picture's rows: the top ones need no
  // row test (the top-right one of row 0 would be the row's last macroblock, which has none).
  const bool left = x > 0, right = x < mw - 1;
  uint8_t a;
  if (mb - first > mw) {
    // Beyond the slice's first row and one: every neighbour's address is in the slice.
    a = kTop | kLeft | kTopLeft | kTopRight;
    if (!left) a = kTop | kTopRight;
    if (!right) a &= static_cast<uint8_t>(~kTopRight);
  } else {
    a = static_cast<uint8_t>((left && mb - 1 >= first ? kLeft : 0) | (mb - mw >= first ? kTop : 0) |
                             (left && mb - mw - 1 >= first ? kTopLeft : 0) |
                             (right && mb - mw + 1 >= first ? kTopRight : 0));
  }
  w.ctx.neighbour_avail = a;
  cbp[mb] = 0;
  chroma_mode[mb] = 0;
  if constexpr (!kSkip) std::memset(mv, 0, sizeof(planes_.mv[0]));
  // The coded-block flags and the motion vector differences are read only by the CABAC
  // contexts of the same picture.
  if (cabac_) {
    cbf[mb] = 0;
    std::memset(mvd, 0, sizeof(planes_.mvd[0]));
  }
  std::memset(nz, 0, 24);
  t8x8[mb] = 0;
  // Every macroblock entered is filtered by its slice's settings (the rest keep idc 1), worked
  // out from the header and the picture parameters as the slice's first macroblock is entered.
  if constexpr (!kNext) {
    const hvqCSliceNalHeader& sh = *s.header;
    entry_settings_[0] = static_cast<uint8_t>(sh.disable_deblocking_filter_idc);
    entry_settings_[1] = static_cast<uint8_t>(sh.slice_alpha_c0_offset_div2 * 2 + 12);
    entry_settings_[2] = static_cast<uint8_t>(sh.slice_beta_offset_div2 * 2 + 12);
    entry_settings_[3] = static_cast<uint8_t>(s.pps->chroma_qp_index_offset + 12);
    entry_settings_[4] = static_cast<uint8_t>(s.pps->second_chroma_qp_index_offset + 12);
  }
  const uint8_t* const set = entry_settings_;
  deblock_->FillSettings(mb, 1, set[0], set[1], set[2]);
  deblock_->FillChromaOffsets(mb, 1, set[3], set[4]);
  return 0;
}

void hvqCMbDecoder::EnteredPosition(int mb, int* x, int* y) const { StepPosition(parts_->ctx, mb_width_, mb, x, y); }

// The macroblock was entered (PositionMb) before its skip flag or run was read.
hvq::Result hvqCMbDecoder::DecodeSkip(hvqDecSliceRec& s, int mb, int qp) {
  int mx, my;
  MbXY(parts_->ctx, mb_width_, mb, &mx, &my);
  return SkipMb(s, mb, qp, mx, my);
}

template <bool kRefKnown, bool kGrouped>
__attribute__((always_inline)) inline hvq::Result hvqCMbDecoder::SkipMb(hvqDecSliceRec& s, int mb, int qp, int mx,
                                                                        int my) {
  static_assert(kRefKnown || !kGrouped, "grouped predictions need the first reference known");
  Parts& w = *parts_;
  if (!kRefKnown && (ref_count_ < 1 || refs_[0] == nullptr)) return HVQ_FAIL(kKindRefUnusable);
  const hvqMbInfoPlanes& pl = planes_;
  hvqMv* const vectors = pl.mv[mb];
  pl.mb_type[mb] = MB_P_SKIP;
  pl.qp[mb] = static_cast<uint8_t>(qp);
  std::memset(pl.ref_idx[mb], 0, 4);
  // The skip vector reads its neighbours from the planes: no reference cache is built.
  hvqMv mv{};
  w.access->PredictPSkipMv(&mv);
  FillVectors(vectors, 0, 0, 4, 4, mv);
  if constexpr (kGrouped) {
    GroupSkipPrediction(s, mb, mx, my, mv);
  } else {
    PredictInter<true>(s, mb, mx, my, mv);
  }
  return 0;
}

// The syntax reader and residual parser of the slice's entropy mode.
hvqIDecMBSyntax* hvqCMbDecoder::Syntax(const hvqDecSliceRec& s) {
  Parts& w = *parts_;
  if (s.pps->entropy_coding_mode_flag) return w.cabac.get();
  return w.cavlc.get();
}

// mb_type first; intra types of P slices count from 5.
hvq::Result hvqCMbDecoder::DecodeMb(hvqDecSliceRec& s, int mb, int* qp_io) {
  const hvqCSliceNalHeader& h = *s.header;
  uint32_t t = Syntax(s)->ReadMbType(h.is_i());
  if (h.is_p() && t < 5) return DecodeInterMb(s, mb, t, qp_io);
  if (h.is_p()) t -= 5;
  if (t > 26) return HVQ_FAIL(kKindMbType);
  return DecodeIntraMb(s, mb, t, qp_io);
}

hvq::Result hvqCMbDecoder::DecodePcm(hvqDecSliceRec& s, int mb) {
  Parts& w = *parts_;
  const bool cabac = s.pps->entropy_coding_mode_flag != 0;
  hvqCDecBitstream* bs = s.bs;
  planes_.mb_type[mb] = MB_I_PCM;
  planes_.qp[mb] = 0;
  bs->ByteAlign();
  const int ys = pic_->luma_stride(), cs = pic_->chroma_stride();
  const int x = mb % mb_width_, y = mb / mb_width_;
  uint8_t* py = pic_->y() + y * 16 * ys + x * 16;
  for (int i = 0; i < 256; ++i) py[(i / 16) * ys + i % 16] = static_cast<uint8_t>(bs->ReadBits(8));
  for (int c = 0; c < 2; ++c) {
    uint8_t* pc = (c ? pic_->v() : pic_->u()) + y * 8 * cs + x * 8;
    for (int i = 0; i < 64; ++i) pc[(i / 8) * cs + i % 8] = static_cast<uint8_t>(bs->ReadBits(8));
  }
  std::memset(planes_.nz_count[mb], 16, 24);
  // Later macroblocks' CABAC contexts see every block coded.
  planes_.cbp[mb] = 0x2F;
  planes_.cbf[mb] = 0x07FFFFFFu;
  if (cabac) w.cabac->RestartEngine();
  return 0;
}

// Intra 8x8 prediction modes of the four blocks.
hvq::Result hvqCMbDecoder::DecodeI8x8(hvqDecSliceRec& s, int mb) {
  Parts& w = *parts_;
  hvqIDecMBSyntax* syn = Syntax(s);
  w.access->SetIntra8x8BlockAvail();
  for (int q = 0; q < 4; ++q) {
    const int pred = w.access->PredIntra8x8Mode(q);
    int mode = pred;
    if (!syn->ReadPrevIntraPredFlag()) {
      const int rem = static_cast<int>(syn->ReadRemIntraPredMode());
      mode = rem < pred ? rem : rem + 1;
    }
    if (!CheckIntraNxNPredMode(w.ctx.blk8x8_avail[q], mode)) return HVQ_FAIL(kKindIntraMode);
    std::memset(planes_.intra_modes[mb] + 4 * q, mode, 4);
  }
  return 0;
}

// Intra 4x4 prediction modes of the sixteen blocks.
hvq::Result hvqCMbDecoder::DecodeI4x4(hvqDecSliceRec& s, int mb) {
  Parts& w = *parts_;
  hvqIDecMBSyntax* syn = Syntax(s);
  w.access->SetIntra4x4BlockAvail();
  for (int k = 0; k < 16; ++k) {
    const int pred = w.access->PredIntra4x4Mode(k / 4, k % 4);
    int mode = pred;
    if (!syn->ReadPrevIntraPredFlag()) {
      const int rem = static_cast<int>(syn->ReadRemIntraPredMode());
      mode = rem < pred ? rem : rem + 1;
    }
    if (!CheckIntraNxNPredMode(w.ctx.blk4x4_avail[k], mode)) return HVQ_FAIL(kKindIntraMode);
    planes_.intra_modes[mb][k] = static_cast<uint8_t>(mode);
  }
  return 0;
}

// Intra 16x16: the prediction mode and coded_block_pattern come from mb_type (1..24).
hvq::Result hvqCMbDecoder::DecodeI16x16(hvqDecSliceRec&, int mb, uint32_t t, uint32_t* cbp) {
  Parts& w = *parts_;
  planes_.mb_type[mb] = MB_I_16x16;
  w.i16_mode = static_cast<uint8_t>((t - 1) % 4);
  if (!CheckIntra16x16PredMode(w.ctx.intra_avail, w.i16_mode)) return HVQ_FAIL(kKindIntraMode);
  *cbp = ((t - 1) / 12 ? 15 : 0) | (((t - 1) / 4) % 3) << 4;
  return 0;
}

hvq::Result hvqCMbDecoder::DecodeIntraMb(hvqDecSliceRec& s, int mb, uint32_t t, int* qp_io) {
  Parts& w = *parts_;
  hvqIDecMBSyntax* syn = Syntax(s);
  if (t == 25) return DecodePcm(s, mb);
  // 26 is the screen-content text macroblock, which this decoder refuses.
  if (t >= 26) return HVQ_FAIL(kKindMbType);
  w.access->UpdateIntraNeighbourAvail();
  hvqResidualState rs;
  uint32_t cbp = 0;
  const bool i16 = t != 0;
  hvq::Result r;
  if (!i16) {
    rs.transform8x8 = s.pps->transform_8x8_mode_flag ? static_cast<uint8_t>(syn->ReadTransform8x8Flag()) : 0;
    planes_.mb_type[mb] = rs.transform8x8 ? MB_I_8x8 : MB_I_4x4;
    r = rs.transform8x8 ? DecodeI8x8(s, mb) : DecodeI4x4(s, mb);
  } else {
    r = DecodeI16x16(s, mb, t, &cbp);
  }
  if (hvq::Succeeded(r)) r = ReadIntraChromaAndCbp(s, mb, i16, &cbp);
  if (hvq::Failed(r)) return r;
  return ResidualAndReconstruct(s, mb, true, i16, cbp, rs, qp_io);
}

// The intra chroma mode with its checks, then (all but Intra 16x16) the coded_block_pattern.
hvq::Result hvqCMbDecoder::ReadIntraChromaAndCbp(hvqDecSliceRec& s, int mb, bool i16, uint32_t* cbp) {
  Parts& w = *parts_;
  hvqIDecMBSyntax* syn = Syntax(s);
  const uint32_t chroma = syn->ReadIntraChromaPredMode();
  if (chroma > 3) return HVQ_FAIL(kKindChromaMode);
  if (!CheckChromaPredMode(w.ctx.intra_avail, static_cast<int>(chroma))) return HVQ_FAIL(kKindIntraMode);
  w.chroma_mode = static_cast<uint8_t>(chroma);
  planes_.chroma_mode[mb] = static_cast<uint8_t>(chroma);
  if (!i16) {
    const uint32_t code = syn->ReadCbp();
    if (code > 47) return HVQ_FAIL(kKindCbp);
    *cbp = s.pps->entropy_coding_mode_flag ? code : kCbpIntra[code];
  }
  return 0;
}

// Sub-macroblock types of a P_8x8 macroblock, then its partitions.
hvq::Result hvqCMbDecoder::ReadP8x8(hvqDecSliceRec& s, int mb, uint32_t t, uint8_t* sub) {
  Syntax(s)->ReadSubMbTypes(sub);
  for (int i = 0; i < 4; ++i) {
    if (sub[i] > 3) return HVQ_FAIL(kKindSubMbType);
  }
  return ReadPartitions(s, mb, t, sub);
}

// Reference indices, motion vector differences and predicted motion vectors of the partitions.
hvq::Result hvqCMbDecoder::ReadPartitions(hvqDecSliceRec& s, int mb, uint32_t t, const uint8_t* sub) {
  Parts& w = *parts_;
  hvqIDecMBSyntax* syn = Syntax(s);
  const int refs = ref_count_;
  // P_L0_16x16, 16x8 and 8x16 (most inter macroblocks): one or two partitions of fixed places,
  // each entry written over its partition at once, no partition table.
  auto whole_or_halves = [&](auto kind) __attribute__((always_inline)) -> hvq::Result {
    constexpr int kT = decltype(kind)::value;
    constexpr int kParts = kT == 0 ? 1 : 2;
    // Each partition's place in 4x4 blocks and the quadrant its ref_idx context reads.
    constexpr int kX4[2] = {0, kT == 2 ? 2 : 0}, kY4[2] = {0, kT == 1 ? 2 : 0};
    constexpr int kW4 = kT == 2 ? 2 : 4, kH4 = kT == 1 ? 2 : 4;
    constexpr int kQuadrant[2] = {0, kT == 1 ? 2 : 1};
    int8_t* const ref = planes_.ref_idx[mb];
    std::memset(ref, 0, 4);
    if (refs > 1) {
      for (int p = 0; p < kParts; ++p) {
        const uint32_t ri = syn->ReadRefIdx(refs - 1, kQuadrant[p]);
        if (ri >= static_cast<uint32_t>(refs)) return HVQ_FAIL(kKindRefIdx);
        const int8_t r8 = static_cast<int8_t>(ri);
        if constexpr (kT == 0) std::memset(ref, r8, 4);
        if constexpr (kT == 1) ref[2 * p] = ref[2 * p + 1] = r8;
        if constexpr (kT == 2) ref[p] = ref[p + 2] = r8;
      }
    }
    // Quadrants 0 and 3 hold every partition's reference.
    if (refs_[ref[0]] == nullptr || refs_[ref[3]] == nullptr) return HVQ_FAIL(kKindRefUnusable);
    hvqMv d[kParts];
    for (int p = 0; p < kParts; ++p) {
      d[p] = hvqMv{};
      syn->ReadMvd(4 * kY4[p] + kX4[p], &d[p]);
      // The CABAC contexts of later partitions and macroblocks read these; nothing reads them in
      // a CAVLC picture (whose macroblocks leave the plane uncleared).
      if (cabac_) FillVectors(planes_.mvd[mb], kX4[p], kY4[p], kW4, kH4, d[p]);
    }
    w.access->LoadNeighbourRefIdx();
    w.access->SelectMvPredictor(kT == 1 ? hvqCMbAccess::kShape16x8
                                        : (kT == 2 ? hvqCMbAccess::kShape8x16 : hvqCMbAccess::kShapeGeneral));
    for (int p = 0; p < kParts; ++p) {
      hvqMv pred{};
      w.access->PredictMv(p, kX4[p] * 4, kY4[p] * 4, kW4 * 4, &pred);
      FillVectors(planes_.mv[mb], kX4[p], kY4[p], kW4, kH4,
                  hvqMv{static_cast<int16_t>(pred.x + d[p].x), static_cast<int16_t>(pred.y + d[p].y)});
    }
    return 0;
  };
  if (t == 0) return whole_or_halves(std::integral_constant<int, 0>{});
  if (t == 1) return whole_or_halves(std::integral_constant<int, 1>{});
  if (t == 2) return whole_or_halves(std::integral_constant<int, 2>{});
  // P_8x8 and P_8x8ref0: four quadrants of one to four sub-partitions each.
  std::memset(planes_.ref_idx[mb], 0, 4);
  if (refs > 1 && t != 4) {
    for (int p = 0; p < 4; ++p) {
      const uint32_t ri = syn->ReadRefIdx(refs - 1, p);
      if (ri >= static_cast<uint32_t>(refs)) return HVQ_FAIL(kKindRefIdx);
      planes_.ref_idx[mb][p] = static_cast<int8_t>(ri);
    }
  }
  for (int q = 0; q < 4; ++q) {
    if (refs_[planes_.ref_idx[mb][q]] == nullptr) return HVQ_FAIL(kKindRefUnusable);
  }
  // Partitions in syntax order: position and size in 4x4 blocks, quadrant.
  struct Part {
    uint8_t x4, y4, w4, h4, q;
  };
  Part part[16];
  int n_parts = 0;
  static const int kSubParts[4] = {1, 2, 2, 4};
  for (int q = 0; q < 4; ++q) {
    const int qx = (q & 1) * 2, qy = (q >> 1) * 2;
    for (int sp = 0; sp < kSubParts[sub[q]]; ++sp) {
      int x4 = qx, y4 = qy, w4 = 2, h4 = 2;
      if (sub[q] == 1) { y4 += sp; h4 = 1; }
      if (sub[q] == 2) { x4 += sp; w4 = 1; }
      if (sub[q] == 3) { x4 += sp & 1; y4 += sp >> 1; w4 = h4 = 1; }
      part[n_parts++] = {static_cast<uint8_t>(x4), static_cast<uint8_t>(y4),
                         static_cast<uint8_t>(w4), static_cast<uint8_t>(h4), static_cast<uint8_t>(q)};
    }
  }
  hvqMv* mv = planes_.mv[mb];
  hvqMv* mvd_plane = planes_.mvd[mb];
  auto fill = [](hvqMv* plane, const Part& p, hvqMv v) { FillVectors(plane, p.x4, p.y4, p.w4, p.h4, v); };
  hvqMv mvd[16];
  for (int i = 0; i < n_parts; ++i) {
    hvqMv d{};
    syn->ReadMvd(4 * part[i].y4 + part[i].x4, &d);
    mvd[i] = d;
    if (cabac_) fill(mvd_plane, part[i], d);
  }
  w.access->LoadNeighbourRefIdx();
  w.access->SelectMvPredictor(hvqCMbAccess::kShapeGeneral);
  for (int i = 0; i < n_parts; ++i) {
    const Part& p = part[i];
    hvqMv pred{};
    w.access->PredictMv(p.q, p.x4 * 4, p.y4 * 4, p.w4 * 4, &pred);
    fill(mv, p, hvqMv{static_cast<int16_t>(pred.x + mvd[i].x), static_cast<int16_t>(pred.y + mvd[i].y)});
  }
  return 0;
}

hvq::Result hvqCMbDecoder::DecodeInterMb(hvqDecSliceRec& s, int mb, uint32_t t, int* qp_io) {
  planes_.mb_type[mb] = static_cast<uint8_t>(t);
  uint8_t sub[4] = {0, 0, 0, 0};
  hvq::Result r = t >= 3 ? ReadP8x8(s, mb, t, sub) : ReadPartitions(s, mb, t, sub);
  if (hvq::Failed(r)) return r;
  PrefetchReference(mb);
  hvqResidualState rs;
  uint32_t cbp = 0;
  r = ReadInterCbp(s, t, sub, &cbp, &rs);
  if (hvq::Failed(r)) return r;
  return ResidualAndReconstruct(s, mb, false, false, cbp, rs, qp_io);
}

// The coded_block_pattern of an inter macroblock (sub: its sub_mb_types, all 0 below P_8x8),
// then its transform size when it may use the 8x8 transform.
hvq::Result hvqCMbDecoder::ReadInterCbp(hvqDecSliceRec& s, uint32_t t, const uint8_t* sub, uint32_t* cbp,
                                        hvqResidualState* rs) {
  hvqIDecMBSyntax* syn = Syntax(s);
  const uint32_t code = syn->ReadCbp();
  if (code > 47) return HVQ_FAIL(kKindCbp);
  *cbp = s.pps->entropy_coding_mode_flag ? code : kCbpInter[code];
  bool all8x8 = true;
  for (int q = 0; q < 4; ++q) all8x8 &= sub[q] == 0;
  if ((*cbp & 15) && s.pps->transform_8x8_mode_flag && (t < 3 || all8x8)) {
    rs->transform8x8 = static_cast<uint8_t>(syn->ReadTransform8x8Flag());
  }
  return 0;
}

// The coded_block_pattern, mb_qp_delta and residual steps, then prediction and reconstruction.
hvq::Result hvqCMbDecoder::ResidualAndReconstruct(hvqDecSliceRec& s, int mb, bool intra, bool i16, uint32_t cbp,
                                                  hvqResidualState rs, int* qp_io) {
  const hvq::Result r = ParseResidual(s, mb, intra, i16, cbp, rs, qp_io);
  if (hvq::Failed(r)) return r;
  ReconstructMb(s, mb, intra, i16, rs.transform8x8 != 0, *qp_io);
  return 0;
}

// The coded_block_pattern, mb_qp_delta and residual steps.
hvq::Result hvqCMbDecoder::ParseResidual(hvqDecSliceRec& s, int mb, bool intra, bool i16, uint32_t cbp,
                                         hvqResidualState rs, int* qp_io) {
  Parts& w = *parts_;
  const bool cabac = s.pps->entropy_coding_mode_flag != 0;
  hvqIDecMBSyntax* syn = Syntax(s);
  hvqCResidualParser* residual = cabac ? static_cast<hvqCResidualParser*>(w.cabac_residual.get()) : w.residual.get();
  hvqCDecBitstream* bs = s.bs;
  planes_.cbp[mb] = cbp;
  t8x8_[mb] = rs.transform8x8;
  if (rs.transform8x8) planes_.cbf[mb] |= 0x80000000u;
  rs.cbp_luma = static_cast<uint8_t>(cbp & 15);
  rs.cbp_chroma = static_cast<uint8_t>(cbp >> 4);
  if (rs.cbp_chroma > 2) return HVQ_FAIL(kKindCbp);
  int qp = *qp_io;
  if (cbp != 0 || i16) {
    const int32_t dqp = syn->ReadQpDelta();
    if (dqp < -26 || dqp > 25) return HVQ_FAIL(kKindQpDelta);
    qp = (qp + dqp + 52) % 52;
    *qp_io = qp;
  }
  planes_.qp[mb] = static_cast<uint8_t>(qp);
  if (cbp != 0 || i16) {
    if (cabac) w.cabac_residual->set_mb_flags(intra ? uint32_t{kResidualIntraMb} : 0u);
    hvq::Result r = i16 ? residual->ParseIntra16x16(rs) : residual->ParseLuma(rs);
    if (hvq::Failed(r)) return r;
    r = residual->ParseChroma(rs);
    if (hvq::Failed(r)) return r;
  } else {
    ClearBlock(&w.coeff.chroma_dc[0]);
    ClearBlock(&w.coeff.chroma_dc[1]);
  }
  w.cbp = static_cast<uint8_t>(cbp);
  if (cabac ? w.cabac->Overrun() : bs->Overrun()) return HVQ_FAIL(kKindSliceData);
  return 0;
}

// Prediction and reconstruction from the parsed coefficients.
// The residual steps of either entropy mode have written the coefficient tables.
void hvqCMbDecoder::ReconstructMb(hvqDecSliceRec& s, int mb, bool intra, bool /*i16*/, bool /*t8*/, int qp) {
  if (intra) {
    IntraLuma(s, mb, qp);
    Chroma(s, mb, qp, true);
  } else {
    InterPrediction(s, mb);
    InterResidual(s, mb, qp);
    Chroma(s, mb, qp, false);
  }
}


namespace {

// Explicit weighting of a 2-sample-wide chroma block (chroma of 4x4 partitions) in place.
void WeightW2(uint8_t* p, int stride, int h, int log_wd, int weight, int offset) {
  const int round = log_wd > 0 ? 1 << (log_wd - 1) : 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < 2; ++x) {
      const int v = ((p[y * stride + x] * weight + round) >> log_wd) + offset;
      p[y * stride + x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
}

// Availability index of a block: left 2, top 1.
inline int AvailIndex(uint8_t avail) { return ((avail & kLeft) ? 2 : 0) + ((avail & kTop) ? 1 : 0); }

// A plane address that may lie outside the plane (only handed to FetchEdgeBlock, which goes
// back to the plane's origin first).
inline const uint8_t* Offset(const uint8_t* plane, int64_t delta) {
  return reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(plane) + static_cast<uintptr_t>(delta));
}

}  // namespace

void hvqCMbDecoder::IntraLuma(hvqDecSliceRec&, int mb, int qp) {
  Parts& w = *parts_;
  hvqCIntraPred& ip = *w.intra;
  hvqCReconstruction& rc = *w.recon_cur;
  const int stride = pic_->luma_stride();
  int mx, my;
  MbXY(parts_->ctx, mb_width_, mb, &mx, &my);
  uint8_t* base = pic_->y() + my * 16 * stride + mx * 16;
  const uint8_t type = planes_.mb_type[mb];
  const bool luma_coded = (w.cbp & 15) != 0;
  if (type == MB_I_16x16) {
    const uint8_t av = w.ctx.intra_avail;
    const int mode = w.i16_mode == 2 ? kDcModeFor16x16[AvailIndex(av)] : w.i16_mode;
    ip.PredictIntra16x16(stride, stride, base, base - 1, base - stride, base - stride - 1, mode);
    rc.ReconIntra16x16(base, stride, base, stride, qp, luma_coded ? 1 : 0);
    return;
  }
  if (type == MB_I_8x8) {
    for (int q = 0; q < 4; ++q) {
      uint8_t* dst = base + (q >> 1) * 8 * stride + (q & 1) * 8;
      const uint8_t av = w.ctx.blk8x8_avail[q];
      int mode = planes_.intra_modes[mb][4 * q];
      if (mode == 2) mode = kDcModeForNxN[AvailIndex(av)];
      ip.PredictIntra8x8(stride, stride, dst - stride, dst, dst - 1, dst - stride - 1, mode, av);
      if (w.cbp & (1 << q)) rc.ReconLuma8x8T(dst, stride, dst, stride, q, qp);
    }
    return;
  }
  for (int blk = 0; blk < 16; ++blk) {
    uint8_t* dst = base + kBlkY[blk] * 4 * stride + kBlkX[blk] * 4;
    const uint8_t av = w.ctx.blk4x4_avail[blk];
    int mode = planes_.intra_modes[mb][blk];
    if (mode == 2) mode = kDcModeForNxN[AvailIndex(av)];
    ip.PredictIntra4x4(stride, stride, dst - stride, dst, dst - 1, dst - stride - 1, mode, av);
    if (w.cbp & (1 << (blk >> 2))) rc.ReconLuma4x4(dst, stride, dst, stride, blk, qp);
  }
}

void hvqCMbDecoder::InterResidual(hvqDecSliceRec&, int mb, int qp) {
  Parts& w = *parts_;
  if (!(w.cbp & 15)) return;
  const int stride = pic_->luma_stride();
  int mx, my;
  MbXY(parts_->ctx, mb_width_, mb, &mx, &my);
  uint8_t* base = pic_->y() + my * 16 * stride + mx * 16;
  w.recon_cur->ReconInterLuma(base, stride, base, stride, qp, w.cbp & 15, t8x8_[mb]);
}

void hvqCMbDecoder::Chroma(hvqDecSliceRec& s, int mb, int qp, bool intra) {
  Parts& w = *parts_;
  const int stride = pic_->chroma_stride();
  int mx, my;
  MbXY(parts_->ctx, mb_width_, mb, &mx, &my);
  const int chroma = w.cbp >> 4;
  const int flags = chroma == 0 ? 0 : (chroma == 1 ? 1 : 3);
  for (int c = 0; c < 2; ++c) {
    uint8_t* base = (c ? pic_->v() : pic_->u()) + my * 8 * stride + mx * 8;
    if (intra) {
      const int mode = w.chroma_mode == 0 ? kDcModeForChroma[AvailIndex(w.ctx.intra_avail)] : w.chroma_mode;
      w.intra->PredictChroma(stride, stride, base, base - 1, base - stride, base - stride - 1, mode);
    }
    if (!flags) continue;
    const int offset = c ? s.pps->second_chroma_qp_index_offset : s.pps->chroma_qp_index_offset;
    w.recon_cur->ReconChroma(base, stride, base, stride, c ? kChromaCr : kChromaCb, ChromaQp(qp, offset), flags,
                             intra ? 0 : 1);
  }
}

void hvqCMbDecoder::PrefetchReference(int mb) const {
  int mx, my;
  MbXY(parts_->ctx, mb_width_, mb, &mx, &my);
  const int ys = pic_->luma_stride(), cs = pic_->chroma_stride();
  const int b = ns_util::kPictureBorder;
  const int width = mb_width_ * 16, height = mb_height_ * 16;
  const hvqMv* mv = planes_.mv[mb];
  const int8_t* r = planes_.ref_idx[mb];
  // One quadrant's window (8 x 8 luma and 4 x 4 chroma at its first vector, with the six-tap
  // margin), or the whole macroblock's when its quadrants share one motion. Positions are kept
  // inside the padded picture, so every address lies in the picture's buffer.
  auto fetch = [&](const hvqCYuvPicture* ref, int x, int y, const hvqMv& v, int size) {
    const int px = std::clamp(mx * 16 + x + (v.x >> 2) - 2, -b, width + b - size - 5);
    const int py = std::clamp(my * 16 + y + (v.y >> 2) - 2, -b, height + b - size - 5);
    const uint8_t* luma = ref->y() + py * ys + px;
    for (int k = 0; k < size + 5; ++k) {
      __builtin_prefetch(luma + k * ys);
      __builtin_prefetch(luma + k * ys + size + 4);
    }
    const int cx = std::clamp(mx * 8 + x / 2 + (v.x >> 3), -b / 2, width / 2 + b / 2 - size / 2 - 1);
    const int cy = std::clamp(my * 8 + y / 2 + (v.y >> 3), -b / 2, height / 2 + b / 2 - size / 2 - 1);
    for (const uint8_t* plane : {ref->u(), ref->v()}) {
      const uint8_t* c = plane + cy * cs + cx;
      for (int k = 0; k <= size / 2; ++k) {
        __builtin_prefetch(c + k * cs);
        __builtin_prefetch(c + k * cs + size / 2);
      }
    }
  };
  auto ref_of = [&](int q) -> const hvqCYuvPicture* { return r[q] >= 0 && r[q] < ref_count_ ? refs_[r[q]] : nullptr; };
  if (r[0] == r[1] && r[0] == r[2] && r[0] == r[3] && mv[0] == mv[2] && mv[0] == mv[8] && mv[0] == mv[10]) {
    if (const hvqCYuvPicture* ref = ref_of(0)) fetch(ref, 0, 0, mv[0], 16);
    return;
  }
  static constexpr int kFirst[4] = {0, 2, 8, 10};
  for (int q = 0; q < 4; ++q) {
    if (const hvqCYuvPicture* ref = ref_of(q)) fetch(ref, (q & 1) * 8, (q >> 1) * 8, mv[kFirst[q]], 8);
  }
}

__attribute__((always_inline)) inline void hvqCMbDecoder::PrefetchAhead(const hvqCYuvPicture* ahead, int mx, int my,
                                                                        int v0x, int v0y, int ys, int cs, int width,
                                                                        int height) const {
  // The reference samples a few macroblocks to the right along the first vector: four luma
  // rows per macroblock (a different four each time, so a run of four covers all sixteen) and
  // two rows of each chroma plane, fetched ahead of their use by the macroblocks that follow.
  if (ahead != nullptr) {
    const int px = mx * 16 + (v0x >> 2) + 64, py = my * 16 + (v0y >> 2) + (mx & 3) * 4;
    const int b = ns_util::kPictureBorder;
    if (px >= -b && py >= -b && px + 16 <= width + b && py + 4 <= height + b) {
      const uint8_t* y0 = ahead->y() + py * ys + px;
#pragma GCC unroll 4
      for (int r = 0; r < 4; ++r) __builtin_prefetch(y0 + r * ys);
      const int cx = px / 2, cy = my * 8 + (v0y >> 3) + (mx & 3) * 2;
      if (cy >= -b / 2 && cy + 2 <= height / 2 + b / 2) {
        for (const uint8_t* plane : {ahead->u(), ahead->v()}) {
          __builtin_prefetch(plane + cy * cs + cx);
          __builtin_prefetch(plane + (cy + 1) * cs + cx);
        }
      }
    }
  }
  // The picture's own rows there, which the predictions of those macroblocks will write.
  if (mx + 4 < mb_width_) {
    uint8_t* own = pic_->y() + (my * 16 + (mx & 3) * 4) * ys + mx * 16 + 64;
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) __builtin_prefetch(own + r * ys, 1);
    const int crow = my * 8 + (mx & 3) * 2;
    for (uint8_t* plane : {pic_->u(), pic_->v()}) {
      __builtin_prefetch(plane + crow * cs + mx * 8 + 32, 1);
      __builtin_prefetch(plane + (crow + 1) * cs + mx * 8 + 32, 1);
    }
  }
}

__attribute__((always_inline)) inline void hvqCMbDecoder::GroupSkipPrediction(hvqDecSliceRec& s, int mb, int mx,
                                                                              int my, hvqMv mv) {
  const int vx = mv.x, vy = mv.y;
  const int width = mb_width_ * 16, height = mb_height_ * 16;
  const int px = mx * 16 + (vx >> 2), py = my * 16 + (vy >> 2);
  const int b = ns_util::kPictureBorder;
  // The window PredictInter reads from the reference itself (the chroma one lies inside too).
  if (((vx | vy) & 7) != 0 || px - 2 < -b || py - 2 < -b || px + 19 > width + b || py + 19 > height + b) {
    FlushSkipPredictions();
    PredictInter<true>(s, mb, mx, my, mv);
    return;
  }
  const hvqCYuvPicture* ref = refs_[0];
  const void** out = ref_pic_ + mb * 4;
  out[0] = out[1] = out[2] = out[3] = ref;
  PrefetchAhead(ref, mx, my, vx, vy, pic_->luma_stride(), pic_->chroma_stride(), width, height);
  if (group_count_ > 0 && mb == group_mb_ + group_count_ && my == group_my_ && mv == group_mv_) {
    ++group_count_;
    return;
  }
  FlushSkipPredictions();
  group_mb_ = mb;
  group_mx_ = mx;
  group_my_ = my;
  group_mv_ = mv;
  group_count_ = 1;
}

void hvqCMbDecoder::FlushSkipPredictions() {
  const int n = group_count_;
  if (n == 0) return;
  group_count_ = 0;
  const hvqCInterPolate& ip = *parts_->inter;
  const hvqCYuvPicture& pic = *pic_;
  const hvqCYuvPicture& ref = *refs_[0];
  const int ys = pic.luma_stride(), cs = pic.chroma_stride();
  const int mx = group_mx_, my = group_my_, vx = group_mv_.x, vy = group_mv_.y;
  const ptrdiff_t luma = static_cast<ptrdiff_t>(my * 16) * ys + mx * 16;
  uint8_t* dst = pic.y() + luma;
  const uint8_t* src = ref.y() + luma + static_cast<ptrdiff_t>(vy >> 2) * ys + (vx >> 2);
  for (int k = 0; k < n; ++k) ip.mc_copy_w16(dst + 16 * k, ys, src + 16 * k, ys, 16);
  // Chroma: two macroblocks' columns a copy.
  const ptrdiff_t chroma = static_cast<ptrdiff_t>(my * 8) * cs + mx * 8;
  const ptrdiff_t shift = static_cast<ptrdiff_t>(vy >> 3) * cs + (vx >> 3);
  uint8_t* const du = pic.u() + chroma;
  uint8_t* const dv = pic.v() + chroma;
  const uint8_t* const su = ref.u() + chroma + shift;
  const uint8_t* const sv = ref.v() + chroma + shift;
  int k = 0;
  for (; k + 2 <= n; k += 2) {
    ip.mc_copy_w16(du + 8 * k, cs, su + 8 * k, cs, 8);
    ip.mc_copy_w16(dv + 8 * k, cs, sv + 8 * k, cs, 8);
  }
  if (k < n) {
    ip.mc_copy_w8(du + 8 * k, cs, su + 8 * k, cs, 8);
    ip.mc_copy_w8(dv + 8 * k, cs, sv + 8 * k, cs, 8);
  }
}

void hvqCMbDecoder::InterPrediction(hvqDecSliceRec& s, int mb) {
  int mx, my;
  MbXY(parts_->ctx, mb_width_, mb, &mx, &my);
  PredictInter<false>(s, mb, mx, my, hvqMv{});
}

template <bool kSkip>
void hvqCMbDecoder::PredictInter(hvqDecSliceRec& s, int mb, int mx, int my, hvqMv skip_mv) {
  Parts& w = *parts_;
  hvqCInterPolate& ip = *w.inter;
  const hvqCWeightedPredict& wp = *w.weight;
  const int ys = pic_->luma_stride(), cs = pic_->chroma_stride();
  const int width = mb_width_ * 16, height = mb_height_ * 16;
  const hvqPredWeightTable& wt = s.header->weights;
  const bool weighted = s.pps->weighted_pred_flag != 0;
  // The quadrants' reference pictures; one lookup when they share one index (the stores to
  // ref_pic_ would otherwise make every index and the list be read again). A P_Skip
  // macroblock's are all the first reference, which its caller found usable.
  const void** out = ref_pic_ + mb * 4;
  if constexpr (kSkip) {
    const void* p = refs_[0];
    out[0] = out[1] = out[2] = out[3] = p;
  } else {
    const int8_t* ri = planes_.ref_idx[mb];
    const int count = ref_count_;
    auto pic_of = [&](int i) -> const void* {
      return static_cast<unsigned>(i) < static_cast<unsigned>(count) ? refs_[i] : nullptr;
    };
    const int r0 = ri[0], r1 = ri[1], r2 = ri[2], r3 = ri[3];
    if (r0 == r1 && r0 == r2 && r0 == r3) {
      const void* p = pic_of(r0);
      out[0] = out[1] = out[2] = out[3] = p;
    } else {
      const void* p0 = pic_of(r0);
      const void* p1 = pic_of(r1);
      const void* p2 = pic_of(r2);
      const void* p3 = pic_of(r3);
      out[0] = p0;
      out[1] = p1;
      out[2] = p2;
      out[3] = p3;
    }
  }
  // Partitions by 4x4 block: equal neighbours share one call when they form 8x8 or 16x16.
  const hvqMv* mv = planes_.mv[mb];
  const int v0x = kSkip ? skip_mv.x : mv[0].x, v0y = kSkip ? skip_mv.y : mv[0].y;
  PrefetchAhead(kSkip ? refs_[0] : static_cast<const hvqCYuvPicture*>(out[0]), mx, my, v0x, v0y, ys, cs, width,
                height);
  auto same = [&](int a, int b) { return mv[a] == mv[b]; };
  // All sixteen vectors equal to the first, eight 64-bit words at a time.
  static_assert(sizeof(hvqMv) == 4, "a vector is two 16-bit components");
  auto all_same = [&] {
    uint32_t v0;
    std::memcpy(&v0, &mv[0], 4);
    const uint64_t pair = v0 | uint64_t{v0} << 32;
    uint64_t diff = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      uint64_t w;
      std::memcpy(&w, &mv[2 * i], 8);
      diff |= w ^ pair;
    }
    return diff == 0;
  };
  const int8_t* r = planes_.ref_idx[mb];
  uint8_t* const luma_at = pic_->y() + my * 16 * ys + mx * 16;
  uint8_t* const u_at = pic_->u() + my * 8 * cs + mx * 8;
  uint8_t* const v_at = pic_->v() + my * 8 * cs + mx * 8;
  // One partition of W4 x H4 blocks at block (x4, y4), its vector that of its first block. The
  // shape is fixed at compile time, so each picks its kernels' width directly. The body is
  // inlined where the whole macroblock is one partition; the other shapes call it.
  auto predict_at = [&]<int w4, int h4>(int x4, int y4) __attribute__((always_inline)) {
    const int ri = kSkip ? 0 : r[(y4 / 2) * 2 + x4 / 2];
    const hvqCYuvPicture* ref = kSkip ? refs_[0] : (ri >= 0 && ri < ref_count_ ? refs_[ri] : nullptr);
    if (ref == nullptr) return;  // damaged stream: no reference to predict from
    // The components as ints (a copy of the vector went through the stack and its two 16-bit
    // stores stalled the 32-bit load that followed).
    const int vx = kSkip ? skip_mv.x : mv[4 * y4 + x4].x, vy = kSkip ? skip_mv.y : mv[4 * y4 + x4].y;
    constexpr int bw = w4 * 4, bh = h4 * 4;
    const bool lw = weighted && ri < 16 && wt.luma_weight_l0_flag[ri];
    const bool cwt = weighted && ri < 16 && wt.chroma_weight_l0_flag[ri];
    // Luma.
    bool luma_inside;
    {
      const int px = mx * 16 + x4 * 4 + (vx >> 2), py = my * 16 + y4 * 4 + (vy >> 2);
      const int b = ns_util::kPictureBorder;
      const uint8_t* src;
      int sstride;
      luma_inside = px - 2 >= -b && py - 2 >= -b && px + bw + 3 <= width + b && py + bh + 3 <= height + b;
      if (luma_inside) {
        src = ref->y() + py * ys + px;
        sstride = ys;
      } else {
        // Beyond the padded picture: an edge-replicated copy of the whole 6-tap window.
        hvqCInterPolate::FetchEdgeBlock(px - 2, py - 2, width, height,
                                        Offset(ref->y(), int64_t{py - 2} * ys + (px - 2)), ys, ip.luma_edge, 21,
                                        bw + 5, bh + 5);
        src = ip.luma_edge + 2 * 21 + 2;
        sstride = 21;
      }
      uint8_t* dst = luma_at + y4 * 4 * ys + x4 * 4;
      // A skipped macroblock at a whole-sample position (most of them) is one copy.
      if (kSkip && ((vx | vy) & 3) == 0) {
        ip.mc_copy_w16(dst, ys, src, sstride, 16);
      } else {
        ip.LumaAt<bw>(src, sstride, dst, ys, vx & 3, vy & 3, bh);
      }
      if (lw) {
        const auto k = bw == 16 ? wp.WeightW16 : (bw == 8 ? wp.WeightW8 : wp.WeightW4);
        k(dst, ys, dst, ys, bh, wt.luma_log2_weight_denom, wt.luma_weight_l0[ri], wt.luma_offset_l0[ri]);
      }
    }
    // Chroma: both planes at once (one vector, one window test).
    constexpr int cw = bw / 2, ch = bh / 2;
    const int cx = mx * 8 + x4 * 2 + (vx >> 3), cy = my * 8 + y4 * 2 + (vy >> 3);
    const int b = ns_util::kPictureBorder / 2;
    const uint8_t* src_u;
    const uint8_t* src_v;
    int sstride;
    // The chroma window (at half the luma position, rounded down) lies inside wherever the luma
    // one with its six-tap margin does.
    if (luma_inside || (cx >= -b && cy >= -b && cx + cw + 1 <= width / 2 + b && cy + ch + 1 <= height / 2 + b)) {
      src_u = ref->u() + cy * cs + cx;
      src_v = ref->v() + cy * cs + cx;
      sstride = cs;
    } else {
      hvqCInterPolate::FetchEdgeBlock(cx, cy, width / 2, height / 2, Offset(ref->u(), int64_t{cy} * cs + cx), cs,
                                      ip.chroma_edge_u, 9, cw + 1, ch + 1);
      hvqCInterPolate::FetchEdgeBlock(cx, cy, width / 2, height / 2, Offset(ref->v(), int64_t{cy} * cs + cx), cs,
                                      ip.chroma_edge_v, 9, cw + 1, ch + 1);
      src_u = ip.chroma_edge_u;
      src_v = ip.chroma_edge_v;
      sstride = 9;
    }
    uint8_t* dst_u = u_at + y4 * 2 * cs + x4 * 2;
    uint8_t* dst_v = v_at + y4 * 2 * cs + x4 * 2;
    if (kSkip && ((vx | vy) & 7) == 0) {
      ip.mc_copy_w8(dst_u, cs, src_u, sstride, 8);
      ip.mc_copy_w8(dst_v, cs, src_v, sstride, 8);
    } else {
      if constexpr (cw == 2) {
        ip.InterpolateChromaPair(cs, src_u, src_v, sstride, dst_u, dst_v, vx & 7, vy & 7, cw, ch);
      } else {
        ip.ChromaPairAt<cw>(cs, src_u, src_v, sstride, dst_u, dst_v, vx & 7, vy & 7, ch);
      }
    }
    if (cwt) {
      const int lwd = wt.chroma_log2_weight_denom;
      for (int c = 0; c < 2; ++c) {
        uint8_t* dst = c ? dst_v : dst_u;
        const int wgt = wt.chroma_weight_l0[ri][c], off = wt.chroma_offset_l0[ri][c];
        if (cw == 2) WeightW2(dst, cs, ch, lwd, wgt, off);
        else (cw == 8 ? wp.WeightW8 : wp.WeightW4)(dst, cs, dst, cs, ch, lwd, wgt, off);
      }
    }
  };
  auto predict = [&]<int w4, int h4>(int x4, int y4) __attribute__((noinline)) {
    predict_at.template operator()<w4, h4>(x4, y4);
  };
  if (kSkip || (r[0] == r[1] && r[0] == r[2] && r[0] == r[3] && all_same())) {
    predict_at.template operator()<4, 4>(0, 0);
    return;
  }
  // Quadrants of one motion each; two equal side by side (16x8) or one above the other (8x16)
  // are one call, which reads their reference window once.
  static constexpr int kFirst[4] = {0, 2, 8, 10};
  bool uniform[4];
  for (int q = 0; q < 4; ++q) {
    const int b0 = kFirst[q];
    uniform[q] = same(b0, b0 + 1) && same(b0, b0 + 4) && same(b0, b0 + 5);
  }
  auto equal = [&](int a, int b) { return uniform[a] && uniform[b] && r[a] == r[b] && same(kFirst[a], kFirst[b]); };
  if (equal(0, 1) && equal(2, 3)) {
    predict.template operator()<4, 2>(0, 0);
    predict.template operator()<4, 2>(0, 2);
    return;
  }
  if (equal(0, 2) && equal(1, 3)) {
    predict.template operator()<2, 4>(0, 0);
    predict.template operator()<2, 4>(2, 0);
    return;
  }
  for (int q = 0; q < 4; ++q) {
    const int qx = (q & 1) * 2, qy = (q >> 1) * 2;
    if (uniform[q]) {
      predict.template operator()<2, 2>(qx, qy);
    } else {
      for (int i = 0; i < 4; ++i) predict.template operator()<1, 1>(qx + (i & 1), qy + (i >> 1));
    }
  }
}

// ---------------------------------------------------------------- deblocking

// Boundary strengths are kept per macroblock: 2 directions (vertical edges, then horizontal)
// x 4 edges x 4 segments. The worker that decodes a macroblock fills its record
// (CalcMbStrength); edges facing an earlier slice are left 0 there, since that slice may be on
// another worker, and are filled before their row is filtered (CalcEdgeStrengthRow).
void hvqCMbDecoder::EndMb(const hvqDecSliceRec& s, int mb) {
  int mx, my;
  MbXY(parts_->ctx, mb_width_, mb, &mx, &my);
  LeaveMb<false>(s, mb, mx, my);
}

template <bool kSkip>
__attribute__((always_inline)) inline void hvqCMbDecoder::LeaveMb(const hvqDecSliceRec& s, int mb, int mx, int my) {
  const uint8_t type = kSkip ? static_cast<uint8_t>(MB_P_SKIP) : planes_.mb_type[mb];
  if (kSkip || (type != MB_I_4x4 && type != MB_I_8x8)) std::memset(planes_.intra_modes[mb], 2, 16);
  if (!kSkip && IsIntraMb(type)) {
    std::memset(planes_.ref_idx[mb], -1, 4);
    for (int q = 0; q < 4; ++q) ref_pic_[mb * 4 + q] = nullptr;
  }
  // The macroblock's own bottom sample rows, unfiltered (a row is filtered only once the row
  // below it is decoded).
  // Each macroblock copies its own columns: a row's macroblocks may belong to slices that
  // other workers decode at the same time. Sources and lines are all read before the first
  // store (a byte store may alias the picture and this object, and made each one a reload).
  const hvqCYuvPicture& pic = *pic_;
  const int ys = pic.luma_stride(), cs = pic.chroma_stride();
  const uint8_t* const src_y = pic.y() + (my * 16 + 15) * ys + mx * 16;
  const ptrdiff_t chroma_at = static_cast<ptrdiff_t>(my * 8 + 7) * cs + mx * 8;
  const uint8_t* const src_u = pic.u() + chroma_at;
  const uint8_t* const src_v = pic.v() + chroma_at;
  uint8_t* const line_y = top_lines_[0] + mx * 16;
  uint8_t* const line_u = top_lines_[1] + mx * 8;
  uint8_t* const line_v = top_lines_[2] + mx * 8;
  // The bottom row of block counts (CAVLC nC) for the macroblock below (a skipped one has none).
  if (!cabac_) {
    uint32_t bottom = 0;
    if constexpr (!kSkip) std::memcpy(&bottom, planes_.nz_count[mb] + 12, 4);
    std::memcpy(top_count_line_ + mx * 4, &bottom, 4);
  }
  uint8_t row_y[16], row_u[8], row_v[8];
  std::memcpy(row_y, src_y, 16);
  std::memcpy(row_u, src_u, 8);
  std::memcpy(row_v, src_v, 8);
  std::memcpy(line_y, row_y, 16);
  std::memcpy(line_u, row_u, 8);
  std::memcpy(line_v, row_v, 8);
  // The transcoder's guidance: the macroblock's record.
  if (mb_records_ != nullptr) {
    hvqMbRecord& r = mb_records_[mb];
    std::memset(&r, 0, sizeof(r));
    r.type = type;
    r.intra16x16_mode = type == MB_I_16x16 ? parts_->i16_mode : 0;
    r.chroma_mode = planes_.chroma_mode[mb];
    if (type == MB_I_4x4) {
      for (int k = 0; k < 16; ++k) r.intra_modes[4 * kBlkY[k] + kBlkX[k]] = planes_.intra_modes[mb][k];
    }
    r.qp = planes_.qp[mb];
    for (int k = 0; k < 16; ++k) r.mv[k] = planes_.mv[mb][k];
    for (int q = 0; q < 4; ++q) r.ref_idx[q] = planes_.ref_idx[mb][q];
  }
  if (collector_info_ != nullptr) {
    if (hvqCollectorRecord* rec = collector_info_->record(mb)) WriteCollectorRecord(s, mb, rec);
  }
}

__attribute__((always_inline)) inline void hvqCMbDecoder::LeaveSkipRun(int mb, int count, int mx, int my) {
  std::memset(planes_.intra_modes[mb], 2, sizeof(planes_.intra_modes[0]) * count);
  if (!cabac_) std::memset(top_count_line_ + mx * 4, 0, 4 * static_cast<size_t>(count));
  const hvqCYuvPicture& pic = *pic_;
  const int ys = pic.luma_stride(), cs = pic.chroma_stride();
  const ptrdiff_t chroma_at = static_cast<ptrdiff_t>(my * 8 + 7) * cs + mx * 8;
  // Sources and lines do not overlap: the lines are buffers of their own.
  std::memcpy(top_lines_[0] + mx * 16, pic.y() + static_cast<ptrdiff_t>(my * 16 + 15) * ys + mx * 16,
              16 * static_cast<size_t>(count));
  std::memcpy(top_lines_[1] + mx * 8, pic.u() + chroma_at, 8 * static_cast<size_t>(count));
  std::memcpy(top_lines_[2] + mx * 8, pic.v() + chroma_at, 8 * static_cast<size_t>(count));
}

// The fields parsing determines and the vectors; the prediction work areas stay zero (a parse-only
// decoder forms no predictions, so no reader may rely on them).
void hvqCMbDecoder::WriteCollectorRecord(const hvqDecSliceRec& s, int mb, hvqCollectorRecord* rec) {
  // Every field is stored, the text fields as zero (a screen-content decoder sets them after);
  // the padding bytes and the work areas are zero from the buffer's allocation and nobody
  // writes them, so nothing is cleared first.
  const uint8_t type = planes_.mb_type[mb];
  rec->address = mb;
  int mx, my;
  MbXY(parts_->ctx, mb_width_, mb, &mx, &my);
  rec->mb_x = static_cast<uint16_t>(mx);
  rec->mb_y = static_cast<uint16_t>(my);
  rec->slice_number = s.index + 1;
  rec->mb_type = type;
  if (type == MB_I_4x4) {
    for (int k = 0; k < 16; ++k) rec->intra_modes[4 * kBlkY[k] + kBlkX[k]] = planes_.intra_modes[mb][k];
  } else {
    std::memset(rec->intra_modes, 0, sizeof(rec->intra_modes));
  }
  const uint32_t cbp = planes_.cbp[mb];
  rec->cbp_luma = static_cast<uint8_t>(cbp & 0xF);
  rec->cbp_chroma = static_cast<uint8_t>((cbp >> 4) & 0x3);
  rec->qp = planes_.qp[mb];
  rec->qp_chroma = static_cast<uint8_t>(ChromaQp(planes_.qp[mb], s.pps != nullptr ? s.pps->chroma_qp_index_offset : 0));
  std::memcpy(rec->mv, planes_.mv[mb], sizeof(rec->mv));
  std::memcpy(rec->ref_idx, planes_.ref_idx[mb], sizeof(rec->ref_idx));
  rec->text_mode = 0;
  rec->text_mask = 0;
  rec->text_line_count = 0;
  rec->text_first_line = 0;
  std::memset(rec->text_line_flags, 0, sizeof(rec->text_line_flags));
}

void hvqCMbDecoder::FinishMb(const hvqDecSliceRec& s, int mb) {
  int mx, my;
  MbXY(parts_->ctx, mb_width_, mb, &mx, &my);
  StrengthsOfMb<false>(s, mb, mx, my);
}

template <bool kSkip>
__attribute__((always_inline)) inline void hvqCMbDecoder::StrengthsOfMb(const hvqDecSliceRec& s, int mb, int mx,
                                                                         int my) {
  // 4x4 blocks with coefficients (an 8x8 transform block counts for its four); a P_Skip
  // macroblock has none, and its transform flag stays as PositionMb cleared it.
  bool t8 = false;
  uint32_t coded = 0;
  if constexpr (!kSkip) {
    const uint8_t* nz = planes_.nz_count[mb];
    t8 = t8x8_[mb] != 0;
    uint64_t lo, hi;
    std::memcpy(&lo, nz, 8);
    std::memcpy(&hi, nz + 8, 8);
    coded = NonzeroBytes(lo) | NonzeroBytes(hi) << 8;
    if (t8) {
      for (int q = 0; q < 4; ++q) {
        const uint32_t quad = 0x33u << ((q >> 1) * 8 + (q & 1) * 2);
        if (coded & quad) coded |= quad;
      }
    }
  }
  coded_[mb] = static_cast<uint16_t>(coded);
  const hvqStrengthInputs in{&planes_, coded_, ref_pic_};
  if constexpr (kSkip) {
    deblock_->CalcSkipMbStrength(mb, my, in, mx, s.header->first_mb_in_slice);
  } else {
    deblock_->CalcMbStrength(mb, my, in, t8 ? 1 : 0, mx, s.header->first_mb_in_slice);
  }
  // A row's last macroblock: the rows above may be ready for filtering.
  if (mx == mb_width_ - 1) deblock_->RowDecoded();
}

__attribute__((always_inline)) inline void hvqCMbDecoder::StrengthsOfRunMb(const hvqDecSliceRec& s, int mb, int mx,
                                                                            int my, hvqMv left_v) {
  coded_[mb] = 0;
  const hvqStrengthInputs in{&planes_, coded_, ref_pic_};
  deblock_->CalcSkipRunMbStrength(mb, my, in, s.header->first_mb_in_slice, planes_.mv[mb][0], left_v);
  if (mx == mb_width_ - 1) deblock_->RowDecoded();
}


// ---------------------------------------------------------------- slice data

hvqCDecSliceData* hvqCDecSliceData::Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags) {
  hvqCDecSliceData* s = new (std::nothrow) hvqCDecSliceData();
  if (!s) return nullptr;
  s->mb_.reset(hvqCMbDecoder::Create(planes, cpu_flags));
  if (!s->mb_) {
    delete s;
    return nullptr;
  }
  return s;
}

hvq::Result hvqCDecSliceData::SetPictureSize(const hvqDecPictureState& state) {
  return mb_->SetPictureSize(state);
}

hvq::Result hvqCDecSliceData::SetPictureParams(const hvqCPpsNal* pps) {
  pps_ = nullptr;
  if (pps == nullptr) return HVQ_FAIL(hvq::kNullArg);
  hvqCMbDecoder& m = *mb_;
  m.SelectEntropy(pps->entropy_coding_mode_flag, text_bits_);
  const hvq::Result r = m.SetScalingMatrices(*pps);
  if (hvq::Failed(r)) return r;
  hvqMbContext& ctx = m.parts().ctx;
  ctx.constrained_intra_pred = static_cast<uint8_t>(pps->constrained_intra_pred_flag);
  pps_ = pps;
  return 0;
}

hvq::Result hvqCDecSliceData::SetTargetPicture(hvqCYuvPicture* picture) {
  if (picture == nullptr || !picture->y() || !picture->u() || !picture->v()) return HVQ_FAIL(hvq::kNullArg);
  mb_->SetTargetPicture(picture);
  return 0;
}

hvq::Result hvqCDecSliceData::SetReferences(hvqCYuvPicture* const* list, int count) {
  hvqCMbDecoder& m = *mb_;
  m.ref_count_ = 0;
  if (count < 0 || count > 32 || (count > 0 && list == nullptr)) return HVQ_FAIL(hvq::kNullArg);
  for (int k = 0; k < count; ++k) {
    hvqCYuvPicture* p = list[k];
    if (p && (p->ref_state == kRefShortOrLong || p->ref_state == kRefGapFrame) && (!p->y() || !p->u() || !p->v())) {
      return HVQ_FAIL(hvq::kNullArg);
    }
    m.refs_[k] = p;
  }
  m.ref_count_ = count;
  return 0;
}

hvq::Result hvqCDecSliceData::StartSlice(hvqDecSliceRec& s, int* qp) {
  hvqCMbDecoder& m = *mb_;
  hvqCMbDecoder::Parts& w = m.parts();
  s.decoded = 0;
  s.qp_sum = 0;
  s.text_count = 0;
  if (pps_ == nullptr) return HVQ_FAIL(kKindNoPps);
  if (s.bs == nullptr || s.header == nullptr || s.pps != pps_) return HVQ_FAIL(hvq::kNullArg);
  if (s.pps->num_slice_groups_minus1 > 0) return HVQ_FAIL(kKindUnsupported);
  const hvqCSliceNalHeader& h = *s.header;
  *qp = h.slice_qp;
  if (*qp < 0 || *qp > 51) return HVQ_FAIL(kKindSliceData);
  w.cabac->reader = s.bs;
  w.cavlc->reader = s.bs;
  if (m.cabac_) m.InitSliceContexts(h.is_i() ? 3 : h.cabac_init_idc, *qp);
  return 0;
}

hvq::Result hvqCDecSliceData::PositionMb(hvqDecSliceRec& s, int mb) { return mb_->PositionMb(s, mb); }

// One decoded macroblock: its end, strengths and statistics (the running QP as it leaves).
void hvqCDecSliceData::FinishMb(hvqDecSliceRec& s, int mb, int qp) {
  hvqCMbDecoder& m = *mb_;
  m.EndMb(s, mb);
  m.FinishMb(s, mb);
  ++s.decoded;
  s.qp_sum += qp;
  s.text_count += m.StatisticsFlag();
}

hvq::Result hvqCDecSliceData::DecodeSliceData(hvqDecSliceRec& s) {
  int qp = 0;
  const hvq::Result started = StartSlice(s, &qp);
  if (hvq::Failed(started)) return started;
  // Derived decoders override some of the slots; the base pair's are called directly.
  const hvqCMbDecoder& m = *mb_;
  if (typeid(*this) == typeid(hvqCDecSliceData) && typeid(m) == typeid(hvqCMbDecoder)) {
    return DecodeMbs<true>(s, qp);
  }
  return DecodeMbs<false>(s, qp);
}

template <bool kPlain>
hvq::Result hvqCDecSliceData::DecodeMbs(hvqDecSliceRec& s, int qp) {
  hvqCMbDecoder& m = *mb_;
  hvqCMbDecoder::Parts& w = m.parts();
  const hvqCSliceNalHeader& h = *s.header;
  hvqCDecBitstream* bs = s.bs;
  const int first = h.first_mb_in_slice;
  int mb = first;
  // Every macroblock but the slice's first follows the one entered last.
  auto position = [&](int addr) __attribute__((always_inline)) {
    if constexpr (kPlain) return addr == first ? m.EnterMb<false, false>(s, addr) : m.EnterMb<false, true>(s, addr);
    return PositionMb(s, addr);
  };
  auto skip = [&](int addr) __attribute__((always_inline)) {
    if constexpr (kPlain) return m.SkipMb(s, addr, qp, w.ctx.mb_x, w.ctx.mb_y);
    return m.DecodeSkip(s, addr, qp);
  };
  // Where the first reference is usable (the slice's references do not change while it is
  // decoded), a skipped macroblock cannot be refused, so it is entered as P_Skip (its vectors not
  // cleared: SkipMb writes all sixteen) and SkipMb does not test the reference again.
  const bool skip_entry = kPlain && h.is_p() && m.ref_count_ >= 1 && m.refs_[0] != nullptr;
  auto skip_known = [&](int addr) __attribute__((always_inline)) {
    return m.SkipMb<true>(s, addr, qp, w.ctx.mb_x, w.ctx.mb_y);
  };
  // The run roads' skipped macroblocks (left by LeaveSkipRun), their predictions grouped where
  // the first reference has no explicit weights.
  const bool grouped = skip_entry && m.Groupable(s);
  auto skip_run = [&](int addr) __attribute__((always_inline)) {
    if (grouped) return m.SkipMb<true, true>(s, addr, qp, w.ctx.mb_x, w.ctx.mb_y);
    return m.SkipMb<true>(s, addr, qp, w.ctx.mb_x, w.ctx.mb_y);
  };
  // A macroblock that may be skipped: entered as P_Skip where the skip step will take it.
  auto enter_maybe_skipped = [&](int addr) __attribute__((always_inline)) {
    if constexpr (kPlain) {
      if (skip_entry) return addr == first ? m.EnterMb<true, false>(s, addr) : m.EnterMb<true, true>(s, addr);
    }
    return position(addr);
  };
  auto decode = [&](int addr) __attribute__((always_inline)) {
    if constexpr (kPlain) return m.hvqCMbDecoder::DecodeMb(s, addr, &qp);
    return m.DecodeMb(s, addr, &qp);
  };
  // EndMb, FinishMb and the statistics (the base decoder's statistics flag is 0). The context
  // holds the position of the macroblock just decoded.
  auto finish = [&](int addr, auto skipped) __attribute__((always_inline)) {
    if constexpr (kPlain) {
      const int x = w.ctx.mb_x, y = w.ctx.mb_y;
      m.LeaveMb<decltype(skipped)::value>(s, addr, x, y);
      m.StrengthsOfMb<decltype(skipped)::value>(s, addr, x, y);
      ++s.decoded;
      s.qp_sum += qp;
    } else {
      FinishMb(s, addr, qp);
    }
  };
  using Coded = std::false_type;
  // A skipped macroblock whose left neighbour is the skipped macroblock just before it in this
  // slice (after_skip): its left edge strength from the two vectors alone.
  auto skip_strengths = [&](int addr, int x, int y, bool after_skip) __attribute__((always_inline)) {
    if (after_skip && x > 0) {
      m.StrengthsOfRunMb(s, addr, x, y, m.planes_.mv[addr - 1][0]);
    } else {
      m.StrengthsOfMb<true>(s, addr, x, y);
    }
  };
  auto finish_skip = [&](int addr, bool after_skip) __attribute__((always_inline)) {
    if constexpr (kPlain) {
      const int x = w.ctx.mb_x, y = w.ctx.mb_y;
      m.LeaveMb<true>(s, addr, x, y);
      skip_strengths(addr, x, y, after_skip);
      ++s.decoded;
      s.qp_sum += qp;
    } else {
      FinishMb(s, addr, qp);
    }
  };
  // Skipped macroblocks left a row's part at a time (both entropy modes, base pair only): those
  // pending start at (px, py) and end just before `next`.
  int pending = 0, px = 0, py = 0;
  auto leave_pending = [&](int next) __attribute__((always_inline)) {
    if (pending > 0) {
      m.FlushSkipPredictions();
      m.LeaveSkipRun(next - pending, pending, px, py);
      pending = 0;
    }
  };
  // A skipped macroblock (its skip step done) joins the pending ones; the row's last one leaves
  // them before its strengths tell the filter the row is decoded.
  auto finish_pending_skip = [&](int addr, bool after_skip) __attribute__((always_inline)) {
    const int x = w.ctx.mb_x, y = w.ctx.mb_y;
    if (pending == 0) {
      px = x;
      py = y;
    }
    ++pending;
    if (x == m.mb_width_ - 1) leave_pending(addr + 1);
    skip_strengths(addr, x, y, after_skip);
    ++s.decoded;
    s.qp_sum += qp;
  };
  if (m.cabac_) {
    hvqCABACDecMBSyntax& cabac = *w.cabac;
    const bool p = h.is_p();
    bool after_skip = false;
    // Skipped macroblocks are left a row's part at a time, as in the CAVLC run (below): the ones
    // pending are left before the row's last one tells the filter its row is decoded, before a
    // coded macroblock is decoded (it reads its left and top neighbours' lines and modes), at the
    // slice's end and before any return. Only the skip flag is read in between, and it reads
    // the neighbours' types alone.
    const bool run_leave = kPlain && skip_entry && m.RunLeavable();
    for (;;) {
      hvq::Result r = enter_maybe_skipped(mb);
      if (hvq::Failed(r)) {
        if constexpr (kPlain) leave_pending(mb);
        return r;
      }
      if (p && cabac.ReadSkipFlag()) {
        if constexpr (kPlain) {
          if (run_leave) {
            skip_run(mb);
            finish_pending_skip(mb, after_skip);
          } else {
            r = skip_entry ? skip_known(mb) : skip(mb);
            if (hvq::Failed(r)) return r;
            finish_skip(mb, after_skip);
          }
        } else {
          r = skip(mb);
          if (hvq::Failed(r)) return r;
          finish_skip(mb, after_skip);
        }
        after_skip = true;
      } else {
        if constexpr (kPlain) leave_pending(mb);
        // A coded macroblock entered as P_Skip: its vectors cleared as any other's entry clears them.
        if (kPlain && skip_entry) std::memset(m.planes_.mv[mb], 0, sizeof(m.planes_.mv[0]));
        r = decode(mb);
        if (hvq::Failed(r)) return r;
        finish(mb, Coded{});
        after_skip = false;
      }
      ++mb;
      if (cabac.Overrun()) {
        if constexpr (kPlain) leave_pending(mb);
        return HVQ_FAIL(kKindSliceData);
      }
      if (cabac.EndOfSlice()) break;
    }
    if constexpr (kPlain) leave_pending(mb);
    if (cabac.Overrun() || cabac.failed()) return HVQ_FAIL(kKindSliceData);
    return 0;
  }
  // A skip run's macroblocks are entered as P_Skip where the first reference is usable (without
  // one SkipMb refuses them, and they are entered as any other).
  for (;;) {
    if (h.is_p()) {
      const uint32_t run = bs->ReadUe();
      if (run > static_cast<uint32_t>(s.end_mb - mb)) return HVQ_FAIL(kKindMbAddress);
      if constexpr (kPlain) {
        if (skip_entry && run > 0 && m.RunLeavable()) {
          // The run's macroblocks are left a row's part at a time: before the row's last one
          // tells the filter its row is decoded, at the run's end, and before a refusal returns
          // (what each one's LeaveMb would have left by then).
          for (uint32_t i = 0; i < run; ++i) {
            hvq::Result r = enter_maybe_skipped(mb);
            if (hvq::Succeeded(r)) r = skip_run(mb);
            if (hvq::Failed(r)) {
              leave_pending(mb);
              return r;
            }
            finish_pending_skip(mb++, i > 0);
          }
          leave_pending(mb);
          if (!bs->MoreRbspData()) break;
          goto coded;
        }
      }
      for (uint32_t i = 0; i < run; ++i) {
        hvq::Result r = enter_maybe_skipped(mb);
        if (hvq::Succeeded(r)) {
          if constexpr (kPlain) {
            r = skip_entry ? skip_known(mb) : skip(mb);
          } else {
            r = skip(mb);
          }
        }
        if (hvq::Failed(r)) return r;
        finish_skip(mb++, i > 0);
      }
      if (run > 0 && !bs->MoreRbspData()) break;
    }
  coded: __attribute__((unused));  // the base pair's skip run above goes on here
    hvq::Result r = position(mb);
    if (hvq::Succeeded(r)) r = decode(mb);
    if (hvq::Failed(r)) return r;
    finish(mb++, Coded{});
    if (bs->Overrun()) return HVQ_FAIL(kKindSliceData);
    if (!bs->MoreRbspData()) break;
  }
  if (bs->Overrun()) return HVQ_FAIL(kKindSliceData);
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
