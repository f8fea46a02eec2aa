// H.264 over RTP for the video send channel (RFC 6184: single NAL unit packets and FU-A
// fragments) with the one-byte header extension every packet carries: the receivers' priority
// nibbles (element 1, empty without receivers), the frame fields (element 3), the rotation (element 5) and the stream
// byte (element 7).
//
// No thread and no lock: the owning send channel serialises every call.
#pragma once

#include <cstdint>
#include <vector>

#include "media/base/buffer_pool.h"

namespace Pelam {

inline constexpr uint32_t kVideoPacketSize = 1200;
inline constexpr uint32_t kVideoSmallPacketSize = 500;
inline constexpr uint32_t kVideoPacketBuffer = 2048;
inline constexpr uint32_t kVideoFecGroupMax = 64;
inline constexpr uint8_t kVideoPayloadType = 98;

// What one encoded layer carries into its packets.
struct VideoPacketFrame {
  uint32_t timestamp = 0;
  uint8_t layer = 0;
  uint8_t key_frame = 0;
  uint8_t ref_flag_b = 0;  // the codec's second reference flag
  uint8_t ltr = 0;
  uint16_t frame_number = 0;
  uint16_t ltr_number = 0;
  bool has_fec_level = false;
  uint8_t fec_level = 0;
  bool protect = false;  // FEC packets follow: mark the protection groups
  uint8_t encryption = 0;  // 0..3
  uint8_t rotation = 0;    // 0..3
  const uint8_t* priorities = nullptr;  // one nibble per receiver
  uint32_t priority_count = 0;
};

// One NAL unit of an encoded layer, without start code.
struct VideoNalUnit {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

// The NAL units of a layer's bytes: an Annex B access unit splits at its start codes (the zero
// bytes before a start code belong to no unit); bytes that do not begin with a start code are
// one unit. Empty units are skipped; `out` is replaced.
void SplitAccessUnit(const uint8_t* data, uint32_t length, std::vector<VideoNalUnit>* out);

// The packet count of a NAL unit: 1200-byte packets, or 500-byte ones (at most 5) for a short
// frame with the second reference flag at FEC level 0, which is worth more, smaller packets.
uint32_t VideoPacketCount(uint32_t length, const VideoPacketFrame& frame);

class VideoRtpPacketizer {
 public:
  void Init(uint32_t ssrc, uint16_t first_sequence, uint8_t stream_byte, uint8_t payload_type = kVideoPayloadType);
  // The NAL unit (without start code) as packets in `out`, each a pool buffer with one reference
  // holding the whole packet. False (nothing left in `out` of this frame) for an empty unit, a
  // missing buffer or extension values out of range.
  bool Packetize(const uint8_t* nal, uint32_t length, const VideoPacketFrame& frame, CSimpleBufferPoolBase* pool,
                 std::vector<CSimpleBuffer*>* out);
  // The NAL units of one frame (one encoded layer) in order, each whole or in FU-A fragments as
  // above. The frame is one packet run: element 3 marks its first packet (of the first unit) and
  // its last (of the last unit), the RTP marker is on that last packet only, and the protection
  // groups run over all its packets.
  bool Packetize(const VideoNalUnit* units, uint32_t count, const VideoPacketFrame& frame, CSimpleBufferPoolBase* pool,
                 std::vector<CSimpleBuffer*>* out);
  uint16_t NextSequence() const { return sequence_; }
  uint32_t Ssrc() const { return ssrc_; }

 private:
  uint32_t ssrc_ = 0;
  uint16_t sequence_ = 0;
  uint8_t stream_byte_ = 0;
  uint8_t payload_type_ = kVideoPayloadType;
};

}  // namespace Pelam
