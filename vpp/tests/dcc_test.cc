// DCC upsampling: flat pictures, a one-sample diagonal line kept sharp, size and format rules,
// the machine flag over overridden processor answers, and the slow-call rule.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/util/cpu.h"
#include "platform/clock/clock.h"
#include "vpp/dcc.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using ns_vpp::hvqCDCC;
using vpp_test::Pic;

std::unique_ptr<hvqCDCC> NewDcc(uint32_t flags = 0) { return std::unique_ptr<hvqCDCC>(hvqCDCC::Create(flags)); }

TEST(Dcc, FlatEnlargesFlat) {
  Pic s(I420, 64, 32), t(I420, 128, 64);
  s.FillPlane(0, 77);
  s.FillPlane(1, 20);
  s.FillPlane(2, 230);
  auto d = NewDcc();
  // Every call is counted; the fake clock does not move inside it, so none is slow however
  // loaded the machine is.
  plat::clock::fake_clock clock;
  ASSERT_EQ(d->Process(&s.rec, &t.rec), 0u);
  EXPECT_EQ(d->calls(), 1);
  EXPECT_EQ(d->slow_calls(), 0);
  EXPECT_EQ(t.Packed(0), std::vector<uint8_t>(t.Packed(0).size(), 77));
  EXPECT_EQ(t.Packed(1), std::vector<uint8_t>(t.Packed(1).size(), 20));
  EXPECT_EQ(t.Packed(2), std::vector<uint8_t>(t.Packed(2).size(), 230));
}

// p(x, x) = 200 on 0: across the line the down-left gradients are large and the down-right ones
// 0, so the positions between two line samples take the cubic along the line, (9 (200 + 200) -
// 200 - 200) / 16 = 200, where the four-sample average would give 100.
TEST(Dcc, DiagonalLineStaysSharp) {
  const int w = 48, h = 32;
  Pic s(I420, w, h), t(I420, 2 * w, 2 * h);
  s.FillAll(0);
  for (int x = 0; x < h; ++x) s.at(0, x, x) = 200;
  ASSERT_EQ(NewDcc()->Process(&s.rec, &t.rec), 0u);
  int checked = 0;
  for (int y = 1; y + 2 < h - 1; ++y) {
    const int r = 2 * y + 1, k = 2 * y + 1;
    if (r < 3 || r >= 2 * h - 3 || k < 3 || k > 2 * w - 5) continue;
    EXPECT_EQ(t.at(0, k, r), 200) << y;
    ++checked;
  }
  EXPECT_GT(checked, 20);
  // The source samples sit at the even-even positions.
  for (int x = 0; x < h; ++x) EXPECT_EQ(t.at(0, 2 * x, 2 * x), 200);
}

TEST(Dcc, SizesAndFormats) {
  struct Case {
    int w, h, tw, th;
    uint32_t format;
    hvq::Result want;
  } cases[] = {
      {1000, 8, 2000, 16, I420, 0xfeeaffbdu}, {1008, 8, 2016, 16, I420, 0u},
      {64, 7, 128, 14, I420, 0xfeeaffbdu},    {64, 4, 128, 8, I420, 0xfeeaffbdu},
      {64, 6, 128, 12, I420, 0u},             {64, 16, 126, 32, I420, 0xfeeaffbdu},
      {64, 16, 128, 30, I420, 0xfeeaffbdu},   {64, 16, 128, 32, YV12, 0u},
      {64, 16, 128, 32, NV12, 0xfee9ffbbu},
  };
  for (const Case& c : cases) {
    Pic s(c.format, c.w, c.h), t(c.format, c.tw, c.th);
    s.Fill(3);
    EXPECT_EQ(NewDcc()->Process(&s.rec, &t.rec), c.want) << c.w << "x" << c.h << " " << c.format;
  }
  Pic s(I420, 64, 16), t(I420, 128, 32);
  s.SetRegion(0, 0, 0, 16);
  EXPECT_EQ(NewDcc()->Process(&s.rec, &t.rec), 0xfeeaffbdu);
}

TEST(Dcc, MachineFlag) {
  struct Case {
    int cores, processors;
    float ghz;
    const char* brand;
    uint32_t flags;
    int want;
  } cases[] = {
      {4, 4, 2.4f, "generic", 0x2, 1},
      {4, 4, 2.3f, "generic", 0x2, 0},  // 2.3f lies below 2.3
      {4, 4, 3.0f, "generic", 0, 0},
      {3, 8, 3.0f, "generic", 0x2, 0},
      {0, 8, 3.0f, "generic", 0x2, 1},  // unknown physical cores: the processor count
      {2, 2, 1.0f, "Intel(R) Core(TM) i7-4770 CPU", 0, 1},
      {2, 2, 1.0f, "Intel(R) Core(TM) i5-4570 CPU", 0, 0},
  };
  for (const Case& c : cases) {
    ns_util::CpuOverride o;
    o.physical_cores = c.cores;
    o.processors = c.processors;
    o.ghz = c.ghz;
    o.brand = c.brand;
    ns_util::SetCpuOverride(&o);
    auto d = NewDcc(c.flags);
    ns_util::SetCpuOverride(nullptr);
    EXPECT_EQ(d->machine_flag(), c.want) << c.cores << " " << c.ghz << " " << c.brand;
    int32_t out = -1;
    ASSERT_EQ(d->GetParam(0, &out), 0u);
    EXPECT_EQ(out, c.want);
  }
  auto d = NewDcc();
  int32_t out = 0;
  EXPECT_EQ(d->GetParam(0, nullptr), 0xff9affbfu);
  EXPECT_EQ(d->GetParam(0x80001, &out), 0xff8fffbbu);
  EXPECT_EQ(d->method_id(), 16);
}

// After every call c > 100 at most trunc(c / 10) slow calls keep the method enabled.
TEST(Dcc, SlowCalls) {
  for (int slow : {11, 12}) {
    ns_util::CpuOverride o;
    o.physical_cores = 8;
    o.ghz = 3.0f;
    ns_util::SetCpuOverride(&o);
    auto d = NewDcc(0x2);
    ns_util::SetCpuOverride(nullptr);
    ASSERT_EQ(d->machine_flag(), 1);
    for (int c = 1; c <= 110; ++c) {
      // The slow calls are the last ones: the 11th (or 12th) lands on call 110.
      d->RecordCall(c > 110 - slow ? 3.5 : 3.0);
    }
    EXPECT_EQ(d->calls(), 110);
    EXPECT_EQ(d->slow_calls(), slow);
    int32_t out = -1;
    ASSERT_EQ(d->GetParam(0, &out), 0u);
    EXPECT_EQ(out, slow == 11 ? 1 : 0) << slow;
  }
}

// The same rule on the object's own timing: the fake clock moves on every read, so each
// Process measures exactly the step between its two reads (3000 us is not over 3 ms, 3001 is).
// Slow calls at every tenth call keep the flag (after every call c > 100 at most trunc(c / 10)
// were slow); one slow call more, early on, clears it for good.
TEST(Dcc, TimesItsCallsOnTheFakeClock) {
  for (bool extra : {false, true}) {
    ns_util::CpuOverride o;
    o.physical_cores = 8;
    o.ghz = 3.0f;
    ns_util::SetCpuOverride(&o);
    auto d = NewDcc(0x2);
    ns_util::SetCpuOverride(nullptr);
    ASSERT_EQ(d->machine_flag(), 1);
    plat::clock::fake_clock fc;
    Pic s(I420, 64, 16), t(I420, 128, 32);
    s.Fill(4);
    int32_t out = -1;
    for (int c = 1; c <= 120; ++c) {
      const bool slow = c % 10 == 0 || (extra && c == 5);
      fc.set_step_per_read_us(slow ? 3001 : 3000);
      ASSERT_EQ(d->Process(&s.rec, &t.rec), 0u);
      if (c == 110) {
        EXPECT_EQ(d->slow_calls(), extra ? 12 : 11);
        ASSERT_EQ(d->GetParam(0, &out), 0u);
        EXPECT_EQ(out, extra ? 0 : 1);
      }
    }
    fc.set_step_per_read_us(0);
    EXPECT_EQ(d->calls(), 120);
    ASSERT_EQ(d->GetParam(0, &out), 0u);
    EXPECT_EQ(out, extra ? 0 : 1);
    EXPECT_EQ(d->enabled(), extra ? 0 : 1);
  }
}

// Co-sited: the input is the even rows and columns of a 1280x720 original, so the original's
// samples are the truth at every new position. On an ImageMagick text page (edges everywhere)
// the edge-directed enlargement reaches at least the PSNR of a co-sited bilinear 2x; on a plasma
// frame (fine noise, where the cubic taps cost a little) both figures are printed; swscale's
// bilinear 2x of the same input is printed beside.
TEST(Dcc, BeatsCoSitedBilinearOnRealPictures) {
  const int W = 1280, H = 720, w = W / 2, h = H / 2;
  std::vector<std::unique_ptr<Pic>> originals;
  originals.push_back(vpp_test::RgbToI420(vpp_test::TextPageBytes(W, H, true), W, H));
  originals.push_back(vpp_test::PlasmaI420(W, H, 7));
  for (size_t i = 0; i < originals.size(); ++i) {
    ASSERT_NE(originals[i], nullptr) << i;
    const Pic& o = *originals[i];
    Pic in(I420, w, h), out(I420, W, H), bil(I420, W, H);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) in.at(0, x, y) = o.row(0, 2 * y)[2 * x];
    for (int p = 1; p < 3; ++p)
      for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) in.at(p, x, y) = o.row(p, 2 * y)[2 * x];
    ASSERT_EQ(NewDcc()->Process(&in.rec, &out.rec), 0u);
    auto p = [&](int x, int y) { return int{in.at(0, std::min(x, w - 1), std::min(y, h - 1))}; };
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const int x0 = x / 2, y0 = y / 2;
        int v;
        if (x % 2 == 0 && y % 2 == 0) v = p(x0, y0);
        else if (y % 2 == 0) v = (p(x0, y0) + p(x0 + 1, y0) + 1) >> 1;
        else if (x % 2 == 0) v = (p(x0, y0) + p(x0, y0 + 1) + 1) >> 1;
        else v = (p(x0, y0) + p(x0 + 1, y0) + p(x0, y0 + 1) + p(x0 + 1, y0 + 1) + 2) >> 2;
        bil.at(0, x, y) = static_cast<uint8_t>(v);
      }
    }
    const double psnr_dcc = vpp_test::Psnr(o.Packed(0), out.Packed(0));
    const double psnr_bil = vpp_test::Psnr(o.Packed(0), bil.Packed(0));
    // swscale's bilinear 2x of the same input (its own sample siting), only printed.
    double psnr_sws = 0;
    {
      const std::string a = tqn::test::tmp_path("dcc_in.yuv"), b = tqn::test::tmp_path("dcc_sws.yuv");
      const std::vector<uint8_t> bytes = in.PackedAll();
      tqn::test::write_file(a, std::string(bytes.begin(), bytes.end()));
      ASSERT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                                        std::to_string(w) + "x" + std::to_string(h), "-i", a, "-sws_flags", "bilinear",
                                        "-s", std::to_string(W) + "x" + std::to_string(H), "-f", "rawvideo", "-pix_fmt",
                                        "yuv420p", b}),
                0);
      const std::vector<uint8_t> sws = tqn::test::read_bytes(b);
      ASSERT_GE(sws.size(), size_t{W} * H);
      psnr_sws = vpp_test::Psnr(o.Packed(0), std::vector<uint8_t>(sws.begin(), sws.begin() + size_t{W} * H));
    }
    std::printf("picture %zu: luma PSNR edge-directed %.3f, co-sited bilinear %.3f, swscale bilinear %.3f\n", i,
                psnr_dcc, psnr_bil, psnr_sws);
    if (i == 0) {
      EXPECT_GE(psnr_dcc, psnr_bil);
    }
  }
}

}  // namespace
