// The transcoder's slice worker: static flags kept while decoding, and output slices on a canvas
// with margins (transcoded input slices, canvas re-encoding, canvas IDR, margin rows) that the
// decode core reads exactly to the worker's reconstruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "codec/avc/decode_core.h"
#include "codec/tests/annexb.h"
#include "codec/tests/decode_driver.h"
#include "codec/transcode/trc_output.h"
#include "codec/transcode/trc_slice_data.h"
#include "codec/util/yuv_picture.h"

namespace codec_test {
namespace {

using namespace ns_avc;

// A padded picture in owned memory (border 32 luma, 16 chroma).
struct Frame {
  static constexpr int kB = 32;
  int w, h, ls, cs;
  std::vector<uint8_t> yb, ub, vb;
  std::unique_ptr<hvqCYuvPicture> pic;
  std::vector<uint32_t> words[3];
  std::vector<uint8_t> bytes[2];
  hvqTrcPictureSide side{};

  Frame(int width, int height, uint8_t luma = 0, uint8_t chroma = 128)
      : w(width), h(height), ls(width + 2 * kB), cs(width / 2 + kB) {
    yb.assign(static_cast<size_t>(ls) * (h + 2 * kB), luma);
    ub.assign(static_cast<size_t>(cs) * (h / 2 + kB), chroma);
    vb.assign(static_cast<size_t>(cs) * (h / 2 + kB), chroma);
    hvqPictureRecord rec{};
    rec.plane[0] = yb.data() + kB * ls + kB;
    rec.plane[1] = ub.data() + (kB / 2) * cs + kB / 2;
    rec.plane[2] = vb.data() + (kB / 2) * cs + kB / 2;
    rec.width = w;
    rec.height = h;
    rec.regionWidth = w;
    rec.regionHeight = h;
    rec.stride[0] = ls;
    rec.stride[1] = rec.stride[2] = cs;
    rec.bitDepth = 8;
    rec.format = 2048;
    hvq::Result st = 0;
    pic = std::make_unique<hvqCYuvPicture>(rec, &st);
    const int mbs = (w / 16) * (h / 16);
    for (auto& v : words) v.assign(static_cast<size_t>(mbs), 0);
    for (auto& v : bytes) v.assign(static_cast<size_t>(mbs), 0);
    side = {{bytes[0].data(), bytes[1].data()}, {words[0].data(), words[1].data(), words[2].data()}, mbs};
    pic->side_info = &side;
  }
  uint8_t& Y(int x, int y) { return pic->y()[y * ls + x]; }
  uint8_t& U(int x, int y) { return pic->u()[y * cs + x]; }
  uint8_t& V(int x, int y) { return pic->v()[y * cs + x]; }
  void Pad() {
    ns_util::ExtendBordersC(pic->y(), w, h, ls, kB, kB);
    ns_util::ExtendBordersC(pic->u(), w / 2, h / 2, cs, kB / 2, kB / 2);
    ns_util::ExtendBordersC(pic->v(), w / 2, h / 2, cs, kB / 2, kB / 2);
  }
  std::vector<uint8_t> I420() const {
    std::vector<uint8_t> out;
    for (int r = 0; r < h; ++r) out.insert(out.end(), pic->y() + r * ls, pic->y() + r * ls + w);
    for (const uint8_t* p : {pic->u(), pic->v()}) {
      for (int r = 0; r < h / 2; ++r) out.insert(out.end(), p + r * cs, p + r * cs + w / 2);
    }
    return out;
  }
};

void Texture(Frame* f, uint32_t seed) {
  std::mt19937 g(seed);
  for (int y = 0; y < f->h; ++y)
    for (int x = 0; x < f->w; ++x) f->Y(x, y) = static_cast<uint8_t>(40 + 2 * x + y + g() % 30);
  for (int y = 0; y < f->h / 2; ++y)
    for (int x = 0; x < f->w / 2; ++x) {
      f->U(x, y) = static_cast<uint8_t>(90 + g() % 50);
      f->V(x, y) = static_cast<uint8_t>(100 + g() % 40);
    }
  f->Pad();
}

// Canvas 96x64 (6x4 macroblocks) with an input of 48x32 (3x2) at macroblock (1, 1): margins
// left 1, right 2, top 1, bottom 1.
constexpr int kCw = 96, kCh = 64, kIw = 48, kIh = 32;
constexpr int kCmbw = kCw / 16, kCmbh = kCh / 16, kImbw = kIw / 16, kImbh = kIh / 16;

class TrcSliceHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    bool changed = false;
    ASSERT_EQ(geo_.SetOutputSize(kCw, kCh, 3, &changed), 0u);
    ASSERT_EQ(geo_.SetPlacement(16, 16, 0, 0), 0u);
    ASSERT_EQ(geo_.UpdateMargins(kImbw, kImbh), 0u);
    layout_ = geo_.Layout();
    raw_.resize(1u << 20);
    bs_.reset(hvqCEncBitstream::Create(raw_.data(), static_cast<int>(raw_.size()), nullptr));
    ASSERT_NE(bs_, nullptr);
    ASSERT_EQ(geo_.WriteParameterSets(bs_.get(), &nal_, &sps_, &pps_), 0u);
    ASSERT_EQ(in_planes_.Allocate(kImbw * kImbh, true), 0u);
    ASSERT_EQ(out_planes_.Allocate(kCmbw * kCmbh, true), 0u);
    worker_ = MakeWorker(bs_.get());
    ASSERT_NE(worker_, nullptr);
    input_ = std::make_unique<Frame>(kIw, kIh);
    Texture(input_.get(), 7);
    static_.assign(kImbw * kImbh, 0);
    AddInput(worker_.get());
  }

  hvqCTrcScSliceData* worker(size_t i) { return i == 0 ? worker_.get() : more_[i - 1].get(); }
  size_t workers() const { return 1 + more_.size(); }

  // A worker set up for the canvas (null on failure, reported).
  std::unique_ptr<hvqCTrcScSliceData> MakeWorker(hvqCEncBitstream* bs) {
    hvq::Result r = 1;
    std::unique_ptr<hvqCTrcScSliceData> w(hvqCTrcScSliceData::Create(&in_planes_, nullptr, 0, 1, nullptr, &r));
    EXPECT_EQ(r, 0u);
    if (!w) return w;
    hvqTrcEncParams params{};
    params.mv_range_v = 512;
    const bool ok = w->SetCanvas(layout_) == 0u && w->SetBitstream(bs) == 0u && w->SetParamSets(&sps_, &pps_) == 0u &&
                    w->SetEncodeParams(params) == 0u && w->SetOutputPlanes(&out_planes_) == 0u &&
                    w->SetRegionList(&regions_) == 0u;
    EXPECT_TRUE(ok);
    if (!ok) w.reset();
    return w;
  }
  void AddInput(hvqCTrcScSliceData* w) {
    w->SetInputPicture(input_->pic.get());
    w->SetInputStaticMap(static_.data());
  }

  // The input macroblock n's decision.
  void SetInputMb(int n, uint8_t kind, uint8_t qp = 26, hvqMv mv = {0, 0}, int8_t ref = 0) {
    in_planes_.mb_type[n] = kind;
    in_planes_.qp[n] = qp;
    for (int k = 0; k < 16; ++k) {
      in_planes_.intra_modes[n][k] = 2;
      in_planes_.mv[n][k] = IsIntraMb(kind) ? hvqMv{0, 0} : mv;
    }
    for (int q = 0; q < 4; ++q) in_planes_.ref_idx[n][q] = IsIntraMb(kind) ? -1 : ref;
  }

  // A new output picture: status map, slice ids, header fields, references.
  Frame* BeginPicture(bool idr, int slice_qp = 26) {
    frames_.push_back(std::make_unique<Frame>(kCw, kCh, 77, 77));
    Frame* f = frames_.back().get();
    EXPECT_EQ(regions_.BuildMbStatusMap(f->side.status_map(), layout_), 0u);
    out_planes_.ClearSliceIds();
    std::vector<hvqCYuvPicture*> refs;
    if (!idr) refs.push_back(frames_[frames_.size() - 2]->pic.get());
    for (size_t i = 0; i < workers(); ++i) {
      EXPECT_EQ(worker(i)->SetReconPicture(f->pic.get()), 0u);
      EXPECT_EQ(worker(i)->SetRefList(refs.data(), static_cast<int>(refs.size())), 0u);
      worker(i)->SetReuse(0, 1);
    }
    hvqCSliceNalHeader in;
    in.slice_type = idr ? 7 : 5;
    in.slice_qp = slice_qp;
    in.cabac_init_idc = 0;
    hvqTrcPictureHeader ph{};
    ph.nal_ref_idc = 1;
    ph.idr = idr ? 1 : 0;
    const int n = static_cast<int>(frames_.size()) - 1;
    ph.frame_num = idr ? 0 : n;
    ph.pic_order_cnt_lsb = idr ? 0 : 2 * n;
    ph.ref_count = static_cast<int>(refs.size());
    ph.disable_deblocking_filter_idc = deblock_ ? 0 : 1;
    for (size_t i = 0; i < workers(); ++i) worker(i)->SetSliceHeaderFields(in, ph);
    return f;
  }
  void EndPicture(Frame* f) {
    if (deblock_) {
      // The core's part: edges facing earlier slices, then the filter over the picture.
      const hvqStrengthInputs in{&out_planes_, coded_.data(), ref_pic_.data()};
      for (int row = 1; row < kCmbh; ++row) ASSERT_EQ(deblock_->CalcEdgeStrengthRow(row * kCmbw, in, kCmbw), 0u);
      // Slices starting inside a row: their left edge and the rest of that row's top edges.
      for (int first : mid_row_starts_) {
        ASSERT_EQ(deblock_->CalcEdgeStrengthRow(first, in, kCmbw - first % kCmbw), 0u);
      }
      deblock_->FilterRows(f->pic->y(), f->pic->u(), f->pic->v(), out_planes_.qp, kCmbh);
    }
    f->Pad();
  }
  void EnableDeblocking() {
    deblock_.reset(hvqCDeblock::Create(nullptr, 0));
    ASSERT_NE(deblock_, nullptr);
    ASSERT_EQ(deblock_->AllocBuffers(kCmbw * kCmbh), 0u);
    deblock_->FillSettings(0, kCmbw * kCmbh, 0, 12, 12);
    deblock_->FillChromaOffsets(0, kCmbw * kCmbh, 12, 12);
    deblock_->SetGeometry(kCmbw, kCw + 2 * Frame::kB, kCw / 2 + Frame::kB);
    deblock_->set_mode(hvqCDeblock::kDeferred);
    coded_.assign(kCmbw * kCmbh, 0);
    ref_pic_.assign(4 * kCmbw * kCmbh, nullptr);
    for (size_t i = 0; i < workers(); ++i) worker(i)->SetDeblocking(deblock_.get(), coded_.data(), ref_pic_.data(), 1);
  }

  // Decodes the stream so far; every picture must equal its reconstruction.
  void ExpectDecodesToRecon(int* slices = nullptr) {
    std::vector<uint8_t> packed;
    ASSERT_FALSE(bs_->overflow());
    ASSERT_EQ(AppendAnnexB(*bs_, &packed), 0u);
    if (slices != nullptr) {
      *slices = 0;
      for (const auto& nal : SplitAnnexB(packed)) *slices += (nal[0] & 31) == 1 || (nal[0] & 31) == 5;
    }
    hvqCDecodeCore core;
    size_t n = 0;
    for (const auto& au : SplitAccessUnits(packed)) {
      ASSERT_EQ(DecodeAu(&core, au), 0u) << "picture " << n;
      ASSERT_LT(n, frames_.size());
      const std::vector<uint8_t> got = OutputFrame(core);
      const std::vector<uint8_t> want = frames_[n]->I420();
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) FAIL() << "picture " << n << " differs at byte " << i;
      }
      ++n;
    }
    EXPECT_EQ(n, frames_.size());
  }

  hvqCTrcGeometry geo_;
  hvqTrcCanvasLayout layout_{};
  std::vector<uint8_t> raw_;
  std::unique_ptr<hvqCEncBitstream> bs_;
  hvqCNalHdrWriter nal_;
  hvqCSpsWriter sps_;
  hvqCPpsWriter pps_;
  hvqMbInfoPlanes in_planes_;
  hvqEncMbPlanes out_planes_;
  hvqCTrcRegionList regions_;
  std::unique_ptr<hvqCTrcScSliceData> worker_;
  std::vector<std::unique_ptr<hvqCTrcScSliceData>> more_;
  std::vector<int> mid_row_starts_;
  std::unique_ptr<Frame> input_;
  std::vector<uint32_t> static_;
  std::vector<std::unique_ptr<Frame>> frames_;
  std::unique_ptr<hvqCDeblock> deblock_;
  std::vector<uint16_t> coded_;
  std::vector<const void*> ref_pic_;
};

TEST_F(TrcSliceHarness, TranscodedIdrAndPDecodeToTheReconstruction) {
  for (int n = 0; n < kImbw * kImbh; ++n) SetInputMb(n, MB_I_16x16);
  SetInputMb(1, MB_TEXT, 0);
  SetInputMb(4, MB_I_4x4, 30);
  static_[5] = 1;  // a static macroblock of an I slice is coded at QP 18
  Frame* f0 = BeginPicture(true);
  ASSERT_EQ(worker_->TranscodeSlice(0, kImbw * kImbh), 0u);
  EndPicture(f0);
  // Margins: the top-left background macroblock of the IDR at QP 34, black.
  EXPECT_EQ(out_planes_.qp[0], 34);
  EXPECT_EQ(f0->Y(0, 0), 0);
  EXPECT_EQ(f0->Y(15, 15), 0);
  EXPECT_EQ(f0->U(0, 0), 128);
  EXPECT_EQ(out_planes_.mb_type[1], MB_I_16x16);
  // Input macroblock 1 (text) sits at canvas (2, 1).
  const int text_mb = 1 * kCmbw + 2;
  EXPECT_EQ(out_planes_.mb_type[text_mb], MB_I_4x4);
  EXPECT_EQ(out_planes_.qp[text_mb], 18);
  EXPECT_EQ(out_planes_.qp[2 * kCmbw + 1 + 2], 18);  // input 5 is static
  EXPECT_EQ(out_planes_.qp[1 * kCmbw + 1], 26);

  // A P picture: skips, a 16x16 with a vector, an intra macroblock.
  Texture(input_.get(), 7);
  SetInputMb(0, MB_P_SKIP);
  SetInputMb(1, MB_P_SKIP);
  SetInputMb(2, MB_P_16x16, 28, {4, 0});
  SetInputMb(3, MB_I_16x16);
  SetInputMb(4, MB_P_SKIP);
  SetInputMb(5, MB_P_16x16, 26, {-8, 4});
  static_.assign(static_.size(), 0);
  Frame* f1 = BeginPicture(false);
  ASSERT_EQ(worker_->TranscodeSlice(0, kImbw * kImbh), 0u);
  EndPicture(f1);
  // Background margins of a P picture copy reference 0.
  EXPECT_EQ(f1->Y(0, 0), 0);
  int slices = 0;
  ExpectDecodesToRecon(&slices);
  // Per picture: top margin rows, the input slice, bottom margin rows.
  EXPECT_EQ(slices, 6);
}

TEST_F(TrcSliceHarness, DeblockingStrengthsOfEveryMacroblockMatchTheDecoder) {
  EnableDeblocking();
  for (int n = 0; n < kImbw * kImbh; ++n) SetInputMb(n, n % 2 ? MB_I_4x4 : MB_I_16x16, 34);
  Frame* f0 = BeginPicture(true, 34);
  ASSERT_EQ(worker_->TranscodeSlice(0, kImbw * kImbh), 0u);
  EndPicture(f0);
  Texture(input_.get(), 9);
  for (int n = 0; n < kImbw * kImbh; ++n) SetInputMb(n, MB_P_16x16, 34, {static_cast<int16_t>(2 * n), 1});
  SetInputMb(3, MB_P_SKIP);
  Frame* f1 = BeginPicture(false, 34);
  ASSERT_EQ(worker_->TranscodeSlice(0, kImbw * kImbh), 0u);
  EndPicture(f1);
  ExpectDecodesToRecon();
}

TEST_F(TrcSliceHarness, InputSlicesAcrossRowsKeepEveryCanvasMacroblockOnce) {
  for (int n = 0; n < kImbw * kImbh; ++n) SetInputMb(n, MB_I_16x16, static_cast<uint8_t>(22 + n));
  Frame* f0 = BeginPicture(true);
  // Slices of 2 and 4 input macroblocks: the second starts inside the first row.
  ASSERT_EQ(worker_->TranscodeSlice(0, 2), 0u);
  ASSERT_EQ(worker_->TranscodeSlice(2, 4), 0u);
  EndPicture(f0);
  for (int mb = 0; mb < kCmbw * kCmbh; ++mb) EXPECT_NE(out_planes_.slice_id[mb], 0) << mb;
  int slices = 0;
  ExpectDecodesToRecon(&slices);
  EXPECT_EQ(slices, 4);
}

// Two workers code the slices of one picture at the same time, each into its own writer, on
// the shared output picture and macroblock planes.
TEST_F(TrcSliceHarness, WorkersCodeTheirSlicesConcurrently) {
  std::vector<uint8_t> raw2(1u << 20);
  std::unique_ptr<hvqCEncBitstream> bs2(hvqCEncBitstream::Create(raw2.data(), static_cast<int>(raw2.size()), nullptr));
  more_.push_back(MakeWorker(bs2.get()));
  ASSERT_NE(more_.back(), nullptr);
  AddInput(more_.back().get());
  EnableDeblocking();
  mid_row_starts_ = {OutputFirstMb(2, kImbw, layout_)};
  for (int round = 0; round < 2; ++round) {
    for (int n = 0; n < kImbw * kImbh; ++n) {
      if (round == 0) SetInputMb(n, n == 2 ? MB_TEXT : MB_I_16x16);
      else SetInputMb(n, n == 4 ? MB_I_4x4 : MB_P_16x16, 27, {static_cast<int16_t>(n), -2});
    }
    Frame* f = BeginPicture(round == 0);
    hvq::Result ra = 1, rb = 1;
    std::thread a([&] { ra = worker(0)->TranscodeSlice(0, 2); });
    std::thread b([&] { rb = worker(1)->TranscodeSlice(2, 4); });
    a.join();
    b.join();
    ASSERT_EQ(ra, 0u);
    ASSERT_EQ(rb, 0u);
    EndPicture(f);
    // The second writer's units follow the first's, as the core collects them.
    uint8_t* begin = nullptr;
    int cap = 0;
    bs2->GetBuffer(&begin, &cap);
    std::vector<uint8_t> packed;
    ASSERT_EQ(AppendAnnexB(*bs2, &packed), 0u);
    for (const auto& nal : SplitAnnexB(packed)) {
      // Re-emit each unit into the main writer byte by byte.
      for (uint8_t byte : nal) bs_->WriteBits(8, byte);
      bs_->Flush();
      ASSERT_EQ(bs_->PushBitPos(), 0u);
    }
    bs2->Reset(raw2.data(), static_cast<int>(raw2.size()));
    bs2->ClearBitPos();
  }
  ExpectDecodesToRecon();
}

TEST_F(TrcSliceHarness, CanvasSlicesAndCanvasIdr) {
  for (int n = 0; n < kImbw * kImbh; ++n) SetInputMb(n, MB_I_16x16);
  Frame* f0 = BeginPicture(true);
  ASSERT_EQ(worker_->TranscodeSlice(0, kImbw * kImbh), 0u);
  EndPicture(f0);
  // A canvas P picture keeping the map: a copy of the previous output, in two slices.
  Frame* f1 = BeginPicture(false);
  ASSERT_EQ(worker_->EncodeCanvasSlice(0, 12, 1), 0u);
  ASSERT_EQ(worker_->EncodeCanvasSlice(12, 12, 1), 0u);
  EndPicture(f1);
  EXPECT_EQ(f1->I420(), f0->I420());
  for (int mb = 0; mb < kCmbw * kCmbh; ++mb) EXPECT_EQ(out_planes_.mb_type[mb], MB_P_SKIP) << mb;
  // A canvas P picture composed afresh (no regions: nothing changes).
  Frame* f2 = BeginPicture(false);
  worker_->SetCanvasInput(input_->pic.get());
  ASSERT_EQ(worker_->EncodeCanvasSlice(0, kCmbw * kCmbh, 0), 0u);
  EndPicture(f2);
  EXPECT_EQ(f2->I420(), f0->I420());
  // A canvas IDR of the previous output.
  Frame* prev = f2;
  Frame* f3 = BeginPicture(true);
  std::vector<hvqCYuvPicture*> refs{prev->pic.get()};
  ASSERT_EQ(worker_->SetRefList(refs.data(), 1), 0u);
  ASSERT_EQ(worker_->EncodeIdrSlice(0, kCmbw * kCmbh), 0u);
  EndPicture(f3);
  for (int mb = 0; mb < kCmbw * kCmbh; ++mb) EXPECT_TRUE(IsIntraMb(out_planes_.mb_type[mb])) << mb;
  ExpectDecodesToRecon();
}

double MeanAbsDiff(Frame& f, int x0, int y0, const uint8_t* ref, int ref_stride) {
  double sum = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) sum += std::abs(f.Y(x0 + x, y0 + y) - ref[y * ref_stride + x]);
  return sum / 256;
}

TEST_F(TrcSliceHarness, RegionsAreDecidedAnewAndRemovedRegionsRestoreTheInput) {
  // Opaque regions: one over the input (canvas macroblocks (2,1) and (3,1)), one in the right
  // margin at (5,0).
  std::vector<uint8_t> ry(32 * 16, 200), ru(16 * 8, 50), rv(16 * 8, 210);
  hvqPictureRecord recs[2]{};
  for (int i = 0; i < 2; ++i) {
    hvqPictureRecord& r = recs[i];
    r.plane[0] = ry.data();
    r.plane[1] = ru.data();
    r.plane[2] = rv.data();
    r.width = i == 0 ? 32 : 16;
    r.height = 16;
    r.regionX = i == 0 ? 2 : 5;
    r.regionY = i == 0 ? 1 : 0;
    r.regionWidth = i == 0 ? 2 : 1;
    r.regionHeight = 1;
    r.stride[0] = 32;
    r.stride[1] = r.stride[2] = 16;
  }
  hvqTrcRegionRequest req{recs, 2, kRegionReplace};
  ASSERT_EQ(regions_.SetRegions(&req, kCmbw, kCmbh), 0u);
  for (int n = 0; n < kImbw * kImbh; ++n) SetInputMb(n, MB_I_16x16);
  Frame* f0 = BeginPicture(true);
  ASSERT_EQ(worker_->TranscodeSlice(0, kImbw * kImbh), 0u);
  EndPicture(f0);
  for (int mb : {1 * kCmbw + 2, 1 * kCmbw + 3, 5}) {
    EXPECT_EQ(out_planes_.qp[mb], 24) << mb;  // changed content
    EXPECT_LT(MeanAbsDiff(*f0, (mb % kCmbw) * 16, (mb / kCmbw) * 16, ry.data(), 32), 3.0) << mb;
  }
  // The next canvas P picture without regions: the input returns under the first region,
  // black under the second.
  regions_.Clear();
  Frame* f1 = BeginPicture(false);
  worker_->SetCanvasInput(input_->pic.get());
  ASSERT_EQ(worker_->EncodeCanvasSlice(0, kCmbw * kCmbh, 0), 0u);
  EndPicture(f1);
  EXPECT_LT(MeanAbsDiff(*f1, 32, 16, input_->pic->y() + 16, input_->ls), 8.0);
  EXPECT_LT(MeanAbsDiff(*f1, 48, 16, input_->pic->y() + 32, input_->ls), 8.0);
  EXPECT_EQ(f1->Y(80, 0), 0);
  EXPECT_EQ(f1->Y(95, 15), 0);
  EXPECT_EQ(out_planes_.mb_type[0], MB_P_SKIP);
  ExpectDecodesToRecon();
}

// A flat region drawn in a P picture under striped content and beside a dark macroblock: the
// decision codes it Intra 16x16 with vertical prediction, whose residual DCs differ from block
// column to block column. Each 4x4 block must get its own DC back (a transposed DC matrix
// would hand the blocks of a column the DCs of a row: errors of about 100).
TEST_F(TrcSliceHarness, RegionOverStripesInAPPictureKeepsEachBlocksDc) {
  for (int y = 0; y < kIh; ++y)
    for (int x = 0; x < kIw; ++x) input_->Y(x, y) = y < 16 ? ((x / 4) % 2 ? 150 : 250) : 40;
  for (int y = 0; y < kIh / 2; ++y)
    for (int x = 0; x < kIw / 2; ++x) input_->U(x, y) = input_->V(x, y) = 128;
  input_->Pad();
  for (int n = 0; n < kImbw * kImbh; ++n) SetInputMb(n, MB_I_16x16);
  Frame* f0 = BeginPicture(true);
  ASSERT_EQ(worker_->TranscodeSlice(0, kImbw * kImbh), 0u);
  EndPicture(f0);

  // The region over input macroblock (1, 1), canvas macroblock (2, 2).
  std::vector<uint8_t> ry(16 * 16, 200), ruv(8 * 8, 128);
  hvqPictureRecord rec{};
  rec.plane[0] = ry.data();
  rec.plane[1] = rec.plane[2] = ruv.data();
  rec.width = rec.height = 16;
  rec.regionX = rec.regionY = 2;
  rec.regionWidth = rec.regionHeight = 1;
  rec.stride[0] = 16;
  rec.stride[1] = rec.stride[2] = 8;
  hvqTrcRegionRequest req{&rec, 1, kRegionReplace};
  ASSERT_EQ(regions_.SetRegions(&req, kCmbw, kCmbh), 0u);
  for (int n = 0; n < kImbw * kImbh; ++n) SetInputMb(n, MB_P_SKIP);
  Frame* f1 = BeginPicture(false);
  ASSERT_EQ(worker_->TranscodeSlice(0, kImbw * kImbh), 0u);
  EndPicture(f1);
  const int mb = 2 * kCmbw + 2;
  EXPECT_EQ(out_planes_.mb_type[mb], MB_I_16x16);
  int worst = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) worst = std::max(worst, std::abs(f1->Y(32 + x, 32 + y) - 200));
  EXPECT_LE(worst, 6);
  ExpectDecodesToRecon();
}

TEST_F(TrcSliceHarness, MarginRowsAreASliceOfTheirOwn) {
  Frame* f0 = BeginPicture(true);
  // Over the whole canvas: the margins black, the input area (status 1) decided anew.
  ASSERT_EQ(worker_->EncodeMarginRows(0, kCmbw * kCmbh), 0u);
  EndPicture(f0);
  for (int y = 0; y < kCh; ++y)
    for (int x = 0; x < kCw; ++x) {
      const bool input = x >= 16 && x < 16 + kIw && y >= 16 && y < 16 + kIh;
      if (!input) {
        ASSERT_EQ(f0->Y(x, y), 0) << x << "," << y;
      }
    }
  EXPECT_EQ(out_planes_.qp[0], 34);
  EXPECT_EQ(out_planes_.mb_type[1], MB_I_16x16);
  int slices = 0;
  ExpectDecodesToRecon(&slices);
  EXPECT_EQ(slices, 1);
}

TEST_F(TrcSliceHarness, ASliceOverrunningItsWriterFails) {
  std::vector<uint8_t> small(64);
  std::unique_ptr<hvqCEncBitstream> bs(hvqCEncBitstream::Create(small.data(), 64, nullptr));
  ASSERT_EQ(worker_->SetBitstream(bs.get()), 0u);
  for (int n = 0; n < kImbw * kImbh; ++n) SetInputMb(n, MB_I_4x4, 4);
  BeginPicture(true);
  const hvq::Result r = worker_->TranscodeSlice(0, kImbw * kImbh);
  EXPECT_EQ(hvq::KindOf(r), 0xFF80u);
}

TEST_F(TrcSliceHarness, RefusesMissingPicturesAndLists) {
  EXPECT_EQ(hvq::KindOf(worker_->SetReconPicture(nullptr)), 0xFFBFu);
  Frame bare(kCw, kCh);
  bare.pic->side_info = nullptr;
  EXPECT_EQ(hvq::KindOf(worker_->SetReconPicture(bare.pic.get())), 0xFFBFu);
  EXPECT_EQ(hvq::KindOf(worker_->SetRegionList(nullptr)), 0xFFBFu);
  hvqCYuvPicture* none[1] = {nullptr};
  EXPECT_EQ(hvq::KindOf(worker_->SetRefList(none, 1)), 0xFFBFu);
  EXPECT_EQ(hvq::KindOf(worker_->SetRefList(nullptr, 1)), 0xFFBFu);
  EXPECT_EQ(hvq::KindOf(worker_->SetBitstream(nullptr)), 0xFFBFu);
  EXPECT_EQ(hvq::KindOf(worker_->SetParamSets(nullptr, &pps_)), 0xFF7Fu);
  hvqTrcCanvasLayout bad = layout_;
  bad.right += 1;
  EXPECT_EQ(hvq::KindOf(worker_->SetCanvas(bad)), 0xFFBDu);
  // An input slice outside the input picture.
  BeginPicture(true);
  EXPECT_TRUE(hvq::Failed(worker_->TranscodeSlice(4, 4)));
}

// A tall input: one job covers many rows, each with its left and right margins.
TEST(TrcSliceTall, AJobOverManyRowsCodesEveryCanvasMacroblock) {
  constexpr int kW = 48, kH = 16 * 44, kInRows = 40;
  hvqCTrcGeometry geo;
  bool changed = false;
  ASSERT_EQ(geo.SetOutputSize(kW, kH, 3, &changed), 0u);
  ASSERT_EQ(geo.SetPlacement(16, 32, 0, 0), 0u);
  ASSERT_EQ(geo.UpdateMargins(1, kInRows), 0u);
  const hvqTrcCanvasLayout layout = geo.Layout();
  std::vector<uint8_t> raw(1u << 20);
  std::unique_ptr<hvqCEncBitstream> bs(hvqCEncBitstream::Create(raw.data(), static_cast<int>(raw.size()), nullptr));
  hvqCNalHdrWriter nal;
  hvqCSpsWriter sps;
  hvqCPpsWriter pps;
  ASSERT_EQ(geo.WriteParameterSets(bs.get(), &nal, &sps, &pps), 0u);
  hvqMbInfoPlanes in;
  ASSERT_EQ(in.Allocate(kInRows, true), 0u);
  for (int n = 0; n < kInRows; ++n) {
    in.mb_type[n] = MB_I_16x16;
    in.qp[n] = 30;
  }
  hvqEncMbPlanes out;
  ASSERT_EQ(out.Allocate(layout.width_mbs * layout.height_mbs, true), 0u);
  hvq::Result r = 1;
  std::unique_ptr<hvqCTrcScSliceData> w(hvqCTrcScSliceData::Create(&in, nullptr, 0, 1, nullptr, &r));
  ASSERT_EQ(r, 0u);
  hvqCTrcRegionList regions;
  Frame input(16, 16 * kInRows), recon(kW, kH);
  Texture(&input, 3);
  ASSERT_EQ(regions.BuildMbStatusMap(recon.side.status_map(), layout), 0u);
  hvqTrcEncParams params{};
  ASSERT_EQ(w->SetCanvas(layout), 0u);
  ASSERT_EQ(w->SetBitstream(bs.get()), 0u);
  ASSERT_EQ(w->SetParamSets(&sps, &pps), 0u);
  ASSERT_EQ(w->SetEncodeParams(params), 0u);
  ASSERT_EQ(w->SetOutputPlanes(&out), 0u);
  ASSERT_EQ(w->SetRegionList(&regions), 0u);
  ASSERT_EQ(w->SetReconPicture(recon.pic.get()), 0u);
  ASSERT_EQ(w->SetRefList(nullptr, 0), 0u);
  w->SetInputPicture(input.pic.get());
  hvqCSliceNalHeader ih;
  ih.slice_type = 7;
  ih.slice_qp = 30;
  hvqTrcPictureHeader ph{};
  ph.idr = 1;
  ph.disable_deblocking_filter_idc = 1;
  w->SetSliceHeaderFields(ih, ph);
  out.ClearSliceIds();
  ASSERT_EQ(w->TranscodeSlice(0, kInRows), 0u);
  for (int mb = 0; mb < layout.width_mbs * layout.height_mbs; ++mb) ASSERT_NE(out.slice_id[mb], 0) << mb;
  std::vector<uint8_t> packed;
  ASSERT_EQ(AppendAnnexB(*bs, &packed), 0u);
  hvqCDecodeCore core;
  const auto aus = SplitAccessUnits(packed);
  ASSERT_EQ(aus.size(), 1u);
  ASSERT_EQ(DecodeAu(&core, aus[0]), 0u);
  EXPECT_EQ(OutputFrame(core), recon.I420());
}

// Decoding side: the static flag of every decoded macroblock.
TEST(TrcSliceStatic, FlagsFollowTextAndSkipsOverStaticContent) {
  constexpr int kW = 64, kH = 32, kMbw = 4, kMbh = 2, kN = kMbw * kMbh;
  hvqMbInfoPlanes planes;
  ASSERT_EQ(planes.Allocate(kN, false), 0u);
  hvq::Result r = 1;
  std::unique_ptr<hvqCTrcScSliceData> w(hvqCTrcScSliceData::Create(&planes, nullptr, 0, 1, nullptr, &r));
  ASSERT_EQ(r, 0u);
  std::vector<uint8_t> t8(kN), coded_bytes(kN * 2);
  std::vector<int32_t> slice(kN);
  std::vector<const void*> refpic(kN * 4);
  std::vector<uint16_t> coded(kN);
  hvqDecPictureState st;
  st.planes = &planes;
  st.t8x8 = t8.data();
  st.mb_slice = slice.data();
  st.ref_pic = refpic.data();
  st.coded = coded.data();
  st.mb_width = kMbw;
  st.mb_height = kMbh;
  st.mb_count = kN;
  ASSERT_EQ(w->SetPictureSize(st), 0u);
  Frame cur(kW, kH), ref(kW, kH);
  std::vector<uint32_t> cur_map(kN, 7), ref_map(kN, 0);
  hvqScPictureInfo cur_info{}, ref_info{};
  cur_info.mb_info = reinterpret_cast<uint8_t*>(cur_map.data());
  ref_info.mb_info = reinterpret_cast<uint8_t*>(ref_map.data());
  cur.pic->sc_info = &cur_info;
  ref.pic->sc_info = &ref_info;
  ASSERT_EQ(w->SetTargetPicture(cur.pic.get()), 0u);
  hvqCYuvPicture* list[1] = {ref.pic.get()};
  ASSERT_EQ(w->SetReferences(list, 1), 0u);
  ref_map[1] = ref_map[2] = ref_map[5] = ref_map[6] = 1;
  struct Case {
    int mb;
    uint8_t kind;
    hvqMv mv;
    int hint;
    uint32_t want;
  } cases[] = {
      {0, MB_TEXT, {0, 0}, 2, 1},        // text
      {1, MB_P_SKIP, {0, 0}, 2, 1},      // over a static macroblock
      {0, MB_P_SKIP, {64, 0}, 2, 1},     // exactly onto macroblock 1, static
      {0, MB_P_SKIP, {32, 0}, 2, 0},     // half way: touches 0, which is not
      {1, MB_P_SKIP, {16, 16}, 2, 1},    // touches 1, 2, 5, 6: all static
      {1, MB_P_SKIP, {16, 16}, 1, 1},    // copied from the same place
      {0, MB_P_SKIP, {64, 0}, 1, 0},     // copied: 0 is not static
      {3, MB_P_SKIP, {64, 0}, 2, 0},     // beyond the picture
      {2, MB_P_16x16, {0, 0}, 2, 0},     // a coded inter macroblock
      {2, MB_I_16x16, {0, 0}, 2, 0},     // intra
      {1, MB_P_SKIP, {0, 0}, 0, 0},      // no hint
  };
  for (const Case& c : cases) {
    planes.mb_type[c.mb] = c.kind;
    planes.chroma_mode[c.mb] = 3;
    for (int k = 0; k < 16; ++k) planes.mv[c.mb][k] = c.mv;
    for (int q = 0; q < 4; ++q) planes.ref_idx[c.mb][q] = IsIntraMb(c.kind) ? -1 : 0;
    w->SetStaticHint(c.hint);
    cur_map[c.mb] = 9;
    w->NextMb(c.mb);
    w->EndMb(c.mb);
    EXPECT_EQ(cur_map[c.mb], c.want) << "mb " << c.mb << " kind " << int{c.kind} << " hint " << c.hint;
    EXPECT_EQ(w->input_chroma_modes()[c.mb], IsIntraMb(c.kind) && c.kind != MB_TEXT ? 3 : 0);
  }
  // A picture without a screen-content record keeps no flags and decodes on.
  Frame plain(kW, kH);
  ASSERT_EQ(w->SetTargetPicture(plain.pic.get()), 0u);
  EXPECT_EQ(w->static_map(), nullptr);
  w->NextMb(0);
  w->EndMb(0);
}

}  // namespace
}  // namespace codec_test
