/*
 * Keeps a background picture built from 64x64 tiles that have stayed still, and marks which
 * macroblocks to encode with a QP offset when a tile is about to be captured. For a base-layer
 * reference picture, Update runs Analyse to find still tiles, Smooth to correct them by their
 * neighbours, and Choose to pick a limited number by score. CopyTiles then moves the picked tiles
 * from the given picture into the background and clears the marks, so it belongs after Update for
 * the same picture. An intra picture, weighted prediction or too little still content resets the
 * knowledge, and the next CopyTiles takes the whole picture.
 */
#include "codec/encoder/ltr_background.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "codec/encoder/distortion.h"
#include "codec/encoder/mb_data.h"
#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0xBB00

namespace ns_avc {

namespace {

// Takes a 64-bit value so that the scaled levels passed in cannot overflow before they are
// limited.
int32_t Clamp(int64_t v, int32_t lo, int32_t hi) {
  return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
}

}  // namespace

// The object comes back without picture buffers; Init allocates them. *out is null on each failure
// after the argument check.
hvq::Result hvqCLtrBackground::Create(hvqCLtrBackground** out, uint32_t memory_context,
                                      uint32_t cpu_flags, uint32_t frame_num_period) {
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  *out = nullptr;
  auto* p = new (std::nothrow) hvqCLtrBackground(memory_context, cpu_flags, frame_num_period);
  if (p == nullptr) return HVQ_FAIL(hvq::kObjectAlloc);
  p->distortion_.reset(hvqCDistortion::Create(cpu_flags));
  if (p->distortion_ == nullptr) {
    delete p;
    return HVQ_FAIL(hvq::kObjectAlloc);
  }
  *out = p;
  return 0;
}

// A period of 0 is replaced by 65536, because Update uses it as a divisor.
hvqCLtrBackground::hvqCLtrBackground(uint32_t memory_context, uint32_t cpu_flags,
                                     uint32_t period)
    : memory_context_(memory_context), cpu_flags_(cpu_flags), period_(period == 0 ? 65536 : period) {}

hvqCLtrBackground::~hvqCLtrBackground() { FreeAll(); }

void hvqCLtrBackground::FreeAll() {
  ns_util::AlignedFree(tiles_);
  ns_util::AlignedFree(background_);
  ns_util::AlignedFree(candidates_);
  ns_util::AlignedFree(qp_offsets_);
  ns_util::AlignedFree(capture_);
  // The pointers are cleared because Init and the destructor both come through here, and a second
  // free of the same block must not happen.
  tiles_ = nullptr;
  background_ = nullptr;
  candidates_ = nullptr;
  qp_offsets_ = nullptr;
  capture_ = nullptr;
}

hvq::Result hvqCLtrBackground::Init(int width, int height, int32_t setting) {
  FreeAll();
  width_ = width > 0 ? width : 0;
  height_ = height > 0 ? height : 0;
  // Tiles are rounded up to cover the edges, while macroblocks are rounded down to whole ones.
  // 1920x1080 gives 30x17 tiles but 120x67 macroblocks.
  tiles_x_ = (width_ + kTile - 1) / kTile;
  tiles_y_ = (height_ + kTile - 1) / kTile;
  tile_count_ = tiles_x_ * tiles_y_;
  width_mbs_ = width_ / 16;
  height_mbs_ = height_ / 16;
  mb_count_ = width_mbs_ * height_mbs_;
  // At most one tile in thirty, rounded up, is captured per update: 510 tiles give 17.
  capacity_ = (tile_count_ + 29) / 30;
  enabled_ = setting;
  captured_count_ = 0;
  updated_ = 0;
  full_copy_ = 0;
  // When switched off, the sizes are still recorded, so that Update can call Init again with them
  // once the setting changes.
  if (setting == 0) return 0;
  tiles_ = static_cast<Tile*>(
      ns_util::AlignedCalloc(static_cast<int64_t>(tile_count_) * sizeof(Tile) + 32, memory_context_, 0));
  background_ = static_cast<uint8_t*>(
      ns_util::AlignedCalloc(static_cast<int64_t>(width_) * height_ + 32, memory_context_, 0));
  candidates_ = static_cast<Candidate*>(ns_util::AlignedCalloc(
      static_cast<int64_t>(capacity_) * sizeof(Candidate) + 32, memory_context_, 0));
  qp_offsets_ = static_cast<int8_t*>(ns_util::AlignedCalloc(mb_count_ + 32, memory_context_, 0));
  capture_ = static_cast<int32_t*>(
      ns_util::AlignedCalloc(static_cast<int64_t>(mb_count_) * 4 + 32, memory_context_, 0));
  if (!tiles_ || !background_ || !candidates_ || !qp_offsets_ || !capture_) {
    FreeAll();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  return 0;
}

// Forgets which tiles were captured and requests a full copy. That copy fills the background but
// leaves the captured flags at 0, so a tile must still earn its first capture through Choose.
void hvqCLtrBackground::ResetKnowledge() {
  reset_pending_ = 0;
  full_copy_ = 1;
  captured_count_ = 0;
  updated_ = 0;
  for (int t = 0; t < tile_count_; ++t) {
    tiles_[t].captured = 0;
    tiles_[t].consecutive = 0;
    tiles_[t].neighbour_sum = 0;
    tiles_[t].state = 0;  // nothing chosen survives a reset
  }
  std::memset(capture_, 0, static_cast<size_t>(mb_count_) * 4);
}

hvq::Result hvqCLtrBackground::Update(int32_t setting, const hvqAnalysisPicture* source,
                                      int32_t weighted, const hvqCPicStats* stats,
                                      const hvqAnalysisPicture* ref0,
                                      const hvqEncMbDataRecord* ref0_mb_data,
                                      int32_t temporal_layers, int32_t is_reference,
                                      int32_t static_share, const uint8_t* static_map) {
  // A changed setting rebuilds the buffers and loses their contents, so a reset is queued for the
  // next suitable picture.
  if (setting != enabled_) {
    const hvq::Result r = Init(width_, height_, setting);
    if (hvq::Failed(r)) return r;
    if (setting != 0) reset_pending_ = 1;
  }
  if (enabled_ != 0 && source != nullptr && source->temporal_id == 0 && is_reference) {
    const int type = source->frame_type;
    // static_share below 20 is treated like an intra picture: too little is still for the old
    // background to be worth keeping.
    if (type == 2 || type == 3 || static_share < 20 || weighted || reset_pending_) {
      ResetKnowledge();
      return 0;
    }
    // Tests that ref0 directly precedes the source, including the wrap: with a period of 16, frame
    // 15 is followed by 0. With several temporal layers this test is waived below.
    const bool next = ref0 != nullptr &&
                      static_cast<uint32_t>(ref0->frame_num + 1) % period_ ==
                          static_cast<uint32_t>(source->frame_num);
    if ((next || temporal_layers > 1) && static_share <= 98 && type != 4) {
      if (stats == nullptr || stats->sad8x8() == nullptr || static_map == nullptr ||
          source->y == nullptr) {
        return HVQ_FAIL(hvq::kNullArg);
      }
      // The passes index the maps with this object's own sizes, so a mismatch would read out of
      // bounds.
      if (source->width != width_ || source->height != height_ ||
          static_cast<int32_t>(stats->width_mbs()) != width_mbs_ ||
          static_cast<int32_t>(stats->height_mbs()) != height_mbs_) {
        return HVQ_FAIL(hvq::kSize);
      }
      // These members borrow the caller's data for the three passes and are set again before each
      // run.
      src_ = source->y;
      src_stride_ = source->luma_stride;
      layers_ = temporal_layers;
      sad_ = stats->sad8x8();
      static_map_ = static_map;
      // Vectors are used when the record covers the whole picture; otherwise the motion test is
      // skipped.
      vectors_ = ref0_mb_data != nullptr && ref0_mb_data->count >= mb_count_ ? ref0_mb_data->mv
                                                                             : nullptr;
      // The order matters: Smooth edits the is_static flags that Analyse sets, and Choose reads
      // the result.
      Analyse();
      Smooth();
      Choose();
      return 0;
    }
  }
  updated_ = 0;
  full_copy_ = 0;
  return 0;
}

void hvqCLtrBackground::Analyse() {
  int64_t sum = 0, n = 0;
  for (int mb = 0; mb < mb_count_; ++mb) {
    if (!static_map_[mb]) continue;
    sum += sad_[mb].sad[0] + sad_[mb].sad[1] + sad_[mb].sad[2] + sad_[mb].sad[3];
    ++n;
  }
  // The mean SAD of the still macroblocks in a scale where 4096 stands for a difference of 1 per
  // pixel: a mean of 256 over 16x16 pixels gives 4096. It serves as the noise level from which the
  // thresholds follow.
  static_level_ = n != 0 ? static_cast<int32_t>(16 * sum / n) : 0;
  // In the same scale, t8 lies between 5 and 8 per pixel and t16 between 3 and 4.5. At level 0 the
  // lower limits apply, so an 8x8 SAD of 320 or a macroblock sum of 768 counts as large.
  const int32_t t8 = Clamp(9LL * static_level_ / 2, 20480, 32768);
  const int32_t t16 = Clamp(3LL * static_level_, 12288, 18432);
  for (int ty = 0; ty < tiles_y_; ++ty) {
    for (int tx = 0; tx < tiles_x_; ++tx) {
      Tile& t = tiles_[ty * tiles_x_ + tx];
      t.static_mbs = 0;
      t.large_sad = 0;
      t.motion = 0;
      const int mx0 = tx * kMbsPerTile, my0 = ty * kMbsPerTile;
      const int mx1 = std::min(mx0 + kMbsPerTile, width_mbs_);
      const int my1 = std::min(my0 + kMbsPerTile, height_mbs_);
      int count = 0;
      bool stop = false;
      for (int my = my0; my < my1 && !stop; ++my) {
        for (int mx = mx0; mx < mx1 && !stop; ++mx) {
          const int mb = my * width_mbs_ + mx;
          ++count;
          if (static_map_[mb]) {
            ++t.static_mbs;
          } else {
            const auto& s = sad_[mb].sad;
            const bool large = (s[0] * 64 >= t8 || s[1] * 64 >= t8 || s[2] * 64 >= t8 ||
                                s[3] * 64 >= t8 ||
                                (static_cast<int64_t>(s[0]) + s[1] + s[2] + s[3]) * 16 >= t16);
            // One large or moving macroblock rules the whole tile out, so the scan stops.
            // static_mbs is then a partial count, but later passes do not use it for such a tile.
            if (large) {
              t.large_sad = 1;
              stop = true;
              break;
            }
          }
          // Checked for macroblocks marked static too, since a still mark does not exclude a long
          // vector.
          if (vectors_ != nullptr &&
              (std::abs(vectors_[mb].x) >= 10 || std::abs(vectors_[mb].y) >= 10)) {
            t.motion = 1;
            stop = true;
          }
        }
      }
      const int mbs = (mx1 - mx0) * (my1 - my0);
      (void)count;
      // More than 80 percent must be still: of 16 macroblocks, 13 pass and 12 do not. An edge tile
      // without a whole macroblock has 0 of 0 and is not static.
      t.is_static = (t.static_mbs * 10 > mbs * 8 && !t.large_sad && !t.motion) ? 1 : 0;
    }
  }
}

// Neighbour sums scaled to the full neighbourhood at the picture's edge.
int hvqCLtrBackground::NeighbourSum4(int tile, int32_t Tile::*field) const {
  // The field argument lets one walk sum either is_static or captured.
  const int tx = tile % tiles_x_, ty = tile / tiles_x_;
  int n = 0, s = 0;
  static constexpr int kD[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (const auto& d : kD) {
    const int x = tx + d[0], y = ty + d[1];
    if (x < 0 || y < 0 || x >= tiles_x_ || y >= tiles_y_) continue;
    ++n;
    s += tiles_[y * tiles_x_ + x].*field;
  }
  if (n == 0) return 0;
  // Scaling makes edge tiles comparable: a corner with both neighbours set gives 4, and an edge
  // tile with two of three gives 2. A result of 4 therefore means that the neighbours present are
  // all set.
  return n == 4 ? s : s * 4 / n;
}

int hvqCLtrBackground::NeighbourSum8(int tile, int32_t Tile::*field) const {
  const int tx = tile % tiles_x_, ty = tile / tiles_x_;
  int n = 0, s = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const int x = tx + dx, y = ty + dy;
      if (x < 0 || y < 0 || x >= tiles_x_ || y >= tiles_y_) continue;
      ++n;
      s += tiles_[y * tiles_x_ + x].*field;
    }
  if (n == 0) return 0;
  // A corner has three neighbours; two of them set give 2 * 8 / 3 = 5.
  return n == 8 ? s : s * 8 / n;
}

void hvqCLtrBackground::Smooth() {
  // A picture one tile wide or high has no neighbourhood to smooth over.
  if (tiles_x_ < 2 || tiles_y_ < 2) return;
  // The limit lies between about 2.8 and 4 per pixel in the scale of static_level_.
  const int32_t a = Clamp(5LL * static_level_ / 2, 11468, 16384);
  // Flags change in place, so a tile sees the corrected state of those before it and the raw state
  // of those after it.
  for (int t = 0; t < tile_count_; ++t) {
    Tile& tile = tiles_[t];
    const int tx = t % tiles_x_, ty = t / tiles_x_;
    const bool interior = tx > 0 && ty > 0 && tx < tiles_x_ - 1 && ty < tiles_y_ - 1;
    const int s = NeighbourSum4(t, &Tile::is_static);
    if (tile.is_static) {
      if (s == 0) {
        tile.is_static = 0;
      } else if (interior && s == 1) {
        // With a single still neighbour, the tile survives if that neighbour is itself well
        // surrounded, with at least 3. Being interior keeps the neighbour index inside the grid.
        static constexpr int kD[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& d : kD) {
          const int nt = (ty + d[1]) * tiles_x_ + tx + d[0];
          if (tiles_[nt].is_static) {
            if (NeighbourSum4(nt, &Tile::is_static) < 3) tile.is_static = 0;
            break;
          }
        }
      }
    } else if (s == 4 && !tile.large_sad && !tile.motion) {
      const int w = TileW(tx), h = TileH(ty);
      const int mbs = (w / 16) * (h / 16);
      if (tile.static_mbs * 2 > mbs) {
        int64_t sum = 0;
        for (int my = ty * kMbsPerTile; my < std::min(ty * kMbsPerTile + kMbsPerTile, height_mbs_); ++my)
          for (int mx = tx * kMbsPerTile; mx < std::min(tx * kMbsPerTile + kMbsPerTile, width_mbs_); ++mx) {
            const auto& q = sad_[my * width_mbs_ + mx].sad;
            sum += q[0] + q[1] + q[2] + q[3];
          }
        if (sum * 4096 < static_cast<int64_t>(w) * h * a) tile.is_static = 1;
      }
    }
  }
}

bool hvqCLtrBackground::Differs(int tile) const {
  const int tx = tile % tiles_x_, ty = tile / tiles_x_;
  const int w = TileW(tx), h = TileH(ty);
  const int x0 = tx * kTile, y0 = ty * kTile;
  const uint8_t* src = src_ + static_cast<int64_t>(y0) * src_stride_ + x0;
  const uint8_t* bg = background_ + static_cast<int64_t>(y0) * width_ + x0;
  // A full tile differs when one 32x32 quarter exceeds 8192, which is 8 per pixel, or the whole
  // exceeds 20480, which is 5 per pixel. The quarter test catches a local change that the tile
  // average would hide.
  if (w == kTile && h == kTile) {
    const hvqBlockMeasure sad16 = distortion_->SadAny()[0];
    int64_t total = 0;
    bool any = false;
    for (int q = 0; q < 4; ++q) {
      const int qx = (q & 1) * 32, qy = (q >> 1) * 32;
      int64_t s = 0;
      for (int b = 0; b < 4; ++b) {
        const int64_t off_s = static_cast<int64_t>(qy + (b >> 1) * 16) * src_stride_ + qx + (b & 1) * 16;
        const int64_t off_b = static_cast<int64_t>(qy + (b >> 1) * 16) * width_ + qx + (b & 1) * 16;
        s += sad16(src + off_s, src_stride_, bg + off_b, width_);
      }
      if (s > 2 * 64 * 64) any = true;
      total += s;
    }
    return any || total > 5 * 64 * 64;
  }
  const hvqBlockMeasure sad8 = distortion_->SadAny()[3];
  int64_t total = 0;
  // Edge tiles are measured in whole 8x8 blocks, while the limit below uses the full tile area.
  for (int by = 0; by + 8 <= h; by += 8)
    for (int bx = 0; bx + 8 <= w; bx += 8)
      total += sad8(src + static_cast<int64_t>(by) * src_stride_ + bx, src_stride_,
                    bg + static_cast<int64_t>(by) * width_ + bx, width_);
  return total > 5LL * w * h;
}

void hvqCLtrBackground::Choose() {
  // Updates a tile must stay still before its first capture, and before it is captured again after
  // differing. One layer needs 4 and 8; four or more need 1 and 2.
  static constexpr int kThresholds[4][2] = {{4, 8}, {3, 4}, {2, 3}, {1, 2}};
  const int li = std::clamp(layers_, 1, 4) - 1;
  const int a = kThresholds[li][0], b = kThresholds[li][1];
  for (int i = 0; i < capacity_; ++i) candidates_[i] = {0, -1};
  std::vector<uint8_t> chosen(static_cast<size_t>(tile_count_), 0);
  int n = 0;
  const int half = tile_count_ / 2;
  for (int t = 0; t < tile_count_; ++t) {
    Tile& tile = tiles_[t];
    bool pick = false;
    if (!tile.is_static) {
      tile.consecutive = tile.neighbour_sum = 0;
    } else if (!tile.captured) {
      ++tile.consecutive;
      tile.neighbour_sum += NeighbourSum8(t, &Tile::is_static);
      pick = tile.consecutive >= a;
    } else if (Differs(t)) {
      ++tile.consecutive;
      tile.neighbour_sum += NeighbourSum8(t, &Tile::is_static);
      pick = tile.consecutive >= b;
    } else {
      // The background still matches, so there is nothing to refresh and the counters restart.
      tile.consecutive = tile.neighbour_sum = 0;
    }
    // Once captured_count_ passes half the tiles, an isolated tile has to wait for a captured
    // neighbour. Its counters are kept, so it can be picked later.
    if (pick && captured_count_ * 2 > tile_count_ && NeighbourSum4(t, &Tile::captured) == 0) {
      pick = false;
    }
    if (!pick) continue;
    chosen[t] = 1;
    ++n;
    const int64_t c = tile.consecutive, g = tile.neighbour_sum;
    // The mean number of still neighbours per update, rounded: c = 4 and g = 30 give 64 / 8 = 8. A
    // picked tile has c of at least 1, so the division is defined.
    const int64_t r = (c + 2 * g) / (2 * c);
    int64_t score;
    if (captured_count_ < half) {
      // Packs the criteria by weight: r first, then static_mbs, then the lower tile index. In the
      // second half, captured neighbours come first so that the captured area grows together.
      score = (r << 21) + (static_cast<int64_t>(tile.static_mbs) << 14) + (tile_count_ - t);
    } else {
      score = ((tile.static_mbs + 2048LL * NeighbourSum8(t, &Tile::captured) + 128 * r) << 14) +
              (tile_count_ - t);
    }
    // The list is kept in ascending order with the weakest at slot 0. A better tile replaces that
    // one and moves up to its place.
    if (capacity_ > 0 && score >= candidates_[0].score) {
      candidates_[0] = {score, t};
      for (int i = 0; i + 1 < capacity_ && candidates_[i].score > candidates_[i + 1].score; ++i) {
        std::swap(candidates_[i], candidates_[i + 1]);
      }
    }
  }
  if (n > capacity_) {
    n = capacity_;
    // With too many picks, the marks are rebuilt from the list, which holds the best capacity_
    // tiles. Otherwise the picks stand as they are.
    std::fill(chosen.begin(), chosen.end(), 0);
    for (int i = 0; i < capacity_; ++i)
      if (candidates_[i].tile >= 0) chosen[candidates_[i].tile] = 1;
  }
  for (int t = 0; t < tile_count_; ++t) {
    if (!chosen[t]) continue;
    Tile& tile = tiles_[t];
    // A mean of more than 5 still neighbours gives state 1 and offset -8, otherwise state 2 and
    // -6. With c = 4 and g = 30, 20 is less than 30, so the state is 1.
    tile.state = 5 * tile.consecutive >= tile.neighbour_sum ? 2 : 1;
    tile.consecutive = tile.neighbour_sum = 0;
    const int tx = t % tiles_x_, ty = t / tiles_x_;
    for (int my = ty * kMbsPerTile; my < std::min(ty * kMbsPerTile + kMbsPerTile, height_mbs_); ++my)
      for (int mx = tx * kMbsPerTile; mx < std::min(tx * kMbsPerTile + kMbsPerTile, width_mbs_); ++mx) {
        capture_[my * width_mbs_ + mx] = 1;
        qp_offsets_[my * width_mbs_ + mx] = static_cast<int8_t>(tile.state == 1 ? -8 : -6);
      }
  }
  captured_count_ += n;
  updated_ = n > 0 ? 1 : 0;
}

hvq::Result hvqCLtrBackground::CopyTiles(const hvqAnalysisPicture* picture) {
  if (enabled_ == 0 || (!updated_ && !full_copy_)) return 0;
  if (picture == nullptr || picture->y == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (picture->width != width_ || picture->height != height_) return HVQ_FAIL(hvq::kSize);
  if (full_copy_) {
    // Copied by rows because the background is packed at width_ while the picture has its own
    // stride.
    for (int y = 0; y < height_; ++y)
      std::memcpy(background_ + static_cast<int64_t>(y) * width_,
                  picture->y + static_cast<int64_t>(y) * picture->luma_stride, width_);
    full_copy_ = 0;  // done: the next frames refresh tile by tile
  } else {
    for (int t = 0; t < tile_count_; ++t) {
      Tile& tile = tiles_[t];
      if (tile.state != 1 && tile.state != 2) continue;
      const int tx = t % tiles_x_, ty = t / tiles_x_;
      const int w = TileW(tx), h = TileH(ty);
      for (int y = 0; y < h; ++y)
        std::memcpy(background_ + static_cast<int64_t>(ty * kTile + y) * width_ + tx * kTile,
                    picture->y + static_cast<int64_t>(ty * kTile + y) * picture->luma_stride +
                        tx * kTile,
                    w);
      tile.captured = 1;
      // Clearing the state keeps a later call from copying the same tile again without a new
      // choice.
      tile.state = 0;
    }
  }
  std::memset(capture_, 0, static_cast<size_t>(mb_count_) * 4);
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
