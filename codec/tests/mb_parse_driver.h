// A parse-only walk over the macroblocks of a slice, for tests: reads the macroblock layer of
// I and P slices through the codec's syntax readers (either entropy mode) and keeps the
// macroblock planes that the contexts need. It checks that a slice's data ends exactly where
// its last macroblock does.
#pragma once

#include <cstring>
#include <memory>

#include "codec/avc/bitstream.h"
#include "codec/avc/cabac_syntax.h"
#include "codec/avc/mb_info.h"
#include "codec/avc/mb_syntax.h"
#include "codec/avc/nal.h"

namespace codec_test {

using namespace ns_avc;

// Slice drives the parse: for each macroblock it calls Enter, then either Skip or Macroblock, and
// stops at the end of data or the first failure. The syntax readers, the residual parsers and the
// neighbour logic share ctx_, the cursor and the planes, so a reader passed to Slice has to be
// bound to this walker's own. Motion vectors, intra modes and QP are not reconstructed; values are
// read to advance the stream and to feed later contexts. Call NewPicture before the first slice of
// each further picture.
class MbWalker {
 public:
  // The helpers receive the addresses of ctx_ and cursor_ptr_, so a walker has to stay where it
  // was constructed.
  MbWalker(const hvqCSpsNal& sps) : width_(sps.pic_width_in_mbs_minus1 + 1),
                                    count_(sps.mb_count()) {
    planes_.Allocate(count_, false);
    ctx_.mb_width = static_cast<uint16_t>(width_);
    hvq::Result r;
    access_.reset(hvqCMbAccess::Create(&r, &ctx_, &cursor_ptr_));
    cabac_.reset(hvqCABACDecMBSyntax::Create(&r, &ctx_, &cursor_ptr_, false));
    sc_cabac_.reset(hvqCABACDecMBSyntax::Create(&r, &ctx_, &cursor_ptr_, true));
  }
  // CABAC readers (plain and screen-content) bound to this walker's context and planes.
  hvqCABACDecMBSyntax* cabac_syntax() { return cabac_.get(); }
  hvqCABACDecMBSyntax* sc_cabac_syntax() { return sc_cabac_.get(); }
  // With the ids cleared, macroblocks of the previous picture no longer count as neighbours and
  // decoded() starts again; pcm_count_ keeps adding up across pictures.
  void NewPicture() { planes_.ClearSliceIds(); }
  int pcm_count() const { return pcm_count_; }
  // Relies on Slice never using id 0. Enter sets the id before parsing, so a macroblock that then
  // fails is counted too.
  int decoded() const {
    int n = 0;
    for (int i = 0; i < count_; ++i) n += planes_.slice_id[i] != 0;
    return n;
  }

  // Parses the slice data that follows the header in bs. Returns 0 or a failure with a text.
  hvq::Result Slice(hvqCDecBitstream* bs, const hvqCSliceNalHeader& h, const hvqCPpsNal& pps,
                    hvqIDecMBSyntax* syntax, const char** why) {
    // The reader is set through the common base, so syntax must derive from hvqCommonDecMBSyntax.
    auto* common = dynamic_cast<hvqCommonDecMBSyntax*>(syntax);
    common->reader = bs;
    syntax_ = syntax;
    const bool cabac = syntax->IsCabac();
    // The arithmetic decoder reads ahead of the bits it has used: its own position counts.
    auto* engine = dynamic_cast<hvqCABACDecMBSyntax*>(syntax);
    auto overrun = [&] { return engine ? engine->Overrun() : bs->Overrun(); };
    if (cabac) {
      cabac_residual_ = std::make_unique<hvqCResidualCABACParser>(&ctx_, &cursor_ptr_, syntax, &coeff_);
      residual_ = cabac_residual_.get();
    } else {
      // Macroblock tests this pointer to tell the entropy modes apart, so one left from an earlier
      // CABAC slice has to go.
      cabac_residual_.reset();
      cavlc_residual_ = std::make_unique<hvqCResidualCAVLCParser>(&ctx_, &cursor_ptr_, syntax, &coeff_);
      residual_ = cavlc_residual_.get();
    }
    if (cabac) {
      bs->ByteAlign();
      syntax->InitSlice(h.is_i() ? 3 : h.cabac_init_idc, h.slice_qp);
    }
    int mb = h.first_mb_in_slice;
    // Plus one, so that a slice starting at macroblock 0 does not get the "not decoded" id 0.
    const int slice_id = h.first_mb_in_slice + 1;
    const int refs = h.num_ref_idx_l0_active_minus1 + 1;
    for (;;) {
      // In CAVLC P slices a skip run precedes each coded macroblock. With 12 macroblocks and mb at
      // 10, a run of 2 fits and a run of 3 fails.
      if (h.is_p() && !cabac) {
        const uint32_t run = bs->ReadUe();
        if (run > static_cast<uint32_t>(count_ - mb)) return Fail(why, "skip run");
        for (uint32_t i = 0; i < run; ++i) Skip(mb++, slice_id);
        // A run may close the slice with no coded macroblock behind it.
        if (run > 0 && !bs->MoreRbspData()) break;
      }
      if (mb >= count_) return Fail(why, "past the picture");
      Enter(mb, slice_id);
      // The skip flag's context depends on the neighbours, so Enter has to come first; Skip
      // entering the same macroblock again changes nothing.
      if (h.is_p() && cabac && syntax->ReadSkipFlag()) {
        Skip(mb++, slice_id);
      } else {
        const char* w = nullptr;
        if (hvq::Failed(Macroblock(h, pps, refs, bs, &w))) return Fail(why, w);
        ++mb;
      }
      if (overrun()) return Fail(why, "overrun");
      if (cabac) {
        if (syntax->EndOfSlice()) {
          // The engine's last bit is the rbsp stop bit; an encoder may pad the final byte
          // behind it (x264 does), but never a byte more.
          const int64_t pos = bs->BitPosition();
          const int64_t stop = LastOneBit(*bs);
          // With pos 80, a last 1-bit at index 79 (the bit just read) through 87 is accepted.
          if (stop < pos - 1 || stop >= pos + 8) return Fail(why, "end_of_slice_flag away from the slice end");
          break;
        }
      } else if (!bs->MoreRbspData()) {
        break;
      }
    }
    if (overrun()) return Fail(why, "overrun");
    return 0;
  }

 private:
  // Bit index of the last 1-bit of the reader's data (-1 when none).
  static int64_t LastOneBit(const hvqCDecBitstream& bs) {
    // Trailing zero bytes are passed over, which also keeps zero away from __builtin_ctz. Bits
    // count from the most significant: 0x80 in byte 9 gives 72, 0x01 gives 79.
    for (int i = bs.length() - 1; i >= 0; --i) {
      const uint8_t b = bs.start()[i];
      if (b) return int64_t{i} * 8 + 7 - __builtin_ctz(b);
    }
    return -1;
  }
  static hvq::Result Fail(const char** why, const char* w) {
    *why = w;
    return hvq::MakeResult(1, 1);
  }
  // The slice id and cursor are set before the availability update, which works from them. The
  // per-macroblock fields are then reset so that elements absent from the stream don't keep values
  // of an earlier picture; mb_type and ref_idx are left to Skip and Macroblock.
  void Enter(int mb, int slice_id) {
    planes_.slice_id[mb] = slice_id;
    ctx_.mb_x = static_cast<uint16_t>(mb % width_);
    ctx_.mb_y = static_cast<uint16_t>(mb / width_);
    cursor_.SetAddress(planes_, mb);
    access_->UpdateNeighbourAvail();
    planes_.cbp[mb] = 0;
    planes_.cbf[mb] = 0;
    planes_.chroma_mode[mb] = 0;
    std::memset(planes_.mvd[mb], 0, sizeof(planes_.mvd[mb]));
    std::memset(planes_.mv[mb], 0, sizeof(planes_.mv[mb]));
    std::memset(planes_.nz_count[mb], 0, 24);
    std::memset(planes_.intra_modes[mb], 2, 16);
  }
  void Skip(int mb, int slice_id) {
    Enter(mb, slice_id);
    planes_.mb_type[mb] = MB_P_SKIP;
    std::memset(planes_.ref_idx[mb], 0, 4);
  }

  // Reads follow the bitstream order. Reference indices and vector differences are stored as soon
  // as they are read, because later elements of the same macroblock can take their contexts from
  // them.
  hvq::Result Macroblock(const hvqCSliceNalHeader& h, const hvqCPpsNal& pps, int refs,
                         hvqCDecBitstream* bs, const char** why) {
    const int n = ctx_.mb_y * width_ + ctx_.mb_x;
    uint32_t t = syntax_->ReadMbType(h.is_i());
    bool intra = h.is_i();
    if (h.is_p()) {
      // In P slices the intra types follow the five inter types: 5 becomes 0 and 30 becomes 25
      // (PCM).
      if (t >= 5) {
        intra = true;
        t -= 5;
      }
    }
    hvqResidualState s;
    bool i16 = false;
    uint32_t cbp = 0;
    if (intra) {
      if (t > 25) return Fail(why, "mb_type");
      std::memset(planes_.ref_idx[n], -1, 4);
      // PCM carries 256 luma and 128 chroma bytes, aligned and uncoded. Its counts and flags are
      // set as if everything were coded, for the contexts of later macroblocks, and the arithmetic
      // decoder has to restart behind the raw bytes.
      if (t == 25) {
        planes_.mb_type[n] = MB_I_PCM;
        bs->ByteAlign();
        for (int i = 0; i < 384; ++i) bs->ReadBits(8);
        std::memset(planes_.nz_count[n], 16, 24);
        planes_.cbp[n] = 0x2F;
        planes_.cbf[n] = 0x07FFFFFFu;
        ++pcm_count_;
        if (auto* c = dynamic_cast<hvqCABACDecMBSyntax*>(syntax_)) c->RestartEngine();
        return 0;
      }
      if (t == 0) {
        s.transform8x8 = pps.transform_8x8_mode_flag ? syntax_->ReadTransform8x8Flag() : 0;
        planes_.mb_type[n] = s.transform8x8 ? MB_I_8x8 : MB_I_4x4;
        for (int i = 0; i < (s.transform8x8 ? 4 : 16); ++i) {
          if (!syntax_->ReadPrevIntraPredFlag()) syntax_->ReadRemIntraPredMode();
        }
      } else {
        i16 = true;
        planes_.mb_type[n] = MB_I_16x16;
        // The 16x16 type itself carries the coded block pattern: t = 18 gives luma 15 and chroma
        // 17 / 4 % 3 = 1, so 31.
        cbp = ((t - 1) / 12 ? 15 : 0) | (((t - 1) / 4) % 3) << 4;
      }
      const uint32_t chroma = syntax_->ReadIntraChromaPredMode();
      if (chroma > 3) return Fail(why, "chroma pred mode");
      planes_.chroma_mode[n] = static_cast<uint8_t>(chroma);
      if (!i16) {
        const uint32_t code = syntax_->ReadCbp();
        // CABAC yields the pattern itself, CAVLC a code number that must be checked before it
        // indexes the 48-entry table.
        if (syntax_->IsCabac()) cbp = code;
        else if (code > 47) return Fail(why, "cbp");
        else cbp = kCbpIntra[code];
      }
    } else {
      if (t > 4) return Fail(why, "p mb_type");
      planes_.mb_type[n] = static_cast<uint8_t>(t);
      uint8_t sub[4] = {0, 0, 0, 0};
      int parts = t == 0 ? 1 : (t < 3 ? 2 : 4);
      if (t >= 3) {
        syntax_->ReadSubMbTypes(sub);
        for (uint8_t v : sub) if (v > 3) return Fail(why, "sub_mb_type");
      }
      std::memset(planes_.ref_idx[n], 0, 4);
      // Type 4 is 8x8 with all references 0 and sends no indices, so the zeros above stand.
      if (refs > 1 && t != 4) {
        for (int p = 0; p < parts; ++p) {
          const int q = t == 1 ? p * 2 : p;  // 16x8: quadrants 0 and 2
          const uint32_t r = syntax_->ReadRefIdx(refs - 1, q);
          if (r >= static_cast<uint32_t>(refs)) return Fail(why, "ref_idx");
          if (t == 0) std::memset(planes_.ref_idx[n], static_cast<int>(r), 4);
          if (t == 1) planes_.ref_idx[n][2 * p] = planes_.ref_idx[n][2 * p + 1] = static_cast<int8_t>(r);
          if (t == 2) planes_.ref_idx[n][p] = planes_.ref_idx[n][p + 2] = static_cast<int8_t>(r);
          if (t >= 3) planes_.ref_idx[n][p] = static_cast<int8_t>(r);
        }
      }
      static const int kSubParts[4] = {1, 2, 2, 4};
      static const int kFirst[4] = {0, 2, 8, 10};
      for (int p = 0; p < parts; ++p) {
        const int subs = t >= 3 ? kSubParts[sub[p]] : 1;
        for (int sp = 0; sp < subs; ++sp) {
          int blk;
          // Blocks are numbered in raster order, four to a row. Quadrant 3 split into 4x4 blocks,
          // sp = 3: 10 + 1 + 4 = 15.
          if (t == 0) blk = 0;
          else if (t == 1) blk = 8 * p;
          else if (t == 2) blk = 2 * p;
          else blk = kFirst[p] + (sub[p] == 1 ? 4 * sp : (sub[p] == 2 ? sp : (sp & 1) + 4 * (sp >> 1)));
          hvqMv d{};
          syntax_->ReadMvd(blk, &d);
          // Spread the difference over the blocks of the (sub-)partition for the contexts.
          hvqMv* mvd = planes_.mvd[n];
          // Width and height count 4x4 blocks: the lower 16x8 partition starts at block 8 with w 4
          // and hgt 2, filling 8 to 15.
          const int w = t == 0 || t == 1 ? 4 : (t == 2 ? 2 : (sub[p] == 0 || sub[p] == 1 ? 2 : 1));
          const int hgt = t == 0 || t == 2 ? 4 : (t == 1 ? 2 : (sub[p] == 0 || sub[p] == 2 ? 2 : 1));
          for (int y = 0; y < hgt; ++y) {
            for (int x = 0; x < w; ++x) mvd[blk + 4 * y + x] = d;
          }
        }
      }
      const uint32_t code = syntax_->ReadCbp();
      if (syntax_->IsCabac()) cbp = code;
      else if (code > 47) return Fail(why, "cbp");
      else cbp = kCbpInter[code];
      bool all8x8 = true;
      for (uint8_t v : sub) all8x8 &= v == 0;
      // The flag is present only with coded luma and no sub-partition below 8x8.
      if ((cbp & 15) && pps.transform_8x8_mode_flag && (t < 3 || all8x8)) {
        s.transform8x8 = static_cast<uint8_t>(syntax_->ReadTransform8x8Flag());
      }
    }
    planes_.cbp[n] = cbp;
    if (s.transform8x8) planes_.cbf[n] |= 0x80000000u;
    s.cbp_luma = static_cast<uint8_t>(cbp & 15);
    s.cbp_chroma = static_cast<uint8_t>(cbp >> 4);
    if (s.cbp_chroma > 2) return Fail(why, "cbp chroma");
    // Intra 16x16 goes on even with an empty pattern, since its QP delta and luma DC are still
    // sent.
    if (cbp == 0 && !i16) return 0;
    const int32_t dqp = syntax_->ReadQpDelta();
    if (dqp < -26 || dqp > 25) return Fail(why, "mb_qp_delta");
    if (cabac_residual_) cabac_residual_->set_mb_flags(intra ? uint32_t{kResidualIntraMb} : 0u);
    hvq::Result r = i16 ? residual_->ParseIntra16x16(s) : residual_->ParseLuma(s);
    if (hvq::Failed(r)) return Fail(why, "luma residual");
    r = residual_->ParseChroma(s);
    if (hvq::Failed(r)) return Fail(why, "chroma residual");
    return 0;
  }

  int width_;
  int count_;
  hvqMbInfoPlanes planes_;
  hvqMbInfoCursor cursor_;
  hvqMbInfoCursor* cursor_ptr_ = &cursor_;
  hvqMbContext ctx_;
  std::unique_ptr<hvqCMbAccess> access_;
  hvqIDecMBSyntax* syntax_ = nullptr;
  // Not owned: points to the parser that the current Slice call created.
  hvqCResidualParser* residual_ = nullptr;
  std::unique_ptr<hvqCResidualCAVLCParser> cavlc_residual_;
  std::unique_ptr<hvqCResidualCABACParser> cabac_residual_;
  int pcm_count_ = 0;
  std::unique_ptr<hvqCABACDecMBSyntax> cabac_;
  std::unique_ptr<hvqCABACDecMBSyntax> sc_cabac_;
  hvqMbCoefficients coeff_;
};

}  // namespace codec_test
