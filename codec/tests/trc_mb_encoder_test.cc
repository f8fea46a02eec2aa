// The transcoder's macroblock encoder: background macroblocks coded by fixed rules (flat intra
// in I slices, a copy of reference 0 in P slices) and the re-using decision (the input's intra
// modes and motion, text decided anew as Intra 4x4, changed content decided anew) give streams
// the decode core reads exactly to the encoder's reconstruction.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec/avc/decode_core.h"
#include "codec/encoder/header_writers.h"
#include "codec/tests/annexb.h"
#include "codec/tests/decode_driver.h"
#include "codec/transcode/trc_canvas.h"
#include "codec/transcode/trc_mb_encoder.h"

namespace codec_test {
namespace trc_mb_encoder_test_cases {
namespace {

using namespace ns_avc;

// Encodes tiny pictures of 5 x 3 macroblocks and checks both the stream and the choice made for
// each macroblock. The harness writes the parameter sets when it is built; each Encode then
// appends one single-slice picture, keeps its reconstruction and notes the type, QP, mode and
// re-use flag of each macroblock. Pictures depend on each other: a P picture predicts from the
// last reconstruction and takes the previous status map as the map of its reference, so the order
// of Encode calls matters. ExpectDecodesToRecon reads the stream from its start, which makes it
// valid after any number of pictures. The last two tests drive the encoder without the harness.
constexpr int kW = 80, kH = 48, kMbw = kW / 16, kMbh = kH / 16, kCount = kMbw * kMbh;

// A 4:2:0 picture without padding: the luma stride is kW, the chroma stride kW / 2. A new one is
// already black (Y 0, U and V 128), so a reconstruction that was never written would pass IsBlack
// too; only the comparison with the decoder's output tells the two apart.
struct Picture {
  std::vector<uint8_t> y, u, v;
  Picture() : y(kW * kH, 0), u(kW * kH / 4, 128), v(kW * kH / 4, 128) {}
};

// What the input decided for one macroblock, as the slice worker loads it.
struct InputMb {
  uint32_t status = 1;  // 0 background
  uint8_t kind = MB_I_16x16;
  uint8_t qp = 26;
  uint8_t intra16 = 2, chroma = 0;
  uint8_t intra4[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};  // block order
  // The defaults are zero motion on reference 0 for the four 8x8 quarters, the only index a slice
  // here can use since num_ref_idx_active is 1.
  hvqMv mv[16] = {};
  int8_t ref[4] = {};
};

// Plays the part of the slice worker around the encoder: it owns the bitstream, the macroblock
// planes and the context, and makes the calls for each macroblock in the order the encoder needs.
// The recorded results are public so that the tests can compare them with the input.
class TrcMbHarness {
 public:
  TrcMbHarness() {
    raw_.resize(1u << 20);
    bs_.reset(hvqCEncBitstream::Create(raw_.data(), static_cast<int>(raw_.size()), nullptr));
    EXPECT_EQ(planes_.Allocate(kCount, true), 0u);
    hvq::Result r = 1;
    enc_.reset(hvqCTrcScMbEncoder::Create(nullptr, 0, &ctx_, &r));
    EXPECT_EQ(r, 0u);
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // Create leaves enc_ null and the ASSERT at the top of Encode stops there.
    if (enc_ == nullptr) return;
    EXPECT_NE(enc_->trc_decision(), nullptr);
    EXPECT_EQ(enc_->AllocLineBuffers(kW), 0u);
    enc_->SetBitstream(bs_.get());
    WriteParameterSets();
  }

  // One picture of one slice: I (idr) or P on the last reconstruction.
  void Encode(bool idr, const Picture& src, const std::vector<InputMb>& in, int slice_qp = 26) {
    ASSERT_NE(enc_, nullptr);
    const bool p = !idr;
    Picture rec;
    std::vector<hvqEncRefPlanes> refs;
    if (p) {
      ASSERT_FALSE(recon_.empty());
      hvqEncRefPlanes rp;
      // These pointers stay good for the whole slice because recon_ only grows after the last
      // macroblock has been coded.
      rp.y = recon_.back().y.data();
      rp.u = recon_.back().u.data();
      rp.v = recon_.back().v.data();
      rp.luma_stride = kW;
      rp.chroma_stride = kW / 2;
      refs.push_back(rp);
    }
    hvqEncFrameRecord frame;
    frame.refs = refs.empty() ? nullptr : refs.data();
    frame.ref_count = static_cast<int32_t>(refs.size());
    ASSERT_EQ(enc_->SetFrame(&frame), 0u);
    status_.assign(kCount, 0);
    for (int n = 0; n < kCount; ++n) status_[n] = in[n].status;
    enc_->SetStatusMap(status_.data());
    hvqCTrcScModeDecision* d = enc_->trc_decision();
    d->correspondence = 1;
    d->mv_range_v = 512;
    // maps_ is a member, so the array behind ref_maps outlives this call. Its one entry describes
    // reference 0, the picture coded by the previous Encode.
    maps_[0] = prev_status_.empty() ? nullptr : prev_status_.data();
    d->ref_maps = maps_;
    d->ref_map_count = p ? 1 : 0;
    // Each picture uses slice_num 1, so ids left from the last picture would equal the new ones
    // and make macroblocks not yet coded look like neighbours in this slice.
    planes_.ClearSliceIds();
    ctx_.width = kW;
    ctx_.height = kH;
    ctx_.num_ref_idx_active = 1;
    hvqCNalHdrWriter hdr;
    hvqCSliceHdrWriter sh;
    sh.sps = &sps_;
    sh.pps = &pps_;
    sh.nal_ref_idc = 3;
    sh.nal_unit_type = idr ? 5 : 1;
    sh.first_mb_in_slice = 0;
    sh.pic_parameter_set_id = 0;
    sh.slice_type = p ? 0 : 2;
    // The moduli must match the SPS: log2_max_frame_num_minus4 = 0 gives 16 frame numbers, and
    // log2_max_pic_order_cnt_lsb_minus4 = 2 gives 64 order counts, two per picture. An IDR picture
    // needs frame_num 0, so it has to be the first picture encoded.
    sh.frame_num = static_cast<int>(recon_.size()) % 16;
    sh.idr_pic_id = 0;
    sh.pic_order_cnt_lsb = (2 * static_cast<int>(recon_.size())) % 64;
    sh.num_ref_idx_active_override_flag = p ? 1 : 0;
    sh.num_ref_idx_l0_active_minus1 = 0;
    sh.cabac_init_idc = 0;
    // Slice QP is coded relative to 26: a slice at QP 30 writes a delta of 4.
    sh.slice_qp_delta = slice_qp - 26;
    sh.slice_qp = slice_qp;
    // Reconstruction is compared as the macroblock encoder leaves it. With the loop filter on, the
    // decoder would smooth block edges and its output would differ from rec. The element is only
    // present in the header because the PPS sets deblocking_filter_control_present_flag.
    sh.disable_deblocking_filter_idc = 1;
    hdr.nal_ref_idc = 3;
    hdr.nal_unit_type = sh.nal_unit_type;
    ASSERT_EQ(hdr.Write(bs_.get()), 0u);
    ASSERT_EQ(sh.Write(bs_.get()), 0u);
    enc_->SelectEntropyCoder(1);
    enc_->sliceType = p ? 0 : 2;
    ctx_.slice_num = 1;
    ctx_.skipRun = 0;
    // The first macroblock's QP delta is measured from the slice QP; later ones follow the running
    // QP.
    ctx_.qpPrev = static_cast<int8_t>(slice_qp);
    // CABAC slice data starts on a byte boundary, and the padding after the slice header is made
    // of one bits.
    bs_->AlignWithOnes();
    ASSERT_EQ(enc_->StartSlice(p ? 0 : 3, slice_qp), 0u);
    types_.assign(kCount, 0);
    qps_.assign(kCount, 0);
    intra16_.assign(kCount, 0);
    reused_.assign(kCount, 0);
    cbp_.assign(kCount, 0);
    for (int mb = 0; mb < kCount; ++mb) {
      const int mx = mb % kMbw, my = mb / kMbw;
      // The planes are bound once, at the first macroblock; AdvanceMb at the end of the loop moves
      // on from there. The sample pointers are set by hand for each macroblock.
      if (mb == 0) enc_->BindMbPlanes(&planes_, 0, kMbw);
      ctx_.mb.mb_x = static_cast<uint16_t>(mx);
      ctx_.mb.mb_y = static_cast<uint16_t>(my);
      ctx_.recon[0] = rec.y.data() + my * 16 * kW + mx * 16;
      ctx_.recon[1] = rec.u.data() + my * 8 * (kW / 2) + mx * 8;
      ctx_.recon[2] = rec.v.data() + my * 8 * (kW / 2) + mx * 8;
      ctx_.recon_stride = kW;
      ctx_.src_luma = src.y.data() + my * 16 * kW + mx * 16;
      ctx_.src_chroma[0] = src.u.data() + my * 8 * (kW / 2) + mx * 8;
      ctx_.src_chroma[1] = src.v.data() + my * 8 * (kW / 2) + mx * 8;
      ctx_.src_stride = kW;
      enc_->InitMbContext();
      const InputMb& m = in[static_cast<size_t>(mb)];
      // The input's record.
      planes_.mb_type[mb] = m.kind;
      planes_.qp[mb] = m.qp;
      for (int k = 0; k < 16; ++k) {
        planes_.intra_modes[mb][k] = m.intra4[k];
        planes_.mv[mb][k] = m.mv[k];
      }
      for (int q = 0; q < 4; ++q) planes_.ref_idx[mb][q] = m.ref[q];
      // The mode goes in as the input's choice and is read back after coding as the mode in use.
      // The planes' QP works the same way: a background corner goes in with 26 and comes out with
      // 34.
      ctx_.intra16Mode = m.intra16;
      ctx_.chromaMode = m.chroma;
      d->mb_status = m.status;
      if (m.status == 0) {
        ASSERT_EQ(enc_->EncodeBackgroundMb(p ? 0 : 2), 0u) << "mb " << mb;
      } else {
        ASSERT_EQ(enc_->EncodeMb(p ? 0 : 2), 0u) << "mb " << mb;
        // Background macroblocks take no decision, so their entry keeps the 0 set before the loop.
        reused_[mb] = d->reused;
      }
      // Results are read before FinishMb and AdvanceMb, while the context still belongs to this
      // macroblock.
      types_[mb] = ctx_.decisionType != nullptr ? *ctx_.decisionType : planes_.mb_type[mb];
      qps_[mb] = planes_.qp[mb];
      intra16_[mb] = ctx_.intra16Mode;
      cbp_[mb] = ctx_.cbp;
      mvs_.assign(planes_.mv[mb], planes_.mv[mb] + 16);
      last_mv_[mb] = planes_.mv[mb][0];
      ASSERT_EQ(enc_->FinishMb(), 0u);
      ASSERT_EQ(enc_->syntax()->WriteEndOfSlice(mb + 1 == kCount ? 1 : 0), 0u);
      enc_->AdvanceMb();
    }
    // Coding end_of_slice_flag 1 in CABAC ends with the stop bit, so only zero bits are left to
    // add. PushBitPos then marks the end of the unit, which lets AppendAnnexB separate it from the
    // next.
    bs_->AlignWithZeros();
    bs_->Flush();
    ASSERT_EQ(bs_->PushBitPos(), 0u);
    recon_.push_back(rec);
    // Kept for the next P picture, whose re-use decision asks what its reference showed at each
    // place.
    prev_status_ = status_;
  }

  // Decodes the stream so far with the decode core; every picture must equal the encoder's.
  void ExpectDecodesToRecon() {
    std::vector<uint8_t> packed;
    ASSERT_FALSE(bs_->overflow());
    ASSERT_EQ(AppendAnnexB(*bs_, &packed), 0u);
    // One core decodes the whole stream, so its reference pictures carry over and an error in one
    // picture also shows in those predicted from it.
    hvqCDecodeCore core;
    size_t n = 0;
    for (const auto& au : SplitAccessUnits(packed)) {
      ASSERT_EQ(DecodeAu(&core, au), 0u) << "picture " << n;
      const std::vector<uint8_t> got = OutputFrame(core);
      ASSERT_LT(n, recon_.size());
      std::vector<uint8_t> want = recon_[n].y;
      want.insert(want.end(), recon_[n].u.begin(), recon_[n].u.end());
      want.insert(want.end(), recon_[n].v.begin(), recon_[n].v.end());
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        // Stops at the first difference, because one mismatch can spread over many of the 5760
        // bytes of a frame.
        if (got[i] != want[i]) FAIL() << "picture " << n << " differs at byte " << i;
      }
      ++n;
    }
    // The ASSERT in the loop catches a surplus picture, this check a missing one.
    EXPECT_EQ(n, recon_.size());
  }

  // recon_ gains a picture with each Encode; the vectors below it describe the latest picture
  // only.
  std::vector<Picture> recon_;
  std::vector<uint8_t> types_, qps_, intra16_, cbp_;
  std::vector<int> reused_;
  std::vector<hvqMv> mvs_;
  hvqMv last_mv_[kCount] = {};

 private:
  void WriteParameterSets() {
    hvqCNalHdrWriter hdr;
    sps_.profile_idc = 100;
    sps_.level_idc = 30;
    sps_.seq_parameter_set_id = 0;
    sps_.log2_max_frame_num_minus4 = 0;
    sps_.log2_max_pic_order_cnt_lsb_minus4 = 2;
    // One reference frame is enough, as each P picture refers only to the picture before it.
    sps_.max_num_ref_frames = 1;
    sps_.pic_width_in_mbs_minus1 = kMbw - 1;
    sps_.pic_height_in_map_units_minus1 = kMbh - 1;
    hdr.nal_ref_idc = 3;
    hdr.nal_unit_type = 7;
    EXPECT_EQ(hdr.Write(bs_.get()), 0u);
    EXPECT_EQ(sps_.Write(bs_.get()), 0u);
    EXPECT_EQ(WriteTrailingBits(bs_.get()), 0u);
    pps_.sps = &sps_;
    pps_.pic_parameter_set_id = 0;
    pps_.seq_parameter_set_id = 0;
    pps_.num_ref_idx_l0_default_active_minus1 = 0;
    pps_.chroma_qp_index_offset = 0;
    pps_.second_chroma_qp_index_offset = 0;
    // Must agree with SelectEntropyCoder(1) in Encode, or the decoder would read CABAC data as
    // CAVLC.
    pps_.entropy_coding_mode_flag = 1;
    pps_.deblocking_filter_control_present_flag = 1;
    hdr.nal_unit_type = 8;
    EXPECT_EQ(hdr.Write(bs_.get()), 0u);
    EXPECT_EQ(pps_.Write(bs_.get()), 0u);
    EXPECT_EQ(WriteTrailingBits(bs_.get()), 0u);
  }

  // Members are destroyed in reverse order, so the encoder goes before the context, planes and
  // bitstream it was given, and the bitstream before its raw bytes.
  std::vector<uint8_t> raw_;
  std::unique_ptr<hvqCEncBitstream> bs_;
  hvqEncMbPlanes planes_;
  hvqEncMbContext ctx_;
  std::unique_ptr<hvqCTrcScMbEncoder> enc_;
  hvqCSpsWriter sps_;
  hvqCPpsWriter pps_;
  std::vector<uint32_t> status_, prev_status_;
  const uint32_t* maps_[1] = {};
};

// A gradient with noise, the same for a given seed on any platform because mt19937 is fixed by the
// C++ standard. Luma can reach 40 + 158 + 47 + 39 = 284 in the bottom right corner, where the cast
// wraps it to 28.
Picture Textured(uint32_t seed) {
  std::mt19937 g(seed);
  Picture p;
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x) p.y[r * kW + x] = static_cast<uint8_t>(40 + 2 * x + r + g() % 40);
  for (size_t i = 0; i < p.u.size(); ++i) {
    p.u[i] = static_cast<uint8_t>(90 + g() % 60);
    p.v[i] = static_cast<uint8_t>(100 + g() % 50);
  }
  return p;
}

bool IsBlack(const Picture& p, int mb) {
  const int mx = mb % kMbw, my = mb / kMbw;
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < 16; ++x)
      if (p.y[(my * 16 + r) * kW + mx * 16 + x] != 0) return false;
  for (int r = 0; r < 8; ++r)
    for (int x = 0; x < 8; ++x) {
      const int i = (my * 8 + r) * (kW / 2) + mx * 8 + x;
      if (p.u[i] != 128 || p.v[i] != 128) return false;
    }
  return true;
}

TEST(TrcMbEncoder, BackgroundIdrIsBlackFromFixedRules) {
  TrcMbHarness h;
  std::vector<InputMb> in(kCount);
  for (auto& m : in) m.status = 0;
  h.Encode(true, Textured(1), in, 30);
  h.ExpectDecodesToRecon();
  // An ASSERT that fails inside Encode leaves only Encode, so the size is checked before recon_[0]
  // is read.
  ASSERT_EQ(h.recon_.size(), 1u);
  for (int mb = 0; mb < kCount; ++mb) EXPECT_TRUE(IsBlack(h.recon_[0], mb)) << "mb " << mb;
  // The top-left corner: DC at QP 34; its right neighbour horizontal without residual at the
  // running QP; the rows below vertical.
  EXPECT_EQ(h.qps_[0], 34);
  // Intra 16x16 modes are 0 vertical, 1 horizontal and 2 DC. The corner has no neighbours, so DC
  // predicts 128 and a residual must bring luma down to 0. The others can copy black from a
  // neighbour, hence their coded block pattern of 0.
  EXPECT_EQ(h.intra16_[0], 2);
  EXPECT_EQ(h.intra16_[1], 1);
  EXPECT_EQ(h.cbp_[1], 0);
  EXPECT_EQ(h.qps_[1], 34);
  EXPECT_EQ(h.intra16_[kMbw], 0);
  EXPECT_EQ(h.cbp_[kMbw], 0);
}

TEST(TrcMbEncoder, BackgroundBesideContentAndReusedIntra) {
  TrcMbHarness h;
  std::vector<InputMb> in(kCount);
  const Picture src = Textured(2);
  // Column 0 and row 0 content; the rest background that meets content on its top or left.
  for (int mb = 0; mb < kCount; ++mb) {
    InputMb& m = in[mb];
    const int mx = mb % kMbw, my = mb / kMbw;
    // Content is 0 to 5, 10 and 14; background is 6 to 9 and 11 to 13. Macroblock 14 is content
    // again after background, so it predicts from black neighbours.
    m.status = (mx == 0 || my == 0 || mb == kCount - 1) ? 1 : 0;
    m.qp = static_cast<uint8_t>(20 + mb % 10);
    static const uint8_t kKinds[] = {MB_I_16x16, MB_I_4x4, MB_TEXT, MB_CHANGED};
    m.kind = kKinds[mb % 4];
    // Modes are handed out without regard to position: macroblock 0 asks for vertical prediction
    // with nothing above it, yet must count as re-used in a stream that decodes.
    m.intra16 = static_cast<uint8_t>(mb % 4);
    m.chroma = static_cast<uint8_t>((mb / 2) % 4);
    for (int k = 0; k < 16; ++k) m.intra4[k] = static_cast<uint8_t>((mb + k) % 9);
  }
  h.Encode(true, src, in, 28);
  h.ExpectDecodesToRecon();
  for (int mb = 0; mb < kCount; ++mb) {
    if (in[mb].status == 0) {
      EXPECT_TRUE(IsBlack(h.recon_[0], mb)) << "mb " << mb;
      continue;
    }
    // Intra kinds re-used; text becomes Intra 4x4 decided anew; changed content decided anew.
    EXPECT_EQ(h.reused_[mb], in[mb].kind == MB_I_16x16 || in[mb].kind == MB_I_4x4 ? 1 : 0) << "mb " << mb;
    if (in[mb].kind == MB_TEXT) {
      EXPECT_EQ(h.types_[mb], MB_I_4x4) << "mb " << mb;
    }
    if (in[mb].kind == MB_I_16x16 || in[mb].kind == MB_I_4x4) {
      EXPECT_EQ(h.types_[mb], in[mb].kind) << "mb " << mb;
    }
  }
  // (1, 1) has content above and to the left, none background: DC at QP 10.
  EXPECT_EQ(h.qps_[kMbw + 1], 10);
  // (2, 1): left background, top content: horizontal.
  EXPECT_EQ(h.intra16_[kMbw + 2], 1);
}

TEST(TrcMbEncoder, PictureReusesMotionAndCopiesBackground) {
  TrcMbHarness h;
  const Picture src = Textured(3);
  std::vector<InputMb> idr(kCount);
  for (auto& m : idr) m.kind = MB_CHANGED;
  // A background macroblock in the reference, unlike a region, does not forbid re-use: macroblock
  // 0 of the next picture points into this one and is still expected to be re-used.
  idr[0].status = 0;
  h.Encode(true, src, idr, 26);
  // The next picture: the content moved; inter macroblocks re-use the input's vectors.
  Picture next = Textured(4);
  std::vector<InputMb> in(kCount);
  for (int mb = 0; mb < kCount; ++mb) {
    InputMb& m = in[mb];
    m.qp = 24;
    const int mx = mb % kMbw;
    // Vectors are in quarter samples: -5, 0 or 5 across and 0 or 3 down, so most need
    // interpolation.
    const int16_t vx = static_cast<int16_t>(mb % 3 - 1) * 5, vy = static_cast<int16_t>(mb % 2) * 3;
    for (auto& v : m.mv) v = hvqMv{vx, vy};
    // With five macroblocks per row, mb % 5 is the column. The default case thus falls on the last
    // column, which becomes background below, and each content macroblock of this picture is
    // inter.
    switch (mb % 5) {
      case 0: m.kind = MB_P_16x16; break;
      case 1: m.kind = MB_P_SKIP; break;  // a vector unlike the output's skip prediction
      case 2: m.kind = MB_P_8x8;
        // Each 4x4 block gets its own vector, from (0, -2) for block 0 to (3, 1) for block 15, so
        // the quarters cannot be coded with one vector each.
        for (int k = 0; k < 16; ++k) m.mv[k] = hvqMv{static_cast<int16_t>(k % 4), static_cast<int16_t>(k / 4 - 2)};
        break;
      case 3: m.kind = MB_P_16x8;
        for (int k = 8; k < 16; ++k) m.mv[k] = hvqMv{-3, 1};
        break;
      default: m.kind = MB_CHANGED;
    }
    if (mx == kMbw - 1) m.status = 0;
  }
  h.Encode(false, next, in, 26);
  h.ExpectDecodesToRecon();
  int written_out = 0;
  for (int mb = 0; mb < kCount; ++mb) {
    if (in[mb].status == 0) {
      // The copy needs a zero vector. A skip can express it only where the predicted skip vector
      // is zero; elsewhere a 16x16 macroblock without residual has to carry the vector.
      EXPECT_TRUE(h.types_[mb] == MB_P_SKIP || h.types_[mb] == MB_P_16x16_NORES) << "mb " << mb;
      continue;
    }
    const bool inter = in[mb].kind != MB_CHANGED;
    EXPECT_EQ(h.reused_[mb], inter ? 1 : 0) << "mb " << mb;
    if (inter) {
      EXPECT_EQ(h.last_mv_[mb], in[mb].mv[0]) << "mb " << mb;
    }
    if (in[mb].kind == MB_P_SKIP) {
      // At the output's own skip prediction a skip, elsewhere 16x16 without residual.
      EXPECT_TRUE(h.types_[mb] == MB_P_SKIP || h.types_[mb] == MB_P_16x16_NORES) << "mb " << mb;
      if (h.types_[mb] == MB_P_16x16_NORES) ++written_out;
    }
  }
  // Macroblock 1 ensures this: with no row above, its skip prediction is (0, 0), while the input's
  // vector is (0, 3).
  EXPECT_GT(written_out, 0);
  // The background column copies reference 0.
  for (int my = 0; my < kMbh; ++my) {
    const int mb = my * kMbw + kMbw - 1;
    for (int r = 0; r < 16; ++r)
      EXPECT_EQ(0, std::memcmp(&h.recon_[1].y[(my * 16 + r) * kW + (kMbw - 1) * 16],
                               &h.recon_[0].y[(my * 16 + r) * kW + (kMbw - 1) * 16], 16)) << "mb " << mb;
  }
}

// Motion whose reference area touches a region drawn into the reference is decided anew;
// without the first references' correspondence nothing is re-used.
TEST(TrcMbEncoder, RegionInReferenceForbidsReuse) {
  TrcMbHarness h;
  std::vector<InputMb> idr(kCount);
  for (auto& m : idr) m.kind = MB_CHANGED;
  idr[7].status = kMbRegion;  // (2, 1)
  h.Encode(true, Textured(5), idr, 26);
  std::vector<InputMb> in(kCount);
  for (auto& m : in) {
    m.kind = MB_P_16x16;
    // One whole sample to the right, so no interpolation widens the reference area.
    for (auto& v : m.mv) v = hvqMv{4, 0};
  }
  h.Encode(false, Textured(6), in, 26);
  h.ExpectDecodesToRecon();
  EXPECT_EQ(h.reused_[7], 0);
  // It covers columns 16 to 31 and, displaced by one, reads 17 to 32; column 32 is the first of
  // the region.
  EXPECT_EQ(h.reused_[6], 0);   // its displaced area reaches into (2, 1)
  EXPECT_EQ(h.reused_[0], 1);   // far from the region
  EXPECT_EQ(h.reused_[14], 1);
}

TEST(TrcMbEncoder, LoadInputMbTakesTheInputsRecordAndQp) {
  hvqEncMbContext ctx;
  hvq::Result r = 1;
  std::unique_ptr<hvqCTrcScMbEncoder> enc(hvqCTrcScMbEncoder::Create(nullptr, 0, &ctx, &r));
  ASSERT_NE(enc, nullptr);
  hvqEncMbPlanes out;
  ASSERT_EQ(out.Allocate(4, true), 0u);
  hvqMbInfoPlanes input;
  ASSERT_EQ(input.Allocate(4, true), 0u);
  for (int k = 0; k < 16; ++k) {
    input.intra_modes[2][k] = static_cast<uint8_t>(k % 9);
    input.mv[2][k] = hvqMv{static_cast<int16_t>(k), static_cast<int16_t>(-k)};
  }
  for (int q = 0; q < 4; ++q) input.ref_idx[2][q] = static_cast<int8_t>(q);
  input.qp[2] = 31;
  // The output is bound at macroblock 1 while the input is read at 2, so a mix-up of the two
  // indices would show.
  enc->BindMbPlanes(&out, 1, 2);
  struct Case {
    int kind;
    uint32_t status;
    int slice_type;
    uint32_t static_flag;
    int want_kind, want_qp;
  };
  const Case cases[] = {
      {MB_P_8x8, 1, 0, 0, MB_P_8x8, 31},    // the input's own QP
      {MB_TEXT, 1, 0, 0, MB_TEXT, 18},      // text at 18
      {MB_P_SKIP, 1, 2, 1, MB_P_SKIP, 18},  // static in an I slice
      {MB_P_SKIP, 1, 0, 1, MB_P_SKIP, 31},  // static in a P slice keeps the input's
      {MB_I_4x4, 2, 0, 0, MB_CHANGED, 24},  // a region: composition's kind 14 kept, QP 24
  };
  for (const Case& c : cases) {
    // Resetting the output shows what each call really writes: in the region case the kind must
    // stay MB_CHANGED and the vectors zero, although the input offers others.
    out.mb_type[1] = MB_CHANGED;
    std::memset(out.mv[1], 0, sizeof(out.mv[1]));
    enc->LoadInputMb(input, 2, c.kind, c.status, c.slice_type, c.static_flag);
    EXPECT_EQ(out.mb_type[1], c.want_kind) << c.kind;
    EXPECT_EQ(out.qp[1], c.want_qp) << c.kind;
    const bool copied = c.status == 1;
    EXPECT_EQ(out.mv[1][5] == (hvqMv{5, -5}), copied) << c.kind;
    if (copied) {
      EXPECT_EQ(0, std::memcmp(out.intra_modes[1], input.intra_modes[2], 16));
      EXPECT_EQ(0, std::memcmp(out.ref_idx[1], input.ref_idx[2], 4));
    }
  }
}

TEST(TrcMbEncoder, BackgroundPWithoutReferenceFails) {
  hvqEncMbContext ctx;
  hvq::Result r = 1;
  std::unique_ptr<hvqCTrcScMbEncoder> enc(hvqCTrcScMbEncoder::Create(nullptr, 0, &ctx, &r));
  ASSERT_NE(enc, nullptr);
  hvqEncFrameRecord frame;
  ASSERT_EQ(enc->SetFrame(&frame), 0u);
  // The default frame record has no reference to copy from, and a P background must then report an
  // error.
  EXPECT_TRUE(hvq::Failed(enc->EncodeBackgroundMb(0)));
  // No background coder for B slices: nothing is written.
  EXPECT_EQ(enc->EncodeBackgroundMb(1), 0u);
  EXPECT_EQ(hvqCTrcScMbEncoder::Create(nullptr, 0, nullptr, &r), nullptr);
  EXPECT_TRUE(hvq::Failed(r));
}

}  // namespace
}  // namespace trc_mb_encoder_test_cases
}  // namespace codec_test
