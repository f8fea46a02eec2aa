// The decoders of plain RTP video: the codec's H.264 decoder fed the NAL units of a whole frame
// (in one call, or one call per unit), with its picture buffers lent from the channel's frame
// allocator. Pictures leave as I420 engine frames with square pixels: a picture whose sample
// aspect ratio is not 1:1 is scaled to its display aspect.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/api/hvq_codec.h"
#include "media/base/video_process.h"
#include "media/receive/video_decoder.h"
#include "platform/sync/sync.h"

namespace ns_avc {
struct hvqNalEntry;
}

namespace Pelam {

class CHvqWrapper;
class CKjwWrapper;
class CSimpleBuffer;
class IVideoFrame;
class IVideoFrameAllocator;

class IVideoDecoder2 {
 public:
  class IVideoDecoder2Sink {
   public:
    virtual void OnDecoderText(const char* text, uint32_t length) = 0;

   protected:
    ~IVideoDecoder2Sink() = default;
  };

  virtual ~IVideoDecoder2() = default;
  virtual bool Init(uint32_t mode, IVideoDecoder2Sink* sink, IVideoFrameAllocator* allocator) = 0;
  virtual void Uninit() = 0;
  // One frame's coded buffers; on success *frame holds a picture with one reference. needKeyFrame
  // is set when only a key frame can follow.
  virtual bool Decode(const std::vector<CSimpleBuffer*>& units, IVideoFrame** frame, uint8_t* needKeyFrame) = 0;
  virtual void SetHardwareDecode(bool on) = 0;
  virtual bool GetConfigWord(int32_t* word) = 0;
  virtual void SetParameter9() = 0;
  virtual int32_t SetTraceName(const char* text) = 0;
};

// The size a picture of w x h with sample aspect a:b takes with square pixels: false when it is
// already square (a ratio with a zero or negative term counts as 1:1), or when the squared size
// is empty or larger than the codec's picture limit a side (a ratio like 1:65535 would otherwise
// size an allocation of gigabytes); *refuse tells the two apart.
bool SquarePixelSize(int32_t w, int32_t h, int32_t a, int32_t b, int32_t* width, int32_t* height, bool* refuse);

class CVideoDecoder2 final : public IVideoDecoder2,
                             public hvqIBufferCallBack,
                             public hvqIEventCallBack,
                             public CVideoProcess {
 public:
  // perUnit: one codec call per NAL unit (codec kind 2) instead of one per frame (kind 0).
  explicit CVideoDecoder2(bool perUnit) : perUnit_(perUnit ? 1 : 0) {}
  ~CVideoDecoder2() override;

  bool Init(uint32_t mode, IVideoDecoder2Sink* sink, IVideoFrameAllocator* allocator) override;
  void Uninit() override;
  bool Decode(const std::vector<CSimpleBuffer*>& units, IVideoFrame** frame, uint8_t* needKeyFrame) override;
  void SetHardwareDecode(bool on) override;
  bool GetConfigWord(int32_t* word) override;
  void SetParameter9() override;
  int32_t SetTraceName(const char* text) override;

  hvq::Result GetBuffer(uintptr_t* handle, int size, int alignment) override;
  hvq::Result AddRef(uintptr_t handle) override;
  hvq::Result Release(uintptr_t handle) override;
  int32_t OnEvent(int type, void* data) override;

  size_t LentBuffersForTesting();

 private:
  // One codec call over count descriptors from first: the codec's result; *rec the picture.
  int32_t DecodeUnits(const ns_avc::hvqNalEntry* first, int32_t count, hvqPictureRecord* rec, uint8_t side[24]);
  // The picture as an engine frame with square pixels, or null.
  IVideoFrame* PictureFrame(const hvqPictureRecord& rec, const uint8_t side[24]);

  hvqIDecoder* codec_ = nullptr;
  CHvqWrapper* codecLib_ = nullptr;
  IVideoDecoder2Sink* sink_ = nullptr;
  plat::sync::critical_section lock_{0};
  CodecFrameLender buffers_;
  IVideoFrameAllocator* allocator_ = nullptr;
  ns_avc::hvqNalEntry* units_ = nullptr;  // the unit array, grown on demand
  size_t unitCapacity_ = 0;
  const uint8_t perUnit_;
  int32_t lastWidth_ = 0;
  int32_t lastHeight_ = 0;
};

// H.263 and H.263+ pictures through the decoder (kind 1) of the outside codec module: one
// buffer per picture, copied out of the module's planes or squared.
class CVideoDecoder2_H263 final : public IVideoDecoder2, public hvqIEventCallBack, public CVideoProcess {
 public:
  CVideoDecoder2_H263() = default;
  ~CVideoDecoder2_H263() override;

  bool Init(uint32_t mode, IVideoDecoder2Sink* sink, IVideoFrameAllocator* allocator) override;
  void Uninit() override;
  bool Decode(const std::vector<CSimpleBuffer*>& units, IVideoFrame** frame, uint8_t* needKeyFrame) override;
  void SetHardwareDecode(bool) override {}
  bool GetConfigWord(int32_t*) override { return false; }
  void SetParameter9() override {}
  int32_t SetTraceName(const char* text) override;

  int32_t OnEvent(int type, void* data) override;
  // How many decodes reached the module (for tests).
  uint32_t ModuleDecodesForTesting() const { return moduleDecodes_; }

 private:
  hvqIDecoder* decoder_ = nullptr;
  CKjwWrapper* module_ = nullptr;
  IVideoDecoder2Sink* sink_ = nullptr;
  plat::sync::critical_section lock_{0};
  IVideoFrameAllocator* allocator_ = nullptr;
  uint32_t moduleDecodes_ = 0;
};

}  // namespace Pelam
