// The encoder core's bit-exact matrix: layer configurations derived by the front end for a
// usage, changed by the row, code a generated clip (plasma pan, testsrc2, fade); ffmpeg and the
// decode core must both give exactly the reconstruction the core hands out, frame by frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/tests/enc_core_clip.h"
#include "platform/clock/clock.h"

namespace codec_test {
namespace {

using namespace ns_avc;

constexpr int kKeep = -99;  // keep what the derivation chose

struct Row {
  const char* name;
  uint32_t usage;
  Clip clip;
  int w, h, frames;
  int profile = kKeep, cabac = kKeep;
  int slices = 1, threads = 0, slice_bytes = 0;
  int qp = 24;  // -1: rate control of mode rc_mode
  int rc_mode = kKeep;
  int md = kKeep;
  int t8x8 = kKeep, aq = kKeep, bgd = kKeep;
  int layers = 1, ltr = 0;
  int multi_pps = kKeep;  // rt_tools_b
  int wp = kKeep, bgd_ltr = kKeep;
};

// The row's layer configuration: derived, then the row's changes.
bool Configure(const Row& r, hvqEncLayerConfig* cfg) {
  if (!DeriveLayer(r.usage, r.w, r.h, r.qp, 400000, cfg)) return false;
  auto set = [](int32_t* field, int v) {
    if (v != kKeep) *field = v;
  };
  set(&cfg->profile_idc, r.profile);
  if (r.cabac != kKeep) cfg->cavlc = r.cabac ? 0 : 1;
  if (cfg->profile_idc == 66) cfg->cavlc = 1;
  if (r.t8x8 != kKeep) cfg->transform = r.t8x8 ? 2 : 1;
  if (cfg->profile_idc != 100) cfg->transform = 1;
  set(&cfg->aq, r.aq);
  set(&cfg->bgd, r.bgd);
  set(&cfg->rt_tools_b, r.multi_pps);
  if (r.md != kKeep) cfg->md_level = cfg->me_level = r.md;
  if (r.qp < 0) set(&cfg->rc_mode, r.rc_mode);
  if (r.wp != kKeep) cfg->wp = cfg->wp_copy = r.wp;
  set(&cfg->bgd_ltr, r.bgd_ltr);
  cfg->sequence_start = 1;
  cfg->slices.slice_num = r.slices;
  cfg->slices.thread_num = r.threads > 0 ? r.threads : r.slices;
  cfg->slices.slice_mode = r.slice_bytes > 0 ? 2 : 1;
  cfg->slices.max_slice_bytes = r.slice_bytes;
  cfg->temporal_layers = r.layers;
  if (r.layers > 1) cfg->num_ref_frames = std::max(cfg->num_ref_frames, 2);
  if (r.ltr) {
    cfg->num_ref_frames = std::max(cfg->num_ref_frames, 3);
    cfg->ltr_enabled = 1;
    cfg->ltr_count_minus1 = 0;
    cfg->ltr_interval = r.ltr;
  }
  return true;
}

// The temporal id of frame f in a one-, two- or three-layer pattern.
int TemporalId(int layers, int f) {
  static const int three[] = {0, 2, 1, 2};
  return layers == 3 ? three[f % 4] : layers == 2 ? f % 2 : 0;
}

std::string RowLabel(const Row& r) {
  return std::string(r.name) + "_" + ClipName(r.clip) + "_" + std::to_string(r.w) + "x" + std::to_string(r.h);
}

// Under a byte limit no slice NAL unit (before emulation prevention) passes the limit by more
// than what follows its last restore point (the entropy coder's end, a pending skip run, the
// trailing bits: a few bytes), unless it holds a single macroblock.
void ExpectUnitsWithinTheLimit(const std::vector<uint8_t>& stream, int limit, int mbs) {
  struct Unit {
    size_t size;
    int first_mb;
  };
  std::vector<Unit> units;
  for (const auto& nal : SplitAnnexB(stream)) {
    const int type = nal[0] & 31;
    if (type != 1 && type != 5) continue;
    hvqCDecBitstream bs;
    bs.Init(nal.data() + 1, static_cast<int>(nal.size()) - 1);
    units.push_back({nal.size(), static_cast<int>(bs.ReadUe())});
  }
  int several = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    const int next = i + 1 < units.size() && units[i + 1].first_mb != 0 ? units[i + 1].first_mb : mbs;
    const int count = next - units[i].first_mb;
    several += i + 1 < units.size() && units[i + 1].first_mb != 0 ? 1 : 0;
    if (count > 1) {
      EXPECT_LE(units[i].size, static_cast<size_t>(limit + 8)) << "unit " << i << " of " << count << " macroblocks";
    }
  }
  EXPECT_GT(several, 0);  // the limit did cut slices
}

void PrintTo(const Row& r, std::ostream* os) { *os << RowLabel(r); }

void RunRow(const Row& r) {
  SCOPED_TRACE(RowLabel(r));
  hvqEncLayerConfig cfg;
  ASSERT_TRUE(Configure(r, &cfg));
  const std::vector<uint8_t> clip = MakeClip(r.clip, r.w, r.h, std::min(r.frames, 30));
  ClipCore run(cfg, &clip, r.w, r.h);
  ASSERT_TRUE(run.Init());
  int weighted = 0, captures = 0;
  for (int f = 0; f < r.frames; ++f) {
    ASSERT_EQ(run.Frame(f == 0 ? 2 : 0, f == 0 ? 0 : TemporalId(r.layers, f)), 0u) << "frame " << f;
    if (run.core().weighted_frame()) {
      // The kept weight is what the slice header carries.
      const hvqPredWeightTable& t = run.core().slice_header()->weights;
      EXPECT_EQ(t.luma_weight_l0_flag[0], 1) << "frame " << f;
      EXPECT_NE(t.luma_weight_l0[0], 1 << t.luma_log2_weight_denom) << "frame " << f;
      ++weighted;
    }
    const hvqCLtrBackground* ltr = run.core().ltr_background();
    if (ltr != nullptr && ltr->updated()) ++captures;
  }
  EXPECT_EQ(run.frames_coded(), r.frames);
  // A row that asks for weighting codes the fade with weighted pictures; a row that asks for the
  // long-term background has it capture still tiles (testsrc2's background; the plasma pan moves
  // every tile, so there it only has to stay exact).
  if (r.wp == 1) {
    EXPECT_GT(weighted, 0);
  }
  if (r.bgd_ltr == 1 && r.clip != Clip::kPlasma) {
    EXPECT_GT(captures, 0);
  }
  EXPECT_TRUE(BothDecodersGiveTheReconstruction(run, RowLabel(r)));
  if (r.slice_bytes > 0) ExpectUnitsWithinTheLimit(run.stream(), r.slice_bytes, (cfg.coded_width / 16) * (cfg.coded_height / 16));
}

// Profiles and entropy modes, slices and byte limits, tools, levels, QPs and rate control,
// sizes, usages; every row a dozen frames unless its structure needs more.
const Row kRows[] = {
    // name, usage, clip, w, h, frames, profile, cabac, slices, threads, slice_bytes, qp, rc, md, t8x8, aq, bgd,
    // layers, ltr, multi_pps, wp, bgd_ltr
    {"baseline", 0, Clip::kPlasma, 176, 144, 12, 66, 0},
    {"main_cavlc_4", 1, Clip::kTestSrc2, 176, 144, 12, 77, 0, 4},
    {"main_cabac_8", 2, Clip::kFade, 176, 144, 12, 77, 1, 8},
    {"high_cavlc_8x8", 3, Clip::kPlasma, 176, 144, 12, 100, 0, 4, 0, 0, 24, kKeep, kKeep, 1},
    {"high_cabac_8x8", 0, Clip::kTestSrc2, 176, 144, 12, 100, 1, 1, 0, 0, 24, kKeep, kKeep, 1},
    {"bytes_cavlc", 0, Clip::kPlasma, 176, 144, 12, 100, 0, 1, 0, 600, 20},
    {"bytes_cabac", 0, Clip::kTestSrc2, 176, 144, 12, 100, 1, 4, 0, 600, 20},
    {"threads_1_of_8", 0, Clip::kPlasma, 176, 144, 12, 100, 1, 8, 1},
    // Mode-decision levels 2 to 5 (level 1 needs hints: its own test).
    {"md2", 0, Clip::kPlasma, 176, 144, 12, 100, 1, 1, 0, 0, 26, kKeep, 2},
    {"md3", 1, Clip::kTestSrc2, 176, 144, 12, 100, 0, 1, 0, 0, 26, kKeep, 3},
    {"md4", 2, Clip::kFade, 176, 144, 12, 77, 1, 2, 0, 0, 26, kKeep, 4},
    {"md5", 3, Clip::kPlasma, 176, 144, 12, 100, 1, 4, 0, 0, 26, kKeep, 5, 1},
    {"md5_t30", 0, Clip::kTestSrc2, 176, 144, 12, 100, 0, 1, 0, 0, 30, kKeep, 5, 1},
    // Fixed QPs at the ends of the range, and both rate-control modes.
    {"qp0", 0, Clip::kPlasma, 176, 144, 6, 100, 1, 4, 0, 0, 0},
    {"qp51", 0, Clip::kTestSrc2, 176, 144, 12, 100, 0, 1, 0, 0, 51},
    {"rc1", 0, Clip::kPlasma, 176, 144, 12, 100, 1, 1, 0, 0, -1, 1},
    {"rc2", 1, Clip::kFade, 176, 144, 12, 77, 0, 4, 0, 0, -1, 2},
    // Adaptive quantisation and background detection.
    {"aq_bgd", 0, Clip::kPlasma, 176, 144, 12, 100, 1, 2, 0, 0, 26, kKeep, kKeep, 1, 1, 1},
    {"aq2_bgd_cavlc", 0, Clip::kTestSrc2, 176, 144, 12, 100, 0, 1, 0, 0, -1, 2, kKeep, 0, 2, 1},
    // ... and with the long-term background reference.
    {"aq_bgd_bgdl", 0, Clip::kPlasma, 176, 144, 12, 100, 1, 2, 0, 0, 26, kKeep, kKeep, 1, 1, 1, 1, 0, kKeep, kKeep,
     1},
    {"aq2_bgd_bgdl_cavlc", 1, Clip::kTestSrc2, 176, 144, 12, 77, 0, 1, 0, 0, 26, kKeep, kKeep, kKeep, 2, 1, 1, 0,
     kKeep, kKeep, 1},
    // Weighted prediction on the fade: one PPS and the family, one slice and several.
    {"wp_main_cabac", 1, Clip::kFade, 176, 144, 12, 77, 1, 1, 0, 0, 26, kKeep, kKeep, kKeep, kKeep, kKeep, 1, 0, 0, 1},
    {"wp_high_cavlc_4", 0, Clip::kFade, 176, 144, 12, 100, 0, 4, 0, 0, 26, kKeep, kKeep, 1, kKeep, kKeep, 1, 0, 1, 1},
    {"wp_high_cabac_8_aq", 2, Clip::kFade, 176, 144, 12, 100, 1, 8, 0, 0, -1, 2, 3, 0, 1, 1, 1, 0, 1, 1},
    // Temporal layers and long-term references.
    {"layers2", 0, Clip::kPlasma, 176, 144, 24, 100, 1, 1, 0, 0, 26, kKeep, kKeep, kKeep, kKeep, kKeep, 2},
    {"layers3", 2, Clip::kTestSrc2, 176, 144, 24, 100, 0, 2, 0, 0, 26, kKeep, kKeep, kKeep, kKeep, kKeep, 3},
    {"ltr", 0, Clip::kPlasma, 176, 144, 36, 100, 1, 1, 0, 0, 26, kKeep, kKeep, kKeep, kKeep, kKeep, 1, 8},
    {"ltr_layers3", 0, Clip::kFade, 176, 144, 36, 77, 0, 2, 0, 0, 26, kKeep, kKeep, kKeep, kKeep, kKeep, 3, 6},
    // Several PPSs.
    {"multi_pps", 0, Clip::kPlasma, 176, 144, 12, 100, 1, 2, 0, 0, 26, kKeep, kKeep, 1, kKeep, kKeep, 1, 0, 1},
    {"multi_pps_main", 1, Clip::kTestSrc2, 176, 144, 12, 77, 0, 1, 0, 0, 26, kKeep, kKeep, kKeep, kKeep, kKeep, 1,
     0, 1},
    // Sizes: tiny pictures, a cropped one and full HD (a few frames: each is 8160 macroblocks).
    {"mb1", 0, Clip::kPlasma, 16, 16, 12, 100, 1, 4},
    {"mb2", 0, Clip::kTestSrc2, 32, 16, 12, 66, 0, 1},
    {"wxga", 0, Clip::kTestSrc2, 1366, 768, 3, 100, 1, 8, 0, 0, 28, kKeep, 3},
    {"hd_cavlc", 0, Clip::kPlasma, 1920, 1080, 3, 100, 0, 8, 0, 0, 28, kKeep, 3, 1},
    {"hd_bytes", 1, Clip::kTestSrc2, 1920, 1080, 2, 77, 1, 4, 0, 1200, 30, kKeep, 2},
};

class EncCoreMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(EncCoreMatrix, BothDecodersGiveTheReconstruction) { RunRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, EncCoreMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return RowLabel(i.param); });

// Mode-decision level 1 re-uses the decisions of a hint: x264 codes the clip, the decode core
// records every macroblock (its rescaler's source side), and the transcoding helper's hint
// record reaches the core through option 0x800001 before every frame.
TEST(EncCoreMatrixHints, LevelOneOnTheDecisionsOfAnX264Encoding) {
  struct Case {
    Clip clip;
    int cabac;
  } cases[] = {{Clip::kPlasma, 1}, {Clip::kTestSrc2, 0}};
  const int w = 176, h = 144, frames = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ClipName(c.clip)) + (c.cabac ? " cabac" : " cavlc"));
    const std::vector<uint8_t> clip = MakeClip(c.clip, w, h, frames);
    const std::string yuv = tqn::test::tmp_path("hint_src.yuv"), x264 = tqn::test::tmp_path("hint_src.264");
    ASSERT_TRUE(tqn::test::write_file(yuv, clip));
    ASSERT_EQ(tqn::test::sh(std::string(X264) + " --quiet --bframes 0 --ref 1 --no-8x8dct --no-scenecut --threads 1"
                            " --crf 24 --input-res 176x144 --fps 30 -o " + x264 + " " + yuv + " 2>/dev/null"),
              0);
    const std::vector<AccessUnit> units = SplitAccessUnits(tqn::test::read_bytes(x264));
    ASSERT_EQ(static_cast<int>(units.size()), frames);
    hvqCDecodeCore decoder;
    ASSERT_EQ(decoder.Param(kParamRescaler, 1, nullptr), 0u);
    hvqTrcSourceState* source = nullptr;
    ASSERT_EQ(decoder.Param(kParamRescalerRecord, 0, &source), 0u);
    ASSERT_NE(source, nullptr);
    std::unique_ptr<hvqCTrcVidHelper> helper(hvqCTrcVidHelper::Create(nullptr, nullptr, 1));
    ASSERT_NE(helper, nullptr);
    ASSERT_EQ(helper->SetType(1), 0u);
    ASSERT_EQ(helper->Reserve((w / 16) * (h / 16)), 0u);
    helper->target()->source = source;
    // The decoded source pictures are valid (shown): the hinted pictures mark nothing, as a
    // transcoder's pictures without marking commands of their own.
    hvqEncRefHint info;
    info.has_decoded = info.decoded_valid = 1;
    hvqTrcHintRecord* hint = helper->CurrentSlot();
    ASSERT_NE(hint, nullptr);
    hint->mb_info = &info;
    hint->consumed = 0;  // class 0: the hint's decisions

    Row r{"hinted", 0, c.clip, w, h, frames, 100, c.cabac, 2};
    r.t8x8 = 0;
    hvqEncLayerConfig cfg;
    ASSERT_TRUE(Configure(r, &cfg));
    ClipCore run(cfg, &clip, w, h);
    ASSERT_TRUE(run.Init());
    for (int f = 0; f < frames; ++f) {
      ASSERT_EQ(DecodeAu(&decoder, units[static_cast<size_t>(f)]), 0u) << "x264 frame " << f;
      ASSERT_EQ(run.core().SetOption(kEncOptHint, hint, nullptr), 0u);
      ASSERT_EQ(run.Frame(f == 0 ? 2 : 0), 0u) << "frame " << f;
      EXPECT_EQ(run.config().md_level, 1) << "frame " << f;
    }
    ASSERT_EQ(run.core().SetOption(kEncOptHint, nullptr, nullptr), 0u);
    EXPECT_TRUE(BothDecodersGiveTheReconstruction(run, std::string("hinted_") + ClipName(c.clip)));
  }
}

// Long-term references with their period and recovery requests, driven as a session drives the
// core: the front end's per-frame control picks each frame's type and temporal id, and the core
// codes from the front end's own layer record (which its lists write the long-term list back
// into). Recovery from a frame (SetParam 2) and from the last long-term picture (20) go on
// without an IDR picture; a recovery request by frame (3) of a camera usage is a key frame.
TEST(EncCoreMatrixLtr, PeriodsAndRecoveryRequestsThroughTheConfiguration) {
  const int w = 176, h = 144, frames = 60;
  for (int layers : {1, 3}) {
    SCOPED_TRACE(::testing::Message() << layers << " temporal layers");
    plat::clock::fake_clock clock;
    CoreOverride cores(2, "");
    hvq::Result r = 1;
    std::unique_ptr<hvqCEncodeConfig> derive(hvqCEncodeConfig::Create(nullptr, 0, &r));
    ASSERT_NE(derive, nullptr);
    EncParams params;
    ValidParams(&params, 0, w, h);
    params.l[0].long_term_ref_enabled = 1;
    params.l[0].fixqp = 26;
    if (layers == 3) {
      params.l[0].temporal_layer_num = 3;  // a camera usage gives no rates
      params.l[0].ref_frame_num = 6;
    }
    ASSERT_EQ(derive->SetParam(1, params.get()), 0u);
    TestPicture pic(w, h);
    ASSERT_EQ(derive->TakePicture(pic.get()), 0u);
    ASSERT_EQ(derive->Reconfigure(), 0u);
    hvqEncLayerConfig& layer = derive->layer_[0];
    ASSERT_EQ(layer.ltr_enabled, 1);
    ASSERT_GT(layer.ltr_interval, 0);
    const std::vector<uint8_t> clip = MakeClip(Clip::kPlasma, w, h, 30);
    ClipCore run(layer, &clip, w, h);
    ASSERT_TRUE(run.Init());
    LayerDriver driver{derive.get()};
    std::vector<int> types;
    int coded = 0;
    for (int f = 0; f < frames; ++f) {
      if (f == 20) {
        const uint8_t request[12] = {0, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0};  // layer 0, tid 0, frame 15
        ASSERT_EQ(derive->SetParam(2, const_cast<uint8_t*>(request)), 0u);
      }
      if (f == 34) {
        const uint8_t request[8] = {};
        ASSERT_EQ(derive->SetParam(20, const_cast<uint8_t*>(request)), 0u);
      }
      if (f == 48) {
        const uint8_t request[8] = {0, 0, 0, 0, 40, 0, 0, 0};
        ASSERT_EQ(derive->SetParam(3, const_cast<uint8_t*>(request)), 0u);
      }
      clock.set_tick_ms(1000 + (static_cast<uint64_t>(f) * 1000 + 15) / 30);
      ASSERT_EQ(derive->TakePicture(pic.get()), 0u);
      ASSERT_EQ(derive->Reconfigure(), 0u);
      const int type = driver.Step([&](int t, int tid) {
        run.config() = layer;
        const hvq::Result e = run.Frame(t, tid);
        layer = run.config();
        EXPECT_EQ(e, 0u) << "frame " << f;
        return e == 0u;
      });
      ASSERT_NE(type, -2) << "frame " << f;
      derive->EndEncode();
      derive->KeepAlive();
      types.push_back(type);
      coded += type >= 0 ? 1 : 0;
    }
    EXPECT_EQ(types[0], 2);
    EXPECT_NE(types[20], 2);
    EXPECT_NE(types[34], 2);
    EXPECT_EQ(types[48], 2);
    EXPECT_GT(coded, frames / 2);
    EXPECT_TRUE(BothDecodersGiveTheReconstruction(run, "ltr_recovery_" + std::to_string(layers)));
  }
}

}  // namespace
}  // namespace codec_test
