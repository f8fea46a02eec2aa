// The encoder core gives byte-identical streams and reconstructions whatever the CPU flag word:
// the camera-like clip coded with flag word 0, SSE2 alone, SSE2 + SSSE3, + SSE4.1 and this
// machine's word (set through the processor-query override, which the core's objects read when
// they are made), over CAVLC and CABAC, mode-decision levels 2 to 5, adaptive quantisation,
// background detection with and without the long-term background, and four slices; and the
// screen-content core with and without scaling lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/tests/enc_core_clip.h"
#include "codec/util/cpu.h"

namespace codec_test {
namespace {

using namespace ns_avc;

struct Case {
  const char* name;
  int cabac, md, slices, aq, bgd, bgd_ltr, t8x8;
  int screen = 0, qmatrix = 0;  // the screen-content core (usage 4); its scaling-list PPS kind
};

const Case kCases[] = {
    {"cavlc_md2", 0, 2, 1, 0, 0, 0, 1},
    {"cabac_md3_slices4", 1, 3, 4, 0, 0, 0, 0},
    {"cavlc_md4_aq_bgd", 0, 4, 1, 1, 1, 0, 1},
    {"cabac_md5_aq_bgd_bgdl_slices4", 1, 5, 4, 1, 1, 1, 1},
    // The screen-content core on ffmpeg's moving pattern, with and without scaling lists (the
    // quantisers then run on the weighted tables).
    {"screen_cavlc_qmatrix", 0, 5, 1, 0, 0, 0, 1, 1, 1},
    {"screen_cabac", 1, 4, 1, 0, 0, 0, 1, 1, 0},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Coded {
  std::vector<uint8_t> stream, recons;
};

// Sets the flag word for the objects made while it lives.
class FlagOverride {
 public:
  explicit FlagOverride(uint32_t word) {
    o_.flags = word;
    ns_util::SetCpuOverride(&o_);
  }
  ~FlagOverride() { ns_util::SetCpuOverride(nullptr); }

 private:
  ns_util::CpuOverride o_;
};

Coded Encode(const Case& c, const hvqEncLayerConfig& base, const std::vector<uint8_t>& clip, int w, int h, int frames,
             uint32_t word) {
  FlagOverride flags(word);
  EXPECT_EQ(ns_util::CpuFlags(), word);
  hvqEncLayerConfig cfg = base;
  ClipCore run(cfg, &clip, w, h, c.screen);
  Coded out;
  if (!run.Init()) {
    ADD_FAILURE() << c.name << ": init with word 0x" << std::hex << word;
    return out;
  }
  for (int f = 0; f < frames; ++f) {
    EXPECT_EQ(run.Frame(f == 0 ? 2 : 0), 0u) << c.name << " frame " << f;
  }
  out.stream = run.stream();
  out.recons = run.recons();
  return out;
}

class EncCoreFlags : public testing::TestWithParam<Case> {};

TEST_P(EncCoreFlags, EveryFlagWordGivesTheSameStreamAndReconstruction) {
  const Case& c = GetParam();
  constexpr int kW = 176, kH = 144, kFrames = 8;
  hvqEncLayerConfig cfg;
  ASSERT_TRUE(DeriveLayer(c.screen ? 4 : 0, kW, kH, 26, c.screen ? 0 : 400000, &cfg));
  cfg.profile_idc = 100;
  if (c.screen) {
    cfg.qmatrix_frame = c.qmatrix;
    cfg.md_non_standard = 1;
  }
  cfg.cavlc = c.cabac ? 0 : 1;
  cfg.transform = c.t8x8 ? 2 : 1;
  cfg.md_level = cfg.me_level = c.md;
  cfg.aq = c.aq;
  cfg.bgd = c.bgd;
  cfg.bgd_ltr = c.bgd_ltr;
  cfg.sequence_start = 1;
  cfg.slices.slice_num = c.slices;
  cfg.slices.thread_num = c.slices;
  cfg.slices.slice_mode = 1;
  const std::vector<uint8_t> clip = MakeClip(c.screen ? Clip::kTestSrc2 : Clip::kPlasma, kW, kH, kFrames);
  const uint32_t base = ns_util::kCpuBase | ns_util::kCpuMmx;
  const uint32_t machine = ns_util::CpuFlags();
  const Coded plain = Encode(c, cfg, clip, kW, kH, kFrames, 0);
  ASSERT_FALSE(plain.stream.empty());
  ASSERT_EQ(plain.recons.size(), static_cast<size_t>(kW) * kH * 3 / 2 * kFrames);
  std::vector<uint32_t> words;
  for (uint32_t w : {base | ns_util::kCpuSse2, base | ns_util::kCpuSse2 | ns_util::kCpuSsse3,
                     base | ns_util::kCpuSse2 | ns_util::kCpuSsse3 | ns_util::kCpuSse41, machine}) {
    // Only levels this machine runs.
    if ((w & machine) == w && std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
  }
  for (uint32_t w : words) {
    const Coded got = Encode(c, cfg, clip, kW, kH, kFrames, w);
    EXPECT_TRUE(got.stream == plain.stream) << c.name << ": stream differs with word 0x" << std::hex << w;
    EXPECT_TRUE(got.recons == plain.recons) << c.name << ": reconstruction differs with word 0x" << std::hex << w;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EncCoreFlags, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace codec_test
