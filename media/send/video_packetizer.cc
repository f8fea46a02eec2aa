#include "media/send/video_packetizer.h"

#include <cstring>

#include "media/send/rtp_rtcp.h"

namespace Pelam {

uint32_t VideoPacketCount(uint32_t length, const VideoPacketFrame& frame) {
  uint32_t n = (length + kVideoPacketSize - 1) / kVideoPacketSize;
  if (frame.has_fec_level && frame.fec_level == 0 && frame.ref_flag_b != 0 && n < 5) {
    n = (length + kVideoSmallPacketSize - 1) / kVideoSmallPacketSize;
    if (n > 5) n = 5;
  }
  return n;
}

void VideoRtpPacketizer::Init(uint32_t ssrc, uint16_t first_sequence, uint8_t stream_byte, uint8_t payload_type) {
  ssrc_ = ssrc;
  sequence_ = first_sequence;
  stream_byte_ = stream_byte;
  payload_type_ = payload_type;
}

bool VideoRtpPacketizer::Packetize(const uint8_t* nal, uint32_t length, const VideoPacketFrame& frame,
                                   CSimpleBufferPoolBase* pool, std::vector<CSimpleBuffer*>* out) {
  if (nal == nullptr || length == 0 || pool == nullptr || out == nullptr) return false;
  if (frame.priority_count > 15 || (frame.priority_count != 0 && frame.priorities == nullptr)) return false;
  uint32_t n = VideoPacketCount(length, frame);
  // A fragment carries at least one byte after the NAL header.
  if (n > 1 && n > length - 1) n = length - 1;
  const size_t first_new = out->size();
  const auto fail = [&] {
    for (size_t i = first_new; i < out->size(); ++i) (*out)[i]->Release();
    out->resize(first_new);
    return false;
  };

  // Protection groups: ceil(n / 64) groups, the first n mod groups one packet longer.
  const uint32_t groups = frame.protect && frame.has_fec_level ? (n + kVideoFecGroupMax - 1) / kVideoFecGroupMax : 1;
  const uint32_t base_size = n / groups, longer = n % groups;

  uint8_t e1[kRtpExtMaxElement] = {}, e5[kRtpExtMaxElement] = {}, e7[kRtpExtMaxElement] = {};
  uint32_t s1 = 0, s5 = 0, s7 = 0;
  // Element 1 goes also without receivers (no nibbles): the FEC packets copy it from the first
  // media packet of their group.
  if (!RtpBuildExt1(e1, frame.priorities, frame.priority_count, &s1) ||
      !RtpBuildExt5(e5, frame.rotation, &s5) || !RtpBuildExt7(e7, stream_byte_, &s7)) {
    return false;
  }
  // One extension block for the frame; element 3's per-packet flags are set in place.
  RtpExtFrameFields f{};
  f.group = frame.has_fec_level ? 1 : 0;
  f.level = frame.fec_level;
  f.value2 = frame.encryption;
  f.flagA = frame.key_frame;
  f.flagB = frame.ref_flag_b;
  f.flagC = frame.ltr;
  f.value3 = frame.layer;
  f.words[0] = frame.frame_number;
  f.words[1] = frame.ltr_number;
  uint8_t e3[kRtpExtMaxElement] = {};
  uint32_t s3 = 0;
  if (!RtpBuildExt3(e3, f, &s3)) return false;
  const uint8_t* elements[4] = {e1, e3, e5, e7};
  uint8_t block[64];
  uint32_t block_size = 0, element_size = 0;
  if (!RtpBuildOneByteExt(block, sizeof(block), elements, 4, &block_size)) return false;
  auto* element3 = const_cast<uint8_t*>(RtpFindExtElement(block, 3, &element_size));
  if (element3 == nullptr) return false;

  const uint32_t fragment_total = length - 1;
  uint32_t group = 0, in_group = 0, offset = 1;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t group_size = base_size + (group < longer ? 1 : 0);
    const bool fec_first = frame.has_fec_level && in_group == 0;
    const bool fec_last = frame.has_fec_level && in_group + 1 == group_size;
    if (!RtpExtSetField(element3, rtp_ext::kFecFirst3, fec_first ? 1 : 0) ||
        !RtpExtSetField(element3, rtp_ext::kFecLast3, fec_last ? 1 : 0) ||
        !RtpExtSetField(element3, rtp_ext::kFrameFirst3, i == 0 ? 1 : 0) ||
        !RtpExtSetField(element3, rtp_ext::kFrameLast3, i + 1 == n ? 1 : 0)) {
      return fail();
    }
    // The payload: the whole unit, or the FU indicator and header before the fragment, written
    // straight into the packet after its header.
    const uint32_t part = n == 1 ? 0 : fragment_total / n + (i < fragment_total % n ? 1 : 0);
    const uint32_t payload_length = n == 1 ? length : part + 2;
    RtpHeaderTemplate h{};
    h.timestamp = frame.timestamp;
    h.ssrc = ssrc_;
    h.markerAndType = static_cast<uint8_t>((payload_type_ << 1) | (i + 1 == n ? 1 : 0));
    h.sequence = sequence_;
    CSimpleBuffer* buffer = pool->Alloc(kVideoPacketBuffer);
    if (buffer == nullptr) return fail();
    out->push_back(buffer);
    uint8_t* packet = buffer->Data();
    uint32_t total = 0;
    if (!RtpWriteHeader(packet, &h, kVideoPacketBuffer, block, nullptr, payload_length, &total) ||
        !buffer->SetLength(total)) {
      return fail();
    }
    uint8_t* payload = packet + (total - payload_length);
    if (n == 1) {
      std::memcpy(payload, nal, length);
    } else {
      payload[0] = static_cast<uint8_t>((nal[0] & 0xE0) | 28);
      payload[1] = static_cast<uint8_t>((i == 0 ? 0x80 : 0) | (i + 1 == n ? 0x40 : 0) | (nal[0] & 0x1F));
      std::memcpy(payload + 2, nal + offset, part);
      offset += part;
    }
    ++sequence_;
    if (++in_group == group_size) {
      in_group = 0;
      ++group;
    }
  }
  return true;
}

}  // namespace Pelam
