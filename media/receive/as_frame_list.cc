#include "media/receive/as_frame_list.h"

#include "media/base/buffer_pool.h"

namespace Pelam {

void CASFrameList::Clear() {
  frames_.clear();
  hasOutput_ = false;
  lastOutputTimestamp_ = 0;
}

void CASFrameList::SetStreamId(uint8_t id) {
  hasOutput_ = false;
  lastOutputTimestamp_ = 0;
  streamId = id;
}

void CASFrameList::Admit(const FramePacket& packet, uint32_t timestamp, uint32_t threshold) {
  if (!FrameTimestampAdmits(frames_, &hasOutput_, &lastOutputTimestamp_, timestamp, threshold, false)) return;
  FrameAddPacket(FrameFindOrCreate(frames_, timestamp), packet);
}

void CASFrameList::AddMediaPacket(CSimpleBuffer* packet) {
  FramePacket p;
  if (!FrameRtpAdmitted(packet, 4, streamId, &p)) return;
  Admit(p, RtpGetTimestamp(packet->Data()), 900000);
}

void CASFrameList::AddCursorPacket(CSimpleBuffer* packet) {
  FramePacket p;
  if (!FrameCursorAdmitted(packet, &p)) return;
  const uint8_t* d = packet->Data();
  Admit(p, static_cast<uint32_t>(d[4]) << 24 | d[5] << 16 | d[6] << 8 | d[7], 10000);
}

int CASFrameList::TakeMedia(bool forced, CSimpleBufferPoolBase* pool, std::vector<ASUnit>* out) {
  ASFrame& frame = *frames_.front();
  CSimpleBuffer* unit = nullptr;
  const int result = FrameBuildNal(frame, forced, pool, &unit);
  if (result == kFrameBuilt || result == kFrameNoData) {
    ASUnit u;
    u.timestamp = frame.timestamp;
    u.data = unit;
    u.hasData = unit != nullptr ? 1 : 0;
    const uint8_t* e4 = frame.packets.empty() ? nullptr : FrameFindElement(frame.packets.front().buffer->Data(), 4);
    if (e4 != nullptr) {
      u.encryption = e4[1] & 0x03;
      u.referenceFlag = (e4[2] >> 5) & 1;
      u.kind = (e4[2] >> 2) & 3;
      u.layer = e4[2] & 3;
      u.frameNumber = static_cast<uint16_t>(RtpExtGetField(e4, rtp_ext::kWord1Of4));
      u.refFrameNumber = static_cast<uint16_t>(RtpExtGetField(e4, rtp_ext::kWord2Of4));
      u.keyReference = static_cast<uint16_t>(RtpExtGetField(e4, rtp_ext::kWord3Of4));
    }
    out->push_back(u);
    hasOutput_ = true;
    lastOutputTimestamp_ = frame.timestamp;
  }
  if (forced || (result != kFrameIncomplete && result != kFrameNoBuffer)) frames_.pop_front();
  return result;
}

void CASFrameList::ExtractMediaUnits(CSimpleBufferPoolBase* pool, std::vector<ASUnit>* out) {
  if (frames_.empty() || pool == nullptr || out == nullptr) return;
  if (frames_.back()->Complete()) {
    while (!frames_.empty()) TakeMedia(true, pool, out);
    return;
  }
  while (frames_.size() > 1) TakeMedia(true, pool, out);
  TakeMedia(false, pool, out);
}

int CASFrameList::TakeCursor(bool forced, CSimpleBufferPoolBase* pool, std::vector<ASCursorUnit>* out) {
  ASFrame& frame = *frames_.front();
  CSimpleBuffer* unit = nullptr;
  const int result = FrameBuildCursor(frame, forced, pool, &unit);
  if (result == kFrameBuilt || result == kFrameNoData) {
    out->push_back(ASCursorUnit{frame.timestamp, unit, static_cast<uint8_t>(unit != nullptr ? 1 : 0)});
    hasOutput_ = true;
    lastOutputTimestamp_ = frame.timestamp;
  }
  if (result != kFrameIncomplete) frames_.pop_front();
  return result;
}

void CASFrameList::ExtractCursorUnits(CSimpleBufferPoolBase* pool, std::vector<ASCursorUnit>* out) {
  if (frames_.empty() || pool == nullptr || out == nullptr) return;
  if (frames_.back()->Complete()) {
    while (!frames_.empty()) TakeCursor(true, pool, out);
    return;
  }
  while (frames_.size() > 2) TakeCursor(true, pool, out);
  while (!frames_.empty() && frames_.front()->Complete()) {
    if (TakeCursor(false, pool, out) == kFrameNoBuffer) break;
  }
}

bool IsASMediaPacket(const uint8_t* packet, uint32_t length) {
  if (!RtpIsValid(length, packet)) return false;
  uint32_t blockLength = 0;
  const uint8_t* block = RtpGetExtBlock(packet, &blockLength);
  if (!RtpIsOneByteExt(block, blockLength)) return false;
  uint32_t size = 0;
  const uint8_t* element = RtpFindExtElement(block, 4, &size);
  return element != nullptr && size == 9 && element[0] == 0x47;
}

}  // namespace Pelam
