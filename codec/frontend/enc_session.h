// Encode sessions: one spatial layer's session (the per-frame control's decisions, preprocessing
// into the encoder core's source picture, the core or the layer's hardware core, and the packing
// of the access unit with start codes, NAL items and the 20-byte frame information), and the
// multi-spatial session that encodes up to five simulcast layers of one picture, the smaller
// ones on a worker pool.
#pragma once

#include <cstdint>

#include "codec/api/hvq_codec.h"
#include "codec/api/hvq_encoder.h"
#include "codec/frontend/enc_config.h"
#include "codec/frontend/enc_preprocess.h"
#include "codec/util/thread_pool.h"

namespace ns_util {
class hvqCErrHelp;
}

namespace ns_avc {

class hvqIEncoderCore;
class hvqCWinHwEncoderCore;

// Makes a layer's encoder core (screen_content: usages 4 and 5); tests install a double.
using EncoderCoreFactory = hvqIEncoderCore* (*)(int screen_content, hvq::Result* result);
void InstallEncoderCoreFactory(EncoderCoreFactory factory);  // null: the real core

// Slot order: destructor, Init, Uninit, Encode, SetOption, Preprocess.
class hvqCEncodeSession {
 public:
  hvqCEncodeSession(void* memory_context, hvqIEventCallBack* callback,
                    hvqCEncPreprocess* preprocess, hvqCEncodeConfig* config);
  // A session without anything attached (test doubles derive from it).
  hvqCEncodeSession() = default;
  virtual ~hvqCEncodeSession();
  hvqCEncodeSession(const hvqCEncodeSession&) = delete;
  hvqCEncodeSession& operator=(const hvqCEncodeSession&) = delete;

  virtual hvq::Result Init(int layer_count, int layer, int slot);
  virtual hvq::Result Uninit();
  virtual hvq::Result Encode(hvqVideoPicture* picture, hvqEncOutput* out);
  virtual hvq::Result SetOption(int type, void* value, void* extra);
  virtual hvq::Result Preprocess(hvqVideoPicture* destination, hvqVideoPicture* picture,
                                 hvqVideoPicture* previous, hvqVideoPicture* reference);

  hvq::Result AnalyseOnly(hvqVideoPicture* picture);
  // Decides whether the session's layer codes this picture (*skipped 1 when not).
  hvq::Result PrepareLayerFrame(hvqVideoPicture* picture, int* skipped);
  hvq::Result EncodeLayerFrame(hvqVideoPicture* picture, hvqEncOutput* out, uint16_t frame_id);
  // The frame id of the next coded frame (the macroblock-information slot's, or the counter).
  uint16_t TakeFrameId();

  hvqIEncoderCore* core() const { return core_; }
  int frames_since_idr() const { return frames_since_idr_; }
  int carried_idr_pic_id() const { return carried_idr_pic_id_; }
  int report_armed() const { return report_armed_; }
  const hvqEncLayerOutput& layer_output() const { return output_; }
  int initialised() const { return initialised_ != 0; }

 protected:
  hvq::Result EncodeHardware(hvqVideoPicture* picture, hvqEncOutput* out, uint16_t frame_id);
  hvq::Result EnsureBuffers(int64_t max_size, int nal_count);
  void ReportFailure(hvq::Result r, int frame_type);
  int Layer() const;

  void* memory_context_ = nullptr;
  hvqCEncodeConfig* config_ = nullptr;
  hvqIEventCallBack* callback_ = nullptr;
  hvqCEncPreprocess* preprocess_ = nullptr;
  int32_t layer_index_ = 0, layer_count_ = 0, slot_ = 0;
  hvqIEncoderCore* core_ = nullptr;
  hvqEncLayerOutput output_{};
  hvqEncFrameInfo info_{};
  hvqPictureRecord* recon_output_ = nullptr;
  int32_t frames_since_idr_ = 0;
  uint8_t pattern_pos_ = 0;
  int32_t rc_skip_count_ = 0;
  uint8_t temporal_id_ = 0, frame_type_ = 0;
  uint32_t initialised_ = 0;
  hvqEncLayerConfig* layer_ = nullptr;
  ns_util::hvqCErrHelp* reporter_ = nullptr;
  int32_t report_armed_ = -1;
  hvqCWinHwEncoderCore* hw_core_ = nullptr;
  int32_t hw_flag_ = 0, hw_flag_prev_ = 0;
  hvqVideoPicture hw_source_{};
  uint8_t hw_last_type_ = 0;
  int32_t carried_idr_pic_id_ = 2;
  hvqEncSeqConfig* seq_ = nullptr;
  int64_t au_capacity_ = 0;
  int32_t item_room_ = 0;
};

class hvqCEncodeMultiSpatialSession : public hvqCEncodeSession, public ns_util::hvqIThreadRoutine {
 public:
  static constexpr int64_t kPoolThreshold = 921600;

  hvqCEncodeMultiSpatialSession(void* memory_context, hvqIEventCallBack* callback,
                                hvqCEncPreprocess* preprocess, hvqCEncodeConfig* config);
  ~hvqCEncodeMultiSpatialSession() override;

  hvq::Result Init(int layer_count, int unused_a, int unused_b) override;
  hvq::Result Uninit() override;
  hvq::Result Encode(hvqVideoPicture* picture, hvqEncOutput* out) override;
  hvq::Result SetOption(int type, void* value, void* extra) override;
  hvq::Result Preprocess(hvqVideoPicture* destination, hvqVideoPicture* picture,
                         hvqVideoPicture* previous, hvqVideoPicture* reference) override;
  // Worker routine: arg is the job's index.
  hvq::Result Run(int arg) override { return RunLayerJob(arg >= 0 && arg < job_count_ ? &jobs_[arg] : nullptr); }

  struct LayerJob {
    uint8_t layer = 0;
    hvqVideoPicture picture{};
    hvqEncOutput output{};
    hvqCEncodeSession* session = nullptr;
    uint16_t frame_id = 0;
  };
  hvq::Result RunLayerJob(LayerJob* job);

  ns_util::hvqCThreadMgrWrapper& pool_holder() { return pool_; }
  hvqCEncodeSession* layer_session(int slot) const { return sessions_[slot]; }
  // The threads each job ran on, by layer (tests).
  uint64_t job_thread(int layer) const { return job_thread_[layer]; }

 private:
  ns_util::hvqCThreadMgrWrapper pool_;
  hvqCEncodeSession* sessions_[5] = {};
  hvqCEncPreprocess* layer_pre_[5] = {};
  hvqVideoPicture* recon_outputs_ = nullptr;
  int32_t ms_initialised_ = 0;
  LayerJob jobs_[5];
  int job_count_ = 0;
  int32_t thread_limit_ = 1;
  uint64_t job_thread_[5] = {};
  hvqVideoPicture shared_{};
};

// The default factories of the public encoder.
hvqCEncPreprocess* MakeEncPreprocess(void* memory_context, void* init_params, hvq::Result* result);
hvqCEncodeSession* MakeEncodeSession(int multi_spatial, void* memory_context,
                                     hvqIEventCallBack* callback, hvqCEncPreprocess* preprocess,
                                     hvqCEncodeConfig* config);

}  // namespace ns_avc
