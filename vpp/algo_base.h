// ns_vpp::hvqIVppAlgoBase - the base of every video processing algorithm: the engine keeps one
// per method id and reaches it through these five slots.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/util/yuv_picture.h"

namespace ns_vpp {

// Parameter types every algorithm may receive.
constexpr int kParamThreadMgr = 0x70001;    // the engine's ns_util::hvqCThreadMgrWrapper
constexpr int kParamErrHelp = 0x70002;      // the engine's ns_util::hvqCErrHelp (may be null)
constexpr int kParamSharedValue = 0x70003;  // pointer to the engine's shared 32-bit value
constexpr int kParamLumaOnly = 0x80001;     // get: 1 from an algorithm that writes plane 0 only

// A rectangle of a picture in pixels: the detectors take lists of them.
struct hvqVppRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// True when a record's region has a negative origin or size or ends past its picture (the ends
// in 64 bits, so no sum wraps).
inline bool RegionOutside(const hvqVppPicture& p) {
  return p.regionX < 0 || p.regionY < 0 || p.regionWidth < 0 || p.regionHeight < 0 ||
         int64_t{p.regionX} + p.regionWidth > p.width ||
         int64_t{p.regionY} + p.regionHeight > p.height;
}

class hvqIVppAlgoBase {
 public:
  explicit hvqIVppAlgoBase(int32_t method_id) : method_id_(method_id) {}
  virtual ~hvqIVppAlgoBase() = default;
  hvqIVppAlgoBase(const hvqIVppAlgoBase&) = delete;
  hvqIVppAlgoBase& operator=(const hvqIVppAlgoBase&) = delete;

  // Both records are the engine's copies; only the target's pixels may be written.
  virtual hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) = 0;
  // The base keeps nothing and accepts every type.
  virtual hvq::Result SetParam(int type, void* value) {
    (void)type;
    (void)value;
    return 0;
  }
  virtual hvq::Result GetParam(int type, void* out) {
    (void)type;
    (void)out;
    return 0;
  }
  virtual hvq::Result Option(int type, void* value, void* extra) {
    (void)type;
    (void)value;
    (void)extra;
    return 0;
  }

  int32_t method_id() const { return method_id_; }

 protected:
  int32_t method_id_;
  int32_t second_word_ = 0;
};

}  // namespace ns_vpp
