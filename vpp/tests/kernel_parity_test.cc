// The optimised forms of the colour converter's and the scaler's tables, and the picture base's
// border routines, against their portable twins: every position and entry for every subset of
// the levels its factory tests (limited to what this machine has), widths and row counts around
// every step size, both stride signs, extreme, alternating, random and colour-vector bytes; full
// target buffers with sentinel bytes around, inputs ending exactly where the twin's reads end (so
// ASan sees a longer read), and no machine state left behind. Then which routine each slot
// holds, installed sets replacing the built-in ones, and the whole algorithms on 1080p plasma
// pictures under every flag word, sliced and not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec/tests/kernel_levels.h"
#include "codec/util/cpu.h"
#include "codec/util/simd_target.h"
#include "codec/util/yuv_picture.h"
#include "vpp/bilinear.h"
#include "vpp/color_convert.h"
#include "vpp/color_kernels.h"
#include "vpp/scale_kernels.h"
#include "vpp/tests/kernel_parity.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/color_kernels_x86.h"
#include "vpp/x86/scale_kernels_x86.h"
#endif

namespace {

using codec_test::KernelLevelSubsetName;
using codec_test::KernelLevelWord;
using codec_test::kKernelLevels;
using codec_test::MachineStateLeft;
using codec_test::MissingKernelLevels;
using ns_vpp::ColorSpaceCvtKernels;
using vpp_parity::CompareOut;
using vpp_parity::FillBytes;
using vpp_parity::InPlane;
using vpp_parity::KernelLevels;
using vpp_parity::kMargin;
using vpp_parity::kPatternNames;
using vpp_parity::kPatterns;
using vpp_parity::kSentinel;
using vpp_parity::LevelName;
using vpp_parity::OutPlane;
using vpp_parity::Pattern;
using enum vpp_parity::Pattern;
using vpp_parity::SubsetsOf;

// Views the table as a flat array of 103 pointers so tests can address a slot by number. The
// static_assert stops the build if the table gains or loses a slot, because the position numbers
// in RunConverterPosition and ConverterChoices follow the member order. `pos` must lie in 0 to
// 102; nothing checks it here.
void* Entry(const ColorSpaceCvtKernels& t, int pos) {
  void* e[103];
  static_assert(sizeof(e) == sizeof(ColorSpaceCvtKernels));
  std::memcpy(e, &t, sizeof(e));
  return e[pos];
}

// Bytes a pixel of the RGB formats in the two packed orders of the table.
int PackedI420Bytes(int index) {
  // One entry serves two neighbouring positions, hence index / 2: positions 4 and 5 both give
  // order[2], RGBX32. The index must be below 24.
  static const uint32_t order[12] = {RGB24, BGR24, RGBX32, BGRX32, XRGB32, XBGR32,
                                     BGR565, BGR555, RGB565, RGB555, RGB444, BGR444};
  return ns_vpp::RgbBytesPerPixel(order[index / 2]);
}
int I420PackedBytes(int index) {
  // The 16-bit formats stand in another order than in PackedI420Bytes, so the two lists can't be
  // merged. The caller first subtracts the start of its group: position 71 is 71 - 66 = 5, again
  // order[2].
  static const uint32_t order[12] = {RGB24, BGR24, RGBX32, BGRX32, XRGB32, XBGR32,
                                     BGR444, BGR565, BGR555, RGB565, RGB555, RGB444};
  return ns_vpp::RgbBytesPerPixel(order[index / 2]);
}

// One run's geometry and content. The seed alone recreates the input bytes, so a printed Shape is
// enough to repeat a failing case. `pad` is the input padding; targets get three bytes more.
struct Shape {
  int width, rows;
  bool bottom_up;
  int pad;
  Pattern pattern;
  uint32_t seed;
};

// Runs position `pos` of `twin` and of `form` on the same inputs and compares the targets.
std::string RunConverterPosition(int pos, void* twin, void* form, const Shape& s) {
  // A single generator fills the planes in the order of the input() calls below, so random planes
  // of one run differ from each other, and reordering those calls changes the data of a given
  // seed.
  std::mt19937 rng(s.seed);
  // Halving loses nothing as long as width and rows are even, which Shapes and the split test
  // ensure.
  const int w = s.width, h = s.rows, cw = w / 2, ch = h / 2;
  // These vectors may reallocate as planes are added. The planes are then moved, which keeps the
  // heap buffer of `bytes` and with it the address in `first`. A type that were copied instead
  // would leave `first` pointing into a freed buffer.
  std::vector<InPlane> in;
  std::vector<OutPlane> a, b;
  auto input = [&](int64_t rb, int rows) { in.emplace_back(rb, rows, s.bottom_up, s.pad, s.pattern, &rng); };
  // Both routines get targets of identical geometry, so the whole buffers can be compared. The
  // extra 3 leaves at least three sentinel bytes between rows even with pad 0, and makes the
  // target stride differ from that of an input with equally long rows, so mixed-up strides show.
  auto output = [&](int64_t rb, int rows) {
    a.emplace_back(rb, rows, s.bottom_up, s.pad + 3);
    b.emplace_back(rb, rows, s.bottom_up, s.pad + 3);
  };
  // Holds the argument list once for twin and form alike. Each branch below creates its planes and
  // then sets this; nothing runs until all buffers exist.
  std::function<void(void*, std::vector<OutPlane>&)> call;
  // Positions 24 to 31 write chroma at full resolution, the others in this branch at half width
  // and height. From 32 on the source is packed YUV, whose row length isn't taken from a
  // bytes-per-pixel count, so `bytes` stays 0 there.
  if (pos < 35) {  // packed source to YUV planes
    const bool i444 = pos >= 24 && pos < 32;
    const int bytes = pos < 24 ? PackedI420Bytes(pos) : (i444 ? 4 : 0);
    // Packed YUV takes four bytes for two pixels. Width 10 gives 4 * 5 = 20 bytes at position 32,
    // while RGBX32 at position 5 gives 4 * 10 = 40.
    input(pos >= 32 ? 4 * int64_t{cw} : int64_t{bytes} * w, h);
    output(w, h);
    output(i444 ? w : cw, i444 ? h : ch);
    output(i444 ? w : cw, i444 ? h : ch);
    // The routine takes one stride for both chroma planes. Passing o[1].stride is enough because
    // o[1] and o[2] were made with the same arguments.
    call = [&](void* f, std::vector<OutPlane>& o) {
      reinterpret_cast<ns_vpp::PackedToYuvFn>(f)(in[0].first, in[0].stride, o[0].first, o[1].first, o[2].first, w, h,
                                                 o[0].stride, o[1].stride);
    };
  } else if (pos < 38 || (pos >= 42 && pos < 90)) {  // YUV planes to a packed target
    // Three groups share this signature: 35 to 37 write packed YUV, 42 to 65 read I420 and 66 to
    // 89 read I444. Since `i444` only tests for 66 and above, it is correctly false for 35 to 37.
    const bool i444 = pos >= 66;
    const int64_t rb = pos < 38 ? 4 * int64_t{cw} : int64_t{I420PackedBytes(pos - (i444 ? 66 : 42))} * w;
    input(w, h);
    input(i444 ? w : cw, i444 ? h : ch);
    input(i444 ? w : cw, i444 ? h : ch);
    output(rb, h);
    call = [&](void* f, std::vector<OutPlane>& o) {
      reinterpret_cast<ns_vpp::YuvToPackedFn>(f)(o[0].first, o[0].stride, in[0].first, in[1].first, in[2].first, w, h,
                                                 in[0].stride, in[1].stride);
    };
  } else if (pos < 40) {  // split, as the converter calls it
    // A chroma row holds cw pairs, two bytes each, and there are ch such rows.
    input(2 * int64_t{cw}, ch);
    output(cw, ch);
    output(cw, ch);
    // Positions 38 and 39 differ only in the pointers passed: NV21 stores the second plane's
    // sample first, so the two source addresses, one byte apart, change places.
    const bool nv21 = pos == 39;
    // `nv21` is captured by value because it goes out of scope with this branch, while `call` runs
    // after the whole chain. The other captures belong to the function and can stay references.
    call = [&, nv21](void* f, std::vector<OutPlane>& o) {
      const uint8_t* c = in[0].first;
      // The first pair of pointers is written and the second read, in this direction and in the
      // merge below. The last argument chooses: 0 takes every second source byte, 1 writes to
      // every second target byte.
      reinterpret_cast<ns_vpp::ChromaInterleaveFn>(f)(o[0].first, o[1].first, nv21 ? c + 1 : c, nv21 ? c : c + 1, cw, ch,
                                                      o[0].stride, in[0].stride, 0);
    };
  } else if (pos < 42) {  // merge, as the converter calls it
    input(cw, ch);
    input(cw, ch);
    output(2 * int64_t{cw}, ch);
    const bool nv21 = pos == 41;
    // As in the split, `nv21` has to be copied. Here the target pointers are the ones that swap,
    // and the sources stay in U, V order.
    call = [&, nv21](void* f, std::vector<OutPlane>& o) {
      uint8_t* c = o[0].first;
      reinterpret_cast<ns_vpp::ChromaInterleaveFn>(f)(nv21 ? c + 1 : c, nv21 ? c : c + 1, in[0].first, in[1].first, cw, ch,
                                                      o[0].stride, in[0].stride, 1);
    };
  } else if (pos < 92) {  // I420 to RGB planes
    input(w, h);
    input(cw, ch);
    input(cw, ch);
    for (int k = 0; k < 3; ++k) output(w, h);
    call = [&](void* f, std::vector<OutPlane>& o) {
      reinterpret_cast<ns_vpp::YuvToRgbpFn>(f)(o[0].first, o[1].first, o[2].first, o[0].stride, in[0].first, in[1].first,
                                               in[2].first, w, h, in[0].stride, in[1].stride);
    };
  } else if (pos < 94) {  // RGB planes to I420
    for (int k = 0; k < 3; ++k) input(w, h);
    output(w, h);
    output(cw, ch);
    output(cw, ch);
    // The three colour planes share one stride argument, which holds because they were made alike.
    call = [&](void* f, std::vector<OutPlane>& o) {
      reinterpret_cast<ns_vpp::RgbpToYuvFn>(f)(in[0].first, in[1].first, in[2].first, in[0].stride, o[0].first, o[1].first,
                                               o[2].first, w, h, o[0].stride, o[1].stride);
    };
  } else if (pos < 98) {  // NV12 / NV21 to RGB planes
    input(w, h);
    input(2 * int64_t{cw}, ch);
    for (int k = 0; k < 3; ++k) output(w, h);
    call = [&](void* f, std::vector<OutPlane>& o) {
      reinterpret_cast<ns_vpp::SemiToRgbpFn>(f)(o[0].first, o[1].first, o[2].first, o[0].stride, in[0].first, in[1].first,
                                                w, h, in[0].stride, in[1].stride);
    };
  } else if (pos == 98) {  // an I444 chroma plane halved
    // The routine is told the target size, cw x ch, and reads two samples and two rows for each
    // one written, so the source is exactly 2 * cw by 2 * ch.
    input(2 * int64_t{cw}, 2 * ch);
    output(cw, ch);
    call = [&](void* f, std::vector<OutPlane>& o) {
      reinterpret_cast<ns_vpp::DownscaleFn>(f)(in[0].first, in[0].stride, o[0].first, o[0].stride, cw, ch);
    };
  } else if (pos == 101) {  // RGB planes to RGBA
    for (int k = 0; k < 3; ++k) input(w, h);
    output(4 * int64_t{w}, h);
    call = [&](void* f, std::vector<OutPlane>& o) {
      reinterpret_cast<ns_vpp::RgbpToRgbx32Fn>(f)(in[0].first, in[1].first, in[2].first, in[0].stride, o[0].first,
                                                  o[0].stride, w, h);
    };
  } else {  // packed to RGB planes
    // Reached by positions 99, 100 and 102 only, as 98 and 101 were taken above. The first two
    // read three-byte pixels, 102 reads four-byte ones.
    input((pos == 102 ? 4 : 3) * int64_t{w}, h);
    for (int k = 0; k < 3; ++k) output(w, h);
    call = [&](void* f, std::vector<OutPlane>& o) {
      reinterpret_cast<ns_vpp::PackedToRgbpFn>(f)(o[0].first, o[1].first, o[2].first, o[0].stride, in[0].first,
                                                  in[0].stride, w, h);
    };
  }
  // The twin writes `a` and the form writes `b` from unchanged inputs. The machine state is looked
  // at before the bytes are compared, so a form that leaves it altered is reported as such even
  // when its output is right.
  call(twin, a);
  call(form, b);
  const std::string left = MachineStateLeft();
  if (!left.empty()) return "leaves " + left;
  return CompareOut(a, b);
}

// The shapes of a run: the listed widths, seeded random even widths up to 1920, stripes of 2
// rows and of a random even count, both stride signs and every pattern.
std::vector<Shape> Shapes(uint32_t seed) {
  // Small widths on both sides of 8, 16, 32 and 64, so vector loops run zero, one or several times
  // with different remainders. They are all even because RunConverterPosition halves them for
  // chroma.
  std::vector<int> widths = {2, 6, 8, 10, 14, 16, 18, 30, 32, 34, 46, 62, 66};
  std::mt19937 rng(seed);
  // Remainders 0 to 959 become widths 2 to 1920: 0 gives 2 * 1, and 959 gives 2 * 960.
  for (int i = 0; i < 3; ++i) widths.push_back(2 * static_cast<int>(1 + rng() % 960));
  std::vector<Shape> out;
  for (int w : widths) {
    // The second count is 4 to 12 and is drawn once per width, so both stride signs and all
    // patterns of a width share it.
    for (int rows : {2, 2 * static_cast<int>(2 + rng() % 5)}) {
      for (bool bottom_up : {false, true}) {
        for (int p = 0; p < kPatterns; ++p) {
          // Braced initialisers are evaluated left to right, so the pad (0 to 8) is always drawn
          // before the seed and a given `seed` argument yields the same list again. In all 16
          // widths * 2 row counts * 2 directions * 6 patterns = 384 shapes.
          out.push_back({w, rows, bottom_up, static_cast<int>(rng() % 9), static_cast<Pattern>(p), static_cast<uint32_t>(rng())});
        }
      }
    }
  }
  return out;
}

// Prints each field of the shape, so that together with the position in the assertion message a
// failure can be run again by itself.
std::string Describe(const Shape& s) {
  std::ostringstream o;
  o << "width " << s.width << " rows " << s.rows << (s.bottom_up ? " bottom-up" : " top-down") << " pad " << s.pad
    << " " << kPatternNames[s.pattern] << " seed " << s.seed;
  return o.str();
}

using ConverterLevels = KernelLevels;
using ScalerLevels = KernelLevels;

// The converter tests SSE2 (level 0) and AVX2 (level 3).
TEST_P(ConverterLevels, EveryPositionMatchesItsPortableRoutine) {
  // Flag word 0 fills a table with the portable routines alone, which serve as the reference. The
  // second table follows the test parameter; SetUp has already skipped parameters this machine
  // can't run.
  ColorSpaceCvtKernels plain, table;
  ns_vpp::FillColorSpaceCvtKernels(0, &plain);
  ns_vpp::FillColorSpaceCvtKernels(word(), &table);
  const std::vector<Shape> shapes = Shapes(1234 + GetParam());
  int optimised = 0;
  for (int pos = 0; pos < 103; ++pos) {
    void* twin = Entry(plain, pos);
    void* form = Entry(table, pos);
    // Equal pointers mean the level brings no form for this slot, so a comparison would pit the
    // routine against itself.
    if (form == twin) continue;
    ++optimised;
    for (const Shape& s : shapes) {
      const std::string diff = RunConverterPosition(pos, twin, form, s);
      ASSERT_EQ(diff, "") << "position " << pos << ", " << Describe(s);
    }
  }
  // Without this the test would pass even if the factory ignored the flag word and each position
  // had been skipped.
  EXPECT_GT(optimised, 0);
}

// The split position with 120 pairs: one step of each size the wider forms have.
TEST_P(ConverterLevels, SplitWith120PairsAndOtherShapes) {
  ColorSpaceCvtKernels table;
  ns_vpp::FillColorSpaceCvtKernels(word(), &table);
  for (int pos : {38, 39, 40, 41}) {
    for (bool bottom_up : {false, true}) {
      // Width 240 halves to 120 chroma pairs and 4 rows to 2 chroma rows. 120 is 64 + 32 + 16 + 8.
      const Shape s{240, 4, bottom_up, 5, kRandom, 99};
      // The twin is named directly instead of being read from a portable table, and the slot is
      // run whether or not it holds an optimised form.
      ASSERT_EQ(RunConverterPosition(pos, reinterpret_cast<void*>(ns_vpp::chroma_interleave_c), Entry(table, pos), s), "")
          << "position " << pos;
    }
  }
  // Shapes the converter does not use (two separate planes, odd counts) give the portable bytes.
  std::mt19937 rng(7);
  for (int join : {0, 1}) {
    for (int count : {1, 15, 33, 77}) {
      // Both sources are 2 * count bytes wide because splitting steps through them two bytes a
      // sample. Merging reads only the first `count` bytes of a row, and then the targets need the
      // double width.
      InPlane a(2 * count, 3, false, 1, kRandom, &rng), b(2 * count, 3, false, 1, kRandom, &rng);
      std::vector<OutPlane> want, got;
      for (int k = 0; k < 2; ++k) {
        want.emplace_back(2 * count, 3, false, 4);
        got.emplace_back(2 * count, 3, false, 4);
      }
      ns_vpp::chroma_interleave_c(want[0].first, want[1].first, a.first, b.first, count, 3, want[0].stride, a.stride, join);
      // The slot the converter uses for splitting is also called with join 1, so a routine placed
      // there has to honour the argument and can't assume a split. Odd counts such as 77 leave
      // remainders that the even split in the test above doesn't.
      reinterpret_cast<ns_vpp::ChromaInterleaveFn>(Entry(table, 38))(got[0].first, got[1].first, a.first, b.first, count, 3,
                                                                   got[0].stride, a.stride, join);
      ASSERT_EQ(CompareOut(want, got), "") << "join " << join << " count " << count;
    }
  }
}

// The numbers are bit positions in the subset mask: mask 1 is level 0 alone, 8 is level 3 alone
// and 9 is both. Masks containing bit 1 or 2 are left out.
INSTANTIATE_TEST_SUITE_P(Subsets, ConverterLevels, ::testing::ValuesIn(SubsetsOf({0, 3})), LevelName);

// ---- the scaler ----

struct GeneralCase {
  // `one_x` and `one_y` are the fixed-point values of a step of exactly one source position.
  int one_x, one_y, bytes;  // fixed point and bytes a position
  // `x0` and `y0` are the start and `dx` and `dy` the steps, in those units. `last` is handed
  // through to the plane and packed entries; entry 11 takes luma in its place.
  int width, height, x0, y0, dx, dy, last;
};

// Runs a general entry of both tables on a source holding exactly the positions the calls reach.
std::string RunGeneral(int entry, const ns_vpp::BilinearKernels& plain, const ns_vpp::BilinearKernels& table,
                       const GeneralCase& c, bool bottom_up, Pattern p, uint32_t seed) {
  std::mt19937 rng(seed);
  // Horizontal positions have 16 fraction bits when one is 0x10000, else 15. Vertical ones have 15
  // for all entries.
  const int xbits = c.one_x == 0x10000 ? 16 : 15;
  // The position of the last output sample, in 64 bits so that the product can't overflow. An
  // empty width falls back to the start position, which keeps the source size valid.
  const int64_t last_x = int64_t{c.x0} + int64_t{c.dx} * (c.width > 0 ? c.width - 1 : 0);
  const int64_t last_y = int64_t{c.y0} + int64_t{c.dy} * (c.height > 0 ? c.height - 1 : 0);
  // The shift gives the index of the last position, and interpolation also needs its right or
  // lower neighbour; index to count adds the second 1. With x0 = 0, dx = 49159 and width 7, last_x
  // is 294954, its index is 9, and columns 0 to 10 make 11.
  const int64_t cols = (last_x >> xbits) + 2, rows = (last_y >> 15) + 2;
  InPlane src(cols * c.bytes, static_cast<int>(rows), bottom_up, 3, p, &rng);
  // Entry 11 reads two-byte chroma pairs but writes four-byte pixels; the others write as many
  // bytes a position as they read.
  const int out_bytes = entry == 11 ? 4 : c.bytes;
  std::vector<OutPlane> a, b;
  a.emplace_back(int64_t{c.width} * out_bytes, c.height, bottom_up, 5);
  b.emplace_back(int64_t{c.width} * out_bytes, c.height, bottom_up, 5);
  // Luma rows follow each other without padding, as the call passes no stride for them. The
  // samples are random whatever pattern the source has, and are filled for all entries though only
  // entry 11 reads them.
  std::vector<uint8_t> luma(static_cast<size_t>(c.width) * c.height);
  FillBytes(&luma, kRandom, &rng);
  auto call = [&](const ns_vpp::BilinearKernels& k, OutPlane& o) {
    if (entry == 11) {
      k.ScaleNv12ToPacked32(src.first, src.stride, o.first, o.stride, c.width, c.height, c.x0, c.y0, c.dx, c.dy, luma.data());
    } else {
      // Only 1, 2 and 3 get here, so the last choice stands for entry 3.
      const ns_vpp::ScaleGeneralFn f = entry == 1 ? k.ScalePlane : (entry == 2 ? k.ScaleChromaPlane : k.ScalePacked32);
      f(src.first, src.stride, o.first, o.stride, c.width, c.height, c.x0, c.y0, c.dx, c.dy, c.last);
    }
  };
  call(plain, a[0]);
  call(table, b[0]);
  const std::string left = MachineStateLeft();
  if (!left.empty()) return "leaves " + left;
  return CompareOut(a, b);
}

TEST_P(ScalerLevels, GeneralEntriesMatchTheirPortableRoutines) {
  std::unique_ptr<ns_vpp::hvqCBilinear> plain_scaler(ns_vpp::hvqCBilinear::Create(0));
  std::unique_ptr<ns_vpp::hvqCBilinear> scaler(ns_vpp::hvqCBilinear::Create(word()));
  const ns_vpp::BilinearKernels& plain = plain_scaler->kernels();
  const ns_vpp::BilinearKernels& table = scaler->kernels();
  std::mt19937 rng(77 + GetParam());
  int runs = 0;
  for (int entry : {1, 2, 3, 11}) {
    const bool plane = entry == 1;
    // Only the plane entry counts in 0x10000 units horizontally. The byte count is that of a
    // source position: four for packed pixels, two for a chroma pair, otherwise one.
    const int one_x = plane ? 0x10000 : 0x8000, one_y = 0x8000, bytes = entry == 3 ? 4 : (entry == 11 ? 2 : 1);
    // Ratio 1, above and below 1; fractions 0 and one - 1.
    const int steps[][2] = {{one_x, one_y}, {one_x * 3 / 2 + 7, one_y * 5 / 3}, {one_x * 2 / 3 + 1, one_y / 2 + 3}, {one_x / 7, one_y / 5}};
    for (auto [dx, dy] : steps) {
      for (int frac : {0, 1, -1}) {
        for (int last : {0, 1}) {
          // Width 0 must leave the whole target at its sentinels, and 1, 7 and 33 leave a
          // remainder after any even step.
          for (int width : {0, 1, 2, 7, 16, 33}) {
            // The three modes are start 0, the largest fraction (one - 1, which gives the
            // neighbour the most weight) and a random fraction below one.
            const int x0 = frac == 0 ? 0 : (frac < 0 ? one_x - 1 : static_cast<int>(rng() % one_x));
            const int y0 = frac == 0 ? 0 : (frac < 0 ? one_y - 1 : static_cast<int>(rng() % one_y));
            const GeneralCase c{one_x, one_y, bytes, width, 3, x0, y0, dx, dy, last};
            for (Pattern p : {kZero, kFull, kAlternate, kRandom}) {
              const uint32_t seed = static_cast<uint32_t>(rng());
              // Odd widths run bottom-up and even ones top-down, which covers both stride signs
              // without doubling the number of runs.
              const std::string diff = RunGeneral(entry, plain, table, c, width % 2 == 1, p, seed);
              ASSERT_EQ(diff, "") << "entry " << entry << " dx " << dx << " dy " << dy << " x0 " << x0 << " y0 " << y0
                                  << " width " << width << " last " << last << " " << kPatternNames[p] << " seed " << seed;
              ++runs;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(runs, 0);
}

// Entry r of `fixed` turns a block of M x M source samples into D x D target samples. The order
// must be that of the table: index 3 is 4:3, index 5 is 8:1.
constexpr int kRatioM[7] = {3, 4, 2, 4, 3, 8, 5};
constexpr int kRatioD[7] = {1, 1, 1, 3, 2, 1, 1};

TEST_P(ScalerLevels, FixedRatioEntriesMatchTheirPortableRoutines) {
  std::unique_ptr<ns_vpp::hvqCBilinear> plain_scaler(ns_vpp::hvqCBilinear::Create(0));
  std::unique_ptr<ns_vpp::hvqCBilinear> scaler(ns_vpp::hvqCBilinear::Create(word()));
  std::mt19937 rng(11 + GetParam());
  for (int r = 0; r < 7; ++r) {
    const int m = kRatioM[r], d = kRatioD[r];
    const ns_vpp::DownscaleFn twin = plain_scaler->kernels().fixed[r], form = scaler->kernels().fixed[r];
    // These count blocks, not samples: at 4:3, 17 groups read 68 bytes and write 51 a row. The
    // values sit around 8, 16, 32 and 64 blocks, and 0 must write nothing.
    std::vector<int> groups = {0, 1, 2, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 48, 63, 65};
    // Dividing by m bounds the source row: at 4:1 the count is at most 479, so 1916 source bytes.
    for (int i = 0; i < 3; ++i) groups.push_back(static_cast<int>(rng() % (1920 / m)));
    for (int wg : groups) {
      for (int hg : {0, 1, 2, 3}) {
        for (bool bottom_up : {false, true}) {
          for (int p = 0; p < kPatterns; ++p) {
            // The one seed decides both the fill and the input padding (seed % 5), so the seed in
            // the message restores both.
            const uint32_t seed = static_cast<uint32_t>(rng());
            std::mt19937 fill(seed);
            InPlane src(int64_t{m} * wg, m * hg, bottom_up, static_cast<int>(seed % 5), static_cast<Pattern>(p), &fill);
            std::vector<OutPlane> a, b;
            a.emplace_back(int64_t{d} * wg, d * hg, bottom_up, 3);
            b.emplace_back(int64_t{d} * wg, d * hg, bottom_up, 3);
            twin(src.first, src.stride, a[0].first, a[0].stride, wg, hg);
            form(src.first, src.stride, b[0].first, b[0].stride, wg, hg);
            ASSERT_EQ(MachineStateLeft(), "");
            ASSERT_EQ(CompareOut(a, b), "") << m << ":" << d << " groups " << wg << " x " << hg << " "
                                            << kPatternNames[p] << " seed " << seed;
          }
        }
      }
    }
  }
}

// The scaler tests SSE2 (level 0) and AVX2 (level 3).
INSTANTIATE_TEST_SUITE_P(Subsets, ScalerLevels, ::testing::ValuesIn(SubsetsOf({0, 3})), LevelName);

// Four nested loops over nine values give 6561 blocks. They catch a form that averages in two
// rounding steps: for 0, 1, 0, 0 the pairs round to 1 and 0 and then to 1, whereas (1 + 2) >> 2 is
// 0.
TEST(KernelSlots, TwoToOneOfAllFourSampleBlocks) {
#if HVQ_X86_KERNELS
  // Every 2x2 block of the values that decide the rounding: the result is (sum + 2) >> 2.
  const uint8_t v[] = {0, 1, 2, 3, 127, 128, 253, 254, 255};
  std::vector<uint8_t> src(2 * 2 * 32 * 9 * 9), want(32 * 9 * 9), got(want.size());
  std::vector<uint8_t> rows(2 * 64);
  for (ns_vpp::DownscaleFn f : {ns_vpp::Downscale2to1_SSE2, ns_vpp::Downscale2to1_AVX2}) {
    // The AVX2 routine is called directly, not through a table built for this machine, so the
    // processor has to be asked first.
    if (f == ns_vpp::Downscale2to1_AVX2 && !(ns_util::CpuFlags() & ns_util::kCpuAvx2)) continue;
    for (uint8_t a : v) {
      for (uint8_t b : v) {
        for (uint8_t c : v) {
          for (uint8_t e : v) {
            // Repeats the same block across all 32 columns, a in the upper left and e in the lower
            // right, so each output byte, whatever vector lane produced it, must show the same
            // value.
            for (int k = 0; k < 32; ++k) rows[2 * k] = a, rows[2 * k + 1] = b, rows[64 + 2 * k] = c, rows[64 + 2 * k + 1] = e;
            uint8_t out[32];
            // Two source rows of 64 bytes become one row of 32 samples; the last two arguments
            // count target samples and rows.
            f(rows.data(), 64, out, 32, 32, 1);
            for (uint8_t o : out) ASSERT_EQ(o, (a + b + c + e + 2) >> 2);
          }
        }
      }
    }
  }
#endif
}

// ---- which routine each slot holds ----

#if HVQ_X86_KERNELS
// The forms each position takes, by level: SSE2 for positions 0-23, the full-range 32-bit
// I444 targets, 32-34, 37, the six full-range 8-bit I420-to-packed targets, 91-93, 95, 97, 98 and
// the second group's 0-2; AVX2 for the 32-bit packed-to-I420 pairs, 32-39, 91-93, 95, 97 and the
// second group's 0-2. The other positions keep their portable routines at every level.
struct PositionChoice {
  // A null pointer means the level brings no form for this position, and the choice of the level
  // below stays.
  int pos;
  void* sse2;
  void* avx2;
};
// Brings routines of different signatures to one pointer type, so they can be compared with the
// slots Entry returns.
template <typename F>
void* Fn(F f) {
  return reinterpret_cast<void*>(f);
}

std::vector<PositionChoice> ConverterChoices() {
  using namespace ns_vpp;
  std::vector<PositionChoice> t;
  // The kernels are templates over the format, so the format has to be a compile-time argument.
  // That is why this is a templated lambda called once per format and not a loop.
  auto rgb = [&]<uint32_t F>() {
    constexpr bool k32 = F == RGBX32 || F == BGRX32 || F == XRGB32 || F == XBGR32;
    // The index is the first of a pair of positions; the full-range form sits at the next one,
    // which is where the + 1 in the lines below comes from.
    const int a = PackedToI420Index(F);
    void* avx0 = nullptr;
    void* avx1 = nullptr;
    // `if constexpr` keeps the AVX2 template from being instantiated for formats that aren't 32
    // bits wide; for those the pointers stay null.
    if constexpr (k32) avx0 = Fn(PackedToI420_AVX2<F, 0>), avx1 = Fn(PackedToI420_AVX2<F, 1>);
    t.push_back({a, Fn(PackedToI420_SSE2<F, 0>), avx0});
    t.push_back({a + 1, Fn(PackedToI420_SSE2<F, 1>), avx1});
    if constexpr (k32) {
      const int c = 24 + PackedToI444Index(F);
      // Both null: this states that the first position of the I444 pair keeps its portable routine
      // under all flag words.
      t.push_back({c, nullptr, nullptr});
      t.push_back({c + 1, Fn(PackedToI444_SSE2<F, 1>), nullptr});
    }
    if constexpr (F == RGB24 || F == BGR24 || k32) t.push_back({42 + I420ToPackedIndex(F) + 1, Fn(I420ToPacked_SSE2<F, 1>), nullptr});
  };
  rgb.template operator()<RGB24>();
  rgb.template operator()<BGR24>();
  rgb.template operator()<RGBX32>();
  rgb.template operator()<BGRX32>();
  rgb.template operator()<XRGB32>();
  rgb.template operator()<XBGR32>();
  rgb.template operator()<RGB565>();
  rgb.template operator()<RGB555>();
  rgb.template operator()<RGB444>();
  rgb.template operator()<BGR565>();
  rgb.template operator()<BGR555>();
  rgb.template operator()<BGR444>();
  t.push_back({32, Fn(YuvPackedToI420_SSE2<YUY2>), Fn(YuvPackedToI420_AVX2<YUY2>)});
  t.push_back({33, Fn(YuvPackedToI420_SSE2<YVYU>), Fn(YuvPackedToI420_AVX2<YVYU>)});
  t.push_back({34, Fn(YuvPackedToI420_SSE2<UYVY>), Fn(YuvPackedToI420_AVX2<UYVY>)});
  t.push_back({35, nullptr, Fn(I420ToYuvPacked_AVX2<YUY2>)});
  t.push_back({36, nullptr, Fn(I420ToYuvPacked_AVX2<YVYU>)});
  t.push_back({37, Fn(I420ToYuvPacked_SSE2<UYVY>), Fn(I420ToYuvPacked_AVX2<UYVY>)});
  // The split positions share one routine because NV12 and NV21 differ only in the pointers the
  // converter passes.
  for (int p = 38; p < 40; ++p) t.push_back({p, nullptr, Fn(SplitChroma_AVX2)});
  for (int p = 40; p < 42; ++p) t.push_back({p, nullptr, nullptr});
  t.push_back({91, Fn(I420ToPlanarRgb_SSE2<1>), Fn(I420ToPlanarRgb_AVX2<1>)});
  t.push_back({92, Fn(PlanarRgbToI420_SSE2<0>), Fn(PlanarRgbToI420_AVX2<0>)});
  t.push_back({93, Fn(PlanarRgbToI420_SSE2<1>), Fn(PlanarRgbToI420_AVX2<1>)});
  t.push_back({95, Fn(nv12_to_rgbp_sse2<1>), Fn(nv12_to_rgbp_avx2<1>)});
  t.push_back({97, Fn(nv21_to_rgbp_sse2<1>), Fn(nv21_to_rgbp_avx2<1>)});
  // With no AVX2 choice, word 0x82 still expects the SSE2 form here, and 0x80 alone expects the
  // portable one.
  t.push_back({98, Fn(Downscale2to1_SSE2), nullptr});
  t.push_back({99, Fn(bgr24_to_rgbp_sse2), Fn(bgr24_to_rgbp_avx2)});
  t.push_back({100, Fn(rgb24_to_rgbp_sse2), Fn(rgb24_to_rgbp_avx2)});
  t.push_back({101, Fn(PlanarRgbToRgba_SSE2), Fn(PlanarRgbToRgba_AVX2)});
  t.push_back({102, nullptr, nullptr});
  return t;
}
#endif

// Full-range RGB to I444 at both ends of the 16-bit rounding correction and on random pixels:
// the slot of every flag word against the definition, U = min(255, ((128 B - 85 G - 43 R + 128)
// >> 8) + 128) and V = min(255, ((128 R - 107 G - 21 B + 128) >> 8) + 128).
TEST(KernelSlots, FullRangeI444ChromaMatchesTheDefinition) {
  std::mt19937 rng(0x444);
  constexpr int kW = 40;
  uint8_t px[4 * kW];
  // The first two rows drive U to its top and bottom, the next two do so for V, and black and
  // white must give neutral chroma.
  const uint8_t ends[6][3] = {{0, 0, 255}, {255, 255, 0}, {255, 0, 0}, {0, 255, 255}, {0, 0, 0}, {255, 255, 255}};
  for (int x = 0; x < kW; ++x) {
    // The first six pixels are the fixed ones, the remaining 34 random. The fourth byte is random
    // throughout, so a form that lets it leak into the result shows.
    for (int c = 0; c < 3; ++c) px[4 * x + c] = x < 6 ? ends[x][c] : static_cast<uint8_t>(rng());
    px[4 * x + 3] = static_cast<uint8_t>(rng());
  }
  for (uint32_t word : {0u, 0x2u, 0x80u, 0x82u}) {
    ColorSpaceCvtKernels t;
    ns_vpp::FillColorSpaceCvtKernels(word, &t);
    uint8_t y[kW], u[kW], v[kW];
    // With a single row the source stride has no effect on what is read, so 0 will do.
    t.PackedToI444[ns_vpp::PackedToI444Index(RGBX32) + 1](px, 0, y, u, v, kW, 1, kW, kW);
    for (int x = 0; x < kW; ++x) {
      const int r = px[4 * x], g = px[4 * x + 1], b = px[4 * x + 2];
      EXPECT_EQ(u[x], std::min(255, ((128 * b - 85 * g - 43 * r + 128) >> 8) + 128)) << x << " word " << word;
      EXPECT_EQ(v[x], std::min(255, ((128 * r - 107 * g - 21 * b + 128) >> 8) + 128)) << x << " word " << word;
    }
    // Pure blue sums to 128 * 255 + 128 = 32768, one more than a signed 16-bit lane can hold;
    // shifted it is 128, plus 128 is 256, clamped to 255. Yellow sums to -32640 + 128 = -32512,
    // which shifts to -127 and gives 1.
    EXPECT_EQ(u[0], 255);
    EXPECT_EQ(u[1], 1);
  }
}

TEST(KernelSlots, EveryConverterPositionHoldsItsRoutineForEveryFlagWord) {
#if HVQ_X86_KERNELS
  const std::vector<PositionChoice> choices = ConverterChoices();
  ColorSpaceCvtKernels plain;
  ns_vpp::FillColorSpaceCvtKernels(0, &plain);
  // The routines are only compared by address and not called, so no check of the machine is
  // needed. The last word sets further bits beside 0x2 and must choose exactly what 0x2 alone
  // chooses.
  for (uint32_t word : {0u, 0x2u, 0x80u, 0x82u, 0x10001u | 0x2u | 0x8u | 0x10u | 0x20u}) {
    ColorSpaceCvtKernels t;
    ns_vpp::FillColorSpaceCvtKernels(word, &t);
    for (int pos = 0; pos < 103; ++pos) {
      // Starts from the portable routine and lets the listed forms replace it, so a position
      // missing from the list is expected to stay portable.
      void* want = Entry(plain, pos);
      for (const PositionChoice& c : choices) {
        if (c.pos != pos) continue;
        if ((word & 0x2) && c.sse2) want = c.sse2;
        // Comes after the SSE2 line so that AVX2 wins when both bits are set and both forms exist.
        if ((word & 0x80) && c.avx2) want = c.avx2;
      }
      EXPECT_EQ(Entry(t, pos), want) << "position " << pos << " word 0x" << std::hex << word;
    }
  }
#else
  GTEST_SKIP() << "no optimised forms on this architecture";
#endif
}

TEST(KernelSlots, EveryScalerEntryHoldsItsRoutineForEveryFlagWord) {
#if HVQ_X86_KERNELS
  using namespace ns_vpp;
  // The three arrays follow the ratio order of kRatioM and kRatioD; a different order would
  // compare the wrong slots.
  const DownscaleFn plain[7] = {Downscale3to1, Downscale4to1, Downscale2to1, Downscale4to3,
                                Downscale3to2, Downscale8to1, Downscale5to1};
  // 3:1 and 3:2 keep their portable routines under SSE2.
  const DownscaleFn sse2[7] = {Downscale3to1, Downscale4to1_SSE2, Downscale2to1_SSE2, Downscale4to3_SSE2,
                               Downscale3to2, Downscale8to1_SSE2, Downscale5to1_SSE2};
  const DownscaleFn avx2[7] = {Downscale3to1_AVX2, Downscale4to1_AVX2, Downscale2to1_AVX2, Downscale4to3_AVX2,
                               Downscale3to2_AVX2, Downscale8to1_AVX2, Downscale5to1_AVX2};
  for (uint32_t word : {0u, 0x2u, 0x80u, 0x82u}) {
    std::unique_ptr<hvqCBilinear> s(hvqCBilinear::Create(word));
    const BilinearKernels& k = s->kernels();
    const bool s2 = word & 0x2, a2 = word & 0x80;
    EXPECT_EQ(k.ScalePlane, ScalePlane);
    EXPECT_EQ(k.ScaleChromaPlane, ScaleChromaPlane);
    // The one general entry with an optimised form, and it has none for AVX2, so word 0x80 alone
    // expects the portable routine.
    EXPECT_EQ(k.ScalePacked32, s2 ? ScalePacked32_SSE2 : ScalePacked32);
    EXPECT_EQ(k.ScaleNv12ToPacked32, ScaleNv12ToPacked32);
    for (int r = 0; r < 7; ++r) EXPECT_EQ(k.fixed[r], a2 ? avx2[r] : (s2 ? sse2[r] : plain[r])) << "ratio " << r;
    // The mask depends on whether any flag is set, not on which: the three nonzero words share one
    // value.
    EXPECT_EQ(s->ratio_mask(), word ? 0x7fu : 0xffffffffu);
  }
  EXPECT_EQ(BilinearSse2Kernels(), &BilinearSse2());
  EXPECT_EQ(BilinearAvx2Kernels(), &BilinearAvx2());
#else
  GTEST_SKIP() << "no optimised forms on this architecture";
#endif
}

// Only the addresses of these two matter. Their parameter lists have to match the slots' types, or
// the assignments below wouldn't compile.
void MarkerConvert(const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, int, int, int, int) {}
void MarkerDownscale(const uint8_t*, int, uint8_t*, int, int, int) {}

TEST(KernelSlots, InstalledSetsReplaceTheBuiltInOnes) {
  // Value-initialised, so all slots other than the one set in each are null and must fall through
  // to the portable routine.
  ColorSpaceCvtKernels sse2{}, avx2{};
  sse2.PackedToI420[0] = MarkerConvert;
  avx2.PackedToI420[5] = MarkerConvert;
  ns_vpp::InstallColorSpaceCvtKernels(&sse2, &avx2);
  ColorSpaceCvtKernels t, plain;
  ns_vpp::FillColorSpaceCvtKernels(0x82, &t);
  // Taken out again before the first check, so a failure can't leave the markers installed for
  // other tests. `t` was filled earlier and keeps its pointers.
  ns_vpp::InstallColorSpaceCvtKernels(nullptr, nullptr);
  ns_vpp::FillColorSpaceCvtKernels(0, &plain);
  // One marker comes from the SSE2 set and the other from the AVX2 set: the two are merged slot by
  // slot, not chosen between as a whole.
  EXPECT_EQ(t.PackedToI420[0], MarkerConvert);
  EXPECT_EQ(t.PackedToI420[5], MarkerConvert);
  EXPECT_EQ(t.PackedToI420[1], plain.PackedToI420[1]);  // the installed sets alone count

  ns_vpp::BilinearKernels s2, a2;
  s2.fixed[0] = MarkerDownscale;
  a2.fixed[6] = MarkerDownscale;
  ns_vpp::InstallBilinearKernels(&s2, &a2);
  std::unique_ptr<ns_vpp::hvqCBilinear> scaler(ns_vpp::hvqCBilinear::Create(0x82));
  // The scaler took its routines when it was created, so uninstalling here doesn't affect the
  // checks that follow.
  ns_vpp::InstallBilinearKernels(nullptr, nullptr);
  EXPECT_EQ(scaler->kernels().fixed[0], MarkerDownscale);
  EXPECT_EQ(scaler->kernels().fixed[6], MarkerDownscale);
  // The built-in sets do have 2:1 forms, so finding the portable routine shows that an empty slot
  // in an installed set isn't filled from them.
  EXPECT_EQ(scaler->kernels().fixed[2], ns_vpp::Downscale2to1);
  EXPECT_EQ(scaler->kernels().ScalePlane, ns_vpp::ScalePlane);
}

// ---- the picture base's border routines ----

#if HVQ_X86_KERNELS
// A plane of w x h samples with its border inside a buffer of the given stride, random samples
// and a random border; the bytes around the bordered area are sentinels.
struct BorderedPlane {
  BorderedPlane([[maybe_unused]] int w, int h, int stride, int border, uint32_t seed) : stride(stride), border(border) {
    // Room for h rows plus a border above and below. The margins catch writes beyond the outermost
    // border bytes.
    bytes.assign(static_cast<size_t>(stride) * (h + 2 * border) + 2 * kMargin, kSentinel);
    std::mt19937 rng(seed);
    // The border starts out random too: a border byte the form fails to write keeps its random
    // value and will most likely differ from the portable result. Equal seeds give two identical
    // planes.
    for (size_t i = kMargin; i + kMargin < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(rng());
    // Skips the margin, `border` full rows and then `border` bytes. For w = 16, border 32 and
    // stride 80 that is 48 + 2560 + 32 = 2640.
    first = bytes.data() + kMargin + static_cast<ptrdiff_t>(border) * stride + border;
  }
  std::vector<uint8_t> bytes;
  int stride, border;
  uint8_t* first;
};

TEST(BorderKernels, SmallPlanesMatchThePortableRoutine) {
  for (auto [w, border] : {std::pair{16, 32}, std::pair{8, 16}}) {
    BorderedPlane a(w, w, w + 2 * border, border, 5), b(w, w, w + 2 * border, border, 5);
    ns_util::ExtendBordersC(a.first, w, w, a.stride, border, border);
    (border == 32 ? ns_util::ExtendBordersLumaSse2 : ns_util::ExtendBordersChromaSse2)(b.first, w, w, b.stride, border, border);
    EXPECT_EQ(a.bytes, b.bytes) << w << "x" << w;
    EXPECT_EQ(MachineStateLeft(), "");
    // The corner blocks hold the corner samples.
    for (int y = 0; y < border; ++y) {
      for (int x = 0; x < border; ++x) {
        // Negative offsets: row y - border runs from -border to -1 and the column likewise, which
        // covers the upper left corner. The next line covers the lower right; the other two
        // corners rest on the buffer comparison.
        ASSERT_EQ(b.first[(y - border) * b.stride + x - border], b.first[0]);
        ASSERT_EQ(b.first[(w + y) * b.stride + w + x], b.first[(w - 1) * b.stride + w - 1]);
      }
    }
  }
}

TEST(BorderKernels, AnyWidthStrideAndBorder) {
  int cases = 0;
  for (int border : {16, 32}) {
    const auto form = border == 32 ? ns_util::ExtendBordersLumaSse2 : ns_util::ExtendBordersChromaSse2;
    for (int w = 1; w <= 40; ++w) {
      for (int h : {1, 2, 5}) {
        for (int extra : {0, 3, 16}) {
          // With `extra` 0 the right border of one row touches the left border of the next, so
          // writing too far spoils the neighbouring row. Other values leave random bytes between
          // them that must survive.
          const int stride = w + 2 * border + extra;
          BorderedPlane a(w, h, stride, border, w * 131 + h), b(w, h, stride, border, w * 131 + h);
          // Start the rows off any 16-byte boundary.
          ns_util::ExtendBordersC(a.first + 1, w, h, a.stride, border, border);
          form(b.first + 1, w, h, b.stride, border, border);
          ASSERT_EQ(a.bytes, b.bytes) << "border " << border << " width " << w << " height " << h << " stride " << stride;
          if (h == 1) {  // a one-row plane is copied above and below
            // The row above, side borders included, must equal the extended row, so its corners
            // depend on the left and right borders too.
            ASSERT_EQ(std::memcmp(b.first + 1 - border - b.stride, b.first + 1 - border, w + 2 * border), 0);
            ASSERT_EQ(std::memcmp(b.first + 1 - border + b.stride, b.first + 1 - border, w + 2 * border), 0);
          }
          ++cases;
        }
      }
    }
    // Borders other than the form's own go to the portable routine.
    BorderedPlane a(20, 4, 100, 24, 3), b(20, 4, 100, 24, 3);
    // The two border sizes differ from each other and from the form's own. The planes have 24
    // bytes or rows on all sides, enough for either size in either direction.
    ns_util::ExtendBordersC(a.first, 20, 4, 100, 24, 8);
    form(b.first, 20, 4, 100, 24, 8);
    EXPECT_EQ(a.bytes, b.bytes);
  }
  // 2 borders * 40 widths * 3 heights * 3 extras = 720 cases, so a loop cut short by an edit is
  // noticed.
  EXPECT_EQ(cases, 2 * 40 * 3 * 3);
}

TEST(BorderKernels, PictureBaseChoosesByTheProcessWord) {
  ns_util::CpuOverride none;
  none.flags = 0;
  // The override is handed over as a pointer to a local, so it has to be cleared before `none`
  // goes out of scope.
  ns_util::SetCpuOverride(&none);
  std::unique_ptr<ns_util::hvqCYuvPicBase> plain(ns_util::NewYuvPicBase());
  // Cleared between the two constructions: `plain` chose its routines under flags 0 and keeps
  // them, while `machine` sees the real processor.
  ns_util::SetCpuOverride(nullptr);
  std::unique_ptr<ns_util::hvqCYuvPicBase> machine(ns_util::NewYuvPicBase());
  EXPECT_EQ(plain->luma_border(), ns_util::ExtendBordersC);
  EXPECT_EQ(plain->chroma_border(), ns_util::ExtendBordersC);
  const bool sse2 = ns_util::CpuFlags() & ns_util::kCpuSse2;
  EXPECT_EQ(machine->luma_border(), sse2 ? ns_util::ExtendBordersLumaSse2 : ns_util::ExtendBordersC);
  EXPECT_EQ(machine->chroma_border(), sse2 ? ns_util::ExtendBordersChromaSse2 : ns_util::ExtendBordersC);
  // Both pad a picture of an odd size alike (luma 32, chroma 16, as the picture's padding calls).
  for (auto [w, border] : {std::pair{37, 32}, std::pair{18, 16}}) {
    // An odd width and 9 rows, with 5 spare bytes a row that both routines must leave alone.
    BorderedPlane a(w, 9, w + 2 * border + 5, border, 8), b(w, 9, w + 2 * border + 5, border, 8);
    (border == 32 ? plain->luma_border() : plain->chroma_border())(a.first, w, 9, a.stride, border, border);
    (border == 32 ? machine->luma_border() : machine->chroma_border())(b.first, w, 9, b.stride, border, border);
    EXPECT_EQ(a.bytes, b.bytes);
  }
}
#endif

// ---- whole algorithms under every flag word ----

using vpp_test::Pic;

// Word 0 has to come first: the tests below take the first result as the reference, and that is to
// be the portable one.
std::vector<uint32_t> FlagWords() { return {0u, 0x10003u, 0x100c3u, 0x100c1u}; }  // none, SSE2, SSE2+AVX2, AVX2 alone

// Looks at bits 0x2 and 0x80 only and ignores the rest of the word. On a processor with SSE2 but
// no AVX2, 0x10003 passes while 0x100c3 and 0x100c1 are skipped; word 0 asks for nothing and
// passes everywhere.
bool MachineHas(uint32_t word) { return (ns_util::CpuFlags() & word & 0x82u) == (word & 0x82u); }

TEST(WholeAlgorithms, ConversionsAgreeUnderEveryFlagWord) {
  constexpr int W = 1920, H = 1080;
  const std::vector<uint8_t> rgb = vpp_test::PlasmaBytes(W, H, 31, "rgb");
  // The copy loops below index three bytes for each pixel without further checks, so the size is
  // settled here.
  ASSERT_EQ(rgb.size(), size_t(W) * H * 3);
  Pic base(RGB24, W, H);
  base.Load(0, rgb.data());
  // Sources of every format the pairs below need, made from the plasma by the portable converter.
  const uint32_t formats[] = {RGB24, BGR24, RGBX32, XBGR32, RGB565, I420, I444, NV12, NV21, YUY2, UYVY, RGBP};
  std::vector<std::unique_ptr<Pic>> sources;
  std::unique_ptr<ns_vpp::hvqCColorSpaceCvt> plain(ns_vpp::hvqCColorSpaceCvt::Create(0));
  for (uint32_t f : formats) {
    auto p = std::make_unique<Pic>(f, W, H);
    if (f == RGB24) {
      p->Load(0, rgb.data());
    } else if (f == RGBX32 || f == XBGR32 || f == I444) {
      // The plasma's pixels with a fourth byte (R, G, B, 0 or 0, B, G, R); I444 from the RGBA one.
      Pic rgba(f == XBGR32 ? XBGR32 : RGBX32, W, H);
      // Written row by row through row(), so the picture's own stride is respected, whereas the
      // plasma has no padding.
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          const uint8_t* q = &rgb[(size_t(y) * W + x) * 3];
          uint8_t* o = rgba.row(0, y) + 4 * x;
          if (f == XBGR32) {
            o[0] = 0, o[1] = q[2], o[2] = q[1], o[3] = q[0];
          } else {
            o[0] = q[0], o[1] = q[1], o[2] = q[2], o[3] = 0;
          }
        }
      }
      if (f == I444) {
        ASSERT_EQ(plain->Process(&rgba.rec, &p->rec), 0u);
      } else {
        p->Load(0, rgba.Packed(0).data());
      }
    } else if (f == BGR24 || f == RGB565) {
      // These two don't come from the plasma; Fill gets the format code as its argument.
      p->Fill(f);
    } else {
      // Planar RGB is made straight from the RGB24 picture. The YUV formats go through an I420
      // picture first, which for I420 itself is the final content.
      const uint32_t from = f == RGBP ? RGB24 : I420;
      Pic* src = from == RGB24 ? &base : nullptr;
      std::unique_ptr<Pic> i420;
      if (!src) {
        i420 = std::make_unique<Pic>(I420, W, H);
        ASSERT_EQ(plain->Process(&base.rec, &i420->rec), 0u);
        src = i420.get();
      }
      if (f == I420) {
        for (int k = 0; k < 3; ++k) p->Load(k, src->Packed(k).data());
      } else {
        ASSERT_EQ(plain->Process(&src->rec, &p->rec), 0u) << "source format " << f;
      }
    }
    sources.push_back(std::move(p));
  }
  auto source = [&](uint32_t f) -> Pic& {
    for (size_t i = 0; i < std::size(formats); ++i) {
      if (formats[i] == f) return *sources[i];
    }
    // Not reached by the pairs below, as each of their source formats is in the list; it only
    // gives the lambda a result on all paths.
    return *sources[0];
  };
  // A pair for every family with optimised forms (each converter stage runs on its own picture).
  const std::pair<uint32_t, uint32_t> pairs[] = {
      {RGB24, I420}, {RGB565, I420}, {RGBX32, I420}, {XBGR32, I420}, {RGBX32, I444}, {YUY2, I420},
      {UYVY, I420},  {NV12, I420},   {NV21, I420},   {I420, NV12},   {I420, YUY2},   {I420, UYVY},
      {I420, RGB24}, {I420, XBGR32}, {I420, RGBP},   {NV12, RGBP},   {NV21, RGBP},   {RGBP, I420},
      {I444, I420},  {BGR24, RGBP},  {RGBX32, RGBP}, {I444, RGBP}};
  const auto is_rgb = [](uint32_t f) { return f == RGBP || ns_vpp::RgbBytesPerPixel(f) > 0; };
  for (bool sliced : {false, true}) {
    std::unique_ptr<vpp_test::CoreOverride> cores;
    // Lives for one pass of the loop, so the override covers all conversions of the sliced pass
    // and is destroyed at its end.
    if (sliced) cores = std::make_unique<vpp_test::CoreOverride>(8);
    for (auto [from, to] : pairs) {
      for (int range : {0, 1}) {
        if (range == 0 && !is_rgb(from) && !is_rgb(to)) continue;  // the range matters to RGB alone
        // A new reference for each pair, range and pass, so a sliced result is held against the
        // sliced portable one.
        std::vector<uint8_t> want;
        for (uint32_t word : FlagWords()) {
          if (!MachineHas(word)) continue;
          std::unique_ptr<ns_vpp::hvqCColorSpaceCvt> cvt(ns_vpp::hvqCColorSpaceCvt::Create(word));
          // Set on the fresh converter before Process, because each flag word gets a converter of
          // its own that doesn't know the range yet.
          ASSERT_EQ(cvt->SetParam(0, &range), 0u);
          Pic out(to, W, H);
          ASSERT_EQ(cvt->Process(&source(from).rec, &out.rec), 0u) << from << " to " << to;
          if (want.empty()) {
            want = out.PackedAll();
          } else {
            // A plain truth check on the whole picture; the message names formats, range and flag
            // word instead of bytes.
            ASSERT_TRUE(out.PackedAll() == want) << from << " to " << to << " range " << range << " word 0x" << std::hex
                                                 << word << (sliced ? " sliced" : "");
          }
        }
      }
    }
  }
}

TEST(WholeAlgorithms, ScalingAgreesUnderEveryFlagWord) {
  constexpr int W = 1920, H = 1080;
  std::unique_ptr<Pic> frame = vpp_test::PlasmaI420(W, H, 41);
  ASSERT_NE(frame, nullptr);
  Pic rgba(RGBX32, W, H);
  rgba.Fill(3);
  // The first seven sizes are 2:1, 4:1, 3:1, 4:3, 3:2, 8:1 and 5:1 of 1920 x 1080, one for each
  // fixed entry. The last two match none: 1000 x 500 shrinks by different factors in width and
  // height, 2000 x 1200 enlarges.
  const std::pair<int, int> sizes[] = {{960, 540}, {480, 270}, {640, 360}, {1440, 810}, {1280, 720},
                                       {240, 135}, {384, 216}, {1000, 500}, {2000, 1200}};
  for (bool sliced : {false, true}) {
    std::unique_ptr<vpp_test::CoreOverride> cores;
    if (sliced) cores = std::make_unique<vpp_test::CoreOverride>(8);
    for (auto [w, h] : sizes) {
      for (Pic* src : {frame.get(), &rgba}) {
        // The packed picture runs at one size only, 1000 x 500, which isn't a fixed ratio.
        if (src == &rgba && w != 1000) continue;
        std::vector<uint8_t> want;
        for (uint32_t word : FlagWords()) {
          if (!MachineHas(word)) continue;
          std::unique_ptr<ns_vpp::hvqCBilinear> s(ns_vpp::hvqCBilinear::Create(word));
          Pic out(src->rec.format, w, h);
          ASSERT_EQ(s->Process(&src->rec, &out.rec), 0u);
          // Filled by word 0, which MachineHas accepts on any machine; later words must reproduce
          // it byte for byte.
          if (want.empty()) {
            want = out.PackedAll();
          } else {
            ASSERT_TRUE(out.PackedAll() == want) << w << "x" << h << " word 0x" << std::hex << word;
          }
        }
      }
    }
  }
}

}  // namespace
