// The whole encoder does not depend on the processor: camera clips (both entropy modes, mode-
// decision levels 2 to 5, adaptive quantisation, background detection with and without the
// long-term background, four slices) and screen clips (text macroblocks over a scrolling page,
// the multi-pass first IDR picture) give byte-identical streams and reconstructions with the
// flag word 0, SSE2 alone, SSE2 + SSSE3, + SSE4.1 and this machine's word, each set through the
// processor-query override before the core is made. Then the two detectors' results on the same
// pictures under every word.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/encoder/sc_encoder_core.h"
#include "codec/tests/enc_core_clip.h"
#include "codec/util/cpu.h"
#include "vpp/content_detect.h"
#include "vpp/scene_change_detect.h"

namespace codec_test {
namespace {

using namespace ns_avc;

struct Word {
  uint32_t flags;
  const char* name;
};

// The words under test this machine can run (a word it cannot run is named and skipped).
std::vector<Word> Words() {
  const uint32_t machine = ns_util::CpuFlags();
  const Word all[] = {{0x0, "none"},
                      {0x10003, "sse2"},
                      {0x1000B, "sse2_ssse3"},
                      {0x1001B, "sse2_ssse3_sse41"},
                      {machine, "machine"}};
  std::vector<Word> words;
  for (const Word& w : all) {
    if ((w.flags & ~machine) != 0) {
      std::printf("this machine lacks the levels of word %s (0x%x): not run\n", w.name, w.flags);
      continue;
    }
    words.push_back(w);
  }
  return words;
}

struct Output {
  std::vector<uint8_t> stream, recons;
};

class FlagWord {
 public:
  explicit FlagWord(uint32_t flags) {
    o_.flags = flags;
    o_.physical_cores = 2;
    o_.processors = 2;
    ns_util::SetCpuOverride(&o_);
  }
  ~FlagWord() { ns_util::SetCpuOverride(nullptr); }

 private:
  ns_util::CpuOverride o_;
};

// Codes the clip's frames (an IDR picture, then P pictures) with a core made under `flags`.
Output Encode(const hvqEncLayerConfig& cfg, const std::vector<uint8_t>& clip, int w, int h, int frames, int screen,
              uint32_t flags) {
  FlagWord word(flags);
  ClipCore run(cfg, &clip, w, h, screen);
  Output out;
  if (!run.Init()) {
    ADD_FAILURE() << "core initialisation";
    return out;
  }
  for (int f = 0; f < frames; ++f) {
    if (run.Frame(f == 0 ? 2 : 0) != 0u) {
      ADD_FAILURE() << "frame " << f;
      return out;
    }
  }
  out.stream = run.stream();
  out.recons = run.recons();
  return out;
}

void ExpectIdentical(const hvqEncLayerConfig& cfg, const std::vector<uint8_t>& clip, int w, int h, int frames,
                     int screen) {
  const std::vector<Word> words = Words();
  const Output plain = Encode(cfg, clip, w, h, frames, screen, 0);
  ASSERT_FALSE(plain.stream.empty());
  ASSERT_FALSE(plain.recons.empty());
  for (const Word& word : words) {
    if (word.flags == 0) continue;
    const Output o = Encode(cfg, clip, w, h, frames, screen, word.flags);
    EXPECT_TRUE(o.stream == plain.stream) << "stream differs with word " << word.name << " (0x" << std::hex
                                          << word.flags << ")";
    EXPECT_TRUE(o.recons == plain.recons) << "reconstruction differs with word " << word.name << " (0x" << std::hex
                                          << word.flags << ")";
  }
}

struct CameraCase {
  const char* name;
  Clip clip;
  int profile, cabac, slices, qp, md, t8x8, aq, bgd, bgd_ltr;
};

class EncKernelIdentityCamera : public ::testing::TestWithParam<CameraCase> {};

TEST_P(EncKernelIdentityCamera, SameStreamAndReconstructionUnderEveryWord) {
  const CameraCase& c = GetParam();
  constexpr int w = 176, h = 144, frames = 8;
  hvqEncLayerConfig cfg{};
  ASSERT_TRUE(DeriveLayer(0, w, h, c.qp, 400000, &cfg));
  cfg.profile_idc = c.profile;
  cfg.cavlc = c.cabac ? 0 : 1;
  if (c.profile == 100) cfg.transform = c.t8x8 ? 2 : 1;
  cfg.md_level = cfg.me_level = c.md;
  cfg.aq = c.aq;
  cfg.bgd = c.bgd;
  cfg.bgd_ltr = c.bgd_ltr;
  cfg.sequence_start = 1;
  cfg.slices.slice_num = c.slices;
  cfg.slices.thread_num = c.slices;
  cfg.slices.slice_mode = 1;
  const std::vector<uint8_t> clip = MakeClip(c.clip, w, h, frames);
  ExpectIdentical(cfg, clip, w, h, frames, 0);
}

const CameraCase kCamera[] = {
    // name, clip, profile, cabac, slices, qp, md, t8x8, aq, bgd, bgd_ltr
    {"md2_cavlc", Clip::kPlasma, 100, 0, 1, 26, 2, 1, 0, 0, 0},
    {"md3_cabac", Clip::kTestSrc2, 100, 1, 1, 26, 3, 0, 0, 0, 0},
    {"md4_cabac_4slices", Clip::kFade, 77, 1, 4, 26, 4, 0, 0, 0, 0},
    {"md5_cavlc_8x8", Clip::kPlasma, 100, 0, 4, 24, 5, 1, 0, 0, 0},
    {"aq_bgd_cabac", Clip::kPlasma, 100, 1, 2, 26, 5, 1, 1, 1, 0},
    {"aq2_bgd_cavlc", Clip::kTestSrc2, 100, 0, 1, 28, 4, 0, 2, 1, 0},
    {"aq_bgd_bgdl", Clip::kTestSrc2, 100, 1, 4, 26, 5, 1, 1, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, EncKernelIdentityCamera, ::testing::ValuesIn(kCamera),
                         [](const ::testing::TestParamInfo<CameraCase>& info) { return std::string(info.param.name); });

// A page of dark strokes on white (lines of word-like runs, a coloured box) scrolled upwards
// by 16 rows a frame: text macroblocks, exact matches for the screen search.
std::vector<uint8_t> ScrollingPage(int w, int h, int frames) {
  const int ph = h + 16 * frames;
  std::vector<uint8_t> page(static_cast<size_t>(w) * ph, 255);
  std::mt19937 rng(11);
  for (int line = 0; 13 * line + 10 < ph; ++line) {
    int x = 4;
    while (x < w - 8) {
      const int len = 8 + static_cast<int>(rng() % 30);
      for (int y = 13 * line + 2; y < 13 * line + 10; ++y)
        for (int k = x; k < std::min(x + len, w - 4); ++k)
          if ((rng() % 5) != 0) page[static_cast<size_t>(y) * w + k] = 16;
      x += len + 5;
    }
  }
  std::vector<uint8_t> clip;
  for (int f = 0; f < frames; ++f) {
    const size_t at = clip.size();
    clip.resize(at + static_cast<size_t>(w) * h * 3 / 2, 128);
    for (int y = 0; y < h; ++y) std::memcpy(clip.data() + at + static_cast<size_t>(y) * w, page.data() + static_cast<size_t>(y + 16 * f) * w, w);
    // A blue box fixed on the screen (chroma away from grey).
    for (int y = 4; y < 40; ++y)
      for (int x = w - 40; x < w - 8; ++x) clip[at + static_cast<size_t>(y) * w + x] = 60;
    uint8_t* u = clip.data() + at + static_cast<size_t>(w) * h;
    for (int y = 2; y < 20; ++y)
      for (int x = (w - 40) / 2; x < (w - 8) / 2; ++x) u[static_cast<size_t>(y) * (w / 2) + x] = 200;
  }
  return clip;
}

TEST(EncKernelIdentityScreen, TextMacroblocksOverAScrollingPage) {
  constexpr int w = 160, h = 128, frames = 6;
  const std::vector<uint8_t> clip = ScrollingPage(w, h, frames);
  for (int cabac : {0, 1}) {
    SCOPED_TRACE(cabac ? "CABAC" : "CAVLC");
    hvqEncLayerConfig cfg{};
    ASSERT_TRUE(DeriveLayer(4, w, h, 26, 0, &cfg));
    cfg.sequence_start = 1;
    cfg.cavlc = cabac ? 0 : 1;
    cfg.md_non_standard = 1;
    cfg.md_level = cfg.me_level = 5;
    ExpectIdentical(cfg, clip, w, h, frames, 1);
  }
}

TEST(EncKernelIdentityScreen, DerivedScreenLayerOverALargerPage) {
  constexpr int w = 640, h = 368, frames = 5;
  const std::vector<uint8_t> clip = ScrollingPage(w, h, frames);
  hvqEncLayerConfig cfg{};
  ASSERT_TRUE(DeriveLayer(4, w, h, 22, 0, &cfg));
  cfg.sequence_start = 1;
  ExpectIdentical(cfg, clip, w, h, frames, 1);
}

// The first IDR picture takes several passes, each judged by the evaluation kernel.
TEST(EncKernelIdentityScreen, MultiPassFirstIdr) {
  constexpr int w = 640, h = 480, frames = 2;
  const std::vector<uint8_t> clip = MakeClip(Clip::kPlasma, w, h, 3);
  hvqEncLayerConfig cfg{};
  ASSERT_TRUE(DeriveLayer(4, w, h, 1, 0, &cfg));
  cfg.sequence_start = 1;
  cfg.idr_reencoding = 1;
  ExpectIdentical(cfg, clip, w, h, frames, 1);
}

// The detectors' results on the same pictures (camera frames and the text page) under every
// word.
TEST(EncKernelIdentityDetectors, SameResultsUnderEveryWord) {
  constexpr int w = 176, h = 144;
  const std::vector<uint8_t> camera = MakeClip(Clip::kTestSrc2, w, h, 3);
  const std::vector<uint8_t> page = ScrollingPage(w, h, 3);
  const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
  struct Result {
    std::vector<uint32_t> values;
  };
  auto measure = [&](uint32_t flags) {
    FlagWord word(flags);
    std::unique_ptr<hvqCContentDetect> content(hvqCContentDetect::Create());
    std::unique_ptr<hvqCSceneChangeDetect> scene(hvqCSceneChangeDetect::Create());
    std::vector<uint32_t> v;
    if (content == nullptr || scene == nullptr) return v;
    const ContentDetectKernels& k = content->kernels();
    for (const std::vector<uint8_t>* clip : {&camera, &page}) {
      for (int f = 0; f < 3; ++f) {
        const uint8_t* y = clip->data() + f * frame;
        for (int by = 0; by + 16 <= h; by += 16)
          for (int bx = 0; bx + 16 <= w; bx += 16) {
            const uint8_t* b = y + by * w + bx;
            EdgeRecord e[8];
            k.edge_thresh_16x16(&e[0], &e[1], b, w, 16);
            k.edge_thresh_8x8(&e[2], &e[3], b, w, 8);
            k.edge_16x16(&e[4], &e[5], b, w, 16);
            k.edge_8x8(&e[6], &e[7], b, w, 8);
            for (const EdgeRecord& r : e) v.push_back(r.sum | uint32_t(r.count) << 16 | uint32_t(r.largest) << 24);
            v.push_back(static_cast<uint32_t>(k.smooth_line_16x16(b, w, 16)));
            v.push_back(static_cast<uint32_t>(k.flat_line_16x16(b, w, 16)));
          }
        std::vector<uint8_t> maps(4 * 256);
        for (size_t i = 0; i < maps.size(); ++i) maps[i] = y[i * 7 % (static_cast<size_t>(w) * h)] > 128;
        uint32_t counts[5] = {};
        k.colour_count(counts, maps.data(), maps.data() + 256, maps.data() + 512, maps.data() + 768);
        v.insert(v.end(), counts, counts + 5);
        if (f > 0) {
          v.push_back(static_cast<uint32_t>(scene->kernels().count_changed_8x8(w / 8, h / 8, y, w, y - frame, w, 320)));
        }
      }
    }
    return v;
  };
  const std::vector<uint32_t> plain = measure(0);
  ASSERT_FALSE(plain.empty());
  for (const Word& word : Words()) {
    if (word.flags == 0) continue;
    EXPECT_TRUE(measure(word.flags) == plain) << "detector results differ with word " << word.name;
  }
}

}  // namespace
}  // namespace codec_test
