// The whole encoder and its detectors do not depend on the processor. One table of cases runs
// under one table of flag words: every case is coded (or measured) first with flag word 0, the
// plain routines, then under each word of the kernel level table (SSE2; + SSSE3; + SSE4.1;
// + AVX2) and this machine's word, each set through the processor-query override before the
// core or detector is made; every stream, reconstruction and detector result must equal the
// word-0 one byte for byte. A word whose levels this machine lacks is named and not run.
//
// The cases: camera clips (both entropy modes, Main and High profile, mode-decision levels 2 to
// 5, the 8x8 transform, adaptive quantisation of both kinds, background detection with and
// without the long-term background, one to four slices), the screen-content core (ffmpeg's
// moving pattern with and without scaling lists, text macroblocks over a scrolling page, the
// derived screen layer on a larger page, the multi-pass first IDR picture), and the two
// detectors' kernels on camera frames and a text page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/tests/enc_core_clip.h"
#include "codec/tests/kernel_parity.h"
#include "codec/util/cpu.h"
#include "vpp/content_detect.h"
#include "vpp/scene_change_detect.h"

namespace codec_test {
namespace {

using namespace ns_avc;

constexpr int kKeep = -99;  // keep what the front end derived

// What a case codes or measures.
enum class Source { kPlasma, kTestSrc2, kFade, kScrollingPage, kDetectors };

struct Case {
  const char* name;
  Source source;
  int w = 176, h = 144, frames = 8;
  int clip_frames = 0;  // frames of the generated clip (0: `frames`)
  int usage = 0;        // 0 the camera core, 4 the screen-content core
  int qp = 26;
  int profile = kKeep, cabac = kKeep, md = kKeep, t8x8 = kKeep;  // t8x8 only on High profile
  int aq = kKeep, bgd = kKeep, bgd_ltr = kKeep;
  int slices = kKeep;  // slices, each on its own thread
  int layers = kKeep;  // temporal layers
  int qmatrix = kKeep, md_non_standard = kKeep, idr_reencoding = kKeep;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // Camera clips.
    {.name = "cavlc_md2", .source = Source::kPlasma, .profile = 100, .cabac = 0, .md = 2, .t8x8 = 1, .aq = 0,
     .bgd = 0, .bgd_ltr = 0, .slices = 1},
    {.name = "cabac_md3_slices4", .source = Source::kPlasma, .profile = 100, .cabac = 1, .md = 3, .t8x8 = 0,
     .aq = 0, .bgd = 0, .bgd_ltr = 0, .slices = 4},
    {.name = "cavlc_md4_aq_bgd", .source = Source::kPlasma, .profile = 100, .cabac = 0, .md = 4, .t8x8 = 1,
     .aq = 1, .bgd = 1, .bgd_ltr = 0, .slices = 1},
    {.name = "cabac_md5_aq_bgd_bgdl_slices4", .source = Source::kPlasma, .profile = 100, .cabac = 1, .md = 5,
     .t8x8 = 1, .aq = 1, .bgd = 1, .bgd_ltr = 1, .slices = 4},
    {.name = "cabac_md3_testsrc2", .source = Source::kTestSrc2, .profile = 100, .cabac = 1, .md = 3, .t8x8 = 0,
     .aq = 0, .bgd = 0, .bgd_ltr = 0, .slices = 1},
    {.name = "main_cabac_md4_fade_slices4", .source = Source::kFade, .profile = 77, .cabac = 1, .md = 4, .aq = 0,
     .bgd = 0, .bgd_ltr = 0, .slices = 4},
    {.name = "cavlc_md5_8x8_qp24_slices4", .source = Source::kPlasma, .qp = 24, .profile = 100, .cabac = 0,
     .md = 5, .t8x8 = 1, .aq = 0, .bgd = 0, .bgd_ltr = 0, .slices = 4},
    {.name = "cabac_md5_aq_bgd_slices2", .source = Source::kPlasma, .profile = 100, .cabac = 1, .md = 5,
     .t8x8 = 1, .aq = 1, .bgd = 1, .bgd_ltr = 0, .slices = 2},
    {.name = "cavlc_md4_aq2_bgd_qp28", .source = Source::kTestSrc2, .qp = 28, .profile = 100, .cabac = 0,
     .md = 4, .t8x8 = 0, .aq = 2, .bgd = 1, .bgd_ltr = 0, .slices = 1},
    {.name = "cabac_md5_aq_bgd_bgdl_slices4_testsrc2", .source = Source::kTestSrc2, .profile = 100, .cabac = 1,
     .md = 5, .t8x8 = 1, .aq = 1, .bgd = 1, .bgd_ltr = 1, .slices = 4},
    // Every tool on at once, four slices, one temporal layer, under each search of levels 2 to 5.
    {.name = "all_tools_cavlc_md2", .source = Source::kPlasma, .profile = 100, .cabac = 0, .md = 2, .t8x8 = 1,
     .aq = 1, .bgd = 1, .bgd_ltr = 1, .slices = 4, .layers = 1},
    {.name = "all_tools_cabac_md3", .source = Source::kPlasma, .profile = 100, .cabac = 1, .md = 3, .t8x8 = 1,
     .aq = 1, .bgd = 1, .bgd_ltr = 1, .slices = 4, .layers = 1},
    {.name = "all_tools_cabac_md4", .source = Source::kPlasma, .profile = 100, .cabac = 1, .md = 4, .t8x8 = 1,
     .aq = 1, .bgd = 1, .bgd_ltr = 1, .slices = 4, .layers = 1},
    {.name = "all_tools_cavlc_md5_testsrc2", .source = Source::kTestSrc2, .profile = 100, .cabac = 0, .md = 5,
     .t8x8 = 1, .aq = 1, .bgd = 1, .bgd_ltr = 1, .slices = 4, .layers = 1},
    // The screen-content core on ffmpeg's moving pattern, with and without scaling lists (the
    // quantisers then run on the weighted tables).
    {.name = "screen_cavlc_qmatrix", .source = Source::kTestSrc2, .usage = 4, .profile = 100, .cabac = 0, .md = 5,
     .t8x8 = 1, .aq = 0, .bgd = 0, .bgd_ltr = 0, .slices = 1, .qmatrix = 1, .md_non_standard = 1},
    {.name = "screen_cabac", .source = Source::kTestSrc2, .usage = 4, .profile = 100, .cabac = 1, .md = 4,
     .t8x8 = 1, .aq = 0, .bgd = 0, .bgd_ltr = 0, .slices = 1, .qmatrix = 0, .md_non_standard = 1},
    // Text macroblocks over a scrolling page (exact matches for the screen search, the line-search
    // slot included).
    {.name = "screen_text_scroll_cavlc", .source = Source::kScrollingPage, .w = 160, .h = 128, .frames = 6,
     .usage = 4, .cabac = 0, .md = 5, .md_non_standard = 1},
    {.name = "screen_text_scroll_cabac", .source = Source::kScrollingPage, .w = 160, .h = 128, .frames = 6,
     .usage = 4, .cabac = 1, .md = 5, .md_non_standard = 1},
    {.name = "screen_derived_larger_page", .source = Source::kScrollingPage, .w = 640, .h = 368, .frames = 5,
     .usage = 4, .qp = 22},
    // The first IDR picture takes several passes, each judged by the evaluation kernel.
    {.name = "screen_multi_pass_first_idr", .source = Source::kPlasma, .w = 640, .h = 480, .frames = 2,
     .clip_frames = 3, .usage = 4, .qp = 1, .idr_reencoding = 1},
    // The detectors' kernels on camera frames and the text page.
    {.name = "detectors", .source = Source::kDetectors, .frames = 3},
};

// The flag words under test: the kernel level table's cumulative levels, then this machine's
// word. Word 0 is the reference every one is compared with.
struct Word {
  uint32_t flags;
  std::string name;
  std::string missing;  // levels this machine lacks (the word is then not run)
};

std::vector<Word> Words() {
  const uint32_t machine = ns_util::CpuFlags();
  std::vector<Word> words;
  for (unsigned subset : {0x1u, 0x3u, 0x7u, 0xFu}) {
    words.push_back({KernelLevelWord(subset), KernelLevelSubsetName(subset), MissingKernelLevels(subset)});
  }
  const bool listed = std::any_of(words.begin(), words.end(), [&](const Word& w) { return w.flags == machine; });
  if (!listed) words.push_back({machine, "machine", ""});
  return words;
}

// Sets the flag word (and a two-core machine, as CI runs) for the objects made while it lives.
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
    for (int y = 0; y < h; ++y) {
      std::memcpy(clip.data() + at + static_cast<size_t>(y) * w, page.data() + static_cast<size_t>(y + 16 * f) * w, w);
    }
    // A blue box fixed on the screen (chroma away from grey).
    for (int y = 4; y < 40; ++y)
      for (int x = w - 40; x < w - 8; ++x) clip[at + static_cast<size_t>(y) * w + x] = 60;
    uint8_t* u = clip.data() + at + static_cast<size_t>(w) * h;
    for (int y = 2; y < 20; ++y)
      for (int x = (w - 40) / 2; x < (w - 8) / 2; ++x) u[static_cast<size_t>(y) * (w / 2) + x] = 200;
  }
  return clip;
}

std::vector<uint8_t> CaseClip(const Case& c, int frames) {
  switch (c.source) {
    case Source::kPlasma:
      return MakeClip(Clip::kPlasma, c.w, c.h, frames);
    case Source::kTestSrc2:
      return MakeClip(Clip::kTestSrc2, c.w, c.h, frames);
    case Source::kFade:
      return MakeClip(Clip::kFade, c.w, c.h, frames);
    case Source::kScrollingPage:
    case Source::kDetectors:
      return ScrollingPage(c.w, c.h, frames);
  }
  return {};
}

// The case's layer configuration: derived by the front end for its usage, size and QP, then the
// case's changes.
bool Configure(const Case& c, hvqEncLayerConfig* cfg) {
  if (!DeriveLayer(c.usage, c.w, c.h, c.qp, c.usage == 4 ? 0 : 400000, cfg)) return false;
  auto set = [](int32_t* field, int v) {
    if (v != kKeep) *field = v;
  };
  set(&cfg->profile_idc, c.profile);
  if (c.cabac != kKeep) cfg->cavlc = c.cabac ? 0 : 1;
  if (c.t8x8 != kKeep && cfg->profile_idc == 100) cfg->transform = c.t8x8 ? 2 : 1;
  if (c.md != kKeep) cfg->md_level = cfg->me_level = c.md;
  set(&cfg->aq, c.aq);
  set(&cfg->bgd, c.bgd);
  set(&cfg->bgd_ltr, c.bgd_ltr);
  if (c.slices != kKeep) {
    cfg->slices.slice_num = c.slices;
    cfg->slices.thread_num = c.slices;
    cfg->slices.slice_mode = 1;
  }
  set(&cfg->temporal_layers, c.layers);
  set(&cfg->qmatrix_frame, c.qmatrix);
  set(&cfg->md_non_standard, c.md_non_standard);
  set(&cfg->idr_reencoding, c.idr_reencoding);
  cfg->sequence_start = 1;
  return true;
}

// What a case gives under one word: the stream and the reconstructions, or the detectors'
// results.
struct Output {
  std::vector<uint8_t> stream, recons;
  std::vector<uint32_t> detected;
  bool operator==(const Output&) const = default;
};

// Codes the clip's frames (an IDR picture, then P pictures) with a core made under `flags`.
Output Encode(const Case& c, const hvqEncLayerConfig& cfg, const std::vector<uint8_t>& clip, uint32_t flags) {
  FlagWord word(flags);
  Output out;
  EXPECT_EQ(ns_util::CpuFlags(), flags);
  ClipCore run(cfg, &clip, c.w, c.h, c.usage == 4 ? 1 : 0);
  if (!run.Init()) {
    ADD_FAILURE() << "core initialisation with word 0x" << std::hex << flags;
    return out;
  }
  for (int f = 0; f < c.frames; ++f) {
    if (run.Frame(f == 0 ? 2 : 0) != 0u) {
      ADD_FAILURE() << "frame " << f << " with word 0x" << std::hex << flags;
      return out;
    }
  }
  out.stream = run.stream();
  out.recons = run.recons();
  return out;
}

// Every kernel of the two detectors over every macroblock of the camera frames and the page.
Output Detect(const Case& c, const std::vector<uint8_t>& camera, const std::vector<uint8_t>& page, uint32_t flags) {
  FlagWord word(flags);
  Output out;
  std::unique_ptr<hvqCContentDetect> content(hvqCContentDetect::Create());
  std::unique_ptr<hvqCSceneChangeDetect> scene(hvqCSceneChangeDetect::Create());
  if (content == nullptr || scene == nullptr) {
    ADD_FAILURE() << "detectors with word 0x" << std::hex << flags;
    return out;
  }
  const int w = c.w, h = c.h;
  const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
  std::vector<uint32_t>& v = out.detected;
  const ContentDetectKernels& k = content->kernels();
  for (const std::vector<uint8_t>* clip : {&camera, &page}) {
    for (int f = 0; f < c.frames; ++f) {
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
  return out;
}

class EncFlagIdentity : public testing::TestWithParam<Case> {};

TEST_P(EncFlagIdentity, EveryFlagWordGivesTheWordZeroOutput) {
  const Case& c = GetParam();
  const std::vector<Word> words = Words();  // read before any override
  std::function<Output(uint32_t)> run;
  std::vector<uint8_t> clip, page;
  hvqEncLayerConfig cfg{};
  if (c.source == Source::kDetectors) {
    clip = MakeClip(Clip::kTestSrc2, c.w, c.h, c.frames);
    page = ScrollingPage(c.w, c.h, c.frames);
    run = [&](uint32_t flags) { return Detect(c, clip, page, flags); };
  } else {
    ASSERT_TRUE(Configure(c, &cfg));
    clip = CaseClip(c, c.clip_frames > 0 ? c.clip_frames : c.frames);
    ASSERT_EQ(clip.size(), static_cast<size_t>(c.w) * c.h * 3 / 2 * (c.clip_frames > 0 ? c.clip_frames : c.frames));
    run = [&](uint32_t flags) { return Encode(c, cfg, clip, flags); };
  }
  const Output plain = run(0);
  if (c.source == Source::kDetectors) {
    ASSERT_FALSE(plain.detected.empty());
  } else {
    ASSERT_FALSE(plain.stream.empty());
    ASSERT_EQ(plain.recons.size(), static_cast<size_t>(c.w) * c.h * 3 / 2 * c.frames);
  }
  for (const Word& word : words) {
    if (!word.missing.empty()) {
      std::printf("[ NOT RUN  ] word %s (0x%x): this machine lacks%s\n", word.name.c_str(), word.flags,
                  word.missing.c_str());
      continue;
    }
    SCOPED_TRACE(::testing::Message() << "word " << word.name << " (0x" << std::hex << word.flags << ")");
    const Output got = run(word.flags);
    EXPECT_TRUE(got.stream == plain.stream) << "stream differs";
    EXPECT_TRUE(got.recons == plain.recons) << "reconstruction differs";
    EXPECT_TRUE(got.detected == plain.detected) << "detector results differ";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EncFlagIdentity, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace codec_test
