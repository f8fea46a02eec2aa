/*
 * Takes the caller's picture through the skip decision, preprocessing, encoding and packing into
 * NAL units, for one layer or for up to five spatial layers. In a single-layer session Init makes
 * the core, PrepareLayerFrame binds the layer configuration and decides on skipping, and
 * EncodeLayerFrame then codes the picture. The multi-spatial session prepares one shared picture
 * and runs such a session per active slot, the largest layer on the calling thread and the others
 * on a pool. The sessions share one hvqCEncodeConfig, which keeps schedules, requests and the
 * frame counter between pictures. A layer may go to a hardware encoder instead; when that fails,
 * later pictures use the software core, starting with a requested key frame.
 */
#include "codec/frontend/enc_session.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <pthread.h>

#include "codec/encoder/bitstream.h"
#include "codec/encoder/encoder_core.h"
#include "codec/frontend/hw_enc.h"
#include "codec/util/err_help.h"
#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0x7600

namespace ns_avc {
namespace {

// The hex values beside these numbers are the 16-bit negation of the kind: 11 gives 0x10000 - 11 =
// 0xfff5.
constexpr uint32_t kSessionNotNow = 11;       // 0xfff5
constexpr uint32_t kHwCrash = 0x33;    // 0xffcd
constexpr uint32_t kOverrun = 128;     // 0xff80
// Spare entries kept beyond the NAL count a frame reports, so a request for zero units still
// yields a usable list.
constexpr int kItemSlack = 257;

std::atomic<EncoderCoreFactory> g_core_factory{nullptr};

// The factory pointer is loaded once into f, so the null test and the call see the same value even
// if another thread installs a different one in between.
hvqIEncoderCore* MakeCore(int screen, hvq::Result* result) {
  EncoderCoreFactory f = g_core_factory.load();
  if (f != nullptr) return f(screen, result);
  return hvqCEncoderCore::Create(screen, result);
}

// States in which the slot's core must be initialised again before it may code. The single session
// re-runs just the core's Init; the multi-spatial walk first rebuilds the whole session of the
// slot.
bool NeedsCoreInit(uint8_t state) {
  return state == kSlotNew || state == kSlotResized || state == kSlotProfile ||
         state == kSlotReferences;
}

}  // namespace

// Affects cores made by later Init calls; existing sessions keep theirs. Passing null goes back to
// hvqCEncoderCore.
void InstallEncoderCoreFactory(EncoderCoreFactory factory) { g_core_factory.store(factory); }

// ---- the single-layer session -------------------------------------------------------------

hvqCEncodeSession::hvqCEncodeSession(void* memory_context, hvqIEventCallBack* callback,
                                     hvqCEncPreprocess* preprocess, hvqCEncodeConfig* config)
    : memory_context_(memory_context),
      config_(config),
      callback_(callback),
      preprocess_(preprocess) {}

// The qualified call names this class's Uninit; by the time this destructor runs, the derived part
// of a multi-spatial session is already gone.
hvqCEncodeSession::~hvqCEncodeSession() { hvqCEncodeSession::Uninit(); }

// Falls back to layer 0 for an index outside 0..4, so the result can index the five-layer tables
// directly.
int hvqCEncodeSession::Layer() const { return layer_index_ < 0 || layer_index_ > 4 ? 0 : layer_index_; }

// Starts from a released state, so it may be called again on a live session, as the multi-spatial
// walk does when a slot changes. Any failure releases what was made and comes back as
// kObjectAlloc. layer_ stays null here: PrepareLayerFrame has to bind it before EncodeLayerFrame
// accepts a picture.
hvq::Result hvqCEncodeSession::Init(int layer_count, int layer, int slot) {
  Uninit();
  hvq::Result r = 0;
  const int screen = config_ != nullptr && config_->screen() ? 1 : 0;
  if (config_ == nullptr || layer < 0 || layer > 4 || slot < 0 || slot > 4) {
    r = HVQ_FAIL(hvq::kObjectAlloc);
  } else {
    core_ = MakeCore(screen, &r);
    reporter_ = new (std::nothrow) ns_util::hvqCErrHelp(callback_);
  }
  if (core_ == nullptr || reporter_ == nullptr) {
    Uninit();
    return HVQ_FAIL(hvq::kObjectAlloc);
  }
  layer_count_ = layer_count;
  layer_index_ = layer;
  slot_ = slot;
  initialised_ = 1;
  return 0;
}

// Can be repeated, since pointers are nulled and capacities zeroed as their memory goes. Buffers
// handed out through an earlier output record die here too. report_armed_ returns to -1, which
// lets the next failure be logged.
hvq::Result hvqCEncodeSession::Uninit() {
  delete core_;
  core_ = nullptr;
  delete reporter_;
  reporter_ = nullptr;
  ns_util::AlignedFree(output_.buffer);
  ns_util::AlignedFree(output_.items);
  output_ = hvqEncLayerOutput{};
  au_capacity_ = 0;
  item_room_ = 0;
  ns_util::FreePictureRecord(&hw_source_);
  hw_source_ = hvqVideoPicture{};
  layer_ = nullptr;
  seq_ = nullptr;
  hw_core_ = nullptr;
  hw_flag_ = hw_flag_prev_ = 0;
  report_armed_ = -1;
  initialised_ = 0;
  return 0;
}

// Option 0x800003 stays in the session: extra points to a pointer, and the pointer value itself is
// copied, so the caller's variable may go out of scope afterwards. Other options go to the core,
// with extra taking precedence over value.
hvq::Result hvqCEncodeSession::SetOption(int type, void* value, void* extra) {
  if (type == 0x800003) {
    if (extra == nullptr) return HVQ_FAIL(hvq::kNullValue);
    std::memcpy(&recon_output_, extra, sizeof(recon_output_));
    return 0;
  }
  if (core_ == nullptr) return HVQ_FAIL(kSessionNotNow);
  return core_->SetOption(static_cast<uint32_t>(type), extra != nullptr ? extra : value, nullptr);
}

// Fills the inputs of the preprocessing object and runs it. These fields persist in the object, so
// each one is rewritten per call. A null destination means analysis without an output picture.
hvq::Result hvqCEncodeSession::Preprocess(hvqVideoPicture* destination, hvqVideoPicture* picture,
                                          hvqVideoPicture* previous, hvqVideoPicture* reference) {
  if (preprocess_ == nullptr || config_ == nullptr) return HVQ_FAIL(kSessionNotNow);
  const int L = Layer();
  hvqCEncPreprocess& p = *preprocess_;
  p.usage_ = static_cast<int32_t>(config_->usage_);
  p.connect_mode_ = config_->connect_mode();
  p.preproc_level_ = config_->requested_.preproc_level;
  p.seq_ = &config_->seq_;
  p.layer_ = &config_->layer_[L];
  // Entry 0 of frame_values_ belongs to the sequence and the layers follow it, so layer 2 writes
  // entry 3.
  p.seq_value_ = &config_->frame_values_[0];
  p.layer_value_ = &config_->frame_values_[1 + L];
  // Callers pass zeroed records when no stored picture exists; a null first plane turns them into
  // the null pointer that marks an absent picture.
  p.previous_ = previous != nullptr && previous->plane[0] != nullptr ? previous : nullptr;
  p.reference_ = reference != nullptr && reference->plane[0] != nullptr ? reference : nullptr;
  p.slice_num_ = config_->layer_[L].slices.slice_num;
  p.gv_downsample_ = config_->gv_downsample_[L];
  if (hvq::Result r = p.Process(destination, picture); hvq::Failed(r)) return r;
  if (destination == nullptr) return 0;
  const hvqEncLayerConfig& l = config_->layer_[L];
  // Blackens what lies beyond the visible window. With an offset of 0 and 1920x1080 in a 1920x1088
  // buffer, rows 1080 to 1087 are filled, so the coded margin holds no leftovers of earlier
  // pictures.
  return hvqCEncPreprocess::PadToSize(destination, l.pic_x + l.width, l.pic_y + l.height);
}

hvq::Result hvqCEncodeSession::AnalyseOnly(hvqVideoPicture* picture) {
  if (preprocess_ == nullptr || config_ == nullptr) return HVQ_FAIL(kSessionNotNow);
  preprocess_->analysis_only_ = 1;
  return Preprocess(nullptr, picture, nullptr, nullptr);
}

// Chooses the id for the next picture. A hint record without a secondary block, or with word 3 of
// that block zero, overrides the running counter and is also stored in it; otherwise the counter
// is returned unchanged. Advancing it is the caller's step.
uint16_t hvqCEncodeSession::TakeFrameId() {
  hvqTrcHintRecord* slot = config_->mb_slot_;
  if (slot != nullptr) {
    const auto* secondary = static_cast<const int32_t*>(slot->secondary);
    if (secondary == nullptr || secondary[3] == 0) {
      config_->frame_counter_ = slot->frame_id;
      return slot->frame_id;
    }
  }
  return config_->frame_counter_;
}

// A skipped picture returns success without taking an id or touching out, and the counter advances
// after a successful encode alone, so a failed picture does not use up its id.
hvq::Result hvqCEncodeSession::Encode(hvqVideoPicture* picture, hvqEncOutput* out) {
  int skipped = 0;
  const hvq::Result r = PrepareLayerFrame(picture, &skipped);
  if (hvq::Failed(r) || skipped) return r;
  const hvq::Result e = EncodeLayerFrame(picture, out, TakeFrameId());
  if (hvq::Succeeded(e)) config_->AdvanceFrameCounter();
  return e;
}

// Logs the first failure and then stays quiet until a frame of type 2 or 3 is coded, which rearms
// it. The key frame is requested even when the log is suppressed, because the references cannot be
// relied on after a failure.
void hvqCEncodeSession::ReportFailure(hvq::Result r, int frame_type) {
  if (report_armed_ != 0 && reporter_ != nullptr && layer_ != nullptr) {
    reporter_->Report(false, "[E]=%d,%d,%dx%d", static_cast<int>(r), frame_type, layer_->width,
                      layer_->height);
    report_armed_ = 0;
  }
  (void)config_->RequestKeyFrame(Layer(), 0);
}

// Binds the layer and sequence configuration, handles a switch between hardware and software,
// initialises the core if the slot state asks for it, and only then asks whether to skip. That
// order matters: a new core resets the skip count that ShouldSkip receives.
hvq::Result hvqCEncodeSession::PrepareLayerFrame(hvqVideoPicture* picture, int* skipped) {
  *skipped = 0;
  if (!initialised_ || config_ == nullptr) return HVQ_FAIL(kSessionNotNow);
  const int L = Layer();
  layer_ = &config_->layer_[L];
  seq_ = &config_->seq_;
  const uint8_t state = config_->slots_[slot_].state;
  hw_core_ = config_->hw_core_;
  hw_flag_ = config_->sched_[L].hw_flag;
  hvq::Result r = 0;
  if (hw_flag_ != 0 && (hw_core_ == nullptr || hw_core_->GetMftContext() == nullptr ||
                        hw_core_->probed == 0)) {
    r = HVQ_FAIL(kHwCrash);
  }
  // The two encoders do not share reference pictures, so a switch in either direction needs a key
  // frame and a restarted temporal pattern.
  if (hvq::Succeeded(r) && hw_flag_ != hw_flag_prev_) {
    (void)config_->RequestKeyFrame(L, 0);
    frames_since_idr_ = 0;
    pattern_pos_ = 0;
    // H.264 requires consecutive IDR pictures to differ in idr_pic_id. If the hardware's last
    // frame was an IDR, the software core continues from the id saved in EncodeHardware.
    if (hw_flag_ == 0 && hw_last_type_ == 2) {
      int32_t id = carried_idr_pic_id_;
      r = core_->SetOption(kEncOptIdrPicId, &id, nullptr);
    }
    hw_flag_prev_ = hw_flag_;
  }
  if (hvq::Succeeded(r)) r = core_->SetOption(kEncOptHint, config_->mb_slot_, nullptr);
  if (hvq::Succeeded(r) && NeedsCoreInit(state)) {
    r = core_->Init(layer_);
    if (hvq::Succeeded(r)) {
      // A freshly initialised core has no references, so the layer's schedule and the position
      // counters restart with it.
      config_->ResetLayer(L);
      frames_since_idr_ = 0;
      pattern_pos_ = 0;
      rc_skip_count_ = 0;
    }
  }
  if (hvq::Succeeded(r)) {
    if (!config_->ShouldSkip(L, &rc_skip_count_)) return 0;
    // The changed rectangles of a skipped screen picture still go through analysis. If that fails,
    // control falls to ReportFailure below instead of reporting a skip.
    if (config_->screen() && config_->connect_mode() <= 2 && config_->intake_.region_count > 0) {
      r = AnalyseOnly(picture);
      if (hvq::Succeeded(r)) {
        *skipped = 1;
        return 0;
      }
    } else {
      *skipped = 1;
      return 0;
    }
  }
  ReportFailure(r, frame_type_);
  return r;
}

// Grows the buffers on demand and never shrinks them. Old contents are not carried over, since
// every frame is written from the start. A failed allocation leaves the recorded capacity at 0, so
// the next call tries again.
hvq::Result hvqCEncodeSession::EnsureBuffers(int64_t max_size, int nal_count) {
  if (max_size > au_capacity_) {
    ns_util::AlignedFree(output_.buffer);
    output_.buffer = static_cast<uint8_t*>(ns_util::AlignedMalloc(max_size, 0, 204));
    au_capacity_ = output_.buffer != nullptr ? max_size : 0;
    if (output_.buffer == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
  }
  // With 10 NAL units the first call allocates 267 entries; a later frame of 10 tests 10 > 10 and
  // reuses them, while 11 reallocates to 268. The hardware path passes 0 and gets 257.
  if (nal_count > item_room_ - kItemSlack) {
    const int room = nal_count + kItemSlack;
    ns_util::AlignedFree(output_.items);
    output_.items = static_cast<hvqEncNalItem*>(
        ns_util::AlignedCalloc(int64_t{room} * sizeof(hvqEncNalItem), 0, 205));
    item_room_ = output_.items != nullptr ? room : 0;
    if (output_.items == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
  }
  std::memset(output_.buffer, 0, static_cast<size_t>(au_capacity_));
  output_.capacity = static_cast<int32_t>(au_capacity_);
  output_.item_capacity = item_room_;
  output_.size = 0;
  output_.item_count = 0;
  output_.info = &info_;
  output_.info_size = sizeof(info_);
  return 0;
}

// Codes one prepared picture. The do/while(false) block gives every failure one exit: break leads
// to the tail that drops an unreturned source picture, reports, and requests a key frame. Counters
// and requests are updated at the end, so a failed frame leaves its requests pending.
hvq::Result hvqCEncodeSession::EncodeLayerFrame(hvqVideoPicture* picture, hvqEncOutput* out,
                                                uint16_t frame_id) {
  if (!initialised_ || config_ == nullptr || layer_ == nullptr) return HVQ_FAIL(kSessionNotNow);
  const int L = Layer();
  hvqEncLayerConfig& l = *layer_;
  hvqEncSchedule& sched = config_->sched_[L];
  // 1. the largest frame this layer can make; sizes a refused request left behind are refused.
  const int64_t max_size = int64_t{l.coded_width} * l.coded_height * 2;
  // The 64-bit product cannot wrap before it is tested. Two bytes per pixel exceeds the 1.5 of a
  // raw 4:2:0 picture; 1920x1088 gives 4177920. A size of 32768x16384 gives 1073741824, one above
  // the limit, and is refused.
  if (l.coded_width <= 0 || l.coded_height <= 0 || max_size > INT32_MAX / 2) {
    return HVQ_FAIL(hvq::kSize);
  }
  // 2. movie usages without changed regions repeat the last picture.
  if ((config_->usage_ == 2 || config_->usage_ == 3) && !sched.regions_reported) {
    (void)config_->RequestRepeat(L);
  }
  // 3. hardware
  if (hw_flag_ != 0) return EncodeHardware(picture, out, frame_id);

  hvq::Result r = 0;
  hvqCYuvPicture* src = nullptr;
  int type = frame_type_;
  do {
    // 4.
    r = core_->SetOption(kEncOptReconOutput, recon_output_, nullptr);
    if (hvq::Failed(r)) break;
    r = core_->GetSourcePicture(&src);
    if (hvq::Failed(r)) break;
    // 5.
    config_->CheckKeyTimer(L);
    int tid = config_->ChooseTemporalId(L, pattern_pos_);
    // 6.
    if (!config_->DecideRepeat(L, frames_since_idr_, tid)) {
      config_->UpdateScroll(L, frames_since_idr_);
      hvqVideoPicture previous{}, reference{};
      hvqCYuvPicture* stored = nullptr;
      // scroll_active is read after UpdateScroll, which runs for this very picture. If the core
      // has no stored source, previous stays zeroed and preprocessing sees no reference.
      if (config_->connect_mode() <= 2 && seq_->scroll_active != 0 && seq_->scroll_no_ref == 0 &&
          hvq::Succeeded(core_->GetStoredSourcePicture(&stored, 0, 0)) && stored != nullptr) {
        ns_util::PictureToRecord(&previous, *stored);
      }
      config_->UpdateSceneChange(L, frames_since_idr_);
      stored = nullptr;
      if (l.scene_change_frame != 0 && l.no_analysis_ref == 0) {
        // During recovery the analysis compares with the stored picture selected by ltr_ref_index
        // instead of the default one.
        const bool recovery = sched.recovery_requested != 0;
        if (hvq::Succeeded(core_->GetStoredSourcePicture(&stored, recovery ? 1 : 0,
                                                         recovery ? l.ltr_ref_index : 0)) &&
            stored != nullptr) {
          ns_util::PictureToRecord(&reference, *stored);
        }
      }
      hvqVideoPicture dst{};
      ns_util::PictureToRecord(&dst, *src);
      r = Preprocess(&dst, picture, &previous, &reference);
      if (hvq::Failed(r)) break;
      l.frame_value_a = config_->frame_values_[0];
      l.frame_value_b = config_->frame_values_[1 + L];
    }
    // 7-8.
    r = config_->UpdateMbInfo();
    if (hvq::Failed(r)) break;
    // The frame type must be known before the temporal id is adjusted and the regions, matrices
    // and quality refresh are updated, as these calls take it as input. ChooseTemporalId above
    // gave a provisional id only.
    type = config_->ChooseFrameType(L, frames_since_idr_);
    config_->MarkKeyDue(L, type);
    tid = config_->AdjustTemporalId(L, tid, type);
    config_->ResetRegions(L, type);
    config_->UpdateQmatrixFrame(L, type);
    config_->UpdateQualityRefresh(L, type, tid);
    config_->UpdateMdHint(L);
    frame_type_ = static_cast<uint8_t>(type);
    temporal_id_ = static_cast<uint8_t>(tid);
    // 9.
    src->frame_id = frame_id;
    src->layer_tag = static_cast<uint8_t>(L);
    src->temporal_id = temporal_id_;
    src->frame_type = frame_type_;
    // The configuration goes to the core after the decisions above have been written into it;
    // moved earlier, the core would be handed the layer before this frame's updates.
    r = core_->SetLayerConfig(layer_);
    if (hvq::Failed(r)) break;
    // Zeroed so that a stream the core did not deliver is recognised as null in the packing loop.
    hvqCEncBitstream* streams[8] = {};
    hvqEncCoreResult result;
    result.capacity = static_cast<int32_t>(std::max<int64_t>(max_size, au_capacity_));
    r = core_->EncodeFrame(src, streams, &result);
    if (hvq::Failed(r)) break;
    // 10.
    frame_type_ = src->frame_type;
    temporal_id_ = src->temporal_id;
    type = frame_type_;
    if (frame_type_ == 2) frames_since_idr_ = 0;
    if (frame_type_ == 2 || frame_type_ == 3) report_armed_ = -1;
    // A base-layer frame restarts the pattern: it sets the position to 0 here and step 17 makes it
    // 1, so the next picture is chosen with position 1.
    if (temporal_id_ == 0) pattern_pos_ = 0;
    (void)core_->RecycleSourcePicture(1);
    // Marks the picture as returned, so the failure tail does not release it again.
    src = nullptr;
    // 11. nothing coded for this frame.
    if (result.bitstream_count <= 0) return 0;
    // 12.
    r = EnsureBuffers(max_size, result.nal_count);
    if (hvq::Failed(r)) break;
    // 13.
    hvqEncNalList list{output_.items, item_room_, 0};
    int pos = 0;
    for (int k = 0; k < result.bitstream_count && hvq::Succeeded(r); ++k) {
      uint8_t* begin = nullptr;
      int cap = 0;
      if (streams[k] == nullptr) {
        r = HVQ_FAIL(hvq::kNullArg);
        break;
      }
      streams[k]->GetBuffer(&begin, &cap);
      if (begin == nullptr || streams[k]->bit_position_count() == 0) {
        r = HVQ_FAIL(hvq::kNullArg);
        break;
      }
      int size = 0;
      // Each stream is appended behind the previous ones with the remaining room. If the first
      // packs to 1200 bytes and the second to 800, the second starts at offset 1200 and the total
      // is 2000.
      r = PackNalUnits(&list, streams[k]->bit_positions(),
                       static_cast<int>(streams[k]->bit_position_count()), output_.buffer + pos,
                       output_.capacity - pos, begin, &size);
      // An overrun discards everything packed so far, so no partial access unit is handed out.
      // KindOf is applied to both sides so that just the kind of failure is compared.
      if (hvq::KindOf(r) == hvq::KindOf(HVQ_FAIL(kOverrun))) {
        r = HVQ_FAIL(kOverrun);
        pos = 0;
        list.count = 0;
        break;
      }
      pos += size;
    }
    if (hvq::Failed(r)) {
      output_.size = 0;
      output_.item_count = 0;
      break;
    }
    output_.size = pos;
    output_.item_count = list.count;
    for (int k = 0; k < list.count; ++k) {
      // The items point at the member info_, so the frame report fetched next into that member is
      // visible through all of them.
      output_.items[k].info = &info_;
      output_.items[k].info_size = sizeof(info_);
    }
    // 14.
    (void)core_->SetOption(kEncOptFrameReport, &info_, nullptr);
    if (out != nullptr && out->layers != nullptr) {
      // Copies the record, not the data: buffer and items still belong to the session. The caller
      // has to use them before the next frame clears or reallocates them, or Uninit frees them.
      std::memcpy(out->layers, &output_, sizeof(output_));
      out->layers_with_output = 1;
    }
    // 15.
    uint8_t slices = 1;
    (void)core_->SetOption(kEncOptSliceCount, &slices, nullptr);
    int32_t static_mbs = 0;
    if (config_->req_layer_[L].mb_rate_cap != 0) {
      (void)core_->SetOption(kEncOptStaticMbs, &static_mbs, nullptr);
    }
    // 16.
    if (config_->expert_ == 0) rc_skip_count_ = l.rc_skip_count;
    // 17.
    config_->AfterFrame(L, slices, frame_id, temporal_id_, frame_type_, static_mbs);
    config_->ClearRequests(L);
    ++frames_since_idr_;
    ++pattern_pos_;
    return 0;
  } while (false);
  // 18.
  // A picture already handed back (a packing failure) is not dropped twice.
  if (src != nullptr) (void)core_->DropSourcePicture(1);
  ReportFailure(r, type);
  return r;
}

// Hardware counterpart of the steps above, with a picture record owned by the session as source.
// Failure does not recode the picture in software; it returns the error and switches the layer
// over for the next one.
hvq::Result hvqCEncodeSession::EncodeHardware(hvqVideoPicture* picture, hvqEncOutput* out,
                                              uint16_t frame_id) {
  const int L = Layer();
  hvqEncLayerConfig& l = *layer_;
  hvqEncSchedule& sched = config_->sched_[L];
  hvq::Result r = 0;
  int type = frame_type_;
  do {
    // 1.
    r = ns_util::ReallocPictureRecord(&hw_source_, l.coded_width, l.coded_height, I420);
    if (hvq::Failed(r)) break;
    hw_source_.regionX = l.pic_x;
    hw_source_.regionY = l.pic_y;
    hw_source_.regionWidth = l.width;
    hw_source_.regionHeight = l.height;
    // 2.
    config_->CheckKeyTimer(L);
    int tid = config_->ChooseTemporalId(L, pattern_pos_);
    if (!config_->DecideRepeat(L, frames_since_idr_, tid)) {
      config_->UpdateScroll(L, frames_since_idr_);
      // No stored source picture is offered on this path, so both analyses are told to work
      // without a reference. The scroll flag is set after UpdateScroll has run, and the scene flag
      // before UpdateSceneChange.
      seq_->scroll_no_ref = 1;
      l.no_analysis_ref = 1;
      config_->UpdateSceneChange(L, frames_since_idr_);
      r = Preprocess(&hw_source_, picture, nullptr, nullptr);
      if (hvq::Failed(r)) break;
      l.frame_value_a = config_->frame_values_[0];
      l.frame_value_b = config_->frame_values_[1 + L];
    }
    // 3.
    type = config_->ChooseFrameType(L, frames_since_idr_);
    // 4.
    r = EnsureBuffers(int64_t{l.coded_width} * l.coded_height * 2, 0);
    if (hvq::Failed(r)) break;
    hw_core_->SetFrameInfo(L, frame_id, output_);
    // An exception from the hardware layer becomes an ordinary error code here. Clearing
    // report_armed_ keeps the tail from logging the same failure a second time.
    try {
      r = hw_core_->SetFrameContext(&l, static_cast<int>(config_->req_layer_[L].codec_mode), type);
    } catch (...) {
      r = HVQ_FAIL(kHwCrash);
      if (reporter_ != nullptr) reporter_->Report(false, "[hwE]=%d,crash", static_cast<int>(r));
      report_armed_ = 0;
    }
    if (hvq::Failed(r)) break;
    // 5.
    r = hw_core_->EncodeFrame(&hw_source_, out);
    // Called with the result before it is tested, so the configuration learns of failures as well.
    config_->HwAfterFrame(r);
    if (hvq::Failed(r)) break;
    hw_last_type_ = static_cast<uint8_t>(hw_core_->LastFrameType());
    frame_type_ = hw_last_type_;
    if (hw_last_type_ == 2) {
      frames_since_idr_ = 0;
      // The id saved for a later switch to software wraps at 16 bits and is at least 2: 7 gives 8,
      // 65535 wraps to 0 and becomes 2.
      carried_idr_pic_id_ = std::max(2, (hw_core_->IdrPicId() + 1) & 0xFFFF);
    }
    if (hw_last_type_ == 2 || hw_last_type_ == 3) report_armed_ = -1;
    if (tid == 0) pattern_pos_ = 0;
    if (config_->expert_ == 0) rc_skip_count_ = l.rc_skip_count;
    config_->AfterFrame(L, hw_core_->GetSliceCount(), frame_id, tid, hw_last_type_, 0);
    config_->ClearRequests(L);
    (void)sched;
    ++frames_since_idr_;
    ++pattern_pos_;
    return 0;
  } while (false);
  // 6.
  hw_flag_ = 0;
  config_->sched_[L].hw_flag = 0;
  if (report_armed_ != 0 && reporter_ != nullptr) {
    reporter_->Report(false, "[hwE]=%d,%d,%d,%d", static_cast<int>(r), type, l.width, l.height);
    report_armed_ = 0;
  }
  (void)config_->RequestKeyFrame(L, 0);
  return r;
}

// ---- the multi-spatial session ------------------------------------------------------------

hvqCEncodeMultiSpatialSession::hvqCEncodeMultiSpatialSession(void* memory_context,
                                                             hvqIEventCallBack* callback,
                                                             hvqCEncPreprocess* preprocess,
                                                             hvqCEncodeConfig* config)
    : hvqCEncodeSession(memory_context, callback, preprocess, config) {
  // At most 8 threads and at least 1, even if the core count comes back as 0. Encode may lower the
  // limit further.
  thread_limit_ = std::min(pool_.core_count(), 8);
  if (thread_limit_ < 1) thread_limit_ = 1;
}

hvqCEncodeMultiSpatialSession::~hvqCEncodeMultiSpatialSession() {
  hvqCEncodeMultiSpatialSession::Uninit();
}

// Gives each of the five slots a preprocessing object and a session, but no core yet: that is made
// in Encode once a slot has a layer. The role is set to 1 because this session's own object does
// the shared work.
hvq::Result hvqCEncodeMultiSpatialSession::Init(int layer_count, int, int) {
  Uninit();
  if (preprocess_ == nullptr) return HVQ_FAIL(hvq::kObjectAlloc);
  preprocess_->role_ = 1;
  for (int s = 0; s < 5; ++s) {
    hvq::Result r = 0;
    layer_pre_[s] = preprocess_->CreateLayerObject(&r);
    if (layer_pre_[s] == nullptr) {
      Uninit();
      return hvq::Failed(r) ? r : HVQ_FAIL(hvq::kObjectAlloc);
    }
    sessions_[s] = new (std::nothrow) hvqCEncodeSession(memory_context_, callback_, layer_pre_[s],
                                                       config_);
    if (sessions_[s] == nullptr) {
      Uninit();
      return HVQ_FAIL(hvq::kObjectAlloc);
    }
  }
  layer_count_ = layer_count;
  ms_initialised_ = 1;
  return 0;
}

hvq::Result hvqCEncodeMultiSpatialSession::Uninit() {
  for (int s = 0; s < 5; ++s) {
    // The session goes first because it holds a pointer to the preprocessing object deleted after
    // it.
    delete sessions_[s];
    sessions_[s] = nullptr;
    delete layer_pre_[s];
    layer_pre_[s] = nullptr;
  }
  ms_initialised_ = 0;
  return 0;
}

// For 0x800003 the copied pointer is the start of an array of pictures indexed by layer, which
// Encode splits up per session. Other options reach the sessions initialised at this moment,
// stopping at the first failure; sessions already served keep the new value.
hvq::Result hvqCEncodeMultiSpatialSession::SetOption(int type, void* value, void* extra) {
  if (type == 0x800003) {
    if (extra == nullptr) return HVQ_FAIL(hvq::kNullValue);
    std::memcpy(&recon_outputs_, extra, sizeof(recon_outputs_));
    return 0;
  }
  for (hvqCEncodeSession* s : sessions_) {
    if (s == nullptr || !s->initialised()) continue;
    if (hvq::Result r = s->SetOption(type, value, extra); hvq::Failed(r)) return r;
  }
  return 0;
}

// Produces the common picture with the settings of the largest layer. There is no layer value slot
// and no padding here, as each layer session supplies both when it makes its own source picture.
hvq::Result hvqCEncodeMultiSpatialSession::Preprocess(hvqVideoPicture* destination,
                                                      hvqVideoPicture* picture,
                                                      hvqVideoPicture* previous,
                                                      hvqVideoPicture* reference) {
  if (preprocess_ == nullptr || config_ == nullptr) return HVQ_FAIL(kSessionNotNow);
  hvqCEncPreprocess& p = *preprocess_;
  const int largest = std::clamp(config_->largest_, 0, 4);
  p.usage_ = static_cast<int32_t>(config_->usage_);
  p.connect_mode_ = config_->connect_mode();
  p.preproc_level_ = config_->requested_.preproc_level;
  p.seq_ = &config_->seq_;
  p.layer_ = &config_->layer_[largest];
  p.seq_value_ = &config_->frame_values_[0];
  p.layer_value_ = nullptr;
  p.previous_ = previous != nullptr && previous->plane[0] != nullptr ? previous : nullptr;
  p.reference_ = reference != nullptr && reference->plane[0] != nullptr ? reference : nullptr;
  p.slice_num_ = config_->layer_[largest].slices.slice_num;
  p.gv_downsample_ = config_->gv_downsample_[largest];
  return p.Process(destination, picture);
}

// Runs one layer's encode on whichever thread calls it and records that thread under the layer
// index.
hvq::Result hvqCEncodeMultiSpatialSession::RunLayerJob(LayerJob* job) {
  if (job == nullptr || job->session == nullptr) return HVQ_FAIL(hvq::kNullValue);
  job_thread_[job->layer] = static_cast<uint64_t>(pthread_self());
  return job->session->EncodeLayerFrame(&job->picture, &job->output, job->frame_id);
}

// Shared preprocessing comes first, then a serial walk that prepares sessions and collects jobs,
// then the encodes. Once jobs exist, a failure in the walk does not cancel them: they still run,
// and the walk's error is returned.
hvq::Result hvqCEncodeMultiSpatialSession::Encode(hvqVideoPicture* picture, hvqEncOutput* out) {
  // 1.
  if (!ms_initialised_ || config_ == nullptr) return HVQ_FAIL(kSessionNotNow);
  std::fill(std::begin(job_thread_), std::end(job_thread_), 0);
  // 2. the shared work, once per picture.
  hvq::Result r = 0;
  if (config_->ShouldSkipAll(config_->fastest_, config_->slowest_)) {
    if (config_->screen() && config_->intake_.region_count > 0) {
      preprocess_->analysis_only_ = 1;
      r = Preprocess(nullptr, picture, nullptr, nullptr);
    }
  } else {
    r = Preprocess(&shared_, picture, nullptr, nullptr);
  }
  if (hvq::Failed(r)) return r;
  // 3. the slot walk.
  job_count_ = 0;
  // Runs even when all layers are skipped, so removed slots still release their core and buffers.
  for (int s = 0; s < 5 && hvq::Succeeded(r); ++s) {
    const hvqEncSlot& slot = config_->slots_[s];
    if (slot.state == kSlotIdle) continue;
    hvqCEncodeSession* session = sessions_[s];
    if (session == nullptr) break;
    if (slot.state == kSlotRemoved) {
      (void)session->Uninit();
      continue;
    }
    if (slot.layer < 0) {
      r = HVQ_FAIL(kSessionNotNow);
      break;
    }
    if (NeedsCoreInit(slot.state)) {
      r = session->Init(1, slot.layer, s);
      if (hvq::Failed(r)) break;
    }
    const uint16_t frame_id = session->TakeFrameId();
    int skipped = 0;
    r = session->PrepareLayerFrame(&shared_, &skipped);
    if (hvq::Failed(r)) break;
    if (skipped) continue;
    LayerJob& job = jobs_[job_count_];
    job = LayerJob{};
    job.layer = static_cast<uint8_t>(slot.layer);
    job.picture = shared_;
    // Output records are indexed by layer, not by slot or job, so each job writes its own entry.
    // Without an output array the job still encodes, but copies nothing out.
    job.output.layers = out != nullptr && out->layers != nullptr ? &out->layers[slot.layer] : nullptr;
    job.output.entries = 1;
    job.session = session;
    job.frame_id = frame_id;
    if (recon_outputs_ != nullptr) {
      // The address of the local rec is enough, because SetOption copies the pointer stored in it.
      hvqVideoPicture* rec = &recon_outputs_[slot.layer];
      r = session->SetOption(0x800003, nullptr, &rec);
      if (hvq::Failed(r)) break;
    }
    // Counted only once fully set up, so a job whose option failed is not run. The frame counter
    // moves on per job, before the next slot takes its id.
    ++job_count_;
    config_->AdvanceFrameCounter();
  }
  // 4.
  if (job_count_ == 0) return r;
  // 5. the pool, sized at the first coded picture.
  const int largest = std::clamp(config_->largest_, 0, 4);
  const int64_t largest_area =
      int64_t{config_->layer_[largest].width} * config_->layer_[largest].height;
  // Three jobs with a limit of 8 ask for 3 threads. If the largest layer does not exceed
  // kPoolThreshold pixels, one is enough; the pool is still needed for layers not run on this
  // thread.
  int wanted = std::min(job_count_, thread_limit_);
  if (wanted > 1 && largest_area <= kPoolThreshold) wanted = 1;
  const hvq::Result rp = pool_.Create(wanted);
  // The pool may hold fewer threads than planned; the limit is lowered so later pictures do not
  // ask for more.
  if (pool_.pool() != nullptr && pool_.pool()->GetThreadNum() < thread_limit_ &&
      pool_.thread_count() > 0) {
    thread_limit_ = pool_.pool()->GetThreadNum();
  }
  if (hvq::Failed(rp)) {
    job_count_ = 0;
    return rp;
  }
  ns_util::hvqCThreadMgr* pool = pool_.pool();
  if (pool == nullptr) {
    job_count_ = 0;
    return HVQ_FAIL(hvq::kNullValue);
  }
  // 6. the largest layer here, the others queued.
  const int largest_layer = config_->largest_;
  hvq::Result first = r;
  hvq::Result own = 0;
  int queued = 0;
  for (int j = 0; j < job_count_; ++j) {
    LayerJob& job = jobs_[j];
    hvq::Result jr;
    if (job.layer == largest_layer) {
      jr = RunLayerJob(&job);
      own = jr;
    } else {
      // This result covers the hand-over to the pool; the outcome of the work itself is collected
      // by TakeResult after the wait.
      jr = pool->Run(this, j);
      ++queued;
    }
    if (hvq::Failed(jr)) {
      if (hvq::Succeeded(first)) first = jr;
      break;
    }
  }
  // 7.
  (void)pool->WaitAll();
  const int pooled = queued > 0 ? pool->TakeResult() : 0;
  // An error from the walk or from starting a job wins, then the largest layer's own result, then
  // the pool's.
  if (hvq::Succeeded(first) && hvq::Failed(own)) first = own;
  if (hvq::Succeeded(first) && pooled != 0) first = static_cast<hvq::Result>(pooled);
  // 8-9.
  if (out != nullptr) {
    // Summed after WaitAll, when no job is still writing its count. Jobs that never started
    // contribute the zero from their reset record.
    for (int j = 0; j < job_count_; ++j) {
      out->layers_with_output += jobs_[j].output.layers_with_output;
    }
  }
  job_count_ = 0;
  return first;
}

// ---- factories ----------------------------------------------------------------------------

hvqCEncPreprocess* MakeEncPreprocess(void* memory_context, void* init_params, hvq::Result* result) {
  // Create takes the initialisation record first and the memory context second, the reverse of
  // this function. Both are void pointers, so the compiler would not catch a swap.
  return hvqCEncPreprocess::Create(init_params, memory_context, result);
}

// Returns null when memory runs out. The new session cannot encode until its Init has succeeded.
hvqCEncodeSession* MakeEncodeSession(int multi_spatial, void* memory_context,
                                     hvqIEventCallBack* callback, hvqCEncPreprocess* preprocess,
                                     hvqCEncodeConfig* config) {
  if (multi_spatial != 0) {
    return new (std::nothrow)
        hvqCEncodeMultiSpatialSession(memory_context, callback, preprocess, config);
  }
  return new (std::nothrow) hvqCEncodeSession(memory_context, callback, preprocess, config);
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
