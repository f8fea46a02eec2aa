/*
 * Gathers the packets of one frame in sequence order and joins their payloads into a single pooled
 * buffer. The admission functions check a raw packet and describe it in a FramePacket,
 * FrameAddPacket files that under a buffer reference of its own, and a build function copies the
 * payloads out once the group is complete. The group learns its size from the start and end marks,
 * and its references are held until ReleasePackets. Sequence numbers and timestamps are compared
 * modulo their width, so wrapping does not disturb the order.
 */
#include "media/receive/frame_group.h"

#include <algorithm>
#include <cstring>

#include "media/base/buffer_pool.h"

namespace Pelam {
RecvFrameGroup::~RecvFrameGroup() { ReleasePackets(); }

// Gives back the one reference FrameAddPacket took per packet. Clearing the list lets the
// destructor run after a group was given up without releasing anything twice.
void RecvFrameGroup::ReleasePackets() {
  for (FramePacket& p : packets) p.buffer->Release();
  packets.clear();
}

// Returns 0 for a timestamp newer than the last output, 1 for one equal to it or less than
// threshold behind, and 2 for one further behind. The difference wraps: lastOutput 10 and
// timestamp 0xFFFFFFF6 are 20 apart. strictHalf decides the distances 0x7FFFFFFF and 0x80000000,
// which count as newer when it is set and as behind otherwise.
int FrameTimestampRule(bool hasOutput, uint32_t lastOutput, uint32_t timestamp, uint32_t threshold, bool strictHalf) {
  if (!hasOutput) return 0;
  if (timestamp == lastOutput) return 1;
  const uint32_t behind = lastOutput - timestamp;
  if (behind > (strictHalf ? 0x7FFFFFFEu : 0x80000000u)) return 0;
  return behind < threshold ? 1 : 2;
}

void FrameAddPacket(RecvFrameGroup* frame, const FramePacket& packet) {
  if (frame->Complete()) return;
  auto& list = frame->packets;
  const uint16_t number = packet.sequence;
  // The held packet is older than the new one: (new - held) mod 2^16 in 1..0x8000.
  auto older = [number](const FramePacket& held) { return static_cast<uint16_t>(number - held.sequence) - 1u < 0x8000u; };
  auto it = list.end();
  // The binary search needs a consistent order, so the held span must be under 0x4000 and the new
  // number within 0x4000 of the front. Front 65530 and number 5 differ by 11 across the wrap and
  // qualify. Anything wider takes the linear walk below.
  const bool near = !list.empty() && static_cast<uint16_t>(list.back().sequence - list.front().sequence) < 0x4000 &&
                    static_cast<uint16_t>(number - list.front().sequence + 0x4000) < 0x8000;
  if (near) {
    // Within a quarter of the sequence space the order is total: the insertion point that the
    // walk from the newest end finds is the first packet not older than the new one.
    it = list.empty() || older(list.back()) ? list.end() : std::partition_point(list.begin(), list.end(), older);
    if (it != list.end() && it->sequence == number) return;
  } else {
    while (it != list.begin()) {
      if ((it - 1)->sequence == number) return;
      if (older(*(it - 1))) break;
      --it;
    }
  }
  // Tested after the duplicate checks, so a repeated packet cannot make a full group give up.
  if (list.size() >= kFrameMaxPackets) {
    frame->ReleasePackets();
    frame->givenUp = 1;
    return;
  }
  packet.buffer->AddRef();
  // Noted before the insertion, which may invalidate the iterator. The first packet is both front
  // and back, so one with both marks completes the frame alone.
  const bool atFront = it == list.begin(), atBack = it == list.end();
  list.insert(it, packet);
  if (frame->count != 0) return;
  // Only the first packet's start mark and the last one's end mark count, so only a packet that
  // became first or last can bring one.
  if (atFront && packet.start) frame->startSeen = 1;
  if (atBack && packet.end) frame->endSeen = 1;
  if (frame->startSeen && frame->endSeen) {
    // Counts the missing numbers between the ends too, and wraps with them: front 65534 and back 1
    // give 4.
    frame->count = static_cast<uint16_t>(list.back().sequence - list.front().sequence + 1);
  }
}

// Rebuilds one NAL unit: a lone packet is copied as it is, several are joined as FU-A fragments.
// *out is set only with kFrameBuilt. With forced, an incomplete frame is reported as having no
// data instead of as one to wait for.
int FrameBuildNal(const RecvFrameGroup& frame, bool forced, CSimpleBufferPoolBase* pool, CSimpleBuffer** out) {
  *out = nullptr;
  if (frame.givenUp) return kFrameNoData;
  if (!frame.Complete()) return forced ? kFrameNoData : kFrameIncomplete;
  const auto& list = frame.packets;
  if (list.size() == 1) {
    const FramePacket& p = list[0];
    CSimpleBuffer* buffer = pool->Alloc(p.payloadLength);
    if (buffer == nullptr) return kFrameNoBuffer;
    std::memcpy(buffer->Data(), p.buffer->Data() + p.payloadOffset, p.payloadLength);
    buffer->SetLength(p.payloadLength);
    *out = buffer;
    return kFrameBuilt;
  }
  // One byte for the rebuilt NAL header, plus each payload without its two FU bytes: payloads of
  // 1200, 1200 and 300 give 2695. The length test also keeps the unsigned subtraction from
  // wrapping.
  uint32_t size = 1;
  for (const FramePacket& p : list) {
    if (p.frameNumber != list.front().frameNumber) return kFrameInconsistent;
    if (p.payloadLength < 2) return kFrameNoData;  // not an FU-A fragment
    size += p.payloadLength - 2;
  }
  const uint8_t* head = list.front().buffer->Data() + list.front().payloadOffset;
  const uint8_t* tail = list.back().buffer->Data() + list.back().payloadOffset;
  // The first fragment must carry the FU start bit and the last one the end bit. Testing before
  // the allocation leaves no buffer to give back.
  if ((head[1] & 0x80) == 0 || (tail[1] & 0x40) == 0) return kFrameNoData;
  CSimpleBuffer* buffer = pool->Alloc(size);
  if (buffer == nullptr) return kFrameNoBuffer;
  // The NAL header takes its top three bits from the FU indicator and its type from the FU header:
  // 0x7C and 0x85 give 0x65.
  uint8_t* w = buffer->Data();
  *w++ = static_cast<uint8_t>((head[0] & 0xE0) | (head[1] & 0x1F));
  for (const FramePacket& p : list) {
    std::memcpy(w, p.buffer->Data() + p.payloadOffset + 2, p.payloadLength - 2);
    w += p.payloadLength - 2;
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
  for (const FramePacket& p : frame.packets) size += p.payloadLength;
  CSimpleBuffer* buffer = pool->Alloc(size);
  if (buffer == nullptr) return kFrameNoBuffer;
  uint8_t* w = buffer->Data();
  for (const FramePacket& p : frame.packets) {
    std::memcpy(w, p.buffer->Data() + p.payloadOffset, p.payloadLength);
    w += p.payloadLength;
  }
  buffer->SetLength(size);
  *out = buffer;
  return kFrameBuilt;
}

// Does not validate the packet itself; FrameRtpAdmitted calls RtpIsValid first.
const uint8_t* FrameFindElement(const uint8_t* packet, uint8_t id) {
  uint32_t blockLength = 0;
  const uint8_t* block = RtpGetExtBlock(packet, &blockLength);
  if (!RtpIsOneByteExt(block, blockLength)) return nullptr;
  uint32_t size = 0;
  const uint8_t* element = RtpFindExtElement(block, id, &size);
  return RtpIsExtElement(element, size, id) ? element : nullptr;
}

// A packet without element 7 matches every stream.
bool FrameStreamMatches(const uint8_t* packet, uint8_t streamId) {
  const uint8_t* element = FrameFindElement(packet, 7);
  return element == nullptr || element[1] == streamId;
}

bool FrameRtpAdmitted(CSimpleBuffer* packet, uint8_t element, uint8_t streamId, FramePacket* out) {
  if (packet == nullptr) return false;
  const uint8_t* data = packet->Data();
  const uint32_t length = packet->Length();
  if (!RtpIsValid(length, data)) return false;
  const uint8_t* e = FrameFindElement(data, element);
  if (e == nullptr || !FrameNalAdmitted(data, length) || !FrameStreamMatches(data, streamId)) return false;
  // No reference is taken here; the packet must stay alive until FrameAddPacket adds one.
  out->buffer = packet;
  out->sequence = RtpGetSequence(data);
  out->frameNumber = static_cast<uint16_t>(e[3] << 8 | e[4]);
  out->payloadOffset = RtpGetPayloadOffset(data);
  out->payloadLength = RtpGetPayloadLength(data, length);
  out->start = (e[2] >> 7) & 1;
  out->end = (e[2] >> 6) & 1;
  return true;
}

bool FrameCursorAdmitted(CSimpleBuffer* packet, FramePacket* out) {
  // The length test guarantees the 8-byte header and at least one payload byte.
  if (packet == nullptr || packet->Length() <= 8 || packet->Data()[0] >= 64) return false;
  const uint8_t* d = packet->Data();
  out->buffer = packet;
  out->sequence = static_cast<uint16_t>(d[2] << 8 | d[3]);
  out->payloadOffset = 8;
  out->payloadLength = packet->Length() - 8;
  out->start = (d[0] >> 5) & 1;
  out->end = (d[0] >> 4) & 1;
  return true;
}

bool FrameNalAdmitted(const uint8_t* packet, uint32_t length) {
  const uint32_t n = RtpGetPayloadLength(packet, length);
  if (n == 0) return false;
  const uint8_t type = RtpGetPayload(packet)[0] & 0x1F;
  // Aggregation packets (24 to 27) and FU-B (29) are refused because FrameBuildNal handles only
  // single NAL units and FU-A (28), whose two header bytes must be present.
  if ((type >= 24 && type <= 27) || type == 29) return false;
  return type != 28 || n >= 2;
}

}  // namespace Pelam
