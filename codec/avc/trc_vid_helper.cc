/*
 * Owns the source and target tables of the transcoding helper and turns source macroblock records
 * into QPs, types and hints on the target grid. A helper starts empty: SetType(1) makes the state
 * of its side, then Reserve sizes the tables that the static steps later index. For a frame, the
 * window is settled first, then PrepareFrame, UpdateGeometry and SelectMapping run in that order,
 * each reading what the previous ones left in the target state. RescaleMbRecords then picks a path
 * from that state, and the classifying function reads the same state without touching records.
 */
#include "codec/avc/trc_vid_helper.h"

#include "codec/frontend/enc_config.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/util/memory.h"

namespace ns_avc {
namespace {

constexpr int kInfoBytes = 144;

inline int Clamp(int lo, int hi, int v) { return v < lo ? lo : (v > hi ? hi : v); }

// The four rotation mappers: a column and row of the unrotated scaled picture to the index of
// the source record, clamped to the source grid of w x h macroblocks.
int MapRotation0(int c, int r, int w, int h) { return Clamp(0, w - 1, c) + w * Clamp(0, h - 1, r); }
// Target rows walk source columns, and target columns walk source rows from the bottom up. On a 4
// x 3 grid, (0, 0) gives column 0 of row 2, index 8.
int MapRotation1(int c, int r, int w, int h) { return Clamp(0, w - 1, r) + w * Clamp(0, h - 1, h - 1 - c); }
// Both axes run backwards: on a 4 x 3 grid, (0, 0) gives 3 + 4 * 2 = 11, the last record.
int MapRotation2(int c, int r, int w, int h) { return Clamp(0, w - 1, w - 1 - c) + w * Clamp(0, h - 1, h - 1 - r); }
// Target rows walk source columns from the right, and target columns walk source rows downwards.
// On a 4 x 3 grid, (0, 0) gives index 3.
int MapRotation3(int c, int r, int w, int h) { return Clamp(0, w - 1, w - 1 - r) + w * Clamp(0, h - 1, c); }
using Mapper = int (*)(int, int, int, int);
// Indexed by the rotation code, so the order must agree with UpdateGeometry, which swaps the crop
// sides for codes 1 and 3.
constexpr Mapper kMappers[4] = {MapRotation0, MapRotation1, MapRotation2, MapRotation3};

inline Mapper MapperOf(const hvqTrcSourceState& s) { return kMappers[s.rotation & 3]; }

// Reads through t.source at once, so the null test must come first, as it does in SelectMapping's
// condition.
bool Degenerate(const hvqTrcTargetState& t) {
  const hvqTrcSourceState& s = *t.source;
  return t.win_width <= 0 || t.win_height <= 0 || s.crop_width <= 0 || s.crop_height <= 0 || s.mb_width == 0 ||
         s.mb_height == 0;
}

// Step 4: the scaled-picture position of target macroblock (x, y) as a source column and row;
// *inside is false when the macroblock lies outside the scaled picture. A scaled size of 0
// (an empty window or source) clamps at 0.
void SourceCell(const hvqTrcTargetState& t, int x, int y, int* c, int* r, bool* inside) {
  // The + 8 samples the macroblock's centre. Dividing by 4096 below undoes both the 1/256 scale
  // and the 16 samples per macroblock: at scale 128 with no offset, x = 3 gives 56 * 128 / 4096,
  // source column 1.
  const int vx = 16 * x - t.off_x + 8, vy = 16 * y - t.off_y + 8;
  const int px = Clamp(0, std::max(0, t.scaled_width - 1), vx);
  const int py = Clamp(0, std::max(0, t.scaled_height - 1), vy);
  if (inside) *inside = px == vx && py == vy;
  *c = static_cast<int>(int64_t{px} * t.scale / 4096);
  *r = static_cast<int>(int64_t{py} * t.scale / 4096);
}

// The 32-bit value is split over the last two words, low half first.
void SetFinal(hvqMbHint& h, int32_t v) {
  h.word[44] = static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF);
  h.word[45] = static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
}

void ClearHint(hvqMbHint& h, uint16_t alt, uint16_t mask) {
  std::memset(&h, 0, sizeof(h));
  h.word[0] = alt;
  h.word[1] = mask;
}

// The vector goes into two word pairs; the same-size path clears the second pair again afterwards.
void SetVectorHints(hvqMbHint& h, hvqMv v) {
  h.word[5] = static_cast<uint16_t>(v.x);
  h.word[6] = static_cast<uint16_t>(v.y);
  h.word[11] = static_cast<uint16_t>(v.x);
  h.word[12] = static_cast<uint16_t>(v.y);
}

// Step 6: skip-only hints inside a changed rectangle (with a margin of five macroblocks' worth
// of samples) may code anything.
void ApplyChanges(hvqTrcTargetState* t) {
  const hvqTrcChangeList* ch = t->changes;
  if (ch == nullptr || ch->rects == nullptr) return;
  // Turns a sample span into macroblocks [lo, hi), widened by 80 samples on both sides and cut to
  // the grid. A span at 200 of length 40 gives lo = 120 >> 4 = 7 and hi = 320 >> 4 = 20. The
  // 64-bit parameters keep at + len from overflowing.
  auto range = [](int64_t at, int64_t len, int limit, int* lo, int* hi) {
    *lo = at >= 96 ? static_cast<int>(std::min<int64_t>((at - 80) >> 4, limit)) : 0;
    *hi = static_cast<int>(std::clamp<int64_t>((at + len + 80) >> 4, 0, limit));
  };
  for (int k = 0; k < ch->count; ++k) {
    const int32_t* rc = ch->rects + 4 * k;
    int x0, x1, y0, y1;
    range(rc[0], rc[2], t->mb_width, &x0, &x1);
    range(rc[1], rc[3], t->mb_height, &y0, &y1);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        hvqMbHint& h = t->hints[y * t->mb_width + x];
        // A mask of exactly 32 marks the hints to open up; masks such as 33 or 768 stay untouched.
        // The rewrite replaces the mask, so a macroblock under two overlapping rectangles is
        // changed once.
        if (h.word[1] != 32) continue;
        h.word[0] = h.word[1] = 769;
        h.word[2] = h.word[3] = 1;
        h.word[4] = 0;
        SetFinal(h, 1);
      }
    }
  }
}

// Steps 7 and 8.
void AdjustQp(hvqTrcTargetState* t, int64_t sum, int64_t count) {
  // With nothing counted the average becomes 27, which makes the next test leave the QPs alone and
  // avoids a division by zero.
  const int average = count > 0 ? static_cast<int>(sum / count) : 27;
  if (average < 28) return;
  for (uint32_t i = 0; i < t->mb_count; ++i) {
    hvqMbRecord& r = t->records[i];
    // Shifts the QPs so that the average moves to about 27, with a floor of 21. With an average of
    // 33, QP 40 becomes 34, while 24 would become 18 and is held at 21. Uncounted macroblocks are
    // shifted too.
    r.qp = static_cast<uint8_t>(std::max(21, r.qp + 27 - average));
  }
}

}  // namespace

// The helper comes back with type 0 and no state, so SetType(1) has to follow before Reserve has
// anything to size.
hvqCTrcVidHelper* hvqCTrcVidHelper::Create(hvq::Result* result, void* alloc_context, int side) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  *result = 0;
  auto* h = new (std::nothrow) hvqCTrcVidHelper(alloc_context, side);
  if (h == nullptr) *result = kTrcCreate;
  return h;
}

hvqCTrcVidHelper::~hvqCTrcVidHelper() { SetType(0); }

// Releases the tables but keeps the state objects. Zeroing the capacity with the pointers makes
// the next Reserve allocate again.
void hvqCTrcVidHelper::FreeBuffers() {
  if (source_ != nullptr) {
    ns_util::AlignedFree(source_->info);
    ns_util::AlignedFree(source_->records);
    source_->info = nullptr;
    source_->records = nullptr;
    source_->capacity = 0;
    source_->mb_count = 0;
  }
  if (target_ != nullptr) {
    ns_util::AlignedFree(target_->records);
    ns_util::AlignedFree(target_->hints);
    target_->records = nullptr;
    target_->hints = nullptr;
    target_->capacity = 0;
    target_->mb_count = 0;
  }
}

hvq::Result hvqCTrcVidHelper::SetType(int type) {
  if (type < 0 || type > 3) return kTrcTypeRange;
  if (type >= 2) return kTrcTypeUnsupported;
  if (type == 0) {
    // The tables are reached through the states, so they must go before the states are deleted.
    FreeBuffers();
    delete source_;
    delete target_;
    source_ = nullptr;
    target_ = nullptr;
    type_ = 0;
    return 0;
  }
  if (side_ == 0) {
    if (source_ != nullptr) {
      // Choosing type 1 again resets a source side completely; the tables are freed first because
      // the assignment below overwrites their pointers. An existing target side is instead kept
      // with its tables.
      FreeBuffers();
      *source_ = hvqTrcSourceState{};
    } else {
      source_ = new (std::nothrow) hvqTrcSourceState();
      if (source_ == nullptr) return kTrcSourceState;
    }
  } else if (target_ == nullptr) {
    target_ = new (std::nothrow) hvqTrcTargetState();
    if (target_ == nullptr) return kTrcTargetState;
  }
  type_ = 1;
  return 0;
}

// Tables only grow: a count within the capacity just updates mb_count, while a larger one replaces
// the tables with new ones and drops the old contents. Without a state for this side nothing is
// allocated and the result is still 0.
hvq::Result hvqCTrcVidHelper::Reserve(uint32_t n) {
  if (side_ == 0 && source_ != nullptr) {
    source_->mb_count = n;
    if (n <= source_->capacity) return 0;
    FreeBuffers();
    // Set again because FreeBuffers has just zeroed it.
    source_->mb_count = n;
    source_->info = static_cast<uint8_t*>(ns_util::AlignedCalloc(kInfoBytes, 0, 0));
    if (source_->info == nullptr) {
      FreeBuffers();
      return kTrcSourceInfo;
    }
    source_->records = static_cast<hvqMbRecord*>(ns_util::AlignedCalloc(int64_t{n} * sizeof(hvqMbRecord), 0, 0));
    if (source_->records == nullptr) {
      FreeBuffers();
      return kTrcSourceRecords;
    }
    // Written last, so a failed allocation leaves capacity 0 and no later call relies on a missing
    // table.
    source_->capacity = n;
  } else if (side_ != 0 && target_ != nullptr) {
    target_->mb_count = n;
    if (n <= target_->capacity) return 0;
    FreeBuffers();
    target_->mb_count = n;
    target_->records = static_cast<hvqMbRecord*>(ns_util::AlignedCalloc(int64_t{n} * sizeof(hvqMbRecord), 0, 0));
    if (target_->records == nullptr) {
      FreeBuffers();
      return kTrcTargetRecords;
    }
    target_->hints = static_cast<hvqMbHint*>(ns_util::AlignedCalloc(int64_t{n} * sizeof(hvqMbHint), 0, 0));
    if (target_->hints == nullptr) {
      FreeBuffers();
      return kTrcTargetHints;
    }
    target_->capacity = n;
  }
  return 0;
}

void hvqCTrcVidHelper::PrepareFrame(hvqTrcTargetState* t) {
  if (t == nullptr) return;
  // A static frame returns before the source is looked at, so prev_rotation and refresh_frame_id
  // keep their values for the next ordinary frame.
  if (t->changes != nullptr && t->changes->static_flag) {
    t->refresh = 0;
    t->intra_source = 0;
    return;
  }
  hvqTrcSourceState* s = t->source;
  if (s == nullptr) return;
  if ((s->picture_type & 3) == 2) {
    t->refresh = 2;
    t->intra_source = 1;
  } else {
    t->intra_source = 0;
    // A rotation change is seen once, since prev_rotation is updated below. A repeated call for
    // the same frame still gives 2, because the frame id was stored in refresh_frame_id the first
    // time.
    t->refresh = s->frame_id == t->refresh_frame_id || s->rotation != s->prev_rotation ? 2 : 0;
  }
  s->prev_rotation = s->rotation;
  if (t->refresh == 2) t->refresh_frame_id = s->frame_id;
}

void hvqCTrcVidHelper::UpdateGeometry(hvqTrcTargetState* t) {
  if (t == nullptr || t->source == nullptr) return;
  const hvqTrcSourceState& s = *t->source;
  const int tw = t->win_width, th = t->win_height;
  int sw = s.crop_width, sh = s.crop_height;
  if (tw == sw && th == sh && s.rotation == 0) {
    t->scale = 256;
    t->scaled_width = tw;
    t->scaled_height = th;
  } else {
    // A quarter turn exchanges width and height, so the sides are swapped before the aspect ratios
    // are compared.
    if (s.rotation == 1 || s.rotation == 3) std::swap(sw, sh);
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) {
      // Nothing to map (SelectMapping chooses none): no division by an empty size.
      t->scale = 256;
      t->scaled_width = 0;
      t->scaled_height = 0;
    } else if (int64_t{sw} * th < int64_t{tw} * sh) {
      t->scaled_height = th;
      // The lower bound of 1 matters because the scale is the divisor on the next line.
      t->scale = std::max(1, static_cast<int>(int64_t{sh} * 256 / th));
      t->scaled_width = static_cast<int>((int64_t{sw} * 256 / t->scale + 1) & ~int64_t{1});
    } else {
      // The width limits the fit, and the height follows from the scale, rounded to even. A 640 x
      // 480 crop in a 1280 x 1080 window gives scale 128 and height 960, then off_y = 60 below.
      t->scaled_width = tw;
      t->scale = std::max(1, static_cast<int>(int64_t{sw} * 256 / tw));
      t->scaled_height = static_cast<int>((int64_t{sh} * 256 / t->scale + 1) & ~int64_t{1});
    }
  }
  // Centres the picture with an even offset: a spare width of 6 gives 3, rounded up to 4.
  t->off_x = ((tw - t->scaled_width) / 2 + 1) & ~1;
  t->off_y = ((th - t->scaled_height) / 2 + 1) & ~1;
}

void hvqCTrcVidHelper::SelectMapping(hvqTrcTargetState* t) {
  if (t == nullptr) return;
  // A refresh from a non-intra source maps nothing. The null test stands before Degenerate, which
  // dereferences the source.
  if ((t->refresh == 2 && !t->intra_source) || t->source == nullptr || Degenerate(*t)) {
    t->mapping = 2;
    return;
  }
  const hvqTrcSourceState& s = *t->source;
  t->mapping = 1;
  // Full records need an unshifted, unrotated picture at 1x, 2x or 4x. The aspect ratios are
  // compared by cross-multiplying in 64 bits, which avoids rounding and overflow.
  if (t->target_flags == 0 && s.rotation == 0 && s.crop_x == 0 && s.crop_y == 0 && t->win_x == 0 && t->win_y == 0 &&
      int64_t{s.crop_width} * t->win_height == int64_t{s.crop_height} * t->win_width &&
      (t->scale == 64 || t->scale == 128 || t->scale == 256)) {
    t->mapping = 0;
  }
}

void hvqCTrcVidHelper::RescaleMbRecords(hvqTrcTargetState* t) {
  if (t == nullptr || t->records == nullptr || t->hints == nullptr) return;
  const int tw = t->mb_width, th = t->mb_height;
  // Checked in 64 bits before the int product below; tables that are too small are left unwritten.
  if (uint64_t{static_cast<uint32_t>(tw)} * th > t->capacity) return;
  t->mb_count = static_cast<uint32_t>(tw * th);
  const bool stale = t->refresh == 2 && !t->intra_source;
  // Static fill: every macroblock P_Skip, then the changed rectangles.
  if (t->changes != nullptr && t->changes->static_flag && t->refresh != 2) {
    // No source record is read here, so this path works without a source. The uniform QP of 24
    // lies below the level at which AdjustQp would act.
    for (uint32_t i = 0; i < t->mb_count; ++i) {
      std::memset(&t->records[i], 0, sizeof(hvqMbRecord));
      t->records[i].type = MB_P_SKIP;
      t->records[i].qp = 24;
      ClearHint(t->hints[i], 0, 32);
    }
    ApplyChanges(t);
    return;
  }
  hvqTrcSourceState* s = t->source;
  if (s == nullptr || s->records == nullptr) return;
  const int sw = s->mb_width, sh = s->mb_height;
  if (sw == 0 || sh == 0 || uint64_t{static_cast<uint32_t>(sw)} * sh > s->capacity) return;
  const Mapper map = MapperOf(*s);
  int64_t sum = 0, count = 0;
  if (t->mb_count == s->mb_count && s->rotation == 0 && t->mapping == 0 && tw == sw) {
    for (uint32_t i = 0; i < t->mb_count; ++i) {
      hvqMbRecord& r = t->records[i];
      r = s->records[i];
      if (stale) r.qp = 24;
      // The mask has one bit, chosen by the low four bits of the type. A type that yields bit 5
      // gives 32, the value ApplyChanges looks for.
      ClearHint(t->hints[i], 0, static_cast<uint16_t>(1u << (r.type & 15)));
      SetVectorHints(t->hints[i], r.mv[0]);
      // Must follow SetVectorHints, which has just filled these two words; on this path the vector
      // stays in words 5 and 6 alone.
      t->hints[i].word[11] = t->hints[i].word[12] = 0;
      SetFinal(t->hints[i], 1);
      sum += r.qp;
      ++count;
    }
    ApplyChanges(t);
    AdjustQp(t, sum, count);
    return;
  }
  if (t->mapping == 0 && (t->scale == 128 || t->scale == 64)) {
    const int shift = t->scale == 128 ? 1 : 2;
    const int mult = 1 << shift;
    const bool intra = (s->picture_type & 3) == 2;
    for (int y = 0; y < th; ++y) {
      for (int x = 0; x < tw; ++x) {
        // A target larger than its window reads no record past the source grid.
        const hvqMbRecord& src = s->records[MapRotation0(x >> shift, y >> shift, sw, sh)];
        hvqMbRecord& r = t->records[y * tw + x];
        hvqMbHint& h = t->hints[y * tw + x];
        if (intra) {
          // An intra source hands over its QP alone; the other fields of the target record keep
          // their earlier contents.
          r.qp = src.qp;
          ClearHint(h, 768, 768);
        } else {
          r = src;
          if (src.type > MB_P_SKIP) {
            ClearHint(h, 768, 768);
          } else if (src.type == MB_P_SKIP) {
            ClearHint(h, 0, 32);
          } else {
            // Mask 33 differs from the skip mask 32, so ApplyChanges leaves these hints as they
            // are.
            ClearHint(h, 32, 33);
            h.word[2] = 1;
            h.word[7] = 1;
            // Picks the source 4x4 block, in raster order, at the top left of the area this
            // macroblock enlarges. At 2x that area is an 8x8 quadrant, so odd x and y give block
            // 10; at 4x it is one block, so x = 5, y = 2 gives 4 * 2 + 1 = 9.
            const int blk = shift == 1 ? 2 * (x & 1) + 8 * (y & 1) : 4 * (y & 3) + (x & 3);
            hvqMv v = src.mv[blk];
            // Vectors grow with the picture: a component of 6 becomes 24 at 4x. Just mv[0] is
            // rescaled; the other entries remain as copied from the source.
            v.x = static_cast<int16_t>(v.x * mult);
            v.y = static_cast<int16_t>(v.y * mult);
            r.mv[0] = v;
            SetVectorHints(h, v);
          }
        }
        sum += r.qp;
        ++count;
      }
    }
    if (!intra) ApplyChanges(t);
    AdjustQp(t, sum, count);
    return;
  }
  // QP only.
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < tw; ++x) {
      // This path writes the QP and leaves the record's other fields and the hint as they were. It
      // also serves mapping 2, where a stale source results in QP 24.
      int c = 0, r = 0;
      bool inside = true;
      SourceCell(*t, x, y, &c, &r, &inside);
      int qp;
      if (t->scale == 512) {
        const bool right = 2 * x + 1 < sw, down = 2 * y + 1 < sh;
        const int q0 = s->records[map(c, r, sw, sh)].qp;
        const int q1 = right ? s->records[map(std::min(c + 1, sw - 1), r, sw, sh)].qp : q0;
        const int q2 = down ? s->records[map(c, std::min(r + 1, sh - 1), sw, sh)].qp : q0;
        const int q3 = right && down ? s->records[map(std::min(c + 1, sw - 1), std::min(r + 1, sh - 1), sw, sh)].qp : q0;
        // A rounded mean of four records; a neighbour beyond the grid is replaced by q0, so the
        // divisor stays 4. For example, 30, 30, 33 and 33 give 128 >> 2 = 32.
        qp = std::min(51, (q0 + q1 + q2 + q3 + 2) >> 2);
      } else {
        qp = s->records[map(c, r, sw, sh)].qp;
      }
      if (stale) qp = 24;
      t->records[y * tw + x].qp = static_cast<uint8_t>(qp);
      // At other scales, macroblocks centred in the letterbox borders are kept out of the average,
      // though they still receive a QP.
      const bool counts = t->scale == 512 || t->scale == 128 || t->scale == 64 || inside;
      if (counts) {
        sum += qp;
        ++count;
      }
    }
  }
  AdjustQp(t, sum, count);
}

namespace {

// The target window is the hint record's picture rectangle when the caller gave one.
void SyncWindow(const hvqTrcHintRecord& hint, hvqTrcTargetState* t) {
  // An empty rectangle leaves the target's present window in force.
  if (hint.pic_width <= 0 || hint.pic_height <= 0) return;
  t->win_x = hint.pic_x;
  t->win_y = hint.pic_y;
  t->win_width = hint.pic_width;
  t->win_height = hint.pic_height;
}

// Refresh state, geometry and mapping of this frame; each step gives the same result when run
// again for the same source frame, so classifying and rescaling may both run it.
void PrepareTarget(hvqTrcTargetState* t) {
  // The order is fixed: SelectMapping needs the refresh state from the first step and the scale
  // from the second. The window must already be set, since UpdateGeometry reads it.
  hvqCTrcVidHelper::PrepareFrame(t);
  hvqCTrcVidHelper::UpdateGeometry(t);
  hvqCTrcVidHelper::SelectMapping(t);
}

}  // namespace

void ClassifyTranscodeHint(hvqTrcHintRecord* hint) {
  if (hint == nullptr) return;
  hvqTrcTargetState* t = hint->target;
  if (t == nullptr || t->source == nullptr) {
    hint->content_class = 2;
    return;
  }
  SyncWindow(*hint, t);
  PrepareTarget(t);
  const hvqTrcSourceState& s = *t->source;
  // An intra source passes even with mapping 2, so it ends in class 0 or 1.
  if (t->mapping == 2 && (s.picture_type & 3) != 2) {
    hint->content_class = 2;
    return;
  }
  // Tests the geometry afresh instead of reading mapping 0, because a consumed hint must fall to
  // class 1 here while SelectMapping looks at target_flags.
  const bool exact = hint->consumed == 0 && s.rotation == 0 && s.crop_x == 0 && s.crop_y == 0 && t->win_x == 0 &&
                     t->win_y == 0 &&
                     int64_t{s.crop_width} * t->win_height == int64_t{s.crop_height} * t->win_width &&
                     (t->scale == 64 || t->scale == 128 || t->scale == 256);
  hint->content_class = exact ? 0 : 1;
}

hvq::Result RescaleTranscodeHint(hvqTrcHintRecord* hint, const hvqEncLayerConfig& layer) {
  if (hint == nullptr || hint->target == nullptr || hint->target->source == nullptr) return 0;
  hvqTrcTargetState* t = hint->target;
  const int mbw = layer.coded_width / 16, mbh = layer.coded_height / 16;
  // The target's tables must have been reserved for this layer beforehand; the test precedes any
  // write to the target state.
  if (mbw <= 0 || mbh <= 0 || uint64_t{static_cast<uint32_t>(mbw)} * static_cast<uint32_t>(mbh) > t->capacity) {
    return kTrcTargetRecords;
  }
  t->mb_width = static_cast<uint16_t>(mbw);
  t->mb_height = static_cast<uint16_t>(mbh);
  // Without a rectangle in the hint, the layer's own picture area becomes the window.
  if (hint->pic_width > 0 && hint->pic_height > 0) {
    SyncWindow(*hint, t);
  } else {
    t->win_x = layer.pic_x;
    t->win_y = layer.pic_y;
    t->win_width = layer.width;
    t->win_height = layer.height;
  }
  PrepareTarget(t);
  hvqCTrcVidHelper::RescaleMbRecords(t);
  return 0;
}

}  // namespace ns_avc
