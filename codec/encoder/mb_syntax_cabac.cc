/*
 * Codes macroblock syntax elements as CABAC bins: each writer picks a context index, often from
 * what the left and top macroblocks recorded, and passes the bin to the shared arithmetic coder.
 * The cursor's arrays carry that record, with index 0 for the current macroblock, -1 for the left
 * one and minus the picture width for the top one. Reads of the neighbours and writes of the own
 * entry therefore have to stay in coding order. StartSlice comes before the first element, and
 * WriteMbType before WriteQpDelta, because the QP context depends on the type history. The
 * screen-content subclass puts a text decision ahead of the intra type and adds bypass and
 * caller-supplied context bins.
 */
#include <cstdlib>
#include <new>

#include "codec/avc/cabac_syntax.h"
#include "codec/encoder/mb_syntax.h"

#define HVQ_SITE_BASE 0x9800

namespace ns_avc {

namespace {

// ctxIdxOffset plus ctxBlockCatOffset of significant_coeff_flag, last_significant_coeff_flag and
// coeff_abs_level_minus1 by block category; the number of coefficients of each category.
constexpr int kSigBase[6] = {105, 120, 134, 149, 152, 402};
constexpr int kLastBase[6] = {166, 181, 195, 210, 213, 417};
constexpr int kLevelBase[6] = {227, 237, 247, 257, 266, 426};
constexpr int kMaxCoeff[6] = {16, 15, 16, 4, 15, 64};
// ctxIdxInc of the mvd prefix bins after the first.
constexpr int kMvdInc[8] = {3, 4, 5, 6, 6, 6, 6, 6};

}  // namespace

// The coder writes to the bitstream the slice set last (SetBitstream is not virtual).
#define BS_OR_FAIL()                                  \
  if (bitstream == nullptr) return HVQ_FAIL(hvq::kNullArg); \
  coder.bitstream = bitstream

// Returns an object the caller owns, or null with the reason in result, which may itself be null.
// The bitstream is not set here: until SetBitstream has been called, the element writers return
// kNullArg. The context and cursor pointers are kept, so both must outlive the writer.
hvqCABACEncMBSyntax* hvqCABACEncMBSyntax::Create(int screen_content, void* alloc_context,
                                                 hvqEncMbContext* context,
                                                 hvqEncMbCursor* cursor, hvq::Result* result) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  *result = 0;
  if (context == nullptr || cursor == nullptr) {
    *result = HVQ_FAIL(hvq::kNullArg);
    return nullptr;
  }
  hvqCABACEncMBSyntax* s = screen_content != 0
                               ? static_cast<hvqCABACEncMBSyntax*>(new (std::nothrow) hvqScCABACEncMBSyntax())
                               : new (std::nothrow) hvqCABACEncMBSyntax();
  if (s == nullptr) {
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  s->alloc_context = alloc_context;
  s->context = context;
  s->cursor = cursor;
  const hvq::Result r = s->coder.InitContextTables();
  if (hvq::Failed(r)) {
    delete s;
    *result = r;
    return nullptr;
  }
  return s;
}

// Clears the history that WriteQpDelta reads, so the slice's first mb_qp_delta takes context 60
// whatever the previous slice ended with. The reset happens even when the bitstream is null; only
// the return value reports that.
hvq::Result hvqCABACEncMBSyntax::StartSlice(int init_table, int qp) {
  coder.SetBitstream(bitstream);
  coder.StartSlice(init_table, qp);
  context->qpDeltaNonZero = 0;
  notPcm = 0;
  prevNotPcm = 0;
  return bitstream == nullptr ? HVQ_FAIL(hvq::kNullArg) : 0;
}

hvq::Result hvqCABACEncMBSyntax::WriteEndOfSlice(int flag) {
  BS_OR_FAIL();
  coder.EncodeTerminate(flag != 0);  // 1 flushes
  return 0;
}

// The context is 11 plus the number of available neighbours that are not P_Skip: a coded left and
// a skipped top neighbour give 12. A skipped macroblock sends no mb_qp_delta, so the flag is
// cleared for the one that follows.
hvq::Result hvqCABACEncMBSyntax::WriteSkipFlag(int flag) {
  BS_OR_FAIL();
  const hvqEncMbCursor& c = *cursor;
  int inc = 0;
  if (HasLeft() && c.mb_type[-1] != MB_P_SKIP) ++inc;
  if (HasTop() && c.mb_type[-Width()] != MB_P_SKIP) ++inc;
  Bin(11 + inc, flag != 0);
  if (flag != 0) context->qpDeltaNonZero = 0;
  return 0;
}

// Types 1 to 24 pack prediction mode, chroma cbp and luma cbp as t = mode + 4 * chroma + 12 *
// luma. Type 18 gives t = 17: the luma bin is 1, chroma is (17 >> 2) % 3 = 1 and the mode bits are
// 01.
hvq::Result hvqCABACEncMBSyntax::WriteIntraMbType(int mb_type, int ctx_prefix, int ctx_luma,
                                                  int ctx_chroma1, int ctx_chroma2, int ctx_mode1,
                                                  int ctx_mode2) {
  if (mb_type == 0) {  // I_NxN
    Bin(ctx_prefix, 0);
    return 0;
  }
  Bin(ctx_prefix, 1);
  if (mb_type == 25) {  // I_PCM: the samples follow byte-aligned behind the flushed coder
    coder.EncodeTerminate(1);
    return 0;
  }
  // This terminate bin separates the 16x16 types from I_PCM, which sends 1 in the same place.
  coder.EncodeTerminate(0);
  const int t = mb_type - 1;
  const int chroma = (t >> 2) % 3;
  Bin(ctx_luma, t >= 12);
  Bin(ctx_chroma1, chroma != 0);
  if (chroma != 0) Bin(ctx_chroma2, chroma == 2);
  Bin(ctx_mode1, (t >> 1) & 1);
  Bin(ctx_mode2, t & 1);
  return 0;
}

hvq::Result hvqCABACEncMBSyntax::WriteMbType(int mb_type, int is_i_slice) {
  BS_OR_FAIL();
  hvq::Result r = 0;
  int t = mb_type;
  if (is_i_slice) {
    const hvqEncMbCursor& c = *cursor;
    int inc = 0;
    // Only an available neighbour that is neither I_4x4 nor I_8x8 raises the context, giving 3 to
    // 5.
    if (HasLeft() && c.mb_type[-1] != MB_I_4x4 && c.mb_type[-1] != MB_I_8x8) ++inc;
    if (HasTop() && c.mb_type[-Width()] != MB_I_4x4 && c.mb_type[-Width()] != MB_I_8x8) ++inc;
    r = WriteIntraMbType(mb_type, 3 + inc, 6, 7, 8, 9, 10);
  } else if (mb_type < 5) {
    // 000 P_L0_16x16, 011 P_L0_L0_16x8, 010 P_L0_L0_8x16, 001 P_8x8 (P_8x8ref0 has none).
    Bin(14, 0);
    // The third bin's context follows from the second: 17 after a 1, 16 after a 0. Type 2 is sent
    // as 0, 1, 0 in contexts 14, 15 and 17.
    const int b1 = mb_type == 1 || mb_type == 2;
    Bin(15, b1);
    if (b1) Bin(17, mb_type == 1);
    else Bin(16, mb_type == 3);
  } else {
    Bin(14, 1);
    t = mb_type - 5;
    // With fewer contexts in P slices, both chroma bins share 19 and both mode bins share 20.
    r = WriteIntraMbType(t, 17, 18, 19, 19, 20, 20);
  }
  // The shift comes before the qp delta of this macroblock is written, so prevNotPcm describes the
  // preceding macroblock there. Testing t rather than mb_type makes 25 mean I_PCM in both slice
  // types.
  prevNotPcm = notPcm;
  notPcm = t != 25;
  return r;
}

// The bins are 1 for type 0, 00 for type 1, 011 for type 2 and 010 for type 3.
hvq::Result hvqCABACEncMBSyntax::WriteSubMbTypes(const uint8_t types[4]) {
  BS_OR_FAIL();
  for (int i = 0; i < 4; ++i) {
    const int t = types[i] & 3;
    Bin(21, t == 0);
    if (t == 0) continue;
    Bin(22, t != 1);
    if (t != 1) Bin(23, t == 2);
  }
  return 0;
}

// The four luma bits go out in order because later ones take their context from earlier ones. For
// q = 1 the left block is the own bit 0 and the upper one is bit 3 of the top macroblock; for q =
// 2 they are bit 3 of the left macroblock and the own bit 0. An unavailable neighbour adds
// nothing.
hvq::Result hvqCABACEncMBSyntax::WriteCbp(int cbp) {
  BS_OR_FAIL();
  hvqEncMbCursor& c = *cursor;
  const int w = Width();
  const bool left = HasLeft(), top = HasTop();
  // Luma: a neighbouring 8x8 block counts when its bit is clear (I_PCM has all bits set).
  for (int q = 0; q < 4; ++q) {
    int a, b;
    if (q & 1) a = !((cbp >> (q - 1)) & 1);
    else a = left ? !((c.cbp[-1] >> (q + 1)) & 1) : 0;
    if (q >= 2) b = !((cbp >> (q - 2)) & 1);
    else b = top ? !((c.cbp[-w] >> (q + 2)) & 1) : 0;
    Bin(73 + a + 2 * b, (cbp >> q) & 1);
  }
  const int chroma = (cbp >> 4) & 3;
  // The first chroma bin looks for any chroma in the neighbours (0x30), the second only for value
  // 2 (0x20), matching what each bin says about the current macroblock.
  const int ca = left ? (c.cbp[-1] & 0x30) != 0 : 0;
  const int cb = top ? (c.cbp[-w] & 0x30) != 0 : 0;
  Bin(77 + ca + 2 * cb, chroma != 0);
  if (chroma != 0) {
    const int ca2 = left ? (c.cbp[-1] & 0x20) != 0 : 0;
    const int cb2 = top ? (c.cbp[-w] & 0x20) != 0 : 0;
    Bin(81 + ca2 + 2 * cb2, chroma == 2);
  }
  // Stored for the macroblocks to the right and below. A zero cbp means that no mb_qp_delta
  // follows, so the next macroblock must see a zero delta.
  c.cbp[0] = static_cast<uint32_t>(cbp);
  if (cbp == 0) context->qpDeltaNonZero = 0;
  return 0;
}

hvq::Result hvqCABACEncMBSyntax::WriteQpDelta(int delta) {
  BS_OR_FAIL();
  // Signed values map to 0, 1, 2, 3, 4 for 0, +1, -1, +2, -2. A delta of -1 gives k = 2: a first
  // bin of 1, then unary 1.
  const int k = delta > 0 ? 2 * delta - 1 : -2 * delta;
  // An I_PCM macroblock leaves qpDeltaNonZero as it was; prevNotPcm keeps that older value from
  // raising the context.
  Bin(60 + ((context->qpDeltaNonZero != 0 && prevNotPcm != 0) ? 1 : 0), k != 0);
  if (k != 0) coder.EncodeUnary(&coder.ctx[62], k - 1);
  context->qpDeltaNonZero = delta != 0;
  return 0;
}

hvq::Result hvqCABACEncMBSyntax::WriteTransform8x8Flag(int flag) {
  BS_OR_FAIL();
  hvqEncMbCursor& c = *cursor;
  int inc = 0;
  if (HasLeft() && (c.cbf[-1] & kCodedTransform8x8)) ++inc;
  if (HasTop() && (c.cbf[-Width()] & kCodedTransform8x8)) ++inc;
  Bin(399 + inc, flag != 0);
  // Both branches write the bit, as it shares a word with the coded-block flags and an old value
  // would mislead the neighbours' contexts.
  if (flag != 0) c.cbf[0] |= kCodedTransform8x8;
  else c.cbf[0] &= ~kCodedTransform8x8;
  return 0;
}

hvq::Result hvqCABACEncMBSyntax::WritePrevIntraPredFlag(int flag) {
  BS_OR_FAIL();
  Bin(68, flag != 0);
  return 0;
}

hvq::Result hvqCABACEncMBSyntax::WriteRemIntraPredMode(int mode) {
  BS_OR_FAIL();
  // Least significant bit first, all three in one context: mode 6 is sent as 0, 1, 1.
  for (int i = 0; i < 3; ++i) Bin(69, (mode >> i) & 1);
  return 0;
}

hvq::Result hvqCABACEncMBSyntax::WriteIntraChromaPredMode(int mode) {
  BS_OR_FAIL();
  hvqEncMbCursor& c = *cursor;
  const int w = Width();
  // The type is tested before the mode, so whatever chroma_mode holds for an inter or I_PCM
  // macroblock is ignored.
  auto counts = [&](int off) {
    const uint8_t t = c.mb_type[off];
    return IsIntraMb(t) && t != MB_I_PCM && c.chroma_mode[off] != 0;
  };
  int inc = 0;
  if (HasLeft() && counts(-1)) ++inc;
  if (HasTop() && counts(-w)) ++inc;
  Bin(64 + inc, mode != 0);
  // Truncated unary with a limit of 3: 1 is 10, 2 is 110 and 3 is 111, which needs no closing
  // zero.
  if (mode != 0) {
    Bin(67, mode > 1);
    if (mode > 1) Bin(67, mode > 2);
  }
  c.chroma_mode[0] = static_cast<uint8_t>(mode);
  return 0;
}

// Only the first bin depends on the neighbours; the rest of the index is unary from context 58.
// The range argument is unused, as the unary code does not depend on it.
hvq::Result hvqCABACEncMBSyntax::WriteRefIdx(int, int ref_idx, int part_idx) {
  BS_OR_FAIL();
  Bin(54 + CabacRefIdxInc(*cursor, part_idx & 3, Width(), HasLeft(), HasTop()), ref_idx > 0);
  if (ref_idx > 0) coder.EncodeUnary(&coder.ctx[58], ref_idx - 1);
  return 0;
}

// Each component is a unary prefix, an optional escape and a bypass sign, with x starting at
// context 40 and y at 47. A magnitude of 3 sends 1 in the neighbour context, 1 and 1 at offsets 3
// and 4, then 0 at offset 5. From 9 on, nine ones are followed by an Exp-Golomb code of order 3
// for the excess. A zero component has no sign.
hvq::Result hvqCABACEncMBSyntax::WriteMvd(int block_idx, const int16_t mvd[2]) {
  BS_OR_FAIL();
  int inc[2];
  CabacMvdInc(*cursor, block_idx & 15, Width(), HasLeft(), HasTop(), inc);
  for (int comp = 0; comp < 2; ++comp) {
    const int base = comp ? 47 : 40;
    const int v = mvd[comp];
    const int m = std::abs(v);
    Bin(base + inc[comp], m != 0);
    if (m == 0) continue;
    const int ones = m < 9 ? m - 1 : 8;
    for (int i = 0; i < ones; ++i) Bin(base + kMvdInc[i], 1);
    if (m < 9) Bin(base + kMvdInc[m - 1], 0);
    else coder.EncodeExpGolombBypass(3, static_cast<uint32_t>(m - 9));
    coder.EncodeBypass(v < 0);
  }
  return 0;
}

// Sends the coded flag (categories 0 to 4), the significance map in forward scan order, then the
// levels from the last coefficient back. Block bits in the macroblock's cbf word are only set
// here, never cleared, so the word must not carry over bits from another macroblock.
hvq::Result hvqCABACEncMBSyntax::WriteResidualBlockCabac(const hvqEncCoeffBlock* block, int cat,
                                                         int block_idx, int is_intra) {
  BS_OR_FAIL();
  if (block == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (cat < 0 || cat > 5) return HVQ_FAIL(hvq::kNotAvailable);
  hvqEncMbCursor& c = *cursor;
  uint32_t& own = c.cbf[0];
  const int n = block->total_coeff;
  if (cat == 5) {
    // No coded_block_flag: the 8x8 block stands for its four 4x4 blocks.
    const int first = block_idx & 12;
    for (int j = 0; j < 4; ++j) own |= 1u << LumaRaster(first + j);
  } else {
    const int w = Width();
    // Tells whether an adjacent block was coded. Offset 0 asks about the current macroblock; a
    // missing neighbour counts as coded for intra and uncoded for inter; an I_PCM neighbour counts
    // as coded.
    auto neighbour = [&](int offset, uint32_t bit) -> int {
      if (offset == 0) return (own & bit) != 0;
      if (offset == -1 ? !HasLeft() : !HasTop()) return is_intra != 0;
      if (c.mb_type[offset] == MB_I_PCM) return 1;
      return (c.cbf[offset] & bit) != 0;
    };
    uint32_t bit;
    int a, b;
    if (cat == 0) {
      bit = kCodedLumaDc;
      a = neighbour(-1, bit);
      b = neighbour(-w, bit);
    } else if (cat == 3) {
      bit = kCodedCbDc << (block_idx & 1);
      a = neighbour(-1, bit);
      b = neighbour(-w, bit);
    } else if (cat == 4) {
      const int i = block_idx & 3;
      // Cb occupies bits 16 to 19 and Cr bits 20 to 23. For block_idx 6 (Cr, block 2) the bit is
      // 22, its left neighbour is bit 23 of the left macroblock and its upper one is the own bit
      // 20.
      bit = kCodedCbAc << (4 * ((block_idx >> 2) & 1) + i);
      a = (i & 1) ? neighbour(0, bit >> 1) : neighbour(-1, bit << 1);
      b = (i >> 1) ? neighbour(0, bit >> 2) : neighbour(-w, bit << 2);
    } else {
      const int blk = block_idx & 15;
      // Raster block 4 looks at block 7 of the left macroblock (bit << 3) and at its own block 0
      // (bit >> 4).
      bit = 1u << blk;
      a = (blk & 3) ? neighbour(0, bit >> 1) : neighbour(-1, bit << 3);
      b = (blk >> 2) ? neighbour(0, bit >> 4) : neighbour(-w, bit << 12);
    }
    Bin(85 + 4 * cat + a + 2 * b, n != 0);
    if (n == 0) return 0;
    own |= bit;
  }
  if (n == 0) return 0;  // an 8x8 block with nothing to code has no representation
  const int max = kMaxCoeff[cat];
  // Scan positions, last coefficient first.
  int pos[64];
  // With n = 3, total_zeros = 2 and runs 1, 0 the positions are 4, 2, 1, which leaves zeros at 0
  // and 3.
  pos[0] = n + block->total_zeros - 1;
  for (int j = 0; j + 1 < n; ++j) pos[j + 1] = pos[j] - 1 - block->runs[j];
  // Significance map from the first scan position.
  const int sig = kSigBase[cat], last = kLastBase[cat];
  auto sig_inc = [&](int i) { return cat == 5 ? kCabacSig8x8Inc[i] : cat == 3 ? (i < 2 ? i : 2) : i; };
  auto last_inc = [&](int i) { return cat == 5 ? kCabacLast8x8Inc[i] : cat == 3 ? (i < 2 ? i : 2) : i; };
  int next = 0;
  for (int j = n - 1; j >= 0; --j) {
    const int p = pos[j];
    for (int i = next; i < p; ++i) Bin(sig + sig_inc(i), 0);
    // The final position sends no bins: if no earlier coefficient was marked last, the decoder
    // infers that this one is significant.
    if (p < max - 1) {
      Bin(sig + sig_inc(p), 1);
      Bin(last + last_inc(p), j == 0);
    }
    next = p + 1;
  }
  // Levels, last in scan order first.
  const int level = kLevelBase[cat];
  const int gt1_cap = cat == 3 ? 3 : 4;
  int eq1 = 0, gt1 = 0;
  for (int j = 0; j < n; ++j) {
    const int v = block->levels[j];
    const int abs_m1 = std::abs(v) - 1;
    // The first bin's context counts the ones seen so far, up to 4, and drops to 0 for good once a
    // larger level has been coded.
    Bin(level + (gt1 ? 0 : (eq1 + 1 < 4 ? eq1 + 1 : 4)), abs_m1 != 0);
    if (abs_m1 != 0) {
      const int ctx = level + 5 + (gt1 < gt1_cap ? gt1 : gt1_cap);
      // The prefix ends at 14 ones including the first bin. A level of 3 sends 1, 1, 0; a level of
      // 15 sends 14 ones and then the order 0 Exp-Golomb code of 0.
      const int ones = abs_m1 < 14 ? abs_m1 - 1 : 13;
      for (int i = 0; i < ones; ++i) Bin(ctx, 1);
      if (abs_m1 < 14) Bin(ctx, 0);
      else coder.EncodeExpGolombBypass(0, static_cast<uint32_t>(abs_m1 - 14));
      ++gt1;
    } else {
      ++eq1;
    }
    coder.EncodeBypass(v < 0);
  }
  return 0;
}

// ---------------------------------------------------------------- screen content

hvq::Result hvqScCABACEncMBSyntax::StartSlice(int init_table, int qp) {
  textCtx[0] = 68;  // pStateIdx 34, MPS 0
  textCtx[1] = 9;   // pStateIdx 4, MPS 1
  textCtx[2] = 89;  // pStateIdx 44, MPS 1
  return hvqCABACEncMBSyntax::StartSlice(init_table, qp);
}

hvq::Result hvqScCABACEncMBSyntax::WriteBypassFlag(int bit) {
  BS_OR_FAIL();
  coder.EncodeBypass(bit != 0);
  return 0;
}

// The context byte belongs to the caller, not to the coder's own table, so the caller decides when
// it is reset.
hvq::Result hvqScCABACEncMBSyntax::WriteBin(int bin, uint8_t* ctx_byte) {
  BS_OR_FAIL();
  if (ctx_byte == nullptr) return HVQ_FAIL(hvq::kNullArg);
  coder.EncodeDecision(ctx_byte, bin != 0);
  return 0;
}

// Most significant bit first: n = 3 with value 5 sends 1, 0, 1. Counts above 32 are cut to 32, and
// zero or less sends nothing.
hvq::Result hvqScCABACEncMBSyntax::WriteBypassBits(int n, uint32_t value) {
  BS_OR_FAIL();
  for (int i = (n > 32 ? 32 : n) - 1; i >= 0; --i) coder.EncodeBypass((value >> i) & 1);
  return 0;
}

hvq::Result hvqScCABACEncMBSyntax::WriteSignedBypass(int32_t value) {
  BS_OR_FAIL();
  const int64_t v = value;
  // Positive values take the odd codes and the others the even ones: 3 becomes 5 and -3 becomes 6.
  const uint32_t k = static_cast<uint32_t>(v > 0 ? 2 * v - 1 : -2 * v);
  coder.EncodeExpGolombBypass(0, k);
  return 0;
}

// While textEnabled is set, one extra bin, text or not, precedes the ordinary intra type, with a
// context from the number of text neighbours. Type 26 exists only in that bin, so it must not be
// passed while textEnabled is 0. In P slices it arrives here with the offset of 5 already removed.
hvq::Result hvqScCABACEncMBSyntax::WriteIntraMbType(int mb_type, int ctx_prefix, int ctx_luma,
                                                    int ctx_chroma1, int ctx_chroma2,
                                                    int ctx_mode1, int ctx_mode2) {
  if (textEnabled != 0) {
    const hvqEncMbCursor& c = *cursor;
    int inc = 0;
    if (HasLeft() && c.mb_type[-1] == MB_TEXT) ++inc;
    if (HasTop() && c.mb_type[-Width()] == MB_TEXT) ++inc;
    coder.EncodeDecision(&textCtx[inc], mb_type == 26);
    if (mb_type == 26) {
      // A text macroblock carries no mb_qp_delta: the next one's context sees a zero delta, as
      // for a macroblock without residual (the decoder clears it alike).
      context->qpDeltaNonZero = 0;
      return 0;
    }
  }
  return hvqCABACEncMBSyntax::WriteIntraMbType(mb_type, ctx_prefix, ctx_luma, ctx_chroma1,
                                               ctx_chroma2, ctx_mode1, ctx_mode2);
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE

#undef BS_OR_FAIL
