/*
 * Collects overlay requests for one output picture, turns them into a layer word per canvas
 * macroblock, and builds the samples of a macroblock from that word. The order matters: requests
 * fill the list, the map build fixes where each region stands, and composition relies on those
 * stored positions and on the same list indices the words carry. Composition hands out pointers
 * into the input, the reference, a region's planes or the compositor's own blocks, so a blended
 * result lasts only until the next macroblock is composed with the same compositor.
 */
#include "codec/transcode/trc_canvas.h"

#include <cstring>

#define HVQ_SITE_BASE 0x1C00

namespace ns_avc {

namespace {

constexpr uint32_t kKindBadCount = 70;  // 0xFFBA
constexpr uint32_t kKindUnknown = 1;    // 0xFFFF

// Only the plane pointers are taken over, no samples are copied, so the picture's planes must stay
// valid until composition with this list is finished. The record's paramBlock serves as the alpha
// plane.
hvqTrcRegion RegionOf(const hvqPictureRecord& p, int32_t type) {
  hvqTrcRegion r{};
  r.luma = p.plane[0];
  r.cb = p.plane[1];
  r.cr = p.plane[2];
  r.alpha = static_cast<uint8_t*>(p.paramBlock);
  r.width = p.width;
  r.height = p.height;
  r.luma_stride = p.stride[0];
  r.chroma_stride = p.stride[1];
  r.x = p.regionX;
  r.y = p.regionY;
  r.width_mbs = p.regionWidth;
  r.height_mbs = p.regionHeight;
  r.type = type;
  return r;
}

bool HasPlanes(const hvqPictureRecord& p) {
  return p.plane[0] != nullptr && p.plane[1] != nullptr && p.plane[2] != nullptr;
}

bool PlacedSize(const hvqPictureRecord& p) {
  return p.regionX >= 0 && p.regionY >= 0 && p.regionWidth > 0 && p.regionHeight > 0;
}

}  // namespace

hvq::Result hvqCTrcRegionList::SetRegions(const hvqTrcRegionRequest* req, int width_mbs,
                                          int height_mbs) {
  if (req == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const uint32_t flags = req->flags;
  // The flags are tried in the order replace, pair, alpha, and the first one set decides; the
  // others are then ignored.
  if (flags & kRegionReplace) {
    if (count_ > 0) {
      // A replace request on a pending list drops that list and still fails, so its own pictures
      // are not stored. The same request sent again finds the list empty and can succeed.
      count_ = 0;
      return HVQ_FAIL(hvq::kNotAvailable);
    }
    if (req->count < 0 || req->count > 6) return HVQ_FAIL(kKindBadCount);
    if (req->count > 0 && req->pictures == nullptr) return HVQ_FAIL(hvq::kNullArg);
    // All pictures are checked before the first is stored, so a bad one cannot leave a half-filled
    // list.
    for (int i = 0; i < req->count; ++i) {
      const hvqPictureRecord& p = req->pictures[i];
      if (!PlacedSize(p) || p.regionWidth > width_mbs || p.regionHeight > height_mbs) {
        return HVQ_FAIL(hvq::kSize);
      }
      if (!HasPlanes(p)) return HVQ_FAIL(hvq::kNullArg);
    }
    for (int i = 0; i < req->count; ++i) regions_[i] = RegionOf(req->pictures[i], kRegionOpaque);
    count_ = req->count;
    // Set by replace requests alone; adding a pair or an alpha overlay, or clearing the list,
    // leaves it as it was.
    relative_ = (flags & kRegionRelative) ? 1 : 0;
    return 0;
  }
  if (flags & kRegionAddPair) {
    if (req->count != 2) return HVQ_FAIL(kKindBadCount);
    if (req->pictures == nullptr) return HVQ_FAIL(hvq::kNullArg);
    for (int i = 0; i < 2; ++i) {
      const hvqPictureRecord& p = req->pictures[i];
      // A member larger than the canvas could not be placed on it by any clamp.
      if (!PlacedSize(p) || p.regionWidth > width_mbs || p.regionHeight > height_mbs) {
        return HVQ_FAIL(hvq::kSize);
      }
      if (!HasPlanes(p)) return HVQ_FAIL(hvq::kNullArg);
    }
    // The second member is blended over the first: the first must carry its alpha plane.
    if (req->pictures[0].paramBlock == nullptr) return HVQ_FAIL(hvq::kNullArg);
    // Six opaque regions, one pair and one alpha overlay fill the list to exactly nine; a further
    // pair or overlay is refused.
    if (count_ + 2 > kMaxRegions) return HVQ_FAIL(kKindBadCount);
    // Both members go in side by side. The map build tells first from second by this adjacency,
    // and composition finds the second at the first's index plus one.
    regions_[count_] = RegionOf(req->pictures[0], kRegionPair);
    regions_[count_ + 1] = RegionOf(req->pictures[1], kRegionPair);
    count_ += 2;
    return 0;
  }
  if (flags & kRegionAddAlpha) {
    if (req->count != 1) return HVQ_FAIL(kKindBadCount);
    if (req->pictures == nullptr) return HVQ_FAIL(hvq::kNullArg);
    const hvqPictureRecord& p = req->pictures[0];
    // The size is not compared with the canvas here: the map build decides whether the overlay
    // fits the input picture and leaves it undrawn if it does not.
    if (!PlacedSize(p)) return HVQ_FAIL(hvq::kSize);
    if (!HasPlanes(p) || p.paramBlock == nullptr) return HVQ_FAIL(hvq::kNullArg);
    if (count_ + 1 > kMaxRegions) return HVQ_FAIL(kKindBadCount);
    regions_[count_++] = RegionOf(p, kRegionAlpha);
    return 0;
  }
  return HVQ_FAIL(kKindBadCount);
}

hvq::Result hvqCTrcRegionList::BuildMbStatusMap(uint32_t* map, const hvqTrcCanvasLayout& l) {
  if (map == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const int W = l.width_mbs, H = l.height_mbs;
  // Everything is checked and placed before a word is written.
  bool drawn[kMaxRegions] = {};
  for (int i = 0; i < count_; ++i) {
    const hvqTrcRegion& r = regions_[i];
    int x = r.x, y = r.y;
    switch (r.type) {
      case kRegionOpaque:
      case kRegionPair:
        if (r.width_mbs > W || r.height_mbs > H || r.width_mbs < 1 || r.height_mbs < 1) {
          return HVQ_FAIL(hvq::kSize);
        }
        // Relative positions count from the input picture's corner, so the margins are added
        // before the clamp. Pairs are taken as canvas positions whatever the flag says.
        if (r.type == kRegionOpaque && relative_) {
          x += l.left;
          y += l.top;
        }
        // A region that runs over the edge is moved back, not cut: with W = 20, a region 6 wide at
        // x = 17 lands at 14. The size check above keeps this result from going negative.
        if (x + r.width_mbs > W) x = W - r.width_mbs;
        if (y + r.height_mbs > H) y = H - r.height_mbs;
        drawn[i] = true;
        break;
      case kRegionAlpha:
        // Drawn only where it lies wholly inside the input picture.
        if (r.x + r.width_mbs <= l.input_width_mbs && r.y + r.height_mbs <= l.input_height_mbs &&
            l.left + l.input_width_mbs <= W && l.top + l.input_height_mbs <= H) {
          x += l.left;
          y += l.top;
          drawn[i] = true;
        }
        break;
      default:
        return HVQ_FAIL(kKindUnknown);
    }
    placed_x_[i] = x;
    placed_y_[i] = y;
  }
  for (int row = 0; row < H; ++row) {
    for (int col = 0; col < W; ++col) {
      uint32_t& w = map[row * W + col];
      // The lower 24 bits start afresh, so no layer of an earlier build survives in the word.
      w = (w & 0xFF000000u) | (l.OutsideInput(row, col) ? 0u : kMbInput);
    }
  }
  bool second_member = false;
  for (int j = 0; j < count_; ++j) {
    const hvqTrcRegion& r = regions_[j];
    if (r.type == kRegionPair) {
      // The pair's second record marks nothing: it is drawn within the first's macroblocks.
      const bool skip = second_member;
      second_member = !second_member;
      if (skip) continue;
    } else {
      second_member = false;
    }
    if (!drawn[j]) continue;
    const uint32_t uj = static_cast<uint32_t>(j);
    for (int row = placed_y_[j]; row < placed_y_[j] + r.height_mbs; ++row) {
      for (int col = placed_x_[j]; col < placed_x_[j] + r.width_mbs; ++col) {
        uint32_t& w = map[row * W + col];
        const uint32_t s = w & 15, ri = (w >> 4) & 15, s1 = (w >> 8) & 15, r1 = (w >> 12) & 15;
        const uint32_t keep = w & 0xFF000000u;
        if (r.type == kRegionAlpha) {
          // An alpha overlay is marked on bare input only, so it never covers a region or an
          // earlier overlay. Record 2 over input gives 0x123 in the lower bits.
          if (s == kMbInput) w = keep | kMbAlphaOverInput | uj << 4 | kMbInput << 8 | ri << 12;
        } else if (r.type == kRegionOpaque) {
          // Among opaque regions the earlier record wins, since a later one finds status 2 and
          // leaves the word alone.
          if (s <= kMbInput) w = keep | kMbRegion | uj << 4 | s << 8 | ri << 12;
        } else if (s <= kMbRegion) {
          // The old top and the layer under it both move down one place. Pair record 3 over opaque
          // record 0 over input turns 0x102 into 0x10234. An earlier pair is not replaced by a
          // later one.
          w = keep | kMbBlendedPair | uj << 4 | s << 8 | ri << 12 | s1 << 16 | r1 << 20;
        } else if (s == kMbAlphaOverInput) {
          // The alpha overlay there is no longer drawn.
          w = keep | kMbBlendedPair | uj << 4 | s1 << 8 | ri << 12;
        }
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------- compositor

hvqCTrcCompositor::hvqCTrcCompositor() {
  std::memset(black_.y, 0, sizeof(black_.y));
  std::memset(black_.cb, 128, sizeof(black_.cb));
  std::memset(black_.cr, 128, sizeof(black_.cr));
  scratch_[0] = black_;
  scratch_[1] = black_;
}

hvqCTrcCompositor::View hvqCTrcCompositor::InputAt(const hvqTrcPlanes& in,
                                                   const hvqTrcCanvasLayout& l, int row, int col) {
  // Valid only where OutsideInput is false; elsewhere the offsets would leave the input planes, so
  // callers test that first.
  const int64_t ry = row - l.top, rx = col - l.left;
  View v;
  v.ls = in.luma_stride;
  v.cs = in.chroma_stride;
  v.p[0] = in.plane[0] + ry * 16 * in.luma_stride + rx * 16;
  v.p[1] = in.plane[1] + ry * 8 * in.chroma_stride + rx * 8;
  v.p[2] = in.plane[2] + ry * 8 * in.chroma_stride + rx * 8;
  return v;
}

namespace {

// Uses the positions stored by the last map build, not the requested ones, because clamping and
// margins may have moved the region.
bool Inside(const hvqCTrcRegionList& list, int i, int row, int col) {
  const hvqTrcRegion& r = list.region(i);
  return row >= list.placed_y(i) && row < list.placed_y(i) + r.height_mbs &&
         col >= list.placed_x(i) && col < list.placed_x(i) + r.width_mbs;
}

}  // namespace

// Returns a view straight into the region's planes. A macroblock that the picture covers only in
// part is first filled up there from the layer below, so this writes to the caller's memory.
hvqCTrcCompositor::View hvqCTrcCompositor::RegionLayer(const hvqCTrcRegionList& list,
                                                       const hvqTrcCanvasLayout& l, int index,
                                                       int row, int col, const View& below) {
  const hvqTrcRegion& r = list.region(index);
  const int64_t my = row - list.placed_y(index), mx = col - list.placed_x(index);
  const int64_t ls = r.luma_stride, cs = r.chroma_stride;
  uint8_t* planes[3] = {r.luma + my * 16 * ls + mx * 16, r.cb + my * 8 * cs + mx * 8,
                        r.cr + my * 8 * cs + mx * 8};
  const bool outside = l.OutsideInput(row, col);
  const int wrem = r.width % 16, hrem = r.height % 16;
  const bool last_col = wrem != 0 && mx == r.width_mbs - 1;
  const bool last_row = hrem != 0 && my == r.height_mbs - 1;
  if (last_col || last_row) {
    for (int y = 0; y < 16; ++y) {
      // For a picture 100 x 50, wrem is 4 and hrem is 2: the last column keeps samples 0 to 3 of a
      // row, and in the last row lines from 2 on are filled completely.
      const int from = last_row && y >= hrem ? 0 : (last_col ? wrem : 16);
      for (int x = from; x < 16; ++x) {
        planes[0][y * ls + x] = outside ? 0 : below.p[0][int64_t{y} * below.ls + x];
      }
    }
    for (int c = 1; c < 3; ++c) {
      for (int y = 0; y < 8; ++y) {
        // Chroma has half the size in each direction, so the same limits are halved.
        const int from = last_row && y >= hrem / 2 ? 0 : (last_col ? wrem / 2 : 8);
        for (int x = from; x < 8; ++x) {
          planes[c][y * cs + x] = outside ? 128 : below.p[c][int64_t{y} * below.cs + x];
        }
      }
    }
  }
  return View{{planes[0], planes[1], planes[2]}, r.luma_stride, r.chroma_stride};
}

hvq::Result hvqCTrcCompositor::ComposeMb(const hvqCTrcRegionList& list, const hvqTrcCanvasLayout& l,
                                         uint32_t word, int row, int col, bool canvas,
                                         const hvqTrcPlanes& input, const hvqTrcPlanes* reference,
                                         uint32_t reference_word, hvqTrcMbSource* out) {
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  auto emit = [out](const View& v, bool background, bool changed) {
    out->plane[0] = v.p[0];
    out->plane[1] = v.p[1];
    out->plane[2] = v.p[2];
    out->luma_stride = v.ls;
    out->chroma_stride = v.cs;
    out->background = background;
    out->changed = changed;
    return hvq::Result{0};
  };
  const uint32_t s = word & 15, j = (word >> 4) & 15;
  // Only canvas re-encoding looks at the earlier word; when transcoding, reference_word has no
  // effect.
  const bool region_before = canvas && (reference_word & 15) > kMbInput;
  if (s == kMbBackground) {
    // A former region over the background is painted black again as changed content.
    return emit(ViewOf(black_), !region_before, region_before);
  }
  if (s == kMbInput) {
    // A word from another layout cannot send the reads outside the input picture.
    if (l.OutsideInput(row, col)) return HVQ_FAIL(kKindUnknown);
    if (!canvas) return emit(InputAt(input, l, row, col), false, false);
    // The reference still shows the former region here, so the samples must come from the input
    // picture and count as changed.
    if (region_before) return emit(InputAt(input, l, row, col), false, true);
    if (reference == nullptr) return HVQ_FAIL(hvq::kNullArg);
    const int64_t ls = reference->luma_stride, cs = reference->chroma_stride;
    // The reference is in canvas coordinates, so unlike the input no margin is subtracted.
    View v{{reference->plane[0] + int64_t{row} * 16 * ls + int64_t{col} * 16,
            reference->plane[1] + int64_t{row} * 8 * cs + int64_t{col} * 8,
            reference->plane[2] + int64_t{row} * 8 * cs + int64_t{col} * 8},
           reference->luma_stride, reference->chroma_stride};
    return emit(v, false, false);
  }
  // The index field can hold up to 15, so it is compared with the count before Inside reads the
  // record.
  if (s > kMbBlendedPair || static_cast<int>(j) >= list.count() || !Inside(list, j, row, col)) {
    return HVQ_FAIL(kKindUnknown);
  }
  // The layer below.
  const uint32_t b = (word >> 8) & 15, k = (word >> 12) & 15, b2 = (word >> 16) & 15;
  View below{};
  // The lowest layer can only be black or input; another status fails, as does input outside the
  // input picture.
  auto base_of = [&](uint32_t status, View* v) -> bool {
    if (status == kMbBackground) {
      *v = ViewOf(black_);
    } else if (status == kMbInput) {
      if (l.OutsideInput(row, col)) return false;
      *v = InputAt(input, l, row, col);
    } else {
      return false;
    }
    return true;
  };
  if (b == kMbRegion) {
    View base{};
    if (static_cast<int>(k) >= list.count() || !Inside(list, k, row, col) || !base_of(b2, &base)) {
      return HVQ_FAIL(kKindUnknown);
    }
    below = RegionLayer(list, l, k, row, col, base);
    // This result stays in scratch_[1] as the layer below, so the top region must blend into
    // scratch_[0].
    if (list.region(k).alpha) below = Blend(list, k, row, col, below, base, &scratch_[1]);
  } else if (!base_of(b, &below)) {
    return HVQ_FAIL(kKindUnknown);
  }
  // Partial samples are completed before blending, because Blend reads all 16 x 16 samples of the
  // region.
  View top = RegionLayer(list, l, j, row, col, below);
  if (list.region(j).alpha) top = Blend(list, j, row, col, top, below, &scratch_[0]);
  if (s == kMbBlendedPair) {
    const int second = static_cast<int>(j) + 1;
    // The second member is drawn only where it covers this macroblock.
    if (second < list.count() && list.region(second).type == kRegionPair &&
        Inside(list, second, row, col)) {
      // The second member is completed from the layer below the pair but blended over the first.
      // Its blend may overwrite scratch_[1], since the layer below has been read for the last time
      // by then. Without an alpha plane it simply replaces the first.
      const View sv = RegionLayer(list, l, second, row, col, below);
      top = list.region(second).alpha ? Blend(list, second, row, col, sv, top, &scratch_[1]) : sv;
    }
  }
  return emit(top, false, true);
}

hvqCTrcCompositor::View hvqCTrcCompositor::Blend(const hvqCTrcRegionList& list, int index, int row,
                                                 int col, const View& region, const View& base,
                                                 Block* dst) {
  const hvqTrcRegion& r = list.region(index);
  const int64_t my = row - list.placed_y(index), mx = col - list.placed_x(index);
  const uint8_t* a = r.alpha + my * 16 * int64_t{r.luma_stride} + mx * 16;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int av = a[int64_t{y} * r.luma_stride + x];
      const int fg = region.p[0][int64_t{y} * region.ls + x];
      const int bg = base.p[0][int64_t{y} * base.ls + x];
      // The weights add up to 256 and 128 rounds: fg = 200, bg = 100, alpha 128 gives 150. Alpha 0
      // returns the base exactly, while 255 still leaves it 1/256 of the weight.
      dst->y[y * 16 + x] = static_cast<uint8_t>((fg * av + bg * (256 - av) + 128) >> 8);
    }
  }
  uint8_t* chroma[2] = {dst->cb, dst->cr};
  for (int c = 1; c < 3; ++c) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Each chroma sample takes the alpha of the top-left luma sample of its 2x2 group, with no
        // averaging.
        const int av = a[int64_t{2 * y} * r.luma_stride + 2 * x];
        const int fg = region.p[c][int64_t{y} * region.cs + x];
        const int bg = base.p[c][int64_t{y} * base.cs + x];
        chroma[c - 1][y * 8 + x] = static_cast<uint8_t>((fg * av + bg * (256 - av) + 128) >> 8);
      }
    }
  }
  return ViewOf(*dst);
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
