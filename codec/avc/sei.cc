/*
 * Carries the ORVA record between its bit form and the fields: the parser fills them from a NAL
 * unit, the writer emits them in the same order.
 */
#include "codec/avc/sei.h"

#define HVQ_SITE_BASE 0x8000

namespace ns_avc {

hvq::Result hvqCVideoAssistInfoSEIParser::Process(hvqCDecBitstream* bs) {
  if (bs == nullptr) return HVQ_FAIL(hvq::kNullArg);
  payload_type = static_cast<int32_t>(bs->ReadBits(8));
  payload_size = static_cast<int32_t>(bs->ReadBits(8));
  // 20 bytes are the magic (4), four 16-bit values (8) and two hint words (8); checking the length
  // first keeps a short message from replacing part of the old values.
  if (payload_size < 20 || bs->BitsLeft() < 20 * 8) return 0;
  static const char kMagic[4] = {'O', 'R', 'V', 'A'};
  for (char c : kMagic) {
    if (bs->ReadBits(8) != static_cast<uint8_t>(c)) return 0;
  }
  for (int32_t& v : value) v = static_cast<int32_t>(bs->ReadBits(16));
  for (uint32_t& h : hint) {
    const uint32_t high = bs->ReadBits(16);
    h = (high << 16) | bs->ReadBits(16);
  }
  return 0;
}

hvq::Result hvqCVideoAssistInfoSEIWriter::Process(hvqIBitWriter* w) {
  if (w == nullptr) return HVQ_FAIL(hvq::kNullArg);
  w->WriteBits(static_cast<uint32_t>(payload_type) & 0xFF, 8);
  w->WriteBits(static_cast<uint32_t>(payload_size) & 0xFF, 8);
  for (char c : {'O', 'R', 'V', 'A'}) w->WriteBits(static_cast<uint8_t>(c), 8);
  for (int32_t v : value) w->WriteBits(static_cast<uint32_t>(v) & 0xFFFF, 16);
  for (uint32_t h : hint) w->WriteBits(h, 32);
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
