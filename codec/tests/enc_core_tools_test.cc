// The encoder core's analysis tools in the frame loop: weighted prediction on a fade (the
// estimator's weight in the slice header, the prediction weighted after interpolation so
// fractional vectors decode exactly), the long-term background reference choosing and
// capturing tiles of a still background, the slices' per-macroblock inputs (the
// reconstruction's macroblock record a later picture reads, statistics and capture flags) and
// the transcoding hint reaching the source lists. Every stream is decoded by ffmpeg, which must
// give exactly the reconstruction the core hands out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/avc/trc_vid_helper.h"
#include "codec/encoder/enc_slice.h"
#include "codec/encoder/encoder_core.h"
#include "codec/encoder/mb_data.h"
#include "codec/encoder/mode_decision.h"
#include "codec/encoder/sc_enc_slice.h"
#include "codec/encoder/scripted_decision.h"
#include "codec/tests/annexb.h"
#include "codec/tests/encoder_fixture.h"
#include "codec/tests/ffmpeg_compare.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using namespace ns_avc;

// A layer configuration of w x h at a fixed QP with one reference and one slice.
hvqEncLayerConfig BaseConfig(int profile, int cabac, int w, int h, int qp) {
  hvqEncLayerConfig cfg{};
  cfg.profile_idc = profile;
  cfg.level_idc = 40;
  cfg.coded_width = cfg.width = cfg.src_width = w;
  cfg.coded_height = cfg.height = cfg.src_height = h;
  cfg.num_ref_frames = 1;
  cfg.cavlc = cabac ? 0 : 1;
  cfg.transform = profile == 100 ? 2 : 1;
  cfg.md_level = cfg.me_level = 4;
  cfg.mv_range = 32;
  cfg.fixqp = qp;
  cfg.temporal_layers = 1;
  cfg.ltr_count_minus1 = -1;
  cfg.sequence_start = 1;
  cfg.slices.slice_num = 1;
  cfg.slices.thread_num = 1;
  cfg.slices.slice_mode = 1;
  return cfg;
}

// Drives the core frame by frame from planar I420 frames, packs its output as the session
// does and keeps every reconstruction.
class ToolRun {
 public:
  ToolRun(const hvqEncLayerConfig& cfg) : cfg_(cfg), w_(cfg.coded_width), h_(cfg.coded_height) {
    hvq::Result r = 1;
    core_.reset(hvqCEncoderCore::Create(0, &r));
    EXPECT_EQ(r, 0u);
    recon_.resize(size_t(w_) * h_ * 3 / 2);
    record_ = codec_test::I420RecordOver(recon_.data(), w_, h_);
  }

  bool Init() {
    if (core_ == nullptr || core_->Init(&cfg_) != 0u) return false;
    return core_->SetOption(kEncOptReconOutput, &record_, nullptr) == 0u;
  }
  hvqCEncoderCore& core() { return *core_; }
  hvqEncLayerConfig& config() { return cfg_; }

  // One frame of the given type from an I420 frame of the layer's size.
  hvq::Result Frame(int type, const uint8_t* i420) {
    EXPECT_EQ(core_->SetLayerConfig(&cfg_), 0u);
    hvqCYuvPicture* src = nullptr;
    hvq::Result r = core_->GetSourcePicture(&src);
    if (hvq::Failed(r)) return r;
    for (int y = 0; y < h_; ++y) std::memcpy(src->y() + y * src->luma_stride(), i420 + y * w_, w_);
    const uint8_t* u = i420 + w_ * h_;
    const uint8_t* v = u + w_ * h_ / 4;
    for (int y = 0; y < h_ / 2; ++y) {
      std::memcpy(src->u() + y * src->chroma_stride(), u + y * w_ / 2, w_ / 2);
      std::memcpy(src->v() + y * src->chroma_stride(), v + y * w_ / 2, w_ / 2);
    }
    src->frame_id = static_cast<uint16_t>(frame_++);
    src->layer_tag = 0;
    src->temporal_id = 0;
    src->frame_type = static_cast<uint8_t>(type);
    src->marking_kind = 0;
    hvqCEncBitstream* out[8] = {};
    hvqEncCoreResult result;
    result.capacity = 1 << 24;
    r = core_->EncodeFrame(src, out, &result);
    if (hvq::Failed(r)) {
      EXPECT_EQ(core_->DropSourcePicture(1), 0u);
      return r;
    }
    for (int i = 0; i < result.bitstream_count; ++i) {
      EXPECT_EQ(codec_test::AppendAnnexB(*out[i], &stream_), 0u);
    }
    if (result.bitstream_count > 0) recons_.insert(recons_.end(), recon_.begin(), recon_.end());
    EXPECT_EQ(core_->RecycleSourcePicture(1), 0u);
    return 0;
  }

  // ffmpeg's decoding equals the reconstructions, frame by frame.
  bool DecodesToRecon(const std::string& name) const {
    const std::string path = tqn::test::tmp_path(name);
    if (!tqn::test::write_file(path, stream_)) return false;
    std::vector<uint8_t> frames;
    if (!codec_test::FfmpegFrames(FFMPEG, path, &frames)) return false;
    EXPECT_EQ(frames.size(), recons_.size());
    if (frames.size() != recons_.size()) return false;
    const size_t frame_bytes = size_t(w_) * h_ * 3 / 2;
    for (size_t f = 0; f * frame_bytes < frames.size(); ++f) {
      if (std::memcmp(frames.data() + f * frame_bytes, recons_.data() + f * frame_bytes, frame_bytes) != 0) {
        ADD_FAILURE() << "frame " << f << " differs from the reconstruction";
        return false;
      }
    }
    return true;
  }

  // Inter macroblocks of the last frame whose vector has a fractional part.
  int FractionalInterMbs() const {
    const hvqEncMbPlanes& p = core_->mb_planes();
    int n = 0;
    for (int mb = 0; mb < p.count(); ++mb) {
      if (IsIntraMb(p.mbType()[mb])) continue;
      for (int b = 0; b < 16; ++b) {
        if (((p.mv[mb][b].x | p.mv[mb][b].y) & 3) != 0) {
          ++n;
          break;
        }
      }
    }
    return n;
  }

 private:
  hvqEncLayerConfig cfg_;
  int w_, h_;
  std::unique_ptr<hvqCEncoderCore> core_;
  std::vector<uint8_t> recon_;
  hvqPictureRecord record_;
  std::vector<uint8_t> stream_, recons_;
  int frame_ = 0;
};

// A clip made by ffmpeg from a lavfi source and filter chain, as planar I420 frames.
std::vector<uint8_t> LavfiClip(const std::string& name, const std::string& source, const std::string& filter,
                               int frames) {
  const std::string path = tqn::test::tmp_path(name);
  const std::string cmd = std::string(FFMPEG) + " -loglevel error -y -f lavfi -i '" + source + "'" +
                          (filter.empty() ? "" : " -vf '" + filter + "'") + " -frames:v " +
                          std::to_string(frames) + " -pix_fmt yuv420p -f rawvideo " + path;
  EXPECT_EQ(tqn::test::sh(cmd), 0) << cmd;
  return tqn::test::read_bytes(path);
}

// The weighting of a block after interpolation is the standard's formula for one list.
TEST(EncCoreTools, WeightLumaFollowsTheExplicitFormula) {
  struct Row {
    int weight, offset, denom, in, out;
  } rows[] = {
      {16, 0, 5, 200, 100},   // half as bright: (200 * 16 + 16) >> 5
      {33, 0, 5, 101, 104},   // (3333 + 16) >> 5 = 104
      {64, 0, 5, 200, 255},   // clipped above
      {32, -10, 5, 5, 0},     // offset, clipped below
      {3, 4, 0, 50, 154},     // denominator 0: no rounding term
      {127, 0, 7, 255, 253},  // (32385 + 64) >> 7
  };
  for (const Row& r : rows) {
    hvqEncRefPlanes planes;
    planes.luma_weight = r.weight;
    planes.luma_offset = r.offset;
    planes.luma_log2_denom = r.denom;
    uint8_t block[2 * 8];
    std::memset(block, r.in, sizeof(block));
    WeightLuma(planes, block, 8, 4, 2);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(block[i], r.out) << "weight " << r.weight;
      EXPECT_EQ(block[8 + i], r.out);
      EXPECT_EQ(block[4 + i], r.in);  // outside the block
    }
  }
}

// A fade to black over moving content: the estimator proposes a weight, the core keeps it, the
// slices predict with it (fractional vectors among them), and ffmpeg decodes the stream exactly
// to the reconstruction, in CAVLC and CABAC and with the single weighted PPS and the family.
TEST(EncCoreTools, WeightedPredictionOnAFadeDecodesToTheReconstruction) {
  const int w = 176, h = 144, frames = 12;
  const std::vector<uint8_t> clip =
      LavfiClip("fade.yuv", "testsrc2=size=176x144:rate=25", "fade=t=out:st=0.04:d=0.44", frames);
  ASSERT_EQ(clip.size(), size_t(w) * h * 3 / 2 * frames);
  struct Row {
    int profile, cabac, family, slices, tools;  // tools: AQ, background detection, level 3
  } rows[] = {{77, 0, 0, 1, 0}, {77, 1, 0, 1, 0}, {100, 1, 1, 1, 0}, {100, 0, 1, 1, 0}, {100, 1, 1, 4, 0},
              {100, 1, 0, 1, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "profile " << row.profile << " cabac " << row.cabac << " family "
                                      << row.family << " slices " << row.slices << " tools " << row.tools);
    hvqEncLayerConfig cfg = BaseConfig(row.profile, row.cabac, w, h, 26);
    cfg.wp = cfg.wp_copy = 1;
    cfg.rt_tools_b = row.family;
    cfg.slices.slice_num = cfg.slices.thread_num = row.slices;
    if (row.tools) {
      cfg.aq = cfg.bgd = 1;
      cfg.md_level = cfg.me_level = 3;
    }
    ToolRun run(cfg);
    ASSERT_TRUE(run.Init());
    int weighted = 0, fractional = 0;
    for (int f = 0; f < frames; ++f) {
      ASSERT_EQ(run.Frame(f == 0 ? 2 : 0, clip.data() + size_t(f) * w * h * 3 / 2), 0u) << "frame " << f;
      if (run.core().weighted_frame()) {
        ++weighted;
        const hvqPredWeightTable& t = run.core().slice_header()->weights;
        EXPECT_EQ(t.luma_log2_weight_denom, 5);
        EXPECT_EQ(t.luma_weight_l0_flag[0], 1);
        EXPECT_LT(t.luma_weight_l0[0], 32);  // darker than its reference
        EXPECT_EQ(t.chroma_weight_l0_flag[0], 0);
        fractional += run.FractionalInterMbs();
      }
    }
    EXPECT_GE(weighted, frames / 2);
    EXPECT_GT(fractional, 0) << "no weighted macroblock with a fractional vector";
    EXPECT_TRUE(run.DecodesToRecon("fade.264"));
  }
}

// Without a fade no weight is proposed; with `wp` 0 the estimator's analysis runs but no
// weight reaches the slice header.
TEST(EncCoreTools, NoWeightWithoutAFadeOrWithoutWp) {
  const int w = 64, h = 64, frames = 4;
  const std::vector<uint8_t> steady = LavfiClip("steady.yuv", "testsrc2=size=64x64:rate=25", "", frames);
  const std::vector<uint8_t> fade =
      LavfiClip("fade64.yuv", "testsrc2=size=64x64:rate=25", "fade=t=out:st=0:d=0.16", frames);
  ASSERT_EQ(steady.size(), size_t(w) * h * 3 / 2 * frames);
  ASSERT_EQ(fade.size(), steady.size());
  struct Row {
    const std::vector<uint8_t>* clip;
    int wp;
  } rows[] = {{&steady, 1}, {&fade, 0}};
  for (const Row& row : rows) {
    hvqEncLayerConfig cfg = BaseConfig(77, 1, w, h, 28);
    cfg.wp = row.wp;
    cfg.wp_copy = 1;
    ToolRun run(cfg);
    ASSERT_TRUE(run.Init());
    for (int f = 0; f < frames; ++f) {
      ASSERT_EQ(run.Frame(f == 0 ? 2 : 0, row.clip->data() + size_t(f) * w * h * 3 / 2), 0u);
      EXPECT_EQ(run.core().weighted_frame(), 0) << "frame " << f;
      EXPECT_EQ(run.core().slice_header()->weights.luma_weight_l0_flag[0], 0);
    }
    EXPECT_TRUE(run.DecodesToRecon("noweight.264"));
  }
}

// A transcoding hint's weighted-prediction word decides instead of the measure: with it set, a
// picture as bright as its reference gets the weight 32 in its header; with it clear, a fade
// gets none. Either stream decodes to the reconstruction.
TEST(EncCoreTools, HintsWeightedWordDecidesTheWeight) {
  const int w = 64, h = 48, frames = 3;
  const std::vector<uint8_t> steady = LavfiClip("hint_steady.yuv", "testsrc2=size=64x48:rate=25", "", frames);
  const std::vector<uint8_t> fade =
      LavfiClip("hint_fade.yuv", "testsrc2=size=64x48:rate=25", "fade=t=out:st=0:d=0.12", frames);
  ASSERT_EQ(steady.size(), size_t(w) * h * 3 / 2 * frames);
  ASSERT_EQ(fade.size(), steady.size());
  struct Row {
    const std::vector<uint8_t>* clip;
    int word;
  } rows[] = {{&steady, 1}, {&fade, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "weighted word " << row.word);
    std::unique_ptr<hvqCTrcVidHelper> src(hvqCTrcVidHelper::Create(nullptr, nullptr, 0));
    std::unique_ptr<hvqCTrcVidHelper> dst(hvqCTrcVidHelper::Create(nullptr, nullptr, 1));
    ASSERT_EQ(src->SetType(1), 0u);
    ASSERT_EQ(dst->SetType(1), 0u);
    ASSERT_EQ(src->Reserve(12), 0u);
    ASSERT_EQ(dst->Reserve(12), 0u);
    hvqTrcSourceState* s = src->source();
    s->mb_width = 4;
    s->mb_height = 3;
    s->crop_width = w;
    s->crop_height = h;
    s->slice_qp = 28;
    for (int i = 0; i < 12; ++i) s->records[i].qp = 28;
    dst->target()->source = s;
    hvqEncRefHint info;  // the source picture was decoded and shown: nothing to mark
    info.has_decoded = info.decoded_valid = 1;
    info.weighted = row.word;
    hvqTrcHintRecord* hint = dst->CurrentSlot();
    hint->mb_info = &info;

    hvqEncLayerConfig cfg = BaseConfig(77, 1, w, h, 28);
    cfg.wp = cfg.wp_copy = 1;
    ToolRun run(cfg);
    ASSERT_TRUE(run.Init());
    ASSERT_EQ(run.Frame(2, row.clip->data()), 0u);
    ASSERT_EQ(run.core().SetOption(kEncOptHint, hint, nullptr), 0u);
    ASSERT_EQ(run.Frame(0, row.clip->data() + size_t(w) * h * 3 / 2), 0u);
    const hvqPredWeightTable& t = run.core().slice_header()->weights;
    EXPECT_EQ(run.core().weighted_frame(), row.word);
    EXPECT_EQ(t.luma_weight_l0_flag[0], row.word);
    if (row.word) {
      EXPECT_EQ(t.luma_weight_l0[0], 32);
    }
    ASSERT_EQ(run.core().SetOption(kEncOptHint, nullptr, nullptr), 0u);
    ASSERT_EQ(run.Frame(0, row.clip->data() + size_t(w) * h * 3), 0u);
    EXPECT_TRUE(run.DecodesToRecon("hint_weight.264"));
  }
}

// A still background with a moving square: the background reference chooses tiles once they
// stayed background for four base-layer frames, their macroblocks are coded at a lower QP, the
// background image takes them, and the stream still decodes to the reconstruction.
TEST(EncCoreTools, LongTermBackgroundCapturesStillTiles) {
  const int w = 256, h = 192, frames = 10, qp = 30;
  std::vector<uint8_t> clip(size_t(w) * h * 3 / 2 * frames);
  for (int f = 0; f < frames; ++f) {
    uint8_t* y = clip.data() + size_t(f) * w * h * 3 / 2;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        // A fine still texture: what QP 30 leaves of it is far from what a lower QP keeps.
        uint32_t v = static_cast<uint32_t>(r * 7919 + c * 104729);
        v ^= v >> 7;
        v *= 2654435761u;
        y[r * w + c] = static_cast<uint8_t>(60 + (v >> 24) % 140);
      }
    // The square moves over the left quarter of the picture.
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 48; ++c) y[(40 + r + 2 * f) * w + c + 3 * f] = static_cast<uint8_t>((r * 7 + c * 5 + f * 11) % 256);
    std::memset(y + w * h, 110, size_t(w) * h / 2);
  }
  hvqEncLayerConfig cfg = BaseConfig(100, 1, w, h, qp);
  cfg.bgd = 1;
  cfg.bgd_ltr = 1;
  ToolRun run(cfg);
  ASSERT_TRUE(run.Init());
  ASSERT_NE(run.core().ltr_background(), nullptr);
  int first_capture = -1, lowered = 0;
  for (int f = 0; f < frames; ++f) {
    ASSERT_EQ(run.Frame(f == 0 ? 2 : 0, clip.data() + size_t(f) * w * h * 3 / 2), 0u) << "frame " << f;
    const hvqCLtrBackground& ltr = *run.core().ltr_background();
    if (ltr.updated() && first_capture < 0) {
      first_capture = f;
      EXPECT_LE(ltr.captured_count(), ltr.capacity());
      // The chosen tiles' macroblocks were coded 8 or 6 below the frame's QP.
      const hvqEncMbPlanes& p = run.core().mb_planes();
      for (int mb = 0; mb < p.count(); ++mb) {
        if (p.qp[mb] == qp - 8 || p.qp[mb] == qp - 6) ++lowered;
      }
      // The background image holds the captured tile of the source.
      for (int t = 0; t < ltr.tile_count(); ++t) {
        if (!ltr.tiles()[t].captured) continue;
        const int tx = t % ltr.tiles_across(), ty = t / ltr.tiles_across();
        const uint8_t* src = clip.data() + size_t(f) * w * h * 3 / 2;
        for (int r = 0; r < 64; ++r) {
          ASSERT_EQ(std::memcmp(ltr.background() + (ty * 64 + r) * w + tx * 64, src + (ty * 64 + r) * w + tx * 64, 64), 0)
              << "tile " << t << " row " << r;
        }
      }
    }
  }
  // The IDR picture resets; P pictures 1 to 4 are the four qualifying frames.
  EXPECT_EQ(first_capture, 4);
  EXPECT_GE(lowered, 16);  // at least the macroblocks of one tile
  EXPECT_TRUE(run.DecodesToRecon("ltr_background.264"));
}

// Every macroblock's type, first reference index and first vector land in the reconstructed
// picture's macroblock record, where the next picture's background reference reads them.
TEST(EncCoreTools, SlicesStoreTheReconstructionsMacroblockRecord) {
  const int w = 64, h = 64, frames = 3;
  const std::vector<uint8_t> clip = LavfiClip("mbdata.yuv", "testsrc2=size=64x64:rate=25", "", frames);
  ASSERT_EQ(clip.size(), size_t(w) * h * 3 / 2 * frames);
  for (int slices : {1, 4}) {
    hvqEncLayerConfig cfg = BaseConfig(77, 0, w, h, 26);
    cfg.slices.slice_num = cfg.slices.thread_num = slices;
    ToolRun run(cfg);
    ASSERT_TRUE(run.Init());
    for (int f = 0; f < frames; ++f) {
      ASSERT_EQ(run.Frame(f == 0 ? 2 : 0, clip.data() + size_t(f) * w * h * 3 / 2), 0u);
      // The picture just coded is the reference of the next one.
      ASSERT_GE(run.core().reflist()->short_term_count(), 1);
      const hvqCYuvPicture* last = run.core().reflist()->short_term(0);
      ASSERT_NE(last, nullptr);
      const auto* rec = static_cast<const hvqEncMbDataRecord*>(last->side_info);
      ASSERT_NE(rec, nullptr);
      const hvqEncMbPlanes& p = run.core().mb_planes();
      for (int mb = 0; mb < p.count(); ++mb) {
        SCOPED_TRACE(::testing::Message() << "slices " << slices << " frame " << f << " mb " << mb);
        EXPECT_EQ(rec->mb_type[mb], p.mbType()[mb]);
        if (IsIntraMb(p.mbType()[mb])) {
          EXPECT_EQ(rec->ref_idx[mb], 0xFF);
          EXPECT_EQ(rec->mv[mb], hvqMv{});
        } else {
          EXPECT_EQ(rec->ref_idx[mb], static_cast<uint8_t>(p.refIdx()[mb][0]));
          EXPECT_EQ(rec->mv[mb], p.mv[mb][0]);
        }
      }
    }
  }
}

// Option 0x800001 gives the record to the source lists and the estimator as well; null takes
// it back.
TEST(EncCoreTools, HintRecordReachesTheSourceLists) {
  ToolRun run(BaseConfig(77, 0, 32, 32, 26));
  ASSERT_TRUE(run.Init());
  hvqTrcHintRecord hint;
  ASSERT_EQ(run.core().SetOption(kEncOptHint, &hint, nullptr), 0u);
  EXPECT_EQ(run.core().srclist()->hint(), &hint);
  ASSERT_EQ(run.core().SetOption(kEncOptHint, nullptr, nullptr), 0u);
  EXPECT_EQ(run.core().srclist()->hint(), nullptr);
}



// ---- the screen-content slices ----

// The screen-content mode decision is not built: its slices run under the scripted decision,
// which the macroblock encoder makes for either kind.
class ScriptedDecisions {
 public:
  ScriptedDecisions() : saved_(hvqCMbEncoder::ModeDecisionFactory()) {
    hvqCMbEncoder::SetModeDecisionFactory(&hvqCScriptedModeDecision::Make);
  }
  ~ScriptedDecisions() { hvqCMbEncoder::SetModeDecisionFactory(saved_); }

 private:
  hvqEncModeDecisionFactory saved_;
};

// The factory makes the screen-content kinds for flag 1; the loop keeps the source lists' three
// maps and the core's screen maps and places its cursors at the slice's first macroblock, with
// the reconstruction's and every reference's fifth macroblock array in P slices.
TEST(EncScSlice, KeepsItsMapsAndPlacesItsCursors) {
  ScriptedDecisions scripted;
  hvq::Result r = 1;
  std::unique_ptr<hvqCEncSlice> slice(hvqCEncSlice::Create(nullptr, nullptr, nullptr, 1, 0, nullptr, &r));
  ASSERT_EQ(r, 0u);
  ASSERT_NE(dynamic_cast<hvqCScEncSlice*>(slice.get()), nullptr);
  auto* d = dynamic_cast<hvqCScEncSliceData*>(slice->slice_data());
  ASSERT_NE(d, nullptr);
  std::unique_ptr<hvqCEncSlice> camera(hvqCEncSlice::Create(nullptr, nullptr, nullptr, 0, 0, nullptr, &r));
  ASSERT_EQ(r, 0u);
  EXPECT_EQ(dynamic_cast<hvqCScEncSliceData*>(camera->slice_data()), nullptr);

  hvqEncLayerConfig cfg = BaseConfig(100, 1, 64, 48, 27);
  ASSERT_EQ(slice->SetPictureSize(&cfg), 0u);
  const int count = 12;
  hvqEncMbPlanes planes;
  ASSERT_EQ(planes.Allocate(count, true), 0u);
  std::unique_ptr<hvqCRateCtrlBase> rc(hvqCRateCtrlBase::Create(nullptr, 0, &r, 0));
  ASSERT_EQ(rc->Init(cfg), 0u);
  hvqEncSliceSummary summary;
  summary.count = 1;
  slice->SetFrame(0, summary, 5, 11, rc.get(), &planes);
  d->SetRange(5, 11);
  std::vector<uint8_t> block_map(count, 2), text(count, 3), screen0(count), screen1(count), screen2(count);
  std::vector<uint32_t> words(count);
  d->SetBackgroundAnalysis(block_map.data());
  d->SetQuantAnalysis(words.data());
  d->SetStatsAnalysis(text.data());
  hvqEncScreenMaps maps;
  maps.map[0] = screen0.data();
  maps.map[1] = screen1.data();
  maps.map[2] = screen2.data();
  slice->SetSourceAnalysis(&maps);

  std::unique_ptr<ns_util::hvqCAllocator> alloc(ns_util::hvqCAllocator::Create(nullptr));
  alloc->SetMaxBuffers(8);
  alloc->SetBatch(1);
  auto ref = std::make_unique<hvqCYuvPicture>(alloc.get(), 64, 48, &r);
  ASSERT_EQ(r, 0u);
  ASSERT_EQ(ref->AllocBuffer(), 0u);
  hvqEncMbDataRecord ref_data;
  ASSERT_EQ(ref_data.Allocate(count, 1), 0u);
  ref->side_info = &ref_data;
  hvqCYuvPicture* list[1] = {ref.get()};
  ASSERT_EQ(d->BindList0(list, 1), 0u);
  std::vector<uint8_t> raw(1 << 12);
  std::unique_ptr<hvqCEncBitstream> bs(hvqCEncBitstream::Create(raw.data(), static_cast<int>(raw.size()), nullptr));
  ASSERT_EQ(d->BeginSlice(0, 6, bs.get()), 0u);
  const hvqEncScMbInputs& in = d->inputs();
  EXPECT_EQ(in.block_map, block_map.data() + 5);
  EXPECT_EQ(in.block_word, words.data() + 5);
  EXPECT_EQ(in.text_class, text.data() + 5);
  EXPECT_EQ(in.screen[0], screen0.data() + 5);
  EXPECT_EQ(in.screen[1], screen1.data() + 5);
  EXPECT_EQ(in.screen[2], screen2.data() + 5);
  EXPECT_EQ(in.ref_word[0], ref_data.sc_word + 5);
  EXPECT_EQ(in.ref_word[1], nullptr);
  EXPECT_EQ(d->context().sc_inputs, &in);
  // An I slice reads no reference.
  ASSERT_EQ(d->BeginSlice(2, 6, bs.get()), 0u);
  EXPECT_EQ(in.ref_word[0], nullptr);
  EXPECT_EQ(in.block_map, block_map.data() + 5);
  // Without the core's record the screen maps are gone.
  slice->SetSourceAnalysis(nullptr);
  ASSERT_EQ(d->BeginSlice(2, 6, bs.get()), 0u);
  EXPECT_EQ(in.screen[0], nullptr);
}

// Screen-content slices code a picture as the camera slices do (the screen-content macroblock
// encoder, no text macroblocks yet), and ffmpeg decodes it to the reconstruction.
TEST(EncScSlice, CodesAPictureFfmpegDecodes) {
  ScriptedDecisions scripted;
  const int w = 64, h = 48;
  hvqEncLayerConfig cfg = BaseConfig(100, 1, w, h, 27);
  hvqCEncoderCore core(0, 0);
  ASSERT_EQ(core.CreateTools(), 0u);
  ASSERT_EQ(core.SetLayerConfig(&cfg), 0u);
  hvq::Result r = 0;
  std::unique_ptr<hvqCRateCtrlBase> rc(hvqCRateCtrlBase::Create(nullptr, 0, &r, 0));
  ASSERT_EQ(rc->Init(cfg), 0u);
  ASSERT_EQ(rc->SetMaxSlices(8), 0u);
  std::unique_ptr<hvqCDeblock> deblock(hvqCDeblock::Create(nullptr, 0));
  const int count = (w / 16) * (h / 16);
  ASSERT_EQ(deblock->AllocBuffers(count), 0u);
  deblock->FillSettings(0, count, 1, 12, 12);
  deblock->set_mode(hvqCDeblock::kOff);
  std::unique_ptr<hvqCEncSlice> slice(
      hvqCEncSlice::Create(deblock.get(), core.slice_header(), nullptr, 1, 0, core.nal_header(), &r));
  ASSERT_EQ(r, 0u);
  ASSERT_EQ(slice->SetPictureSize(&cfg), 0u);
  // Intra 16x16 DC and plane macroblocks, chroma DC and horizontal, by address.
  std::vector<hvqEncScriptedMb> script(static_cast<size_t>(count));
  for (int mb = 0; mb < count; ++mb) {
    script[static_cast<size_t>(mb)].qp = 27;
    script[static_cast<size_t>(mb)].intra16_mode = mb % 2 == 0 ? 2 : 3;
    script[static_cast<size_t>(mb)].chroma_mode = mb % 3 == 0 ? 0 : 1;
  }
  hvqCScriptedModeDecision* decision = hvqCScriptedModeDecision::FromEncoder(slice->slice_data()->mb_encoder());
  ASSERT_NE(decision, nullptr);
  decision->SetScript(&script);
  hvqEncMbPlanes planes;
  ASSERT_EQ(planes.Allocate(count, true), 0u);
  std::unique_ptr<ns_util::hvqCAllocator> alloc(ns_util::hvqCAllocator::Create(nullptr));
  alloc->SetMaxBuffers(8);
  alloc->SetBatch(1);
  auto src = std::make_unique<hvqCYuvPicture>(alloc.get(), w, h, &r);
  auto rec = std::make_unique<hvqCYuvPicture>(alloc.get(), w, h, &r);
  ASSERT_EQ(r, 0u);
  ASSERT_EQ(src->AllocBuffer(), 0u);
  ASSERT_EQ(rec->AllocBuffer(), 0u);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src->y()[y * src->luma_stride() + x] = static_cast<uint8_t>((x * 5 + y * 3) % 200 + ((x / 4 + y / 4) % 2) * 40);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      src->u()[y * src->chroma_stride() + x] = static_cast<uint8_t>(90 + x);
      src->v()[y * src->chroma_stride() + x] = static_cast<uint8_t>(160 - y);
    }
  std::vector<uint8_t> raw(1 << 16);
  std::unique_ptr<hvqCEncBitstream> bs(hvqCEncBitstream::Create(raw.data(), static_cast<int>(raw.size()), nullptr));
  ASSERT_EQ(rc->StartFrame(cfg, 1, 0, 0, 0), 0u);
  hvqCNalHdrWriter header;
  ASSERT_EQ(core.WriteSps(bs.get()), 0u);
  ASSERT_EQ(core.WritePpsFamily(bs.get(), &header), 0u);
  int kind = -1;
  ASSERT_EQ(core.SelectPps(&kind), 0u);
  ASSERT_EQ(core.FindPps(kind), 0u);
  core.SetFrameValues(2, 0, 0, 2, 1);
  core.SetSliceCount(1);
  cfg.disable_deblocking_filter_idc = 1;
  ASSERT_EQ(core.SetLayerConfig(&cfg), 0u);
  ASSERT_EQ(core.SetupSliceHeader(3, 5), 0u);
  ASSERT_EQ(slice->BindConfiguration(&cfg), 0u);
  ASSERT_EQ(slice->BindPps(), 0u);
  std::vector<uint8_t> text(count, 1);
  slice->slice_data()->SetStatsAnalysis(text.data());
  slice->SetFrame(0, core.slice_summary(), 0, count - 1, rc.get(), &planes);
  ASSERT_EQ(slice->EncodeRange(src.get(), rec.get(), bs.get()), 0u);
  EXPECT_EQ(slice->counters()->words[0], 1u);
  EXPECT_EQ(slice->counters()->words[2], 0u);  // no text macroblock
  std::vector<uint8_t> packed;
  ASSERT_EQ(codec_test::AppendAnnexB(*bs, &packed), 0u);
  const std::string path = tqn::test::tmp_path("sc_slice.264");
  ASSERT_TRUE(tqn::test::write_file(path, packed));
  std::vector<uint8_t> frames;
  ASSERT_TRUE(codec_test::FfmpegFrames(FFMPEG, path, &frames));
  std::vector<uint8_t> visible;
  for (int y = 0; y < h; ++y) visible.insert(visible.end(), rec->y() + y * rec->luma_stride(), rec->y() + y * rec->luma_stride() + w);
  for (const uint8_t* plane : {rec->u(), rec->v()})
    for (int y = 0; y < h / 2; ++y)
      visible.insert(visible.end(), plane + y * rec->chroma_stride(), plane + y * rec->chroma_stride() + w / 2);
  EXPECT_EQ(frames, visible);
}
}  // namespace
