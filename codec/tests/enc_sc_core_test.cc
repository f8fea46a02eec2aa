// The screen-content encoder core over ImageMagick text pages (fonts-dejavu-core): typing-free
// scrolling and still screens in usage 4, with the content detector's maps as the layer's hint.
// Codec III's screen-content decoder must give exactly the reconstruction, frame by frame;
// streams without the text bin decode exactly in ffmpeg too. The core's own rules: nal_ref_idc,
// the frame report, the first IDR's passes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/avc/sc_decode_core.h"
#include "codec/encoder/sc_encoder_core.h"
#include "codec/tests/enc_core_clip.h"
#include "codec/tests/sc_clip.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using namespace ns_avc;
using codec_test::ClipCore;

constexpr int kW = 160, kH = 128;

using codec_test::ScHintMaps;
using codec_test::TextClip;

hvqEncLayerConfig ScreenLayer(int qp) { return codec_test::ScreenLayer(qp, kW, kH); }

// Codec III's screen-content decoder gives the reconstruction frame by frame.
void ExpectScDecodes(const ClipCore& run, const std::string& name, int w = kW, int h = kH) {
  hvqCScDecodeCore core;
  std::vector<uint8_t> ours;
  int n = 0;
  for (const auto& au : codec_test::SplitAccessUnits(run.stream())) {
    ASSERT_EQ(codec_test::DecodeAu(&core, au), 0u) << name << " frame " << n;
    const std::vector<uint8_t> got = codec_test::OutputFrame(core);
    ours.insert(ours.end(), got.begin(), got.end());
    ++n;
  }
  ASSERT_EQ(ours.size(), run.recons().size()) << name;
  const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i] != run.recons()[i]) FAIL() << name << ": differs in frame " << i / frame << " at byte " << i % frame;
  }
}

int TextMbsOf(const hvqCEncoderCore& core) {
  int n = 0;
  for (int mb = 0; mb < core.mb_planes().count(); ++mb) n += core.mb_planes().mb_type[mb] == MB_TEXT;
  return n;
}

// Usage 4 in both entropy modes, Main and High with the screen PPS kinds (scaling lists in
// kinds 1 and 2), text macroblocks from the hint: codec III decodes exactly; the I picture
// holds text macroblocks.
TEST(ScEncoderCore, ScrolledTextDecodesExactly) {
  const std::vector<uint8_t> clip = TextClip(6, 16, kW, kH);
  const struct {
    int profile, cabac, qmatrix, multi_pps;
  } cases[] = {{100, 0, 1, 0}, {100, 1, 1, 0}, {100, 0, 0, 1}, {77, 1, 0, 0}, {100, 1, 0, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "profile " << k.profile << " cabac " << k.cabac << " qmatrix "
                                      << k.qmatrix << " multi-PPS " << k.multi_pps);
    ScHintMaps hint(kW, kH);
    hvqEncLayerConfig cfg = ScreenLayer(26);
    cfg.profile_idc = k.profile;
    cfg.cavlc = k.cabac ? 0 : 1;
    cfg.qmatrix_frame = k.qmatrix;
    cfg.rt_tools_b = k.multi_pps;
    cfg.md_non_standard = 1;
    cfg.frame_value_c = 0;
    cfg.md_level = cfg.me_level = 5;  // text macroblocks (level 4 makes Intra 4x4 of them)
    cfg.md_hint = &hint.maps;
    ClipCore run(cfg, &clip, kW, kH, 1);
    ASSERT_TRUE(run.Init());
    ASSERT_EQ(run.Frame(2), 0u);
    EXPECT_GT(TextMbsOf(run.core()), 0);
    for (int f = 1; f < 6; ++f) ASSERT_EQ(run.Frame(0), 0u) << "frame " << f;
    ExpectScDecodes(run, "scrolled");
  }
}

// A larger page scrolled without the detector's maps, as the front end derives usage 4 for it
// (several references, the source lists' choices): codec III decodes it exactly.
TEST(ScEncoderCore, LargerScrollWithDerivedLayerDecodesExactly) {
  constexpr int w = 640, h = 368;
  const std::vector<uint8_t> clip = TextClip(8, 16, w, h);
  hvqEncLayerConfig cfg{};
  ASSERT_TRUE(codec_test::DeriveLayer(4, w, h, 22, 0, &cfg));
  cfg.sequence_start = 1;
  ClipCore run(cfg, &clip, w, h, 1);
  ASSERT_TRUE(run.Init());
  for (int f = 0; f < 8; ++f) ASSERT_EQ(run.Frame(f == 0 ? 2 : 0), 0u) << "frame " << f;
  ExpectScDecodes(run, "larger", w, h);
}

// Without the text bin in the sequence (md_non_standard 0) no text macroblock is made and ffmpeg
// decodes the stream exactly too, in both entropy modes; so does CAVLC with the picture's text
// switch off.
TEST(ScEncoderCore, StreamsWithoutTextBinDecodeInFfmpeg) {
  const std::vector<uint8_t> clip = TextClip(5, 16, kW, kH);
  const struct {
    int cabac, non_standard, switch_off, qmatrix;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "cabac " << k.cabac << " md_non_standard " << k.non_standard
                                      << " qmatrix " << k.qmatrix);
    ScHintMaps hint(kW, kH);
    hvqEncLayerConfig cfg = ScreenLayer(28);
    cfg.cavlc = k.cabac ? 0 : 1;
    cfg.md_non_standard = k.non_standard;
    cfg.frame_value_c = k.switch_off;
    cfg.qmatrix_frame = k.qmatrix;
    cfg.md_level = cfg.me_level = 5;
    cfg.md_hint = &hint.maps;
    ClipCore run(cfg, &clip, kW, kH, 1);
    ASSERT_TRUE(run.Init());
    for (int f = 0; f < 5; ++f) {
      ASSERT_EQ(run.Frame(f == 0 ? 2 : 0), 0u) << "frame " << f;
      EXPECT_EQ(TextMbsOf(run.core()), 0);
    }
    EXPECT_TRUE(codec_test::BothDecodersGiveTheReconstruction(run, "sc_no_text_bin"));
  }
}

// A repeated still screen costs little next to the IDR picture, and its macroblocks are skipped
// or background.
TEST(ScEncoderCore, StillScreenIsAlmostFree) {
  const std::vector<uint8_t> clip = TextClip(4, 0, kW, kH);
  ScHintMaps hint(kW, kH);
  hvqEncLayerConfig cfg = ScreenLayer(26);
  cfg.md_non_standard = 1;
  cfg.md_hint = &hint.maps;
  ClipCore run(cfg, &clip, kW, kH, 1);
  ASSERT_TRUE(run.Init());
  ASSERT_EQ(run.Frame(2), 0u);
  const int idr = run.frame_bytes();
  for (int f = 1; f < 4; ++f) {
    ASSERT_EQ(run.Frame(0), 0u);
    EXPECT_LT(run.frame_bytes() * 100, idr * 3) << "frame " << f;
    const hvqEncMbPlanes& planes = run.core().mb_planes();
    for (int mb = 0; mb < planes.count(); ++mb) {
      EXPECT_TRUE(planes.mb_type[mb] == MB_P_SKIP || planes.mb_type[mb] == MB_P_16x16) << "mb " << mb;
    }
  }
  ExpectScDecodes(run, "still");
}

// The first IDR picture of a core with idr_reencoding takes up to three passes while the rate
// control asks for them (fixed QP: a picture of 1,000,000 bits or more), later IDR pictures
// one; the stream still decodes exactly to the reconstruction of the pass kept.
TEST(ScEncoderCore, FirstIdrTakesUpToThreePasses) {
  constexpr int w = 640, h = 480;
  const std::vector<uint8_t> clip = codec_test::MakeClip(codec_test::Clip::kPlasma, w, h, 3);
  for (int reencode : {1, 0}) {
    SCOPED_TRACE(::testing::Message() << "idr_reencoding " << reencode);
    hvqEncLayerConfig cfg{};
    ASSERT_TRUE(codec_test::DeriveLayer(4, w, h, 1, 0, &cfg));
    cfg.sequence_start = 1;
    cfg.idr_reencoding = reencode;
    ClipCore run(cfg, &clip, w, h, 1);
    ASSERT_TRUE(run.Init());
    auto& core = dynamic_cast<hvqCScEncoderCore&>(run.core());
    ASSERT_EQ(run.Frame(2), 0u);
    ASSERT_GE(run.frame_bytes(), 1000000 / 8);
    if (reencode) {
      EXPECT_GE(core.passes_run(), 2);
      EXPECT_LE(core.passes_run(), 3);
      EXPECT_GT(core.last_score(), 0.65);
      EXPECT_EQ(core.kept_pass(), core.passes_run() - 1);
    } else {
      EXPECT_EQ(core.passes_run(), 1);
    }
    ASSERT_EQ(run.Frame(0), 0u);
    ASSERT_EQ(run.Frame(2), 0u);
    EXPECT_EQ(core.passes_run(), 1);
    ExpectScDecodes(run, "passes", w, h);
  }
}

// A pass whose reconstruction scores 0.65 or less against pass 0's is thrown away: pass 0's NAL
// units and reconstruction are output (the decoded stream proves it), whatever the rate control
// asked for.
uint32_t NothingSimilar(const uint8_t*, const uint8_t*, int, int, int, uint32_t* sse) {
  *sse = 0;
  return 0;
}

TEST(ScEncoderCore, PoorSecondPassIsDiscarded) {
  constexpr int w = 640, h = 480;
  const std::vector<uint8_t> clip = codec_test::MakeClip(codec_test::Clip::kPlasma, w, h, 3);
  hvqEncLayerConfig cfg{};
  ASSERT_TRUE(codec_test::DeriveLayer(4, w, h, 1, 0, &cfg));
  cfg.sequence_start = 1;
  cfg.idr_reencoding = 1;
  // The same picture coded once, for its size.
  ClipCore single(cfg, &clip, w, h, 1);
  single.config().idr_reencoding = 0;
  ASSERT_TRUE(single.Init());
  ASSERT_EQ(single.Frame(2), 0u);
  ClipCore run(cfg, &clip, w, h, 1);
  ASSERT_TRUE(run.Init());
  auto& core = dynamic_cast<hvqCScEncoderCore&>(run.core());
  ASSERT_NE(core.evaluation(), nullptr);
  core.evaluation()->kernel = &NothingSimilar;
  ASSERT_EQ(run.Frame(2), 0u);
  EXPECT_EQ(core.passes_run(), 2);
  EXPECT_EQ(core.kept_pass(), 0);
  EXPECT_LE(core.last_score(), 0.65);
  EXPECT_EQ(run.frame_bytes(), single.frame_bytes());
  EXPECT_TRUE(run.recons() == single.recons());
  ASSERT_EQ(run.Frame(0), 0u);
  ExpectScDecodes(run, "discarded", w, h);
}

// nal_ref_idc: IDR 3; the lists' reset request decides the rest, whatever the temporal layer;
// a skip picture is no reference unless md_quality.
TEST(ScEncoderCore, NalRefIdcRule) {
  hvq::Result r = 1;
  std::unique_ptr<hvqCEncoderCore> core(hvqCEncoderCore::Create(1, &r));
  ASSERT_NE(core, nullptr);
  hvqEncLayerConfig cfg = ScreenLayer(26);
  ASSERT_EQ(core->Init(&cfg), 0u);
  const struct {
    int type, mark, quality, tid, want;
  } rows[] = {{2, -1, 0, 0, 3}, {0, 0, 0, 2, 2}, {0, 1, 0, 2, 3}, {0, -1, 0, 0, 0},
              {4, 0, 0, 0, 0},  {4, 0, 1, 2, 2}, {3, 0, 0, 1, 2}};
  for (const auto& k : rows) {
    core->SetFrameType(k.type);
    cfg.key_due_mark = k.mark;
    cfg.md_quality = k.quality;
    EXPECT_EQ(core->ComputeNalRefIdc(3, k.tid), k.want) << "type " << k.type << " mark " << k.mark;
  }
}

// The frame report's screen bytes: 5 marks a long-term marking, 6-7 the layer reference frame
// id, 8 tells IDR (2) from other I (1) and P pictures (0).
TEST(ScEncoderCore, FrameReportScreenBytes) {
  // A still screen: the source lists keep the P picture a P picture.
  const std::vector<uint8_t> clip = TextClip(3, 0, kW, kH);
  hvqEncLayerConfig cfg = ScreenLayer(26);
  ClipCore run(cfg, &clip, kW, kH, 1);
  ASSERT_TRUE(run.Init());
  uint8_t report[20];
  ASSERT_EQ(run.Frame(2), 0u);
  ASSERT_EQ(run.core().SetOption(kEncOptFrameReport, report, nullptr), 0u);
  EXPECT_EQ(report[8], 2);
  ASSERT_EQ(run.Frame(0), 0u);
  ASSERT_EQ(run.core().SetOption(kEncOptFrameReport, report, nullptr), 0u);
  EXPECT_EQ(report[8], 0);
  EXPECT_LE(report[5], 1);
  ASSERT_EQ(run.Frame(3), 0u);
  ASSERT_EQ(run.core().SetOption(kEncOptFrameReport, report, nullptr), 0u);
  EXPECT_EQ(report[8], 1);
}

}  // namespace
