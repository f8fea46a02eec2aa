// Pictures made of I_PCM macroblocks, crafted in the test in CAVLC and in CABAC (no encoder at
// hand writes I_PCM): the samples come out as written, and in CABAC the engine restarts behind
// every macroblock's samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/avc/cabac_syntax.h"
#include "codec/tests/bit_writer.h"
#include "codec/tests/cabac_encoder.h"
#include "codec/tests/decode_driver.h"
#include "codec/tests/ffmpeg_compare.h"
#include "tools/testing/files.h"

namespace {

using codec_test::BitWriter;

constexpr int kMbW = 3, kMbH = 2, kQp = 26;

std::vector<uint8_t> Sps() { return codec_test::CraftedSps(kMbW, kMbH); }
std::vector<uint8_t> Pps(bool cabac) { return codec_test::CraftedPps(cabac, kQp); }

// Sample value of plane c (0 Y, 1 Cb, 2 Cr) at (x, y).
uint8_t Sample(int c, int x, int y) { return static_cast<uint8_t>((x * 7 + y * 13 + c * 50) & 0xFF); }

void WriteSamples(int mb, BitWriter* w) {
  const int mx = mb % kMbW, my = mb / kMbW;
  for (int i = 0; i < 256; ++i) w->u(8, Sample(0, mx * 16 + i % 16, my * 16 + i / 16));
  for (int c = 1; c <= 2; ++c) {
    for (int i = 0; i < 64; ++i) w->u(8, Sample(c, mx * 8 + i % 8, my * 8 + i / 8));
  }
}

void SliceHeader(BitWriter* w) {
  w->u(8, 0x65).ue(0).ue(7).ue(0).u(4, 0).ue(0);  // IDR, I slice, frame_num 0, idr_pic_id 0
  w->u(1, 0).u(1, 0);                             // marking
  w->se(0).ue(0).se(0).se(0);                     // slice_qp_delta, deblocking on
}

std::vector<uint8_t> CavlcSlice() {
  BitWriter w;
  SliceHeader(&w);
  for (int mb = 0; mb < kMbW * kMbH; ++mb) {
    w.ue(25);  // I_PCM
    while (w.bit_count() % 8) w.u(1, 0);
    WriteSamples(mb, &w);
  }
  w.trailing();
  return w.bytes();
}

// Bits of an arithmetic-coded segment, copied into the slice's writer.
void Append(const codec_test::Encoder& e, BitWriter* w) {
  const std::vector<uint8_t> b = e.bytes();
  for (int i = 0; i < e.bits(); ++i) w->u(1, (b[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1);
}

std::vector<uint8_t> CabacSlice() {
  BitWriter w;
  SliceHeader(&w);
  while (w.bit_count() % 8) w.u(1, 1);  // cabac_alignment_one_bit
  uint8_t ctx[ns_avc::kCabacContexts];
  for (int i = 0; i < ns_avc::kCabacContexts; ++i) ctx[i] = ns_avc::CabacInitialContext(3, kQp, i);
  const int count = kMbW * kMbH;
  for (int mb = 0; mb < count; ++mb) {
    codec_test::Encoder e;
    if (mb > 0) e.EncodeTerminate(0);  // end_of_slice_flag of the macroblock before
    // mb_type I_PCM: first bin 1 (its context counts neighbours that are not I_NxN), then the
    // terminating bin 1, which flushes the engine.
    const int inc = (mb % kMbW > 0) + (mb / kMbW > 0);
    e.EncodeDecision(&ctx[3 + inc], 1);
    e.EncodeTerminate(1);
    Append(e, &w);
    while (w.bit_count() % 8) w.u(1, 0);  // pcm_alignment_zero_bit
    WriteSamples(mb, &w);
  }
  codec_test::Encoder last;
  last.EncodeTerminate(1);  // end_of_slice_flag; its flush ends with the stop bit
  Append(last, &w);
  while (w.bit_count() % 8) w.u(1, 0);
  return w.bytes();
}

class PcmPicture : public ::testing::TestWithParam<bool> {};

TEST_P(PcmPicture, SamplesComeOutAsWritten) {
  const bool cabac = GetParam();
  codec_test::AccessUnit au;
  au.nals = {Sps(), Pps(cabac), cabac ? CabacSlice() : CavlcSlice()};
  ns_avc::hvqCDecodeCore core;
  ASSERT_EQ(codec_test::DecodeAu(&core, au), 0u);
  const std::vector<uint8_t> frame = codec_test::OutputFrame(core);
  const int w = kMbW * 16, h = kMbH * 16;
  ASSERT_EQ(frame.size(), static_cast<size_t>(w * h * 3 / 2));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) ASSERT_EQ(frame[static_cast<size_t>(y * w + x)], Sample(0, x, y)) << x << "," << y;
  }
  for (int c = 1; c <= 2; ++c) {
    const size_t base = static_cast<size_t>(w * h + (c - 1) * (w / 2) * (h / 2));
    for (int y = 0; y < h / 2; ++y) {
      for (int x = 0; x < w / 2; ++x) ASSERT_EQ(frame[base + static_cast<size_t>(y * (w / 2) + x)], Sample(c, x, y));
    }
  }
  // The line buffers hold the bottom rows of the last macroblock row as decoded, and with
  // CAVLC the bottom coefficient counts (16 for I_PCM).
  const ns_avc::hvqCMbDecoder& mb = *core.slice_data(0)->mb_decoder();
  for (int x = 0; x < w; ++x) EXPECT_EQ(mb.top_luma_line()[x], Sample(0, x, h - 1)) << x;
  for (int c = 1; c <= 2; ++c) {
    for (int x = 0; x < w / 2; ++x) EXPECT_EQ(mb.top_chroma_line(c - 1)[x], Sample(c, x, h / 2 - 1)) << c << "," << x;
  }
  if (!cabac) {
    for (int k = 0; k < w / 4; ++k) EXPECT_EQ(mb.top_count_line()[k], 16) << k;
  }
}

// A P picture of skip runs over the I_PCM picture, in two slices (the first run crosses the
// row's end, the second starts inside the row): every macroblock copies its reference, and the
// line buffers hold the last row's bottom samples (not the first row's) and, with CAVLC, zero
// counts in place of the 16s the I_PCM row left.
std::vector<uint8_t> SkipSlice(int first_mb, int run, bool cabac) {
  BitWriter w;
  w.u(8, 0x41).ue(static_cast<uint64_t>(first_mb)).ue(5).ue(0).u(4, 1);  // P slice, frame_num 1
  w.u(1, 0).u(1, 0).u(1, 0);                                               // no override, lists, marking
  if (cabac) w.ue(0);                                                      // cabac_init_idc
  w.se(0).ue(1);                                                           // slice_qp_delta, no filter
  if (!cabac) {
    w.ue(static_cast<uint64_t>(run));  // mb_skip_run
    w.trailing();
    return w.bytes();
  }
  while (w.bit_count() % 8) w.u(1, 1);  // cabac_alignment_one_bit
  uint8_t ctx[ns_avc::kCabacContexts];
  for (int i = 0; i < ns_avc::kCabacContexts; ++i) ctx[i] = ns_avc::CabacInitialContext(0, kQp, i);
  codec_test::Encoder e;
  for (int i = 0; i < run; ++i) {
    // mb_skip_flag 1: every neighbour is skipped or outside the slice, so its context is the first.
    e.EncodeDecision(&ctx[11], 1);
    e.EncodeTerminate(i == run - 1 ? 1 : 0);  // end_of_slice_flag
  }
  Append(e, &w);
  while (w.bit_count() % 8) w.u(1, 0);
  return w.bytes();
}

TEST_P(PcmPicture, SkipRunsLeaveTheirRowsInTheLineBuffers) {
  const bool cabac = GetParam();
  ns_avc::hvqCDecodeCore core;
  codec_test::AccessUnit idr;
  idr.nals = {Sps(), Pps(cabac), cabac ? CabacSlice() : CavlcSlice()};
  ASSERT_EQ(codec_test::DecodeAu(&core, idr), 0u);
  codec_test::AccessUnit p;
  p.nals = {SkipSlice(0, 4, cabac), SkipSlice(4, 2, cabac)};
  ASSERT_EQ(codec_test::DecodeAu(&core, p), 0u);
  const std::vector<uint8_t> frame = codec_test::OutputFrame(core);
  const int w = kMbW * 16, h = kMbH * 16;
  ASSERT_EQ(frame.size(), static_cast<size_t>(w * h * 3 / 2));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) ASSERT_EQ(frame[static_cast<size_t>(y * w + x)], Sample(0, x, y)) << x << "," << y;
  }
  const ns_avc::hvqCMbDecoder& mb = *core.slice_data(0)->mb_decoder();
  for (int x = 0; x < w; ++x) EXPECT_EQ(mb.top_luma_line()[x], Sample(0, x, h - 1)) << x;
  for (int c = 1; c <= 2; ++c) {
    for (int x = 0; x < w / 2; ++x) EXPECT_EQ(mb.top_chroma_line(c - 1)[x], Sample(c, x, h / 2 - 1)) << c << "," << x;
  }
  if (!cabac) {
    for (int k = 0; k < w / 4; ++k) EXPECT_EQ(mb.top_count_line()[k], 0) << k;
  }
}

// A CAVLC P picture over the I_PCM picture in which every macroblock moves by one vector: row 0
// and the first of row 1 are P_L0_16x16 without residual (the first carries the vector, the
// others predict it), the last two of row 1 are skipped and take it as their skip vector. The
// skipped pair goes by the grouped copy where the vector is at a whole chroma sample and the
// window lies inside the padded picture, else macroblock by macroblock; either way the picture
// is the reference moved by the vector, its edges repeated.
std::vector<uint8_t> MovedSlice(int vx, int vy) {
  BitWriter w;
  w.u(8, 0x41).ue(0).ue(5).ue(0).u(4, 1);  // P slice, frame_num 1
  w.u(1, 0).u(1, 0).u(1, 0);               // no override, lists, marking
  w.se(0).ue(1);                           // slice_qp_delta, no filter
  for (int mb = 0; mb < kMbW + 1; ++mb) {
    w.ue(0).ue(0);  // mb_skip_run 0, P_L0_16x16
    w.se(mb == 0 ? vx : 0).se(mb == 0 ? vy : 0);
    w.ue(0);  // coded_block_pattern 0
  }
  w.ue(kMbW * kMbH - kMbW - 1);  // the rest of row 1 skipped
  w.trailing();
  return w.bytes();
}

// The reference sample of plane c at (x, y) clamped to the picture.
int Clamped(int c, int x, int y) {
  const int w = c ? kMbW * 8 : kMbW * 16, h = c ? kMbH * 8 : kMbH * 16;
  return Sample(c, std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
}

TEST(MovedPicture, SkippedMacroblocksTakeTheVectorOfTheirNeighbours) {
  struct Case {
    int vx, vy;  // quarter luma samples
  };
  // Whole chroma samples inside the window (grouped), half a chroma sample (not grouped), beyond
  // the padded picture to the left (the pair's first alone) and below (both alone).
  const Case cases[] = {{0, 0}, {16, -8}, {-80, -80}, {4, 0}, {0, -12}, {-192, 0}, {0, 160}, {-192, 160}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.vx) + "," + std::to_string(k.vy));
    ns_avc::hvqCDecodeCore core;
    codec_test::AccessUnit idr;
    idr.nals = {Sps(), Pps(false), CavlcSlice()};
    ASSERT_EQ(codec_test::DecodeAu(&core, idr), 0u);
    codec_test::AccessUnit p;
    p.nals = {MovedSlice(k.vx, k.vy)};
    ASSERT_EQ(codec_test::DecodeAu(&core, p), 0u);
    const std::vector<uint8_t> frame = codec_test::OutputFrame(core);
    const int w = kMbW * 16, h = kMbH * 16;
    ASSERT_EQ(frame.size(), static_cast<size_t>(w * h * 3 / 2));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(frame[static_cast<size_t>(y * w + x)], Clamped(0, x + (k.vx >> 2), y + (k.vy >> 2))) << x << "," << y;
      }
    }
    // Chroma at eighth samples: the bilinear weights of the four samples around the position.
    const int dx = k.vx & 7, dy = k.vy & 7;
    for (int c = 1; c <= 2; ++c) {
      const size_t base = static_cast<size_t>(w * h + (c - 1) * (w / 2) * (h / 2));
      for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
          const int sx = x + (k.vx >> 3), sy = y + (k.vy >> 3);
          const int v = ((8 - dx) * (8 - dy) * Clamped(c, sx, sy) + dx * (8 - dy) * Clamped(c, sx + 1, sy) +
                         (8 - dx) * dy * Clamped(c, sx, sy + 1) + dx * dy * Clamped(c, sx + 1, sy + 1) + 32) >>
                        6;
          ASSERT_EQ(frame[base + static_cast<size_t>(y * (w / 2) + x)], v) << c << ":" << x << "," << y;
        }
      }
    }
  }
}

// ffmpeg reads the crafted stream the same way.
TEST_P(PcmPicture, SameAsFfmpeg) {
  const bool cabac = GetParam();
  const std::string path = tqn::test::tmp_path(std::string("pcm_") + (cabac ? "cabac" : "cavlc") + ".264");
  tqn::test::write_file(path, codec_test::ToAnnexB({Sps(), Pps(cabac), cabac ? CabacSlice() : CavlcSlice()}));
  EXPECT_EQ(codec_test::CompareWithFfmpeg(FFMPEG, path, "pcm", 1, kMbW * 16, kMbH * 16), 1);
}

INSTANTIATE_TEST_SUITE_P(Entropy, PcmPicture, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "Cabac" : "Cavlc"); });

}  // namespace
