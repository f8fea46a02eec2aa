// Per-frame control: picture intake, the reconfiguration check with its slot table, and the
// per-layer decisions the sessions take for every picture (pacing, skips, key frames, temporal
// layers, repeats, recoveries) with their bookkeeping. Times are the millisecond tick x 1000;
// under the expert switch a synthetic clock counts frames instead.
#include <cmath>
#include <cstring>

#include "platform/clock/clock.h"
#include "codec/frontend/enc_config.h"
#include "codec/frontend/hw_enc.h"
#include "codec/util/timing.h"

#define HVQ_SITE_BASE 0x6C00

namespace ns_avc {
namespace {

// Rounds up to a multiple of 16: 1080 becomes 1088, and 1088 stays.
int FrameControlAlign16(int v) { return (v + 15) & ~15; }

// Temporal ids by position within a repeating group of 2^(layers - 1) pictures. With three layers
// the group is 0, 2, 1, 2, so id 0 gets a quarter of the pictures. ChooseTemporalId masks the
// position with the group length minus one, so the lengths must stay powers of two.
constexpr uint8_t kPattern1[1] = {0};
constexpr uint8_t kPattern2[2] = {0, 1};
constexpr uint8_t kPattern3[4] = {0, 2, 1, 2};
constexpr uint8_t kPattern4[8] = {0, 3, 2, 3, 1, 3, 2, 3};
constexpr uint8_t kPattern5[16] = {0, 4, 3, 4, 2, 4, 3, 4, 1, 4, 3, 4, 2, 4, 3, 4};
constexpr const uint8_t* kPatterns[5] = {kPattern1, kPattern2, kPattern3, kPattern4, kPattern5};

// Compares field by field because temporal_rates is a pointer: the requested and applied sides
// keep their rates in separate arrays, so the contents have to be compared instead of the
// addresses. Floats are compared by their bits, so a NaN equals itself and does not force a
// reconfiguration at every picture.
bool SameSpatial(const hvqEncSpatialParam& a, const hvqEncSpatialParam& b) {
  const bool rates_a = a.temporal_rates != nullptr, rates_b = b.temporal_rates != nullptr;
  if (rates_a != rates_b) return false;
  if (rates_a && std::memcmp(a.temporal_rates, b.temporal_rates,
                             sizeof(float) * kEncMaxTemporalRates) != 0) {
    return false;
  }
  return a.target_width == b.target_width && a.target_height == b.target_height &&
         std::memcmp(&a.frame_rate, &b.frame_rate, sizeof(float)) == 0 &&
         a.codec_mode == b.codec_mode && a.profile_idx == b.profile_idx &&
         a.level_idx == b.level_idx && a.mb_rate_floor == b.mb_rate_floor &&
         a.mb_rate_cap == b.mb_rate_cap && a.temporal_layer_num == b.temporal_layer_num &&
         a.bitrate == b.bitrate && a.fixqp == b.fixqp && a.qos_level == b.qos_level &&
         a.complexity_level == b.complexity_level &&
         a.entropy_coding_mode == b.entropy_coding_mode &&
         a.random_access.period == b.random_access.period &&
         a.random_access.type == b.random_access.type &&
         a.random_access.fixqp == b.random_access.fixqp && a.ref_frame_num == b.ref_frame_num &&
         a.single_ref_used == b.single_ref_used &&
         a.long_term_ref_enabled == b.long_term_ref_enabled && a.slice_bytes == b.slice_bytes &&
         a.slice_num == b.slice_num;
}

int ClampLayers(int n) { return n < 0 ? 0 : n > 5 ? 5 : n; }

}  // namespace

// ---- intake and reconfiguration ---------------------------------------------------------------

hvq::Result hvqCEncodeConfig::TakePicture(const hvqVideoPicture* p) {
  if (!ready()) return HVQ_FAIL(0x0A);
  if (p == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // Widened to 64 bits so that sums such as cx + cw cannot overflow before they are checked.
  const int64_t w = p->width, h = p->height;
  if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) return HVQ_FAIL(0x43);
  const int64_t cx = p->regionX, cy = p->regionY, cw = p->regionWidth, ch = p->regionHeight;
  if (cx < 0 || cy < 0 || cw <= 0 || ch <= 0 || cx + cw > w || cy + ch > h) {
    return HVQ_FAIL(0x43);
  }
  // Higher usages may pass an odd crop size, which is rounded up to even when it is stored below.
  if (usage_ <= 1 && ((cw & 1) || (ch & 1))) return HVQ_FAIL(0x43);
  const auto* regions = static_cast<const hvqRegionInfo*>(p->paramBlock);
  // The parameter block is required even for a picture without regions, since rotation and range
  // are read from it too.
  if (regions == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (regions->count < 0) return HVQ_FAIL(0x46);
  int64_t area = 0;
  if (usage_ >= 2) {
    if (regions->count > 0 && regions->rects == nullptr) return HVQ_FAIL(hvq::kNullArg);
    for (int k = 0; k < regions->count; ++k) {
      const hvqRegionRect& r = regions->rects[k];
      const int64_t rl = r.left, rt = r.top, rw = r.width, rh = r.height;
      // Rectangles are relative to the crop region, so they are checked against its size and not
      // the whole picture's.
      if (rl < 0 || rt < 0 || rl >= cw || rt >= ch || rw <= 0 || rh <= 0 || rl + rw > cw ||
          rt + rh > ch) {
        return HVQ_FAIL(0x43);
      }
      // Overlapping rectangles are counted once each, so the sum can exceed the area really
      // covered.
      area += rw * rh;
    }
  } else if (regions->count != 0) {
    return HVQ_FAIL(0x46);
  }
  if (regions->rotation > 3) return HVQ_FAIL(0x46);
  const bool yuv = (p->format & 0xF00u) != 0;
  // For formats with these bits set, range 0 passes only in connect mode 1; elsewhere it has to be
  // 1 or 2.
  if (yuv && (regions->range > 2 || (connect_mode() != 1 && regions->range == 0))) {
    return HVQ_FAIL(0x46);
  }
  // All checks are done by now, so a refused picture leaves the stored intake and the layer flags
  // as they were.
  intake_.crop_left = static_cast<uint32_t>(cx);
  intake_.crop_top = static_cast<uint32_t>(cy);
  intake_.crop_width = static_cast<int32_t>((cw + 1) & ~int64_t{1});
  intake_.crop_height = static_cast<int32_t>((ch + 1) & ~int64_t{1});
  intake_.format = p->format;
  intake_.region_count = regions->count;
  // The layers about to be coded: the active ones, or the requested ones at the first picture.
  const int layers = ClampLayers(active_layers_ > 0 ? active_layers_ : requested_.spatial_layer_num);
  for (int i = 0; i < layers; ++i) {
    hvqEncSchedule& s = sched_[i];
    // Set when the regions cover more than half the picture, or when an earlier picture's regions
    // are still waiting to be coded. It therefore has to read regions_reported before the next
    // line updates it. Both flags accumulate over skipped pictures until ClearRequests. For 1920 x
    // 1080 the limit is 1036800 pixels.
    s.large_change |= (area > w * h / 2 || s.regions_reported) ? 1 : 0;
    s.regions_reported |= regions->count > 0 ? 1 : 0;
  }
  intake_.rotation = regions->rotation;
  if (mb_slot_ != nullptr) mb_slot_->rotation = regions->rotation;
  intake_.full_range = (yuv && regions->range == 2) ? 1 : 0;
  // One time stamp serves all decisions about this picture, so the layers are paced against the
  // same instant.
  now_ = ns_util::NowUsFromTicks();
  return 0;
}

bool hvqCEncodeConfig::ParametersChanged() const {
  const hvqEncCommonParam& r = requested_;
  const hvqEncCommonParam& a = applied_;
  if (std::memcmp(&r.source_frame_rate, &a.source_frame_rate, sizeof(float)) != 0 ||
      std::memcmp(&r.max_frame_rate, &a.max_frame_rate, sizeof(float)) != 0 ||
      r.connect_mode != a.connect_mode || r.source_level != a.source_level ||
      r.source_flags != a.source_flags || r.preproc_level != a.preproc_level ||
      r.spatial_layer_num != a.spatial_layer_num) {
    return true;
  }
  // All five entries are compared, so a change to a layer beyond the requested count also triggers
  // a reconfiguration.
  for (int i = 0; i < 5; ++i) {
    if (!SameSpatial(req_layer_[i], app_layer_[i])) return true;
  }
  return connect_high_ != applied_connect_high_ || source_flags_ != applied_source_flags_ ||
         intake_.crop_width != applied_intake_.crop_width ||
         intake_.crop_height != applied_intake_.crop_height ||
         intake_.rotation != applied_intake_.rotation ||
         (mb_slot_ != nullptr ? 1 : 0) != applied_intake_.mb_info;
}

void hvqCEncodeConfig::CopyRequestedToApplied() {
  // The layers pointer must keep leading to the applied array. Taking over the requested one would
  // make later comparisons look at the same memory twice and miss changes; the rate pointers are
  // redirected below for the same reason.
  hvqEncSpatialParam* layers = applied_.layers;
  applied_ = requested_;
  applied_.layers = layers;
  for (int i = 0; i < 5; ++i) {
    app_layer_[i] = req_layer_[i];
    std::memcpy(app_rates_[i], req_rates_[i], sizeof(app_rates_[i]));
    app_layer_[i].temporal_rates = req_layer_[i].temporal_rates != nullptr ? app_rates_[i]
                                                                             : nullptr;
  }
}

// Called for every picture, but derives anything only when a parameter changed or a restart is
// pending. A layer that fails to derive returns before the requested values are copied, so the
// next picture tries again.
hvq::Result hvqCEncodeConfig::Reconfigure() {
  if (pending_ != 0 || ParametersChanged()) {
    // Saved now because applied_intake_ is overwritten before HwTransition needs the old value.
    const int16_t previous_or = applied_intake_.codec_mode_or;
    // Must run while applied_ still holds the old parameters, as it finds each slot's state by
    // comparing the two sets. It can also set pending_, which makes the wrapper rebuild the
    // session.
    AssignSlots();
    (void)DeriveSequence();
    const int n = ClampLayers(requested_.spatial_layer_num);
    for (int i = 0; i < n; ++i) {
      if (hvq::Result r = DeriveLayer(i); hvq::Failed(r)) return r;
    }
    ApplyOverrides();
    if (expert_ != 0) {
      for (int i = 0; i < n; ++i) {
        if (req_layer_[i].bitrate == 0) {
          // Under the expert switch, a layer with bitrate 0 starts its synthetic clock over at
          // each reconfiguration.
          sched_[i].count = 0;
          sched_[i].synth_pos = 0;
        }
      }
    }
    PrintConfiguration();
    CopyRequestedToApplied();
    applied_connect_high_ = connect_high_;
    applied_connect_option_ = connect_option_;
    applied_connect_variant_ = connect_variant_;
    applied_source_flags_ = source_flags_;
    // Filled in before the copy to applied_intake_, where ParametersChanged looks for it at the
    // next picture.
    intake_.mb_info = mb_slot_ != nullptr ? 1 : 0;
    intake_.codec_mode_or = codec_mode_or_;
    applied_intake_ = intake_;
    active_layers_ = static_cast<int8_t>(n);
    HwTransition(previous_or);
  }
  // From here on the work is done for unchanged parameters too: per-picture values are cleared and
  // the use of hardware is decided afresh.
  std::memset(frame_values_, 0, sizeof(frame_values_));
  HwFrameSetup();
  return 0;
}

void hvqCEncodeConfig::AssignSlots() {
  for (hvqEncSlot& s : slots_) s.layer = -1;
  if (pending_ != 0) {
    // A restart resets the applied parameters to defaults and keeps only the pointer to the layer
    // array.
    hvqEncSpatialParam* layers = applied_.layers;
    applied_ = hvqEncCommonParam{};
    applied_.layers = layers;
    for (int i = 0; i < 5; ++i) {
      app_layer_[i] = hvqEncSpatialParam{};
      std::memset(app_rates_[i], 0, sizeof(app_rates_[i]));
    }
  }
  const int mode = connect_mode();
  // A changed connect mode needs another kind of session or slot layout, so it is turned into a
  // full restart.
  if ((applied_.connect_mode & 0xFF) != mode) pending_ = 1;
  const int n = ClampLayers(requested_.spatial_layer_num);
  // Returns the first difference found, so a resize hides a profile change. Sizes count as equal
  // when they round to the same multiple of 16: going from 1080 to 1084 lines is no resize, as
  // both give 1088.
  auto compare = [&](int layer) -> uint8_t {
    const hvqEncSpatialParam& r = req_layer_[layer];
    const hvqEncSpatialParam& a = app_layer_[layer];
    if (FrameControlAlign16(r.target_width) != FrameControlAlign16(a.target_width) ||
        FrameControlAlign16(r.target_height) != FrameControlAlign16(a.target_height)) {
      return kSlotResized;
    }
    if (r.profile_idx != a.profile_idx) return kSlotProfile;
    if (r.ref_frame_num != a.ref_frame_num) return kSlotReferences;
    return kSlotUnchanged;
  };
  if (pending_ != 0) {
    for (hvqEncSlot& s : slots_) {
      s.state = kSlotIdle;
      s.in_use = 0;
    }
    if (mode != 3) {
      // Outside connect mode 3 there is one session, which uses slot 0 for layer 0.
      slots_[0] = {kSlotNew, 0, 1};
      layer_[0].frame_rate = 0.0f;
    } else {
      int from = 0;
      for (int i = 0; i < n; ++i) {
        // The search resumes after the previous layer's step, so two layers cannot share a slot.
        // The first layer without a step ends the loop, and those after it get no slot either.
        const int s = LadderStep(from, req_layer_[i].target_width, req_layer_[i].target_height);
        if (s < 0) break;
        slots_[s] = {kSlotNew, static_cast<int8_t>(i), 1};
        layer_[i].frame_rate = 0.0f;
        from = s + 1;
      }
    }
    return;
  }
  if (mode != 3) {
    slots_[0].state = compare(0);
    slots_[0].layer = 0;
    slots_[0].in_use = 1;
    return;
  }
  // Steps are worked out for all layers first, so that the loop over slots can also notice the
  // ones that have lost their layer.
  int step_of[5] = {-1, -1, -1, -1, -1};
  int from = 0;
  for (int i = 0; i < n; ++i) {
    const int s = LadderStep(from, req_layer_[i].target_width, req_layer_[i].target_height);
    if (s < 0) break;
    step_of[i] = s;
    from = s + 1;
  }
  for (int s = 0; s < 5; ++s) {
    int layer = -1;
    for (int i = 0; i < n; ++i) {
      if (step_of[i] == s) layer = i;
    }
    hvqEncSlot& slot = slots_[s];
    if (layer >= 0) {
      if (slot.in_use) {
        // A slot that was already in use keeps its place and reports only what changed, even when
        // its layer number is now different.
        slot.state = compare(layer);
      } else {
        slot.state = kSlotNew;
        layer_[layer].frame_rate = 0.0f;
      }
      slot.layer = static_cast<int8_t>(layer);
      slot.in_use = 1;
    } else {
      // Removed is reported for one picture: in_use is cleared here, and EndEncode then turns the
      // state into idle.
      slot.state = slot.in_use ? kSlotRemoved : kSlotIdle;
      slot.in_use = 0;
    }
  }
}

// The wrapper calls this only after a successful encode. After a failure the slot states and
// pending_ therefore remain for the next attempt. Dropping mb_slot_ means it serves a single
// picture.
void hvqCEncodeConfig::EndEncode() {
  pending_ = 0;
  for (hvqEncSlot& s : slots_) s.state = s.in_use ? kSlotUnchanged : kSlotIdle;
  for (hvqEncSchedule& s : sched_) s.skip_all = 0;
  seq_.frame_word_a = 0;
  seq_.frame_word_b = 0;
  mb_slot_ = nullptr;
}

// Tells which unit the layer timers use: microseconds when true, a count of frames when false.
// CheckKeyTimer, UpdateQualityRefresh and AfterFrame have to agree on it.
bool hvqCEncodeConfig::WallPaced(int) const {
  return !(expert_ != 0 || (connect_mode() == 1 && connect_variant_ != 2));
}

// Requests a repeat on all active layers once each has gone a second without a frame of temporal
// id 0. One layer with a more recent frame is enough to prevent it.
hvq::Result hvqCEncodeConfig::KeepAlive() {
  if (!screen() || connect_mode() == 1) return 0;
  const int n = ClampLayers(active_layers_);
  if (n == 0) return 0;
  for (int i = 0; i < n; ++i) {
    const hvqEncSchedule& s = sched_[i];
    if (expert_ != 0) {
      // Here base_timer counts frames, so a second is as many frames as the rate: 30 at 30 fps.
      if (!(static_cast<double>(s.base_timer) >= layer_[i].frame_rate)) return 0;
    } else if (now_ - s.base_timer < 1000000) {
      return 0;
    }
  }
  for (int i = 0; i < n; ++i) sched_[i].repeat_requested = 1;
  return 0;
}

// ---- skipping and pacing ------------------------------------------------------------------------

int hvqCEncodeConfig::ShouldSkip(int layer, int32_t* rc_skip_count) {
  // Returns 1 when the layer leaves this picture out. Rate control's pending skips are looked at
  // last, so a picture that pacing already drops does not use one up.
  hvqEncSchedule& s = sched_[layer];
  const int mode = connect_mode();
  const float src = requested_.source_frame_rate;
  const float fps = layer_[layer].frame_rate;
  const bool cap = req_layer_[layer].mb_rate_cap != 0;
  auto rc = [&]() -> int {
    // Works off one skip per picture: a count of 2 drops the next two pictures that pacing would
    // have let through.
    if (rc_skip_count != nullptr && *rc_skip_count != 0) {
      --*rc_skip_count;
      return 1;
    }
    return 0;
  };
  auto pace_rc = [&]() -> int { return Pace(layer) ? 1 : rc(); };
  const bool plain_modes = mode == 0 || mode == 2 || (mode == 1 && connect_variant_ == 2);
  if (!screen()) {
    if (s.skip_all) return 1;
    if (cap) return CapPace(layer) ? 1 : rc();
    if (plain_modes) return pace_rc();
    // The fastest layer is not paced here because ShouldSkipAll may already have run Pace on it,
    // and a second call would advance its counters twice for one picture.
    return layer == fastest_ ? rc() : pace_rc();
  }
  // Screen content is coded only when there is a reason: a key, recovery or repeat request, or
  // reported regions.
  if (s.skip_all ||
      (!s.key_requested && !s.recovery_requested && !s.repeat_requested && !s.regions_reported)) {
    // During idle time the pacing start is moved if the layer has fallen behind, so the next
    // picture with content need not wait.
    if (fps < src && !s.regions_reported && !s.pace_reset) Reanchor(layer);
    return 1;
  }
  if (cap) return CapPace(layer) ? 1 : rc();
  if (plain_modes) {
    if (src > fps) return pace_rc();
    return layer == fastest_ ? rc() : pace_rc();
  }
  return layer == fastest_ ? rc() : pace_rc();
}

// Returns 0 to code the picture and 1 to drop it, the reverse of the local flag. It also advances
// the layer's counters, so it may run once per picture at most.
int hvqCEncodeConfig::Pace(int layer) {
  hvqEncSchedule& s = sched_[layer];
  const double fps = layer_[layer].frame_rate;
  const double src = requested_.source_frame_rate;
  bool code = false;
  if (expert_ != 0) {
    const int n = s.count, pos = s.synth_pos;
    // Codes when the layer's next scheduled time is no later than that of the current source
    // frame; synth_pos moves on only then. The bounds tests make an index outside the tables drop
    // the picture.
    code = n >= 0 && n < kSynthEntries && pos >= 0 && pos < kSynthEntries &&
           synth_layer_[layer][pos] <= synth_src_[n];
    if (code) ++s.synth_pos;
    ++s.count;
    // The schedule repeats after one second of source frames, that is after 30 calls at 30 fps.
    if (s.count >= SatInt32(src)) {
      s.count = 0;
      s.synth_pos = 0;
      // A time earlier than the anchor takes the last branch, which starts the measurement anew.
      s.pace_reset = 0;
    }
  } else if (s.anchor != 0 && now_ >= s.anchor) {
    const int n = s.count;
    // With a layer rate within one percent of the source rate nothing is dropped: for a 30 fps
    // source, anything between 29.7 and 30.3.
    if (connect_mode() == 0 && connect_variant_ == 3 && 0.99 * src < fps && fps < 1.01 * src) {
      code = true;
    } else {
      const double e = static_cast<double>(now_ - s.anchor);
      // Number of frames the layer should have had since the anchor. At 10 fps after 250 ms it is
      // 2.5, so the picture is coded with a count of 2 and dropped with a count of 3.
      const double due = fps * e / 1000000.0;
      if (fps > 15) {
        // Higher rates get a looser start and then a limit of fps + 3. With a 30 fps source and a
        // 24 fps layer, m is 6 and o is 5: the first five frames may run up to 1.5 times ahead of
        // the due count, and later ones are held to 27 per second.
        int m = SatInt32(src - fps);
        m = m < 1 ? 1 : m > 30 ? 30 : m;
        int o = SatInt32(src / m + 0.5);
        o = o < 3 ? 3 : o > 5 ? 5 : o;
        code = (n < o && n <= 1.5 * due) || (n >= o && n <= e * (fps + 3) / 1000000.0);
      } else {
        code = due >= n;
      }
    }
    if (code) ++s.count;
  } else {
    // The first picture after a reset is coded without a test and becomes the new time origin.
    s.anchor = now_;
    code = true;
    ++s.count;
  }
  // Restarting after 60 frames keeps old timing deviations from building up; the zero anchor makes
  // the next picture a new origin.
  if (s.count > 60) {
    s.anchor = 0;
    s.count = 0;
  }
  s.pace_reset = 0;
  return code ? 0 : 1;
}

// Returns 1 while the time since the last coded frame is too short for the macroblock rate. A
// missing floor or cap, or a layer under 16 pixels in either direction, means no limit.
int hvqCEncodeConfig::CapPace(int layer) {
  hvqEncSchedule& s = sched_[layer];
  const hvqEncSpatialParam& r = req_layer_[layer];
  const double c = static_cast<double>(r.target_width / 16) * (r.target_height / 16);
  const double b = s.static_count;
  const double floor = r.mb_rate_floor, cap = r.mb_rate_cap;
  if (c <= 0 || floor <= 0 || cap <= 0) return 0;
  // Blends the two rates by the share of static macroblocks. For 1280 x 720, c is 3600; with 1800
  // static, a floor of 108000 and a cap of 216000, the rate is about 144000 per second, giving a
  // wait of about 25 ms.
  const double rate = std::trunc(1.0 / ((c - b) / c / floor + (b / c) / cap));
  if (!(rate > 0)) return 0;
  const double wait_us = c / rate * 1000000.0;
  return static_cast<double>(now_ - s.cap_time) <= wait_us ? 1 : 0;
}

void hvqCEncodeConfig::Reanchor(int layer) {
  hvqEncSchedule& s = sched_[layer];
  const double fps = layer_[layer].frame_rate;
  // Resets only a layer that has had fewer frames than its rate allows. pace_reset then keeps
  // ShouldSkip from doing so again until Pace has run.
  if (fps * static_cast<double>(now_ - s.anchor) / 1000000.0 > s.count) {
    s.anchor = 0;
    s.count = 0;
    s.synth_pos = 0;
    s.pace_reset = 1;
  }
}

// Decides whether any layer codes this picture. A 1 also marks the active layers with skip_all,
// which ShouldSkip obeys and EndEncode clears.
int hvqCEncodeConfig::ShouldSkipAll(int fastest, int slowest) {
  const int mode = connect_mode();
  const bool free_mode = mode == 1 && connect_variant_ != 2;
  const int n = ClampLayers(active_layers_);
  bool code;
  if (screen()) {
    bool wanted = sched_[slowest].regions_reported != 0;
    for (int i = 0; i < n && !wanted; ++i) {
      const hvqEncSchedule& s = sched_[i];
      wanted = s.recovery_requested || s.key_requested || s.repeat_requested;
    }
    // The order of the tests matters: Pace changes counters, so it is not called when nothing is
    // wanted or when the mode does not pace.
    code = wanted && (free_mode || requested_.source_frame_rate <= layer_[fastest].frame_rate ||
                      Pace(fastest) == 0);
  } else if (req_layer_[fastest].mb_rate_cap == 0) {
    code = free_mode || Pace(fastest) == 0;
  } else {
    code = CapPace(fastest) == 0;
  }
  if (code) return 0;
  for (int i = 0; i < n; ++i) {
    sched_[i].skip_all = 1;
    if (expert_ != 0 && i != fastest) {
      // ShouldSkip returns on skip_all before it reaches Pace, so the other layers' source frame
      // counts are advanced here to stay in step with the synthetic clock.
      ++sched_[i].count;
      if (sched_[i].count >= SatInt32(requested_.source_frame_rate)) {
        sched_[i].count = 0;
        sched_[i].synth_pos = 0;
      }
    }
  }
  return 1;
}

// ---- per-layer decisions ----------------------------------------------------------------------

void hvqCEncodeConfig::CheckKeyTimer(int layer) {
  hvqEncSchedule& s = sched_[layer];
  const hvqEncLayerConfig& l = layer_[layer];
  s.key_due = 0;
  if (!l.ra_enabled) return;
  bool elapsed;
  // Zero means no key frame has been recorded yet, which makes one due at once.
  if (s.key_timer == 0) {
    elapsed = true;
  } else if (!WallPaced(layer)) {
    // In frame counts, a period of 2 seconds at 30 fps has elapsed when the timer reaches 60.
    elapsed = static_cast<double>(l.ra_period) * l.frame_rate <= static_cast<double>(s.key_timer);
  } else {
    elapsed = static_cast<double>(l.ra_period) <= static_cast<double>(now_ - s.key_timer) / 1e6;
  }
  if (!elapsed) return;
  // A value of 1 makes ChooseFrameType return type 2. A value of 2 leaves the type alone, but
  // AdjustTemporalId still moves the picture to temporal id 0.
  s.key_due = req_layer_[layer].random_access.type == 0 ? 1 : 2;
  if (s.key_due == 1 && mb_slot_ != nullptr) mb_slot_->pending_frame_id = mb_slot_->frame_id;
}

int hvqCEncodeConfig::ChooseTemporalId(int layer, int p) {
  hvqEncSchedule& s = sched_[layer];
  const hvqEncLayerConfig& l = layer_[layer];
  int t = l.temporal_layers;
  t = t < 1 ? 1 : t > 5 ? 5 : t;
  if (!l.temporal_rates_given) {
    // Wraps the position into the group: with three layers the mask is 3, so position 6 reads
    // entry 2 and gets id 1.
    const int mask = (1 << (t - 1)) - 1;
    return kPatterns[t - 1][p & mask];
  }
  if (expert_ != 0) {
    // Looks for the lowest layer whose period divides the position. At 30 fps with a rate of 7.5
    // for layer 0 the period is 4, so position 8 gets id 0. The top layer is not tested, as it
    // takes whatever is left.
    for (int k = 0; k + 2 <= t; ++k) {
      if (!(s.t_rate[k] > 0)) continue;
      const int d = SatInt32(std::round(static_cast<double>(l.frame_rate) / s.t_rate[k]));
      if (d > 0 && p % d == 0) return k;
    }
    return t - 1;
  }
  // Gives the picture to the lowest layer that has fallen behind its own rate. A layer without an
  // anchor takes it straight away and starts measuring; AfterFrame does the counting.
  for (int k = 0; k + 2 <= t; ++k) {
    if (s.t_anchor[k] == 0) {
      s.t_anchor[k] = now_;
      return k;
    }
    if (static_cast<double>(s.t_rate[k]) * static_cast<double>(now_ - s.t_anchor[k]) / 1e6 >=
        s.t_count[k]) {
      return k;
    }
  }
  return t - 1;
}

int hvqCEncodeConfig::DecideRepeat(int layer, int frames_since_idr, int temporal_id) {
  hvqEncSchedule& s = sched_[layer];
  const hvqEncLayerConfig& l = layer_[layer];
  // A repeat gives way to any key or recovery need. CheckKeyTimer has to run first, since key_due
  // is read here.
  const bool quiet = s.repeat_requested && !s.key_requested && !s.recovery_requested &&
                     s.key_due == 0;
  bool repeat;
  if (screen()) {
    // For screen content a repeat also needs an earlier frame since the IDR, no new regions, and a
    // temporal id not below that of the last coded frame.
    repeat = frames_since_idr != 0 && !s.regions_reported && quiet &&
             temporal_id >= s.last_temporal_id;
  } else if ((usage_ == 2 || usage_ == 3) &&
             (frames_since_idr == 0 || s.regions_reported)) {
    repeat = false;
  } else if (usage_ <= 1 && frames_since_idr == 0) {
    repeat = false;
  } else {
    // Other usages repeat only on the top temporal layer.
    repeat = quiet && temporal_id == l.temporal_layers - 1;
  }
  s.repeat_chosen = repeat ? 1 : 0;
  return s.repeat_chosen;
}

void hvqCEncodeConfig::UpdateScroll(int layer, int frames_since_idr) {
  const hvqEncSchedule& s = sched_[layer];
  // Needs the result of DecideRepeat, so it has to come after it. In connect mode 3 the shared
  // flag is left as it is, except that a layer on hardware clears it.
  if (connect_mode() <= 2) {
    seq_.scroll_active =
        (seq_.scroll_detect == 1 && !(frames_since_idr == 0 || s.key_due == 1 ||
                                      s.key_requested || s.repeat_chosen || s.size_changed))
            ? 1
            : 0;
  }
  if (s.hw_flag) seq_.scroll_active = 0;
}

void hvqCEncodeConfig::UpdateSceneChange(int layer, int frames_since_idr) {
  const hvqEncSchedule& s = sched_[layer];
  hvqEncLayerConfig& l = layer_[layer];
  l.scene_change_frame =
      (l.scene_change == 1 && frames_since_idr != 0 && !s.repeat_chosen && !s.size_changed) ? 1
                                                                                              : 0;
}

hvq::Result hvqCEncodeConfig::UpdateMbInfo() {
  if (mb_slot_ == nullptr) return 0;
  const hvqEncLayerConfig& l = layer_[0];
  const uint16_t mbw = static_cast<uint16_t>(l.coded_width / 16);
  const uint16_t mbh = static_cast<uint16_t>(l.coded_height / 16);
  if (mbw != mb_slot_->mb_width || mbh != mb_slot_->mb_height) {
    // Storage is reserved only when the size in macroblocks changes, 120 x 68 = 8160 for 1920 x
    // 1088. The new size is recorded after that succeeds, so a failure is tried again at the next
    // call.
    if (hvq::Result r = helper_->Reserve(uint32_t{mbw} * mbh); hvq::Failed(r)) return r;
    mb_slot_->mb_width = mbw;
    mb_slot_->mb_height = mbh;
  }
  mb_slot_->pic_x = l.pic_x;
  mb_slot_->pic_y = l.pic_y;
  mb_slot_->pic_width = l.width;
  mb_slot_->pic_height = l.height;
  if (hvqTrcTargetState* t = helper_->target(); t != nullptr) {
    t->mb_width = mbw;
    t->mb_height = mbh;
    t->refresh_frame_id = mb_slot_->pending_frame_id;
  }
  return 0;
}

int hvqCEncodeConfig::ChooseFrameType(int layer, int frames_since_idr) {
  const hvqEncSchedule& s = sched_[layer];
  hvqEncLayerConfig& l = layer_[layer];
  int type;
  // Reasons for a key frame outrank a repeat, which outranks the type given in mb_slot_. A scene
  // cut counts only for usages 0 to 3, and only beyond scene_cut_distance frames from the last
  // IDR.
  if (frames_since_idr == 0 || s.key_due == 1 || s.key_requested || s.size_changed ||
      (usage_ <= 3 && frames_since_idr > l.scene_cut_distance && l.scene_cut)) {
    type = 2;
  } else if (s.repeat_chosen) {
    type = 4;
  } else if (mb_slot_ != nullptr) {
    type = mb_slot_->frame_type;
  } else {
    type = 0;
  }
  // Written back so that the slot shows the type really chosen, which may differ from the one it
  // asked for.
  if (mb_slot_ != nullptr) mb_slot_->frame_type = static_cast<uint8_t>(type);
  l.frame_value_c = seq_.frame_word_a;
  l.sequence_start = (frames_since_idr == 0 || l.scene_cut || s.size_changed) ? 1 : 0;
  return type;
}

void hvqCEncodeConfig::MarkKeyDue(int layer, int type) {
  hvqEncSchedule& s = sched_[layer];
  // A type 2 frame counts as a due key frame whatever caused it, so AdjustTemporalId puts it at id
  // 0 if called afterwards.
  if (type == 2) {
    s.key_due = 1;
    layer_[layer].key_due_mark = 1;
  } else {
    layer_[layer].key_due_mark = s.key_due;
  }
}

int hvqCEncodeConfig::AdjustTemporalId(int layer, int temporal_id, int type) {
  const hvqEncSchedule& s = sched_[layer];
  const hvqEncLayerConfig& l = layer_[layer];
  if (l.temporal_rates_given) {
    if (s.temporal_changed || s.key_due) return 0;
    if (s.recovery_requested) {
      if (l.recovery_by_frame) return 0;
      // recovery_tid holds the layer plus one, with 0 for none. A type 2 recovery for layer 1
      // stores 2, so the picture is lowered to id 1 if it was above; a stored 0 gives -1 and
      // changes nothing.
      const int limit = l.recovery_tid - 1;
      if (limit >= 0 && limit < temporal_id) return limit;
    }
    return temporal_id;
  }
  // Without given rates the ids follow a fixed pattern, so a recovery or a supplied slot goes
  // straight to id 0 instead of to a limit.
  if (s.temporal_changed || s.key_due || s.recovery_requested || mb_slot_ != nullptr) return 0;
  if (type == 4 && l.md_quality == 0) return l.temporal_layers - 1;
  return temporal_id;
}

void hvqCEncodeConfig::ResetRegions(int layer, int type) {
  hvqEncLayerConfig& l = layer_[layer];
  // While scrolling is in use the reported regions are kept, except for a type 2 frame. Otherwise
  // a single rectangle over the whole coded size replaces them.
  if (seq_.scroll_active != 0 && type != 2) return;
  hvqEncRegionList* list = l.regions;
  if (list == nullptr || list->rects == nullptr || list->capacity < 1) return;
  list->count = 1;
  list->rects[0] = {0, 0, l.coded_width, l.coded_height};
}

void hvqCEncodeConfig::UpdateQmatrixFrame(int layer, int type) {
  hvqEncLayerConfig& l = layer_[layer];
  if (usage_ <= 3 || type == 2 || type == 3) {
    l.qmatrix_frame = l.qmatrix;
  } else {
    // For usages 4 and 5, frame types other than 2 and 3 use the matrix only after a large change.
    l.qmatrix_frame = (l.qmatrix && sched_[layer].large_change) ? 1 : 0;
  }
}

void hvqCEncodeConfig::UpdateQualityRefresh(int layer, int type, int temporal_id) {
  const hvqEncSchedule& s = sched_[layer];
  hvqEncLayerConfig& l = layer_[layer];
  bool due = false;
  // Type 4 always asks for a refresh, and type 0 does at temporal id 0 about once a second. The
  // last line still withholds it unless md_quality_b is set and rc_mode is 0.
  if (type == 4) {
    due = true;
  } else if (type == 0 && temporal_id == 0) {
    if (s.qr_timer == 0) {
      due = true;
    } else if (!WallPaced(layer)) {
      due = static_cast<double>(s.qr_timer) >= l.frame_rate;
    } else {
      due = now_ - s.qr_timer >= 1000000;
    }
  }
  l.quality_refresh = (l.md_quality_b && l.rc_mode == 0 && due) ? 1 : 0;
}

void hvqCEncodeConfig::UpdateMdHint(int layer) {
  // Only the highest active layer receives the hint. EndEncode zeroes the word, so a hint lasts
  // for one picture.
  layer_[layer].md_hint = (seq_.frame_word_b != 0 && layer == active_layers_ - 1)
                              ? reinterpret_cast<void*>(seq_.frame_word_b)
                              : nullptr;
}

// Records a coded frame in the timers that the next picture's decisions read. It must run before
// ClearRequests, which wipes the quality_refresh flag used here.
void hvqCEncodeConfig::AfterFrame(int layer, int slice_count, int frame_id, int temporal_id,
                                  int type, int static_count) {
  hvqEncSchedule& s = sched_[layer];
  hvqEncLayerConfig& l = layer_[layer];
  const bool counted = !WallPaced(layer);
  if (slice_count != 0) s.last_slice_count = static_cast<uint8_t>(slice_count);
  if (req_layer_[layer].mb_rate_cap != 0) {
    s.cap_time = now_;
    s.static_count = static_count;
  }
  if (screen() && connect_mode() != 1) {
    if (temporal_id == 0) {
      // Counted timers restart at 1 and not 0; for the key and refresh timers, 0 means never
      // started and would make them due at once.
      s.base_timer = counted ? 1 : now_;
    } else if (counted) {
      ++s.base_timer;
    }
  }
  if (l.temporal_rates_given) {
    const int t = l.temporal_layers;
    // A frame counts for its own layer and those above, because a layer's rate includes the frames
    // below it. With three layers, id 0 raises counts 0 and 1, id 1 raises count 1, and id 2
    // raises none, as the top layer has no rate test.
    for (int k = temporal_id; k >= 0 && k + 2 <= t && k < 5; ++k) ++s.t_count[k];
    if (temporal_id >= 0 && temporal_id + 2 <= t && temporal_id < 5 &&
        s.t_count[temporal_id] > 60) {
      s.t_anchor[temporal_id] = 0;
      s.t_count[temporal_id] = 0;
    }
  }
  if (type == 2) s.key_due = 1;
  if (l.ra_enabled) {
    if (s.key_due > 0) {
      s.key_timer = counted ? 1 : now_;
    } else if (counted) {
      ++s.key_timer;
    }
  }
  if (l.md_quality_b) {
    if (type == 2 || type == 3) l.quality_refresh = 0;
    if (l.quality_refresh) {
      s.qr_timer = counted ? 1 : now_;
    } else if (counted) {
      ++s.qr_timer;
    }
  }
  // RequestRecovery relies on this id to tell which frame ids come from before the 16-bit wrap.
  s.last_frame_id = frame_id;
  s.last_temporal_id = static_cast<uint8_t>(temporal_id);
}

// Drops the layer's requests once they have been served. key_due is left alone, because
// CheckKeyTimer sets it afresh.
void hvqCEncodeConfig::ClearRequests(int layer) {
  hvqEncSchedule& s = sched_[layer];
  hvqEncLayerConfig& l = layer_[layer];
  s.recovery_requested = s.key_requested = s.repeat_requested = 0;
  s.size_changed = s.temporal_changed = s.regions_reported = s.large_change = 0;
  l.key_due_mark = l.sequence_start = 0;
  l.recovery_tid = 0;
  l.recovery_frame_num = 0;
  l.ltr_ref_index = 0;
  l.recovery_by_frame = 0;
  l.scene_change_frame = l.frame_value_c = l.scene_cut = 0;
  l.no_analysis_ref = l.qmatrix_frame = l.rc_skip_count = l.quality_refresh = 0;
}

// Puts the pacing and timers back to their unstarted state, so the next wall-paced picture is
// coded without waiting and an enabled key timer is due at once.
void hvqCEncodeConfig::ResetLayer(int layer) {
  hvqEncSchedule& s = sched_[layer];
  s.anchor = 0;
  s.count = 0;
  s.synth_pos = 0;
  if (screen()) {
    for (int k = 0; k < 5; ++k) {
      s.t_anchor[k] = 0;
      s.t_count[k] = 0;
    }
  }
  s.cap_time = 0;
  s.key_timer = s.qr_timer = s.base_timer = 0;
}

// ---- requests ---------------------------------------------------------------------------------

hvq::Result hvqCEncodeConfig::RequestKeyFrame(int layer, int count) {
  if (layer < 0 || layer > 4) return HVQ_FAIL(0x46);
  sched_[layer].key_requested = 1;
  if (mb_slot_ != nullptr) mb_slot_->pending_frame_id = mb_slot_->frame_id;
  if (connect_mode() == 0 && connect_variant_ == 4) {
    // The count is limited to 0 to 3 and doubled, so a count of 2 gives a delta of 4 and anything
    // above 3 gives 6.
    const int c = count < 0 ? 0 : count > 3 ? 3 : count;
    layer_[layer].intra_extra_qp_delta = 2 * c;
  } else {
    layer_[layer].intra_extra_qp_delta = 0;
  }
  return 0;
}

hvq::Result hvqCEncodeConfig::RequestRepeat(int layer) {
  if (layer < 0 || layer > 4) return HVQ_FAIL(0x46);
  sched_[layer].repeat_requested = 1;
  return 0;
}

// Tries to recover from a long-term reference in the layer's list and falls back to a key frame
// when none fits. Types 2 and 3 have their own branches; any other type is handled by the last
// part.
hvq::Result hvqCEncodeConfig::RequestRecovery(uint32_t type, int layer, int k, uint16_t f) {
  if (layer < 0 || layer > 4) return HVQ_FAIL(0x46);
  hvqEncSchedule& s = sched_[layer];
  hvqEncLayerConfig& l = layer_[layer];
  // A pending key frame already covers every kind of recovery.
  if (s.key_requested) return 0;
  auto key = [&]() -> hvq::Result {
    s.key_requested = 1;
    if (mb_slot_ != nullptr) mb_slot_->pending_frame_id = mb_slot_->frame_id;
    return 0;
  };
  // A layer on the hardware core recovers through a key frame only.
  if (s.hw_flag) return key();
  // Frame ids above the last one count as 65536 lower (16-bit wrap).
  auto unwrap = [&](int id) { return id > s.last_frame_id ? id - 65536 : id; };
  const hvqEncLtrEntry* list = l.ltr_list;
  const int entries = list != nullptr ? l.ltr_list_count : 0;
  if (type == 3) {
    if (!screen()) return key();
    l.recovery_by_frame = 1;
    l.recovery_frame = f;
    for (int e = 0; e < entries; ++e) {
      // Type 3 needs exactly the named frame, held at temporal id 0. A near match is not accepted
      // and leads to a key frame.
      if (list[e].temporal_id == 0 && unwrap(list[e].frame_id) == unwrap(f)) {
        l.ltr_ref_index = e;
        s.recovery_requested = 1;
        return 0;
      }
    }
    return key();
  }
  if (type == 2) {
    // A pending recovery by frame is stricter than this one, so it stays in force.
    if (s.recovery_requested && l.recovery_by_frame) return 0;
    if (l.ltr_enabled != 1) return key();
    l.recovery_tid = k + 1;
    l.recovery_frame_num = f;
    int choice = -1;
    for (int e = 0; e < entries; ++e) {
      const hvqEncLtrEntry& en = list[e];
      if (en.temporal_id > k) continue;
      const int id = unwrap(en.frame_id);
      // At layer k the newest frame not later than f is preferred. With last_frame_id 10, id 65530
      // unwraps to -6 and so counts as older than frame 5. An entry from a lower layer, or one in
      // use, is taken without that comparison.
      if (en.temporal_id < k ||
          (id <= unwrap(f) && (choice < 0 || id > unwrap(list[choice].frame_id))) || en.in_use) {
        choice = e;
      }
    }
    if (choice < 0) return key();
    l.ltr_ref_index = choice;
    s.recovery_requested = 1;
    return 0;
  }
  // type 20
  if (s.recovery_requested && (l.recovery_by_frame || l.recovery_tid == 1)) return 0;
  if (l.ltr_enabled != 1) return key();
  // Read before the request is stored below; an earlier pending recovery limits the choice to
  // references no later than its frame.
  const bool has_point = s.recovery_requested != 0;
  const int point = l.recovery_frame_num;
  l.recovery_tid = 1;
  int choice = -1;
  for (int e = 0; e < entries; ++e) {
    const hvqEncLtrEntry& en = list[e];
    if (en.temporal_id != 0) continue;
    const int id = unwrap(en.frame_id);
    const bool before = !has_point || (point > 0 && id <= unwrap(point));
    if ((before && (choice < 0 || id > unwrap(list[choice].frame_id))) || en.in_use) choice = e;
  }
  if (choice < 0) return key();
  l.ltr_ref_index = choice;
  l.recovery_frame_num = static_cast<uint16_t>(choice);
  s.recovery_requested = 1;
  return 0;
}

// ---- hardware path ----------------------------------------------------------------------------

void hvqCEncodeConfig::HwTransition(int16_t previous_or) {
  hvqCHwEncManager& m = HwEncManager();
  // Hardware is released when no codec mode asks for it any more. When one starts to, an already
  // probed core is told to take over at this picture.
  if (previous_or != 0 && codec_mode_or_ == 0) {
    HwOff();
  } else if (previous_or == 0 && codec_mode_or_ != 0 && hw_core_ != nullptr && m.IsProbeDone()) {
    hw_core_->hand_over = 1;
  }
}

void hvqCEncodeConfig::HwFrameSetup() {
  hvqCHwEncManager& m = HwEncManager();
  if (codec_mode_or_ != 0) {
    // Probing waits until a picture really asks for hardware, so encoders that never do cause no
    // probes.
    if (hw_core_ != nullptr && m.IsStarted() && !m.ProbesStarted()) (void)m.StartProbes();
    // hw_tried_ limits this to one conclusive attempt; HwOff clears it and so allows another.
    if (!hw_tried_ && hw_core_ != nullptr && m.IsStarted() && m.ProbesStarted()) {
      hvqCWinHwEncoderCore* pool_core = nullptr;
      int usable = 0;
      const hvq::Result r = m.Acquire(this, &pool_core, &usable);
      if (hvq::Failed(r)) {
        hw_tried_ = 1;
      } else if (pool_core != nullptr && usable && pool_core->probed) {
        // This encoder's own core borrows the context of the probed pool core and is then marked
        // ready to take over.
        hw_core_->SetMftContext(pool_core->GetMftContext());
        hw_core_->probed = 1;
        hw_core_->hand_over = 1;
        hw_core_->SetUsage(static_cast<int>(usage_));
        hw_tried_ = 1;
        hw_attached_ = 1;
      } else if (pool_core != nullptr && !usable) {
        // A usable core still probing is asked for again at the next picture.
        hw_tried_ = 1;
      }
    }
  }
  HwSelectLayers();
}

void hvqCEncodeConfig::HwSelectLayers() {
  // Decided afresh for every picture; at most one layer, the largest, is given to the hardware.
  for (hvqEncSchedule& s : sched_) s.hw_flag = 0;
  const hvqEncSpatialParam& big = req_layer_[largest_];
  // A layer larger than the hardware encoder takes (1920 x 1088) stays in software: its frames
  // would otherwise be refused by the core one after the other and lost.
  const int64_t area = int64_t{big.target_width} * big.target_height;
  // The lower limit is exclusive: a 320 x 240 layer has exactly 76800 pixels and stays in
  // software.
  const bool eligible = big.codec_mode != 0 && area > 76800 && area <= 2088960;
  if (codec_mode_or_ == 0 || !hw_tried_ || hw_core_ == nullptr ||
      hw_core_->GetMftContext() == nullptr || !hw_core_->probed) {
    return;
  }
  hvqCHwEncManager& m = HwEncManager();
  const int w = m.WorkingCoreCount();
  const int f = m.GetUsageFlags();
  const int cur = hw_core_->GetUsage();
  auto take = [&](int usage) {
    sched_[largest_].hw_flag = 1;
    // A switch to another usage has to go along with a hand-over; with the same usage the core
    // simply continues.
    if (cur != usage) {
      hw_core_->hand_over = 1;
      hw_core_->SetUsage(usage);
    }
  };
  if (w == 2) {
    if (eligible) {
      sched_[largest_].hw_flag = 1;
      return;
    }
  } else if (w == 1) {
    if (eligible) {
      // With a single working core, bit 0 of the flags stands for usage 0 and bit 1 for usage 2.
      // If both are set, usage 2 gets the core, and usage 0 falls through to HwOff and gives up
      // its share.
      const bool b0 = (f & 1) != 0, b1 = (f & 2) != 0;
      if (usage_ == 0 && b0 && !b1) return take(0);
      if (usage_ == 2 && b1 && !b0) return take(2);
      if (b0 && b1) {
        if (usage_ == 2) return take(2);
        if (usage_ != 0) return;
      } else {
        return;
      }
    }
  } else {
    return;
  }
  if (hw_attached_) HwOff();
}

void hvqCEncodeConfig::HwOff() {
  if (hw_core_ != nullptr) {
    // The core lets go of the borrowed context before the pool core it came from is released.
    hw_core_->SetMftContext(nullptr);
    hw_core_->probed = 0;
  }
  hw_tried_ = 0;
  (void)HwEncManager().Release(this);
  hw_attached_ = 0;
}

void hvqCEncodeConfig::HwAfterFrame(hvq::Result result) {
  hvqCHwEncManager& m = HwEncManager();
  // Sampled before a failure is handled, so the first word shows the state from before
  // MarkUnusable.
  hw_words_[0] = m.IsHardwareAvailable();
  if (hvq::Failed(result)) {
    (void)m.MarkUnusable(this);
    HwOff();
    hw_words_[1] = 1;
    hw_words_[2] = 0;
  } else if (hw_core_ != nullptr) {
    hw_words_[1] = hw_core_->AtLayerBoundary();
    hw_words_[2] = hw_core_->GetVendor();
  }
}

hvq::Result hvqCEncodeConfig::HwState(int32_t* out) {
  if (!ready()) return HVQ_FAIL(0x0A);
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  std::memcpy(out, hw_words_, sizeof(hw_words_));
  return 0;
}

// Blocks the caller, checking every 100 ms. The wait also ends if the manager stops or the
// hardware becomes unavailable, so success here does not mean that a usable core was found.
hvq::Result hvqCEncodeConfig::HwProbeAndWait() {
  if (!ready()) return HVQ_FAIL(0x0A);
  hvqCHwEncManager& m = HwEncManager();
  if (hvq::Result r = m.StartProbes(); hvq::Failed(r)) return r;
  while (m.IsStarted() && m.IsHardwareAvailable() && !m.IsProbeDone()) plat::clock::sleep_ms(100);
  return 0;
}

// Clears the pointer without deleting, since the wrapper owns the core, and takes all layers off
// hardware so that none is sent to it.
void hvqCEncodeConfig::ForgetHwCore() {
  hw_core_ = nullptr;
  for (hvqEncSchedule& s : sched_) s.hw_flag = 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
