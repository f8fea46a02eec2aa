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
#include "codec/encoder/sc_encoder_core.h"
#include "codec/tests/annexb.h"
#include "codec/tests/ffmpeg_compare.h"
#include "codec/tests/encoder_fixture.h"
#include "codec/tests/ffmpeg_trace.h"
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
  cfg.sequence_start = 1;  // I pictures measured against themselves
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
    record_ = codec_test::I420RecordOver(recon_.data(), c.w, c.h);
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
      EXPECT_EQ(codec_test::AppendAnnexB(*out[i], &stream_), 0u);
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

// Layer configurations derived by the front end (usages 0 to 3, fixed QP and rate control,
// adaptive quantisation and background detection as the usage derives them) through the core.
TEST(EncCoreLoop, DerivedConfigurationsDecodeToTheReconstruction) {
  struct Row {
    uint32_t usage;
    int fixqp;  // -1: rate control
    int aq, bgd;
  } rows[] = {{0, 24, -1, -1}, {1, 30, -1, -1}, {2, 24, -1, -1}, {3, 20, -1, -1}, {0, -1, -1, -1},
              {0, 26, 1, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "usage " << row.usage << " fixqp " << row.fixqp);
    hvq::Result r = 1;
    std::unique_ptr<hvqCEncodeConfig> derive(hvqCEncodeConfig::Create(nullptr, row.usage, &r));
    ASSERT_NE(derive, nullptr);
    codec_test::EncParams params;
    codec_test::ValidParams(&params, row.usage, 176, 144);
    params.l[0].fixqp = row.fixqp;
    if (row.fixqp < 0) params.l[0].bitrate = 300000;
    ASSERT_EQ(derive->SetParam(1, params.get()), 0u);
    codec_test::TestPicture pic(176, 144);
    ASSERT_EQ(derive->TakePicture(pic.get()), 0u);
    ASSERT_EQ(derive->Reconfigure(), 0u);
    CoreRun run(CoreCase{});
    run.config() = derive->layer_[0];
    run.config().sequence_start = 1;
    if (row.aq >= 0) run.config().aq = row.aq;
    if (row.bgd >= 0) run.config().bgd = row.bgd;
    if (row.fixqp < 0) {
      EXPECT_NE(run.config().rc_mode, 0);
    }
    ASSERT_EQ(run.core().Init(&run.config()), 0u);
    run.WantRecon(true);
    for (int f = 0; f < 8; ++f) ASSERT_EQ(run.Frame(f == 0 ? 2 : 0), 0u) << "frame " << f;
    EXPECT_TRUE(DecodesToRecon(run, "derived.264"));
  }
}

// Temporal layers and long-term references through the reference lists: what the core marks
// and lists, a decoder follows.
TEST(EncCoreLoop, ReferenceStructuresDecodeToTheReconstruction) {
  struct Row {
    int layers, refs, ltr;
  } rows[] = {{3, 2, 0}, {2, 2, 0}, {1, 3, 1}, {3, 4, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "layers " << row.layers << " refs " << row.refs << " ltr " << row.ltr);
    CoreCase c;
    c.w = 64;
    c.h = 64;
    c.cabac = 1;
    CoreRun run(c);
    run.config().temporal_layers = row.layers;
    run.config().num_ref_frames = row.refs;
    if (row.ltr) {
      run.config().ltr_enabled = 1;
      run.config().ltr_count_minus1 = 0;
      run.config().ltr_interval = 4;
    }
    ASSERT_TRUE(run.Init());
    run.WantRecon(true);
    const int pattern3[] = {0, 2, 1, 2}, pattern2[] = {0, 1};
    for (int f = 0; f < 12; ++f) {
      const int tid = row.layers == 3 ? pattern3[f % 4] : row.layers == 2 ? pattern2[f % 2] : 0;
      ASSERT_EQ(run.Frame(f == 0 ? 2 : 0, f == 0 ? 0 : tid), 0u) << "frame " << f;
    }
    EXPECT_TRUE(DecodesToRecon(run, "refs.264"));
  }
}

// Fixed QP 0 on full-range noise either fits its slice parts or fails cleanly.
TEST(EncCoreLoop, QpZeroOnNoiseFitsOrFailsCleanly) {
  CoreCase c{100, 0, 8};
  c.qp = 0;
  c.noise = 256;
  CoreRun run(c);
  ASSERT_TRUE(run.Init());
  for (int f = 0; f < 3; ++f) {
    const hvq::Result r = run.Frame(f == 0 ? 2 : 0);
    if (hvq::Failed(r)) {
      EXPECT_EQ(hvq::MagnitudeOf(r), 128u);
      break;
    }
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
  hvq::Result r = 1;
  // Flag 1 makes the screen-content core.
  std::unique_ptr<hvqCEncoderCore> sc(hvqCEncoderCore::Create(1, &r));
  EXPECT_EQ(r, 0u);
  EXPECT_NE(dynamic_cast<hvqCScEncoderCore*>(sc.get()), nullptr);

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
  run.WantRecon(true);
  // Outside a sequence start an I picture is measured against the previous source picture.
  run.config().sequence_start = 0;
  EXPECT_EQ(hvq::MagnitudeOf(run.Frame(2)), 13u);
  run.config().sequence_start = 1;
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
  // The frames dropped on the way leave a stream a decoder follows to the reconstruction.
  ASSERT_EQ(run.Frame(0), 0u);
  EXPECT_TRUE(DecodesToRecon(run, "dropped.264"));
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

// Slice parts follow the rows Split made: nine rows asked in eight slices give fewer, taller
// slices, each with room for its own macroblocks.
TEST(EncCoreLoop, SliceBufferPartsFollowTheRows) {
  CoreCase c{100, 0, 8};
  CoreRun run(c);
  ASSERT_TRUE(run.Init());
  ASSERT_EQ(run.Frame(2), 0u);
  const auto& parts = run.core().partition().entries();
  const int made = run.core().slice_summary().count;
  ASSERT_LT(made, 8);
  int total = 0;
  for (int s = 0; s < made; ++s) {
    const int mbs = static_cast<int>(parts[s].second - parts[s].first + 1);
    EXPECT_GE(run.core().slice_part_bytes(s), 512 * mbs) << s;
    total += mbs;
  }
  EXPECT_EQ(total, 99);
  for (int s = made; s < 8; ++s) EXPECT_EQ(run.core().slice_part_bytes(s), 0) << s;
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

// A slice header as ffmpeg's trace_headers shows it.
struct TracedSlice {
  int nal_ref_idc = -1, nal_unit_type = -1, first_mb = -1, frame_num = -1, idr_pic_id = -1, poc = -1;
  int qp_delta = 0;
};

std::vector<TracedSlice> TraceSlices(const std::vector<codec_test::Section>& sections) {
  std::vector<TracedSlice> out;
  int ref = -1, type = -1;
  for (const auto& sec : sections) {
    for (const auto& f : sec.fields) {
      if (f.name == "nal_ref_idc") ref = static_cast<int>(f.value);
      if (f.name == "nal_unit_type") type = static_cast<int>(f.value);
      if (f.name == "first_mb_in_slice" && (type == 1 || type == 5)) {
        out.push_back({});
        out.back().nal_ref_idc = ref;
        out.back().nal_unit_type = type;
        out.back().first_mb = static_cast<int>(f.value);
      }
      if (out.empty()) continue;
      if (f.name == "frame_num") out.back().frame_num = static_cast<int>(f.value);
      if (f.name == "idr_pic_id") out.back().idr_pic_id = static_cast<int>(f.value);
      if (f.name == "pic_order_cnt_lsb") out.back().poc = static_cast<int>(f.value);
      if (f.name == "slice_qp_delta") out.back().qp_delta = static_cast<int>(f.value);
    }
  }
  return out;
}

// Headers of a three-layer sequence with two IDR pictures, the second after option 0x800002,
// and a third after it; then frame_num's wrap from a preset counter.
TEST(EncCoreLoop, HeadersThroughTraceHeaders) {
  CoreCase c;
  c.w = 64;
  c.h = 80;  // five rows: two slices at either parity
  c.slices = 2;
  CoreRun run(c);
  run.config().temporal_layers = 3;
  run.config().num_ref_frames = 2;
  run.config().rt_tools = 1;
  ASSERT_TRUE(run.Init());
  struct Step {
    int type, tid;
  } steps[] = {{2, 0}, {0, 2}, {0, 1}, {0, 2}, {0, 0}, {2, 0}, {0, 2}, {2, 0}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    if (i == 5) {
      int32_t zero = 0;
      EXPECT_EQ(run.core().SetOption(kEncOptIdrPicId, &zero, nullptr), 0u);
    }
    ASSERT_EQ(run.Frame(steps[i].type, steps[i].tid), 0u) << i;
    EXPECT_EQ(run.last().bitstream_count, 2);
    EXPECT_EQ(run.last().nal_count, 2);
  }
  const std::string path = tqn::test::tmp_path("layers.264");
  ASSERT_TRUE(tqn::test::write_file(path, run.stream()));
  const auto sections = codec_test::Trace(FFMPEG, path);
  // An IDR access unit: own SEI, SPS, PPS, then its slices.
  const std::vector<int> types = codec_test::TraceNalTypes(sections);
  ASSERT_GE(types.size(), 5u);
  EXPECT_EQ((std::vector<int>(types.begin(), types.begin() + 5)), (std::vector<int>{6, 7, 8, 5, 5}));
  const std::vector<TracedSlice> slices = TraceSlices(sections);
  ASSERT_EQ(slices.size(), 2 * std::size(steps));
  const int want_ref[] = {3, 0, 2, 0, 3, 3, 0, 3};
  const int want_frame_num[] = {0, 1, 1, 2, 2, 0, 1, 0};
  const int want_poc[] = {0, 1, 2, 3, 4, 0, 1, 0};
  const int want_idr[] = {2, -1, -1, -1, -1, 0, -1, 2};
  for (size_t i = 0; i < std::size(steps); ++i) {
    for (int s = 0; s < 2; ++s) {
      const TracedSlice& t = slices[2 * i + s];
      SCOPED_TRACE(::testing::Message() << "picture " << i << " slice " << s);
      EXPECT_EQ(t.nal_unit_type, steps[i].type == 2 ? 5 : 1);
      EXPECT_EQ(t.nal_ref_idc, want_ref[i]);
      EXPECT_EQ(t.frame_num, want_frame_num[i]);
      EXPECT_EQ(t.poc, want_poc[i]);
      if (want_idr[i] >= 0) {
        EXPECT_EQ(t.idr_pic_id, want_idr[i]);
      }
    }
  }

  // frame_num and the picture-order counter wrap after 65535 (the preset leaves a frame_num gap
  // a decoder would conceal, so only the headers are read here).
  CoreCase one = c;
  one.slices = 1;
  CoreRun wrap(one);
  ASSERT_TRUE(wrap.Init());
  wrap.WantRecon(true);
  ASSERT_EQ(wrap.Frame(2), 0u);
  wrap.core().PresetCounters(65535, 65535);
  ASSERT_EQ(wrap.Frame(0), 0u);
  ASSERT_EQ(wrap.Frame(0), 0u);
  EXPECT_EQ(wrap.core().frame_num(), 1);
  const std::string wrap_path = tqn::test::tmp_path("wrap.264");
  ASSERT_TRUE(tqn::test::write_file(wrap_path, wrap.stream()));
  const std::vector<TracedSlice> w = TraceSlices(codec_test::Trace(FFMPEG, wrap_path));
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[1].frame_num, 65535);
  EXPECT_EQ(w[1].poc, 65535);
  EXPECT_EQ(w[2].frame_num, 0);
  EXPECT_EQ(w[2].poc, 0);
}

// A transcoding hint given with option 0x800001: its class sets the layer's levels, and fixed-QP
// rate control follows the decoded source picture's QP. The lists read its source-picture record
// (a valid decoded source picture: nal_ref_idc 0). The stream still decodes to the
// reconstruction.
TEST(EncCoreLoop, TranscodingHintReachesLevelsListsAndQp) {
  struct Case {
    int consumed, want_level;
  } cases[] = {{0, 1}, {1, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.consumed);
    CoreCase c;
    c.w = 64;
    c.h = 48;
    c.qp = 28;
    std::unique_ptr<hvqCTrcVidHelper> src(hvqCTrcVidHelper::Create(nullptr, nullptr, 0));
    std::unique_ptr<hvqCTrcVidHelper> dst(hvqCTrcVidHelper::Create(nullptr, nullptr, 1));
    ASSERT_EQ(src->SetType(1), 0u);
    ASSERT_EQ(dst->SetType(1), 0u);
    ASSERT_EQ(src->Reserve(12), 0u);
    ASSERT_EQ(dst->Reserve(12), 0u);
    hvqTrcSourceState* s = src->source();
    s->mb_width = 4;
    s->mb_height = 3;
    s->crop_width = 64;
    s->crop_height = 48;
    s->frame_id = 1;
    s->slice_qp = 40;
    for (int i = 0; i < 12; ++i) s->records[i].qp = 40;
    dst->target()->source = s;
    hvqEncRefHint info;  // the source picture was decoded and shown: nothing to mark
    info.has_decoded = info.decoded_valid = 1;
    hvqTrcHintRecord* hint = dst->CurrentSlot();
    hint->mb_info = &info;
    hint->consumed = k.consumed;

    CoreRun run(c);
    ASSERT_TRUE(run.Init());
    run.WantRecon(true);
    ASSERT_EQ(run.Frame(2), 0u);
    ASSERT_EQ(run.core().SetOption(kEncOptHint, hint, nullptr), 0u);
    ASSERT_EQ(run.Frame(0), 0u);
    EXPECT_EQ(run.config().md_level, k.want_level);
    EXPECT_EQ(run.config().me_level, k.want_level);
    EXPECT_EQ(hint->content_class, k.want_level - 1);
    EXPECT_EQ(dst->target()->mb_width, 4);
    ASSERT_EQ(run.core().SetOption(kEncOptHint, nullptr, nullptr), 0u);
    EXPECT_EQ(run.config().md_level, 3);  // the layer's own levels again
    ASSERT_EQ(run.Frame(0), 0u);
    EXPECT_TRUE(DecodesToRecon(run, "hint.264"));

    const std::string path = tqn::test::tmp_path("hint_trace.264");
    ASSERT_TRUE(tqn::test::write_file(path, run.stream()));
    const std::vector<TracedSlice> t = TraceSlices(codec_test::Trace(FFMPEG, path));
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].nal_ref_idc, 0);
    EXPECT_EQ(t[2].nal_ref_idc, 3);
    EXPECT_EQ(t[1].qp_delta - t[2].qp_delta, 40 - 28);
  }
}

}  // namespace
