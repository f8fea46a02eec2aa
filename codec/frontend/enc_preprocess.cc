/*
 * Prepares a picture for encoding by planning a chain of stages and then running it. Process reads
 * the region list, Build chooses the stages from the sequence and layer settings, AssignOutputs
 * gives them buffers, and RunStage executes them in order, the output of one becoming the input of
 * the next. The role decides the plan: 0 does the whole job into the caller's destination, 1 makes
 * a common picture in output_, and 2 derives a layer's picture. Rectangles travel beside the
 * pixels, so the stages that turn, scale or pad the picture also change rects_. Roles 0 and 1
 * publish that list through the sequence settings, which is where a role 2 object picks it up, so
 * they have to run first.
 */
#include "codec/frontend/enc_preprocess.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/util/memory.h"
#include "codec/util/vpp_loader.h"
#include "vpp/content_detect.h"
#include "vpp/scene_change_detect.h"
#include "vpp/scrolling_detect.h"

#define HVQ_SITE_BASE 0x7500

namespace ns_avc {
namespace {

constexpr uint32_t kNotNow = 11;      // 0xfff5
constexpr uint32_t kBadRole = 0x40;   // 0xffc0
constexpr uint32_t kTooSmall = 0x43;  // 0xffbd

// Selects how much of the chain Build plans. kAnalysis stops after content detection, kCommon goes
// on to the sequence's target size without the layer steps, kFull adds sharpening, placement and
// scene detection for the layer, and kLayerRule uses a separate, shorter plan.
enum Rule { kFull = 0, kAnalysis = 1, kCommon = 2, kLayerRule = 3 };

int PreprocessAlign2(int v) { return (v + 1) & ~1; }
int PreprocessAlign16(int v) { return (v + 15) & ~15; }

// Applies a 16.16 factor with rounding to nearest, then rounds up to even so that the chroma
// planes get whole samples. With scale 32768 and v = 1081 the product rounds to 541 and the result
// is 542. The 64-bit product keeps large sizes from overflowing.
int ScaledSize(int32_t scale, int v) {
  return PreprocessAlign2(static_cast<int>((int64_t{scale} * v + 32768) >> 16));
}

// The three detection codes produce no pixels of their own. AssignOutputs therefore gives them the
// previous stage's picture and does not count them when it looks for the last writer.
bool IsWriting(uint32_t code) {
  return code != kPreContent && code != kPreScene && code != kVppScrollingDetect;
}

// Copies a w x h window of an I420 record to another (each side at its own offset and strides).
void CopyWindow(const hvqVideoPicture& s, int sx, int sy, hvqVideoPicture* d, int dx, int dy,
                int w, int h) {
  // Chroma offsets and sizes are halved by shifting, so odd values lose their last bit: a width of
  // 5 copies 5 luma but 2 chroma samples. Callers keep windows even to avoid a chroma shift.
  for (int p = 0; p < 3; ++p) {
    const int sh = p ? 1 : 0;
    const int rows = h >> sh, cols = w >> sh;
    const uint8_t* src = s.plane[p] + static_cast<ptrdiff_t>(sy >> sh) * s.stride[p] + (sx >> sh);
    uint8_t* dst = d->plane[p] + static_cast<ptrdiff_t>(dy >> sh) * d->stride[p] + (dx >> sh);
    for (int y = 0; y < rows; ++y) {
      // Rows are moved one at a time because the strides may differ; memmove also tolerates
      // overlap within a row when both records share planes.
      std::memmove(dst + static_cast<ptrdiff_t>(y) * d->stride[p],
                   src + static_cast<ptrdiff_t>(y) * s.stride[p], static_cast<size_t>(cols));
    }
  }
}

// Fills a rectangle of every plane of an I420 record with black.
void FillBlack(hvqVideoPicture* d, int x, int y, int w, int h) {
  // Callers pass border sizes straight from subtractions, so a missing border arrives here as zero
  // and is skipped before it could turn into a huge memset length.
  if (w <= 0 || h <= 0) return;
  for (int p = 0; p < 3; ++p) {
    const int sh = p ? 1 : 0;
    uint8_t* dst = d->plane[p] + static_cast<ptrdiff_t>(y >> sh) * d->stride[p] + (x >> sh);
    for (int r = 0; r < (h >> sh); ++r) {
      std::memset(dst + static_cast<ptrdiff_t>(r) * d->stride[p], p ? 128 : 0,
                  static_cast<size_t>(w >> sh));
    }
  }
}

// Compares only the luma pointer and the region origin. Sizes are left out, so two windows of
// different size at one origin count as the same record.
bool SameRecord(const hvqVideoPicture& a, const hvqVideoPicture& b) {
  return a.plane[0] == b.plane[0] && a.regionX == b.regionX && a.regionY == b.regionY;
}

}  // namespace

// The result of Init is dropped: if its first reservation fails the capacity stays 0, and Process
// reserves again before it stores rectangles.
hvqCEncPreprocess::hvqCEncPreprocess() { (void)Init(); }

hvqCEncPreprocess::~hvqCEncPreprocess() {
  delete content_;
  delete scene_;
  for (hvqVideoPicture& p : inter_) ns_util::FreePictureRecord(&p);
  ns_util::FreePictureRecord(&converted_);
  ns_util::FreePictureRecord(&output_);
  ns_util::FreePictureRecord(&scroll_ref_);
  ns_util::FreePictureRecord(&scene_ref_);
  FreeRects(&rects_);
  FreeRects(&kept_);
  delete loader_;
}

// Builds the object in two steps: the constructor sets defaults, then the loader is created from
// the object's own copy of the init record. The caller's record is only read during this call. On
// failure the half-built object is deleted, which also releases a loader that came back with a
// failed status, and null is returned.
hvqCEncPreprocess* hvqCEncPreprocess::Create(void* init_record, void* memory_context,
                                             hvq::Result* result) {
  auto* p = new (std::nothrow) hvqCEncPreprocess();
  if (p == nullptr) {
    if (result != nullptr) *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  p->memory_context_ = memory_context;
  if (init_record != nullptr) {
    std::memcpy(&p->init_record_, init_record, sizeof(p->init_record_));
    p->has_record_ = true;
  }
  hvq::Result status = 0;
  p->loader_ = ns_util::hvqCVppLoader::Create(&status, p->has_record_ ? &p->init_record_ : nullptr);
  if (p->loader_ == nullptr) {
    delete p;
    if (result != nullptr) *result = HVQ_FAIL(hvq::kVppLoad);
    return nullptr;
  }
  if (hvq::Failed(status)) {
    delete p;
    if (result != nullptr) *result = status;
    return nullptr;
  }
  if (result != nullptr) *result = 0;
  return p;
}

// Makes an independent object with its own loader, buffers and lists, and only the init record and
// memory context in common. The const_cast is harmless to the record because Create just copies
// from it. The role is set last, since the constructor resets it to 0.
hvqCEncPreprocess* hvqCEncPreprocess::CreateLayerObject(hvq::Result* result) const {
  hvqCEncPreprocess* p = Create(has_record_ ? const_cast<hvqInitRecord*>(&init_record_) : nullptr,
                                memory_context_, result);
  if (p != nullptr) p->role_ = 2;
  return p;
}

hvq::Result hvqCEncPreprocess::Init() {
  stage_count_ = 0;
  usage_ = 0;
  // With usage_ 0, preproc_level_ 2 and gv_downsample_ 1, this value meets the setting checks in
  // ScaleCode, so by default only the picture areas decide between the two down-scalers.
  connect_mode_ = 2;
  preproc_level_ = 2;
  seq_ = nullptr;
  layer_ = nullptr;
  seq_value_ = layer_value_ = nullptr;
  previous_ = reference_ = nullptr;
  slice_num_ = 0;
  role_ = 0;
  // Until content detection stores another value, 1 makes RunScroll pass the picture through and
  // lets RunScene detect.
  content_type_ = 1;
  conversion_word_ = -1;
  gv_downsample_ = 1;
  analysis_only_ = 0;
  rects_.count = 0;
  kept_.count = 0;
  return ReserveRects(&rects_, 1);
}

hvq::Result hvqCEncPreprocess::SetVppOption(int32_t value) {
  // The value is stored before the loader check, so it stays recorded even when the call returns
  // an error.
  vpp_option_ = value;
  if (loader_ == nullptr || loader_->vpp() == nullptr) return HVQ_FAIL(hvq::kNullArg);
  return loader_->vpp()->SetOption(4, &vpp_option_, nullptr);
}

// ---- rectangle lists ----------------------------------------------------------------------

hvq::Result hvqCEncPreprocess::ReserveRects(hvqEncRegionList* list, int count) {
  if (count <= list->capacity) return 0;
  auto* rects = static_cast<hvqRegionRect*>(
      ns_util::AlignedMalloc(int64_t{count} * sizeof(hvqRegionRect), 0, 202));
  auto* vectors = static_cast<int16_t(*)[2]>(
      ns_util::AlignedMalloc(int64_t{count} * sizeof(int16_t[2]), 0, 203));
  if (rects == nullptr || vectors == nullptr) {
    ns_util::AlignedFree(rects);
    ns_util::AlignedFree(vectors);
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  if (list->count > 0) {
    std::memcpy(rects, list->rects, sizeof(hvqRegionRect) * static_cast<size_t>(list->count));
    std::memcpy(vectors, list->vectors, sizeof(int16_t[2]) * static_cast<size_t>(list->count));
  }
  ns_util::AlignedFree(list->rects);
  ns_util::AlignedFree(list->vectors);
  list->rects = rects;
  list->vectors = vectors;
  list->capacity = count;
  return 0;
}

hvq::Result hvqCEncPreprocess::CopyRects(hvqEncRegionList* to, const hvqEncRegionList& from) {
  // Without this check a self-copy would lose its entries, because the next line clears the count
  // that is read later.
  if (to == &from) return 0;
  // Clearing the count first spares ReserveRects from carrying over entries that are about to be
  // replaced, and leaves an empty list if the reservation fails.
  to->count = 0;
  if (hvq::Result r = ReserveRects(to, std::max(1, from.count)); hvq::Failed(r)) return r;
  if (from.count > 0) {
    std::memcpy(to->rects, from.rects, sizeof(hvqRegionRect) * static_cast<size_t>(from.count));
    std::memcpy(to->vectors, from.vectors, sizeof(int16_t[2]) * static_cast<size_t>(from.count));
  }
  to->count = from.count;
  return 0;
}

void hvqCEncPreprocess::FreeRects(hvqEncRegionList* list) {
  ns_util::AlignedFree(list->rects);
  ns_util::AlignedFree(list->vectors);
  *list = hvqEncRegionList{};
}

// Turns the rectangles inside a window of w x h, the size before the turn. Code 1 is a clockwise
// quarter turn: with h = 1080, a rectangle at left 10, top 20, 100 wide and 50 high moves to left
// 1010, top 10, 50 wide and 100 high. Codes other than 1 to 3 change nothing. The vectors are not
// turned; Process has just zeroed them and scroll detection comes later in the chain.
void hvqCEncPreprocess::RotateRects(int code, int w, int h) {
  for (int k = 0; k < rects_.count; ++k) {
    hvqRegionRect& r = rects_.rects[k];
    const hvqRegionRect o = r;
    if (code == 1) {
      r = hvqRegionRect{h - o.top - o.height, o.left, o.height, o.width};
    } else if (code == 2) {
      r = hvqRegionRect{w - o.left - o.width, h - o.top - o.height, o.width, o.height};
    } else if (code == 3) {
      r = hvqRegionRect{o.top, w - o.left - o.width, o.height, o.width};
    }
  }
}

// Computed in 64 bits: a position whose 32-bit sum would overflow gives 0, and vectors are
// scaled without overflow before they are stored back in 16 bits.
void hvqCEncPreprocess::ScaleRects(int32_t s, int out_w, int out_h) {
  // Rounds to nearest and lifts negative positions to 0. With s = 32768 a position of 101 becomes
  // 51. With s = 65536 the value 32767 still fits, while 32768 reaches 2^31 and gives 0.
  const auto pos = [s](int32_t v) -> int32_t {
    const int64_t t = int64_t{s} * v + 32768;
    if (t > INT32_MAX || t < INT32_MIN) return 0;
    return std::max<int32_t>(0, static_cast<int32_t>(t >> 16));
  };
  const auto len = [s](int32_t v, int limit) -> int32_t {
    const int64_t t = (int64_t{s} * v + 32768) >> 16;
    return static_cast<int32_t>(std::min<int64_t>(t, limit));
  };
  for (int k = 0; k < rects_.count; ++k) {
    hvqRegionRect& r = rects_.rects[k];
    r.left = pos(r.left);
    r.top = pos(r.top);
    r.width = len(r.width, out_w);
    r.height = len(r.height, out_h);
    for (int c = 0; c < 2; ++c) {
      const int64_t v = (int64_t{s} * rects_.vectors[k][c] + 32768) >> 16;
      rects_.vectors[k][c] = static_cast<int16_t>(v);
    }
  }
}

// Rectangles are relative to the picture window, so only the padding inside the window is added,
// not the window's own origin.
void hvqCEncPreprocess::ShiftRects(int dx, int dy) {
  for (int k = 0; k < rects_.count; ++k) {
    rects_.rects[k].left += dx;
    rects_.rects[k].top += dy;
  }
}

// ---- building -----------------------------------------------------------------------------

void hvqCEncPreprocess::OrTool(uint32_t code) {
  // The used stages are recorded as bits of a 32-bit word, and shifting by 32 or more would be
  // undefined.
  if (code >= 32) return;
  int32_t* slot = role_ == 1 ? seq_value_ : layer_value_;
  if (slot != nullptr) *slot |= static_cast<int32_t>(1u << code);
}

// Appends one stage and links it to the chain: its input window is the previous stage's output
// window. At this point s.out holds only the wanted width and height; AssignOutputs later replaces
// it with a real picture. The first stage gets a zero input window here, which Build fills in.
hvq::Result hvqCEncPreprocess::AddStage(uint32_t code, int w, int h, const Window& after) {
  if (stage_count_ >= kMaxStages) return HVQ_FAIL(hvq::kInconsistent);
  hvqPreStage& s = stages_[stage_count_];
  s = hvqPreStage{};
  s.code = code;
  if (stage_count_ > 0) {
    std::memcpy(s.window_before, stages_[stage_count_ - 1].window_after, sizeof(s.window_before));
  }
  s.window_after[0] = after.x;
  s.window_after[1] = after.y;
  s.window_after[2] = after.w;
  s.window_after[3] = after.h;
  s.out.width = w;
  s.out.height = h;
  ++stage_count_;
  OrTool(code);
  return 0;
}

hvq::Result hvqCEncPreprocess::AddAnalysis(uint32_t code) {
  // A detection stage needs a picture made by an earlier stage.
  if (stage_count_ == 0) return HVQ_FAIL(kNotNow);
  // Repeating the previous size and window makes a detection stage transparent, so the stage after
  // it sees the same geometry.
  const hvqPreStage& prev = stages_[stage_count_ - 1];
  const Window w{prev.window_after[0], prev.window_after[1], prev.window_after[2],
                 prev.window_after[3]};
  return AddStage(code, prev.out.width, prev.out.height, w);
}

// Picks the scaler code. The special down-scaler needs the four settings to match and both areas,
// measured with sides rounded up to 16, to be in range. A 1280x720 caller picture scaled to
// 320x180 counts as 921600 and 320x192 = 61440, so it qualifies; a 160x90 result counts as 15360
// and does not. The caller's original size is used, not that of the current stage.
int hvqCEncPreprocess::ScaleCode(bool down, int new_w, int new_h,
                                 const hvqVideoPicture& caller) const {
  int code = down ? kVppDownsample : kVppUpsample;
  if (down && gv_downsample_ != 0 && usage_ == 0 && connect_mode_ > 1 && preproc_level_ == 2) {
    const int64_t caller_area = int64_t{PreprocessAlign16(caller.width)} * PreprocessAlign16(caller.height);
    const int64_t new_area = int64_t{PreprocessAlign16(new_w)} * PreprocessAlign16(new_h);
    if (caller_area > 235519 && new_area >= 15361 && new_area <= 76800) code = kVppGvDownsample;
  }
  return code;
}

// Plans the stages without touching pixels. cur_w and cur_h hold the size of the picture so far
// and win its valid window; both must be updated before a stage is added, because the stage stores
// them as its result. The order of the blocks is the order of execution.
hvq::Result hvqCEncPreprocess::Build(int rule, hvqVideoPicture* source,
                                     hvqVideoPicture* destination) {
  stage_count_ = 0;
  const hvqVideoPicture& caller = *source;
  int cur_w = PreprocessAlign2(source->width), cur_h = PreprocessAlign2(source->height);
  Window win{source->regionX, source->regionY, PreprocessAlign2(source->regionWidth),
             PreprocessAlign2(source->regionHeight)};
  // The first stage's "before" window is the caller's.
  const auto first_before = [&]() {
    if (stage_count_ == 1) {
      hvqPreStage& s = stages_[0];
      s.window_before[0] = source->regionX;
      s.window_before[1] = source->regionY;
      s.window_before[2] = PreprocessAlign2(source->regionWidth);
      s.window_before[3] = PreprocessAlign2(source->regionHeight);
    }
  };
#define ADD(code, w, h, win_after)                                     \
  do {                                                                 \
    if (hvq::Result r_ = AddStage((code), (w), (h), (win_after)); hvq::Failed(r_)) return r_; \
    first_before();                                                    \
  } while (0)

  const hvqEncSeqConfig& q = *seq_;
  const hvqEncLayerConfig* l = layer_;
  bool into_destination = rule == kFull || rule == kLayerRule;

  if (rule == kLayerRule) {
    if (l == nullptr) return HVQ_FAIL(kNotNow);
    const int lw = l->width, lh = l->height;
    if (l->scale_q16 != 65536) {
      const bool down = l->scale_q16 < 65536;
      ADD(static_cast<uint32_t>(ScaleCode(down, lw, lh, caller)), lw, lh, (Window{0, 0, lw, lh}));
      cur_w = lw, cur_h = lh, win = Window{0, 0, lw, lh};
    }
    if (l->sharpen != 0) ADD(kVppSharpen, cur_w, cur_h, win);
    const Window rect{l->pic_x, l->pic_y, lw, lh};
    // Placement is needed when the layer rectangle is off the origin or differs in size from the
    // current window. The output is sized to reach the far corner of that rectangle.
    if (l->pic_x != 0 || l->pic_y != 0 || win.w != lw || win.h != lh) {
      ADD(kPrePadCrop, l->pic_x + lw, l->pic_y + lh, rect);
    } else if (stage_count_ == 0) {
      ADD(kPreCopy, cur_w, cur_h, win);
    }
    if (l->scene_change != 0) {
      if (hvq::Result r = AddAnalysis(kPreScene); hvq::Failed(r)) return r;
    }
  } else {
    // Analysis also needs the layer, because its size is the reference for the crop test below.
    if (rule != kCommon && l == nullptr) return HVQ_FAIL(kNotNow);
    const int ref_w = rule == kCommon ? q.target_width : l->width;
    const int ref_h = rule == kCommon ? q.target_height : l->height;
    // 1-3: conversion, range adaptation, rotation.
    if (q.color_convert != 0) ADD(kVppColourConvert, cur_w, cur_h, win);
    if (q.color_adapt != 0) ADD(kVppColourAdaption, cur_w, cur_h, win);
    if (q.rotate != 0) {
      // The turn covers the whole 16-aligned picture, so the window position is computed in that
      // picture. For a 1920x1080 window at the origin with rotation 1, h16 is 1088, giving a
      // 1088x1920 picture with the window at x = 8, y = 0, 1080 wide and 1920 high.
      const int w16 = PreprocessAlign16(cur_w), h16 = PreprocessAlign16(cur_h);
      const bool swap = rotation_ == 1 || rotation_ == 3;
      Window r = win;
      if (rotation_ == 1) r = Window{h16 - win.y - win.h, win.x, win.h, win.w};
      if (rotation_ == 2) r = Window{w16 - win.x - win.w, h16 - win.y - win.h, win.w, win.h};
      if (rotation_ == 3) r = Window{win.y, w16 - win.x - win.w, win.h, win.w};
      cur_w = swap ? h16 : w16;
      cur_h = swap ? w16 : h16;
      win = r;
      ADD(kVppRotate, cur_w, cur_h, win);
    }
    // 4: the crop flag; a window off the origin is copied there.
    const bool crop = q.content_detect == 1 && win.w == ref_w && win.h == ref_h;
    // Serves as a 0/1 flag until RunContent replaces a 1 with the address of the content maps.
    // Resetting it in this plan keeps an address from an earlier picture from surviving.
    seq_->frame_word_b = crop ? 1 : 0;
    // The input and output windows have equal size here, so the stage computes zero padding and
    // simply moves the picture to the origin.
    if (crop && (win.x > 0 || win.y > 0)) {
      win = Window{0, 0, win.w, win.h};
      cur_w = win.w, cur_h = win.h;
      ADD(kPrePadCrop, cur_w, cur_h, win);
    }
    // 5: content detection on the picture as it stands.
    if (q.content_detect != 0) {
      // Detection cannot be the first stage: if conversion, adaptation, rotation and crop were all
      // skipped, the build ends here with kNotNow.
      if (hvq::Result r = AddAnalysis(kPreContent); hvq::Failed(r)) return r;
    }
    if (rule != kAnalysis) {
      // 6-8: down-scaling, denoising, up-scaling.
      const auto scaled = [&](int* nw, int* nh) {
        // Grid matching takes the reference size exactly, whereas the factor could miss it by a
        // rounding step.
        if (q.grid_match != 0) {
          *nw = ref_w, *nh = ref_h;
        } else {
          *nw = ScaledSize(q.scale_q16, win.w), *nh = ScaledSize(q.scale_q16, win.h);
        }
      };
      // Shrinking comes before denoising and enlarging after it, so the denoiser works on the
      // smaller picture in both cases.
      if (q.scale_q16 < 65536) {
        int nw = 0, nh = 0;
        scaled(&nw, &nh);
        // Grid matching, or usage 4 or 5 with connect mode 0, takes the kVppUpsample stage even
        // though the picture shrinks; the other cases go through ScaleCode.
        const int code = (((usage_ == 4 || usage_ == 5) && connect_mode_ == 0) || q.grid_match)
                             ? kVppUpsample
                             : ScaleCode(true, nw, nh, caller);
        win = Window{0, 0, nw, nh};
        cur_w = nw, cur_h = nh;
        ADD(static_cast<uint32_t>(code), cur_w, cur_h, win);
      }
      if (q.spatial_denoise != 0) ADD(kVppDenoise, cur_w, cur_h, win);
      if (q.scale_q16 > 65536) {
        int nw = 0, nh = 0;
        scaled(&nw, &nh);
        win = Window{0, 0, nw, nh};
        cur_w = nw, cur_h = nh;
        ADD(kVppUpsample, cur_w, cur_h, win);
      }
      if (rule == kFull && l->sharpen != 0) ADD(kVppSharpen, cur_w, cur_h, win);
      // 10: into the layer's (or the target) rectangle.
      const Window rect = rule == kFull ? Window{l->pic_x, l->pic_y, l->width, l->height}
                                        : Window{0, 0, q.target_width, q.target_height};
      // The stage is skipped when the window already sits exactly on the target rectangle.
      if (win.x != rect.x || win.y != rect.y || win.w != rect.w || win.h != rect.h) {
        win = rect;
        cur_w = rect.x + rect.w, cur_h = rect.y + rect.h;
        ADD(kPrePadCrop, cur_w, cur_h, win);
      }
      if (q.scroll_detect != 0) {
        if (hvq::Result r = AddAnalysis(kVppScrollingDetect); hvq::Failed(r)) return r;
      }
      if (rule == kFull && l->scene_change != 0) {
        if (hvq::Result r = AddAnalysis(kPreScene); hvq::Failed(r)) return r;
      }
    }
  }
#undef ADD
  return AssignOutputs(destination, into_destination);
}

// Turns the planned sizes into real pictures. The last writing stage goes to the destination or,
// for role 1, to output_; earlier writers get an intermediate picture each, and detection stages
// alias the picture before them. Intermediates are not reused within a run, so a stage does not
// write over its own input.
hvq::Result hvqCEncPreprocess::AssignOutputs(hvqVideoPicture* destination, bool into_destination) {
  int last_writer = -1;
  for (int i = 0; i < stage_count_; ++i) {
    if (IsWriting(stages_[i].code)) last_writer = i;
  }
  int next = 0;
  hvqVideoPicture* prev_out = nullptr;
  for (int i = 0; i < stage_count_; ++i) {
    hvqPreStage& s = stages_[i];
    const int w = s.out.width, h = s.out.height;
    if (!IsWriting(s.code)) {
      // prev_out is set by now, because AddAnalysis refuses to put a detection stage first.
      s.out = *prev_out;
      continue;
    }
    hvqVideoPicture* target = nullptr;
    if (i == last_writer && into_destination) {
      target = destination;
      // The destination is the caller's and cannot be enlarged, so a window reaching past its edge
      // is refused. The 64-bit sum keeps a large offset from wrapping past the test.
      if (int64_t{s.window_after[0]} + s.window_after[2] > destination->width ||
          int64_t{s.window_after[1]} + s.window_after[3] > destination->height) {
        return HVQ_FAIL(kTooSmall);
      }
    } else if (i == last_writer && role_ == 1 && analysis_only_ == 0) {
      target = &output_;
    } else {
      if (next >= kIntermediates) return HVQ_FAIL(hvq::kInconsistent);
      target = &inter_[next++];
      // Rotation works on 16-aligned pictures: the next stage's buffer is made that large.
      const int bw = (i + 1 < stage_count_ && stages_[i + 1].code == kVppRotate) ? PreprocessAlign16(w) : w;
      const int bh = (i + 1 < stage_count_ && stages_[i + 1].code == kVppRotate) ? PreprocessAlign16(h) : h;
      if (target->width != bw || target->height != bh || target->format != I420) {
        if (hvq::Result r = ns_util::ReallocPictureRecord(target, bw, bh, I420); hvq::Failed(r)) {
          return r;
        }
      }
    }
    // A shallow copy: the stage shares the planes of the target, which keeps ownership, while the
    // window set below belongs to this stage alone.
    s.out = *target;
    s.out.regionX = s.window_after[0];
    s.out.regionY = s.window_after[1];
    s.out.regionWidth = s.window_after[2];
    s.out.regionHeight = s.window_after[3];
    s.out.paramBlock = nullptr;
    s.out.paramBlockSize = 0;
    prev_out = &s.out;
  }
  return 0;
}

// ---- running ------------------------------------------------------------------------------

hvq::Result hvqCEncPreprocess::Process(hvqVideoPicture* destination, hvqVideoPicture* source) {
  if (loader_ == nullptr || loader_->vpp() == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (seq_ == nullptr) return HVQ_FAIL(kNotNow);
  if (role_ < 0 || role_ > 2) return HVQ_FAIL(kBadRole);
  if (source == nullptr || (role_ == 0 && destination == nullptr && analysis_only_ == 0)) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  // 1. rectangles
  if (role_ == 0 || role_ == 1) {
    // For roles 0 and 1 the source's parameter block must be a region info record or null. Null
    // means no rotation, range 0 and no rectangles; a negative count is treated as 0.
    const auto* info = static_cast<const hvqRegionInfo*>(source->paramBlock);
    rotation_ = info != nullptr ? info->rotation : 0;
    range_ = info != nullptr ? info->range : 0;
    const int n = info != nullptr && info->rects != nullptr ? std::max(0, info->count) : 0;
    rects_.count = 0;
    if (hvq::Result r = ReserveRects(&rects_, std::max(1, n)); hvq::Failed(r)) return r;
    for (int k = 0; k < n; ++k) {
      rects_.rects[k] = info->rects[k];
      // Scroll detection writes its results into these vectors later. Clearing them means that a
      // skipped detection reports no motion rather than values from an earlier picture.
      rects_.vectors[k][0] = rects_.vectors[k][1] = 0;
    }
    rects_.count = n;
  } else if (seq_->regions != nullptr) {
    if (hvq::Result r = CopyRects(&rects_, *seq_->regions); hvq::Failed(r)) return r;
  } else {
    rects_.count = 0;
  }
  // 2. build
  hvq::Result r = 0;
  if (role_ == 0) {
    if (analysis_only_ != 0) {
      if (layer_ == nullptr) return HVQ_FAIL(kNotNow);
      r = ns_util::ReallocPictureRecord(&output_, PreprocessAlign2(layer_->width), PreprocessAlign2(layer_->height),
                                        I420);
      if (hvq::Succeeded(r)) r = Build(kAnalysis, source, nullptr);
      // The analysis request holds for one picture. It is cleared whether or not the build
      // succeeded.
      analysis_only_ = 0;
    } else {
      r = Build(kFull, source, destination);
    }
  } else if (role_ == 1) {
    r = ns_util::ReallocPictureRecord(&output_, PreprocessAlign2(seq_->target_width),
                                      PreprocessAlign2(seq_->target_height), I420);
    if (hvq::Succeeded(r)) {
      const bool analysis = analysis_only_ != 0;
      analysis_only_ = 0;
      r = Build(analysis ? kAnalysis : kCommon, source, nullptr);
      // The caller receives a record that points into output_, whose planes this object still
      // owns. It must not be freed by the caller or used after this object is destroyed. The
      // pixels are written only in the run below.
      if (hvq::Succeeded(r) && !analysis && destination != nullptr) {
        *destination = output_;
        destination->paramBlock = nullptr;
        destination->paramBlockSize = 0;
        if (stage_count_ > 0) {
          // AssignOutputs stored the window in the stage's copy of the record, not in output_, so
          // it is fetched from the last stage that writes pixels.
          for (int i = stage_count_ - 1; i >= 0; --i) {
            if (IsWriting(stages_[i].code)) {
              destination->regionX = stages_[i].window_after[0];
              destination->regionY = stages_[i].window_after[1];
              destination->regionWidth = stages_[i].window_after[2];
              destination->regionHeight = stages_[i].window_after[3];
              break;
            }
          }
        }
      }
    }
  } else {
    r = Build(kLayerRule, source, destination);
  }
  if (hvq::Failed(r)) return r;
  // 3. run
  for (int i = 0; i < stage_count_; ++i) {
    hvqPreStage& s = stages_[i];
    // The first stage reads the caller's picture and keeps its parameter block; later stages read
    // the previous output and start without one. The window comes from the plan rather than from
    // the record.
    s.in = i == 0 ? *source : stages_[i - 1].out;
    s.in.regionX = s.window_before[0];
    s.in.regionY = s.window_before[1];
    s.in.regionWidth = s.window_before[2];
    s.in.regionHeight = s.window_before[3];
    if (i > 0) s.in.paramBlock = nullptr, s.in.paramBlockSize = 0;
    if (hvq::Result rs = RunStage(s, i); hvq::Failed(rs)) return rs;
  }
  // 4. hand the rectangles on
  if (role_ == 0 || role_ == 1) seq_->regions = &rects_;
  // The layer gets a separate copy, which does not change while the next picture's stages are
  // still modifying rects_.
  if (hvq::Result rc = CopyRects(&kept_, rects_); hvq::Failed(rc)) return rc;
  if ((role_ == 0 || role_ == 2) && layer_ != nullptr) layer_->regions = &kept_;
  return 0;
}

hvq::Result hvqCEncPreprocess::RunStage(hvqPreStage& s, int index) {
  (void)index;
  hvqIVpp* vpp = loader_->vpp();
  switch (s.code) {
    case kPreNone:
      return CopyIfDiffers(s);
    case kVppColourConvert:
      return Convert(s);
    case kVppRotate: {
      int32_t code = static_cast<int32_t>(rotation_);
      if (hvq::Result r = vpp->SetParam(kVppRotate, &code); hvq::Failed(r)) return r;
      // The whole 16-aligned pictures turn.
      s.in.regionX = s.in.regionY = 0;
      s.in.width = s.in.regionWidth = (s.in.width + 15) & ~15;
      s.in.height = s.in.regionHeight = (s.in.height + 15) & ~15;
      // The full-picture region goes into a local copy so that s.out keeps the turned window,
      // which later stages rely on.
      hvqVideoPicture out = s.out;
      out.regionX = out.regionY = 0;
      out.regionWidth = out.width;
      out.regionHeight = out.height;
      if (hvq::Result r = vpp->Process(kVppRotate, &s.in, &out); hvq::Failed(r)) return r;
      // The rectangles are relative to the window, so the window size before the turn is passed,
      // not the aligned picture size.
      RotateRects(code, s.window_before[2], s.window_before[3]);
      return 0;
    }
    case kVppDownsample:
    case kVppUpsample:
    case kVppGvDownsample: {
      // The scaler receives the input window as a 16-byte parameter block. It is stored in the
      // stage, so the pointer stays valid for the call.
      std::memcpy(s.block, s.window_before, sizeof(s.block));
      s.params = s.block;
      s.params_size = 16;
      s.in.paramBlock = s.block;
      s.in.paramBlockSize = 16;
      if (hvq::Result r = vpp->Process(static_cast<int>(s.code), &s.in, &s.out); hvq::Failed(r)) {
        return r;
      }
      // The layer's own factor in the layer role (the common picture is at the target size).
      const int32_t factor = role_ == 2 && layer_ != nullptr ? layer_->scale_q16 : seq_->scale_q16;
      // The rectangles must follow the pixels into the new size; their width and height are capped
      // to the output window.
      ScaleRects(factor, s.out.regionWidth, s.out.regionHeight);
      return 0;
    }
    case kVppDenoise:
      std::memcpy(s.block, s.window_before, sizeof(s.block));
      s.params = s.block;
      s.params_size = 16;
      return vpp->Process(kVppDenoise, &s.in, &s.out);
    case kVppSharpen:
      return vpp->Process(kVppSharpen, &s.in, &s.out);
    case kVppColourAdaption: {
      int32_t range = seq_->color_range_out;
      if (hvq::Result r = vpp->SetParam(kVppColourAdaption, &range); hvq::Failed(r)) return r;
      return vpp->Process(kVppColourAdaption, &s.in, &s.out);
    }
    case kVppScrollingDetect:
      return RunScroll(s);
    case kPreCopy:
      if (s.in.regionWidth > s.out.width || s.in.regionHeight > s.out.height) {
        return HVQ_FAIL(kTooSmall);
      }
      CopyWindow(s.in, s.in.regionX, s.in.regionY, &s.out, s.out.regionX, s.out.regionY,
                 s.in.regionWidth, s.in.regionHeight);
      return 0;
    case kPrePadCrop: {
      const int sw = s.window_before[2], sh = s.window_before[3];
      const int tw = s.window_after[2], th = s.window_after[3];
      // Despite the stage's name, a larger picture is refused, not cut: the input window has to
      // fit inside the target.
      if (sw > tw || sh > th) return HVQ_FAIL(kTooSmall);
      // Centres the picture, rounding the offset up to even to keep chroma aligned. With tw = 1920
      // and sw = 1914, half the gap is 3, so the left border is 4 and the right one 2.
      const int dx = (((tw - sw) >> 1) + 1) & ~1;
      const int dy = (((th - sh) >> 1) + 1) & ~1;
      const int ox = s.window_after[0], oy = s.window_after[1];
      CopyWindow(s.in, s.window_before[0], s.window_before[1], &s.out, ox + dx, oy + dy, sw, sh);
      // The top and bottom bands span the full width, while the side bands cover just the
      // picture's rows, so the four do not overlap each other or the copied pixels.
      FillBlack(&s.out, ox, oy, tw, dy);
      FillBlack(&s.out, ox, oy + dy + sh, tw, th - dy - sh);
      FillBlack(&s.out, ox, oy + dy, dx, sh);
      FillBlack(&s.out, ox + dx + sw, oy + dy, tw - dx - sw, sh);
      ShiftRects(dx, dy);
      return 0;
    }
    case kPreContent:
      return RunContent(s);
    case kPreScene:
      return RunScene(s);
    default:
      return vpp->Process(static_cast<int>(s.code), &s.in, &s.out);
  }
}

// Has two modes. When color_convert is not 1 the whole window is converted straight into the
// output. When it is 1, only the listed rectangles are converted into converted_, which persists
// between pictures, and the window is then copied out. In that mode the list has to cover the
// changes, since pixels outside it keep their earlier values.
hvq::Result hvqCEncPreprocess::Convert(hvqPreStage& s) {
  hvqIVpp* vpp = loader_->vpp();
  int32_t range = seq_->color_range;
  if (hvq::Result r = vpp->SetParam(kVppColourConvert, &range); hvq::Failed(r)) return r;
  // The converter reads the caller's range code from byte 12 of a 16-byte block.
  std::memset(tag_block_, 0, sizeof(tag_block_));
  tag_block_[12] = range_;
  s.in.paramBlock = tag_block_;
  s.in.paramBlockSize = 16;
  if (seq_->color_convert != 1) {
    if (hvq::Result r = vpp->SetParam(kVppColourConvert | 0x40000000, &conversion_word_);
        hvq::Failed(r)) {
      return r;
    }
    return vpp->Process(kVppColourConvert, &s.in, &s.out);
  }
  // Changed rectangles only, into the converted-region picture that keeps earlier frames.
  const int w = s.out.width, h = s.out.height;
  if (converted_.width != w || converted_.height != h || converted_.format != I420) {
    if (hvq::Result r = ns_util::ReallocPictureRecord(&converted_, w, h, I420); hvq::Failed(r)) {
      return r;
    }
    converted_fresh_ = true;
  }
  const int wx = s.window_before[0], wy = s.window_before[1];
  const int ww = s.window_before[2], wh = s.window_before[3];
  const auto convert = [&](int x, int y, int cw, int ch) -> hvq::Result {
    hvqVideoPicture in = s.in, out = converted_;
    in.regionX = out.regionX = x;
    in.regionY = out.regionY = y;
    in.regionWidth = out.regionWidth = cw;
    in.regionHeight = out.regionHeight = ch;
    return vpp->Process(kVppColourConvert, &in, &out);
  };
  // A new picture has nothing converted yet: the whole window first.
  if (converted_fresh_) {
    if (hvq::Result r = convert(wx, wy, ww, wh); hvq::Failed(r)) return r;
    // Cleared only after success, so a failed first conversion is repeated in full for the next
    // picture.
    converted_fresh_ = false;
  }
  for (int k = 0; k < rects_.count; ++k) {
    const hvqRegionRect& rc = rects_.rects[k];
    // Rectangles are widened to even edges and clipped to the window. With the window at 0 and 100
    // wide, left 5 and width 6 give x0 = 4 and x1 = 11; the width 7 becomes 8, covering 4 to 11.
    // Negative starts become 0, and a rectangle that ends up empty is skipped.
    int x0 = (wx + rc.left) & ~1, y0 = (wy + rc.top) & ~1;
    if (x0 < 2) x0 = 0;
    if (y0 < 2) y0 = 0;
    const int64_t x1 = std::min<int64_t>(int64_t{wx} + rc.left + rc.width, wx + ww);
    const int64_t y1 = std::min<int64_t>(int64_t{wy} + rc.top + rc.height, wy + wh);
    int cw = PreprocessAlign2(static_cast<int>(x1 - x0)), ch = PreprocessAlign2(static_cast<int>(y1 - y0));
    cw = std::min(cw, wx + ww - x0);
    ch = std::min(ch, wy + wh - y0);
    if (cw <= 0 || ch <= 0) continue;
    if (hvq::Result r = convert(x0, y0, cw, ch); hvq::Failed(r)) return r;
  }
  // The full window is copied, not just the rectangles, because the output buffer does not hold
  // the unchanged parts.
  CopyWindow(converted_, wx, wy, &s.out, s.out.regionX, s.out.regionY, ww, wh);
  return 0;
}

hvq::Result hvqCEncPreprocess::CopyIfDiffers(hvqPreStage& s) {
  // A detection stage normally aliases the picture before it, so this returns early and no pixels
  // move.
  if (SameRecord(s.in, s.out)) return 0;
  CopyWindow(s.in, s.in.regionX, s.in.regionY, &s.out, s.out.regionX, s.out.regionY,
             std::min(s.in.regionWidth, s.out.regionWidth),
             std::min(s.in.regionHeight, s.out.regionHeight));
  return 0;
}

hvq::Result hvqCEncPreprocess::RunContent(hvqPreStage& s) {
  if (content_ == nullptr) {
    content_ = hvqCContentDetect::Create();
    if (content_ == nullptr) return HVQ_FAIL(hvq::kObjectAlloc);
  }
  hvqContentRectParams rp{};
  // The cast passes the list without conversion, so both rectangle types must keep the same memory
  // layout.
  rp.rects = reinterpret_cast<const ns_vpp::hvqVppRect*>(rects_.rects);
  rp.count = rects_.count;
  if (hvq::Result r = content_->SetParam(0, &rp); hvq::Failed(r)) return r;
  int32_t mode = seq_->detect_complx;
  if (hvq::Result r = content_->SetParam(1, &mode); hvq::Failed(r)) return r;
  if (hvq::Result r = content_->Process(&s.in, &s.out); hvq::Failed(r)) return r;
  // The result steers later stages of the same run: RunScroll detects only for 0 and RunScene only
  // for 1, so at most one of them does real work on a picture.
  if (hvq::Result r = content_->GetParam(2, &content_type_); hvq::Failed(r)) return r;
  seq_->frame_word_a = content_type_;
  hvqContentMaps* maps = nullptr;
  if (hvq::Result r = content_->Option(3, nullptr, &maps); hvq::Failed(r)) return r;
  seq_->content_maps = maps;
  // With the crop flag set the layer's mode-decision hint is the map block.
  if (seq_->frame_word_b != 0) seq_->frame_word_b = reinterpret_cast<intptr_t>(maps);
  return 0;
}

// Detects scrolling against a reference, writing one vector per rectangle. With scroll_no_ref set,
// the reference is the picture this method saved last time; otherwise it is previous_. Without a
// usable reference, as on the first picture or after a size change in the saved case, the picture
// passes through and the vectors stay as they were.
hvq::Result hvqCEncPreprocess::RunScroll(hvqPreStage& s) {
  hvqIVpp* vpp = loader_->vpp();
  const hvqVideoPicture* ref = nullptr;
  if (seq_->scroll_no_ref != 0) {
    if (scroll_ref_.plane[0] != nullptr && scroll_ref_.width == s.out.width &&
        scroll_ref_.height == s.out.height) {
      ref = &scroll_ref_;
    }
  } else if (previous_ != nullptr) {
    ref = previous_;
  }
  if (content_type_ == 0 && seq_->scroll_active != 0 && ref != nullptr) {
    hvqVideoPicture ref_copy = *ref;
    // The reference is given the current window so that the same area is compared; the copy keeps
    // the original record unchanged.
    ref_copy.regionX = s.out.regionX;
    ref_copy.regionY = s.out.regionY;
    ref_copy.regionWidth = s.out.regionWidth;
    ref_copy.regionHeight = s.out.regionHeight;
    if (hvq::Result r = vpp->SetParam(kVppScrollingDetect, &ref_copy); hvq::Failed(r)) return r;
    ns_vpp::hvqScrollParams params{};
    params.rects = reinterpret_cast<const ns_vpp::hvqScrollRect*>(rects_.rects);
    params.results = reinterpret_cast<ns_vpp::hvqScrollResult*>(rects_.vectors);
    params.count = rects_.count;
    if (hvq::Result r = vpp->SetParam(kVppScrollingDetect | 0x1000000, &params); hvq::Failed(r)) {
      return r;
    }
    if (hvq::Result r = vpp->Process(kVppScrollingDetect, &s.in, &s.out); hvq::Failed(r)) {
      return r;
    }
  } else if (hvq::Result r = CopyIfDiffers(s); hvq::Failed(r)) {
    return r;
  }
  // The current picture is saved after the comparison. Saving it earlier would compare the picture
  // with itself. It is also saved when detection was skipped, so the next picture has a reference.
  if (seq_->scroll_no_ref != 0) {
    if (hvq::Result r = ns_util::ReallocPictureRecord(&scroll_ref_, s.out.width, s.out.height, I420);
        hvq::Failed(r)) {
      return r;
    }
    CopyWindow(s.out, 0, 0, &scroll_ref_, 0, 0, s.out.width & ~1, s.out.height & ~1);
  }
  return 0;
}

// Follows the same pattern as RunScroll, but takes its switches from the layer, and its reference
// from scene_ref_ or reference_. scene_cut is written only when detection runs; when the picture
// just passes through, it keeps its former value.
hvq::Result hvqCEncPreprocess::RunScene(hvqPreStage& s) {
  hvqEncLayerConfig* l = layer_;
  if (l == nullptr) return HVQ_FAIL(kNotNow);
  const hvqVideoPicture* ref = nullptr;
  if (l->no_analysis_ref != 0) {
    if (scene_ref_.plane[0] != nullptr && scene_ref_.width == s.out.width &&
        scene_ref_.height == s.out.height) {
      ref = &scene_ref_;
    }
  } else {
    ref = reference_;
  }
  if (content_type_ == 1 && l->scene_change_frame != 0 && ref != nullptr) {
    if (scene_ == nullptr) {
      scene_ = hvqCSceneChangeDetect::Create();
      if (scene_ == nullptr) return HVQ_FAIL(hvq::kObjectAlloc);
    }
    hvqVideoPicture ref_copy = *ref;
    ref_copy.regionX = s.out.regionX;
    ref_copy.regionY = s.out.regionY;
    ref_copy.regionWidth = s.out.regionWidth;
    ref_copy.regionHeight = s.out.regionHeight;
    if (hvq::Result r = scene_->SetParam(0, &ref_copy); hvq::Failed(r)) return r;
    // Both settings must be exactly 1 for the detector to receive the flag.
    int32_t flag = (l->wp == 1 && l->wp_copy == 1) ? 1 : 0;
    if (hvq::Result r = scene_->SetParam(1, &flag); hvq::Failed(r)) return r;
    hvqVideoPicture cur = s.in;
    if (hvq::Result r = scene_->Process(&cur, &s.out); hvq::Failed(r)) return r;
    if (hvq::Result r = scene_->GetParam(2, &l->scene_cut); hvq::Failed(r)) return r;
  } else if (hvq::Result r = CopyIfDiffers(s); hvq::Failed(r)) {
    return r;
  }
  if (l->no_analysis_ref != 0) {
    if (hvq::Result r = ns_util::ReallocPictureRecord(&scene_ref_, s.out.width, s.out.height, I420);
        hvq::Failed(r)) {
      return r;
    }
    CopyWindow(s.out, 0, 0, &scene_ref_, 0, 0, s.out.width & ~1, s.out.height & ~1);
  }
  return 0;
}

// Blackens what lies right of and below a width x height area at the origin. For a 1920x1088
// picture with 1920x1080 in use, the right band is empty and the bottom band is 8 luma rows, 4 in
// chroma.
hvq::Result hvqCEncPreprocess::PadToSize(hvqVideoPicture* p, int width, int height) {
  if (p == nullptr || p->plane[0] == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (width > p->width || height > p->height || width < 0 || height < 0) {
    return HVQ_FAIL(kTooSmall);
  }
  // Rounding down comes after the range check, so with an odd size the last used row or column is
  // blackened as well.
  width &= ~1;
  height &= ~1;
  FillBlack(p, width, 0, (p->width & ~1) - width, height);
  FillBlack(p, 0, height, p->width & ~1, (p->height & ~1) - height);
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
