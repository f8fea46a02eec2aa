// A recording double of the video processor's post-processing methods (8 PostDeblock,
// 9 ContrastEnhance, 10 Sharpen, 12 chroma up-sampling, 18 Deringing), installed through the
// video processing library's test-only factory hook. Method 8 copies all three planes and
// records its QP int, leaving the luma-only query unanswered; 9, 10 and 18 copy luma, record
// their parameters and answer 1 to the luma-only query; 12 replicates I420 chroma into an I444
// target and refuses any other target (0xfedfffbb). Each can be made to fail.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "codec/avc/decode_config.h"
#include "vpp/algo_base.h"
#include "vpp/vpp_wrapper.h"

namespace codec_test {

struct VppEvent {
  int method;
  std::string what;  // "set", "process", "query"
  int value = 0;     // set: the QP (8) or the picture class (18)
  int avg_qp = 0;    // 18: the record's average QP
  const uint8_t* src[3] = {};
  const uint8_t* dst[3] = {};
  int width = 0, height = 0;  // the target region
};

struct VppDoubleState {
  std::vector<VppEvent> events;
  int fail_method = 0;  // this method's Process fails
  hvq::Result fail_code = 0xfe00ff80u;
  std::vector<int> processes() const {
    std::vector<int> m;
    for (const auto& e : events) if (e.what == "process") m.push_back(e.method);
    return m;
  }
};

inline VppDoubleState& DoubleState() {
  static VppDoubleState s;
  return s;
}

class RecordingAlgo : public ns_vpp::hvqIVppAlgoBase {
 public:
  explicit RecordingAlgo(int method) : hvqIVppAlgoBase(method) {}
  hvq::Result SetParam(int type, void* value) override {
    if (type >= 0x70000) return 0;  // the engine's creation-time parameters
    VppEvent e{method_id_, "set"};
    if (method_id_ == kVppPostDeblock && value != nullptr) e.value = *static_cast<const int*>(value);
    if (method_id_ == kVppDering && value != nullptr) {
      dering_ = static_cast<const ns_avc::hvqDeringParam*>(value);
      e.value = dering_->pic_class;
      e.avg_qp = dering_->average_qp;
    }
    DoubleState().events.push_back(e);
    return 0;
  }
  hvq::Result GetParam(int type, void* out) override {
    if (type == kVppRequestLumaOnly && method_id_ != kVppPostDeblock && method_id_ != kVppChromaUpsample) {
      *static_cast<int*>(out) = 1;
    }
    return 0;
  }
  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override {
    VppEvent e{method_id_, "process"};
    for (int i = 0; i < 3; ++i) {
      e.src[i] = src->plane[i];
      e.dst[i] = dst->plane[i];
    }
    e.width = dst->regionWidth;
    e.height = dst->regionHeight;
    DoubleState().events.push_back(e);
    if (DoubleState().fail_method == method_id_) return DoubleState().fail_code;
    const int w = src->regionWidth, h = src->regionHeight;
    if (method_id_ == kVppChromaUpsample) {
      if (dst->format != I444) return 0xfedfffbbu;
      Copy(src->plane[0], src->stride[0], dst->plane[0], dst->stride[0], w, h, src->regionX, src->regionY);
      for (int c = 1; c <= 2; ++c) {
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            dst->plane[c][y * dst->stride[c] + x] =
                src->plane[c][(src->regionY / 2 + y / 2) * src->stride[c] + src->regionX / 2 + x / 2];
          }
        }
      }
      return 0;
    }
    Copy(src->plane[0], src->stride[0], dst->plane[0], dst->stride[0], w, h, src->regionX, src->regionY);
    if (method_id_ == kVppPostDeblock) {
      for (int c = 1; c <= 2; ++c) {
        Copy(src->plane[c], src->stride[c], dst->plane[c], dst->stride[c], w / 2, h / 2, src->regionX / 2,
             src->regionY / 2);
      }
    }
    return 0;
  }

 private:
  static void Copy(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, int x0, int y0) {
    for (int y = 0; y < h; ++y) std::memcpy(d + y * ds, s + (y0 + y) * ss + x0, static_cast<size_t>(w));
  }
  const ns_avc::hvqDeringParam* dering_ = nullptr;
};

inline ns_vpp::hvqIVppAlgoBase* NewRecordingAlgo(int method, void*) { return new RecordingAlgo(method); }

// Installs the double for methods 8, 9, 10, 12 and 18 and clears its record.
inline void InstallVppDouble() {
  DoubleState() = VppDoubleState{};
  for (int m : {8, 9, 10, 12, 18}) ns_vpp::SetAlgoFactoryHook(m, &NewRecordingAlgo, nullptr);
}

}  // namespace codec_test
