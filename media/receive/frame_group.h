// What the two frame assemblers of the receive side share: a frame being collected from its
// packets (pooled receive buffers held by reference, in sequence order), the timestamp rule
// against the last output frame, and the building of one unit from a frame.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "media/send/rtp_rtcp.h"

namespace Pelam {

class CSimpleBuffer;
class CSimpleBufferPoolBase;

// What the assemblers read of a packet once, when it arrives.
struct FramePacket {
  CSimpleBuffer* buffer = nullptr;  // one reference while a frame holds it
  uint16_t sequence = 0;
  uint16_t frameNumber = 0;  // RTP packets: bytes 3-4 of the frame element
  uint32_t payloadOffset = 0;
  uint32_t payloadLength = 0;
  uint8_t start = 0;  // frame marks
  uint8_t end = 0;
};

// A sender that never completes a frame would otherwise pin one pool buffer per distinct
// sequence number; a frame reaching this many packets is given up as a frame without data.
inline constexpr uint32_t kFrameMaxPackets = 8192;

struct RecvFrameGroup {
  RecvFrameGroup() = default;
  RecvFrameGroup(const RecvFrameGroup&) = delete;
  RecvFrameGroup& operator=(const RecvFrameGroup&) = delete;
  ~RecvFrameGroup();

  uint32_t timestamp = 0;
  uint8_t startSeen = 0;
  uint8_t endSeen = 0;
  uint16_t count = 0;  // last - first + 1 once both marks are seen
  uint8_t givenUp = 0;
  std::vector<FramePacket> packets;  // ascending sequence order, one reference each

  bool Complete() const { return givenUp != 0 || (count != 0 && count == packets.size()); }
  void ReleasePackets();
};

// Result codes of building a unit.
enum : int { kFrameBuilt = 0, kFrameNoData = 1, kFrameIncomplete = 2, kFrameNoBuffer = 3, kFrameInconsistent = 4 };

// The timestamp rule once a frame was output: 0 admit, 1 ignore, 2 clear everything and admit.
// A timestamp older than the last output by less than `threshold` is ignored; strictHalf
// counts distances up to 0x7FFFFFFE as older, else up to 0x80000000.
int FrameTimestampRule(bool hasOutput, uint32_t lastOutput, uint32_t timestamp, uint32_t threshold, bool strictHalf);

// The frame with the timestamp, found from the newest; a new one goes after the newest frame
// older than it, or at the front.
template <class G>
G* FrameFindOrCreate(std::list<std::unique_ptr<G>>& frames, uint32_t timestamp) {
  auto it = frames.end();
  while (it != frames.begin()) {
    --it;
    if ((*it)->timestamp == timestamp) return it->get();
    if (static_cast<uint32_t>(timestamp - (*it)->timestamp) - 1 < 0x80000000u) {
      ++it;
      break;
    }
  }
  auto created = std::make_unique<G>();
  created->timestamp = timestamp;
  return frames.insert(it, std::move(created))->get();
}

// Adds the packet (taking a reference on its buffer) unless the frame is complete or already
// holds its sequence number, then takes the marks while the count is unknown.
void FrameAddPacket(RecvFrameGroup* frame, const FramePacket& packet);

// The NAL unit of an RTP frame: one packet's payload whole, or FU-A fragments joined under a
// rebuilt header. Every packet must carry the first packet's frame number. forced: an
// incomplete frame gives kFrameNoData instead of kFrameIncomplete.
int FrameBuildNal(const RecvFrameGroup& frame, bool forced, CSimpleBufferPoolBase* pool, CSimpleBuffer** out);
// The payload of a cursor frame: bytes 8.. of its packets joined.
int FrameBuildCursor(const RecvFrameGroup& frame, bool forced, CSimpleBufferPoolBase* pool, CSimpleBuffer** out);

// The element with the id in a valid RTP packet's one-byte extension block, or null.
const uint8_t* FrameFindElement(const uint8_t* packet, uint8_t id);
// False when the packet carries element 7 with a value other than streamId.
bool FrameStreamMatches(const uint8_t* packet, uint8_t streamId);
// The NAL rule of both assemblers: a non-empty payload; aggregation packets (24-27) and FU-B
// (29) refused, FU-A (28) only with its two header bytes.
bool FrameNalAdmitted(const uint8_t* packet, uint32_t length);
// What both RTP assemblers take: a valid packet with its frame element (3 or 4), an admitted NAL
// type and no other stream id; *out describes it.
bool FrameRtpAdmitted(CSimpleBuffer* packet, uint8_t element, uint8_t streamId, FramePacket* out);
// A cursor packet (more than the 8-byte header, byte 0 below 64) and its description.
bool FrameCursorAdmitted(CSimpleBuffer* packet, FramePacket* out);

// The timestamp rule over a frame list and its output state: false when the packet is ignored;
// a jump back of threshold or more first clears the frames and the output state.
template <class G>
bool FrameTimestampAdmits(std::list<std::unique_ptr<G>>& frames, bool* hasOutput, uint32_t* lastOutput,
                          uint32_t timestamp, uint32_t threshold, bool strictHalf) {
  switch (FrameTimestampRule(*hasOutput, *lastOutput, timestamp, threshold, strictHalf)) {
    case 1: return false;
    case 2:
      frames.clear();
      *hasOutput = false;
      *lastOutput = 0;
      return true;
    default: return true;
  }
}

}  // namespace Pelam
