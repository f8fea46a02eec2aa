// Shared pieces of the encoder front-end suites: caller records built from a valid base, the
// processor-query override (derivation depends on the core count and the brand), a picture with
// its region record, the recording doubles of the session and preprocessing factories, and a
// driver that takes one layer through the per-frame steps in the order a session takes them.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/api/hvq_encoder.h"
#include "codec/frontend/enc_config.h"
#include "codec/frontend/encoder_wrapper.h"
#include "codec/util/cpu.h"
#include "codec/util/yuv_picture.h"

namespace codec_test {

// A picture record over an I420 buffer of w x h with its planes packed (the form the encoder
// core writes its reconstruction into).
inline hvqPictureRecord I420RecordOver(uint8_t* data, int w, int h) {
  hvqPictureRecord r{};
  r.plane[0] = data;
  r.plane[1] = data + w * h;
  r.plane[2] = r.plane[1] + w * h / 4;
  r.width = r.regionWidth = w;
  r.height = r.regionHeight = h;
  r.stride[0] = w;
  r.stride[1] = r.stride[2] = w / 2;
  r.format = I420;
  return r;
}

// A caller's common record with five layers and their rate arrays. Non-copyable: the record
// points into itself.
struct EncParams {
  hvqEncCommonParam c{};
  hvqEncSpatialParam l[5]{};
  float rates[5][5]{};
  bool has_rates[5] = {};

  EncParams() = default;
  EncParams(const EncParams&) = delete;
  EncParams& operator=(const EncParams&) = delete;

  hvqEncCommonParam* get() {
    c.layers = l;
    for (int i = 0; i < 5; ++i) l[i].temporal_rates = has_rates[i] ? rates[i] : nullptr;
    return &c;
  }
  void SetRates(int layer, std::initializer_list<float> r) {
    has_rates[layer] = true;
    int k = 0;
    for (float v : r) rates[layer][k++] = v;
    l[layer].temporal_layer_num = static_cast<int8_t>(r.size());
  }
  void Layer(int i, int w, int h, float fps) {
    hvqEncSpatialParam& p = l[i];
    p = hvqEncSpatialParam{};
    p.target_width = w;
    p.target_height = h;
    p.frame_rate = fps;
    p.profile_idx = 2;
    p.level_idx = -1;
    p.temporal_layer_num = 1;
    p.fixqp = 24;
    p.qos_level = 2;
    p.complexity_level = 2;
    p.ref_frame_num = 4;
    p.single_ref_used = 1;
  }
};

// A valid record for the usage: camera and movie usages in connect mode 2, screen usages in
// connect mode 2 with long-term references and one temporal rate.
inline void ValidParams(EncParams* p, uint32_t usage, int w = 640, int h = 480, float fps = 30) {
  p->c.source_frame_rate = fps;
  p->c.max_frame_rate = fps;
  p->c.connect_mode = 2;
  p->c.source_level = 1;
  p->c.preproc_level = 2;
  p->c.spatial_layer_num = 1;
  p->Layer(0, w, h, fps);
  if (usage == 4 || usage == 5) {
    p->SetRates(0, {fps});
    p->l[0].long_term_ref_enabled = 1;
  }
}

// Connect mode 0 (device, variant 3) needs an explicit level.
inline void DeviceParams(EncParams* p, int w, int h, int level = 16) {
  ValidParams(p, 0, w, h);
  p->c.connect_mode = 0x3000;
  p->l[0].level_idx = static_cast<int8_t>(level);
}

struct CoreOverride {
  CoreOverride(int cores, const char* brand) {
    ns_util::CpuOverride o;
    o.physical_cores = cores;
    o.processors = cores;
    o.brand = brand;
    ns_util::SetCpuOverride(&o);
  }
  ~CoreOverride() { ns_util::SetCpuOverride(nullptr); }
};

// A picture record without planes (the front end reads only its geometry and region record).
struct TestPicture {
  hvqVideoPicture pic{};
  hvqRegionInfo info{};
  std::vector<hvqRegionRect> rects;

  TestPicture(int w, int h, uint32_t format = 1280) {
    pic.width = w;
    pic.height = h;
    pic.regionWidth = w;
    pic.regionHeight = h;
    pic.bitDepth = 8;
    pic.format = format;
    pic.paramBlock = &info;
    pic.paramBlockSize = 16;
    info.range = 1;
  }
  hvqVideoPicture* get() {
    info.rects = rects.empty() ? nullptr : rects.data();
    return &pic;
  }
  void Regions(int count) {
    rects.assign(static_cast<size_t>(count), hvqRegionRect{0, 0, 16, 16});
    info.count = count;
  }
};

// One layer through the session's per-frame steps: returns the frame type, or -1 when skipped.
struct LayerDriver {
  ns_avc::hvqCEncodeConfig* cfg;
  int layer = 0;
  int frames_since_idr = 0;
  int position = 0;
  int32_t rc_skip = 0;
  uint16_t frame_id = 0;
  int last_tid = -1;
  bool movie_repeat = true;  // the session's repeat request of movie usages

  // encode, when given, codes the frame (type, temporal id) between the per-frame decisions and
  // the bookkeeping after the frame, as a session does; a failure is returned as -2.
  int Step(const std::function<bool(int, int)>& encode = {}) {
    if (cfg->ShouldSkip(layer, &rc_skip)) return -1;
    if ((cfg->usage_ == 2 || cfg->usage_ == 3) && movie_repeat &&
        !cfg->sched_[layer].regions_reported) {
      cfg->RequestRepeat(layer);
    }
    cfg->CheckKeyTimer(layer);
    int tid = cfg->ChooseTemporalId(layer, position);
    const int repeat = cfg->DecideRepeat(layer, frames_since_idr, tid);
    if (!repeat) {
      cfg->UpdateScroll(layer, frames_since_idr);
      cfg->UpdateSceneChange(layer, frames_since_idr);
    }
    cfg->UpdateMbInfo();
    const int type = cfg->ChooseFrameType(layer, frames_since_idr);
    cfg->MarkKeyDue(layer, type);
    tid = cfg->AdjustTemporalId(layer, tid, type);
    cfg->ResetRegions(layer, type);
    cfg->UpdateQmatrixFrame(layer, type);
    cfg->UpdateQualityRefresh(layer, type, tid);
    cfg->UpdateMdHint(layer);
    if (type == 2) frames_since_idr = 0;
    if (tid == 0) position = 0;
    if (encode && !encode(type, tid)) return -2;
    cfg->AfterFrame(layer, 1, frame_id, tid, type, 0);
    cfg->ClearRequests(layer);
    cfg->AdvanceFrameCounter();
    ++frame_id;
    ++frames_since_idr;
    ++position;
    last_tid = tid;
    return type;
  }
};

// ---- recording doubles of the two factories ----

struct EncLog {
  std::vector<std::string> calls;
  int sessions_made = 0;
  int preprocess_made = 0;
  bool fail_preprocess = false;
  uint32_t expert = 0;
  void Clear() { *this = EncLog{}; }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};
inline EncLog& Log() {
  static EncLog log;
  return log;
}

class RecordingPreprocess : public ns_avc::hvqCEncPreprocess {
 public:
  void SetSingleRole() override { Log().calls.push_back("pre single"); }
  void SetExpert(uint32_t v) override {
    Log().expert = v;
    Log().calls.push_back("pre expert " + std::to_string(v));
  }
};

// Codes layer 0 unless the per-frame control skips it; writes a 10-byte access unit.
class RecordingSession : public ns_avc::hvqCEncodeSession {
 public:
  RecordingSession(int multi, ns_avc::hvqCEncodeConfig* cfg) : multi_(multi), cfg_(cfg) {}
  ~RecordingSession() override { Log().calls.push_back("session delete"); }
  hvq::Result Init(int count, int layer, int slot) override {
    Log().calls.push_back("session init " + std::to_string(count) + " " + std::to_string(layer) +
                          " " + std::to_string(slot));
    return 0;
  }
  hvq::Result Uninit() override { return 0; }
  hvq::Result Encode(hvqVideoPicture*, hvqEncOutput* out) override {
    Log().calls.push_back("session encode");
    if (cfg_->ShouldSkip(0, &rc_)) return 0;
    out->layers[0].buffer = buffer_;
    out->layers[0].size = 10;
    out->layers_with_output = 1;
    cfg_->AfterFrame(0, 2, cfg_->frame_counter_, 0, 0, 0);
    cfg_->ClearRequests(0);
    cfg_->AdvanceFrameCounter();
    return 0;
  }
  hvq::Result SetOption(int type, void*, void* extra) override {
    int v = extra != nullptr ? *static_cast<int*>(extra) : -1;
    Log().calls.push_back("session option " + std::to_string(type) + " " + std::to_string(v));
    return 0;
  }
  hvq::Result Preprocess(hvqVideoPicture*, hvqVideoPicture*, hvqVideoPicture*,
                         hvqVideoPicture*) override {
    return 0;
  }
  int multi_;

 private:
  ns_avc::hvqCEncodeConfig* cfg_;
  int32_t rc_ = 0;
  uint8_t buffer_[16] = {};
};

inline ns_avc::hvqCEncPreprocess* MakeRecordingPreprocess(void*, void*, hvq::Result* result) {
  if (Log().fail_preprocess) {
    *result = 0x7777FFEEu;
    return nullptr;
  }
  ++Log().preprocess_made;
  return new RecordingPreprocess();
}

inline ns_avc::hvqCEncodeSession* MakeRecordingSession(int multi, void*, hvqIEventCallBack*,
                                                       ns_avc::hvqCEncPreprocess*,
                                                       ns_avc::hvqCEncodeConfig* cfg) {
  ++Log().sessions_made;
  Log().calls.push_back("session create " + std::to_string(multi));
  return new RecordingSession(multi, cfg);
}

struct InstallDoubles {
  InstallDoubles() {
    Log().Clear();
    ns_avc::InstallEncPreprocessFactory(&MakeRecordingPreprocess);
    ns_avc::InstallEncodeSessionFactory(&MakeRecordingSession);
  }
  ~InstallDoubles() {
    ns_avc::InstallEncPreprocessFactory(nullptr);
    ns_avc::InstallEncodeSessionFactory(nullptr);
  }
};

}  // namespace codec_test
