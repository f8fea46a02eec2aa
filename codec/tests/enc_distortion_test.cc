// The encoder's distortion table: every SAD, SATD, SA8D, four-neighbour and equality slot
// against a reference written here from the definitions (Hadamard transforms as matrix
// products), on seeded random and extreme blocks of every shape, and the documented values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "codec/encoder/distortion.h"
#include "codec/util/cpu.h"

namespace codec_test {
namespace enc_distortion_test_cases {
namespace {

using namespace ns_avc;

constexpr int kW[7] = {16, 16, 8, 8, 4, 8, 4};
constexpr int kH[7] = {16, 8, 16, 8, 4, 4, 8};
constexpr int kStrideA = 48, kStrideB = 40;

// Entry (i, j) of the Sylvester Hadamard matrix of any power-of-two size.
int Hadamard(int, int i, int j) { return __builtin_parity(i & j) ? -1 : 1; }

int RefSad(const uint8_t* a, const uint8_t* b, int w, int h) {
  int s = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s += std::abs(a[y * kStrideA + x] - b[y * kStrideB + x]);
  return s;
}

// Sum of |H D H^T| of an n x n difference block.
int RefHadamardSum(const uint8_t* a, const uint8_t* b, int n) {
  int t[8][8] = {};
  for (int i = 0; i < n; ++i)
    for (int x = 0; x < n; ++x)
      for (int k = 0; k < n; ++k)
        t[i][x] += Hadamard(n, i, k) * (a[k * kStrideA + x] - b[k * kStrideB + x]);
  int s = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      int c = 0;
      for (int k = 0; k < n; ++k) c += t[i][k] * Hadamard(n, j, k);
      s += std::abs(c);
    }
  return s;
}

int RefSatd(const uint8_t* a, const uint8_t* b, int w, int h, int n) {
  int s = 0;
  const int round = n == 4 ? 1 : 2, shift = n == 4 ? 1 : 2;
  for (int y = 0; y < h; y += n)
    for (int x = 0; x < w; x += n)
      s += (RefHadamardSum(a + y * kStrideA + x, b + y * kStrideB + x, n) + round) >> shift;
  return s;
}

struct Blocks {
  alignas(16) uint8_t a[kStrideA * 20];
  alignas(16) uint8_t b[kStrideB * 20];
  const uint8_t* A() const { return a + 2 * kStrideA; }
  const uint8_t* B() const { return b + 2 * kStrideB + 1; }  // room for the one-sample ring
};

void Fill(std::mt19937& rng, int variant, Blocks* k) {
  for (auto& v : k->a) v = variant == 0 ? 0 : variant == 1 ? 255 : variant == 2 ? rng() & 1 ? 255 : 0 : rng() & 255;
  for (auto& v : k->b) v = variant == 0 ? 255 : variant == 1 ? 0 : variant == 2 ? rng() & 1 ? 0 : 255 : rng() & 255;
  if (variant > 3 && variant % 2 == 0)  // near-equal blocks: small differences
    for (size_t i = 0; i < sizeof(k->b); ++i) k->b[i] = uint8_t(std::clamp(int(k->a[i % sizeof(k->a)]) + int(rng() % 7) - 3, 0, 255));
}

TEST(EncDistortion, EverySlotEqualsTheReference) {
  std::unique_ptr<hvqCDistortion> d(hvqCDistortion::Create(ns_util::CpuFlags()));
  ASSERT_NE(d, nullptr);
  std::mt19937 rng(69);
  Blocks k;
  for (int variant = 0; variant < 40; ++variant) {
    Fill(rng, variant, &k);
    for (int p = 0; p < 7; ++p) {
      SCOPED_TRACE(testing::Message() << "partition " << p << " variant " << variant);
      const int w = kW[p], h = kH[p];
      const int sad = RefSad(k.A(), k.B(), w, h);
      EXPECT_EQ(d->SadAny()[p](k.A(), kStrideA, k.B(), kStrideB), sad);
      EXPECT_EQ(d->Sad()[p](k.A(), kStrideA, k.B(), kStrideB), sad);
      const int satd = RefSatd(k.A(), k.B(), w, h, 4);
      EXPECT_EQ(d->SatdAny()[p](k.A(), kStrideA, k.B(), kStrideB), satd);
      EXPECT_EQ(d->Satd()[p](k.A(), kStrideA, k.B(), kStrideB), satd);
      if (p < 4) {
        const int sa8d = RefSatd(k.A(), k.B(), w, h, 8);
        EXPECT_EQ(d->SatdH8Any()[p](k.A(), kStrideA, k.B(), kStrideB), sa8d);
        EXPECT_EQ(d->SatdH8()[p](k.A(), kStrideA, k.B(), kStrideB), sa8d);
        int32_t out[4] = {-1, -1, -1, -1};
        d->SadX4(p)(k.A(), kStrideA, k.B(), kStrideB, out);
        EXPECT_EQ(out[0], RefSad(k.A(), k.B() - kStrideB, w, h));
        EXPECT_EQ(out[1], RefSad(k.A(), k.B() + kStrideB, w, h));
        EXPECT_EQ(out[2], RefSad(k.A(), k.B() - 1, w, h));
        EXPECT_EQ(out[3], RefSad(k.A(), k.B() + 1, w, h));
      } else {
        EXPECT_EQ(d->SatdH8Any()[p], nullptr);
        EXPECT_EQ(d->SatdH8()[p], nullptr);
      }
    }
    // Slot 0 takes two 16-byte aligned blocks (addresses and strides multiples of 16).
    int aligned_sad = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) aligned_sad += std::abs(k.a[y * kStrideA + x] - k.a[(y + 2) * kStrideA + x]);
    EXPECT_EQ(d->SadAligned16x16()(k.a, kStrideA, k.a + 2 * kStrideA, kStrideA), aligned_sad);
  }
}

TEST(EncDistortion, DocumentedValues) {
  std::unique_ptr<hvqCDistortion> d(hvqCDistortion::Create(0));
  ASSERT_NE(d, nullptr);
  alignas(16) uint8_t a[16 * 16], b[16 * 16];
  // Identical blocks: 0 everywhere, equal.
  std::memset(a, 77, sizeof(a));
  std::memcpy(b, a, sizeof(b));
  for (int p = 0; p < 7; ++p) {
    EXPECT_EQ(d->Sad()[p](a, 16, b, 16), 0);
    EXPECT_EQ(d->Satd()[p](a, 16, b, 16), 0);
  }
  EXPECT_EQ(d->Equal16x16Aligned()(a, 16, b, 16), 1);
  EXPECT_EQ(d->Equal16x16AlignedSrc()(a, 16, b, 16), 1);
  // A difference in the last byte only.
  b[255] = 78;
  EXPECT_EQ(d->Equal16x16Aligned()(a, 16, b, 16), 0);
  EXPECT_EQ(d->Equal16x16AlignedSrc()(a, 16, b, 16), 0);
  EXPECT_EQ(d->Sad()[kPart16x16](a, 16, b, 16), 1);
  // One +1 sample in a 4x4 block: SAD 1, SATD (16 + 1) / 2.
  std::memcpy(b, a, sizeof(b));
  b[16 + 2] = 78;
  EXPECT_EQ(d->Sad()[kPart4x4](a, 16, b, 16), 1);
  EXPECT_EQ(d->Satd()[kPart4x4](a, 16, b, 16), 8);
  // All 0 against all 255.
  std::memset(a, 0, sizeof(a));
  std::memset(b, 255, sizeof(b));
  EXPECT_EQ(d->Sad()[kPart16x16](a, 16, b, 16), 65280);
  EXPECT_EQ(d->Sad()[kPart4x4](a, 16, b, 16), 4080);
  EXPECT_EQ(d->Satd()[kPart16x16](a, 16, b, 16), 32640);
  EXPECT_EQ(d->SatdH8()[kPart16x16](a, 16, b, 16), 16320);
  EXPECT_EQ(d->Satd()[kPart4x4](a, 16, b, 16), 2040);
  // A 4x4 checkerboard of +255 / -255 puts everything into one coefficient.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      a[y * 16 + x] = (x + y) & 1 ? 255 : 0;
      b[y * 16 + x] = (x + y) & 1 ? 0 : 255;
    }
  EXPECT_EQ(d->Satd()[kPart4x4](a, 16, b, 16), 2040);
}

// SA8D rounds each 8x8 on its own: find an 8x8 difference whose coefficient sum leaves 2 after
// division by 4, then put two of them side by side.
TEST(EncDistortion, Sa8dRoundsPerEightByEight) {
  std::unique_ptr<hvqCDistortion> d(hvqCDistortion::Create(0));
  alignas(16) uint8_t a[16 * 8] = {}, b[16 * 8] = {};
  std::mt19937 rng(862);
  int sum = 0;
  for (int tries = 0; tries < 100000; ++tries) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) a[y * 16 + x] = uint8_t(rng() % 8);
    sum = [&] {  // coefficient sum of the difference against all 0
      int t[8][8] = {}, s = 0;
      for (int i = 0; i < 8; ++i)
        for (int x = 0; x < 8; ++x)
          for (int k = 0; k < 8; ++k) t[i][x] += Hadamard(8, i, k) * a[k * 16 + x];
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
          int c = 0;
          for (int k = 0; k < 8; ++k) c += t[i][k] * Hadamard(8, j, k);
          s += std::abs(c);
        }
      return s;
    }();
    if (sum % 4 == 2) break;
  }
  ASSERT_EQ(sum % 4, 2);
  for (int y = 0; y < 8; ++y) std::memcpy(a + y * 16 + 8, a + y * 16, 8);
  const int half = (sum + 2) >> 2;
  EXPECT_EQ(d->SatdH8()[kPart8x8](a, 16, b, 16), half);
  EXPECT_EQ(d->SatdH8()[kPart16x8](a, 16, b, 16), 2 * half);
  EXPECT_NE(d->SatdH8()[kPart16x8](a, 16, b, 16), (2 * sum + 2) >> 2);
}

TEST(EncDistortion, EmptySlotsAndRamp) {
  std::unique_ptr<hvqCDistortion> d(hvqCDistortion::Create(0));
  for (int s : {19, 20, 21, 40, 41, 42, 47, 48, 49}) EXPECT_EQ(d->SlotRoutine(s), nullptr) << s;
  for (int s = 50; s <= 59; ++s) {
    EXPECT_EQ(d->SlotRoutine(s), nullptr) << s;
    EXPECT_EQ(d->IntraModeCost(s), nullptr) << s;
  }
  for (int s : {0, 1, 7, 8, 14, 15, 18, 22, 28, 29, 35, 36, 39, 43, 46, 60, 61})
    EXPECT_NE(d->SlotRoutine(s), nullptr) << s;
  EXPECT_EQ(d->SadX4(4), nullptr);
  // Outputs in the order up, down, left, right: each neighbour sees its own marked line.
  alignas(16) uint8_t cur[16 * 16], ref[18 * 32];
  std::memset(cur, 100, sizeof(cur));
  std::memset(ref, 100, sizeof(ref));
  for (int x = 4; x < 20; ++x) ref[x] = 50, ref[17 * 32 + x] = 40;
  for (int y = 1; y < 17; ++y) ref[y * 32 + 3] = 0, ref[y * 32 + 20] = 10;
  int32_t out[4];
  d->SadX4(kPart16x16)(cur, 16, ref + 32 + 4, 32, out);
  EXPECT_EQ(out[0], 800);
  EXPECT_EQ(out[1], 960);
  EXPECT_EQ(out[2], 1600);
  EXPECT_EQ(out[3], 1440);
  // A horizontal ramp gives equal up and down results.
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 32; ++x) ref[y * 32 + x] = uint8_t(90 + x);
  d->SadX4(kPart8x8)(cur, 16, ref + 32 + 4, 32, out);
  EXPECT_EQ(out[0], out[1]);
  std::unique_ptr<hvqCEncCollector> c(hvqCEncCollector::Create());
  ASSERT_NE(c, nullptr);
  for (uint32_t w : c->words) EXPECT_EQ(w, 0u);
}

}  // namespace
}  // namespace enc_distortion_test_cases
}  // namespace codec_test
