// The encoder core's frame loop through its own interface: source pictures from the core,
// stamped and encoded, the slice bitstreams packed as the session packs them and decoded by
// ffmpeg, which must give exactly the reconstruction the core hands out (option 0x800003);
// the frame rules (refusals, capacity, skip pictures, the slice and thread block).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/encoder/enc_slice.h"
#include "codec/encoder/encoder_core.h"
#include "codec/tests/ffmpeg_compare.h"
#include "tools/testing/files.h"

namespace {

using namespace ns_avc;

struct CoreCase {
  int profile = 100;
  int cabac = 0;
  int slices = 1;
  int w = 176, h = 144;
  int frames = 6;
  int limit = 0;     // slice_bytes
  int qp = 28;
  int threads = 0;   // thread_num (0: as many as slices)
  int noise = 24;    // amplitude of the noise over the moving gradient
};

hvqEncLayerConfig MakeConfig(const CoreCase& c) {
  hvqEncLayerConfig cfg{};
  cfg.profile_idc = c.profile;
  cfg.level_idc = 40;
  cfg.coded_width = cfg.width = cfg.src_width = c.w;
  cfg.coded_height = cfg.height = cfg.src_height = c.h;
  cfg.num_ref_frames = 1;
  cfg.cavlc = c.cabac ? 0 : 1;
  cfg.transform = c.profile == 100 ? 2 : 1;
  cfg.md_level = cfg.me_level = 3;
  cfg.mv_range = 32;
  cfg.fixqp = c.qp;
  cfg.temporal_layers = 1;
  cfg.ltr_count_minus1 = -1;
  cfg.slices.slice_num = c.slices;
  cfg.slices.thread_num = c.threads > 0 ? c.threads : c.slices;
  cfg.slices.slice_mode = c.limit > 0 ? 2 : 1;
  cfg.slices.max_slice_bytes = c.limit;
  return cfg;
}

// A gradient that pans by (2, 1) per frame under seeded noise.
void Fill(hvqCYuvPicture* p, int w, int h, int frame, int noise) {
  std::mt19937 g(static_cast<unsigned>(11 + frame));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int v = ((x + 2 * frame) * 3 + (y + frame) * 2) / 2 + (noise > 0 ? static_cast<int>(g() % noise) : 0);
      p->y()[y * p->luma_stride() + x] = static_cast<uint8_t>(v);
    }
  }
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      p->u()[y * p->chroma_stride() + x] = static_cast<uint8_t>(100 + (x + frame) % 40);
      p->v()[y * p->chroma_stride() + x] = static_cast<uint8_t>(150 - (y + x) % 30);
    }
  }
}

class CoreRun {
 public:
  explicit CoreRun(const CoreCase& c) : c_(c), cfg_(MakeConfig(c)) {
    hvq::Result r = 1;
    core_.reset(hvqCEncoderCore::Create(0, &r));
    EXPECT_EQ(r, 0u);
    recon_.resize(size_t(c.w) * c.h * 3 / 2);
    record_ = {};
    record_.plane[0] = recon_.data();
    record_.plane[1] = recon_.data() + c.w * c.h;
    record_.plane[2] = record_.plane[1] + c.w * c.h / 4;
    record_.width = record_.regionWidth = c.w;
    record_.height = record_.regionHeight = c.h;
    record_.stride[0] = c.w;
    record_.stride[1] = record_.stride[2] = c.w / 2;
    record_.format = I420;
  }

  hvqCEncoderCore& core() { return *core_; }
  hvqEncLayerConfig& config() { return cfg_; }
  bool Init() { return core_ != nullptr && core_->Init(&cfg_) == 0u; }
  void WantRecon(bool on) { EXPECT_EQ(core_->SetOption(kEncOptReconOutput, on ? &record_ : nullptr, nullptr), 0u); }

  // One frame; packs the output and keeps the reconstruction on success.
  hvq::Result Frame(int type, int tid = 0, int capacity = 1 << 24, int marking = 0) {
    EXPECT_EQ(core_->SetLayerConfig(&cfg_), 0u);
    hvqCYuvPicture* src = nullptr;
    hvq::Result r = core_->GetSourcePicture(&src);
    if (hvq::Failed(r)) return r;
    Fill(src, c_.w, c_.h, frame_, c_.noise);
    src->frame_id = static_cast<uint16_t>(frame_);
    src->layer_tag = 0;
    src->temporal_id = static_cast<uint8_t>(tid);
    src->frame_type = static_cast<uint8_t>(type);
    src->marking_kind = static_cast<uint8_t>(marking);
    hvqCEncBitstream* out[8] = {};
    hvqEncCoreResult result;
    result.capacity = capacity;
    r = core_->EncodeFrame(src, out, &result);
    ++frame_;
    last_ = result;
    if (hvq::Failed(r)) {
      EXPECT_EQ(result.bitstream_count, 0);
      EXPECT_EQ(core_->DropSourcePicture(1), 0u);
      return r;
    }
    for (int i = 0; i < result.bitstream_count; ++i) {
      EXPECT_NE(out[i], nullptr);
      uint8_t* begin = nullptr;
      int cap = 0;
      out[i]->GetBuffer(&begin, &cap);
      std::vector<uint8_t> packed(size_t(cap) * 3 / 2 + 64);
      int size = 0;
      EXPECT_EQ(PackNalUnits(nullptr, out[i]->bit_positions(), static_cast<int>(out[i]->bit_position_count()),
                             packed.data(), static_cast<int>(packed.size()), begin, &size),
                0u);
      stream_.insert(stream_.end(), packed.begin(), packed.begin() + size);
    }
    if (result.bitstream_count > 0) recons_.insert(recons_.end(), recon_.begin(), recon_.end());
    EXPECT_EQ(core_->RecycleSourcePicture(1), 0u);
    return 0;
  }

  const std::vector<uint8_t>& stream() const { return stream_; }
  const std::vector<uint8_t>& recons() const { return recons_; }
  const hvqEncCoreResult& last() const { return last_; }
  const std::vector<uint8_t>& recon() const { return recon_; }

 private:
  CoreCase c_;
  hvqEncLayerConfig cfg_;
  std::unique_ptr<hvqCEncoderCore> core_;
  std::vector<uint8_t> recon_;
  hvqPictureRecord record_;
  std::vector<uint8_t> stream_, recons_;
  hvqEncCoreResult last_;
  int frame_ = 0;
};

bool DecodesToRecon(const CoreRun& run, const std::string& name) {
  const std::string path = tqn::test::tmp_path(name);
  if (!tqn::test::write_file(path, run.stream())) return false;
  std::vector<uint8_t> frames;
  if (!codec_test::FfmpegFrames(FFMPEG, path, &frames)) return false;
  EXPECT_EQ(frames.size(), run.recons().size());
  return frames == run.recons();
}

// A first part of the matrix: an IDR then P pictures per case.
TEST(EncCoreLoop, FfmpegDecodesTheReconstruction) {
  const CoreCase cases[] = {
      {66, 0, 1},
      {77, 0, 4},
      {77, 1, 4},
      {100, 0, 8},
      {100, 1, 8},
      {100, 1, 1, 176, 144, 6, 600},
      {100, 0, 4, 176, 144, 6, 500},
      {100, 1, 4, 16, 16, 4},
      {66, 0, 1, 32, 16, 4},
      {100, 1, 4, 176, 144, 4, 0, 0, 0, 64},  // QP 0 on noise
  };
  for (const CoreCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "profile " << c.profile << " cabac " << c.cabac << " slices "
                                      << c.slices << " size " << c.w << "x" << c.h << " limit " << c.limit
                                      << " qp " << c.qp);
    CoreRun run(c);
    ASSERT_TRUE(run.Init());
    run.WantRecon(true);
    for (int f = 0; f < c.frames; ++f) ASSERT_EQ(run.Frame(f == 0 ? 2 : 0), 0u) << "frame " << f;
    EXPECT_TRUE(DecodesToRecon(run, "core.264"));
  }
}

// The same slice count on one worker or eight gives the same bytes.
TEST(EncCoreLoop, ThreadCountDoesNotChangeTheBytes) {
  std::vector<uint8_t> streams[2];
  for (int k = 0; k < 2; ++k) {
    CoreCase c{100, 1, 8};
    c.threads = k == 0 ? 1 : 8;
    CoreRun run(c);
    ASSERT_TRUE(run.Init());
    for (int f = 0; f < 4; ++f) ASSERT_EQ(run.Frame(f == 0 ? 2 : 0), 0u);
    streams[k] = run.stream();
  }
  EXPECT_FALSE(streams[0].empty());
  EXPECT_TRUE(streams[0] == streams[1]);
}

TEST(EncCoreLoop, Refusals) {
  hvq::Result r = 0;
  EXPECT_EQ(hvqCEncoderCore::Create(1, &r), nullptr);
  EXPECT_EQ(hvq::MagnitudeOf(r), 256u);  // screen-content core not present

  // Sizes that validation may have let through are refused before anything is sized.
  for (auto [w, h] : {std::pair{0, 16}, {-16, 16}, {24, 16}, {16, 8200}, {8208, 16}, {8192, 8192}}) {
    CoreRun run(CoreCase{});
    run.config().coded_width = w;
    run.config().coded_height = h;
    EXPECT_EQ(hvq::MagnitudeOf(run.core().Init(&run.config())), static_cast<uint32_t>(hvq::kSize)) << w << "x" << h;
    hvqCYuvPicture* p = nullptr;
    EXPECT_EQ(hvq::MagnitudeOf(run.core().GetSourcePicture(&p)), static_cast<uint32_t>(hvq::kNotReady));
  }

  CoreRun run(CoreCase{});
  ASSERT_TRUE(run.Init());
  // A P picture before any reference.
  EXPECT_EQ(hvq::MagnitudeOf(run.Frame(0)), 13u);
  // Frame type 1.
  EXPECT_EQ(hvq::MagnitudeOf(run.Frame(1)), 1u);
  EXPECT_EQ(run.Frame(2), 0u);
  EXPECT_EQ(run.core().frame_num(), 1);
  // Beyond the caller's capacity: nothing advances, the next frame carries the same frame_num.
  EXPECT_EQ(hvq::MagnitudeOf(run.Frame(0, 0, 16)), 128u);
  EXPECT_EQ(run.core().frame_num(), 1);
  EXPECT_EQ(run.core().poc(), 1);
  EXPECT_EQ(run.Frame(0), 0u);
  EXPECT_EQ(run.core().frame_num(), 2);
  EXPECT_EQ(run.core().poc(), 2);
  // A marking byte of 4 above the base layer: success, nothing coded, nothing advances.
  EXPECT_EQ(run.Frame(0, 1, 1 << 24, 4), 0u);
  EXPECT_EQ(run.last().bitstream_count, 0);
  EXPECT_EQ(run.core().poc(), 2);
}

TEST(EncCoreLoop, SkipPictureWithoutQualityTouchesNothing) {
  CoreCase c;
  c.frames = 3;
  CoreRun run(c);
  ASSERT_TRUE(run.Init());
  run.WantRecon(true);
  ASSERT_EQ(run.Frame(2), 0u);
  const std::vector<uint8_t> first = run.recon();
  run.WantRecon(false);
  ASSERT_EQ(run.Frame(4), 0u);
  EXPECT_EQ(run.core().frame_num(), 1);  // non-reference
  EXPECT_EQ(run.core().poc(), 2);
  EXPECT_TRUE(run.recon() == first);
  // With a reconstruction request the skip picture's reconstruction is its reference's.
  run.WantRecon(true);
  ASSERT_EQ(run.Frame(4), 0u);
  EXPECT_TRUE(run.recon() == first);
  EXPECT_EQ(run.core().frame_num(), 1);
}

TEST(EncCoreLoop, SliceCountChangesAndOptions) {
  CoreCase c;
  c.slices = 2;
  CoreRun run(c);
  ASSERT_TRUE(run.Init());
  EXPECT_EQ(run.core().created_slices(), 2);
  ASSERT_EQ(run.Frame(2), 0u);
  run.config().slices.slice_num = 4;
  run.config().slices.thread_num = 4;
  ASSERT_EQ(run.Frame(0), 0u);
  EXPECT_EQ(run.core().created_slices(), 4);
  EXPECT_GE(run.core().pool_threads(), 4);
  EXPECT_EQ(run.last().bitstream_count, 4);
  uint8_t count = 0;
  EXPECT_EQ(run.core().SetOption(kEncOptSliceCount, &count, nullptr), 0u);
  EXPECT_EQ(count, 4);
  run.config().slices.slice_num = 1;
  ASSERT_EQ(run.Frame(0), 0u);
  EXPECT_EQ(run.core().created_slices(), 4);  // kept
  EXPECT_EQ(run.last().bitstream_count, 1);
  // The frame report of the last frame (a P picture, frame id 2, base layer).
  uint8_t report[20];
  std::memset(report, 0xee, sizeof(report));
  EXPECT_EQ(run.core().SetOption(kEncOptFrameReport, report, nullptr), 0u);
  EXPECT_EQ(report[0] | report[1] << 8, 2);
  EXPECT_EQ(report[3], 0);
  EXPECT_EQ(report[4], 0);
  EXPECT_EQ(report[5], 1);
  EXPECT_EQ(report[8], 0);
  EXPECT_EQ(report[16], 0);
  int32_t statics = -1;
  EXPECT_EQ(run.core().SetOption(kEncOptStaticMbs, &statics, nullptr), 0u);
  EXPECT_GE(statics, 0);
  EXPECT_LE(statics, 99);
  // Unknown ids and null records are no-ops.
  EXPECT_EQ(run.core().SetOption(0x800099, &statics, nullptr), 0u);
  EXPECT_EQ(run.core().SetOption(kEncOptFrameReport, nullptr, nullptr), 0u);
}

// Four slices over 17 rows move by one row with frame_num's parity.
TEST(EncCoreLoop, SliceRowsMoveWithFrameNum) {
  CoreCase c;
  c.w = 32;
  c.h = 17 * 16;
  c.slices = 4;
  c.noise = 0;
  CoreRun run(c);
  ASSERT_TRUE(run.Init());
  const std::vector<std::pair<unsigned, unsigned>> even = {{0, 3}, {4, 7}, {8, 11}, {12, 16}};
  const std::vector<std::pair<unsigned, unsigned>> odd = {{0, 4}, {5, 8}, {9, 12}, {13, 16}};
  for (int f = 0; f < 3; ++f) {
    const int fn = run.core().frame_num();
    ASSERT_EQ(run.Frame(f == 0 ? 2 : 0), 0u);
    const auto& rows = fn % 2 == 0 ? even : odd;
    const auto& parts = run.core().partition().entries();
    ASSERT_GE(parts.size(), 4u);
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(parts[s].first, rows[s].first * 2) << "frame_num " << fn << " slice " << s;
      EXPECT_EQ(parts[s].second, rows[s].second * 2 + 1) << "frame_num " << fn << " slice " << s;
    }
  }
}

}  // namespace
