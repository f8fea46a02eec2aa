// The slice encoders over the core's parameter sets and slice rows: an I and a P picture per
// case (CAVLC and CABAC, one and three slices, without and with a byte limit per slice NAL
// unit), packed and decoded by ffmpeg, which must give exactly the encoder's reconstruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/encoder/enc_slice.h"
#include "codec/encoder/encoder_core.h"
#include "codec/tests/annexb.h"
#include "codec/tests/ffmpeg_compare.h"
#include "codec/util/buffer_pool.h"
#include "tools/testing/files.h"

namespace {

using namespace ns_avc;

// The picture size of the case running.
int kW = 176, kH = 144;

// A picture with detail everywhere: blocks of noise over gradients; frame 1 moves it by (3, 2)
// and changes a few blocks.
void Fill(hvqCYuvPicture* p, int frame) {
  std::mt19937 g(7);
  std::vector<uint8_t> base(size_t(kW + 8) * (kH + 8));
  for (int y = 0; y < kH + 8; ++y) {
    for (int x = 0; x < kW + 8; ++x) {
      base[size_t(y) * (kW + 8) + x] = static_cast<uint8_t>((x * 3 + y * 2) / 2 + (g() % 48));
    }
  }
  const int dx = frame == 0 ? 0 : 3, dy = frame == 0 ? 0 : 2;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t v = base[size_t(y + dy) * (kW + 8) + x + dx];
      if (frame == 1 && (x / 16 + y / 16) % 7 == 0) v = static_cast<uint8_t>(v ^ 0x3c);
      p->y()[y * p->luma_stride() + x] = v;
    }
  }
  for (int y = 0; y < kH / 2; ++y) {
    for (int x = 0; x < kW / 2; ++x) {
      const uint8_t* l = p->y() + 2 * y * p->luma_stride() + 2 * x;
      p->u()[y * p->chroma_stride() + x] = static_cast<uint8_t>(96 + l[0] / 4);
      p->v()[y * p->chroma_stride() + x] = static_cast<uint8_t>(160 - l[1] / 4);
    }
  }
}

std::vector<uint8_t> Visible(const hvqCYuvPicture& p) {
  std::vector<uint8_t> out;
  for (int y = 0; y < kH; ++y) out.insert(out.end(), p.y() + y * p.luma_stride(), p.y() + y * p.luma_stride() + kW);
  for (const uint8_t* plane : {p.u(), p.v()}) {
    for (int y = 0; y < kH / 2; ++y) {
      out.insert(out.end(), plane + y * p.chroma_stride(), plane + y * p.chroma_stride() + kW / 2);
    }
  }
  return out;
}

struct Case {
  int cabac, slices, limit;
  int wild_qs = -1;  // >= 0: a rate control at this slice QP asking for QP 0 and 51 in turn
  int deblock_idc = 1;  // disable_deblocking_filter_idc
  int w = 176, h = 144;
  int aq = 0;  // adaptive QP rule with per-macroblock offsets and long-term background offsets
};

// A rate control that asks for the extremes: the slices must keep every macroblock QP within
// 26 below and 25 above the slice QP (and within 0..51).
class WildRateCtrl : public hvqCRateCtrlBase {
 public:
  explicit WildRateCtrl(int qs) : hvqCRateCtrlBase(0), qs_(qs) {}
  hvq::Result Init(const hvqEncLayerConfig&) override { return 0; }
  hvq::Result StartFrame(const hvqEncLayerConfig&, int, int, int, int) override { return 0; }
  hvq::Result EndFrame(int, int32_t*, uint32_t) override { return 0; }
  hvq::Result StartMb(int, uint32_t address, int* qp, const hvqCEncBitstream*) override {
    *qp = address % 3 == 0 ? 0 : address % 3 == 1 ? 51 : qs_;
    return 0;
  }
  hvq::Result EndMb(int, uint32_t, int, const hvqCEncBitstream*) override { return 0; }
  int GetFrameQp() override { return qs_; }

 private:
  int qs_;
};

class SliceRun {
 public:
  explicit SliceRun(const Case& c) : c_(c) {
    cfg_ = {};
    cfg_.profile_idc = 100;
    cfg_.level_idc = 40;
    cfg_.coded_width = cfg_.width = cfg_.src_width = kW;
    cfg_.coded_height = cfg_.height = cfg_.src_height = kH;
    cfg_.num_ref_frames = 1;
    cfg_.cavlc = c.cabac ? 0 : 1;
    cfg_.transform = 1;
    cfg_.md_level = cfg_.me_level = 3;
    cfg_.mv_range = 32;
    cfg_.fixqp = 27;
    cfg_.temporal_layers = 1;
    cfg_.disable_deblocking_filter_idc = c.deblock_idc;
    cfg_.slice_alpha_c0_offset_div2 = c.deblock_idc == 0 ? 2 : 0;
    cfg_.slice_beta_offset_div2 = c.deblock_idc == 0 ? -1 : 0;
    cfg_.aq = c.aq;
    cfg_.bgd_ltr = c.aq;
    cfg_.slices.slice_mode = c.limit > 0 ? 2 : 1;
    cfg_.slices.max_slice_bytes = c.limit;
    alloc_.reset(ns_util::hvqCAllocator::Create(nullptr));
    alloc_->SetMaxBuffers(64);
    alloc_->SetBatch(1);
    raw_.resize(1 << 20);
    bs_.reset(hvqCEncBitstream::Create(raw_.data(), static_cast<int>(raw_.size()), nullptr));
    EXPECT_EQ(planes_.Allocate((kW / 16) * (kH / 16), true), 0u);
  }

  // Encodes both pictures; false on a failure already reported.
  bool Encode() {
    hvqCEncoderCore core(0, 0);
    EXPECT_EQ(core.CreateTools(), 0u);
    EXPECT_EQ(core.SetLayerConfig(&cfg_), 0u);
    hvq::Result r = 0;
    std::unique_ptr<hvqCRateCtrlBase> rc(c_.wild_qs >= 0 ? new WildRateCtrl(c_.wild_qs)
                                                         : hvqCRateCtrlBase::Create(nullptr, 0, &r, 0));
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(rc->Init(cfg_), 0u);
    EXPECT_EQ(rc->SetMaxSlices(8), 0u);
    // The deblocking object in after-all-slices mode, with its settings as the core fills them.
    const int mbw = kW / 16, mbh = kH / 16, count = mbw * mbh;
    std::unique_ptr<hvqCDeblock> deblock(hvqCDeblock::Create(nullptr, 0));
    EXPECT_EQ(deblock->AllocBuffers(count), 0u);
    deblock->FillSettings(0, count, static_cast<uint8_t>(cfg_.disable_deblocking_filter_idc),
                          static_cast<uint8_t>(2 * cfg_.slice_alpha_c0_offset_div2 + 12),
                          static_cast<uint8_t>(2 * cfg_.slice_beta_offset_div2 + 12));
    deblock->FillChromaOffsets(0, count, 12, 12);
    deblock->set_mode(cfg_.disable_deblocking_filter_idc == 1 ? hvqCDeblock::kOff : hvqCDeblock::kDeferred);
    std::vector<uint16_t> coded(static_cast<size_t>(count));
    std::vector<const void*> ref_pic(static_cast<size_t>(count) * 4);
    // Analysis offsets: -6..+6 by adaptive quantisation, -6 on every fourth macroblock by the
    // long-term background (P pictures only).
    aq_.resize(static_cast<size_t>(count));
    bg_flags_.resize(static_cast<size_t>(count));
    bg_offsets_.assign(static_cast<size_t>(count), -6);
    for (int mb = 0; mb < count; ++mb) {
      aq_[static_cast<size_t>(mb)] = static_cast<int8_t>(3 * (mb % 5) - 6);
      bg_flags_[static_cast<size_t>(mb)] = mb % 4 == 0;
    }
    hvqEncSliceAnalysis analysis;
    if (c_.aq) {
      analysis.aq_offsets = aq_.data();
      analysis.background_flags = bg_flags_.data();
      analysis.background_offsets = bg_offsets_.data();
    }
    std::vector<std::unique_ptr<hvqCEncSlice>> slices;
    for (int i = 0; i < 8; ++i) {
      slices.emplace_back(hvqCEncSlice::Create(deblock.get(), core.slice_header(), nullptr, 0, 0,
                                               core.nal_header(), &r));
      EXPECT_EQ(r, 0u);
      EXPECT_EQ(slices.back()->SetPictureSize(&cfg_), 0u);
      slices.back()->slice_data()->SetStrengthInputs(coded.data(), ref_pic.data());
    }
    std::unique_ptr<hvqCYuvPicture> ref;
    for (int f = 0; f < 2; ++f) {
      hvq::Result st = 1;
      auto src = std::make_unique<hvqCYuvPicture>(alloc_.get(), kW, kH, &st);
      auto rec = std::make_unique<hvqCYuvPicture>(alloc_.get(), kW, kH, &st);
      EXPECT_EQ(st, 0u);
      Fill(src.get(), f);
      deblock->SetGeometry(mbw, rec->luma_stride(), rec->chroma_stride());
      const bool idr = f == 0;
      EXPECT_EQ(rc->StartFrame(cfg_, idr ? 1 : 0, 0, 0, 0), 0u);
      hvqCNalHdrWriter header;
      if (idr) {
        EXPECT_EQ(core.WriteSps(bs_.get()), 0u);
        EXPECT_EQ(core.WritePpsFamily(bs_.get(), &header), 0u);
      }
      int kind = -1;
      EXPECT_EQ(core.SelectPps(&kind), 0u);
      EXPECT_EQ(core.FindPps(kind), 0u);
      core.SetFrameValues(idr ? 2 : 0, f, 2 * f, 2, 1);
      core.SetSliceCount(c_.slices);
      if (hvq::Failed(core.SetupSliceHeader(3, idr ? 5 : 1))) return false;
      planes_.ClearSliceIds();
      const auto& parts = core.partition().entries();
      for (int s = 0; s < core.slice_summary().count; ++s) {
        hvqCEncSlice& sl = *slices[s];
        EXPECT_EQ(sl.BindConfiguration(&cfg_), 0u);
        EXPECT_EQ(sl.BindPps(), 0u);
        sl.SetAnalysis(analysis);
        sl.SetFrame(s, core.slice_summary(), parts[s].first, parts[s].second, rc.get(), &planes_);
        if (!idr) {
          hvqCYuvPicture* list[1] = {ref.get()};
          EXPECT_EQ(sl.BindRefList(list, 1, 1), 0u);
          EXPECT_EQ(sl.BindRefList(list, 1, 0), 0u);
          EXPECT_EQ(sl.BindWeightedRef(nullptr, 0), 0u);
        }
        const uint32_t units_before = bs_->bit_position_count();
        const hvq::Result e = sl.EncodeRange(src.get(), rec.get(), bs_.get());
        EXPECT_EQ(e, 0u) << "slice " << s;
        if (hvq::Failed(e)) return false;
        EXPECT_EQ(sl.counters()->words[0], bs_->bit_position_count() - units_before);
        units_ += static_cast<int>(sl.counters()->words[0]);
      }
      // The entries behind the slices made write nothing.
      for (int s = core.slice_summary().count; s < 8; ++s) {
        const uint32_t before = bs_->bit_position_count();
        const bool listed = s < static_cast<int>(parts.size());
        slices[s]->SetFrame(s, core.slice_summary(), listed ? parts[s].first : 0u,
                            listed ? parts[s].second : 0u, rc.get(), &planes_);
        EXPECT_EQ(slices[s]->EncodeRange(src.get(), rec.get(), bs_.get()), 0u);
        EXPECT_EQ(bs_->bit_position_count(), before);
      }
      for (int mb = 0; mb < planes_.count(); ++mb) {
        qps_.push_back(planes_.qp[mb]);
        if (c_.aq) {
          const int want = 27 + aq_[static_cast<size_t>(mb)] + (!idr && mb % 4 == 0 ? -6 : 0);
          EXPECT_EQ(planes_.qp[mb], want) << "frame " << f << " mb " << mb;
        }
      }
      if (deblock->mode() != hvqCDeblock::kOff) {
        // After the join: the edges towards earlier slice jobs, then every row.
        const hvqStrengthInputs in{&planes_, coded.data(), ref_pic.data()};
        for (int s = 1; s < core.slice_summary().count; ++s) {
          const int first = static_cast<int>(parts[s].first);
          EXPECT_EQ(deblock->CalcEdgeStrengthRow(first, in, std::min(static_cast<int>(parts[s].second) - first + 1, mbw)), 0u);
        }
        deblock->FilterRows(rec->y(), rec->u(), rec->v(), planes_.qp, mbh);
      }
      EXPECT_EQ(hvqCYuvPicture::PadBorders(rec.get()), 0u);
      const std::vector<uint8_t> v = Visible(*rec);
      recon_.insert(recon_.end(), v.begin(), v.end());
      ref = std::move(rec);
    }
    return true;  // failures are reported where they happen
  }

  // Sizes of the slice NAL units (bytes before emulation prevention).
  std::vector<int> SliceUnitSizes() const {
    std::vector<int> sizes;
    uint32_t begin = 0;
    for (uint32_t k = 0; k < bs_->bit_position_count(); ++k) {
      const uint32_t end = bs_->bit_positions()[k] / 8;
      const int type = raw_[begin] & 31;
      if (type == 1 || type == 5) sizes.push_back(static_cast<int>(end - begin));
      begin = end;
    }
    return sizes;
  }

  std::vector<uint8_t> Packed() const {
    std::vector<uint8_t> packed;
    EXPECT_EQ(codec_test::AppendAnnexB(*bs_, &packed), 0u);
    return packed;
  }

  const std::vector<uint8_t>& recon() const { return recon_; }
  const std::vector<int>& qps() const { return qps_; }
  int units() const { return units_; }

 private:
  Case c_;
  hvqEncLayerConfig cfg_;
  std::unique_ptr<ns_util::hvqCAllocator> alloc_;
  std::vector<uint8_t> raw_;
  std::unique_ptr<hvqCEncBitstream> bs_;
  hvqEncMbPlanes planes_;
  std::vector<uint8_t> recon_;
  std::vector<int> qps_;
  std::vector<int8_t> aq_, bg_offsets_;
  std::vector<int32_t> bg_flags_;
  int units_ = 0;
};

TEST(EncSlice, FfmpegDecodesTheReconstruction) {
  const Case cases[] = {
      {0, 1, 0}, {1, 1, 0}, {0, 3, 0}, {1, 3, 0}, {0, 1, 600}, {1, 1, 600}, {0, 3, 400}, {1, 3, 400},
      {0, 2, 0, 12}, {1, 2, 0, 40},
      // Deblocked: across slice edges (idc 0) and not (idc 2), with units under a byte limit.
      {0, 3, 0, -1, 0}, {1, 3, 500, -1, 0}, {0, 2, 500, -1, 2}, {1, 1, 0, -1, 2},
      // A picture of one macroblock: its only range (0, 0) is coded.
      {0, 1, 0, -1, 1, 16, 16}, {1, 4, 0, -1, 0, 16, 16},
      // Adaptive quantisation and long-term background offsets, deblocked.
      {1, 2, 0, -1, 0, 176, 144, 1}, {0, 1, 500, -1, 1, 176, 144, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cabac " << c.cabac << " slices " << c.slices << " limit "
                                      << c.limit << " qs " << c.wild_qs << " idc " << c.deblock_idc
                                      << " size " << c.w << "x" << c.h);
    kW = c.w;
    kH = c.h;
    SliceRun run(c);
    ASSERT_TRUE(run.Encode());
    const std::string path = tqn::test::tmp_path("slices.264");
    ASSERT_TRUE(tqn::test::write_file(path, run.Packed()));
    std::vector<uint8_t> frames;
    ASSERT_TRUE(codec_test::FfmpegFrames(FFMPEG, path, &frames));
    ASSERT_EQ(frames.size(), run.recon().size());
    EXPECT_TRUE(frames == run.recon());
    if (c.wild_qs >= 0) {
      const int lo = std::max(c.wild_qs - 26, 0), hi = std::min(c.wild_qs + 25, 51);
      bool low_seen = false, high_seen = false;
      for (int q : run.qps()) {
        EXPECT_GE(q, lo);
        EXPECT_LE(q, hi);
        low_seen |= q == lo;
        high_seen |= q == hi;
      }
      EXPECT_TRUE(low_seen && high_seen);
    }
    const std::vector<int> sizes = run.SliceUnitSizes();
    if (c.limit > 0) {
      // Several units per slice, none far past the limit (what follows the restore point: the
      // end of the entropy coder, a pending skip run and the trailing bits).
      EXPECT_GT(static_cast<int>(sizes.size()), 2 * c.slices);
      for (int s : sizes) EXPECT_LE(s, c.limit + 8);
    } else {
      EXPECT_EQ(static_cast<int>(sizes.size()), 2 * std::min(c.slices, std::max(1, kH / 16 / 2)));
    }
  }
}

// The weighted reference is a picture of its own, whose stride need not be the
// reconstruction's: the macroblock loop reads its luma with its own stride, and the plain
// reference again once weighting is off.
TEST(EncSlice, WeightedReferenceIsReadWithItsOwnStride) {
  hvqEncLayerConfig cfg{};
  cfg.profile_idc = 100;
  cfg.coded_width = cfg.width = 64;
  cfg.coded_height = cfg.height = 48;
  cfg.num_ref_frames = 1;
  cfg.md_level = cfg.me_level = 3;
  cfg.fixqp = 27;
  cfg.temporal_layers = 1;
  std::unique_ptr<ns_util::hvqCAllocator> alloc(ns_util::hvqCAllocator::Create(nullptr));
  alloc->SetMaxBuffers(8);
  alloc->SetBatch(1);
  hvq::Result r = 1;
  std::unique_ptr<hvqCEncSliceData> d(hvqCEncSliceData::Create(0, nullptr, nullptr, 0, &r));
  ASSERT_EQ(r, 0u);
  ASSERT_EQ(d->SetPictureSize(&cfg), 0u);
  hvqEncMbPlanes planes;
  ASSERT_EQ(planes.Allocate(12, true), 0u);
  std::unique_ptr<hvqCRateCtrlBase> rc(hvqCRateCtrlBase::Create(nullptr, 0, &r, 0));
  ASSERT_EQ(rc->Init(cfg), 0u);
  d->SetPlanes(&planes);
  d->SetRateControl(rc.get());
  auto ref = std::make_unique<hvqCYuvPicture>(alloc.get(), 64, 48, &r);
  auto weighted = std::make_unique<hvqCYuvPicture>(alloc.get(), 64 + 96, 48, &r);  // a wider buffer
  ASSERT_EQ(r, 0u);
  ASSERT_NE(weighted->luma_stride(), ref->luma_stride());
  std::vector<uint8_t> raw(1 << 12);
  std::unique_ptr<hvqCEncBitstream> bs(hvqCEncBitstream::Create(raw.data(), static_cast<int>(raw.size()), nullptr));
  hvqCYuvPicture* list[1] = {ref.get()};
  ASSERT_EQ(d->BindList0(list, 1), 0u);
  d->BindWeightedRef(weighted.get(), 1);
  ASSERT_EQ(d->BeginSlice(0, 0, bs.get()), 0u);
  const hvqEncFrameRecord* f = d->mb_encoder()->frame();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->ref_count, 1);
  EXPECT_EQ(f->refs[0].y, weighted->y());
  EXPECT_EQ(f->refs[0].luma_stride, weighted->luma_stride());
  EXPECT_EQ(f->refs[0].u, ref->u());
  EXPECT_EQ(f->refs[0].chroma_stride, ref->chroma_stride());
  d->BindWeightedRef(weighted.get(), 0);
  ASSERT_EQ(d->BeginSlice(0, 0, bs.get()), 0u);
  EXPECT_EQ(f->refs[0].y, ref->y());
  EXPECT_EQ(f->refs[0].luma_stride, ref->luma_stride());
}

}  // namespace
