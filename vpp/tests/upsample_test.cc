// The cubic resampler: exact copies, tap counts, cached tables, folded coefficient rows,
// formats, odd 4:2:0 sizes, refusals that leave memory alone, huge blurs, bottom-up packed
// pictures, the kernel-slot choice, and ImageMagick's Catmull-Rom resize on plasma pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/util/cpu.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/upsample.h"
#include "vpp/vpp_wrapper.h"

namespace {

using ns_vpp::hvqCUpsample;
using vpp_test::Pic;

// The caller owns the result. Each call gives a fresh object with no tables and no stored blur, so
// cases in a loop cannot affect each other. The flags pick the row routines; most tests here leave
// them at 0.
std::unique_ptr<hvqCUpsample> NewResampler(uint32_t flags = 0) {
  return std::unique_ptr<hvqCUpsample>(hvqCUpsample::Create(flags));
}

// Source and target always have the same orientation, but only the source rows are padded, so the
// strides differ and one block copy of the plane would not pass. The filter keeps its 4 taps even
// at equal sizes; the copy is exact because the samples line up.
TEST(Upsample, EqualSizesCopyExactly) {
  for (uint32_t f : {I420, I444, RGBP, RGB24, BGR24, BGRX32, XBGR32}) {
    for (bool bottom_up : {false, true}) {
      SCOPED_TRACE(testing::Message() << f << (bottom_up ? " bottom-up" : ""));
      Pic s(f, 37, 23, bottom_up, 3), t(f, 37, 23, bottom_up);
      s.Fill(f);
      auto r = NewResampler();
      ASSERT_EQ(r->Process(&s.rec, &t.rec), 0u);
      EXPECT_EQ(r->horizontal().taps, 4);
      if (f == I420) {
        // Chroma of an odd picture: 18 of the 19 columns and 11 of the 12 rows are resampled.
        for (int p = 1; p < 3; ++p) {
          for (int y = 0; y < 11; ++y) {
            for (int x = 0; x < 18; ++x) ASSERT_EQ(t.at(p, x, y), s.at(p, x, y));
          }
        }
        // Luma is compared whole. PackedAll would also compare the last chroma column and row,
        // which the 37 >> 1 = 18 by 23 >> 1 = 11 chroma pass does not reach.
        EXPECT_EQ(t.Packed(0), s.Packed(0));
      } else {
        EXPECT_EQ(t.PackedAll(), s.PackedAll());
      }
    }
  }
}

// The expected count is 4 times the shrink ratio times blur / 100, with enlargement counting as
// ratio 1. So 96 to 32 gives 4 * 3 = 12, and 64 to 128 at blur 50 gives 4 * 1 * 0.5 = 2.
TEST(Upsample, TapCounts) {
  struct Case {
    int sw, dw, blur, taps;
  } cases[] = {{64, 128, 100, 4}, {64, 32, 100, 8}, {96, 32, 100, 12},
               {64, 128, 50, 2},  {64, 128, 200, 8}, {64, 64, 100, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << " to " << c.dw << " blur " << c.blur);
    Pic s(I444, c.sw, 40), t(I444, c.dw, 40);
    s.Fill(1);
    auto r = NewResampler();
    int32_t blur = c.blur;
    ASSERT_EQ(r->SetParam(0, &blur), 0u);
    ASSERT_EQ(r->Process(&s.rec, &t.rec), 0u);
    EXPECT_EQ(r->horizontal().taps, c.taps);
    // The height stays 40, so only the blur moves the vertical count: 4 at 100, 2 at 50 and 8 at
    // 200. The horizontal 8 and 12 at blur 100 must not carry over to this axis.
    EXPECT_EQ(r->vertical().taps, c.blur == 100 ? 4 : c.taps == 2 ? 2 : 8);
  }
}

// The build counter grows once for each Process call that finds its sizes or blur changed. The
// steps build on one another: each expected count includes the builds before it.
TEST(Upsample, TablesCachedUntilSizeOrBlurChanges) {
  Pic s(I420, 40, 30), t(I420, 60, 44), u(I420, 62, 44);
  s.Fill(3);
  auto r = NewResampler();
  ASSERT_EQ(r->Process(&s.rec, &t.rec), 0u);
  ASSERT_EQ(r->Process(&s.rec, &t.rec), 0u);
  EXPECT_EQ(r->table_builds(), 1);
  int32_t blur = 100;
  ASSERT_EQ(r->SetParam(0, &blur), 0u);
  // Storing the value already in force must not mark the tables stale, so the count is still 1
  // after the next call.
  ASSERT_EQ(r->SetParam(0, &blur), 0u);
  ASSERT_EQ(r->Process(&s.rec, &t.rec), 0u);
  EXPECT_EQ(r->table_builds(), 1);
  blur = 150;
  ASSERT_EQ(r->SetParam(0, &blur), 0u);
  EXPECT_EQ(r->table_builds(), 1);  // rebuilt at the next call, not now
  ASSERT_EQ(r->Process(&s.rec, &t.rec), 0u);
  EXPECT_EQ(r->table_builds(), 2);
  // Only the target width changes, 60 to 62; one differing dimension is enough for a rebuild.
  ASSERT_EQ(r->Process(&s.rec, &u.rec), 0u);
  EXPECT_EQ(r->table_builds(), 3);
  // Refused blurs keep the stored one (and the tables).
  for (int32_t bad : {0, -100}) EXPECT_EQ(r->SetParam(0, &bad) & 0xffffu, 0xffbau);
  // Percent is stored as a factor: the 150 accepted earlier reads back as 1.5, which neither 0 nor
  // -100 replaced.
  EXPECT_EQ(r->horizontal().blur, 1.5);
  ASSERT_EQ(r->Process(&s.rec, &u.rec), 0u);
  EXPECT_EQ(r->table_builds(), 3);
  EXPECT_EQ(r->SetParam(0, nullptr), 0xfef6ffbfu);
  // The blur passed here is a valid 150, so it is the parameter number that is refused, and with a
  // different code from the null pointer above.
  EXPECT_EQ(r->SetParam(0x70002, &blur), 0xfedeffbbu);
  EXPECT_EQ(r->SetParam(0x70003, &blur), 0xfedeffbbu);
}

// Every coefficient row the passes use, after folding and clipping to its plane.
struct RowCheck {
  // The limits each row is checked against, in samples. The test must fill them before Process
  // runs, since Observe reads them during the call.
  int plane_w[3], plane_h[3];
  int rows = 0;
  std::vector<std::string> faults;
  // Static, so that it can be passed as a plain function pointer; ctx brings the object back. It
  // runs inside Process, so it only collects faults as text and the test reports them afterwards.
  static void Observe(void* ctx, int axis, int plane, int index, int first, const int16_t* row,
                      int n) {
    auto* self = static_cast<RowCheck*>(ctx);
    ++self->rows;
    int sum = 0;
    for (int k = 0; k < n; ++k) sum += row[k];
    const int size = axis == 0 ? self->plane_w[plane] : self->plane_h[plane];
    // 16384 stands for a weight of one. A row with another sum would brighten or darken a flat
    // area, and a window outside 0..size would read beyond the plane.
    if (sum != 16384 || n < 1 || first < 0 || first + n > size) {
      char text[160];
      std::snprintf(text, sizeof(text), "axis %d plane %d index %d: first %d n %d sum %d size %d",
                    axis, plane, index, first, n, sum, size);
      self->faults.push_back(text);
    }
  }
};

// The sizes aim at windows that overhang the plane: sources of 2 to 5 samples, strong reductions
// and a blur of 1000000. A source 2 wide has chroma 1 wide, so the only row that fits is first 0,
// n 1.
TEST(Upsample, FoldedRowsSumToOne) {
  struct Case {
    int sw, sh, dw, dh, blur;
  } cases[] = {{37, 23, 50, 31, 100}, {37, 23, 13, 9, 100},  {37, 23, 11, 7, 300},
               {2, 40, 9, 17, 100},   {5, 4, 31, 29, 100},   {4, 2, 3, 9, 100},
               {3, 3, 64, 64, 20},    {64, 48, 7, 5, 100},   {2, 2, 1, 1, 100},
               {33, 17, 66, 34, 100}, {5, 5, 17, 17, 1000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh
                                    << " blur " << c.blur);
    Pic s(I420, c.sw, c.sh), t(I420, c.dw, c.dh);
    s.Fill(c.sw);
    RowCheck check;
    for (int p = 0; p < 3; ++p) {
      // Chroma sizes round down: a width of 37 gives 18, so a row touching column 18 counts as a
      // fault although the picture stores that column.
      check.plane_w[p] = p == 0 ? c.sw : c.sw >> 1;
      check.plane_h[p] = p == 0 ? c.sh : c.sh >> 1;
    }
    auto r = NewResampler();
    int32_t blur = c.blur;
    ASSERT_EQ(r->SetParam(0, &blur), 0u);
    r->SetRowObserver(RowCheck::Observe, &check);
    ASSERT_EQ(r->Process(&s.rec, &t.rec), 0u);
    // One row for each target column and each target row of each plane: 50x31 gives 50 + 31 + 2 *
    // (25 + 15) = 161. Without this count, an observer that was not called would pass with no
    // faults.
    EXPECT_EQ(check.rows, c.dw + c.dh + 2 * ((c.dw >> 1) + (c.dh >> 1)));
    for (const std::string& f : check.faults) ADD_FAILURE() << f;
  }
}

// Rows of luma along one axis, as the passes use them.
struct AxisRows {
  int axis;
  std::vector<std::vector<int>> rows;
  static void Observe(void* ctx, int axis, int plane, int, int first, const int16_t* row, int n) {
    auto* self = static_cast<AxisRows*>(ctx);
    // Chroma rows and the other axis are dropped. What remains is kept in the order reported, so
    // the comparison also needs both resamplers to report in the same order.
    if (plane != 0 || axis != self->axis) return;
    // The window's start goes in front of the weights, so equal weights at a shifted position
    // still compare unequal.
    std::vector<int> r = {first};
    r.insert(r.end(), row, row + n);
    self->rows.push_back(r);
  }
};

// Equal aspect ratios fill both axes in one pass; the rows are those of each axis alone.
TEST(Upsample, OnePassTablesEqualPerAxis) {
  // In the first case 40 to 60 and 30 to 45 are both 1.5, while 31 to 47 is not, so the second
  // picture shares the horizontal sizes but not the equal aspect.
  struct Case {
    int sw, sh, dw, dh;   // equal aspect: one pass
    int sw2, sh2, dw2, dh2;  // the same axis in a picture of another aspect
    int axis;
  } cases[] = {{40, 30, 60, 45, 40, 31, 60, 47, 0},
               {40, 30, 60, 45, 41, 30, 61, 45, 1},
               {90, 60, 30, 20, 90, 61, 30, 23, 0},
               {90, 60, 30, 20, 91, 60, 31, 20, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " axis " << c.axis);
    AxisRows one{c.axis, {}}, two{c.axis, {}};
    // The pictures stay unfilled because only coefficient rows are compared, and those depend on
    // the sizes, not on the samples.
    Pic s1(I444, c.sw, c.sh), t1(I444, c.dw, c.dh), s2(I444, c.sw2, c.sh2), t2(I444, c.dw2, c.dh2);
    auto r1 = NewResampler(), r2 = NewResampler();
    r1->SetRowObserver(AxisRows::Observe, &one);
    r2->SetRowObserver(AxisRows::Observe, &two);
    ASSERT_EQ(r1->Process(&s1.rec, &t1.rec), 0u);
    ASSERT_EQ(r2->Process(&s2.rec, &t2.rec), 0u);
    // Two empty lists would compare equal, so the observer must have delivered something first.
    ASSERT_FALSE(one.rows.empty());
    EXPECT_EQ(one.rows, two.rows);
  }
}

TEST(Upsample, FoldWeightsRules) {
  // Proportional share of the cut weight, the last kept tap taking the rest.
  int16_t row[6] = {1000, 8000, 6000, 1384, 0, 0};
  // Four taps, three kept: 1384 is cut and 15000 remains. The first tap gains 1000 * 1384 / 15000
  // = 92 and becomes 1092. Rounding losses end in the last kept tap, which keeps the sum at
  // exactly 16384.
  hvqCUpsample::FoldWeights(row, 4, 3);
  EXPECT_EQ(row[3], 0);
  EXPECT_EQ(row[0] + row[1] + row[2], 16384);
  EXPECT_EQ(row[0], 1000 + 1000 * 1384 / 15000);
  // Kept sum 0: all the weight to the last kept tap.
  int16_t zero[4] = {-500, 500, 16384, 0};
  // The kept weights -500 and 500 cancel, so a proportional share would divide by zero.
  hvqCUpsample::FoldWeights(zero, 3, 2);
  EXPECT_EQ(zero[0], 0);
  EXPECT_EQ(zero[1], 16384);
  EXPECT_EQ(zero[2], 0);
  // A share outside 16 bits: the same.
  int16_t big[4] = {-1, 2, 16383, 0};
  // The kept sum is 1 and the cut weight 16383. The first tap would become -1 - 16383 = -16384,
  // leaving 32768 for the last, one more than int16_t holds.
  hvqCUpsample::FoldWeights(big, 3, 2);
  EXPECT_EQ(big[0], 0);
  EXPECT_EQ(big[1], 16384);
}

// Packed pixels must be filtered byte by byte without mixing channels. Byte c of each pixel is
// copied into a luma plane, scaled alone, and must match the same byte of the packed result. The
// fourth byte of the 32-bit formats is checked as well.
TEST(Upsample, PackedFormatsPerByte) {
  for (uint32_t f : {BGRX32, XRGB32, RGB24}) {
    SCOPED_TRACE(f);
    const int bytes = f == RGB24 ? 3 : 4;
    Pic s(f, 29, 17), t(f, 45, 40);
    s.Fill(9);
    ASSERT_EQ(NewResampler()->Process(&s.rec, &t.rec), 0u);
    for (int c = 0; c < bytes; ++c) {
      Pic gs(I444, 29, 17), gt(I444, 45, 40);
      for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 29; ++x) gs.at(0, x, y) = s.at(0, x * bytes + c, y);
      }
      ASSERT_EQ(NewResampler()->Process(&gs.rec, &gt.rec), 0u);
      for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 45; ++x) ASSERT_EQ(t.at(0, x * bytes + c, y), gt.at(0, x, y)) << c;
      }
    }
  }
  Pic a(NV12, 16, 16), b(NV12, 32, 32);
  EXPECT_EQ(NewResampler()->Process(&a.rec, &b.rec), 0xfea8ffffu);
  Pic c(I420, 16, 16);
  // Source and target of different formats get another code than NV12 on both sides.
  EXPECT_EQ(NewResampler()->Process(&c.rec, &b.rec), 0xfed2ffbbu);
}

// An odd I420 width through the engine: the chroma plane's last column (33 wide: 17 columns)
// is not read, since the chroma width is 33 >> 1.
TEST(Upsample, OddWidthThroughTheEngine) {
  std::unique_ptr<ns_vpp::hvqCVppWrapper> vpp(ns_vpp::hvqCVppWrapper::Create());
  ASSERT_EQ(vpp->Init(nullptr, 0), 0u);
  Pic s(I420, 33, 17), t1(I420, 66, 34), t2(I420, 66, 34);
  s.Fill(4);
  ASSERT_EQ(vpp->Process(5, &s.rec, &t1.rec), 0u);
  for (int p = 1; p < 3; ++p) {
    // Inverts samples outside the 16x8 chroma area (33 >> 1 by 17 >> 1): column 16 and row 8. If
    // the second run read them, its chroma would differ from the first.
    for (int y = 0; y < 9; ++y) s.at(p, 16, y) ^= 0xff;
    for (int x = 0; x < 17; ++x) s.at(p, x, 8) ^= 0xff;
  }
  ASSERT_EQ(vpp->Process(5, &s.rec, &t2.rec), 0u);
  EXPECT_EQ(t1.PackedAll().size(), t2.PackedAll().size());
  for (int p = 1; p < 3; ++p) EXPECT_EQ(t1.Packed(p), t2.Packed(p)) << p;
}

TEST(Upsample, RefusalsLeaveMemoryUntouched) {
  // The fields are the source size, the region set on it, the target size, its padding, and a
  // stride override where 0 keeps the picture's own. A region 1 wide leaves I420 chroma 1 >> 1 = 0
  // columns. The origin 0x7ffffff0 plus 16 is 2^31, which a signed 32-bit sum cannot hold.
  struct Case {
    const char* what;
    int sw, sh, rx, ry, rw, rh;
    int dw, dh, dpad, dstride;
  } cases[] = {
      {"1x1 I420 source", 1, 1, 0, 0, 1, 1, 16, 16, 0, 0},
      {"1-wide region", 16, 16, 3, 0, 1, 16, 16, 16, 0, 0},
      {"region 0 wide", 16, 16, 0, 0, 0, 16, 16, 16, 0, 0},
      {"region past the picture", 16, 16, 4, 0, 16, 16, 16, 16, 0, 0},
      {"negative origin", 16, 16, -2, 0, 8, 8, 16, 16, 0, 0},
      {"region end past 2^31", 16, 16, 0, 0x7ffffff0, 16, 16, 16, 16, 0, 0},
      {"target stride shorter than its row", 16, 16, 0, 0, 16, 16, 32, 16, 0, 24},
      {"region above 32767", 16, 16, 0, 0, 40000, 16, 16, 16, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pic s(I420, c.sw, c.sh), t(I420, c.dw, c.dh, false, c.dpad);
    s.Fill(5);
    t.FillAll(0x5a);
    s.SetRegion(c.rx, c.ry, c.rw, c.rh);
    if (c.dstride) t.rec.stride[0] = c.dstride;
    const std::vector<uint8_t> before = t.PackedAll();
    EXPECT_EQ(NewResampler()->Process(&s.rec, &t.rec), 0xfed5ffbdu);
    // Undoes the stride override before the target is read back. The row length is the right value
    // only because each case has zero padding.
    t.rec.stride[0] = static_cast<int32_t>(t.row_bytes(0));
    EXPECT_EQ(t.PackedAll(), before);
  }
}

TEST(Upsample, HugeBlurRuns) {
  Pic s(I420, 64, 64), t(I420, 64, 64);
  s.Fill(6);
  auto r = NewResampler();
  int32_t blur = 1000000;
  ASSERT_EQ(r->SetParam(0, &blur), 0u);
  ASSERT_EQ(r->Process(&s.rec, &t.rec), 0u);
  // The tap rule would ask for 4 * 10000 = 40000 taps; the count stops at 65, one more than the 64
  // source columns.
  EXPECT_EQ(r->horizontal().taps, 65);
}

// A bottom-up packed picture (negative strides, as the processing helper passes them) gives
// the same picture as the top-down one, so in memory it is its mirror.
TEST(Upsample, BottomUpRgb24) {
  Pic s(RGB24, 45, 31), sb(RGB24, 45, 31, true), t(RGB24, 70, 52), tb(RGB24, 70, 52, true);
  s.Fill(8);
  // Loads the same picture, top row first, into the bottom-up layout, so both sources show one
  // image while their rows lie in opposite order in memory.
  sb.Load(0, s.Packed(0).data());
  ASSERT_EQ(NewResampler()->Process(&s.rec, &t.rec), 0u);
  ASSERT_EQ(NewResampler()->Process(&sb.rec, &tb.rec), 0u);
  EXPECT_EQ(t.Packed(0), tb.Packed(0));
  const size_t row = 70 * 3;
  for (int y = 0; y < 52; ++y) {
    // Compares the raw buffers, without Packed's view of row order: picture row 0 lies at memory
    // row 51 of the bottom-up target. Both are unpadded, so a row is 70 * 3 = 210 bytes.
    ASSERT_EQ(0, std::memcmp(t.buf[0].data() + y * row, tb.buf[0].data() + (51 - y) * row, row));
  }
}

// Optimised slots are called with the padded tap count only where the padded window lies
// inside the source; stand-ins that run the plain routine show the choice and the result.
int g_slot_calls[12];
// A kernel is not told its slot, so each slot gets its own instance. Vertical slots 0, 1 and 2
// must see 4, 8 and 12 taps.
template <int Slot>
void CountV(const int16_t* s, const int16_t* c, uint8_t* d, int n, int pitch, int taps) {
  ++g_slot_calls[Slot];
  EXPECT_EQ(taps, 4 * (Slot + 1));
  ns_vpp::UpsampleVertical(s, c, d, n, pitch, taps);
}
// Horizontal slots share the counter array from index 3 on: 3 * (taps / 4) plus 0, 1 or 2 for 1, 3
// or 4 bytes per pixel. Eight taps on 3-byte pixels give 3 * 2 + 1 = 7.
template <int Slot>
void CountH(const uint8_t* s, const int16_t* c, int16_t* d, int rows, int ss, int pitch,
            int bytes, int taps) {
  ++g_slot_calls[Slot];
  EXPECT_EQ(taps, 4 * (Slot / 3));
  EXPECT_EQ(Slot, 3 * (taps / 4) + bytes / 2);
  ns_vpp::UpsampleHorizontal(s, c, d, rows, ss, pitch, bytes, taps);
}

TEST(Upsample, KernelSlotChoice) {
  ns_vpp::UpsampleKernels set;
  set.v[0] = CountV<0>;
  set.v[1] = CountV<1>;
  set.v[2] = CountV<2>;
  // The table's horizontal index is the slot number minus 3, so the order of these lines must
  // match the formula checked in CountH.
  set.h[0] = CountH<3>;
  set.h[1] = CountH<4>;
  set.h[2] = CountH<5>;
  set.h[3] = CountH<6>;
  set.h[4] = CountH<7>;
  set.h[5] = CountH<8>;
  set.h[6] = CountH<9>;
  set.h[7] = CountH<10>;
  set.h[8] = CountH<11>;
  ns_vpp::InstallUpsampleKernels(&set, nullptr);
  struct Case {
    // The expected slots follow from the ratio and pixel size. BGRX32 at 40 to 20 needs 8 taps, so
    // vertical slot 1 and horizontal slot 3 * 2 + 4 / 2 = 8.
    uint32_t f;
    int sw, sh, dw, dh;
    int vslot, hslot;
  } cases[] = {{I444, 40, 40, 80, 80, 0, 3},  {BGRX32, 40, 40, 20, 20, 1, 8},
               {RGB24, 60, 60, 20, 20, 2, 10}, {I420, 60, 60, 20, 20, 2, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    std::fill(std::begin(g_slot_calls), std::end(g_slot_calls), 0);
    Pic s(c.f, c.sw, c.sh), a(c.f, c.dw, c.dh), b(c.f, c.dw, c.dh);
    s.Fill(2);
    ASSERT_EQ(NewResampler(0x2)->Process(&s.rec, &a.rec), 0u);
    ASSERT_EQ(NewResampler(0)->Process(&s.rec, &b.rec), 0u);
    EXPECT_EQ(a.PackedAll(), b.PackedAll());
    // Only a nonzero count is asked for, because windows that overhang the source near the edges
    // do not go through the slots.
    EXPECT_GT(g_slot_calls[c.vslot], 0);
    EXPECT_GT(g_slot_calls[c.hslot], 0);
  }
  ns_vpp::InstallUpsampleKernels(nullptr, nullptr);
}

// Against ImageMagick's Catmull-Rom resize of gray plasma pictures. Debian's Q16 build keeps
// its intermediate clamped to 0..255 between the passes, ours keeps signed 16 bits.
TEST(UpsamplePeer, NearImageMagickCatrom) {
  const int w = 240, h = 180;
  const std::vector<uint8_t> gray = vpp_test::PlasmaBytes(w, h, 11, "gray");
  ASSERT_EQ(gray.size(), size_t(w) * h);
  const std::string in = tqn::test::tmp_path("catrom_in.gray");
  ASSERT_TRUE(tqn::test::write_file(in, gray));
  Pic s(I444, w, h);
  s.Load(0, gray.data());
  // The three sizes double, halve and divide by three, so the comparison covers 4, 8 and 12 taps.
  struct Size {
    int w, h;
  } sizes[] = {{480, 360}, {120, 90}, {80, 60}};
  for (const Size& z : sizes) {
    const std::string dims = std::to_string(z.w) + "x" + std::to_string(z.h);
    SCOPED_TRACE(dims);
    const std::string out = tqn::test::tmp_path("catrom_" + dims + ".gray");
    // Raw gray files have no header, so size and depth are given explicitly. The exclamation mark
    // forces the exact target size regardless of aspect ratio.
    ASSERT_EQ(tqn::test::run_program({IMAGEMAGICK, "-size", std::to_string(w) + "x" + std::to_string(h),
                                      "-depth", "8", "gray:" + in, "-filter", "Catrom", "-resize",
                                      dims + "!", "-depth", "8", "gray:" + out}),
              0);
    const std::vector<uint8_t> theirs = tqn::test::read_bytes(out);
    ASSERT_EQ(theirs.size(), size_t(z.w) * z.h);
    Pic t(I444, z.w, z.h);
    // With the machine's flag word, as the engine makes it.
    ASSERT_EQ(NewResampler(ns_util::CpuFlags())->Process(&s.rec, &t.rec), 0u);
    const std::vector<uint8_t> ours = t.Packed(0);
    const double psnr = vpp_test::Psnr(ours, theirs);
    std::printf("catrom %s: PSNR %.2f dB, largest difference %d\n", dims.c_str(), psnr,
                vpp_test::MaxDifference(ours, theirs));
    // A threshold instead of equality, since the two round and clamp differently. With a peak of
    // 255, 45 dB is a root mean square error of about 1.4 levels.
    EXPECT_GE(psnr, 45.0);
  }
}

}  // namespace
