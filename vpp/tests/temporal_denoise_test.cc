// Temporal denoise (method 20): the CPU classification over overridden processor queries, the
// load governor, the answers of the analysis, the watching cadence on still and noisy streams,
// the temporal average on crafted frames, the block records, and the mends (analysis of another
// size, refused pictures passed through, odd regions, the columns right of the last 16).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/util/cpu.h"
#include "vpp/temporal_denoise.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/vpp_wrapper.h"

namespace {

using ns_vpp::hvqCTemporalDenoise;
using ns_vpp::TdBlockRecord;
using vpp_test::Pic;

// A fixed slow non-Intel processor (threshold 5, marks 65/50) while it lives.
class SlowCpu {
 public:
  SlowCpu() {
    ns_util::CpuOverride o;
    o.brand = "Plain Test Processor";
    o.physical_cores = 1;
    o.processors = 1;
    ns_util::SetCpuOverride(&o);
  }
  ~SlowCpu() { ns_util::SetCpuOverride(nullptr); }
};

std::unique_ptr<hvqCTemporalDenoise> NewTemporal() {
  return std::unique_ptr<hvqCTemporalDenoise>(hvqCTemporalDenoise::Create(0));
}

int Answer(hvqCTemporalDenoise* t, const Pic& pic, hvq::Result* result = nullptr) {
  int32_t word = 0;
  int32_t* out = &word;
  const hvq::Result r = t->Option(0, const_cast<hvqVppPicture*>(&pic.rec), &out);
  if (result != nullptr) *result = r;
  return word;
}

TEST(TemporalDenoise, ClassifyCpuTable) {
  struct Case {
    const char* brand;
    int cores, processors;
    float ghz;
    int fast;
  } cases[] = {
      {"Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz", 4, 8, -1, 1},
      {"Intel(R) Atom(TM) i7-4770 CPU", 4, 8, -1, 0},
      {"Intel(R) Core(TM) i7-4610Y CPU @ 1.70GHz", 4, 8, -1, 0},
      {"Intel(R) Core(TM) i7-y770 CPU", 4, 8, -1, 0},
      {"Intel(R) Core(TM) i7-3770 CPU", 4, 8, -1, 0},
      {"Intel(R) Core(TM) i5-6600 CPU @ 3.30GHz", 4, 8, -1, 1},
      {"Intel(R) Core(TM) i5-5200U CPU @ 2.20GHz", 4, 8, -1, 0},
      {"Intel(R) Core(TM) i5-6600 CPU @ 3.30GHz", 3, 8, -1, 0},
      {"Intel(R) Xeon(R) CPU E5-2690", 4, 4, -1, 1},
      {"Intel(R) Core(TM) i9-9900K", 4, 4, -1, 1},
      {"Intel(R) Pentium(R) Gold G5400", 6, 6, -1, 1},
      {"Intel(R) Pentium(R) Gold G5400", 5, 12, -1, 0},
      {"Intel(R) Atom(TM) x7-E3950", 8, 8, -1, 0},
      // Physical cores not known: the processor count stands in.
      {"Intel(R) Pentium(R) Gold G5400", 0, 6, -1, 1},
      {"Intel(R) Pentium(R) Gold G5400", 0, 4, -1, 0},
      {"AMD Ryzen 7 1700 Eight-Core Processor", 1, 8, 1.0f, 1},
      {"AMD Ryzen 5 1600 Six-Core Processor", 6, 6, 3.0f, 1},
      {"AMD Ryzen 5 1600 Six-Core Processor", 6, 6, 2.9f, 0},
      {"AMD Ryzen 5 1500 Quad-Core Processor", 4, 4, 4.0f, 0},
      // Only the first 48 characters count: "intel" past them is not seen.
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxintel", 6, 4, -1, 0},
  };
  for (const Case& c : cases) {
    ns_util::CpuOverride o;
    o.brand = c.brand;
    o.physical_cores = c.cores;
    o.processors = c.processors;
    o.ghz = c.ghz;
    ns_util::SetCpuOverride(&o);
    auto t = NewTemporal();
    ns_util::SetCpuOverride(nullptr);
    EXPECT_EQ(t->fast_cpu(), c.fast) << c.brand << " " << c.cores << " " << c.processors;
    EXPECT_EQ(t->noise_threshold(), c.fast ? 3 : 5) << c.brand;
    EXPECT_EQ(t->high_mark(), c.fast ? 80 : 65) << c.brand;
    EXPECT_EQ(t->low_mark(), c.fast ? 70 : 50) << c.brand;
  }
}

TEST(TemporalDenoise, FactoryAndParameters) {
  std::unique_ptr<hvqCTemporalDenoise> x86(hvqCTemporalDenoise::Create(0x10002));
  EXPECT_NE(dynamic_cast<ns_vpp::hvqCTemporalDenoiseX86*>(x86.get()), nullptr);
  EXPECT_EQ(dynamic_cast<ns_vpp::hvqCTemporalDenoiseX86*>(NewTemporal().get()), nullptr);
  EXPECT_EQ(x86->method_id(), 20);
  int v = 0;
  EXPECT_EQ(x86->SetParam(3, nullptr), 0xfeb8ffbfu);
  EXPECT_EQ(x86->SetParam(0x70002, &v), 0xfe7fffbbu);
  EXPECT_EQ(x86->SetParam(0x70003, &v), 0u);
  EXPECT_EQ(x86->Run(8), 0xfe76ffbfu);
}

TEST(TemporalDenoise, LoadGovernor) {
  ns_util::CpuOverride o;
  o.brand = "Intel(R) Core(TM) i7-4770";
  o.physical_cores = 4;
  ns_util::SetCpuOverride(&o);
  auto t = NewTemporal();
  ns_util::SetCpuOverride(nullptr);
  ASSERT_EQ(t->noise_threshold(), 3);
  ns_vpp::TdLoadParam load;
  const auto feed = [&](int figure, int times) {
    load.load = figure;
    for (int i = 0; i < times; ++i) ASSERT_EQ(t->SetParam(3, &load), 0u);
  };
  feed(81, 4);
  EXPECT_EQ(t->load_enable(), 1);
  feed(75, 3);  // between the marks: the run of highs goes on
  feed(81, 1);
  EXPECT_EQ(t->load_enable(), 0);
  Pic pic(I420, 128, 64);
  EXPECT_EQ(Answer(t.get(), pic), 2);
  EXPECT_EQ(t->width(), 0);  // nothing analysed while disabled
  feed(69, 4);
  feed(70, 10);  // at the low mark: nothing changes
  EXPECT_EQ(t->load_enable(), 0);
  feed(69, 1);
  EXPECT_EQ(t->load_enable(), 1);
  feed(80, 10);  // at the high mark: nothing changes
  EXPECT_EQ(t->load_enable(), 1);
  load.reset = 1;
  feed(75, 1);
  EXPECT_EQ(t->noise_threshold(), 5);
}

TEST(TemporalDenoise, AnalyseRefusals) {
  SlowCpu cpu;
  auto t = NewTemporal();
  Pic ok(I420, 1280, 720), tall(I420, 1280, 722), short_pic(I420, 64, 63), nv12(NV12, 128, 64);
  int32_t word = 0;
  int32_t* out = &word;
  EXPECT_EQ(t->Option(1, &ok.rec, &out), 0xff66ffbfu);
  EXPECT_EQ(t->Option(0, nullptr, &out), 0xff66ffbfu);
  EXPECT_EQ(t->Option(0, &ok.rec, nullptr), 0xff66ffbfu);
  int32_t* null_word = nullptr;
  EXPECT_EQ(t->Option(0, &ok.rec, &null_word), 0xff66ffbfu);
  hvq::Result r = 0;
  EXPECT_EQ(Answer(t.get(), short_pic, &r), 2);
  EXPECT_EQ(r, 0xff58ffbdu);
  EXPECT_EQ(Answer(t.get(), nv12, &r), 2);
  EXPECT_EQ(r, 0xff58ffbdu);
  Pic outside(I420, 128, 128);
  outside.SetRegion(64, 0, 128, 128);
  EXPECT_EQ(Answer(t.get(), outside, &r), 2);
  EXPECT_EQ(r, 0xff58ffbdu);
  EXPECT_EQ(Answer(t.get(), tall, &r), 2);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(t->width(), 0);
  EXPECT_EQ(Answer(t.get(), ok, &r), 2);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(t->width(), 1280);
  EXPECT_EQ(t->height(), 720);
  EXPECT_EQ(t->picture_counter(), 1u);
  // Odd regions on a direct Process call.
  Pic s(I420, 128, 128), d(I420, 128, 128);
  s.SetRegion(0, 0, 127, 128);
  d.SetRegion(0, 0, 127, 128);
  EXPECT_EQ(t->Process(&s.rec, &d.rec), 0xfee4ffbdu);
  s.SetRegion(0, 0, 128, 126);
  d.SetRegion(0, 0, 128, 128);
  EXPECT_EQ(t->Process(&s.rec, &d.rec), 0xfee4ffbdu);
}

TEST(TemporalDenoise, StillCleanSequenceNeverBecomesActive) {
  SlowCpu cpu;
  auto t = NewTemporal();
  Pic src(I420, 320, 192), dst(I420, 320, 192);
  src.Fill(4);
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(Answer(t.get(), src), 2) << i;
    ASSERT_EQ(t->Process(&src.rec, &dst.rec), 0u);
    ASSERT_EQ(t->active(), 0) << i;
    ASSERT_EQ(t->noise_level(), 0) << i;
  }
  EXPECT_EQ(dst.PackedAll(), src.PackedAll());
}

TEST(TemporalDenoise, RecordWithThreeLargeValuesIsNoNoise) {
  TdBlockRecord rec;
  rec.histogram[0] = 32;
  int pos = 0, next = 1, prev = 32, noise = 0;
  const auto push = [&](int v) {
    noise = hvqCTemporalDenoise::UpdateRecord(&rec, v, pos, next, prev);
    prev = pos;
    pos = (pos + 1) % 33;
    next = (pos + 1) % 33;
  };
  for (int i = 0; i < 32; ++i) push(80);
  EXPECT_EQ(rec.average, 80);
  EXPECT_EQ(rec.middle, 80);
  EXPECT_EQ(noise, 10);
  push(0);  // a measured 0 repeats the previous value
  EXPECT_EQ(rec.ring[prev], 80);
  EXPECT_EQ(rec.sum, 32 * 80);
  push(240);
  push(250);
  EXPECT_NE(rec.average, 255);
  push(300);  // limited to 255
  EXPECT_EQ(rec.large_count, 3);
  EXPECT_EQ(rec.average, 255);
  EXPECT_EQ(rec.middle, 200);
  EXPECT_EQ(noise, 0);
  EXPECT_EQ(rec.sum, 29 * 80 + 240 + 250 + 255);
}

// Five frames of a padded layout with their own smoothed copies, for the kernel alone.
struct Frames {
  static constexpr int kW = 32, kH = 32, kStride = 64, kRows = 48;
  std::vector<uint8_t> in[5], sm[5];
  std::vector<uint8_t> thresholds[3];
  Pic out{I420, kW, kH};
  Frames() {
    for (int k = 0; k < 5; ++k) {
      in[k].assign(kStride * kRows * 2, 0);
      sm[k].assign(kStride * kRows * 2, 0);
    }
    for (auto& t : thresholds) t.assign(4, 0);
  }
  uint8_t* Plane(std::vector<uint8_t>& f, int p) {
    return f.data() + (p == 0 ? 0 : kStride * kRows + (p - 1) * kStride * kRows / 2);
  }
  void Set(int k, int in_value, int smooth_value) {
    for (int p = 0; p < 3; ++p) {
      const int rows = p == 0 ? kH : kH / 2, cols = p == 0 ? kW : kW / 2;
      const int st = p == 0 ? kStride : kStride / 2;
      for (int y = 0; y < rows; ++y) {
        std::memset(Plane(in[k], p) + y * st, in_value, cols);
        std::memset(Plane(sm[k], p) + y * st, smooth_value, cols);
      }
    }
  }
  void Run() {
    ns_vpp::TemporalAverageArgs a;
    for (int k = 0; k < 5; ++k) {
      for (int p = 0; p < 3; ++p) {
        a.in[k][p] = Plane(in[k], p);
        a.smooth[k][p] = Plane(sm[k], p);
      }
    }
    a.stride = kStride;
    for (int p = 0; p < 3; ++p) {
      a.thr(p) = thresholds[p].data();
      a.out(p) = out.rec.plane[p];
      a.out_stride(p) = out.rec.stride[p];
    }
    a.thr_stride = 2;
    a.width = kW;
    a.rows = kH;
    a.div = ns_vpp::DivTable;
    ns_vpp::TemporalBlend(a);
  }
};

// The division table the average reads: floor(65536 / n) for the weight totals 4..14, 0 below.
TEST(TemporalDenoise, DivisionTable) {
  for (int n = 0; n < 15; ++n) EXPECT_EQ(ns_vpp::DivTable[n], n < 4 ? 0 : 65536 / n) << n;
}

TEST(TemporalDenoise, AverageOfIdenticalPicturesIsThePicture) {
  for (int v = 0; v < 256; ++v) {
    Frames f;
    for (int k = 0; k < 5; ++k) f.Set(k, v, 100);
    f.Run();
    Pic want(I420, Frames::kW, Frames::kH);
    want.FillAll(static_cast<uint8_t>(v));
    ASSERT_EQ(f.out.PackedAll(), want.PackedAll()) << v;
  }
}

TEST(TemporalDenoise, AverageAcceptsOnlyPicturesWithinThresholds) {
  struct Case {
    int threshold;
    int smooth1, smooth2;  // smoothed values of frames 1 and 2 (frame 0: 100, 3 and 4: 200)
    int want;
  } cases[] = {
      // A hard cut: nothing earlier is accepted, the output is input frame 0 (40).
      {3, 150, 150, 40},
      // Zero thresholds: only equal smoothed samples count. Frame 1 (weight 4) accepted:
      // (4 * 40 + 4 * 80 + 4) * 8192 >> 16 = 60.
      {0, 100, 101, 60},
      // Threshold 1: frames 1 and 2 (weight 3, input 120): (160 + 320 + 360 + 5) * 5957 >> 16.
      {1, 100, 101, (845 * 5957) >> 16},
  };
  for (const Case& c : cases) {
    Frames f;
    f.Set(0, 40, 100);
    f.Set(1, 80, c.smooth1);
    f.Set(2, 120, c.smooth2);
    f.Set(3, 0, 200);
    f.Set(4, 0, 200);
    for (auto& t : f.thresholds) t.assign(4, static_cast<uint8_t>(c.threshold));
    f.Run();
    EXPECT_EQ(f.out.at(0, 5, 5), c.want) << c.threshold;
    EXPECT_EQ(f.out.at(1, 3, 3), c.want) << c.threshold;
    EXPECT_EQ(f.out.at(2, 15, 15), c.want) << c.threshold;
  }
  // One chroma sample out of its threshold rejects the whole group.
  Frames f;
  f.Set(0, 40, 100);
  f.Set(1, 80, 100);
  f.Set(2, 0, 200);
  f.Set(3, 0, 200);
  f.Set(4, 0, 200);
  f.Plane(f.sm[1], 2)[0] = 101;
  f.Run();
  EXPECT_EQ(f.out.at(0, 0, 0), 40);
  EXPECT_EQ(f.out.at(0, 1, 1), 40);
  EXPECT_EQ(f.out.at(0, 2, 0), 60);
}

TEST(TemporalDenoise, BoxBlurMean) {
  // A 5x5 window of 25 * v sums to v after * 2621 >> 16 (v < 256 loses at most one level).
  std::vector<uint8_t> src(20 * 40, 0), dst(20 * 40, 0);
  std::vector<int16_t> tmp(64);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) src[y * 40 + x] = static_cast<uint8_t>(x == 10 && y == 8 ? 250 : 50);
  }
  ns_vpp::BoxMean5x5(src.data() + 2 * 40 + 2, dst.data(), tmp.data(), 30, 14, 40);
  // Output (x, y) is centred on source (x + 2, y + 2).
  EXPECT_EQ(dst[0], (25 * 50 * 2621) >> 16);
  EXPECT_EQ(dst[6 * 40 + 8], ((24 * 50 + 250) * 2621) >> 16);
  EXPECT_EQ(dst[4 * 40 + 6], ((24 * 50 + 250) * 2621) >> 16);
  EXPECT_EQ(dst[3 * 40 + 8], (25 * 50 * 2621) >> 16);
  EXPECT_EQ(dst[6 * 40 + 11], (25 * 50 * 2621) >> 16);
}

// A static plasma picture with noise of sigma 6 from a pool of 12 frames, through the engine's
// SetOption and Process. Records the states picture by picture.
struct NoisyRun {
  explicit NoisyRun(int w, int h, int seed) : clean(vpp_test::PlasmaI420(w, h, seed)) {
    if (clean) pool = vpp_test::NoisyCopies(*clean, 6.0, 12, 1234);
  }
  std::unique_ptr<Pic> clean;
  std::vector<std::unique_ptr<Pic>> pool;
};

TEST(TemporalDenoisePeer, NoisyStreamBecomesActiveAndGains) {
  SlowCpu cpu;
  NoisyRun run(640, 360, 51);
  ASSERT_TRUE(run.clean);
  std::unique_ptr<ns_vpp::hvqCVppWrapper> vpp(ns_vpp::hvqCVppWrapper::Create());
  auto* t = dynamic_cast<hvqCTemporalDenoise*>(vpp->engine()->GetAlgo(20));
  ASSERT_NE(t, nullptr);
  Pic out(I420, 640, 360);
  int became_active = -1, first_one = -1, first_filtered = -1;
  double in_psnr = 0, out_psnr = 0;
  int measured = 0;
  const int kPictures = 360;
  for (int i = 0; i < kPictures; ++i) {
    Pic& in = *run.pool[i % run.pool.size()];
    int32_t word = 0;
    int32_t* ptr = &word;
    ASSERT_EQ(vpp->SetOption(20, &in.rec, &ptr), 0u);
    ASSERT_TRUE(word == 1 || word == 2) << i;
    ASSERT_EQ(vpp->Process(20, &in.rec, &out.rec), 0u);
    if (became_active < 0 && t->active()) became_active = i;
    if (first_one < 0 && word == 1) first_one = i;
    if (word == 2) {
      ASSERT_EQ(t->on_run(), 0u) << i;
    }
    const bool same = out.PackedAll() == in.PackedAll();
    if (first_filtered < 0 && !same) first_filtered = i;
    if (first_filtered >= 0) {
      ASSERT_EQ(word, 1) << i;
      in_psnr += vpp_test::Psnr(in.Packed(0), run.clean->Packed(0));
      out_psnr += vpp_test::Psnr(out.Packed(0), run.clean->Packed(0));
      ++measured;
    }
  }
  std::printf("active at %d, first answer 1 at %d, first filtered at %d; luma PSNR %.2f -> "
              "%.2f dB over %d pictures\n",
              became_active, first_one, first_filtered, in_psnr / measured,
              out_psnr / measured, measured);
  EXPECT_GE(became_active, 159);
  EXPECT_LE(became_active, 163);
  EXPECT_EQ(first_one, became_active + 28);
  EXPECT_EQ(first_filtered, first_one + 4);
  ASSERT_GT(measured, 100);
  EXPECT_GE(out_psnr / measured, in_psnr / measured + 3.0);
  // Past picture 32 the thresholds come from the table, whose least entry is 3.
  for (int p = 0; p < 3; ++p) {
    const uint8_t* map = t->threshold_map(p);
    const int blocks = t->blocks_per_row() * t->block_rows();
    EXPECT_GE(*std::min_element(map, map + blocks), 3) << p;
    EXPECT_LE(*std::max_element(map, map + blocks), 18) << p;
  }

  // Load-disabled: the analysis answers 2 and Process puts out the source, not a filtered
  // picture from the old on-run count.
  ns_vpp::TdLoadParam high;
  high.load = 99;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(vpp->SetParam(20, 3, &high), 0u);
  Pic& in = *run.pool[0];
  int32_t word = 0;
  int32_t* ptr = &word;
  ASSERT_EQ(vpp->SetOption(20, &in.rec, &ptr), 0u);
  EXPECT_EQ(word, 2);
  ASSERT_EQ(vpp->Process(20, &in.rec, &out.rec), 0u);
  EXPECT_EQ(out.PackedAll(), in.PackedAll());
  ns_vpp::TdLoadParam low;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(vpp->SetParam(20, 3, &low), 0u);

  // A 722-row analysis in between is answered 2; the Process of that picture copies it.
  Pic tall_in(I420, 640, 722), tall_out(I420, 640, 722);
  tall_in.Fill(9);
  ASSERT_EQ(vpp->SetOption(20, &tall_in.rec, &ptr), 0u);
  EXPECT_EQ(word, 2);
  ASSERT_EQ(vpp->Process(20, &tall_in.rec, &tall_out.rec), 0u);
  EXPECT_EQ(tall_out.PackedAll(), tall_in.PackedAll());

  // A size change clears the history and the counters; the next picture passes through.
  Pic small_in(I420, 320, 192), small_out(I420, 320, 192);
  small_in.Fill(5);
  ASSERT_EQ(vpp->SetOption(20, &small_in.rec, &ptr), 0u);
  EXPECT_EQ(t->picture_counter(), 1u);
  EXPECT_EQ(t->width(), 320);
  ASSERT_EQ(vpp->Process(20, &small_in.rec, &small_out.rec), 0u);
  EXPECT_EQ(small_out.PackedAll(), small_in.PackedAll());
}

// Process after an analysis of another size analyses its own picture and writes only the
// target's region (the target is exactly that large, so ASan sees any write past it).
TEST(TemporalDenoise, ProcessAfterAnalysisOfAnotherSize) {
  SlowCpu cpu;
  auto t = NewTemporal();
  Pic big(I420, 640, 360), s(I420, 320, 192), d(I420, 320, 192);
  big.Fill(1);
  s.Fill(2);
  ASSERT_EQ(Answer(t.get(), big), 2);
  ASSERT_EQ(t->width(), 640);
  ASSERT_EQ(t->Process(&s.rec, &d.rec), 0u);
  EXPECT_EQ(t->width(), 320);
  EXPECT_EQ(t->height(), 192);
  EXPECT_EQ(t->analysed(), 0);
  EXPECT_EQ(d.PackedAll(), s.PackedAll());
  // A Process without SetOption analyses its own picture each time.
  ASSERT_EQ(t->Process(&s.rec, &d.rec), 0u);
  EXPECT_EQ(t->picture_counter(), 2u);
}

// A sender turning from portrait to landscape: the wider but lower picture fits the old frame
// area, yet needs a longer row buffer and more block entries than the first one had.
TEST(TemporalDenoise, WiderButLowerPictureAfterTallOne) {
  SlowCpu cpu;
  auto t = NewTemporal();
  // Wide after tall: the same padded area, a longer row. Square after both: an area that fits,
  // more blocks.
  Pic tall(I420, 64, 512), wide(I420, 512, 64), square(I420, 192, 192);
  for (Pic* p : {&tall, &wide, &square}) p->Fill(3);
  for (Pic* p : {&tall, &wide, &square}) {
    hvq::Result r = 1;
    Answer(t.get(), *p, &r);
    EXPECT_EQ(r, 0u) << p->rec.width;
    EXPECT_EQ(t->width(), p->rec.width);
    EXPECT_EQ(t->height(), p->rec.height);
  }
}

// A 1366-wide stream: the average covers columns below 1360; the last six come from the source.
TEST(TemporalDenoisePeer, ColumnsRightOfTheLast16AreTheSource) {
  SlowCpu cpu;
  NoisyRun run(1366, 96, 52);
  ASSERT_TRUE(run.clean);
  auto t = NewTemporal();
  Pic out(I420, 1366, 96);
  bool filtered = false;
  for (int i = 0; i < 260 && !filtered; ++i) {
    Pic& in = *run.pool[i % run.pool.size()];
    out.FillAll(0);
    ASSERT_EQ(t->Process(&in.rec, &out.rec), 0u);
    if (t->on_run() > 4) {
      filtered = true;
      EXPECT_NE(out.Packed(0), in.Packed(0));
      for (int p = 0; p < 3; ++p) {
        const int x0 = p == 0 ? 1360 : 680, x1 = p == 0 ? 1366 : 683;
        for (int64_t y = 0; y < out.rows(p); ++y) {
          for (int x = x0; x < x1; ++x) ASSERT_EQ(out.at(p, x, y), in.at(p, x, y)) << p << " " << x;
        }
      }
    }
  }
  EXPECT_TRUE(filtered);
}

}  // namespace
