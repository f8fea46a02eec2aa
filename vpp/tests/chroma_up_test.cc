// Chroma upsampling: the performance level over overridden processor answers, level 0 refused,
// pale and grey blocks replicated, chroma that follows luma kept on luma's edges, flat luma
// giving the rounded window mean, the smallest picture, refusals, and real pictures (coloured
// text and plasma) against plain replication, with swscale's bilinear printed beside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/util/cpu.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "vpp/chroma_upsample.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using ns_vpp::hvqCChromaUpsample;
using vpp_test::Pic;

// Makes a level-2 object on a four-core 3 GHz machine with SSE2 and SSE4.2 (the override is
// read when the object is made).
std::unique_ptr<hvqCChromaUpsample> NewFast() {
  ns_util::CpuOverride o;
  o.physical_cores = 4;
  o.ghz = 3.0f;
  o.brand = "generic";
  ns_util::SetCpuOverride(&o);
  std::unique_ptr<hvqCChromaUpsample> c(hvqCChromaUpsample::Create(0x10022));
  ns_util::SetCpuOverride(nullptr);
  return c;
}

TEST(ChromaUp, PerformanceLevel) {
  struct Case {
    int cores, processors;
    float ghz;
    const char* brand;
    uint32_t flags;
    int want;
  } cases[] = {
      {4, 4, 2.4f, "generic", 0x22, 2},
      {4, 4, 2.3f, "generic", 0x22, 1},  // 2.3f lies below 2.3: not fast
      {8, 8, 2.31f, "generic", 0x22, 2},
      {3, 3, 3.0f, "generic", 0x22, 1},
      {2, 2, 2.1f, "generic", 0x22, 1},
      {2, 2, 2.0f, "generic", 0x22, 0},  // g > 2.0 is needed
      {1, 1, 3.0f, "generic", 0x22, 0},
      {8, 8, 3.0f, "generic", 0x02, 0},  // no SSE4.2
      {8, 8, 3.0f, "generic", 0x20, 0},  // no SSE2
      {0, 4, 2.4f, "generic", 0x22, 2},  // physical cores unknown: the processor count
      {0, 0, 3.0f, "generic", 0x22, 0},  // nothing known: one core
      {1, 1, 0.5f, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", 0, 2},
      {3, 3, 0.5f, "Intel(R) Core(TM) i5-4570 CPU", 0, 0},
      {4, 4, 0.5f, "Intel(R) Core(TM) i5-4570 CPU", 0, 2},
      {4, 4, 0.5f, "AMD Ryzen 7 (i7 class)", 0, 0},
      {2, 2, 2.1f, "INTEL I7", 0x22, 2},
  };
  for (const Case& c : cases) {
    ns_util::CpuOverride o;
    o.physical_cores = c.cores;
    o.processors = c.processors;
    o.ghz = c.ghz;
    o.brand = c.brand;
    ns_util::SetCpuOverride(&o);
    std::unique_ptr<hvqCChromaUpsample> up(hvqCChromaUpsample::Create(c.flags));
    ns_util::SetCpuOverride(nullptr);
    int32_t level = -1;
    ASSERT_EQ(up->GetParam(0, &level), 0u);
    EXPECT_EQ(level, c.want) << c.cores << " " << c.processors << " " << c.ghz << " " << c.brand << " " << c.flags;
  }
  auto up = NewFast();
  int32_t v = 5;
  EXPECT_EQ(up->GetParam(0, nullptr), 0xff3affbfu);
  EXPECT_EQ(up->GetParam(ns_vpp::kParamLumaOnly, &v), 0xff2fffbbu);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(up->SetParam(ns_vpp::kParamThreadMgr, nullptr), 0xff26ffbfu);
  EXPECT_EQ(up->SetParam(0, &v), 0xff19ffbbu);
  EXPECT_EQ(up->method_id(), 12);
}

TEST(ChromaUp, LevelZeroWritesNothing) {
  ns_util::CpuOverride o;
  o.physical_cores = 1;
  o.ghz = 1.0f;
  o.brand = "generic";
  ns_util::SetCpuOverride(&o);
  std::unique_ptr<hvqCChromaUpsample> up(hvqCChromaUpsample::Create(0x10022));
  ns_util::SetCpuOverride(nullptr);
  Pic s(I420, 64, 32), t(I444, 64, 32);
  s.Fill(3);
  t.FillAll(9);
  EXPECT_EQ(up->Process(&s.rec, &t.rec), 0xfeeaffffu);
  EXPECT_EQ(t.PackedAll(), std::vector<uint8_t>(t.PackedAll().size(), 9));
}

TEST(ChromaUp, Refusals) {
  auto up = NewFast();
  {
    Pic s(I420, 64, 32), t(I444, 64, 30);
    EXPECT_EQ(up->Process(&s.rec, &t.rec), 0xfee4ffbdu);
  }
  for (uint32_t sf : {I420, I444, NV12, YV12}) {
    for (uint32_t tf : {I420, I444, NV12}) {
      if (sf == I420 && tf == I444) continue;
      Pic s(sf, 64, 32), t(tf, 64, 32);
      EXPECT_EQ(up->Process(&s.rec, &t.rec), 0xfedfffbbu) << sf << " " << tf;
    }
  }
  {
    Pic s(I420, 6, 32), t(I444, 6, 32);
    EXPECT_EQ(up->Process(&s.rec, &t.rec), 0xfedcffbdu);
    Pic s2(I420, 64, 6), t2(I444, 64, 6);
    EXPECT_EQ(up->Process(&s2.rec, &t2.rec), 0xfedcffbdu);
  }
  {
    Pic s(I420, 64, 32), t(I444, 64, 32);
    t.rec.plane[2] = nullptr;
    EXPECT_EQ(up->Process(&s.rec, &t.rec), 0xfed7ffbfu);
    Pic s2(I420, 64, 32), t2(I444, 64, 32);
    s2.SetRegion(2, 0, 64, 32);
    t2.SetRegion(2, 0, 64, 32);
    EXPECT_EQ(up->Process(&s2.rec, &t2.rec), 0xfee4ffbdu);  // past the right edge
    s2.SetRegion(0, -2, 64, 32);
    t2.SetRegion(0, 0, 64, 32);
    EXPECT_EQ(up->Process(&s2.rec, &t2.rec), 0xfee4ffbdu);
  }
}

// Every output 2x2 group equals its source sample.
void ExpectReplicated(const Pic& s, const Pic& t) {
  for (int p = 1; p < 3; ++p) {
    for (int y = 0; y < s.rec.regionHeight; ++y) {
      for (int x = 0; x < s.rec.regionWidth; ++x) {
        ASSERT_EQ(t.row(p, y)[x], s.row(p, y / 2)[x / 2]) << p << " " << x << "," << y;
      }
    }
  }
}

TEST(ChromaUp, GreyAndPaleChromaReplicate) {
  auto up = NewFast();
  const int w = 72, h = 40;  // a partial block at the right and at the bottom
  Pic s(I420, w, h), t(I444, w, h);
  s.Fill(7);  // luma of every level
  s.FillPlane(1, 128);
  s.FillPlane(2, 128);
  ASSERT_EQ(up->Process(&s.rec, &t.rec), 0u);
  ExpectReplicated(s, t);
  EXPECT_EQ(t.Packed(0), s.Packed(0));
  // Chroma varying strongly but within 96..160.
  std::mt19937 rng(3);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) s.at(p, x, y) = static_cast<uint8_t>(96 + rng() % 65);
  ASSERT_EQ(up->Process(&s.rec, &t.rec), 0u);
  ExpectReplicated(s, t);
}

// Luma with vertical and horizontal steps inside 2x2 groups and chroma that is the half luma
// minus 20: the output chroma follows the full-resolution luma (within 2), where replication
// would miss the steps by up to 80.
TEST(ChromaUp, ChromaFollowingLumaFollowsLumaEdges) {
  auto up = NewFast();
  const int w = 96, h = 64, k = -20;
  Pic s(I420, w, h), t(I444, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.at(0, x, y) = (x >= 37 && x < 71) || (y >= 23 && y < 41) ? 200 : 40;
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      const int l = (s.at(0, 2 * x, 2 * y) + s.at(0, 2 * x + 1, 2 * y) + s.at(0, 2 * x, 2 * y + 1) +
                     s.at(0, 2 * x + 1, 2 * y + 1) + 2) >> 2;
      s.at(1, x, y) = static_cast<uint8_t>(l + k);
      s.at(2, x, y) = static_cast<uint8_t>(l + k + 30);
    }
  }
  ASSERT_EQ(up->Process(&s.rec, &t.rec), 0u);
  int worst = 0, worst_replicated = 0;
  for (int p = 1; p < 3; ++p) {
    const int kk = p == 1 ? k : k + 30;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        worst = std::max(worst, std::abs(t.at(p, x, y) - (s.at(0, x, y) + kk)));
        worst_replicated = std::max(worst_replicated, std::abs(s.at(p, x / 2, y / 2) - (s.at(0, x, y) + kk)));
      }
    }
  }
  EXPECT_LE(worst, 2);
  EXPECT_GE(worst_replicated, 80);
}

// Flat luma: N and A are 0 (reliable), so every 2x2 group gets (B + 256) >> 9, the rounded mean
// of the 3x3 chroma window (edge samples repeated at the picture's border).
void ExpectWindowMeans(int w, int h, uint32_t seed) {
  auto up = NewFast();
  Pic s(I420, w, h), t(I444, w, h);
  s.FillPlane(0, 100);
  std::mt19937 rng(seed);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) s.at(p, x, y) = static_cast<uint8_t>(rng() % 256);
  ASSERT_EQ(up->Process(&s.rec, &t.rec), 0u);
  const int cw = w / 2, ch = h / 2;
  for (int p = 1; p < 3; ++p) {
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            sum += s.at(p, std::clamp(x + dx, 0, cw - 1), std::clamp(y + dy, 0, ch - 1));
        const int want = (static_cast<int>(std::lround(sum / 9.0 * 512.0)) + 256) >> 9;
        for (int j = 0; j < 2; ++j)
          for (int i = 0; i < 2; ++i)
            ASSERT_EQ(t.at(p, 2 * x + i, 2 * y + j), want) << w << "x" << h << " " << p << " " << x << "," << y;
      }
    }
  }
}

TEST(ChromaUp, FlatLumaGivesTheRoundedWindowMean) {
  ExpectWindowMeans(64, 48, 1);
  ExpectWindowMeans(8, 8, 2);  // one chroma block of 4x4
  ExpectWindowMeans(26, 10, 3);
}

// Luma flat at 100 but for one half-resolution sample of 101 under a chroma checkerboard of 20
// and 230: the nine windows around that sample have a tiny luma variance (VY = 8) and a slope
// that the chroma's spread does not back, so they are unreliable and take the bilinear
// doubling of the block; every other window has flat luma (reliable) and takes its mean.
TEST(ChromaUp, UnreliableWindowsTakeTheDoubledBlock) {
  auto up = NewFast();
  const int w = 16, h = 16;
  Pic s(I420, w, h), t(I444, w, h);
  s.FillPlane(0, 100);
  s.at(0, 7, 7) = 104;  // half-resolution (3, 3): (300 + 104 + 2) >> 2 = 101
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) s.at(p, x, y) = (x + y) % 2 ? 20 : 230;
  ASSERT_EQ(up->Process(&s.rec, &t.rec), 0u);
  std::vector<uint8_t> doubled(16 * 16);
  ns_vpp::UpsampleBilinear2x(doubled.data(), 16, s.row(1, 0), s.rec.stride[1], 8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool near_bump = std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1;
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += s.at(1, std::clamp(x + dx, 0, 7), std::clamp(y + dy, 0, 7));
      const int mean = (static_cast<int>(std::lround(sum / 9.0 * 512.0)) + 256) >> 9;
      for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
          const int want = near_bump ? doubled[(2 * y + j) * 16 + 2 * x + i] : mean;
          EXPECT_EQ(t.at(1, 2 * x + i, 2 * y + j), want) << x << "," << y;
        }
      }
    }
  }
}

#ifdef IMAGEMAGICK
// A 4:4:4 picture of packed RGB24 (the library's converter, which makes 4:4:4 from 32-bit
// pixels).
std::unique_ptr<Pic> RgbToI444(const std::vector<uint8_t>& rgb, int w, int h) {
  if (rgb.size() != size_t(w) * size_t(h) * 3) return nullptr;
  std::vector<uint8_t> bgrx(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    bgrx[4 * i] = rgb[3 * i + 2];
    bgrx[4 * i + 1] = rgb[3 * i + 1];
    bgrx[4 * i + 2] = rgb[3 * i];
    bgrx[4 * i + 3] = 255;
  }
  Pic frame_rgb(BGRX32, w, h);
  frame_rgb.Load(0, bgrx.data());
  auto frame = std::make_unique<Pic>(I444, w, h);
  std::unique_ptr<ns_vpp::hvqCColorSpaceCvt> cvt(ns_vpp::hvqCColorSpaceCvt::Create(0));
  if (cvt->Process(&frame_rgb.rec, &frame->rec) != 0) return nullptr;
  return frame;
}

// swscale's bilinear 4:2:0 to 4:4:4 of a picture, through the ffmpeg program; empty on failure.
std::vector<uint8_t> SwscaleTo444(const Pic& in, int w, int h) {
  const std::string a = tqn::test::tmp_path("sws_in.yuv"), b = tqn::test::tmp_path("sws_out.yuv");
  std::vector<uint8_t> bytes = in.PackedAll();
  tqn::test::write_file(a, std::string(bytes.begin(), bytes.end()));
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  if (tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size,
                              "-i", a, "-sws_flags", "bilinear", "-f", "rawvideo", "-pix_fmt", "yuv444p", b}) != 0) {
    return {};
  }
  return tqn::test::read_bytes(b);
}

// 4:2:0 pictures made by 2x2 averaging of 4:4:4 sources: coloured ImageMagick text (DejaVu
// Sans by file) and a plasma frame of a fixed seed. On the text the guided chroma reaches at
// least the chroma PSNR of plain replication (by far: the glyph edges follow luma). The plasma's
// chroma is fine noise at every scale, where any interpolation of 2x2 means (swscale's bilinear
// too) falls a little below replication: there it stays within 0.1 dB. swscale's bilinear is
// printed beside.
TEST(ChromaUp, BeatsReplicationOnRealPictures) {
  const int W = 640, H = 360;
  struct Source {
    const char* name;
    std::vector<uint8_t> rgb;
  } sources[] = {
      {"text", {}},
      {"plasma", vpp_test::PlasmaBytes(W, H, 21, "rgb")},
  };
  {
    // Text in several colours on a light page.
    const std::string out = tqn::test::tmp_path("colour_text.rgb");
    std::vector<std::string> argv = {IMAGEMAGICK, "-size", std::to_string(W) + "x" + std::to_string(H),
                                     "xc:#f4f0e0", "-font", vpp_test::kTextFont, "-density", "72"};
    const char* colours[] = {"#c01010", "#1030b0", "#108030", "#a02090"};
    for (int i = 0; i < 12; ++i) {
      argv.insert(argv.end(), {"-fill", colours[i % 4], "-pointsize", std::to_string(14 + (i % 4) * 6),
                               "-annotate", "+10+" + std::to_string(26 + i * 28),
                               "Colour text 0123 quick brown fox jumps"});
    }
    argv.insert(argv.end(), {"-depth", "8", "rgb:" + out});
    ASSERT_EQ(tqn::test::run_program(argv), 0);
    sources[0].rgb = tqn::test::read_bytes(out);
  }
  auto up = NewFast();
  for (const Source& src : sources) {
    auto full = RgbToI444(src.rgb, W, H);
    ASSERT_NE(full, nullptr) << src.name;
    Pic in(I420, W, H), out(I444, W, H), rep(I444, W, H);
    in.Load(0, full->Packed(0).data());
    for (int p = 1; p < 3; ++p) {
      for (int y = 0; y < H / 2; ++y) {
        for (int x = 0; x < W / 2; ++x) {
          in.at(p, x, y) = static_cast<uint8_t>((full->at(p, 2 * x, 2 * y) + full->at(p, 2 * x + 1, 2 * y) +
                                                 full->at(p, 2 * x, 2 * y + 1) + full->at(p, 2 * x + 1, 2 * y + 1) + 2) >> 2);
        }
      }
    }
    ASSERT_EQ(up->Process(&in.rec, &out.rec), 0u) << src.name;
    for (int p = 1; p < 3; ++p)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) rep.at(p, x, y) = in.at(p, x / 2, y / 2);
    std::vector<uint8_t> truth, ours, replicated;
    for (int p = 1; p < 3; ++p) {
      const auto a = full->Packed(p), b = out.Packed(p), c = rep.Packed(p);
      truth.insert(truth.end(), a.begin(), a.end());
      ours.insert(ours.end(), b.begin(), b.end());
      replicated.insert(replicated.end(), c.begin(), c.end());
    }
    const double psnr_ours = vpp_test::Psnr(truth, ours), psnr_rep = vpp_test::Psnr(truth, replicated);
    const std::vector<uint8_t> sws = SwscaleTo444(in, W, H);
    ASSERT_EQ(sws.size(), size_t{W} * H * 3) << src.name;
    const std::vector<uint8_t> sws_chroma(sws.begin() + W * H, sws.end());
    std::printf("%s: chroma PSNR guided %.3f, replication %.3f, swscale bilinear %.3f\n", src.name, psnr_ours,
                psnr_rep, vpp_test::Psnr(truth, sws_chroma));
    EXPECT_GE(psnr_ours, psnr_rep - (std::string(src.name) == "text" ? 0.0 : 0.1)) << src.name;
    EXPECT_EQ(out.Packed(0), in.Packed(0));
  }
}
#endif

}  // namespace
