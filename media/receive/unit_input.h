// The codec call of one NAL unit, shared by the receive decoders: a kind-1 input item (a byte
// stream whose buffer size is its length, no start code added) with the 20-byte side block, and
// an output record asking for I420 with a side block.
#pragma once

#include <cstdint>

#include "codec/avc/decoder_wrapper.h"
#include "codec/avc/hw_dec_manager.h"
#include "codec/util/yuv_picture.h"
#include "media/receive/share_decoders.h"

namespace Pelam {

// A decode result of this and lower: only a key frame can follow.
inline constexpr int32_t kKeyFrameError = -512;

struct UnitInput {
  uint8_t side[20];
  ns_avc::hvqDecInputItem item{};
  ns_avc::hvqDecInput input{};
  // Room for a described hardware picture (its colour words, then the address of the surface
  // description); the codec hands such pictures only to a caller whose block holds the address.
  alignas(8) uint8_t block[ns_avc::kHwDescribedBlockSize] = {};
  hvqPictureRecord rec{};

  // described: whether the caller takes hardware pictures left on the GPU.
  UnitInput(const FrameDecodeInfo& f, bool described) {
    BuildUnitSideInfo(side, f.frameNumber);
    item.kind = ns_avc::kInputSizedByteStream;
    item.data = f.data;
    item.length = static_cast<int32_t>(f.length);
    item.bufferSize = item.length;
    item.sideInfo = side;
    item.sideInfoSize = sizeof side;
    input = ns_avc::hvqDecInput{&item, 1, 1};
    rec.format = I420;
    rec.paramBlock = block;
    rec.paramBlockSize = described ? static_cast<int32_t>(sizeof block) : static_cast<int32_t>(sizeof(ns_avc::hvqDecSideBlock));
  }
  UnitInput(const UnitInput&) = delete;
  UnitInput& operator=(const UnitInput&) = delete;
};

}  // namespace Pelam
