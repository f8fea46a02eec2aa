/*
 * Measures how far two pixel blocks differ and fills the table through which the encoder reaches
 * these measures. Plain C++ versions of SAD, of 4x4 and 8x8 Hadamard costs and of a block equality
 * test are built from small tiles. The hvqCDistortion constructor first installs them, then
 * overwrites slots with SIMD routines as the CPU flags allow, so the order of its steps decides
 * which routine wins. After construction a caller picks a slot by measure, alignment and block
 * shape.
 */
#include "codec/encoder/distortion.h"

#include <cstdlib>
#include <new>

#include "codec/encoder/x86/distortion_x86.h"
#include "codec/encoder/x86/intra_cost_x86.h"

namespace ns_avc {
namespace {

// Pixels are widened to int before subtracting, so a difference can be negative. The largest
// result is 16 x 255 = 4080.
inline int32_t Sad4x4At(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t sum = 0;
  for (int y = 0; y < 4; ++y, a += sa, b += sb)
    for (int x = 0; x < 4; ++x) sum += std::abs(int(a[x]) - int(b[x]));
  return sum;
}

// W and H must be multiples of 4. SAD simply adds up, so the tiling does not change the result:
// 16x8 is the sum of eight tiles, and 16x16 reaches at most 65280.
template <int W, int H>
int32_t SadWxH(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t sum = 0;
  for (int y = 0; y < H; y += 4)
    for (int x = 0; x < W; x += 4) sum += Sad4x4At(a + y * sa + x, sa, b + y * sb + x, sb);
  return sum;
}

// Costs of the four one-pixel neighbours of ref, in the order above, below, left, right; the
// centre itself is not measured. The block is read one pixel beyond each side, so the reference
// plane needs valid pixels there.
template <int W, int H>
void SadX4(const uint8_t* cur, int32_t sc, const uint8_t* ref, int32_t sr, int32_t out[4]) {
  out[0] = SadWxH<W, H>(cur, sc, ref - sr, sr);
  out[1] = SadWxH<W, H>(cur, sc, ref + sr, sr);
  out[2] = SadWxH<W, H>(cur, sc, ref - 1, sr);
  out[3] = SadWxH<W, H>(cur, sc, ref + 1, sr);
}

// Each 4x4 tile is transformed and halved on its own, so a larger block never sees a transform
// wider than 4.
template <int W, int H>
int32_t SatdWxH(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t sum = 0;
  for (int y = 0; y < H; y += 4)
    for (int x = 0; x < W; x += 4) sum += satd_4x4_c(a + y * sa + x, sa, b + y * sb + x, sb);
  return sum;
}

// Steps by 8 in both directions, so W and H must be multiples of 8. This is why shapes with a side
// of 4 have no routine of this kind.
template <int W, int H>
int32_t Sa8dWxH(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t sum = 0;
  for (int y = 0; y < H; y += 8)
    for (int x = 0; x < W; x += 8) sum += satd_h8_8x8_c(a + y * sa + x, sa, b + y * sb + x, sb);
  return sum;
}

// Stores a routine with another signature in the common slot type. Whoever reads such a slot must
// cast it back to the routine's real type before the call, since calling through the wrong type is
// undefined.
template <typename F>
hvqBlockMeasure AsSlot(F f) {
  return reinterpret_cast<hvqBlockMeasure>(reinterpret_cast<void (*)()>(f));
}

}  // namespace

int32_t sad_4x4_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sad4x4At(a, sa, b, sb); }
int32_t sad_8x4_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SadWxH<8, 4>(a, sa, b, sb); }
int32_t sad_4x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SadWxH<4, 8>(a, sa, b, sb); }
int32_t sad_8x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SadWxH<8, 8>(a, sa, b, sb); }
int32_t sad_16x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SadWxH<16, 8>(a, sa, b, sb); }
int32_t sad_8x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SadWxH<8, 16>(a, sa, b, sb); }
int32_t sad_16x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SadWxH<16, 16>(a, sa, b, sb); }

void sad_x4_8x8_c(const uint8_t* c, int32_t sc, const uint8_t* r, int32_t sr, int32_t out[4]) { SadX4<8, 8>(c, sc, r, sr, out); }
void sad_x4_8x16_c(const uint8_t* c, int32_t sc, const uint8_t* r, int32_t sr, int32_t out[4]) { SadX4<8, 16>(c, sc, r, sr, out); }
void sad_x4_16x8_c(const uint8_t* c, int32_t sc, const uint8_t* r, int32_t sr, int32_t out[4]) { SadX4<16, 8>(c, sc, r, sr, out); }
void sad_x4_16x16_c(const uint8_t* c, int32_t sc, const uint8_t* r, int32_t sr, int32_t out[4]) { SadX4<16, 16>(c, sc, r, sr, out); }

// Sum of absolute 4x4 Hadamard coefficients of the difference block, halved. A uniform difference
// of 1 gives a single coefficient of 16 and a cost of 8, while one pixel off by 10 spreads to
// sixteen coefficients of size 10 and costs 80.
int32_t satd_4x4_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int16_t d[4][4];
  for (int y = 0; y < 4; ++y, a += sa, b += sb)
    for (int x = 0; x < 4; ++x) d[y][x] = int16_t(a[x] - b[x]);
  int32_t t[4][4];
  for (int y = 0; y < 4; ++y) {
    // One row through two butterfly stages. The coefficients do not come out in frequency order,
    // which is harmless because only their magnitudes are summed.
    const int s01 = d[y][0] + d[y][1], d01 = d[y][0] - d[y][1];
    const int s23 = d[y][2] + d[y][3], d23 = d[y][2] - d[y][3];
    t[y][0] = s01 + s23;
    t[y][1] = s01 - s23;
    t[y][2] = d01 + d23;
    t[y][3] = d01 - d23;
  }
  int32_t sum = 0;
  // The same butterflies down each column, with the final stage folded into the absolute sum so
  // that no second array is needed.
  for (int x = 0; x < 4; ++x) {
    const int s01 = t[0][x] + t[1][x], d01 = t[0][x] - t[1][x];
    const int s23 = t[2][x] + t[3][x], d23 = t[2][x] - t[3][x];
    sum += std::abs(s01 + s23) + std::abs(s01 - s23) + std::abs(d01 + d23) + std::abs(d01 - d23);
  }
  // All sixteen coefficients have the same parity, so their sum is even and the halving is exact.
  return (sum + 1) >> 1;
}

int32_t satd_8x4_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<8, 4>(a, sa, b, sb); }
int32_t satd_4x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<4, 8>(a, sa, b, sb); }
int32_t satd_8x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<8, 8>(a, sa, b, sb); }
int32_t satd_16x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<16, 8>(a, sa, b, sb); }
int32_t satd_8x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<8, 16>(a, sa, b, sb); }
int32_t satd_16x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SatdWxH<16, 16>(a, sa, b, sb); }

// Works like satd_4x4_c, but with an 8x8 transform and a division by 4. A uniform difference of 1
// gives one coefficient of 64 and a cost of (64 + 2) >> 2 = 16.
int32_t satd_h8_8x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  // Rows: three butterfly stages on 16-bit differences; columns and sums in 32 bits.
  int32_t t[8][8];
  for (int y = 0; y < 8; ++y, a += sa, b += sb) {
    int16_t d[8];
    for (int x = 0; x < 8; ++x) d[x] = int16_t(a[x] - b[x]);
    int32_t s1[8], s2[8];
    // First stage: combines entries 4 apart, with sums in the lower half and differences in the
    // upper half.
    for (int i = 0; i < 4; ++i) {
      s1[i] = d[i] + d[i + 4];
      s1[i + 4] = d[i] - d[i + 4];
    }
    // Second stage: combines entries 2 apart within each half, so h selects the half.
    for (int h = 0; h < 8; h += 4)
      for (int i = 0; i < 2; ++i) {
        s2[h + i] = s1[h + i] + s1[h + i + 2];
        s2[h + i + 2] = s1[h + i] - s1[h + i + 2];
      }
    // Third stage: combines direct neighbours and leaves the finished row in t.
    for (int i = 0; i < 8; i += 2) {
      t[y][i] = s2[i] + s2[i + 1];
      t[y][i + 1] = s2[i] - s2[i + 1];
    }
  }
  int32_t sum = 0;
  // Repeats the three stages down each column. No coefficient can exceed 64 x 255 = 16320, so the
  // sum of all 64 stays far inside 32 bits.
  for (int x = 0; x < 8; ++x) {
    int32_t s1[8], s2[8];
    for (int i = 0; i < 4; ++i) {
      s1[i] = t[i][x] + t[i + 4][x];
      s1[i + 4] = t[i][x] - t[i + 4][x];
    }
    for (int h = 0; h < 8; h += 4)
      for (int i = 0; i < 2; ++i) {
        s2[h + i] = s1[h + i] + s1[h + i + 2];
        s2[h + i + 2] = s1[h + i] - s1[h + i + 2];
      }
    for (int i = 0; i < 8; i += 2) sum += std::abs(s2[i] + s2[i + 1]) + std::abs(s2[i] - s2[i + 1]);
  }
  // Rounded once for each 8x8 block, so the larger shapes add up values that are already rounded.
  return (sum + 2) >> 2;
}

int32_t satd_h8_16x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sa8dWxH<16, 8>(a, sa, b, sb); }
int32_t satd_h8_8x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sa8dWxH<8, 16>(a, sa, b, sb); }
int32_t satd_h8_16x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sa8dWxH<16, 16>(a, sa, b, sb); }

// Returns 1 when all 256 pixels match and 0 at the first difference. It is a yes or no answer, not
// a cost, although it shares the slot type of the measures.
int32_t equal_16x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  for (int y = 0; y < 16; ++y, a += sa, b += sb)
    for (int x = 0; x < 16; ++x)
      if (a[x] != b[x]) return 0;
  return 1;
}

// Installs the portable routines first, so a CPU word of 0 still gives working SAD, SATD and
// equality slots. The SIMD blocks below then overwrite single entries.
hvqCDistortion::hvqCDistortion(uint32_t cpu_flags) {
  // The position in these three arrays is the offset from a slot base, and the SIMD blocks add the
  // kPart constants to the same bases. Reordering one without the other would put a routine under
  // the wrong shape.
  static constexpr hvqBlockMeasure kSad[7] = {sad_16x16_c, sad_16x8_c, sad_8x16_c, sad_8x8_c,
                                              sad_4x4_c,   sad_8x4_c,  sad_4x8_c};
  static constexpr hvqBlockMeasure kSatd[7] = {satd_16x16_c, satd_16x8_c, satd_8x16_c, satd_8x8_c,
                                               satd_4x4_c,   satd_8x4_c,  satd_4x8_c};
  // The three shapes with a side of 4 cannot hold an 8x8 transform, so their slots are null and
  // must not be called.
  static constexpr hvqBlockMeasure kSa8d[7] = {satd_h8_16x16_c, satd_h8_16x8_c, satd_h8_8x16_c,
                                               satd_h8_8x8_c,   nullptr,        nullptr,
                                               nullptr};
  slots_[sad_aligned_16x16] = sad_16x16_c;
  for (int p = 0; p < 7; ++p) {
    // The C routines make no demand on alignment, so one function serves both the any and the
    // aligned-source slot.
    slots_[sad_any + p] = slots_[sad_aligned_src + p] = kSad[p];
    slots_[satd_any + p] = slots_[satd_aligned_src + p] = kSatd[p];
    slots_[satd_h8_any + p] = slots_[satd_h8_aligned_src + p] = kSa8d[p];
  }
  // These four slots hold SadX4 routines, which return nothing and write to an out array. Their
  // order is 16x16, 16x8, 8x16, 8x8, and the SSE2 block below has to keep it.
  slots_[sad_x4 + 0] = AsSlot(&sad_x4_16x16_c);
  slots_[sad_x4 + 1] = AsSlot(&sad_x4_16x8_c);
  slots_[sad_x4 + 2] = AsSlot(&sad_x4_8x16_c);
  slots_[sad_x4 + 3] = AsSlot(&sad_x4_8x8_c);
  slots_[equal_16x16_aligned_src] = equal_16x16_c;
  slots_[equal_16x16_aligned] = equal_16x16_c;
  // The optimised sets: SSE2 0x2, SSSE3 0x8, SSE4.1 0x10, AVX2 0x80, in that order, each over
  // what the earlier ones left. The intra mode-cost slots 50-59 exist only from SSE2 on.
#if HVQ_X86_KERNELS
  auto both = [this](int any, int aligned_src, hvqBlockMeasure f) { slots_[any] = slots_[aligned_src] = f; };
  // Only the 16-wide SADs have separate aligned-source versions; the other shapes share one
  // routine between both slots. 8x4 and 4x8 are not replaced here or at a later level, so they
  // stay with the C code.
  if (cpu_flags & 0x2) {
    slots_[sad_aligned_16x16] = sad_aligned_16x16_sse2;
    slots_[sad_any + int{kPart16x16}] = sad_16x16_sse2;
    slots_[sad_any + int{kPart16x8}] = sad_16x8_sse2;
    slots_[sad_aligned_src + int{kPart16x16}] = sad_aligned_src_16x16_sse2;
    slots_[sad_aligned_src + int{kPart16x8}] = sad_aligned_src_16x8_sse2;
    both(sad_any + int{kPart8x16}, sad_aligned_src + int{kPart8x16}, sad_8x16_sse2);
    both(sad_any + int{kPart8x8}, sad_aligned_src + int{kPart8x8}, sad_8x8_sse2);
    both(sad_any + int{kPart4x4}, sad_aligned_src + int{kPart4x4}, sad_4x4_sse2);
    both(satd_any + int{kPart16x16}, satd_aligned_src + int{kPart16x16}, satd_16x16_sse2);
    both(satd_any + int{kPart16x8}, satd_aligned_src + int{kPart16x8}, satd_16x8_sse2);
    both(satd_any + int{kPart8x16}, satd_aligned_src + int{kPart8x16}, satd_8x16_sse2);
    both(satd_any + int{kPart8x8}, satd_aligned_src + int{kPart8x8}, satd_8x8_sse2);
    both(satd_any + int{kPart4x4}, satd_aligned_src + int{kPart4x4}, satd_4x4_sse2);
    both(satd_h8_any + int{kPart16x16}, satd_h8_aligned_src + int{kPart16x16}, satd_h8_16x16_sse2);
    both(satd_h8_any + int{kPart16x8}, satd_h8_aligned_src + int{kPart16x8}, satd_h8_16x8_sse2);
    both(satd_h8_any + int{kPart8x16}, satd_h8_aligned_src + int{kPart8x16}, satd_h8_8x16_sse2);
    both(satd_h8_any + int{kPart8x8}, satd_h8_aligned_src + int{kPart8x8}, satd_h8_8x8_sse2);
    slots_[sad_x4 + 0] = AsSlot(&sad_x4_16x16_sse2);
    slots_[sad_x4 + 1] = AsSlot(&sad_x4_16x8_sse2);
    slots_[sad_x4 + 2] = AsSlot(&sad_x4_8x16_sse2);
    slots_[sad_x4 + 3] = AsSlot(&sad_x4_8x8_sse2);
    // These take the place of no C routine, so callers must test the slot for null before using
    // it.
    slots_[intra_best2_satd_4x4] = AsSlot(&intra_best2_satd_4x4_sse2);
    slots_[intra_best2_sad_4x4] = AsSlot(&intra_best2_sad_4x4_sse2);
    slots_[intra_best3_satd_4x4] = AsSlot(&intra_best3_satd_4x4_sse2);
    slots_[intra_best3_sad_4x4] = AsSlot(&intra_best3_sad_4x4_sse2);
    slots_[intra_best4_satd_4x4] = AsSlot(&intra_best4_satd_4x4_sse2);
    slots_[intra_best4_sad_4x4] = AsSlot(&intra_best4_sad_4x4_sse2);
    slots_[intra_best_satd_16x16] = AsSlot(&intra_best_satd_16x16_sse2);
    slots_[intra_best_sad_16x16] = AsSlot(&intra_best_sad_16x16_sse2);
    slots_[intra_best_satd_chroma] = AsSlot(&intra_best_satd_chroma_sse2);
    slots_[intra_best_sad_chroma] = AsSlot(&intra_best_sad_chroma_sse2);
    slots_[equal_16x16_aligned_src] = equal_16x16_aligned_src_sse2;
    slots_[equal_16x16_aligned] = equal_16x16_aligned_sse2;
  }
  // Replaces the 4x4-based SATD routines and two intra costs. The SAD, four-neighbour and
  // 8x8-transform slots keep what the earlier steps put there.
  if (cpu_flags & 0x8) {
    both(satd_any + int{kPart16x16}, satd_aligned_src + int{kPart16x16}, satd_16x16_ssse3);
    both(satd_any + int{kPart16x8}, satd_aligned_src + int{kPart16x8}, satd_16x8_ssse3);
    both(satd_any + int{kPart8x16}, satd_aligned_src + int{kPart8x16}, satd_8x16_ssse3);
    both(satd_any + int{kPart8x8}, satd_aligned_src + int{kPart8x8}, satd_8x8_ssse3);
    both(satd_any + int{kPart4x4}, satd_aligned_src + int{kPart4x4}, satd_4x4_ssse3);
    // The intra mode-cost slots are null without SSE2 whatever else the word says (no processor
    // reports a later level without it): later levels only replace a routine already there.
    if (slots_[intra_best_satd_16x16]) slots_[intra_best_satd_16x16] = AsSlot(&intra_best_satd_16x16_ssse3);
    if (slots_[intra_best_satd_chroma]) slots_[intra_best_satd_chroma] = AsSlot(&intra_best_satd_chroma_ssse3);
  }
  // Takes over the SATD and equality slots but leaves the intra costs alone, so those stay at the
  // SSSE3 or SSE2 version.
  if (cpu_flags & 0x10) {
    both(satd_any + int{kPart16x16}, satd_aligned_src + int{kPart16x16}, satd_16x16_sse41);
    both(satd_any + int{kPart16x8}, satd_aligned_src + int{kPart16x8}, satd_16x8_sse41);
    both(satd_any + int{kPart8x16}, satd_aligned_src + int{kPart8x16}, satd_8x16_sse41);
    both(satd_any + int{kPart8x8}, satd_aligned_src + int{kPart8x8}, satd_8x8_sse41);
    both(satd_any + int{kPart4x4}, satd_aligned_src + int{kPart4x4}, satd_4x4_sse41);
    slots_[equal_16x16_aligned_src] = equal_16x16_aligned_src_sse41;
    slots_[equal_16x16_aligned] = equal_16x16_aligned_sse41;
  }
  // Brings the 8x8-transform costs their first replacement since SSE2, while 4x4 SATD keeps its
  // earlier routine. With flags 0x9A the table ends up mixed: 16x16 SATD from AVX2, 4x4 SATD and
  // equality from SSE4.1, and SAD from SSE2.
  if ((cpu_flags & 0xFF) & 0x80) {
    both(satd_any + int{kPart16x16}, satd_aligned_src + int{kPart16x16}, satd_16x16_avx2);
    both(satd_any + int{kPart16x8}, satd_aligned_src + int{kPart16x8}, satd_16x8_avx2);
    both(satd_any + int{kPart8x16}, satd_aligned_src + int{kPart8x16}, satd_8x16_avx2);
    both(satd_any + int{kPart8x8}, satd_aligned_src + int{kPart8x8}, satd_8x8_avx2);
    both(satd_h8_any + int{kPart16x16}, satd_h8_aligned_src + int{kPart16x16}, satd_h8_16x16_avx2);
    both(satd_h8_any + int{kPart16x8}, satd_h8_aligned_src + int{kPart16x8}, satd_h8_16x8_avx2);
    both(satd_h8_any + int{kPart8x16}, satd_h8_aligned_src + int{kPart8x16}, satd_h8_8x16_avx2);
    both(satd_h8_any + int{kPart8x8}, satd_h8_aligned_src + int{kPart8x8}, satd_h8_8x8_avx2);
    if (slots_[intra_best_satd_16x16]) slots_[intra_best_satd_16x16] = AsSlot(&intra_best_satd_16x16_avx2);
    if (slots_[intra_best_satd_chroma]) slots_[intra_best_satd_chroma] = AsSlot(&intra_best_satd_chroma_avx2);
  }
#else
  (void)cpu_flags;
#endif
}

// Returns null when memory runs out. Otherwise the caller owns the object, whose table is already
// filled for the given flags.
hvqCDistortion* hvqCDistortion::Create(uint32_t cpu_flags) {
  return new (std::nothrow) hvqCDistortion(cpu_flags);
}

hvqCEncCollector* hvqCEncCollector::Create() { return new (std::nothrow) hvqCEncCollector(); }

}  // namespace ns_avc
