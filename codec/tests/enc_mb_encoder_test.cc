// The macroblock encoder: pictures coded from scripted decisions (every macroblock kind, CAVLC
// and CABAC, one and four slices, several references, the 8x8 transform, scaling matrices,
// decimation, deblocking off and on) decode with ffmpeg and with the decode core exactly to the
// encoder's reconstruction; the component lifecycle; the screen-content static-content flag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/avc/deblock.h"
#include "codec/encoder/header_writers.h"
#include "codec/encoder/mb_encoder.h"
#include "codec/encoder/mode_decision.h"
#include "codec/encoder/mode_decision_sc.h"
#include "codec/frontend/enc_config.h"
#include "codec/encoder/sc_enc_slice.h"
#include "codec/encoder/scripted_decision.h"
#include "codec/tests/annexb.h"
#include "codec/tests/ffmpeg_compare.h"
#include "codec/avc/decode_core.h"
#include "codec/avc/sc_decode_core.h"
#include "codec/avc/trc_vid_helper.h"
#include "codec/tests/decode_driver.h"
#include "codec/util/trace.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace codec_test {
namespace {

using namespace ns_avc;

struct Plane3 {
  std::vector<uint8_t> y, u, v;
};

// Level-1 hints of a clip: per picture, one hint block and hint record per macroblock.
struct ClipHints {
  std::vector<hvqEncHintBlock> blocks;
  std::vector<hvqEncHintRecord> records;
};

// Which macroblock kinds a picture's script draws from.
enum Mix { kIntra16, kIntra4, kPcmMix, kInterMix, kSkipMix, kDisguise };

struct Case {
  const char* name;
  int cabac;
  int slices;
  int deblock;
  int scaling;
  int decimate;
  int t8x8;
  int refs;
  int frames;     // the first is an I picture
  Mix p_mix;      // the P pictures' mix
  Mix i_mix;      // the I picture's mix
  int qp_lo, qp_hi;
  int screen_content = 0;  // the screen-content encoder (text macroblocks off)
  int width = 80, height = 64;
  int decide_level = 0;  // 1..5: the searching decision at this level decides (QPs from the script)
  int shift_x = 0, shift_y = 0;  // non-zero: a smooth picture moving by this many samples a picture
  const std::vector<uint8_t>* clip = nullptr;  // I420 pictures to code instead of made-up ones
  const std::vector<ClipHints>* hints = nullptr;  // level 1: the hints per picture
  int background = 0;  // background detection on, with a static map of every third macroblock off
  int text = 0;  // screen content with text macroblocks (and the CABAC text bin), read by codec III only
  // With a searching decision: the content detector's maps (class 2, 0 and "no result" 255 in
  // turn, level 20, count 3); 2 also turns the picture's text-macroblock switch off.
  int text_detect = 0;
  // Screen-content P maps: the static state (0 at every picture's start), the stored vectors
  // and every picture's recon words, with the references' source pictures; 3 in text_detect
  // marks every macroblock class 2. The layer's vector-range setting (mv_range_set).
  int sc_maps = 0;
  int mv_range_set = 1;
};

// Every block-measure slot of the distortion table (0-42) counts its calls and then measures
// as the portable routine does.
int g_measures = 0;
hvqBlockMeasure g_portable[43] = {};
template <int N>
int32_t Counted(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  ++g_measures;
  return g_portable[N](a, sa, b, sb);
}
template <int... N>
void InstallCounted(hvqBlockMeasure* slots, std::integer_sequence<int, N...>) {
  ((g_portable[N] = slots[N], slots[N] = slots[N] != nullptr ? &Counted<N> : nullptr), ...);
}
class CountingTable : public hvqCDistortion {
 public:
  CountingTable() : hvqCDistortion(0) {
    std::unique_ptr<hvqCDistortion> plain(hvqCDistortion::Create(0));
    for (int n = 0; n < kSlotCount; ++n) slots_[n] = plain->SlotRoutine(n);
    InstallCounted(slots_, std::make_integer_sequence<int, 43>{});
  }
};

class Harness {
 public:
  explicit Harness(const Case& c, uint32_t seed) : c_(c), g_(seed) {
    mbw_ = c.width / 16;
    mbh_ = c.height / 16;
    raw_.resize(4u << 20);
    bs_.reset(hvqCEncBitstream::Create(raw_.data(), static_cast<int>(raw_.size()), nullptr));
    EXPECT_EQ(planes_.Allocate(mbw_ * mbh_, true), 0u);
    hvqCMbEncoder::SetModeDecisionFactory(c.decide_level ? &hvqCModeDecision::Make
                                                         : &hvqCScriptedModeDecision::Make);
    hvq::Result r = 1;
    enc_.reset(hvqCMbEncoder::Create(nullptr, c.screen_content, 0, &ctx_, &r));
    EXPECT_EQ(r, 0u);
    EXPECT_NE(enc_, nullptr);
    if (enc_ == nullptr) return;
    EXPECT_EQ(enc_->AllocLineBuffers(c.width), 0u);
    enc_->SetBitstream(bs_.get());
    if (c.decide_level) {
      auto* d = dynamic_cast<hvqCModeDecision*>(enc_->mode_decision());
      EXPECT_NE(d, nullptr);
      if (d != nullptr) {
        EXPECT_EQ(d->Configure(c.decide_level, c.decide_level), 0u);
        if (c.decide_level == 1) d->ReplaceDistortion(new CountingTable());
        if (c.text_detect) {
          layer_ = hvqEncLayerConfig{};
          layer_.md_level = layer_.me_level = c.decide_level;
          layer_.mv_range = 64;
          layer_.md_non_standard = 1;
          layer_.frame_value_c = c.text_detect == 2 ? 1 : 0;
          layer_.mv_range_set = c.mv_range_set;
          EXPECT_EQ(d->Configure(&layer_), 0u);
          for (int n = 0; n < mbw_ * mbh_; ++n) {
            class_map_.push_back(c.text_detect == 3 ? 2 : n % 3 == 0 ? 2 : n % 3 == 1 ? 0 : 255);
            level_map_.push_back(20);
            count_map_.push_back(3);
          }
        }
        if (c.background) {
          layer_ = hvqEncLayerConfig{};
          layer_.md_level = layer_.me_level = c.decide_level;
          layer_.mv_range = 64;
          layer_.bgd = 1;
          EXPECT_EQ(d->Configure(&layer_), 0u);
          static_map_.resize(static_cast<size_t>(mbw_ * mbh_));
          for (int n = 0; n < mbw_ * mbh_; ++n) static_map_[static_cast<size_t>(n)] = (n % mbw_ + n / mbw_) % 3 != 0;
          ctx_.static_map = static_map_.data();
        }
      }
      hvqCMbEncoder::SetModeDecisionFactory(&hvqCScriptedModeDecision::Make);
      return;
    }
    decision_ = hvqCScriptedModeDecision::FromEncoder(enc_.get());
    decision_->SetScript(&script_);
  }

  // The whole stream; recon_ gets every reconstructed picture (I420, decode order).
  std::vector<uint8_t> Encode() {
    WriteParameterSets();
    for (int f = 0; f < c_.frames; ++f) EncodePicture(f);
    std::vector<uint8_t> packed;
    EXPECT_FALSE(bs_->overflow());
    EXPECT_EQ(codec_test::AppendAnnexB(*bs_, &packed), 0u);
    return packed;
  }

  std::vector<uint8_t> recon_;
  hvqEncLayerConfig layer_{};
  std::vector<uint8_t> static_map_;
  std::vector<uint8_t> class_map_, level_map_, count_map_;
  hvqEncScMbInputs sc_inputs_;
  Plane3 prev_src_;
  int disguised_ = 0;  // P_L0_16x16 decisions written as skips
  int skip_run_ends_ = 0;  // CAVLC slices ending with a skip run
  int t8x8_mbs_ = 0;
  uint8_t i16_seen_[4][3][2] = {};  // Intra 16x16 mode, chroma cbp, luma cbp coded
  uint8_t i4_seen_[9] = {};
  int p_types_[16] = {};  // decided P pictures: macroblocks by type
  int untested_skips_ = 0;  // P_Skip accepted without the residual tests
  int frame_ = 0;           // the picture being coded
  int interior_inter_ = 0, true_mv_ = 0;  // moving pictures: interior inter macroblocks, those at the motion
  int i4_trials_ = 0, i4_stopped_ = 0, i4_full_ = 0;
  int skips_without_intra_ = 0, skip_bonus_ok_ = 0;
  int as_hinted_ = 0, as_hinted_measures_ = 0, hinted_skips_ = 0;
  int background_mbs_ = 0, background_copied_ = 0;
  int scrolled_ = 0;  // P macroblocks found at the scroll by exact matching
  int guided_intra16_ = 0;
  int text_mbs_ = 0;

 private:
  void WriteParameterSets() {
    hvqCNalHdrWriter hdr;
    sps_.profile_idc = 100;
    sps_.level_idc = 40;
    sps_.seq_parameter_set_id = 0;
    sps_.log2_max_frame_num_minus4 = 0;
    sps_.log2_max_pic_order_cnt_lsb_minus4 = 2;
    sps_.max_num_ref_frames = c_.refs;
    sps_.pic_width_in_mbs_minus1 = mbw_ - 1;
    sps_.pic_height_in_map_units_minus1 = mbh_ - 1;
    sps_.reserved_zero_3bits = c_.text ? 1 : 0;
    hdr.nal_ref_idc = 3;
    hdr.nal_unit_type = 7;
    EXPECT_EQ(hdr.Write(bs_.get()), 0u);
    EXPECT_EQ(sps_.Write(bs_.get()), 0u);
    EXPECT_EQ(WriteTrailingBits(bs_.get()), 0u);
    pps_.sps = &sps_;
    pps_.pic_parameter_set_id = 0;
    pps_.seq_parameter_set_id = 0;
    pps_.entropy_coding_mode_flag = c_.cabac;
    pps_.num_ref_idx_l0_default_active_minus1 = 0;
    pps_.chroma_qp_index_offset = chroma_offset_;
    pps_.second_chroma_qp_index_offset = chroma_offset_;
    pps_.deblocking_filter_control_present_flag = 1;
    pps_.extension_flag = 1;
    pps_.transform_8x8_mode_flag = c_.t8x8;
    if (c_.scaling) {
      EXPECT_EQ(pps_.SetDefaultScalingLists(), 0u);
    }
    hdr.nal_unit_type = 8;
    EXPECT_EQ(hdr.Write(bs_.get()), 0u);
    EXPECT_EQ(pps_.Write(bs_.get()), 0u);
    EXPECT_EQ(WriteTrailingBits(bs_.get()), 0u);
  }

  // A smooth picture whose content moves by (shift_x, shift_y) samples from one picture to the
  // next (even shifts keep chroma on whole samples).
  Plane3 Moving() {
    Plane3 s;
    const int w = c_.width, h = c_.height;
    s.y.resize(static_cast<size_t>(w) * h);
    s.u.resize(s.y.size() / 4);
    s.v.resize(s.y.size() / 4);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) {
        const double X = x - frame_ * c_.shift_x, Y = r - frame_ * c_.shift_y;
        const double v = 128 + 50 * std::sin(X / 6.0) * std::cos(Y / 8.0) + 25 * std::sin((X + 2 * Y) / 11.0);
        s.y[static_cast<size_t>(r) * w + x] = static_cast<uint8_t>(std::lround(v));
      }
    for (int r = 0; r < h / 2; ++r)
      for (int x = 0; x < w / 2; ++x) {
        const double X = x - frame_ * c_.shift_x / 2, Y = r - frame_ * c_.shift_y / 2;
        const size_t i = static_cast<size_t>(r) * (w / 2) + x;
        s.u[i] = static_cast<uint8_t>(std::lround(128 + 30 * std::sin(X / 5.0) * std::cos(Y / 7.0)));
        s.v[i] = static_cast<uint8_t>(std::lround(128 + 30 * std::cos(X / 6.0) * std::sin(Y / 4.0)));
      }
    return s;
  }

  Plane3 Source() {
    if (c_.clip != nullptr) {
      Plane3 s;
      const size_t n = static_cast<size_t>(c_.width) * c_.height, frame = n * 3 / 2;
      const auto at = c_.clip->begin() + static_cast<std::ptrdiff_t>(frame * static_cast<size_t>(frame_));
      s.y.assign(at, at + static_cast<std::ptrdiff_t>(n));
      s.u.assign(at + static_cast<std::ptrdiff_t>(n), at + static_cast<std::ptrdiff_t>(n + n / 4));
      s.v.assign(at + static_cast<std::ptrdiff_t>(n + n / 4), at + static_cast<std::ptrdiff_t>(frame));
      return s;
    }
    if (c_.shift_x != 0 || c_.shift_y != 0) return Moving();
    Plane3 s;
    const int w = c_.width, h = c_.height;
    s.y.resize(static_cast<size_t>(w) * h);
    s.u.resize(s.y.size() / 4);
    s.v.resize(s.y.size() / 4);
    const int ox = static_cast<int>(g_() % 7), oy = static_cast<int>(g_() % 5);
    // Noise per macroblock, none in a quarter of them, so that every coded_block_pattern occurs.
    std::vector<int> amp(static_cast<size_t>(mbw_ * mbh_));
    std::vector<int> chroma_amp(amp.size());
    for (int& a : amp) a = g_() % 4 == 0 ? 0 : 1 + static_cast<int>(g_() % 90);
    for (int& a : chroma_amp) a = g_() % 2 == 0 ? 0 : static_cast<int>(g_() % 20);
    for (int r = 0; r < h; ++r) {
      for (int x = 0; x < w; ++x) {
        const int a = amp[static_cast<size_t>((r / 16) * mbw_ + x / 16)];
        const int v = 60 + 2 * (x + ox) + (r + oy) + (a != 0 ? ((x / 8 + r / 8) % 2) * 30 : 0) +
                      static_cast<int>(g_() % (a + 1));
        s.y[static_cast<size_t>(r) * w + x] = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
    }
    // Some pictures have flat chroma: coded luma beside chroma cbp 0.
    const bool flat_chroma = g_() % 3 == 0;
    for (int r = 0; r < h / 2; ++r) {
      for (int x = 0; x < w / 2; ++x) {
        if (flat_chroma) {
          s.u[static_cast<size_t>(r) * (w / 2) + x] = 128;
          s.v[static_cast<size_t>(r) * (w / 2) + x] = 128;
          continue;
        }
        const int a = chroma_amp[static_cast<size_t>((r / 8) * mbw_ + x / 8)];
        const size_t i = static_cast<size_t>(r) * (w / 2) + x;
        s.u[i] = static_cast<uint8_t>(100 + x / 2 + static_cast<int>(g_() % (a + 1)));
        s.v[i] = static_cast<uint8_t>(150 - r / 2 + static_cast<int>(g_() % (a + 1)));
      }
    }
    return s;
  }

  hvqEncScriptedMb RandomMb(Mix mix, bool p_slice) {
    hvqEncScriptedMb m;
    m.qp = static_cast<uint8_t>(c_.qp_lo + static_cast<int>(g_() % (c_.qp_hi - c_.qp_lo + 1)));
    m.intra16_mode = static_cast<uint8_t>(g_() % 4);
    m.chroma_mode = static_cast<uint8_t>(g_() % 4);
    for (auto& im : m.intra_modes) im = static_cast<uint8_t>(g_() % 9);
    const int r = static_cast<int>(g_() % 100);
    if (!p_slice || mix == kIntra16 || mix == kIntra4) {
      if (mix == kIntra16) m.type = r < 85 ? MB_I_16x16 : MB_I_4x4;
      else if (mix == kIntra4) m.type = r < 85 ? MB_I_4x4 : MB_I_16x16;
      else m.type = r < 30 ? MB_I_PCM : r < 65 ? MB_I_4x4 : MB_I_16x16;
      return m;
    }
    for (auto& rf : m.ref_idx) rf = static_cast<int8_t>(g_() % c_.refs);
    for (auto& s : m.sub_mb_type) s = static_cast<uint8_t>(g_() % 4);
    if (g_() % 2) std::memset(m.sub_mb_type, 0, 4);
    for (auto& d : m.mvd) {
      d[0] = static_cast<int16_t>(static_cast<int>(g_() % 41) - 20);
      d[1] = static_cast<int16_t>(static_cast<int>(g_() % 25) - 12);
    }
    m.transform8x8 = static_cast<uint8_t>(g_() % 2);
    switch (mix) {
      case kSkipMix:
        m.type = r < 50 ? MB_P_SKIP : r < 65 ? MB_P_16x16_NORES : r < 85 ? MB_P_16x16 : MB_I_16x16;
        break;
      case kDisguise:
        m.type = r < 85 ? MB_P_16x16 : MB_P_SKIP;
        m.at_skip_mv = r < 75 ? 1 : 0;
        break;
      case kPcmMix:
        m.type = r < 30 ? MB_I_PCM : r < 60 ? MB_P_16x16 : r < 80 ? MB_P_SKIP : MB_I_4x4;
        break;
      default: {
        static const uint8_t kTypes[] = {MB_P_16x16, MB_P_16x8, MB_P_8x16, MB_P_8x8, MB_P_8x8_REF0,
                                         MB_P_SKIP, MB_I_4x4, MB_I_16x16, MB_P_16x16_NORES};
        m.type = kTypes[g_() % sizeof(kTypes)];
        if (m.type == MB_P_8x8_REF0 && c_.cabac) m.type = MB_P_8x8;
      }
    }
    return m;
  }

  void EncodePicture(int f) {
    const bool idr = f == 0;
    const bool p = !idr;
    const int w = c_.width, h = c_.height;
    const int ys = w, cs = w / 2;
    frame_ = f;
    Plane3 src = Source();
    // Static content: the disguise pictures show the last reconstruction again.
    if (p && c_.p_mix == kDisguise) src = refs_.front();
    Plane3 rec;
    rec.y.assign(src.y.size(), 0);
    rec.u.assign(src.u.size(), 0);
    rec.v.assign(src.v.size(), 0);
    script_.clear();
    for (int n = 0; n < mbw_ * mbh_; ++n) script_.push_back(RandomMb(p ? c_.p_mix : c_.i_mix, p));
    if (c_.text) {
      // Runs of text macroblocks (left neighbours predict) among the other kinds.
      for (auto& m : script_) {
        if (g_() % 100 < 50) m.type = MB_TEXT;
      }
    }
    std::vector<hvqEncRefPlanes> refs;
    for (const Plane3& r : refs_) {
      hvqEncRefPlanes rp;
      rp.y = r.y.data();
      rp.u = r.u.data();
      rp.v = r.v.data();
      rp.luma_stride = ys;
      rp.chroma_stride = cs;
      if ((c_.background || c_.sc_maps) && !prev_src_.y.empty()) {
        rp.source_y = prev_src_.y.data();
        rp.source_u = prev_src_.u.data();
        rp.source_v = prev_src_.v.data();
      }
      refs.push_back(rp);
    }
    const int active = p ? static_cast<int>(refs.size()) : 1;
    hvqEncFrameRecord frame;
    frame.decimate = static_cast<uint32_t>(c_.decimate);
    frame.scaling_matrix = static_cast<uint32_t>(c_.scaling);
    frame.text_bin = static_cast<uint32_t>(c_.text);
    frame.chroma_qp_offset = static_cast<int8_t>(chroma_offset_);
    frame.refs = refs.data();
    frame.ref_count = static_cast<int32_t>(refs.size());
    ASSERT_EQ(enc_->SetFrame(&frame), 0u);
    planes_.ClearSliceIds();
    ctx_.width = static_cast<uint16_t>(w);
    ctx_.height = static_cast<uint16_t>(h);
    ctx_.transform_8x8_mode = static_cast<uint8_t>(c_.t8x8);
    ctx_.chroma_qp_offset = static_cast<int8_t>(chroma_offset_);
    ctx_.num_ref_idx_active = static_cast<uint8_t>(active);
    // Slice starts.
    const int count = mbw_ * mbh_;
    std::vector<int> starts{0};
    for (int s = 1; s < c_.slices; ++s) starts.push_back(count * s / c_.slices + (s == 1 ? 1 : 0));
    starts.push_back(count);
    if (p && c_.p_mix == kSkipMix) {
      // Skip runs that end slices.
      for (size_t k = 1; k < starts.size(); ++k) script_[static_cast<size_t>(starts[k] - 1)].type = MB_P_SKIP;
    }
    std::vector<uint8_t> t8(static_cast<size_t>(count), 0);
    if (c_.sc_maps) {
      static_state_.assign(static_cast<size_t>(count), 0);
      stored_mv_.assign(static_cast<size_t>(count), 0);
      words_.insert(words_.begin(), std::vector<uint32_t>(static_cast<size_t>(count), 0));
    }
    for (int s = 0; s < c_.slices; ++s) {
      const int first = starts[static_cast<size_t>(s)], end = starts[static_cast<size_t>(s) + 1];
      const int slice_qp = c_.qp_lo + static_cast<int>(g_() % (c_.qp_hi - c_.qp_lo + 1));
      hvqCNalHdrWriter hdr;
      hvqCSliceHdrWriter sh;
      sh.sps = &sps_;
      sh.pps = &pps_;
      sh.nal_ref_idc = 3;
      sh.nal_unit_type = idr ? 5 : 1;
      sh.first_mb_in_slice = first;
      sh.slice_type = p ? 0 : 2;
      sh.pic_parameter_set_id = 0;
      sh.frame_num = f % 16;
      sh.idr_pic_id = 0;
      sh.pic_order_cnt_lsb = (2 * f) % 64;
      sh.num_ref_idx_active_override_flag = p ? 1 : 0;
      sh.num_ref_idx_l0_active_minus1 = active - 1;
      sh.cabac_init_idc = p ? static_cast<int>(g_() % 3) : 0;
      sh.slice_qp_delta = slice_qp - 26;
      sh.slice_qp = slice_qp;
      sh.disable_deblocking_filter_idc = c_.deblock ? 0 : 1;
      hdr.nal_ref_idc = 3;
      hdr.nal_unit_type = sh.nal_unit_type;
      ASSERT_EQ(hdr.Write(bs_.get()), 0u);
      ASSERT_EQ(sh.Write(bs_.get()), 0u);
      enc_->SelectEntropyCoder(c_.cabac);
      enc_->sliceType = p ? 0 : 2;
      ctx_.slice_num = first + 1;  // 0 marks a macroblock not coded yet in this picture
      ctx_.skipRun = 0;
      ctx_.qpPrev = static_cast<int8_t>(slice_qp);
      if (c_.cabac) {
        bs_->AlignWithOnes();
        ASSERT_EQ(enc_->StartSlice(p ? sh.cabac_init_idc : 3, slice_qp), 0u);
      }
      for (int mb = first; mb < end; ++mb) {
        const int mx = mb % mbw_, my = mb / mbw_;
        if (mb == first) enc_->BindMbPlanes(&planes_, mb, mbw_);
        ctx_.mb.mb_x = static_cast<uint16_t>(mx);
        ctx_.mb.mb_y = static_cast<uint16_t>(my);
        ctx_.recon[0] = rec.y.data() + my * 16 * ys + mx * 16;
        ctx_.recon[1] = rec.u.data() + my * 8 * cs + mx * 8;
        ctx_.recon[2] = rec.v.data() + my * 8 * cs + mx * 8;
        ctx_.recon_stride = ys;
        ctx_.src_luma = src.y.data() + my * 16 * ys + mx * 16;
        ctx_.src_chroma[0] = src.u.data() + my * 8 * cs + mx * 8;
        ctx_.src_chroma[1] = src.v.data() + my * 8 * cs + mx * 8;
        ctx_.src_stride = ys;
        if (c_.background) {
          ctx_.src_write[0] = src.y.data() + my * 16 * ys + mx * 16;
          ctx_.src_write[1] = src.u.data() + my * 8 * cs + mx * 8;
          ctx_.src_write[2] = src.v.data() + my * 8 * cs + mx * 8;
        }
        planes_.qp[mb] = script_[static_cast<size_t>(mb)].qp;
        if (c_.text_detect) {
          sc_inputs_.screen[0] = class_map_.data() + mb;
          sc_inputs_.screen[1] = level_map_.data() + mb;
          sc_inputs_.screen[2] = count_map_.data() + mb;
          ctx_.sc_inputs = &sc_inputs_;
        }
        if (c_.sc_maps) {
          sc_inputs_.block_map = static_state_.data() + mb;
          sc_inputs_.block_word = stored_mv_.data() + mb;
          sc_inputs_.slice_qp = slice_qp;
          sc_inputs_.recon_word = words_.front().data() + mb;
          for (int i = 0; i < hvqCEncSliceData::kMaxRefs; ++i) {
            sc_inputs_.ref_word[i] = p && static_cast<size_t>(i) + 1 < words_.size() ? words_[i + 1].data() + mb : nullptr;
          }
          ctx_.scSkipKind = p ? sc_inputs_.block_map : nullptr;
        }
        enc_->InitMbContext();
        hvqEncHintBlock hint;
        hvqEncHintRecord record;
        if (c_.decide_level == 1) MakeHint(p, mb, &hint, &record);
        const int measures_before = g_measures;
        ASSERT_EQ(enc_->EncodeMb(p ? 0 : 2), 0u);
        const bool plain_hint = (record.cost_bits | record.search_bits | record.half_bits | record.quarter_bits) == 0;
        if (c_.decide_level == 1 && p && plain_hint && hint.type <= 3 && mx > 0 && my > 0 && mx + 1 < mbw_ &&
            my + 1 < mbh_) {
          // Coded exactly as hinted, without measuring anything.
          ++as_hinted_;
          as_hinted_measures_ += g_measures - measures_before;
          EXPECT_EQ(planes_.mb_type[mb], hint.type == 0 && ctx_.cbp == 0 && *ctx_.decisionType == MB_P_SKIP
                                             ? int{MB_P_SKIP} : int{hint.type});
          for (int k = 0; k < 16; ++k) {
            const int first = hint.type == 0 ? 0 : hint.type == 1 ? (k < 8 ? 0 : 8)
                            : hint.type == 2 ? (k % 4 < 2 ? 0 : 2) : (k / 8) * 8 + (k % 4 < 2 ? 0 : 2);
            const int16_t* want = hint.type == 0 ? record.mv : hint.mv[first];
            EXPECT_EQ(planes_.mv[mb][k], (hvqMv{want[0], want[1]})) << "mb " << mb << " block " << k;
          }
        }
        if (c_.decide_level == 1 && p && hint.type == 5 && planes_.mb_type[mb] == MB_P_SKIP) ++hinted_skips_;
        if (c_.decide_level == 1 && p && plain_hint && hint.type == 5 && planes_.mb_type[mb] != MB_P_SKIP &&
            mx > 0 && my > 0 && mx + 1 < mbw_ && my + 1 < mbh_) {
          // Not at the skip prediction: 16x16 at the hinted vector.
          EXPECT_EQ(planes_.mb_type[mb], MB_P_16x16) << "mb " << mb;
          EXPECT_EQ(planes_.mv[mb][0], (hvqMv{record.mv[0], record.mv[1]})) << "mb " << mb;
        }
        if (c_.decide_level == 1 && !p && hint.type == 9 && c_.hints == nullptr) {
          // DC becomes the DC of the neighbours there are (DC 128 on the first macroblock of a
          // slice), vertical without a top neighbour DC from the left: H.264 DC either way.
          const bool top = my > 0 && mb - mbw_ >= first, left = mx > 0 && mb - 1 >= first;
          const bool top_left = top && left && mb - mbw_ - 1 >= first;
          const int h = hint.intra16_mode;
          const bool allowed = h == 2 || (h == 0 && top) || (h == 1 && left) || (h == 3 && top_left);
          // Otherwise the first allowed mode: a DC variant, or vertical with both neighbours.
          const int want = allowed ? h : top && left ? 0 : 2;
          EXPECT_EQ(ctx_.intra16Mode, want) << "mb " << mb << " hinted " << h;
          ++guided_intra16_;
        }
        if (c_.background && p && *ctx_.decisionType == MB_P_16x16_NORES) {
          // Only static macroblocks, coded without residual; the source takes the reference's.
          ++background_mbs_;
          EXPECT_TRUE(static_map_[static_cast<size_t>(mb)]) << "mb " << mb;
          EXPECT_EQ(ctx_.cbp, 0);
          bool same = true;
          for (int y = 0; y < 16; ++y)
            same = same && std::memcmp(&src.y[static_cast<size_t>((my * 16 + y) * ys + mx * 16)],
                                       &prev_src_.y[static_cast<size_t>((my * 16 + y) * ys + mx * 16)], 16) == 0;
          background_copied_ += same ? 1 : 0;
        }
        if (c_.decide_level >= 2 && p && planes_.mb_type[mb] == MB_P_SKIP) {
          const auto* d = dynamic_cast<hvqCModeDecision*>(enc_->mode_decision());
          if (d->tried16_count == 0) ++skips_without_intra_;
          const int q = script_[static_cast<size_t>(mb)].qp;
          if (c_.decide_level == 5 && d->A[5] == d->B[5] && d->B[5] == (q > 32 ? 0 : -8 * ModeDecisionLambda()[q])) {
            ++skip_bonus_ok_;
          }
        }
        if (c_.decide_level >= 2 && !p && !c_.text_detect) CheckTriedModes(mb, first);
        if (c_.decide_level && p) {
          ++p_types_[planes_.mb_type[mb] & 15];
          const auto* d = dynamic_cast<hvqCModeDecision*>(enc_->mode_decision());
          if (d != nullptr && planes_.mb_type[mb] == MB_P_SKIP && d->skip_tests_run == 0) ++untested_skips_;
          if (mx > 0 && my > 0 && mx + 1 < mbw_ && my + 1 < mbh_ && !IsIntraMb(planes_.mb_type[mb])) {
            ++interior_inter_;
            bool at_motion = true;
            for (int k = 0; k < 16; ++k) {
              at_motion = at_motion && planes_.mv[mb][k] == hvqMv{int16_t(-4 * c_.shift_x), int16_t(-4 * c_.shift_y)};
            }
            true_mv_ += at_motion ? 1 : 0;
          }
        }
        if (planes_.mb_type[mb] == MB_TEXT) ++text_mbs_;
        if (c_.sc_maps && p && static_state_[static_cast<size_t>(mb)] == 2) {
          // An exact match: coded as background at the scroll, the vector stored.
          int16_t v[2];
          std::memcpy(v, &stored_mv_[static_cast<size_t>(mb)], sizeof(v));
          EXPECT_TRUE(*ctx_.decisionType == MB_P_SKIP || *ctx_.decisionType == MB_P_16x16_NORES) << "mb " << mb;
          EXPECT_EQ(ctx_.cbp, 0) << "mb " << mb;
          EXPECT_EQ(planes_.mv[mb][0], (hvqMv{int16_t(4 * v[0]), int16_t(4 * v[1])})) << "mb " << mb;
          if (v[0] == -c_.shift_x && v[1] == -c_.shift_y) ++scrolled_;
        }
        if (planes_.mb_type[mb] == MB_I_16x16) {
          i16_seen_[ctx_.intra16Mode][ctx_.cbp_chroma][ctx_.cbp_luma != 0 ? 1 : 0] = 1;
        }
        if (planes_.mb_type[mb] == MB_I_4x4) {
          for (int k = 0; k < 16; ++k) i4_seen_[planes_.intra_modes[mb][k]] = 1;
        }
        if (script_[static_cast<size_t>(mb)].type == MB_P_16x16 && *ctx_.decisionType == MB_P_SKIP) {
          ++disguised_;
        }
        if (planes_.mb_type[mb] <= MB_P_8x8_REF0 && ctx_.cbp_luma != 0) {
          t8[static_cast<size_t>(mb)] = ctx_.transform8x8;
        }
        if (ctx_.transform8x8 != 0) {
          // Never in I slices or at QP 30 and above.
          EXPECT_TRUE(p);
          EXPECT_LT(script_[static_cast<size_t>(mb)].qp, 30);
          ++t8x8_mbs_;
        }
        ASSERT_EQ(enc_->FinishMb(), 0u);
        if (c_.cabac) {
          ASSERT_EQ(enc_->syntax()->WriteEndOfSlice(mb + 1 == end ? 1 : 0), 0u);
        }
        enc_->AdvanceMb();
      }
      if (c_.cabac) {
        bs_->AlignWithZeros();
        bs_->Flush();
        ASSERT_EQ(bs_->PushBitPos(), 0u);
      } else {
        if (ctx_.skipRun > 0) {
          ASSERT_EQ(enc_->WriteSkipRun(), 0u);
          ++skip_run_ends_;
        }
        ASSERT_EQ(WriteTrailingBits(bs_.get()), 0u);
      }
    }
    if (c_.deblock) Deblock(&rec, starts, t8, refs);
    recon_.insert(recon_.end(), rec.y.begin(), rec.y.end());
    recon_.insert(recon_.end(), rec.u.begin(), rec.u.end());
    recon_.insert(recon_.end(), rec.v.begin(), rec.v.end());
    refs_.insert(refs_.begin(), rec);
    prev_src_ = src;
    if (static_cast<int>(refs_.size()) > c_.refs) refs_.pop_back();
  }

  // Level 1: the hints of the current macroblock. I pictures: Intra 16x16 or 4x4 with any
  // modes (the neighbourhood decides which are possible); P pictures: the content's motion as a
  // 16x16, 16x8, 8x16 or 8x8 hint to code as it is, some P_Skip hints and some intra ones.
  void MakeHint(bool p, int mb, hvqEncHintBlock* hb, hvqEncHintRecord* hr) {
    *hb = hvqEncHintBlock{};
    *hr = hvqEncHintRecord{};
    ctx_.hint_block = hb;
    ctx_.hint_record = hr;
    if (c_.hints != nullptr) {
      const ClipHints& h = (*c_.hints)[static_cast<size_t>(frame_)];
      *hb = h.blocks[static_cast<size_t>(mb)];
      *hr = h.records[static_cast<size_t>(mb)];
      return;
    }
    const int r = static_cast<int>(g_() % 10);
    hb->intra16_mode = static_cast<uint8_t>(g_() % 4);
    hb->chroma_mode = static_cast<uint8_t>(g_() % 4);
    for (auto& m : hb->intra4_modes) m = static_cast<uint8_t>(g_() % 9);
    const int16_t mx = static_cast<int16_t>(-4 * c_.shift_x), my = static_cast<int16_t>(-4 * c_.shift_y);
    if (!p) {
      hb->type = r < 5 ? 9 : 8;
    } else {
      static const uint8_t kTypes[10] = {0, 0, 1, 2, 3, 5, 5, 9, 8, 0};
      hb->type = kTypes[r];
    }
    for (auto& v : hb->mv) {
      // Partitions' vectors near the motion, on every sub-sample phase.
      v[0] = static_cast<int16_t>(mx + static_cast<int>(g_() % 9) - 4);
      v[1] = static_cast<int16_t>(my + static_cast<int>(g_() % 9) - 4);
    }
    hr->mv[0] = hb->type == 0 ? static_cast<int16_t>(mx + static_cast<int>(g_() % 5) - 2) : mx;
    hr->mv[1] = hb->type == 0 ? static_cast<int16_t>(my + static_cast<int>(g_() % 5) - 2) : my;
    // Either reference of the list.
    if (p) hb->ref_index = static_cast<uint8_t>(g_() % refs_.size());
    const int mode = static_cast<int>(g_() % 4);
    if (p && hb->type <= 3 && mode > 0) {
      // Searching and refining around the hint, with costs compared (mode 1) or the hinted type
      // taken (modes 2-3); the candidates are the motion and (0, 0).
      hr->search_bits = static_cast<uint16_t>(g_() % 16);
      hr->half_bits = static_cast<uint16_t>(g_() % 16);
      hr->quarter_bits = static_cast<uint16_t>(g_() % 16);
      for (int l = 0; l < 4; ++l) {
        hr->candidate_count[l] = 2;
        hr->candidates[l][0][0] = mx;
        hr->candidates[l][0][1] = my;
      }
      if (mode == 1) {
        static const uint16_t kKinds[4] = {kHintSkip | kHint16x16 | kHintIntra16 | kHintIntra4a | kHint16x8,
                                           kHint16x16 | kHint8x16, kHintSkip | kHint8x8 | kHintIntra16,
                                           kHintIntra4b | kHint16x16};
        hr->cost_bits = static_cast<uint16_t>(1 + g_() % 15);
        hr->kind_bits = kKinds[g_() % 4];
        hr->check_skip = static_cast<int32_t>(g_() % 2);
      }
    }
    ctx_.hint_block = hb;
    ctx_.hint_record = hr;
  }

  // The intra modes tried follow the neighbours the macroblock has: none → DC 128 only; only
  // the left → DC from the left, then horizontal; only the top → DC from the top, then vertical.
  void CheckTriedModes(int mb, int slice_first) {
    const auto* d = dynamic_cast<hvqCModeDecision*>(enc_->mode_decision());
    ASSERT_NE(d, nullptr);
    const int mx = mb % mbw_;
    const bool left = mx > 0 && mb - 1 >= slice_first;
    const bool top = mb - mbw_ >= slice_first;
    const bool top_left = mx > 0 && mb - mbw_ - 1 >= slice_first;
    std::vector<int> i16, chroma;
    if (!left && !top) i16 = {6}, chroma = {6};
    else if (!left) i16 = {5, 0}, chroma = {5, 2};
    else if (!top) i16 = {4, 1}, chroma = {4, 1};
    else if (!top_left) i16 = {0, 1, 2}, chroma = {2, 1, 0};
    else i16 = {0, 1, 2, 3}, chroma = {2, 1, 0, 3};
    EXPECT_EQ(std::vector<int>(d->tried16, d->tried16 + d->tried16_count), i16) << "mb " << mb;
    EXPECT_EQ(std::vector<int>(d->tried_chroma, d->tried_chroma + d->tried_chroma_count), chroma) << "mb " << mb;
    if (!left && !top && d->tried4_first_count > 0) {
      EXPECT_EQ(std::vector<int>(d->tried4_first, d->tried4_first + d->tried4_first_count), std::vector<int>{11});
    }
    if (d->intra4x4_evaluated) {
      ++i4_trials_;
      // An abandoned trial stops at the block whose running total reached the best.
      if (d->intra4x4_blocks_done < 16) {
        ++i4_stopped_;
        EXPECT_GE(d->A[8], d->A[9]);
      }
      if (left && top && top_left) ++i4_full_;
    }
  }

  // Codec V's deblocking over the reconstruction, as the decoder runs it.
  void Deblock(Plane3* rec, const std::vector<int>& starts, const std::vector<uint8_t>& t8,
               const std::vector<hvqEncRefPlanes>& refs) {
    std::unique_ptr<hvqCDeblock> d(hvqCDeblock::Create(nullptr, 0));
    ASSERT_NE(d, nullptr);
    const int count = mbw_ * mbh_;
    ASSERT_EQ(d->AllocBuffers(count), 0u);
    d->FillSettings(0, count, 1, 12, 12);
    d->SetGeometry(mbw_, c_.width, c_.width / 2);
    std::vector<uint16_t> coded(static_cast<size_t>(count));
    std::vector<const void*> ref_pic(static_cast<size_t>(count) * 4);
    const hvqStrengthInputs in{&planes_, coded.data(), ref_pic.data()};
    for (size_t s = 0; s + 1 < starts.size(); ++s) {
      for (int mb = starts[s]; mb < starts[s + 1]; ++mb) {
        d->FillSettings(mb, 1, 0, 12, 12);
        d->FillChromaOffsets(mb, 1, static_cast<uint8_t>(chroma_offset_ + 12),
                             static_cast<uint8_t>(chroma_offset_ + 12));
        uint32_t bits = 0;
        for (int k = 0; k < 16; ++k) bits |= (planes_.nz_count[mb][k] != 0 ? 1u : 0u) << k;
        if (t8[static_cast<size_t>(mb)]) {
          for (int q = 0; q < 4; ++q) {
            const uint32_t quad = 0x33u << ((q >> 1) * 8 + (q & 1) * 2);
            if (bits & quad) bits |= quad;
          }
        }
        coded[static_cast<size_t>(mb)] = static_cast<uint16_t>(bits);
        for (int q = 0; q < 4; ++q) {
          const int r = planes_.ref_idx[mb][q];
          ref_pic[static_cast<size_t>(mb) * 4 + q] =
              r >= 0 && r < static_cast<int>(refs.size()) && !IsIntraMb(planes_.mb_type[mb]) ? refs[static_cast<size_t>(r)].y : nullptr;
        }
        d->CalcMbStrength(mb, mb / mbw_, in, t8[static_cast<size_t>(mb)], mb % mbw_, starts[s]);
      }
    }
    for (size_t s = 0; s + 1 < starts.size(); ++s) {
      ASSERT_EQ(d->CalcEdgeStrengthRow(starts[s], in, std::min(starts[s + 1] - starts[s], mbw_)), 0u);
    }
    d->FilterRows(rec->y.data(), rec->u.data(), rec->v.data(), planes_.qp, mbh_);
  }

  Case c_;
  std::mt19937 g_;
  int mbw_ = 0, mbh_ = 0;
  int chroma_offset_ = 0;
  std::vector<uint8_t> raw_;
  std::unique_ptr<hvqCEncBitstream> bs_;
  hvqEncMbPlanes planes_;
  hvqEncMbContext ctx_;
  std::unique_ptr<hvqCMbEncoder> enc_;
  hvqCScriptedModeDecision* decision_ = nullptr;
  std::vector<hvqEncScriptedMb> script_;
  std::vector<Plane3> refs_;  // most recent first
  std::vector<uint8_t> static_state_;
  std::vector<uint32_t> stored_mv_;
  std::vector<std::vector<uint32_t>> words_;  // recon words per picture, most recent first
  hvqCSpsWriter sps_;
  hvqCPpsWriter pps_;
};

// What the pictures of a case exercised, summed over its seeds.
struct Coverage {
  int disguised = 0, skip_run_ends = 0, t8x8_mbs = 0;
  int i4_trials = 0, i4_stopped = 0, i4_full = 0;
  uint8_t i16[4][3][2] = {};
  uint8_t i4[9] = {};
  int p_types[16] = {};
  int untested_skips = 0;
  int interior_inter = 0, true_mv = 0;
  int skips_without_intra = 0, skip_bonus_ok = 0;
  int as_hinted = 0, as_hinted_measures = 0, hinted_skips = 0;
  int background_mbs = 0, background_copied = 0;
  int text_mbs = 0;
  int scrolled = 0;
};

void RunCase(const Case& c, uint32_t seed, Coverage* cov) {
  SCOPED_TRACE(std::string(c.name) + (c.cabac ? " CABAC" : " CAVLC") + " seed " + std::to_string(seed));
  Harness h(c, seed);
  const std::vector<uint8_t> stream = h.Encode();
  const std::string path = tqn::test::tmp_path(std::string(c.name) + (c.cabac ? "_cabac" : "_cavlc") + ".264");
  ASSERT_TRUE(tqn::test::write_file(path, stream));
  std::vector<uint8_t> frames;
  if (c.text) {
    // Only codec III's screen-content decoder reads text macroblocks.
    ns_avc::hvqCScDecodeCore core;
    for (const auto& call : DecodeCalls(SplitAccessUnits(stream), 0)) {
      ASSERT_EQ(DecodeAu(&core, call), 0u) << "picture " << frames.size() / (c.width * c.height * 3 / 2);
      const std::vector<uint8_t> got = OutputFrame(core);
      frames.insert(frames.end(), got.begin(), got.end());
    }
  } else {
    ASSERT_TRUE(FfmpegFrames(FFMPEG, path, &frames));
  }
  ASSERT_EQ(frames.size(), h.recon_.size());
  const size_t frame = static_cast<size_t>(c.width) * c.height * 3 / 2;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i] != h.recon_[i]) {
      FAIL() << "ffmpeg differs from the reconstruction in frame " << i / frame << " at byte "
             << i % frame;
    }
  }
  if (!c.text) {
    EXPECT_EQ(CompareWithFfmpeg(FFMPEG, path, c.name, 1, c.width, c.height), c.frames);
  }
  cov->disguised += h.disguised_;
  cov->text_mbs += h.text_mbs_;
  cov->scrolled += h.scrolled_;
  cov->skip_run_ends += h.skip_run_ends_;
  cov->t8x8_mbs += h.t8x8_mbs_;
  cov->i4_trials += h.i4_trials_;
  cov->i4_stopped += h.i4_stopped_;
  cov->i4_full += h.i4_full_;
  for (int m = 0; m < 4; ++m) {
    for (int ch = 0; ch < 3; ++ch) {
      for (int l = 0; l < 2; ++l) cov->i16[m][ch][l] |= h.i16_seen_[m][ch][l];
    }
  }
  for (int m = 0; m < 9; ++m) cov->i4[m] |= h.i4_seen_[m];
  for (int t = 0; t < 16; ++t) cov->p_types[t] += h.p_types_[t];
  cov->untested_skips += h.untested_skips_;
  cov->interior_inter += h.interior_inter_;
  cov->true_mv += h.true_mv_;
  cov->skips_without_intra += h.skips_without_intra_;
  cov->skip_bonus_ok += h.skip_bonus_ok_;
  cov->as_hinted += h.as_hinted_;
  cov->as_hinted_measures += h.as_hinted_measures_;
  cov->hinted_skips += h.hinted_skips_;
  cov->background_mbs += h.background_mbs_;
  cov->background_copied += h.background_copied_;
}

const Case kCases[] = {
    // name, cabac, slices, deblock, scaling, decimate, t8x8, refs, frames, p_mix, i_mix, qp
    {"intra16", 0, 1, 0, 0, 1, 0, 1, 3, kIntra16, kIntra16, 8, 44, 0, 160, 96},
    {"intra4", 0, 4, 0, 0, 1, 0, 1, 2, kIntra4, kIntra4, 4, 36, 0, 160, 96},
    {"pcm", 0, 4, 0, 0, 1, 0, 1, 2, kPcmMix, kPcmMix, 12, 44},
    {"inter", 0, 1, 0, 0, 1, 0, 1, 3, kInterMix, kIntra16, 16, 36},
    {"inter_refs", 0, 4, 0, 0, 0, 0, 3, 5, kInterMix, kIntra4, 20, 40},
    {"skips", 0, 4, 0, 0, 1, 0, 2, 4, kSkipMix, kIntra16, 22, 34},
    {"disguise", 0, 1, 0, 0, 1, 0, 1, 3, kDisguise, kIntra16, 26, 30},
    {"t8x8", 0, 1, 0, 0, 1, 1, 2, 4, kInterMix, kIntra4, 18, 34},
    {"scaling", 0, 4, 0, 1, 0, 1, 2, 4, kInterMix, kPcmMix, 10, 40},
    {"deblock", 0, 4, 1, 0, 1, 1, 2, 4, kInterMix, kIntra4, 20, 44},
    {"deblock_skips", 0, 1, 1, 1, 1, 1, 1, 3, kSkipMix, kIntra16, 24, 40},
    {"qp_jumps", 0, 4, 1, 0, 1, 1, 2, 3, kPcmMix, kIntra4, 0, 51},
    {"screen_content", 0, 4, 1, 0, 1, 1, 2, 3, kInterMix, kPcmMix, 16, 40, 1},
    {"text", 0, 4, 0, 0, 1, 1, 2, 3, kInterMix, kPcmMix, 0, 51, 1, 80, 64, 0, 0, 0, nullptr, nullptr, 0, 1},
    {"text_deblock", 0, 1, 1, 0, 1, 0, 1, 3, kSkipMix, kIntra4, 10, 44, 1, 80, 64, 0, 0, 0, nullptr, nullptr, 0, 1},
    {"deblock_one_slice", 0, 1, 1, 0, 1, 1, 2, 4, kInterMix, kIntra4, 20, 44},
    {"deblock_intra16", 0, 4, 1, 0, 1, 1, 2, 1, kInterMix, kIntra16, 20, 44},
};

class EncMbPictures : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(EncMbPictures, DecodeExactlyToTheReconstruction) {
  Case c = kCases[std::get<0>(GetParam())];
  c.cabac = std::get<1>(GetParam());
  Coverage cov;
  for (uint32_t seed : {1u, 2u, 3u}) {
    RunCase(c, seed * 7919u + static_cast<uint32_t>(std::get<0>(GetParam())), &cov);
  }
  // The kinds each case is there for did occur.
  if (c.text) {
    EXPECT_GT(cov.text_mbs, 20);
  }
  if (c.p_mix == kDisguise) {
    EXPECT_GT(cov.disguised, 0);
  }
  if (c.p_mix == kSkipMix && !c.cabac) {
    EXPECT_GT(cov.skip_run_ends, 0);
  }
  if (c.t8x8 && c.qp_lo < 30 && c.frames > 1) {
    EXPECT_GT(cov.t8x8_mbs, 0);
  }
  if (c.p_mix == kIntra16) {
    for (int m = 0; m < 4; ++m) {
      for (int ch = 0; ch < 3; ++ch) {
        for (int l = 0; l < 2; ++l) EXPECT_TRUE(cov.i16[m][ch][l]) << m << " " << ch << " " << l;
      }
    }
  }
  if (c.p_mix == kIntra4) {
    for (int m = 0; m < 9; ++m) EXPECT_TRUE(cov.i4[m]) << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, EncMbPictures,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kCases))),
                                            ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& i) {
                           return std::string(kCases[std::get<0>(i.param)].name) +
                                  (std::get<1>(i.param) ? "_cabac" : "_cavlc");
                         });

// Warnings of the codec's trace.
class WarningSink : public hvqITraceCallBack {
 public:
  int32_t Trace(int level, const char* text, int) override {
    if (level == ns_util::kTraceWarning) lines.emplace_back(text);
    return 0;
  }
  std::vector<std::string> lines;
};

// The screen-content decision: detected text macroblocks become text macroblocks in I
// pictures at levels 3 and 5 and in P pictures at level 5 (where the smooth picture's
// prediction leaves the text residual), Intra 4x4 at level 4; P pictures at level 3 keep the
// plain decision. Macroblocks without a detection result are decided as others and reported
// once per picture with their number; the picture's switch turns both off.
TEST(EncScDecision, TextMacroblocksOfIAndPPictures) {
  const struct {
    int level, detect, text_mbs, warnings;
  } cases[] = {{5, 1, -1, 2}, {3, 1, 7, 1}, {4, 1, 0, 2}, {5, 2, 0, 0}};  // -1: more than the I picture's 7
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << k.level << " detect " << k.detect);
    for (int cabac : {0, 1}) {
      Case c{"sc_decided", cabac, 1, 1, 0, 1, 0, 1, 2, kIntra16, kIntra16, 20, 36, 1};
      c.decide_level = k.level;
      c.text = 1;
      c.text_detect = k.detect;
      WarningSink sink;
      ns_util::SetTraceCallBack(&sink, ns_util::kTraceWarning);
      Coverage cov;
      RunCase(c, 11u + static_cast<uint32_t>(cabac), &cov);
      ns_util::SetTraceCallBack(nullptr, 0);
      if (k.text_mbs < 0) {
        EXPECT_GT(cov.text_mbs, 7);
      } else {
        EXPECT_EQ(cov.text_mbs, k.text_mbs);
      }
      ASSERT_EQ(static_cast<int>(sink.lines.size()), k.warnings);
      for (const auto& l : sink.lines) EXPECT_EQ(l, "warning: MB no text detection results (6 macroblocks)");
    }
  }
}

// P pictures of a page scrolled by 32 rows, every macroblock detected as text: the macroblocks
// whose block is still in the previous picture match it exactly in its source and become
// background macroblocks at the scroll (static state 2, the vector stored), and the stream
// decodes exactly. With the vector-range setting 0 only the top-left macroblock runs the axis
// search, which cannot match there, and the scroll is beyond the other searches' reach.
TEST(EncScDecision, ScrolledTextBecomesBackground) {
  for (int set : {1, 0}) {
    for (int cabac : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "mv_range_set " << set << " cabac " << cabac);
      Case c{"sc_scroll", cabac, 1, 1, 0, 1, 0, 1, 3, kIntra16, kIntra16, 20, 30, 1, 80, 96};
      c.decide_level = 5;
      c.text = 1;
      c.text_detect = 3;
      c.sc_maps = 1;
      c.shift_y = 32;
      c.mv_range_set = set;
      Coverage cov;
      RunCase(c, 5u, &cov);
      // 5 x 6 macroblocks: rows 2-5 of both P pictures.
      EXPECT_EQ(cov.scrolled, set == 1 ? 40 : 0);
    }
  }
}

// A screen-content macroblock encoder with the real screen decision (the suite's factory is
// otherwise the scripted decision).
std::unique_ptr<hvqCMbEncoder> MakeScEncoder(hvqEncMbContext* ctx) {
  hvq::Result r = 1;
  hvqCMbEncoder::SetModeDecisionFactory(&hvqCModeDecision::Make);
  std::unique_ptr<hvqCMbEncoder> e(hvqCMbEncoder::Create(nullptr, 1, 0, ctx, &r));
  hvqCMbEncoder::SetModeDecisionFactory(&hvqCScriptedModeDecision::Make);
  return e;
}

// Background refresh at the start of a P decision, from the chosen reference's recon word of
// the co-located macroblock: with the refresh switch a static macroblock drops to q - 3 (or 18)
// when that is at least 3 below q; without it the refresh only marks the macroblock.
TEST(EncScDecision, BackgroundRefreshFromTheColocatedWord) {
  hvqEncMbContext ctx;
  std::unique_ptr<hvqCMbEncoder> e = MakeScEncoder(&ctx);
  ASSERT_NE(e, nullptr);
  auto* d = dynamic_cast<hvqCScModeDecision*>(e->mode_decision());
  ASSERT_NE(d, nullptr);
  hvqEncMbPlanes planes;
  ASSERT_EQ(planes.Allocate(4, true), 0u);
  e->BindMbPlanes(&planes, 0, 2);
  ctx.width_mbs = 2;
  const struct {
    int refresh_switch, rc_mode, state, own_qp;
    uint32_t word;
    int want_qp, want_flag;
  } cases[] = {
      {1, 0, 1, 30, kScWordValid | 30, 27, 1},
      {1, 0, 1, 30, kScWordValid | 21, 18, 1},
      {1, 0, 1, 30, kScWordValid | 20, 30, 0},                     // a drop of 2: no refresh
      {1, 0, 1, 30, kScWordValid | kScWordRefreshed | 30, 30, 0},  // refreshed already
      {1, 0, 0, 30, kScWordValid | 30, 30, 0},                     // not static
      {1, 0, 1, 30, 30, 30, 0},                                    // no word written
      {0, 0, 1, 20, kScWordValid | 30, 20, 0},                     // both switches off
      {0, 1, 1, 20, kScWordValid | 30, 20, 1},                     // 10 below q
      {0, 1, 1, 28, kScWordValid | 30, 28, 0},                     // only 2 below
      {0, 1, 1, 28, kScWordValid | kScWordIntra | 30, 28, 1},      // intra: below q suffices
      {0, 1, 1, 30, kScWordValid | kScWordIntra | 30, 30, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "switch " << k.refresh_switch << " rc " << k.rc_mode << " word "
                                      << std::hex << k.word);
    hvqEncLayerConfig layer{};
    layer.md_level = layer.me_level = 5;
    layer.mv_range = 64;
    layer.quality_refresh = k.refresh_switch;
    layer.rc_mode = k.rc_mode;
    ASSERT_EQ(d->Configure(&layer), 0u);
    uint8_t state = static_cast<uint8_t>(k.state);
    uint32_t word = k.word;
    hvqEncScMbInputs in;
    in.ref_word[0] = &word;
    in.slice_qp = 30;
    ctx.sc_inputs = &in;
    ctx.scSkipKind = &state;
    e->cursor()->qp[0] = static_cast<uint8_t>(k.own_qp);
    d->AdjustBackgroundQp();
    EXPECT_EQ(e->cursor()->qp[0], k.want_qp);
    EXPECT_EQ(d->refreshFlag, k.want_flag);
    EXPECT_EQ(d->savedQp, k.own_qp);
  }
}

// Quadrant activity of the screen decision: against reference 0's source picture, not its
// reconstruction.
TEST(EncScDecision, QuadrantActivityAgainstTheReferenceSource) {
  hvqEncMbContext ctx;
  std::unique_ptr<hvqCMbEncoder> e = MakeScEncoder(&ctx);
  ASSERT_NE(e, nullptr);
  auto* d = dynamic_cast<hvqCScModeDecision*>(e->mode_decision());
  ASSERT_NE(d, nullptr);
  constexpr int kS = 48;
  std::vector<uint8_t> src(kS * 32, 60), ref_src(kS * 32, 60), ref_rec(kS * 32, 0), chroma(kS * 16, 128);
  // The macroblock at (1, 1): its bottom-left quadrant is 5 above the reference's source.
  for (int y = 24; y < 32; ++y) {
    for (int x = 16; x < 24; ++x) src[y * kS + x] = 65;
  }
  hvqEncRefPlanes ref;
  ref.y = ref_rec.data();
  ref.u = ref.v = chroma.data();
  ref.luma_stride = kS;
  ref.chroma_stride = kS / 2;
  ref.source_y = ref_src.data();
  hvqEncFrameRecord frame;
  frame.refs = &ref;
  frame.ref_count = 1;
  ASSERT_EQ(e->SetFrame(&frame), 0u);
  ctx.mb.mb_x = 1;
  ctx.mb.mb_y = 1;
  ctx.width_mbs = 3;
  ctx.src_luma = src.data() + 16 * kS + 16;
  ctx.src_stride = kS;
  int32_t out[4] = {-1, -1, -1, -1};
  d->GetQuadrantActivity(out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 5 * 64);
  EXPECT_EQ(out[3], 0);
}

TEST(EncScDecision, TextResidualTestAndRefreshQp) {
  uint8_t src[16 * 16], pred[16 * 16];
  std::memset(src, 100, sizeof(src));
  std::memset(pred, 100, sizeof(pred));
  // Level 20 and 3 colours: threshold 16 halved to 8; one quadrant 20 off passes.
  for (int y = 8; y < 16; ++y) src[y * 16 + 3] = 120;
  EXPECT_EQ(hvqCScModeDecision::TextResidualTest(20, 3, pred, 16, src, 16), 1);
  // Nine colours: two quadrants are needed (and the threshold is 16).
  EXPECT_EQ(hvqCScModeDecision::TextResidualTest(20, 9, pred, 16, src, 16), 0);
  for (int y = 0; y < 8; ++y) src[y * 16 + 12] = 84;
  EXPECT_EQ(hvqCScModeDecision::TextResidualTest(20, 9, pred, 16, src, 16), 1);
  // Below the threshold (7 off at level 20, 3 colours: threshold 8).
  std::memset(src, 100, sizeof(src));
  src[0] = 107;
  EXPECT_EQ(hvqCScModeDecision::TextResidualTest(20, 3, pred, 16, src, 16), 0);
  EXPECT_EQ(hvqCScModeDecision::TextResidualTest(15, 3, pred, 16, src, 16), 1);  // threshold 4
  const struct {
    int q, slice_qp, want;
  } qps[] = {{30, 30, 27}, {21, 30, 18}, {20, 30, 18}, {50, 10, 35}, {22, 50, 24}};
  for (const auto& k : qps) EXPECT_EQ(hvqCScModeDecision::RefreshQp(k.q, k.slice_qp), k.want) << k.q;
}

// I pictures decided by the searching decision at levels 2 to 5 decode exactly to the
// reconstruction, with one and with four slices, deblocked.
class EncMbDecidedPictures : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(EncMbDecidedPictures, IntraPicturesDecodeExactly) {
  Case c{"decided_intra", std::get<1>(GetParam()), 4, 1, 0, 1, 0, 1, 1, kIntra16, kIntra16, 12, 40, 0, 160, 96};
  c.decide_level = std::get<0>(GetParam());
  Coverage cov;
  for (uint32_t seed : {11u, 12u}) {
    c.slices = seed == 11u ? 1 : 4;
    RunCase(c, seed * 31u + static_cast<uint32_t>(c.decide_level), &cov);
  }
  // Both intra types were chosen somewhere.
  int i4_modes = 0;
  for (int m = 0; m < 9; ++m) i4_modes += cov.i4[m];
  int i16_modes = 0;
  for (int m = 0; m < 4; ++m)
    for (int ch = 0; ch < 3; ++ch) i16_modes += cov.i16[m][ch][0] + cov.i16[m][ch][1];
  EXPECT_GT(i4_modes, 0);
  EXPECT_GT(i16_modes, 0);
  // Intra 4x4 was tried, with every neighbour, and some trials stopped early.
  EXPECT_GT(cov.i4_full, 0);
  EXPECT_GT(cov.i4_stopped, 0);
  EXPECT_LT(cov.i4_stopped, cov.i4_trials);
}

INSTANTIATE_TEST_SUITE_P(Levels, EncMbDecidedPictures,
                         ::testing::Combine(::testing::Range(2, 6), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& i) {
                           return "level" + std::to_string(std::get<0>(i.param)) +
                                  (std::get<1>(i.param) ? "_cabac" : "_cavlc");
                         });

// P pictures decided by the searching decision (skip, the four partitionings and intra compared)
// decode exactly to the reconstruction at levels 2 to 5, with the 4x4 and the 8x8 transform,
// one and four slices, deblocked.
TEST_P(EncMbDecidedPictures, InterPicturesDecodeExactly) {
  const int level = std::get<0>(GetParam());
  Case c{"decided_inter", std::get<1>(GetParam()), 1, 1, 0, 1, 0, 1, 4, kInterMix, kIntra16, 20, 36, 0, 160, 96};
  c.decide_level = level;
  Coverage cov;
  for (uint32_t seed : {21u, 22u}) {
    c.slices = seed == 21u ? 1 : 4;
    c.t8x8 = seed == 22u ? 1 : 0;
    if (c.t8x8) c.qp_hi = 29;  // the harness expects the 8x8 transform below QP 30 only
    RunCase(c, seed * 37u + static_cast<uint32_t>(level), &cov);
  }
  int inter = 0;
  for (int t = 0; t < 4; ++t) inter += cov.p_types[t];
  EXPECT_GT(cov.p_types[MB_P_16x16], 0);
  EXPECT_GT(cov.p_types[MB_P_SKIP], 0);
  // From level 3 on the smaller partitionings compete too.
  if (level >= 3) {
    EXPECT_GT(cov.p_types[MB_P_16x8] + cov.p_types[MB_P_8x16] + cov.p_types[MB_P_8x8], 0);
  }
  EXPECT_GT(inter, 0);
}

// A P picture that repeats its reference is all P_Skip at every level; at level 2 a skip
// prediction with SAD 0 is accepted without the residual tests, above it the tests always run.
TEST_P(EncMbDecidedPictures, StaticPicturesAreSkipped) {
  const int level = std::get<0>(GetParam());
  Case c{"decided_static", std::get<1>(GetParam()), 1, 1, 0, 1, 0, 1, 3, kDisguise, kIntra16, 22, 30, 0, 96, 64};
  c.decide_level = level;
  Coverage cov;
  RunCase(c, 90u + static_cast<uint32_t>(level), &cov);
  const int mbs = 2 * (96 / 16) * (64 / 16);
  EXPECT_EQ(cov.p_types[MB_P_SKIP], mbs);
  EXPECT_EQ(cov.untested_skips, level == 2 ? mbs : 0);
  // Levels 2-4 finish a skippable macroblock whose left, top and top-right neighbours are
  // skipped without any intra evaluation; level 5 always evaluates intra, and lowers the skip
  // cost by 8 lambda at QP 32 and below.
  const int surrounded = 2 * (96 / 16 - 2) * (64 / 16 - 1);
  EXPECT_EQ(cov.skips_without_intra, level == 5 ? 0 : surrounded);
  if (level == 5) {
    EXPECT_EQ(cov.skip_bonus_ok, mbs);
    Coverage high;
    c.qp_lo = 33;
    c.qp_hi = 36;
    RunCase(c, 95u, &high);
    EXPECT_EQ(high.p_types[MB_P_SKIP], mbs);
    EXPECT_EQ(high.skip_bonus_ok, mbs);  // no bonus above QP 32
  }
}

// Background detection: static macroblocks whose neighbourhood is still are coded as background
// (no residual) and take the reference's source samples; the pictures decode exactly.
TEST_P(EncMbDecidedPictures, BackgroundMacroblocks) {
  const int level = std::get<0>(GetParam());
  Case c{"decided_background", std::get<1>(GetParam()), 1, 1, 0, 1, 0, 1, 3, kDisguise, kIntra16, 22, 30, 0, 96, 64};
  c.decide_level = level;
  c.background = 1;
  Coverage cov;
  RunCase(c, 110u + static_cast<uint32_t>(level), &cov);
  EXPECT_GT(cov.background_mbs, 0);
  EXPECT_EQ(cov.background_copied, cov.background_mbs);
}

// Level 1: the hints decide. Hinted modes the neighbourhood does not allow are replaced, hinted
// inter macroblocks without search, refinement or cost bits are coded exactly as hinted without
// a single distortion measure, and P_Skip hints at the skip prediction are skipped; the pictures
// decode exactly to the reconstruction.
class EncMbGuidedPictures : public ::testing::TestWithParam<int> {};

TEST_P(EncMbGuidedPictures, HintedPicturesDecodeExactly) {
  Case c{"guided", GetParam(), 1, 1, 0, 1, 0, 1, 4, kInterMix, kIntra16, 14, 30, 0, 160, 128};
  c.decide_level = 1;
  c.shift_x = 4;
  c.shift_y = -2;
  c.refs = 2;
  Coverage cov;
  for (uint32_t seed : {41u, 42u}) {
    c.slices = seed == 41u ? 1 : 4;
    RunCase(c, seed, &cov);
  }
  EXPECT_GT(cov.as_hinted, 0);
  EXPECT_EQ(cov.as_hinted_measures, 0);
  EXPECT_GT(cov.hinted_skips, 0);
  EXPECT_GT(cov.p_types[MB_P_16x8] + cov.p_types[MB_P_8x16] + cov.p_types[MB_P_8x8], 0);
  EXPECT_GT(cov.p_types[MB_I_4x4], 0);
}

INSTANTIATE_TEST_SUITE_P(Entropy, EncMbGuidedPictures, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "cabac" : "cavlc"; });

// Content moving by (+4, -2) samples a picture is followed: nearly every interior inter
// macroblock carries exactly that vector in all its blocks, whatever partitioning won.
TEST_P(EncMbDecidedPictures, MovingContentIsFollowed) {
  const int level = std::get<0>(GetParam());
  Case c{"decided_moving", std::get<1>(GetParam()), 1, 1, 0, 1, 0, 1, 3, kInterMix, kIntra16, 12, 16, 0, 160, 128};
  c.decide_level = level;
  c.shift_x = 4;
  c.shift_y = -2;
  Coverage cov;
  RunCase(c, 70u + static_cast<uint32_t>(level), &cov);
  const int interior = 2 * (160 / 16 - 2) * (128 / 16 - 2);
  EXPECT_GE(cov.interior_inter, interior * 9 / 10);
  EXPECT_GE(cov.true_mv, cov.interior_inter * 9 / 10) << cov.interior_inter;
}

// A decision factory that refuses.
hvqIEncModeDecision* FailingFactory(hvqCMbEncoder*, hvq::Result* result) {
  *result = 0xF0E1FFEEu;
  return nullptr;
}

// The searching decision made through the encoder's factory: "MD" and "ME" outside 1..5 and a
// missing configuration are refused and the configured table stays; slice types without a
// routine are refused.
TEST(EncModeDecisionConfig, RefusalsKeepTheTable) {
  hvqEncMbContext ctx;
  hvq::Result r = 0;
  hvqCMbEncoder::SetModeDecisionFactory(&hvqCModeDecision::Make);
  // A screen-content encoder gets the screen-content decision.
  {
    hvqEncMbContext sc_ctx;
    std::unique_ptr<hvqCMbEncoder> sc(hvqCMbEncoder::Create(nullptr, 1, 0, &sc_ctx, &r));
    ASSERT_NE(sc, nullptr);
    EXPECT_NE(dynamic_cast<hvqCScModeDecision*>(sc->mode_decision()), nullptr);
  }
  std::unique_ptr<hvqCMbEncoder> e(hvqCMbEncoder::Create(nullptr, 0, 0, &ctx, &r));
  hvqCMbEncoder::SetModeDecisionFactory(&hvqCScriptedModeDecision::Make);
  ASSERT_NE(e, nullptr);
  auto* d = dynamic_cast<hvqCModeDecision*>(e->mode_decision());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Configure(4, 5), 0u);
  EXPECT_EQ(d->motion()->level, 5);
  const struct { int md, me; uint32_t kind; } cases[] = {
      {0, 3, 0xffa4}, {6, 3, 0xffa4}, {3, 0, 0xffa3}, {3, 6, 0xffa3}};
  for (const auto& c : cases) {
    EXPECT_EQ(hvq::KindOf(d->Configure(c.md, c.me)), c.kind) << c.md << " " << c.me;
    EXPECT_EQ(d->md_level, 4);
    EXPECT_EQ(d->me_level, 5);
  }
  EXPECT_EQ(hvq::KindOf(d->Configure(nullptr)), 0xffbfu);
  hvqEncLayerConfig cfg{};
  cfg.md_level = 2;
  cfg.me_level = 3;
  EXPECT_EQ(d->Configure(&cfg), 0u);
  EXPECT_EQ(d->md_level, 2);
  EXPECT_EQ(d->motion()->level, 3);
  EXPECT_NE(d->Decide(1), 0u);  // B slices have no routine
  // A P macroblock without a ready reference is not decided.
  hvqEncFrameRecord frame;
  ASSERT_EQ(e->SetFrame(&frame), 0u);
  ctx.width = ctx.height = 32;
  ctx.width_mbs = 2;
  EXPECT_EQ(hvq::KindOf(d->PrepareMb()), 0xfff3u);
  // A hinted reference beyond the list is not ready.
  std::vector<uint8_t> y(32 * 32, 128), uv(16 * 16, 128);
  hvqEncRefPlanes ref;
  ref.y = y.data();
  ref.u = ref.v = uv.data();
  ref.luma_stride = 32;
  ref.chroma_stride = 16;
  frame.refs = &ref;
  frame.ref_count = 1;
  ASSERT_EQ(e->SetFrame(&frame), 0u);
  hvqEncHintBlock hint;
  hvqEncHintRecord record;
  hint.ref_index = 1;
  ctx.hint_block = &hint;
  ctx.hint_record = &record;
  EXPECT_EQ(hvq::KindOf(d->PrepareMbFromHint()), 0xff4eu);
}

TEST(EncMbEncoder, CreateInitReleaseAndRefusals) {
  hvqEncMbContext ctx;
  hvq::Result r = 0;
  EXPECT_EQ(hvqCMbEncoder::Create(nullptr, 0, 0, nullptr, &r), nullptr);
  EXPECT_EQ(hvq::MagnitudeOf(r), static_cast<uint32_t>(hvq::kNullArg));
  hvqCMbEncoder::SetModeDecisionFactory(nullptr);
  EXPECT_EQ(hvqCMbEncoder::Create(nullptr, 0, 0, &ctx, &r), nullptr);
  EXPECT_EQ(hvq::MagnitudeOf(r), static_cast<uint32_t>(hvq::kNotInitialised));
  hvqCMbEncoder::SetModeDecisionFactory(&FailingFactory);
  EXPECT_EQ(hvqCMbEncoder::Create(nullptr, 1, 0, &ctx, &r), nullptr);
  EXPECT_EQ(r, 0xF0E1FFEEu);  // the factory's own kind
  hvqCMbEncoder::SetModeDecisionFactory(&hvqCScriptedModeDecision::Make);
  for (int mode : {0, 1}) {
    std::unique_ptr<hvqCMbEncoder> e(hvqCMbEncoder::Create(nullptr, mode, 0, &ctx, &r));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(e->screen_content(), mode);
    EXPECT_NE(dynamic_cast<hvqCScMbEncoder*>(e.get()) != nullptr, mode == 0);
    EXPECT_NE(e->SetFrame(nullptr), 0u);
    EXPECT_EQ(e->frame(), nullptr);
    EXPECT_NE(e->AllocLineBuffers(0), 0u);
    EXPECT_EQ(e->AllocLineBuffers(1920), 0u);
    EXPECT_EQ(e->AllocLineBuffers(64), 0u);  // re-sized
    e->SelectEntropyCoder(1);
    EXPECT_EQ(e->syntax()->IsCabac(), 1);
    e->SelectEntropyCoder(0);
    EXPECT_EQ(e->syntax()->IsCabac(), 0);
    // Without a bitstream the writers fail instead of writing.
    EXPECT_NE(e->WriteSkipRun(), 0u);
    e->Release();
    e->Release();  // twice is safe
    EXPECT_EQ(e->trans_quant(), nullptr);
    hvqEncFrameRecord frame;
    EXPECT_EQ(hvq::MagnitudeOf(e->SetFrame(&frame)), static_cast<uint32_t>(hvq::kNotInitialised));
    EXPECT_EQ(hvq::MagnitudeOf(e->EncodeMb(2)), static_cast<uint32_t>(hvq::kNotInitialised));
    EXPECT_EQ(e->Init(), 0u);
    EXPECT_NE(e->trans_quant(), nullptr);
    EXPECT_EQ(e->SetFrame(&frame), 0u);
  }
}

// The static-content flag of a finished screen-content macroblock at (1, 1) of a 4x3 picture
// whose reference has the flags below.
TEST(EncMbEncoder, StaticContentFlagOfSkippedAndTextMacroblocks) {
  hvqCMbEncoder::SetModeDecisionFactory(&hvqCScriptedModeDecision::Make);
  hvqEncMbContext ctx;
  hvq::Result r = 0;
  std::unique_ptr<hvqCMbEncoder> base(hvqCMbEncoder::Create(nullptr, 1, 0, &ctx, &r));
  auto* e = dynamic_cast<hvqCScMbEncoder*>(base.get());
  ASSERT_NE(e, nullptr);
  hvqEncMbPlanes planes;
  ASSERT_EQ(planes.Allocate(12, true), 0u);
  // Columns 0-3, rows 0-2: row 1 static in columns 1-2 only; row 2 all static.
  uint8_t ref_flags[12] = {1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1};
  hvqEncRefPlanes ref;
  ref.static_flags = ref_flags;
  hvqEncFrameRecord frame;
  frame.refs = &ref;
  frame.ref_count = 1;
  ASSERT_EQ(e->SetFrame(&frame), 0u);
  e->BindMbPlanes(&planes, 5, 4);
  ctx.width = 64;
  ctx.height = 48;
  ctx.mb.mb_x = 1;
  ctx.mb.mb_y = 1;
  ctx.ref_list_index = 0;
  uint8_t marker = 0, kind = 0, flag = 9;
  ctx.decisionType = &marker;
  ctx.scSkipKind = &kind;
  ctx.staticFlag = &flag;
  struct Row {
    uint8_t type, marker, kind;
    int16_t mvx, mvy;  // quarter samples
    uint8_t want;
  };
  const Row rows[] = {
      {MB_TEXT, MB_TEXT, 0, 0, 0, 1},
      {MB_P_SKIP, MB_P_SKIP, 1, 0, 0, 1},         // co-located (1, 1) set
      {MB_P_16x16, MB_P_16x16_NORES, 1, 0, 0, 1},
      {MB_P_SKIP, MB_P_SKIP, 0, 0, 0, 0},         // kind 0
      {MB_P_SKIP, MB_P_SKIP, 3, 0, 0, 0},         // unknown kind
      {MB_P_16x16, MB_P_16x16, 1, 0, 0, 0},       // coded macroblock
      {MB_I_16x16, MB_I_16x16, 1, 0, 0, 0},
      {MB_P_SKIP, MB_P_SKIP, 2, 0, 0, 1},         // displaced by nothing: (1, 1)
      {MB_P_SKIP, MB_P_SKIP, 2, 64, 0, 1},        // exactly (2, 1)
      {MB_P_SKIP, MB_P_SKIP, 2, 16, 0, 1},        // (1, 1) and (2, 1)
      {MB_P_SKIP, MB_P_SKIP, 2, 16, 16, 1},       // (1..2, 1..2)
      {MB_P_SKIP, MB_P_SKIP, 2, -16, 0, 0},       // touches (0, 1), not static
      {MB_P_SKIP, MB_P_SKIP, 2, 128, 0, 0},       // (3, 1) not static
      {MB_P_SKIP, MB_P_SKIP, 2, 0, 64, 1},        // (1, 2)
      {MB_P_SKIP, MB_P_SKIP, 2, 0, 65, 1},        // the integer part stays at (1, 2)
      {MB_P_SKIP, MB_P_SKIP, 2, 0, 68, 0},        // leaves the picture at the bottom
      {MB_P_SKIP, MB_P_SKIP, 2, 0, -68, 0},       // starts above the picture
      {MB_P_SKIP, MB_P_SKIP, 2, 196, 0, 0},       // leaves it on the right
      {MB_P_SKIP, MB_P_SKIP, 2, 2, 3, 1},         // fractional part stays on (1, 1)
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << int{row.type} << "/" << int{row.kind} << " " << row.mvx << ","
                                    << row.mvy);
    planes.mb_type[5] = row.type;
    marker = row.marker;
    kind = row.kind;
    planes.mv[5][0] = hvqMv{row.mvx, row.mvy};
    EXPECT_EQ(e->StaticFlag(), row.want);
  }
  // FinishMb stores it.
  planes.mb_type[5] = MB_P_SKIP;
  marker = MB_P_SKIP;
  kind = 1;
  flag = 9;
  ctx.recon_stride = 64;
  std::vector<uint8_t> pic(64 * 48 * 2);
  ctx.recon[0] = pic.data() + 16 * 64 + 16;
  ctx.recon[1] = ctx.recon[2] = pic.data() + 64 * 48;
  EXPECT_EQ(e->FinishMb(), 0u);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ctx.skipFlag, 1u);
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

using namespace ns_avc;
using tqn::test::read_bytes;
using tqn::test::sh;
using tqn::test::tmp_path;

constexpr int kClipW = 160, kClipH = 128, kClipFrames = 3;

// A camera-like clip: an ImageMagick plasma picture with a fixed seed, panned and zoomed by
// ffmpeg, with temporal noise added.
const std::vector<uint8_t>& CameraClip() {
  static const std::vector<uint8_t> clip = [] {
    const std::string png = tmp_path("plasma.png"), yuv = tmp_path("camera.yuv");
    EXPECT_EQ(sh(std::string(CONVERT) + " -seed 7 -size 320x240 plasma:fractal " + png), 0);
    EXPECT_EQ(sh(std::string(FFMPEG) + " -loglevel error -y -loop 1 -i " + png +
                 " -vf \"zoompan=z='1+0.02*on':x='20+3*on':y='10+2*on':d=1:s=160x128:fps=25,"
                 "noise=alls=6:allf=t:all_seed=5,format=yuv420p\" -frames:v 3 -f rawvideo " + yuv),
              0);
    return read_bytes(yuv);
  }();
  return clip;
}

const std::vector<uint8_t>& TestSrc2Clip() {
  static const std::vector<uint8_t> clip = [] {
    const std::string yuv = tmp_path("testsrc2.yuv");
    EXPECT_EQ(sh(std::string(FFMPEG) + " -loglevel error -y -f lavfi -i testsrc2=size=160x128:rate=25"
                                       " -frames:v 3 -pix_fmt yuv420p -f rawvideo " + yuv),
              0);
    return read_bytes(yuv);
  }();
  return clip;
}

// The level-1 hints of a clip: x264 codes it, the decode core records every macroblock, and
// the transcoding helper maps the records onto the same grid as hint records.
std::vector<ClipHints> HintsOf(const std::vector<uint8_t>& clip, const std::string& name) {
  std::vector<ClipHints> out;
  const std::string yuv = tmp_path(name + "_hint.yuv"), stream = tmp_path(name + "_hint.264");
  EXPECT_TRUE(tqn::test::write_file(yuv, clip));
  EXPECT_EQ(sh(std::string(X264) + " --quiet --bframes 0 --ref 1 --no-8x8dct --threads 1 --crf 24"
                                    " --input-res 160x128 --fps 25 -o " + stream + " " + yuv + " 2>/dev/null"),
            0);
  hvqCDecodeCore core;
  EXPECT_EQ(core.Param(kParamRescaler, 1, nullptr), 0u);
  hvqTrcSourceState* src = nullptr;
  EXPECT_EQ(core.Param(kParamRescalerRecord, 0, &src), 0u);
  if (src == nullptr) return out;
  std::unique_ptr<hvqCTrcVidHelper> dst(hvqCTrcVidHelper::Create(nullptr, nullptr, 1));
  if (dst == nullptr || dst->SetType(1) != 0u) return out;
  hvqTrcTargetState* t = dst->target();
  t->source = src;
  t->mb_width = kClipW / 16;
  t->mb_height = kClipH / 16;
  t->win_width = kClipW;
  t->win_height = kClipH;
  const int count = t->mb_width * t->mb_height;
  EXPECT_EQ(dst->Reserve(static_cast<uint32_t>(count)), 0u);
  for (const auto& au : SplitAccessUnits(read_bytes(stream))) {
    EXPECT_EQ(DecodeAu(&core, au), 0u);
    if (core.output() == nullptr) continue;
    hvqCTrcVidHelper::PrepareFrame(t);
    hvqCTrcVidHelper::UpdateGeometry(t);
    hvqCTrcVidHelper::SelectMapping(t);
    hvqCTrcVidHelper::RescaleMbRecords(t);
    EXPECT_EQ(t->mapping, 0);  // the same grid: whole records
    ClipHints h;
    for (int mb = 0; mb < count; ++mb) {
      const hvqMbRecord& r = t->records[mb];
      hvqEncHintBlock b;
      b.type = r.type;
      b.intra16_mode = r.intra16x16_mode;
      b.chroma_mode = r.chroma_mode;
      std::memcpy(b.intra4_modes, r.intra_modes, 16);
      for (int k = 0; k < 16; ++k) {
        b.mv[k][0] = r.mv[k].x;
        b.mv[k][1] = r.mv[k].y;
      }
      b.ref_index = static_cast<uint8_t>(r.ref_idx[0] < 0 ? 0 : r.ref_idx[0]);
      hvqEncHintRecord rec;
      static_assert(sizeof(rec) == sizeof(hvqMbHint));
      std::memcpy(static_cast<void*>(&rec), &t->hints[mb], sizeof(rec));
      h.blocks.push_back(b);
      h.records.push_back(rec);
    }
    out.push_back(std::move(h));
  }
  EXPECT_EQ(static_cast<int>(out.size()), kClipFrames);
  return out;
}

// Whole pictures of the camera-like clip and of testsrc2, decided at levels 2-5 and at level 1
// with x264's decisions as hints, CAVLC and CABAC, decode in ffmpeg and in the decode core
// exactly to the reconstruction.
class EncMbDecidedClips : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(EncMbDecidedClips, DecodeExactly) {
  const int level = std::get<0>(GetParam());
  for (int which = 0; which < 2; ++which) {
    const std::vector<uint8_t>& clip = which == 0 ? CameraClip() : TestSrc2Clip();
    ASSERT_EQ(clip.size(), static_cast<size_t>(kClipW * kClipH * 3 / 2 * kClipFrames));
    Case c{which == 0 ? "camera" : "testsrc2", std::get<1>(GetParam()), 1, 1, 0, 1, 0, 1, kClipFrames,
           kInterMix, kIntra16, 26, 26, 0, kClipW, kClipH};
    c.decide_level = level;
    c.clip = &clip;
    std::vector<ClipHints> hints;
    if (level == 1) {
      hints = HintsOf(clip, c.name);
      ASSERT_EQ(static_cast<int>(hints.size()), kClipFrames);
      c.hints = &hints;
    }
    Coverage cov;
    RunCase(c, 500u + static_cast<uint32_t>(level), &cov);
    int inter = 0;
    for (int t = 0; t <= MB_P_SKIP; ++t) inter += cov.p_types[t];
    EXPECT_GT(inter, 0) << c.name;
    if (level == 1) {
      EXPECT_GT(cov.as_hinted, 0) << c.name;
      EXPECT_EQ(cov.as_hinted_measures, 0) << c.name;
      EXPECT_GT(cov.hinted_skips, 0) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, EncMbDecidedClips,
                         ::testing::Combine(::testing::Range(1, 6), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& i) {
                           return "level" + std::to_string(std::get<0>(i.param)) +
                                  (std::get<1>(i.param) ? "_cabac" : "_cavlc");
                         });

}  // namespace
}  // namespace codec_test
