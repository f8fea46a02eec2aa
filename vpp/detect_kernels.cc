/*
 * Measures sample steps, line patterns, presence maps and block differences in portable code, and
 * builds the function tables that detectors use to reach these routines. A fill first writes the
 * portable routine into each slot, then overlays the sets that the flag word allows, so a slot
 * missing from a set keeps its earlier routine. The installed sets live in file-wide pointers that
 * the fills read, so a set installed after a fill does not reach the table already filled.
 */
#include "vpp/detect_kernels.h"

#include <cstddef>
#include <cstdlib>

#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "vpp/x86/detect_kernels_x86.h"
#endif

namespace ns_avc {

namespace {

// Only the pointers are stored, so an installed set must stay alive for as long as tables may
// still be filled from it.
const ContentDetectKernels* g_content_sse2 = nullptr;
const ContentDetectKernels* g_content_sse41 = nullptr;
const SceneChangeKernels* g_scene_sse2 = nullptr;
const SceneChangeKernels* g_scene_avx2 = nullptr;

// The sets built into this build (x86-64: the SSE2, SSE4.1 and AVX2 kernels), used while no
// other set is installed.
const ContentDetectKernels* BuiltinContent(uint32_t bit) {
#if HVQ_X86_KERNELS
  // The CPU is not tested here and any bit but 0x2 selects the SSE4.1 set, so the caller checks
  // the flag before using the result.
  return bit == 0x2 ? &ContentDetectSse2() : &ContentDetectSse41();
#else
  (void)bit;
  return nullptr;
#endif
}
const SceneChangeKernels* BuiltinScene(uint32_t bit) {
#if HVQ_X86_KERNELS
  return bit == 0x2 ? &SceneChangeSse2() : &SceneChangeAvx2();
#else
  (void)bit;
  return nullptr;
#endif
}

template <typename T>
void Take(T* slot, T set_entry) {
  if (set_entry != nullptr) *slot = set_entry;
}

void TakeContent(ContentDetectKernels* t, const ContentDetectKernels* s) {
  if (s == nullptr) return;
  Take(&t->colour_count, s->colour_count);
  Take(&t->smooth_line_16x16, s->smooth_line_16x16);
  Take(&t->flat_line_16x16, s->flat_line_16x16);
  Take(&t->edge_thresh_16x16, s->edge_thresh_16x16);
  Take(&t->edge_thresh_8x8, s->edge_thresh_8x8);
  Take(&t->edge_16x16, s->edge_16x16);
  Take(&t->edge_8x8, s->edge_8x8);
}

// One record pass; min_step 1 counts every non-zero step, 2 only steps of 2 or more.
template <int kMinStep>
void EdgeStats(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride, int n) {
  // The 16-bit sum and 8-bit count of the record are wide enough up to n = 16: 16 * 15 = 240 steps
  // of at most 255 add up to 61200. At n = 17 the 272 possible steps no longer fit the count.
  uint32_t hs = 0, hc = 0, hm = 0, vs = 0, vc = 0, vm = 0;
  for (int y = 0; y < n; ++y) {
    const uint8_t* row = src + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 1; x < n; ++x) {
      const uint32_t d = static_cast<uint32_t>(std::abs(row[x] - row[x - 1]));
      if (d >= kMinStep) {
        hs += d;
        ++hc;
      }
      // Taken outside the threshold test, so with kMinStep 2 a block whose steps are all 0 or 1
      // can give sum 0, count 0 and largest 1.
      if (d > hm) hm = d;
    }
    // Row 0 has no predecessor inside the block; skipping it keeps the samples above the block
    // from being read.
    if (y == 0) continue;
    const uint8_t* above = row - stride;
    for (int x = 0; x < n; ++x) {
      const uint32_t d = static_cast<uint32_t>(std::abs(row[x] - above[x]));
      if (d >= kMinStep) {
        vs += d;
        ++vc;
      }
      if (d > vm) vm = d;
    }
  }
  *h = EdgeRecord{static_cast<uint16_t>(hs), static_cast<uint8_t>(hc), static_cast<uint8_t>(hm)};
  *v = EdgeRecord{static_cast<uint16_t>(vs), static_cast<uint8_t>(vc), static_cast<uint8_t>(vm)};
}

// 1 when some row, else some column, has no step above kMaxStep.
template <int kMaxStep>
int LineTest(const uint8_t* src, int stride, int n) {
  // The limit applies to each step, not to the range of the line: with kMaxStep 1 a ramp 10, 11,
  // 12 and so on passes. x reaches n only when no step broke the scan.
  for (int y = 0; y < n; ++y) {
    const uint8_t* row = src + static_cast<ptrdiff_t>(y) * stride;
    int x = 1;
    while (x < n && std::abs(row[x] - row[x - 1]) <= kMaxStep) ++x;
    if (x == n) return 1;
  }
  for (int x = 0; x < n; ++x) {
    int y = 1;
    while (y < n && std::abs(src[static_cast<ptrdiff_t>(y) * stride + x] -
                             src[static_cast<ptrdiff_t>(y - 1) * stride + x]) <= kMaxStep) {
      ++y;
    }
    if (y == n) return 1;
  }
  return 0;
}

}  // namespace

void edge_stats_c(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride, int n) {
  EdgeStats<1>(h, v, src, stride, n);
}

void edge_stats_thresh_c(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride, int n) {
  EdgeStats<2>(h, v, src, stride, n);
}

int smooth_line_test_c(const uint8_t* src, int stride, int n) { return LineTest<1>(src, stride, n); }

int flat_line_test_c(const uint8_t* src, int stride, int n) { return LineTest<0>(src, stride, n); }

void colour_presence_count_c(uint32_t* counts, const uint8_t* m0, const uint8_t* m1, const uint8_t* m2,
                             const uint8_t* m3) {
  for (int i = 0; i < 256; ++i) {
    counts[0] += m0[i];
    counts[1] += m1[i];
    counts[2] += m2[i];
    counts[3] += m3[i];
    // An entry set in several maps counts once here: one set in maps 0 and 2 adds 1 to counts[0],
    // counts[2] and counts[4].
    counts[4] += (m0[i] | m1[i] | m2[i] | m3[i]) != 0 ? 1u : 0u;
  }
}

uint32_t block_sad_4x4_c(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride) {
  uint32_t s = 0;
  for (int y = 0; y < 4; ++y) {
    const uint8_t* ra = a + static_cast<ptrdiff_t>(y) * a_stride;
    const uint8_t* rb = b + static_cast<ptrdiff_t>(y) * b_stride;
    for (int x = 0; x < 4; ++x) s += static_cast<uint32_t>(std::abs(ra[x] - rb[x]));
  }
  return s;
}

int count_changed_blocks_8x8_c(int across, int down, const uint8_t* cur, int cur_stride, const uint8_t* ref,
                               int ref_stride, int threshold) {
  int changed = 0;
  for (int by = 0; by < down; ++by) {
    const uint8_t* c = cur + static_cast<ptrdiff_t>(by) * 8 * cur_stride;
    const uint8_t* r = ref + static_cast<ptrdiff_t>(by) * 8 * ref_stride;
    for (int bx = 0; bx < across; ++bx, c += 8, r += 8) {
      const ptrdiff_t c4 = static_cast<ptrdiff_t>(4) * cur_stride, r4 = static_cast<ptrdiff_t>(4) * ref_stride;
      const uint32_t sad = block_sad_4x4_c(c, cur_stride, r, ref_stride) +
                           block_sad_4x4_c(c + 4, cur_stride, r + 4, ref_stride) +
                           block_sad_4x4_c(c + c4, cur_stride, r + r4, ref_stride) +
                           block_sad_4x4_c(c + c4 + 4, cur_stride, r + r4 + 4, ref_stride);
      // A sum equal to the threshold is not a change. Widening to 64 bits keeps the comparison
      // signed; converted to unsigned, a threshold of -1 would become the largest value and no
      // block would count.
      if (static_cast<int64_t>(sad) > threshold) ++changed;
    }
  }
  return changed;
}

void InstallContentDetectKernels(const ContentDetectKernels* sse2, const ContentDetectKernels* sse41) {
  g_content_sse2 = sse2;
  g_content_sse41 = sse41;
}

void InstallSceneChangeKernels(const SceneChangeKernels* sse2, const SceneChangeKernels* avx2) {
  g_scene_sse2 = sse2;
  g_scene_avx2 = avx2;
}

void FillContentDetectKernels(uint32_t cpu_flags, ContentDetectKernels* t) {
  t->colour_count = colour_presence_count_c;
  t->smooth_line_16x16 = smooth_line_test_c;
  t->flat_line_16x16 = flat_line_test_c;
  t->edge_thresh_16x16 = edge_stats_thresh_c;
  t->edge_thresh_8x8 = edge_stats_thresh_c;
  t->edge_16x16 = edge_stats_c;
  t->edge_8x8 = edge_stats_c;
  if (cpu_flags & 0x2) TakeContent(t, g_content_sse2 != nullptr ? g_content_sse2 : BuiltinContent(0x2));
  if (cpu_flags & 0x10) TakeContent(t, g_content_sse41 != nullptr ? g_content_sse41 : BuiltinContent(0x10));
}

void FillSceneChangeKernels(uint32_t cpu_flags, SceneChangeKernels* t) {
  t->count_changed_8x8 = count_changed_blocks_8x8_c;
  const SceneChangeKernels* s2 = g_scene_sse2 != nullptr ? g_scene_sse2 : BuiltinScene(0x2);
  const SceneChangeKernels* a2 = g_scene_avx2 != nullptr ? g_scene_avx2 : BuiltinScene(0x80);
  // Each set is gated by its own bit alone: flags of 0x80 without 0x2 put the AVX2 entry directly
  // over the portable one.
  if ((cpu_flags & 0x2) && s2 != nullptr) Take(&t->count_changed_8x8, s2->count_changed_8x8);
  if ((cpu_flags & 0x80) && a2 != nullptr) Take(&t->count_changed_8x8, a2->count_changed_8x8);
}

}  // namespace ns_avc
