// Application-share frame assembly: media packets (one H.264 NAL unit per frame, whole or as
// FU-A fragments, described by the frame-information element 4) and cursor packets (an 8-byte
// header, the payload split over packets) are collected by timestamp into whole units.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "media/receive/frame_group.h"

namespace Pelam {

struct ASFrame : RecvFrameGroup {};

struct ASUnit {
  uint32_t timestamp = 0;
  CSimpleBuffer* data = nullptr;  // one reference, or null
  uint16_t frameNumber = 0;
  uint16_t refFrameNumber = 0;
  uint16_t keyReference = 0;
  uint8_t layer = 0;
  uint8_t kind = 0;  // 0 ordinary, 1 key frame of its layer, 2 key frame of all layers
  uint8_t encryption = 0;
  uint8_t referenceFlag = 0;
  uint8_t hasData = 0;
};

struct ASCursorUnit {
  uint32_t timestamp = 0;
  CSimpleBuffer* data = nullptr;
  uint8_t hasData = 0;
};

class CASFrameList {
 public:
  CASFrameList() = default;
  ~CASFrameList() { Clear(); }
  CASFrameList(const CASFrameList&) = delete;
  CASFrameList& operator=(const CASFrameList&) = delete;

  void AddMediaPacket(CSimpleBuffer* packet);
  void ExtractMediaUnits(CSimpleBufferPoolBase* pool, std::vector<ASUnit>* out);
  void AddCursorPacket(CSimpleBuffer* packet);
  void ExtractCursorUnits(CSimpleBufferPoolBase* pool, std::vector<ASCursorUnit>* out);
  void Clear();
  void SetStreamId(uint8_t id);

  uint8_t streamId = 0;
  size_t FrameCount() const { return frames_.size(); }

 private:
  // Builds the oldest frame and removes it unless it stays (an incomplete frame or no buffer
  // on the normal path); returns the build result.
  int TakeMedia(bool forced, CSimpleBufferPoolBase* pool, std::vector<ASUnit>* out);
  int TakeCursor(bool forced, CSimpleBufferPoolBase* pool, std::vector<ASCursorUnit>* out);
  void Admit(const FramePacket& packet, uint32_t timestamp, uint32_t threshold);

  std::list<std::unique_ptr<ASFrame>> frames_;
  bool hasOutput_ = false;
  uint32_t lastOutputTimestamp_ = 0;
};

// The 0xBEDE block with a consistent length and an element 4 of nine bytes (header 0x47).
bool IsASMediaPacket(const uint8_t* packet, uint32_t length);

}  // namespace Pelam
