// The share send channels' packets: an encoded unit becomes RTP (one packet when it fits, else
// RFC 6184 FU-A fragments), every packet carrying the one-byte header extension that tells the
// receivers the unit's layer, kind, frame numbers, reference flags, FEC grouping and drop
// priorities; a cursor message becomes numbered fragments with an 8-byte header; and the AS
// channel's parity packets over the FEC groups of a unit, at a level that follows the loss its
// owner reports.
//
// Packet lists hold pool buffers with one reference each; the list owns them. No thread and no
// lock: the owning send channel serialises every call.
#pragma once

#include <cstdint>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/receive/fec_code.h"

namespace Pelam {

inline constexpr uint32_t kSharePacketBuffer = 2048;
inline constexpr uint32_t kShareMaxPayload = 1000;
inline constexpr uint8_t kSharePayloadType = 99;
inline constexpr uint8_t kShareFecPayloadType = 110;
inline constexpr uint32_t kShareFecGroupSize = 64;
inline constexpr uint32_t kShareFragmentHeader = 8;
// The extension block of a share packet never grows beyond this.
inline constexpr uint32_t kShareMaxExtBlock = 100;

using SharePacketList = std::vector<CSimpleBuffer*>;

// A 32-bit value from the process's random source (starting sequence numbers, timestamp bases).
uint32_t ShareRandomWord();

// One encoded unit as the channel hands it to the packetiser.
struct ShareUnitInfo {
  const uint8_t* data = nullptr;  // the first byte is the NAL header
  uint32_t length = 0;
  uint32_t timestamp = 0;  // 90 kHz
  uint16_t frameIndex = 0;
  uint16_t referenceIndex = 0;
  uint16_t lastKeyIndex = 0;
  uint8_t layer = 0;          // spatial layer, 0..7
  uint8_t temporalLayer = 0;  // 0..3
  uint8_t frameKind = 0;      // AS: the encoder's kind 0..2; layered: 2 for a key frame, else 0
  uint8_t keyFrame = 0;
  uint8_t refFlagA = 0;
  uint8_t refFlagB = 0;
  uint8_t priorityCount = 0;  // 0..15
  uint8_t priorities[15] = {};
  uint8_t fecOn = 0;     // parity packets follow: mark the groups
  uint8_t fecLevel = 0;  // 0..7
  uint32_t fecGroupSize = kShareFecGroupSize;  // 1..64
  uint8_t cipherKind = 0;                      // 0, or the encryption filter's kind 1..3
  // The first and third tag values of the picture: element 6 carries the first in its bytes 1-2.
  uint16_t tagPair[2] = {0, 0};
};

class ShareRtpPacketizer {
 public:
  // SSRC, payload type 99, a new random sequence number; streamTag goes into element 7.
  bool Init(uint32_t ssrc, uint8_t streamTag);
  // The AS stream's packets of one unit (elements 1, 4, 6, 7) and those of the layered AS-video
  // and DS streams (elements 1, 3, 4, 6, 7). `out` is emptied first (its buffers released); on
  // any failure (empty unit, a missing buffer, a value beyond its element field, a block beyond
  // 100 bytes) it stays empty, the sequence number is left where it was, and the answer is false.
  bool PacketizeUnit(const ShareUnitInfo& unit, CSimpleBufferPoolBase* pool, SharePacketList* out);
  bool PacketizeLayeredUnit(const ShareUnitInfo& unit, CSimpleBufferPoolBase* pool, SharePacketList* out);
  void Clear() { *this = ShareRtpPacketizer(); }
  // The media payload type (99 unless set; below 128): the share-video stream is video RTP (98),
  // the type the AS-video receive and parse channels take.
  bool SetPayloadType(uint8_t type) {
    if (type >= 128) return false;
    payload_type_ = type;
    return true;
  }
  uint8_t PayloadType() const { return payload_type_; }

  uint32_t Ssrc() const { return ssrc_; }
  uint8_t StreamTag() const { return stream_tag_; }
  // The number the last packet carried; the next packet carries one more.
  uint16_t Sequence() const { return sequence_; }
  // Test hooks: the drawn starting number, and a start of the test's choosing.
  uint16_t FirstSequenceForTesting() const { return first_sequence_; }
  void SetSequenceForTesting(uint16_t sequence) { sequence_ = sequence; }

 private:
  bool Packetize(const ShareUnitInfo& unit, bool layered, CSimpleBufferPoolBase* pool, SharePacketList* out);

  uint32_t ssrc_ = 0;
  uint16_t sequence_ = 0;
  uint16_t first_sequence_ = 0;
  uint8_t stream_tag_ = 0;
  uint8_t payload_type_ = kSharePayloadType;
};

// Splits a cursor message into fragments of at most 1000 bytes behind an 8-byte header: byte 0
// 0x20 on the first fragment and 0x10 on the last (both on a single one), byte 1 zero, bytes 2-3
// the fragment's sequence number, bytes 4-7 the message's timestamp (both big-endian).
class ShareMessageFragmenter {
 public:
  // A new random sequence number.
  void Init();
  // `out` is emptied first (buffers released); false, `out` empty and the sequence number kept,
  // for an empty message or a missing buffer.
  bool Fragment(const uint8_t* message, uint32_t length, uint32_t timestamp, CSimpleBufferPoolBase* pool,
                SharePacketList* out);
  uint16_t Sequence() const { return sequence_; }
  uint16_t FirstSequenceForTesting() const { return first_sequence_; }
  void SetSequenceForTesting(uint16_t sequence) { sequence_ = sequence; }

 private:
  uint16_t sequence_ = 0;
  uint16_t first_sequence_ = 0;
};

// The AS channel's parity packets and the loss tracker that picks how many a group gets.
class ShareFecSender {
 public:
  ShareFecSender() { Init(); }
  // Coder prepared (a new random parity sequence), payload type 110, tracker cleared, level 0.
  void Init();
  // False, type kept, for 128 and above.
  bool SetPayloadType(uint8_t type);
  uint8_t PayloadType() const { return payload_type_; }
  // A reported loss (the owner's network status): the largest of a 10-second window sets the
  // level; a window that has run out hands over to the largest seen since its largest.
  void OnLoss(uint32_t loss, uint32_t now_ms);
  uint8_t Level() const { return level_; }
  // The parity packets of one unit's media packets (groups from the group-first to the
  // group-last bit of element 4) into `fec`, emptied first. False, `fec` empty, for packets
  // without the share elements, an unclosed group or a missing buffer; a group whose level gives
  // no parity adds nothing.
  bool MakeFecPackets(const SharePacketList& media, CSimpleBufferPoolBase* pool, SharePacketList* fec);
  // Test hook: the sequence number of the next parity packet.
  uint16_t NextFecSequenceForTesting() const { return coder_.sequence; }

 private:
  FecCoder coder_;
  uint8_t payload_type_ = kShareFecPayloadType;
  bool window_started_ = false;
  uint16_t window_max_ = 0;
  uint32_t window_start_ = 0;
  uint16_t next_max_ = 0;
  uint8_t level_ = 0;
};

}  // namespace Pelam
