// The reference decode of a layered share stream (share video, desktop share) for the send and
// share-proxy tests: every media packet the sender wrote, assembled into units as the receive
// channels assemble them and decoded, lossless and in order, by the receive decoder made directly
// with the stream's usage. The checksums are those of the packed I420 pictures the receive
// channels deliver.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/receive/ext_frame_assembler.h"
#include "media/receive/share_decoders.h"
#include "tools/testing/hex.h"

namespace Pelam::testing {

inline std::string PictureSum(const uint8_t* data, size_t n) { return tqn::test::md5_hex(data, n); }

// Decoder: CDSDecoder (desktop share, mode 0 usage 4, 1 usage 5) or CASVideoDecoder (share
// video, mode 0 usage 2, 1 usage 3). Empty when the decoder cannot start.
template <class Decoder>
std::vector<std::string> ShareReferenceDecode(const std::vector<std::vector<uint8_t>>& media, uint8_t streamId,
                                              uint32_t mode) {
  CSimpleBufferPoolMostSharing pool(16);
  ExtFrameAssembler assembler;
  assembler.Init();
  assembler.streamId = streamId;
  std::vector<ExtFrameDescriptor> frames;
  for (const std::vector<uint8_t>& p : media) {
    CSimpleBuffer* b = pool.Alloc(uint32_t(p.size()));
    if (b == nullptr) return {};
    std::memcpy(b->Data(), p.data(), p.size());
    b->SetLength(uint32_t(p.size()));
    assembler.Input(b);
    b->Release();
    assembler.Drain(&pool, &frames);
  }
  Decoder decoder;
  std::vector<std::string> sums;
  const bool started = decoder.Init(mode, nullptr);
  for (ExtFrameDescriptor& d : frames) {
    if (started && d.data != nullptr && d.hasData != 0) {
      FrameDecodeInfo f;
      f.data = d.data->Data();
      f.length = d.data->Length();
      f.referenceFrame = d.referenceFrame;
      f.keyFrame = d.keyFrame;
      f.layer = d.layer;
      f.frameNumber = d.frameNumber;
      f.refFrameNumber = d.refFrameNumber;
      typename Decoder::Picture picture;
      bool waiting = false;
      if (decoder.CheckReference(f) && decoder.Decode(f, &picture, &waiting)) {
        sums.push_back(PictureSum(picture.data, picture.length));
      }
    }
    if (d.data != nullptr) d.data->Release();
  }
  decoder.Uninit();
  return sums;
}

}  // namespace Pelam::testing
