// Colour regions of the block grid: 4-connected runs of blocks of close colour, 8-connected
// runs of busy blocks, their colour features and their neighbour lists.
#include <cstdlib>
#include <new>

#include "vpp/bgextract/background_extraction.h"
#include "vpp/bgextract/bg_region.h"

namespace ns_vpp {

namespace {

constexpr hvq::Result kBgrRegionAlloc = static_cast<hvq::Result>(0xf723ffee);

// The limit is exclusive and holds per channel: with limit 8 a difference of 7 passes, and a
// difference of 8 in one channel is enough to refuse.
inline bool BgrClose(const uint8_t* a, const uint8_t* b, int limit) {
  for (int k = 0; k < 3; ++k) {
    if (std::abs(int{a[k]} - int{b[k]}) >= limit) return false;
  }
  return true;
}

// Writing the region index here is what marks the block as taken. The fills test usRegion against
// 0xffff, so a block absorbed once fails that test afterwards and cannot be counted twice.
inline void BgrAbsorb(hvqBgRegion* r, hvqBgBlock* b) {
  b->usRegion = static_cast<uint16_t>(r->index);
  for (int k = 0; k < 3; ++k) r->sum[k] += b->u8MeanRgb[k];
  ++r->size;
}

// Relies on the inverted box that Reset() sets up (firsts at 0x4000, lasts at -1), so the first
// call sets all four bounds without a special case.
inline void BgrBox(hvqBgRegion* r, int row, int first, int last) {
  if (first < r->colFirst) r->colFirst = static_cast<int16_t>(first);
  if (last > r->colLast) r->colLast = static_cast<int16_t>(last);
  if (row < r->rowFirst) r->rowFirst = static_cast<int16_t>(row);
  if (row > r->rowLast) r->rowLast = static_cast<int16_t>(row);
}

}  // namespace

// m_regions owns its regions, so they are deleted before the list is emptied. Pointers kept
// elsewhere, such as neighbour lists, are dangling afterwards.
void hvqCBackgroundExtraction::ClearRegions() {
  for (int i = 0; i < m_regions.iCount; ++i) delete m_regions.pItems[i];
  m_regions.Clear();
}

void hvqCBackgroundExtraction::ClearFgClusters() {
  for (int i = 0; i < m_fgClusters.iCount; ++i) delete m_fgClusters.pItems[i];
  m_fgClusters.Clear();
}

// Scans the grid row by row and lets every block still at 0xffff seed a region, which is then
// filled completely before the scan moves on. Blocks must therefore arrive with usRegion at
// 0xffff. On an allocation failure count holds the regions classed so far, those already listed
// stay in m_regions, and m_usBgRegion is not updated.
hvq::Result hvqCBackgroundExtraction::BuildColorRegions(uint32_t* count) {
  ClearRegions();
  uint32_t best_size = 0, classed = 0;
  uint16_t best = 0xffff;
  const int cols = m_iBlkCols, rows = m_iBlkRows;
  hvqBgBlock* grid = m_pBlocks;
  const auto at = [&](int row, int col) { return &grid[row * cols + col]; };
  for (int seed_row = 0; seed_row < rows; ++seed_row) {
    for (int seed_col = 0; seed_col < cols; ++seed_col) {
      hvqBgBlock* s = at(seed_row, seed_col);
      if (s->usRegion != 0xffff) continue;
      hvqBgRegion* r = nullptr;
      // The nothrow new covers just the record itself. The constructor also reserves vector
      // storage, which can throw, so both kinds of failure are brought down to a null pointer.
      try {
        r = new (std::nothrow) hvqBgRegion;
      } catch (...) {
        r = nullptr;
      }
      // The region is not in the list yet, so a failed Reserve leaves it to be deleted here. The
      // capacity grows from 0 to 16, then to 48.
      if (r == nullptr || (m_regions.iCount == m_regions.iCapacity &&
                           !m_regions.Reserve(m_regions.iCapacity * 2 + 16, &m_alloc))) {
        delete r;
        *count = classed;
        return kBgrRegionAlloc;
      }
      // The index equals the position in m_regions; later lookups from a block's usRegion to its
      // region depend on this.
      r->index = static_cast<uint32_t>(m_regions.iCount);
      m_regions.pItems[m_regions.iCount++] = r;
      s->usRegion = static_cast<uint16_t>(r->index);
      r->bgLast = 0;
      r->size = 1;
      for (int k = 0; k < 3; ++k) r->sum[k] = s->u8MeanRgb[k];
      r->runs.push_back(BgRun(seed_row, seed_col, 1));
      BgrBox(r, seed_row, seed_col, seed_col);
      if (s->u8Busy) {
        // Busy fill, 8-connected, no colour test and no edge marks.
        r->cls = kBgClassExcluded;
        r->maxSpreadY = s->usSpreadY;
        r->maxSpreadC = s->usSpreadC;
        const auto take = [&](hvqBgBlock* b) {
          BgrAbsorb(r, b);
          if (b->usSpreadY > r->maxSpreadY) r->maxSpreadY = b->usSpreadY;
          if (b->usSpreadC > r->maxSpreadC) r->maxSpreadC = b->usSpreadC;
        };
        // The run vector is both the result and the work queue. It grows inside the loop, so it is
        // walked by index and the run is copied, because push_back may move the storage.
        for (size_t i = 0; i < r->runs.size(); ++i) {
          const uint32_t run = r->runs[i];
          const int row = BgRunRow(run);
          int first = BgRunCol(run), last = first + BgRunLen(run) - 1;
          while (first > 0 && at(row, first - 1)->u8Busy && at(row, first - 1)->usRegion == 0xffff) {
            take(at(row, --first));
          }
          while (last < cols - 1 && at(row, last + 1)->u8Busy && at(row, last + 1)->usRegion == 0xffff) {
            take(at(row, ++last));
          }
          r->runs[i] = BgRun(row, first, last - first + 1);
          BgrBox(r, row, first, last);
          for (int dir = 0; dir < 2; ++dir) {
            const int adj = dir == 0 ? row - 1 : row + 1;
            if (adj < 0 || adj >= rows) continue;
            // Looking one column past both ends gives the diagonal contacts: a run over columns
            // 5..7 examines columns 4..8 of the adjacent rows, clipped to the grid.
            const int from = first > 0 ? first - 1 : first, to = last < cols - 1 ? last + 1 : last;
            int open = -1;
            for (int c = from; c <= to; ++c) {
              hvqBgBlock* b = at(adj, c);
              // Must be evaluated before take(), which changes usRegion and would turn the answer
              // around.
              const bool ok = b->u8Busy && b->usRegion == 0xffff;
              if (ok) {
                take(b);
                if (open < 0) open = c;
              }
              // A new run closes at the first block that does not fit or at the last column. With
              // columns 4..8 and fitting blocks 5 and 6, it closes at c = 7 with end 6 and length
              // 2.
              if (open >= 0 && (!ok || c == to)) {
                const int end = ok ? c : c - 1;
                r->runs.push_back(BgRun(adj, open, end - open + 1));
                BgrBox(r, adj, open, end);
                open = -1;
              }
            }
          }
        }
        const uint32_t n = static_cast<uint32_t>(Divisor(r->size, "region size"));
        for (int k = 0; k < 3; ++k) r->mean[k] = static_cast<uint8_t>((r->sum[k] + n / 2) / n);
        // The spreads are maxima, so a single block above either bound keeps the whole region
        // excluded. A region within both goes back to undecided and receives colour features
        // below.
        if (r->maxSpreadY <= 84 && r->maxSpreadC <= 420) r->cls = kBgClassUndecided;
      } else {
        // Colour fill, 4-connected: close to the neighbour it grows from and to the seed.
        r->cls = kBgClassUndecided;
        for (int k = 0; k < 3; ++k) r->seed[k] = r->mean[k] = s->u8MeanRgb[k];
        // Two limits work together: 7 per channel to the adjacent block allows gradients, 15 to
        // the seed stops drift. In a chain 100, 107, 114, 121 the last value is close to 114 but
        // 21 away from the seed and is refused. Requiring equal iWasBg gives the whole region one
        // value, so bgLast can be read from the seed.
        const auto joins = [&](const hvqBgBlock* b, const hvqBgBlock* from) {
          return b->iWasBg == from->iWasBg && !b->u8Busy && b->usRegion == 0xffff &&
                 BgrClose(b->u8MeanRgb, from->u8MeanRgb, 8) && BgrClose(b->u8MeanRgb, r->seed, 16);
        };
        // A free block that merely fails the colour test gets no mark yet, since it may still join
        // by another path. If it ends up in another region, that region's fill meets this one and
        // marks both sides. Busy neighbours are marked at once, because the busy fill sets no
        // marks.
        const auto stops_with_mark = [&](const hvqBgBlock* b) {
          return b->u8Busy || (b->usRegion != 0xffff && b->usRegion != r->index);
        };
        for (size_t i = 0; i < r->runs.size(); ++i) {
          const uint32_t run = r->runs[i];
          const int row = BgRunRow(run);
          int first = BgRunCol(run), last = first + BgRunLen(run) - 1;
          while (first > 0) {
            hvqBgBlock* b = at(row, first - 1);
            hvqBgBlock* inner = at(row, first);
            if (joins(b, inner)) {
              BgrAbsorb(r, b);
              --first;
              continue;
            }
            if (stops_with_mark(b)) {
              // Edge bits are 1 left, 2 right, 4 above and 8 below, set in mirrored pairs so that
              // both regions can find the contact.
              inner->u8Edges |= 1;
              b->u8Edges |= 2;
            }
            break;
          }
          while (last < cols - 1) {
            hvqBgBlock* b = at(row, last + 1);
            hvqBgBlock* inner = at(row, last);
            if (joins(b, inner)) {
              BgrAbsorb(r, b);
              ++last;
              continue;
            }
            if (stops_with_mark(b)) {
              inner->u8Edges |= 2;
              b->u8Edges |= 1;
            }
            break;
          }
          r->runs[i] = BgRun(row, first, last - first + 1);
          BgrBox(r, row, first, last);
          for (int dir = 0; dir < 2; ++dir) {
            // Read again after the widening above, so the blocks just added also look up and down.
            const uint32_t cur = r->runs[i];
            const int crow = BgRunRow(cur), cfirst = BgRunCol(cur), clast = cfirst + BgRunLen(cur) - 1;
            const int adj = dir == 0 ? crow - 1 : crow + 1;
            if (adj < 0 || adj >= rows) continue;
            const uint8_t inner_flag = dir == 0 ? 4 : 8, outer_flag = dir == 0 ? 8 : 4;
            int open = -1;
            for (int c = cfirst; c <= clast; ++c) {
              hvqBgBlock* b = at(adj, c);
              hvqBgBlock* from = at(crow, c);
              const bool ok = joins(b, from);
              if (ok) {
                BgrAbsorb(r, b);
                if (open < 0) open = c;
              } else if (stops_with_mark(b)) {
                from->u8Edges |= inner_flag;
                b->u8Edges |= outer_flag;
              }
              if (open >= 0 && (!ok || c == clast)) {
                const int end = ok ? c : c - 1;
                r->runs.push_back(BgRun(adj, open, end - open + 1));
                BgrBox(r, adj, open, end);
                open = -1;
              }
            }
          }
        }
        const uint32_t n = static_cast<uint32_t>(Divisor(r->size, "region size"));
        for (int k = 0; k < 3; ++k) r->mean[k] = static_cast<uint8_t>((r->sum[k] + n / 2) / n);
        // The comparison is strict, so among equal sizes the earlier region wins. Busy regions do
        // not compete.
        if (r->size > best_size) {
          best_size = r->size;
          best = static_cast<uint16_t>(r->index);
        }
        r->bgLast = static_cast<uint32_t>(s->iWasBg);
      }
      if (r->cls == kBgClassUndecided) {
        const uint8_t* m = r->mean;
        // The tie rules differ on purpose of the indices: for a grey mean the maximum is channel 0
        // and the minimum channel 1, so the two indices are distinct for every mean.
        int mx = m[1] > m[0] ? 1 : 0;
        if (m[2] > m[mx]) mx = 2;
        int mn = m[1] <= m[0] ? 1 : 0;
        if (m[2] < m[mn]) mn = 2;
        r->maxCh = static_cast<uint8_t>(mx);
        r->minCh = static_cast<uint8_t>(mn);
        const int c0 = static_cast<int16_t>(2 * m[0] - m[1] - m[2]);
        const int c1 = static_cast<int16_t>(2 * m[1] - m[2] - m[0]);
        const int c2 = static_cast<int16_t>(2 * m[2] - m[0] - m[1]);
        // A mean of (0, 90, 0) gives terms -90, 180, -90 and table index 48600. The largest index
        // is 390150, for a mean such as (255, 0, 0). The factor 341 / 1024 is close to one third.
        r->chroma = static_cast<int16_t>((m_pSqrt16[c0 * c0 + c1 * c1 + c2 * c2] * 341 + 512) >> 10);
        r->hue = static_cast<int16_t>(HueOf(m[0], m[1], m[2]));
        r->bright = static_cast<int16_t>((m[0] + m[1] + m[2] + 1) / 3);
        // The tolerance falls as chroma rises: 9 at chroma 23, 6 at chroma 54, and 5 outside that
        // range.
        r->hueTol = static_cast<int16_t>((r->chroma < 23 || r->chroma > 54) ? 5 : ((54 - r->chroma) >> 3) + 6);
        r->relChroma = static_cast<int16_t>(r->hue == 360 ? 0 : RelativeChroma(m, mn, mx, r->hue));
        const uint32_t w = static_cast<uint32_t>(r->colLast - r->colFirst + 1);
        const uint32_t h = static_cast<uint32_t>(r->rowLast - r->rowFirst + 1);
        const uint32_t size = r->size;
        // Flags tiny, thin or sparse regions. In a 5 x 5 box, 10 blocks are flagged because w + h
        // reaches the size, while 12 blocks are not.
        r->shapeFlag = (size < 4 || h == 1 || size == h || (h == 2 && 3 * w > 2 * size) ||
                        (w == 2 && 3 * h > 2 * size) || (size > 4 && w + h >= size))
                           ? 1
                           : 0;
        ++classed;
      }
      for (int k = 0; k < 3; ++k) r->pure[k] = r->mean[k];
    }
  }
  m_usBgRegion = best;
  *count = classed;
  return 0;
}

// Turns the edge marks into neighbour lists, so BuildColorRegions must have run first.
// m_pRegionMark has to be zero on entry and is zero again on return. Excluded regions get no list
// of their own but can appear in the lists of others.
void hvqCBackgroundExtraction::BuildRegionNeighbours() {
  const int cols = m_iBlkCols;
  for (int i = 0; i < m_regions.iCount; ++i) {
    hvqBgRegion* r = m_regions.pItems[i];
    if (r->cls == kBgClassExcluded) continue;
    r->neighbours.clear();
    for (const uint32_t run : r->runs) {
      const int row = BgRunRow(run), first = BgRunCol(run), len = BgRunLen(run);
      for (int c = first; c < first + len; ++c) {
        const hvqBgBlock& b = m_pBlocks[row * cols + c];
        for (int side = 0; side < 4; ++side) {
          // Bit 1 << side is paired with pNbr[side], so the order of pNbr has to match the edge
          // bits set by the fill.
          if ((b.u8Edges & (1 << side)) == 0) continue;
          const uint16_t other = b.pNbr[side]->usRegion;
          // The range test also drops blocks still at 0xffff, and the mark keeps a long shared
          // border from adding the same neighbour repeatedly.
          if (other >= m_regions.iCount || other == r->index || m_pRegionMark[other] != 0) continue;
          r->neighbours.push_back(m_regions.pItems[other]);
          m_pRegionMark[other] = 1;
        }
      }
    }
    // Undoes just the marks that were set, which is cheaper than clearing the array. A mark left
    // behind would hide that neighbour from the next regions.
    for (hvqBgRegion* n : r->neighbours) m_pRegionMark[n->index] = 0;
  }
}

}  // namespace ns_vpp
