/*
 * Keeps one record per macroblock in parallel planes and derives from the neighbours' records what
 * the current macroblock needs: availability masks, predicted intra modes, predicted vectors and
 * cost estimates. Results go into the shared macroblock context or into caches inside the access
 * object, and later steps read them from there, so order matters. The current macroblock's slice
 * id must be stored before the availability mask is derived; the intra masks, the reference cache
 * and the skip flags build on that mask. Vector prediction then reads the cache together with the
 * vectors already stored in the plane, and the encoder predictors at the end reuse the same cache.
 */
#include "codec/avc/mb_info.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <new>

#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0xB000

namespace ns_avc {

// Vectors are stored in raster order but intra modes in block-index order, so this table links the
// two. The block at column 2, row 1 has index kBlkIdx[1][2] = 6, and kBlkX[6] = 2, kBlkY[6] = 1
// lead back.
const uint8_t kBlkIdx[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};
const uint8_t kBlkX[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
const uint8_t kBlkY[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};

namespace {

// T is deduced from the plane pointer, array types included: for intra_modes it is uint8_t[16], so
// count entries take count * 16 bytes. The product is formed in 64 bits, so a large count cannot
// overflow an int.
template <typename T>
bool Take(T*& p, int count) {
  p = static_cast<T*>(ns_util::AlignedCalloc(int64_t{count} * static_cast<int64_t>(sizeof(T)), 0, 0));
  return p != nullptr;
}

}  // namespace

// Releases earlier planes first, so it can be called again for a new picture size. The chain stops
// at the first plane that fails; the ones after it are still null from Free, so the failure path
// can release everything the same way. count_ stays 0 unless all planes were obtained.
hvq::Result hvqMbInfoPlanes::Allocate(int count, bool with_cost) {
  Free();
  if (count <= 0) return HVQ_FAIL(hvq::kSize);
  bool ok = Take(slice_id, count) && Take(mb_type, count) && Take(intra_modes, count) &&
            Take(qp, count) && Take(qp_chroma, count) && Take(mv, count) &&
            Take(ref_idx, count) && Take(nz_count, count) && Take(cbp, count) &&
            Take(cbf, count) && Take(mvd, count) && Take(chroma_mode, count);
  // Without with_cost the cost plane stays null, which the cursor and PredictNeighbourCost check
  // for.
  if (ok && with_cost) ok = Take(cost, count);
  if (!ok) {
    Free();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  count_ = count;
  return 0;
}

void hvqMbInfoPlanes::Free() {
  ns_util::AlignedFree(slice_id);
  ns_util::AlignedFree(mb_type);
  ns_util::AlignedFree(intra_modes);
  ns_util::AlignedFree(qp);
  ns_util::AlignedFree(qp_chroma);
  ns_util::AlignedFree(mv);
  ns_util::AlignedFree(ref_idx);
  ns_util::AlignedFree(nz_count);
  ns_util::AlignedFree(cost);
  ns_util::AlignedFree(cbp);
  ns_util::AlignedFree(cbf);
  ns_util::AlignedFree(mvd);
  ns_util::AlignedFree(chroma_mode);
  // Nulled so that a later Allocate or the destructor does not release the same memory again.
  slice_id = nullptr;
  mb_type = nullptr;
  intra_modes = nullptr;
  qp = qp_chroma = nullptr;
  mv = nullptr;
  ref_idx = nullptr;
  nz_count = nullptr;
  cost = cbp = cbf = nullptr;
  mvd = nullptr;
  chroma_mode = nullptr;
  count_ = 0;
}

// A cleared entry equals no nonzero slice id, so UpdateNeighbourAvail treats that macroblock as
// missing until its id is written. Before Allocate there is no plane and nothing happens.
void hvqMbInfoPlanes::ClearSliceIds() {
  if (slice_id) std::memset(slice_id, 0, sizeof(int32_t) * static_cast<size_t>(count_));
}

// The caller owns the returned object. It keeps both pointers, so the context and the holder must
// outlive it; the holder is read again on each access, so a cursor swapped there takes effect at
// once.
hvqCMbAccess* hvqCMbAccess::Create(hvq::Result* result, hvqMbContext* context,
                                   hvqMbInfoCursor** cursor_holder) {
  auto* a = new (std::nothrow) hvqCMbAccess(context, cursor_holder);
  if (result) *result = a ? 0 : 0xFFA0FFEEu;
  return a;
}

// A neighbour counts as available when it lies inside the picture and carries the current
// macroblock's slice id. The position tests come before the plane reads, which would otherwise
// leave the plane or land in another row.
void hvqCMbAccess::UpdateNeighbourAvail() {
  const hvqMbInfoCursor& c = cur();
  const int w = context_->mb_width;
  const int32_t s = c.slice_id[0];
  const int x = context_->mb_x, y = context_->mb_y;
  uint8_t a = 0;
  if (x > 0 && c.slice_id[-1] == s) a |= kLeft;
  if (y > 0 && c.slice_id[-w] == s) a |= kTop;
  if (x > 0 && y > 0 && c.slice_id[-w - 1] == s) a |= kTopLeft;
  // In the last column the offset -w + 1 would wrap round. With w = 4, macroblock 7 at (3, 1)
  // would read entry 4, the first of its own row, which may well share its slice.
  if (y > 0 && x < w - 1 && c.slice_id[-w + 1] == s) a |= kTopRight;
  context_->neighbour_avail = a;
}

// Narrows neighbour_avail, which must be current, to the neighbours of intra type. With
// constrained intra prediction only those may supply samples; otherwise the full mask is used.
// any_intra_neighbour is set in both cases.
void hvqCMbAccess::UpdateIntraNeighbourAvail() {
  const hvqMbInfoCursor& c = cur();
  const int w = context_->mb_width;
  const uint8_t a = context_->neighbour_avail;
  uint8_t intra = 0;
  if ((a & kLeft) && IsIntraMb(c.mb_type[-1])) intra |= kLeft;
  if ((a & kTop) && IsIntraMb(c.mb_type[-w])) intra |= kTop;
  if ((a & kTopLeft) && IsIntraMb(c.mb_type[-w - 1])) intra |= kTopLeft;
  if ((a & kTopRight) && IsIntraMb(c.mb_type[-w + 1])) intra |= kTopRight;
  context_->any_intra_neighbour = intra != 0 ? 1 : 0;
  context_->intra_avail = context_->constrained_intra_pred ? intra : a;
}

// Turns the macroblock mask in intra_avail into one mask per 4x4 block. Blocks on an edge inherit
// from the neighbouring macroblock, while inner blocks depend on whether the adjacent block comes
// earlier in decoding order.
void hvqCMbAccess::SetIntra4x4BlockAvail() {
  const uint8_t m = context_->intra_avail;
  const uint8_t T = m & kTop ? kTop : 0, L = m & kLeft ? kLeft : 0;
  const uint8_t TL = m & kTopLeft ? kTopLeft : 0, TR = m & kTopRight ? kTopRight : 0;
  // Along an edge, the diagonal neighbour often lies in the same macroblock as the straight one:
  // the top-left of block 1 is in the top macroblock, not in the top-left one.
  const uint8_t TtoTL = T ? kTopLeft : 0, TtoTR = T ? kTopRight : 0, LtoTL = L ? kTopLeft : 0;
  uint8_t* b = context_->blk4x4_avail;
  b[0] = static_cast<uint8_t>(L | TL | T | TtoTR);
  b[1] = b[4] = static_cast<uint8_t>(kLeft | T | TtoTL | TtoTR);
  b[5] = static_cast<uint8_t>(kLeft | T | TtoTL | TR);
  b[2] = b[8] = b[10] = static_cast<uint8_t>(kTop | kTopRight | L | LtoTL);
  // The top-right of these blocks is decoded later or lies in the macroblock to the right. Block 3
  // at (1, 1) would need block 4 at (2, 0), which follows it.
  b[3] = b[7] = b[11] = b[13] = b[15] = kTop | kLeft | kTopLeft;
  b[6] = b[9] = b[12] = b[14] = kTop | kLeft | kTopLeft | kTopRight;
}

void hvqCMbAccess::SetIntra8x8BlockAvail() {
  SetIntra4x4BlockAvail();
  uint8_t* b8 = context_->blk8x8_avail;
  const uint8_t* b4 = context_->blk4x4_avail;
  b8[0] = b4[0];
  // Block 5, not block 4, stands for the upper right 8x8 block: its top-right samples lie in the
  // top-right macroblock, whereas those of block 4 are still in the top one.
  b8[1] = b4[5];
  b8[2] = b4[2];
  b8[3] = kTop | kLeft | kTopLeft;
}

// The predicted mode is the smaller of the left and top modes, or 2 (DC) when either is missing.
// The neighbour's type is not checked, so its intra_modes entries must hold usable values whatever
// its type. SetIntra4x4BlockAvail must have run first.
int hvqCMbAccess::PredIntra4x4Mode(int blk8, int blk4) const {
  const int k = blk8 * 4 + blk4;
  if (k < 0 || k > 15) return 2;
  const int x = kBlkX[k], y = kBlkY[k];
  const uint8_t avail = context_->blk4x4_avail[k];
  if (!(avail & kLeft) || !(avail & kTop)) return 2;
  const hvqMbInfoCursor& c = cur();
  const int w = context_->mb_width;
  // For block 4 at (2, 0) the left mode is entry 1 of this macroblock and the top mode is entry 14
  // of the one above.
  const int left = x > 0 ? c.intra_modes[0][kBlkIdx[y][x - 1]] : c.intra_modes[-1][kBlkIdx[y][3]];
  const int top = y > 0 ? c.intra_modes[0][kBlkIdx[y - 1][x]] : c.intra_modes[-w][kBlkIdx[3][x]];
  return std::min(left, top);
}

int hvqCMbAccess::PredIntra8x8Mode(int k) const {
  if (k < 0 || k > 3) return 2;
  const uint8_t avail = context_->blk8x8_avail[k];
  if (!(avail & kLeft) || !(avail & kTop)) return 2;
  const hvqMbInfoCursor& c = cur();
  const int w = context_->mb_width;
  // 8x8 block k's left neighbour kA and top neighbour kB, in this or the neighbouring MB.
  const int left = (k & 1) ? c.intra_modes[0][4 * (k - 1) + 1] : c.intra_modes[-1][4 * (k + 1) + 1];
  // The left side reads 4x4 entry 1 of its 8x8 block and the top side entry 2. For k = 0 these are
  // entries 5 and 10 of the neighbouring macroblocks; for k = 3, entries 9 and 6 of this one. An
  // 8x8 mode therefore has to be stored in all those entries.
  const int top = (k & 2) ? c.intra_modes[0][4 * (k - 2) + 2] : c.intra_modes[-w][4 * (k + 2) + 2];
  return std::min(left, top);
}

// Builds the 3x4 reference cache, one cell per 8x8 quadrant: row 0 holds top-left, two top cells
// and top-right; rows 1 and 2 hold a left cell and two of the current macroblock. A cell of -2
// (0xFE) means not available, unlike -1 for intra.
void hvqCMbAccess::LoadNeighbourRefIdx() {
  const hvqMbInfoCursor& c = cur();
  const int w = context_->mb_width;
  const uint8_t a = context_->neighbour_avail;
  // Each row of cells is put together in a register and stored as one word. (Cells written one
  // by one and then copied as a block stalled the copy: the wide load cannot take its bytes
  // from the narrow stores still in flight.)
  auto cell = [](int8_t v, int col) { return uint32_t{static_cast<uint8_t>(v)} << (8 * col); };
  uint32_t row0 = 0xFEFEFEFEu, row1 = 0xFEFEFEFEu, row2 = 0xFEFEFEFEu;
  if (a & kLeft) {
    row1 = (row1 & ~0xFFu) | cell(c.ref_idx[-1][1], 0);
    row2 = (row2 & ~0xFFu) | cell(c.ref_idx[-1][3], 0);
  }
  // The mask keeps columns 0 and 3. Top references 0 and 1 turn 0xFEFEFEFE into 0xFE0100FE, column
  // 0 being the low byte.
  if (a & kTop) row0 = (row0 & 0xFF0000FFu) | cell(c.ref_idx[-w][2], 1) | cell(c.ref_idx[-w][3], 2);
  if (a & kTopRight) row0 = (row0 & 0x00FFFFFFu) | cell(c.ref_idx[-w + 1][2], 3);
  if (a & kTopLeft) row0 = (row0 & ~0xFFu) | cell(c.ref_idx[-w - 1][3], 0);
  // The current macroblock's quadrants (StoreQuadrantRefIdx for all four).
  const int8_t* own = c.ref_idx[0];
  // Takes the plane's values as they are now; a reference written to the plane later reaches the
  // cache through StoreQuadrantRefIdx.
  row1 = (row1 & 0xFF0000FFu) | cell(own[0], 1) | cell(own[1], 2);
  row2 = (row2 & 0xFF0000FFu) | cell(own[2], 1) | cell(own[3], 2);
  static_assert(sizeof(ref_cache_[0]) == 4, "a row of the cache is one word");
  std::memcpy(ref_cache_[0], &row0, 4);
  std::memcpy(ref_cache_[1], &row1, 4);
  std::memcpy(ref_cache_[2], &row2, 4);
}

void hvqCMbAccess::StoreQuadrantRefIdx(int q) {
  if (q < 0 || q > 3) return;
  ref_cache_[1 + q / 2][1 + q % 2] = cur().ref_idx[0][q];
}

// Inlined into the predictor's neighbour gathering (three calls per partition).
__attribute__((always_inline)) inline bool hvqCMbAccess::Neighbour(int x, int y, int8_t* ref, hvqMv* mv) const {
  const hvqMbInfoCursor& c = cur();
  const int w = context_->mb_width;
  const uint8_t a = context_->neighbour_avail;
  int8_t r;
  hvqMv v;
  if (x >= 0 && x <= 3 && y >= 0) {
    // No test here of whether this block has been decoded; GatherMvpNeighbours does that for C by
    // comparing block indices.
    r = ref_cache_[1 + y / 2][1 + x / 2];
    v = c.mv[0][4 * y + x];
  } else if (x < 0 && y < 0) {
    if (!(a & kTopLeft)) return false;
    r = ref_cache_[0][0];
    v = c.mv[-w - 1][15];
  } else if (x < 0) {
    if (!(a & kLeft)) return false;
    r = ref_cache_[1 + y / 2][0];
    v = c.mv[-1][4 * y + 3];
  } else if (x <= 3) {
    // Availability comes from neighbour_avail but the reference from the cache, so both must
    // belong to the same macroblock. Row 3 of the macroblock above starts at raster entry 12.
    if (!(a & kTop)) return false;
    r = ref_cache_[0][1 + x / 2];
    v = c.mv[-w][12 + x];
  } else if (y < 0) {
    if (!(a & kTopRight)) return false;
    r = ref_cache_[0][3];
    v = c.mv[-w + 1][12];
  } else {
    // Blocks to the right of the macroblock, from row 0 down, are not decoded yet.
    return false;
  }
  if (r < 0) v = {0, 0};  // intra: reference -1, zero vector
  *ref = r;
  *mv = v;
  return true;
}

// Neighbours A, B and C (or D) of the partition at block (x, y), width blocks wide. Inlined
// where the position is a constant (the whole macroblock, the 16x8 and 8x16 halves, P_Skip),
// so the block tests fold away. The results are gathered in locals and stored once.
__attribute__((always_inline)) inline void hvqCMbAccess::GatherMvpNeighbours(int x, int y, int width) {
  const int blk = kBlkIdx[y & 3][x & 3];
  int8_t ra = -1, rb = -1, rc = -1;
  hvqMv va{0, 0}, vb{0, 0}, vc{0, 0};
  // The bits have the values of kLeft, kTop and kTopRight, but 0x20 is also set when D stands in
  // for C.
  uint8_t flags = 0;
  if (Neighbour(x - 1, y, &ra, &va)) flags |= 0x2;
  if (Neighbour(x, y - 1, &rb, &vb)) flags |= 0x1;
  const int cx = x + width, cy = y - 1;
  bool c_avail;
  if (cy >= 0) {
    // Inside the macroblock, C counts only if its index is lower, that is, if it was decoded
    // earlier. Block 3 would need block 4 and falls back to D; an 8-sample-wide partition at (0,
    // 2) has index 8 and may use block 6.
    c_avail = cx <= 3 && kBlkIdx[cy][cx] < blk && Neighbour(cx, cy, &rc, &vc);
  } else {
    c_avail = Neighbour(cx, cy, &rc, &vc);
  }
  if (!c_avail) {
    rc = -1;
    vc = {0, 0};
    c_avail = Neighbour(x - 1, y - 1, &rc, &vc);  // D replaces C
  }
  if (c_avail) flags |= 0x20;
  // Stored one by one: a block copy of a local array went through the stack, and its wide load
  // stalled on the narrow stores before it.
  cur_blk_ = blk;
  pred_flags_ = flags;
  pred_ref_[0] = ra;
  pred_ref_[1] = rb;
  pred_ref_[2] = rc;
  pred_mv_[0] = va;
  pred_mv_[1] = vb;
  pred_mv_[2] = vc;
}

void hvqCMbAccess::GetMvpNeighbours(int x, int y, int width) { GatherMvpNeighbours(x, y, width); }

namespace {
// Median of 4, -2 and 7: the lower of the first pair is -2, the upper is 4, min(4, 7) = 4, and
// max(-2, 4) = 4.
inline int16_t Median(int a, int b, int c) {
  return static_cast<int16_t>(std::max(std::min(a, b), std::min(std::max(a, b), c)));
}
}  // namespace

__attribute__((always_inline)) inline void hvqCMbAccess::MedianOf(hvqMv* out, int ref) const {
  // A single neighbour with the wanted reference decides alone. With none or several, the median
  // takes all three whatever their references: x values 8, 2, 5 with references 0, 0, 1 give 5 for
  // reference 0. If only A is available, its vector is used instead of a median with two zeros.
  const int matches = (pred_ref_[0] == ref) + (pred_ref_[1] == ref) + (pred_ref_[2] == ref);
  if (matches == 1) {
    *out = pred_mv_[pred_ref_[0] == ref ? 0 : (pred_ref_[1] == ref ? 1 : 2)];
  } else if (pred_flags_ & (0x1 | 0x20)) {
    // Both components go out in one store: two 16-bit stores stalled the caller's read of the
    // whole vector.
    const hvqMv m{Median(pred_mv_[0].x, pred_mv_[1].x, pred_mv_[2].x), Median(pred_mv_[0].y, pred_mv_[1].y, pred_mv_[2].y)};
    uint32_t word;
    std::memcpy(&word, &m, 4);
    std::memcpy(static_cast<void*>(out), &word, 4);
  } else if (pred_flags_ & 0x2) {
    *out = pred_mv_[0];
  } else {
    *out = {0, 0};
  }
}

void hvqCMbAccess::PredictMvMedian(hvqMv* out, int ref) const { MedianOf(out, ref); }

// The choice stays in force for later PredictMv calls until it is changed, so it has to be made
// again when the partition shape changes.
void hvqCMbAccess::SelectMvPredictor(int shape) {
  switch (shape) {
    case kShape16x8: predictor_ = &hvqCMbAccess::Predict16x8; break;
    case kShape8x16: predictor_ = &hvqCMbAccess::Predict8x16; break;
    case kShapePSkip: predictor_ = &hvqCMbAccess::PredictSkipRoutine; break;
    default: predictor_ = &hvqCMbAccess::PredictGeneral; break;
  }
}

void hvqCMbAccess::PredictGeneral(int, int x, int y, int width, hvqMv* out) {
  x /= 4;
  y /= 4;
  width /= 4;
  // Position and width are now in 4x4 blocks. The reference comes from the plane, so it must be
  // stored there before prediction: sample position (8, 4) becomes (2, 1), quadrant 1.
  const int ref = cur().ref_idx[0][(y / 2) * 2 + x / 2];
  if (x == 0 && y == 0 && width == 4) {
    GatherMvpNeighbours(0, 0, 4);  // the whole macroblock
  } else {
    GetMvpNeighbours(x, y, width);
  }
  MedianOf(out, ref);
}

void hvqCMbAccess::Predict16x8(int part, int x, int y, int width, hvqMv* out) {
  x /= 4;
  y /= 4;
  width /= 4;
  const int ref = cur().ref_idx[0][(y / 2) * 2 + x / 2];
  if (x == 0 && width == 4 && y == 0) {
    GatherMvpNeighbours(0, 0, 4);
  } else if (x == 0 && width == 4 && y == 2) {
    // For the lower half, B is block (0, 1) of this macroblock, so the upper half's vector must
    // already be in raster entry 4 of the plane.
    GatherMvpNeighbours(0, 2, 4);
  } else {
    GetMvpNeighbours(x, y, width);
  }
  // The upper half prefers the top neighbour and the lower half the left one, provided its
  // reference matches; otherwise the median rule applies.
  if (part == 0 && pred_ref_[1] == ref) *out = pred_mv_[1];
  else if (part == 1 && pred_ref_[0] == ref) *out = pred_mv_[0];
  else MedianOf(out, ref);
}

void hvqCMbAccess::Predict8x16(int part, int x, int y, int width, hvqMv* out) {
  x /= 4;
  y /= 4;
  width /= 4;
  const int ref = cur().ref_idx[0][(y / 2) * 2 + x / 2];
  if (y == 0 && width == 2 && x == 0) {
    GatherMvpNeighbours(0, 0, 2);
  } else if (y == 0 && width == 2 && x == 2) {
    // For the right half, A is raster entry 1 of this macroblock, so the left half's vector must
    // be spread before this call.
    GatherMvpNeighbours(2, 0, 2);
  } else {
    GetMvpNeighbours(x, y, width);
  }
  // The left half prefers A, the right half C, or D where it replaced C.
  if (part == 0 && pred_ref_[0] == ref) *out = pred_mv_[0];
  else if (part == 1 && pred_ref_[2] == ref) *out = pred_mv_[2];
  else MedianOf(out, ref);
}

void hvqCMbAccess::PredictSkipRoutine(int, int, int, int, hvqMv* out) { PredictPSkipMv(out); }

// Vectors and vector differences share the same routine; the flag passed by FillMv and FillMvd
// picks the plane. A 4x4 sub-partition covers one block, so its routine copies nothing.
void hvqCMbAccess::SelectSubPartitionFill(int sub_mb_type) {
  switch (sub_mb_type) {
    case 0: fill_mv_ = fill_mvd_ = &hvqCMbAccess::Fill8x8; break;
    case 1: fill_mv_ = fill_mvd_ = &hvqCMbAccess::Fill8x4; break;
    case 2: fill_mv_ = fill_mvd_ = &hvqCMbAccess::Fill4x8; break;
    default: fill_mv_ = fill_mvd_ = &hvqCMbAccess::Fill4x4; break;
  }
}

namespace {
// Raster index of each quadrant's top-left block.
constexpr int kQuadrantFirst[4] = {0, 2, 8, 10};
}

// The caller stores the vector in the first block, and this copies it to the other three: quadrant
// 3 goes from entry 10 to 11, 14 and 15.
void hvqCMbAccess::Fill8x8(int sub_mb, int, bool mvd) {
  hvqMv* v = mvd ? cur().mvd[0] : cur().mv[0];
  const int b = kQuadrantFirst[sub_mb & 3];
  v[b + 1] = v[b + 4] = v[b + 5] = v[b];
}

void hvqCMbAccess::Fill8x4(int sub_mb, int sub_part, bool mvd) {
  hvqMv* v = mvd ? cur().mvd[0] : cur().mv[0];
  // The second 8x4 part starts one row, or four entries, lower: in quadrant 1 it copies entry 6 to
  // 7.
  const int b = kQuadrantFirst[sub_mb & 3] + 4 * (sub_part & 1);
  v[b + 1] = v[b];
}

void hvqCMbAccess::Fill4x8(int sub_mb, int sub_part, bool mvd) {
  hvqMv* v = mvd ? cur().mvd[0] : cur().mv[0];
  // The second 4x8 part starts one column to the right: in quadrant 2 it copies entry 9 to 13.
  const int b = kQuadrantFirst[sub_mb & 3] + (sub_part & 1);
  v[b + 4] = v[b];
}

// Points the text decoder at samples of neighbours that are text macroblocks themselves; null
// marks the rest. Each call rewrites all the pointers, so none remain from the previous
// macroblock.
void hvqCMbAccess::SetTextNeighbours() {
  hvqTextNeighbours* t = context_->text;
  if (t == nullptr) return;
  const hvqMbInfoCursor& c = cur();
  const int w = context_->mb_width;
  const uint8_t a = context_->neighbour_avail;
  const bool left = (a & kLeft) && c.mb_type[-1] == MB_TEXT;
  const bool top = (a & kTop) && c.mb_type[-w] == MB_TEXT;
  for (int p = 0; p < 3; ++p) {
    // Left samples are read in place, one column before the current plane position, while the top
    // ones come from the saved row.
    t->left[p] = left && context_->plane[p] ? context_->plane[p] - 1 : nullptr;
    t->top[p] = top ? context_->saved_row[p] : nullptr;
  }
}

void SpreadPartitionVectors(int shape, hvqMv* v) {
  switch (shape) {
    case 0:
      for (int i = 1; i < 16; ++i) v[i] = v[0];
      break;
    case 1:
      for (int i = 1; i < 8; ++i) v[i] = v[0];
      for (int i = 9; i < 16; ++i) v[i] = v[8];
      break;
    case 2:
      for (int r = 0; r < 4; ++r) {
        // In row 0 entries 0 and 2 are assigned to themselves, so both sources stay intact for the
        // rows below.
        v[4 * r] = v[4 * r + 1] = v[0];
        v[4 * r + 2] = v[4 * r + 3] = v[2];
      }
      break;
    default:
      break;
  }
}

}  // namespace ns_avc

namespace ns_avc {

// Fixed-point factor with 10 fractional bits: d = 0 gives 1024, 6 gives 2048 and -6 gives 512. The
// table is filled on the first call, and d is clamped so that the index stays within 0..102.
uint32_t hvqCMbAccess::QpScale(int d) {
  static const uint32_t* table = [] {
    static uint32_t t[103];
    for (int i = -51; i <= 51; ++i) {
      t[i + 51] = static_cast<uint32_t>(std::lround(1024.0 * std::pow(2.0, i / 6.0)));
    }
    return t;
  }();
  if (d < -51) d = -51;
  if (d > 51) d = 51;
  return table[d + 51];
}

// Reads the encoder's type plane, not the cursor's. Without that plane the flags all become zero.
void hvqCMbAccess::UpdateNeighbourSkipFlags() {
  const uint8_t* t = context_->enc_type;
  const int w = context_->mb_width;
  const uint8_t a = context_->neighbour_avail;
  uint8_t skip = 0, like = 0;
  const struct {
    uint8_t bit;
    int offset;
  } n[4] = {{kLeft, -1}, {kTop, -w}, {kTopLeft, -w - 1}, {kTopRight, -w + 1}};
  for (const auto& e : n) {
    if (!(a & e.bit) || t == nullptr) continue;
    if (t[e.offset] == MB_P_SKIP) skip |= e.bit;
    if (IsSkipLikeMb(t[e.offset])) like |= e.bit;
  }
  context_->skip_neighbours = skip;
  context_->skip_like_neighbours = like;
  // Top-left is not required, but top-right is, so neither combined flag can be set in the last
  // column.
  const uint8_t three = kLeft | kTop | kTopRight;
  context_->all_skipped = (skip & three) == three ? 1 : 0;
  context_->all_skip_like = (like & three) == three ? 1 : 0;
}

// Applies the vector predictor's selection rule to the cost plane, and needs LoadNeighbourRefIdx
// to have run for this macroblock. Intra and missing neighbours enter with cost 0.
uint32_t hvqCMbAccess::PredictNeighbourCost(int ref) const {
  const hvqMbInfoCursor& c = cur();
  const int w = context_->mb_width;
  if (c.cost == nullptr) return 0;
  // -2 in the top-right cell means not available, so the top-left neighbour takes its place, as D
  // does for C.
  const bool use_d = ref_cache_[0][3] == -2;
  const int8_t refs[3] = {ref_cache_[1][0], ref_cache_[0][1], use_d ? ref_cache_[0][0] : ref_cache_[0][3]};
  const int offsets[3] = {-1, -w, use_d ? -w - 1 : -w + 1};
  uint32_t costs[3];
  for (int i = 0; i < 3; ++i) costs[i] = refs[i] >= 0 ? c.cost[offsets[i]] : 0;
  int matches = 0, which = 0;
  for (int i = 0; i < 3; ++i) {
    if (refs[i] == ref) {
      ++matches;
      which = i;
    }
  }
  uint64_t chosen;
  if (matches == 1) {
    chosen = costs[which];
  } else if (refs[1] != -2 || refs[2] != -2) {
    chosen = std::max(std::min(costs[0], costs[1]), std::min(std::max(costs[0], costs[1]), costs[2]));
  } else if (context_->neighbour_avail & kLeft) {
    // Reads the plane directly, so an intra left neighbour counts here with its stored cost, not
    // with the 0 in costs[0].
    chosen = c.cost[-1];
  } else {
    chosen = 0;
  }
  // Scales by 58/64 with rounding: 1000 becomes 58032 >> 6 = 906. The 64-bit type keeps the
  // product from overflowing.
  return static_cast<uint32_t>((chosen * 58 + 32) >> 6);
}

// Needs the flags from UpdateNeighbourSkipFlags and the reference cache. Neighbours that were not
// skipped keep the value 0 and still take part in the median.
uint32_t hvqCMbAccess::PredictSkipCost(int ref) const {
  const int w = context_->mb_width;
  const uint8_t skip = context_->skip_neighbours;
  const bool use_d = ref_cache_[0][3] == -2;
  const int8_t refs[3] = {ref_cache_[1][0], ref_cache_[0][1], use_d ? ref_cache_[0][0] : ref_cache_[0][3]};
  const uint8_t bits[3] = {kLeft, kTop, static_cast<uint8_t>(use_d ? kTopLeft : kTopRight)};
  const int offsets[3] = {-1, -w, use_d ? -w - 1 : -w + 1};
  uint32_t values[3] = {0, 0, 0};
  bool skipped[3] = {false, false, false};
  for (int i = 0; i < 3; ++i) {
    if (!(skip & bits[i]) || context_->enc_skip_cost == nullptr || context_->enc_qp == nullptr) continue;
    skipped[i] = true;
    // Brings the neighbour's cost to the current QP: if the current QP is 6 higher, the cost
    // doubles.
    const int d = context_->enc_qp[0] - context_->enc_qp[offsets[i]];
    values[i] = static_cast<uint32_t>((uint64_t{context_->enc_skip_cost[offsets[i]]} * QpScale(d)) >> 10);
  }
  if (refs[0] >= 0 && refs[1] < 0 && refs[2] < 0) return values[0];
  int matches = 0, which = 0;
  for (int i = 0; i < 3; ++i) {
    // A matching reference counts only for a skipped neighbour, unlike in PredictNeighbourCost.
    if (skipped[i] && refs[i] == ref) {
      ++matches;
      which = i;
    }
  }
  if (matches == 1) return values[which];
  return std::max(std::min(values[0], values[1]), std::min(std::max(values[0], values[1]), values[2]));
}

// Collects, for each neighbour, the largest signed x and y among the blocks touching this
// macroblock. The two components may come from different blocks. Flags and vectors are reset
// first, so missing neighbours count as zero.
void hvqCMbAccess::LoadNeighbourMaxMv() {
  const hvqMbInfoCursor& c = cur();
  const int w = context_->mb_width;
  const uint8_t a = context_->neighbour_avail;
  range_flags_ = 0;
  for (auto& v : range_mv_) v = {0, 0};
  auto max_of = [](const hvqMv* mv, std::initializer_list<int> blocks) {
    // Starting from the lowest value lets an edge of purely negative vectors keep its negative
    // maximum.
    hvqMv m{INT16_MIN, INT16_MIN};
    for (int b : blocks) {
      m.x = std::max(m.x, mv[b].x);
      m.y = std::max(m.y, mv[b].y);
    }
    return m;
  };
  if (a & kLeft) {
    range_mv_[0] = max_of(c.mv[-1], {3, 7, 11, 15});
    range_flags_ |= 0x2;
  }
  if (a & kTop) {
    range_mv_[1] = max_of(c.mv[-w], {12, 13, 14, 15});
    range_flags_ |= 0x1;
  }
  if (a & kTopRight) {
    range_mv_[2] = c.mv[-w + 1][12];
    range_flags_ |= 0x20;
  } else if (a & kTopLeft) {
    range_mv_[2] = c.mv[-w - 1][15];
    range_flags_ |= 0x20;
  }
}

// Needs LoadNeighbourMaxMv and LoadNeighbourRefIdx for the same macroblock. A single matching
// neighbour, or a lone left one, passes its vector on with signs; otherwise each component is the
// largest magnitude, so (-12, 3), (5, -7) and (0, 0) give (12, 7).
void hvqCMbAccess::PredictMvRange(hvqMv* out, int ref) const {
  const bool use_d = ref_cache_[0][3] == -2;
  const int8_t refs[3] = {ref_cache_[1][0], ref_cache_[0][1], use_d ? ref_cache_[0][0] : ref_cache_[0][3]};
  int matches = 0, which = 0;
  for (int i = 0; i < 3; ++i) {
    if (refs[i] == ref) {
      ++matches;
      which = i;
    }
  }
  if (matches == 1) {
    *out = range_mv_[which];
  } else if (range_flags_ & (0x1 | 0x20)) {
    auto mag = [](int v) { return v < 0 ? -v : v; };
    int x = 0, y = 0;
    for (const hvqMv& v : range_mv_) {
      x = std::max(x, mag(v.x));
      y = std::max(y, mag(v.y));
    }
    // The magnitude of -32768 is 32768, which does not fit in 16 bits, hence the limit.
    out->x = static_cast<int16_t>(std::min(x, 32767));
    out->y = static_cast<int16_t>(std::min(y, 32767));
  } else if (range_flags_ & 0x2) {
    *out = range_mv_[0];
  } else {
    *out = {0, 0};
  }
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
