#include "media/receive/frame_group.h"

#include <cstring>

#include "media/base/buffer_pool.h"

namespace Pelam {
namespace {

bool frame_mark(const CSimpleBuffer* packet, FrameMarks marks, bool end) {
  const uint8_t* data = packet->Data();
  if (marks == FrameMarks::kCursor) return (data[0] & (end ? 0x10 : 0x20)) != 0;
  const uint8_t* element = FrameFindElement(data, marks == FrameMarks::kElement3 ? 3 : 4);
  return element != nullptr && (element[2] & (end ? 0x40 : 0x80)) != 0;
}

}  // namespace

RecvFrameGroup::~RecvFrameGroup() { ReleasePackets(); }

void RecvFrameGroup::ReleasePackets() { ReleaseBufferList(packets); }

int FrameTimestampRule(bool hasOutput, uint32_t lastOutput, uint32_t timestamp, uint32_t threshold, bool strictHalf) {
  if (!hasOutput) return 0;
  if (timestamp == lastOutput) return 1;
  const uint32_t behind = lastOutput - timestamp;
  if (behind > (strictHalf ? 0x7FFFFFFEu : 0x80000000u)) return 0;
  return behind < threshold ? 1 : 2;
}

uint16_t FrameSequence(const CSimpleBuffer* packet, FrameMarks marks) {
  (void)marks;  // RTP and cursor headers both carry it in bytes 2-3
  const uint8_t* data = packet->Data();
  return static_cast<uint16_t>(data[2] << 8 | data[3]);
}

void FrameAddPacket(RecvFrameGroup* frame, CSimpleBuffer* packet, FrameMarks marks) {
  if (frame->Complete()) return;
  const uint16_t number = FrameSequence(packet, marks);
  auto& list = frame->packets;
  auto it = list.end();
  while (it != list.begin()) {
    const uint16_t held = FrameSequence(*(it - 1), marks);
    if (held == number) return;
    if (static_cast<uint16_t>(number - held) <= 0x8000) break;  // the held one is older
    --it;
  }
  if (list.size() >= kFrameMaxPackets) {
    frame->ReleasePackets();
    frame->givenUp = 1;
    return;
  }
  packet->AddRef();
  const bool atFront = it == list.begin(), atBack = it == list.end();
  list.insert(it, packet);
  if (frame->count != 0) return;
  // Only the first packet's start mark and the last one's end mark count; they were read when
  // those packets took their places, so only a packet that became first or last is read.
  if (!frame->startSeen && atFront && frame_mark(packet, marks, false)) frame->startSeen = 1;
  if (!frame->endSeen && atBack && frame_mark(packet, marks, true)) frame->endSeen = 1;
  if (frame->startSeen && frame->endSeen) {
    frame->count = static_cast<uint16_t>(FrameSequence(list.back(), marks) - FrameSequence(list.front(), marks) + 1);
  }
}

int FrameBuildNal(const RecvFrameGroup& frame, RtpExtField frameNumber, bool forced, CSimpleBufferPoolBase* pool,
                  CSimpleBuffer** out) {
  *out = nullptr;
  if (frame.givenUp) return kFrameNoData;
  if (!frame.Complete()) return forced ? kFrameNoData : kFrameIncomplete;
  const auto& list = frame.packets;
  if (list.size() == 1) {
    const uint8_t* data = list[0]->Data();
    const uint32_t n = RtpGetPayloadLength(data, list[0]->Length());
    CSimpleBuffer* buffer = pool->Alloc(n);
    if (buffer == nullptr) return kFrameNoBuffer;
    std::memcpy(buffer->Data(), RtpGetPayload(data), n);
    buffer->SetLength(n);
    *out = buffer;
    return kFrameBuilt;
  }
  const uint8_t* first = FrameFindElement(list.front()->Data(), frameNumber.id);
  if (first == nullptr) return kFrameInconsistent;
  const uint32_t number = RtpExtGetField(first, frameNumber);
  uint32_t size = 1;
  for (CSimpleBuffer* packet : list) {
    const uint8_t* element = FrameFindElement(packet->Data(), frameNumber.id);
    if (element == nullptr || RtpExtGetField(element, frameNumber) != number) return kFrameInconsistent;
    const uint32_t n = RtpGetPayloadLength(packet->Data(), packet->Length());
    if (n < 2) return kFrameNoData;  // not an FU-A fragment
    size += n - 2;
  }
  const uint8_t* head = RtpGetPayload(list.front()->Data());
  const uint8_t* tail = RtpGetPayload(list.back()->Data());
  if ((head[1] & 0x80) == 0 || (tail[1] & 0x40) == 0) return kFrameNoData;
  CSimpleBuffer* buffer = pool->Alloc(size);
  if (buffer == nullptr) return kFrameNoBuffer;
  uint8_t* w = buffer->Data();
  *w++ = static_cast<uint8_t>((head[0] & 0xE0) | (head[1] & 0x1F));
  for (CSimpleBuffer* packet : list) {
    const uint32_t n = RtpGetPayloadLength(packet->Data(), packet->Length());
    std::memcpy(w, RtpGetPayload(packet->Data()) + 2, n - 2);
    w += n - 2;
  }
  buffer->SetLength(size);
  *out = buffer;
  return kFrameBuilt;
}

int FrameBuildCursor(const RecvFrameGroup& frame, bool forced, CSimpleBufferPoolBase* pool, CSimpleBuffer** out) {
  *out = nullptr;
  if (frame.givenUp) return kFrameNoData;
  if (!frame.Complete()) return forced ? kFrameNoData : kFrameIncomplete;
  uint32_t size = 0;
  for (CSimpleBuffer* packet : frame.packets) size += packet->Length() - 8;
  CSimpleBuffer* buffer = pool->Alloc(size);
  if (buffer == nullptr) return kFrameNoBuffer;
  uint8_t* w = buffer->Data();
  for (CSimpleBuffer* packet : frame.packets) {
    std::memcpy(w, packet->Data() + 8, packet->Length() - 8);
    w += packet->Length() - 8;
  }
  buffer->SetLength(size);
  *out = buffer;
  return kFrameBuilt;
}

const uint8_t* FrameFindElement(const uint8_t* packet, uint8_t id) {
  uint32_t blockLength = 0;
  const uint8_t* block = RtpGetExtBlock(packet, &blockLength);
  if (!RtpIsOneByteExt(block, blockLength)) return nullptr;
  uint32_t size = 0;
  const uint8_t* element = RtpFindExtElement(block, id, &size);
  return RtpIsExtElement(element, size, id) ? element : nullptr;
}

bool FrameStreamMatches(const uint8_t* packet, uint8_t streamId) {
  const uint8_t* element = FrameFindElement(packet, 7);
  return element == nullptr || element[1] == streamId;
}

bool FrameRtpAdmitted(const CSimpleBuffer* packet, uint8_t element, uint8_t streamId) {
  if (packet == nullptr) return false;
  const uint8_t* data = packet->Data();
  const uint32_t length = packet->Length();
  return RtpIsValid(length, data) && FrameFindElement(data, element) != nullptr && FrameNalAdmitted(data, length) &&
         FrameStreamMatches(data, streamId);
}

bool FrameNalAdmitted(const uint8_t* packet, uint32_t length) {
  const uint32_t n = RtpGetPayloadLength(packet, length);
  if (n == 0) return false;
  const uint8_t type = RtpGetPayload(packet)[0] & 0x1F;
  if ((type >= 24 && type <= 27) || type == 29) return false;
  return type != 28 || n >= 2;
}

}  // namespace Pelam
