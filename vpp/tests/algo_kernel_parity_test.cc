// The optimised forms of the resampler's, rotation's, deinterlacing's, sharpening's, colour
// adaption's, spatial denoise's and face beautification's tables against their portable twins:
// every slot for every subset of the levels its owner tests (limited to what this machine has),
// with inputs from each family's domain and its edges, buffers that end where the twin's reads
// end, sentinel bytes around every target, and no machine state left behind. Then which routine
// each slot holds for every flag word, installed sets replacing the built-in ones, and the whole
// algorithms giving the same pictures under every flag word.
#include <gtest/gtest.h>

#include <cstdlib>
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
#include "vpp/color_adaption.h"
#include "vpp/dcc.h"
#include "vpp/deinterlace.h"
#include "vpp/denoise.h"
#include "vpp/face_beautification.h"
#include "vpp/rotate.h"
#include "vpp/sharpen.h"
#include "vpp/tests/kernel_parity.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/upsample.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/denoise_x86.h"
#include "vpp/x86/face_x86.h"
#include "vpp/x86/filter_kernels_x86.h"
#include "vpp/x86/rotate_x86.h"
#include "vpp/x86/scale_kernels_x86.h"
#include "vpp/x86/upsample_x86.h"
#endif

namespace {

using codec_test::MachineStateLeft;
using vpp_parity::CompareOut;
using vpp_parity::InPlane;
using vpp_parity::KernelLevels;
using vpp_parity::LevelName;
using vpp_parity::OutPlane;
using vpp_parity::Pattern;
using vpp_parity::SubsetsOf;
using vpp_parity::Targets;

// The parity planes are kept as bytes, while some kernels write 16-bit samples. Callers therefore
// give row sizes and padding in bytes and pass the kernel a pitch in words, which needs every
// stride here to be an even number of bytes.
int16_t* Words(uint8_t* p) { return reinterpret_cast<int16_t*>(p); }

// Fills 16-bit samples: `kind` 0 full range, 1 the resampler's intermediate range (64 x byte),
// 2 the smoothing range (0 .. 32640).
void FillWords(int16_t* p, size_t n, int kind, std::mt19937* rng) {
  // One generator value is drawn per sample whatever the kind, so the kind does not change how far
  // the generator moves on. Adding or removing a draw shifts all later inputs of a test.
  for (size_t i = 0; i < n; ++i) {
    const uint32_t r = (*rng)();
    // Kind 1 is lowered by 1920 when bit 30 of the draw is set, so it spans -1920 to 16320 and
    // covers the negative values that negative lobes produce. The sum is unsigned and wraps, and
    // the cast back to 16 bits restores the sign. Kind 2 tops out at 32640, which is 128 x 255.
    p[i] = static_cast<int16_t>(kind == 0 ? static_cast<int16_t>(r) : kind == 1 ? 64 * (r % 256) - (r >> 30 & 1) * 64 * 30 : r % 32641);
  }
}

// Builds the label added to a failed assertion. Arguments left out print as 0, so "seed 0" means
// that the test passed no seed, not that its generator started from 0.
std::string Where(const char* what, int a, int b, int c = 0, uint32_t seed = 0) {
  std::ostringstream s;
  s << what << " (" << a << ", " << b << ", " << c << ") seed " << seed;
  return s.str();
}

// ---- resampler ----

using UpsampleLevels = KernelLevels;

// Coefficient rows of `taps`: Q14 rows summing to 16384 with negative lobes, the identity at
// tap 1, and folded rows near the 16-bit limits.
std::vector<std::vector<int16_t>> CoefRows(int taps, std::mt19937* rng) {
  // Six rows per call, in a fixed order. Kinds 1, 2, 4 and 5 draw from the caller's generator, so
  // the rows differ between slots but repeat exactly for the same seed.
  std::vector<std::vector<int16_t>> rows;
  for (int kind = 0; kind < 6; ++kind) {
    std::vector<int16_t> c(static_cast<size_t>(taps), 0);
    if (kind == 0) {
      c[1] = 16384;
    } else if (kind <= 2) {
      int sum = 0;
      for (int k = 0; k < taps - 1; ++k) {
        c[k] = static_cast<int16_t>(static_cast<int>((*rng)() % 9000) - 2500);
        sum += c[k];
      }
      // The last coefficient takes what the others leave. With 4 taps, three values between -2500
      // and 6499 sum to -7500 up to 19497, so the last one lies between -3113 and 23884.
      c[taps - 1] = static_cast<int16_t>(16384 - sum);
    } else if (kind == 3) {
      // Alternating extremes of opposite sign give the largest products a 16-bit coefficient can
      // make, with neighbouring taps cancelling. Kind 4 keeps them all close to 32767 instead, so
      // that the sums pile up in one direction. Both press on the width of the intermediate sums,
      // where twin and form must still agree.
      for (int k = 0; k < taps; ++k) c[k] = static_cast<int16_t>((k & 1) ? -32768 : 32767);
    } else if (kind == 4) {
      for (int k = 0; k < taps; ++k) c[k] = static_cast<int16_t>(32767 - static_cast<int>((*rng)() % 64));
    } else {
      for (int k = 0; k < taps; ++k) c[k] = static_cast<int16_t>((*rng)());
    }
    rows.push_back(c);
  }
  return rows;
}

// Goes through Create rather than naming routines, so the tests run whatever the class selects for
// that flag word. The table is returned by value because the object that owns it is destroyed on
// return.
ns_vpp::UpsampleKernels UpsampleTable(uint32_t word) {
  std::unique_ptr<ns_vpp::hvqCUpsample> up(ns_vpp::hvqCUpsample::Create(word));
  return up->kernels();
}

// A run's seed, printed so that a failure can be replayed.
uint32_t PrintedSeed(uint32_t from) {
  // The seed is the first output of a generator started from a constant, so it is the same on
  // every run. To replay another one, replace the result here.
  const uint32_t seed = std::mt19937(from)();
  std::printf("seed %u\n", seed);
  return seed;
}

// Slots 0, 1 and 2 take 4, 8 and 12 taps. The counts sit on and around multiples of 8 and 16, so
// that full vector steps, a remainder after them and widths too short for one step all occur. One
// call makes one output row, and the twin takes the tap count as an argument where the slots have
// it fixed.
TEST_P(UpsampleLevels, VerticalSlotsMatchTheTwin) {
  const ns_vpp::UpsampleKernels k = UpsampleTable(word());
  const uint32_t seed = PrintedSeed(0x5e71c41u);
  std::mt19937 rng(seed);
  for (int slot = 0; slot < 3; ++slot) {
    const int taps = 4 * (slot + 1);
    for (const auto& coefs : CoefRows(taps, &rng)) {
      for (int count : {1, 2, 3, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 33, 100}) {
        for (int kind = 0; kind < 3; ++kind) {
          // The pitch exceeds the count by 0 to 4 samples, so a form that steps by count instead
          // of pitch gives different sums. With count 8, pitch 10 and 4 taps the source holds 10 *
          // 3 + 8 = 38 samples, without the padding of the last row.
          const int pitch = count + static_cast<int>(rng() % 5);
          // Exactly the rows the taps read: the last ends with the last sample read.
          std::vector<int16_t> src(static_cast<size_t>(pitch) * (taps - 1) + count);
          // Kind 2 is not passed to FillWords here. It uses values from 16345 to 16384, which
          // under the identity row bring the result to the upper clamp.
          if (kind == 2) {
            // Sums at the clamp edges: 16384 x 16384 reaches 2^28 with the rounding term.
            for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<int16_t>(16384 - static_cast<int>(rng() % 40));
          } else {
            FillWords(src.data(), src.size(), kind, &rng);
          }
          // The vertical pass ends in 8-bit samples, so the target row is exactly count bytes. It
          // has a single row and no padding, which puts the surrounding sentinel bytes right next
          // to the last sample written.
          Targets t(count, 1, false, 0);
          ns_vpp::UpsampleVertical(src.data(), coefs.data(), t.want[0].first, count, pitch, taps);
          k.v[slot](src.data(), coefs.data(), t.got[0].first, count, pitch, taps);
          ASSERT_EQ(t.Check(), "") << Where("vertical taps, count, kind", taps, count, kind, seed);
        }
      }
    }
  }
}

// One call makes one output pixel for each of `rows` rows, reading taps * bytes source bytes per
// row and writing `bytes` 16-bit samples. The vertical pass then takes such samples as its input.
TEST_P(UpsampleLevels, HorizontalSlotsMatchTheTwin) {
  const ns_vpp::UpsampleKernels k = UpsampleTable(word());
  const uint32_t seed = PrintedSeed(0x4a11u);
  std::mt19937 rng(seed);
  for (int slot = 0; slot < 9; ++slot) {
    // Slots are ordered by tap count first and pixel size second, with sizes 1, 3 and 4. Slot 4,
    // for example, gives 4 * (4 / 3 + 1) = 8 taps and (4 % 3) + 2 = 3 bytes. This order must stay
    // in step with the table's h array.
    const int taps = 4 * (slot / 3 + 1), bytes = (slot % 3) == 0 ? 1 : (slot % 3) + 2;
    for (const auto& coefs : CoefRows(taps, &rng)) {
      for (int rows : {1, 2, 3, 4, 5, 7, 16}) {
        for (bool bottom_up : {false, true}) {
          for (int p = 0; p < vpp_parity::kPatterns; ++p) {
            // The source row is exactly as wide as the taps need. A form that loads a whole
            // register for a 4-tap, 1-byte pixel would read beyond these 4 bytes, most critically
            // on the last row in memory.
            InPlane in(int64_t{taps} * bytes, rows, bottom_up, static_cast<int>(rng() % 7), static_cast<Pattern>(p), &rng);
            // Padding is a multiple of 2 so that the byte stride converts to a whole number of
            // words. With 3-byte pixels and a padding of 4 the pitch is (6 + 4) / 2 = 5 words.
            const int pad = 2 * static_cast<int>(rng() % 4);
            Targets t(2 * bytes, rows, false, pad);
            const int pitch = (2 * bytes + pad) / 2;
            ns_vpp::UpsampleHorizontal(in.first, coefs.data(), Words(t.want[0].first), rows, in.stride, pitch, bytes, taps);
            k.h[slot](in.first, coefs.data(), Words(t.got[0].first), rows, in.stride, pitch, bytes, taps);
            ASSERT_EQ(t.Check(), "") << Where("horizontal taps, bytes, rows", taps, bytes, rows, seed);
          }
        }
      }
    }
  }
}

TEST(UpsampleKernelEdges, IdentityWeightsGive64TimesAndBack) {
#if HVQ_X86_KERNELS
  // The unit weight is 16384 on the second tap. The horizontal pass leaves 200 * 16384 / 256 =
  // 12800, which is 64 * 200. The vertical pass multiplies by 16384 again, so it has to divide by
  // 64 * 16384 = 2^20 to return to 200.
  const int16_t coefs[4] = {0, 16384, 0, 0};
  const uint8_t src[4] = {9, 200, 7, 1};
  int16_t mid = 0;
  ns_vpp::UpsampleH4x1_SSE2(src, coefs, &mid, 1, 4, 1, 1, 4);
  EXPECT_EQ(mid, 64 * 200);
  const int16_t column[4] = {0, mid, 0, 0};
  uint8_t out = 0;
  ns_vpp::UpsampleV4_SSE2(column, coefs, &out, 1, 1, 4);
  EXPECT_EQ(out, 200);
  // Below 0 gives 0, 2^28 and beyond 255.
  const int16_t negative[4] = {0, -40, 0, 0}, top[4] = {0, 16384, 0, 0};
  // -40 * 16384 / 2^20 is about -0.6, so the output must stay at 0. For 16384 the quotient is 256,
  // one above the byte range, so it has to saturate to 255 and not wrap to 0.
  ns_vpp::UpsampleV4_SSE2(negative, coefs, &out, 1, 1, 4);
  EXPECT_EQ(out, 0);
  ns_vpp::UpsampleV4_SSE2(top, coefs, &out, 1, 1, 4);
  EXPECT_EQ(out, 255);
#else
  GTEST_SKIP() << "no optimised forms on this architecture";
#endif
}

// The numbers are the level bits used in the subset masks: bit 0 is SSE2 and bit 1 is SSSE3, the
// two levels on which the resampler's slots depend. A routine for a further level needs its number
// added here, or its flag word is not generated for these tests.
INSTANTIATE_TEST_SUITE_P(Subsets, UpsampleLevels, ::testing::ValuesIn(SubsetsOf({0, 1})), LevelName);

// ---- rotation ----

using RotateLevels = KernelLevels;

// A plane at a chosen alignment (offset from a 16-byte boundary) with sentinel bytes around.
struct AlignedPlane {
  // Moves 16 bytes into the buffer, rounds up to the next 16-byte boundary and then applies the
  // offset. If the address ends in 5 after the first step, 11 is added. A plane of 0 rows still
  // gets one row of storage, so there is memory to watch for stray writes.
  AlignedPlane(int row_bytes, int rows, int stride, int offset, uint8_t fill) : stride(stride) {
    // The 64 spare bytes cover the 16 in front, up to 15 for rounding and an offset of up to 15.
    // At least 18 bytes of fill then remain behind the last row. A larger offset or front margin
    // needs a larger reserve.
    bytes.assign(static_cast<size_t>(stride) * (rows > 0 ? rows : 1) + 64, fill);
    uint8_t* p = bytes.data() + 16;
    p += (16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15;
    first = p + offset;
    (void)row_bytes;
  }
  std::vector<uint8_t> bytes;
  int stride;
  // Points into `bytes`, so a copied AlignedPlane would still refer to the storage of the one it
  // was copied from.
  uint8_t* first;
};

// Runs one rotation entry against its twin; `aligned` plane forms get 16-byte aligned planes
// and strides.
std::string RunRotation(ns_vpp::RotateFn twin, ns_vpp::RotateFn form, int code, int w, int h, bool aligned,
                        std::mt19937* rng) {
  // Code 2 is the half turn and keeps width and height; the quarter turns swap them.
  const int tw = code == 2 ? w : h, th = code == 2 ? h : w;
  // Aligned strides are rounded up to 16 and sometimes get 16 more: width 48 gives 48 or 64.
  // Unaligned strides exceed the width by 0 to 4, so rows start at changing alignments within one
  // plane.
  const int sstride = aligned ? ((w + 15) & ~15) + 16 * static_cast<int>((*rng)() % 2) : w + static_cast<int>((*rng)() % 5);
  const int dstride = aligned ? ((tw + 15) & ~15) + 16 * static_cast<int>((*rng)() % 2) : tw + static_cast<int>((*rng)() % 5);
  const int so = aligned ? 0 : static_cast<int>((*rng)() % 16), doff = aligned ? 0 : static_cast<int>((*rng)() % 16);
  AlignedPlane src(w, h, sstride, so, 0);
  for (auto& b : src.bytes) b = static_cast<uint8_t>((*rng)());
  // Both targets share stride, offset and fill, which allows the buffers to be compared whole,
  // margins and row padding included. Comparing by index also relies on both vectors starting at
  // the same remainder modulo 16.
  AlignedPlane a(tw, th, dstride, doff, 0xa7), b(tw, th, dstride, doff, 0xa7);
  twin(src.first, a.first, w, h, sstride, dstride);
  form(src.first, b.first, w, h, sstride, dstride);
  // The state is examined directly after the form and before the comparison, so a form that leaves
  // something behind is reported even when its picture is right. An empty string as the result
  // means that both checks passed.
  const std::string left = MachineStateLeft();
  if (!left.empty()) return "leaves " + left;
  for (size_t i = 0; i < a.bytes.size(); ++i) {
    if (a.bytes[i] != b.bytes[i]) return "differs at byte " + std::to_string(i);
  }
  return {};
}

// Plane entries run on aligned planes with sides that are multiples of 16. Chroma entries run at
// arbitrary offsets and strides with multiples of 8. A side of 0 is included, where form and twin
// must treat the target alike.
TEST_P(RotateLevels, EveryEntryMatchesItsTwin) {
  ns_vpp::hvqCRotate* r = ns_vpp::hvqCRotate::Create(word());
  ASSERT_NE(r, nullptr);
  // The table is copied before the object is deleted; a reference would dangle from the next line
  // on.
  const ns_vpp::RotateKernels k = r->kernels();
  delete r;
  // Indexed by rotation code, with 1, 2 and 3 for 90, 180 and 270 degrees. Code 0 has no routine,
  // so the loop starts at 1.
  const ns_vpp::RotateFn twins[4] = {nullptr, ns_vpp::rotate_90_c, ns_vpp::rotate_180_c, ns_vpp::rotate_270_c};
  std::mt19937 rng(0x2047u);
  for (int code = 1; code < 4; ++code) {
    for (auto [w, h] : {std::pair{16, 16}, {32, 16}, {16, 32}, {48, 64}, {0, 16}, {16, 0}, {128, 48}}) {
      EXPECT_EQ(RunRotation(twins[code], k.Plane(code), code, w, h, true, &rng), "")
          << Where("luma code, w, h", code, w, h);
    }
    for (auto [w, h] : {std::pair{8, 8}, {16, 8}, {8, 24}, {24, 40}, {0, 8}, {8, 0}, {64, 32}}) {
      EXPECT_EQ(RunRotation(twins[code], k.Chroma(code), code, w, h, false, &rng), "")
          << Where("chroma code, w, h", code, w, h);
    }
  }
}

TEST_P(RotateLevels, RampPlaneAndRoundTrips) {
  ns_vpp::hvqCRotate* r = ns_vpp::hvqCRotate::Create(word());
  ASSERT_NE(r, nullptr);
  const ns_vpp::RotateKernels k = r->kernels();
  delete r;
  // The plane forms are given 16-byte aligned addresses, hence the alignas on all three buffers.
  // The strides of 16 keep every row aligned as well.
  alignas(16) uint8_t ramp[256], out[256], back[256];
  for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint8_t>(i);
  // The value at row y, column x is 16 * y + x. A 90 degree turn makes the left column, read from
  // the bottom up, the first row: 240, 224 and so on down to 0. The 270 degree turn takes the
  // right column from the top: 15, 31, up to 255.
  k.Plane(1)(ramp, out, 16, 16, 16, 16);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(out[x], 240 - 16 * x);
  k.Plane(3)(out, back, 16, 16, 16, 16);
  EXPECT_EQ(std::memcmp(back, ramp, 256), 0);
  k.Plane(3)(ramp, out, 16, 16, 16, 16);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(out[x], 15 + 16 * x);
  k.Plane(2)(ramp, out, 16, 16, 16, 16);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[255], 0);
  k.Plane(2)(out, back, 16, 16, 16, 16);
  EXPECT_EQ(std::memcmp(back, ramp, 256), 0);
  // The chroma forms round trip at any alignment.
  uint8_t in8[1 + 64], o8[3 + 64], b8[5 + 64];
  // Since 7 is odd, the 64 values stay distinct modulo 256, so a misplaced sample cannot hide
  // behind an equal one. The three buffers start at offsets 1, 3 and 5.
  for (int i = 0; i < 64; ++i) in8[1 + i] = static_cast<uint8_t>(i * 7);
  for (int c : {1, 2}) {
    k.Chroma(c)(in8 + 1, o8 + 3, 8, 8, 8, 8);
    // The inverse of code 1 is code 3, while code 2 undoes itself.
    k.Chroma(c == 1 ? 3 : 2)(o8 + 3, b8 + 5, 8, 8, 8, 8);
    EXPECT_EQ(std::memcmp(b8 + 5, in8 + 1, 64), 0) << "code " << c;
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

INSTANTIATE_TEST_SUITE_P(Subsets, RotateLevels, ::testing::ValuesIn(SubsetsOf({0, 1})), LevelName);

// ---- deinterlacing, sharpening, colour adaption ----

using FilterLevels = KernelLevels;

// The three small filters' tables for a flag word.
struct FilterTables {
  // Each Create result lives only until the constructor ends. The members hold copies of the
  // tables, so a FilterTables needs none of the three objects afterwards.
  explicit FilterTables(uint32_t word) {
    std::unique_ptr<ns_vpp::hvqCDeinterlace> di(ns_vpp::hvqCDeinterlace::Create(word));
    std::unique_ptr<ns_vpp::hvqCSharpen> sh(ns_vpp::hvqCSharpen::Create(word));
    std::unique_ptr<ns_vpp::hvqCColorAdaption> ca(ns_vpp::hvqCColorAdaption::Create(word));
    deinterlace = di->kernels();
    sharpen = sh->kernels();
    range = ca->kernels();
  }
  ns_vpp::DeinterlaceKernels deinterlace;
  ns_vpp::SharpenKernels sharpen;
  ns_vpp::ColorAdaptionKernels range;
};

// The list is built on the first call and shared after that. It holds each width up to 40, so each
// remainder after a 16-byte or 32-byte step occurs, and 0 for an empty row. The blend test of the
// face kernels uses it too.
const std::vector<int>& FilterWidths() {
  static const std::vector<int> w = [] {
    std::vector<int> v;
    for (int i = 0; i <= 40; ++i) v.push_back(i);
    for (int i : {47, 48, 49, 63, 64, 65, 100, 333}) v.push_back(i);
    return v;
  }();
  return w;
}

// Each block builds fresh input and a fresh target pair, runs the twin and the form with the same
// arguments and then compares. The assertions are fatal, so the first mismatch ends the test with
// its width and pattern in the message.
TEST_P(FilterLevels, DeinterlaceSharpenAndRangeMatchTheirTwins) {
  const FilterTables tables(word());
  const ns_vpp::DeinterlaceKernels& dk = tables.deinterlace;
  const ns_vpp::SharpenKernels& sk = tables.sharpen;
  const ns_vpp::ColorAdaptionKernels& rk = tables.range;
  const ns_vpp::RangeFn range_forms[4] = {rk.LumaFullToStudio, rk.LumaStudioToFull, rk.ChromaFullToStudio, rk.ChromaStudioToFull};
  const ns_vpp::RangeFn range_twins[4] = {ns_vpp::LumaFullToStudio, ns_vpp::LumaStudioToFull,
                                          ns_vpp::ChromaFullToStudio, ns_vpp::ChromaStudioToFull};
  // The low and high 16 bits are separate fields. A low half of 300 exceeds the largest difference
  // between two bytes, and a high half of 40000 becomes negative when read as signed 16 bits, so
  // forms working in 16-bit lanes have to treat both as the twin does.
  const uint32_t params[] = {3u | 64u << 16, 0u | 128u << 16, 5u | 129u << 16, 254u | 32767u << 16,
                             300u | 7u << 16, 2u | 40000u << 16};
  std::mt19937 rng(0xf117u);
  for (int w : FilterWidths()) {
    for (int rows : {1, 2, 3}) {
      for (bool bottom_up : {false, true}) {
        for (int p = 0; p < vpp_parity::kPatterns; ++p) {
          const Pattern pat = static_cast<Pattern>(p);
          const int pad = static_cast<int>(rng() % 5);
          {  // deinterlace: three source lines, one target line
            InPlane in(w, 3, bottom_up, pad, pat, &rng);
            Targets t(w, 1, false, 0);
            ns_vpp::BlendLines(in.first, t.want[0].first, in.stride, w);
            dk.BlendLines(in.first, t.got[0].first, in.stride, w);
            ASSERT_EQ(t.Check(), "") << Where("deinterlace width, pattern", w, p);
          }
          {  // blur: rows with one row above and below
            InPlane in(w, rows + 2, bottom_up, pad, pat, &rng);
            Targets t(w, rows, bottom_up, pad);
            // The blur reads one row on either side of what it writes, so the plane has two extra
            // rows and the work starts one stride in. Stepping by the stride keeps this right for
            // bottom-up planes as well.
            const uint8_t* first = in.first + in.stride;
            ns_vpp::Blur3x3(t.want[0].first, t.want[0].stride, first, in.stride, w, rows);
            sk.Blur3x3(t.got[0].first, t.got[0].stride, first, in.stride, w, rows);
            ASSERT_EQ(t.Check(), "") << Where("blur width, rows, pattern", w, rows, p);
          }
          for (uint32_t prm : params) {  // apply: the target holds the blurred plane on entry
            InPlane in(w, rows, bottom_up, pad, pat, &rng);
            InPlane blurred(w, rows, bottom_up, pad, vpp_parity::kRandom, &rng);
            Targets t(w, rows, bottom_up, pad);
            // The mask reads the blurred samples from its target and overwrites them with the
            // result. Both targets therefore need the same blurred plane before the calls, copied
            // row by row since its stride may differ from theirs.
            for (auto* o : {&t.want[0], &t.got[0]}) {
              for (int y = 0; y < rows; ++y) {
                if (w > 0) std::memcpy(o->first + static_cast<ptrdiff_t>(y) * o->stride, blurred.first + static_cast<ptrdiff_t>(y) * blurred.stride, w);
              }
            }
            ns_vpp::UnsharpMask(t.want[0].first, t.want[0].stride, in.first, in.stride, w, rows, prm);
            sk.UnsharpMask(t.got[0].first, t.got[0].stride, in.first, in.stride, w, rows, prm);
            ASSERT_EQ(t.Check(), "") << Where("apply width, rows, params", w, rows, static_cast<int>(prm));
          }
          for (int e = 0; e < 4; ++e) {
            InPlane in(w, rows, bottom_up, pad, pat, &rng);
            // The target gets one more byte of padding than the source, so a form that confuses
            // the two strides goes wrong as soon as there is a second row.
            Targets t(w, rows, bottom_up, pad + 1);
            range_twins[e](in.first, in.stride, t.want[0].first, t.want[0].stride, w, rows);
            range_forms[e](in.first, in.stride, t.got[0].first, t.got[0].stride, w, rows);
            ASSERT_EQ(t.Check(), "") << Where("range entry, width, rows", e, w, rows);
          }
        }
      }
    }
  }
}

TEST_P(FilterLevels, EdgeValuesOfEachFilter) {
  const FilterTables tables(word());
  const ns_vpp::DeinterlaceKernels& dk = tables.deinterlace;
  const ns_vpp::SharpenKernels& sk = tables.sharpen;
  const ns_vpp::ColorAdaptionKernels& rk = tables.range;
  // Lines 0, 0, 1: two rounded averages give 1.
  uint8_t lines[3 * 40] = {}, out[40] = {};
  // This tells two averaging steps from a single one. One sum with weights 1, 2, 1 and a single
  // rounding would give (0 + 0 + 1 + 2) >> 2 = 0, not 1.
  for (int x = 0; x < 40; ++x) lines[80 + x] = 1;
  dk.BlendLines(lines, out, 40, 40);
  for (int x = 0; x < 40; ++x) EXPECT_EQ(out[x], 1);
  // A single 160 on 0: 40 at its place, 20 beside, 10 at the diagonals; edges copied.
  uint8_t plane[5 * 40] = {}, blur[3 * 40] = {};
  // The expected values are those of weights 4, 2 and 1 in 16ths: 160 * 4 / 16 = 40, then 20 and
  // 10. The call starts at row 1 of the plane, so plane row 2 is blur row 1 and the spike lands at
  // blur[40 + 20].
  plane[2 * 40 + 20] = 160;
  sk.Blur3x3(blur, 40, plane + 40, 40, 40, 3);
  EXPECT_EQ(blur[40 + 20], 40);
  EXPECT_EQ(blur[40 + 19], 20);
  EXPECT_EQ(blur[20], 20);
  EXPECT_EQ(blur[19], 10);
  EXPECT_EQ(blur[2 * 40 + 21], 10);
  // d = 4, 3, -5 and a clamp at 255.
  uint8_t o[32], b[32];
  for (int i = 0; i < 32; ++i) {
    const int c = i % 4;
    o[i] = c == 3 ? 254 : 100;
    b[i] = c == 0 ? 96 : c == 1 ? 97 : c == 2 ? 105 : 200;
  }
  // The expected results fit adding d * 64 >> 7 where |d| is above 3. For d = 4 that is 2, d = 3
  // is left alone, and d = -5 gives -320 >> 7 = -3, rounded downwards. In the fourth case d = 54
  // adds 27, and 254 + 27 is clamped.
  sk.UnsharpMask(b, 32, o, 32, 32, 1, 3u | 64u << 16);
  for (int i = 0; i < 32; ++i) {
    const int want[4] = {102, 100, 97, 255};
    EXPECT_EQ(b[i], want[i % 4]) << i;
  }
  // Range: 0 -> 16, 255 -> 234, 16 -> 0, 235 -> 255, chroma 128 kept, 55 -> 45 -> 54.
  uint8_t v[40], r[40];
  // Returns the last of 40 samples. It lies behind the last full group of 16, so these checks
  // reach the end of the row where a vector form has a remainder to handle.
  const auto one = [&](ns_vpp::RangeFn f, uint8_t x) {
    std::memset(v, x, sizeof(v));
    f(v, 40, r, 40, 40, 1);
    return int{r[39]};
  };
  EXPECT_EQ(one(rk.LumaFullToStudio, 0), 16);
  EXPECT_EQ(one(rk.LumaFullToStudio, 255), 234);
  EXPECT_EQ(one(rk.LumaStudioToFull, 16), 0);
  EXPECT_EQ(one(rk.LumaStudioToFull, 235), 255);
  EXPECT_EQ(one(rk.ChromaFullToStudio, 128), 128);
  EXPECT_EQ(one(rk.ChromaStudioToFull, 128), 128);
  EXPECT_EQ(one(rk.LumaStudioToFull, 55), 45);
  EXPECT_EQ(one(rk.LumaFullToStudio, 45), 54);
  // Every value against the twin in one row.
  for (int e = 0; e < 4; ++e) {
    // A range conversion treats samples one by one, so a row holding all 256 byte values covers
    // its whole input domain. The widths test above covers the remainders that a row of 256 does
    // not have.
    uint8_t all[256], want[256], got[256];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    const ns_vpp::RangeFn twins[4] = {ns_vpp::LumaFullToStudio, ns_vpp::LumaStudioToFull,
                                      ns_vpp::ChromaFullToStudio, ns_vpp::ChromaStudioToFull};
    const ns_vpp::RangeFn forms[4] = {rk.LumaFullToStudio, rk.LumaStudioToFull, rk.ChromaFullToStudio, rk.ChromaStudioToFull};
    twins[e](all, 256, want, 256, 256, 1);
    forms[e](all, 256, got, 256, 256, 1);
    EXPECT_EQ(std::memcmp(want, got, 256), 0) << "entry " << e;
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

// Level 0 is SSE2 and level 3 is AVX2. Of the three filters only the sharpening has AVX2 forms;
// the others keep their choice when that bit is added.
INSTANTIATE_TEST_SUITE_P(Subsets, FilterLevels, ::testing::ValuesIn(SubsetsOf({0, 3})), LevelName);

// ---- spatial denoise ----

using DenoiseLevels = KernelLevels;

// The two block filters written out from their definitions: the sigma filter's weights
// (32 - d)^2 >> 5 for neighbours within 31 levels, the centre keeping 256 - W, no rounding; the
// 5x5 smoothing's weights (summing to 64), shifted by 6.
int SigmaOf(const uint8_t* c, int st) {
  // With 100 surrounded by 90 each d is 10 and each weight 22 * 22 >> 5 = 15, so W = 120 and the
  // result is (120 * 90 + 136 * 100) >> 8 = 95.
  int w_sum = 0, s = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const int n = c[dy * st + dx], d = std::abs(n - c[0]);
      // The shift drops small weights: from d = 27 on, (32 - d)^2 is below 32 and the weight is 0.
      // At d = 0 it is 32, so eight equal neighbours make W = 256 and the centre's own share falls
      // to 0, never below.
      const int w = d < 32 ? (32 - d) * (32 - d) >> 5 : 0;
      w_sum += w, s += w * n;
    }
  }
  return (s + (256 - w_sum) * c[0]) >> 8;
}
int Smooth5x5Of(const uint8_t* c, int st) {
  static const int kW[5][5] = {{1, 1, 2, 1, 1}, {1, 2, 4, 2, 1}, {2, 4, 20, 4, 2}, {1, 2, 4, 2, 1}, {1, 1, 2, 1, 1}};
  int s = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) s += kW[dy + 2][dx + 2] * c[dy * st + dx];
  }
  // The fraction is cut off. A 100 in the middle of 90s gives (20 * 100 + 44 * 90) >> 6 = 5960 >>
  // 6 = 93.
  return s >> 6;
}

// The block slots of the level's table: the plain blocks against the definitions on crafted and
// random neighbourhoods, the slot's form against the plain block.
TEST_P(DenoiseLevels, BlockSlotsMatchTheDefinitions) {
  ns_vpp::hvqCDenoise* dn = ns_vpp::hvqCDenoise::Create(word());
  ASSERT_NE(dn, nullptr);
  const ns_vpp::DenoiseKernels k = dn->kernels();
  delete dn;
  // The outputs use columns 2 to 9 and the 5x5 filter reaches two further on each side, so columns
  // 0 to 11 of the 16 are read.
  constexpr int kSt = 16;
  std::mt19937 rng(0xb8u);
  // Five rows of 12 samples around the eight outputs at columns 2..9 of row 2.
  const auto fill = [&](int kind, uint8_t* p) {
    for (int i = 0; i < 5 * kSt; ++i) {
      switch (kind) {
        case 0: p[i] = 90; break;                                             // flat: unchanged
        case 1: p[i] = (i == 2 * kSt + 5) ? 100 : 90; break;                  // 100 in 90 becomes 95
        case 2: p[i] = (i == 2 * kSt + 5) ? 200 : 90; break;                  // neighbours 32+ away: kept
        case 3: p[i] = static_cast<uint8_t>(rng() % 40 + 100); break;         // all within the window
        default: p[i] = static_cast<uint8_t>(rng()); break;
      }
    }
  };
  // Kinds 0 to 3 are the crafted neighbourhoods. Kinds 4 to 11 all map to the random case, each
  // with new samples from the same generator.
  for (int kind = 0; kind < 12; ++kind) {
    uint8_t in[5 * kSt];
    fill(kind < 5 ? kind : 4, in);
    const uint8_t* mid = in + 2 * kSt + 2;
    uint8_t plain[16], slot[16];
    // Each block call writes eight bytes: the sigma results go to the first half and the smoothing
    // results to the second, so one 16-byte comparison covers both slots.
    ns_vpp::Sigma3x3Block8(mid, plain, kSt);
    ns_vpp::Smooth5x5Block8(mid, plain + 8, kSt);
    k.Sigma3x3Block8(mid, slot, kSt);
    k.Smooth5x5Block8(mid, slot + 8, kSt);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(plain[i], SigmaOf(mid + i, kSt)) << "kind " << kind << " sample " << i;
      EXPECT_EQ(plain[8 + i], Smooth5x5Of(mid + i, kSt)) << "kind " << kind << " sample " << i;
    }
    EXPECT_EQ(std::memcmp(plain, slot, 16), 0) << "kind " << kind;
    if (kind == 0) EXPECT_EQ(plain[0], 90);
    // The odd sample sits at row 2, column 5, and `mid` starts at column 2, so it is output 3. In
    // kind 2 its neighbours are 110 levels away, W is 0 and the sample keeps all 256 parts.
    if (kind == 1) EXPECT_EQ(plain[3], 95);
    if (kind == 2) EXPECT_EQ(plain[3], 200);
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(DenoiseLevels, RowFormsMatchTheirTwinsForWidths1To40) {
  ns_vpp::hvqCDenoise* dn = ns_vpp::hvqCDenoise::Create(word());
  ASSERT_NE(dn, nullptr);
  const ns_vpp::DenoiseKernels k = dn->kernels();
  delete dn;
  std::vector<int> widths;
  for (int w = 1; w <= 40; ++w) widths.push_back(w);
  for (int w : {47, 63, 64, 66, 100, 321}) widths.push_back(w);
  std::mt19937 rng(0xd3u);
  for (int w : widths) {
    for (bool bottom_up : {false, true}) {
      for (int p = 0; p < vpp_parity::kPatterns; ++p) {
        // Five rows; the row forms run on the middle one (luma reads one row each side, chroma two).
        InPlane in(w, 5, bottom_up, static_cast<int>(rng() % 5), static_cast<Pattern>(p), &rng);
        const uint8_t* mid = in.first + 2 * in.stride;
        // The target has two rows without padding. The sigma result goes into the first and the
        // smoothing result into the second, which is why the second call writes at `+ w`.
        Targets t(w, 2, false, 0);
        ns_vpp::DenoiseRowSigma(mid, t.want[0].first, in.stride, w);
        k.DenoiseRowSigma(mid, t.got[0].first, in.stride, w);
        ns_vpp::DenoiseRowSmooth(mid, t.want[0].first + w, in.stride, w);
        k.DenoiseRowSmooth(mid, t.got[0].first + w, in.stride, w);
        ASSERT_EQ(t.Check(), "") << Where("denoise width, pattern", w, p);
      }
    }
  }
}

TEST_P(DenoiseLevels, EdgeValues) {
  ns_vpp::hvqCDenoise* dn = ns_vpp::hvqCDenoise::Create(word());
  ASSERT_NE(dn, nullptr);
  const ns_vpp::DenoiseKernels k = dn->kernels();
  delete dn;
  // 34 is two more than 32, so a remainder follows the vector steps. The plane has just the three
  // rows the sigma row form needs, and the filtered row is the middle one.
  const int w = 34;
  // A flat area passes unchanged; one 100 in 90 gives 95; neighbours 32 or more away keep it.
  std::vector<uint8_t> plane(3 * w, 90);
  std::vector<uint8_t> out(w, 0);
  k.DenoiseRowSigma(plane.data() + w, out.data(), w, w);
  for (int x = 0; x < w; ++x) EXPECT_EQ(out[x], 90);
  plane[w + 12] = 100;
  k.DenoiseRowSigma(plane.data() + w, out.data(), w, w);
  EXPECT_EQ(out[12], 95);
  // 122 - 90 = 32 is the first difference outside the window, so every weight is 0 and the sample
  // survives.
  plane[w + 12] = 122;
  k.DenoiseRowSigma(plane.data() + w, out.data(), w, w);
  EXPECT_EQ(out[12], 122);
  EXPECT_EQ(MachineStateLeft(), "");
}

#if HVQ_X86_KERNELS
TEST_P(DenoiseLevels, BlockAndRunKernelsMatchTheTwinBlocks) {
  std::mt19937 rng(0xb10cu);
  // A group is 16 samples for the AVX2 runs and 8 for the SSE2 runs. Words without the AVX2 bit,
  // word 0 included, take the SSE2 branch, because these kernels are called by name and not
  // through the table.
  const bool avx = (word() & 0x80) != 0;
  for (int groups = 0; groups <= 5; ++groups) {
    InPlane in(16 * groups + 8, 5, false, 3, vpp_parity::kRandom, &rng);
    const uint8_t* mid = in.first + 2 * in.stride + 2;
    const int n = avx ? 16 * groups : 8 * groups;
    // Each of the two target rows is 8 bytes longer than the run, and neither twin nor run should
    // touch those bytes. With 0 groups nothing may be written at all. The second row starts at n +
    // 8.
    Targets t(n + 8, 2, false, 0);
    for (int g = 0; g < n / 8; ++g) {
      ns_vpp::Sigma3x3Block8(mid + 8 * g, t.want[0].first + 8 * g, in.stride);
      ns_vpp::Smooth5x5Block8(mid + 8 * g, t.want[0].first + n + 8 + 8 * g, in.stride);
    }
    if (avx) {
      ns_vpp::Sigma3x3Run_AVX2(mid, t.got[0].first, in.stride, groups);
      ns_vpp::Smooth5x5Run_AVX2(mid, t.got[0].first + n + 8, in.stride, groups);
    } else {
      ns_vpp::Sigma3x3Run_SSE2(mid, t.got[0].first, in.stride, groups);
      ns_vpp::Smooth5x5Run_SSE2(mid, t.got[0].first + n + 8, in.stride, groups);
    }
    ASSERT_EQ(t.Check(), "") << "groups " << groups;
  }
  if (avx) {
    // Twelve columns are exactly what one block of eight reads with the reach of two on both
    // sides.
    InPlane in(12, 5, false, 0, vpp_parity::kRandom, &rng);
    uint8_t want[16] = {}, got[16] = {};
    const uint8_t* mid = in.first + 2 * in.stride + 2;
    ns_vpp::Sigma3x3Block8(mid, want, in.stride);
    ns_vpp::Sigma3x3Block8_AVX2(mid, got, in.stride);
    ns_vpp::Smooth5x5Block8(mid, want + 8, in.stride);
    ns_vpp::Smooth5x5Block8_AVX2(mid, got + 8, in.stride);
    EXPECT_EQ(std::memcmp(want, got, 16), 0);
    EXPECT_EQ(MachineStateLeft(), "");
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Subsets, DenoiseLevels, ::testing::ValuesIn(SubsetsOf({0, 3})), LevelName);

// ---- face beautification ----

using FaceLevels = KernelLevels;

// Copies the table out before deleting its owner, so the result stays valid on its own. A null
// result from Create is not handled here.
ns_vpp::FaceKernels FaceTable(uint32_t word) {
  ns_vpp::hvqCFaceBeautification* f = ns_vpp::hvqCFaceBeautification::Create(word);
  const ns_vpp::FaceKernels k = f->kernels();
  delete f;
  return k;
}

TEST_P(FaceLevels, UpscaleTransposeAverageAndCombineMatchTheirTwins) {
  const ns_vpp::FaceKernels k = FaceTable(word());
  std::mt19937 rng(0xfaceu);
  for (int w = 1; w <= 20; ++w) {
    for (int h : {1, 2, 3, 5, 8, 9, 17}) {
      for (bool bottom_up : {false, true}) {
        for (int p = 0; p < vpp_parity::kPatterns; ++p) {
          const Pattern pat = static_cast<Pattern>(p);
          {
            InPlane in(w, h, bottom_up, static_cast<int>(rng() % 4), pat, &rng);
            // The doubled picture has twice the width and height of the source and its own
            // padding, so the two strides vary independently.
            Targets t(2 * w, 2 * h, bottom_up, static_cast<int>(rng() % 4));
            ns_vpp::UpsampleBilinear2x(t.want[0].first, t.want[0].stride, in.first, in.stride, w, h);
            k.Upsample2x(t.got[0].first, t.got[0].stride, in.first, in.stride, w, h);
            ASSERT_EQ(t.Check(), "") << Where("upscale w, h, pattern", w, h, p);
          }
          {  // transpose: T (h wide, w rows), A and B (pitch >= h words) in one target each
            InPlane in(w, h, bottom_up, static_cast<int>(rng() % 4), pat, &rng);
            // The same pitch counts bytes for the 8-bit target and words for the two 16-bit ones,
            // hence the doubled row size and padding for these. Width and height change places:
            // each target has w rows of h values.
            const int pitch = h + static_cast<int>(rng() % 3);
            Targets tt(h, w, false, pitch - h), ta(2 * h, w, false, 2 * (pitch - h)), tb(2 * h, w, false, 2 * (pitch - h));
            ns_vpp::TransposeWiden(in.first, in.stride, tt.want[0].first, pitch, Words(ta.want[0].first),
                                   Words(tb.want[0].first), pitch, w, h);
            k.TransposeWiden(in.first, in.stride, tt.got[0].first, pitch, Words(ta.got[0].first), Words(tb.got[0].first),
                             pitch, w, h);
            // The three reports are joined, so the result is empty only when all three targets
            // match.
            ASSERT_EQ(tt.Check() + ta.Check() + tb.Check(), "") << Where("transpose w, h", w, h);
          }
          {  // average transpose: A, B of h lines x w values (full 16-bit range); R w lines x h
            std::vector<int16_t> a(static_cast<size_t>(h) * (w + 2)), b(a.size());
            // Even patterns fill both inputs with the full 16-bit range, where their sum can leave
            // 16 bits. Odd patterns combine the resampler range in one with the smoothing range in
            // the other.
            FillWords(a.data(), a.size(), p % 2, &rng);
            FillWords(b.data(), b.size(), p % 2 ? 2 : 0, &rng);
            // Four bytes of padding are two words, which matches the pitch of h + 2 passed below.
            Targets tr(2 * h, w, false, 4);
            ns_vpp::AverageTranspose16(Words(tr.want[0].first), h + 2, a.data(), b.data(), w + 2, w, h);
            k.AverageTranspose16(Words(tr.got[0].first), h + 2, a.data(), b.data(), w + 2, w, h);
            ASSERT_EQ(tr.Check(), "") << Where("average transpose w, h", w, h);
            Targets tc(w, h, bottom_up, 3);
            ns_vpp::AverageTo8(tc.want[0].first, tc.want[0].stride, a.data(), b.data(), w + 2, w, h);
            k.AverageTo8(tc.got[0].first, tc.got[0].stride, a.data(), b.data(), w + 2, w, h);
            ASSERT_EQ(tc.Check(), "") << Where("combine w, h", w, h);
          }
        }
      }
    }
  }
}

TEST_P(FaceLevels, RecursiveFiltersMatchTheirTwinsBothWays) {
  const ns_vpp::FaceKernels k = FaceTable(word());
  std::mt19937 rng(0x5ec5u);
  // Each pair is the a and b of the weight a - |d| * b, where d is the guide's step between lines.
  // With b = 0 the step does not matter, {0, 0} leaves no weight, and the small b values let the
  // weight fall slowly across large steps.
  const int params[][2] = {{1792, 140}, {2048, 160}, {2048, 0}, {0, 0}, {1000, 3}, {2048, 1}};
  for (int length : {1, 7, 8, 9, 15, 16, 17, 24, 33, 40}) {
    for (int lines : {1, 2, 3, 6}) {
      for (const auto& prm : params) {
        for (int backward : {0, 1}) {
          for (int p = 0; p < vpp_parity::kPatterns; ++p) {
            const int pitch = length + static_cast<int>(rng() % 3);
            InPlane guide(pitch, lines, false, 0, static_cast<Pattern>(p), &rng);
            // The values share the guide's pitch and include the padding words. The later
            // comparison of the whole vectors thus also notices a form that alters samples beyond
            // `length`.
            std::vector<int16_t> v(static_cast<size_t>(pitch) * lines);
            FillWords(v.data(), v.size(), p % 3 == 0 ? 0 : 2, &rng);
            // The in-place filter runs on two copies. `v` itself must stay unfiltered, because it
            // is the input of the copying form further down.
            std::vector<int16_t> want = v, got = v;
            ns_vpp::RecursiveSmooth(want.data(), pitch, guide.first, pitch, length, lines, prm[0], prm[1], backward);
            k.RecursiveSmooth(got.data(), pitch, guide.first, pitch, length, lines, prm[0], prm[1], backward);
            ASSERT_EQ(want, got) << Where("recursive length, lines, backward", length, lines, backward);
            Targets t(2 * length, lines, false, 2);
            // The output pitch is one word more than the length, equal to the 2 bytes of padding
            // in the target. It can differ from the input pitch, so the copying form has to keep
            // the two apart.
            const int opitch = length + 1;
            ns_vpp::RecursiveSmoothCopy(Words(t.want[0].first), opitch, v.data(), pitch, guide.first, pitch, length,
                                        lines, prm[0], prm[1], backward);
            k.RecursiveSmoothCopy(Words(t.got[0].first), opitch, v.data(), pitch, guide.first, pitch, length, lines, prm[0],
                                  prm[1], backward);
            ASSERT_EQ(t.Check(), "") << Where("recursive copy length, lines, backward", length, lines, backward);
          }
        }
      }
    }
  }
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(FaceLevels, RecursiveEdgeCases) {
  const ns_vpp::FaceKernels k = FaceTable(word());
  const int n = 20;
  // A flat guide with a = 2048, b = 160: weight exactly 1, every line a copy of line 0, both ways.
  for (int backward : {0, 1}) {
    std::vector<uint8_t> guide(4 * n, 77);
    std::vector<int16_t> v(4 * n), out(4 * n, -1);
    for (int i = 0; i < 4 * n; ++i) v[i] = static_cast<int16_t>(128 * (i % 200));
    std::vector<int16_t> in = v;
    k.RecursiveSmooth(v.data(), n, guide.data(), n, n, 4, 2048, 160, backward);
    k.RecursiveSmoothCopy(out.data(), n, in.data(), n, guide.data(), n, n, 4, 2048, 160, backward);
    const int from = backward ? 3 : 0;
    for (int line = 0; line < 4; ++line) {
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(v[line * n + i], in[from * n + i]) << line << " " << i;
        EXPECT_EQ(out[line * n + i], in[from * n + i]) << line << " " << i;
      }
    }
  }
  // A guide rising by 8 leaves the later line; a falling one smooths unless |d| b >= a.
  std::vector<uint8_t> guide(2 * n);
  std::vector<int16_t> v(2 * n);
  for (int i = 0; i < n; ++i) {
    guide[i] = 100;
    // The change from rising to falling lies at column 10, inside the second group of eight, so an
    // eight-lane form has to decide per lane. For the rise, 1792 - 8 * 140 = 672 is still above 0,
    // so it is not the size of the step that stops the smoothing there.
    guide[n + i] = static_cast<uint8_t>(i < 10 ? 108 : 90);
    v[i] = 0;
    v[n + i] = 16000;
  }
  k.RecursiveSmooth(v.data(), n, guide.data(), n, n, 2, 1792, 140, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(v[n + i], 16000);
  // d = -10: f = 1792 - 1400 = 392, e = 16: 16000 - ((392 * 16 * 16000 + 16384) >> 15) = 12937.
  for (int i = 10; i < n; ++i) EXPECT_EQ(v[n + i], 12937);
  EXPECT_EQ(MachineStateLeft(), "");
}

TEST_P(FaceLevels, BlendMatchesTheTwinAndLeavesItsTable) {
  const ns_vpp::FaceKernels k = FaceTable(word());
  std::mt19937 rng(0xb1e0u);
  const ns_vpp::FaceParams fp = ns_vpp::ComputeFaceParams(1280, 720);
  // The first table is built from an iterator pair and holds the six values computed for 1280x720;
  // the second lists its six values directly. The random table drives the kernel with values
  // outside normal use, where it must still follow the twin.
  std::vector<std::vector<int16_t>> tables = {{fp.blend, fp.blend + 6}, {4096, 128, 2326, 15, 3198, 42}};
  std::vector<int16_t> random_table(6);
  for (auto& x : random_table) x = static_cast<int16_t>(rng());
  tables.push_back(random_table);
  for (int w : FilterWidths()) {
    for (int rows : {1, 3}) {
      for (int gain : {18, 0, -7, 128, 300}) {
        for (const auto& table : tables) {
          for (int p = 0; p < vpp_parity::kPatterns; ++p) {
            InPlane src(w + 2, rows + 2, false, static_cast<int>(rng() % 3), static_cast<Pattern>(p), &rng);
            InPlane smooth(w, rows, false, 1, vpp_parity::kRandom, &rng);
            // The source has a border of one sample on every side and `s` points past the upper
            // left one, so the kernel may look at direct neighbours even at the picture's edge.
            const uint8_t* s = src.first + src.stride + 1;
            Targets t(w, rows, false, 2);
            // Kept to show that neither routine writes to the table it is handed, which a caller
            // can then go on using for further rows.
            const std::vector<int16_t> before = table;
            ns_vpp::BlendDetail(t.want[0].first, t.want[0].stride, s, src.stride, smooth.first, smooth.stride, w, rows,
                                table.data(), gain);
            k.BlendDetail(t.got[0].first, t.got[0].stride, s, src.stride, smooth.first, smooth.stride, w, rows, table.data(), gain);
            ASSERT_EQ(t.Check(), "") << Where("blend width, rows, gain", w, rows, gain);
            ASSERT_EQ(before, table);
          }
        }
      }
    }
  }
}

TEST_P(FaceLevels, CombineAndUpscaleEdges) {
  const ns_vpp::FaceKernels k = FaceTable(word());
  int16_t a[20], b[20];
  uint8_t g[20];
  // The expected values fit (a + b + 128) >> 8: 255 + 128 does not occur, 127 gives 255 >> 8 = 0
  // and 128 gives 256 >> 8 = 1. Two values of 32640 sum to 65280, more than signed 16 bits hold,
  // and must still come out as 255.
  const int16_t pa[3] = {32640, 127, 128}, pb[3] = {32640, 0, 0};
  const int want[3] = {255, 0, 1};
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 20; ++i) {
      a[i] = pa[c];
      b[i] = pb[c];
    }
    k.AverageTo8(g, 20, a, b, 20, 20, 1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(g[i], want[c]) << c;
  }
  // A constant plane stays constant; a one-row plane writes its two rows only.
  std::vector<uint8_t> flat(20 * 5, 93), big(40 * 12, 0);
  k.Upsample2x(big.data(), 40, flat.data(), 20, 20, 5);
  for (int i = 0; i < 40 * 10; ++i) ASSERT_EQ(big[i], 93) << i;
  for (int i = 40 * 10; i < 40 * 12; ++i) ASSERT_EQ(big[i], 0) << i;
  // Cleared again, since the first call left 93 in the rows that the one-row case must not touch.
  std::fill(big.begin(), big.end(), 0);
  k.Upsample2x(big.data(), 40, flat.data(), 20, 20, 1);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(big[i], 93) << i;
  for (int i = 80; i < 40 * 12; ++i) ASSERT_EQ(big[i], 0) << i;
  EXPECT_EQ(MachineStateLeft(), "");
}

// Levels 0, 2 and 3 are SSE2, SSE4.1 and AVX2. No slot of this table depends on SSSE3, so level 1
// is left out.
INSTANTIATE_TEST_SUITE_P(Subsets, FaceLevels, ::testing::ValuesIn(SubsetsOf({0, 2, 3})), LevelName);

// ---- which routine each slot holds ----

#if HVQ_X86_KERNELS
TEST(AlgoKernelSlots, EverySlotHoldsItsRoutineForEveryFlagWord) {
  // This test calls no kernel and only compares addresses, so it can walk through all subsets,
  // including levels that this machine lacks.
  for (unsigned subset = 0; subset < codec_test::kKernelLevelSubsets; ++subset) {
    const uint32_t w = subset == 0 ? 0 : codec_test::KernelLevelWord(subset);
    const bool sse2 = w & 0x2, ssse3 = w & 0x8, sse41 = w & 0x10, avx2 = w & 0x80;
    SCOPED_TRACE(codec_test::KernelLevelSubsetName(subset));
    {
      ns_vpp::hvqCUpsample* u = ns_vpp::hvqCUpsample::Create(w);
      // A reference into the object, unlike the copies in the tests above, so the delete has to
      // come after the last comparison.
      const ns_vpp::UpsampleKernels& k = u->kernels();
      EXPECT_EQ(k.v[0], sse2 ? ns_vpp::UpsampleV4_SSE2 : ns_vpp::UpsampleVertical);
      EXPECT_EQ(k.v[1], sse2 ? ns_vpp::UpsampleV8_SSE2 : ns_vpp::UpsampleVertical);
      EXPECT_EQ(k.v[2], sse2 ? ns_vpp::UpsampleV12_SSE2 : ns_vpp::UpsampleVertical);
      const ns_vpp::ResampleHFn h[9] = {
          ns_vpp::UpsampleH4x1_SSE2,  ns_vpp::UpsampleH4x3_SSE2,  ns_vpp::UpsampleH4x4_SSE2,
          ns_vpp::UpsampleH8x1_SSE2,  ns_vpp::UpsampleH8x3_SSE2,  ns_vpp::UpsampleH8x4_SSE2,
          ns_vpp::UpsampleH12x1_SSE2, ns_vpp::UpsampleH12x3_SSE2, ns_vpp::UpsampleH12x4_SSE2};
      for (int i = 0; i < 9; ++i) {
        ns_vpp::ResampleHFn want = sse2 ? h[i] : ns_vpp::UpsampleHorizontal;
        // Only the 8-tap, 1-byte slot has an SSSE3 form; the other eight stay with SSE2.
        if (i == 3 && ssse3) want = ns_vpp::UpsampleH8x1_SSSE3;
        EXPECT_EQ(k.h[i], want) << "h " << i;
      }
      delete u;
    }
    {
      ns_vpp::hvqCRotate* r = ns_vpp::hvqCRotate::Create(w);
      const ns_vpp::RotateKernels& k = r->kernels();
      EXPECT_EQ(k.Plane(0), nullptr);
      EXPECT_EQ(k.Plane(1), sse2 ? ns_vpp::Rotate90Plane_SSE2 : ns_vpp::rotate_90_c);
      EXPECT_EQ(k.Chroma(1), sse2 ? ns_vpp::Rotate90Chroma_SSE2 : ns_vpp::rotate_90_c);
      EXPECT_EQ(k.Plane(3), sse2 ? ns_vpp::Rotate270Plane_SSE2 : ns_vpp::rotate_270_c);
      EXPECT_EQ(k.Chroma(3), sse2 ? ns_vpp::Rotate270Chroma_SSE2 : ns_vpp::rotate_270_c);
      // The half turn is the one rotation with an SSSE3 step. The test for it comes first, so the
      // higher level wins when both bits are set.
      EXPECT_EQ(k.Plane(2), ssse3 ? ns_vpp::Rotate180Plane_SSSE3
                                       : sse2 ? ns_vpp::Rotate180Plane_SSE2 : ns_vpp::rotate_180_c);
      EXPECT_EQ(k.Chroma(2), ssse3 ? ns_vpp::Rotate180Chroma_SSSE3
                                         : sse2 ? ns_vpp::Rotate180Chroma_SSE2 : ns_vpp::rotate_180_c);
      delete r;
    }
    {
      ns_vpp::hvqCDeinterlace* d = ns_vpp::hvqCDeinterlace::Create(w);
      EXPECT_EQ(d->kernels().BlendLines, sse2 ? ns_vpp::BlendLines_SSE2 : ns_vpp::BlendLines);
      delete d;
      ns_vpp::hvqCSharpen* s = ns_vpp::hvqCSharpen::Create(w);
      EXPECT_EQ(s->kernels().Blur3x3, avx2 ? ns_vpp::Blur3x3_AVX2
                                        : sse2 ? ns_vpp::Blur3x3_SSE2 : ns_vpp::Blur3x3);
      EXPECT_EQ(s->kernels().UnsharpMask, avx2 ? ns_vpp::UnsharpMask_AVX2
                                         : sse2 ? ns_vpp::UnsharpMask_SSE2 : ns_vpp::UnsharpMask);
      delete s;
      ns_vpp::hvqCColorAdaption* c = ns_vpp::hvqCColorAdaption::Create(w);
      EXPECT_EQ(c->kernels().LumaFullToStudio, sse2 ? ns_vpp::LumaFullToStudio_SSE2 : ns_vpp::LumaFullToStudio);
      EXPECT_EQ(c->kernels().LumaStudioToFull, sse2 ? ns_vpp::LumaStudioToFull_SSE2 : ns_vpp::LumaStudioToFull);
      EXPECT_EQ(c->kernels().ChromaFullToStudio, ns_vpp::ChromaFullToStudio);  // portable at every level
      EXPECT_EQ(c->kernels().ChromaStudioToFull, sse2 ? ns_vpp::ChromaStudioToFull_SSE2 : ns_vpp::ChromaStudioToFull);
      delete c;
    }
    {
      // The optimised denoise class needs the base bit; flag word 0 makes the plain class.
      ns_vpp::hvqCDenoise* d = ns_vpp::hvqCDenoise::Create(w);
      EXPECT_EQ(d->kernels().Sigma3x3Block8, avx2 ? ns_vpp::Sigma3x3Block8_AVX2
                                       : sse2 ? ns_vpp::Sigma3x3Block8_SSE2 : ns_vpp::Sigma3x3Block8);
      EXPECT_EQ(d->kernels().Smooth5x5Block8, avx2 ? ns_vpp::Smooth5x5Block8_AVX2
                                        : sse2 ? ns_vpp::Smooth5x5Block8_SSE2 : ns_vpp::Smooth5x5Block8);
      EXPECT_EQ(d->kernels().DenoiseRowSigma, avx2 ? ns_vpp::DenoiseRowSigma_AVX2
                                        : sse2 ? ns_vpp::DenoiseRowSigma_SSE2 : ns_vpp::DenoiseRowSigma);
      EXPECT_EQ(d->kernels().DenoiseRowSmooth, avx2 ? ns_vpp::DenoiseRowSmooth_AVX2
                                          : sse2 ? ns_vpp::DenoiseRowSmooth_SSE2 : ns_vpp::DenoiseRowSmooth);
      delete d;
    }
    {
      const ns_vpp::FaceKernels k = FaceTable(w);
      EXPECT_EQ(k.Downscale2to1, avx2 ? ns_vpp::Downscale2to1_AVX2
                                  : sse2 ? ns_vpp::Downscale2to1_SSE2 : ns_vpp::Downscale2to1);
      EXPECT_EQ(k.Upsample2x, sse2 ? ns_vpp::Upsample2x_SSE2 : ns_vpp::UpsampleBilinear2x);
      // From here on the slots have no SSE2 form: a word with SSE2 but without SSE4.1 gets the
      // portable routine.
      EXPECT_EQ(k.TransposeWiden, sse41 ? ns_vpp::TransposeWiden_SSE41 : ns_vpp::TransposeWiden);
      EXPECT_EQ(k.RecursiveSmooth, sse41 ? ns_vpp::RecursiveSmooth_SSE41 : ns_vpp::RecursiveSmooth);
      EXPECT_EQ(k.RecursiveSmoothCopy, sse41 ? ns_vpp::RecursiveSmoothCopy_SSE41 : ns_vpp::RecursiveSmoothCopy);
      EXPECT_EQ(k.AverageTranspose16, sse41 ? ns_vpp::AverageTranspose16_SSE41 : ns_vpp::AverageTranspose16);
      EXPECT_EQ(k.AverageTo8, sse41 ? ns_vpp::AverageTo8_SSE41 : ns_vpp::AverageTo8);
      EXPECT_EQ(k.BlendDetail, sse41 ? ns_vpp::BlendDetail_SSE41 : ns_vpp::BlendDetail);
    }
  }
  // The chroma upsampling's name of the SSE2 doubling is the same routine.
  EXPECT_EQ(&ns_vpp::Upsample2x_SSE2, &ns_vpp::UpsampleBilinear2x_SSE2);
}

void FakeRotate(const uint8_t*, uint8_t*, int, int, int, int) {}
void FakeRow(const uint8_t*, uint8_t*, int, int) {}

TEST(AlgoKernelSlots, InstalledSetsReplaceTheBuiltInOnes) {
  const uint32_t all = codec_test::KernelLevelWord(codec_test::kKernelLevelSubsets - 1);
  ns_vpp::RotateKernels rk;
  rk.Rotate90Plane = FakeRotate;
  // The installed set takes the place of the SSE2 one as a whole, so its empty chroma entry falls
  // back to the portable routine. The null second argument leaves the SSSE3 set as built in.
  ns_vpp::InstallRotateKernels(&rk, nullptr);
  ns_vpp::hvqCRotate* r = ns_vpp::hvqCRotate::Create(all);
  EXPECT_EQ(r->kernels().Plane(1), FakeRotate);
  EXPECT_EQ(r->kernels().Chroma(1), ns_vpp::rotate_90_c);  // null entries keep the plain routine
  EXPECT_EQ(r->kernels().Plane(2), ns_vpp::Rotate180Plane_SSSE3);  // the built-in SSSE3 set
  delete r;
  // Installed sets act on later Create calls everywhere in the process and are given by the
  // address of a local variable. They have to be withdrawn before the test ends, or later tests
  // would pick them up.
  ns_vpp::InstallRotateKernels(nullptr, nullptr);
  ns_vpp::DenoiseKernels dk;
  dk.DenoiseRowSigma = FakeRow;
  ns_vpp::InstallDenoiseKernels(nullptr, &dk);
  ns_vpp::hvqCDenoise* d = ns_vpp::hvqCDenoise::Create(all);
  EXPECT_EQ(d->kernels().DenoiseRowSigma, FakeRow);
  // Here the second set is replaced, the AVX2 one. Its empty entry leaves the routine chosen by
  // the level below, which is SSE2 and not the built-in AVX2 form.
  EXPECT_EQ(d->kernels().DenoiseRowSmooth, ns_vpp::DenoiseRowSmooth_SSE2);
  delete d;
  ns_vpp::InstallDenoiseKernels(nullptr, nullptr);
  r = ns_vpp::hvqCRotate::Create(all);
  EXPECT_EQ(r->kernels().Plane(1), ns_vpp::Rotate90Plane_SSE2);
  delete r;
}
#endif


// ---- whole algorithms ----

using vpp_test::Pic;

// Flag word 0, SSE2, SSE2 + SSSE3, SSE2 + SSE4.1 and the machine's word (those this machine has).
std::vector<uint32_t> AlgoWords() {
  // Word 0 must stay first, since SamePictures takes the first picture as its reference. The
  // machine's own word may repeat one of the others, which costs only time.
  std::vector<uint32_t> words = {0};
  for (unsigned subset : {1u, 3u, 5u}) {
    if (codec_test::MissingKernelLevels(subset).empty()) words.push_back(codec_test::KernelLevelWord(subset));
  }
  words.push_back(ns_util::CpuFlags());
  return words;
}

// Runs `run` (which makes the algorithm for a word and fills the target) under every word and
// compares the targets with flag word 0's.
void SamePictures(const std::string& what, const std::function<void(uint32_t, Pic*)>& run,
                  const std::function<std::unique_ptr<Pic>()>& target) {
  std::vector<uint8_t> want;
  for (uint32_t word : AlgoWords()) {
    // Every word gets a new target, so samples that an algorithm fails to write cannot be carried
    // over from an earlier run.
    std::unique_ptr<Pic> out = target();
    run(word, out.get());
    // An ASSERT inside `run` returns from that function only. Without this check an incomplete
    // picture would become the reference or be compared with it.
    if (::testing::Test::HasFatalFailure()) return;
    if (want.empty()) {
      want = out->PackedAll();
    } else {
      // Compared inside ASSERT_TRUE so that a mismatch prints the label and the word, not two
      // whole pictures.
      ASSERT_TRUE(out->PackedAll() == want) << what << " word 0x" << std::hex << word;
    }
  }
}

TEST(AlgoWholePictures, ResamplerAgreesUnderEveryFlagWord) {
  constexpr int W = 640, H = 360;
  std::unique_ptr<Pic> i420 = vpp_test::PlasmaI420(W, H, 17);
  ASSERT_NE(i420, nullptr);
  const std::vector<uint8_t> rgb = vpp_test::PlasmaBytes(W, H, 17, "rgb");
  ASSERT_EQ(rgb.size(), size_t{W} * H * 3);
  Pic rgb24(RGB24, W, H), bgrx(BGRX32, W, H);
  rgb24.Load(0, rgb.data());
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      // The same picture in the other layout: the packed source has red first, the 32-bit one blue
      // first and a constant fourth byte. Both then feed the resampler with real image content at
      // 3 and 4 bytes per pixel.
      const uint8_t* c = &rgb[(static_cast<size_t>(y) * W + x) * 3];
      uint8_t* d = bgrx.row(0, y) + 4 * x;
      d[0] = c[2];
      d[1] = c[1];
      d[2] = c[0];
      d[3] = 255;
    }
  }
  // Doubling, halving, a third, an uneven reduction, and a size one wider and one lower than the
  // source, which enlarges in one direction and shrinks in the other.
  const std::pair<int, int> sizes[] = {{2 * W, 2 * H}, {W / 2, H / 2}, {W / 3, H / 3}, {333, 187}, {641, 359}};
  for (Pic* src : {i420.get(), &rgb24, &bgrx}) {
    for (const auto& size : sizes) {
      // Plain variables: the lambdas below capture them (clang 14 captures no structured binding).
      const auto w = size.first, h = size.second;
      const uint32_t f = src->rec.format;
      SamePictures("resample to " + std::to_string(w) + "x" + std::to_string(h) + " format " + std::to_string(f),
                   [&](uint32_t word, Pic* out) {
                     std::unique_ptr<ns_vpp::hvqCUpsample> up(ns_vpp::hvqCUpsample::Create(word));
                     ASSERT_EQ(up->Process(&src->rec, &out->rec), 0u);
                   },
                   [&] { return std::make_unique<Pic>(f, w, h); });
    }
  }
}

TEST(AlgoWholePictures, RotationAgreesUnderEveryFlagWord) {
  // 640 and 368 are both multiples of 16, as the plane forms need. The 4:2:0 chroma planes are 320
  // x 184, and 184 is a multiple of 8 but not of 16, which is enough for the chroma forms.
  constexpr int W = 640, H = 368;
  std::unique_ptr<Pic> plasma = vpp_test::PlasmaI420(W, H, 23);
  ASSERT_NE(plasma, nullptr);
  for (uint32_t format : {I420, I444, RGBP}) {
    for (bool misaligned : {false, true}) {
      // The 4:2:0 chroma planes go to the chroma forms, which accept any alignment, so this case
      // is left to the formats with full-size planes.
      if (format == I420 && misaligned) continue;
      Pic src(format, W, H, false, 0, 0), shifted(format, W, H, false, 0, 7);
      src.Fill(5);
      for (int y = 0; y < H; ++y) std::memcpy(src.row(0, y), plasma->row(0, y), W);
      if (misaligned) {
        // Chroma planes off the 16-byte grid: the plain routine serves them.
        for (int p = 1; p < 3; ++p) {
          for (int y = 0; y < H; ++y) std::memcpy(shifted.row(p, y), src.row(p, y), W);
          // Only the plane pointer is exchanged. The stride stays that of `src`, so both pictures
          // must have the same one, and `shifted` has to outlive the Process calls.
          src.rec.plane[p] = shifted.rec.plane[p];
        }
      }
      for (int32_t code = 1; code <= 3; ++code) {
        const bool quarter = code != 2;
        SamePictures("rotate format " + std::to_string(format) + " code " + std::to_string(code),
                     [&](uint32_t word, Pic* out) {
                       std::unique_ptr<ns_vpp::hvqCRotate> r(ns_vpp::hvqCRotate::Create(word));
                       ASSERT_EQ(r->SetParam(0, const_cast<int32_t*>(&code)), 0u);
                       ASSERT_EQ(r->Process(&src.rec, &out->rec), 0u);
                       // The routines are read after Process, which picks them per plane.
                       // Misaligned planes must get the portable routine under every word, while
                       // aligned full-size chroma uses the plane form of the current table.
                       if (misaligned) {
                         const ns_vpp::RotateFn plain[4] = {nullptr, ns_vpp::rotate_90_c, ns_vpp::rotate_180_c,
                                                            ns_vpp::rotate_270_c};
                         EXPECT_EQ(r->routine(1), plain[code]);
                         EXPECT_EQ(r->routine(2), plain[code]);
                       } else if (format != I420) {
                         EXPECT_EQ(r->routine(1), r->kernels().Plane(code));
                       }
                     },
                     [&] { return std::make_unique<Pic>(format, quarter ? H : W, quarter ? W : H, false, 0, 0); });
      }
    }
  }
}

TEST(AlgoWholePictures, FiltersAgreeUnderEveryFlagWord) {
  constexpr int W = 1280, H = 720;
  std::unique_ptr<Pic> src = vpp_test::PlasmaI420(W, H, 29);
  ASSERT_NE(src, nullptr);
  const auto target = [] { return std::make_unique<Pic>(I420, 1280, 720); };
  SamePictures("deinterlace", [&](uint32_t word, Pic* out) {
    std::unique_ptr<ns_vpp::hvqCDeinterlace> a(ns_vpp::hvqCDeinterlace::Create(word));
    ASSERT_EQ(a->Process(&src->rec, &out->rec), 0u);
  }, target);
  SamePictures("sharpen", [&](uint32_t word, Pic* out) {
    std::unique_ptr<ns_vpp::hvqCSharpen> a(ns_vpp::hvqCSharpen::Create(word));
    ASSERT_EQ(a->Process(&src->rec, &out->rec), 0u);
  }, target);
  for (int32_t direction : {0, 1}) {
    SamePictures("colour adaption " + std::to_string(direction), [&](uint32_t word, Pic* out) {
      std::unique_ptr<ns_vpp::hvqCColorAdaption> a(ns_vpp::hvqCColorAdaption::Create(word));
      ASSERT_EQ(a->SetParam(0, &direction), 0u);
      ASSERT_EQ(a->Process(&src->rec, &out->rec), 0u);
    }, target);
  }
  // Banded denoise and face beautification on eight cores, face beautification on one too.
  for (int cores : {8, 1}) {
    // The override lasts for one pass of the loop, so the second pass starts without the eight
    // cores of the first.
    vpp_test::CoreOverride override_cores(cores);
    if (cores == 8) {
      SamePictures("denoise", [&](uint32_t word, Pic* out) {
        std::unique_ptr<ns_vpp::hvqCDenoise> d(ns_vpp::hvqCDenoise::Create(word));
        int32_t block[4] = {0, 0, W, H};
        out->rec.paramBlock = block;
        out->rec.paramBlockSize = 16;
        const hvq::Result r = d->Process(&src->rec, &out->rec);
        // Taken back before the result is checked: `block` is local, and a failing ASSERT would
        // return with the picture still pointing to it.
        out->rec.paramBlock = nullptr;
        out->rec.paramBlockSize = 0;
        ASSERT_EQ(r, 0u);
        // Makes sure the work was really split among threads; otherwise the pictures could agree
        // without the banded path having run.
        EXPECT_GT(d->thread_count(), 1);
      }, target);
    }
    SamePictures("face beautification on " + std::to_string(cores) + " cores", [&](uint32_t word, Pic* out) {
      std::unique_ptr<ns_vpp::hvqCFaceBeautification> f(ns_vpp::hvqCFaceBeautification::Create(word));
      ASSERT_EQ(f->Process(&src->rec, &out->rec), 0u);
    }, target);
  }
}

}  // namespace
