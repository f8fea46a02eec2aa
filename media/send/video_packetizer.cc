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
  const VideoNalUnit unit{nal, length};
  return Packetize(&unit, 1, frame, pool, out);
}

namespace {

// A unit's packets: n parts, a fragment carrying at least one byte after the NAL header.
uint32_t UnitPackets(const VideoNalUnit& unit, const VideoPacketFrame& frame) {
  const uint32_t n = VideoPacketCount(unit.length, frame);
  return n > 1 && n > unit.length - 1 ? unit.length - 1 : n;
}

}  // namespace

bool VideoRtpPacketizer::Packetize(const VideoNalUnit* units, uint32_t count, const VideoPacketFrame& frame,
                                   CSimpleBufferPoolBase* pool, std::vector<CSimpleBuffer*>* out) {
  if (units == nullptr || count == 0 || pool == nullptr || out == nullptr) return false;
  if (frame.priority_count > 15 || (frame.priority_count != 0 && frame.priorities == nullptr)) return false;
  // The frame's packet count over all its units.
  uint64_t total = 0;
  for (uint32_t u = 0; u < count; ++u) {
    if (units[u].data == nullptr || units[u].length == 0) return false;
    total += UnitPackets(units[u], frame);
  }
  if (total > UINT32_MAX) return false;
  const uint32_t n = static_cast<uint32_t>(total);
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

  uint32_t group = 0, in_group = 0, i = 0;
  for (uint32_t u = 0; u < count; ++u) {
    const uint8_t* nal = units[u].data;
    const uint32_t length = units[u].length;
    const uint32_t parts = UnitPackets(units[u], frame);
    const uint32_t fragment_total = length - 1;
    uint32_t offset = 1;
    for (uint32_t k = 0; k < parts; ++k, ++i) {
      const uint32_t group_size = base_size + (group < longer ? 1 : 0);
      const bool fec_first = frame.has_fec_level && in_group == 0;
      const bool fec_last = frame.has_fec_level && in_group + 1 == group_size;
      const bool last = i + 1 == n;
      if (!RtpExtSetField(element3, rtp_ext::kFecFirst3, fec_first ? 1 : 0) ||
          !RtpExtSetField(element3, rtp_ext::kFecLast3, fec_last ? 1 : 0) ||
          !RtpExtSetField(element3, rtp_ext::kFrameFirst3, i == 0 ? 1 : 0) ||
          !RtpExtSetField(element3, rtp_ext::kFrameLast3, last ? 1 : 0)) {
        return fail();
      }
      // The payload: the whole unit, or the FU indicator and header before the fragment, written
      // straight into the packet after its header.
      const uint32_t part = parts == 1 ? 0 : fragment_total / parts + (k < fragment_total % parts ? 1 : 0);
      const uint32_t payload_length = parts == 1 ? length : part + 2;
      RtpHeaderTemplate h{};
      h.timestamp = frame.timestamp;
      h.ssrc = ssrc_;
      h.markerAndType = static_cast<uint8_t>((payload_type_ << 1) | (last ? 1 : 0));
      h.sequence = sequence_;
      CSimpleBuffer* buffer = pool->Alloc(kVideoPacketBuffer);
      if (buffer == nullptr) return fail();
      out->push_back(buffer);
      uint8_t* packet = buffer->Data();
      uint32_t written = 0;
      if (!RtpWriteHeader(packet, &h, kVideoPacketBuffer, block, nullptr, payload_length, &written) ||
          !buffer->SetLength(written)) {
        return fail();
      }
      uint8_t* payload = packet + (written - payload_length);
      if (parts == 1) {
        std::memcpy(payload, nal, length);
      } else {
        payload[0] = static_cast<uint8_t>((nal[0] & 0xE0) | 28);
        payload[1] = static_cast<uint8_t>((k == 0 ? 0x80 : 0) | (k + 1 == parts ? 0x40 : 0) | (nal[0] & 0x1F));
        std::memcpy(payload + 2, nal + offset, part);
        offset += part;
      }
      ++sequence_;
      if (++in_group == group_size) {
        in_group = 0;
        ++group;
      }
    }
  }
  return true;
}

void SplitAccessUnit(const uint8_t* data, uint32_t length, std::vector<VideoNalUnit>* out) {
  out->clear();
  if (data == nullptr || length == 0) return;
  uint32_t lead = 0;
  while (lead < length && data[lead] == 0) ++lead;
  if (lead < 2 || lead == length || data[lead] != 1) {
    // No start code in front: the bytes are one NAL unit as they are.
    out->push_back({data, length});
    return;
  }
  uint32_t begin = lead + 1;
  while (begin < length) {
    // The next start code (00 00 01) at or after begin.
    uint32_t start = length, after = length;
    for (uint32_t i = begin; i + 2 < length; ++i) {
      if (data[i + 2] > 1) {
        i += 2;  // no start code can begin at i, i + 1 or i + 2
        continue;
      }
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
        start = i;
        after = i + 3;
        break;
      }
    }
    // Zeros before a start code (its four-byte form, trailing zero bytes) and at the end belong
    // to no unit: a NAL unit ends in its stop bit.
    uint32_t end = start;
    while (end > begin && data[end - 1] == 0) --end;
    if (end > begin) out->push_back({data + begin, end - begin});
    begin = after;
  }
}

}  // namespace Pelam
