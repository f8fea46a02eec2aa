/*
 * Quantises one plane of a text macroblock by describing it as flat or evenly sloping lines plus a
 * small palette for the remaining pixels, and writes the matching reconstruction. Create fills a
 * kernel table with the plain functions and replaces entries by what the processor supports.
 * QuantisePlane then drives the work: ChooseLines picks rows or columns, MergeColours and
 * AssignColours reduce the other colours, and the two Reconstruct methods write the output and the
 * record. The block size, strides, palette size and line ranges pass between these steps as
 * members, so an object handles one plane at a time. Luma must come before chroma, which reuses
 * its near-lossless choice.
 */
#include "codec/encoder/text_quant.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/util/cpu.h"
#include "codec/util/memory.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "codec/encoder/x86/text_quant_x86.h"
#endif

#define HVQ_SITE_BASE 0x5500

namespace ns_avc {

// No entry is above 127, so twice a step still fits in the 8 bits QuantisePlane keeps.
const uint8_t kTextLumaStep[52] = {0,  0,  0,  0,  0,  1,  1,  2,  3,  3,  4,  4,  5,
                                   5,  6,  7,  8,  9,  10, 11, 12, 14, 16, 18, 20, 22,
                                   24, 26, 28, 30, 32, 35, 38, 41, 44, 47, 50, 53, 56,
                                   60, 64, 69, 74, 79, 84, 90, 96, 102, 108, 114, 120, 127};
const uint8_t kTextChromaStep[52] = {0,  0,  0,  0,  0,  1,  1,  2,  3,  3,  4,  4,  5,
                                     5,  6,  7,  8,  9,  10, 11, 12, 12, 12, 13, 15, 16,
                                     18, 19, 21, 22, 24, 26, 28, 30, 33, 35, 37, 39, 42,
                                     45, 48, 51, 55, 59, 63, 67, 72, 76, 81, 85, 90, 96};

// ---------------------------------------------------------------- plain kernels

namespace {
// The weights skip 7 so that one table serves both sizes: index 7 holds 8 and index 15 holds 16,
// which gives the last pixel of an 8 or 16 pixel line the full slope after the shift by 3 or 4.
const uint8_t kText16Weight[16] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Measures max minus min of each row and column. Rows go to ranges[0..n) and the low 16 mask bits;
// columns go to ranges[n..2n) and start at bit 16 even when n is 8. The counts of exactly flat
// lines (rows in [0], columns in [1]) are added to, so the caller must zero them first.
uint32_t FlatLines(const uint8_t* pix, int stride, uint32_t threshold, uint16_t counts[2],
                   uint8_t* ranges, int n) {
  uint32_t masks = 0;
  for (int i = 0; i < n; ++i) {
    int mn = 255, mx = 0;
    for (int r = 0; r < n; ++r) {
      const int v = pix[r * stride + i];
      mn = std::min(mn, v);
      mx = std::max(mx, v);
    }
    ranges[n + i] = static_cast<uint8_t>(mx - mn);
    if (static_cast<uint32_t>(mx - mn) <= threshold) masks |= 1u << (16 + i);
    if (mx == mn) ++counts[1];
  }
  for (int i = 0; i < n; ++i) {
    int mn = 255, mx = 0;
    for (int k = 0; k < n; ++k) {
      const int v = pix[i * stride + k];
      mn = std::min(mn, v);
      mx = std::max(mx, v);
    }
    ranges[i] = static_cast<uint8_t>(mx - mn);
    if (static_cast<uint32_t>(mx - mn) <= threshold) masks |= 1u << i;
    if (mx == mn) ++counts[0];
  }
  return masks;
}

// Sums the ranges of rows (low half) and columns (high half), each capped at threshold + 1 so that
// one very busy line cannot outweigh the rest. With threshold 24 a range of 200 counts as 25, and
// 16 lines reach at most 400, well within 16 bits.
uint32_t RangeSums(const uint8_t* ranges, uint32_t threshold, int n) {
  uint32_t r = 0, c = 0;
  for (int i = 0; i < n; ++i) {
    r += std::min<uint32_t>(ranges[i], threshold + 1);
    c += std::min<uint32_t>(ranges[n + i], threshold + 1);
  }
  return c << 16 | r;
}

// Bit counts of all byte values, built at compile time.
struct ByteBits {
  uint8_t v[256];
  constexpr ByteBits() : v() {
    for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>((i & 1) + (i >> 1 & 1) + (i >> 2 & 1) + (i >> 3 & 1) +
                                                             (i >> 4 & 1) + (i >> 5 & 1) + (i >> 6 & 1) + (i >> 7 & 1));
  }
};
constexpr ByteBits kByteBits;
}  // namespace

uint32_t text_flat_lines_8x8_c(const uint8_t* pix, int stride, uint32_t threshold,
                               uint16_t counts[2], uint8_t ranges[16]) {
  return FlatLines(pix, stride, threshold, counts, ranges, 8);
}
uint32_t text_flat_lines_16x16_c(const uint8_t* pix, int stride, uint32_t threshold,
                                 uint16_t counts[2], uint8_t ranges[32]) {
  return FlatLines(pix, stride, threshold, counts, ranges, 16);
}
uint32_t text_range_sums_8x8_c(const uint8_t ranges[16], uint32_t threshold) {
  return RangeSums(ranges, threshold, 8);
}
uint32_t text_range_sums_16x16_c(const uint8_t ranges[32], uint32_t threshold) {
  return RangeSums(ranges, threshold, 16);
}
int popcount_16_c(uint32_t mask) { return kByteBits.v[(mask >> 8) & 0xFF] + kByteBits.v[mask & 0xFF]; }

// Halves the search range at each step, with r running one ahead of the answer until the last
// line. For 0x50 the low nibble is empty, so r becomes 5 and the mask 5; bit 0 is then set and the
// result is 4. An empty mask gives -1.
int8_t lowest_set_bit_16_c(uint32_t mask) {
  mask &= 0xFFFF;
  if (mask == 0) return -1;
  int r = 1;
  if ((mask & 0xFF) == 0) {
    r = 9;
    mask >>= 8;
  }
  if ((mask & 0xF) == 0) {
    r += 4;
    mask >>= 4;
  }
  if ((mask & 0x3) == 0) {
    r += 2;
    mask >>= 2;
  }
  return static_cast<int8_t>(r - static_cast<int>(mask & 1));
}

// ---------------------------------------------------------------- object

hvqCEncTextQuantRecon* hvqCEncTextQuantRecon::Create(uint32_t tag, uint32_t cpu_flags, hvq::Result* result) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  auto* q = new (std::nothrow) hvqCEncTextQuantRecon();
  if (q == nullptr) {
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  q->creationTag = tag;
  // The plain kernels fill every entry first, so an entry that no supported instruction set
  // replaces still works. Where two sets offer the same kernel, the later assignment wins.
  q->table = Kernels{text_flat_lines_8x8_c, text_flat_lines_16x16_c, text_range_sums_8x8_c,
                     text_range_sums_16x16_c, popcount_16_c, lowest_set_bit_16_c};
  // Then the sets of 0x2, 0x10, 0x100 and 0x10000, in that order.
#if HVQ_X86_KERNELS
  if (cpu_flags & ns_util::kCpuSse2) {
    q->table.LineRanges8 = text_flat_lines_8x8_sse2;
    q->table.LineRanges16 = text_flat_lines_16x16_sse2;
    q->table.RangeSums8 = text_range_sums_8x8_sse2;
    q->table.RangeSums16 = text_range_sums_16x16_sse2;
  }
  if (cpu_flags & ns_util::kCpuSse41) {
    q->table.LineRanges8 = text_flat_lines_8x8_sse41;
    q->table.LineRanges16 = text_flat_lines_16x16_sse41;
  }
  if (cpu_flags & ns_util::kCpuPopcnt) q->table.CountBits16 = popcount_16_popcnt;
  if (cpu_flags & ns_util::kCpuBase) q->table.LowestBit16 = lowest_set_bit_16_x86;
#else
  (void)cpu_flags;
#endif
  q->ranges = static_cast<uint8_t*>(ns_util::AlignedCalloc(128, tag, HVQ_SITE_BASE + __LINE__));
  if (q->ranges == nullptr) {
    delete q;
    *result = HVQ_FAIL(hvq::kBufferAlloc);
    return nullptr;
  }
  for (TextMbRecord& m : q->records) {
    for (TextPlaneRecord& p : m.plane) {
      std::memset(&p, 0, sizeof(p));
      // 255 marks an entry as not assigned.
      std::memset(p.paletteMap, 255, sizeof(p.paletteMap));
      std::memset(p.lineColourOrder, 255, sizeof(p.lineColourOrder));
      // Mode 0 codes rows, 1 codes columns, and 2 means that no line was found in either
      // direction.
      p.lineMode = 2;
    }
  }
  *result = 0;
  return q;
}

hvqCEncTextQuantRecon::~hvqCEncTextQuantRecon() { ns_util::AlignedFree(ranges); }

// ---------------------------------------------------------------- one plane

hvq::Result hvqCEncTextQuantRecon::QuantisePlane(uint8_t* out, const uint8_t* src,
                                                 TextPlaneRecord* r, int plane, int step) {
  // 1. Tolerance.
  int c = step & 0xFF;
  int t = (2 * c) & 0xFF;
  if (plane == 0) {
    const int level = r->detectedLevel(), klass = r->detectedClass(), count = r->detectedCount();
    // The tolerance must stay below the detected level, and the step follows it: step 20 with
    // level 30 gives t = 40, which becomes t = 29 and c = 14.
    if (t >= level) {
      t = (level - 1) & 0xFF;
      c = t / 2;
    }
    // Few colours at a moderate level, or a class above 1, call for near-lossless coding: up to 4
    // colours with a level up to 80, or up to 8 with a level up to 64. The flag stays in the
    // object for the chroma planes.
    nearLossless = klass > 1 || (count <= 8 && level <= (count <= 4 ? 80 : 64)) ? 1 : 0;
    if (nearLossless) {
      c = 1;
      t = 2;
    }
  } else if (nearLossless) {
    // Chroma ignores its own step when the luma plane was near-lossless.
    c = 8;
    t = 16;
  }
  log2Size = plane == 0 ? 4 : 3;
  blockSize = plane == 0 ? 16 : 8;
  planeSourceStride = plane == 0 ? sourceStride : sourceStride / 2;
  planeOutputStride = plane == 0 ? outputStride : outputStride / 2;
  const int n = blockSize;
  // Lines are first tested with a tolerance of at most 24; a larger t gets its second chance after
  // the colours are merged.
  const int limit = std::min(t, 24);
  lastStep = c;
  lastTolerance = t;

  // 2. Rows or columns and their uniform lines.
  ChooseLines(src, r, limit);

  // 3. The palette of the other lines.
  r->paletteCount = 0;
  uint8_t map[256];
  // Starts as the identity, so a colour that no cluster takes is kept exactly.
  for (int v = 0; v < 256; ++v) map[v] = static_cast<uint8_t>(v);
  if (r->uniformCount < n) {
    // Swapping the two steps lets the same loops walk rows or columns; mode 2 is walked by rows.
    const int line_step = r->lineMode == 1 ? 1 : planeSourceStride;
    const int pixel_step = r->lineMode == 1 ? planeSourceStride : 1;
    uint16_t hist[256] = {};
    uint8_t colours[256];
    int distinct = 0;
    for (int i = 0; i < n; ++i) {
      // Uniform lines are coded on their own, so their pixels must not claim palette entries.
      if (r->uniformMask >> i & 1) continue;
      for (int j = 0; j < n; ++j) {
        const uint8_t v = src[i * line_step + j * pixel_step];
        if (hist[v]++ == 0) colours[distinct++] = v;
      }
    }
    // One or two colours need no merging and stay exact. At least one line is left here, so
    // distinct is at least 1 and the last index is valid.
    if (distinct <= 2) {
      r->paletteCount = distinct;
      r->mapColour0 = colours[0];
      r->mapColour1 = colours[distinct - 1];
    } else {
      uint8_t palette[256];
      int count = MergeColours(hist, colours, distinct, c, palette);
      uint16_t rep_count[256] = {};
      uint8_t owner[256];
      AssignColours(hist, palette, count, c, map, rep_count, owner);
      if (t > 24) {
        // 16 lies above any line index, so the first line found replaces it.
        int first = r->lineMode == 2 ? 16 : r->firstUniform;
        bool added = false;
        for (int i = 0; i < n; ++i) {
          if (r->uniformMask >> i & 1) continue;
          const uint8_t m0 = map[src[i * line_step]];
          bool same = true;
          // After merging, a line whose pixels all map to one colour can be coded as uniform, even
          // if its range was over the limit.
          for (int j = 1; j < n && same; ++j) same = map[src[i * line_step + j * pixel_step]] == m0;
          if (!same) continue;
          r->uniformMask = static_cast<uint16_t>(r->uniformMask | 1u << i);
          ++r->uniformCount;
          first = std::min(first, i);
          added = true;
          // The scan of a mode 2 block went by rows, so finding one turns it into a row block.
          if (r->lineMode == 2) r->lineMode = 0;
          const uint8_t o = owner[src[i * line_step]];
          // The line's pixels no longer use the palette. A colour whose count falls to 0 is
          // dropped below, which keeps the palette to colours still in use.
          if (o != 255) rep_count[o] = static_cast<uint16_t>(rep_count[o] - n);
        }
        if (added) r->firstUniform = static_cast<uint8_t>(first);
        int kept = 0;
        for (int k = 0; k < count; ++k) {
          if (rep_count[k] != 0) palette[kept++] = palette[k];
        }
        count = kept;
      }
      r->paletteCount = count;
      r->mapColour0 = palette[0];
      r->mapColour1 = count > 1 ? palette[1] : palette[0];
      if (count == 2) {
        // A two-colour map codes every other pixel as one of the two: colours left outside
        // both clusters take the nearer one, so the reconstruction is what the map says.
        for (int v = 0; v < 256; ++v) {
          // With palette 20 and 200, a stray 90 is 70 and 110 away and becomes 20; a tie takes the
          // first colour.
          if (map[v] != palette[0] && map[v] != palette[1]) {
            map[v] = std::abs(v - palette[0]) <= std::abs(v - palette[1]) ? palette[0] : palette[1];
          }
        }
      }
    }
  }
  // 4. The palette size decides the reconstruction of the other lines.
  paletteSize = r->paletteCount;
  // 5. and 6.
  if (r->uniformMask != 0) ReconstructUniformLines(out, src, r);
  else {
    // Clears what ReconstructUniformLines would have set, so nothing remains from an earlier
    // block.
    r->lineColourCount = 0;
    std::memset(r->lineColourOrder, 255, sizeof(r->lineColourOrder));
    r->singleParamFlag = r->extendNeighbourFlag = r->sharedColourFlag = 0;
  }
  // Must follow the uniform lines: a mapped pixel may copy from the line before it, which has to
  // be reconstructed by then.
  if (r->uniformCount < n) ReconstructMappedLines(out, src, r, map);
  return 0;
}

void hvqCEncTextQuantRecon::ChooseLines(const uint8_t* src, TextPlaneRecord* r, int limit) {
  const int n = blockSize;
  uint16_t counts[2] = {0, 0};
  const uint32_t masks = (log2Size == 3 ? table.LineRanges8 : table.LineRanges16)(
      src, planeSourceStride, static_cast<uint32_t>(limit), counts, ranges);
  const uint32_t rows = masks & 0xFFFF, cols = masks >> 16;
  if (rows == 0 && cols == 0) {
    r->lineMode = 2;
    r->uniformCount = 0;
    r->uniformMask = 0;
    r->firstUniform = 0;
    return;
  }
  int mode;
  // The direction with more exactly flat lines wins, and rows win outright if all of them are
  // flat. On equal counts the smaller capped range sum decides, with rows preferred on a tie.
  if (counts[0] == n || counts[0] > counts[1]) {
    mode = 0;
  } else if (counts[1] > counts[0]) {
    mode = 1;
  } else {
    const uint32_t sums = (log2Size == 3 ? table.RangeSums8 : table.RangeSums16)(
        ranges, static_cast<uint32_t>(limit));
    mode = (sums >> 16) < (sums & 0xFFFF) ? 1 : 0;
  }
  // A direction without a line within the tolerance cannot be coded by lines.
  if (mode == 0 && rows == 0) mode = 1;
  if (mode == 1 && cols == 0) mode = 0;
  // At least one direction had a line, so the mask is not zero here and LowestBit16 returns a real
  // index.
  const uint32_t mask = mode == 0 ? rows : cols;
  r->lineMode = static_cast<uint8_t>(mode);
  r->uniformMask = static_cast<uint16_t>(mask);
  r->uniformCount = static_cast<uint8_t>(table.CountBits16(mask));
  r->firstUniform = static_cast<uint8_t>(table.LowestBit16(mask));
}

// Greedy clustering: the most frequent colour not yet absorbed seeds a cluster and takes in close
// colours after it in the order. Returns the number of clusters, with their colours in palette in
// the order of their seeds.
int hvqCEncTextQuantRecon::MergeColours(const uint16_t* hist, const uint8_t* colours, int count,
                                        int c, uint8_t* palette) {
  // Largest count first; equal counts by ascending colour.
  uint8_t order[256];
  std::memcpy(order, colours, static_cast<size_t>(count));
  std::sort(order, order + count, [hist](uint8_t a, uint8_t b) {
    return hist[a] != hist[b] ? hist[a] > hist[b] : a < b;
  });
  bool absorbed[256] = {};
  const int two_c = (2 * c) & 0xFF;
  int clusters = 0;
  for (int s = 0; s < count; ++s) {
    if (absorbed[s]) continue;
    absorbed[s] = true;
    const int seed_count = hist[order[s]];
    int r = order[s];
    bool pending = false;
    int pq = 0;
    auto apply = [&] {
      // Moves the cluster colour halfway to the last equal-count colour absorbed. Until then r
      // stays at the seed, so distances within the run are all measured from there.
      if (pending) r = (r + pq) / 2;
      pending = false;
    };
    int j = s + 1;
    while (j < count) {
      if (absorbed[j]) {
        ++j;
        continue;
      }
      const int q = order[j], cnt = hist[q];
      if (cnt == seed_count) {
        const int d = q - r;
        // Colours as frequent as the seed may lie up to 2c above it, because the centre then moves
        // between them. The product bounds the total error of the move: with c = 8, seed 100 and 5
        // pixels each, 110 gives 10 * 5 = 50 and is absorbed, and r becomes 105.
        if (d >= 0 && d <= two_c && d * cnt < 192) {
          absorbed[j] = true;
          pending = true;
          pq = q;
          ++j;
        } else {
          apply();
          ++j;
          while (j < count && (absorbed[j] || hist[order[j]] == cnt)) ++j;
        }
      } else {
        apply();
        const int d = std::abs(q - r);
        // Rarer colours are measured from the settled centre, in both directions and only up to c.
        // A colour 7 away with 30 pixels gives 210 and stays out.
        if (d <= c && d * cnt < 192) absorbed[j] = true;
        ++j;
      }
    }
    apply();
    palette[clusters++] = static_cast<uint8_t>(r);
  }
  return clusters;
}

// Gives each colour in use to the nearest palette entry within c and counts the pixels per entry.
// The caller supplies an identity map and zeroed counts; owner 255 means no entry was close
// enough.
void hvqCEncTextQuantRecon::AssignColours(const uint16_t* hist, const uint8_t* palette, int count,
                                          int c, uint8_t* map, uint16_t* rep_count,
                                          uint8_t* owner) {
  std::memset(owner, 255, 256);
  for (int k = 0; k < count; ++k) {
    const int r = palette[k];
    for (int v = std::max(r - c, 0); v <= std::min(r + c, 255); ++v) {
      if (hist[v] == 0) continue;
      const int o = owner[v];
      // A tie stays with the earlier entry. With c = 8 and palette 100 and 112, colour 106 stays
      // with 100, while 107 moves to 112 and takes its pixel count along.
      if (o != 255 && std::abs(v - palette[o]) <= std::abs(v - r)) continue;
      if (o != 255) rep_count[o] = static_cast<uint16_t>(rep_count[o] - hist[v]);
      owner[v] = static_cast<uint8_t>(k);
      map[v] = static_cast<uint8_t>(r);
      rep_count[k] = static_cast<uint16_t>(rep_count[k] + hist[v]);
    }
  }
}

void hvqCEncTextQuantRecon::ReconstructUniformLines(uint8_t* out, const uint8_t* src,
                                                    TextPlaneRecord* r) {
  const int n = blockSize, k = log2Size;
  r->lineColourCount = 0;
  std::memset(r->lineColourOrder, 255, sizeof(r->lineColourOrder));
  r->singleParamFlag = r->extendNeighbourFlag = r->sharedColourFlag = 0;
  const bool rows = r->lineMode != 1;
  const int sline = rows ? planeSourceStride : 1, spix = rows ? 1 : planeSourceStride;
  const int oline = rows ? planeOutputStride : 1, opix = rows ? 1 : planeOutputStride;
  // The neighbour pixels just before each line: the left column for rows, the top row for columns.
  const uint8_t* nb = rows ? r->leftNeighbour : r->topNeighbour;
  const int nstep = rows ? planeOutputStride : 1;
  bool any_gradient = false, all_zero = true;
  int previous = 0;
  for (int i = r->firstUniform; i < n; ++i) {
    if (!(r->uniformMask >> i & 1)) continue;
    const uint8_t* s = src + i * sline;
    int sum = 0;
    for (int j = 0; j < n; ++j) sum += s[j * spix];
    // The rounded mean, used unless a slope fits better.
    int t = (sum + n / 2) >> k;
    int slope = 0;
    const int first = s[0], last = s[(n - 1) * spix];
    uint8_t grad[16];
    if (first != last) {
      const int sl = last - first;
      int dir = 0;
      bool monotonic = true;
      for (int j = 1; j < n && monotonic; ++j) {
        const int d = s[j * spix] - s[(j - 1) * spix];
        if (d == 0) continue;
        const int sg = d > 0 ? 1 : -1;
        if (dir == 0) dir = sg;
        else if (sg != dir) monotonic = false;
      }
      // A slope is considered only if the line never changes direction, and kept only if its total
      // absolute error is smaller than that of the flat mean.
      if (monotonic) {
        int64_t gcost = 0, fcost = 0;
        for (int j = 0; j < n; ++j) {
          // From 10 to 26 over 8 pixels the slope is 16: pixel 3 gives 10 + ((3 * 16 + 4) >> 3) =
          // 16, and pixel 7 reaches 26 exactly.
          grad[j] = static_cast<uint8_t>((first + ((kText16Weight[j] * sl + (1 << (k - 1))) >> k)) & 0xFF);
          gcost += std::abs(s[j * spix] - grad[j]);
          fcost += std::abs(s[j * spix] - t);
        }
        if (gcost < fcost) {
          // For a sloping line the recorded colour is its first pixel, not the mean.
          t = first;
          slope = sl;
        }
      }
    }
    uint8_t* o = out + i * oline;
    for (int j = 0; j < n; ++j) o[j * opix] = slope != 0 ? grad[j] : static_cast<uint8_t>(t);
    if (slope != 0) any_gradient = true;
    r->lineColour[i] = static_cast<uint8_t>(t);
    r->lineSlope[i] = static_cast<int16_t>(slope);
    // Without a neighbour each line is predicted from the uniform line before it, starting at 0,
    // so colours 40, 40, 52 give differences 40, 0, 12.
    const int pred = nb ? nb[i * nstep] : previous;
    r->lineColourDelta[i] = static_cast<int16_t>(t - pred);
    if (t != pred) all_zero = false;
    // Numbers the colours by first appearance: 40, 52, 40 gives 40 the number 0 and 52 the number
    // 1, with a count of 2.
    if (r->lineColourOrder[t] == 255) r->lineColourOrder[t] = r->lineColourCount++;
    previous = t;
  }
  // The flags build on each other. Several lines without a slope set the first; if every line also
  // equals its prediction, the second; if they instead share one colour, the third. Two lines of
  // 40 without a neighbour set the first and third, since the first line differs from its
  // prediction of 0.
  r->singleParamFlag = r->uniformCount > 1 && !any_gradient ? 1 : 0;
  r->extendNeighbourFlag = r->singleParamFlag && all_zero ? 1 : 0;
  r->sharedColourFlag = r->lineColourCount == 1 && r->singleParamFlag && !r->extendNeighbourFlag ? 1 : 0;
}

void hvqCEncTextQuantRecon::ReconstructMappedLines(uint8_t* out, const uint8_t* src,
                                                   TextPlaneRecord* r, const uint8_t* map) {
  const int n = blockSize;
  const bool rows = r->lineMode != 1;
  const int sline = rows ? planeSourceStride : 1, spix = rows ? 1 : planeSourceStride;
  const int oline = rows ? planeOutputStride : 1, opix = rows ? 1 : planeOutputStride;
  // Copying from neighbours is limited to palettes above two colours, because a two-colour map
  // must describe its pixels completely.
  const bool choose = r->leftNeighbour != nullptr && r->topNeighbour != nullptr && paletteSize > 2;
  for (int i = 0; i < n; ++i) {
    if (r->uniformMask >> i & 1) continue;
    const uint8_t* s = src + i * sline;
    uint8_t* o = out + i * oline;
    for (int j = 0; j < n; ++j) {
      const int v = s[j * spix];
      int best = map[v];
      if (choose) {
        // Both neighbours are reconstructed text macroblocks, so the pixels before the block's
        // first line and first pixel are there to be read.
        const int above = o[j * opix - oline], left = o[j * opix - opix];
        // Only a strictly closer neighbour replaces the mapped colour. For v = 100 mapped to 104,
        // an above of 101 wins, and a left of 99 is no closer, so 101 stays.
        if (std::abs(above - v) < std::abs(best - v)) best = above;
        if (std::abs(left - v) < std::abs(best - v)) best = left;
      }
      o[j * opix] = static_cast<uint8_t>(best);
    }
  }
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
