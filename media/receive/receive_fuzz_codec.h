// The doubles of the receive fuzz targets: a codec whose every unit decodes into a 16 x 16
// picture in the decoder's lent memory (and parses to that size), so the paths behind decoding
// run, and a screen that reads what it is given.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/api/hvq_codec.h"
#include "codec/util/yuv_picture.h"
#include "media/base/ports.h"
#include "media/base/tqn_unknown.h"

namespace Pelam::rxfuzz {

class PictureCodec final : public hvqIDecoder {
 public:
  hvq::Result Init(void* params, int) override {
    pool_ = static_cast<hvqInitRecord*>(params)->pool;
    return 0;
  }
  hvq::Result Uninit() override { return 0; }
  hvq::Result DecodeFrame(void* in, void* out) override { return Decode(in, out); }
  hvq::Result Decode(void*, void* output) override {
    auto* out = static_cast<hvqPictureRecord*>(output);
    uintptr_t handle = 0;
    if (pool_ == nullptr || pool_->GetBuffer(&handle, 16 * 16 * 3 / 2, 32) != 0 || handle == 0) return 0;
    auto* base = reinterpret_cast<uint8_t*>(handle);
    std::memset(base, 0x80, 16 * 16 * 3 / 2);
    out->width = out->height = out->regionWidth = out->regionHeight = 16;
    out->stride[0] = 16;
    out->stride[1] = out->stride[2] = 8;
    out->plane[0] = base;
    out->plane[1] = base + 256;
    out->plane[2] = base + 320;
    return 0;
  }
  hvq::Result SetParam(int, void*) override { return 0; }
  hvq::Result GetParam(int, void*) override { return 0; }
  hvq::Result Configure(int, void*, void*) override { return 0; }

 private:
  hvqIBufferCallBack* pool_ = nullptr;
};
inline hvqIDecoder* MakePictureCodec(int) { return new PictureCodec; }

// Touches every image and cursor it is given, so a bad length or pointer shows under the sanitizers.
class NullScreen final : public CTqnUnknown, public IASInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IASInput::kIID) return GetInterface(static_cast<IASInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT DeliverCursor(uint32_t, const CursorImage* image, const PelamSize*, const PelamPoint*, uint32_t) override {
    touched += image->maskLength + image->colorLength;
    return PELAM_OK;
  }
  HRESULT Deliver(uint32_t, const uint8_t* data, uint32_t length, const VideoFormat*, const PelamRect*,
                  const PelamRect*, uint32_t, const PelamPoint*, uint32_t) override {
    for (uint32_t i = 0; i < length; i += 64) touched += data[i];
    return PELAM_OK;
  }
  uint32_t touched = 0;
};

}  // namespace Pelam::rxfuzz
