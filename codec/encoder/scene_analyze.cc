/*
 * Finds which macroblocks of a source picture are unchanged or merely scrolled against its
 * reference source pictures, and turns the counts into a frame type and a long-term marking. After
 * Create and Init, a picture goes through SetFrame, Analyse and EndFrame in that order. Analyse
 * merges the per-reference change maps into matched_ and key_matched_, and the numbers of
 * macroblocks still zero there drive Classify. History between pictures lives in the per-layer
 * counters, the remembered frame numbers and the change maps kept in the pictures' side info.
 */
#include "codec/encoder/scene_analyze.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/encoder/enc_srclist.h"

#define HVQ_SITE_BASE 0xFE00

namespace ns_avc {

namespace {

// The cast is unchecked and a null side_info stays null, so Analyse tests the result before the
// comparison methods dereference it.
SourcePictureInfo* InfoOf(const hvqCYuvPicture* p) {
  return static_cast<SourcePictureInfo*>(p->side_info);
}

// Key references are the long-term ones: a macroblock they hold stays available for longer.
bool IsKey(const hvqCYuvPicture* p) { return p->marking_kind == 1 || p->marking_kind == 2; }

}  // namespace

hvq::Result hvqCEncSceneAnalyze::Create(hvqCEncSceneAnalyze** out, uint32_t memory_context,
                                        uint32_t cpu_flags) {
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  *out = nullptr;
  hvqCDistortion* distortion = hvqCDistortion::Create(cpu_flags);
  if (distortion == nullptr) return HVQ_FAIL(hvq::kObjectAlloc);
  // From here the new object owns the distortion tool and deletes it in its destructor; only when
  // this allocation fails must it be deleted by hand.
  hvqCEncSceneAnalyze* object = new (std::nothrow) hvqCEncSceneAnalyze(memory_context, distortion);
  if (object == nullptr) {
    delete distortion;
    return HVQ_FAIL(hvq::kObjectAlloc);
  }
  *out = object;
  return 0;
}

hvqCEncSceneAnalyze::hvqCEncSceneAnalyze(uint32_t memory_context, hvqCDistortion* distortion)
    : memory_context_(memory_context), distortion_(distortion) {}

hvqCEncSceneAnalyze::~hvqCEncSceneAnalyze() {
  Release();
  delete distortion_;
}

void hvqCEncSceneAnalyze::Release() {
  std::free(matched_);
  std::free(key_matched_);
  matched_ = key_matched_ = nullptr;
  mb_width_ = mb_height_ = mb_count_ = 0;
}

hvq::Result hvqCEncSceneAnalyze::Init(int width, int height) {
  // Dropping the old maps first allows a second Init with another size. If Init then fails,
  // matched_ stays null and Analyse refuses to run.
  Release();
  if (width < 16 || height < 16 || width > 16384 || height > 16384) return HVQ_FAIL(hvq::kSize);
  // Rounds down, so a partial macroblock at the right or bottom edge is not analysed: 1920x1080
  // gives 120 x 67 = 8040 macroblocks.
  const int mbw = width >> 4, mbh = height >> 4;
  const int n = mbw * mbh;
  matched_ = static_cast<uint8_t*>(std::calloc(n, 1));
  key_matched_ = static_cast<uint8_t*>(std::calloc(n, 1));
  if (matched_ == nullptr || key_matched_ == nullptr) {
    Release();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  mb_width_ = mbw;
  mb_height_ = mbh;
  mb_count_ = n;
  const uint32_t un = static_cast<uint32_t>(n);
  // Thresholds are percentages of the macroblock count, left undivided so that they compare with a
  // count times 100. For 8040 macroblocks th_small_ is 40200, which a count passes from 403
  // upwards. At the largest size, 1048576 macroblocks, the products still fit in 32 bits.
  th_intra_ = un * 80;
  th_static_ = un * 90;
  th_small_ = un * 5;
  th_large_ = un * 40;
  th_medium_ = un * 20;
  unmatched_ = key_unmatched_ = n;
  remembered_count_ = 0;
  return 0;
}

hvq::Result hvqCEncSceneAnalyze::SetFrame(int temporal_layers, hvqCYuvPicture* current,
                                          const hvqEncLayerConfig* settings,
                                          const hvqEncScreenAnalysis* scroll) {
  if (current == nullptr || settings == nullptr || scroll == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  current_ = current;
  settings_ = settings;
  scroll_ = scroll;
  temporal_layers_ = static_cast<uint8_t>(temporal_layers < 1         ? 1
                                          : temporal_layers > kLayers ? kLayers
                                                                      : temporal_layers);
  luma_stride_ = current->luma_stride();
  luma_stride16_ = 16 * luma_stride_;
  if (settings->ltr_enabled == 1) {
    // A picture advances the counters of its own temporal layer and of those above it: with three
    // layers, temporal_id 1 touches layers 1 and 2 but not 0.
    for (int t = Layer(current->temporal_id); t < temporal_layers_; ++t) {
      ++since_lt_[t];
      ++counted_[t];
    }
  }
  return 0;
}

bool hvqCEncSceneAnalyze::Equal(const hvqCYuvPicture* ref, int mbx, int mby, int dx,
                                int dy) const {
  const int x = 16 * mbx, y = 16 * mby;
  const int cs = current_->luma_stride(), rs = ref->luma_stride();
  const uint8_t* a = current_->y() + static_cast<ptrdiff_t>(y) * cs + x;
  // There is no bounds check here, so the caller must keep the displaced block inside the
  // reference picture.
  const uint8_t* b = ref->y() + static_cast<ptrdiff_t>(y + dy) * rs + (x + dx);
  if (!distortion_->Equal16x16AlignedSrc()(a, cs, b, rs)) return false;
  const int ccs = current_->chroma_stride(), rcs = ref->chroma_stride();
  const int cx = x / 2, cy = y / 2, cdx = dx / 2, cdy = dy / 2;
  const hvqBlockMeasure sad8 = distortion_->SadAny()[kPart8x8];
  const ptrdiff_t ca = static_cast<ptrdiff_t>(cy) * ccs + cx;
  const ptrdiff_t cb = static_cast<ptrdiff_t>(cy + cdy) * rcs + (cx + cdx);
  // Chroma has to match exactly as well; otherwise a change of colour at equal brightness would
  // pass as unchanged.
  return sad8(current_->u() + ca, ccs, ref->u() + cb, rcs) == 0 &&
         sad8(current_->v() + ca, ccs, ref->v() + cb, rcs) == 0;
}

bool hvqCEncSceneAnalyze::Remembered(int32_t identity) const {
  for (int i = 0; i < remembered_count_; ++i) {
    if (remembered_[i] == identity) return true;
  }
  return false;
}

hvq::Result hvqCEncSceneAnalyze::ScrollAnalyse(hvqCYuvPicture* ref) {
  SourcePictureInfo* info = InfoOf(ref);
  uint8_t* map = info->change_map;
  const int n = mb_count_;
  std::memset(map, 1, n);
  // The matched map serves as the "equal at (0, 0)" record until the end: outside the regions
  // every macroblock counts as equal.
  std::memset(matched_, 1, n);
  const hvqEncRegionList* list = scroll_->regions;
  const int count = list != nullptr && list->rects != nullptr ? list->count : 0;
  const int64_t pic_w = int64_t{mb_width_} * 16, pic_h = int64_t{mb_height_} * 16;
  for (int k = 0; k < count; ++k) {
    const hvqRegionRect& rc = list->rects[k];
    // Aligned outwards to whole macroblocks, clipped to the picture.
    int64_t x0 = rc.left, y0 = rc.top;
    int64_t x1 = x0 + (rc.width > 0 ? rc.width : 0), y1 = y0 + (rc.height > 0 ? rc.height : 0);
    // For example left 20 and width 30 span 20 to 50, which becomes 16 to 64, or macroblock
    // columns 1 to 3.
    x0 = x0 < 0 ? 0 : (x0 / 16) * 16;
    y0 = y0 < 0 ? 0 : (y0 / 16) * 16;
    x1 = x1 > pic_w ? pic_w : ((x1 + 15) / 16) * 16;
    y1 = y1 > pic_h ? pic_h : ((y1 + 15) / 16) * 16;
    if (x1 > pic_w) x1 = pic_w;
    if (y1 > pic_h) y1 = pic_h;
    if (x0 >= x1 || y0 >= y1) continue;
    const int vx = list->vectors != nullptr ? list->vectors[k][0] : 0;
    const int vy = list->vectors != nullptr ? list->vectors[k][1] : 0;
    for (int64_t py = y0; py < y1; py += 16) {
      for (int64_t px = x0; px < x1; px += 16) {
        const int mbx = static_cast<int>(px / 16), mby = static_cast<int>(py / 16);
        const int mb = mby * mb_width_ + mbx;
        // Clearing the entry and its vector first means that where regions overlap, the last
        // region in the list decides.
        map[mb] = 0;
        vectors_[2 * mb] = vectors_[2 * mb + 1] = 0;
        const bool equal0 = Equal(ref, mbx, mby, 0, 0);
        matched_[mb] = equal0 ? 1 : 0;
        if (equal0) map[mb] = 1;
        if (vx == 0 && vy == 0) continue;
        const int64_t qx = px + vx, qy = py + vy;
        // The shifted block must lie wholly inside the same region, which also keeps Equal within
        // the clipped picture area.
        if (qx < x0 || qy < y0 || qx + 16 > x1 || qy + 16 > y1) continue;
        if (Equal(ref, mbx, mby, vx, vy)) {
          // A match at the scroll vector replaces a match in place, so a macroblock equal both
          // ways ends as 2 with its vector stored.
          map[mb] = 2;
          vectors_[2 * mb] = static_cast<int16_t>(vx);
          vectors_[2 * mb + 1] = static_cast<int16_t>(vy);
        }
      }
    }
  }
  int zeros = 0, equal0 = 0;
  for (int mb = 0; mb < n; ++mb) {
    zeros += map[mb] == 0;
    equal0 += matched_[mb];
  }
  info->unchanged_count = n - zeros;
  // Only macroblocks equal in place count here, whereas unchanged_count includes the scrolled
  // ones. A picture that scrolls as a whole can thus be fully matched without being mostly static.
  info->mostly_static = static_cast<uint32_t>(equal0) * 100 > th_static_ ? 1 : 0;
  // Until now matched_ held the in-place record counted above. It now takes the map, where 1 and 2
  // both mean matched, so Compare will not count those macroblocks again for later references.
  std::memcpy(matched_, map, n);
  unmatched_ = zeros;
  if (IsKey(ref)) {
    std::memcpy(key_matched_, map, n);
    key_unmatched_ = zeros;
  }
  return 0;
}

hvq::Result hvqCEncSceneAnalyze::Compare(hvqCYuvPicture* ref, bool incremental,
                                         const uint8_t* first_map) {
  SourcePictureInfo* info = InfoOf(ref);
  uint8_t* map = info->change_map;
  const bool key = IsKey(ref);
  int ones = 0;
  for (int mby = 0, mb = 0; mby < mb_height_; ++mby) {
    for (int mbx = 0; mbx < mb_width_; ++mbx, ++mb) {
      // Unchanged against the first reference, which was unchanged against this one when the
      // first reference was itself coded: no need to look again.
      const bool known = incremental && first_map != nullptr && first_map[mb] == 1 && map[mb] == 1;
      // The old map entry is read before being overwritten, since it still holds the result of the
      // previous analysis. A 2 in the first map does not qualify for the shortcut, because that
      // content has moved.
      map[mb] = known || Equal(ref, mbx, mby, 0, 0) ? 1 : 0;
      if (map[mb] != 1) continue;
      ++ones;
      // The counter drops only on the first match, so a macroblock found in several references is
      // subtracted once. Key matches also pass through here, so key_unmatched_ is never below
      // unmatched_.
      if (matched_[mb] == 0) {
        matched_[mb] = 1;
        --unmatched_;
      }
      if (key && key_matched_[mb] == 0) {
        key_matched_[mb] = 1;
        --key_unmatched_;
      }
    }
  }
  info->unchanged_count = ones;
  info->mostly_static = static_cast<uint32_t>(ones) * 100 > th_static_ ? 1 : 0;
  return 0;
}

hvq::Result hvqCEncSceneAnalyze::Analyse(hvqCYuvPicture* const* refs, int16_t* vectors,
                                         int ref_count) {
  if (current_ == nullptr || scroll_ == nullptr || settings_ == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  if (matched_ == nullptr) return HVQ_FAIL(kEncRefNotReady);
  if (vectors == nullptr || (ref_count > 0 && refs == nullptr)) return HVQ_FAIL(hvq::kNullArg);
  if (ref_count < 0 || ref_count > kMaxRefs) return HVQ_FAIL(kEncRefMissing);
  // All references are checked before any state or map is changed, so a bad list leaves the
  // previous results intact.
  for (int i = 0; i < ref_count; ++i) {
    if (refs[i] == nullptr || InfoOf(refs[i]) == nullptr || InfoOf(refs[i])->change_map == nullptr) {
      return HVQ_FAIL(hvq::kNullArg);
    }
  }
  refs_ = refs;
  ref_count_ = ref_count;
  vectors_ = vectors;
  const int n = mb_count_;
  std::memset(vectors_, 0, sizeof(int16_t) * 2 * static_cast<size_t>(n));
  std::memset(matched_, 0, n);
  std::memset(key_matched_, 0, n);
  // With no references these counts stay at the full total, and Classify then sets frame type 3.
  unmatched_ = key_unmatched_ = n;
  chroma_stride_ = ref_count > 0 ? refs[0]->chroma_stride() : 0;
  chroma_stride16_ = 16 * chroma_stride_;

  // The picture-order counter counts every source picture (16 bits).
  const bool consecutive =
      ref_count > 0 && (current_->poc & 0xffff) == ((refs[0]->poc + 1) & 0xffff);
  int first = 0;
  // Scroll vectors are tried only against the directly preceding picture; the masked comparison
  // keeps this working when the counter wraps from 65535 to 0.
  if (consecutive && scroll_->scroll_vectors == 1) {
    const hvq::Result r = ScrollAnalyse(refs[0]);
    if (hvq::Failed(r)) return r;
    first = 1;
  }
  for (int i = first; i < ref_count; ++i) {
    const bool incremental = consecutive && Remembered(refs[i]->frame_num);
    const hvq::Result r = Compare(refs[i], incremental, InfoOf(refs[0])->change_map);
    if (hvq::Failed(r)) return r;
  }
  // Must follow the loop above, which still needs the previous picture's list to tell whose maps
  // can be reused.
  remembered_count_ = 0;
  for (int i = 0; i < ref_count; ++i) remembered_[remembered_count_++] = refs[i]->frame_num;
  Classify();
  return 0;
}

void hvqCEncSceneAnalyze::Classify() {
  hvqCYuvPicture* p = current_;
  const uint32_t d = static_cast<uint32_t>(unmatched_), c = static_cast<uint32_t>(key_unmatched_);
  // More than 80 percent unmatched gives type 3.
  p->frame_type = d * 100 > th_intra_ ? 3 : 0;
  if (settings_->ltr_enabled != 1) {
    p->marking_kind = 0;
    return;
  }
  // A marking set beforehand is kept; the tests below only decide for unmarked pictures.
  if (p->marking_kind != 0) return;
  const int t = Layer(p->temporal_id);
  bool mark = p->frame_type == 2 || p->frame_type == 3 || d * 100 > th_large_;
  if (!mark) {
    // The first test asks whether the key references match almost as much as all references
    // together. With 1000 macroblocks, d = 100 and c = 104, 10400 is below 10500 and above 5000,
    // so the picture is marked if since_lt_ is at least 2. The second weighs in accumulated
    // change: d = 250, c = 300 and acc_ = 700 give 900 below 950, with d above 20 percent, and
    // mark it too.
    mark = (uint64_t{c} * 100 < uint64_t{d} * 105 && since_lt_[t] > 1 && c * 100 > th_small_) ||
           (uint64_t{c} * 3 < uint64_t{d} + acc_[t] && d * 100 > th_medium_);
  }
  if (mark) p->marking_kind = 1;
}

hvq::Result hvqCEncSceneAnalyze::EndFrame(int a, int b, int c) {
  if (current_ == nullptr || settings_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // Forgetting the references makes the next Analyse compare every macroblock afresh instead of
  // reusing old maps.
  if (current_->frame_type == 2) remembered_count_ = 0;
  if (settings_->ltr_enabled == 0) return 0;
  const int n = mb_count_;
  // Clamped to 0 through n, so an argument outside that range cannot wrap the unsigned sum.
  const uint32_t changed = static_cast<uint32_t>(n - a < 0 ? 0 : n - a > n ? n : n - a);
  for (int t = Layer(current_->temporal_id); t < temporal_layers_; ++t) {
    if (current_->marking_kind == 1 || current_->marking_kind == 2) {
      // A marked picture starts the history of its layer and the higher ones anew.
      acc_[t] = since_lt_[t] = counted_[t] = 0;
      continue;
    }
    if ((b != 0 && c != 1) || (changed * 100 <= th_small_ && acc_[t] == 0)) {
      // Not a frame to judge the layer by: it is not counted.
      if (counted_[t] > 0) --counted_[t];
      // Undoes the step SetFrame made for this picture, so that the average below covers only
      // frames added to acc_.
      continue;
    }
    acc_[t] += changed;
    // Guards the division below, and is reached when no SetFrame count preceded this call.
    if (counted_[t] == 0) return HVQ_FAIL(kEncRefMissing);
    // Restarts the sum when the average change per counted frame is under 5 percent, or after 100
    // frames. With 1000 macroblocks, 90 changed over 2 frames gives 4500, below 5000, so both
    // values return to zero while since_lt_ runs on.
    if (uint64_t{acc_[t]} * 100 / counted_[t] < th_small_ || counted_[t] == 100) {
      acc_[t] = counted_[t] = 0;
    }
  }
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
