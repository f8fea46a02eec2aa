// The codec double of the receive fuzz targets: every unit decodes into a 16 x 16 picture in the
// decoder's lent memory (and parses to that size), so the paths behind decoding run.
#pragma once

#include <cstring>

#include "codec/api/hvq_codec.h"
#include "codec/util/yuv_picture.h"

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

}  // namespace Pelam::rxfuzz
